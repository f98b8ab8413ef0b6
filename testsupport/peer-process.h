// peer-process.h: real peer programs (nginx, tinyproxy, microsocks,
// python3, curl, wrk, openssl) run as child processes on loopback for the
// tests and benchmarks: free ports, a connect probe, a listening socket,
// a child-process holder that waits for its peer to accept, a program run
// to its end, and an nginx with a generated configuration.
//
// None of this uses GoogleTest, so that the benchmarks can link it; every
// function reports failure by its result. Children are started with
// posix_spawn, which is safe in a process that runs threads. Not
// thread-safe: one object is used by one thread at a time.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zemo::test {

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0,
// read back, closed); -1 when no socket could be bound.
int FreeLoopbackPort();

// A blocking TCP connection (close-on-exec) to 127.0.0.1:`nPort`: the
// descriptor, owned by the caller, or -1 when the connect fails.
int ConnectLoopback(int nPort);
// The same from the source address `pszSource` (dotted IPv4, such as
// "127.0.0.2", so that a test can act as another host; null: any).
int ConnectLoopbackFrom(int nPort, const char* pszSource);

// True when a TCP connect to 127.0.0.1:`nPort` succeeds at once (the
// connection is closed again).
bool CanConnectLoopback(int nPort);

// True when `sPath` names a file this process may execute.
bool HaveProgram(const std::string& sPath);

// A listening TCP socket (close-on-exec) on 127.0.0.1 at a kernel-chosen
// port, with a backlog of `nBacklog`. Returns the descriptor, owned by the
// caller, and the port in `nPort`; on failure -1, and `nPort` is 0.
int ListenLoopback(int nBacklog, int& nPort);

// Runs `args` (argv[0] looked up in PATH unless it holds a '/') to its
// end, standard input from /dev/null, standard output into `sOutFile`
// (created or truncated; empty: discarded), standard error discarded.
// Blocks until it ends; true when it exits with 0.
bool RunToEnd(const std::vector<std::string>& args, const std::string& sOutFile = "");

// A child process, ended (SIGTERM, then SIGKILL if it lingers) and reaped
// by Stop() or the destructor.
class CPeerProcess {
 public:
  CPeerProcess() = default;
  ~CPeerProcess();
  CPeerProcess(const CPeerProcess&) = delete;
  CPeerProcess& operator=(const CPeerProcess&) = delete;

  // Starts `args` (argv[0] looked up in PATH unless it holds a '/') with
  // standard input from /dev/null and its output discarded, then polls
  // until 127.0.0.1:`nPort` accepts. With `nPort` 0 and a `sPortFile`, it
  // first polls until that file names the port the peer chose, which is
  // stored in `nPort`. False when the program cannot start, ends first, or
  // does not accept within ten seconds (it is then stopped).
  bool Start(const std::vector<std::string>& args, int& nPort, const std::string& sPortFile = "");

  // Starts `args` (as Start) with its standard output and error on one
  // pipe that WaitFor and ReadRest read; standard input from /dev/null,
  // or (`bStdinPipe`) a pipe that WriteStdin writes. False when it cannot
  // start.
  bool StartPiped(const std::vector<std::string>& args, bool bStdinPipe = false);
  // Reads output lines until one contains `sText` (true) or the output
  // ends (false); blocks while the peer is silent. Every line read is kept
  // in Output().
  bool WaitFor(const std::string& sText);
  // Reads the rest of the output until the process closes it (blocks).
  void ReadRest();
  const std::string& Output() const { return m_sOut; }
  // Writes to the child's standard input (StartPiped with `bStdinPipe`);
  // false when there is no such pipe or the write fell short.
  bool WriteStdin(const std::string& sData);
  void CloseStdin();

  // With this set, Start counts the peer as started only once the socket
  // listening on its port belongs to it or to a child of it: a port picked
  // free can be taken by another test's peer before ours binds it, and
  // that one answering is not ours starting.
  void RequireOwnListener(bool bOn) { m_bOwnListener = bOn; }

  // True from a successful start until Stop().
  bool Running() const { return m_pid > 0; }
  // Ends the process and reaps it; waits at most two seconds after
  // SIGTERM before SIGKILL. Does nothing when none runs.
  void Stop();

 private:
  bool Spawn(const std::vector<std::string>& args, int fdOut, int fdIn);
  bool WaitForAccept(int& nPort, const std::string& sPortFile);

  pid_t m_pid = -1;
  bool m_bOwnListener = false;
  int m_fdOut = -1;
  int m_fdIn = -1;
  std::string m_sOut;
  std::string m_sPending;  // read but not yet a whole line
};

// What CNginxPeer writes into its "nginx.conf", besides the lines every
// instance needs (no daemon, pid and error log files and temporary folders
// in its folder, the listen line).
struct CNginxConfig {
  bool bMasterProcess = false;  // a master with `worker_processes auto`
  std::string sEvents;          // inside "events { }"
  std::string sHttp;            // inside "http { }", before access_log
  std::string sAccessLog = "off";
  std::string sListenOptions;  // after "listen 127.0.0.1:<port>"
  std::string sServer;         // inside "server { }"
};

// An nginx on 127.0.0.1 with its configuration, pid file, error log
// ("error.log") and temporary files in a given folder, on a port chosen
// when the object is made (Port() is known before Start, for
// configurations that name it).
class CNginxPeer {
 public:
  static constexpr const char kProgram[] = "/usr/sbin/nginx";
  static bool Installed() { return HaveProgram(kProgram); }

  // `sFolder` must exist and outlive the object.
  explicit CNginxPeer(std::string sFolder);
  // Writes "<folder>/nginx.conf" and starts nginx; true once it accepts.
  bool Start(const CNginxConfig& config);
  void Stop() { m_peer.Stop(); }
  int Port() const { return m_nPort; }
  // "http://127.0.0.1:<port>" followed by `sPath`.
  std::string Url(const std::string& sPath) const;

 private:
  std::string m_sFolder;
  int m_nPort = -1;
  CPeerProcess m_peer;
};

// An Apache httpd on 127.0.0.1 with its configuration, ServerRoot, pid
// file, error log ("error.log"), lock database and run-time files in a
// given folder, on a port chosen when the object is made. Every module a
// test may need is loaded (the event MPM, authentication Basic and Digest
// over files, mod_dav and mod_dav_fs, aliases and redirects, MIME types,
// TLS); the test's own lines (`sConfig`: locations, Dav On, further Listen
// lines and virtual hosts) follow. Run as root, the server's children run
// as nobody: the folder then becomes theirs and its parent stays
// traversable, so that they can write the served folders.
class CApachePeer {
 public:
  static constexpr const char kProgram[] = "/usr/sbin/apache2";
  static constexpr const char kModules[] = "/usr/lib/apache2/modules";
  static bool Installed() { return HaveProgram(kProgram); }

  // `sFolder` must exist and outlive the object.
  explicit CApachePeer(std::string sFolder);
  // Writes "<folder>/httpd.conf" and starts Apache in the foreground;
  // true once it accepts.
  bool Start(const std::string& sConfig);
  void Stop() { m_peer.Stop(); }
  int Port() const { return m_nPort; }
  const std::string& Folder() const { return m_sFolder; }

 private:
  std::string m_sFolder;
  int m_nPort = -1;
  CPeerProcess m_peer;
};

}  // namespace zemo::test
