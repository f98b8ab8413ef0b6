// tav-http-peek.h: looking at a whole HTTP response inside a socket's
// receive buffer without consuming it.
//
// A client that pipelines several requests on one non-blocking connection
// must know that a complete response has arrived before it reads it with
// the ordinary (blocking) readers. The peek walks the status line, the
// header and a body of known length by offset inside the socket's receive
// buffer, pulling more bytes from the network only when the caller says
// the socket is readable. It is resumable: each call goes as far as the
// buffered bytes allow, says whether it needs the socket to become
// readable (or, for TLS, writable) and continues where it stopped on the
// next call. Every byte stays in the buffer for `vHttpRecvHeader` and the
// body readers.
//
//   CTavHttpPeek peek;
//   bool bReadable = false, bWantRead = false, bWantWrite = false;
//   for (;;) {
//     if (!TavHttpPeekHeaderSmallBody(sock, bReadable, peek, bWantRead, bWantWrite, err, sErr))
//       return false;
//     if (!bWantRead && !bWantWrite) break;      // peek.m_nTotalPeeked bytes are buffered
//     ... wait until the socket is readable / writable ...
//     bReadable = true;
//   }
//   peek.Reset();                                // before the next response
//
// What is checked: the status line must begin "HTTP/1.<digit> " and carry
// a decimal status followed by the end of the line or a space; header
// lines end in LF or CR LF (a CR not followed by LF is refused), hold at
// most 32768 characters and a colon, and number at most 500. Only
// Content-Length (decimal digits and trailing blanks, once) and
// "Transfer-Encoding: chunked" are interpreted; no header is stored.
// A chunked response, one without a length, or a body of 1 GiB or more is
// refused (the receive buffer grows to hold the whole response).
//
// Error kinds: 4 (the peer closed, or the socket's read failed), 6
// (chunked, unknown length, too long), 9 (malformed header); a stop
// request of the socket's callbacks (`cbShouldStop`, asked after every
// byte of the header and every piece of the body) ends a call with the
// callback's kind and text.
//
// Thread-safety: none. The state and the socket belong to the socket's
// owner thread.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/net/tav-socket.h"

// Responses whose body is this long or longer are refused.
inline constexpr int64_t kTavHttpPeekMaxBody = 1073741824;

// The state of one resumable peek. Made with the initial values; `Reset`
// returns to them after a complete response.
struct CTavHttpPeek {
  uint64_t m_nTotalPeeked = 0;      // bytes seen (header and body); when done, the response's size
  int64_t m_nContentLength = -1;    // from the header: -1 none, -2 chunked, else Content-Length
  int64_t m_nBodyLength = 0;        // body bytes waited for
  int32_t m_nStatus = 0;            // the status line's code
  uint32_t m_nOffset = 0;           // next byte to look at, from the first unconsumed byte
  bool m_bHeaderDone = false;       // the empty line ending the header was seen
  bool m_bBodyDone = false;         // the whole body is buffered
  int32_t m_nLineLength = 0;        // characters of the current line so far
  bool m_bCRSeen = false;           // the last byte was a carriage return
  int32_t m_nLineCount = 0;         // header lines so far (the status line not counted)
  TAV::CStringT<char> m_sLine;      // the current line
  bool m_bExpectStatusLine = true;  // the next complete line is the status line
  int64_t m_nBodyPeeked = 0;        // body bytes seen

  void Reset() { *this = CTavHttpPeek(); }
};

// Peeks the status line and header of the response at the front of
// `sock`'s receive buffer, resuming at `peek`. `bReadable` (in and out):
// the socket was reported readable, so one read from the network may be
// tried; cleared once a read found nothing. Returns true with neither want
// flag when the header is complete (`m_nStatus`, `m_nContentLength` and
// `m_nOffset`, the header's length, filled; `m_bHeaderDone` set); true with
// `bWantRead` or `bWantWrite` when the caller must wait for the socket and
// call again. False on failure (see the header comment); the state is then
// not to be resumed.
bool vHttpPeekResponseHeader(vSocket& sock, bool& bReadable, CTavHttpPeek& peek, bool& bWantRead,
                             bool& bWantWrite, TavTermErr& err, TAV::CStringT<char>& sErr);

// Peeks the whole response (header, then a body of known length). Returns
// true with neither want flag once every byte is buffered: `m_nTotalPeeked`
// is then the response's size and `m_bBodyDone` is set (a further call
// returns at once). True with a want flag: wait and call again. False on
// failure: "http peek chunked mode is not implemented", "http peek unknown
// length not implemented", "body too long: %lld" (kind 6), "socket closed
// while receiving message body" (kind 4), "receiving body: " + the
// socket's text, or the header's failures.
bool TavHttpPeekHeaderSmallBody(vSocket& sock, bool& bReadable, CTavHttpPeek& peek, bool& bWantRead,
                                bool& bWantWrite, TavTermErr& err, TAV::CStringT<char>& sErr);
