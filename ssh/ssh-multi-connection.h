// ssh-multi-connection.h: `SSHMultiConnection`, the channels of one
// connected `SSHTransportImpl`, used from any number of threads at once:
// shell sessions with a pseudo-terminal, commands, and direct-tcpip
// tunnels to a host and port the server reaches.
//
//   SSHMultiConnection conn(&transport);
//   int nCh = 0;
//   if (!conn.OpenShell("xterm", 80, 24, nCh, err, sErr)) ...
//   conn.SendChannelData(nCh, "ls\r", 3, err, sErr);
//   conn.FlushChannelData(nCh, err, sErr);
//   size_t n = 0;
//   conn.ReceiveChannelData(nCh, buf, sizeof buf, n, err, sErr);  // 15: time-out, 14: closed
//   conn.WindowChange(nCh, 120, 40, err, sErr);
//   conn.CloseChannel(nCh);
//
// One I/O thread of its own owns the session (switched to non-blocking):
// it sends what `SendChannelData` queued as the channel's window allows
// and reads what arrives into each channel's receive buffer. Both are
// bounded (1 MiB each), so a slow reader holds its sender back through
// the SSH window instead of filling memory; a sender whose queue is full
// waits. Requests and channel opens run on the caller's thread, taking
// turns with the I/O thread on the session.
//
// Channel numbers are this object's own (from 1). A channel whose peer
// sent EOF still gives its buffered bytes; after them `ReceiveChannelData`
// fails with kind 14 "channel closed", as it does when the connection
// broke (the text then says why). Waits end with kind 15 after the
// transport's time-out (none when it is 0).
//
// Thread-safety: every operation from any thread; the destructor from the
// owner once no other thread uses the object. The transport must outlive
// it and is not used by anything else meanwhile.
#pragma once

#include <libssh/libssh.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "ssh/ssh-storage.h"
#include "ssh/ssh-transport.h"

// The error kind of a closed channel or connection.
inline constexpr TavErrType kSSHErrChannelClosed = static_cast<TavErrType>(14);

class SSHMultiConnection {
 public:
  using CStr = TAV::CStringT<char>;

  static constexpr size_t kMaxQueued = 1 << 20;  // per direction and channel

  explicit SSHMultiConnection(SSHTransportImpl* pTransport);
  ~SSHMultiConnection();
  SSHMultiConnection(const SSHMultiConnection&) = delete;
  SSHMultiConnection& operator=(const SSHMultiConnection&) = delete;

  // Opens a channel of type "session" (the only type opened without
  // further data; "direct-tcpip" has `OpenDirectTcpip`). The window and
  // packet sizes are libssh's own; the arguments are accepted for the
  // callers that name them.
  bool OpenChannel(const CStr& sType, uint32_t nWindow, uint32_t nMaxPacket, int& nChannel,
                   TavTermErr& err, CStr& sErr);
  // A channel to `sHost`:`nPort` as the server resolves and reaches it;
  // the originator is what the server is told the connection comes from.
  bool OpenDirectTcpip(const CStr& sHost, int nPort, const CStr& sOriginHost, int nOriginPort,
                       int& nChannel, TavTermErr& err, CStr& sErr);
  // A session channel with a pseudo-terminal of `sTermType` and size,
  // running the user's shell.
  bool OpenShell(const CStr& sTermType, int nColumns, int nRows, int& nChannel, TavTermErr& err,
                 CStr& sErr);
  // The session requests by their wire names with their wire data:
  // "pty-req" (term, columns, rows, pixel width and height, modes: the
  // modes are not passed on), "shell", "exec" (command), "subsystem"
  // (name), "env" (name, value), "window-change" (columns, rows, pixel
  // width and height). Others: kind 6 "Unsupported channel request". A
  // request refused by the server fails with kind 6. The reply is always
  // awaited where the request has one (`bWantReply` is the callers').
  bool ChannelSpecificRequest(int nChannel, const CStr& sName, SSHStorage& data, bool bWantReply,
                              TavTermErr& err, CStr& sErr);
  bool WindowChange(int nChannel, int nColumns, int nRows, TavTermErr& err, CStr& sErr);

  // Queues the bytes for sending; waits while the queue is full.
  bool SendChannelData(int nChannel, const void* pData, size_t nSize, TavTermErr& err, CStr& sErr);
  // Waits until every queued byte was handed to the connection.
  bool FlushChannelData(int nChannel, TavTermErr& err, CStr& sErr);
  // Up to `nSize` bytes, waiting for the first; see the file comment.
  bool ReceiveChannelData(int nChannel, void* pBuf, size_t nSize, size_t& nReceived,
                          TavTermErr& err, CStr& sErr);
  // The same without waiting: `nReceived` 0 when nothing is there.
  bool ReceiveChannelDataNow(int nChannel, void* pBuf, size_t nSize, size_t& nReceived,
                             TavTermErr& err, CStr& sErr);
  // A descriptor that is readable while the channel has bytes, EOF or an
  // error to report (for poll loops such as tunnels); -1 for no channel.
  int ChannelEventFd(int nChannel);
  // Sends EOF once the queued bytes are out (the peer's reading ends).
  bool SendEof(int nChannel, TavTermErr& err, CStr& sErr);
  // Sends what is queued, then closes and forgets the channel.
  void CloseChannel(int nChannel);
  // The exit status the server reported for the channel's command,
  // waiting for it (up to the time-out) until the channel closes; -1 when
  // none came.
  int ExitStatus(int nChannel);
  // False once the connection broke.
  bool IsAlive();

 private:
  struct CChannel;
  CChannel* Find(int nChannel, TavTermErr& err, CStr& sErr);
  int AddChannel(ssh_channel p);
  // Runs `fn` under the session lock until it returns something other
  // than SSH_AGAIN (or the time-out passes); its result.
  int RunAgain(const std::function<int()>& fn);
  bool RequestResult(int rc, const char* pszWhat, TavTermErr& err, CStr& sErr);
  void Wake();
  void IoThread();
  bool Pass(CChannel& ch, char* pBuf, size_t nBuf);
  bool WaitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready);

  SSHTransportImpl* m_pTransport;
  ssh_session m_pSession;
  int m_nTimeoutMs;
  std::mutex m_mx;  // the session, the channel table and every buffer
  std::condition_variable m_cv;
  std::map<int, std::unique_ptr<CChannel>> m_channels;
  int m_nNextChannel = 1;
  bool m_bDead = false;
  CStr m_sDeadWhy;
  std::atomic<bool> m_bStop{false};
  int m_fdWake = -1;
  ssh_event m_pEvent = nullptr;  // takes packets off the socket when no channel reads
  std::thread m_thread;
};
