// tav-ssh-shell-session.h: `TavSSHShellSession`, the terminal's SSH shell
// session (`ITavSSHShellSession`) over the ssh/ services: one
// `SSHTransportImpl`, one `SSHMultiConnection` over it and the "session"
// channel with its pty and shell. The program installs it with
//
//   TavSSHSetShellSessionFactory(&TavSSHNewShellSession);
//
// What the two sides mean by their results:
//  - with key data, kind 2 from `Connect` only when the private key cannot
//    be read with the passphrase given (the terminal then asks for another
//    one); a readable key that the server refused (and the password or
//    answers tried after it) is kind 6 with the library's text, so that the
//    terminal does not ask again for a passphrase that is not wrong;
//  - a host key refused (unknown and not accepted, or changed) keeps the
//    transport's kind 5 and its text: a changed key is refused with both
//    fingerprints, never accepted here;
//  - `Read` waits at most `kReadSliceMs` and then gives kind 15, so that the
//    receive loop sees a stop request soon; kind 14 when the channel or the
//    connection closed.
//
// Thread-safety: `Connect` and `Read` on the connection thread; `Write`,
// `WindowChange` and the tunnels from any thread once the shell is open.
#pragma once

#include <memory>

#include "ssh/ssh-multi-connection.h"
#include "ssh/ssh-transport.h"
#include "terminal/tav-ssh-connection.h"

class TavSSHShellSession : public ITavSSHShellSession {
 public:
  static constexpr int kReadSliceMs = 250;

  TavSSHShellSession() = default;
  ~TavSSHShellSession() override;

  bool Connect(const TavSSHShellConnectOptions& opt, ICopyCallbacks* pCallbacks, CStr& sUserUsed,
               CStr& sSecretUsed, TavTermErr& err, CStr& sErr) override;
  bool OpenShell(int nColumns, int nRows, TavTermErr& err, CStr& sErr) override;
  bool WindowChange(int nColumns, int nRows, TavTermErr& err, CStr& sErr) override;
  bool Write(const char* p, size_t n, TavTermErr& err, CStr& sErr) override;
  bool Read(char* p, size_t nCap, size_t& nGot, TavTermErr& err, CStr& sErr) override;
  TavServerTreeNode* NewTunnelServer(const TavSocketClientTunnelInfo& tunnel, TavTermErr& err,
                                     CStr& sErr) override;

  const SSHTransportImpl& Transport() const { return m_transport; }

 private:
  SSHTransportImpl m_transport;
  std::unique_ptr<SSHMultiConnection> m_pConn;  // before the transport goes
  int m_nChannel = 0;
};

std::unique_ptr<ITavSSHShellSession> TavSSHNewShellSession();
