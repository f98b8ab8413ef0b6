// zip-archive.cpp: writing and parsing the one-entry archives
// (zip-archive.h).
#include "backends/zip/zip-archive.h"

#include <cstring>

#include "filesys/qz-file-sys-scopes.h"
#include "portable/core/tav-string-util.h"

namespace {

using CStr = TAV::CStringT<char>;

// The signatures are written little-endian, so this one lies in the file as the bytes 50 4B 03 04,
// which begin with the letters PK.
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kDescriptorSig = 0x08074b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kZip64EndSig = 0x06064b50;
constexpr uint32_t kZip64LocatorSig = 0x07064b50;
constexpr uint32_t kEndSig = 0x06054b50;
// This field carries the plain file size in 8 bytes. The local header is written before the data
// is coded and has zero sizes, so a reader learns the size from here.
constexpr uint16_t kQzExtraId = 0x8118;
constexpr uint16_t kAesExtraId = 0x9901;
constexpr uint16_t kZip64ExtraId = 0x0001;

// Returns false so that a caller can set the error and leave in one statement. It replaces
// whatever sErr held, including a message from a lower call.
bool Fail(const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

// The readers put values together byte by byte, so neither alignment nor the byte order of the
// machine matters. They check no bounds: the caller makes sure the bytes are there.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Get64(const uint8_t* p) {
  return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
}

// Little-endian writer over a buffer the caller sized.
struct Writer {
  // The next free byte. It moves with each write and is not checked against the end of the buffer,
  // so the whole size must be tested before the first write.
  uint8_t* p;
  void U8(uint8_t v) { *p++ = v; }
  void U16(uint32_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
  }
  void Bytes(const void* pData, size_t n) {
    // memcpy must not get a null pointer even for zero bytes, hence the test.
    if (n > 0) memcpy(p, pData, n);
    p += n;
  }
};

size_t NameLen(const ZipFileInfo& zfi) { return static_cast<size_t>(zfi.m_sName.GetLength()); }

bool IsAes(const ZipFileInfo& zfi) { return zfi.m_nEncryption == 2; }

// The AES test comes first, so a large AES entry still asks for 51. Otherwise a file of 4 GiB or
// more asks for 45, the zip64 level.
uint16_t VersionNeeded(const ZipFileInfo& zfi) {
  if (IsAes(zfi)) return 51;
  if ((zfi.m_nFileSize >> 32) != 0) return 45;
  return 20;
}

// Bit 3 is set for each entry, because CRC and sizes follow the data in a descriptor. Bit 0 is
// added for either kind of encryption.
uint16_t Flags(const ZipFileInfo& zfi) { return zfi.m_nEncryption != 0 ? 0x0009 : 0x0008; }

uint16_t ActualMethod(const ZipFileInfo& zfi) { return zfi.m_nCompression == 2 ? 8 : 0; }

// An AES entry shows 99 here, and its real method moves into the AES extra field, where
// OpenZipFile looks for it.
uint16_t Method(const ZipFileInfo& zfi) { return IsAes(zfi) ? 99 : ActualMethod(zfi); }

// Writes 11 bytes: 4 of id and length, then 7 of data. CentralLen, CreateNewZipFile and
// CloseZipFile count on that 11, so a change here must be made there too.
void WriteAesExtra(Writer& w, const ZipFileInfo& zfi) {
  w.U16(kAesExtraId);
  w.U16(7);
  w.U16(2);
  w.U8('A');
  w.U8('E');
  // Strength 3 stands for a 256-bit key; OpenZipFile refuses any other value.
  w.U8(3);
  w.U16(ActualMethod(zfi));
}

// The central directory entry without zip64 extra.
size_t CentralLen(const ZipFileInfo& zfi) { return 46 + NameLen(zfi) + (IsAes(zfi) ? 11 : 0); }

// Gives 0 without a compressor or coder, so GetFooterLen also works for plain entries.
size_t FooterCoderLen(const ZipFileInfo& zfi) {
  const CBaseZipCompressor* pComp = zfi.m_pCompressor;
  return pComp != nullptr && pComp->m_pCoder != nullptr ? pComp->m_pCoder->GetFooterSize() : 0;
}

uint64_t CompressedSoFar(const ZipFileInfo& zfi) {
  return zfi.m_pCompressor != nullptr ? zfi.m_pCompressor->m_nCompressedSize : 0;
}

// The caller gets a new object, or null for an encryption other than 1 and 2. InitZipFile takes
// null as an entry that is not encrypted, CheckZipFilePassword as an error.
CCryptoZipCoder* MakeDecoder(uint32_t nEncryption) {
  if (nEncryption == 2) return new CAESCryptoDecoder();
  if (nEncryption == 1) return new CZipCryptoDecoder();
  return nullptr;
}

}  // namespace

// Goes back to a stored, unencrypted entry and frees the compressor. The name is left as it was.
void ZipFileInfo::Empty() {
  m_nBufLen = 0;
  m_nDosDateTime = 0;
  m_nFileSize = 0;
  m_nHeaderLen = 0;
  m_nCrc = 0;
  m_nCompressedSize = 0;
  m_nUncompressedSize = 0;
  m_bDataDescriptor = false;
  m_nCompression = 1;
  m_nEncryption = 0;
  m_sPassword.Empty();
  delete m_pCompressor;
  // Clearing the pointer keeps a second Empty from deleting the same object again.
  m_pCompressor = nullptr;
}

// Starts an archive: it sets up the compressor and coder, then writes the local header and the
// crypto header, if there is one. Name, time, file size, method and password must be set before.
// The caller then runs the data through zfi.m_pCompressor and ends with CloseZipFile, which relies
// on the counts kept there.
bool CreateNewZipFile(ZipFileInfo& zfi, uint8_t* pOut, size_t nOutSize, size_t& nOutLen,
                      TavTermErr& err, CStr& sErr) {
  // Set first, so that each failure below reports no output.
  nOutLen = 0;
  if (zfi.m_nEncryption != 0 && zfi.m_sPassword.IsEmpty())
    return Fail("CreateNewZipFile: empty password", err, sErr);
  CBaseZipCompressor* pComp = nullptr;
  if (zfi.m_nCompression == 1) {
    pComp = new CPlainDataCompressor(zfi.m_nFileSize, 0);
  } else if (zfi.m_nCompression == 2) {
    pComp = new CDeflateCompressor(zfi.m_nFileSize, 0);
  } else {
    return Fail("CreateNewZipFile: Unknown compression type", err, sErr);
  }
  // The old compressor goes only once the method is known to be valid. From here zfi holds the new
  // one, so a failed Init does not lose it.
  delete zfi.m_pCompressor;
  zfi.m_pCompressor = pComp;
  if (!pComp->Init(err, sErr)) return Fail("CreateNewZipFile: uninit coder", err, sErr);
  CCryptoZipCoder* pCoder = nullptr;
  if (zfi.m_nEncryption == 2) {
    pCoder = new CAESCryptoEncoder();
  } else if (zfi.m_nEncryption == 1) {
    pCoder = new CZipCryptoEncoder();
  }
  size_t h = 0;
  if (pCoder != nullptr) {
    pComp->AttachCoder(pCoder);
    if (!pCoder->Init(zfi, err, sErr)) return false;
    h = pCoder->GetHeaderSize();
  }
  const size_t n = NameLen(zfi);
  // The file size field takes 4 + 8 = 12 bytes and the AES field 11 more. A 5-byte name with an
  // 18-byte crypto header needs 30 + 5 + 23 + 18 = 76 bytes.
  const size_t nExtra = IsAes(zfi) ? 23 : 12;
  if (nOutSize < 30 + n + nExtra + h)
    return Fail("CreateNewZipFile: header buffer is too small", err, sErr);
  Writer w{pOut};
  w.U32(kLocalSig);
  w.U16(VersionNeeded(zfi));
  w.U16(Flags(zfi));
  w.U16(Method(zfi));
  // The low half goes first and the high half after it, so OpenZipFile can read both back as one
  // 32-bit value at offset 10.
  w.U16(static_cast<uint32_t>(zfi.m_nDosDateTime & 0xFFFF));
  w.U16(static_cast<uint32_t>((zfi.m_nDosDateTime >> 16) & 0xFFFF));
  // CRC and both sizes are not known yet. They stay 0 here and follow in the descriptor that
  // CloseZipFile writes.
  w.U32(0);
  w.U32(0);
  w.U32(0);
  w.U16(static_cast<uint32_t>(n));
  w.U16(static_cast<uint32_t>(nExtra));
  w.Bytes(zfi.m_sName.GetRawString(), n);
  w.U16(kQzExtraId);
  w.U16(8);
  w.U64(zfi.m_nFileSize);
  if (IsAes(zfi)) WriteAesExtra(w, zfi);
  zfi.m_nHeaderLen = 30 + n + nExtra;
  // The crypto header counts as compressed data, as the sizes and offsets written by CloseZipFile
  // include it. m_nHeaderLen leaves it out, so that it is not counted twice.
  pComp->m_nCompressedSize += h;
  if (h != 0) pCoder->GetHeader(w.p);
  nOutLen = zfi.m_nHeaderLen + h;
  return true;
}

// Without zip64 the 38 is a 16-byte descriptor plus the 22-byte end record. With zip64 the 142 is
// 24 for the descriptor, 20 for the extra field, 56 and 20 for the zip64 end record and locator,
// and 22. A plain entry with a 5-byte name needs 51 + 38 = 89 bytes. The answer can grow while
// data is still being coded.
size_t GetFooterLen(const ZipFileInfo& zfi) {
  const size_t a = FooterCoderLen(zfi);
  const size_t c = CentralLen(zfi);
  const uint64_t nTotal = zfi.m_nHeaderLen + CompressedSoFar(zfi) + a + c + 46;
  return nTotal >= (uint64_t(1) << 32) ? a + c + 142 : a + c + 38;
}

// Ends an archive whose data has all been coded, writing the authentication code, descriptor,
// central directory and end records in this order. The result fields of zfi are filled only on
// success.
bool CloseZipFile(ZipFileInfo& zfi, uint8_t* pOut, size_t nOutSize, size_t& nOutLen,
                  TavTermErr& err, CStr& sErr) {
  nOutLen = 0;
  CBaseZipCompressor* pComp = zfi.m_pCompressor;
  TAV_ASSERT_EX(pComp != nullptr, 0, "zfi.m_pCompressor", 0);
  if (pComp == nullptr) return Fail("CloseZipFile: no coder", err, sErr);
  if (zfi.m_nCompression != 1 && zfi.m_nCompression != 2) {
    CStr s;
    s.Format("CloseZipFile: unknown compression type: %d", static_cast<int>(zfi.m_nCompression));
    return Fail(s, err, sErr);
  }
  // The local header already promised m_nFileSize to readers, so a different number of coded bytes
  // cannot be accepted.
  if (pComp->m_nUncompressedSize != zfi.m_nFileSize)
    return Fail("CloseZipFile: File size mismatches", err, sErr);
  if (nOutSize < GetFooterLen(zfi))
    return Fail("CloseZipFile: footer buffer is too small", err, sErr);
  const size_t a = FooterCoderLen(zfi);
  // This must come after the GetFooterLen call, which adds the coder's footer itself; the other
  // way round it would count twice.
  pComp->m_nCompressedSize += a;
  const size_t c = CentralLen(zfi);
  const uint64_t nCompressed = pComp->m_nCompressedSize;
  const uint64_t nUncompressed = pComp->m_nUncompressedSize;
  // The same limit as in GetFooterLen. If the two differed, the buffer could be measured for the
  // short form and filled with the long one.
  const bool bZip64 = zfi.m_nHeaderLen + nCompressed + c + 46 >= (uint64_t(1) << 32);
  const size_t n = NameLen(zfi);
  Writer w{pOut};
  if (a != 0) {
    const size_t nWritten = pComp->m_pCoder->GetFooter(w.p);
    // The footer length is already part of the compressed size and of the offsets below, so a
    // shorter code would shift everything after it.
    if (nWritten != a)
      return Fail("CloseZipFile: cannot finish the authentication code", err, sErr);
    w.p += a;
  }
  // The AES coders keep no CRC: theirs stays 0.
  const uint32_t nCrc = pComp->m_nCrc;
  w.U32(kDescriptorSig);
  w.U32(nCrc);
  if (bZip64) {
    w.U64(nCompressed);
    w.U64(nUncompressed);
  } else {
    w.U32(static_cast<uint32_t>(nCompressed));
    w.U32(static_cast<uint32_t>(nUncompressed));
  }
  // The coder's footer is already inside nCompressed. A 47-byte header and 100 compressed bytes
  // put the directory at 47 + 100 + 16 = 163.
  const uint64_t nCentralOffset = zfi.m_nHeaderLen + nCompressed + (bZip64 ? 24 : 16);
  const uint8_t* pCentral = w.p;
  w.U32(kCentralSig);
  w.U16(0);
  w.U16(VersionNeeded(zfi));
  w.U16(Flags(zfi));
  w.U16(Method(zfi));
  w.U16(static_cast<uint32_t>(zfi.m_nDosDateTime & 0xFFFF));
  w.U16(static_cast<uint32_t>((zfi.m_nDosDateTime >> 16) & 0xFFFF));
  w.U32(nCrc);
  // All ones send the reader to the zip64 extra field, which holds both sizes even if one of them
  // would fit in 32 bits.
  w.U32(bZip64 ? 0xFFFFFFFF : static_cast<uint32_t>(nCompressed));
  w.U32(bZip64 ? 0xFFFFFFFF : static_cast<uint32_t>(nUncompressed));
  w.U16(static_cast<uint32_t>(n));
  w.U16((bZip64 ? 20 : 0) + (IsAes(zfi) ? 11 : 0));
  w.U16(0);
  w.U16(0);
  w.U16(0);
  w.U32(0);
  // The offset of the local header is 0, as the single entry starts the archive.
  w.U32(0);
  w.Bytes(zfi.m_sName.GetRawString(), n);
  if (bZip64) {
    w.U16(kZip64ExtraId);
    w.U16(16);
    // Zip64 puts the uncompressed size first, the reverse of the descriptor. OpenZipFile and
    // ZipReadHeaderSize rely on this order.
    w.U64(nUncompressed);
    w.U64(nCompressed);
  }
  if (IsAes(zfi)) WriteAesExtra(w, zfi);
  const uint64_t nCentralLen = static_cast<uint64_t>(w.p - pCentral);
  if (bZip64) {
    const uint64_t nZip64Offset = nCentralOffset + nCentralLen;
    w.U32(kZip64EndSig);
    // This length leaves out the signature and itself: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    w.U64(44);
    w.U16(45);
    w.U16(45);
    w.U32(0);
    w.U32(0);
    w.U64(1);
    w.U64(1);
    w.U64(nCentralLen);
    w.U64(nCentralOffset);
    w.U32(kZip64LocatorSig);
    w.U32(0);
    w.U64(nZip64Offset);
    w.U32(1);
  }
  w.U32(kEndSig);
  w.U16(0);
  w.U16(0);
  w.U16(1);
  w.U16(1);
  w.U32(static_cast<uint32_t>(nCentralLen));
  w.U32(bZip64 ? 0xFFFFFFFF : static_cast<uint32_t>(nCentralOffset));
  w.U16(0);
  nOutLen = static_cast<size_t>(w.p - pOut);
  zfi.m_nCrc = nCrc;
  zfi.m_nCompressedSize = nCompressed;
  zfi.m_nUncompressedSize = nUncompressed;
  return true;
}

// Reads the local header into zfi without touching the data. pBuf must start at the archive's
// first byte and hold the whole header with name and extra fields. A failure can leave zfi partly
// filled.
bool OpenZipFile(ZipFileInfo& zfi, const uint8_t* pBuf, size_t nLen, TavTermErr& err, CStr& sErr) {
  if (pBuf == nullptr || nLen < 30) return Fail("OpenZipFile: header: buffer too small", err, sErr);
  if (Get32(pBuf) != kLocalSig) return Fail("OpenZipFile: wrong local header type", err, sErr);
  const uint16_t nFlags = Get16(pBuf + 6);
  zfi.m_bDataDescriptor = (nFlags & 0x0008) != 0;
  // With a descriptor the real values come after the data, and CheckZipFileIntegrity fetches them
  // from there.
  if (!zfi.m_bDataDescriptor) {
    zfi.m_nCrc = Get32(pBuf + 14);
    zfi.m_nCompressedSize = Get32(pBuf + 18);
    zfi.m_nUncompressedSize = Get32(pBuf + 22);
  }
  // This is a first guess that the AES field below raises to 2. Nothing here sets it back to 0, so
  // a reused zfi must be emptied beforehand.
  if ((nFlags & 0x0001) != 0) zfi.m_nEncryption = 1;
  const uint16_t nMethod = Get16(pBuf + 8);
  bool bAesRequired = false;
  if (nMethod == 0) {
    zfi.m_nCompression = 1;
  } else if (nMethod == 8) {
    zfi.m_nCompression = 2;
  } else if (nMethod == 99) {
    // The real method is still unknown. The flag stays up until an AES field supplies it, and the
    // function fails if none does.
    bAesRequired = true;
  } else {
    CStr s;
    s.Format("OpenZipFile: wrong compression method: %d", static_cast<int>(nMethod));
    return Fail(s, err, sErr);
  }
  zfi.m_nDosDateTime = Get32(pBuf + 10);
  const size_t n = Get16(pBuf + 26);
  const size_t nExtra = Get16(pBuf + 28);
  zfi.m_nHeaderLen = 30 + n + nExtra;
  if (nLen < zfi.m_nHeaderLen) return Fail("OpenZipFile: extra: buffer too small", err, sErr);
  zfi.m_sName = CStr(reinterpret_cast<const char*>(pBuf + 30), static_cast<int>(n));
  // Marks the size as unknown. Each successful path replaces it, from the extra field or from the
  // header's own size.
  zfi.m_nFileSize = ~uint64_t(0);
  bool bQzExtra = false;
  size_t nPos = 30 + n;
  const size_t nEnd = static_cast<size_t>(zfi.m_nHeaderLen);
  // Each turn needs the 4 bytes of id and length. With a 5-byte name and 23 bytes of extra data,
  // the fields start at 35 and 47 and the loop stops at 58.
  while (nPos + 4 <= nEnd) {
    const uint16_t nId = Get16(pBuf + nPos);
    const size_t nSize = Get16(pBuf + nPos + 2);
    const uint8_t* pData = pBuf + nPos + 4;
    // A field that runs past the extra area is refused: nothing of it is
    // read beyond the header.
    if (nPos + 4 + nSize > nEnd)
      return Fail("OpenZipFile: extra field runs past the header", err, sErr);
    if (nId == kQzExtraId && nSize == 8 && zfi.m_bDataDescriptor) {
      zfi.m_nFileSize = Get64(pData);
      bQzExtra = true;
    } else if (nId == kAesExtraId && bAesRequired) {
      if (nSize < 7) return Fail("OpenZipFile: AES extra field too short", err, sErr);
      if (pData[2] != 'A' || pData[3] != 'E') {
        CStr s;
        s.Format("OpenZipFile: unknown AES type: %c %c", pData[2], pData[3]);
        return Fail(s, err, sErr);
      }
      if (pData[4] != 3) {
        CStr s;
        s.Format("OpenZipFile: unknown AES strength: %d", static_cast<int>(pData[4]));
        return Fail(s, err, sErr);
      }
      const uint16_t nActual = Get16(pData + 5);
      if (nActual == 0) {
        zfi.m_nCompression = 1;
      } else if (nActual == 8) {
        zfi.m_nCompression = 2;
      } else {
        CStr s;
        s.Format("OpenZipFile: wrong compression method in AES: %d", static_cast<int>(nActual));
        return Fail(s, err, sErr);
      }
      zfi.m_nEncryption = 2;
      // A second AES field is now skipped like an unknown one.
      bAesRequired = false;
    } else if (nId == kZip64ExtraId && nSize == 16 && !zfi.m_bDataDescriptor) {
      zfi.m_nUncompressedSize = Get64(pData);
      zfi.m_nCompressedSize = Get64(pData + 8);
    }
    nPos += 4 + nSize;
  }
  // This waits for the end of the loop because extra fields may come in any order, and a zip64
  // field may still have replaced the 32-bit size.
  if (!bQzExtra) {
    if (zfi.m_bDataDescriptor) return Fail("OpenZipFile: QZ extra is required", err, sErr);
    zfi.m_nFileSize = zfi.m_nUncompressedSize;
  }
  if (bAesRequired) return Fail("OpenZipFile: AES extra is required", err, sErr);
  return true;
}

// Second step of reading, after OpenZipFile and with the same buffer: it builds the decompressor
// and, for an encrypted entry, the decoder. The password must be in zfi by then.
bool InitZipFile(ZipFileInfo& zfi, const uint8_t* pBuf, size_t nLen, TavTermErr& err, CStr& sErr) {
  CBaseZipCompressor* pComp = nullptr;
  if (zfi.m_nCompression == 2) {
    pComp = new CDeflateDecompressor(zfi.m_nFileSize, zfi.m_nBufLen);
  } else if (zfi.m_nCompression == 1) {
    pComp = new CPlainDataDecompressor(zfi.m_nFileSize, 0);
  } else {
    CStr s;
    s.Format("InitZipFile: Unknown compression type: %d", static_cast<int>(zfi.m_nCompression));
    return Fail(s, err, sErr);
  }
  delete zfi.m_pCompressor;
  zfi.m_pCompressor = pComp;
  if (!pComp->Init(err, sErr)) return Fail("InitZipFile: uninit coder", err, sErr);
  CCryptoZipCoder* pCoder = MakeDecoder(zfi.m_nEncryption);
  if (pCoder == nullptr) return true;
  pComp->AttachCoder(pCoder);
  const size_t h = pCoder->GetHeaderSize();
  if (zfi.m_nHeaderLen + h > nLen) return Fail("InitZipFile: crypto: buffer too small", err, sErr);
  // An encrypted deflate entry decrypts into the inflate buffer: it needs one.
  if (pComp->GetType() == 2 && pComp->m_pBuf.empty())
    return Fail("InitZipFile: no buffer for an encrypted entry", err, sErr);
  if (!pCoder->InitHeader(zfi, pBuf + zfi.m_nHeaderLen, err, sErr)) return false;
  // Moved on only after InitHeader has used the old offset. From here m_nHeaderLen is where the
  // coded data starts.
  zfi.m_nHeaderLen += h;
  return true;
}

// Last step of reading. pTail holds the end of the archive from the first byte not yet decoded:
// leftover data, the authentication code, then the descriptor or central directory. The leftover
// is decoded first, since the code, CRC and lengths cover all the data. For an entry without a
// descriptor zfi is changed in place, so a second call would compare other numbers.
bool CheckZipFileIntegrity(ZipFileInfo& zfi, const uint8_t* pTail, size_t nLen, TavTermErr& err,
                           CStr& sErr) {
  CBaseZipCompressor* pComp = zfi.m_pCompressor;
  if (pComp == nullptr) return Fail("CheckZip: no coder", err, sErr);
  CCryptoZipCoder* pCoder = pComp->m_pCoder;
  const size_t a = pCoder != nullptr ? pCoder->GetFooterSize() : 0;
  // The absolute position of the next header in the valid bytes.
  size_t p = a;
  bool bFound = false;
  for (; p + 4 <= nLen; p++) {
    const uint32_t nSig = Get32(pTail + p);
    if ((zfi.m_bDataDescriptor && nSig == kDescriptorSig) || nSig == kCentralSig) {
      bFound = true;
      break;
    }
  }
  if (!bFound) return Fail("CheckZip: Next header is not found", err, sErr);
  const uint8_t* pAt = pTail;
  // Whatever lies before the authentication code is still compressed data. With a 10-byte code and
  // the next header at 25, the first 15 bytes are decoded and the code is read at 15.
  if (p > a) {
    uint8_t aScratch[255];
    size_t nConsumed = 0, nProduced = 0;
    if (!pComp->Code(pTail, p - a, nConsumed, aScratch, sizeof(aScratch), nProduced, err, sErr))
      return false;
    pAt += nConsumed;
  }
  if (a != 0) {
    // The code must lie just before the next header.
    if (pAt + a > pTail + p || !pCoder->Check(pAt))
      return Fail("CheckZip: check integrity is failed", err, sErr);
  }
  if (Get32(pTail + p) == kDescriptorSig) {
    if (p + 16 > nLen) return Fail("CheckZip: Next header is not found", err, sErr);
    zfi.m_nCrc = Get32(pTail + p + 4);
    // The descriptor does not say how wide its sizes are. A central signature 16 bytes on means
    // 32-bit sizes; otherwise they are read as 64-bit ones, which make it 24 bytes long.
    if (p + 20 <= nLen && Get32(pTail + p + 16) == kCentralSig) {
      zfi.m_nCompressedSize = Get32(pTail + p + 8);
      zfi.m_nUncompressedSize = Get32(pTail + p + 12);
    } else {
      if (p + 24 > nLen) return Fail("CheckZip: Next header is not found", err, sErr);
      zfi.m_nCompressedSize = Get64(pTail + p + 8);
      zfi.m_nUncompressedSize = Get64(pTail + p + 16);
    }
  }
  // The stored size includes the crypto header and footer, while the count it is compared with is
  // of the data alone: 128 stored with 18 and 10 leaves 100.
  if (pCoder != nullptr) zfi.m_nCompressedSize -= pCoder->GetHeaderSize() + pCoder->GetFooterSize();
  // AES entries are excused from the CRC; their authentication code was checked above.
  if (!pComp->IsAesCoder() && zfi.m_nCrc != pComp->m_nCrc)
    return Fail("CheckZip: CRC failed", err, sErr);
  if (zfi.m_nUncompressedSize != pComp->m_nUncompressedSize ||
      zfi.m_nCompressedSize != pComp->m_nCompressedSize)
    return Fail("CheckZip: lengths are different", err, sErr);
  return true;
}

// Reads only the start of a file, enough for the header fields, and downloads no more. If pHeader
// is given, it receives the crypto header of an encrypted entry, which CheckZipFilePassword takes
// later.
bool GetZipFileInfo(QzFileSys* pFS, const CStr& sPath, ZipFileInfo& zfi,
                    std::vector<uint8_t>* pHeader, TavTermErr& err, CStr& sErr) {
  if (pFS == nullptr) return Fail("GetZipFileInfo: pFS undefined", err, sErr);
  pFS->OpenRequest();
  CFileInfo info;
  if (!pFS->OpenDownload(sPath, info, err, sErr)) return false;
  CQzOpenDownloadScope scope;
  scope.Attach(pFS);
  std::vector<uint8_t> buf(static_cast<size_t>(sPath.GetLength()) + 255);
  uint32_t nRead = 0;
  if (!pFS->DownloadBuf(buf.data(), static_cast<uint32_t>(buf.size()), nRead, err, sErr))
    return false;
  // Needed before parsing, as OpenZipFile leaves the encryption of an earlier entry standing when
  // the new one has none.
  zfi.Empty();
  if (!OpenZipFile(zfi, buf.data(), nRead, err, sErr)) return false;
  if (pHeader != nullptr && zfi.m_nEncryption != 0) {
    size_t h = 0;
    if (zfi.m_nEncryption == 1) {
      // These lengths must match GetHeaderSize of the decoders, as CheckZipFilePassword refuses a
      // shorter header.
      h = 12;
    } else if (zfi.m_nEncryption == 2) {
      h = 18;
    } else {
      return Fail("GetZipFileInfo: unknown decoder type", err, sErr);
    }
    if (zfi.m_nHeaderLen + h > nRead)
      return Fail("GetZipFileInfo: crypto: buffer too small", err, sErr);
    pHeader->assign(buf.data() + zfi.m_nHeaderLen, buf.data() + zfi.m_nHeaderLen + h);
    // Happens only when the crypto header was handed out; without pHeader, m_nHeaderLen still
    // points at it.
    zfi.m_nHeaderLen += h;
  }
  return true;
}

// Tries a password on the saved crypto header alone, with no file access. It works on a temporary
// entry, so zfi and its password stay as they are.
bool CheckZipFilePassword(const ZipFileInfo& zfi, const CStr& sPassword,
                          const std::vector<uint8_t>* pHeader, TavTermErr& err, CStr& sErr) {
  if (pHeader == nullptr || sPassword.IsEmpty() || pHeader->empty())
    return Fail("CheckZipFilePassword: wrong arguments", err, sErr);
  std::unique_ptr<CCryptoZipCoder> pCoder(MakeDecoder(zfi.m_nEncryption));
  if (!pCoder) return Fail("CheckZipFilePassword: unknown type of decoder", err, sErr);
  if (pHeader->size() < pCoder->GetHeaderSize())
    return Fail("CheckZipFilePassword: wrong arguments", err, sErr);
  ZipFileInfo tmp;
  tmp.m_sPassword = sPassword;
  // In the older zip encryption the check byte comes from the time when there is a descriptor, and
  // from the CRC otherwise, so the decoder needs all three fields.
  tmp.m_nDosDateTime = zfi.m_nDosDateTime;
  tmp.m_bDataDescriptor = zfi.m_bDataDescriptor;
  tmp.m_nCrc = zfi.m_nCrc;
  return pCoder->InitHeader(tmp, pHeader->data(), err, sErr);
}

// A lighter reader than OpenZipFile for the name and plain size. The buffer may end inside the
// extra fields, as long as the size itself was read. nMaxReadLen serves only the error text.
bool ZipReadHeaderSize(const uint8_t* pBuf, size_t nRead, size_t nMaxReadLen, uint64_t& nSize,
                       CStr* pName, TavTermErr& err, CStr& sErr) {
  // The fields read below end at offset 30.
  if (pBuf == nullptr || nRead < 30) return Fail("ZipFileSys: wrong header length", err, sErr);
  const size_t n = Get16(pBuf + 26);
  if (30 + n > nRead) return Fail("ZipFileSys: wrong header length", err, sErr);
  if (pName != nullptr)
    *pName = CStr(reinterpret_cast<const char*>(pBuf + 30), static_cast<int>(n));
  const uint32_t nSize32 = Get32(pBuf + 22);
  // The 32-bit size counts only if no descriptor follows and it is not the all-ones zip64 mark;
  // otherwise the extra fields must supply it.
  if ((pBuf[6] & 0x08) == 0 && nSize32 != 0xFFFFFFFF) {
    nSize = nSize32;
    return true;
  }
  size_t nPos = 30 + n;
  while (nPos + 4 <= nRead) {
    const uint16_t nId = Get16(pBuf + nPos);
    const size_t nLen = Get16(pBuf + nPos + 2);
    if ((nId == kQzExtraId && nLen == 8) || (nId == kZip64ExtraId && nLen == 16)) {
      // Both fields begin with the plain size, so 8 bytes are enough even if a 16-byte zip64 field
      // is cut off. With a 5-byte name and this field first, 35 + 4 + 8 = 47 bytes must have been
      // read.
      if (nPos + 4 + 8 > nRead) break;
      nSize = Get64(pBuf + nPos + 4);
      return true;
    }
    nPos += 4 + nLen;
  }
  CStr s;
  s.Format("invalid zip header (nPos=%d, nMaxReadLen=%d)", static_cast<int>(nPos),
           static_cast<int>(nMaxReadLen));
  return Fail(s, err, sErr);
}

bool ZipIsSystemFileName(const CStr& sName) {
  return sName == ".DS_Store" || sName == "desktop.ini" || sName == "thumbs.db";
}

// Only the ending counts, in any letter case, and a name that is just .qzzip passes too.
bool ItemNameLooksZipFileSys(const CStr& sName) {
  if (ZipIsSystemFileName(sName)) return false;
  const int n = sName.GetLength();
  if (n < 6) return false;
  return StrEqNoCase(sName.Right(6), CStr(".qzzip"));
}

// The first item that is not a system file decides for the whole folder, and later ones are not
// looked at. An empty folder, or one with system files only, gives false.
bool FolderLooksZipFileSys(const TAV::CTavList<CFileInfo>& items) {
  for (auto* pos = items.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = items.GetNext(pos);
    if (ZipIsSystemFileName(fi.sNameA)) continue;
    return ItemNameLooksZipFileSys(fi.sNameA);
  }
  return false;
}
