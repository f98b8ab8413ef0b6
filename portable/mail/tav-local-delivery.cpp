// tav-local-delivery.cpp: local delivery, bounces, local credentials and
// address blocking (tav-local-delivery.h).
#include "portable/mail/tav-local-delivery.h"

#include <arpa/inet.h>
// libxcrypt's header by its path: minizip's folder, on the include path of
// every library that links the streams, has a "crypt.h" of its own.
#include </usr/include/crypt.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>

#include "portable/core/tav-string-util-secret.h"
#include "portable/core/tav-string-util.h"
#include "portable/mail/tav-email-addr.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-run-program.h"

using CStr = TAV::CStringT<char>;

namespace {

// Hands mail to a delivery agent run as a child process, composes bounce messages for the same
// road, checks passwords against a table and adds iptables rejections. A bounce is first composed,
// with its outside texts checked or flattened, and then delivered like other mail. Deliveries hold
// g_delivery_lock from start to end and take g_settingsLock briefly inside it to find the agent.
// Blocking reads its program path under g_settingsLock and releases that before taking the lock of
// the rule table.
std::mutex g_delivery_lock;
std::mutex g_BlockedIpAddrs_Lock;
// Keyed by the text of the whole rule, without the program path; the value 1 only marks presence.
TAV::CTavMap<CStr, int> g_BlockedIpAddrs;
std::mutex g_settingsLock;
CStr g_sAgent, g_sIpTables;

bool Fail(TavTermErr& err, CStr& sErr, const CStr& sText) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

bool SysFail(TavTermErr& err, CStr& sErr, const char* pszWhat) {
  // errno is saved first, because building the string may change it.
  const int nErr = errno;
  sErr = CStr(pszWhat) + GetSysErr(static_cast<unsigned>(nErr), err);
  return false;
}

bool Exists(const CStr& sPath) {
  struct stat st;
  return stat(sPath.GetRawString(), &st) == 0;
}

CStr Agent() {
  {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    // A configured path that does not exist gives an empty result, not a fallback to the standard
    // places.
    if (!g_sAgent.IsEmpty()) return Exists(g_sAgent) ? g_sAgent : CStr();
  }
  for (const char* psz : {"/usr/local/libexec/dovecot/dovecot-lda", "/usr/lib/dovecot/dovecot-lda"})
    if (Exists(psz)) return psz;
  return CStr();
}

// Writes all of `s` to `fd`, continuing partial writes.
bool WriteAll(int fd, const CStr& s) {
  const char* p = s.GetRawString();
  size_t nLeft = static_cast<size_t>(s.GetLength());
  while (nLeft > 0) {
    const ssize_t n = write(fd, p, nLeft);
    // A signal that arrives before any byte was written is no failure, so the same bytes are tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    nLeft -= static_cast<size_t>(n);
  }
  return true;
}

// One header line of a text from outside: control characters (a CR or LF
// alone or in a pair among them) become one space each pair.
CStr OneLine(const CStr& sText) {
  CStr s;
  for (int i = 0; i < sText.GetLength(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(sText[i]);
    // Skipping the LF while ch still holds the CR makes the pair one space: "a\r\nb" becomes "a
    // b", whereas "\n\r" becomes two spaces.
    if (ch == '\r' && i + 1 < sText.GetLength() && sText[i + 1] == '\n') ++i;
    s += (ch < 0x20 || ch == 0x7f) ? ' ' : static_cast<char>(ch);
  }
  return s;
}

// "Subject: " and the text, folded at spaces so that no line passes 78
// characters where a space allows it.
CStr FoldedHeader(const char* pszName, const CStr& sValue) {
  CStr sOut = CStr(pszName) + ": ";
  int nLine = sOut.GetLength();
  int nFrom = 0;
  while (nFrom < sValue.GetLength()) {
    // The search starts one past nFrom, so each word after the first carries its leading space. A
    // break put before such a word gives a continuation line that starts with a space, which is
    // what marks it as part of the same header.
    int nSpace = sValue.Find(' ', nFrom + 1);
    if (nSpace < 0) nSpace = sValue.GetLength();
    const CStr sWord = sValue.Mid(nFrom, nSpace - nFrom);
    // With nLine 75, the word " test" would reach 80, so it moves to a new line and nLine becomes
    // 5. The second condition prevents a break directly after the header name; a single word
    // longer than the limit stays whole.
    if (nLine + sWord.GetLength() > 78 && nLine > static_cast<int>(strlen(pszName)) + 2 &&
        sWord[0] == ' ') {
      sOut += "\r\n";
      nLine = 0;
    }
    sOut += sWord;
    nLine += sWord.GetLength();
    nFrom = nSpace;
  }
  return sOut + "\r\n";
}

// Refuses what could end or split the "<user@domain>" form in the To header; bytes above 0x7F
// pass.
bool IsPlainAddressPart(const CStr& s) {
  if (s.IsEmpty()) return false;
  for (int i = 0; i < s.GetLength(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(s[i]);
    if (ch <= 0x20 || ch == 0x7f || ch == '<' || ch == '>' || ch == '@') return false;
  }
  return true;
}

// Takes only a full dotted IPv4 text, so an option or a host name cannot reach the iptables
// arguments as an address.
bool IsIpv4(const CStr& s) {
  in_addr a;
  return inet_pton(AF_INET, s.GetRawString(), &a) == 1;
}

// The stored crypt string checked with crypt(3).
bool CryptMatches(const CStr& sStored, const CStr& sPassword) {
  struct crypt_data data {};
  // The stored string doubles as the setting: crypt_r takes scheme and salt from its start and
  // returns a string of the same form. Failure shows as null or as a text starting with "*".
  const char* pszHash = crypt_r(sPassword.GetRawString(), sStored.GetRawString(), &data);
  const bool bOk = pszHash && pszHash[0] != '*' &&
                   strlen(pszHash) == static_cast<size_t>(sStored.GetLength()) &&
                   CRYPTO_memcmp(pszHash, sStored.GetRawString(), strlen(pszHash)) == 0;
  // The work area can hold traces of the password, and a plain memset before return could be
  // optimized away.
  OPENSSL_cleanse(&data, sizeof data);
  return bOk;
}

}  // namespace

void TavSetLocalDeliveryAgent(const CStr& sPath) {
  std::lock_guard<std::mutex> lock(g_settingsLock);
  g_sAgent = sPath;
}

void TavSetIpTablesProgram(const CStr& sPath) {
  std::lock_guard<std::mutex> lock(g_settingsLock);
  g_sIpTables = sPath;
}

bool TavLocalDeliverEmail(const CStr& sUser, const CStr& sDomain, const CStr& sBoxName,
                          const CStr& sMessage, TavTermErr& err, CStr& sErr) {
  std::lock_guard<std::mutex> lock(g_delivery_lock);
  const CStr sTo = sUser + "@" + sDomain;
  g_lf.WriteDateLogFmtA("=== TavLocalDeliverEmail: ToEmail=%s BoxName=%s\n", sTo.GetRawString(),
                        sBoxName.GetRawString());
  const CStr sAgent = Agent();
  if (sAgent.IsEmpty()) return Fail(err, sErr, "Cannot find dovecot-lda");
  TAV::CTavArray<CStr> args;
  for (const CStr& s : {sAgent, CStr("-e"), CStr("-a"), sTo, CStr("-d"), sUser}) args.Add(s);
  // Without a box name the "-m" option is left out altogether, since an empty argument would still
  // count as one.
  if (!sBoxName.IsEmpty()) {
    args.Add(CStr("-m"));
    args.Add(sBoxName);
  }
  CStr sCall;
  for (size_t i = 0; i < args.GetCount(); ++i) sCall += args[i] + " ";
  g_lf.WriteDateLogFmtA("TavLocalDeliverEmail: CALL: %s\n", sCall.GetRawString());

  int in[2], out[2];
  // O_CLOEXEC keeps the pipe ends out of the started program. If the agent inherited in[1], it
  // would hold its own input open and never see the end of the message.
  if (pipe2(in, O_CLOEXEC) != 0) return SysFail(err, sErr, "cannot pipe: ");
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return SysFail(err, sErr, "cannot pipe: ");
  }
  // argv borrows the buffers of args, so args must stay unchanged until the child has called
  // execv. The closing null is the end mark that execv needs.
  TAV::CTavArray<const char*> argv;
  for (size_t i = 0; i < args.GetCount(); ++i) argv.Add(args[i].GetRawString());
  argv.Add(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    return SysFail(err, sErr, "cannot fork: ");
  }
  if (pid == 0) {
    // The descriptors made by dup2 do not inherit close-on-exec, so standard input and output
    // survive execv.
    if (dup2(in[0], 0) < 0) (void)!write(out[1], "dup2 error to stdin\n", 20);
    if (dup2(out[1], 1) < 0) (void)!write(out[1], "dup2 error to stdout\n", 21);
    execv(argv[0], const_cast<char* const*>(argv.GetData()));
    char msg[64];
    const int n = snprintf(msg, sizeof msg, "cannot execl: err %d", errno);
    (void)!write(1, msg, static_cast<size_t>(n));
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the server; the parent then reports "Delivery ERROR: 127".
    _exit(127);
  }
  // The parent drops the child's ends. While it kept out[1] open, the read loop below would never
  // meet end of file.
  close(in[0]);
  close(out[1]);
  // An agent that stops reading must not kill the server with SIGPIPE.
  sigset_t pipeSet, oldSet;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
  WriteAll(in[1], sMessage);
  // Closing the pipe is what tells the agent that the message is complete.
  close(in[1]);
  timespec none{0, 0};
  // A SIGPIPE raised by the write is still pending while blocked. It is consumed here, since
  // restoring the old mask would otherwise deliver it.
  while (sigtimedwait(&pipeSet, nullptr, &none) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);

  bool bReadOk = true;
  char buf[32768];
  for (;;) {
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SysFail(err, sErr, "cannot read: ");
      bReadOk = false;
      break;
    }
    if (n == 0) break;
    // buf has no terminating zero, so the length is passed with the format.
    g_lf.WriteDateLogFmtA("PROCMAIL says=[[%.*s]]\n", static_cast<int>(n), buf);
  }
  close(out[0]);
  int nStatus = 0;
  // The child is reaped even after a read error, otherwise it would remain as a zombie.
  while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
  }
  if (!bReadOk) return false;
  if (!WIFEXITED(nStatus)) {
    sErr.Format("Delivery Agent not properly WIFEXITED: %X", nStatus);
    return false;
  }
  if (WEXITSTATUS(nStatus) != 0) {
    sErr.Format("Delivery ERROR: %d", WEXITSTATUS(nStatus));
    return false;
  }
  return true;
}

bool TavComposeBounceEmail(const CStr& sUser, const CStr& sDomain, const CStr& sSender,
                           const CStr& sSubject, const CStr& sBody, CStr& sMessage,
                           TavTermErr& err, CStr& sErr) {
  sMessage.Empty();
  int nPos = -1;
  CStr sWhy;
  TavTermErr errAddr;
  // The dot in the server name is not required here, so a sender at a plain host name is accepted.
  // sWhy stays empty when only the later conditions fail, and the flattened address then serves as
  // the reason.
  if (!TavIsGoodEmailAddr(sSender, false, nPos, errAddr, sWhy) || OneLine(sSender) != sSender ||
      sSender.Find('<') >= 0 || sSender.Find('>') >= 0)
    return Fail(err, sErr,
                "TavLocalDeliverBounceEmail: bad sender address: " +
                    (sWhy.IsEmpty() ? OneLine(sSender) : sWhy));
  if (!IsPlainAddressPart(sUser) || !IsPlainAddressPart(sDomain))
    return Fail(err, sErr,
                "TavLocalDeliverBounceEmail: bad recipient: " + OneLine(sUser + "@" + sDomain));
  const CStr sSubjectLine = OneLine(sSubject);
  g_lf.WriteDateLogFmtA(
      "=== TavLocalDeliverBounceEmail: sToUserIdA=%s sToDomainA=%s sSubjectLineA=%s\n",
      sUser.GetRawString(), sDomain.GetRawString(), sSubjectLine.GetRawString());
  const time_t now = time(nullptr);
  struct tm tmNow;
  // UTC time matches the fixed "+0000" in the format below.
  gmtime_r(&now, &tmNow);
  char szDate[64];
  strftime(szDate, sizeof szDate, "%d %b %Y %H:%M:%S +0000", &tmNow);
  CStr sLine;
  sLine.Format("Message-ID: <%s@%s>\r\n", QzGenerateRandomString().GetRawString(), "TAVRO-SENDER");
  sMessage += sLine;
  sMessage += "From: <" + sSender + ">\r\n";
  sMessage += "To: <" + sUser + "@" + sDomain + ">\r\n";
  sMessage += CStr("Date: ") + szDate + "\r\n";
  sMessage += FoldedHeader("Subject", sSubjectLine);
  sMessage += "MIME-version: 1.0\r\n";
  sMessage += "Content-type: text/plain; charset=UTF-8\r\n";
  sMessage += "\r\n";
  sMessage += sBody + "\r\n";
  return true;
}

bool TavLocalDeliverBounceEmail(const CStr& sUser, const CStr& sDomain, const CStr& sSender,
                                const CStr& sSubject, const CStr& sBody, TavTermErr& err,
                                CStr& sErr) {
  CStr sMessage;
  if (!TavComposeBounceEmail(sUser, sDomain, sSender, sSubject, sBody, sMessage, err, sErr))
    return false;
  return TavLocalDeliverEmail(sUser, sDomain, CStr(), sMessage, err, sErr);
}

bool TavCheckLocalCredentials(TAV::CTavMap<CStr, CStr>& users, const CStr& sUser,
                              const CStr& sPassword, TavTermErr& err, CStr& sErr) {
  if (users.GetCount() == 0) return Fail(err, sErr, "TavCheckLocalCredentials not implemented");
  CStr sEntry;
  if (!users.Lookup(sUser, sEntry))
    return Fail(err, sErr, "TavCheckLocalCredentials: no user " + sUser);
  struct Scheme {
    const char* pszPrefix;
    const char* pszName;
  };
  if (StrLeftEqNoCase(sEntry, CStr("{plain}"))) {
    // 7 is the length of "{plain}"; the rest of the entry is the password itself.
    const CStr sStored = sEntry.Mid(7);
    if (sStored.GetLength() == sPassword.GetLength() &&
        CRYPTO_memcmp(sStored.GetRawString(), sPassword.GetRawString(),
                      static_cast<size_t>(sStored.GetLength())) == 0)
      return true;
    return Fail(err, sErr, "Bad password");
  }
  for (const Scheme& s : {Scheme{"{MD5-CRYPT}$1", "MD5-CRYPT"}, Scheme{"{SHA512-CRYPT}$6", "SHA512-CRYPT"}}) {
    const int nPrefix = static_cast<int>(strlen(s.pszPrefix));
    if (!StrLeftEqNoCase(sEntry, CStr(s.pszPrefix))) continue;
    const CStr sRest = sEntry.Mid(nPrefix);
    // The prefix already includes "$1" or "$6", so the rest must still hold a "$" before the salt.
    if (sRest.Find('$') < 0)
      return Fail(err, sErr,
                  CStr("TavCheckLocalCredentials: bad ") + s.pszName + " field: " + sRest);
    // crypt(3) reads the whole stored string: "$1$salt$hash".
    const CStr sStored = sEntry.Mid(nPrefix - 2);
    if (CryptMatches(sStored, sPassword)) return true;
    return Fail(err, sErr, "Bad password");
  }
  return Fail(err, sErr, "TavCheckLocalCredentials: bad type: " + sEntry);
}

void TavBlockIpAddrWithIpTables(const CStr& sSrcIp, const CStr& sDstIp) {
  if (!IsIpv4(sSrcIp) || !IsIpv4(sDstIp)) return;
  TAV::CTavArray<CStr> args;
  {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    args.Add(g_sIpTables.IsEmpty() ? CStr("/usr/sbin/iptables") : g_sIpTables);
  }
  for (const char* psz : {"-A", "INPUT", "-p", "tcp", "-m", "multiport", "--dports", "25,587", "-s"})
    args.Add(CStr(psz));
  args.Add(sSrcIp);
  args.Add(CStr("-d"));
  args.Add(sDstIp);
  args.Add(CStr("-j"));
  args.Add(CStr("REJECT"));
  CStr sRule;
  // Starts at 1 to leave out the program path, so changing the program does not make a known rule
  // look new.
  for (size_t i = 1; i < args.GetCount(); ++i) sRule += (i > 1 ? " " : "") + args[i];
  std::lock_guard<std::mutex> lock(g_BlockedIpAddrs_Lock);
  if (g_BlockedIpAddrs.Lookup(sRule)) return;
  // The rule is entered before the program runs, so it is attempted once per process whatever the
  // result. The lock stays held during the run, and other blocking calls wait for it.
  g_BlockedIpAddrs.SetAt(sRule, 1);
  TavRunOptions opts;
  opts.nLimitSec = 60;
  int nStatus = -1;
  CStr sOut, sErr;
  TavTermErr err;
  TavRunProgram(args, opts, nStatus, &sOut, err, sErr);
  g_lf.WriteDateLogFmtA("SYSTEM: rc=%d cmd=%s\n", nStatus, sRule.GetRawString());
}
