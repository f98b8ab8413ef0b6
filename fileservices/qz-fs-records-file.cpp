// qz-fs-records-file.cpp: the file and transfer records.
#include "fileservices/qz-file-service-records.h"

#include <string>

#include "fileservices/qz-fs-record-util.h"
#include "portable/crypto/tav-encode.h"

using namespace zemo::fileservices;

namespace {

bool ReadStr(TavStream& s, unsigned char ch, bool& bRead, CStr& v, TavTermErr& err, CStr& sErr) {
  if (!TavJsonStartsString(ch)) return true;
  bRead = true;
  return GetJsonQuotedStringValue(s, false, v, err, sErr);
}
bool ReadBool(TavStream& s, unsigned char ch, bool& bRead, bool& v, TavTermErr& err, CStr& sErr) {
  if (!TavJsonStartsBool(ch)) return true;
  bRead = true;
  return GetJsonBoolValue(s, false, v, err, sErr);
}
bool ReadInt32(TavStream& s, unsigned char ch, bool& bRead, int32_t& v, TavTermErr& err,
               CStr& sErr) {
  if (!TavJsonStartsNumber(ch)) return true;
  bRead = true;
  return GetJsonInt32Value(s, false, v, err, sErr);
}
bool ReadInt64(TavStream& s, unsigned char ch, bool& bRead, int64_t& v, TavTermErr& err,
               CStr& sErr) {
  if (!TavJsonStartsNumber(ch)) return true;
  bRead = true;
  return GetJsonInt64Value(s, false, v, err, sErr);
}
bool ReadInfo(TavStream& s, int nLevel, unsigned char ch, bool& bRead, CFileInfo& v,
              TavTermErr& err, CStr& sErr) {
  if (ch != '{') return true;
  bRead = true;
  return v.GetJson(s, nLevel + 2, false, err, sErr);
}

bool Fail(TavTermErr& err, CStr& sErr, const CStr& s) {
  err = TavTErr_Failure;
  sErr = s;
  return false;
}

int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A JSON string in double quotes (the stream at its opening quote), when `buf_size`
// (`nCount`) came first: the Base64 text of that many bytes is taken from
// the stream at once, then read on byte by byte to the closing quote
// (escapes, such as "\/", undone). A text that ends earlier than its size
// says is cut: the size check refuses it.
bool ReadBase64Text(TavStream& s, int64_t nCount, CStr& sText, TavTermErr& err, CStr& sErr) {
  unsigned char chQuote = 0;
  if (!s.GetChar(chQuote, err, sErr)) return false;
  if (chQuote != '"') return Fail(err, sErr, "buf is no string");
  CStr sBulk;
  // Fewer bytes left than the size needs: nothing is taken, and the text
  // is read byte by byte (the size check then refuses it).
  TavTermErr errBulk;
  CStr sBulkErr;
  if (!s.GetStr(sBulk, static_cast<unsigned>((nCount + 2) / 3 * 4), errBulk, sBulkErr))
    sBulk.Empty();
  const char* p = sBulk.GetRawString();
  const int nBulk = sBulk.GetLength();
  int nAt = 0;
  while (nAt < nBulk && p[nAt] != '\\' && p[nAt] != '"') nAt++;
  if (nAt == nBulk && nBulk > 0) {
    unsigned char c = 0;
    if (!s.GetChar(c, err, sErr)) return false;
    if (c == '"') {
      sText = sBulk;
      return true;
    }
    sBulk += static_cast<char>(c);
  }
  // Escapes or a longer text: the slow way, from the first such byte on.
  std::string out(p, static_cast<size_t>(nAt));
  const int nLen = sBulk.GetLength();
  p = sBulk.GetRawString();
  int i = nAt;
  auto Next = [&](unsigned char& c) {
    if (i < nLen) {
      c = static_cast<unsigned char>(p[i++]);
      return true;
    }
    return s.GetChar(c, err, sErr);
  };
  for (;;) {
    unsigned char c = 0;
    if (!Next(c)) return false;
    if (c == '"') {
      // Ended inside the bytes taken at once: what followed it is gone,
      // so the record ends here with the size check's refusal.
      if (i < nLen) {
        TAV::CTavArray<unsigned char> buf;
        const CStr sShort(out.c_str(), static_cast<int>(out.size()));
        const size_t nGot = TavBase64DecodeBinary(sShort, buf) ? buf.GetCount() : 0;
        CStr sMsg;
        sMsg.Format("buf size mismatch (%u != %u)", static_cast<unsigned>(nGot),
                    static_cast<unsigned>(nCount));
        return Fail(err, sErr, sMsg);
      }
      break;
    }
    if (c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    if (!Next(c)) return false;
    if (c == 'u') {
      int v = 0;
      for (int k = 0; k < 4; k++) {
        unsigned char h = 0;
        if (!Next(h)) return false;
        const int d = HexDigit(h);
        if (d < 0) return Fail(err, sErr, "bad escape in buf");
        v = v * 16 + d;
      }
      if (v > 127) return Fail(err, sErr, "failed to decode base64 buf");
      c = static_cast<unsigned char>(v);
    } else if (c == 'n' || c == 'r' || c == 't') {
      c = ' ';
    } else if (c != '/' && c != '\\' && c != '"') {
      c = '?';
    }
    out += static_cast<char>(c);
  }
  sText = CStr(out.c_str(), static_cast<int>(out.size()));
  return true;
}

}  // namespace

// --- GenericFileOpParams, GetInfoParams, GenericFileInfoResult ------------------

bool GenericFileOpParams::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
                                  CStr& sErr) {
  m_sHandle.Empty();
  m_sPath.Empty();
  return TavJsonReadObjectMembers(
      s, nLevel, bSkip,
      [&](const CStr& n, unsigned char ch, bool& bRead) {
        if (n == "filesys_handle") return ReadStr(s, ch, bRead, m_sHandle, err, sErr);
        if (n == "path") return ReadStr(s, ch, bRead, m_sPath, err, sErr);
        return true;
      },
      err, sErr);
}

bool GenericFileOpParams::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                  TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Str("filesys_handle", m_sHandle, bAll || !m_sHandle.IsEmpty())
      .Str("path", m_sPath, bAll || !m_sPath.IsEmpty())
      .End();
}

bool GetInfoParams::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, CStr& sErr) {
  m_sHandle.Empty();
  m_sPath.Empty();
  m_bGetOwner = m_bGetAcl = false;
  return TavJsonReadObjectMembers(
      s, nLevel, bSkip,
      [&](const CStr& n, unsigned char ch, bool& bRead) {
        if (n == "filesys_handle") return ReadStr(s, ch, bRead, m_sHandle, err, sErr);
        if (n == "path") return ReadStr(s, ch, bRead, m_sPath, err, sErr);
        if (n == "get_owner") return ReadBool(s, ch, bRead, m_bGetOwner, err, sErr);
        if (n == "get_acl") return ReadBool(s, ch, bRead, m_bGetAcl, err, sErr);
        return true;
      },
      err, sErr);
}

bool GetInfoParams::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                            TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Str("filesys_handle", m_sHandle, bAll || !m_sHandle.IsEmpty())
      .Str("path", m_sPath, bAll || !m_sPath.IsEmpty())
      .Bool("get_owner", m_bGetOwner, bAll || m_bGetOwner)
      .Bool("get_acl", m_bGetAcl, bAll || m_bGetAcl)
      .End();
}

bool GenericFileInfoResult::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
                                    CStr& sErr) {
  m_info = CFileInfo();
  m_sOwner.Empty();
  m_sAcl.Empty();
  return TavJsonReadObjectMembers(
      s, nLevel, bSkip,
      [&](const CStr& n, unsigned char ch, bool& bRead) {
        if (n == "info") return ReadInfo(s, nLevel, ch, bRead, m_info, err, sErr);
        if (n == "owner") return ReadStr(s, ch, bRead, m_sOwner, err, sErr);
        if (n == "acl") return ReadStr(s, ch, bRead, m_sAcl, err, sErr);
        return true;
      },
      err, sErr);
}

bool GenericFileInfoResult::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                    TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Nested("info", true, [&] { return m_info.PutJson(s, nLevel + 2, bAll, nFlags, err, sErr); })
      .Str("owner", m_sOwner, !m_sOwner.IsEmpty())
      .Str("acl", m_sAcl, !m_sAcl.IsEmpty())
      .End();
}

// --- ListDirParams, ListDirResult ----------------------------------------------

bool ListDirParams::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, CStr& sErr) {
  m_nMaxItems = 100;
  return TavJsonReadObjectMembers(
      s, nLevel, bSkip,
      [&](const CStr& n, unsigned char ch, bool& bRead) {
        if (n == "filesys_handle") return ReadStr(s, ch, bRead, m_sHandle, err, sErr);
        if (n == "path") return ReadStr(s, ch, bRead, m_sPath, err, sErr);
        if (n == "page_token") return ReadStr(s, ch, bRead, m_sPageToken, err, sErr);
        if (n == "max_items") return ReadInt32(s, ch, bRead, m_nMaxItems, err, sErr);
        return true;
      },
      err, sErr);
}

bool ListDirParams::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                            TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Str("filesys_handle", m_sHandle, bAll || !m_sHandle.IsEmpty())
      .Str("path", m_sPath, bAll || !m_sPath.IsEmpty())
      .Str("page_token", m_sPageToken, bAll || !m_sPageToken.IsEmpty())
      .Int32("max_items", m_nMaxItems, bAll || m_nMaxItems != -1)
      .End();
}

bool ListDirResult::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, CStr& sErr) {
  m_items.RemoveAll();
  m_sNextPageToken.Empty();
  return TavJsonReadObjectMembers(
      s, nLevel, bSkip,
      [&](const CStr& n, unsigned char ch, bool& bRead) {
        if (n == "items" && ch == '[') {
          bRead = true;
          return TavJsonReadObjectList(
              s, nLevel,
              [&] {
                m_items.AddTail(CFileInfo());
                return m_items.GetTail().GetJson(s, nLevel + 2, false, err, sErr);
              },
              err, sErr);
        }
        if (n == "next_page_token") return ReadStr(s, ch, bRead, m_sNextPageToken, err, sErr);
        return true;
      },
      err, sErr);
}

bool ListDirResult::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                            TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .List("items", m_items,
            [&](const CFileInfo& fi) { return fi.PutJson(s, nLevel + 2, bAll, nFlags, err, sErr); })
      .Str("next_page_token", m_sNextPageToken, bAll || !m_sNextPageToken.IsEmpty())
      .End();
}

// --- ThumbnailParams, ThumbnailResult -------------------------------------------

bool ThumbnailParams::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, CStr& sErr) {
  m_sHandle.Empty();
  m_sPath.Empty();
  m_nWidth = m_nHeight = 128;
  return TavJsonReadObjectMembers(
      s, nLevel, bSkip,
      [&](const CStr& n, unsigned char ch, bool& bRead) {
        if (n == "filesys_handle") return ReadStr(s, ch, bRead, m_sHandle, err, sErr);
        if (n == "path") return ReadStr(s, ch, bRead, m_sPath, err, sErr);
        if (n == "width") return ReadInt32(s, ch, bRead, m_nWidth, err, sErr);
        if (n == "height") return ReadInt32(s, ch, bRead, m_nHeight, err, sErr);
        return true;
      },
      err, sErr);
}

bool ThumbnailParams::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                              TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Str("filesys_handle", m_sHandle, bAll || !m_sHandle.IsEmpty())
      .Str("path", m_sPath, bAll || !m_sPath.IsEmpty())
      .Int32("width", m_nWidth, bAll || m_nWidth != 128)
      .Int32("height", m_nHeight, bAll || m_nHeight != 128)
      .End();
}

bool ThumbnailResult::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, CStr& sErr) {
  m_sData.Empty();
  m_sContentType.Empty();
  return TavJsonReadObjectMembers(
      s, nLevel, bSkip,
      [&](const CStr& n, unsigned char ch, bool& bRead) {
        if (n == "thumbnail_data" && TavJsonStartsString(ch)) {
          bRead = true;
          return GetJsonBase64Value(s, false, m_sData, err, sErr);
        }
        if (n == "content_type") return ReadStr(s, ch, bRead, m_sContentType, err, sErr);
        return true;
      },
      err, sErr);
}

bool ThumbnailResult::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                              TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Nested("thumbnail_data", true,
              [&] {
                return PutBase64Blocks(
                    s, reinterpret_cast<const unsigned char*>(m_sData.GetRawString()),
                    static_cast<size_t>(m_sData.GetLength()), err, sErr);
              })
      .Str("content_type", m_sContentType, bAll || !m_sContentType.IsEmpty())
      .End();
}

// --- Transfer records ------------------------------------------------------------

bool OpenDownloadResult::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
                                 CStr& sErr) {
  m_info = CFileInfo();
  m_nPreferredBufSize = -1;
  return TavJsonReadObjectMembers(
      s, nLevel, bSkip,
      [&](const CStr& n, unsigned char ch, bool& bRead) {
        if (n == "info") return ReadInfo(s, nLevel, ch, bRead, m_info, err, sErr);
        if (n == "preferred_buf_size")
          return ReadInt32(s, ch, bRead, m_nPreferredBufSize, err, sErr);
        return true;
      },
      err, sErr);
}

bool OpenDownloadResult::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                 TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Nested("info", true, [&] { return m_info.PutJson(s, nLevel + 2, bAll, nFlags, err, sErr); })
      .Int32("preferred_buf_size", m_nPreferredBufSize, bAll || m_nPreferredBufSize != -1)
      .End();
}

bool DownloadBufParams::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, CStr& sErr) {
  m_sHandle.Empty();
  m_nSize = -1;
  return TavJsonReadObjectMembers(
      s, nLevel, bSkip,
      [&](const CStr& n, unsigned char ch, bool& bRead) {
        if (n == "filesys_handle") return ReadStr(s, ch, bRead, m_sHandle, err, sErr);
        if (n == "size") return ReadInt64(s, ch, bRead, m_nSize, err, sErr);
        return true;
      },
      err, sErr);
}

bool DownloadBufParams::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Str("filesys_handle", m_sHandle, bAll || !m_sHandle.IsEmpty())
      .Int64("size", m_nSize, bAll || m_nSize != -1)
      .End();
}

void BufferTransferData::Init() {
  m_sHandle.Empty();
  m_buf.RemoveAll();
  m_nBufSize = 0;
}

bool BufferTransferData::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
                                 CStr& sErr) {
  Init();
  int64_t nCount = -1;
  CStr sText;
  if (!TavJsonReadObjectMembers(
          s, nLevel, bSkip,
          [&](const CStr& n, unsigned char ch, bool& bRead) {
            if (n == "filesys_handle") return ReadStr(s, ch, bRead, m_sHandle, err, sErr);
            if (n == "buf_size") return ReadInt64(s, ch, bRead, nCount, err, sErr);
            if (n == "buf") {
              // The size first (as every writer here sends it): the text
              // is taken at once rather than byte by byte.
              if (nCount > 0 && nCount <= 2147483646 && ch == '"') {
                bRead = true;
                return ReadBase64Text(s, nCount, sText, err, sErr);
              }
              return ReadStr(s, ch, bRead, sText, err, sErr);
            }
            return true;
          },
          err, sErr))
    return false;
  if (bSkip) return true;
  if (nCount < 0) return Fail(err, sErr, "missing buf_size");
  if (nCount > 2147483646) return Fail(err, sErr, "buf_size too large");
  m_nBufSize = static_cast<uint32_t>(nCount);
  size_t nDecoded = 0;
  if (m_nBufSize > 0) {
    if (!TavBase64DecodeBinary(sText, m_buf)) return Fail(err, sErr, "failed to decode base64 buf");
    nDecoded = m_buf.GetCount();
  }
  if (nDecoded != m_nBufSize) {
    CStr sMsg;
    sMsg.Format("buf size mismatch (%u != %u)", static_cast<unsigned>(nDecoded), m_nBufSize);
    return Fail(err, sErr, sMsg);
  }
  return true;
}

bool BufferTransferData::PutJson(TavStream& s, int nLevel, bool, unsigned int nFlags,
                                 TavTermErr& err, CStr& sErr) const {
  const size_t nCount = m_nBufSize <= m_buf.GetCount() ? m_nBufSize : m_buf.GetCount();
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Str("filesys_handle", m_sHandle, !m_sHandle.IsEmpty())
      .UInt32("buf_size", static_cast<uint32_t>(nCount), true)
      .Nested("buf", true, [&] { return PutBase64Blocks(s, m_buf.GetData(), nCount, err, sErr); })
      .End();
}

bool CloseTransferParams::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
                                  CStr& sErr) {
  m_sHandle.Empty();
  m_bCommit = false;
  return TavJsonReadObjectMembers(
      s, nLevel, bSkip,
      [&](const CStr& n, unsigned char ch, bool& bRead) {
        if (n == "filesys_handle") return ReadStr(s, ch, bRead, m_sHandle, err, sErr);
        if (n == "commit") return ReadBool(s, ch, bRead, m_bCommit, err, sErr);
        return true;
      },
      err, sErr);
}

bool CloseTransferParams::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                  TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Str("filesys_handle", m_sHandle, bAll || !m_sHandle.IsEmpty())
      .Bool("commit", m_bCommit, bAll || m_bCommit)
      .End();
}

bool OpenUploadParams::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, CStr& sErr) {
  m_sHandle.Empty();
  m_sPath.Empty();
  m_info = CFileInfo();
  return TavJsonReadObjectMembers(
      s, nLevel, bSkip,
      [&](const CStr& n, unsigned char ch, bool& bRead) {
        if (n == "filesys_handle") return ReadStr(s, ch, bRead, m_sHandle, err, sErr);
        if (n == "path") return ReadStr(s, ch, bRead, m_sPath, err, sErr);
        if (n == "file_info") return ReadInfo(s, nLevel, ch, bRead, m_info, err, sErr);
        return true;
      },
      err, sErr);
}

bool OpenUploadParams::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                               TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Str("filesys_handle", m_sHandle, bAll || !m_sHandle.IsEmpty())
      .Str("path", m_sPath, bAll || !m_sPath.IsEmpty())
      .Nested("file_info", true,
              [&] { return m_info.PutJson(s, nLevel + 2, bAll, nFlags, err, sErr); })
      .End();
}

bool OpenUploadResult::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, CStr& sErr) {
  m_nPreferredBufSize = -1;
  return TavJsonReadObjectMembers(
      s, nLevel, bSkip,
      [&](const CStr& n, unsigned char ch, bool& bRead) {
        return n == "preferred_buf_size" ? ReadInt32(s, ch, bRead, m_nPreferredBufSize, err, sErr)
                                         : true;
      },
      err, sErr);
}

bool OpenUploadResult::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                               TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Int32("preferred_buf_size", m_nPreferredBufSize, bAll || m_nPreferredBufSize != -1)
      .End();
}
