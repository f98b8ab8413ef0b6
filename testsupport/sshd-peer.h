// sshd-peer.h: OpenSSH's sshd for the tests of ssh/ and the SFTP file
// system, on a listening socket of the test (a port the kernel chose):
// every accepted connection gets its own `sshd -i` with the peer's own
// configuration, host keys (ed25519, ecdsa, rsa) and authorized keys,
// and OpenSSH's sftp-server as its "sftp" subsystem.
//
// Logins: user "root" (the test runs as root) with the password
// `Password()` (password and keyboard-interactive, through PAM) or the
// keys `UserKey("ed25519"|"ecdsa"|"rsa"|"ed25519-passphrase")` (the last
// one encrypted with `KeyPassphrase()`); user "zemoro" is root too but
// gets a read-only sftp-server whatever it asks. Neither the system's
// passwords nor its PAM configuration are touched: each sshd runs in a
// mount namespace of its own where the peer's shadow, passwd and PAM
// files are bound over the system's.
//
// Needs root, unshare(1), sshd and sftp-server; `Unavailable()` says what
// is missing.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zemo::test {

class CSshdPeer {
 public:
  // "" when the peer can run here; otherwise why not.
  static std::string Unavailable();

  // The peer's files go into `sFolder`, which must exist and outlive it.
  explicit CSshdPeer(std::string sFolder);
  ~CSshdPeer();
  CSshdPeer(const CSshdPeer&) = delete;
  CSshdPeer& operator=(const CSshdPeer&) = delete;

  // Makes the keys and files and starts listening; false with the reason.
  bool Start(std::string& sProblem);
  void Stop();
  int Port() const { return m_nPort; }
  // Root's home in the peer's sessions (empty, with no start-up files).
  std::string Home() const { return m_sFolder + "/home"; }

  static const char* Password() { return "Zemo-test-pw-7"; }
  static const char* KeyPassphrase() { return "key-passphrase-3"; }
  // The path of a private key file the server accepts for "root".
  std::string UserKey(const std::string& sKind) const;
  // A key the server does not accept.
  std::string StrangerKey() const { return m_sFolder + "/user_stranger"; }
  // "SHA256:..." of the server's host key of that kind ("ed25519", ...).
  std::string HostKeyFingerprint(const std::string& sKind) const;
  // Replaces the server's host keys (later connections see new keys).
  bool NewHostKeys(std::string& sProblem);
  // The sshd log (its errors).
  std::string Log() const;

 private:
  void AcceptLoop();
  void Reap(bool bAll);
  bool MakeHostKeys(std::string& sProblem);

  std::string m_sFolder;
  int m_fdListen = -1;
  int m_nPort = 0;
  int m_afdStop[2] = {-1, -1};
  std::thread m_thread;
  std::mutex m_mx;  // the host keys while they are replaced; m_children
  std::vector<pid_t> m_children;
};

}  // namespace zemo::test
