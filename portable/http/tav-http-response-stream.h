// tav-http-response-stream.h: reading a client response body through the
// stream interface, and gzip-compressing a body held in a string.
//
//  - `TavHttpResponseStream`: a read-only `TavStream` over the body of one
//    response as it arrives on its connection, framed by length, chunked
//    or until close (`TavHttpTxn::RecvBodyBuf`). It keeps one 256 KiB
//    buffer, never the whole body.
//  - `TavHttpBoundedGunzipRead`: the system's gunzip stream with the
//    bounds of whole-body decoding (`TavUnzipResponseBody`,
//    tav-http-recv-body.h) around it, so a small hostile body cannot make a
//    reader consume unbounded output; a gzip stream that ends early is an
//    error ("gzip decode error (data)"), never a quiet end.
//  - `TavOpenHttpResponseStream`: the stream that yields the decoded body
//    of a response whose headers have been received, with the gunzip
//    reader in front when the response is gzip-encoded.
//  - `TavZipSendBody`: gzip compression of a whole body into a string.
//
//   // after the response headers, with txn.m_nRespBodyMode == TavBody_CallSeq
//   TAV::CTavAutoPtr<TavStream> pStream;
//   if (!TavOpenHttpResponseStream(conn, txn, pStream, err, sErr)) return false;
//   unsigned char ch;
//   while (pStream->GetChar(ch, err, sErr)) { ... }
//   if (err != TavTErr_EndOfData) return false;  // a real failure
//
// The regular end of the data is a failed read with kind 19; every other
// kind is a failure (the body or the gzip data was cut short or broken).
// After the end a stream stays ended ("unexpected EOF", kind 19) until
// closed; after a failure every further read fails too. Closing leaves
// the connection as it is: the caller ends the response with
// `TavHttpRecvBodyClose`, which drops a connection whose body was not read
// to its end.
//
// Thread-safety: none; a stream, its connection and transaction belong to
// one thread. Reads block on the connection's receives (its time-outs and
// stop callbacks apply).
#pragma once

#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-conn.h"
#include "portable/http/tav-http-txn.h"
#include "portable/streams/tav-stream.h"

// Bytes the response stream asks the connection for at once.
inline constexpr uint32_t kTavHttpResponseStreamBuf = 262144;

// The body of one response, byte by byte. The connection and transaction
// are not owned and must outlive the stream; the transaction must be in the
// call-sequence receive mode with its headers received.
class TavHttpResponseStream : public TavStream {
 public:
  TavHttpResponseStream(TavHttpConnection& conn, TavHttpTxn& txn) : m_pConn(&conn), m_pTxn(&txn) {}
  // Closes the stream; the buffer goes with it.
  ~TavHttpResponseStream() override;

  // The base `Open` first ("Stream already open", kind 6). Fails with kind
  // 6: "HTTP response stream is read-only" without `bRead`; "HTTP response
  // stream: bad receieve body mode %d" when the transaction's receive body
  // mode is not `TavBody_CallSeq`. The stream is not open after a failure.
  // Raises the out-of-memory exception when the buffer cannot be had.
  bool Open(bool bRead, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // The next body byte (a held look-ahead byte first); counts the position
  // and line feeds. Refills the buffer with one `RecvBodyBuf` when it is
  // used up, blocking until the buffer is full or the body or chunk ends.
  // Failures: kind 6 "HTTP response stream is not open"; at the end of the
  // body kind 19 "End of HTTP stream at pos %d" (`ch` 255); after that, or
  // after a failed receive, kind 19 "unexpected EOF"; a failed receive
  // with `RecvBodyBuf`'s kind and text (kind 4 for a body cut short).
  bool GetChar(unsigned char& ch, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Always false: kind 6, "HTTP response stream is read-only".
  bool PutChar(unsigned char ch, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Resets the stream's state when it is open; unread body bytes stay on
  // the connection. Always true.
  bool Close(TavTermErr& err, TAV::CStringT<char>& sErr) override;

 private:
  bool Refill(TavTermErr& err, TAV::CStringT<char>& sErr);

  TavHttpConnection* m_pConn;  // not owned
  TavHttpTxn* m_pTxn;          // not owned
  TAV::CTavArray<unsigned char> m_buf;
  uint32_t m_nFill = 0;   // valid bytes in m_buf
  uint32_t m_nIndex = 0;  // next byte of m_buf to deliver
};

// Wraps `pInner` (open for reading) in a gunzip stream (`TavGunzipStream`,
// portable/streams/tav-zip-stream.h) that takes it over and delivers the
// text of its first gzip member, bounded as whole-body decoding is bounded:
// at most `kTavHttpMaxUnzipBody` bytes, and past `kTavHttpUnzipRatioFloor`
// bytes at most `kTavHttpMaxUnzipRatio` times the compressed bytes consumed
// (kind 9 and the "gzip inflate refused: ..." texts of
// `TavHttpUnzipWithinBounds`; the decoded bytes past a bound are never
// delivered). On success `pOut` holds the opened stream; on failure it is
// empty and the inner stream destroyed.
bool TavHttpBoundedGunzipRead(TAV::CTavAutoPtr<TavStream>& pInner,
                              TAV::CTavAutoPtr<TavStream>& pOut, TavTermErr& err,
                              TAV::CStringT<char>& sErr);

// Opens the stream of the decoded body of `txn`'s response, whose headers
// have been received on `conn` (both must outlive the stream). By the
// "content-encoding" response header: "gzip" (any case) gives a gunzip
// reader over a response stream; empty or "identity" (any case) a response
// stream. Failures leave `pOut` empty: kind 6 "unrecognized
// Content-Encoding '%s'" with the value (in printable form) for any other
// coding; otherwise the openings' errors (`TavHttpResponseStream::Open`,
// `TavHttpBoundedGunzipRead`).
bool TavOpenHttpResponseStream(TavHttpConnection& conn, TavHttpTxn& txn,
                               TAV::CTavAutoPtr<TavStream>& pOut, TavTermErr& err,
                               TAV::CStringT<char>& sErr);

// Gzip-compresses all of `sBody` (default level, 15-bit window, memory
// level 8) through one 32 KiB output buffer and appends the gzip stream to
// `sZipped` (which is not emptied first). An empty body gives the 20-byte
// stream of an empty member. Failures, kind 9: "gzip deflate init failed";
// "gzip deflate failed" (`sZipped` may then hold part of the output).
bool TavZipSendBody(const TAV::CStringT<char>& sBody, TAV::CStringT<char>& sZipped, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
