// tav-http-response-stream-gzip.cpp: the bounds around the gunzip reader
// in front of a response body, and gzip compression of a body held in a
// string.
//
// The reader is where a few compressed bytes from a peer turn into many
// decoded ones, so it keeps the bounds of whole-body decoding (the limits
// in tav-http-recv-body.h): a reader that only streams the output would
// otherwise spin through gigabytes of a gzip bomb. The gunzip stream
// itself insists on the gzip member's end: compressed data that stops
// early (a cut connection that the framing could not see, such as a body
// read until close) is a failure, never a short but successful read.
#include <zlib.h>

#include <algorithm>

#include "portable/http/tav-http-recv-body.h"
#include "portable/http/tav-http-response-stream.h"
#include "portable/streams/tav-zip-stream.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr TavErrType kErrProtocol = static_cast<TavErrType>(9);
constexpr uint32_t kZipOutBuf = 32768;

}  // namespace

namespace {

// The system's gunzip stream, refusing output past the bounds of
// whole-body decoding before it is delivered.
class CBoundedGunzipStream : public TavGunzipStream {
 public:
  explicit CBoundedGunzipStream(TAV::CTavAutoPtr<TavStream>& pInner) : TavGunzipStream(pInner) {}

 protected:
  bool OnDecoded(uint64_t nIn, uint64_t nOut, TavTermErr& err, CStr& sErr) override {
    return TavHttpUnzipWithinBounds(static_cast<int64_t>(nOut), static_cast<int64_t>(nIn),
                                    kTavHttpMaxUnzipBody, err, sErr);
  }
};

}  // namespace

bool TavHttpBoundedGunzipRead(TAV::CTavAutoPtr<TavStream>& pInner,
                              TAV::CTavAutoPtr<TavStream>& pOut, TavTermErr& err, CStr& sErr) {
  pOut.Free();
  TAV::CTavAutoPtr<TavStream> pZip(new CBoundedGunzipStream(pInner));
  if (!pZip->Open(true, err, sErr)) return false;
  pOut = pZip;
  return true;
}

// ---------------------------------------------------------------------------
// Compression

namespace {

bool ZipFail(z_stream& zs, TavTermErr& err, CStr& sErr) {
  deflateEnd(&zs);
  err = kErrProtocol;
  sErr = "gzip deflate failed";
  return false;
}

}  // namespace

bool TavZipSendBody(const CStr& sBody, CStr& sZipped, TavTermErr& err, CStr& sErr) {
  z_stream zs = {};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    err = kErrProtocol;
    sErr = "gzip deflate init failed";
    return false;
  }
  unsigned char aOut[kZipOutBuf];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(sBody.GetRawString()));
  zs.avail_in = static_cast<uInt>(sBody.GetLength());
  zs.next_out = aOut;
  zs.avail_out = kZipOutBuf;
  const auto FlushFull = [&] {
    if (zs.avail_out > 0) return;
    sZipped.Append(reinterpret_cast<const char*>(aOut), static_cast<int>(kZipOutBuf));
    zs.next_out = aOut;
    zs.avail_out = kZipOutBuf;
  };
  while (zs.avail_in > 0) {
    if (deflate(&zs, Z_NO_FLUSH) < 0) return ZipFail(zs, err, sErr);
    FlushFull();
  }
  for (;;) {
    const int r = deflate(&zs, Z_FINISH);
    if (r == Z_STREAM_END) break;
    if (r != Z_OK) return ZipFail(zs, err, sErr);
    FlushFull();
  }
  sZipped.Append(reinterpret_cast<const char*>(aOut), static_cast<int>(kZipOutBuf - zs.avail_out));
  deflateEnd(&zs);
  return true;
}
