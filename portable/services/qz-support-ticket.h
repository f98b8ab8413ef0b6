// qz-support-ticket.h: support tickets. A program registers the files and
// folders that belong in a ticket (`QzTicket_AddFile`); `QzSendTicket`
// packs them with a system information text into the diagnostic zip
// file, uploads it to the support server in 1 MiB blocks, signs in to the
// product's web site for the address of the ticket form, submits the
// ticket and hands the ticket page's address to the caller.
//
//   QzSupportTicketSettings s = QzGetSupportTicketSettings();
//   s.sProductServerUrl = "https://127.0.0.1:4443";  // a test's stand-in
//   QzSetSupportTicketSettings(s);
//   QzTicket_AddFile(sLogFolder);
//   TavHttpFileOp op;
//   op.m_pCallbacks = &progress;          // "Sending Diagnostic file ..."
//   if (!QzSendTicket(sZip, s.sProductServerUrl, "", "", "", op, OnUrl, err, sErr)) ...
//
// The support server's requests and the archive's layout are written down
// in FORMAT.md.
//
// What never goes into the archive, whatever was registered: "users.tix",
// account and connection records ("*.tic"), key and certificate-key files
// ("*.key", "*.pem", "*.p12", "*.pfx", and any file that begins with a PEM
// private key), programs ("*.exe"), and anything that is not a regular
// file reached without a link: registered folders are taken one level
// deep and their links are not followed.
//
// Failures return false with the error kind of the failing step and the
// texts given below. The archive is left on disk; callers delete it.
//
// Thread-safety: the registered list and the settings lock themselves;
// `QzSendTicket` blocks its caller for the whole exchange. Only one
// diagnostic file is built at a time (a lock serialises them).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"

class TavHttpConnection;

// A long operation with progress.
class TavFileOp {
 public:
  TavFileOp() = default;
  virtual ~TavFileOp() = default;
  TavFileOp(const TavFileOp&) = delete;
  TavFileOp& operator=(const TavFileOp&) = delete;

  // The bytes done so far, as the operation counts them.
  virtual void CollectProgress(int64_t& nDone) { nDone = m_nDone; }
  // Asks a running operation to stop; the base does nothing.
  virtual void ForceStop(const TAV::CStringT<char>& sReason) { (void)sReason; }

  ICopyCallbacks* m_pCallbacks = nullptr;  // progress lines and stop requests; not owned
  TAV::CStringT<char> m_sText;             // free for the caller
  int64_t m_nDone = 0;                     // bytes done
  int64_t m_nTotal = 0;                    // bytes to do; the archive's size while sending
};

// A long operation over HTTP on a connection of its own.
class TavHttpFileOp : public TavFileOp {
 public:
  TavHttpFileOp();
  ~TavHttpFileOp() override;
  // The larger of the bytes sent and received on the connection.
  void CollectProgress(int64_t& nDone) override;
  // Aborts the connection: a send or receive blocked on another thread
  // fails. May be called from any thread.
  void ForceStop(const TAV::CStringT<char>& sReason) override;

  TavHttpConnection& Conn() { return *m_pConn; }
  // Whether `ForceStop` came: the steps then end instead of trying again,
  // with error kind 13.
  bool Stopped() const { return m_bStopped.load(); }

 private:
  TAV::CTavAutoPtr<TavHttpConnection> m_pConn;
  std::atomic<bool> m_bStopped{false};
};

// The account on the product's web site that a ticket is filed for.
struct QzSupportAccount {
  TAV::CStringT<char> sUserId;
  TAV::CStringT<char> sPassword;  // clear; never logged
  TAV::CStringT<char> sCompId;    // this computer's id within the account
};
// Fills the account; installed by a program that knows its signed-in
// account (the sender lives below the account records).
using QzSupportAccountFn = void (*)(QzSupportAccount& acct);

// Process-wide settings of the sender.
struct QzSupportTicketSettings {
  // The product's web site: the ticket form address comes from it, and it
  // is the support server the web interface sends to.
  TAV::CStringT<char> sProductServerUrl = "https://my.zemo.net";
  TAV::CStringT<char> sSupportPageUri = "/php/zmss/main";  // the ticket form
  TAV::CStringT<char> sProductVersion;                     // "2.6.4.4"
  TAV::CStringT<char> sPlatformText;                       // "platform" of the login form
  // Where a user may mail the logs when a ticket cannot be sent (shown by
  // the ticket window's failure message).
  TAV::CStringT<char> sSupportEmail = "support@zemo.net";
  QzSupportAccountFn pAccount = nullptr;                   // null: no account
};
QzSupportTicketSettings QzGetSupportTicketSettings();
void QzSetSupportTicketSettings(const QzSupportTicketSettings& settings);

// Text that heads the system information file; empty at start.
void QzSetSupportApplicationInfo(const TAV::CStringT<char>& sInfo);

// Registers a file or folder for the diagnostic file. Backslashes become
// "/" (reported as a soft assertion: callers pass "/" paths); empty paths, paths already listed
// (ASCII case ignored) and paths beyond the 250th are ignored; a path is cut at 2047 bytes.
void QzTicket_AddFile(const TAV::CStringT<char>& sPath);
// The registered paths, in order (for tests and the log).
std::vector<TAV::CStringT<char>> QzTicket_ListedFiles();

// The machine's memory in bytes: installed, free and inactive (each 0 when
// the system does not tell). The system information text reports them.
void QzSupportMemoryCounts(uint64_t& nTotal, uint64_t& nFree, uint64_t& nInactive);

// The code this program has loaded: "Loaded Bundles:\r\n(\n    <program>\n)
// \r\nLoaded FrameWorks:\r\n(\n    <shared object>,\n    ...\n)\r\n".
TAV::CStringT<char> QzSupportLoadedCodeInfo();
// Appends "--- Processes Info ---\r\n" and the loaded code (the system
// information text's last section; the programs' start-up banners too).
void QzAppendProcessesInfo(TAV::CStringT<char>& s);

// A one-line processor description: the processor's brand ("model name"
// of /proc/cpuinfo), or the machine's model (DMI's product name) when the
// brand cannot be read or is 256 bytes or longer; then ", " and the
// machine's architecture (uname) and ", " and the processor's vendor
// ("vendor_id", when 1 to 63 bytes). Replaces `sInfo`.
void TavGetCPUInfo(TAV::CStringT<char>& sInfo);
// The same from given facts; a null text is one that cannot be read.
void TavComposeCPUInfo(const char* pszBrand, const char* pszModel, const char* pszMachine,
                       const char* pszVendor, TAV::CStringT<char>& sInfo);

// Whether a file named `sName` (no folder) may go into a diagnostic file
// by its name alone: false for the account, key and program names above.
bool QzTicket_NameMayBeSent(const TAV::CStringT<char>& sName);

// Builds the archive at `sZip`: "_sysinfo.txt" (lines end in CR LF) and
// every registered file, each under its full path with ":" and "/" made
// "-" ("/var/log/zemo/a.log" -> "-var-log-zemo-a.log"). Progress lines go
// to the operation's callbacks at level 0 ("---creating zip file---",
// "%02d%%: Adding <path>", "---closing zip file---"). Only the archive's
// creation can fail: "cannot open ZIP file at <path>"; files that vanish
// or cannot be read are left out.
bool QzCreateDiagnosticFile(const TAV::CStringT<char>& sZip, TavFileOp& op,
                            TAV::CStringT<char>& sErr);

// Uploads `sFile` in 1 MiB blocks; on success `sResult` = "filename=" +
// the server's name for it. One block may be sent twice after a network
// failure; a second failure ends with "; QzUploadFileToSupportBlock: too
// many attempts". Failures: "QzUploadFileToSupportBlock: GetFileName: ",
// "... GetFileName: Bad Body: ", "... WriteDst: @<position>: " + text.
bool QzUploadFileToSupportBlock(const TAV::CStringT<char>& sServerUrl,
                                const TAV::CStringT<char>& sFile,
                                const TAV::CStringT<char>& sBaseName, TAV::CStringT<char>& sResult,
                                TavHttpFileOp& op, TavTermErr& err, TAV::CStringT<char>& sErr);

// Signs the settings' account in at the product server; `sUri` = the
// support page path + "?auth=" + token. False (and the bare page path):
// no user id or password (kind 6), the exchange's error, or "Server Says:
// \n" + the answer.
bool QzGetCreateTicketUri(TAV::CStringT<char>& sUri, TavTermErr& err, TAV::CStringT<char>& sErr);

// Posts the ticket form to `sServerUrl` + `sUri`; `sReply` = the answer's
// body, or "url=" + the location of an empty 302 answer. Two attempts
// for errors worth repeating.
bool QzSubmitSupportTicket(const TAV::CStringT<char>& sServerUrl, const TAV::CStringT<char>& sUri,
                           const TAV::CStringT<char>& sServerFile,
                           const TAV::CStringT<char>& sSubject, const TAV::CStringT<char>& sMessage,
                           int nReport, TAV::CStringT<char>& sReply, TavHttpFileOp& op,
                           TavTermErr& err, TAV::CStringT<char>& sErr);

// Receives the ticket page's address (`sUrl`) and a verb ("open"); false
// with `sErr` when it cannot use it.
using QzTicketUrlFn = bool (*)(const TAV::CStringT<char>& sUrl, const TAV::CStringT<char>& sVerb,
                               TAV::CStringT<char>& sErr);

// The whole sequence. Progress at level 0: "Sending Diagnostic file to
// Support Server", the upload's percentages, "Creating a ticket in Support
// System". Failure texts begin "Cannot create ZIP file with logs: ",
// "Cannot get file size: ", "Cannot send ZIP file with logs: ", "Support
// Server did not accept the ZIP file with logs: Server Said:\n", "Cannot
// Create Ticket: ", "Cannot Submit Ticket: ", "Support Server says when
// opening ticket:\n" and "Cannot open support URL to send ZIP file with
// logs: ". `sPrefix` names the upload ("att-" when empty).
bool QzSendTicket(TAV::CStringT<char> sZip, const TAV::CStringT<char>& sServerUrl,
                  const TAV::CStringT<char>& sSubject, const TAV::CStringT<char>& sMessage,
                  const TAV::CStringT<char>& sPrefix, TavHttpFileOp& op, QzTicketUrlFn pOpener,
                  TavTermErr& err, TAV::CStringT<char>& sErr);
