// tav-sdb-file.cpp: the encoding of key-value trees into chunks, the
// chunked stream format and the file with its header and change check.
#include "portable/formats/tav-sdb-file.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "portable/core/tav-garble.h"
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-formats-file.h"

namespace {

using CStr = TAV::CStringT<char>;
using CNode = CTavKeyValueTree::CNode;
using CVariant = CTavKeyValueTree::CVariant;

constexpr int kFileHeaderSize = 16, kChunkHeaderSize = 24;
constexpr uint32_t kCheckStart = 0x55AA55AA;
constexpr uint32_t kFlagScrambled = 1;
constexpr int kMaxVarLengthBytes = 11;

void PutU32(CStr& s, uint32_t n) {
  for (int i = 0; i < 4; ++i) s.AppendChar(static_cast<char>((n >> (8 * i)) & 0xFF));
}

uint32_t GetU32(const CStr& s, int i) {
  uint32_t n = 0;
  for (int k = 3; k >= 0; --k) n = (n << 8) | static_cast<unsigned char>(s[i + k]);
  return n;
}

uint32_t ChunkCheck(const CStr& sHeader, const CStr& sPayload) {
  uLong crc = crc32_z(kCheckStart, reinterpret_cast<const Bytef*>(sHeader.GetRawString()),
                      static_cast<size_t>(sHeader.GetLength()));
  crc = crc32_z(crc, reinterpret_cast<const Bytef*>(sPayload.GetRawString()),
                static_cast<size_t>(sPayload.GetLength()));
  return static_cast<uint32_t>(crc);
}

// --- writing ---------------------------------------------------------------

void WriteVarLength(CStr& s, uint64_t n) {
  do {
    unsigned char b = n & 0x7F;
    n >>= 7;
    if (n != 0) b |= 0x80;
    s.AppendChar(static_cast<char>(b));
  } while (n != 0);
}

// One first byte of `nLow` and the type, and the continuation `nRest`.
void WriteHead(CStr& s, unsigned nFirst, uint64_t nRest) {
  if (nRest != 0) nFirst |= 0x80;
  s.AppendChar(static_cast<char>(nFirst));
  if (nRest != 0) WriteVarLength(s, nRest);
}

void WriteVariant(CStr& s, const CVariant& v) {
  if (v.m_nType == CVariant::kInt) {
    const bool bNeg = v.m_n < 0;
    const uint64_t nMag = bNeg ? ~static_cast<uint64_t>(v.m_n) + 1 : static_cast<uint64_t>(v.m_n);
    // An arithmetic shift: -2^63 keeps its sign bit in the continuation.
    const auto nRest = static_cast<uint64_t>(static_cast<int64_t>(nMag) >> 4);
    WriteHead(s, static_cast<unsigned>((bNeg ? 4 : 0) | ((nMag & 15) << 3)), nRest);
    return;
  }
  CStr sBytes;
  if (v.m_nType == CVariant::kBinary) {
    sBytes =
        CStr(reinterpret_cast<const char*>(v.m_bin.GetData()), static_cast<int>(v.m_bin.GetSize()));
  } else {
    sBytes = GfUnicodeToUtf8(v.m_s);
  }
  const auto nLen = static_cast<uint64_t>(sBytes.GetLength());
  WriteHead(s, static_cast<unsigned>(v.m_nType | ((nLen & 31) << 2)), nLen >> 5);
  s += sBytes;
}

void WriteTree(CStr& s, const CNode& node) {
  const bool bAttr = node.m_value.m_nAttr != 0;
  const bool bValue = !node.m_value.m_var.IsEmpty();
  const bool bChildren = node.HaveChildren();
  s.AppendChar(static_cast<char>((bAttr ? 1 : 0) | (bValue ? 2 : 0) | (bChildren ? 4 : 0)));
  if (bAttr) WriteVarLength(s, node.m_value.m_nAttr);
  if (bValue) WriteVariant(s, node.m_value.m_var);
  if (!bChildren) return;
  WriteVarLength(s, node.GetCount());
  for (auto pos = node.GetHeadPosition(); pos;) {
    const CVariant& key = node.GetKeyAt(pos);
    WriteVariant(s, key);
    WriteTree(s, node.GetNext(pos));
  }
}

// --- reading ---------------------------------------------------------------

struct CReader {
  const CStr& s;
  int i = 0;

  bool Byte(unsigned& b) {
    if (i >= s.GetLength()) return false;
    b = static_cast<unsigned char>(s[i++]);
    return true;
  }
  bool VarLength(uint64_t& n) {
    n = 0;
    for (int k = 0; k < kMaxVarLengthBytes; ++k) {
      unsigned b = 0;
      if (!Byte(b)) return false;
      if (7 * k < 64) n |= static_cast<uint64_t>(b & 0x7F) << (7 * k);
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }
  bool Variant(CVariant& v) {
    unsigned b = 0;
    uint64_t nRest = 0;
    if (!Byte(b) || ((b & 0x80) != 0 && !VarLength(nRest))) return false;
    v = CVariant();
    v.m_nType = static_cast<int32_t>(b & 3);
    if (v.m_nType == CVariant::kInt) {
      const uint64_t nMag = ((b >> 3) & 15) | (nRest << 4);
      v.m_n = static_cast<int64_t>((b & 4) != 0 ? 0 - nMag : nMag);
      return true;
    }
    const uint64_t nLen = ((b >> 2) & 31) | (nRest << 5);
    if (nLen > static_cast<uint64_t>(s.GetLength() - i)) return false;
    const char* p = s.GetRawString() + i;
    i += static_cast<int>(nLen);
    if (v.m_nType == CVariant::kBinary) {
      v.m_bin.Set(p, nLen);
    } else {
      v.m_s = GfUtf8ToUnicode(CStr(p, static_cast<int>(nLen)));
    }
    return true;
  }
};

bool SetErr(EnLoadErrorCode& code, EnLoadErrorCode eCode, CStr& sErr, const CStr& sText) {
  code = eCode;
  sErr = sText;
  return false;
}

// Reads `nCount` bytes; `bNothing` tells that not one byte was there.
bool ReadBytes(TavStream& stream, CStr& s, unsigned nCount, bool& bNothing) {
  bNothing = false;
  s.Empty();
  if (nCount == 0) return true;
  if (stream.IsEof()) {
    bNothing = true;
    return false;
  }
  TavTermErr err;
  CStr sErr;
  return stream.GetStr(s, nCount, err, sErr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Storage

CStr CTavKeyValueTreeStorage::EncodeTree(const CNode& node) {
  CStr s;
  WriteTree(s, node);
  return s;
}

bool CTavKeyValueTreeStorage::ParseTree(const CStr& sPayload, int nDepth, CNode& root) {
  CReader r{sPayload};
  struct Level {
    CNode* pNode;
    int64_t nLeft;  // -1: the flags are not read yet
  };
  std::vector<Level> stack{{&root, -1}};
  CVariant scratch;
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.nLeft == -1) {
      unsigned nFlags = 0;
      uint64_t n = 0;
      if (!r.Byte(nFlags)) return false;
      if ((nFlags & 1) != 0) {
        if (!r.VarLength(n)) return false;
        if (top.pNode != nullptr) top.pNode->m_value.m_nAttr = static_cast<uint32_t>(n);
      }
      if ((nFlags & 2) != 0 &&
          !r.Variant(top.pNode != nullptr ? top.pNode->m_value.m_var : scratch))
        return false;
      top.nLeft = 0;
      if ((nFlags & 4) != 0) {
        if (!r.VarLength(n) || n > kMaxChildren) return false;
        top.nLeft = static_cast<int64_t>(n);
      }
    } else if (top.nLeft > 0) {
      CVariant key;
      if (!r.Variant(key)) return false;
      top.nLeft--;
      CNode* pParent = top.pNode;
      const bool bKeep = pParent != nullptr && static_cast<int>(stack.size()) < nDepth;
      stack.push_back({bKeep ? &(*pParent)[key] : nullptr, -1});
    } else {
      stack.pop_back();
    }
  }
  return true;
}

bool CTavKeyValueTreeStorage::Store(const CTavKeyValueTree& tree, CStr& sErr) {
  CStr sPayload = EncodeTree(tree);
  GfSimpleGarbleA(sPayload);
  CStr sHeader;
  PutU32(sHeader, static_cast<uint32_t>(sPayload.GetLength()));
  PutU32(sHeader, 0);
  PutU32(sHeader, 0);
  PutU32(sHeader, kFlagScrambled);
  PutU32(sHeader, 0);
  PutU32(sHeader, 0);
  CStr sChunk = sHeader + sPayload;
  PutU32(sChunk, ChunkCheck(sHeader, sPayload));
  TavTermErr err;
  return m_pStream->PutStr(sChunk, err, sErr);
}

bool CTavKeyValueTreeStorage::Load(CTavKeyValueTree& tree, int nDepth, CStr& sErr) {
  bool bEof = false;
  EnLoadErrorCode code = enLoadNoError;
  return Load(tree, false, nDepth, bEof, code, sErr);
}

bool CTavKeyValueTreeStorage::Load(CTavKeyValueTree& tree, bool bStrict, int nDepth, bool& bEof,
                                   EnLoadErrorCode& code, CStr& sErr) {
  bEof = false;
  code = enLoadNoError;
  for (int nChunks = 0;; ++nChunks) {
    CStr sHeader, sPayload, sCheck;
    bool bNothing = false;
    if (!ReadBytes(*m_pStream, sHeader, kChunkHeaderSize, bNothing)) {
      bEof = bNothing;
      if (bEof && !bStrict && nChunks > 0) return true;
      sErr = bEof ? "premature end of file" : "corrupted file";
      return false;
    }
    const uint32_t nLen = GetU32(sHeader, 0);
    if (!ReadBytes(*m_pStream, sPayload, nLen, bNothing) ||
        !ReadBytes(*m_pStream, sCheck, 4, bNothing)) {
      sErr = "corrupted file";
      return false;
    }
    if (GetU32(sCheck, 0) != ChunkCheck(sHeader, sPayload)) {
      sErr = "corrupted data";
      return false;
    }
    const uint32_t nVersion = GetU32(sHeader, 4), nType = GetU32(sHeader, 8);
    if (nVersion != 0 || nType != 0) {
      if (!bStrict) continue;
      CStr sText;
      if (nVersion != 0)
        return SetErr(code, enLoadBadFormat, sErr,
                      sText.Format("unknown format ver %d", static_cast<int>(nVersion)));
      return SetErr(code, enLoadUnknownChunk, sErr,
                    sText.Format("unknown chunk type %d", static_cast<int>(nType)));
    }
    if ((GetU32(sHeader, 12) & kFlagScrambled) != 0) GfSimpleGarbleA(sPayload);
    if (!ParseTree(sPayload, nDepth, tree) && bStrict) {
      return SetErr(code, enLoadBadData, sErr, "bad data");
    }
    if (bStrict) return true;
  }
}

// ---------------------------------------------------------------------------
// File

CTavKeyValueTreeFile::CTavKeyValueTreeFile(const char* pszMagic, uint32_t nVersion, int32_t nDepth)
    : m_nVersion(nVersion), m_nDepth(nDepth) {
  const size_t n = strnlen(pszMagic, sizeof m_abMagic);
  memcpy(m_abMagic, pszMagic, n);
}

void CTavKeyValueTreeFile::Clear() {
  m_tree.Clear();
  m_sPath.Empty();
  m_stamp = CFileStamp();
}

bool CTavKeyValueTreeFile::GetFileStamp(const CStr& sPath, CFileStamp& stamp, CStr& sErr) {
  struct stat st;
  if (::stat(sPath, &st) != 0) {
    sErr.Format("cannot examine file '%s': %s", sPath.GetRawString(), strerror(errno));
    return false;
  }
  stamp.nCreated = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  stamp.nModified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.nSize = static_cast<int64_t>(st.st_size);
  return true;
}

bool CTavKeyValueTreeFile::UpdateFilePathAndAttrs(const CStr& sPath, CStr& sErr) {
  m_sPath = sPath;
  return GetFileStamp(sPath, m_stamp, sErr);
}

bool CTavKeyValueTreeFile::Load(const CStr& sPath, CStr& sErr) {
  EnLoadErrorCode code = enLoadNoError;
  return Load(sPath, code, sErr);
}

bool CTavKeyValueTreeFile::Load(const CStr& sPath, EnLoadErrorCode& code, CStr& sErr) {
  code = enLoadNoError;
  Clear();
  CStr sData;
  TavTermErr err;
  if (!TavReadWholeFile(sPath, sData, err, sErr)) {
    if (err == TavTerr_NotFound) {
      sErr.Empty();
      return true;
    }
    code = enLoadOpenFailed;
    return false;
  }
  TavMemReadStream stream(reinterpret_cast<const unsigned char*>(sData.GetRawString()),
                          static_cast<uint64_t>(sData.GetLength()));
  if (!stream.Open(true, err, sErr) || !Load(&stream, code, sErr)) return false;
  return UpdateFilePathAndAttrs(sPath, sErr);
}

bool CTavKeyValueTreeFile::Load(TavStream* pStream, EnLoadErrorCode& code, CStr& sErr) {
  CStr sHeader;
  bool bNothing = false;
  if (!ReadBytes(*pStream, sHeader, kFileHeaderSize, bNothing)) {
    return SetErr(code, enLoadBadFormat, sErr, "bad file header");
  }
  if (memcmp(sHeader.GetRawString(), m_abMagic, sizeof m_abMagic) != 0) {
    return SetErr(code, enLoadBadFormat, sErr,
                  "unknown file format " + GfPrintableA(sHeader.GetRawString(), 8));
  }
  if (GetU32(sHeader, 8) != m_nVersion) {
    return SetErr(code, enLoadBadFormat, sErr, "unknown format version");
  }
  bool bEof = false;
  return CTavKeyValueTreeStorage(pStream).Load(m_tree, false, m_nDepth, bEof, code, sErr);
}

bool CTavKeyValueTreeFile::Update(const CStr& sPath, EnLoadErrorCode& code, CStr& sErr) {
  if (!m_sPath.IsEmpty() && sPath == m_sPath) {
    CFileStamp now;
    if (!GetFileStamp(sPath, now, sErr)) return false;
    if (now == m_stamp) return true;
  }
  return Load(sPath, code, sErr);
}

bool CTavKeyValueTreeFile::Update(const CFileStamp& stamp, TavStream* pStream,
                                  EnLoadErrorCode& code, CStr& sErr) {
  if (stamp == m_stamp) return true;
  if (!Load(pStream, code, sErr)) return false;
  m_stamp = stamp;
  return true;
}

bool CTavKeyValueTreeFile::Store(TavStream* pStream, CStr& sErr) {
  CStr sHeader(reinterpret_cast<const char*>(m_abMagic), sizeof m_abMagic);
  PutU32(sHeader, m_nVersion);
  PutU32(sHeader, 0);
  TavTermErr err;
  return pStream->PutStr(sHeader, err, sErr) &&
         CTavKeyValueTreeStorage(pStream).Store(m_tree, sErr);
}

bool CTavKeyValueTreeFile::Store(const CStr& sPath, CStr& sErr) {
  CStr sData;
  TavStrStream stream(sData);
  TavTermErr err;
  if (!stream.Open(false, err, sErr) || !Store(&stream, sErr) || !stream.Close(err, sErr) ||
      !TavWriteFileAtomic(sPath, sData, err, sErr)) {
    return false;
  }
  return UpdateFilePathAndAttrs(sPath, sErr);
}
