// qz-server-bounds.cpp: the bounds in force, the server's counts and the
// charging of one unit against both bounds (rules: qz-server-bounds.h).
#include "fileserver/qz-server-bounds.h"

#include <sys/resource.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

using CStr = TAV::CStringT<char>;

namespace {

// Open files on the server when no descriptor limit can be read, or the
// limit is unlimited.
constexpr int64_t kOpenFilesServerFallback = 49152;

// The bounds set by `QzSetServerBounds`; 0: the default.
std::atomic<int64_t> s_nOpenFilesPerUser{0};
// Has no constant default: while this is 0, the bound comes from the process's descriptor limit
// through `DefaultOpenFilesServer`.
std::atomic<int64_t> s_nOpenFilesServer{0};
std::atomic<int64_t> s_nSessionsPerUser{0};
std::atomic<int64_t> s_nSessionsServer{0};
std::atomic<int64_t> s_nStoredBytesPerUser{0};
std::atomic<int64_t> s_nStoredBytesServer{0};
std::atomic<int64_t> s_nRequestsPerLogin{0};

// Requests in progress per login; an entry goes with its last request, so
// the map holds at most the logins being served.
std::mutex& RequestsLock() {
  static std::mutex m;
  return m;
}
std::map<std::string, int64_t>& Requests() {
  // Allocated once and not deleted, so a slot destroyed late in process exit still finds a live
  // map.
  static auto* p = new std::map<std::string, int64_t>();
  return *p;
}
// Copies by length, not up to the first zero byte, so two logins that differ only after such a
// byte keep separate entries.
std::string Key(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Reads the soft limit. Dividing before multiplying rounds down to a multiple of 3: a limit of
// 1024 gives 768, and 1023 gives 765. A limit below 8 gives 1, so the result is never 0, which
// `Pick` and `QzGetServerBounds` would take as "not set".
int64_t OpenFilesFromDescriptorLimit() {
  struct rlimit lim;
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY)
    return kOpenFilesServerFallback;
  const int64_t nLimit = static_cast<int64_t>(lim.rlim_cur);
  return nLimit < 8 ? 1 : nLimit / 4 * 3;
}

// The server's default open files, worked out at the first use: the
// bounds are read for every file verb.
int64_t DefaultOpenFilesServer() {
  // Initialised once, even when several threads arrive together. A descriptor limit changed later
  // in the process's life does not move this default.
  static const int64_t s_n = OpenFilesFromDescriptorLimit();
  return s_n;
}

// Zero and negative values both mean "use the default", so no stored value can switch a bound off
// or make it refuse everything.
int64_t Pick(const std::atomic<int64_t>& nSet, int64_t nDefault) {
  const int64_t n = nSet.load(std::memory_order_acquire);
  return n > 0 ? n : nDefault;
}

std::atomic<int64_t>& Count(QmUsage& usage, QzBoundKind eKind) {
  // Every kind other than `kOpenFiles` lands on the session count. A new kind needs its own case
  // here and in `Load`, `SetBoundErr` and `Bounds`, or it would be charged as a session.
  return eKind == QzBoundKind::kOpenFiles ? usage.OpenFiles : usage.Sessions;
}

int64_t Load(const QmUsage& usage, QzBoundKind eKind) {
  return eKind == QzBoundKind::kOpenFiles ? usage.OpenFiles.load(std::memory_order_acquire)
                                          : usage.Sessions.load(std::memory_order_acquire);
}

void SetBoundErr(QzBoundKind eKind, bool bServer, int64_t nBound, TavTermErr& err, CStr& sErr) {
  err = kQzErrBound;
  // The cast matches `%lld` on platforms where `int64_t` is `long` rather than `long long`.
  sErr.Format("too many %s %s (bound %lld)",
              eKind == QzBoundKind::kOpenFiles ? "open files" : "sessions",
              bServer ? "on this server" : "for this user", static_cast<long long>(nBound));
}

void Bounds(QzBoundKind eKind, int64_t& nUser, int64_t& nServer) {
  if (eKind == QzBoundKind::kOpenFiles) {
    nUser = Pick(s_nOpenFilesPerUser, kQzDefaultOpenFilesPerUser);
    nServer = Pick(s_nOpenFilesServer, DefaultOpenFilesServer());
  } else {
    nUser = Pick(s_nSessionsPerUser, kQzDefaultSessionsPerUser);
    nServer = Pick(s_nSessionsServer, kQzDefaultSessionsServer);
  }
}

}  // namespace

QzServerBounds QzGetServerBounds() {
  QzServerBounds b;
  b.nOpenFilesPerUser = Pick(s_nOpenFilesPerUser, kQzDefaultOpenFilesPerUser);
  // The 0 stands for "not set", so the descriptor limit is looked up only when no bound was given.
  b.nOpenFilesServer = Pick(s_nOpenFilesServer, 0);
  if (b.nOpenFilesServer <= 0) b.nOpenFilesServer = DefaultOpenFilesServer();
  b.nSessionsPerUser = Pick(s_nSessionsPerUser, kQzDefaultSessionsPerUser);
  b.nSessionsServer = Pick(s_nSessionsServer, kQzDefaultSessionsServer);
  b.nStoredBytesPerUser = Pick(s_nStoredBytesPerUser, kQzDefaultStoredBytesPerUser);
  b.nStoredBytesServer = Pick(s_nStoredBytesServer, kQzDefaultStoredBytesServer);
  b.nRequestsPerLogin = Pick(s_nRequestsPerLogin, kQzDefaultRequestsPerLogin);
  return b;
}

// Values are stored as given, and `Pick` replaces 0 or less when they are read. The fields are
// separate atomics, so a reader running at the same time may see some new bounds beside some old
// ones.
void QzSetServerBounds(const QzServerBounds& b) {
  s_nOpenFilesPerUser.store(b.nOpenFilesPerUser, std::memory_order_release);
  s_nOpenFilesServer.store(b.nOpenFilesServer, std::memory_order_release);
  s_nSessionsPerUser.store(b.nSessionsPerUser, std::memory_order_release);
  s_nSessionsServer.store(b.nSessionsServer, std::memory_order_release);
  s_nStoredBytesPerUser.store(b.nStoredBytesPerUser, std::memory_order_release);
  s_nStoredBytesServer.store(b.nStoredBytesServer, std::memory_order_release);
  s_nRequestsPerLogin.store(b.nRequestsPerLogin, std::memory_order_release);
}

QmUsage& QzServerUsage() {
  // Held for the life of the process: records of sessions point at it.
  static QmUsage* s_pUsage = [] {
    QmUsage* p = new QmUsage;
    // This reference is not given back here, so sessions that pair their own references cannot
    // bring the count to zero and free the record.
    p->AddRef();
    return p;
  }();
  return *s_pUsage;
}

// Adds first and then judges the old value, so two threads cannot both take the last unit. With a
// bound of 4096, the caller that sees 4095 passes and the one that sees 4096 takes its unit back.
// In between, the count stands briefly above the bound, and another thread may be refused because
// of it.
bool QzChargeOne(QzBoundKind eKind, QmUsage* pUser, TavTermErr& err, CStr& sErr) {
  int64_t nUserBound = 0, nServerBound = 0;
  Bounds(eKind, nUserBound, nServerBound);
  if (pUser != nullptr &&
      Count(*pUser, eKind).fetch_add(1, std::memory_order_acq_rel) >= nUserBound) {
    Count(*pUser, eKind).fetch_sub(1, std::memory_order_acq_rel);
    SetBoundErr(eKind, false, nUserBound, err, sErr);
    return false;
  }
  std::atomic<int64_t>& nServer = Count(QzServerUsage(), eKind);
  if (nServer.fetch_add(1, std::memory_order_acq_rel) >= nServerBound) {
    nServer.fetch_sub(1, std::memory_order_acq_rel);
    // The user's unit was already added above, so it must go back too. Otherwise each refusal by
    // the server's bound would use up one of the user's units for good.
    if (pUser != nullptr) Count(*pUser, eKind).fetch_sub(1, std::memory_order_acq_rel);
    SetBoundErr(eKind, true, nServerBound, err, sErr);
    return false;
  }
  return true;
}

// Call it once per successful `QzChargeOne`, with the same kind and the same `pUser`. Nothing
// stops the counts at zero, so an extra call would make them too low and let more through than the
// bound.
void QzReleaseOne(QzBoundKind eKind, QmUsage* pUser) {
  if (pUser != nullptr) Count(*pUser, eKind).fetch_sub(1, std::memory_order_acq_rel);
  Count(QzServerUsage(), eKind).fetch_sub(1, std::memory_order_acq_rel);
}

bool QzRoomForOne(QzBoundKind eKind, const QmUsage* pUser, TavTermErr& err, CStr& sErr) {
  int64_t nUserBound = 0, nServerBound = 0;
  Bounds(eKind, nUserBound, nServerBound);
  // A plain read that reserves nothing: two threads can both be told there is room for the same
  // last unit.
  if (pUser != nullptr && Load(*pUser, eKind) >= nUserBound) {
    SetBoundErr(eKind, false, nUserBound, err, sErr);
    return false;
  }
  if (Load(QzServerUsage(), eKind) >= nServerBound) {
    SetBoundErr(eKind, true, nServerBound, err, sErr);
    return false;
  }
  return true;
}

bool QzStoredBytesBelowBounds(const QmUsage* pUser, const QmUsage* pServer, TavTermErr& err,
                              CStr& sErr) {
  const int64_t nUserBound = Pick(s_nStoredBytesPerUser, kQzDefaultStoredBytesPerUser);
  const int64_t nServerBound = Pick(s_nStoredBytesServer, kQzDefaultStoredBytesServer);
  // Judges what is stored already, not the size of the next reply, so one reply can carry the
  // total past the bound. Exactly at the bound counts as reached: 268435455 bytes pass the default
  // user bound, 268435456 do not.
  const bool bUser =
      pUser != nullptr && pUser->StoredBytes.load(std::memory_order_acquire) >= nUserBound;
  // The server is looked at only when the user is below its bound, so the text names the user when
  // both are reached.
  const bool bServer = !bUser && pServer != nullptr &&
                       pServer->StoredBytes.load(std::memory_order_acquire) >= nServerBound;
  if (!bUser && !bServer) return true;
  err = kQzErrBound;
  sErr.Format("stored replies %s reached their bound of %lld bytes",
              bUser ? "of this user" : "on this server",
              static_cast<long long>(bUser ? nUserBound : nServerBound));
  return false;
}

bool QzRequestSlot::Take(const CStr& sLogin, TavTermErr& err, CStr& sErr) {
  const int64_t nBound = Pick(s_nRequestsPerLogin, kQzDefaultRequestsPerLogin);
  std::lock_guard<std::mutex> hold(RequestsLock());
  // A login without an entry gets one here with count 0. The reference is used only while the lock
  // is held, since another thread's destructor may erase the entry afterwards.
  int64_t& n = Requests()[Key(sLogin)];
  if (n >= nBound) {
    if (n == 0) Requests().erase(Key(sLogin));
    err = kQzErrBound;
    sErr.Format("too many requests in progress for this login (bound %lld)",
                static_cast<long long>(nBound));
    return false;
  }
  n++;
  // The destructor looks the entry up by this copy, so the caller's string need not outlive the
  // call.
  m_sLogin = sLogin;
  m_bHeld = true;
  return true;
}

QzRequestSlot::~QzRequestSlot() {
  // An object whose `Take` was refused or not called holds nothing and must not lower the login's
  // count.
  if (!m_bHeld) return;
  std::lock_guard<std::mutex> hold(RequestsLock());
  auto it = Requests().find(Key(m_sLogin));
  if (it == Requests().end()) return;
  if (--it->second <= 0) Requests().erase(it);
}

int64_t QzRequestsInProgress(const CStr& sLogin) {
  std::lock_guard<std::mutex> hold(RequestsLock());
  // Uses `find`, not `[]`, so asking about an idle login leaves no empty entry behind.
  auto it = Requests().find(Key(sLogin));
  return it == Requests().end() ? 0 : it->second;
}
