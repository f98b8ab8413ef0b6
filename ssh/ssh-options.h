// ssh-options.h: `TavSSHConnectionOptions`, what one SSH connection is
// made with: time-out, login, secrets, the known-hosts file and the
// callbacks through which the user is asked.
//
// Secrets (password, key data, passphrase, answers) live only here and in
// the library's memory; nothing in ssh/ logs them or puts them on a
// command line.
//
// Host keys. A server's key is looked up in `m_sKnownHostsFile` (OpenSSH's
// known_hosts format, "[host]:port" for ports other than 22):
//  - recorded and equal: accepted;
//  - not recorded: `m_pfnNewHostKey` is asked with the key's SHA256
//    fingerprint; yes records it (the file is made owner-only), no or no
//    callback refuses the connection: a key is never added unasked;
//  - recorded with another key: refused with "Host key mismatch" unless
//    `m_bAcceptChangedHostKey` is set and `m_pfnChangedHostKey`, shown
//    both fingerprints, says yes; the record is then replaced.
// Options that bring no callback of their own are asked through the
// program's prompts (`TavSSHSetHostKeyPrompts`), where it installed them:
// a program with windows asks its user there. A changed key is then taken
// on that prompt's yes alone (it shows both fingerprints).
#pragma once

#include <functional>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"

class TavSSHConnectionOptions {
 public:
  using CStr = TAV::CStringT<char>;

  // Milliseconds for connecting, for a request and for each send or
  // receive wait; 0: sends and receives wait without limit, connecting
  // still gives up after the default.
  int m_nTimeoutMs = 60000;
  CStr m_sUser;                    // login; the terminal may ask for it when empty
  CStr m_sKeyData;                 // private key text (OpenSSH or PEM); empty: no key login
  CStr m_sPassphrase;              // of the key
  CStr m_sPassword;                // for password and keyboard-interactive logins
  bool m_bNonInteractive = false;  // never call the prompt callbacks
  CStr m_sKnownHostsFile;          // required: where host keys are recorded
  bool m_bAcceptChangedHostKey = false;

  // A server key seen for the first time: host, port, key type
  // ("ssh-ed25519", ...) and "SHA256:..." fingerprint; true records it.
  std::function<bool(const CStr& sHost, int nPort, const CStr& sKeyType, const CStr& sFingerprint)>
      m_pfnNewHostKey;
  // A server key that differs from the recorded one: both fingerprints.
  std::function<bool(const CStr& sHost, int nPort, const CStr& sKeyType,
                     const CStr& sOldFingerprint, const CStr& sNewFingerprint)>
      m_pfnChangedHostKey;
  // Keyboard-interactive (and a missing user name): `m_pfnPrompt` is told
  // the prompt ("login as: " for the user name) and whether the answer may
  // be echoed, then `m_pfnAnswer` gives the answer; false: none (the login
  // fails).
  std::function<void(const CStr& sPrompt, bool bEcho)> m_pfnPrompt;
  std::function<bool(CStr& sAnswer)> m_pfnAnswer;

  ICopyCallbacks* m_pCallbacks = nullptr;  // logging and stop requests; not owned
};

// The program's own host-key prompts, for options without callbacks of
// their own (the file systems and tunnels that the program opens without
// a prompt at hand). Install once at start-up; null functions: none.
struct TavSSHHostKeyPrompts {
  std::function<bool(const TavSSHConnectionOptions::CStr& sHost, int nPort,
                     const TavSSHConnectionOptions::CStr& sKeyType,
                     const TavSSHConnectionOptions::CStr& sFingerprint)>
      pfnNewHostKey;
  std::function<bool(const TavSSHConnectionOptions::CStr& sHost, int nPort,
                     const TavSSHConnectionOptions::CStr& sKeyType,
                     const TavSSHConnectionOptions::CStr& sOldFingerprint,
                     const TavSSHConnectionOptions::CStr& sNewFingerprint)>
      pfnChangedHostKey;
};
void TavSSHSetHostKeyPrompts(const TavSSHHostKeyPrompts& prompts);
TavSSHHostKeyPrompts TavSSHGetHostKeyPrompts();
