// qz-fs-records-conn.cpp: the description and connection records.
#include <ctime>

#include "fileservices/qz-file-service-records.h"
#include "fileservices/qz-fs-record-util.h"
#include "portable/core/tav-numconv.h"
#include "portable/core/tav-string-util-display.h"
#include "portable/crypto/tav-encode.h"

using namespace zemo::fileservices;

namespace zemo::fileservices {

bool PutBase64Blocks(TavStream& s, const unsigned char* p, size_t nCount, TavTermErr& err,
                     CStr& sErr) {
  if (!s.PutChar('"', err, sErr)) return false;
  for (size_t nAt = 0; nAt < nCount; nAt += 300) {
    const size_t n = nCount - nAt < 300 ? nCount - nAt : 300;
    if (!s.PutStr(TavBase64EncodeBinary(p + nAt, static_cast<int>(n), false), err, sErr))
      return false;
  }
  return s.PutChar('"', err, sErr);
}

}  // namespace zemo::fileservices

namespace {

// The property names and the boolean property each reports.
const struct {
  const char* pszName;
  int nProp;
} kProps[] = {
    {"hide_in_fs_list", 104},
    {"local", 20},
    {"local_network", 21},
    {"cannot_have_qzdata", 24},
    {"has_plaintext_protocol", 123},
    {"allows_bad_certificates", 124},
    {"has_client_certs", 125},
    {"case_sensitive", 28},
    {"can_use_original_paths", 50},
    {"max_filename_length", 119},
    {"atomic_upload", 115},
    {"auth_userid_passwd", 133},
    {"auth_private_key", 134},
    {"auth_oauth2", 105},
    {"has_initial_path", 136},
    {"returns_home_path", 130},
    {"can_list_servers", 100},
    {"has_userid_in_hostname", 128},
    {"no_server_addr", 135},
    {"can_listdir_recurive", 58},
    {"can_get_free_space", 30},
    {"can_block_io", 26},
    {"can_qztp_io", 27},
    {"can_links", 29},
    {"can_copy_file", 31},
    {"copy_preserves_timestamps", 34},
    {"can_move_folder", 32},
    {"can_set_file_mod_time", 35},
    {"can_get_set_folder_mod_time", 37},
    {"can_monitor", 39},
    {"can_get_set_attributes", 40},
    {"can_revoke_credentials", 146},
};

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
bool ReadInt64(TavStream& s, unsigned char ch, bool& bRead, int64_t& v, TavTermErr& err,
               CStr& sErr) {
  if (!TavJsonStartsNumber(ch)) return true;
  bRead = true;
  return GetJsonInt64Value(s, false, v, err, sErr);
}

// A server entry: the eight members that travel.
bool PutServer(TavStream& s, int nLevel, const QzConnectInfo& c, bool bAll, unsigned int nFlags,
               TavTermErr& err, CStr& sErr) {
  const int64_t tSeen = static_cast<int64_t>(c.m_nonper.m_tLastSeen.GetTime());
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Str("sUrlA", c.m_sUrlA, bAll || !c.m_sUrlA.IsEmpty())
      .Str("sDisplayNameA", c.m_sDisplayNameA, bAll || !c.m_sDisplayNameA.IsEmpty())
      .Str("sUserIdA", c.m_sUserIdA, bAll || !c.m_sUserIdA.IsEmpty())
      .Str("sPasswordEncMasterA", c.m_sPasswordEncMasterA,
           bAll || !c.m_sPasswordEncMasterA.IsEmpty())
      .Str("sCommentA", c.m_sCommentA, bAll || !c.m_sCommentA.IsEmpty())
      .Bool("bHasCheckedIn", c.m_nonper.m_bHasCheckedIn, bAll || c.m_nonper.m_bHasCheckedIn)
      .Bool("bDirectOnlyServer", c.m_nonper.m_bDirectOnlyServer,
            bAll || c.m_nonper.m_bDirectOnlyServer)
      .Int64("tLastSeen", tSeen, bAll || tSeen != 0)
      .End();
}

bool GetServer(TavStream& s, int nLevel, QzConnectInfo& c, TavTermErr& err, CStr& sErr) {
  return TavJsonReadObjectMembers(
      s, nLevel, false,
      [&](const CStr& n, unsigned char ch, bool& bRead) {
        if (n == "sUrlA") return ReadStr(s, ch, bRead, c.m_sUrlA, err, sErr);
        if (n == "sDisplayNameA") return ReadStr(s, ch, bRead, c.m_sDisplayNameA, err, sErr);
        if (n == "sUserIdA") return ReadStr(s, ch, bRead, c.m_sUserIdA, err, sErr);
        if (n == "sPasswordEncMasterA")
          return ReadStr(s, ch, bRead, c.m_sPasswordEncMasterA, err, sErr);
        if (n == "sCommentA") return ReadStr(s, ch, bRead, c.m_sCommentA, err, sErr);
        if (n == "bHasCheckedIn")
          return ReadBool(s, ch, bRead, c.m_nonper.m_bHasCheckedIn, err, sErr);
        if (n == "bDirectOnlyServer")
          return ReadBool(s, ch, bRead, c.m_nonper.m_bDirectOnlyServer, err, sErr);
        if (n == "tLastSeen") {
          int64_t t = 0;
          if (!ReadInt64(s, ch, bRead, t, err, sErr)) return false;
          if (bRead) c.m_nonper.m_tLastSeen = CTime(static_cast<time_t>(t));
        }
        return true;
      },
      err, sErr);
}

}  // namespace

// --- TimeStampResult ------------------------------------------------------------

TimeStampResult::TimeStampResult(const char* pszName)
    : m_tTime(static_cast<int64_t>(time(nullptr))), m_sName(pszName) {}

bool TimeStampResult::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, CStr& sErr) {
  m_tTime = 0;
  return TavJsonReadObjectMembers(
      s, nLevel, bSkip,
      [&](const CStr& n, unsigned char ch, bool& bRead) {
        return n == m_sName ? ReadInt64(s, ch, bRead, m_tTime, err, sErr) : true;
      },
      err, sErr);
}

bool TimeStampResult::PutJson(TavStream& s, int nLevel, bool, unsigned int nFlags, TavTermErr& err,
                              CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr).Int64(m_sName, m_tTime, true).End();
}

// --- ListFileSystemsParams ----------------------------------------------------

bool ListFileSystemsParams::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
                                    CStr& sErr) {
  m_sUrl.Empty();
  return TavJsonReadObjectMembers(
      s, nLevel, bSkip,
      [&](const CStr& n, unsigned char ch, bool& bRead) {
        return n == "url" ? ReadStr(s, ch, bRead, m_sUrl, err, sErr) : true;
      },
      err, sErr);
}

bool ListFileSystemsParams::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                    TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Str("url", m_sUrl, bAll || !m_sUrl.IsEmpty())
      .End();
}

// --- FileSystemProperties -----------------------------------------------------

void FileSystemProperties::Fill(QzFileSys* pFs) {
  m_props.clear();
  for (const auto& p : kProps) {
    PropertyPair pair;
    pair.nProp = p.nProp;
    pair.sValue = pFs->GetBool(QzFileSys::eFsProps(p.nProp)) ? "1" : "0";
    m_props[p.pszName] = pair;
  }
}

bool FileSystemProperties::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
                                   CStr& sErr) {
  m_props.clear();
  return TavJsonReadObjectMembers(
      s, nLevel, bSkip,
      [&](const CStr& n, unsigned char ch, bool& bRead) {
        PropertyPair pair;
        if (!ReadStr(s, ch, bRead, pair.sValue, err, sErr)) return false;
        if (bRead) m_props[std::string(n.GetRawString(), n.GetLength())] = pair;
        return true;
      },
      err, sErr);
}

bool FileSystemProperties::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                   TavTermErr& err, CStr& sErr) const {
  CRecWriter w(s, nLevel, nFlags, err, sErr);
  for (const auto& [sName, pair] : m_props)
    w.Str(sName.c_str(), pair.sValue, bAll || !pair.sValue.IsEmpty());
  return w.End();
}

// --- FileSystemDescription ----------------------------------------------------

void FileSystemDescription::Init() {
  m_sPlainUrl.Empty();
  m_sSecureUrl.Empty();
  m_sIconUrl.Empty();
  m_sDisplayName.Empty();
  m_sLongDescription.Empty();
  m_props.m_props.clear();
}

void FileSystemDescription::FillDescription(bool bPropsOnly, const CStr& sIconPrefix,
                                            QzFileSys* pFs) {
  if (!bPropsOnly) {
    m_sPlainUrl = pFs->GetStr(QzFileSys::eFsProps(QzFsProp_Scheme));
    m_sSecureUrl = pFs->GetStr(QzFileSys::eFsProps(QzFsProp_Scheme2));
    m_sIconUrl = sIconPrefix + pFs->GetStr(QzFileSys::eFsProps(QzFsProp_Icon));
    m_sDisplayName = pFs->GetStr(QzFileSys::eFsProps(QzFsProp_DisplayName));
  }
  m_props.Fill(pFs);
}

bool FileSystemDescription::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
                                    CStr& sErr) {
  Init();
  return TavJsonReadObjectMembers(
      s, nLevel, bSkip,
      [&](const CStr& n, unsigned char ch, bool& bRead) {
        if (n == "plain_url") return ReadStr(s, ch, bRead, m_sPlainUrl, err, sErr);
        if (n == "secure_url") return ReadStr(s, ch, bRead, m_sSecureUrl, err, sErr);
        if (n == "icon_url") return ReadStr(s, ch, bRead, m_sIconUrl, err, sErr);
        if (n == "display_name") return ReadStr(s, ch, bRead, m_sDisplayName, err, sErr);
        if (n == "long_description") return ReadStr(s, ch, bRead, m_sLongDescription, err, sErr);
        if (n == "properties" && ch == '{') {
          bRead = true;
          return m_props.GetJson(s, nLevel + 2, false, err, sErr);
        }
        return true;
      },
      err, sErr);
}

bool FileSystemDescription::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                    TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Str("plain_url", m_sPlainUrl, bAll || !m_sPlainUrl.IsEmpty())
      .Str("secure_url", m_sSecureUrl, bAll || !m_sSecureUrl.IsEmpty())
      .Str("icon_url", m_sIconUrl, bAll || !m_sIconUrl.IsEmpty())
      .Str("display_name", m_sDisplayName, bAll || !m_sDisplayName.IsEmpty())
      .Str("long_description", m_sLongDescription, bAll || !m_sLongDescription.IsEmpty())
      .Nested("properties", true,
              [&] { return m_props.PutJson(s, nLevel + 2, bAll, nFlags, err, sErr); })
      .End();
}

// --- ListFileSystemsResult ----------------------------------------------------

void ListFileSystemsResult::AddFileSystem(const CStr& sIconPrefix, QzFileSys* pFs) {
  auto* p = new FileSystemDescription;
  p->FillDescription(false, sIconPrefix, pFs);
  TAV::CTavAutoPtr<FileSystemDescription> sp(p);
  m_list.AddTail(sp);
}

bool ListFileSystemsResult::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
                                    CStr& sErr) {
  m_list.RemoveAll();
  return TavJsonReadObjectMembers(
      s, nLevel, bSkip,
      [&](const CStr& n, unsigned char ch, bool& bRead) {
        if (n != "file_systems" || ch != '[') return true;
        bRead = true;
        return TavJsonReadObjectList(
            s, nLevel,
            [&] {
              auto* p = new FileSystemDescription;
              TAV::CTavAutoPtr<FileSystemDescription> sp(p);
              m_list.AddTail(sp);
              return p->GetJson(s, nLevel + 2, false, err, sErr);
            },
            err, sErr);
      },
      err, sErr);
}

bool ListFileSystemsResult::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                    TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .List("file_systems", m_list,
            [&](const TAV::CTavAutoPtr<FileSystemDescription>& p) {
              return p->PutJson(s, nLevel + 2, bAll, nFlags, err, sErr);
            })
      .End();
}

// --- ListServersParams / Result -----------------------------------------------

bool ListServersParams::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, CStr& sErr) {
  m_conn = QzConnectInfo();
  m_bListAll = false;
  return TavJsonReadObjectMembers(
      s, nLevel, bSkip,
      [&](const CStr& n, unsigned char ch, bool& bRead) {
        if (n == "conn" && ch == '{') {
          bRead = true;
          m_conn = QzConnectInfo();
          return m_conn.GetJson(s, nLevel + 2, false, err, sErr);
        }
        if (n == "list_all") return ReadBool(s, ch, bRead, m_bListAll, err, sErr);
        return true;
      },
      err, sErr);
}

bool ListServersParams::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Nested("conn", true, [&] { return m_conn.PutJson(s, nLevel + 2, true, nFlags, err, sErr); })
      .Bool("list_all", m_bListAll, bAll || m_bListAll)
      .End();
}

bool ListServersResult::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, CStr& sErr) {
  m_servers.RemoveAll();
  m_outConn = QzConnectInfo();
  return TavJsonReadObjectMembers(
      s, nLevel, bSkip,
      [&](const CStr& n, unsigned char ch, bool& bRead) {
        if (n == "servers" && ch == '[') {
          bRead = true;
          return TavJsonReadObjectList(
              s, nLevel,
              [&] {
                m_servers.AddTail(QzConnectInfo());
                return GetServer(s, nLevel + 2, m_servers.GetTail(), err, sErr);
              },
              err, sErr);
        }
        if (n == "out_conn" && ch == '{') {
          bRead = true;
          return m_outConn.GetJson(s, nLevel + 2, false, err, sErr);
        }
        return true;
      },
      err, sErr);
}

bool ListServersResult::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .List("servers", m_servers,
            [&](const QzConnectInfo& c) {
              return PutServer(s, nLevel + 2, c, bAll, nFlags, err, sErr);
            })
      .Nested("out_conn", true,
              [&] { return m_outConn.PutJson(s, nLevel + 2, true, nFlags, err, sErr); })
      .End();
}

// --- GetFreeDiskSpaceResult ----------------------------------------------------

bool GetFreeDiskSpaceResult::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
                                     CStr& sErr) {
  m_nAvailable = m_nTotal = m_nFree = -1;
  CStr sAvail, sTotal, sFree;
  if (!TavJsonReadObjectMembers(
          s, nLevel, bSkip,
          [&](const CStr& n, unsigned char ch, bool& bRead) {
            if (n == "available") return ReadStr(s, ch, bRead, sAvail, err, sErr);
            if (n == "total") return ReadStr(s, ch, bRead, sTotal, err, sErr);
            if (n == "free") return ReadStr(s, ch, bRead, sFree, err, sErr);
            return true;
          },
          err, sErr))
    return false;
  auto conv = [](const CStr& t, int64_t& v) {
    if (!t.IsEmpty()) v = tav_atoi64(t.GetRawString(), nullptr, 10);
  };
  conv(sAvail, m_nAvailable);
  conv(sTotal, m_nTotal);
  conv(sFree, m_nFree);
  return true;
}

bool GetFreeDiskSpaceResult::PutJson(TavStream& s, int nLevel, bool, unsigned int nFlags,
                                     TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Str("available", TavInt64ToStringA(m_nAvailable), true)
      .Str("total", TavInt64ToStringA(m_nTotal), true)
      .Str("free", TavInt64ToStringA(m_nFree), true)
      .End();
}

// --- ConnectFSParams / Result --------------------------------------------------

bool ConnectFSParams::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, CStr& sErr) {
  m_coords = QzFolderCoords();
  m_bRequestFreeSpace = false;
  return TavJsonReadObjectMembers(
      s, nLevel, bSkip,
      [&](const CStr& n, unsigned char ch, bool& bRead) {
        if (n == "folder_coords" && ch == '{') {
          bRead = true;
          m_coords = QzFolderCoords();
          return m_coords.GetJson(s, nLevel + 2, false, err, sErr);
        }
        if (n == "request_free_space")
          return ReadBool(s, ch, bRead, m_bRequestFreeSpace, err, sErr);
        return true;
      },
      err, sErr);
}

bool ConnectFSParams::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                              TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Nested("folder_coords", true,
              [&] { return m_coords.PutJson(s, nLevel + 2, bAll, nFlags, err, sErr); })
      .Bool("request_free_space", m_bRequestFreeSpace, bAll || m_bRequestFreeSpace)
      .End();
}

bool ConnectFSResult::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, CStr& sErr) {
  m_sHandle.Empty();
  m_sHomePath.Empty();
  m_desc.Init();
  m_pFreeSpace.Free();
  GetFreeDiskSpaceResult tmp;
  bool bHadFree = false;
  if (!TavJsonReadObjectMembers(
          s, nLevel, bSkip,
          [&](const CStr& n, unsigned char ch, bool& bRead) {
            if (n == "filesys_handle") return ReadStr(s, ch, bRead, m_sHandle, err, sErr);
            if (n == "home_path") return ReadStr(s, ch, bRead, m_sHomePath, err, sErr);
            if (n == "filesys_description" && ch == '{') {
              bRead = true;
              return m_desc.GetJson(s, nLevel + 2, false, err, sErr);
            }
            if (n == "root_free_space_info" && ch == '{') {
              bRead = bHadFree = true;
              return tmp.GetJson(s, nLevel + 2, false, err, sErr);
            }
            return true;
          },
          err, sErr))
    return false;
  if (bHadFree && (tmp.m_nAvailable >= 0 || tmp.m_nTotal >= 0 || tmp.m_nFree >= 0)) {
    auto* p = new GetFreeDiskSpaceResult;
    p->m_nAvailable = tmp.m_nAvailable;
    p->m_nTotal = tmp.m_nTotal;
    p->m_nFree = tmp.m_nFree;
    m_pFreeSpace.Attach(p);
  }
  return true;
}

bool ConnectFSResult::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                              TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Str("filesys_handle", m_sHandle, bAll || !m_sHandle.IsEmpty())
      .Str("home_path", m_sHomePath, bAll || !m_sHomePath.IsEmpty())
      .Nested("filesys_description", true,
              [&] { return m_desc.PutJson(s, nLevel + 2, bAll, nFlags, err, sErr); })
      .Nested("root_free_space_info", m_pFreeSpace != nullptr,
              [&] { return m_pFreeSpace->PutJson(s, nLevel + 2, bAll, nFlags, err, sErr); })
      .End();
}

// --- DisconnectFSParams, two-factor records -------------------------------------

bool DisconnectFSParams::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
                                 CStr& sErr) {
  m_sHandle.Empty();
  return TavJsonReadObjectMembers(
      s, nLevel, bSkip,
      [&](const CStr& n, unsigned char ch, bool& bRead) {
        return n == "filesys_handle" ? ReadStr(s, ch, bRead, m_sHandle, err, sErr) : true;
      },
      err, sErr);
}

bool DisconnectFSParams::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                 TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Str("filesys_handle", m_sHandle, bAll || !m_sHandle.IsEmpty())
      .End();
}

bool TwoFactorAuthParams::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
                                  CStr& sErr) {
  m_conn = QzConnectInfo();
  m_sChannel.Empty();
  m_sCode.Empty();
  return TavJsonReadObjectMembers(
      s, nLevel, bSkip,
      [&](const CStr& n, unsigned char ch, bool& bRead) {
        if (n == "conn" && ch == '{') {
          bRead = true;
          return m_conn.GetJson(s, nLevel + 2, false, err, sErr);
        }
        if (n == "channel") return ReadStr(s, ch, bRead, m_sChannel, err, sErr);
        if (n == "code") return ReadStr(s, ch, bRead, m_sCode, err, sErr);
        return true;
      },
      err, sErr);
}

bool TwoFactorAuthParams::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                  TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Nested("conn", true, [&] { return m_conn.PutJson(s, nLevel + 2, true, nFlags, err, sErr); })
      .Str("channel", m_sChannel, bAll || !m_sChannel.IsEmpty())
      .Str("code", m_sCode, bAll || !m_sCode.IsEmpty())
      .End();
}

bool StartTwoFactorAuthResult::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
                                       CStr& sErr) {
  m_sPrompt.Empty();
  m_sExtraInfo.Empty();
  return TavJsonReadObjectMembers(
      s, nLevel, bSkip,
      [&](const CStr& n, unsigned char ch, bool& bRead) {
        if (n == "prompt") return ReadStr(s, ch, bRead, m_sPrompt, err, sErr);
        if (n == "extra_info") return ReadStr(s, ch, bRead, m_sExtraInfo, err, sErr);
        return true;
      },
      err, sErr);
}

bool StartTwoFactorAuthResult::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                                       TavTermErr& err, CStr& sErr) const {
  return CRecWriter(s, nLevel, nFlags, err, sErr)
      .Str("prompt", m_sPrompt, bAll || !m_sPrompt.IsEmpty())
      .Str("extra_info", m_sExtraInfo, bAll || !m_sExtraInfo.IsEmpty())
      .End();
}
