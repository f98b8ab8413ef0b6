// ssh-transport.h: `SSHTransportImpl`, one SSH connection to a server over
// libssh: TCP connect, key exchange, the host-key check against the
// known-hosts file (ssh-options.h) and the user's authentication.
//
//   TavSSHConnectionOptions opts;
//   opts.m_sUser = "alice"; opts.m_sPassword = sPassword;
//   opts.m_sKnownHostsFile = sHome + "/.zemo/sshhostkeys.txt";
//   opts.m_pfnNewHostKey = AskTheUser;
//   SSHTransportImpl t;
//   if (!t.Connect("host", 22, opts, pCallbacks, err, sErr)) ...
//   // then SFTP on t.Session(), or SSHMultiConnection(&t) for channels
//
// Authentication, in this order, each where the server offers it: the
// public key of `m_sKeyData` (with `m_sPassphrase`), the password, then
// keyboard-interactive (the password answers the first hidden prompt;
// other prompts go to the prompt callbacks unless non-interactive).
//
// Error kinds: 4 the server cannot be reached or the connection broke; 5
// the host key was refused (unknown and not accepted, or changed: "Host
// key mismatch"); 2 authentication failed (a key that cannot be read with
// the passphrase given, a key the server refused, every method refused);
// 13 stopped through the callbacks (also while connecting and exchanging
// keys with a silent server); 6 anything else.
//
// Thread-safety: one thread at a time; the session is handed to one
// consumer (SFTP or `SSHMultiConnection`) after connecting.
#pragma once

#include <libssh/libssh.h>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "ssh/ssh-options.h"

class SSHTransportImpl {
 public:
  using CStr = TAV::CStringT<char>;

  SSHTransportImpl();
  ~SSHTransportImpl();
  SSHTransportImpl(const SSHTransportImpl&) = delete;
  SSHTransportImpl& operator=(const SSHTransportImpl&) = delete;

  // Connects, checks the host key and logs in. `options` keeps what the
  // user answered (user name, password) for the caller to store. A second
  // call first disconnects.
  bool Connect(const CStr& sHost, int nPort, TavSSHConnectionOptions& options,
               ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr);
  void SetCallbacks(ICopyCallbacks* pCallbacks) { m_pCallbacks = pCallbacks; }
  ICopyCallbacks* GetCallbacks() const { return m_pCallbacks; }
  // The server's identification line ("SSH-2.0-OpenSSH_9.2p1 ..."); empty
  // before connecting.
  CStr GetServerIdString() const;
  // The host key's type and fingerprint as checked.
  const CStr& HostKeyType() const { return m_sHostKeyType; }
  const CStr& HostKeyFingerprint() const { return m_sHostKeyFingerprint; }
  // The connection's algorithms ("kex ..., cipher ..., mac ...").
  CStr GetAlgorithms() const;
  // The libssh session, null when not connected.
  ssh_session Session() const { return m_pSession; }
  bool IsConnected() const { return m_pSession != nullptr && ssh_is_connected(m_pSession); }
  int TimeoutMs() const { return m_nTimeoutMs; }
  void Disconnect();

 private:
  bool ConnectStoppable(long nLimitMs, TavTermErr& err, CStr& sErr);
  bool CheckHostKey(const CStr& sHost, int nPort, TavSSHConnectionOptions& options, TavTermErr& err,
                    CStr& sErr);
  bool Authenticate(TavSSHConnectionOptions& options, TavTermErr& err, CStr& sErr);
  bool KeyboardInteractive(TavSSHConnectionOptions& options, bool& bPasswordUsed, TavTermErr& err,
                           CStr& sErr);
  bool Stopped(TavTermErr& err, CStr& sErr);
  void Fail(TavErrType e, const char* pszWhat, TavTermErr& err, CStr& sErr);

  ssh_session m_pSession = nullptr;
  ICopyCallbacks* m_pCallbacks = nullptr;
  CStr m_sHostKeyType, m_sHostKeyFingerprint;
  int m_nTimeoutMs = 60000;
};
