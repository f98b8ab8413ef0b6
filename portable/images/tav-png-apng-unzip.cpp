// tav-png-apng-unzip.cpp: inflating the frame slots at IEND.
//
// Each slot's compressed bytes are replaced by its scanlines. A slot is
// inflated only as far as its frame's rows reach ((width × bytes per pixel
// + 1) × height bytes): what a stream holds beyond that would never be
// drawn, and stopping there keeps a small file from inflating to
// gigabytes. A stream that ends sooner is kept as it is; composing the
// frame then reports it as incomplete.
#include "portable/images/tav-png.h"

#include <zlib.h>

#include <algorithm>

namespace {

constexpr size_t kWindow = 262144;

// Ends the inflater on every way out.
class InflateGuard {
 public:
  explicit InflateGuard(z_stream& zs) : m_zs(zs) {}
  ~InflateGuard() { inflateEnd(&m_zs); }
  InflateGuard(const InflateGuard&) = delete;
  InflateGuard& operator=(const InflateGuard&) = delete;

 private:
  z_stream& m_zs;
};

}  // namespace

uint64_t TavApngDecoder::FrameBytesNeeded(uint32_t nSlot) const {
  uint32_t nWidth = m_nWidth, nHeight = m_nHeight;
  if (nSlot != 0) {
    const auto* pPair = m_mapFrames.Lookup(nSlot);
    if (pPair != nullptr) {
      nWidth = pPair->m_value.m_nWidth;
      nHeight = pPair->m_value.m_nHeight;
    }
  }
  return (static_cast<uint64_t>(nWidth) * m_nBytesPerPixel + 1) * nHeight;
}

bool TavApngDecoder::InflateSlot(uint32_t nSlot, TAV::CStringT<char>& sErr) {
  TAV::CStringT<char>& sSlot = m_asFrames[nSlot];
  z_stream zs{};
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(sSlot.GetRawString()));
  zs.avail_in = static_cast<uInt>(sSlot.GetLength());
  const int nInit = inflateInit2(&zs, 15);
  if (nInit != Z_OK) {
    sErr.Format("frame %d, zlib header error %d", static_cast<int>(nSlot), nInit);
    return false;
  }
  InflateGuard guard(zs);
  const uint64_t nNeeded = FrameBytesNeeded(nSlot);
  TAV::CStringT<char> sOut;
  uint64_t nDone = 0;
  for (bool bFirst = true;; bFirst = false) {
    const uint64_t nWant = nDone >= nNeeded ? 0 : nNeeded - nDone;
    if (nWant == 0 && !bFirst) break;
    // One byte when nothing is needed, so that an empty slot still fails
    // as zlib says.
    const size_t nRoom = nWant == 0 ? 1 : static_cast<size_t>(std::min<uint64_t>(kWindow, nWant));
    zs.next_out = m_aChunk.GetData();
    zs.avail_out = static_cast<uInt>(nRoom);
    const int nRet = inflate(&zs, Z_NO_FLUSH);
    if (nRet != Z_OK && nRet != Z_STREAM_END) {
      sErr.Format("zlib error %d", nRet);
      return false;
    }
    const size_t nGot = nRoom - zs.avail_out;
    sOut.Append(reinterpret_cast<const char*>(m_aChunk.GetData()), static_cast<int>(nGot));
    nDone += nGot;
    if (nRet == Z_STREAM_END) break;
  }
  sSlot = sOut;
  return true;
}

bool TavApngDecoder::UnzipFrames(TAV::CStringT<char>& sErr) {
  if (!m_aChunk.SetCount(kWindow)) {
    sErr = "not enough memory to inflate";
    return false;
  }
  for (uint32_t nSlot = 0; nSlot < m_asFrames.GetCount(); nSlot++) {
    if (nSlot == 0 && m_asFrames[0].IsEmpty()) continue;
    if (!InflateSlot(nSlot, sErr)) return false;
  }
  return true;
}
