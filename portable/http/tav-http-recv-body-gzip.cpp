// tav-http-recv-body-gzip.cpp: decoding a gzip body held in memory, and
// the CRC-32 header of request bodies.
//
// Decoding is the one place where a few bytes from a peer can turn into
// much memory: deflate reaches about 1030:1, so a body of 2 MiB may claim
// 2 GiB. The decoder therefore never sizes its output from the stream;
// it inflates in 32 KiB pieces into a string that grows by the string's
// own rule, and checks two bounds before each piece: the caller's output
// limit (never above the 1 GiB in-memory body limit) and, once the output
// is past 32 MiB, a ratio of at most 1000 decoded bytes per compressed
// byte consumed so far. A bomb thus fails after at most 32 MiB of output.
#include <zlib.h>

#include <algorithm>
#include <atomic>

#include "portable/crypto/tav-digest.h"
#include "portable/http/tav-http-recv-body.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr TavErrType kErrProtocol = static_cast<TavErrType>(9);
constexpr int kPiece = 32768;

bool Fail(TavErrType eKind, const char* pszText, TavTermErr& err, CStr& sErr) {
  err = eKind;
  sErr = pszText;
  return false;
}

// Inflates the first gzip member of `sBody` into `sOut`.
bool Inflate(const CStr& sBody, CStr& sOut, int64_t nMaxOut, const TavUnzipWatch* pWatch,
             TavTermErr& err, CStr& sErr) {
  z_stream zs = {};
  if (inflateInit2(&zs, 31) != Z_OK)
    return Fail(kErrProtocol, "gzip inflate init failed", err, sErr);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(sBody.GetRawString()));
  zs.avail_in = static_cast<uInt>(sBody.GetLength());
  int64_t nOut = 0;
  bool bOk = true;
  for (int r = Z_OK; bOk && r != Z_STREAM_END;) {
    bOk = TavHttpUnzipWithinBounds(nOut, static_cast<int64_t>(zs.total_in), nMaxOut, err, sErr);
    if (!bOk) break;
    // Room for one byte past the limit, so that a stream that goes on
    // beyond it shows itself without a piece's worth of overshoot.
    const int nRoom = static_cast<int>(std::min<int64_t>(kPiece, nMaxOut - nOut + 1));
    if (pWatch != nullptr && pWatch->fnRoom && !pWatch->fnRoom(nOut + nRoom)) {
      bOk = Fail(static_cast<TavErrType>(11), "gzip inflate: no memory for the decoded body", err,
                 sErr);
      break;
    }
    char* pBuf = sOut.GetBuffer(static_cast<int>(nOut) + nRoom);
    if (!pBuf) {
      bOk = Fail(static_cast<TavErrType>(11), "gzip inflate: out of memory", err, sErr);
      break;
    }
    zs.next_out = reinterpret_cast<Bytef*>(pBuf + nOut);
    zs.avail_out = static_cast<uInt>(nRoom);
    r = inflate(&zs, Z_NO_FLUSH);
    const int nPiece = nRoom - static_cast<int>(zs.avail_out);
    nOut += nPiece;
    if (pWatch != nullptr && pWatch->pDecoded != nullptr) pWatch->pDecoded->fetch_add(nPiece);
    sOut.ReleaseBufferSetLength(static_cast<int>(nOut));
    if (r < 0 || r == Z_NEED_DICT) bOk = Fail(kErrProtocol, "gzip inflate failed", err, sErr);
  }
  inflateEnd(&zs);
  return bOk &&
         TavHttpUnzipWithinBounds(nOut, static_cast<int64_t>(zs.total_in), nMaxOut, err, sErr);
}

}  // namespace

bool TavHttpUnzipWithinBounds(int64_t nOut, int64_t nIn, int64_t nMaxOut, TavTermErr& err,
                              CStr& sErr) {
  if (nOut > nMaxOut) {
    err = kErrProtocol;
    sErr.Format("%s: decoded body larger than %lld bytes", kTavHttpUnzipRefusedText,
                static_cast<long long>(nMaxOut));
    return false;
  }
  if (nOut > kTavHttpUnzipRatioFloor && nOut > nIn * kTavHttpMaxUnzipRatio)
    return Fail(kErrProtocol, "gzip inflate refused: compression ratio above 1000:1 (gzip bomb?)",
                err, sErr);
  return true;
}

bool TavUnzipResponseBody(const CStr& sCoding, CStr& sBody, TavTermErr& err, CStr& sErr,
                          int64_t nMaxOut, const TavUnzipWatch* pWatch) {
  if (sCoding.CompareNoCase("gzip") != 0) return true;
  CStr sOut;
  if (!Inflate(sBody, sOut, std::min(nMaxOut, kTavHttpMaxUnzipBody), pWatch, err, sErr))
    return false;
  sBody = sOut;
  return true;
}

void TavHttpTxn::Crc32RequestBody() {
  if (m_sSendBodyStrA.IsEmpty()) return;
  CStr sValue;
  sValue.Format(
      "%u", static_cast<unsigned>(TavCrc32(m_sSendBodyStrA.GetRawString(),
                                           static_cast<uint64_t>(m_sSendBodyStrA.GetLength()))));
  m_reqHeaders.SetOutHeader("x-tav-content-crc32", sValue);
}

bool TavHttpHasBodyDigests(const CTavHttpHeaders& headers) {
  return !headers.GetInHeader("x-tav-content-md5").IsEmpty() ||
         !headers.GetInHeader("x-tav-content-crc32").IsEmpty();
}

bool TavHttpCheckBodyDigests(const CTavHttpHeaders& headers, const CStr& sBody, const char* pszWho,
                             const char* pszMd5Name, TavTermErr& err, CStr& sErr) {
  return TavHttpCheckBodyDigests(headers, sBody.GetRawString(),
                                 static_cast<uint32_t>(sBody.GetLength()), pszWho, pszMd5Name, err,
                                 sErr);
}

bool TavHttpCheckBodyDigests(const CTavHttpHeaders& headers, const void* pBody, uint32_t nSize,
                             const char* pszWho, const char* pszMd5Name, TavTermErr& err,
                             CStr& sErr) {
  CStr sMd5 = headers.GetInHeader("x-tav-content-md5");
  sMd5.Trim();
  if (!sMd5.IsEmpty() && !QzMd5HashAsHexStr2(pBody, nSize).IsEqualNoCase(sMd5)) {
    err = TavTErr_Network;
    sErr.Format("%s: %s of body does not match x-tav-content-md5 header", pszWho, pszMd5Name);
    return false;
  }
  CStr sCrc = headers.GetInHeader("x-tav-content-crc32");
  sCrc.Trim();
  if (sCrc.IsEmpty()) return true;
  CStr sOwn;
  sOwn.Format("%u", static_cast<unsigned>(TavCrc32(static_cast<const char*>(pBody), nSize)));
  if (sOwn == sCrc) return true;
  err = TavTErr_Network;
  sErr.Format("%s: CRC-32 of body does not match x-tav-content-crc32 header", pszWho);
  return false;
}
