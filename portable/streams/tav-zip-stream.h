// tav-zip-stream.h: the two gzip streams and their factories.
//
//  - `TavZipFileStream` reads or writes a gzip stream (RFC 1952) over its
//    inner stream through the gzip layer of tav-gzip-layer.h: the
//    compressed file forms (settings and cache files, the cookie store, the
//    IP-address databases), and the compressed-and-encrypted form over the
//    legacy encrypted stream. Writing uses level 5 and the operating-system
//    byte 19.
//  - `TavGunzipStream` only reads: zlib decodes the gzip wrapper itself.
//    It serves HTTP bodies sent with gzip content encoding; the HTTP layer
//    keeps its own size and ratio limits around it (`OnDecoded`).
//
// Both deliver the first gzip member only. Compressed data that ends
// before its trailer, broken deflate data and a CRC-32 or length mismatch
// are failures of kind 6 ("Cannot get from ZIP file: bad ZIP file", "gzip
// decode error (data)"), never a regular end: kind 19 means the member
// ended where it should.
//
// Usage:
//   TAV::CTavAutoPtr<TavStream> pFile(...open file stream...), pZip;
//   if (!TavOpenZipStreamWrite(pFile, pZip, err, sErr)) return false;
//   pZip->PutStr(sText, err, sErr);
//   if (!pZip->Close(err, sErr)) return false;  // trailer, then the file
//
// Thread-safety: none; a stream and the stack below it belong to one
// thread.
#pragma once

#include <cstdint>

#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-gzip-layer.h"
#include "portable/streams/tav-stream.h"

struct z_stream_s;

// A gzip stream over the owned inner stream, for reading or writing. The
// position counts uncompressed bytes; line feeds are not counted.
class TavZipFileStream : public TavStream {
 public:
  TavZipFileStream() = default;
  ~TavZipFileStream() override;

  // Takes the inner stream (already open as this one will be); before
  // `Open`.
  void SetInnerStream(TAV::CTavAutoPtr<TavStream>& pInner) { m_pInnerStream = pInner; }

  // The base `Open`, then the gzip layer with "rb" or "wb5": reading checks
  // the header, writing writes it. Failure: "Cannot open ZIP file: " and
  // the layer's or the inner stream's message, with its kind.
  bool Open(bool bRead, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // The next uncompressed byte. At the end of the member: the end-of-stream
  // flag, kind 19 and "End of file at pos %d"; then "Unexpected EOF in
  // GetChar". Damaged, cut or mismatching data: kind 6 and "Cannot get from
  // ZIP file: bad ZIP file" (after the bytes decoded before it); an inner
  // read failure: "Cannot get from ZIP file: " and its message and kind.
  bool GetChar(unsigned char& ch, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // As the base's `GetStr` (exactly `nCount` bytes; on failure the bytes
  // read before it), copied from the stage in bulk.
  bool GetStr(TAV::CStringT<char>& str, unsigned int nCount, TavTermErr& err,
              TAV::CStringT<char>& sErr) override;
  // Stages the byte; a full 32 KiB stage goes to the compressor first (its
  // failure is returned).
  bool PutChar(unsigned char ch, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // As `PutChar` for each byte, staged in bulk.
  bool PutBytes(const unsigned char* pData, unsigned int nCount, TavTermErr& err,
                TAV::CStringT<char>& sErr) override;
  // The end-of-stream flag, or no gzip handle open.
  bool IsEof() const override;
  // True when not open. Writing: the staged bytes are compressed (a
  // failure leaves the stream open), the data finished and the trailer
  // written (a failure resets the stream). Then the inner stream is
  // closed; its result is the result.
  bool Close(TavTermErr& err, TAV::CStringT<char>& sErr) override;

 private:
  bool Refill(TavTermErr& err, TAV::CStringT<char>& sErr);

  TavGz::TavGzFile* m_pGz = nullptr;  // open handle; none while closed
  unsigned char* m_pStage = nullptr;  // 32768 bytes, allocated at the first byte
  int32_t m_nStagePos = 0;            // next byte to serve (read) or fill (write)
  int32_t m_nStageFill = 0;           // bytes held (read)
};

// A read-only gunzip stream over the owned inner stream (already open for
// reading): zlib reads and checks the gzip header and trailer (32 KiB
// window). The position counts decoded bytes and line feeds are counted.
// `Close` does not close the inner stream, which goes with this stream.
class TavGunzipStream : public TavStream {
 public:
  // Takes `pInner` over (it is left empty).
  explicit TavGunzipStream(TAV::CTavAutoPtr<TavStream>& pInner);
  ~TavGunzipStream() override;

  // The base `Open`; kind 6 with "source stream is NULL" without an inner
  // stream, "Gunzip stream is read-only" for writing.
  bool Open(bool bRead, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // The next decoded byte. At the member's end (or over an empty inner
  // stream): `ch` 255, the end-of-stream flag, kind 19 and "End of stream at
  // pos %d"; then kind 19 "unexpected EOF". Kind 6 "Gunzip stream is not
  // open"; kind 6 "gzip decode error (header)" when zlib cannot start; kind
  // 6 "gzip decode error (data)" for a wrong header, broken data, a
  // trailer mismatch or data that ends before the trailer (again at every
  // later read); the inner stream's failures and `OnDecoded`'s refusals as
  // they are.
  bool GetChar(unsigned char& ch, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Always false: kind 6, "Gunzip stream is read-only".
  bool PutChar(unsigned char ch, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Ends the decoder; true. The inner stream stays open.
  bool Close(TavTermErr& err, TAV::CStringT<char>& sErr) override;

 protected:
  // Called after each decoder step with the compressed bytes consumed and
  // the bytes decoded so far (not yet all delivered); a false return fails
  // the read with its error pair, and the decoded bytes are not delivered.
  // The base accepts everything.
  virtual bool OnDecoded(uint64_t nIn, uint64_t nOut, TavTermErr& err, TAV::CStringT<char>& sErr);

 private:
  bool Fill(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool FillInput(TavTermErr& err, TAV::CStringT<char>& sErr);

  TAV::CTavAutoPtr<z_stream_s> m_pZ;  // the decoder; made by Open, ended by Close
  bool m_bZInit = false;              // inflateInit2 succeeded
  bool m_bInnerEnded = false;         // the inner stream reported its end
  bool m_bInnerFailed = false;        // a read of the inner stream failed (not its end)
  bool m_bEnd = false;                // the decoder reached the member's end
  uint64_t m_nInRead = 0;             // bytes taken from the inner stream
  unsigned char* m_pIn = nullptr;     // 32768 bytes
  TAV::CStringT<char> m_sChunk;       // scratch room of the inner stream's bulk reads
  unsigned char* m_pOut = nullptr;    // 262144 bytes
  int32_t m_nOutFill = 0;
  int32_t m_nOutPos = 0;
};

// Factories. The source holder's stream (already open) becomes the inner
// stream of the new one and the holder is left empty; on failure the
// source is deleted with the new stream and `pOut` is untouched.

// A `TavZipFileStream` opened for reading (the header is read).
bool TavOpenZipStreamRead(TAV::CTavAutoPtr<TavStream>& pSource, TAV::CTavAutoPtr<TavStream>& pOut,
                          TavTermErr& err, TAV::CStringT<char>& sErr);
// A `TavZipFileStream` opened for writing (the header is written).
bool TavOpenZipStreamWrite(TAV::CTavAutoPtr<TavStream>& pSource, TAV::CTavAutoPtr<TavStream>& pOut,
                           TavTermErr& err, TAV::CStringT<char>& sErr);
// A `TavGunzipStream` over the source, put into `pOut` first and then
// opened for reading: on failure `pOut` holds the unopened stream.
bool TavGunzipRead(TAV::CTavAutoPtr<TavStream>& pSource, TAV::CTavAutoPtr<TavStream>& pOut,
                   TavTermErr& err, TAV::CStringT<char>& sErr);
