// support-standin.cpp: the support server stand-in (support-standin.h).
#include "testsupport/support-standin.h"

#include <chrono>
#include <cstdio>

#include "portable/formats/tav-url.h"
#include "testsupport/standin-form.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

// Plays a support server over one wildcard route: a name request opens an upload, block requests
// fill it, a login hands out a token, and a ticket form is accepted with that token. Each of these
// four steps passes through MaybeHold, Dropped and Failed, in that order, before its normal
// answer, so a test can pause it, cut it off or replace its reply. m_dataLock guards the recorded
// data and the step settings, which the test and the server use from different threads.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }


}  // namespace

CSupportStandin::CSupportStandin() : CStandinServer("Support") {
  SetRoute("*", [this](CStandinRequest& r) { return Route(r); });
}

// The setting stays in force for later requests of the step until ClearFailures, unlike a drop,
// which is used up. ClearFailures leaves drops and holds alone.
void CSupportStandin::FailStep(const std::string& sStep, int nStatus, const std::string& sBody) {
  std::lock_guard<std::mutex> hold(m_dataLock);
  m_fail[sStep] = {nStatus, sBody};
}

void CSupportStandin::ClearFailures() {
  std::lock_guard<std::mutex> hold(m_dataLock);
  m_fail.clear();
}

void CSupportStandin::DropStep(const std::string& sStep, int nTimes) {
  std::lock_guard<std::mutex> hold(m_dataLock);
  m_drops[sStep] = nTimes;
}

// One step can be set to hold at a time; a second call replaces the first. Both flags are reset so
// that an earlier Release does not let the new hold through.
void CSupportStandin::HoldStep(const std::string& sStep) {
  std::lock_guard<std::mutex> hold(m_dataLock);
  m_sHoldStep = sStep;
  m_bHeld = m_bReleased = false;
}

// m_bHeld stays true until the next HoldStep, so this also succeeds when the request arrived
// before the call.
bool CSupportStandin::WaitHeld(int nSeconds) {
  std::unique_lock<std::mutex> hold(m_dataLock);
  return m_holdChanged.wait_for(hold, std::chrono::seconds(nSeconds), [this] { return m_bHeld; });
}

void CSupportStandin::Release() {
  std::lock_guard<std::mutex> hold(m_dataLock);
  m_bReleased = true;
  m_holdChanged.notify_all();
}

void CSupportStandin::MaybeHold(const std::string& sStep) {
  std::unique_lock<std::mutex> hold(m_dataLock);
  if (m_sHoldStep != sStep) return;
  // Clearing the name makes the hold apply once: later requests of the same step pass straight
  // through.
  m_sHoldStep.clear();
  m_bHeld = true;
  m_holdChanged.notify_all();
  // The wait gives up the lock, so Release and the getters can run meanwhile. After 60 seconds the
  // request goes on as if released.
  m_holdChanged.wait_for(hold, std::chrono::seconds(60), [this] { return m_bReleased; });
}

std::string CSupportStandin::Upload() const {
  std::lock_guard<std::mutex> hold(m_dataLock);
  return m_sUpload;
}
std::map<std::string, std::string> CSupportStandin::LoginForm() const {
  std::lock_guard<std::mutex> hold(m_dataLock);
  return m_login;
}
std::map<std::string, std::string> CSupportStandin::TicketForm() const {
  std::lock_guard<std::mutex> hold(m_dataLock);
  return m_ticket;
}
std::string CSupportStandin::BaseName() const {
  std::lock_guard<std::mutex> hold(m_dataLock);
  return m_sBaseName;
}
int CSupportStandin::Blocks() const {
  std::lock_guard<std::mutex> hold(m_dataLock);
  return m_nBlocks;
}

std::set<std::string> CSupportStandin::UploadNames(const std::string& sScratchFile) const {
  std::set<std::string> names;
  {
    const std::string sZip = Upload();
    FILE* f = fopen(sScratchFile.c_str(), "wb");
    if (f == nullptr) return names;
    const bool bWritten = fwrite(sZip.data(), 1, sZip.size(), f) == sZip.size();
    // The file must be closed before Python opens it, or buffered bytes could be missing.
    if (fclose(f) != 0 || !bWritten) return names;
  }
  // testzip checks the CRC of every entry, and the assert turns a bad one into a non-zero exit.
  // The path stands in single quotes for the shell, so it must not contain one itself.
  const std::string sCmd =
      "/usr/bin/python3 -c 'import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
      "assert z.testzip() is None; print(\"\\n\".join(z.namelist()))' '" +
      sScratchFile + "'";
  FILE* p = popen(sCmd.c_str(), "r");
  if (p == nullptr) return names;
  char sz[4096];
  while (fgets(sz, sizeof sz, p) != nullptr) {
    std::string s(sz);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    // An archive without entries prints one blank line, which is not taken for a name.
    if (!s.empty()) names.insert(s);
  }
  // A failed run discards names already read, so a partial listing is not returned.
  if (pclose(p) != 0) names.clear();
  return names;
}

// After DropStep("block", 2), two block requests are cut off and the third finds 0 and is handled
// normally. The lock is released before the socket is touched.
bool CSupportStandin::Dropped(const std::string& sStep, CStandinRequest& r) {
  {
    std::lock_guard<std::mutex> hold(m_dataLock);
    auto it = m_drops.find(sStep);
    if (it == m_drops.end() || it->second <= 0) return false;
    --it->second;
  }
  r.sock.DisconnectAbort("dropped by the test");
  return true;
}

bool CSupportStandin::Failed(const std::string& sStep, CStandinRequest& r) {
  std::pair<int, std::string> f;
  {
    std::lock_guard<std::mutex> hold(m_dataLock);
    auto it = m_fail.find(sStep);
    if (it == m_fail.end()) return false;
    f = it->second;
  }
  // A status of 200 sends the chosen body as an ordinary success, without the "reason" header, so
  // a test can try unexpected content.
  if (f.first == 200) return r.Reply(200, "OK", f.second);
  r.txn.m_outHeaders.SetOutHeader("reason", CStr(f.second.c_str()));
  return r.Reply(f.first, "Failed", f.second);
}

bool CSupportStandin::StoreBlock(CStandinRequest& r) {
  long long nFirst = -1, nLast = -1, nSize = -1;
  const std::string sRange = r.Header("range");
  const std::string sBody = S(r.txn.m_sRecvBodyStrA);
  // Both ends are inclusive: "bytes=4-9/10" needs a body of 9 - 4 + 1 = 6 bytes, while
  // "bytes=4-10/10" is refused because the last offset must be below the size.
  if (sscanf(sRange.c_str(), "bytes=%lld-%lld/%lld", &nFirst, &nLast, &nSize) != 3 || nFirst < 0 ||
      nLast < nFirst || nLast >= nSize ||
      static_cast<long long>(sBody.size()) != nLast - nFirst + 1)
    return r.Reply(416, "Range Not Satisfiable", "bad range " + sRange + "\n");
  std::lock_guard<std::mutex> hold(m_dataLock);
  // The first block sizes the buffer with zero bytes, so blocks may arrive in any order. A
  // different total size starts over and drops what was stored.
  if (m_sUpload.size() != static_cast<size_t>(nSize))
    m_sUpload.assign(static_cast<size_t>(nSize), '\0');
  m_sUpload.replace(static_cast<size_t>(nFirst), sBody.size(), sBody);
  // Counts accepted requests, so a block sent twice counts twice.
  ++m_nBlocks;
  return r.Reply(200, "OK", "");
}

bool CSupportStandin::Route(CStandinRequest& r) {
  const std::string& p = r.sPath;
  const std::string sMethod = S(r.txn.m_sMethodA);
  if (sMethod == "PUT" && p.rfind("/upload-get-filename/", 0) == 0) {
    // Drops and failures are looked up after the hold ends, so one set while the request waits
    // still applies to it.
    MaybeHold("name");
    if (Dropped("name", r)) return false;
    if (Failed("name", r)) return true;
    {
      std::lock_guard<std::mutex> hold(m_dataLock);
      // The prefix is 21 characters long. For "/upload-get-filename/diag-__ip_addr__..." the
      // marker is found at 25, which leaves 4 characters, "diag". Without the marker the whole
      // rest is taken.
      m_sBaseName = p.substr(21, p.find("-__ip_addr__") - 21);
      m_sUpload.clear();
      m_nBlocks = 0;
    }
    return r.Reply(200, "OK", "filename=" + m_sServerFile);
  }
  if (sMethod == "PUT" && p == "/upload-file-block/" + m_sServerFile) {
    MaybeHold("block");
    if (Dropped("block", r)) return false;
    if (Failed("block", r)) return true;
    return StoreBlock(r);
  }
  if (sMethod == "POST" && p == "/manage/manage-login") {
    const auto form = StandinFormFields(r.txn.m_sRecvBodyStrA);
    {
      std::lock_guard<std::mutex> hold(m_dataLock);
      // Stored ahead of the hold, drop and failure checks, so the form can be read even when the
      // login is not answered normally.
      m_login = form;
    }
    MaybeHold("login");
    if (Dropped("login", r)) return false;
    if (Failed("login", r)) return true;
    auto Get = [&form](const char* pszName) {
      auto it = form.find(pszName);
      return it == form.end() ? std::string() : it->second;
    };
    // A refusal also has status 200; the missing "support_url=" line is what tells the sender.
    if (Get("userid") != m_sUserId || Get("password") != m_sPassword || Get("supporturl") != "1")
      return r.Reply(200, "OK", "login refused\n");
    return r.Reply(200, "OK", "support_url=" + m_sToken + "\n");
  }
  if (sMethod == "POST" && p == "/php/zmss/main") {
    // sPath matched without the query, so the token is checked against the full URI. A form with a
    // wrong token is not recorded.
    if (S(r.txn.m_sUriA) != "/php/zmss/main?auth=" + m_sToken)
      return r.Reply(403, "Forbidden", "no ticket without the token\n");
    {
      std::lock_guard<std::mutex> hold(m_dataLock);
      m_ticket = StandinFormFields(r.txn.m_sRecvBodyStrA);
    }
    MaybeHold("submit");
    if (Dropped("submit", r)) return false;
    if (Failed("submit", r)) return true;
    if (!m_bSubmitAs302) return r.Reply(200, "OK", "url=" + m_sTicketUrl + "\n");
    r.txn.m_outHeaders.SetOutHeader("Location", CStr(m_sTicketUrl.c_str()));
    return r.Reply(302, "Found", "");
  }
  return r.Reply(404, "Not Found", "no such page\n");
}

}  // namespace zemo::test
