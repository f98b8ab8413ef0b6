// tav-http-recv-body.h: receiving HTTP message bodies after their header.
//
// The header reader (`vHttpRecvHeader`, tav-http-recv-headers.h) leaves a
// body length: -2 chunked transfer coding, -1 no length (the body runs until
// the peer closes), 0 or more a Content-Length. This unit reads what
// follows:
//  - `TavHttpTxn::RecvBodyBuf` / `RecvBodyStr` (members declared in
//    tav-http-txn.h, contracts here): the incremental reader of a client
//    response whose body the caller fetches piece by piece
//    (`TavBody_CallSeq`), in any of the three framings;
//  - `QzGetChunkLength` and `QzGetChunk`: the chunk-size line and one whole
//    chunk straight from a socket (whole-body readers of client and server);
//  - `TavHttpRecvBodyClose` (end of one response on a connection) and
//    `TavHttpRecvBodyLine` (one line of a body);
//  - `TavUnzipResponseBody`: gzip decoding of a whole body held in memory,
//    bounded so that a small hostile body cannot claim unbounded memory;
//  - `TavHttpTxn::Crc32RequestBody`: the "x-tav-content-crc32" request
//    header.
//
// Chunked coding as read here: a chunk-size line of hexadecimal digits,
// optionally followed by a chunk extension (";" ...) or by a blank and any
// text, both ignored; the chunk's data; an empty line. The last chunk has
// size 0 (an empty size line counts as 0) and is followed by optional
// trailer fields ("name: value" lines, read and dropped) and an empty line.
// A size beyond `kTavHttpMaxChunk` is refused, so no size ever wraps or
// claims more than the in-memory body limit. A body cut short (end of
// stream before its length, inside a chunk or before the final empty line)
// always fails with kind 4: it is never reported as complete.
//
// Error kinds: 4 (connectivity: the peer closed early), 6 (local: the
// connection cannot carry a body here), 9 (the peer broke the framing or
// sent a bad or oversized gzip body), 11 (memory), or the socket's own kind
// for a failed receive. Texts that quote received lines show at most 128
// characters of them in printable form (`GfPrintableA`).
//
// Thread-safety: no state of its own; a connection and its transaction are
// used by one thread at a time. Every reader blocks on the socket's
// receives (its receive time-out and stop callbacks apply).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-recv-headers.h"
#include "portable/http/tav-http-txn.h"
#include "portable/net/tav-socket.h"

class TavHttpConnection;

// Largest chunk size accepted, and the most bytes a body decoded into
// memory may have: 1 GiB less one byte, the socket's in-memory body limit.
inline constexpr int64_t kTavHttpMaxChunk = kTavSocketMaxBody;
inline constexpr int64_t kTavHttpMaxUnzipBody = kTavSocketMaxBody;
// Gzip ratio guard: once the decoded text passes this many bytes, it may be
// at most `kTavHttpMaxUnzipRatio` times the compressed bytes consumed. Real
// bodies stay far below; a stream of zeros (deflate's best case, about
// 1030:1) is refused at this size instead of at the absolute limit.
inline constexpr int64_t kTavHttpUnzipRatioFloor = 32 * 1024 * 1024;
inline constexpr int64_t kTavHttpMaxUnzipRatio = 1000;
// Most trailer fields accepted after the last chunk.
inline constexpr int kTavHttpMaxTrailerLines = 500;
// Bytes one `RecvBodyStr` call reads at most.
inline constexpr uint32_t kTavHttpRecvBodyStrMax = 524288;

// Parses a chunk-size line (CR LF already removed) into `nLength`:
// hexadecimal digits of either case from the start; then the end of the
// line, ";" (a chunk extension, ignored) or a space or tab (the rest
// ignored). A line that is empty or starts with a space or tab gives 0.
// Fails with kind 9: "bad chunk length: " + the line for any other
// character (also ";" with no digit before it), "chunk too long: " + the
// line for a size above `kTavHttpMaxChunk`. `nLength` is 0 after a failure.
bool QzGetChunkLength(const TAV::CStringT<char>& sLine, int64_t& nLength, TavTermErr& err,
                      TAV::CStringT<char>& sErr);

// Chunk lines under the request rules (`TavHttpFraming::Request`, the
// server's), which leave no room for a front end to read the framing
// otherwise: every line ends in CR LF with no other carriage return in it
// (kind 9, "chunk line not ended by CR LF: " + the line); a size line holds
// at least one hex digit, then only blanks and an optional extension
// (";" ...), else "bad chunk length: " + the line; the line after a
// chunk's data is empty, and so is the one that ends the trailer, with no
// blanks. The response rules are those of the functions above and below.

// Reads a chunk-size line from `sock` and parses it into `nLength` under
// `eFraming`'s rules. End of stream: kind 4 and `pszEofText`; receive
// failures pass through.
bool QzRecvChunkSize(vSocket& sock, TavHttpFraming eFraming, const char* pszEofText,
                     int64_t& nLength, TavTermErr& err, TAV::CStringT<char>& sErr);
// `QzRecvChunkTrailer` and `QzRecvChunkClosing` (below) under
// `eFraming`'s rules; the forms without it read responses.
bool QzRecvChunkTrailer(vSocket& sock, TavHttpFraming eFraming, const char* pszEofText,
                        TavTermErr& err, TAV::CStringT<char>& sErr);
bool QzRecvChunkClosing(vSocket& sock, TavHttpFraming eFraming, const char* pszEofText,
                        TavTermErr& err, TAV::CStringT<char>& sErr);

// Reads the rest of a chunked body after a last chunk's size line: trailer
// fields up to the empty line that ends the message. A line that is not a
// field (no colon, or nothing before it) fails with kind 9 and "bad chunk
// closing: " + the line; more than `kTavHttpMaxTrailerLines` fields fail
// with kind 9 and "too many chunked trailer fields"; an end of stream fails
// with kind 4 and `pszEofText`. Receive failures pass through.
bool QzRecvChunkTrailer(vSocket& sock, const char* pszEofText, TavTermErr& err,
                        TAV::CStringT<char>& sErr);

// Reads the line that ends a chunk's data: once trimmed it must be empty,
// else kind 9 and "bad chunk closing: " + the line. An end of stream fails
// with kind 4 and `pszEofText`; receive failures pass through.
bool QzRecvChunkClosing(vSocket& sock, const char* pszEofText, TavTermErr& err,
                        TAV::CStringT<char>& sErr);

// Reads one whole chunk from `sock` into `sChunk` (replaced): size line,
// data (`vSocket::GetChunkByLength`), closing empty line. The last chunk
// gives an empty `sChunk` after its trailer and final empty line have been
// read: the caller takes an empty result as the end of the body.
// Failures: kind 4 "socket closed while receiving chunked content" at an
// end of stream in any line; `QzGetChunkLength`'s failures; kind 9 "bad
// chunk closing: " + the line when the line after the data is not empty;
// `GetChunkByLength`'s and `RecvLine`'s failures unchanged. `sChunk` is
// not to be used after a failure.
bool QzGetChunk(vSocket& sock, TAV::CStringT<char>& sChunk, TavTermErr& err,
                TAV::CStringT<char>& sErr);

// Ends the reception of one response: closes the connection's socket
// without notice to the peer when its close-after-response flag is set or
// when `txn`'s body was not read to its end (its rest would otherwise be
// taken for the next response); then prepares the connection for its next
// request (`TavHttpConnection::InitRequest`). Always true.
bool TavHttpRecvBodyClose(TavHttpConnection& conn, TavHttpTxn& txn);

// One line of at most 32768 characters from the connection's socket
// (`vSocket::RecvLine`: without the line feed and the carriage returns
// before it); `bEnd` at end of stream with what was read so far. Failures
// are `RecvLine`'s. The transaction is not touched.
bool TavHttpRecvBodyLine(TavHttpConnection& conn, TavHttpTxn& txn, TAV::CStringT<char>& sLine,
                         bool& bEnd, TavTermErr& err, TAV::CStringT<char>& sErr);

// Decodes a whole gzip body in place. `sCoding` is the received
// "content-encoding" value: unless it is "gzip" (any case, the whole
// value) the body is left as it is and the call succeeds. Otherwise the
// body is inflated (gzip wrapper only) and replaced by the text of its
// first gzip member; bytes after that member are ignored. The decoded text
// is never allocated from a size the body claims: it grows in 32 KiB steps
// and may reach at most `nMaxOut` bytes (at most `kTavHttpMaxUnzipBody`)
// and, past `kTavHttpUnzipRatioFloor` bytes, at most
// `kTavHttpMaxUnzipRatio` times the compressed bytes read.
// Failures, kind 9, the body left as received: "gzip inflate init failed";
// "gzip inflate failed" (bad or truncated data); "gzip inflate refused:
// decoded body larger than %lld bytes"; "gzip inflate refused: compression
// ratio above 1000:1 (gzip bomb?)". Kind 11 "gzip inflate: out of memory".
// `pWatch`, when given, follows the decoding (below).
struct TavUnzipWatch {
  // Each decoded piece is added here when it is not null (a count of the
  // work decoding did, for the caller's statistics).
  std::atomic<int64_t>* pDecoded = nullptr;
  // When set, asked before the decoded text grows to `nBytes`: false stops
  // the decoding with kind 11 "gzip inflate: no memory for the decoded
  // body" (the caller's memory bound).
  std::function<bool(int64_t nBytes)> fnRoom;
};
bool TavUnzipResponseBody(const TAV::CStringT<char>& sCoding, TAV::CStringT<char>& sBody,
                          TavTermErr& err, TAV::CStringT<char>& sErr,
                          int64_t nMaxOut = kTavHttpMaxUnzipBody,
                          const TavUnzipWatch* pWatch = nullptr);
// The start of both "too large" refusals below and above.
inline constexpr char kTavHttpUnzipRefusedText[] = "gzip inflate refused";

// Checks a body held in memory against the "x-tav-content-md5" and
// "x-tav-content-crc32" values among `headers` (an absent header is not
// checked). Both cover the bytes as they travelled, so the check comes
// before any gzip coding is removed. A mismatch is a damaged transfer:
// false, kind 4, "<pszWho>: <pszMd5Name> of body does not match
// x-tav-content-md5 header" or "<pszWho>: CRC-32 of body does not match
// x-tav-content-crc32 header".
bool TavHttpCheckBodyDigests(const CTavHttpHeaders& headers, const TAV::CStringT<char>& sBody,
                             const char* pszWho, const char* pszMd5Name, TavTermErr& err,
                             TAV::CStringT<char>& sErr);
// The same over the `nSize` bytes at `pBody`.
bool TavHttpCheckBodyDigests(const CTavHttpHeaders& headers, const void* pBody, uint32_t nSize,
                             const char* pszWho, const char* pszMd5Name, TavTermErr& err,
                             TAV::CStringT<char>& sErr);
// Whether `headers` carry either digest header.
bool TavHttpHasBodyDigests(const CTavHttpHeaders& headers);

// The bounds of every gzip decoding, whole or streamed: whether `nOut`
// decoded bytes from `nIn` compressed ones are within `nMaxOut` and the
// ratio guard. On refusal: false, kind 9 and one of the two "gzip inflate
// refused: ..." texts above.
bool TavHttpUnzipWithinBounds(int64_t nOut, int64_t nIn, int64_t nMaxOut, TavTermErr& err,
                              TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// Contracts of the `TavHttpTxn` members defined with this unit.
//
// bool RecvBodyBuf(TavHttpConnection& conn, void* pBuf, uint32_t nBufSize,
//                  uint32_t& nPlaced, TavTermErr& err, TAV::CStringT<char>& sErr)
//   Places the next body bytes of the response in `pBuf`, framed as
//   `m_nRespBodyLen` says, and counts each in `m_nRespBodyRecv` and
//   `m_nBytesRecv`. Returns true with `nPlaced` 0 at once when
//   `m_bRespBodyComplete` is set. Chunked: at most one chunk's data per
//   call (a call that ends a chunk returns after reading its closing line,
//   even with room left); the chunk's remaining bytes are kept in the
//   connection between calls; the call that reads the last chunk and its
//   trailer returns 0 bytes and sets `m_bRespBodyComplete`. By length: fills
//   the buffer or reaches the length, which sets the flag (a length of 0
//   is done without reading). No length: fills the buffer or reaches the
//   end of stream, which sets the flag. Blocks until the buffer is full or
//   the body (or chunk) ends.
//   Failures (the flag stays off, the counters and `nPlaced` as far as they
//   got): kind 6 "TavHttpRecvBodyBuf: not reached" on a connection that
//   selects the system HTTP stack; kind 4 "socket closed while receiving
//   chunked body" at an end of stream inside a chunked body; kind 4
//   "RecvBobyBuf: socket closed after %lld of %lld body bytes" before a
//   known length; the chunk-line failures of `QzGetChunkLength` and
//   `QzRecvChunkTrailer`, and "bad chunk closing: " + the line (kind 9) for
//   a non-empty line after a chunk's data; a failed receive with its kind
//   and "Downloading file: " (chunked) or "RecvBobyBuf: " before its text.
//
// bool RecvBodyStr(TavHttpConnection& conn, TAV::CStringT<char>& sBody,
//                  TavTermErr& err, TAV::CStringT<char>& sErr)
//   One `RecvBodyBuf` into `sBody`'s own buffer of `kTavHttpRecvBodyStrMax`
//   bytes; `sBody` then holds the bytes placed (also after a failure).
//   Kind 11 "RecvBodyStr: out of memory" when the buffer cannot be had.
//
// void Crc32RequestBody()
//   When the request body text is not empty, sets the request header
//   "x-tav-content-crc32" to the CRC-32 (`TavCrc32`) of its bytes in
//   unsigned decimal, replacing an earlier value; an empty body changes
//   nothing.
