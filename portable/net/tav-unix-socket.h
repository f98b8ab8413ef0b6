// tav-unix-socket.h: `TavUnixDomainSocket`, a small blocking client of a
// stream socket at a file-system path.
//
// Its user is the SSH agent client, which connects to the path in
// `SSH_AUTH_SOCK`, sends one request and reads the reply as a 4-byte
// length and that many bytes, each with one `Receive` of exact size:
//
//   TavUnixDomainSocket sock;
//   if (!sock.Connect(sPath, nullptr, err, sErr)) return false;
//   const unsigned char abRequest[] = {0, 0, 0, 1, 11};  // REQUEST_IDENTITIES
//   unsigned char abLen[4];
//   bool bClosed;
//   if (!sock.Send(abRequest, sizeof abRequest, err, sErr) ||
//       !sock.Receive(abLen, 4, bClosed, err, sErr))
//     return false;
//
// There is no buffering, no time-out and no TLS: this adds only the
// system's error convention, stop requests and the repetition of
// interrupted calls to the plain system calls. Paths are limited to 103
// bytes (the address record of the systems this protocol came from holds
// 104 with its terminating zero), so a path that works here works there.
//
// Conventions. Fallible operations return true on success; on failure false
// with the error kind in `err` and a text in `sErr`. System failures read
// "[<action> <path>]: <text>" (TavSockSetError, tav-socket-base.h) with
// the actions "creating socket", "connecting socket", "sending" and
// "receiving"; misuse is kind 6 (`TavTErr_Failure`). A stop request of
// the callbacks (`cbShouldStop`, asked before every transfer step) ends an
// operation with the callback's own kind and text. A failed `Send` or
// `Receive` leaves the connection open; the caller disconnects.
//
// Thread-safety: none. One thread uses an object at a time, and the
// callbacks are asked from that thread only. Writing to a peer that has
// gone raises no SIGPIPE: the write fails with its error instead.
#pragma once

#include <sys/un.h>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"

class TavUnixDomainSocket {
 public:
  // The longest path `Connect` takes, in bytes.
  static constexpr int kMaxPath = 103;

  TavUnixDomainSocket() { Init(); }
  // Disconnects.
  ~TavUnixDomainSocket() { Disconnect(); }
  TavUnixDomainSocket(const TavUnixDomainSocket&) = delete;
  TavUnixDomainSocket& operator=(const TavUnixDomainSocket&) = delete;

  // Not connected, the address zeroed, no callbacks. Closes nothing.
  void Init();
  // Disconnects, keeps `pCallbacks` (not owned; null: never stopped) and
  // connects to the stream socket at `sPath`. A path longer than
  // `kMaxPath` bytes fails with kind 6 and "path too long", an empty one
  // or one holding a zero byte with kind 6 and "invalid path", both before
  // any socket is made. On failure the object is not connected.
  bool Connect(const TAV::CStringT<char>& sPath, ICopyCallbacks* pCallbacks, TavTermErr& err,
               TAV::CStringT<char>& sErr);
  // Writes all `nSize` bytes of `pData` (a size of 0 makes one stop check
  // and one empty write). Null data: kind 6, "NULL buffer".
  bool Send(const unsigned char* pData, unsigned long nSize, TavTermErr& err,
            TAV::CStringT<char>& sErr);
  // Reads exactly `nSize` bytes into `pBuf` (a size of 0 succeeds at
  // once). When the peer closes first: false, `bClosed` set, kind 6 and
  // "connection closed by server", with the bytes read so far in `pBuf`.
  // Null buffer: kind 6, "NULL buffer".
  bool Receive(unsigned char* pBuf, unsigned long nSize, bool& bClosed, TavTermErr& err,
               TAV::CStringT<char>& sErr);
  // Closes the descriptor when there is one, then `Init` (the callbacks are
  // forgotten too).
  void Disconnect();
  bool IsConnected() const { return m_fd != -1; }
  // The path of the address: the description in error texts.
  TAV::CStringT<char> GetDescr() const;

 private:
  bool ShouldStop(TavTermErr& err, TAV::CStringT<char>& sErr);

  int m_fd;                      // -1 when not connected
  sockaddr_un m_addr;            // family AF_UNIX and the path once connecting
  ICopyCallbacks* m_pCallbacks;  // not owned; null: none
};
