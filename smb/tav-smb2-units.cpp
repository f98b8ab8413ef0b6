// tav-smb2-units.cpp: the SMB2 command bodies and information classes.
#include "smb/tav-smb2-units.h"

#include <cstring>

#include "portable/core/tav-string-util-hex.h"
#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-time-convert.h"

using Str = TAV::CStringT<char>;

namespace {

// Sets both out-parameters and yields false, so a check can fail in a single return statement. It
// overwrites sErr, so text from a nested call is kept by prefixing it with TavSmbPrefix instead of
// calling Fail again.
bool Fail(TavTermErr& err, Str& sErr, const Str& s) {
  err = TavTErr_Failure;
  sErr = s;
  return false;
}

// Every %d, %x or %u of these texts takes an int.
Str Fmt(const char* pszFmt, long long a, long long b = 0) {
  Str s;
  // A variadic call does not convert its arguments to what the format expects, so both are
  // narrowed to int here. A 32-bit value with its top bit set therefore shows as negative under
  // %d: a length of 0xFFFFFFFF prints as -1.
  s.Format(pszFmt, static_cast<int>(a), static_cast<int>(b));
  return s;
}
// For the texts whose number is 64 bits wide (%lld, %llu, %zu).
Str FmtWide(const char* pszFmt, long long a) {
  Str s;
  s.Format(pszFmt, a);
  return s;
}
Str FmtS(const char* pszFmt, const Str& v) {
  Str s;
  // A class object cannot take the place of a %s argument, so the raw character pointer is passed.
  s.Format(pszFmt, v.GetRawString());
  return s;
}
Str Guid(const TavPortGUID& g) { return TavGuidToStrA(g); }

uint32_t UnixOf(const _FILETIME& t) {
  // Copies both halves into the platform's FILETIME, the type the converter is called with. The
  // result has 32 bits, so it holds less range and detail than the 64-bit input.
  FILETIME ft{t.dwLowDateTime, t.dwHighDateTime};
  return FileTimeToUnixTime(ft);
}

// The kind and attributes of an item from its Windows attributes.
void FillKind(CFileInfo& fi, uint32_t nAttrs) {
  nAttrs &= 0xFFFF;
  // The reparse bit 0x400 has to be tested before the directory bit 0x10, because a link to a
  // directory carries both. With 0x410 the item becomes a directory link, with 0x400 alone a file
  // link; testing 0x10 first would turn the former into an ordinary folder.
  if (nAttrs & 0x400)
    fi.SetLink((nAttrs & 0x10) != 0, (nAttrs & 0x10) == 0);
  else if (nAttrs & 0x10)
    fi.SetFolder();
  else
    fi.SetFile();
  // The conversion works on a copy, so nAttrs keeps the Windows bits while the item stores the
  // converted ones.
  uint32_t n = nAttrs;
  QzAttrWindowsToTav(n, true);
  fi.dwBitAttrs = n;
}

// The output buffer placed behind an 8-byte fixed part.
bool PlaceBuffer(uint16_t nOffset, uint32_t nLength, unsigned long nSize, unsigned long& nStart,
                 TavTermErr& err, Str& sErr) {
  // The wire offset counts from the start of the 64-byte header, while the buffer starts behind
  // it, and 8 more bytes are the fixed part. An nOffset of 72 gives nRel 0, so the data starts
  // directly behind the fixed part; anything below 72 would point into it and turns negative.
  long nRel = static_cast<long>(nOffset) - 64 - 8;
  // Callers must have checked that nSize is at least 8, or nSize - 8 would wrap around. An offset
  // that lands exactly on the end of the buffer is refused even when nLength is 0.
  if (nRel < 0 || static_cast<unsigned long>(nRel) >= nSize - 8)
    return Fail(err, sErr, Fmt("bad OutputBufferOffset (%d)", nRel));
  // The data may end exactly at the end of the buffer: with nSize 108 and nRel 0, an nLength of
  // 100 passes and 101 fails.
  if (8 + static_cast<unsigned long>(nRel) + nLength > nSize)
    return Fail(err, sErr, Fmt("bad OutputBufferLength (%d)", nLength));
  nStart = 8 + nRel;
  return true;
}

}  // namespace

// The result has no terminating zero, and its size is in bytes, two for each UTF-16 unit, which is
// what the length fields on the wire count. An empty text gives an empty vector and success; a
// failed conversion leaves out empty.
bool TavSmbToUtf16LE(const Str& s, std::vector<unsigned char>& out) {
  out.clear();
  TAV::CStringT<char16_t> w;
  Str sErr;
  if (!GfUtf8ToUnicode(s, w, sErr)) return false;
  out.resize(static_cast<size_t>(w.GetLength()) * 2);
  for (int i = 0; i < w.GetLength(); ++i) {
    char16_t c = w.GetRawString()[i];
    // The low byte is stored first by hand, so the layout does not depend on the byte order of the
    // machine.
    out[2 * i] = static_cast<unsigned char>(c);
    out[2 * i + 1] = static_cast<unsigned char>(c >> 8);
  }
  return true;
}

// Takes a count of 16-bit units, not bytes, so callers halve the wire length and an odd last byte
// is dropped. The caller must make sure that 2 * nUnits bytes are readable, as nothing is checked
// here.
Str TavSmbFromUtf16LE(const unsigned char* p, unsigned long nUnits) {
  std::u16string w;
  for (unsigned long i = 0; i < nUnits; ++i) {
    char16_t c = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    // Stops at the first zero unit, so a terminator or padding inside the counted length does not
    // end up in the text.
    if (c == 0) break;
    w.push_back(c);
  }
  return GfUnicodeToUtf8(w.data(), static_cast<int>(w.size()));
}

// ---------------------------------------------------------------------------
// Tree connect and disconnect, echo

bool TavSmb2TreeConnectRequest::Write(unsigned char* pBuf, unsigned long nSize,
                                      unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  if (m_sServer.IsEmpty()) return Fail(err, sErr, "empty server name");
  // Together with the limit of 80 on the share, this keeps the encoded path far below the 65535
  // bytes that its 16-bit length field can express.
  if (m_sServer.GetLength() >= 256)
    return Fail(err, sErr, Fmt("server name too long (%d >= 256)", m_sServer.GetLength()));
  if (m_sShare.IsEmpty()) return Fail(err, sErr, "empty share name");
  if (m_sShare.GetLength() > 80)
    return Fail(err, sErr, Fmt("share name too long (%d > 80)", m_sShare.GetLength()));
  // A backslash in the share name would add another level to the path built below, so it is
  // refused along with the other reserved characters.
  if (strpbrk(m_sShare.GetRawString(), "\\/[]:|<>+=;,*?"))
    return Fail(err, sErr, FmtS("invalid characters in share name '%s'", m_sShare));
  // StrA yields "Path=\\server\share", and the + 5 skips "Path=". The text sent thus depends on
  // the log text: changing that prefix in StrA without adapting the 5 here would corrupt the
  // request.
  Str sPath = StrA().GetRawString() + 5;
  std::vector<unsigned char> w;
  if (!TavSmbToUtf16LE(sPath, w)) return Fail(err, sErr, FmtS("failed to encode full share path '%s'", sPath));
  unsigned long nNeeded = 8 + w.size();
  // Checks the exact total before the first byte is written, so the Put calls below need no checks
  // of their own. A caller can also use it to learn the size, as TavSmb2SetInfoRequest does by
  // passing a null buffer.
  if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
  // The check above uses nWritten too, so the count has to restart at zero before the Put calls
  // add to it.
  nWritten = 0;
  unsigned char* p = pBuf;
  Put16(9, p, nWritten);
  Put16(0, p, nWritten);
  // The path offset counts from the header: 64 bytes of header plus the 8 fixed bytes of this
  // body.
  Put16(72, p, nWritten);
  Put16(static_cast<uint16_t>(w.size()), p, nWritten);
  PutBlob(w.data(), w.size(), p, nWritten);
  return AfterWriteCheck("TavSmb2TreeConnectRequest", nNeeded, nWritten, err, sErr);
}

Str TavSmb2TreeConnectRequest::StrA() const {
  Str s;
  s.Format("Path=\\\\%s\\%s", m_sServer.GetRawString(), m_sShare.GetRawString());
  return s;
}

bool TavSmb2TreeConnectResponse::Read(unsigned char* pBuf, unsigned long nSize,
                                      unsigned long& nRead, TavTermErr& err, Str& sErr) {
  nRead = 0;
  if (nSize < 16)
    return Fail(err, sErr, Fmt("SMB2 tree connect response: remaining buffer too small (%d)", nSize));
  const unsigned char* p = pBuf;
  uint16_t n = Get16(p, nRead);
  if (n != 16) return Fail(err, sErr, Fmt("SMB2 tree connect response: bad StructureSize (%d)", n));
  // Reads the one-byte share type together with the reserved byte behind it; the cast keeps only
  // the low byte, which is the type.
  m_nShareType = static_cast<uint8_t>(Get16(p, nRead));
  m_nShareFlags = Get32(p, nRead);
  m_nCapabilities = Get32(p, nRead);
  m_nMaximalAccess = Get32(p, nRead);
  return true;
}

Str TavSmb2TreeConnectResponse::StrA() const {
  Str s;
  s.Format("ShareType=0x%04x\nShareFlags=0x%08x\nShareCapabilities=0x%08x\nAccessMask=0x%08x",
           m_nShareType, m_nShareFlags, m_nCapabilities, m_nMaximalAccess);
  return s;
}

// Shared body of the requests that consist of nothing but a StructureSize of 4 and two zero bytes.
// Only m_pszName tells them apart here, and it is used just for the text of the final check.
bool TavSmb2FourByteRequest::Write(unsigned char* pBuf, unsigned long nSize,
                                   unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  if (!BufferWriteCheck(pBuf, 4, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put16(4, p, nWritten);
  Put16(0, p, nWritten);
  return AfterWriteCheck(m_pszName, 4, nWritten, err, sErr);
}

bool TavSmb2TreeDisconnectResponse::Read(unsigned char* pBuf, unsigned long nSize,
                                         unsigned long& nRead, TavTermErr& err, Str& sErr) {
  nRead = 0;
  if (nSize < 4)
    return Fail(err, sErr, Fmt("SMB2 TreeDisconnect response: remaining buffer too small (%d)", nSize));
  const unsigned char* p = pBuf;
  uint16_t n = Get16(p, nRead);
  if (n != 4) return Fail(err, sErr, Fmt("SMB2 TreeDisconnect response: bad StructureSize (%d)", n));
  // The reserved field is read only to move on, so that nRead covers all 4 bytes of the body.
  Get16(p, nRead);
  return true;
}

bool TavSmb2EchoResponse::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                               TavTermErr& err, Str& sErr) {
  nRead = 0;
  if (nSize < 4)
    return Fail(err, sErr, FmtWide("SMB2 Echo response: remaining buffer too small (%zu)", static_cast<long long>(nSize)));
  const unsigned char* p = pBuf;
  uint16_t n = Get16(p, nRead);
  if (n != 4) return Fail(err, sErr, Fmt("bad StructureSize (expected 4, got %d)", n));
  Get16(p, nRead);
  return true;
}

// ---------------------------------------------------------------------------
// Create and close

bool TavSmb2CreateRequest::Write(unsigned char* pBuf, unsigned long nSize,
                                 unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  // The limit keeps the 16-bit name length below from overflowing. A UTF-8 text never has fewer
  // bytes than UTF-16 units, so at most 32760 units remain, which is 65520 bytes.
  if (m_sPath.GetLength() >= 32761) return Fail(err, sErr, FmtS("path too long (%s)", m_sPath));
  // Paths are relative to the connected share, so a leading backslash is refused. An empty path is
  // allowed and means the root of the share.
  if (!m_sPath.IsEmpty() && m_sPath.GetRawString()[0] == '\\')
    return Fail(err, sErr, FmtS("absolute path not allowed (%s)", m_sPath));
  std::vector<unsigned char> w;
  if (!TavSmbToUtf16LE(m_sPath, w)) return Fail(err, sErr, FmtS("failed to encode path '%s'", m_sPath));
  // The StructureSize of 57 counts 56 fixed bytes and at least one byte of variable part, so an
  // empty path still needs one padding byte. The length field written further down remains 0 in
  // that case.
  unsigned long nName = w.empty() ? 1 : w.size();
  unsigned long nNeeded = 56 + nName;
  if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put16(57, p, nWritten);
  Put8(0, p, nWritten);
  Put8(0, p, nWritten);
  Put32(2, p, nWritten);
  Put64(0, p, nWritten);
  Put64(0, p, nWritten);
  Put32(m_nDesiredAccess, p, nWritten);
  Put32(m_nFileAttributes, p, nWritten);
  Put32(m_nShareAccess, p, nWritten);
  Put32(m_nCreateDisposition, p, nWritten);
  Put32(m_nCreateOptions, p, nWritten);
  // The name starts behind the 64-byte header and the 56 fixed bytes, hence 120.
  Put16(120, p, nWritten);
  Put16(static_cast<uint16_t>(w.size()), p, nWritten);
  Put32(0, p, nWritten);
  Put32(0, p, nWritten);
  if (w.empty())
    Put8(0, p, nWritten);
  else
    PutBlob(w.data(), w.size(), p, nWritten);
  return AfterWriteCheck("TavSmb2CreateRequest", nNeeded, nWritten, err, sErr);
}

Str TavSmb2CreateRequest::StrA() const {
  Str s;
  s.Format("Path=%s\nAccessFlags=0x%08x\nFileAttributes=0x%08x\nShareFlags=0x%08x\n"
           "CreateDisposition=0x%08x\nCreateOptions=0x%08x",
           m_sPath.GetRawString(), m_nDesiredAccess, m_nFileAttributes, m_nShareAccess,
           m_nCreateDisposition, m_nCreateOptions);
  return s;
}

void TavSmb2CreateResponse::Init() {
  m_nCreateAction = 0;
  ClearFILETIME(m_creationTime);
  ClearFILETIME(m_lastAccessTime);
  ClearFILETIME(m_lastWriteTime);
  ClearFILETIME(m_changeTime);
  m_nAllocationSize = 0;
  m_nFileAttributes = 0;
  m_nEndOfFile = 0;
  TavNullifyGuid(m_fileId);
}

bool TavSmb2CreateResponse::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                                 TavTermErr& err, Str& sErr) {
  nRead = 0;
  // The fields read below add up to exactly 80 bytes. The announced StructureSize of 89 also
  // counts the create context offset and length and one variable byte, none of which are used
  // here.
  if (nSize < 80)
    return Fail(err, sErr, Fmt("SMB2 create response: remaining buffer too small (%d)", nSize));
  const unsigned char* p = pBuf;
  uint16_t n = Get16(p, nRead);
  if (n != 89)
    return Fail(err, sErr, Fmt("SMB2 Create Response: bad StructureSize (expected 89, got %d)", n));
  Get8(p, nRead);
  Get8(p, nRead);
  m_nCreateAction = Get32(p, nRead);
  GetFILETIME(m_creationTime, p, nRead);
  GetFILETIME(m_lastAccessTime, p, nRead);
  GetFILETIME(m_lastWriteTime, p, nRead);
  GetFILETIME(m_changeTime, p, nRead);
  m_nAllocationSize = Get64(p, nRead);
  m_nEndOfFile = Get64(p, nRead);
  // Only the low 16 attribute bits are kept, the same range that FillKind uses for directory
  // entries.
  m_nFileAttributes = Get32(p, nRead) & 0xFFFF;
  Get32(p, nRead);
  GetGUID(m_fileId, p, nRead);
  return true;
}

Str TavSmb2CreateResponse::StrA() const {
  Str s;
  s.Format("FileID=%s\n", Guid(m_fileId).GetRawString());
  s.AppendFormat("CreateAction=0x%08x\nCreationTime=0x%08x%08x\nLastAccessTime=0x%08x%08x\n"
                 "LastWriteTime=0x%08x%08x\nChangeTime=0x%08x%08x",
                 m_nCreateAction, m_creationTime.dwHighDateTime, m_creationTime.dwLowDateTime,
                 m_lastAccessTime.dwHighDateTime, m_lastAccessTime.dwLowDateTime,
                 m_lastWriteTime.dwHighDateTime, m_lastWriteTime.dwLowDateTime,
                 m_changeTime.dwHighDateTime, m_changeTime.dwLowDateTime);
  s.AppendFormat("\nAllocationSize=%llu\nFileSize=%llu\nFileAttributes=0x%08x",
                 static_cast<unsigned long long>(m_nAllocationSize),
                 static_cast<unsigned long long>(m_nEndOfFile), m_nFileAttributes);
  return s;
}

bool TavSmb2CloseRequest::Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten,
                                TavTermErr& err, Str& sErr) {
  if (!BufferWriteCheck(pBuf, 24, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put16(24, p, nWritten);
  Put16(0, p, nWritten);
  Put32(0, p, nWritten);
  PutGUID(m_fileId, p, nWritten);
  return AfterWriteCheck("TavSmb2CloseRequest", 24, nWritten, err, sErr);
}

Str TavSmb2CloseRequest::StrA() const { return FmtS("FileID=%s", Guid(m_fileId)); }

bool TavSmb2CloseResponse::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                                TavTermErr& err, Str& sErr) {
  nRead = 0;
  if (nSize < 8)
    return Fail(err, sErr, Fmt("SMB2 close response: remaining buffer too small (%d)", nSize));
  const unsigned char* p = pBuf;
  uint16_t n = Get16(p, nRead);
  // The 60 is the size announced by the server. Only this field is consumed, so nRead ends at 2
  // and the times and sizes that may follow stay unread.
  if (n != 60) return Fail(err, sErr, Fmt("bad StructureSize (expected 60, got %d)", n));
  return true;
}

// ---------------------------------------------------------------------------
// Read and write

bool TavSmb2ReadRequest::Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten,
                               TavTermErr& err, Str& sErr) {
  // 48 fixed bytes and one byte of variable part, which the StructureSize of 49 includes. The last
  // Put8 supplies that byte; without it the body would be one byte short.
  if (!BufferWriteCheck(pBuf, 49, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put16(49, p, nWritten);
  Put8(0, p, nWritten);
  Put8(0, p, nWritten);
  Put32(m_nLength, p, nWritten);
  Put64(m_nOffset, p, nWritten);
  PutGUID(m_fileId, p, nWritten);
  Put32(0, p, nWritten);
  Put32(0, p, nWritten);
  Put32(0, p, nWritten);
  Put16(0, p, nWritten);
  Put16(0, p, nWritten);
  Put8(0, p, nWritten);
  return AfterWriteCheck("TavSmb2ReadRequest", 49, nWritten, err, sErr);
}

Str TavSmb2ReadRequest::StrA() const {
  Str s;
  s.Format("FileID=%s\nOffset=%llu\nLength=%d", Guid(m_fileId).GetRawString(),
           static_cast<unsigned long long>(m_nOffset), static_cast<int>(m_nLength));
  return s;
}

// Copies the data straight into the caller's memory, so m_pDest must point to at least m_nCapacity
// writable bytes before the call. On success nRead is 16, the fixed part only; the amount of data
// is in m_nDataLength.
bool TavSmb2ReadResponse::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                               TavTermErr& err, Str& sErr) {
  nRead = 0;
  if (nSize < 17)
    return Fail(err, sErr, Fmt("SMB2 read response: remaining buffer too small (%d)", nSize));
  const unsigned char* p = pBuf;
  uint16_t n = Get16(p, nRead);
  if (n != 17)
    return Fail(err, sErr, Fmt("SMB2 Read Response: bad StructureSize (expected 17, got %d)", n));
  uint8_t nOffset = Get8(p, nRead);
  Get8(p, nRead);
  uint32_t nLength = Get32(p, nRead);
  Get32(p, nRead);
  Get32(p, nRead);
  // The data offset counts from the header, and the fixed part here has 16 bytes, so an offset of
  // 80 gives nRel 0. The size check above keeps nSize - 16 from wrapping around.
  long nRel = static_cast<long>(nOffset) - 64 - 16;
  if (nRel < 0 || static_cast<unsigned long>(nRel) >= nSize - 16)
    return Fail(err, sErr, Fmt("bad DataOffset (%d)", nRel));
  if (16 + static_cast<unsigned long>(nRel) + nLength > nSize)
    return Fail(err, sErr, Fmt("bad DataLength (%d)", nLength));
  // The server decides the length of its reply, so it has to be compared with the room in m_pDest
  // before the copy. An oversized reply fails as a whole and is not cut short.
  if (nLength > m_nCapacity)
    return Fail(err, sErr, Fmt("read output buffer too small (%d > %d)", nLength, m_nCapacity));
  if (nLength) std::memcpy(m_pDest, pBuf + 16 + nRel, nLength);
  // Set only after the checks and the copy, so a failed Read does not change it.
  m_nDataLength = nLength;
  return true;
}

Str TavSmb2ReadResponse::StrA() const { return Fmt("DataLength=%d", m_nDataLength); }

bool TavSmb2WriteRequest::Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten,
                                TavTermErr& err, Str& sErr) {
  if (m_nLength == 0) return Fail(err, sErr, "SMB2 Write request: zero-length write is not possible");
  // Here the data itself forms the variable part, so no padding byte is added. The StructureSize
  // written below still says 49, whatever the length is.
  unsigned long nNeeded = 48 + m_nLength;
  if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put16(49, p, nWritten);
  // The data offset from the header: 64 bytes of header plus 48 fixed bytes. It has to change
  // together with the fields written before the data.
  Put16(112, p, nWritten);
  Put32(m_nLength, p, nWritten);
  Put64(m_nOffset, p, nWritten);
  PutGUID(m_fileId, p, nWritten);
  Put32(0, p, nWritten);
  Put32(0, p, nWritten);
  Put16(0, p, nWritten);
  Put16(0, p, nWritten);
  Put32(0, p, nWritten);
  PutBlob(m_pData, m_nLength, p, nWritten);
  return AfterWriteCheck("TavSmb2WriteRequest", nNeeded, nWritten, err, sErr);
}

Str TavSmb2WriteRequest::StrA() const {
  Str s;
  s.Format("FileID=%s\nLength=%d\nOffset=%llu", Guid(m_fileId).GetRawString(),
           static_cast<int>(m_nLength), static_cast<unsigned long long>(m_nOffset));
  return s;
}

bool TavSmb2WriteResponse::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                                TavTermErr& err, Str& sErr) {
  nRead = 0;
  if (nSize < 17)
    return Fail(err, sErr, Fmt("SMB2 write response: remaining buffer too small (%d)", nSize));
  const unsigned char* p = pBuf;
  uint16_t n = Get16(p, nRead);
  if (n != 17)
    return Fail(err, sErr, Fmt("SMB2 Write Response: bad StructureSize (expected 17, got %d)", n));
  // Skips the reserved field; the Get64 below passes over the remaining 8 fixed bytes in the same
  // way, so nRead ends at 16.
  Get16(p, nRead);
  m_nCount = Get32(p, nRead);
  Get64(p, nRead);
  return true;
}

Str TavSmb2WriteResponse::StrA() const { return Fmt("Count=%d", m_nCount); }

// ---------------------------------------------------------------------------
// Query directory and change notify

bool TavSmb2QueryDirectoryRequest::Write(unsigned char* pBuf, unsigned long nSize,
                                         unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  std::vector<unsigned char> w;
  if (!TavSmbToUtf16LE(m_sPattern, w))
    return Fail(err, sErr, FmtS("failed to encode pattern '%s'", m_sPattern));
  // The pattern length is a 16-bit field counted in bytes, so 32767 UTF-16 units (65534 bytes) are
  // the longest pattern that fits.
  if (w.size() >= 65536) {
    Str s;
    s.Format("pattern '%s' is too long (%d >= 65536)", m_sPattern.GetRawString(),
             static_cast<int>(w.size()));
    return Fail(err, sErr, s);
  }
  unsigned long nNeeded = 32 + w.size();
  if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put16(33, p, nWritten);
  Put8(m_nInfoClass, p, nWritten);
  Put8(0, p, nWritten);
  Put32(0, p, nWritten);
  PutGUID(m_fileId, p, nWritten);
  // An empty pattern is sent with offset 0 and length 0; otherwise the name starts at 96, behind
  // 64 bytes of header and 32 fixed bytes.
  Put16(w.empty() ? 0 : 96, p, nWritten);
  Put16(static_cast<uint16_t>(w.size()), p, nWritten);
  // The most bytes of directory entries the server may return in one reply.
  Put32(65536, p, nWritten);
  PutBlob(w.data(), w.size(), p, nWritten);
  return AfterWriteCheck("TavSmb2QueryDirectoryRequest", nNeeded, nWritten, err, sErr);
}

Str TavSmb2QueryDirectoryRequest::StrA() const {
  Str s;
  s.Format("DirID=%s\nPattern=%s\nFileInformationClass=0x%02x", Guid(m_fileId).GetRawString(),
           m_sPattern.GetRawString(), m_nInfoClass);
  return s;
}

bool TavSmb2QueryDirectoryResponse::Read(unsigned char* pBuf, unsigned long nSize,
                                         unsigned long& nRead, TavTermErr& err, Str& sErr) {
  nRead = 0;
  // At least one byte behind the 8 fixed ones is required, which also meets the precondition of
  // PlaceBuffer.
  if (nSize < 9) return Fail(err, sErr, Fmt("remaining buffer too small (%d)", nSize));
  const unsigned char* p = pBuf;
  uint16_t n = Get16(p, nRead);
  if (n != 9) return Fail(err, sErr, Fmt("bad StructureSize (%d != 9)", n));
  uint16_t nOffset = Get16(p, nRead);
  uint32_t nLength = Get32(p, nRead);
  unsigned long nStart = 0;
  if (!PlaceBuffer(nOffset, nLength, nSize, nStart, err, sErr)) return false;
  // Only the announced nLength bytes are handed over, so positions in the error texts count from
  // the start of the entry data, not of the message. nRead stays at 8.
  return ParseFileInfoBuffer(pBuf + nStart, nLength, err, sErr);
}

// Walks a chain of records linked by relative offsets. The records are appended to m_entries and
// nothing here empties it, so several replies read into one object accumulate. If a record is bad,
// the entries before it remain in the list although the call fails.
bool TavSmb2QueryDirectoryResponse::ParseFileInfoBuffer(const unsigned char* pBuf,
                                                        unsigned long nLength, TavTermErr& err,
                                                        Str& sErr) {
  // The offsets below hold only for the record layout of class 37. Another class would need its
  // own parser, as the reply itself does not say which class it carries.
  if (m_nInfoClass != 37) return Fail(err, sErr, Fmt("unexpected FileInformationClass 0%0x", m_nInfoClass));
  unsigned long nPos = 0;
  for (;;) {
    // Each record needs its 104 fixed bytes before any field is read. This runs again after every
    // step, so a next offset that leaves too little room for a full record is caught here.
    if (nLength < nPos + 104)
      return Fail(err, sErr,
                  Fmt("unexpected end of buffer (incomplete FileInfo record) at position %d", nPos));
    const unsigned char* p = pBuf + nPos;
    unsigned long n = 0;
    uint32_t nNext = Get32(p, n);
    // Refuses an offset that leaves the buffer. With nLength 300 and nPos 0, an nNext of 296 fails
    // because 0 + 4 + 296 reaches 300. Zero is exempt, as it marks the last record.
    if (nNext != 0 && nPos + 4 + nNext >= nLength)
      return Fail(err, sErr, Fmt("bad NextEntryOffset (%d)", nNext));
    Get32(p, n);
    _FILETIME tCre, tAcc, tMod, tChg;
    GetFILETIME(tCre, p, n);
    GetFILETIME(tAcc, p, n);
    GetFILETIME(tMod, p, n);
    GetFILETIME(tChg, p, n);
    // Read as a signed number so that a negative size can be recognized and refused below, before
    // it gets into an item.
    int64_t nEnd = GetS64(p, n);
    Get64(p, n);
    uint32_t nAttrs = Get32(p, n);
    uint32_t nNameLen = Get32(p, n);
    if (nEnd < 0) return Fail(err, sErr, FmtWide("bad EndOfFile (%lld < 0)", nEnd));
    // The fields read so far cover 64 bytes. The 40 bytes up to the name, among them the short
    // name and the file ID, are skipped by jumping to the fixed distance of 104.
    unsigned long nNamePos = nPos + 104;
    if (nNamePos + nNameLen > nLength)
      return Fail(err, sErr,
                  Fmt("unexpected end of buffer (incomplete FileName record) at position %d", nNamePos));
    Str sName = TavSmbFromUtf16LE(pBuf + nNamePos, nNameLen / 2);
    // Conversion stops at a zero unit, so a name that starts with one also counts as empty and
    // fails the whole reply.
    if (sName.IsEmpty()) return Fail(err, sErr, Fmt("empty filename at position %d", nNamePos));
    // The entries for the directory itself and its parent are checked like the others but not
    // listed; a caller that recursed into them would never finish.
    if (sName != Str(".") && sName != Str("..")) {
      CFileInfo fi;
      fi.sNameA = sName;
      FillKind(fi, nAttrs);
      fi.size = nEnd;
      fi.tCre_s = UnixOf(tCre);
      fi.tMod_s = UnixOf(tMod);
      m_entries.push_back(fi);
    }
    // Tested after the record has been stored, because the last record carries a next offset of
    // zero and still holds an entry.
    if (nNext == 0) return true;
    nPos += nNext;
  }
}

Str TavSmb2QueryDirectoryResponse::StrA() const {
  Str s;
  s.Format("FileInformationClass=0x%02x\nItemCount=%d", m_nInfoClass,
           static_cast<int>(m_entries.size()));
  return s;
}

// Reads one record and leaves following the chain to the caller, which finds the distance in
// m_nNextEntryOffset. nRead covers the 12 fixed bytes and the name, but not the padding up to the
// next record.
bool TavSmbFileNotifyInformation::Read(unsigned char* pBuf, unsigned long nSize,
                                       unsigned long& nRead, TavTermErr& err, Str& sErr) {
  Init();
  nRead = 0;
  if (nSize < 12) return Fail(err, sErr, Fmt("remaining buffer too small (%d < 12)", nSize));
  const unsigned char* p = pBuf;
  m_nNextEntryOffset = Get32(p, nRead);
  m_nAction = Get32(p, nRead);
  uint32_t nLen = Get32(p, nRead);
  // The name may fill the buffer to its end: with nSize 20, an nLen of 8 passes and 9 fails.
  if (12UL + nLen > nSize)
    return Fail(err, sErr, Fmt("unexpected end of buffer (FileName truncation) at position %d", 12));
  // The length is in bytes, the converter wants units, so 8 bytes become 2 * 4 and at most four
  // units are read.
  m_sFileName = TavSmbFromUtf16LE(pBuf + 12, nLen / 2);
  nRead += nLen;
  return true;
}

bool TavSmb2ChangeNotifyRequest::Write(unsigned char* pBuf, unsigned long nSize,
                                       unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  if (!BufferWriteCheck(pBuf, 32, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put16(32, p, nWritten);
  Put16(m_nFlags, p, nWritten);
  Put32(m_nOutputBufferLength, p, nWritten);
  PutGUID(m_fileId, p, nWritten);
  Put32(m_nCompletionFilter, p, nWritten);
  Put32(0, p, nWritten);
  return AfterWriteCheck("TavSmb2ChangeNotifyRequest", 32, nWritten, err, sErr);
}

Str TavSmb2ChangeNotifyRequest::StrA() const {
  Str s;
  s.Format("FileID=%s\nFlags=0x%04x\nOutputBufferLength=%d\nCompletionFilter=0x%08x",
           Guid(m_fileId).GetRawString(), m_nFlags, static_cast<int>(m_nOutputBufferLength),
           m_nCompletionFilter);
  return s;
}

// Fills a list that the caller owns and must set in m_pList beforehand. On a failure within the
// chain, the records already parsed stay in the list and only the one at fault is removed.
bool TavSmb2ChangeNotifyResponse::Read(unsigned char* pBuf, unsigned long nSize,
                                       unsigned long& nRead, TavTermErr& err, Str& sErr) {
  nRead = 0;
  if (!m_pList) {
    TAV_SOFTASSERT(m_pList);
    return Fail(err, sErr, "SMB2 CHANGE_NOTIFY response: null in/out list");
  }
  // Emptied before the reply is examined, so even a failed Read leaves no records from an earlier
  // one.
  m_pList->RemoveAll();
  if (nSize < 8)
    return Fail(err, sErr, Fmt("SMB2 CHANGE_NOTIFY response: too small (%d < 8 bytes)", nSize));
  const unsigned char* p = pBuf;
  uint16_t n = Get16(p, nRead);
  if (n != 9) return Fail(err, sErr, Fmt("SMB2 CHANGE_NOTIFY response: bad StructureSize (%d)", n));
  uint16_t nOffset = Get16(p, nRead);
  uint32_t nLength = Get32(p, nRead);
  // A reply without records counts as success with an empty list. This must come before
  // PlaceBuffer, which would refuse the offset 0 that may go with an empty buffer.
  if (nLength == 0) return true;
  unsigned long nStart = 0;
  if (!PlaceBuffer(nOffset, nLength, nSize, nStart, err, sErr)) return false;
  unsigned long nRemain = nSize - nStart;
  unsigned char* q = pBuf + nStart;
  while (nRemain > 0) {
    // The record is parsed in place in the list, which avoids a copy. In return, the error exits
    // that follow have to remove it again.
    m_pList->AddTail();
    TavSmbFileNotifyInformation& rec = m_pList->GetTail();
    unsigned long nRec = 0;
    if (!rec.Read(q, nRemain, nRec, err, sErr)) {
      m_pList->RemoveTail();
      TavSmbPrefix(sErr, "reading FILE_NOTIFY_INFORMATION: ");
      return false;
    }
    uint32_t nNext = rec.m_nNextEntryOffset;
    // Zero marks the last record, so anything behind it is ignored.
    if (nNext == 0) return true;
    // Records start on 4-byte boundaries; an offset such as 18 means that the chain is broken, and
    // following it would read fields from the middle of a record.
    if (nNext % 4) {
      m_pList->RemoveTail();
      return Fail(err, sErr,
                  Fmt("SMB2 CHANGE_NOTIFY response: bad NextEntryOffset (%d is not multiple of 4)", nNext));
    }
    // An offset equal to nRemain is allowed: it brings the remainder to 0 and the loop ends
    // normally. Anything larger would make the unsigned subtraction below wrap around.
    if (nNext > nRemain) {
      m_pList->RemoveTail();
      return Fail(err, sErr,
                  Fmt("SMB2 CHANGE_NOTIFY response: bad NextEntryOffset (%d) per effective remaining length",
                      nNext));
    }
    q += nNext;
    nRemain -= nNext;
  }
  return true;
}

Str TavSmb2ChangeNotifyResponse::StrA() const {
  if (!m_pList) return "NotificationCount=null";
  return Fmt("NotificationCount=%d", static_cast<long long>(m_pList->GetCount()));
}

// ---------------------------------------------------------------------------
// Information classes

bool TavSmb2FileInformationDeletePending::Write(unsigned char* pBuf, unsigned long nSize,
                                                unsigned long& nWritten, TavTermErr& err,
                                                Str& sErr) {
  if (!BufferWriteCheck(pBuf, 1, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  // The body is a single flag byte. The 1 marks the file for deletion; this class offers no way to
  // take that back.
  Put8(1, p, nWritten);
  return true;
}

bool TavSmb2FileRenameInformation::Write(unsigned char* pBuf, unsigned long nSize,
                                         unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  std::vector<unsigned char> w;
  if (!TavSmbToUtf16LE(m_sNewPath, w))
    return Fail(err, sErr, FmtS("failed to encode new path '%s'", m_sNewPath));
  unsigned long nNeeded = 20 + w.size();
  // The structure must have at least 24 bytes, though its fixed part has only 20. A name of one
  // character needs 22 and gets 2 zero bytes at the end, while two characters reach 24 without
  // padding.
  if (nNeeded < 24) nNeeded = 24;
  if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put8(m_bReplaceExisting ? 1 : 0, p, nWritten);
  for (int i = 0; i < 7; ++i) Put8(0, p, nWritten);
  Put64(0, p, nWritten);
  // The true name length in bytes, without the padding, so the server does not take the zero bytes
  // for part of the name.
  Put32(static_cast<uint32_t>(w.size()), p, nWritten);
  // Without a terminating zero, since the length field above delimits the name.
  PutBlob(w.data(), w.size(), p, nWritten);
  while (nWritten < nNeeded) Put8(0, p, nWritten);
  return AfterWriteCheck("TavSmb2FileRenameInformation", nNeeded, nWritten, err, sErr);
}

Str TavSmb2FileRenameInformation::StrA() const {
  Str s;
  s.Format("FileRenameInformation(SMB2): m_sNewPath=%s, m_bReplaceExisting=%d",
           m_sNewPath.GetRawString(), m_bReplaceExisting ? 1 : 0);
  return s;
}

void TavSmb2FileBasicInformation::Init() {
  ClearFILETIME(m_creationTime);
  ClearFILETIME(m_lastWriteTime);
  m_nFileAttributes = 0;
  m_bSetCreationTime = m_bSetLastWriteTime = m_bSetFileAttributes = false;
}

bool TavSmb2FileBasicInformation::Write(unsigned char* pBuf, unsigned long nSize,
                                        unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  // A zero in one of these fields tells the server to leave the value unchanged. A request to set
  // zero would thus seem to succeed without any effect, so the three checks below refuse it
  // beforehand.
  auto zero = [](const _FILETIME& t) { return t.dwLowDateTime == 0 && t.dwHighDateTime == 0; };
  if (m_bSetCreationTime && zero(m_creationTime))
    return Fail(err, sErr, "setting CreationTime to zero is not possible");
  if (m_bSetLastWriteTime && zero(m_lastWriteTime))
    return Fail(err, sErr, "setting LastWriteTime to zero is not possible");
  if (m_bSetFileAttributes && m_nFileAttributes == 0)
    return Fail(err, sErr, "setting FileAttributes to zero is not possible");
  if (!BufferWriteCheck(pBuf, 40, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  _FILETIME none;
  PutFILETIME(m_bSetCreationTime ? m_creationTime : none, p, nWritten);
  PutFILETIME(none, p, nWritten);
  PutFILETIME(m_bSetLastWriteTime ? m_lastWriteTime : none, p, nWritten);
  PutFILETIME(none, p, nWritten);
  // Attributes that are not to be set go out as 0, which leaves those of the file as they are.
  Put32(m_bSetFileAttributes ? m_nFileAttributes : 0, p, nWritten);
  Put32(0, p, nWritten);
  return AfterWriteCheck("TavSmb2FileBasicInformation", 40, nWritten, err, sErr);
}

// Fills the values but leaves the three m_bSet flags false after Init. An object that was read and
// is to be written back changes nothing until the caller sets the flags for the fields it wants.
bool TavSmb2FileBasicInformation::Read(unsigned char* pBuf, unsigned long nSize,
                                       unsigned long& nRead, TavTermErr& err, Str& sErr) {
  Init();
  nRead = 0;
  if (nSize < 40)
    return Fail(err, sErr,
                Fmt("bad TavSmb2FileBasicInformation buffer size (expected %d, got %d)", 40, nSize));
  const unsigned char* p = pBuf;
  _FILETIME t;
  // The fields have a fixed order, so the access and change times are read into t and dropped to
  // get to the ones that are kept.
  GetFILETIME(m_creationTime, p, nRead);
  GetFILETIME(t, p, nRead);
  GetFILETIME(m_lastWriteTime, p, nRead);
  GetFILETIME(t, p, nRead);
  m_nFileAttributes = Get32(p, nRead) & 0xFFFF;
  return true;
}

Str TavSmb2FileBasicInformation::StrA() const {
  Str s;
  if (m_bSetCreationTime) s.AppendFormat("set CreationTime to: %u", UnixOf(m_creationTime));
  if (m_bSetLastWriteTime) s.AppendFormat("; set LastWriteTime to: %u", UnixOf(m_lastWriteTime));
  if (m_bSetFileAttributes) s.AppendFormat("; set FileAttributes to: 0x%08x", m_nFileAttributes);
  return s;
}

bool TavSmb2FileEndOfFileInformation::Write(unsigned char* pBuf, unsigned long nSize,
                                            unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  if (!BufferWriteCheck(pBuf, 8, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put64(m_nEndOfFile, p, nWritten);
  return AfterWriteCheck("TavSmb2FileEndOfFileInformation", 8, nWritten, err, sErr);
}

bool TavSmb2FileEndOfFileInformation::Read(unsigned char* pBuf, unsigned long nSize,
                                           unsigned long& nRead, TavTermErr& err, Str& sErr) {
  m_nEndOfFile = 0;
  nRead = 0;
  if (nSize < 8)
    return Fail(err, sErr,
                Fmt("bad TavSmb2FileEndOfFileInformation buffer size (expected %d, got %d)", 8, nSize));
  const unsigned char* p = pBuf;
  m_nEndOfFile = Get64(p, nRead);
  return true;
}

Str TavSmb2FileEndOfFileInformation::StrA() const {
  return FmtWide("Set end of file to %llu", static_cast<long long>(m_nEndOfFile));
}

bool TavSmbSecurityInformation::Write(unsigned char* pBuf, unsigned long nSize,
                                      unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  // The descriptor goes out as raw bytes and is not interpreted. An empty one needs 0 bytes, which
  // TavSmb2SetInfoRequest refuses as an empty info buffer.
  if (!BufferWriteCheck(pBuf, m_descriptor.size(), nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  PutBlob(m_descriptor.data(), m_descriptor.size(), p, nWritten);
  return true;
}

bool TavSmbSecurityInformation::Read(unsigned char* pBuf, unsigned long nSize,
                                     unsigned long& nRead, TavTermErr&, Str&) {
  // Takes the whole buffer, whatever its length, so the caller has to pass exactly the bytes of
  // the descriptor. TavSmb2GetInfoResponse does so by handing over only the announced length.
  m_descriptor.assign(pBuf, pBuf + nSize);
  nRead = nSize;
  return true;
}

Str TavSmbSecurityInformation::StrA() const {
  return FmtS("SecurityDescriptor(%s)",
              TavByteArrayToHexStrA(m_descriptor.data(), static_cast<int>(m_descriptor.size()), true));
}

bool TavSmb2FileFsSizeInformation::Read(unsigned char* pBuf, unsigned long nSize,
                                        unsigned long& nRead, TavTermErr& err, Str& sErr) {
  Init();
  nRead = 0;
  if (nSize < 24)
    return Fail(err, sErr,
                Fmt("bad TavSmb2FileFsSizeInformation buffer size (expected %d, got %d)", 24, nSize));
  const unsigned char* p = pBuf;
  // The two unit counts are followed by the factors needed to use them: available bytes are the
  // units times sectors per unit times bytes per sector. With 1000 units, 8 sectors and 512 bytes
  // that is 4096000.
  m_nTotalUnits = GetS64(p, nRead);
  m_nAvailableUnits = GetS64(p, nRead);
  m_nSectorsPerUnit = Get32(p, nRead);
  m_nBytesPerSector = Get32(p, nRead);
  return true;
}

Str TavSmb2FileFsSizeInformation::StrA() const {
  Str s;
  s.Format("TotalAllocationUnits=%llu AvailableAllocationUnits=%llu SectorsPerAllocationUnit=%d "
           "BytesPerSector=%d",
           static_cast<unsigned long long>(m_nTotalUnits),
           static_cast<unsigned long long>(m_nAvailableUnits), m_nSectorsPerUnit, m_nBytesPerSector);
  return s;
}

// ---------------------------------------------------------------------------
// Get info, set info, ioctl

bool TavSmb2GetInfoRequest::Write(unsigned char* pBuf, unsigned long nSize,
                                  unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  // 40 fixed bytes and the one variable byte that the StructureSize of 41 counts, written by the
  // last Put8.
  if (!BufferWriteCheck(pBuf, 41, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put16(41, p, nWritten);
  Put8(m_nInfoType, p, nWritten);
  Put8(m_nInfoClass, p, nWritten);
  // The limit for the reply; the caller must choose it large enough for the information it asks
  // for.
  Put32(m_nOutputBufferLength, p, nWritten);
  Put16(0, p, nWritten);
  Put16(0, p, nWritten);
  Put32(0, p, nWritten);
  Put32(m_nAdditionalInformation, p, nWritten);
  Put32(0, p, nWritten);
  PutGUID(m_fileId, p, nWritten);
  Put8(0, p, nWritten);
  return AfterWriteCheck("TavSmb2GetInfoRequest", 41, nWritten, err, sErr);
}

// The reply does not name the class of its data, so the object in m_pInfo decides how the bytes
// are read. The caller has to supply one that matches the request.
bool TavSmb2GetInfoResponse::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                                  TavTermErr& err, Str& sErr) {
  nRead = 0;
  if (nSize <= 8)
    return Fail(err, sErr, Fmt("SMB2 GetInfo response: remaining buffer too small (%d)", nSize));
  if (!m_pInfo) return Fail(err, sErr, "NULL out info");
  const unsigned char* p = pBuf;
  uint16_t n = Get16(p, nRead);
  if (n != 9) return Fail(err, sErr, Fmt("bad StructureSize (expected 9, got %d)", n));
  uint16_t nOffset = Get16(p, nRead);
  uint32_t nLength = Get32(p, nRead);
  unsigned long nStart = 0;
  if (!PlaceBuffer(nOffset, nLength, nSize, nStart, err, sErr)) return false;
  unsigned long nInfo = 0;
  // The object gets only the announced part of the buffer, so its own size checks work on the
  // length the server stated and not on the rest of the message.
  if (!m_pInfo->Read(pBuf + nStart, nLength, nInfo, err, sErr)) {
    TavSmbPrefix(sErr, "parsing info: ");
    return false;
  }
  nRead = 8 + nInfo;
  return true;
}

// Writes the fixed part and then lets m_pInfo append its own bytes. Since the length field
// precedes those bytes, the object is written twice: once without a buffer to learn the size, and
// once for real.
bool TavSmb2SetInfoRequest::Write(unsigned char* pBuf, unsigned long nSize,
                                  unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  if (!m_pInfo) return Fail(err, sErr, "null info");
  unsigned long nInfo = 0;
  // Separate variables take the result of the sizing call, because its expected outcome is an
  // error that must not reach the caller.
  TavTermErr e2;
  Str s2;
  m_pInfo->Write(nullptr, 0, nInfo, e2, s2);
  // With no buffer, kTavErrBufferTooSmall is the good outcome and leaves the needed size in nInfo.
  // Any other error is a real one, such as a zero time refused by TavSmb2FileBasicInformation, and
  // is passed on.
  if (e2 != kTavErrBufferTooSmall) {
    err = e2;
    sErr = s2;
    TavSmbPrefix(sErr, "writing info buffer: ");
    return false;
  }
  if (nInfo == 0) return Fail(err, sErr, "empty info buffer");
  unsigned long nNeeded = 32 + nInfo;
  if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put16(33, p, nWritten);
  // Type and class come from the object itself, so they cannot disagree with the bytes that
  // follow.
  Put8(m_pInfo->GetInfoType(), p, nWritten);
  Put8(m_pInfo->GetFileInfoClass(), p, nWritten);
  Put32(static_cast<uint32_t>(nInfo), p, nWritten);
  // The info buffer starts behind 64 bytes of header and 32 fixed bytes.
  Put16(96, p, nWritten);
  Put16(0, p, nWritten);
  Put32(m_nAdditionalInformation, p, nWritten);
  PutGUID(m_fileId, p, nWritten);
  unsigned long nObj = 0;
  // p already points behind the fixed part, so the object sees only the room that is left. It
  // counts in its own nObj, because a Write restarts its counter at zero and would otherwise lose
  // the 32 bytes counted so far.
  if (!m_pInfo->Write(p, nSize - nWritten, nObj, err, sErr)) {
    TavSmbPrefix(sErr, "writing info buffer: ");
    return false;
  }
  nWritten += nObj;
  // Also catches an object whose second Write produced a different number of bytes than the sizing
  // call, which would make the length field wrong.
  return AfterWriteCheck("TavSmb2SetInfoRequest", nNeeded, nWritten, err, sErr);
}

bool TavSmb2SetInfoResponse::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                                  TavTermErr& err, Str& sErr) {
  nRead = 0;
  if (nSize < 2)
    return Fail(err, sErr, Fmt("SMB2 SetInfo response: remaining buffer too small (%d)", nSize));
  const unsigned char* p = pBuf;
  uint16_t n = Get16(p, nRead);
  if (n != 2) return Fail(err, sErr, Fmt("bad StructureSize (expected 2, got %d)", n));
  return true;
}

bool TavSmb2IoctlRequest::Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten,
                                TavTermErr& err, Str& sErr) {
  // 56 fixed bytes, then the input and directly behind it the output, without padding between
  // them. No byte is added when both are empty, although the StructureSize is 57.
  unsigned long nNeeded = 56 + m_input.size() + m_output.size();
  if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put16(57, p, nWritten);
  Put16(0, p, nWritten);
  Put32(m_nCtlCode, p, nWritten);
  PutGUID(m_fileId, p, nWritten);
  // The input starts at 64 + 56 = 120 from the header.
  Put32(120, p, nWritten);
  Put32(static_cast<uint32_t>(m_input.size()), p, nWritten);
  Put32(m_nMaxInputResponse, p, nWritten);
  // The output offset follows from the input size: 10 bytes of input put it at 130. It must match
  // the order of the two PutBlob calls below.
  Put32(static_cast<uint32_t>(120 + m_input.size()), p, nWritten);
  Put32(static_cast<uint32_t>(m_output.size()), p, nWritten);
  Put32(m_nMaxOutputResponse, p, nWritten);
  Put32(m_nFlags, p, nWritten);
  Put32(0, p, nWritten);
  PutBlob(m_input.data(), m_input.size(), p, nWritten);
  PutBlob(m_output.data(), m_output.size(), p, nWritten);
  return AfterWriteCheck("TavSmb2IoctlRequest", nNeeded, nWritten, err, sErr);
}

bool TavSmb2IoctlResponse::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                                TavTermErr& err, Str& sErr) {
  nRead = 0;
  if (nSize < 48) return Fail(err, sErr, Fmt("remaining buffer too small (%d)", nSize));
  const unsigned char* p = pBuf;
  uint16_t n = Get16(p, nRead);
  if (n != 49) return Fail(err, sErr, Fmt("SMB2 ioctl response: bad StructureSize (%d)", n));
  Get16(p, nRead);
  m_nCtlCode = Get32(p, nRead);
  GetGUID(m_fileId, p, nRead);
  Get32(p, nRead);
  uint32_t nInCount = Get32(p, nRead);
  uint32_t nOutOffset = Get32(p, nRead);
  uint32_t nOutCount = Get32(p, nRead);
  if (nInCount != 0) return Fail(err, sErr, "nonzero InputCount in ioctl response");
  // Leaves before the offset is checked, since it has no meaning without output. m_output is not
  // touched here, so it keeps what it held before the call.
  if (nOutCount == 0) return true;
  // 64 bytes of header and the 40 bytes read so far are subtracted. The usual offset of 112 gives
  // 8, which skips the two remaining fixed fields and puts the data at byte 48 of the body.
  long nRel = static_cast<long>(nOutOffset) - 64 - 40;
  if (nRel < 0 || static_cast<unsigned long>(nRel) >= nSize - 40)
    return Fail(err, sErr, Fmt("bad OutputOffset (%d)", nOutOffset));
  if (40 + static_cast<unsigned long>(nRel) + nOutCount > nSize)
    return Fail(err, sErr, Fmt("bad OutputCount (%d)", nOutCount));
  m_output.assign(pBuf + 40 + nRel, pBuf + 40 + nRel + nOutCount);
  nRead = 40 + nOutCount;
  return true;
}

// ---------------------------------------------------------------------------
// DFS referrals

bool TavSmbDFSReferral::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                             TavTermErr& err, Str& sErr) {
  Init();
  nRead = 0;
  if (nSize < 2) return Fail(err, sErr, "buffer too small even for VersionNumber");
  const unsigned char* p = pBuf;
  m_nVersionNumber = Get16(p, nRead);
  if (m_nVersionNumber == 0) return Fail(err, sErr, Fmt("bad VersionNumber (%d)", 0));
  // Later versions lay out their entries differently, so only version 1 is parsed; the version is
  // tested before the rest of the entry is interpreted.
  if (m_nVersionNumber >= 2)
    return Fail(err, sErr, Fmt("unsupported VersionNumber (%d)", m_nVersionNumber));
  if (nSize < 8) return Fail(err, sErr, Fmt("bad referral entry Size (%d < 8)", nSize));
  uint16_t nEntry = Get16(p, nRead);
  if (nEntry < 8) return Fail(err, sErr, Fmt("bad referral entry Size (%d < 8)", nEntry));
  // Keeps the entry within the buffer. The caller relies on this: it subtracts the size of each
  // entry from what is left, and that must not drop below zero.
  if (nEntry > nSize) return Fail(err, sErr, Fmt("bad referral entry Size (%d > %d)", nEntry, nSize));
  m_nServerType = Get16(p, nRead);
  Get16(p, nRead);
  // The path takes up the rest of the entry behind 8 fixed bytes. An entry of 10 bytes has room
  // for only one unit, the terminator, so its path stays empty; with 14 bytes up to three units
  // are read.
  if (nEntry > 10) m_sTargetPath = TavSmbFromUtf16LE(pBuf + 8, (nEntry - 8) / 2);
  // Reports the size stated in the entry and not the bytes parsed, so the caller lands exactly on
  // the next entry.
  nRead = nEntry;
  return true;
}

bool TavSmbDFSGetReferralsRequest::Write(unsigned char* pBuf, unsigned long nSize,
                                         unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  std::vector<unsigned char> w;
  if (!TavSmbToUtf16LE(m_sRequestFileName, w))
    return Fail(err, sErr, FmtS("failed to encode RequestFileName '%s'", m_sRequestFileName));
  // The level field, the name and a terminating zero unit. This request has no length field for
  // the name, so the terminator is what ends it.
  unsigned long nNeeded = 2 + w.size() + 2;
  if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put16(m_nMaxReferralLevel, p, nWritten);
  PutBlob(w.data(), w.size(), p, nWritten);
  Put16(0, p, nWritten);
  return AfterWriteCheck("REQ_GET_DFS_REFERRAL", nNeeded, nWritten, err, sErr);
}

bool TavSmbDFSGetReferralsResponse::Read(unsigned char* pBuf, unsigned long nSize,
                                         unsigned long& nRead, TavTermErr& err, Str& sErr) {
  m_nPathConsumed = m_nNumberOfReferrals = 0;
  m_nReferralHeaderFlags = 0;
  m_entries.clear();
  nRead = 0;
  if (nSize < 8) {
    // A buffer that is too short gets its own error value here in place of the general one set by
    // Fail, so a caller can tell the two apart.
    err = static_cast<TavErrType>(17);
    sErr = Fmt("buffer too small for RESP_GET_DFS_REFERRAL (%d)", nSize);
    return false;
  }
  const unsigned char* p = pBuf;
  m_nPathConsumed = Get16(p, nRead);
  m_nNumberOfReferrals = Get16(p, nRead);
  m_nReferralHeaderFlags = Get32(p, nRead);
  for (int i = 0; i < m_nNumberOfReferrals; ++i) {
    TavSmbDFSReferral entry;
    unsigned long n = 0;
    if (!entry.Read(pBuf + nRead, nSize - nRead, n, err, sErr)) {
      // Entries read before the bad one are dropped, so a failure leaves no partial list; the
      // three header fields keep their values.
      m_entries.clear();
      Str s;
      s.Format("reading ReferralEntries (entry %d): ", i);
      s += sErr;
      sErr = s;
      return false;
    }
    m_entries.push_back(entry);
    nRead += n;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Reparse points

bool TavSmbReparseDataBuffer::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                                   TavTermErr& err, Str& sErr) {
  Init();
  nRead = 0;
  if (nSize < 4) return Fail(err, sErr, Fmt("buffer too small for ReparseTag: %d", nSize));
  const unsigned char* p = pBuf;
  m_nReparseTag = Get32(p, nRead);
  // The high bit marks the tags defined by Microsoft. Others use a different layout, so they are
  // refused.
  if (!(m_nReparseTag & 0x80000000))
    return Fail(err, sErr, Fmt("bad ReparseTag 0x%08x (high bit not set)", m_nReparseTag));
  // Other tags count as success with only m_nReparseTag filled in and nRead at 4. Callers that
  // need a path must therefore check the tag themselves.
  if (m_nReparseTag != kTagMountPoint && m_nReparseTag != kTagSymlink) return true;
  if (nSize < 8) return Fail(err, sErr, Fmt("buffer too small for mount point/symbolic link: %d", nSize));
  uint16_t nDataLen = Get16(p, nRead);
  if (nDataLen <= 1) return true;
  // These two bytes are reserved in a stored reparse point. In a symlink error response they hold
  // the length of the path part not yet processed, which TavSmbResolveSymlink needs.
  m_nUnparsedPathLength = Get16(p, nRead);
  bool bLink = m_nReparseTag == kTagSymlink;
  // The data starts with four 16-bit fields for the positions of the names, 8 bytes; a symlink has
  // 4 more for its flags, hence the 12 in the next check.
  if (!bLink && nDataLen < 8) return Fail(err, sErr, Fmt("bad mount point ReparseDataLength: %d", nDataLen));
  if (bLink && nDataLen < 12) return Fail(err, sErr, Fmt("bad symlink ReparseDataLength: %d", nDataLen));
  // The stated length does not include the first 8 bytes. The check for 8 bytes above keeps the
  // subtraction from wrapping around.
  if (nDataLen > nSize - 8)
    return Fail(err, sErr,
                Fmt("symlink/mount point buffer too small (ReparseDataLength=%d, buffer size=%d)",
                    nDataLen, nSize));
  uint16_t nSubOff = Get16(p, nRead), nSubLen = Get16(p, nRead);
  uint16_t nPrOff = Get16(p, nRead), nPrLen = Get16(p, nRead);
  if (bLink) m_nFlags = Get32(p, nRead);
  // Name offsets count from here: byte 16 for a mount point and 20 for a symlink, because of the
  // flags.
  unsigned long nPath = nRead;
  Str s;
  // Offset and length come from the buffer, so each name is checked before it is read. The names
  // may come in either order and may even overlap; only the end of each matters.
  if (nPath + nSubOff + nSubLen > nSize) {
    s.Format("symlink/mount point buffer too small (SubstituteNameLength=%d, "
             "SubstituteNameOffset=%d, buffer size=%d)",
             nSubLen, nSubOff, static_cast<int>(nSize));
    return Fail(err, sErr, s);
  }
  if (nPath + nPrOff + nPrLen > nSize) {
    s.Format("symlink/mount point buffer too small (PrintNameLength=%d, PrintNameOffset=%d, "
             "buffer size=%d)",
             nPrLen, nPrOff, static_cast<int>(nSize));
    return Fail(err, sErr, s);
  }
  m_sSubstituteName = TavSmbFromUtf16LE(pBuf + nPath + nSubOff, nSubLen / 2);
  m_sPrintName = TavSmbFromUtf16LE(pBuf + nPath + nPrOff, nPrLen / 2);
  nRead = 8 + nDataLen;
  return true;
}

bool TavSmbReparseDataBuffer::Write(unsigned char* pBuf, unsigned long nSize,
                                    unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  std::vector<unsigned char> sub, pr;
  if (!TavSmbToUtf16LE(m_sSubstituteName, sub))
    return Fail(err, sErr, FmtS("failed to encode SubstituteName '%s'", m_sSubstituteName));
  if (!TavSmbToUtf16LE(m_sPrintName, pr))
    return Fail(err, sErr, FmtS("failed to encode PrintName '%s'", m_sPrintName));
  if (sub.size() >= 65536) return Fail(err, sErr, "SubstituteName too long to fit into SubstituteNameLength");
  if (pr.size() >= 65536) return Fail(err, sErr, "PrintName too long to fit into PrintNameLength");
  bool bLink = m_nReparseTag == kTagSymlink;
  unsigned long nDataLen = (bLink ? 12 : 8) + sub.size() + pr.size();
  // The sum must fit its own 16-bit field, which the separate checks on the names do not ensure:
  // two names of 40000 bytes pass those and fail here.
  if (nDataLen >= 65536) return Fail(err, sErr, "names too long to fit into ReparseDataLength");
  unsigned long nNeeded = nDataLen + 8;
  if (!BufferWriteCheck(pBuf, nNeeded, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  Put32(m_nReparseTag, p, nWritten);
  Put16(static_cast<uint16_t>(nDataLen), p, nWritten);
  // The unparsed length belongs to error responses only, so it is written as zero.
  Put16(0, p, nWritten);
  // The print name is stored first, so its size is the offset of the substitute name. With a print
  // name of 4 bytes and a substitute name of 6, the four fields are 4, 6, 0 and 4. They must
  // follow the order of the PutBlob calls below.
  Put16(static_cast<uint16_t>(pr.size()), p, nWritten);
  Put16(static_cast<uint16_t>(sub.size()), p, nWritten);
  Put16(0, p, nWritten);
  Put16(static_cast<uint16_t>(pr.size()), p, nWritten);
  if (bLink) Put32(m_nFlags, p, nWritten);
  PutBlob(pr.data(), pr.size(), p, nWritten);
  PutBlob(sub.data(), sub.size(), p, nWritten);
  return AfterWriteCheck("TavSmbReparseDataBuffer", nNeeded, nWritten, err, sErr);
}

Str TavSmbReparseDataBuffer::StrA() const {
  Str s;
  if (m_nReparseTag == kTagMountPoint)
    s = "mount point";
  else if (m_nReparseTag == kTagSymlink)
    s = (m_nFlags & 1) ? "symlink (relative)" : "symlink (absolute)";
  else
    s.Format("unknown reparse tag 0x%08x", m_nReparseTag);
  s.AppendFormat(" (SubstituteName='%s', PrintName='%s')", m_sSubstituteName.GetRawString(),
                 m_sPrintName.GetRawString());
  return s;
}

bool TavSmbReparseDataBuffer::ReadSymlinkErrorResponse(unsigned char* pBuf, unsigned long nSize,
                                                       TavTermErr& err, Str& sErr) {
  Init();
  if (nSize < 8) return Fail(err, sErr, Fmt("buffer too small for symlink error response (%d)", nSize));
  const unsigned char* p = pBuf;
  unsigned long n = 0;
  uint32_t nLen = Get32(p, n);
  // The length field does not count its own 4 bytes, so it is compared with what lies behind it.
  if (nLen > nSize - 4)
    return Fail(err, sErr,
                Fmt("bad symlink error response: SymLinkLength (%d) > remaining buffer size (%d)",
                    nLen, nSize - 4));
  uint32_t nTag = Get32(p, n);
  if (nTag != 0x4C4D5953)
    return Fail(err, sErr,
                Fmt("bad symlink error response: SymLinkErrorTag (0x%08x != 0x4c4d5953)", nTag));
  unsigned long nRead = 0;
  // Behind the length and the error tag comes an ordinary reparse buffer, so the normal reader
  // does the rest. It also sets the unparsed length.
  if (!Read(pBuf + 8, nSize - 8, nRead, err, sErr)) {
    TavSmbPrefix(sErr, "bad symlink error response :");
    return false;
  }
  // Needed because Read also succeeds for mount points and for tags it does not know.
  if (m_nReparseTag != kTagSymlink)
    return Fail(err, sErr,
                Fmt("bad symlink error response: reparse tag is not symlink (0x%08x)", m_nReparseTag));
  return true;
}

// Builds the path to try next when a server stopped at a symlink. For "a\link\x.txt" with 12
// unparsed bytes, the tail is "\x.txt" and the link is "a\link". A target of "..\b" then gives
// "a\..\b\x.txt", which is normalized. sResolved changes only on success.
bool TavSmbResolveSymlink(const Str& sPath, const TavSmbReparseDataBuffer& buf, Str& sResolved,
                          Str& sErr) {
  if (buf.m_nReparseTag != TavSmbReparseDataBuffer::kTagSymlink) {
    sErr = Fmt("not a symlink (reparse tag 0x%08x)", buf.m_nReparseTag);
    return false;
  }
  const Str& sTarget = buf.m_sSubstituteName;
  if (sTarget.IsEmpty()) {
    sErr = "empty target";
    return false;
  }
  // Bit 0 of the flags marks a relative target. An absolute one may lead out of the connected
  // share, so it cannot be expressed as a path within it.
  if (!(buf.m_nFlags & 1)) {
    sErr = FmtS("absolute symlinks cannot be resolved ('%s')", sTarget);
    return false;
  }
  // The flag alone is not enough: a target that starts with a backslash would be glued behind the
  // parent folder and give a wrong path.
  if (sTarget.GetRawString()[0] == '\\') {
    sErr = FmtS("absolute symlinks cannot be resolved (marked as relative) ('%s')", sTarget);
    return false;
  }
  // The server counts the unparsed part in UTF-16 bytes. The cut is therefore made in UTF-16
  // units, as a cut in the UTF-8 text would be misplaced once the tail contains characters beyond
  // ASCII.
  TAV::CStringT<char16_t> w = GfUtf8ToUnicode(sPath);
  int u = buf.m_nUnparsedPathLength / 2;
  // Without this check, the start of the tail would lie before the beginning of the text.
  if (w.GetLength() < u) {
    sErr.Format("bad UnparsedPathLength (%d, path='%s')", u, sPath.GetRawString());
    return false;
  }
  Str sRemainder = GfUnicodeToUtf8(w.GetRawString() + w.GetLength() - u, u);
  Str sHead = GfUnicodeToUtf8(w.GetRawString(), w.GetLength() - u);
  const char* pszSlash = strrchr(sHead.GetRawString(), '\\');
  // The + 1 keeps the backslash, so the target can be appended directly. A link in the root of the
  // share has no backslash and gets an empty parent.
  Str sParent = pszSlash ? Str(sHead.GetRawString(), static_cast<int>(pszSlash - sHead.GetRawString()) + 1)
                         : Str();
  Str sResult = sParent;
  sResult += sTarget;
  sResult += sRemainder;
  // An empty result is refused too, so a link that leads to the root of the share is reported as a
  // bad target.
  if (!TavSmbNormalizePath(sResult) || sResult.IsEmpty()) {
    sErr.Format("bad target path ('%s' -> '%s' (%d))", sPath.GetRawString(), sTarget.GetRawString(), u);
    return false;
  }
  sResolved = sResult;
  return true;
}
