// ssh-multi-connection.cpp: the channels of one SSH connection and their
// I/O thread (ssh-multi-connection.h).
#include "ssh/ssh-multi-connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

// Runs many channels over one non-blocking libssh session, which callers and one I/O thread share
// under `m_mx`. Senders append to a channel's `out` and wake the thread through `m_fdWake`; the
// thread writes `out` to libssh, reads what arrived into `in`, raises the channel's `fdEvent` and
// notifies `m_cv`, on which blocked callers wait. Opening and channel requests are called directly
// by the caller, again and again until libssh has the answer. Closing and EOF are only flagged by
// callers and carried out by the thread once `out` is empty. When the connection drops, the thread
// marks each channel dead and ends.
struct SSHMultiConnection::CChannel {
  ssh_channel p = nullptr;
  std::string in;  // received, not yet taken; bytes before nInAt are taken
  size_t nInAt = 0;
  std::string out;  // queued, not yet sent; bytes before nOutAt are sent
  size_t nOutAt = 0;
  bool bEof = false;        // the peer sent EOF or closed
  bool bDead = false;       // failed: sErr says why
  bool bEofWanted = false;  // send EOF once `out` is sent
  bool bEofSent = false;
  bool bCloseWanted = false;  // close and forget once `out` is sent
  CStr sErr;
  // An eventfd that callers can poll, raised when there is data, an end or a failure to collect.
  // It is closed together with the channel.
  int fdEvent = -1;
  // Offsets spare moving the bytes at each take: with 10 bytes in `in` and `nInAt` at 4, 6 are
  // left.
  size_t InSize() const { return in.size() - nInAt; }
  size_t OutSize() const { return out.size() - nOutAt; }
  // The end and a failure count as readable too, so that a waiting receiver wakes up and learns of
  // them.
  bool Readable() const { return InSize() > 0 || bEof || bDead; }
  void Signal() const {
    uint64_t n = 1;
    if (fdEvent >= 0) (void)!write(fdEvent, &n, sizeof n);
  }
  // One read sets the eventfd's counter back to zero, however many signals were added. It is
  // non-blocking, so reading an unsignalled one returns at once.
  void Unsignal() const {
    uint64_t n;
    if (fdEvent >= 0) (void)!read(fdEvent, &n, sizeof n);
  }
};

SSHMultiConnection::SSHMultiConnection(SSHTransportImpl* pTransport)
    : m_pTransport(pTransport),
      m_pSession(pTransport->Session()),
      m_nTimeoutMs(pTransport->TimeoutMs()) {
  m_fdWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Without a connection no thread is started; the object only reports why it is dead.
  if (m_pSession == nullptr || !ssh_is_connected(m_pSession)) {
    m_bDead = true;
    m_sDeadWhy = "SSH: not connected";
    return;
  }
  // libssh calls are made with `m_mx` held, so they must return SSH_AGAIN rather than wait; a
  // blocking call would stall all channels.
  ssh_set_blocking(m_pSession, 0);
  m_pEvent = ssh_event_new();
  if (m_pEvent != nullptr) ssh_event_add_session(m_pEvent, m_pSession);
  m_thread = std::thread([this] { IoThread(); });
}

// The thread must be joined before anything is freed, because it uses the channels, the event and
// the wake descriptor. Data still queued is not waited for. The session itself is not freed here,
// only set back to blocking.
SSHMultiConnection::~SSHMultiConnection() {
  m_bStop = true;
  Wake();
  if (m_thread.joinable()) m_thread.join();
  for (auto& [n, pCh] : m_channels) {
    if (pCh->p != nullptr) {
      ssh_channel_close(pCh->p);
      ssh_channel_free(pCh->p);
    }
    if (pCh->fdEvent >= 0) close(pCh->fdEvent);
  }
  m_channels.clear();
  if (m_pEvent != nullptr) {
    ssh_event_remove_session(m_pEvent, m_pSession);
    ssh_event_free(m_pEvent);
  }
  if (m_pSession != nullptr) ssh_set_blocking(m_pSession, 1);
  if (m_fdWake >= 0) close(m_fdWake);
}

void SSHMultiConnection::Wake() {
  uint64_t n = 1;
  if (m_fdWake >= 0) (void)!write(m_fdWake, &n, sizeof n);
}

// The caller must hold `m_mx`, and the pointer is good only until the lock is released, since the
// I/O thread may erase the channel. One waiting to be closed counts as gone already, though it is
// still in the map.
SSHMultiConnection::CChannel* SSHMultiConnection::Find(int nChannel, TavTermErr& err, CStr& sErr) {
  auto it = m_channels.find(nChannel);
  if (it == m_channels.end() || it->second->bCloseWanted) {
    err = kSSHErrChannelClosed;
    sErr.Format("SSH: no channel %d", nChannel);
    return nullptr;
  }
  return it->second.get();
}

bool SSHMultiConnection::IsAlive() {
  std::lock_guard<std::mutex> lock(m_mx);
  return !m_bDead;
}

// A timeout of zero or less waits without limit. False means that the time ran out with `ready`
// still false. `ready` runs with the lock held.
bool SSHMultiConnection::WaitUntil(std::unique_lock<std::mutex>& lock,
                                   const std::function<bool()>& ready) {
  if (m_nTimeoutMs <= 0) {
    m_cv.wait(lock, ready);
    return true;
  }
  return m_cv.wait_for(lock, std::chrono::milliseconds(m_nTimeoutMs), ready);
}

// Repeats a non-blocking libssh request until it gives something other than SSH_AGAIN. The lock is
// taken for each try only, so the I/O thread can work in between, and `fn` must not lock `m_mx`
// itself. Returns SSH_AGAIN when time is up (60 seconds if no timeout is set) and SSH_ERROR once
// the connection is dead.
int SSHMultiConnection::RunAgain(const std::function<int()>& fn) {
  auto tEnd = std::chrono::steady_clock::now() +
              std::chrono::milliseconds(m_nTimeoutMs > 0 ? m_nTimeoutMs : 60000);
  for (;;) {
    int rc;
    {
      std::lock_guard<std::mutex> lock(m_mx);
      if (m_bDead) return SSH_ERROR;
      rc = fn();
    }
    if (rc != SSH_AGAIN) return rc;
    if (std::chrono::steady_clock::now() > tEnd) return SSH_AGAIN;
    // The answer comes on the socket; the I/O thread may read it first,
    // so wait briefly either way.
    pollfd pfd = {ssh_get_fd(m_pSession), POLLIN, 0};
    poll(&pfd, 1, 10);
  }
}

// Locks `m_mx` itself, so it must be called without the lock. A dead connection is reported with
// its stored reason, other errors with libssh's latest text.
bool SSHMultiConnection::RequestResult(int rc, const char* pszWhat, TavTermErr& err, CStr& sErr) {
  if (rc == SSH_OK) return true;
  std::lock_guard<std::mutex> lock(m_mx);
  if (rc == SSH_AGAIN) {
    err = TavTErr_Timeout;
    sErr.Format("%s: no answer in time", pszWhat);
  } else if (m_bDead) {
    err = kSSHErrChannelClosed;
    sErr.Format("%s: %s", pszWhat, m_sDeadWhy.GetRawString());
  } else {
    err = TavTErr_Failure;
    sErr.Format("%s: %s", pszWhat, ssh_get_error(m_pSession));
  }
  return false;
}

// Until it is entered here, the I/O thread does not touch the channel. Numbers count up instead of
// being reused, so an old number is not taken for a newer channel.
int SSHMultiConnection::AddChannel(ssh_channel p) {
  std::lock_guard<std::mutex> lock(m_mx);
  auto pCh = std::make_unique<CChannel>();
  pCh->p = p;
  pCh->fdEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  int n = m_nNextChannel++;
  m_channels[n] = std::move(pCh);
  Wake();
  return n;
}

bool SSHMultiConnection::OpenChannel(const CStr& sType, uint32_t, uint32_t, int& nChannel,
                                     TavTermErr& err, CStr& sErr) {
  if (strcmp(sType, "session") != 0) {
    err = TavTErr_Failure;
    sErr.Format("SSH: cannot open a channel of type %s", sType.GetRawString());
    return false;
  }
  ssh_channel p;
  {
    std::lock_guard<std::mutex> lock(m_mx);
    p = m_bDead ? nullptr : ssh_channel_new(m_pSession);
  }
  // Null stands for a dead connection as well as for a failed `ssh_channel_new`; `RequestResult`
  // tells the two apart.
  if (p == nullptr) return RequestResult(SSH_ERROR, "SSH: open a session channel", err, sErr);
  int rc = RunAgain([&] { return ssh_channel_open_session(p); });
  if (rc != SSH_OK) {
    // The error is fetched before the lock is taken for the free: `RequestResult` locks the same
    // non-recursive mutex.
    RequestResult(rc, "SSH: open a session channel", err, sErr);
    std::lock_guard<std::mutex> lock(m_mx);
    ssh_channel_free(p);
    return false;
  }
  nChannel = AddChannel(p);
  return true;
}

bool SSHMultiConnection::OpenDirectTcpip(const CStr& sHost, int nPort, const CStr& sOriginHost,
                                         int nOriginPort, int& nChannel, TavTermErr& err,
                                         CStr& sErr) {
  ssh_channel p;
  {
    std::lock_guard<std::mutex> lock(m_mx);
    p = m_bDead ? nullptr : ssh_channel_new(m_pSession);
  }
  CStr sWhat;
  sWhat.Format("SSH: open a tunnel to %s:%d", sHost.GetRawString(), nPort);
  if (p == nullptr) return RequestResult(SSH_ERROR, sWhat, err, sErr);
  int rc = RunAgain([&] {
    // An empty origin host is sent as 127.0.0.1.
    return ssh_channel_open_forward(
        p, sHost, nPort, sOriginHost.IsEmpty() ? "127.0.0.1" : sOriginHost.GetRawString(),
        nOriginPort);
  });
  if (rc != SSH_OK) {
    RequestResult(rc, sWhat, err, sErr);
    std::lock_guard<std::mutex> lock(m_mx);
    ssh_channel_free(p);
    return false;
  }
  nChannel = AddChannel(p);
  return true;
}

// Decodes the request's data into locals, picks the matching libssh call and runs it through
// `RunAgain`. The lambdas capture these locals by reference, which holds because they run before
// the method returns. The unnamed bool has no effect.
bool SSHMultiConnection::ChannelSpecificRequest(int nChannel, const CStr& sName, SSHStorage& data,
                                                bool, TavTermErr& err, CStr& sErr) {
  ssh_channel p;
  {
    std::lock_guard<std::mutex> lock(m_mx);
    CChannel* pCh = Find(nChannel, err, sErr);
    if (pCh == nullptr) return false;
    p = pCh->p;
  }
  // Reads from the start, wherever an earlier use left the read position.
  data.Rewind();
  std::string s1, s2;
  uint32_t n1 = 0, n2 = 0, n3 = 0, n4 = 0;
  CStr sWhat;
  sWhat.Format("SSH: channel request %s", sName.GetRawString());
  std::function<int()> fn;
  bool bData = true;
  if (strcmp(sName, "pty-req") == 0) {
    // Only the terminal name, columns and rows are read; what follows them in the data is left
    // alone.
    bData = data.GetString(s1) && data.GetUint32(n1) && data.GetUint32(n2);
    fn = [&] { return ssh_channel_request_pty_size(p, s1.c_str(), int(n1), int(n2)); };
  } else if (strcmp(sName, "shell") == 0) {
    fn = [&] { return ssh_channel_request_shell(p); };
  } else if (strcmp(sName, "exec") == 0) {
    bData = data.GetString(s1);
    fn = [&] { return ssh_channel_request_exec(p, s1.c_str()); };
  } else if (strcmp(sName, "subsystem") == 0) {
    bData = data.GetString(s1);
    fn = [&] { return ssh_channel_request_subsystem(p, s1.c_str()); };
  } else if (strcmp(sName, "env") == 0) {
    bData = data.GetString(s1) && data.GetString(s2);
    fn = [&] { return ssh_channel_request_env(p, s1.c_str(), s2.c_str()); };
  } else if (strcmp(sName, "window-change") == 0) {
    // All four numbers must be present, though only columns and rows are passed on.
    bData = data.GetUint32(n1) && data.GetUint32(n2) && data.GetUint32(n3) && data.GetUint32(n4);
    fn = [&] { return ssh_channel_change_pty_size(p, int(n1), int(n2)); };
  } else {
    err = TavTErr_Failure;
    sErr.Format("Unsupported channel request: %s", sName.GetRawString());
    return false;
  }
  // The strings go to libssh as C strings, so a zero byte would cut them short: "ls", zero, "x"
  // would run as "ls". Such data is refused.
  if (!bData || s1.find('\0') != std::string::npos || s2.find('\0') != std::string::npos) {
    err = TavTErr_Failure;
    sErr = sWhat + ": malformed request data";
    return false;
  }
  return RequestResult(RunAgain(fn), sWhat, err, sErr);
}

bool SSHMultiConnection::OpenShell(const CStr& sTermType, int nColumns, int nRows, int& nChannel,
                                   TavTermErr& err, CStr& sErr) {
  if (!OpenChannel("session", 65536, 65536, nChannel, err, sErr)) return false;
  SSHStorage pty;
  pty.PutString(sTermType);
  pty.PutUint32(static_cast<uint32_t>(nColumns));
  pty.PutUint32(static_cast<uint32_t>(nRows));
  pty.PutUint32(0);
  pty.PutUint32(0);
  pty.PutString("", 1);
  SSHStorage none;
  // The terminal must be requested before the shell, which then starts on it. If either fails, the
  // channel is closed again and its number is of no more use.
  if (!ChannelSpecificRequest(nChannel, "pty-req", pty, true, err, sErr) ||
      !ChannelSpecificRequest(nChannel, "shell", none, true, err, sErr)) {
    CloseChannel(nChannel);
    return false;
  }
  return true;
}

bool SSHMultiConnection::WindowChange(int nChannel, int nColumns, int nRows, TavTermErr& err,
                                      CStr& sErr) {
  SSHStorage data;
  data.PutUint32(static_cast<uint32_t>(nColumns));
  data.PutUint32(static_cast<uint32_t>(nRows));
  // The handler of "window-change" reads four numbers, so the two unused ones are filled with
  // zero.
  data.PutUint32(0);
  data.PutUint32(0);
  return ChannelSpecificRequest(nChannel, "window-change", data, false, err, sErr);
}

// Queues the data in pieces as room appears; true means queued, not sent, and `FlushChannelData`
// waits for the rest. The timeout applies to each piece, so pieces before a failure may still go
// out. With 10 bytes of room and 25 to send, 10 are queued and the remaining 15 wait for space.
bool SSHMultiConnection::SendChannelData(int nChannel, const void* pData, size_t nSize,
                                         TavTermErr& err, CStr& sErr) {
  const char* p = static_cast<const char*>(pData);
  std::unique_lock<std::mutex> lock(m_mx);
  while (nSize > 0) {
    CChannel* pCh = Find(nChannel, err, sErr);
    if (pCh == nullptr) return false;
    if (!WaitUntil(lock, [&] {
          // Looks the channel up anew at each check, as the I/O thread may erase it while the wait
          // has released the lock.
          CChannel* pNow = m_channels.count(nChannel) ? m_channels[nChannel].get() : nullptr;
          return pNow == nullptr || pNow->bDead || m_bDead || pNow->OutSize() < kMaxQueued;
        })) {
      err = TavTErr_Timeout;
      sErr = "SSH: the channel takes no data";
      return false;
    }
    pCh = Find(nChannel, err, sErr);
    if (pCh == nullptr) return false;
    if (pCh->bDead || m_bDead || pCh->bEofSent || pCh->bEofWanted) {
      err = kSSHErrChannelClosed;
      sErr = pCh->bDead ? pCh->sErr
             : m_bDead  ? m_sDeadWhy
                        : CStr("SSH: channel closed for sending");
      return false;
    }
    // The subtraction cannot wrap: the wait ended with `OutSize()` below `kMaxQueued`, or with a
    // dead or missing channel, which was turned away above.
    size_t n = std::min(nSize, kMaxQueued - pCh->OutSize());
    if (pCh->nOutAt > 0 && pCh->nOutAt == pCh->out.size()) {
      pCh->out.clear();
      pCh->nOutAt = 0;
    }
    pCh->out.append(p, n);
    p += n;
    nSize -= n;
    Wake();
  }
  return true;
}

// Waits until libssh has accepted all queued bytes, which does not mean that the peer has read
// them.
bool SSHMultiConnection::FlushChannelData(int nChannel, TavTermErr& err, CStr& sErr) {
  std::unique_lock<std::mutex> lock(m_mx);
  if (Find(nChannel, err, sErr) == nullptr) return false;
  Wake();
  bool bOk = WaitUntil(lock, [&] {
    auto it = m_channels.find(nChannel);
    return it == m_channels.end() || it->second->bDead || m_bDead || it->second->OutSize() == 0;
  });
  CChannel* pCh = Find(nChannel, err, sErr);
  if (pCh == nullptr) return false;
  if (pCh->bDead || m_bDead) {
    err = kSSHErrChannelClosed;
    sErr = pCh->bDead ? pCh->sErr : m_sDeadWhy;
    return false;
  }
  if (!bOk) {
    err = TavTErr_Timeout;
    sErr = "SSH: the channel's data did not go out in time";
    return false;
  }
  return true;
}

// Never waits. True with `nReceived` 0 means nothing has come yet; the end or a failure is
// reported only after all buffered bytes were taken.
bool SSHMultiConnection::ReceiveChannelDataNow(int nChannel, void* pBuf, size_t nSize,
                                               size_t& nReceived, TavTermErr& err, CStr& sErr) {
  std::lock_guard<std::mutex> lock(m_mx);
  nReceived = 0;
  CChannel* pCh = Find(nChannel, err, sErr);
  if (pCh == nullptr) return false;
  if (pCh->InSize() > 0) {
    // The I/O thread stops reading at `kMaxQueued`, so a take from a full buffer wakes it to
    // resume at once and not after its poll runs out.
    bool bWasFull = pCh->InSize() >= kMaxQueued;
    nReceived = std::min(nSize, pCh->InSize());
    memcpy(pBuf, pCh->in.data() + pCh->nInAt, nReceived);
    pCh->nInAt += nReceived;
    if (pCh->nInAt == pCh->in.size()) {
      pCh->in.clear();
      pCh->nInAt = 0;
    }
    // After the end or a failure the channel stays readable, so the event stays raised and a
    // poller does not miss it.
    if (!pCh->Readable()) pCh->Unsignal();
    if (bWasFull) Wake();
    return true;
  }
  if (pCh->bDead || pCh->bEof) {
    err = kSSHErrChannelClosed;
    sErr = pCh->bDead ? pCh->sErr : CStr("channel closed");
    return false;
  }
  return true;
}

// Only waits here; the lock must be released before `ReceiveChannelDataNow`, which takes it again.
// Losing the connection ends the wait too, because the I/O thread then marks the channels dead.
bool SSHMultiConnection::ReceiveChannelData(int nChannel, void* pBuf, size_t nSize,
                                            size_t& nReceived, TavTermErr& err, CStr& sErr) {
  {
    std::unique_lock<std::mutex> lock(m_mx);
    if (Find(nChannel, err, sErr) == nullptr) return false;
    if (!WaitUntil(lock, [&] {
          auto it = m_channels.find(nChannel);
          return it == m_channels.end() || it->second->Readable();
        })) {
      nReceived = 0;
      err = TavTErr_Timeout;
      sErr = "SSH: nothing received in time";
      return false;
    }
  }
  return ReceiveChannelDataNow(nChannel, pBuf, nSize, nReceived, err, sErr);
}

// The descriptor stays the channel's: callers may poll it but must not close it, nor read it,
// which would clear the signal. -1 for an unknown channel.
int SSHMultiConnection::ChannelEventFd(int nChannel) {
  std::lock_guard<std::mutex> lock(m_mx);
  auto it = m_channels.find(nChannel);
  return it == m_channels.end() ? -1 : it->second->fdEvent;
}

// Only sets a wish: the I/O thread sends EOF after the queued data, and from now on
// `SendChannelData` refuses more.
bool SSHMultiConnection::SendEof(int nChannel, TavTermErr& err, CStr& sErr) {
  std::lock_guard<std::mutex> lock(m_mx);
  CChannel* pCh = Find(nChannel, err, sErr);
  if (pCh == nullptr) return false;
  pCh->bEofWanted = true;
  Wake();
  return true;
}

// Returns at once. The I/O thread first sends what is queued, unless the channel is dead, then
// frees it; for other calls through `Find` it is gone immediately. An unknown number is ignored.
void SSHMultiConnection::CloseChannel(int nChannel) {
  std::lock_guard<std::mutex> lock(m_mx);
  auto it = m_channels.find(nChannel);
  if (it == m_channels.end()) return;
  it->second->bCloseWanted = true;
  m_cv.notify_all();
  Wake();
}

int SSHMultiConnection::ExitStatus(int nChannel) {
  // The status comes after the data's end and before the channel closes;
  // the I/O thread takes it off the socket meanwhile.
  auto tEnd = std::chrono::steady_clock::now() +
              std::chrono::milliseconds(m_nTimeoutMs > 0 ? m_nTimeoutMs : 60000);
  std::unique_lock<std::mutex> lock(m_mx);
  for (;;) {
    auto it = m_channels.find(nChannel);
    // -1 stands for a missing channel as well as for a status that did not come.
    if (it == m_channels.end() || it->second->p == nullptr) return -1;
    int n = ssh_channel_get_exit_status(it->second->p);
    if (n != -1 || m_bDead || ssh_channel_is_closed(it->second->p) ||
        std::chrono::steady_clock::now() > tEnd) {
      return n;
    }
    // Releases the lock so that the I/O thread can read the status. The wait is kept to 20 ms
    // because a status arriving alone does not notify `m_cv`.
    m_cv.wait_for(lock, std::chrono::milliseconds(20));
  }
}

// One pass over a channel under the lock: send, read, notice the end.
// True when something changed for its waiters.
bool SSHMultiConnection::Pass(CChannel& ch, char* pBuf, size_t nBuf) {
  if (ch.bDead) return false;
  bool bChanged = false;
  while (ch.OutSize() > 0) {
    // At most 32768 bytes per write: 100000 queued bytes go as three full pieces and one of 1696,
    // if libssh takes each whole.
    size_t n = std::min<size_t>(ch.OutSize(), 32768);
    int rc = ssh_channel_write(ch.p, ch.out.data() + ch.nOutAt, static_cast<uint32_t>(n));
    if (rc < 0) {
      ch.bDead = true;
      ch.sErr.Format("SSH: sending failed: %s", ssh_get_error(m_pSession));
      return true;
    }
    // Nothing was taken for now; the rest stays queued for a later pass.
    if (rc == 0) break;
    ch.nOutAt += static_cast<size_t>(rc);
    bChanged = true;
  }
  if (ch.OutSize() == 0 && ch.nOutAt > 0) {
    ch.out.clear();
    ch.nOutAt = 0;
  }
  // EOF goes out once, and only behind the last queued byte, as the peer takes no data after it. A
  // wanted close sends it too.
  if ((ch.bEofWanted || ch.bCloseWanted) && ch.OutSize() == 0 && !ch.bEofSent) {
    ssh_channel_send_eof(ch.p);
    ch.bEofSent = true;
  }
  bool bRead = false;
  // Stream 0 is standard output and 1 standard error; both end up in the same `in`, so receivers
  // cannot tell them apart.
  for (int nStream = 0; nStream < 2; nStream++) {
    // The limit is tested before each read, so `in` can pass `kMaxQueued` by up to `nBuf` - 1
    // bytes.
    while (!ch.bEof && ch.InSize() < kMaxQueued) {
      int rc = ssh_channel_read_nonblocking(ch.p, pBuf, static_cast<uint32_t>(nBuf), nStream);
      if (rc > 0) {
        if (ch.nInAt > 0 && ch.nInAt == ch.in.size()) {
          ch.in.clear();
          ch.nInAt = 0;
        }
        ch.in.append(pBuf, static_cast<size_t>(rc));
        bRead = true;
        continue;
      }
      // SSH_EOF is negative as well, so it must be tested before the error case, or a normal end
      // would mark the channel as failed.
      if (rc == SSH_EOF) break;
      if (rc < 0) {
        ch.bDead = true;
        ch.sErr.Format("SSH: receiving failed: %s", ssh_get_error(m_pSession));
        ch.Signal();
        return true;
      }
      break;
    }
  }
  if (ch.InSize() >= kMaxQueued) ssh_channel_poll(ch.p, 0);  // keep taking packets off the socket
  // The end counts only when both streams have nothing left in libssh. With a full `in` there may
  // be unread bytes, so the decision waits for a later pass.
  if (!ch.bEof && ch.InSize() < kMaxQueued &&
      (ssh_channel_is_eof(ch.p) || ssh_channel_is_closed(ch.p)) && ssh_channel_poll(ch.p, 0) <= 0 &&
      ssh_channel_poll(ch.p, 1) <= 0) {
    ch.bEof = true;
    bRead = true;
  }
  if (bRead) ch.Signal();
  return bChanged || bRead;
}

// Each round works through all channels under the lock, then sleeps in `poll` without it, so that
// callers get their turn.
void SSHMultiConnection::IoThread() {
  std::vector<char> buf(65536);
  while (!m_bStop) {
    bool bWantWrite = false;
    {
      std::lock_guard<std::mutex> lock(m_mx);
      bool bChanged = false;
      // Timeout 0, since the lock is held here; the real waiting is done by the `poll` below.
      if (m_pEvent != nullptr) ssh_event_dopoll(m_pEvent, 0);
      for (auto it = m_channels.begin(); it != m_channels.end();) {
        CChannel& ch = *it->second;
        bChanged |= Pass(ch, buf.data(), buf.size());
        if (ch.bCloseWanted && (ch.OutSize() == 0 || ch.bDead)) {
          ssh_channel_close(ch.p);
          ssh_channel_free(ch.p);
          if (ch.fdEvent >= 0) close(ch.fdEvent);
          it = m_channels.erase(it);
          bChanged = true;
          continue;
        }
        ++it;
      }
      // Tested after the channels' pass, so bytes that libssh already held are in `in` and can
      // still be received after the loss.
      if (!m_bDead && !ssh_is_connected(m_pSession)) {
        m_bDead = true;
        m_sDeadWhy.Format("SSH: the connection closed: %s", ssh_get_error(m_pSession));
        for (auto& [n, pCh] : m_channels) {
          if (!pCh->bDead) {
            pCh->bDead = true;
            pCh->sErr = m_sDeadWhy;
          }
          pCh->Signal();
        }
        bChanged = true;
      }
      if (bChanged) m_cv.notify_all();
      // Nothing more can be sent or read, so the thread ends; channels left in the map are freed
      // by the destructor.
      if (m_bDead) {
        m_cv.notify_all();
        break;
      }
      // POLLOUT is asked for only while output is pending; a socket is nearly always writable, and
      // `poll` would otherwise return at once each round.
      bWantWrite = (ssh_get_poll_flags(m_pSession) & SSH_WRITE_PENDING) != 0;
    }
    pollfd pfd[2] = {
        {ssh_get_fd(m_pSession), static_cast<short>(POLLIN | (bWantWrite ? POLLOUT : 0)), 0},
        {m_fdWake, POLLIN, 0}};
    // `Wake` cuts this sleep short; without it, new work would be picked up after 200 ms at the
    // latest.
    poll(pfd, 2, 200);
    // One read clears any number of wake-ups, which the next round serves together. Left unread,
    // they would make each `poll` return immediately.
    if (pfd[1].revents & POLLIN) {
      uint64_t n;
      (void)!read(m_fdWake, &n, sizeof n);
    }
  }
}
