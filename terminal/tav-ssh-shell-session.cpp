// tav-ssh-shell-session.cpp: the terminal's shell session over ssh/
// (tav-ssh-shell-session.h).
#include "terminal/tav-ssh-shell-session.h"

#include <libssh/libssh.h>
#include <poll.h>

#include "ssh/ssh-storage.h"
#include "ssh/ssh-tunnel-server.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr uint32_t kWindow = 65536;
constexpr uint32_t kPacket = 65536;

// Whether the key text opens with the passphrase (empty: none).
bool KeyOpens(const CStr& sKey, const CStr& sPassphrase) {
  ssh_key key = nullptr;
  int rc = ssh_pki_import_privkey_base64(
      sKey.GetRawString(), sPassphrase.IsEmpty() ? nullptr : sPassphrase.GetRawString(), nullptr,
      nullptr, &key);
  ssh_key_free(key);
  return rc == SSH_OK;
}

void NotConnected(TavTermErr& err, CStr& sErr) {
  err = TavTErr_Network;
  sErr = "not connected";
}

}  // namespace

std::unique_ptr<ITavSSHShellSession> TavSSHNewShellSession() {
  return std::make_unique<TavSSHShellSession>();
}

TavSSHShellSession::~TavSSHShellSession() { m_pConn.reset(); }

bool TavSSHShellSession::Connect(const TavSSHShellConnectOptions& opt, ICopyCallbacks* pCallbacks,
                                 CStr& sUserUsed, CStr& sSecretUsed, TavTermErr& err, CStr& sErr) {
  m_pConn.reset();
  m_nChannel = 0;
  if (!opt.sKeyData.IsEmpty() && !KeyOpens(opt.sKeyData, opt.sPassphrase)) {
    err = TavTErr_Refused;
    sErr = opt.sPassphrase.IsEmpty() ? "the private key needs a passphrase or is not a key"
                                     : "the private key cannot be read with this passphrase";
    return false;
  }
  TavSSHConnectionOptions o;
  o.m_nTimeoutMs = static_cast<int>(opt.nTimeoutMs);
  o.m_sUser = opt.sUser;
  o.m_sKeyData = opt.sKeyData;
  o.m_sPassphrase = opt.sPassphrase;
  o.m_sPassword = opt.sPassword;
  o.m_sKnownHostsFile = opt.sKnownHostsFile;
  o.m_bAcceptChangedHostKey = false;
  o.m_pCallbacks = pCallbacks;
  o.m_pfnNewHostKey = [&opt](const CStr&, int, const CStr& sType, const CStr& sFingerprint) {
    return opt.fnAcceptNewHostKey && opt.fnAcceptNewHostKey(sType, sFingerprint);
  };
  CStr sPrompt;
  bool bEcho = true;
  o.m_pfnPrompt = [&sPrompt, &bEcho](const CStr& s, bool b) {
    sPrompt = s;
    bEcho = b;
  };
  o.m_pfnAnswer = [&opt, &sPrompt, &bEcho](CStr& sAnswer) {
    return opt.fnPrompt && opt.fnPrompt(sPrompt, bEcho, sAnswer);
  };
  if (!m_transport.Connect(opt.sHost, opt.nPort, o, pCallbacks, err, sErr)) {
    // With a key, only an unreadable one means "ask for another passphrase".
    if (err == TavTErr_Refused && !opt.sKeyData.IsEmpty()) err = TavTErr_Failure;
    return false;
  }
  sUserUsed = o.m_sUser;
  sSecretUsed = opt.sKeyData.IsEmpty() ? o.m_sPassword : o.m_sPassphrase;
  return true;
}

bool TavSSHShellSession::OpenShell(int nColumns, int nRows, TavTermErr& err, CStr& sErr) {
  if (!m_transport.IsConnected()) {
    NotConnected(err, sErr);
    return false;
  }
  m_pConn = std::make_unique<SSHMultiConnection>(&m_transport);
  int nChannel = 0;
  if (!m_pConn->OpenChannel("session", kWindow, kPacket, nChannel, err, sErr)) {
    sErr = "failed to open session channel: " + sErr;
    return false;
  }
  SSHStorage pty;
  pty.PutString(CStr("xterm"));
  pty.PutUint32(static_cast<uint32_t>(nColumns));
  pty.PutUint32(static_cast<uint32_t>(nRows));
  pty.PutUint32(0);
  pty.PutUint32(0);
  const uint8_t nNoModes = 0;
  pty.PutString(&nNoModes, 1);
  if (!pty.Trim(err, sErr)) {
    err = TavTErr_Failure;
    sErr = "failed to trim pty command";
    return false;
  }
  if (!m_pConn->ChannelSpecificRequest(nChannel, "pty-req", pty, true, err, sErr)) {
    sErr = "pty-req failed: " + sErr;
    return false;
  }
  SSHStorage none;
  if (!m_pConn->ChannelSpecificRequest(nChannel, "shell", none, true, err, sErr)) {
    sErr = "shell request failed: " + sErr;
    return false;
  }
  m_nChannel = nChannel;
  return true;
}

bool TavSSHShellSession::WindowChange(int nColumns, int nRows, TavTermErr& err, CStr& sErr) {
  if (!m_pConn || m_nChannel == 0) {
    NotConnected(err, sErr);
    return false;
  }
  SSHStorage data;
  data.PutUint32(static_cast<uint32_t>(nColumns));
  data.PutUint32(static_cast<uint32_t>(nRows));
  data.PutUint32(0);
  data.PutUint32(0);
  if (!data.Trim(err, sErr)) {
    err = TavTErr_Failure;
    sErr = "failed to trim window-change";
    return false;
  }
  return m_pConn->ChannelSpecificRequest(m_nChannel, "window-change", data, false, err, sErr);
}

bool TavSSHShellSession::Write(const char* p, size_t n, TavTermErr& err, CStr& sErr) {
  if (!m_pConn || m_nChannel == 0) {
    NotConnected(err, sErr);
    return false;
  }
  return m_pConn->SendChannelData(m_nChannel, p, n, err, sErr) &&
         m_pConn->FlushChannelData(m_nChannel, err, sErr);
}

bool TavSSHShellSession::Read(char* p, size_t nCap, size_t& nGot, TavTermErr& err, CStr& sErr) {
  nGot = 0;
  if (!m_pConn || m_nChannel == 0) {
    err = kSSHErrChannelClosed;
    sErr = "not connected";
    return false;
  }
  if (!m_pConn->ReceiveChannelDataNow(m_nChannel, p, nCap, nGot, err, sErr)) return false;
  if (nGot > 0) return true;
  struct pollfd pfd = {m_pConn->ChannelEventFd(m_nChannel), POLLIN, 0};
  if (pfd.fd >= 0) poll(&pfd, 1, kReadSliceMs);
  if (!m_pConn->ReceiveChannelDataNow(m_nChannel, p, nCap, nGot, err, sErr)) return false;
  if (nGot > 0) return true;
  err = TavTErr_Timeout;
  sErr = "time-out";
  return false;
}

TavServerTreeNode* TavSSHShellSession::NewTunnelServer(const TavSocketClientTunnelInfo& tunnel,
                                                       TavTermErr& err, CStr& sErr) {
  if (!m_pConn) {
    NotConnected(err, sErr);
    return nullptr;
  }
  return new TavSSHTunnelAcceptServer(m_pConn.get(), tunnel, kWindow, kPacket);
}
