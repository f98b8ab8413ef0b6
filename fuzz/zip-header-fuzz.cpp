// zip-header-fuzz.cpp: fuzzes the reader of the zip adapter's one-entry
// archives with arbitrary bytes as the start of an archive.
//
// The input, in a heap block of exactly its size, goes to the local-header
// parser (`OpenZipFile`) and to the adapter's quick size reader
// (`ZipReadHeaderSize`); a header that parses builds its decoder chain
// (password "pw") and the rest of the input is decoded into a bounded
// output and checked as the entry's tail. Whatever the bytes, nothing is
// read outside the input (the sanitizers see it), a parsed header lies
// inside the input, the decoder never produces more than the size the
// header declares for a stored entry, and every failure has kind 6 and a
// text. Violations trap.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "backends/zip/zip-archive.h"

namespace {

using CStr = TAV::CStringT<char>;

void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

void CheckFailure(const TavTermErr& err, const CStr& sErr) {
  Check(err.m_eErr == TavTErr_Failure && !sErr.IsEmpty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  std::unique_ptr<uint8_t[]> pCopy(new uint8_t[nSize > 0 ? nSize : 1]);
  if (nSize > 0) memcpy(pCopy.get(), pData, nSize);
  const uint8_t* p = pCopy.get();

  {
    uint64_t nFileSize = 0;
    CStr sName;
    TavTermErr err;
    CStr sErr;
    if (!ZipReadHeaderSize(p, nSize, nSize, nFileSize, &sName, err, sErr)) {
      CheckFailure(err, sErr);
    } else {
      Check(sName.GetLength() + 30 <= static_cast<int>(nSize));
    }
  }

  ZipFileInfo zfi;
  TavTermErr err;
  CStr sErr;
  zfi.m_nBufLen = 512;
  if (!OpenZipFile(zfi, p, nSize, err, sErr)) {
    CheckFailure(err, sErr);
    return 0;
  }
  Check(zfi.m_nHeaderLen <= nSize);
  Check(zfi.m_nHeaderLen >= 30 + static_cast<uint64_t>(zfi.m_sName.GetLength()));
  zfi.m_sPassword = "pw";
  if (!InitZipFile(zfi, p, nSize, err, sErr)) {
    CheckFailure(err, sErr);
    return 0;
  }
  Check(zfi.m_nHeaderLen <= nSize);
  size_t nPos = static_cast<size_t>(zfi.m_nHeaderLen);
  uint8_t aOut[700];
  uint64_t nProducedAll = 0;
  for (int nStep = 0; nStep < 10000 && nPos <= nSize; nStep++) {
    size_t nUsed = 0, nMade = 0;
    TavTermErr e;
    CStr s;
    if (!zfi.m_pCompressor->Code(p + nPos, nSize - nPos, nUsed, aOut, sizeof(aOut), nMade, e, s)) {
      CheckFailure(e, s);
      return 0;
    }
    Check(nUsed <= nSize - nPos && nMade <= sizeof(aOut));
    nPos += nUsed;
    nProducedAll += nMade;
    if (zfi.m_nCompression == 1) Check(nProducedAll <= zfi.m_nFileSize);
    if ((nUsed == 0 && nMade == 0) || nProducedAll >= zfi.m_nFileSize) break;
  }
  TavTermErr e;
  CStr s;
  if (!CheckZipFileIntegrity(zfi, p + nPos, nSize - nPos, e, s)) CheckFailure(e, s);
  return 0;
}
