// tav-socket.h: `vSocket`, the buffered TCP stream socket of the whole
// system, with optional TLS.
//
// Every HTTP connection, transfer-protocol transport, SMB, SSH, SMTP, tunnel
// and server connection owns one. A `vSocket` holds the descriptor, the
// peer's name and address, the local address, the TLS connection when there
// is one, a receive and a send buffer (256 KiB each, made on first use),
// three time-outs, the owner thread, the stop and log callbacks, byte
// counters and an optional traffic recording.
//
//   vSocket s;
//   if (!s.ConnectSock("example.org", "", 80, "", false, false, 0, 0, 0, 0, nullptr, err, sErr))
//     return false;
//   if (!s.SendLine("HELLO", err, sErr)) return false;   // writes and flushes
//   bool bEnd = false;
//   TAV::CStringT<char> sLine;
//   if (!s.RecvLine(sLine, 32768, bEnd, err, sErr)) return false;
//
// Conventions. Fallible operations return true on success; on failure false
// with the error kind in `err` and a text in `sErr`. Socket failures read
// "[<action> <host>:<port>]: <text>" (TavSockSetError, tav-socket-base.h).
// Error kinds: `TavTErr_Network` (4) for failures a caller may retry,
// `TavTErr_Failure` (6) for bad arguments and states, 9 for a peer that
// breaks the protocol, `TavTErr_NoResources` (10) for no more descriptors,
// 11 when memory runs out, `TavTErr_Timeout` (15). A stop request of the
// callbacks (`cbShouldStop`) ends an operation with the callback's kind and
// text and leaves the connection open; every other failure of the network
// read, write or peek closes the connection (`DisconnectSilent`) before it
// returns.
//
// Time-outs are whole seconds (90 when 0 is given). The descriptor carries
// its send and receive time-outs (SO_SNDTIMEO, SO_RCVTIMEO), so one blocking
// read or write waits at most one time-out; a blocking send or receive
// retries until its time-out less one second has passed. Sends pass
// MSG_NOSIGNAL, so a peer that closed gives EPIPE, never SIGPIPE.
//
// Thread-safety. A socket belongs to one owner thread (`m_thread_id`),
// which alone connects, reads, writes and closes it (a TLS server
// connection's writer thread writes the descriptor on its behalf,
// tav-socket-send-behind.h; the owner waits for it before closing). Any other thread may
// only call `DisconnectAbort` (which shuts the connection down so that the
// owner's blocked call returns with an error; the owner then closes the
// descriptor, so its number is never reused under the owner's feet) and
// read `BytesReadyToReceive` and `GetReadyToReadBytes`. Closing and
// half-closing run under `m_sock_lock` ("vSocket"); sending and receiving
// take no lock. `DetachTo` requires that no other thread uses either object.
#pragma once

#include <netinet/in.h>
#include <openssl/types.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-io.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-thread.h"

// The TLS library's session type (declared by <openssl/ssl.h>).
typedef struct ssl_session_st SSL_SESSION;

// A local or peer address of either family: 28 bytes, room for IPv6.
union QzSockAddr {
  sockaddr sa;
  sockaddr_in in4;
  sockaddr_in6 in6;
};

// Sizes of the socket's buffers and limits of its reads.
inline constexpr int kTavSocketBufSize = 262144;          // each buffer, first use
inline constexpr int kTavSocketMaxLine = 32768;           // longest RecvLine
inline constexpr int64_t kTavSocketMaxBody = 1073741823;  // GetChunkByLength, TillTheEnd
inline constexpr int kTavSocketDefaultTimeout = 90;       // seconds
// Blocking sends and exact reads of at least this many bytes that find the
// buffer empty go between the kernel and the caller's memory directly.
inline constexpr uint32_t kTavSocketDirectMin = 32768;

class TavSSLserverParams;
class CSocketEvent;
class TavSendBehind;

class vSocket {
 public:
  // An unconnected socket with the defaults (the values `Init` sets).
  vSocket();
  // An abortive close; frees the TLS connection and both buffers.
  ~vSocket();
  vSocket(const vSocket&) = delete;
  vSocket& operator=(const vSocket&) = delete;

  // An abortive `DisconnectOnly`, then every field back to its initial
  // value: frees the TLS connection and both buffers, forgets (does not
  // free) the TLS context and the reuse session, ends replaying.
  void Init();

  // -------------------------------------------------------------------------
  // Connecting (tav-socket-connect.cpp)

  // Connects to `sHost` port `nPort` (0 is a soft assertion and becomes 80).
  // Starts the socket layer first; disconnects a connected socket; makes the
  // calling thread the owner. Resolves `sAltAddr` when not empty, else the
  // trimmed host (a dotted name that is not an address gets a final dot, so
  // no search domain is tried), IPv6 only when `SetAllowIPv6` allows it.
  // One address is tried once with `nConnectTimeout` (30 when 0); several
  // are tried in list order with `nConnectTimeout` (10 when 0) each, then
  // once more with three times that. A stop request or a full-stop error
  // kind (TavErrFullStop) between two addresses ends the connect at once.
  // `sBindAddr`, when not empty, is the dotted IPv4 source address: a
  // source address that does not parse or cannot be bound fails that
  // attempt (the connection never goes out from another address). On
  // success sets the send and receive time-outs (`nSendTimeout`,
  // `nRecvTimeout`, 90 when 0) and, when `bSSL`, switches to TLS as client
  // (until the TLS switch is wired in here, a TLS connect fails with kind 6
  // and the socket closed: it never goes on in the clear).
  // Failure: an unresolvable name ("cannot resolve %s: %s"; kind
  // `TavTerr_NotFound` when the name does not exist, `TavTErr_Network`
  // otherwise), "No records returned when resolving <name>" (kind 4), or
  // the last attempt's error; the socket is then closed.
  // Blocks for the resolver and the attempts. `pCallbacks` is not owned.
  bool ConnectSock(const TAV::CStringT<char>& sHost, const TAV::CStringT<char>& sAltAddr,
                   uint32_t nPort, const TAV::CStringT<char>& sBindAddr, bool bSSL,
                   bool bSkipCertCheck, uint32_t nSslFlags, int nConnectTimeout, int nSendTimeout,
                   int nRecvTimeout, ICopyCallbacks* pCallbacks, TavTermErr& err,
                   TAV::CStringT<char>& sErr);

  // `ConnectSock` up to `nAttempts` times in all (1 or less: once), only
  // while it fails with `TavTErr_Network`. Between attempts sleeps the
  // connect time-out (90 when 0) less the seconds the attempt took, in
  // stoppable 1-second steps; each attempt doubles the connect time-out (0
  // stays 0). Returns the last attempt's result and error.
  bool ConnectSockWithRetry(const TAV::CStringT<char>& sHost, const TAV::CStringT<char>& sAltAddr,
                            uint32_t nPort, const TAV::CStringT<char>& sBindAddr, bool bSSL,
                            bool bSkipCertCheck, uint32_t nSslFlags, int nAttempts,
                            int nConnectTimeout, int nSendTimeout, int nRecvTimeout,
                            ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);

  // One attempt to one address text ("[v6]", dotted IPv4 or bare IPv6),
  // waiting at most `nTimeout` seconds (non-blocking connect and poll). The
  // new descriptor stays in `m_sock` after a failure: the caller closes it.
  // Failures: "Bad IPv6 address: ...", "Bad IPv4 address: ...", "Badly
  // formatted IP address: ..." (kind 6), "Bad bind address: ..." (kind 6),
  // the socket errors "creating socket", "binding to <addr>", "connecting"
  // (ETIMEDOUT when the time-out passed), or the callback's stop.
  bool ConnectSockToIpAddr(const TAV::CStringT<char>& sAddr, uint32_t nPort,
                           const TAV::CStringT<char>& sBindAddr, int nTimeout,
                           ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);

  // -------------------------------------------------------------------------
  // Adopting, handing over and closing (tav-socket.cpp)

  // Adopts an accepted descriptor (owned from now on): connected unless
  // `hSock` is -1; the host name becomes the peer's bare address text; the
  // local address and port are read from the descriptor (failures logged);
  // sets both time-outs. Neither the owner nor the peer port is set.
  // REQUIRES: not connected (fatal assertion "!IsSockConnected()").
  void AttachToSocket(int hSock, const sockaddr* pPeerAddr, int nSendTimeout, int nRecvTimeout);

  // Moves the connection to `target` (which is `Init`-ed first) and makes
  // `owner` its owner: connected flag, descriptor, addresses, names, local
  // port, TLS flag, IPv6 permission, TLS connection and context, callbacks;
  // the target also gets the peer port and the byte counters. This socket
  // is left unconnected, without callbacks and with IPv6 not allowed.
  // Buffers, time-outs, modes, the client certificate and recording stay.
  // REQUIRES: no other thread uses either socket.
  void DetachTo(vSocket& target, TavThreadId owner);

  // Closes under the lock: stops recording, ends and frees the TLS
  // connection (a server connection first waits, outside the lock, until
  // its writer wrote what it was handed or gave up on a peer that took
  // nothing within the send time-out), and
  // closes the descriptor: `bAbortive` resets the
  // connection (linger 0); otherwise sends the end, waits up to 9 seconds
  // for the peer (storing 9 as the receive time-out), discards up to 256
  // bytes it sent, then closes. Other fields stay until `Init`.
  void DisconnectOnly(bool bAbortive);
  // An abortive close, then `Init`.
  void DisconnectSilent();
  // A graceful close, then `Init`.
  void DisconnectNice();
  // Closes the connection from any thread, logging `pszReason`. From the
  // owner it closes abortively. From any other thread, and when no owner
  // is set (an adopted descriptor not yet handed over), it only shuts the
  // connection down both ways and marks it aborted: the blocked or next
  // read, write or peek fails with the socket error ECONNABORTED and closes
  // the descriptor (as does `Init` or the destructor).
  void DisconnectAbort(const char* pszReason);
  // Forgets the descriptor without closing it (it was handed elsewhere).
  void InvalidateSocketDescriptor();

  // -------------------------------------------------------------------------
  // Descriptor options (tav-socket.cpp)

  // Stores both time-outs and sets on the descriptor keep-alive, TCP_NODELAY
  // and both time-outs; results are ignored (no descriptor: only stored).
  void SetSendRecvTimeout(int nSendTimeout, int nRecvTimeout);
  void SetSendRecvTimeout(int nTimeout) { SetSendRecvTimeout(nTimeout, nTimeout); }
  // Stores the receive time-out and sets it on the descriptor.
  void SetRecvTimeout(int nRecvTimeout);
  // Switches the descriptor to blocking or non-blocking mode; with TLS also
  // the TLS connection's retry and partial-write modes. Failures: socket
  // errors "getting socket flags", "setting socket flags".
  bool SetSocketBlocking(bool bBlocking, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Sets the kernel send buffer, then TCP_NODELAY to `bNoDelay`. Failures:
  // "setting SO_SNDBUF option", "setting TCP_NODELAY option".
  bool SetSocketSendBufferSize(uint32_t nSize, bool bNoDelay, TavTermErr& err,
                               TAV::CStringT<char>& sErr);
  // Reads the kernel send buffer size. Failure: "getting SO_SNDBUF option".
  bool GetSocketSendBufferSize(uint32_t& nSize, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Sets the kernel receive buffer size. Failure: "setting SO_RCVBUF option".
  bool SetSocketRecvBufferSize(uint32_t nSize, TavTermErr& err, TAV::CStringT<char>& sErr);

  // Resize (keeping the content) or allocate a buffer of `nSize` bytes; an
  // existing buffer of that size is left alone; 0 or less frees it and
  // zeroes its counters. A failed allocation leaves the buffer absent; the
  // operations that need it then fail with kind 11.
  void AllocateRecvBuffer(int nSize);
  void AllocateSendBuffer(int nSize);

  // -------------------------------------------------------------------------
  // Names and addresses (tav-socket.cpp)

  bool IsSockConnected() const { return m_connected; }
  int GetSocketDescriptor() const { return m_sock; }
  // "%s:%d" of the host name and the peer port: the description in errors.
  TAV::CStringT<char> GetDescr() const;
  // The local address as bare text.
  TAV::CStringT<char> GetOurHostName() const;
  // The descriptor's local address into `addr` (cleared first). Failure:
  // socket error "getting sockname".
  bool GetSockName(QzSockAddr& addr, TavTermErr& err, TAV::CStringT<char>& sErr);
  // The socket error of the descriptor's pending error (SO_ERROR); "Unknown
  // socket error" (kind 6) when none is pending.
  void SetupSockError(const char* pszAction, const char* pszDescr, TavTermErr& err,
                      TAV::CStringT<char>& sErr);

  const TAV::CStringT<char>& GetHostName() const { return m_host_name; }
  void SetHostName(const TAV::CStringT<char>& sHost) { m_host_name = sHost; }
  uint32_t GetExtPort() const { return m_ext_port; }
  const TAV::CStringT<char>& GetIPaddr() const { return m_ip_addr; }
  uint32_t GetOurPort() const { return m_our_port; }
  // Nothing in the socket layer fills it: a zeroed record unless a caller did.
  const sockaddr* GetSockAddr() const { return &m_peer_addr; }
  void SetAllowIPv6(bool bAllow) { m_allow_ipv6 = bAllow; }
  void SetCallbacks(ICopyCallbacks* pCallbacks) { m_callbacks = pCallbacks; }
  bool GetSSLflag() const { return m_bSSL; }
  // Whether `DisconnectAbort` came from another thread since the last
  // connect or `Init`.
  bool WasAborted() const { return m_aborted.load(std::memory_order_acquire); }

  // -------------------------------------------------------------------------
  // Sending (tav-socket-send.cpp). Owner thread only.

  // Appends `nCount` bytes to the send buffer. Blocking mode: writes whole
  // buffers as they fill. Non-blocking mode (`m_nonblocking_send`): writes
  // what the kernel takes now and grows the buffer for the rest.
  // Failure: the write's error; kind 11 when the buffer cannot be made.
  bool SendBuf(const void* pData, uint32_t nCount, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool SendByte(unsigned char ch, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool SendString(const TAV::CStringT<char>& str, TavTermErr& err, TAV::CStringT<char>& sErr);
  // The text, "\r\n", then `Flush`.
  bool SendLine(const TAV::CStringT<char>& str, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Blocking mode: writes the whole buffer. Non-blocking mode: one
  // non-blocking write; success also when bytes stay unsent.
  bool Flush(TavTermErr& err, TAV::CStringT<char>& sErr);
  // Non-blocking mode only (else kind 6, "NonBlockFlush does not supported
  // in blocking mode"): one non-blocking write of the unsent bytes;
  // `bFlushed` when nothing is left, else `bWantRead`/`bWantWrite` tell
  // what to wait for.
  bool NonBlockFlush(bool& bWantRead, bool& bWantWrite, bool& bFlushed, TavTermErr& err,
                     TAV::CStringT<char>& sErr);
  bool IsFlushed() const { return m_send_buf_ix == m_send_buf_start; }

  // The physical write of `nCount` (> 0, fatal assertion "len>0") bytes,
  // plain or through TLS. Blocking: writes all, retrying would-block until
  // the send time-out less one second has passed. Non-blocking: writes what
  // the kernel takes; `nWritten` is the count, `bWantWrite` (or with TLS
  // `bWantRead`) tells what to wait for. A failure closes the connection;
  // after an earlier would-block in the same call the text is the earlier
  // text + ", then " + the last one.
  bool PhysSendBuf(const void* pData, uint32_t nCount, bool bBlocking, bool& bWantRead,
                   bool& bWantWrite, uint32_t& nWritten, TavTermErr& err,
                   TAV::CStringT<char>& sErr);

  // -------------------------------------------------------------------------
  // Receiving (tav-socket-recv.cpp). Owner thread only.

  // One byte, refilling the buffer with one blocking read when it is used
  // up. End of stream: success with `bEnd`.
  bool RecvByte(unsigned char& ch, bool& bEnd, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Exactly `nCount` bytes; end of stream fails with "Premature EOF.
  // Received %d bytes out of %d" (kind 4). After a failure `pBuf` holds the
  // bytes received and a zero byte after them (when within `nCount`).
  bool RecvBuf(void* pBuf, uint32_t nCount, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Up to `nMax` bytes, as soon as any are there: the buffered bytes when
  // the buffer holds some, else one blocking read, straight into `pBuf`
  // when `nMax` is at least `kTavSocketDirectMin` (no copy), else through
  // the buffer. Never consumes a byte past `nMax` from the connection:
  // bytes a refill brings beyond it stay buffered for the next read. `nGot`
  // 0 with `bEnd` at end of stream; `nMax` 0 returns at once. Failure: the
  // read's error (closing as every failed read does); kind 11 when the
  // buffer cannot be made.
  bool RecvSome(void* pBuf, uint32_t nMax, uint32_t& nGot, bool& bEnd, TavTermErr& err,
                TAV::CStringT<char>& sErr);
  // `RecvSome` for a reader that knows how many bytes are its own (a body
  // of known length or the rest of a chunk): once the buffer is used up,
  // the one blocking read goes straight into `pBuf` whatever `nMax` is, so
  // every byte is copied once. Never reads past `nMax`.
  bool RecvSomeDirect(void* pBuf, uint32_t nMax, uint32_t& nGot, bool& bEnd, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
  // The unconsumed bytes of the receive buffer, for readers that scan them
  // in place: when none are left, the buffer is refilled with one blocking
  // read first. `pData` and `nAvail` stay valid until the next receiving
  // call; `ConsumeBuffered` takes bytes off the front. End of stream:
  // success with `bEnd` and `nAvail` 0. Failures are the read's.
  bool RecvView(const unsigned char*& pData, uint32_t& nAvail, bool& bEnd, TavTermErr& err,
                TAV::CStringT<char>& sErr);
  // Takes `nCount` (at most the buffered count) bytes off the buffer.
  void ConsumeBuffered(uint32_t nCount);
  // Reads and drops exactly `nCount` bytes (any size) through the receive
  // buffer, allocating nothing. End of stream first: "socket closed while
  // skipping %lld bytes" (kind 4); receive failures are prefixed
  // "skipping body: ".
  bool SkipBytes(int64_t nCount, TavTermErr& err, TAV::CStringT<char>& sErr);
  // One line without its line feed and trailing carriage returns, at most
  // `nMaxLen` (never more than 32768) characters, else "line too long: " +
  // the printable first 128 characters + "..." (kind 9). End of stream:
  // success with the partial line and `bEnd`. Receive failures are
  // prefixed "receiving line: ".
  bool RecvLine(TAV::CStringT<char>& sLine, int nMaxLen, bool& bEnd, TavTermErr& err,
                TAV::CStringT<char>& sErr);
  // `RecvLine` that also tells how many carriage returns stood before the
  // line feed (`nCRs`, 0 for a bare line feed or at end of stream), for
  // readers that insist on CR LF.
  bool RecvLine(TAV::CStringT<char>& sLine, int nMaxLen, bool& bEnd, int& nCRs, TavTermErr& err,
                TAV::CStringT<char>& sErr);
  // Appends everything until the peer closes. Failures: "getting tail: " +
  // the receive error (what came is appended), "TillTheEnd too long: %d"
  // (kind 6) past 1073741823 characters.
  bool RecvBufTillTheEnd(TAV::CStringT<char>& str, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Exactly `nLength` bytes into `str` (replacing it), read straight into
  // the string. The string grows as the bytes come (from 1 MiB, doubling),
  // so a length announced by a peer claims no memory its bytes have not
  // filled yet. Failures: "chunk too long: %lld" (kind 6) outside 0 to
  // 1073741823; "receiving body: " + the read error (`str` keeps what
  // came); "socket closed while receiving message body" (kind 4).
  bool GetChunkByLength(int64_t nLength, TAV::CStringT<char>& str, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
  // Writes the next `nSize` bytes to a new file at `sPath` (rw-r--r--);
  // `nReceived` counts them. End of stream first: "Downloaded %lld bytes
  // which is less than expected %lld bytes" (kind 4), the partial file
  // stays. File errors are the file layer's.
  bool ReceiveFile(const TAV::CStringT<char>& sPath, int64_t nSize, int64_t& nReceived,
                   TavTermErr& err, TAV::CStringT<char>& sErr);
  // Discards the buffered bytes.
  void DropRecvBuf();
  // Buffered bytes not yet taken. Any thread.
  uint32_t BytesReadyToReceive() const;
  // Buffered bytes, or when none the bytes the TLS layer holds decrypted;
  // 1 when it holds only records not yet decrypted (a client connection
  // reads ahead) that may make up a whole record, so a wait never polls the
  // kernel for bytes the TLS layer has already taken off it. Any thread for
  // the plain count.
  int GetReadyToReadBytes() const;
  // Whether the TLS layer holds bytes a read would take without the kernel
  // (decrypted, or read ahead and not known to be part of a record only).
  // A wait for readability must ask this before it polls the descriptor.
  bool TlsHoldsBytes() const;
  // Whether a read would find bytes now (buffered, or the descriptor
  // readable). False with "no bytes" (kind 6) when nothing waits.
  bool HasBytesToRead(TavTermErr& err, TAV::CStringT<char>& sErr);

  // The physical read of up to `nSize` bytes, plain or through TLS.
  // Blocking: waits (retrying would-block until the receive time-out less
  // one second has passed). Non-blocking: `bWantRead`/`bWantWrite` when
  // nothing can be read now. `bEnd` at end of stream (success). The first
  // bytes of a connection switch the receive time-out to
  // `m_recv_timeout_after_data` when that is not 0.
  bool PhysRecvBuf(void* pBuf, uint32_t nSize, uint32_t& nReceived, bool& bEnd, bool bBlocking,
                   bool& bWantRead, bool& bWantWrite, TavTermErr& err, TAV::CStringT<char>& sErr);

  // Peeking and half-closing (tav-socket-peek.cpp). Owner thread only.

  // Looks at incoming bytes in the kernel without consuming them: waits
  // (in poll slices, asking the stop query) until at least one byte is
  // there, then copies up to `nSize` of them; `nPeeked` tells how many, and
  // when fewer than `nSize` a zero byte follows them. Never writes past
  // `nSize` bytes. Failures: "Connection closed" (kind 4) when the peer
  // closed first; socket error "peeking data", also after the receive
  // time-out less one second (ETIMEDOUT); both close the connection.
  bool PeekBuf(void* pBuf, uint32_t nSize, uint32_t& nPeeked, TavTermErr& err,
               TAV::CStringT<char>& sErr);
  bool PeekBuf(void* pBuf, uint32_t nSize, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Non-blocking look at the byte `nOffset` past the first unconsumed one.
  // Without `bReadable` and the byte not buffered: `bWantRead`. With it:
  // one non-blocking read (`bReadable` becomes whether bytes came). REQUIRES:
  // `nOffset` at most the buffered count (fatal assertion "ix <=
  // m_recv_buf_len").
  bool PeekByte(uint32_t nOffset, unsigned char& ch, bool& bEnd, bool& bReadable, bool& bWantRead,
                bool& bWantWrite, TavTermErr& err, TAV::CStringT<char>& sErr);
  // The same for `nCount` bytes at `nOffset`: `nAvailable` of them are
  // buffered; `bWantRead` when short.
  bool PeekBuffer(uint32_t nOffset, uint32_t nCount, uint32_t& nAvailable, bool& bEnd,
                  bool& bReadable, bool& bWantRead, bool& bWantWrite, TavTermErr& err,
                  TAV::CStringT<char>& sErr);

  // Ends the sending direction (TLS: sends the close alert, waiting up to
  // `nTimeout` seconds). Failures: "bad timeout %d", "bad socket
  // descriptor" (kind 6), socket error "ShutdownSend", TLS errors.
  bool ShutdownSend(int nTimeout, TavTermErr& err, TAV::CStringT<char>& sErr);

  // -------------------------------------------------------------------------
  // Waits (tav-socket-wait.cpp). Owner thread only; the event may be
  // signalled from any thread. Both look at the bytes already buffered
  // (and those the TLS layer holds decrypted) before they poll.

  // Waits on this socket and, when given, on `pEvent`'s wait end, in
  // slices of 2 seconds, asking the stop query (`m_callbacks`) before and
  // after each slice; without a time-out it waits until something is
  // ready or a stop is asked. `nTimeoutMs` (the second form; negative: no
  // limit) bounds the whole wait. Returns true with `bCanRead` /
  // `bCanWrite` for the readiness found (buffered bytes count as readable
  // at once, without polling); true with both false and the error pair
  // cleared when the event fired (the event is not reset: its owner does
  // that). False: kind 6 "Wrong select with want read and want write both
  // false" (nothing wanted and no event), kind 6 "cannot select: socket is
  // not connected" (no descriptor), kind 4 "error on pEvent socket", the
  // socket's pending error ("SelectSock error"; "Unknown socket error",
  // kind 6, when none is pending, as after a hang-up while only the event
  // was wanted), the poll's failure, the stop query's error, or kind 15
  // "timeout" when `nTimeoutMs` passed with nothing ready.
  bool SelectWithEvent(bool bWantRead, bool bWantWrite, bool& bCanRead, bool& bCanWrite,
                       CSocketEvent* pEvent, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool SelectWithEvent(bool bWantRead, bool bWantWrite, bool& bCanRead, bool& bCanWrite,
                       CSocketEvent* pEvent, int nTimeoutMs, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
  // The same for a reader that has looked at every byte of the socket's
  // own buffer already and needs more (a peek that stopped short): those
  // bytes do not make the socket readable, only the TLS layer's bytes and
  // the kernel's do. On a non-blocking socket this is what keeps such a
  // reader from spinning on a buffer it cannot use yet.
  bool SelectForMoreWithEvent(bool bWantRead, bool bWantWrite, bool& bCanRead, bool& bCanWrite,
                              CSocketEvent* pEvent, int nTimeoutMs, TavTermErr& err,
                              TAV::CStringT<char>& sErr);

  // One wait of at most `nTimeoutSec` seconds on two sockets for relaying.
  // `pWant` and `pReady` are four flags: client read, client write, server
  // read, server write. Buffered bytes on a wanted read side are ready at
  // once. True with the ready flags set; true with none set and kind 15
  // "timeout" left in the error pair when the time passed. False: kind 6
  // "cannot select: socket_client is not connected" (or socket_server),
  // the stop query of `pCallbacks`, the pending error of a socket in error
  // ("Select2ReadWrite socket_client error" / "... socket_server error"),
  // or the poll's failure.
  static bool Select2ReadWrite(vSocket& client, vSocket& server, const bool* pWant, int nTimeoutSec,
                               bool* pReady, ICopyCallbacks* pCallbacks, TavTermErr& err,
                               TAV::CStringT<char>& sErr);

  // Whether bytes wait in the send buffer (non-blocking mode: not yet
  // taken by the kernel).
  bool HasUnsentBytes() const { return m_send_buf_ix > m_send_buf_start; }

  // -------------------------------------------------------------------------
  // Recording and replay (tav-socket-record.cpp)
  //
  // A recording is a text file: each line starts with ">:" (sent) or "<:"
  // (received) and holds the bytes as they passed, up to and with their own
  // line feed. When one direction cuts a line of the other, "<#=#>" and a
  // line feed end that line first.

  // Starts recording into a new file at `sPath` (truncated, rw-r--r--).
  bool StartRecording(const TAV::CStringT<char>& sPath, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Ends the recording (every close does); deletes it when fewer than 100
  // bytes were received on the connection. Always true.
  bool StopRecording();
  // From now on sends are compared with, and receives taken from, the
  // recording at `sPath`; the network is not touched. Ends with `Init`.
  bool StartReplaying(const TAV::CStringT<char>& sPath, TavTermErr& err, TAV::CStringT<char>& sErr);

  // -------------------------------------------------------------------------
  // TLS (defined with the TLS switch, tav-socket-tls.cpp; contracts there).

  bool SwitchClientToSecure(const TAV::CStringT<char>& sHost,
                            const TAV::CStringT<char>& sClientCert, uint32_t nFlags,
                            TavTermErr& err, TAV::CStringT<char>& sErr);
  bool SwitchClientToSecure(const TAV::CStringT<char>& sHost,
                            const TAV::CStringT<char>& sClientCert, TavTermErr& err,
                            TAV::CStringT<char>& sErr);
  bool SwitchServerToSecure(const TavSSLserverParams* pParams, TavTermErr& err,
                            TAV::CStringT<char>& sErr);
  TAV::CStringT<char> GetSSLSessionKey() const;
  bool ReuseSSLSession(const vSocket& other, TAV::CStringT<char>& sErr);
  TAV::CStringT<char> GetSSLMode() const;
  // A client TLS connection hands its records to a writer thread of its
  // own from now on (tav-socket-send-behind.h), so the kernel's send no
  // longer runs on the owner's thread. A non-blocking send then takes what
  // the writer has room for; a wait for writability waits for that room
  // (`SendWaitFd`). A failed write fails the connection at the next send,
  // flush or close; a close waits for the writer. True at once when the
  // connection has a writer; false with kind 6 when it is not TLS or no
  // writer can be made (the connection stays as it was).
  bool UseTlsWriter(TavTermErr& err, TAV::CStringT<char>& sErr);
  // The connection's own TLS writer, or null.
  TavSendBehind* TlsWriter() const;
  // What a wait for "a send can go on" polls: the writer's room descriptor
  // for reading (`bRead` true), or the socket for writing. With a writer
  // that has room now, -1 (no wait is needed).
  int SendWaitFd(bool& bRead) const;

  // -------------------------------------------------------------------------
  // The record. Fields are public: some callers set a mode directly
  // (`m_nonblocking_send`, `m_recv_timeout_after_data`); everything else
  // goes through the operations above.

  int m_sock = -1;                              // the descriptor; -1: none
  sockaddr m_peer_addr{};                       // 16 bytes; never filled here (GetSockAddr)
  uint32_t m_ext_port = 0;                      // peer port given to ConnectSock
  TAV::CStringT<char> m_host_name;              // peer host, or address text when attached
  TAV::CStringT<char> m_ip_addr;                // the address actually connected to
  QzSockAddr m_our_addr{};                      // local address (AttachToSocket)
  uint32_t m_our_port = 0;                      // local port (AttachToSocket)
  bool m_bSSL = false;                          // the connection is (to be) TLS
  bool m_allow_ipv6 = true;                     // the resolver may give IPv6 addresses
  SSL_CTX* m_pSSL_ctx = nullptr;                // TLS context in use; not owned
  SSL* m_pSSL_instance = nullptr;               // the TLS connection; owned
  bool m_tls_read_starved = false;              // the last TLS read wanted more from the kernel
  SSL_SESSION* m_pSSL_reuse_session = nullptr;  // session offered for reuse; not owned here
  unsigned char* m_recv_buf = nullptr;          // receive buffer (heap), or null
  int m_recv_buf_size = 0;                      // its capacity
  uint32_t m_recv_buf_len = 0;                  // bytes filled
  uint32_t m_recv_buf_ix = 0;                   // next byte to take
  std::atomic<int32_t> m_recv_ready{0};         // m_recv_buf_len - m_recv_buf_ix, for other threads
  unsigned char* m_send_buf = nullptr;          // send buffer (heap), or null
  uint32_t m_send_buf_start = 0;                // first unsent byte (non-blocking mode)
  uint32_t m_send_buf_ix = 0;                   // bytes filled
  int m_send_buf_size = 0;                      // its capacity
  QzAutoCriticalSection m_sock_lock{"vSocket"};   // closing and half-closing
  TavThreadId m_thread_id;                        // the owner thread; null: none
  ICopyCallbacks* m_callbacks = nullptr;          // stop and log callbacks; not owned
  bool m_connected = false;                       // a connection is established
  bool m_skip_cert_check = false;                 // the TLS switch skips certificate checks
  TAV::CStringT<char> m_client_cert;              // client certificate for the TLS switch
  bool m_nonblocking_send = false;                // the send buffer runs non-blocking
  int m_send_timeout = kTavSocketDefaultTimeout;  // seconds
  int m_recv_timeout = kTavSocketDefaultTimeout;  // seconds
  int m_recv_timeout_after_data = kTavSocketDefaultTimeout;  // after the first bytes; 0: no switch
  int64_t m_bytes_sent = 0;                                  // bytes written on this connection
  int64_t m_bytes_recv = 0;                                  // bytes read on this connection
  bool m_recording = false;                                  // traffic is being recorded
  bool m_record_recv_line = false;     // the current recording line holds received bytes
  bool m_replaying = false;            // traffic is replayed from a recording
  CTavFileBufIO m_record_file;         // the recording or replay file
  TAV::CStringT<char> m_record_path;   // path of the recording
  uint32_t m_record_col = 0;           // bytes on the current recording line
  std::atomic<bool> m_aborted{false};  // DisconnectAbort came from another thread

 private:
  bool ConnectToResolved(const TAV::CTavArray<TAV::CStringT<char>>& list, uint32_t nPort,
                         const TAV::CStringT<char>& sBindAddr, int nConnectTimeout,
                         ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool BindSource(const TAV::CStringT<char>& sBindAddr, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ConnectWithTimeout(const sockaddr* pAddr, socklen_t nLen, int nTimeout, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
  void CloseTls();
  void CloseDescriptor(bool bAbortive);
  bool AbortedFail(const char* pszAction, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool AskStop(TavTermErr& err, TAV::CStringT<char>& sErr);
  void CountReceived(const void* pData, uint32_t nCount);
  bool EnsureRecvBuf(const char* pszWho, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool RefillRecvBuf(bool& bEnd, TavTermErr& err, TAV::CStringT<char>& sErr);
  uint32_t TakeBuffered(void* pDest, uint32_t nMax);
  bool EnsureSendBuf(const char* pszWho, TavTermErr& err, TAV::CStringT<char>& sErr);
  void AccountNonBlockingWrite(uint32_t nWritten);
  bool WriteUnsentNonBlocking(TavTermErr& err, TAV::CStringT<char>& sErr);
  // Non-blocking send through the TLS writer of a piece of `nCount` bytes
  // without copying it into the send buffer; `bDone` false (nothing taken)
  // when the buffer still holds bytes or the writer lacks room.
  bool SendDirectToWriter(const unsigned char* p, uint32_t nCount, bool& bDone, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
  bool PhysSendPlain(const unsigned char* pData, uint32_t nCount, bool bBlocking, bool& bWantWrite,
                     uint32_t& nWritten, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool PhysSendTls(const unsigned char* pData, uint32_t nCount, bool bBlocking, bool& bWantRead,
                   bool& bWantWrite, uint32_t& nWritten, TavTermErr& err,
                   TAV::CStringT<char>& sErr);
  // Hands the records the connection's own writer holds on (no writer:
  // nothing to do); a short send may stay with the writer while the next
  // request is already buffered (see tav-socket-send.cpp). Failure (the
  // connection closed): the writer's failed write as the socket error "SSL
  // sending" (ETIMEDOUT when the kernel took nothing within the send
  // time-out less one second), kind 4.
  bool FlushTlsWrites(TavTermErr& err, TAV::CStringT<char>& sErr);
  // Waits until the connection's own writer wrote everything handed on.
  // False when a write failed.
  bool DrainTlsWrites();
  bool PhysRecvPlain(void* pBuf, uint32_t nSize, uint32_t& nReceived, bool& bEnd, bool bBlocking,
                     bool& bWantRead, TavTermErr& err, TAV::CStringT<char>& sErr);
  // The event wait; `bBufferCounts`: bytes in the socket's own buffer make
  // it readable.
  bool WaitWithEvent(bool bBufferCounts, bool bWantRead, bool bWantWrite, bool& bCanRead,
                     bool& bCanWrite, CSocketEvent* pEvent, int nTimeoutMs, TavTermErr& err,
                     TAV::CStringT<char>& sErr);
  bool PhysRecvTls(void* pBuf, uint32_t nSize, uint32_t& nReceived, bool& bEnd, bool bBlocking,
                   bool& bWantRead, bool& bWantWrite, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool PeekIntoBuffer(uint32_t nNeed, bool& bEnd, bool& bReadable, bool& bWantRead,
                      bool& bWantWrite, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ShutdownSendTls(int nTimeout, TavTermErr& err, TAV::CStringT<char>& sErr);
  void RecordBytes(bool bReceived, const void* pData, uint32_t nCount);
  bool ReplaySend(const void* pData, uint32_t nCount, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ReplayRecv(void* pBuf, uint32_t nSize, uint32_t& nReceived, bool& bEnd, TavTermErr& err,
                  TAV::CStringT<char>& sErr);
};

// Sleeps `nSeconds` in 1-second steps, asking the stop query of
// `pCallbacks` (may be null) after each; 0 or less asks once, then sleeps 1
// second. False (with the callback's error) on a stop.
bool TavSleepSecStoppable(int nSeconds, ICopyCallbacks* pCallbacks, TavTermErr& err,
                          TAV::CStringT<char>& sErr);

// True for the network error kind (4): a caller may retry.
bool TavErrNetwork(TavErrType e);
// True for the kinds worth repeating a whole exchange for: a network
// failure (4) or a request the peer or the protocol asked to repeat (12).
bool TavErrNetworkRetry(TavErrType e);
// True for kinds that end the whole job (5, 10, 11, 13, 14): stop retrying.
bool TavErrFullStop(TavErrType e);
