// zm-client-actions.cpp: the client actions relay (see zm-client-actions.h).
#include "platform/zm-client-actions.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "portable/sys/tav-log.h"

// Carries a named action with its parameters from one program of the user to the running client. A
// sender encodes the action as escaped text lines, sends it over a Unix socket and waits for "ok";
// if that fails, it leaves the same text in a file in the profile and starts the client. The
// receiver must be loaded before it can accept connections, and it answers a sender before passing
// the decoded action to its callback. Sender and receiver share the action table, the socket path
// and the message form, so a change to one of these affects both sides.
extern char** environ;

using CStr = TAV::CStringT<char>;

namespace {

constexpr const char* kNameKey = "ZemoClientActionName";
constexpr const char* kParamsKey = "ZemoClientActionParams";

// Works in one pass over the input, so the "%" of a sequence it has just written is not escaped
// again. "50%" followed by a line feed becomes "50%25%0A". With line breaks gone from names, keys
// and values, a blank line can only mean the end of the message. "=" needs escaping in keys alone,
// because the decoder splits a line at its first "=".
std::string Escape(const std::string& s, bool bKey = false) {
  std::string r;
  for (char c : s) {
    if (c == '%')
      r += "%25";
    else if (bKey && c == '=')
      r += "%3D";
    else if (c == '\n')
      r += "%0A";
    else if (c == '\r')
      r += "%0D";
    else
      r += c;
  }
  return r;
}

// Decodes just the four sequences Escape writes; any other "%", one cut off at the end included,
// stays as it is. Lower case such as "%0a" is not recognised.
std::string Unescape(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const std::string h = s.substr(i + 1, 2);
      if (h == "25")
        r += '%';
      else if (h == "0A")
        r += '\n';
      else if (h == "0D")
        r += '\r';
      else if (h == "3D")
        r += '=';
      else {
        r += s[i];
        continue;
      }
      // Steps over the two digits just used, so decoded text is not decoded again: "%250A" gives
      // "%0A" and not a line feed.
      i += 2;
    } else {
      r += s[i];
    }
  }
  return r;
}

// Returns false so that a caller can set both error values and leave in one statement.
bool Fail(TavTermErr& err, CStr& sErr, const std::string& s) {
  err = TavTErr_Failure;
  sErr = s.c_str();
  return false;
}

// Loops because send may take only part of the text. MSG_NOSIGNAL turns a peer that has gone into
// an error return; without it, SIGPIPE would by default end the process. Works on sockets only.
bool WriteAll(int fd, const std::string& s) {
  size_t n = 0;
  while (n < s.size()) {
    const ssize_t w = send(fd, s.data() + n, s.size() - n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    n += static_cast<size_t>(w);
  }
  return true;
}

// Reads until the blank line that ends a message, the end, or `nMs`.
bool ReadMessage(int fd, std::string& sText, int nMs) {
  char buf[4096];
  // The size limit stops a sender that never ends its message from growing the text without bound;
  // the last read may carry it past 65536 by less than one buffer.
  while (sText.find("\n\n") == std::string::npos && sText.size() < 65536) {
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, nMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // The end of the stream counts as success only if the blank line has already arrived, so a
    // message cut short is refused.
    if (n <= 0) return sText.find("\n\n") != std::string::npos;
    sText.append(buf, static_cast<size_t>(n));
  }
  return sText.find("\n\n") != std::string::npos;
}

bool SocketAddress(const std::string& sPath, sockaddr_un& addr) {
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, because one byte must remain for the terminating
  // zero, which the memset above has already supplied.
  if (sPath.empty() || sPath.size() >= sizeof addr.sun_path) return false;
  memcpy(addr.sun_path, sPath.c_str(), sPath.size());
  return true;
}

bool ReadFile(const std::string& sPath, std::string& s) {
  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
  const int fd = open(sPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  close(fd);
  // read returns 0 at the end of the file and -1 on an error, so a partly read file is reported as
  // a failure.
  return n == 0;
}

}  // namespace

const std::vector<std::pair<const char*, int>>& ZmClientActionsDescr() {
  // The number is stored with the name and is not the position in the table: 7 is kept for an
  // unknown action, so the eighth entry has number 8.
  static const std::vector<std::pair<const char*, int>> kTable = {
      {"/showdashboard", 0},    {"/setupaccount", 1}, {"/logoff", 2}, {"/share", 3},
      {"/publiclinktofile", 4}, {"/RDP", 5},          {"/VNC", 6},    {"/reloadserversettings", 8}};
  return kTable;
}

int ZmFindClientActionByName(const std::string& sName) {
  for (const auto& kv : ZmClientActionsDescr()) {
    if (sName == kv.first) return kv.second;
  }
  return enZemoClientAction_Unknown;
}

std::string ZmClientActionsFolder() {
  const char* p = getenv("XDG_RUNTIME_DIR");
  // An unset, empty or relative value gives an empty folder, which callers take as having no place
  // for a socket.
  if (p == nullptr || *p != '/') return "";
  return std::string(p) + "/zemo";
}

std::string ZmClientActionsSocketPath() {
  const std::string s = ZmClientActionsFolder();
  return s.empty() ? s : s + "/client.sock";
}

// The action "/share" with the parameter p = "a%b" gives "ZemoClientActionName=/share",
// "ZemoClientActionParams.p=a%25b" and a blank line. The blank line is what ReadMessage waits for,
// so a message without it is not accepted over the socket.
std::string ZmEncodeClientAction(const std::string& sName, const ZmClientActionParams& params) {
  std::string s = std::string(kNameKey) + "=" + Escape(sName) + "\n";
  for (const auto& kv : params) {
    s += std::string(kParamsKey) + "." + Escape(kv.first, true) + "=" + Escape(kv.second) + "\n";
  }
  return s + "\n";
}

// Lines without "=" and lines with unknown keys are skipped. If a key or the name comes twice, the
// later line wins. Entries already in the caller's map are kept, so pass an empty map to get just
// the message's parameters.
bool ZmDecodeClientAction(const std::string& sText, std::string& sName,
                          ZmClientActionParams& params) {
  bool bName = false;
  size_t i = 0;
  while (i < sText.size()) {
    size_t e = sText.find('\n', i);
    if (e == std::string::npos) e = sText.size();
    const std::string sLine = sText.substr(i, e - i);
    i = e + 1;
    if (sLine.empty()) break;
    // Splitting at the first "=" leaves later ones to the value: the parameter line ending in
    // ".a%3Db=c=d" gives key "a=b" and value "c=d".
    const size_t eq = sLine.find('=');
    if (eq == std::string::npos) continue;
    const std::string sKey = sLine.substr(0, eq), sVal = Unescape(sLine.substr(eq + 1));
    const std::string sPrefix = std::string(kParamsKey) + ".";
    if (sKey == kNameKey) {
      sName = sVal;
      bName = true;
    } else if (sKey.compare(0, sPrefix.size(), sPrefix) == 0) {
      params[Unescape(sKey.substr(sPrefix.size()))] = sVal;
    }
  }
  return bName;
}

bool ZmSendClientAction(const std::string& sName, const ZmClientActionParams& params,
                        TavTermErr& err, CStr& sErr) {
  if (ZmFindClientActionByName(sName) == enZemoClientAction_Unknown)
    return Fail(err, sErr, "ZemoClientActions: unknown action " + sName);
  sockaddr_un addr;
  if (!SocketAddress(ZmClientActionsSocketPath(), addr))
    return Fail(err, sErr, "no client: XDG_RUNTIME_DIR is not set");
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(err, sErr, std::string("socket: ") + strerror(errno));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Saved before close, which may change errno.
    const int e = errno;
    close(fd);
    return Fail(err, sErr, std::string("no client listening: ") + strerror(e));
  }
  std::string sAnswer;
  const bool bSent = WriteAll(fd, ZmEncodeClientAction(sName, params));
  char buf[64];
  if (bSent) {
    pollfd p{fd, POLLIN, 0};
    // The client answers once its main loop has taken the message; a
    // client busy in a modal dialog still answers, since the dialog runs
    // the loop.
    while (poll(&p, 1, 30000) > 0) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      sAnswer.append(buf, static_cast<size_t>(n));
      if (sAnswer.find('\n') != std::string::npos) break;
    }
  }
  close(fd);
  if (sAnswer != "ok\n") return Fail(err, sErr, "the client did not take the action");
  return true;
}

bool ZmCallClientToPerformAction(const std::string& sName, const ZmClientActionParams& params,
                                 const std::string& sProfile, const std::string& sClientExe,
                                 TavTermErr& err, CStr& sErr) {
  // Checked here as well, because the send below also fails on an unknown name, and that failure
  // would otherwise write the file and start the client for nothing.
  if (ZmFindClientActionByName(sName) == enZemoClientAction_Unknown)
    return Fail(err, sErr, "ZemoClientActions: unknown action " + sName);
  if (ZmSendClientAction(sName, params, err, sErr)) return true;
  // No client: the action waits in the profile for the client we start. A
  // file that cannot be written is not reported; the client starts without it.
  const std::string sFile = sProfile + "/client_action", sTmp = sFile + ".tmp";
  const int fd = open(sTmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    const std::string s = ZmEncodeClientAction(sName, params);
    const bool bOk = write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
    close(fd);
    if (!bOk || rename(sTmp.c_str(), sFile.c_str()) != 0) unlink(sTmp.c_str());
  }
  const std::string sExe = sClientExe.empty() ? "zemo" : sClientExe;
  std::vector<char*> argv = {const_cast<char*>(sExe.c_str()), nullptr};
  pid_t pid = 0;
  // Only the bare name is looked up on the PATH; a given path is used as it stands. Both calls
  // return the error number instead of setting errno.
  const int e = sClientExe.empty()
                    ? posix_spawnp(&pid, sExe.c_str(), nullptr, nullptr, argv.data(), environ)
                    : posix_spawn(&pid, sExe.c_str(), nullptr, nullptr, argv.data(), environ);
  if (e != 0) return Fail(err, sErr, std::string("Failed to run the Zemo app: ") + strerror(e));
  // The client outlives the sender's interest; its end is collected, so
  // that no zombie stays while the sender runs on.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

// Stops at the first argument that names an action and takes the next two as they are. "zemo
// /share explorer 123" gives action 3, caller "explorer" and process id text "123"; arguments
// missing at the end leave their texts empty.
void ZmParseArgumentsForAction(int argc, const char* const* argv, int& nAction,
                               std::string& sCaller, std::string& sCallerPid) {
  nAction = enZemoClientAction_Unknown;
  sCaller.clear();
  sCallerPid.clear();
  for (int i = 0; i < argc; i++) {
    const int n = ZmFindClientActionByName(argv[i]);
    if (n == enZemoClientAction_Unknown) continue;
    nAction = n;
    if (i + 1 < argc) sCaller = argv[i + 1];
    if (i + 2 < argc) sCallerPid = argv[i + 2];
    return;
  }
}

ZmClientActionsReceiver::ZmClientActionsReceiver(PerformFn perform, ErrorFn error)
    : m_perform(std::move(perform)), m_error(std::move(error)) {}

// Makes sure the socket is closed and its path removed even if the owner did not unload first;
// after an unload this does nothing.
ZmClientActionsReceiver::~ZmClientActionsReceiver() { OnClientApplicationWillUnload(); }

bool ZmClientActionsReceiver::OnClientApplicationDidLoad(const std::string& sProfile,
                                                         TavTermErr& err, CStr& sErr) {
  const std::string sFolder = ZmClientActionsFolder();
  if (sFolder.empty()) {
    // Without a runtime folder there can be no socket, but the action in the profile does not
    // depend on one, so it is still performed before the failure is reported.
    TakeActionFromFile(sProfile);
    return Fail(err, sErr, "client actions relay: XDG_RUNTIME_DIR is not set");
  }
  // A folder left from an earlier run is fine; whatever already has that name is examined below
  // with lstat, which does not follow a symbolic link.
  if (mkdir(sFolder.c_str(), 0700) != 0 && errno != EEXIST)
    return Fail(err, sErr, "client actions relay: cannot make " + sFolder + ": " + strerror(errno));
  struct stat st;
  // The folder must be ours and no one else's to enter.
  if (lstat(sFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 077) != 0)
    return Fail(err, sErr, "client actions relay: " + sFolder + " is not the user's own folder");
  const std::string sPath = sFolder + "/client.sock";
  sockaddr_un addr;
  if (!SocketAddress(sPath, addr)) return Fail(err, sErr, "client actions relay: path too long");
  // Non-blocking, because OnReadable accepts until nothing is waiting; on a blocking socket its
  // last accept would hang the main thread.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    return Fail(err, sErr, std::string("client actions relay: socket: ") + strerror(errno));
  // Only the holder of the instance lock listens, so a socket left here is
  // a dead client's.
  unlink(sPath.c_str());
  // bind creates the socket file with the rights the umask leaves: 0777 without 0177 is 0600, so
  // it is not open to others even for a moment. The umask belongs to the whole process and is
  // therefore put back at once.
  const mode_t old = umask(0177);
  const int r = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old);
  if (r != 0 || chmod(sPath.c_str(), 0600) != 0 || listen(fd, 16) != 0) {
    const int e = errno;
    close(fd);
    return Fail(err, sErr, "client actions relay: " + sPath + ": " + strerror(e));
  }
  // Set only once listening has succeeded, so Fd() stays -1 on the failure paths. The waiting
  // action comes last because its callback may run for long, and senders can connect by then.
  m_fd = fd;
  m_sPath = sPath;
  TakeActionFromFile(sProfile);
  return true;
}

void ZmClientActionsReceiver::OnClientApplicationWillUnload() {
  // The descriptor also marks whether this object listens, so a second call, or a call after a
  // failed load, does not remove a socket path this object does not own.
  if (m_fd < 0) return;
  close(m_fd);
  m_fd = -1;
  unlink(m_sPath.c_str());
}

void ZmClientActionsReceiver::OnReadable() {
  if (m_fd < 0) return;
  for (;;) {
    const int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      // An interrupted accept is tried again. Other errors end the loop, including the usual one
      // when no connection is left and the one caused by an unload from inside a callback, which
      // sets m_fd to -1.
      if (errno == EINTR) continue;
      return;
    }
    Serve(c);
    close(c);
  }
}

void ZmClientActionsReceiver::Serve(int fdConn) {
  // Only this user's programs may drive the client.
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel records the user id when the connection is made, so the sender cannot choose it in
  // its message. Nothing is read from a refused caller, which sees the connection close without an
  // answer.
  if (getsockopt(fdConn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
    g_lf.WriteDateLogFmtA("ZemoClientActions: a caller of uid %u refused\n",
                          static_cast<unsigned>(cred.uid));
    return;
  }
  std::string sText;
  if (!ReadMessage(fdConn, sText, 2000)) return;
  bool bKnown = false;
  // Answered before the action runs: an action that opens a modal window
  // must not keep the sender waiting.
  WriteAll(fdConn, "ok\n");
  Dispatch(sText, "ZemoClientPerformAction", bKnown);
}

// The "ok" has already gone out, so an unusable message is reported through the client's own error
// callback, not to the sender. A missing callback is skipped, because calling an empty
// std::function throws.
void ZmClientActionsReceiver::Dispatch(const std::string& sText, const char* pszWhere,
                                       bool& bKnown) {
  std::string sName;
  ZmClientActionParams params;
  bKnown = false;
  if (!ZmDecodeClientAction(sText, sName, params)) {
    if (m_error)
      m_error(std::string("The notification ") + pszWhere +
              " does not contain the name of the action");
    return;
  }
  const int n = ZmFindClientActionByName(sName);
  if (n == enZemoClientAction_Unknown) {
    if (m_error)
      m_error(std::string("Unknown action name was set for the notification ") + pszWhere + ": " +
              sName);
    return;
  }
  bKnown = true;
  if (m_perform) m_perform(n, params);
}

void ZmClientActionsReceiver::TakeActionFromFile(const std::string& sProfile) {
  const std::string sFile = sProfile + "/client_action";
  std::string sText;
  if (!ReadFile(sFile, sText)) return;
  std::string sName;
  ZmClientActionParams params;
  // A text without the name line is left in place without a message, unlike an unknown name, which
  // is reported below.
  if (!ZmDecodeClientAction(sText, sName, params)) return;
  const int n = ZmFindClientActionByName(sName);
  if (n == enZemoClientAction_Unknown) {
    if (m_error)
      m_error(
          "Unknown action name was set for the notification "
          "ZemoClientActionNotificationFromFinderExtensionName: " +
          sName);
    return;
  }
  // Deleted first, so that the action never runs twice.
  unlink(sFile.c_str());
  if (m_perform) m_perform(n, params);
}
