// peer-process.cpp: loopback ports, child peers started with posix_spawn,
// and the nginx configuration writer.
#include "testsupport/peer-process.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

// Runs server programs as children of the calling process and decides when they are ready for use.
// The nginx and Apache holders take a free port when they are made, write a configuration naming
// it into their folder, and hand the command line to a CPeerProcess, which spawns it and polls
// until the port accepts or the child exits. Piped children skip that wait and are followed
// through their output lines instead. A CPeerProcess holds one child at a time: m_pid and both
// pipe descriptors are -1 when unused, and Stop restores that state before another spawn.
extern char** environ;

namespace zemo::test {

namespace {

// How long a peer gets to start accepting, and to end after SIGTERM.
constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kStopLimit = std::chrono::seconds(2);
// The interval of the polls for a peer's accept or exit: short, as the
// peers are quick; this waits on another process, not on our own threads.
constexpr useconds_t kPollMicros = 1000;

// Takes the port in host byte order; with port 0 a later bind lets the kernel choose.
sockaddr_in LoopbackAddr(int nPort) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(nPort));
  return addr;
}

// Binds a new socket to 127.0.0.1 port 0 (and listens when `nBacklog` is
// not negative); the port goes into `nPort`. -1 on failure.
int BindLoopback(int nBacklog, int& nPort) {
  nPort = 0;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr = LoopbackAddr(0);
  socklen_t nLen = sizeof(addr);
  // getsockname comes last because it overwrites addr with the bound address; until the bind, the
  // port in it is still 0.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      (nBacklog >= 0 && listen(fd, nBacklog) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &nLen) != 0) {
    close(fd);
    return -1;
  }
  nPort = ntohs(addr.sin_port);
  return fd;
}

// Spawns `args` with the given descriptors as 0, 1 and 2 (-1: /dev/null).
// The argument vector is made before the spawn; posix_spawn itself does
// not allocate in the child.
pid_t SpawnWith(const std::vector<std::string>& args, int fdIn, int fdOut, int fdErr,
                const std::string& sOutFile = "") {
  if (args.empty()) return -1;
  std::vector<char*> argv;
  // The pointers refer to the strings in `args`, which must stay unchanged until the spawn
  // returns.
  for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int aFds[3] = {fdIn, fdOut, fdErr};
  // A given descriptor wins over `sOutFile`, which applies to standard output alone.
  for (int i = 0; i < 3; ++i) {
    if (aFds[i] >= 0) {
      posix_spawn_file_actions_adddup2(&actions, aFds[i], i);
    } else if (i == 1 && !sOutFile.empty()) {
      posix_spawn_file_actions_addopen(&actions, 1, sOutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    } else {
      posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  pid_t pid = -1;
  // posix_spawnp returns an error number instead of setting errno, and pid counts only when that
  // number is 0.
  const int nRc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return nRc == 0 ? pid : -1;
}

// WNOHANG makes waitpid return 0 while the child runs. A true result has also reaped the child, so
// the caller must drop the pid: the system may give it to another process.
bool Exited(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == pid; }

// The inodes of the TCP sockets (IPv4 and IPv6) listening on `nPort`.
std::set<std::string> ListenerInodes(int nPort) {
  std::set<std::string> inodes;
  char achPort[8];
  // The tables print a port as four upper-case hex digits: 8080 becomes ":1F90", which matches the
  // end of a local address such as "0100007F:1F90".
  snprintf(achPort, sizeof(achPort), ":%04X", nPort);
  for (const char* pszTable : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream f(pszTable);
    std::string sLine;
    std::getline(f, sLine);  // the column names
    while (std::getline(f, sLine)) {
      std::istringstream fields(sLine);
      std::string sSlot, sLocal, sRemote, sState, sSkip, sInode;
      fields >> sSlot >> sLocal >> sRemote >> sState;
      for (int i = 0; i < 5; i++) fields >> sSkip;  // queues, timer, retransmits, uid, timeout
      fields >> sInode;
      const size_t nColon = sLocal.rfind(':');
      // State 0A is TCP_LISTEN, so established connections on the same port do not count. The
      // inode stays text because it is later compared with the text of a descriptor link.
      if (sState == "0A" && nColon != std::string::npos && sLocal.substr(nColon) == achPort)
        inodes.insert(sInode);
    }
  }
  return inodes;
}

// `pid` and every process below it.
std::set<pid_t> ProcessTree(pid_t pid) {
  // All pairs are collected before any are linked, since a child may be listed before its parent.
  std::vector<std::pair<pid_t, pid_t>> parents;  // (process, its parent)
  if (DIR* pDir = opendir("/proc")) {
    while (dirent* p = readdir(pDir)) {
      const pid_t n = static_cast<pid_t>(atoi(p->d_name));
      // atoi gives 0 for entries that are not processes, such as "self".
      if (n <= 0) continue;
      std::ifstream f(std::string("/proc/") + p->d_name + "/stat");
      std::string sStat;
      std::getline(f, sStat);
      const size_t nEnd = sStat.rfind(')');  // the name may hold blanks
      // A process that ended after readdir named it leaves sStat empty and is skipped here.
      if (nEnd == std::string::npos) continue;
      // For "42 (a b) S 7 ..." the rest starts with " S 7", so the parent is 7.
      std::istringstream rest(sStat.substr(nEnd + 1));
      std::string sState;
      pid_t nParent = 0;
      rest >> sState >> nParent;
      parents.emplace_back(n, nParent);
    }
    closedir(pDir);
  }
  std::set<pid_t> tree{pid};
  // Passes repeat until one adds nothing. With the pairs (5,4) and (4,3) and root 3, the first
  // pass adds 4 and the second adds 5.
  for (bool bGrew = true; bGrew;) {
    bGrew = false;
    for (const auto& [n, nParent] : parents)
      if (tree.count(nParent) != 0 && tree.insert(n).second) bGrew = true;
  }
  return tree;
}

// True when a socket listening on `nPort` is open in `pid` or below it.
bool ListensOwnPort(pid_t pid, int nPort) {
  const std::set<std::string> inodes = ListenerInodes(nPort);
  if (inodes.empty()) return false;
  for (const pid_t n : ProcessTree(pid)) {
    const std::string sFds = "/proc/" + std::to_string(n) + "/fd";
    DIR* pDir = opendir(sFds.c_str());
    // The process may have ended, or its descriptors may be closed to this user; the search goes
    // on with the others.
    if (pDir == nullptr) continue;
    bool bFound = false;
    while (dirent* p = readdir(pDir)) {
      char achLink[64];
      const ssize_t nLen =
          readlink((sFds + "/" + p->d_name).c_str(), achLink, sizeof(achLink) - 1);
      if (nLen <= 0) continue;
      const std::string sLink(achLink, static_cast<size_t>(nLen));
      // "socket:[12345]" has 14 characters: 8 lead up to the number, and 14 - 9 = 5 are the inode
      // itself without the closing bracket.
      if (sLink.rfind("socket:[", 0) == 0 &&
          inodes.count(sLink.substr(8, sLink.size() - 9)) != 0) {
        bFound = true;
        break;
      }
    }
    closedir(pDir);
    if (bFound) return true;
  }
  return false;
}

}  // namespace

int FreeLoopbackPort() {
  int nPort = 0;
  // The negative backlog binds without listening. The port is held only until the close below.
  const int fd = BindLoopback(-1, nPort);
  if (fd < 0) return -1;
  close(fd);
  return nPort;
}

int ConnectLoopback(int nPort) { return ConnectLoopbackFrom(nPort, nullptr); }

int ConnectLoopbackFrom(int nPort, const char* pszSource) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (pszSource != nullptr) {
    // The source port stays 0, so the kernel picks one and only the address is fixed.
    sockaddr_in src{};
    src.sin_family = AF_INET;
    if (inet_pton(AF_INET, pszSource, &src.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&src), sizeof(src)) != 0) {
      close(fd);
      return -1;
    }
  }
  const sockaddr_in addr = LoopbackAddr(nPort);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A successful probe reaches the peer as a real connection that closes without sending anything.
bool CanConnectLoopback(int nPort) {
  const int fd = ConnectLoopback(nPort);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool HaveProgram(const std::string& sPath) { return access(sPath.c_str(), X_OK) == 0; }

int ListenLoopback(int nBacklog, int& nPort) { return BindLoopback(nBacklog, nPort); }

bool RunToEnd(const std::vector<std::string>& args, const std::string& sOutFile) {
  const pid_t pid = SpawnWith(args, -1, -1, -1, sOutFile);
  if (pid <= 0) return false;
  int nStatus = 0;
  if (waitpid(pid, &nStatus, 0) != pid) return false;
  // A child ended by a signal has no exit code and counts as failed.
  return WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}

CPeerProcess::~CPeerProcess() { Stop(); }

bool CPeerProcess::Spawn(const std::vector<std::string>& args, int fdOut, int fdIn) {
  // Stopping first keeps one child per object. The old output is cleared here and not in Stop, so
  // Output() can still be read after the child has ended.
  Stop();
  m_sOut.clear();
  m_sPending.clear();
  m_pid = SpawnWith(args, fdIn, fdOut, fdOut);
  return m_pid > 0;
}

bool CPeerProcess::Start(const std::vector<std::string>& args, int& nPort,
                         const std::string& sPortFile) {
  if (!Spawn(args, -1, -1)) return false;
  if (WaitForAccept(nPort, sPortFile)) return true;
  // After a timeout the child still runs and must be ended; if it exited by itself, m_pid is
  // already -1 and no signal is sent.
  Stop();
  return false;
}

bool CPeerProcess::WaitForAccept(int& nPort, const std::string& sPortFile) {
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    // While the file is absent or empty the extraction fails, nPort stays 0 and the next round
    // reads it again.
    if (nPort == 0 && !sPortFile.empty()) {
      int nRead = 0;
      if (std::ifstream(sPortFile) >> nRead) nPort = nRead;
    }
    // Ownership is checked before connecting, so with that check on, a stranger's listener gets no
    // probe connection.
    if (nPort > 0 && (!m_bOwnListener || ListensOwnPort(m_pid, nPort)) &&
        CanConnectLoopback(nPort))
      return true;
    if (Exited(m_pid)) {
      // Exited has reaped the child; keeping the pid would let Stop signal an unrelated process
      // that got the same number.
      m_pid = -1;
      return false;
    }
    usleep(kPollMicros);
  }
  return false;
}

bool CPeerProcess::StartPiped(const std::vector<std::string>& args, bool bStdinPipe) {
  // Close-on-exec, so that children started meanwhile by other threads do
  // not hold the pipes open; dup2 into 0-2 clears the flag for this child.
  int aOut[2], aIn[2] = {-1, -1};
  if (pipe2(aOut, O_CLOEXEC) != 0) return false;
  if (bStdinPipe && pipe2(aIn, O_CLOEXEC) != 0) {
    close(aOut[0]);
    close(aOut[1]);
    return false;
  }
  // Spawn calls Stop, which closes the descriptors of an earlier child, so the new ones go into
  // the fields only afterwards.
  const bool bOk = Spawn(args, aOut[1], aIn[0]);
  // The parent must give up its copy of the write end, or reading would never see the end of the
  // output after the child exits.
  close(aOut[1]);
  if (aIn[0] >= 0) close(aIn[0]);
  m_fdOut = aOut[0];
  m_fdIn = aIn[1];
  // The fields now own the parent's pipe ends, so Stop closes them even though no child runs.
  if (!bOk) Stop();
  return bOk;
}

// Takes whole lines from m_sPending and reads more only when it holds none. If "a\nready\nb" has
// arrived, waiting for "ready" moves two lines to m_sOut and leaves "b" for the next call.
bool CPeerProcess::WaitFor(const std::string& sText) {
  for (;;) {
    const size_t nEol = m_sPending.find('\n');
    if (nEol != std::string::npos) {
      const std::string sLine = m_sPending.substr(0, nEol + 1);
      m_sPending.erase(0, nEol + 1);
      m_sOut += sLine;
      if (sLine.find(sText) != std::string::npos) return true;
      continue;
    }
    char ach[4096];
    // Without a pipe this counts as the end of the output, so the call returns instead of
    // blocking.
    const ssize_t n = m_fdOut < 0 ? 0 : read(m_fdOut, ach, sizeof(ach));
    if (n <= 0) {
      // A last line without a newline is still kept for Output().
      m_sOut += m_sPending;
      m_sPending.clear();
      return false;
    }
    m_sPending.append(ach, static_cast<size_t>(n));
  }
}

// Searches for a NUL byte, which text output does not contain, so the loop runs until the output
// ends.
void CPeerProcess::ReadRest() { WaitFor(std::string(1, '\0')); }

bool CPeerProcess::WriteStdin(const std::string& sData) {
  return m_fdIn >= 0 &&
         write(m_fdIn, sData.data(), sData.size()) == static_cast<ssize_t>(sData.size());
}

void CPeerProcess::CloseStdin() {
  if (m_fdIn >= 0) close(m_fdIn);
  // The -1 makes a second call harmless, which matters because Stop calls this again after a test
  // has closed the pipe itself.
  m_fdIn = -1;
}

void CPeerProcess::Stop() {
  // Closing standard input first gives a child that reads it an end of file before the signal
  // arrives.
  CloseStdin();
  if (m_pid > 0) {
    // SIGTERM lets an nginx master stop its workers; a peer that ignores
    // it is killed once the grace time is over.
    kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    bool bGone = Exited(m_pid);
    while (!bGone && std::chrono::steady_clock::now() < deadline) {
      usleep(kPollMicros);
      bGone = Exited(m_pid);
    }
    if (!bGone) {
      kill(m_pid, SIGKILL);
      // SIGKILL cannot be caught or ignored, so this wait needs no deadline.
      waitpid(m_pid, nullptr, 0);
    }
  }
  m_pid = -1;
  // The read end stays open until the child is gone, so its last writes do not meet a broken pipe.
  if (m_fdOut >= 0) close(m_fdOut);
  m_fdOut = -1;
}

CNginxPeer::CNginxPeer(std::string sFolder)
    : m_sFolder(std::move(sFolder)), m_nPort(FreeLoopbackPort()) {}

bool CNginxPeer::Start(const CNginxConfig& config) {
  const std::string& p = m_sFolder;
  std::ofstream out(p + "/nginx.conf");
  // "daemon off" keeps nginx as our direct child; otherwise the spawned process would exit early
  // and m_pid would no longer name the server.
  out << "daemon off; master_process " << (config.bMasterProcess ? "on" : "off") << ";"
      << (config.bMasterProcess ? " worker_processes auto;" : "") << " pid " << p
      << "/nginx.pid; error_log " << p << "/error.log;\n"
      << "events { " << config.sEvents << " }\n"
      << "http {\n  client_body_temp_path " << p << "; proxy_temp_path " << p
      << "; fastcgi_temp_path " << p << "; uwsgi_temp_path " << p << "; scgi_temp_path " << p
      << ";\n  " << config.sHttp << "\n  access_log " << config.sAccessLog << ";\n"
      << "  server {\n    listen 127.0.0.1:" << m_nPort
      << (config.sListenOptions.empty() ? "" : " ") << config.sListenOptions << ";\n    "
      << config.sServer << "\n  }\n}\n";
  // Closing flushes the buffer, so a write error that shows only then is caught by the check
  // below.
  out.close();
  if (!out || m_nPort <= 0) return false;
  // Start takes the port by reference; a copy leaves m_nPort alone, and being above 0 it is polled
  // directly without a port file.
  int nPort = m_nPort;
  return m_peer.Start({kProgram, "-p", p, "-c", p + "/nginx.conf"}, nPort);
}

std::string CNginxPeer::Url(const std::string& sPath) const {
  return "http://127.0.0.1:" + std::to_string(m_nPort) + sPath;
}

CApachePeer::CApachePeer(std::string sFolder)
    : m_sFolder(std::move(sFolder)), m_nPort(FreeLoopbackPort()) {}

bool CApachePeer::Start(const std::string& sConfig) {
  const std::string& p = m_sFolder;
  const bool bRoot = geteuid() == 0;
  // The result is ignored, as the folder exists already when the same object is started again.
  mkdir((p + "/run").c_str(), 0755);
  std::ofstream out(p + "/httpd.conf");
  out << "ServerRoot \"" << p << "\"\nServerName 127.0.0.1\nListen 127.0.0.1:" << m_nPort
      << "\nPidFile " << p << "/httpd.pid\nDefaultRuntimeDir " << p << "/run\nErrorLog " << p
      << "/error.log\nLogLevel warn\nDavLockDB " << p << "/davlock\nTypesConfig /etc/mime.types\n";
  for (const char* pszModule :
       {"mpm_event", "authz_core", "authn_core", "authn_file", "auth_basic", "auth_digest",
        "authz_user", "dav", "dav_fs", "alias", "mime", "dir", "socache_shmcb", "ssl"}) {
    // "dav" becomes "LoadModule dav_module /usr/lib/apache2/modules/mod_dav.so".
    out << "LoadModule " << pszModule << "_module " << kModules << "/mod_" << pszModule << ".so\n";
  }
  // Only a server started as root can switch to another user.
  if (bRoot) out << "User nobody\nGroup nogroup\n";
  out << sConfig << "\n";
  out.close();
  if (!out || m_nPort <= 0) return false;
  if (bRoot) {
    // The children serve the folder as nobody: it becomes theirs, and the
    // folder holding it (a test's private temporary folder) lets them in.
    const std::string sParent = p.substr(0, p.rfind('/'));
    // Only search rights for others are added, and only where missing: the
    // system's temporary folder (1777) is never touched.
    struct stat stParent {};
    // A private parent of mode 0700 becomes 0711: others may pass through it but not list it. The
    // mask 07777 drops the file type bits that chmod does not take.
    if (!sParent.empty() && stat(sParent.c_str(), &stParent) == 0 &&
        (stParent.st_mode & S_IXOTH) == 0)
      chmod(sParent.c_str(), (stParent.st_mode & 07777) | 0011);
    // This runs after the configuration and the run folder are written, so they change owner too,
    // and before the server starts.
    if (!RunToEnd({"chown", "-R", "nobody:nogroup", p})) return false;
  }
  int nPort = m_nPort;
  // FOREGROUND keeps httpd from detaching, so the spawned pid stays the server's.
  return m_peer.Start({kProgram, "-d", p, "-f", p + "/httpd.conf", "-DFOREGROUND"}, nPort);
}

}  // namespace zemo::test
