// tav-gzip-layer.cpp: the gzip framing over a `TavStream`.
//
// zlib works in raw deflate mode (window bits -15); the header, the CRC-32
// and the trailer are this file's. A reader's state machine has three
// ends: the member's end (status 1, trailer checked), a data error
// (status -3: broken deflate data, a CRC mismatch, or compressed data that
// stops before its trailer) and a failed inner read (status -1). Every end
// is sticky, so a reader never mistakes a damaged or cut stream for one
// that ended where it should.
#include "portable/streams/tav-gzip-layer.h"

#include <zlib.h>

#include <cstring>

#include "portable/streams/tav-stream-internal.h"

#ifdef gzgetc
#undef gzgetc
#endif

namespace TavGz {

namespace {

using CStr = TAV::CStringT<char>;

constexpr unsigned kBufSize = 16384;
constexpr int kStatusOk = 0;
constexpr int kStatusEnd = 1;
constexpr int kStatusInput = -1;  // a read of the inner stream failed
constexpr int kStatusData = -3;   // bad data, CRC mismatch, cut short

// Header flag bits (RFC 1952).
constexpr int kFlagHeaderCrc = 0x02;
constexpr int kFlagExtra = 0x04;
constexpr int kFlagName = 0x08;
constexpr int kFlagComment = 0x10;
constexpr int kFlagReserved = 0xE0;

}  // namespace

struct TavGzFile {
  z_stream zs = {};
  bool bZInit = false;
  int nStatus = kStatusOk;
  bool bInputEnded = false;
  unsigned char* pBuf = nullptr;  // input (read) or output (write), kBufSize bytes
  uLong nCrc = 0;
  char chMode = 0;  // 'r' or 'w'
  unsigned nHeaderLen = 0;
  uint64_t nIn = 0;   // write: bytes given to deflate; read: compressed bytes consumed
  uint64_t nOut = 0;  // write: compressed bytes produced; read: bytes produced
  CStr sChunk;        // read: scratch room of the inner stream's bulk reads

  ~TavGzFile() {
    if (bZInit) {
      if (chMode == 'w') {
        deflateEnd(&zs);
      } else {
        inflateEnd(&zs);
      }
    }
    delete[] pBuf;
  }
};

namespace {

// Reads one header byte; false with the inner stream's error.
bool HeaderByte(TavStream& in, TavGzFile& f, unsigned char& ch, TavTermErr& err, CStr& sErr) {
  if (!in.GetChar(ch, err, sErr)) return false;
  f.nHeaderLen++;
  return true;
}

// Skips the optional fields. An inner stream that ends inside them stops
// the skipping; the first inflate then finds no data, which is a data
// error.
void SkipOptionalFields(TavStream& in, TavGzFile& f, int nFlags) {
  TavTermErr err;
  CStr sErr;
  unsigned char ch;
  if (nFlags & kFlagExtra) {
    unsigned char lo, hi;
    if (!HeaderByte(in, f, lo, err, sErr) || !HeaderByte(in, f, hi, err, sErr)) return;
    for (unsigned n = lo | (hi << 8); n > 0; n--) {
      if (!HeaderByte(in, f, ch, err, sErr)) return;
    }
  }
  for (int nZeroEnded : {kFlagName, kFlagComment}) {
    if (!(nFlags & nZeroEnded)) continue;
    do {
      if (!HeaderByte(in, f, ch, err, sErr)) return;
    } while (ch != 0);
  }
  if (nFlags & kFlagHeaderCrc) {
    if (!HeaderByte(in, f, ch, err, sErr) || !HeaderByte(in, f, ch, err, sErr)) return;
  }
}

bool ReadHeader(TavStream& in, TavGzFile& f, TavTermErr& err, CStr& sErr) {
  unsigned char b[10];
  if (!HeaderByte(in, f, b[0], err, sErr) || !HeaderByte(in, f, b[1], err, sErr)) return false;
  if (b[0] != 0x1F || b[1] != 0x8B)
    return TavStreamFail(err, sErr, TavTErr_Failure, "not ZIP file");
  for (int i = 2; i < 10; i++) {
    if (!HeaderByte(in, f, b[i], err, sErr)) {
      // The end inside the fixed header is a damaged file, not an empty one.
      if (err == TavTErr_EndOfData)
        return TavStreamFail(err, sErr, TavTErr_Failure, "bad ZIP file");
      return false;
    }
  }
  if (b[2] != Z_DEFLATED || (b[3] & kFlagReserved) != 0) {
    return TavStreamFail(err, sErr, TavTErr_Failure, "bad ZIP file");
  }
  SkipOptionalFields(in, f, b[3]);
  return true;
}

bool WriteHeader(TavStream& in, TavTermErr& err, CStr& sErr) {
  static const char kHeader[10] = {'\x1F', '\x8B', 8, 0, 0, 0, 0, 0, 0, 19};
  return in.PutStr(CStr(kHeader, 10), err, sErr);
}

// Parses the mode text; false for one without "r", "w" or "a".
bool ParseMode(const char* pszMode, char& chMode, int& nLevel, int& nStrategy) {
  chMode = 0;
  nLevel = Z_DEFAULT_COMPRESSION;
  nStrategy = Z_DEFAULT_STRATEGY;
  for (const char* p = pszMode; p != nullptr && *p != '\0'; p++) {
    if (*p == 'r') chMode = 'r';
    if (*p == 'w' || *p == 'a') chMode = 'w';
    if (*p >= '0' && *p <= '9') nLevel = *p - '0';
    if (*p == 'f') nStrategy = Z_FILTERED;
    if (*p == 'h') nStrategy = Z_HUFFMAN_ONLY;
    if (*p == 'R') nStrategy = Z_RLE;
  }
  return chMode != 0;
}

// Writes the filled part of the output buffer and empties it.
bool WriteOutput(TavStream& in, TavGzFile& f, TavTermErr& err, CStr& sErr) {
  unsigned nHave = kBufSize - f.zs.avail_out;
  if (nHave > 0 && !in.PutBytes(f.pBuf, nHave, err, sErr)) return false;
  f.nOut += nHave;
  f.zs.next_out = f.pBuf;
  f.zs.avail_out = kBufSize;
  return true;
}

// Refills the input buffer with up to kBufSize bytes of the inner stream.
// False when its first read fails (the inner stream's error); a later
// regular end shortens the chunk, a later failure fails the call.
bool FillInput(TavStream& in, TavGzFile& f, TavTermErr& err, CStr& sErr) {
  unsigned n = 0;
  bool bEnded = false;
  if (!TavStreamReadChunk(in, f.pBuf, kBufSize, n, bEnded, f.sChunk, err, sErr)) return false;
  f.bInputEnded = bEnded;
  f.zs.next_in = f.pBuf;
  f.zs.avail_in = n;
  return true;
}

// One trailer byte: from what inflate left in the buffer, else from the
// inner stream. False when the data ends.
bool TrailerByte(TavStream& in, TavGzFile& f, unsigned char& ch) {
  if (f.zs.avail_in == 0) {
    if (f.bInputEnded) return false;
    TavTermErr err;
    CStr sErr;
    if (!FillInput(in, f, err, sErr)) return false;
  }
  ch = *f.zs.next_in++;
  f.zs.avail_in--;
  f.nIn++;
  return true;
}

// At the end of the deflate data: the CRC-32 (compared) and the length
// (read, not compared). A cut or differing trailer is a data error.
void ReadTrailer(TavStream& in, TavGzFile& f) {
  unsigned char b[8];
  for (unsigned char& ch : b) {
    if (!TrailerByte(in, f, ch)) {
      f.nStatus = kStatusData;
      return;
    }
  }
  uLong nStored = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uLong>(b[3]) << 24);
  f.nStatus = nStored == f.nCrc ? kStatusEnd : kStatusData;
}

}  // namespace

TavGzFile* gzopen(TavStream* pInner, const char* pszMode, TavTermErr& err, CStr& sErr) {
  char chMode;
  int nLevel, nStrategy;
  if (!ParseMode(pszMode, chMode, nLevel, nStrategy)) {
    TavStreamFail(err, sErr, TavTErr_Failure, "Bad GZIP mode");
    return nullptr;
  }
  TavGzFile* pFile = new TavGzFile;
  pFile->chMode = chMode;
  pFile->nCrc = crc32(0, Z_NULL, 0);
  pFile->pBuf = new unsigned char[kBufSize];
  bool bOk;
  if (chMode == 'w') {
    bOk = deflateInit2(&pFile->zs, nLevel, Z_DEFLATED, -MAX_WBITS, 8, nStrategy) == Z_OK;
    if (!bOk) TavStreamFail(err, sErr, TavTErr_Failure, "GZIP cannot start deflating");
    pFile->zs.next_out = pFile->pBuf;
    pFile->zs.avail_out = kBufSize;
  } else {
    bOk = inflateInit2(&pFile->zs, -MAX_WBITS) == Z_OK;
    if (!bOk) TavStreamFail(err, sErr, TavTErr_Failure, "GZIP cannot start inflating");
  }
  pFile->bZInit = bOk;
  if (bOk && pInner == nullptr)
    bOk = TavStreamFail(err, sErr, TavTErr_Failure, "Dest not ZIP file");
  if (bOk) {
    bOk = chMode == 'w' ? WriteHeader(*pInner, err, sErr) : ReadHeader(*pInner, *pFile, err, sErr);
  }
  if (!bOk) {
    delete pFile;
    return nullptr;
  }
  return pFile;
}

int gzread(TavStream* pInner, TavGzFile* pFile, void* pDest, unsigned nLength, TavTermErr& err,
           CStr& sErr) {
  if (pFile == nullptr || pFile->chMode != 'r' || pInner == nullptr) {
    TavStreamFail(err, sErr, TavTErr_Failure, "Stream error");
    return -2;
  }
  TavGzFile& f = *pFile;
  if (f.nStatus == kStatusData || f.nStatus == kStatusInput) {
    TavStreamFail(err, sErr, TavTErr_Failure, "bad ZIP file");
    return -1;
  }
  if (f.nStatus == kStatusEnd) {
    TavStreamFail(err, sErr, TavTErr_EndOfData, "End of ZIP file");
    return 0;
  }
  unsigned char* pOut = static_cast<unsigned char*>(pDest);
  f.zs.next_out = pOut;
  f.zs.avail_out = nLength;
  while (f.zs.avail_out > 0 && f.nStatus == kStatusOk) {
    if (f.zs.avail_in == 0) {
      if (f.bInputEnded || !FillInput(*pInner, f, err, sErr)) {
        // Compressed data that stops before its trailer is damaged data;
        // any other failed read is the inner stream's own error.
        if (f.bInputEnded || err == TavTErr_EndOfData) {
          f.nStatus = kStatusData;
        } else {
          f.nStatus = kStatusInput;
          f.bInputEnded = true;
          f.nCrc = crc32(f.nCrc, pOut, nLength - f.zs.avail_out);
          f.nOut += nLength - f.zs.avail_out;
          return -1;
        }
        break;
      }
    }
    unsigned nAvailIn = f.zs.avail_in;
    unsigned char* pBefore = f.zs.next_out;
    int r = inflate(&f.zs, Z_NO_FLUSH);
    f.nIn += nAvailIn - f.zs.avail_in;
    f.nCrc = crc32(f.nCrc, pBefore, static_cast<uInt>(f.zs.next_out - pBefore));
    if (r == Z_STREAM_END) {
      ReadTrailer(*pInner, f);
    } else if (r == Z_NEED_DICT || (r < 0 && r != Z_BUF_ERROR)) {
      f.nStatus = kStatusData;
    }
  }
  unsigned nProduced = nLength - f.zs.avail_out;
  f.nOut += nProduced;
  if (nProduced == 0 && f.nStatus == kStatusData) return -1;
  if (nProduced == 0 && f.nStatus == kStatusEnd) {
    TavStreamFail(err, sErr, TavTErr_EndOfData, "End of ZIP file");
  }
  return static_cast<int>(nProduced);
}

bool gzwrite(TavStream* pInner, TavGzFile* pFile, const void* pSource, unsigned nLength,
             TavTermErr& err, CStr& sErr) {
  if (pFile == nullptr || pFile->chMode != 'w' || pInner == nullptr) {
    return TavStreamFail(err, sErr, TavTErr_Failure, "GZIP stream error");
  }
  TavGzFile& f = *pFile;
  f.zs.next_in = static_cast<Bytef*>(const_cast<void*>(pSource));
  f.zs.avail_in = nLength;
  while (f.zs.avail_in > 0) {
    if (f.zs.avail_out == 0 && !WriteOutput(*pInner, f, err, sErr)) return false;
    // A deflate that fails has not taken the data: reporting success
    // would lose it without a word.
    if (deflate(&f.zs, Z_NO_FLUSH) != Z_OK) {
      return TavStreamFail(err, sErr, TavTErr_Failure, "GZIP deflate error");
    }
  }
  f.nIn += nLength;
  f.nCrc = crc32(f.nCrc, static_cast<const Bytef*>(pSource), nLength);
  return true;
}

int gzgetc(TavStream* pInner, TavGzFile* pFile, TavTermErr& err, CStr& sErr) {
  unsigned char ch;
  return gzread(pInner, pFile, &ch, 1, err, sErr) == 1 ? ch : -1;
}

bool gzputc(TavStream* pInner, TavGzFile* pFile, int c, TavTermErr& err, CStr& sErr) {
  unsigned char ch = static_cast<unsigned char>(c);
  return gzwrite(pInner, pFile, &ch, 1, err, sErr);
}

bool gzflush(TavStream* pInner, TavGzFile* pFile, int nFlush, TavTermErr& err, CStr& sErr) {
  if (pFile == nullptr || pFile->chMode != 'w' || pInner == nullptr) {
    return TavStreamFail(err, sErr, TavTErr_Failure, "GZIP stream error");
  }
  TavGzFile& f = *pFile;
  f.zs.avail_in = 0;
  for (bool bDone = false;;) {
    if (!WriteOutput(*pInner, f, err, sErr)) return false;
    if (bDone) return true;
    int r = deflate(&f.zs, nFlush);
    // Nothing left to flush right after an empty pass.
    if (r == Z_BUF_ERROR) return true;
    if (r != Z_OK && r != Z_STREAM_END) {
      return TavStreamFail(err, sErr, TavTErr_Failure, "GZIP deflate error");
    }
    bDone = f.zs.avail_out != 0 || r == Z_STREAM_END;
  }
}

bool gzclose(TavStream* pInner, TavGzFile* pFile, TavTermErr& err, CStr& sErr) {
  if (pFile == nullptr) return TavStreamFail(err, sErr, TavTErr_Failure, "GZIP stream error");
  bool bOk = true;
  if (pFile->chMode == 'w') {
    bOk = gzflush(pInner, pFile, Z_FINISH, err, sErr);
    if (bOk) {
      unsigned char b[8];
      uint32_t nCrc = static_cast<uint32_t>(pFile->nCrc);
      uint32_t nLen = static_cast<uint32_t>(pFile->nIn);
      for (int i = 0; i < 4; i++) {
        b[i] = static_cast<unsigned char>(nCrc >> (8 * i));
        b[4 + i] = static_cast<unsigned char>(nLen >> (8 * i));
      }
      bOk = pInner->PutBytes(b, 8, err, sErr);
    }
  }
  delete pFile;
  return bOk;
}

}  // namespace TavGz
