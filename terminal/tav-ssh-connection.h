// tav-ssh-connection.h: the terminal bound to one SSH shell session.
//
// `TavSSHTerminalConnection` is the screen (`TavSSHTerminal`) with the
// session behind it: a connection thread connects, answers the SSH
// library's prompts inside the terminal (the user types the answer there),
// opens the shell with a pty ("xterm") and receives; the screen changes only
// on the main thread. Received bytes travel through a ring of 128 message
// slots of up to 2048 bytes (at most 127 waiting), guarded by one lock; the
// frame's `PostSSHMessage` wakes the main thread, which runs `ProcessInput`.
//
// The SSH side is `ITavSSHShellSession` (implemented over the ssh/
// services): connect and authenticate, open the session channel with its
// pty and shell, change the window size, write, and read with a time-out.
// The program installs the factory that makes one (`TavSSHSetShellSession-
// Factory`); without one, `StartConnect` fails with "SSH is not available".
//
// Once the shell is open the connection starts the settings' tunnels
// (`g_SSHClientSettings.m_tunnels`): each enabled local forwarding gets a
// server of the session (`NewTunnelServer`) in the connection's server
// tree; dynamic (SOCKS) tunnels are skipped with a message. They stop when
// the session ends.
//
// Thread-safety: `StartConnect`, the keys, `ProcessInput`, `SetWindowSize`
// and `SendToHost` run on the main thread; the connection thread only
// queues messages and waits for prompt answers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "portable/net/tav-server-tree.h"
#include "terminal/tav-ssh-options.h"
#include "terminal/tav-ssh-terminal.h"

// What the connection needs to log in.
struct TavSSHShellConnectOptions {
  using CStr = TAV::CStringT<char>;
  uint32_t nTimeoutMs = 300000;
  CStr sHost;
  int32_t nPort = 22;
  CStr sUser;
  CStr sKeyData;
  CStr sPassphrase;
  CStr sPassword;
  CStr sKnownHostsFile;  // "$HOME/.zemo/sshhostkeys.txt"
  bool bCheckHostKey = true;
  // Asks the user (on the connection thread); false: no answer.
  std::function<bool(const CStr& sPrompt, bool bEcho, CStr& sAnswer)> fnPrompt;
  // A host key not yet in the known-hosts file: asks the user in the
  // terminal, showing the key's type and fingerprint; true only for "yes"
  // (then the session adds the key to the file). A changed key is refused
  // by the session without asking.
  std::function<bool(const CStr& sKeyType, const CStr& sFingerprint)> fnAcceptNewHostKey;
};

class ITavSSHShellSession {
 public:
  using CStr = TAV::CStringT<char>;
  virtual ~ITavSSHShellSession() = default;
  // Kind 2 when the key cannot be read with the passphrase (the user is
  // asked for another one); kind 13 when the user gave no answer; a
  // refused host key is another kind (it ends the attempts).
  // `sUserUsed` and `sSecretUsed` tell what logged in.
  virtual bool Connect(const TavSSHShellConnectOptions& opt, ICopyCallbacks* pCallbacks,
                       CStr& sUserUsed, CStr& sSecretUsed, TavTermErr& err, CStr& sErr) = 0;
  // The "session" channel, "pty-req" ("xterm", the size, no modes), "shell".
  virtual bool OpenShell(int nColumns, int nRows, TavTermErr& err, CStr& sErr) = 0;
  // "window-change" (no reply wanted).
  virtual bool WindowChange(int nColumns, int nRows, TavTermErr& err, CStr& sErr) = 0;
  // Sends and flushes.
  virtual bool Write(const char* p, size_t n, TavTermErr& err, CStr& sErr) = 0;
  // Kind 15 on a time-out (try again), 14 when the channel closed.
  virtual bool Read(char* p, size_t nCap, size_t& nGot, TavTermErr& err, CStr& sErr) = 0;
  // A local port forwarding over the open connection: a server-tree node,
  // not yet bound, made with `new`; null (with the error) where the
  // session has none.
  virtual TavServerTreeNode* NewTunnelServer(const TavSocketClientTunnelInfo& tunnel,
                                             TavTermErr& err, CStr& sErr) {
    (void)tunnel;
    err = TavTErr_Failure;
    sErr = "tunnels are not supported";
    return nullptr;
  }
};

using TavSSHShellSessionFactory = std::function<std::unique_ptr<ITavSSHShellSession>()>;
void TavSSHSetShellSessionFactory(TavSSHShellSessionFactory fn);

// `cbLog` writes lines below the settings' log level to the program log.
class TavSSHProgress : public ICopyCallbacks {
 public:
  std::function<void(int, const TAV::CStringT<char>&)> m_fnWrite;
  int m_nLogLevel = 2;
  void cbLog(eLogLevel nLevel, const TAV::CStringT<char>& sText, void* pContext) override;
};

class TavSSHTerminalConnection : public TavSSHTerminal {
 public:
  enum EState : int32_t {
    St_Idle = 0,
    St_Connecting = 1,
    St_Connected = 2,
    St_Failed = 3,
    St_PromptUser = 65,
    St_PromptPassword = 66,
    St_PromptPassphrase = 67,
    St_PromptOther = 68,
  };
  static constexpr size_t kMsgSlots = 128;
  static constexpr size_t kMsgSize = 2048;

  TavSSHTerminalConnection(TavSSHBaseFrame* pFrame, ICopyCallbacks* pCallbacks);
  ~TavSSHTerminalConnection() override;

  CClientSSHOptions m_options;

  bool StartConnect(TavTermErr& err, CStr& sErr);
  bool SendToHost(const CStr& sText, TavTermErr& err, CStr& sErr) override;
  bool OnChar(uint32_t nChar, int nMods, TavTermErr& err, CStr& sErr);
  bool OnKey(int nKey, int nMods, TavTermErr& err, CStr& sErr);
  bool SetWindowSize(int nColumns, int nRows, TavTermErr& err, CStr& sErr);
  bool ProcessInput(TavTermErr& err, CStr& sErr);
  void ShowMessage(const CStr& sText);
  bool IsConnected() const;
  bool ShowTextFile(const CStr& sPath, TavTermErr& err, CStr& sErr);
  int32_t State() const { return m_nState.load(); }
  // Asks the thread to end and waits for it.
  void Stop();
  // The tunnel servers running now (tests); null before any started.
  TavServerTreeRoot* Tunnels() const { return m_pTunnels.get(); }

  bool AddTermMessage(const char* p, size_t n, TavTermErr& err, CStr& sErr);
  bool GetInputMessage(CStr& sOut, bool& bGot, TavTermErr& err, CStr& sErr);

 private:
  void ThreadMain();
  bool ConnectSession(TavTermErr& err, CStr& sErr);
  bool AskUser(int32_t nState, const CStr& sPrompt, CStr& sAnswer);
  bool IsPrompt() const { return (m_nState.load() & 64) != 0; }
  bool Echo(const CStr& s);
  void StartTunnels();
  void StopTunnels();

  std::atomic<int32_t> m_nState{St_Idle};
  std::mutex m_answerLock;
  std::condition_variable m_answerCv;
  bool m_bAnswered = false;
  CStr m_sPrompt, m_sAnswer;
  std::unique_ptr<ITavSSHShellSession> m_pSession;
  std::atomic<bool> m_bSessionOpen{false};
  std::atomic<bool> m_bStop{false};
  std::thread m_thread;
  std::unique_ptr<TavServerTreeRoot> m_pTunnels;  // made when a tunnel starts
  std::mutex m_msgLock;                           // "TavPTYMsgLock"
  struct PTYBuffer {
    std::unique_ptr<char[]> data;
    size_t nLength = 0;
  };
  PTYBuffer m_msgs[kMsgSlots];
  size_t m_nRead = 0, m_nWrite = 0;
};
