// ssh-transport.cpp: connecting, the host-key check and authentication
// (ssh-transport.h).
#include "ssh/ssh-transport.h"

#include <poll.h>

#include <chrono>
#include <mutex>
#include <string>

#include "ssh/ssh-known-hosts.h"

namespace {

using CStr = TAV::CStringT<char>;

// AES-GCM first: libssh runs it through OpenSSL's AES instructions, its
// own ChaCha20-Poly1305 is slower; the rest as libssh orders them.
constexpr const char kCiphers[] =
    "aes256-gcm@openssh.com,aes128-gcm@openssh.com,chacha20-poly1305@openssh.com,"
    "aes256-ctr,aes192-ctr,aes128-ctr";

// libssh's own texts; never a secret (libssh does not put them there).
CStr LibError(ssh_session p) {
  // libssh keeps this text in the session, so it has to be read before `Disconnect` frees the
  // session.
  const char* psz = ssh_get_error(p);
  return CStr(psz != nullptr && *psz != 0 ? psz : "unknown error");
}

}  // namespace

SSHTransportImpl::SSHTransportImpl() = default;

SSHTransportImpl::~SSHTransportImpl() { Disconnect(); }

// May be called at any time and more than once: the pointer is cleared after the free, so
// `Connect`, its failure paths and the destructor can all end here.
void SSHTransportImpl::Disconnect() {
  if (m_pSession == nullptr) return;
  if (ssh_is_connected(m_pSession)) ssh_disconnect(m_pSession);
  ssh_free(m_pSession);
  m_pSession = nullptr;
}

// Without callbacks nothing can ask for a stop. With them, the callback itself fills `err` and
// `sErr`, so callers just return false.
bool SSHTransportImpl::Stopped(TavTermErr& err, CStr& sErr) {
  return m_pCallbacks != nullptr && m_pCallbacks->cbShouldStop(err, sErr);
}

// Appends libssh's last error while a session exists. Callers that also disconnect must call this
// first, or the reason is lost.
void SSHTransportImpl::Fail(TavErrType e, const char* pszWhat, TavTermErr& err, CStr& sErr) {
  err = e;
  sErr = pszWhat;
  if (m_pSession != nullptr) {
    sErr += ": ";
    sErr += LibError(m_pSession);
  }
}

CStr SSHTransportImpl::GetServerIdString() const {
  CStr s;
  if (m_pSession != nullptr) {
    const char* psz = ssh_get_serverbanner(m_pSession);
    if (psz != nullptr) s = psz;
  }
  return s;
}

// Empty without a session. The host key type comes from `CheckHostKey`, the rest from the live
// session; a name libssh cannot give shows as "?", since a null must not reach %s.
CStr SSHTransportImpl::GetAlgorithms() const {
  CStr s;
  if (m_pSession == nullptr) return s;
  auto Or = [](const char* p) { return p != nullptr ? p : "?"; };
  s.Format("kex %s, host key %s, cipher %s, mac %s", Or(ssh_get_kex_algo(m_pSession)),
           m_sHostKeyType.GetRawString(), Or(ssh_get_cipher_out(m_pSession)),
           Or(ssh_get_hmac_out(m_pSession)));
  return s;
}

// Runs in a fixed order: user name, session options, key exchange, host key, login. Each failure
// after `ssh_new` disconnects, so false never leaves a half-open session behind. An earlier
// connection of this object is dropped first, even when the new attempt fails.
bool SSHTransportImpl::Connect(const CStr& sHost, int nPort, TavSSHConnectionOptions& options,
                               ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  Disconnect();
  m_pCallbacks = pCallbacks;
  m_nTimeoutMs = options.m_nTimeoutMs;
  if (options.m_sKnownHostsFile.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "SSH: no known-hosts file given";
    return false;
  }
  if (Stopped(err, sErr)) return false;
  // Asked before the session exists, because the name is one of its options. The answer is written
  // back to the caller's options. When nobody can be asked, the name stays empty and
  // SSH_OPTIONS_USER is left unset, so libssh applies its own default.
  if (options.m_sUser.IsEmpty() && !options.m_bNonInteractive && options.m_pfnPrompt &&
      options.m_pfnAnswer) {
    options.m_pfnPrompt("login as: ", true);
    CStr sUser;
    if (!options.m_pfnAnswer(sUser) || sUser.IsEmpty()) {
      err = TavTErr_UserStop;
      sErr = "No user name given";
      return false;
    }
    options.m_sUser = sUser;
  }
  m_pSession = ssh_new();
  if (m_pSession == nullptr) {
    err = TavTErr_Failure;
    sErr = "SSH: cannot make a session";
    return false;
  }
  int nZero = 0, nOne = 1;
  unsigned int nPortU = static_cast<unsigned int>(nPort);
  // libssh takes whole seconds here, so milliseconds are rounded up: 1500 gives (1500 + 999) /
  // 1000 = 2, and 1 gives 1 rather than 0. A time-out of 0 or less gives 60, so connecting is
  // limited even when later waits are not.
  long nSec = options.m_nTimeoutMs > 0 ? (options.m_nTimeoutMs + 999) / 1000 : 60;
  // The chain stops at the first option that fails, and its error text is what `Fail` reports.
  // SSH_OPTIONS_PROCESS_CONFIG 0 keeps libssh from reading OpenSSH configuration files, which
  // could otherwise change what is set here.
  bool bOk = ssh_options_set(m_pSession, SSH_OPTIONS_HOST, sHost.GetRawString()) == 0 &&
             ssh_options_set(m_pSession, SSH_OPTIONS_PORT, &nPortU) == 0 &&
             ssh_options_set(m_pSession, SSH_OPTIONS_TIMEOUT, &nSec) == 0 &&
             ssh_options_set(m_pSession, SSH_OPTIONS_PROCESS_CONFIG, &nZero) == 0 &&
             // Small requests (SFTP reads, keys typed) go out at once.
             ssh_options_set(m_pSession, SSH_OPTIONS_NODELAY, &nOne) == 0 &&
             ssh_options_set(m_pSession, SSH_OPTIONS_CIPHERS_C_S, kCiphers) == 0 &&
             ssh_options_set(m_pSession, SSH_OPTIONS_CIPHERS_S_C, kCiphers) == 0 &&
             // The profile's file alone decides which host keys are known,
             // and libssh prefers the key types it holds for the host.
             ssh_options_set(m_pSession, SSH_OPTIONS_KNOWNHOSTS,
                             options.m_sKnownHostsFile.GetRawString()) == 0 &&
             ssh_options_set(m_pSession, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") == 0 &&
             (options.m_sUser.IsEmpty() ||
              ssh_options_set(m_pSession, SSH_OPTIONS_USER, options.m_sUser.GetRawString()) == 0);
  if (!bOk) {
    Fail(TavTErr_Failure, "SSH options", err, sErr);
    Disconnect();
    return false;
  }
  if (!ConnectStoppable(nSec * 1000, err, sErr)) {
    // A stop keeps the text the callback gave; any other failure is reported as a network error
    // with host, port and libssh's reason.
    if (err == TavTErr_UserStop) {
      Disconnect();
      return false;
    }
    CStr s;
    s.Format("Cannot connect to %s:%d", sHost.GetRawString(), nPort);
    Fail(TavTErr_Network, s, err, sErr);
    Disconnect();
    return false;
  }
  // The host key is checked before `Authenticate`, so no password or key signature goes to a
  // server whose key was not accepted. The stop check between them catches a request made while
  // the user was looking at the key prompt.
  if (!CheckHostKey(sHost, nPort, options, err, sErr) || Stopped(err, sErr) ||
      !Authenticate(options, err, sErr)) {
    Disconnect();
    return false;
  }
  if (m_pCallbacks != nullptr && m_pCallbacks->cbShouldLog(2)) {
    CStr s;
    s.Format("SSH: connected to %s:%d as %s (%s)", sHost.GetRawString(), nPort,
             options.m_sUser.GetRawString(), GetServerIdString().GetRawString());
    m_pCallbacks->cbLog(2, s, nullptr);
  }
  return true;
}

bool SSHTransportImpl::ConnectStoppable(long nLimitMs, TavTermErr& err, CStr& sErr) {
  // Non-blocking while connecting and exchanging keys, so that a stop
  // request (a window closed) ends a connection attempt that waits on a
  // silent server; libssh's own calls block again afterwards.
  ssh_set_blocking(m_pSession, 0);
  // A steady clock keeps the limit right when the system time is changed during the attempt.
  auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nLimitMs);
  int rc;
  // SSH_AGAIN means the handshake is not finished and the same call has to be repeated. Each turn
  // waits at most 100 ms for data, so a stop request or the end of the limit is noticed within
  // about that time.
  while ((rc = ssh_connect(m_pSession)) == SSH_AGAIN) {
    if (Stopped(err, sErr)) return false;
    // Leaves `rc` at SSH_AGAIN, which is not SSH_OK, so running out of time ends as a network
    // error below.
    if (std::chrono::steady_clock::now() >= tEnd) break;
    struct pollfd pfd = {ssh_get_fd(m_pSession), POLLIN, 0};
    // Before libssh has a socket there is nothing to poll; the short sleep keeps the loop from
    // spinning.
    if (pfd.fd >= 0)
      poll(&pfd, 1, 100);
    else
      poll(nullptr, 0, 20);
  }
  // The host-key and login calls that follow expect blocking mode. The stop return above skips
  // this, which does no harm because `Connect` then discards the session.
  ssh_set_blocking(m_pSession, 1);
  if (rc == SSH_OK) return true;
  err = TavTErr_Network;
  return false;
}

namespace {
std::mutex g_promptsLock;
TavSSHHostKeyPrompts g_prompts;
}  // namespace

void TavSSHSetHostKeyPrompts(const TavSSHHostKeyPrompts& prompts) {
  std::lock_guard<std::mutex> guard(g_promptsLock);
  g_prompts = prompts;
}

// Returns a copy made under the lock, so a prompt that waits for the user runs without holding it.
TavSSHHostKeyPrompts TavSSHGetHostKeyPrompts() {
  std::lock_guard<std::mutex> guard(g_promptsLock);
  return g_prompts;
}

// Identifies the server's key, looks it up in the known-hosts file and returns true only for a
// recorded key or one accepted and recorded now. The type and fingerprint stay in the object even
// when the key is refused.
bool SSHTransportImpl::CheckHostKey(const CStr& sHost, int nPort, TavSSHConnectionOptions& options,
                                    TavTermErr& err, CStr& sErr) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(m_pSession, &key) != SSH_OK) {
    Fail(TavTErr_TlsFailure, "No host key from the server", err, sErr);
    return false;
  }
  char* pszB64 = nullptr;
  int rc = ssh_pki_export_pubkey_base64(key, &pszB64);
  const char* pszType = ssh_key_type_to_char(ssh_key_type(key));
  m_sHostKeyType = pszType != nullptr ? pszType : "unknown";
  // The type and the base64 text have been taken by now, so the key is released before any return
  // below.
  ssh_key_free(key);
  if (rc != SSH_OK || pszB64 == nullptr) {
    Fail(TavTErr_TlsFailure, "Unreadable host key", err, sErr);
    return false;
  }
  CStr sB64(pszB64);
  ssh_string_free_char(pszB64);
  m_sHostKeyFingerprint = SSHFingerprintOfKey(sB64);

  ESSHHostKeyState state;
  CStr sOldType, sOldB64;
  if (!SSHLookupHostKey(options.m_sKnownHostsFile, sHost, nPort, m_sHostKeyType, sB64, state,
                        sOldType, sOldB64, err, sErr)) {
    return false;
  }
  if (state == ESSHHostKeyState::kKnown) return true;
  bool bInteractive = !options.m_bNonInteractive;
  // This copy must live as long as the `pfnAsk` references below, which may point into it.
  const TavSSHHostKeyPrompts program = TavSSHGetHostKeyPrompts();
  if (state == ESSHHostKeyState::kUnknown) {
    const auto& pfnAsk = options.m_pfnNewHostKey ? options.m_pfnNewHostKey : program.pfnNewHostKey;
    // A non-interactive connection refuses an unknown key without calling either prompt, even when
    // callbacks are set.
    if (!bInteractive || !pfnAsk || !pfnAsk(sHost, nPort, m_sHostKeyType, m_sHostKeyFingerprint)) {
      err = TavTErr_TlsFailure;
      sErr.Format("The host key of %s is not known (%s %s) and was not accepted",
                  SSHKnownHostsName(sHost, nPort).GetRawString(), m_sHostKeyType.GetRawString(),
                  m_sHostKeyFingerprint.GetRawString());
      return false;
    }
    // The result of recording decides the connection: a key the user accepted but that cannot be
    // written is still a failure.
    return SSHRecordHostKey(options.m_sKnownHostsFile, sHost, nPort, m_sHostKeyType, sB64, false,
                            err, sErr);
  }
  CStr sOldFp = SSHFingerprintOfKey(sOldB64);
  // The options' own prompt counts only with their flag; the program's
  // prompt shows both fingerprints and its yes is the user's acceptance.
  const bool bOwn = static_cast<bool>(options.m_pfnChangedHostKey);
  // An own callback shuts out the program's prompt: with it set and `m_bAcceptChangedHostKey`
  // false, the change is refused without asking anyone.
  const auto& pfnAsk = bOwn ? options.m_pfnChangedHostKey : program.pfnChangedHostKey;
  if (!bInteractive || (bOwn && !options.m_bAcceptChangedHostKey) || !pfnAsk ||
      !pfnAsk(sHost, nPort, m_sHostKeyType, sOldFp, m_sHostKeyFingerprint)) {
    err = TavTErr_TlsFailure;
    sErr.Format("Host key mismatch for %s: recorded %s %s, offered %s %s",
                SSHKnownHostsName(sHost, nPort).GetRawString(), sOldType.GetRawString(),
                sOldFp.GetRawString(), m_sHostKeyType.GetRawString(),
                m_sHostKeyFingerprint.GetRawString());
    return false;
  }
  return SSHRecordHostKey(options.m_sKnownHostsFile, sHost, nPort, m_sHostKeyType, sB64, true, err,
                          sErr);
}

// Tries the private key, then the password, then keyboard-interactive, each only if the options
// have something for it and the server offers it. A refusal goes on to the next method with its
// reason collected in `sWhy`; a connection error ends the login at once.
bool SSHTransportImpl::Authenticate(TavSSHConnectionOptions& options, TavTermErr& err, CStr& sErr) {
  // The "none" request comes first because libssh learns the server's method list from its
  // refusal. A server that wants no login accepts it right here.
  int rc = ssh_userauth_none(m_pSession, nullptr);
  if (rc == SSH_AUTH_SUCCESS) return true;
  if (rc == SSH_AUTH_ERROR) {
    Fail(TavTErr_Network, "SSH authentication", err, sErr);
    return false;
  }
  int nMethods = ssh_userauth_list(m_pSession, nullptr);
  CStr sWhy;
  if (!options.m_sKeyData.IsEmpty()) {
    ssh_key key = nullptr;
    // A null passphrase tells libssh there is none; without a callback it then fails on an
    // encrypted key instead of asking.
    const char* pszPass =
        options.m_sPassphrase.IsEmpty() ? nullptr : options.m_sPassphrase.GetRawString();
    if (ssh_pki_import_privkey_base64(options.m_sKeyData, pszPass, nullptr, nullptr, &key) !=
        SSH_OK) {
      sWhy = options.m_sPassphrase.IsEmpty()
                 ? "the private key needs a passphrase or is not a key"
                 : "the private key cannot be read with this passphrase";
    } else if ((nMethods & SSH_AUTH_METHOD_PUBLICKEY) == 0) {
      sWhy = "the server takes no public keys";
    } else {
      rc = ssh_userauth_publickey(m_pSession, nullptr, key);
      if (rc == SSH_AUTH_SUCCESS) {
        ssh_key_free(key);
        return true;
      }
      sWhy = "the server refused the public key";
    }
    // After a failed import `key` is still null, which `ssh_key_free` accepts.
    ssh_key_free(key);
    // If the key was never offered, `rc` still holds the result of the "none" request, which was
    // checked above and is not an error, so this fires only for the public key attempt.
    if (rc == SSH_AUTH_ERROR) {
      Fail(TavTErr_Network, "SSH public key authentication", err, sErr);
      return false;
    }
  }
  if (Stopped(err, sErr)) return false;
  bool bPasswordUsed = false;
  if (!options.m_sPassword.IsEmpty() && (nMethods & SSH_AUTH_METHOD_PASSWORD) != 0) {
    rc = ssh_userauth_password(m_pSession, nullptr, options.m_sPassword);
    if (rc == SSH_AUTH_SUCCESS) return true;
    if (rc == SSH_AUTH_ERROR) {
      Fail(TavTErr_Network, "SSH password authentication", err, sErr);
      return false;
    }
    // Tells `KeyboardInteractive` that this password was already refused, so it is not sent a
    // second time.
    bPasswordUsed = true;
    if (!sWhy.IsEmpty()) sWhy += "; ";
    sWhy += "the password was refused";
  }
  // Worth starting only with a stored password or with someone who can answer.
  if ((nMethods & SSH_AUTH_METHOD_INTERACTIVE) != 0 &&
      (!options.m_sPassword.IsEmpty() ||
       (!options.m_bNonInteractive && options.m_pfnPrompt && options.m_pfnAnswer))) {
    if (KeyboardInteractive(options, bPasswordUsed, err, sErr)) return true;
    // Only a refusal is added to the reasons; a lost connection or a user who gave up is returned
    // as it is.
    if (err != TavTErr_Refused) return false;
    if (!sWhy.IsEmpty()) sWhy += "; ";
    sWhy += sErr;
  }
  err = TavTErr_Refused;
  sErr = "SSH authentication failed";
  // With a key and a password both turned down, the text reads "SSH authentication failed: the
  // server refused the public key; the password was refused". When nothing could be tried, it is
  // the first part alone.
  if (!sWhy.IsEmpty()) {
    sErr += ": ";
    sErr += sWhy;
  }
  return false;
}

// Each round calls `ssh_userauth_kbdint`, which starts the exchange the first time and afterwards
// sends the answers set in the round before. SSH_AUTH_INFO means the server has questions.
// `bPasswordUsed` is shared with the caller and carries over between rounds.
bool SSHTransportImpl::KeyboardInteractive(TavSSHConnectionOptions& options, bool& bPasswordUsed,
                                           TavTermErr& err, CStr& sErr) {
  bool bInteractive = !options.m_bNonInteractive && options.m_pfnPrompt && options.m_pfnAnswer;
  // The limit ends the login with a server that keeps asking without ever deciding.
  for (int nRound = 0; nRound < 32; nRound++) {
    int rc = ssh_userauth_kbdint(m_pSession, nullptr, nullptr);
    if (rc == SSH_AUTH_SUCCESS) return true;
    if (rc == SSH_AUTH_ERROR) {
      Fail(TavTErr_Network, "SSH keyboard-interactive authentication", err, sErr);
      return false;
    }
    if (rc != SSH_AUTH_INFO) break;
    int nPrompts = ssh_userauth_kbdint_getnprompts(m_pSession);
    for (int i = 0; i < nPrompts; i++) {
      char bEcho = 0;
      const char* pszPrompt = ssh_userauth_kbdint_getprompt(m_pSession, i, &bEcho);
      CStr sAnswer;
      // The stored password answers one hidden prompt only. A second one probably means it was
      // wrong or something else is wanted, so that goes to the user. A prompt with echo never gets
      // it, since its answer is not meant to be secret.
      if (!bEcho && !bPasswordUsed && !options.m_sPassword.IsEmpty()) {
        sAnswer = options.m_sPassword;
        bPasswordUsed = true;
      } else if (bInteractive) {
        options.m_pfnPrompt(pszPrompt != nullptr ? pszPrompt : "", bEcho != 0);
        if (!options.m_pfnAnswer(sAnswer)) {
          // Differs from a refusal on purpose: `Authenticate` stops on this kind and reports it
          // unchanged.
          err = TavTErr_UserStop;
          sErr = "Wrong user response";
          return false;
        }
        if (!bEcho) options.m_sPassword = sAnswer;
      } else {
        err = TavTErr_Refused;
        sErr = "keyboard-interactive prompts that nobody may answer";
        return false;
      }
      if (ssh_userauth_kbdint_setanswer(m_pSession, static_cast<unsigned int>(i), sAnswer) < 0) {
        Fail(TavTErr_Failure, "SSH keyboard-interactive answer", err, sErr);
        return false;
      }
    }
    // Checked after the answers are set but before the next round sends them.
    if (Stopped(err, sErr)) return false;
  }
  err = TavTErr_Refused;
  sErr = "keyboard-interactive login refused";
  return false;
}
