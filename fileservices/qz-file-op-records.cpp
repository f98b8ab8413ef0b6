// qz-file-op-records.cpp: the file operation service's records.
#include "fileservices/qz-file-op-records.h"

#include "fileservices/qz-fs-record-util.h"
#include "portable/core/tav-numconv.h"
#include "portable/core/tav-string-util-display.h"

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
bool ReadCoords(TavStream& s, int nLevel, unsigned char ch, bool& bRead, QzFolderCoords& v,
                TavTermErr& err, CStr& sErr) {
  if (ch != '{') return true;
  bRead = true;
  return v.GetJson(s, nLevel + 2, false, err, sErr);
}
// The string elements of an array; others skipped.
bool ReadStrList(TavStream& s, int nLevel, unsigned char ch, bool& bRead, CStrList& list,
                 TavTermErr& err, CStr& sErr) {
  if (ch != '[') return true;
  bRead = true;
  unsigned char c;
  if (!GetJsonNextExpectedControlChar(s, '[', c, err, sErr)) return false;
  for (;;) {
    if (!GetJsonNextNonSpaceChar(s, c, true, err, sErr)) return false;
    if (c == ']') return GetJsonNextNonSpaceChar(s, c, false, err, sErr);
    if (TavJsonStartsString(c)) {
      CStr v;
      if (!GetJsonQuotedStringValue(s, false, v, err, sErr)) return false;
      list.AddTail(v);
    } else if (!GetJsonSkipValue(s, nLevel + 1, err, sErr)) {
      return false;
    }
    if (!GetJsonNextNonSpaceChar(s, c, false, err, sErr)) return false;
    if (c == ']') return true;
    if (c != ',') return _RetUnexpectedCharReadErr(s, c, err, sErr);
  }
}
bool PutStr(TavStream& s, const CStr& v, unsigned int nFlags, TavTermErr& err, CStr& sErr) {
  return PutJsonQuotedStringValue(s, v.GetRawString(), v.GetLength(), '"', nFlags, err, sErr);
}

}  // namespace

#define READ_MEMBERS(body)                                \
  TavJsonReadObjectMembers(                               \
      s, nLevel, bSkip,                                   \
      [&](const CStr& n, unsigned char ch, bool& bRead) { \
        body;                                             \
        return true;                                      \
      },                                                  \
      err, sErr)

bool CopyMoveParams::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, CStr& sErr) {
  m_src = QzFolderCoords();
  m_dst = QzFolderCoords();
  m_srcPaths.RemoveAll();
  m_sDstFolderPath.Empty();
  return READ_MEMBERS(
      if (n == "src_folder_coords") return ReadCoords(s, nLevel, ch, bRead, m_src, err, sErr);
      if (n == "src_path_list") return ReadStrList(s, nLevel, ch, bRead, m_srcPaths, err, sErr);
      if (n == "dst_folder_coords") return ReadCoords(s, nLevel, ch, bRead, m_dst, err, sErr);
      if (n == "dst_folder_path") return ReadStr(s, ch, bRead, m_sDstFolderPath, err, sErr));
}

bool CopyMoveParams::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                             TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Nested("src_folder_coords", true,
              [&] { return m_src.PutJson(s, nLevel + 2, bAll, nFlags, err, sErr); })
      .List("src_path_list", m_srcPaths,
            [&](const CStr& v) { return PutStr(s, v, nFlags, err, sErr); })
      .Nested("dst_folder_coords", true,
              [&] { return m_dst.PutJson(s, nLevel + 2, bAll, nFlags, err, sErr); })
      .Str("dst_folder_path", m_sDstFolderPath, bAll || !m_sDstFolderPath.IsEmpty())
      .End();
}

bool RenameFileParams::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, CStr& sErr) {
  m_fc = QzFolderCoords();
  m_sPath.Empty();
  m_sDstPath.Empty();
  return READ_MEMBERS(
      if (n == "folder_coords") return ReadCoords(s, nLevel, ch, bRead, m_fc, err, sErr);
      if (n == "path") return ReadStr(s, ch, bRead, m_sPath, err, sErr);
      if (n == "dst_path") return ReadStr(s, ch, bRead, m_sDstPath, err, sErr));
}

bool RenameFileParams::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                               TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Nested("folder_coords", true,
              [&] { return m_fc.PutJson(s, nLevel + 2, bAll, nFlags, err, sErr); })
      .Str("path", m_sPath, bAll || !m_sPath.IsEmpty())
      .Str("dst_path", m_sDstPath, bAll || !m_sDstPath.IsEmpty())
      .End();
}

bool DeleteFilesParams::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, CStr& sErr) {
  m_fc = QzFolderCoords();
  m_paths.RemoveAll();
  return READ_MEMBERS(
      if (n == "folder_coords") return ReadCoords(s, nLevel, ch, bRead, m_fc, err, sErr);
      if (n == "path_list") return ReadStrList(s, nLevel, ch, bRead, m_paths, err, sErr));
}

bool DeleteFilesParams::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Nested("folder_coords", true,
              [&] { return m_fc.PutJson(s, nLevel + 2, bAll, nFlags, err, sErr); })
      .List("path_list", m_paths, [&](const CStr& v) { return PutStr(s, v, nFlags, err, sErr); })
      .End();
}

bool DownloadToTempParams::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
                                   CStr& sErr) {
  return READ_MEMBERS(
      if (n == "folder_coords") return ReadCoords(s, nLevel, ch, bRead, m_fc, err, sErr);
      if (n == "path") return ReadStr(s, ch, bRead, m_sPath, err, sErr));
}

bool DownloadToTempParams::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                   TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Nested("folder_coords", true,
              [&] { return m_fc.PutJson(s, nLevel + 2, bAll, nFlags, err, sErr); })
      .Str("path", m_sPath, bAll || !m_sPath.IsEmpty())
      .End();
}

bool FileOpHandleParams::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
                                 CStr& sErr) {
  m_sHandle.Empty();
  return READ_MEMBERS(if (n == "fop_handle") return ReadStr(s, ch, bRead, m_sHandle, err, sErr));
}

bool FileOpHandleParams::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                 TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Str("fop_handle", m_sHandle, bAll || !m_sHandle.IsEmpty())
      .End();
}

bool FileOpUserAnswerParams::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
                                     CStr& sErr) {
  m_sHandle.Empty();
  m_sAction.Empty();
  m_sNewName.Empty();
  m_bDoNotAskAgain = false;
  return READ_MEMBERS(
      if (n == "fop_handle") return ReadStr(s, ch, bRead, m_sHandle, err, sErr);
      if (n == "action") return ReadStr(s, ch, bRead, m_sAction, err, sErr);
      if (n == "new_name") return ReadStr(s, ch, bRead, m_sNewName, err, sErr);
      if (n == "do_not_ask_again") return ReadBool(s, ch, bRead, m_bDoNotAskAgain, err, sErr));
}

bool FileOpUserAnswerParams::PutJson(TavStream& s, int nLevel, bool, unsigned int nFlags,
                                     TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Str("fop_handle", m_sHandle, true)
      .Str("action", m_sAction, true)
      .Str("new_name", m_sNewName, true)
      .Bool("do_not_ask_again", m_bDoNotAskAgain, true)
      .End();
}

void FileOpDescription::Init() {
  m_sMethod.Empty();
  m_sSrcAcctKey.Empty();
  m_sSrcUrl.Empty();
  m_sDstAcctKey.Empty();
  m_sDstUrl.Empty();
}

bool FileOpDescription::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, CStr& sErr) {
  Init();
  return READ_MEMBERS(
      if (n == "method_name") return ReadStr(s, ch, bRead, m_sMethod, err, sErr);
      if (n == "src_acct_key") return ReadStr(s, ch, bRead, m_sSrcAcctKey, err, sErr);
      if (n == "src_url") return ReadStr(s, ch, bRead, m_sSrcUrl, err, sErr);
      if (n == "dst_acct_key") return ReadStr(s, ch, bRead, m_sDstAcctKey, err, sErr);
      if (n == "dst_url") return ReadStr(s, ch, bRead, m_sDstUrl, err, sErr));
}

bool FileOpDescription::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Str("method_name", m_sMethod, bAll || !m_sMethod.IsEmpty())
      .Str("src_acct_key", m_sSrcAcctKey, bAll || !m_sSrcAcctKey.IsEmpty())
      .Str("src_url", m_sSrcUrl, bAll || !m_sSrcUrl.IsEmpty())
      .Str("dst_acct_key", m_sDstAcctKey, !m_sDstAcctKey.IsEmpty())
      .Str("dst_url", m_sDstUrl, !m_sDstUrl.IsEmpty())
      .End();
}

void FileOpUserQuestion::Init() {
  m_sKind.Empty();
  m_sSrcPath.Empty();
  m_srcInfo = CFileInfo();
  m_sDstPath.Empty();
  m_dstInfo = CFileInfo();
  m_sError.Empty();
}

bool FileOpUserQuestion::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
                                 CStr& sErr) {
  Init();
  return READ_MEMBERS(
      if (n == "kind") return ReadStr(s, ch, bRead, m_sKind, err, sErr);
      if (n == "src_path") return ReadStr(s, ch, bRead, m_sSrcPath, err, sErr);
      if (n == "dst_path") return ReadStr(s, ch, bRead, m_sDstPath, err, sErr);
      if (n == "error") return ReadStr(s, ch, bRead, m_sError, err, sErr);
      if (n == "src_info" && ch == '{') {
        bRead = true;
        return m_srcInfo.GetJson(s, nLevel + 2, false, err, sErr);
      } if (n == "dst_info" && ch == '{') {
        bRead = true;
        return m_dstInfo.GetJson(s, nLevel + 2, false, err, sErr);
      });
}

bool FileOpUserQuestion::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                 TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Str("kind", m_sKind, true)
      .Str("src_path", m_sSrcPath, true)
      .Nested("src_info", true,
              [&] { return m_srcInfo.PutJson(s, nLevel + 2, bAll, nFlags, err, sErr); })
      .Str("dst_path", m_sDstPath, true)
      .Nested("dst_info", true,
              [&] { return m_dstInfo.PutJson(s, nLevel + 2, bAll, nFlags, err, sErr); })
      .Str("error", m_sError, true)
      .End();
}

void FileOpStatus::Init() {
  m_sHandle.Empty();
  m_nState = 0;
  m_sMessage.Empty();
  m_nPercent = 0;
  m_nBytesTotal = m_nBytesDone = m_nBytesPerSec = m_nItemsTotal = m_nItemsDone = 0;
  m_dItemsPerSec = 0;
  m_nSecondsRemaining = 0;
  m_sLogMessage.Empty();
  m_sResultLink.Empty();
  m_errors.RemoveAll();
}

void FileOpStatus::CopyFrom(const FileOpStatus& o) {
  m_sHandle = o.m_sHandle;
  m_desc = o.m_desc;
  m_question = o.m_question;
  m_nState = o.m_nState;
  m_sMessage = o.m_sMessage;
  m_nPercent = o.m_nPercent;
  m_nBytesTotal = o.m_nBytesTotal;
  m_nBytesDone = o.m_nBytesDone;
  m_nBytesPerSec = o.m_nBytesPerSec;
  m_nItemsTotal = o.m_nItemsTotal;
  m_nItemsDone = o.m_nItemsDone;
  m_dItemsPerSec = o.m_dItemsPerSec;
  m_nSecondsRemaining = o.m_nSecondsRemaining;
  m_sLogMessage = o.m_sLogMessage;
  m_sResultLink = o.m_sResultLink;
  m_errors.RemoveAll();
  m_errors.Copy(o.m_errors);
}

CStr FileOpStatus::ToStr() const {
  static const char* const kNames[] = {"not started", "in progress", "succeeded", "stopped",
                                       "error"};
  CStr s = "handle=" + m_sHandle + "\nstate=";
  if (m_nState >= 0 && m_nState <= 4) s += kNames[m_nState];
  s += "\nmessage=" + m_sMessage + "\n";
  if (!m_errors.IsEmpty()) {
    s += "errors:\n";
    for (__POSITION* pos = m_errors.GetHeadPosition(); pos != nullptr;)
      s += m_errors.GetNext(pos) + "\n";
  }
  return s;
}

bool FileOpStatus::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, CStr& sErr) {
  Init();
  m_nState = -1;
  CStr sBT, sBD, sBS, sIT, sID, sIS;
  if (!READ_MEMBERS(
          if (n == "fop_handle") return ReadStr(s, ch, bRead, m_sHandle, err, sErr);
          if (n == "description" && ch == '{') {
            bRead = true;
            return m_desc.GetJson(s, nLevel + 2, false, err, sErr);
          } if (n == "question" && ch == '{') {
            bRead = true;
            return m_question.GetJson(s, nLevel + 2, false, err, sErr);
          } if (n == "state") return ReadInt32(s, ch, bRead, m_nState, err, sErr);
          if (n == "percent_complete") return ReadInt32(s, ch, bRead, m_nPercent, err, sErr);
          if (n == "message") return ReadStr(s, ch, bRead, m_sMessage, err, sErr);
          if (n == "result_link") return ReadStr(s, ch, bRead, m_sResultLink, err, sErr);
          if (n == "bytes_total") return ReadStr(s, ch, bRead, sBT, err, sErr);
          if (n == "bytes_done") return ReadStr(s, ch, bRead, sBD, err, sErr);
          if (n == "bytes_per_sec") return ReadStr(s, ch, bRead, sBS, err, sErr);
          if (n == "items_total") return ReadStr(s, ch, bRead, sIT, err, sErr);
          if (n == "items_done") return ReadStr(s, ch, bRead, sID, err, sErr);
          if (n == "items_per_sec") return ReadStr(s, ch, bRead, sIS, err, sErr);
          if (n == "seconds_remaining") return ReadInt32(s, ch, bRead, m_nSecondsRemaining, err,
                                                         sErr);
          if (n == "log_message") return ReadStr(s, ch, bRead, m_sLogMessage, err, sErr);
          if (n == "errors") return ReadStrList(s, nLevel, ch, bRead, m_errors, err, sErr)))
    return false;
  auto conv = [](const CStr& t, int64_t& v) {
    if (!t.IsEmpty()) v = tav_atoi64(t.GetRawString(), nullptr, 10);
  };
  conv(sBT, m_nBytesTotal);
  conv(sBD, m_nBytesDone);
  conv(sBS, m_nBytesPerSec);
  conv(sIT, m_nItemsTotal);
  conv(sID, m_nItemsDone);
  if (!sIS.IsEmpty()) m_dItemsPerSec = atof(sIS.GetRawString());
  return true;
}

bool FileOpStatus::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                           TavTermErr& err, CStr& sErr) const {
  CStr sIps;
  sIps.Format("%.02f", m_dItemsPerSec);
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Str("fop_handle", m_sHandle, bAll || !m_sHandle.IsEmpty())
      .Nested("description", true,
              [&] { return m_desc.PutJson(s, nLevel + 2, bAll, nFlags, err, sErr); })
      .Nested("question", !m_question.m_sKind.IsEmpty(),
              [&] { return m_question.PutJson(s, nLevel + 2, bAll, nFlags, err, sErr); })
      .Int32("state", m_nState, bAll || m_nState != 0)
      .Int32("percent_complete", m_nPercent, true)
      .Str("message", m_sMessage, bAll || !m_sMessage.IsEmpty())
      .Str("result_link", m_sResultLink, !m_sResultLink.IsEmpty())
      .Str("bytes_total", TavInt64ToStringA(m_nBytesTotal), true)
      .Str("bytes_done", TavInt64ToStringA(m_nBytesDone), true)
      .Str("bytes_per_sec", TavInt64ToStringA(m_nBytesPerSec), true)
      .Str("items_total", TavInt64ToStringA(m_nItemsTotal), true)
      .Str("items_done", TavInt64ToStringA(m_nItemsDone), true)
      .Str("items_per_sec", sIps, true)
      .Int32("seconds_remaining", m_nSecondsRemaining, m_nSecondsRemaining >= 0)
      .Str("log_message", m_sLogMessage, bAll || !m_sLogMessage.IsEmpty())
      .List("errors", m_errors, [&](const CStr& v) { return PutStr(s, v, nFlags, err, sErr); })
      .End();
}

bool ListFileOpsResult::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, CStr& sErr) {
  m_ops.clear();
  return READ_MEMBERS(if (n == "file_ops" && ch == '[') {
    bRead = true;
    return TavJsonReadObjectList(
        s, nLevel,
        [&] {
          auto p = std::make_unique<FileOpStatus>();
          if (!p->GetJson(s, nLevel + 2, false, err, sErr)) return false;
          const std::string k(p->m_sHandle.GetRawString(), p->m_sHandle.GetLength());
          m_ops[k] = std::move(p);
          return true;
        },
        err, sErr);
  });
}

bool ListFileOpsResult::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                TavTermErr& err, CStr& sErr) const {
  CRecWriter w(s, nLevel, nFlags, err, sErr);
  struct CView {
    const std::map<std::string, std::unique_ptr<FileOpStatus>>& m;
  };
  // Written by hand: the map is no in-house list.
  return w
      .Nested(
          "file_ops", true,
          [&] {
            CTavJsonObjectWriter lw(s, nLevel, nFlags, err, sErr);
            if (!lw.BeginList()) return false;
            bool bFirst = true;
            for (const auto& [k, p] : m_ops) {
              if (!lw.ListElement(bFirst) || !p->PutJson(s, nLevel + 2, bAll, nFlags, err, sErr))
                return false;
              bFirst = false;
            }
            return lw.EndList(bFirst);
          })
      .End();
}
