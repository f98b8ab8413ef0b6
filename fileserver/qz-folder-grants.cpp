// qz-folder-grants.cpp: the mediator's folder grants for a ticket key, the
// five-minute cache of them in a grant record, and the count per client
// address of fetches for keys without a record.
#include "fileserver/qz-folder-grants.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "fileserver/qz-server-settings-and-users.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-crypt-aes.h"
#include "portable/crypto/tav-encode.h"
#include "portable/http/tav-http-client.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-time.h"
#include "qztp/qm-user-folder-grant.h"
#include "qztp/qz-mediator-account.h"
#include "qztp/qz-mediator-conn.h"

using CStr = TAV::CStringT<char>;

namespace {

// The variadic log and Format calls need a plain character pointer for %s, not a CStr object.
const char* Z(const CStr& s) { return s.GetRawString(); }

// Step 2: the request, sent with the server user's credentials.
bool SendGrantsRequest(const QzServAccount& acct, const CStr& sPassword, const CStr& sVirtComp,
                       const CStr& sClientUser, const CStr& sTicketKey, TavHttpTxn& txn,
                       ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  TavHttpConnectoid target;
  QzMediatorConn(target, kQzGetGrantsOp, acct.UserID, sPassword, true);
  QzAddQztpHeaders(txn, "POST", acct.UserID, acct.ComputerId);
  txn.m_reqHeaders.SetOutHeader("to-user-virt", sClientUser);
  txn.m_reqHeaders.SetOutHeader("to-comp-virt", sVirtComp);
  txn.m_reqHeaders.SetOutHeader("to-comp-real", acct.ComputerId);
  txn.m_reqHeaders.SetOutHeader("ticket-key", sTicketKey);
  txn.m_reqHeaders.SetOutHeader("x-browser", "1");
  if (!DoTavHttpTxnAndCloseWithRetry(txn, target, kQzGetGrantsRetries, kQzGetGrantsTimeoutSec,
                                     pCallbacks, err, sErr)) {
    // This kind is swapped for the general server kind before QzAddTavErrCodeReason works on the
    // error.
    if (err == kQzErrNeedsCustomGuiAuth) err = kQzErrServer;
    QzAddTavErrCodeReason(txn, err, sErr);
    return false;
  }
  // Only a 2xx reply is an answer (the request layer also lets 304 pass).
  if (txn.m_nStatus < 200 || txn.m_nStatus > 299) {
    // A 304 that the request layer let through ends here as kQzErrServer with "Mediator answered
    // 304: ...", so OpenTicket sees 2xx replies only.
    err = kQzErrServer;
    sErr.Format("Mediator answered %d: %s", static_cast<int>(txn.m_nStatus), Z(txn.m_sReasonA));
    return false;
  }
  return true;
}

// Steps 3 to 6: the reply is the mediator's, and its ticket opens.
bool OpenTicket(const QztpProduct& product, const QzServAccount& acct, const CStr& sPassword,
                const TavHttpTxn& txn, CStr& sSharedSecret, ICopyCallbacks* pCallbacks,
                TavTermErr& err, CStr& sErr) {
  // The tag is checked before any header or the body is used, so a reply that fails it changes
  // neither the secret nor the grants. The check fills only the text; the next line makes sure
  // that a false return also carries an error kind.
  if (!QzCheckMediatorTag(product, txn, sErr)) {
    if (err == TavTErr_None) err = kQzErrServer;
    return false;
  }
  const CStr sTicket = txn.GetRecvHeader("ticket-encr");
  if (sTicket.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "No ticket-encr received from Mediator";
    return false;
  }
  // The key comes from the same user id and password that signed the request in, so both steps
  // must be given the same sPassword.
  const CStr sKey = QzMediatorPassHash(product, acct.UserID, sPassword);
  const CStr sSealed = TavBase64Decode8(sTicket);
  if (sSealed.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "Cannot decode ticket: " + sTicket;
    return false;
  }
  if (!TavDecryptAesRepeatable(sSealed, sKey, sSharedSecret, err, sErr)) return false;
  // Only the length of the sealed ticket is logged, not the secret that came out of it.
  TavWriteFsLogFmtA(pCallbacks, 2, "QzGetServerSharedFolder: ticket decoded (%d bytes)",
                    sSealed.GetLength());
  return true;
}

// One grant record as a home target.
QzHomeConnTarget TargetOfGrant(const QmUserFolderGrant& g) {
  // The "to" side of a grant gives the name the client sees, the "fr" side the place it leads to.
  // The quota key joins user, server and folder: "ann", "pc1" and "docs" give "ann/pc1/docs".
  QzHomeConnTarget t;
  t.FolderName = g.m_sToFolderA;
  t.DisplayName = g.m_sToFolderA;
  t.TargetUrl = g.m_sFrFolderA;
  t.FrUserId = g.m_sFrUserIdA;
  t.QuotaStorageKey = g.m_sToUserIdA + "/" + g.m_sToServerA + "/" + g.m_sToFolderA;
  t.QuotaBytes = g.m_nQuota;
  t.ReadOnly = g.m_bReadOnly ? 1 : 0;
  return t;
}

// Step 8: the body's grant records into the map.
bool ReadGrants(CStr sBody, QzHomeConnTargetMap& grants, ICopyCallbacks* pCallbacks,
                TavTermErr& err, CStr& sErr) {
  TavStrStream stream(sBody);
  if (!stream.Open(true, err, sErr)) return false;
  while (!stream.IsEof()) {
    QmUserFolderGrant g;
    // A record that cannot be read ends the whole read, and the grants before it stay in the map.
    // The map therefore counts only when this function returns true.
    if (!g.GetTic(stream, err, sErr)) return false;
    const QzHomeConnTarget t = TargetOfGrant(g);
    // The record has already been taken from the stream, so skipping it moves on to the next one.
    if (t.TargetUrl.IsEmpty()) continue;
    TavWriteFsLogFmtA(pCallbacks, 2, "Added Grant: %s -> %s", Z(t.FolderName), Z(t.StrA()));
    // The folder name is the key: of two grants for the same folder, the later one replaces the
    // earlier.
    grants[t.FolderName] = t;
  }
  return true;
}

// The fetches counted per client address (see QzGrantFetchLimits).
struct FetchWindow {
  int64_t tStart = 0;  // first fetch counted in the window
  // Counts allowed fetches only; a refused one does not raise it.
  int nCount = 0;
};

// The lock guards both the limits and the map, and every function that reaches the table through
// Fetches() takes it first.
struct FetchTable {
  std::mutex lock;
  QzGrantFetchLimits limits;
  std::unordered_map<std::string, FetchWindow> byAddress;
};

FetchTable& Fetches() {
  static FetchTable table;
  return table;
}

// Room for one more address. REQUIRES: the table's lock held.
void MakeRoom(FetchTable& t, int64_t tNow) {
  // The map is scanned only when it is full. Expired windows go first; if that frees nothing, the
  // entry whose window started earliest is dropped, even though it is still running.
  if (static_cast<int>(t.byAddress.size()) < t.limits.m_nMaxAddresses) return;
  for (auto it = t.byAddress.begin(); it != t.byAddress.end();) {
    if (tNow - it->second.tStart >= t.limits.m_nWindowSec)
      it = t.byAddress.erase(it);
    else
      ++it;
  }
  if (static_cast<int>(t.byAddress.size()) < t.limits.m_nMaxAddresses) return;
  auto oldest = t.byAddress.begin();
  for (auto it = t.byAddress.begin(); it != t.byAddress.end(); ++it)
    if (it->second.tStart < oldest->second.tStart) oldest = it;
  t.byAddress.erase(oldest);
}

}  // namespace

bool QzGetServerSharedFolder(const QzServAccount& acct, const CStr& sVirtComp,
                             const CStr& sClientUser, const CStr& sTicketKey, CStr& sSharedSecret,
                             CStr& sClientIp, QzHomeConnTargetMap& grants,
                             ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  TavWriteFsLogFmtA(pCallbacks, 2,
                    "QzGetServerSharedFolder: NEW TICKETS: to-virt=%s.%s ticket-key=%s",
                    Z(sVirtComp), Z(sClientUser), Z(sTicketKey));
  CStr sPassword;
  if (!acct.GetPassword(sPassword, err, sErr)) return false;
  QztpProduct product;
  QzSetupDefaultProduct(product);
  TavHttpTxn txn;
  if (!SendGrantsRequest(acct, sPassword, sVirtComp, sClientUser, sTicketKey, txn, pCallbacks, err,
                         sErr) ||
      !OpenTicket(product, acct, sPassword, txn, sSharedSecret, pCallbacks, err, sErr)) {
    return false;
  }
  sClientIp = txn.GetRecvHeader("client-ip");
  // The caller's map is cleared only once the ticket has opened, so a failed request or ticket
  // leaves its old entries in place.
  grants.RemoveAll();
  // An empty body is an error only on official storage; elsewhere it goes on to ReadGrants like
  // any other.
  if (g_server.OfficialStorage.load() && txn.m_sRecvBodyStrA.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "No folder grants for user: " + sClientUser;
    return false;
  }
  return ReadGrants(txn.m_sRecvBodyStrA, grants, pCallbacks, err, sErr);
}

namespace {

// Minutes since the last fetch, unsigned: a time after now counts as old.
uint64_t MinutesSince(int64_t tThen) {
  // 119 seconds give 1 minute. A time 60 seconds ahead of now gives -60, which wraps to a huge
  // unsigned number and so passes any refresh limit, where a signed result would look fresh.
  const int64_t tNow = CTime::GetCurrentTime().GetTime();
  return static_cast<uint64_t>(tNow - tThen) / 60;
}

// Step 3 of the refresh: fetch and keep the outcome. REQUIRES: `rec.Lock`.
bool FetchIntoRecord(QmServerFolderGrants& rec, const QzServAccount& acct, const CStr& sVirtComp,
                     const CStr& sClientUser, const CStr& sTicketKey, ICopyCallbacks* pCallbacks,
                     TavTermErr& err, CStr& sErr) {
  // Stamped before the fetch and whatever its outcome, so a failure is also kept for the refresh
  // interval and the mediator is not asked again on each request.
  rec.GrantsTime = CTime::GetCurrentTime().GetTime();
  CStr sSecret, sClientIp;
  rec.GrantsValid = QzGetServerSharedFolder(acct, sVirtComp, sClientUser, sTicketKey, sSecret,
                                            sClientIp, rec.Grants, pCallbacks, err, sErr);
  if (!rec.GrantsValid) {
    sErr = "QzGetServerSharedFolder: " + sErr;
    // Kept with the prefix already added, so QzRefreshFolderGrants can hand out the same kind and
    // text until the interval is over.
    rec.GrantsErrKind = err;
    rec.GrantsErrText = sErr;
    return false;
  }
  // Key and secret change only after a successful fetch. After a failure the old ones remain in
  // the record, but GrantsValid is false and keeps them from being handed out.
  rec.TicketKey = sTicketKey;
  rec.HomeStuffed = false;
  rec.SharedSecret.UserId = sTicketKey;
  rec.SharedSecret.Password = sSecret;
  TavWriteFsLogFmtA(pCallbacks, 5, "  Set Shared Secret: userid=%s", Z(sTicketKey));
  return true;
}

}  // namespace

bool QzRefreshFolderGrants(QmServerFolderGrants& rec, const QzServAccount& acct, bool bSameUser,
                           const CStr& sVirtComp, const CStr& sClientUser, const CStr& sTicketKey,
                           ICopyCallbacks* pCallbacks, TavUserIdPasswd& secret, bool& bReply,
                           TavTermErr& err, CStr& sErr) {
  bReply = false;
  // The secret stays empty on every path but the last: for the same user, and on each failure, the
  // caller gets none.
  secret.Empty();
  // Held during the fetch too, so a second request for this record waits and then finds the fresh
  // outcome instead of fetching again.
  QzCritSecLock lock(rec.Lock, "QzProcessOneQztpTxn-GrantsLock");
  const uint64_t nMin = MinutesSince(rec.GrantsTime);
  const long long nLogMin = static_cast<long long>(nMin);
  // For the same user nothing is fetched: once per interval the time is renewed and HomeStuffed
  // cleared, and the result is true whatever GrantsValid says.
  if (bSameUser) {
    rec.TicketKey = sTicketKey;
    if (nMin >= kQzGrantsRefreshMin) {
      TavWriteFsLogFmtA(pCallbacks, 2,
                        "QZTP New/Update Folder Grants at ClientServerUserTheSame: %s "
                        "nSinceGrantsMin=%lld",
                        Z(sTicketKey), nLogMin);
      rec.GrantsTime = CTime::GetCurrentTime().GetTime();
      rec.HomeStuffed = false;
    }
    return true;
  }
  if (nMin < kQzGrantsRefreshMin) {
    // A remembered failure returns with bReply still false; only a fetch that fails in this very
    // call sets it. Callers can tell the two apart by that.
    if (!rec.GrantsValid) {
      err = rec.GrantsErrKind;
      sErr = rec.GrantsErrText;
      return false;
    }
    TavWriteFsLogFmtA(pCallbacks, 2,
                      "Existing/Good Folder Grants at !ClientServerUserTheSame: %s "
                      "nSinceGrantsMin=%lld",
                      Z(sTicketKey), nLogMin);
  } else {
    TavWriteFsLogFmtA(pCallbacks, 2,
                      "QZTP New/Update Folder Grants at !ClientServerUserTheSame: %s "
                      "nSinceGrantsMin=%lld",
                      Z(sTicketKey), nLogMin);
    if (!FetchIntoRecord(rec, acct, sVirtComp, sClientUser, sTicketKey, pCallbacks, err, sErr)) {
      lock.Unlock("SendRespError-3");
      bReply = true;
      return false;
    }
  }
  // Copied while the lock is held, so a refresh on another thread cannot change it halfway.
  secret = rec.SharedSecret;
  return true;
}

QzGrantFetchLimits QzGetGrantFetchLimits() {
  FetchTable& t = Fetches();
  std::lock_guard<std::mutex> hold(t.lock);
  return t.limits;
}

void QzSetGrantFetchLimits(const QzGrantFetchLimits& limits) {
  FetchTable& t = Fetches();
  std::lock_guard<std::mutex> hold(t.lock);
  t.limits = limits;
  // Counts made under the old limits are dropped, so each address starts again from zero.
  t.byAddress.clear();
}

// With 3 fetches per window of 60 seconds, an address first seen at 1000 gets true three times and
// then false until 1060, when a new window starts with a count of 0.
bool QzGrantFetchAllowed(const CStr& sClientIp) {
  const int64_t tNow = CTime::GetCurrentTime().GetTime();
  const std::string sKey(sClientIp.GetRawString(), static_cast<size_t>(sClientIp.GetLength()));
  FetchTable& t = Fetches();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.byAddress.find(sKey);
  if (it == t.byAddress.end()) {
    // Room is made only for an address not yet in the table, and before it is inserted, so the new
    // entry cannot be the one removed.
    MakeRoom(t, tNow);
    it = t.byAddress.emplace(sKey, FetchWindow{tNow, 0}).first;
  }
  FetchWindow& w = it->second;
  // A clock set back starts a new window as well.
  if (tNow - w.tStart >= t.limits.m_nWindowSec || tNow < w.tStart) w = FetchWindow{tNow, 0};
  // Checked before counting, so a limit of 0 refuses every fetch.
  if (w.nCount >= t.limits.m_nPerWindow) return false;
  w.nCount++;
  return true;
}

int QzGrantFetchAddressCount() {
  FetchTable& t = Fetches();
  std::lock_guard<std::mutex> hold(t.lock);
  // Includes addresses whose window has run out, since those leave only when MakeRoom finds the
  // table full or the limits are set anew.
  return static_cast<int>(t.byAddress.size());
}
