// support-standin.h: a stand-in for the product's support server, which
// lies outside the system: the upload of a diagnostic file in blocks, the
// sign-in that gives the ticket form's address, and the ticket form.
//
//   CSupportStandin support;
//   support.m_sUserId = "admin_one"; support.m_sPassword = "admin-pw-1";
//   ASSERT_TRUE(support.Start(&certs));
//   ... the program sends a ticket to https://127.0.0.1:<Port()> ...
//   std::string sZip = support.Upload();     // the file as it arrived
//
// Routes (all on one port; the product server and the support server are
// the same stand-in):
//   PUT  /upload-get-filename/<base>-__ip_addr__-__date_time__.zip
//        -> "filename=<m_sServerFile>"
//   PUT  /upload-file-block/<m_sServerFile>, "Range: bytes=a-b/size"
//        -> stored at a..b of the upload (a range that does not fit: 416)
//   POST /manage/manage-login, form "userid", "password", "supporturl=1"
//        -> "support_url=<m_sToken>" for the known account, else a refusal
//   POST /php/zmss/main?auth=<m_sToken>, the ticket form
//        -> "url=<m_sTicketUrl>" (or 302 with it as "location")
// A step set to fail (`FailStep`: "name", "block", "login", "submit")
// answers the given status and body instead; a dropped one (`DropStep`)
// closes the connection without an answer. A held step (`HoldStep`)
// waits, at most 60 s, until `Release`, so that a test sees the sender in
// the middle of its work.
//
// Thread-safety: configure before the program sends; the recorded values
// are guarded by a lock.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "testsupport/mediator-standin.h"

namespace zemo::test {

class CSupportStandin : public CStandinServer {
 public:
  CSupportStandin();

  // The step answers `nStatus` with `sBody` (and "reason" = `sBody`).
  void FailStep(const std::string& sStep, int nStatus, const std::string& sBody);
  void ClearFailures();
  // The next `nTimes` requests of `sStep` lose their connection unanswered
  // (a network failure for the sender).
  void DropStep(const std::string& sStep, int nTimes);
  // The next request of `sStep` waits for `Release`; `WaitHeld` is true
  // once it waits (false after `nSeconds`).
  void HoldStep(const std::string& sStep);
  bool WaitHeld(int nSeconds);
  void Release();
  // The uploaded file as assembled from its blocks.
  std::string Upload() const;
  // The last sign-in and ticket forms, decoded (empty before one came).
  std::map<std::string, std::string> LoginForm() const;
  std::map<std::string, std::string> TicketForm() const;
  // The base name the name request carried (before "-__ip_addr__").
  std::string BaseName() const;
  int Blocks() const;
  // The entry names of the upload, as Python's zipfile reads them (the
  // archive is written to `sScratchFile` for it); empty when it is not a
  // sound zip file.
  std::set<std::string> UploadNames(const std::string& sScratchFile) const;

  std::string m_sUserId, m_sPassword;  // the account that may sign in
  std::string m_sServerFile = "att-0001.zip";
  std::string m_sToken = "tok-42";
  std::string m_sTicketUrl = "https://support.example/ticket?id=7";
  bool m_bSubmitAs302 = false;  // answer the ticket with 302 and an empty body

 private:
  bool Route(CStandinRequest& r);
  bool Failed(const std::string& sStep, CStandinRequest& r);
  bool Dropped(const std::string& sStep, CStandinRequest& r);
  bool StoreBlock(CStandinRequest& r);
  void MaybeHold(const std::string& sStep);

  mutable std::mutex m_dataLock;
  std::condition_variable m_holdChanged;
  std::string m_sHoldStep;
  bool m_bHeld = false, m_bReleased = false;
  std::map<std::string, std::pair<int, std::string>> m_fail;
  std::map<std::string, int> m_drops;
  std::string m_sUpload, m_sBaseName;
  int m_nBlocks = 0;
  std::map<std::string, std::string> m_login, m_ticket;
};

}  // namespace zemo::test
