// tav-ssh-connection.cpp: the connection thread, prompts and message queue.
#include "terminal/tav-ssh-connection.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "portable/sys/tav-time.h"
#include "terminal/tav-ssh-keys.h"

using CStr = TAV::CStringT<char>;

namespace {

std::mutex g_factoryLock;
TavSSHShellSessionFactory g_factory;

bool ReadKeyFile(const CStr& sPath, CStr& sOut, TavTermErr& err, CStr& sErr) {
  int fd = open(sPath.GetRawString(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = TavTErr_Failure;
    sErr.Format("Failed to read private key file: %s: %s", sPath.GetRawString(), strerror(errno));
    return false;
  }
  char buf[16384];
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  if (n < 0) {
    err = TavTErr_Failure;
    sErr.Format("Failed to read private key file: %s", strerror(errno));
    return false;
  }
  sOut.SetString(buf, static_cast<int>(n));
  return true;
}

}  // namespace

void TavSSHSetShellSessionFactory(TavSSHShellSessionFactory fn) {
  std::lock_guard<std::mutex> g(g_factoryLock);
  g_factory = std::move(fn);
}

void TavSSHProgress::cbLog(eLogLevel nLevel, const CStr& sText, void*) {
  if (nLevel < m_nLogLevel && m_fnWrite) m_fnWrite(nLevel, sText);
}

TavSSHTerminalConnection::TavSSHTerminalConnection(TavSSHBaseFrame* pFrame,
                                                   ICopyCallbacks* pCallbacks)
    : TavSSHTerminal(pFrame, pCallbacks) {}

TavSSHTerminalConnection::~TavSSHTerminalConnection() { Stop(); }

void TavSSHTerminalConnection::Stop() {
  m_bStop = true;
  // A connection attempt waiting on the network sees it through the
  // callbacks.
  if (m_thread.joinable())
    if (ICopyCallbacks* cb = Callbacks()) cb->cbSetStop(true, "Terminal closing");
  {
    std::lock_guard<std::mutex> g(m_answerLock);
    m_bAnswered = true;
    m_sAnswer.Empty();
  }
  m_answerCv.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

bool TavSSHTerminalConnection::IsConnected() const { return m_bSessionOpen.load(); }

bool TavSSHTerminalConnection::StartConnect(TavTermErr& err, CStr& sErr) {
  if (m_nState.load() != St_Idle) {
    err = TavTErr_Failure;
    sErr.Format("Wrong connect state: %d", m_nState.load());
    return false;
  }
  {
    std::lock_guard<std::mutex> g(g_factoryLock);
    if (!g_factory) {
      err = TavTErr_Failure;
      sErr = "SSH is not available";
      return false;
    }
    m_pSession = g_factory();
  }
  if (!getenv("HOME")) {
    err = TavTErr_Failure;
    sErr = "cannot generate hostkeys path: HOME is not set";
    return false;
  }
  m_nState = St_Connecting;
  m_bStop = false;
  m_thread = std::thread([this] { ThreadMain(); });
  return true;
}

bool TavSSHTerminalConnection::AskUser(int32_t nState, const CStr& sPrompt, CStr& sAnswer) {
  {
    std::lock_guard<std::mutex> g(m_answerLock);
    m_bAnswered = false;
    m_sAnswer.Empty();
    m_sPrompt = sPrompt;
  }
  m_nState = nState;
  ShowMessage(sPrompt);
  std::unique_lock<std::mutex> lk(m_answerLock);
  bool bGot =
      m_answerCv.wait_for(lk, std::chrono::milliseconds(300000), [this] { return m_bAnswered; });
  // The prompt is over: keys typed from now on are no part of the answer.
  m_nState = St_Connecting;
  if (!bGot || m_bStop) return false;
  sAnswer = m_sAnswer;
  m_sAnswer.Empty();
  return true;
}

bool TavSSHTerminalConnection::ConnectSession(TavTermErr& err, CStr& sErr) {
  TavSSHShellConnectOptions o;
  o.sHost = m_options.m_sHost;
  o.nPort = m_options.m_nPort;
  o.sUser = m_options.m_sUser;
  o.sKeyData = m_options.m_sKeyData;
  if (o.sKeyData.IsEmpty() && !m_options.m_sKeyFile.IsEmpty() &&
      !ReadKeyFile(m_options.m_sKeyFile, o.sKeyData, err, sErr))
    return false;
  CStr sStored = m_options.GetPassword();
  (o.sKeyData.IsEmpty() ? o.sPassword : o.sPassphrase) = sStored;
  o.sKnownHostsFile = CStr(getenv("HOME")) + "/.zemo/sshhostkeys.txt";
  o.fnPrompt = [this](const CStr& sText, bool, CStr& sAnswer) {
    CStr sLower = sText.ToLower();
    if (sLower.Find("login") >= 0) return AskUser(St_PromptUser, "Username: ", sAnswer);
    if (sLower.Find("password") >= 0) return AskUser(St_PromptPassword, "Password: ", sAnswer);
    CStr s = sText;
    s.Replace('\r', ' ');
    s.Replace('\n', ' ');
    return AskUser(St_PromptOther, s, sAnswer);
  };
  o.fnAcceptNewHostKey = [this, sHost = o.sHost, nPort = o.nPort](const CStr& sType,
                                                                  const CStr& sFingerprint) {
    CStr sQuestion;
    sQuestion.Format(
        "The authenticity of host '%s' (port %d) can't be established.\r\n"
        "%s key fingerprint is %s.\r\n"
        "Are you sure you want to continue connecting (yes/no)? ",
        sHost.GetRawString(), nPort, sType.GetRawString(), sFingerprint.GetRawString());
    CStr sAnswer;
    if (!AskUser(St_PromptOther, sQuestion, sAnswer)) return false;
    m_nState = St_Connecting;
    sAnswer.Trim();
    return sAnswer.IsEqualNoCase("yes");
  };
  if (!o.sUser.IsEmpty()) {
    CStr s;
    s.Format("Using username \"%s\"\r\n", o.sUser.GetRawString());
    ShowMessage(s);
  }
  CStr sUserUsed, sSecretUsed;
  for (int nAttempt = 0; nAttempt < 5; ++nAttempt) {
    if (m_pSession->Connect(o, Callbacks(), sUserUsed, sSecretUsed, err, sErr)) break;
    if (err != TavTErr_Refused || o.sKeyData.IsEmpty() || nAttempt == 4) return false;
    ShowMessage(nAttempt == 0 ? "Authenticating with public key\r\n" : "\r\nWrong passphrase\r\n");
    CStr sPrompt;
    if (!m_options.m_sKeyFile.IsEmpty())
      sPrompt.Format("Enter passphrase for key \"%s\": ", m_options.m_sKeyFile.GetRawString());
    else
      sPrompt = "Enter passphrase: ";
    if (!AskUser(St_PromptPassphrase, sPrompt, o.sPassphrase)) {
      err = TavTErr_UserStop;
      sErr = "Wrong user response";
      return false;
    }
    m_nState = St_Connecting;
  }
  if (!m_pSession->OpenShell(Columns(), Rows(), err, sErr)) return false;
  m_bSessionOpen = true;
  if (!sUserUsed.IsEmpty()) m_options.m_sUser = sUserUsed;
  if (!sSecretUsed.IsEmpty() && sSecretUsed != sStored) {
    TavTermErr e2;
    CStr s2;
    if (!m_options.SetPassword(sSecretUsed, e2, s2)) Log(1, "Cannot keep the password: " + s2);
  }
  CStr sLog;
  sLog.Format("Terminal started on %s@%s:%d", m_options.m_sUser.GetRawString(),
              m_options.m_sHost.GetRawString(), m_options.m_nPort);
  Log(0, sLog);
  return true;
}

void TavSSHTerminalConnection::ThreadMain() {
  TavTermErr err;
  CStr sErr;
  if (!ConnectSession(err, sErr)) {
    if (err == TavTErr_UserStop) {
      m_nState = St_Idle;
      return;
    }
    m_nState = St_Failed;
    ShowMessage("\r\n" + sErr + "\r\n");
    Log(1, sErr);
    return;
  }
  m_nState = St_Connected;
  {
    TavTermErr e2;
    CStr s2;
    m_pSession->WindowChange(Columns(), Rows(), e2, s2);
  }
  StartTunnels();
  char buf[kMsgSize];
  while (!m_bStop) {
    if (ICopyCallbacks* cb = Callbacks()) {
      TavTermErr e2;
      CStr s2;
      if (cb->cbShouldStop(e2, s2)) break;
    }
    size_t nGot = 0;
    if (!m_pSession->Read(buf, sizeof buf, nGot, err, sErr)) {
      if (err == TavTErr_Timeout) continue;
      if (err == static_cast<TavErrType>(14)) {
        if (Frame()) Frame()->OnSessionEnd(sErr);
        break;
      }
      ShowMessage("\r\n" + sErr + "\r\n");
      Log(1, sErr);
      break;
    }
    if (nGot == 0) continue;
    bool bQueued = false;
    for (int nTry = 0; nTry < 4 && !m_bStop; ++nTry) {
      if (AddTermMessage(buf, nGot, err, sErr)) {
        bQueued = true;
        break;
      }
      if (err != static_cast<TavErrType>(12)) break;
      QzSleepMilliSec(100);
    }
    if (!bQueued) Log(1, "PTY: " + sErr);
  }
  StopTunnels();
  m_bSessionOpen = false;
  m_nState = St_Idle;
}

void TavSSHTerminalConnection::StartTunnels() {
  const TavSocketClientTunnelInfoSet& set = g_SSHClientSettings.m_tunnels;
  for (__POSITION* pos = set.m_tunnels.GetStartPosition(); pos != nullptr;) {
    const TavSocketClientTunnelInfo& t = set.m_tunnels.GetNext(pos)->m_value;
    const char* pszName = t.m_sName.IsEmpty() ? "noname" : t.m_sName.GetRawString();
    CStr sMsg;
    if (t.m_bSocks) {
      sMsg.Format("Tunnel \"%s\" skipped because Dynamic port forwarding is not supported\r\n",
                  pszName);
      ShowMessage(sMsg);
      continue;
    }
    if (!t.m_bEnabled) continue;
    TavTermErr err;
    CStr sErr;
    TavServerTreeNode* pServer = m_pSession->NewTunnelServer(t, err, sErr);
    if (pServer != nullptr && !pServer->BindToPort(err, sErr)) {
      Log(1, "Bind port error for tunnel: " + pServer->GetName() + ": " + sErr);
      delete pServer;
      pServer = nullptr;
    }
    if (pServer == nullptr) {
      sMsg.Format("Tunnel \"%s\" has not been started: %s\r\n", pszName, sErr.GetRawString());
      ShowMessage(sMsg);
      continue;
    }
    if (!m_pTunnels) m_pTunnels = std::make_unique<TavServerTreeRoot>();
    m_pTunnels->AddServer(pServer);
    sMsg.Format("Tunnel \"%s\" started on %d port\r\n", pszName, pServer->GetPort());
    ShowMessage(sMsg);
  }
  if (m_pTunnels && m_pTunnels->GetServerCount() > 0) {
    TavTermErr err;
    CStr sErr;
    if (!m_pTunnels->StartAll(err, sErr)) {
      ShowMessage("Tunnels have not been started: " + sErr + "\r\n");
      Log(1, "Tunnels have not been started: " + sErr);
    }
  }
}

void TavSSHTerminalConnection::StopTunnels() {
  if (m_pTunnels && m_pTunnels->GetServerCount() > 0)
    m_pTunnels->StopWaitAll("Shutting down tunnels", 30);
}

bool TavSSHTerminalConnection::AddTermMessage(const char* p, size_t n, TavTermErr& err,
                                              CStr& sErr) {
  {
    std::lock_guard<std::mutex> g(m_msgLock);
    if ((m_nWrite + 1) % kMsgSlots == m_nRead) {
      err = static_cast<TavErrType>(12);
      sErr = "AddTermMessage: msg queue is full";
      return false;
    }
    if (n > kMsgSize) {
      err = TavTErr_Failure;
      sErr.Format("AddTermMessage: message length is too big: %d", static_cast<int>(n));
      return false;
    }
    PTYBuffer& b = m_msgs[m_nWrite];
    if (!b.data) b.data.reset(new (std::nothrow) char[kMsgSize]);
    if (!b.data) {
      err = TavTErr_Failure;
      sErr = "AddTermMessage: empty buf";
      return false;
    }
    std::memcpy(b.data.get(), p, n);
    b.nLength = n;
    m_nWrite = (m_nWrite + 1) % kMsgSlots;
  }
  if (Frame()) return Frame()->PostSSHMessage(err, sErr);
  return true;
}

bool TavSSHTerminalConnection::GetInputMessage(CStr& sOut, bool& bGot, TavTermErr& err,
                                               CStr& sErr) {
  std::lock_guard<std::mutex> g(m_msgLock);
  bGot = false;
  if (m_nRead == m_nWrite) return true;
  PTYBuffer& b = m_msgs[m_nRead];
  if (!b.data) {
    err = TavTErr_Failure;
    sErr = "GetInputMessage: empty buf";
    return false;
  }
  if (!sOut.SetString(b.data.get(), static_cast<int>(b.nLength))) {
    err = TavTErr_Failure;
    sErr = "GetInputMessage: wrong copy";
    return false;
  }
  m_nRead = (m_nRead + 1) % kMsgSlots;
  bGot = true;
  return true;
}

bool TavSSHTerminalConnection::ProcessInput(TavTermErr& err, CStr& sErr) {
  int nSinceDraw = 0;
  bool bOk = true;
  for (;;) {
    CStr s;
    bool bGot = false;
    if (!GetInputMessage(s, bGot, err, sErr)) return false;
    if (!bGot) break;
    TavTermErr e2;
    CStr s2;
    if (!FeedString(s, e2, s2)) {
      Log(1, s2);  // the rest of the stream goes on
    }
    if (++nSinceDraw >= 12) {
      bool bMore;
      {
        std::lock_guard<std::mutex> g(m_msgLock);
        bMore = m_nRead != m_nWrite;
      }
      if (bMore) {
        bOk = Draw(false, false, err, sErr) && bOk;
        nSinceDraw = 0;
      }
    }
  }
  if (nSinceDraw > 0) bOk = Draw(false, false, err, sErr) && bOk;
  return bOk;
}

void TavSSHTerminalConnection::ShowMessage(const CStr& sText) {
  CStr s = "\x1b[m" + sText;
  TavTermErr err;
  CStr sErr;
  const char* p = s.GetRawString();
  size_t n = static_cast<size_t>(s.GetLength());
  for (size_t i = 0; i < n; i += kMsgSize) {
    if (!AddTermMessage(p + i, std::min(kMsgSize, n - i), err, sErr)) {
      Log(1, "PTY: " + sErr);
      return;
    }
  }
}

bool TavSSHTerminalConnection::Echo(const CStr& s) {
  TavTermErr err;
  CStr sErr;
  bool bOk = FeedString(s, err, sErr);
  return Draw(false, false, err, sErr) && bOk;
}

bool TavSSHTerminalConnection::SendToHost(const CStr& sText, TavTermErr& err, CStr& sErr) {
  if (sText.IsEmpty()) return true;
  if (IsConnected()) return m_pSession->Write(sText.GetRawString(), sText.GetLength(), err, sErr);
  int32_t st = m_nState.load();
  if (st == St_PromptPassword || st == St_PromptPassphrase) {
    std::lock_guard<std::mutex> g(m_answerLock);
    m_sAnswer = sText;
    return true;
  }
  if (st == St_PromptUser || st == St_PromptOther) {
    {
      std::lock_guard<std::mutex> g(m_answerLock);
      m_sAnswer = sText;
    }
    Echo(sText);
    return true;
  }
  err = TavTErr_Network;
  sErr = "not connected";
  return false;
}

bool TavSSHTerminalConnection::OnChar(uint32_t c, int nMods, TavTermErr& err, CStr& sErr) {
  if (IsPrompt()) {
    int32_t st = m_nState.load();
    bool bHidden = st == St_PromptPassword || st == St_PromptPassphrase;
    if (c == 13) {
      {
        std::lock_guard<std::mutex> g(m_answerLock);
        m_bAnswered = true;
        m_nState = St_Connecting;  // what is typed next is not the answer
      }
      m_answerCv.notify_all();
      Echo("\r\n");
      return true;
    }
    if (c == 8 || c == 127) {
      {
        std::lock_guard<std::mutex> g(m_answerLock);
        int n = m_sAnswer.GetLength();
        // The last character, with its UTF-8 continuation bytes.
        while (n > 0 && (static_cast<unsigned char>(m_sAnswer[n - 1]) & 0xC0) == 0x80) --n;
        if (n > 0) --n;
        m_sAnswer.Truncate(n);
      }
      if (!bHidden) Echo("\b\x1b[K");
      return true;
    }
    CStr u;
    if (!CharToUtf8(c, u)) return true;
    {
      std::lock_guard<std::mutex> g(m_answerLock);
      m_sAnswer += u;
    }
    if (!bHidden) Echo(u);
    return true;
  }
  CStr s;
  if (!CharToBytes(TavSSHKeyModesOf(*this), c, nMods, s)) {
    err = TavTErr_Failure;
    sErr.Format("Wrong char translation: %d, %d", static_cast<int>(c), nMods);
    return false;
  }
  return SendToHost(s, err, sErr);
}

bool TavSSHTerminalConnection::OnKey(int nKey, int nMods, TavTermErr& err, CStr& sErr) {
  if (IsPrompt()) return true;
  CStr s = KeyToBytes(TavSSHKeyModesOf(*this), nKey, nMods);
  if (s.IsEmpty()) return true;
  return SendToHost(s, err, sErr);
}

bool TavSSHTerminalConnection::SetWindowSize(int nColumns, int nRows, TavTermErr& err, CStr& sErr) {
  if (nColumns == Columns() && nRows == Rows()) return true;
  bool bOk = true;
  if (!IsConnected()) {
    err = TavTErr_Network;
    sErr = "not connected";
    bOk = false;
  } else {
    bOk = m_pSession->WindowChange(nColumns, nRows, err, sErr);
  }
  Resize(nColumns, nRows);
  return bOk;
}

bool TavSSHTerminalConnection::ShowTextFile(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  int fd = open(sPath.GetRawString(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = TavTErr_Failure;
    sErr.Format("Cannot open %s: %s", sPath.GetRawString(), strerror(errno));
    return false;
  }
  uint8_t buf[65536];
  bool bOk = true;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = TavTErr_Failure;
      sErr.Format("Cannot read %s: %s", sPath.GetRawString(), strerror(errno));
      bOk = false;
      break;
    }
    if (n == 0) break;
    TavTermErr e2;
    CStr s2;
    if (!Feed(buf, static_cast<size_t>(n), e2, s2)) Log(1, s2);
  }
  close(fd);
  if (!bOk) return false;
  return Draw(true, true, err, sErr);
}
