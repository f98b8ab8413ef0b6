// sshd-peer.cpp: OpenSSH's sshd per connection for the tests
// (sshd-peer.h).
#include "testsupport/sshd-peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "testsupport/peer-process.h"

// Runs a real sshd for each connection a test makes. Start writes keys, account files and
// configuration into the peer's folder, opens the listening socket and starts a thread in
// AcceptLoop. That thread spawns one sshd per accepted connection, inside its own mount namespace,
// and keeps the process ids in m_children until Reap collects them. m_mx keeps key replacement and
// spawning apart. Stop ends the thread first, then the children, then closes the descriptors.
extern char** environ;

namespace zemo::test {

namespace {

constexpr const char kSshd[] = "/usr/sbin/sshd";
constexpr const char kSftpServer[] = "/usr/lib/openssh/sftp-server";
constexpr const char kKeygen[] = "/usr/bin/ssh-keygen";
constexpr const char kUnshare[] = "/usr/bin/unshare";

// nMode takes effect only when the file is created, and the umask still applies. A short write
// counts as a failure.
bool WriteFile(const std::string& sPath, const std::string& sData, mode_t nMode = 0600) {
  int fd = open(sPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, nMode);
  if (fd < 0) return false;
  bool bOk = write(fd, sData.data(), sData.size()) == static_cast<ssize_t>(sData.size());
  // close stands first so that it runs after a failed write too.
  return close(fd) == 0 && bOk;
}

std::string ReadFile(const std::string& sPath) {
  std::ifstream in(sPath);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The old pair is deleted first, because ssh-keygen asks before it overwrites an existing key.
bool Keygen(const std::string& sType, const std::string& sPath, const std::string& sPass) {
  unlink(sPath.c_str());
  unlink((sPath + ".pub").c_str());
  std::vector<std::string> args = {kKeygen, "-q", "-t",        sType, "-N",
                                   sPass,   "-C", "zemo-test", "-f",  sPath};
  if (sType == "rsa") {
    // Position 4 lies just after the type, so the arguments read "-t rsa -b 2048 -N ...".
    args.insert(args.begin() + 4, {"-b", "2048"});
  }
  return RunToEnd(args);
}

}  // namespace

std::string CSshdPeer::Unavailable() {
  if (geteuid() != 0) return "the test sshd logs root in and binds files over /etc: run as root";
  for (const char* p : {kSshd, kSftpServer, kKeygen, kUnshare}) {
    if (!HaveProgram(p)) return std::string(p) + " is missing (openssh-server, util-linux)";
  }
  // Being root is not enough in some containers, so a mount namespace is really created here, for
  // the command "true".
  if (!RunToEnd({kUnshare, "-m", "true"})) return "unshare -m is not allowed here";
  return "";
}

CSshdPeer::CSshdPeer(std::string sFolder) : m_sFolder(std::move(sFolder)) {}

CSshdPeer::~CSshdPeer() { Stop(); }

std::string CSshdPeer::UserKey(const std::string& sKind) const {
  return m_sFolder + "/user_" + sKind;
}

std::string CSshdPeer::Log() const { return ReadFile(m_sFolder + "/sshd.log"); }

bool CSshdPeer::MakeHostKeys(std::string& sProblem) {
  // AcceptLoop takes the same mutex before it spawns, so no sshd is spawned while the keys are
  // partly replaced.
  std::lock_guard<std::mutex> lock(m_mx);
  for (const char* p : {"ed25519", "ecdsa", "rsa"}) {
    if (!Keygen(p, m_sFolder + "/host_" + p, "")) {
      sProblem = std::string("ssh-keygen of a ") + p + " host key failed";
      return false;
    }
  }
  return true;
}

// No restart is needed: every connection gets a new sshd, which reads the key files afresh.
bool CSshdPeer::NewHostKeys(std::string& sProblem) { return MakeHostKeys(sProblem); }

std::string CSshdPeer::HostKeyFingerprint(const std::string& sKind) const {
  std::string sOut = m_sFolder + "/fp.txt";
  if (!RunToEnd({kKeygen, "-l", "-E", "sha256", "-f", m_sFolder + "/host_" + sKind + ".pub"},
                sOut)) {
    return "";
  }
  // ssh-keygen -l prints the key size, the fingerprint and then the comment, so the second word is
  // the one wanted.
  std::istringstream in(ReadFile(sOut));
  std::string sBits, sFp;
  in >> sBits >> sFp;
  return sFp;
}

bool CSshdPeer::Start(std::string& sProblem) {
  sProblem = Unavailable();
  if (!sProblem.empty()) return false;
  const std::string& d = m_sFolder;
  // The result is ignored because the folder may already exist.
  mkdir("/run/sshd", 0755);  // sshd's privilege separation folder
  if (!MakeHostKeys(sProblem)) return false;
  std::string sAuthorized;
  for (const char* p : {"ed25519", "ecdsa", "rsa", "ed25519-passphrase", "stranger"}) {
    bool bPass = std::string(p) == "ed25519-passphrase";
    // "ed25519-passphrase" and "stranger" are names of key files, not key types; both become
    // ed25519 keys. The other names serve as the type themselves.
    std::string sType = bPass || std::string(p) == "stranger" ? "ed25519" : p;
    if (!Keygen(sType, d + "/user_" + p, bPass ? KeyPassphrase() : "")) {
      sProblem = std::string("ssh-keygen of the user key ") + p + " failed";
      return false;
    }
    // The stranger key is made like the others but left out of authorized_keys, which is what
    // makes the server refuse it.
    if (std::string(p) != "stranger") sAuthorized += ReadFile(d + "/user_" + p + ".pub");
  }
  // The password's hash, made by openssl from a file (not a command line).
  WriteFile(d + "/pw.txt", std::string(Password()) + "\n");
  // The path arrives as "$0", the first argument after the script, so the shell does not parse it
  // as code. The second argument of RunToEnd receives the output.
  if (!RunToEnd({"/bin/sh", "-c", "openssl passwd -6 -stdin < \"$0\"", d + "/pw.txt"},
                d + "/pw.hash")) {
    sProblem = "openssl passwd failed";
    return false;
  }
  // The trailing newline has to go: the hash is placed in the middle of a shadow line, and a line
  // break there would split the entry.
  std::string sHash = ReadFile(d + "/pw.hash");
  while (!sHash.empty() && (sHash.back() == '\n' || sHash.back() == '\r')) sHash.pop_back();
  // Root logs in to a home of the peer's own with a plain shell: the
  // machine's start-up files (root's .profile and .bashrc) never run in a
  // session, so what they do (and a lock they leave) cannot hold a login.
  const std::string sHome = d + "/home";
  mkdir(sHome.c_str(), 0700);
  std::string sPasswd;
  // The other accounts are kept, since sshd and its helpers may look up system users such as the
  // one for privilege separation. Only root's line is replaced.
  for (std::string sAll = ReadFile("/etc/passwd"); !sAll.empty();) {
    const size_t n = sAll.find('\n');
    std::string sLine = sAll.substr(0, n);
    sAll = n == std::string::npos ? "" : sAll.substr(n + 1);
    if (sLine.rfind("root:", 0) == 0) sLine = "root:x:0:0:root:" + sHome + ":/bin/sh";
    if (!sLine.empty()) sPasswd += sLine + "\n";
  }
  // The user id is 0 here too, so file permissions do not limit this account. The limit comes from
  // the Match block below, which forces sftp-server with -R.
  sPasswd += "zemoro:x:0:0:zemo read-only:/root:/bin/sh\n";
  // The chain stops at the first file that cannot be written. StrictModes is off so that sshd does
  // not refuse authorized_keys because of the owner or mode of the folders above it.
  bool bOk =
      WriteFile(d + "/authorized_keys", sAuthorized) &&
      WriteFile(d + "/shadow", "root:" + sHash + ":19000:0:99999:7:::\nzemoro:" + sHash +
                                   ":19000:0:99999:7:::\n") &&
      WriteFile(d + "/passwd", sPasswd, 0644) &&
      WriteFile(d + "/pam",
                "auth required pam_unix.so\naccount required pam_permit.so\n"
                "session required pam_permit.so\npassword required pam_deny.so\n",
                0644) &&
      WriteFile(d + "/sshd_config",
                "HostKey " + d + "/host_ed25519\nHostKey " + d + "/host_ecdsa\nHostKey " + d +
                    "/host_rsa\nAuthorizedKeysFile " + d +
                    "/authorized_keys\nStrictModes no\nPermitRootLogin yes\n"
                    "PasswordAuthentication yes\nKbdInteractiveAuthentication yes\n"
                    "PubkeyAuthentication yes\nUsePAM yes\nAllowTcpForwarding yes\n"
                    "PrintMotd no\nLogLevel ERROR\nSubsystem sftp " +
                    kSftpServer + "\nMatch User zemoro\n  ForceCommand " + kSftpServer + " -R\n",
                0644);
  if (!bOk) {
    sProblem = "cannot write the sshd files in " + d;
    return false;
  }
  m_fdListen = ListenLoopback(64, m_nPort);
  if (m_fdListen < 0 || pipe2(m_afdStop, O_CLOEXEC) != 0) {
    sProblem = "cannot listen on loopback";
    return false;
  }
  // Started last, when the socket and the pipe are ready for the thread to use. Clients can
  // connect as soon as Start returns, as the socket is already listening.
  m_thread = std::thread([this] { AcceptLoop(); });
  return true;
}

void CSshdPeer::AcceptLoop() {
  const std::string& d = m_sFolder;
  for (;;) {
    pollfd pfd[2] = {{m_fdListen, POLLIN, 0}, {m_afdStop[0], POLLIN, 0}};
    // The one-second timeout lets Reap collect finished children even when no new connection
    // comes.
    if (poll(pfd, 2, 1000) < 0) continue;
    Reap(false);
    if (pfd[1].revents != 0) return;
    if ((pfd[0].revents & POLLIN) == 0) continue;
    int fd = accept4(m_fdListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(m_mx);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // With -i, sshd talks to its client over standard input and output, so both become the
    // connection. The accepted descriptor itself closes on exec.
    posix_spawn_file_actions_adddup2(&fa, fd, 0);
    posix_spawn_file_actions_adddup2(&fa, fd, 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // "sh" fills $0, so $1 to $3 are the files to bind, $4 is sshd, $5 its configuration and $6
    // its log. unshare and the shell both exec the next program without forking, so the spawned
    // pid ends up as sshd's own and the SIGTERM in Reap reaches it.
    std::vector<std::string> args = {
        kUnshare,
        "-m",
        "--",
        "/bin/sh",
        "-c",
        "mount --bind \"$1\" /etc/shadow && mount --bind \"$2\" /etc/passwd && "
        "mount --bind \"$3\" /etc/pam.d/sshd && exec \"$4\" -i -f \"$5\" -E \"$6\"",
        "sh",
        d + "/shadow",
        d + "/passwd",
        d + "/pam",
        kSshd,
        d + "/sshd_config",
        d + "/sshd.log"};
    std::vector<char*> argv;
    // The pointers refer into args, which must stay unchanged until the spawn has returned.
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, kUnshare, &fa, nullptr, argv.data(), environ) == 0) {
      m_children.push_back(pid);
    }
    posix_spawn_file_actions_destroy(&fa);
    // The parent drops its copy; otherwise the client would not see the connection end when sshd
    // exits.
    close(fd);
  }
}

void CSshdPeer::Reap(bool bAll) {
  std::lock_guard<std::mutex> lock(m_mx);
  for (auto it = m_children.begin(); it != m_children.end();) {
    if (bAll) kill(*it, SIGTERM);
    // Without bAll, waitpid returns 0 for a child that still runs, and the child stays listed.
    // With bAll it blocks until the child has ended.
    if (waitpid(*it, nullptr, bAll ? 0 : WNOHANG) == *it) {
      it = m_children.erase(it);
    } else {
      ++it;
    }
  }
}

// The byte in the pipe wakes poll at once. Joining before Reap(true) matters, because the loop
// could otherwise add a child after the last sweep, and it also uses the descriptors closed below.
// A second call, such as the destructor's, finds nothing left to do.
void CSshdPeer::Stop() {
  if (m_thread.joinable()) {
    (void)!write(m_afdStop[1], "x", 1);
    m_thread.join();
  }
  Reap(true);
  for (int* p : {&m_fdListen, &m_afdStop[0], &m_afdStop[1]}) {
    if (*p >= 0) close(*p);
    *p = -1;
  }
}

}  // namespace zemo::test
