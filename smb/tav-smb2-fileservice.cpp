// tav-smb2-fileservice.cpp: the SMB2/3 file service and the SMB path helpers.
#include "smb/tav-smb2-fileservice.h"

#include <cstring>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-encode.h"
#include "portable/formats/tav-url.h"
#include "portable/sys/tav-time-convert.h"
#include "smb/tav_smb_ntstatus.h"

using Str = TAV::CStringT<char>;

namespace {

bool Fail(TavTermErr& err, Str& sErr, TavErrType e, const Str& s) {
  err = e;
  sErr = s;
  return false;
}

bool StatusFail(uint32_t nStatus, TavTermErr& err, Str& sErr) {
  sErr = TavSmbNtStatusString(nStatus, err);
  return false;
}

constexpr uint32_t kStatusNoMoreFiles = 0x80000006;
constexpr uint32_t kStatusEndOfFile = 0xC0000011;
constexpr uint32_t kStatusBadNetworkName = 0xC00000CC;
constexpr uint32_t kStatusPathNotCovered = 0xC0000257;
constexpr uint32_t kStatusStoppedOnSymlink = 0x8000002D;

uint16_t Credits(uint32_t nLength) { return static_cast<uint16_t>((uint64_t(nLength) + 65535) / 65536); }

uint32_t UnixOf(const _FILETIME& t) {
  FILETIME ft{t.dwLowDateTime, t.dwHighDateTime};
  return FileTimeToUnixTime(ft);
}

void FillKind(CFileInfo& fi, uint32_t nAttrs) {
  nAttrs &= 0xFFFF;
  if (nAttrs & 0x400)
    fi.SetLink((nAttrs & 0x10) != 0, (nAttrs & 0x10) == 0);
  else if (nAttrs & 0x10)
    fi.SetFolder();
  else
    fi.SetFile();
  uint32_t n = nAttrs;
  QzAttrWindowsToTav(n, true);
  fi.dwBitAttrs = n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Path helpers

bool TavSmbParseUrl(const Str& sUrl, Str& sServer, uint16_t& nPort, Str& sPath, Str& sShare,
                    Str& sMsg) {
  sServer.Empty();
  sPath.Empty();
  sShare.Empty();
  UrlParts parts;
  TavTermErr err;
  Str sErr;
  if (!TavParseUrl(sUrl, parts, err, sErr)) {
    sMsg.Format("Failed to parse URL: %s", sUrl.GetRawString());
    return false;
  }
  sServer = parts.m_sServer;
  if (sServer.IsEmpty()) {
    sMsg.Format("Empty host name in URL: %s", sUrl.GetRawString());
    return false;
  }
  nPort = parts.m_nPort ? static_cast<uint16_t>(parts.m_nPort) : 445;
  sPath = parts.m_sPath;
  sPath += parts.m_sExtra;
  while (sPath.GetLength() > 1 && sPath.GetRawString()[sPath.GetLength() - 1] == '/')
    sPath.Truncate(sPath.GetLength() - 1);
  if (!sPath.IsEmpty() && sPath.GetRawString()[0] == '/') {
    const char* pszRest = sPath.GetRawString() + 1;
    const char* pszSlash = strchr(pszRest, '/');
    if (pszSlash) sShare = Str(pszRest, static_cast<int>(pszSlash - pszRest));
  }
  return true;
}

bool TavSmbSplitPath(const Str& sFull, Str& sShare, Str& sPath, TavTermErr& err, Str& sMsg) {
  sPath.Empty();
  if (sFull.IsEmpty()) {
    TAV_SOFTASSERT(!sFull.IsEmpty());
    return Fail(err, sMsg, TavTErr_Failure, "empty full path");
  }
  if (sFull.GetRawString()[0] != '/') {
    TAV_SOFTASSERT(sFull.GetRawString()[0] == '/');
    Str s;
    s.Format("bad full path '%s'", sFull.GetRawString());
    return Fail(err, sMsg, TavTErr_Failure, s);
  }
  const char* pszRest = sFull.GetRawString() + 1;
  const char* pszSlash = strchr(pszRest, '/');
  if (pszSlash) {
    sShare = Str(pszRest, static_cast<int>(pszSlash - pszRest));
    sPath = pszSlash + 1;
  } else {
    sShare = pszRest;
  }
  return true;
}

bool TavSmbParseUNC(const Str& sUnc, Str& sServer, Str& sShare, Str& sPath, TavTermErr& err,
                    Str& sMsg) {
  sServer.Empty();
  sShare.Empty();
  sPath.Empty();
  if (sUnc.IsEmpty() || sUnc.GetRawString()[0] != '\\') {
    Str s;
    s.Format("bad UNC path '%s': no leading backslash", sUnc.GetRawString());
    return Fail(err, sMsg, TavTErr_Failure, s);
  }
  const char* p = sUnc.GetRawString() + 1;
  const char* q = strchr(p, '\\');
  if (!q) {
    sServer = p;
    return true;
  }
  sServer = Str(p, static_cast<int>(q - p));
  p = q + 1;
  q = strchr(p, '\\');
  if (!q) {
    sShare = p;
    return true;
  }
  sShare = Str(p, static_cast<int>(q - p));
  sPath = q + 1;
  return true;
}

bool TavSmbNormalizePath(Str& sPath) {
  if (sPath.IsEmpty()) return false;
  std::vector<std::string> parts;
  std::string s(sPath.GetRawString(), sPath.GetLength());
  s += '\\';
  std::string cur;
  for (char c : s) {
    if (c != '\\') {
      cur += c;
      continue;
    }
    if (cur == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (cur != ".") {
      parts.push_back(cur);
    }
    cur.clear();
  }
  std::string r;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) r += '\\';
    r += parts[i];
  }
  sPath = r.c_str();
  return true;
}

// ---------------------------------------------------------------------------
// Trees

bool TavSMB2FileService::ConnectTree(TavSmbConnectionProxy& proxy, const Str& sShare,
                                     uint32_t& nTreeId, TavTermErr& err, Str& sErr) {
  Str sUpper = sShare;
  sUpper.MakeUpper();
  TavSmb2Message<TavSmb2TreeConnectRequest, SMB2_TREE_CONNECT> req;
  TavSmb2Message<TavSmb2TreeConnectResponse, SMB2_TREE_CONNECT> resp;
  req.m_payload.m_sServer = proxy.GetNBServerName();
  req.m_payload.m_sShare = sUpper;
  if (!proxy.SendReceive(&req, &resp, err, sErr)) return false;
  if (resp.m_header.m_nStatus == kStatusBadNetworkName) {
    TavSmb2Message<TavSmb2TreeConnectRequest, SMB2_TREE_CONNECT> req2;
    req2.m_payload.m_sServer = proxy.GetServerSuppliedServerName();
    req2.m_payload.m_sShare = sUpper;
    resp.Init();
    if (!proxy.SendReceive(&req2, &resp, err, sErr)) return false;
  }
  if (resp.m_header.m_nStatus != 0) return StatusFail(resp.m_header.m_nStatus, err, sErr);
  nTreeId = resp.m_header.m_nTreeId;
  if (resp.m_payload.m_nShareFlags & 0x8000) {
    Str sReason;
    sReason.Format("server demands encrypted connection for share '%s'", sShare.GetRawString());
    if (!proxy.StartEncryption(sReason, sErr)) {
      err = TavTErr_Failure;
      return false;
    }
  }
  return true;
}

bool TavSMB2FileService::DisconnectTree(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                        TavTermErr& err, Str& sErr) {
  TavSmb2Message<TavSmb2TreeDisconnectRequest, SMB2_TREE_DISCONNECT> req;
  TavSmb2Message<TavSmb2TreeDisconnectResponse, SMB2_TREE_DISCONNECT> resp;
  req.m_header.m_nTreeId = nTreeId;
  if (!proxy.SendReceive(&req, &resp, err, sErr)) return false;
  if (resp.m_header.m_nStatus != 0) return StatusFail(resp.m_header.m_nStatus, err, sErr);
  return true;
}

// ---------------------------------------------------------------------------
// Exchanges shared by several operations

bool TavSMB2FileService::IoCtl(uint32_t nTreeId, const TavPortGUID& fileId, uint32_t nCtlCode,
                               uint32_t nMaxOutput, uint32_t nFlags, TavSmbConnectionProxy& proxy,
                               TavSmbProtocolUnit* pIn, TavSmbProtocolUnit* pOut,
                               uint32_t& nStatus, TavTermErr& err, Str& sErr) {
  if (!pIn) {
    TAV_SOFTASSERT(pIn);
    sErr = "NULL in unit";
    return false;
  }
  TavSmb2Message<TavSmb2IoctlRequest, SMB2_IOCTL> req;
  TavSmb2Message<TavSmb2IoctlResponse, SMB2_IOCTL> resp;
  req.m_header.m_nTreeId = nTreeId;
  req.m_payload.m_nCtlCode = nCtlCode;
  req.m_payload.m_fileId = fileId;
  req.m_payload.m_nMaxOutputResponse = nMaxOutput;
  req.m_payload.m_nFlags = nFlags;
  unsigned long nIn = 0;
  TavTermErr e2;
  Str s2;
  if (pIn->Write(nullptr, 0, nIn, e2, s2)) {
    sErr = "estimate in unit buffer size: ";
    sErr += s2;
    err = TavTErr_Failure;
    return false;
  }
  if (nIn) {
    req.m_payload.m_input.resize(nIn);
    unsigned long nWritten = 0;
    if (!pIn->Write(req.m_payload.m_input.data(), nIn, nWritten, err, sErr)) {
      TavSmbPrefix(sErr, "in unit write: ");
      return false;
    }
    if (nWritten != nIn) {
      Str s;
      s.Format("in unit size estimate != written (expected %d got %d)", static_cast<int>(nIn),
               static_cast<int>(nWritten));
      return Fail(err, sErr, TavTErr_Failure, s);
    }
  }
  if (!proxy.SendReceive(&req, &resp, err, sErr)) return false;
  nStatus = resp.m_header.m_nStatus;
  if (nStatus != 0) return StatusFail(nStatus, err, sErr);
  if (pOut && !resp.m_payload.m_output.empty()) {
    unsigned long nRead = 0;
    if (!pOut->Read(resp.m_payload.m_output.data(), resp.m_payload.m_output.size(), nRead, err,
                    sErr)) {
      TavSmbPrefix(sErr, "failed to parse out unit: ");
      return false;
    }
  }
  return true;
}

bool TavSMB2FileService::GetAnyInfo(uint32_t nTreeId, const TavPortGUID& fileId,
                                    uint32_t nAdditional, ITavSmb2FileInformation* pInfo,
                                    TavSmbConnectionProxy& proxy, TavTermErr& err, Str& sErr) {
  if (TavIsNullGuid(fileId)) return Fail(err, sErr, TavTErr_Failure, "empty file ID");
  if (!pInfo) return Fail(err, sErr, TavTErr_Failure, "null pInfo");
  TavSmb2Message<TavSmb2GetInfoRequest, SMB2_QUERY_INFO> req;
  TavSmb2Message<TavSmb2GetInfoResponse, SMB2_QUERY_INFO> resp;
  req.m_header.m_nTreeId = nTreeId;
  req.m_payload.m_nInfoType = pInfo->GetInfoType();
  req.m_payload.m_nInfoClass = pInfo->GetFileInfoClass();
  req.m_payload.m_nOutputBufferLength = pInfo->GetOutputBufferLength();
  req.m_payload.m_nAdditionalInformation = nAdditional;
  req.m_payload.m_fileId = fileId;
  resp.m_payload.m_pInfo = pInfo;
  if (!proxy.SendReceive(&req, &resp, err, sErr)) return false;
  if (resp.m_header.m_nStatus != 0) return StatusFail(resp.m_header.m_nStatus, err, sErr);
  return true;
}

bool TavSMB2FileService::SetAnyInfo(uint32_t nTreeId, const TavPortGUID& fileId,
                                    uint32_t nAdditional, ITavSmb2FileInformation* pInfo,
                                    TavSmbConnectionProxy& proxy, TavTermErr& err, Str& sErr) {
  if (TavIsNullGuid(fileId)) return Fail(err, sErr, TavTErr_Failure, "empty file ID");
  if (!pInfo) return Fail(err, sErr, TavTErr_Failure, "null pInfo");
  TavSmb2Message<TavSmb2SetInfoRequest, SMB2_SET_INFO> req;
  TavSmb2Message<TavSmb2SetInfoResponse, SMB2_SET_INFO> resp;
  req.m_header.m_nTreeId = nTreeId;
  req.m_payload.m_fileId = fileId;
  req.m_payload.m_pInfo = pInfo;
  req.m_payload.m_nAdditionalInformation = nAdditional;
  if (!proxy.SendReceive(&req, &resp, err, sErr)) return false;
  if (resp.m_header.m_nStatus != 0) return StatusFail(resp.m_header.m_nStatus, err, sErr);
  return true;
}

bool TavSMB2FileService::QueryDirectory(uint32_t nTreeId, const TavPortGUID& fileId,
                                        const Str& sPattern, TavSmbConnectionProxy& proxy,
                                        std::vector<CFileInfo>& entries, bool& bEnd,
                                        TavTermErr& err, Str& sErr) {
  entries.clear();
  bEnd = false;
  if (TavIsNullGuid(fileId)) return Fail(err, sErr, TavTErr_Failure, "empty directory ID");
  TavSmb2Message<TavSmb2QueryDirectoryRequest, SMB2_QUERY_DIRECTORY> req;
  TavSmb2Message<TavSmb2QueryDirectoryResponse, SMB2_QUERY_DIRECTORY> resp;
  req.m_header.m_nTreeId = nTreeId;
  req.m_payload.m_fileId = fileId;
  req.m_payload.m_sPattern = sPattern;
  req.m_payload.m_nInfoClass = 37;
  if (!proxy.SendReceive(&req, &resp, err, sErr)) return false;
  if (resp.m_header.m_nStatus == kStatusNoMoreFiles) {
    bEnd = true;
    return true;
  }
  if (resp.m_header.m_nStatus != 0) return StatusFail(resp.m_header.m_nStatus, err, sErr);
  entries = std::move(resp.m_payload.m_entries);
  return true;
}

void TavSMB2FileService::ComposePageToken(const TavPortGUID& fileId, int nPage, Str& sToken) {
  sToken.Format("%s_%d", TavGuidToStrA(fileId).GetRawString(), nPage);
}

bool TavSMB2FileService::DecomposePageToken(const Str& sToken, TavPortGUID& fileId, int& nPage) {
  const char* psz = strchr(sToken.GetRawString(), '_');
  if (!psz) return false;
  Str sGuid(sToken.GetRawString(), static_cast<int>(psz - sToken.GetRawString()));
  Str sErr;
  if (!TavStrToGuid(GfUtf8ToUnicode(sGuid), fileId, sErr)) return false;
  nPage = atoi(psz + 1);
  return true;
}

// ---------------------------------------------------------------------------
// Items

bool TavSMB2FileService::Open(uint32_t nTreeId, TavSmbConnectionProxy& proxy, const Str& sPath,
                              uint32_t nDesiredAccess, uint32_t nShareAccess,
                              uint32_t nDisposition, uint32_t nAttributes, uint32_t nOptions,
                              uint32_t nCreditSize, TavSmbFileDescriptor& fd, CFileInfo& fi,
                              bool& bDfsRedirect, TavTermErr& err, Str& sErr) {
  fd.SetNil();
  fi.Empty();
  bDfsRedirect = false;
  err = TavTErr_None;
  const int nLimit = static_cast<int>(proxy.m_nSymlinkLimit);
  int nLinks = 0;
  Str sCurrent = sPath;
  TavSmb2Message<TavSmb2CreateResponse, SMB2_CREATE> resp;
  for (;;) {
    TavSmb2Message<TavSmb2CreateRequest, SMB2_CREATE> req;
    req.m_header.m_nTreeId = nTreeId;
    req.m_header.m_nCreditRequest = Credits(nCreditSize);
    req.m_payload.m_sPath = sCurrent;
    req.m_payload.m_nDesiredAccess = nDesiredAccess;
    req.m_payload.m_nFileAttributes = nAttributes;
    req.m_payload.m_nShareAccess = nShareAccess;
    req.m_payload.m_nCreateDisposition = nDisposition;
    req.m_payload.m_nCreateOptions = nOptions;
    if (!proxy.SendReceive(&req, &resp, err, sErr)) return false;
    uint32_t nStatus = resp.m_header.m_nStatus;
    if (nStatus == kStatusStoppedOnSymlink) {
      ++nLinks;
      if (nLimit <= 0)
        return Fail(err, sErr, TavTErr_Failure, "symlink in path (symlink resolution disabled)");
      if (nLinks >= nLimit) {
        Str s;
        s.Format("too many symlinks in path (%d)", nLinks - 1);
        return Fail(err, sErr, TavTErr_Failure, s);
      }
      TavSmbReparseDataBuffer link;
      std::vector<unsigned char>& data = resp.m_errorData.m_data;
      if (!link.ReadSymlinkErrorResponse(data.data(), data.size(), err, sErr)) return false;
      Str sNext, sWhy;
      if (!TavSmbResolveSymlink(sCurrent, link, sNext, sWhy)) {
        Str s = "cannot resolve symlink: ";
        s += sWhy;
        return Fail(err, sErr, TavTErr_Failure, s);
      }
      sCurrent = sNext;
      continue;
    }
    if (nStatus != 0) {
      bDfsRedirect = nStatus == kStatusPathNotCovered;
      return StatusFail(nStatus, err, sErr);
    }
    break;
  }
  if (TavIsNullGuid(resp.m_payload.m_fileId)) return Fail(err, sErr, TavTErr_Failure, "zero file ID");
  fd.FileId = resp.m_payload.m_fileId;
  FillKind(fi, resp.m_payload.m_nFileAttributes);
  fi.tCre_s = UnixOf(resp.m_payload.m_creationTime);
  fi.tMod_s = UnixOf(resp.m_payload.m_lastWriteTime);
  fi.size = static_cast<int64_t>(resp.m_payload.m_nEndOfFile);
  return true;
}

bool TavSMB2FileService::Close(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                               const TavSmbFileDescriptor& fd, TavTermErr& err, Str& sErr) {
  TavSmb2Message<TavSmb2CloseRequest, SMB2_CLOSE> req;
  TavSmb2Message<TavSmb2CloseResponse, SMB2_CLOSE> resp;
  req.m_header.m_nTreeId = nTreeId;
  req.m_payload.m_fileId = fd.FileId;
  return proxy.SendReceive(&req, &resp, err, sErr);
}

bool TavSMB2FileService::GetInfo(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                 const TavSmbFileDescriptor& fd, CFileInfo& fi, TavTermErr& err,
                                 Str& sErr) {
  fi.Empty();
  TavSmb2FileBasicInformation basic;
  if (!GetAnyInfo(nTreeId, fd.FileId, 0, &basic, proxy, err, sErr)) return false;
  FillKind(fi, basic.m_nFileAttributes);
  fi.tCre_s = UnixOf(basic.m_creationTime);
  fi.tMod_s = UnixOf(basic.m_lastWriteTime);
  fi.size = 0;
  if (!fi.IsFolderNotLink()) {
    TavSmb2FileEndOfFileInformation eof;
    if (!GetAnyInfo(nTreeId, fd.FileId, 0, &eof, proxy, err, sErr)) {
      TavSmbPrefix(sErr, "query EndOfFileInformation: ");
      return false;
    }
    fi.size = static_cast<int64_t>(eof.m_nEndOfFile);
  }
  return true;
}

bool TavSMB2FileService::GetOwnerACL(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                     const TavSmbFileDescriptor& fd,
                                     std::vector<unsigned char>& sd, TavTermErr& err, Str& sErr) {
  sd.clear();
  TavSmbSecurityInformation info;
  if (!GetAnyInfo(nTreeId, fd.FileId, 7, &info, proxy, err, sErr)) return false;
  sd = info.m_descriptor;
  return true;
}

bool TavSMB2FileService::SetOwnerACL(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                     const TavSmbFileDescriptor& fd, bool bOwner, bool bAcl,
                                     const std::vector<unsigned char>& sd, TavTermErr& err,
                                     Str& sErr) {
  if (!bOwner && !bAcl) {
    TAV_SOFTASSERT(bOwner || bAcl);
    return Fail(err, sErr, TavTErr_Failure, "nothing to set");
  }
  if (sd.empty()) return Fail(err, sErr, TavTErr_Failure, "empty security descriptor");
  TavSmbSecurityInformation info;
  info.m_descriptor = sd;
  return SetAnyInfo(nTreeId, fd.FileId, bOwner && bAcl ? 7 : bOwner ? 1 : 4, &info, proxy, err,
                    sErr);
}

bool TavSMB2FileService::ListDirFirst(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                      const Str& sPath, TavSmbFileDescriptor& fd,
                                      std::vector<CFileInfo>& entries, Str& sToken,
                                      bool& bDfsRedirect, TavTermErr& err, Str& sErr) {
  fd.SetNil();
  entries.clear();
  sToken.Empty();
  bDfsRedirect = false;
  err = TavTErr_None;
  CFileInfo fi;
  if (!Open(nTreeId, proxy, sPath, 0x1, 0x7, 1, 0, 0x1, 65536, fd, fi, bDfsRedirect, err, sErr)) {
    TavSmbPrefix(sErr, "directory open: ");
    return false;
  }
  ComposePageToken(fd.FileId, 0, sToken);
  return true;
}

bool TavSMB2FileService::ListDirNext(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                     const Str& sToken, TavSmbFileDescriptor& fd,
                                     std::vector<CFileInfo>& entries, Str& sNextToken,
                                     TavTermErr& err, Str& sErr) {
  sNextToken.Empty();
  if (fd.IsNil()) return Fail(err, sErr, kTavErrListingState, "NIL directory handle");
  TavPortGUID id;
  int nPage = 0;
  Str s;
  if (!DecomposePageToken(sToken, id, nPage)) {
    s.Format("bad page token '%s'", sToken.GetRawString());
    return Fail(err, sErr, kTavErrListingState, s);
  }
  if (!TavIsEqualGuid(id, fd.FileId)) {
    s.Format("bad page token '%s': bad GUID", sToken.GetRawString());
    return Fail(err, sErr, kTavErrListingState, s);
  }
  std::vector<CFileInfo> page;
  bool bEnd = false;
  if (!QueryDirectory(nTreeId, fd.FileId, "*", proxy, page, bEnd, err, sErr)) {
    TavSmbPrefix(sErr, "query directory: ");
    return false;
  }
  for (CFileInfo& fi : page) entries.push_back(std::move(fi));
  if (bEnd) {
    TavTermErr e2;
    Str s2;
    Close(nTreeId, proxy, fd, e2, s2);
    fd.SetNil();
    return true;
  }
  ComposePageToken(fd.FileId, nPage + 1, sNextToken);
  return true;
}

bool TavSMB2FileService::ReadFileSend(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                      const TavSmbFileDescriptor& fd, uint64_t nOffset,
                                      uint32_t nLength, TavTermErr& err, Str& sErr) {
  TavSmb2Message<TavSmb2ReadRequest, SMB2_READ> req;
  req.m_header.m_nTreeId = nTreeId;
  req.m_header.m_nCreditCharge = req.m_header.m_nCreditRequest = Credits(nLength);
  req.m_payload.m_fileId = fd.FileId;
  req.m_payload.m_nOffset = nOffset;
  req.m_payload.m_nLength = nLength;
  return proxy.SendRequest(&req, err, sErr);
}

bool TavSMB2FileService::ReadFileReceive(TavSmbConnectionProxy& proxy, unsigned char* pBuf,
                                         uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                                         Str& sErr) {
  nRead = 0;
  TavSmb2Message<TavSmb2ReadResponse, SMB2_READ> resp;
  resp.m_payload.m_pDest = pBuf;
  resp.m_payload.m_nCapacity = nSize;
  if (!proxy.ReceiveResponse(&resp, err, sErr)) return false;
  uint32_t nStatus = resp.m_header.m_nStatus;
  if (nStatus == kStatusEndOfFile) return true;
  if (nStatus != 0) return StatusFail(nStatus, err, sErr);
  nRead = resp.m_payload.m_nDataLength;
  return true;
}

bool TavSMB2FileService::WriteFileSend(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                       const TavSmbFileDescriptor& fd, uint64_t nOffset,
                                       const unsigned char* pData, uint32_t nLength,
                                       TavTermErr& err, Str& sErr) {
  TavSmb2Message<TavSmb2WriteRequest, SMB2_WRITE> req;
  req.m_header.m_nTreeId = nTreeId;
  req.m_header.m_nCreditCharge = req.m_header.m_nCreditRequest = Credits(nLength);
  req.m_payload.m_fileId = fd.FileId;
  req.m_payload.m_nOffset = nOffset;
  req.m_payload.m_pData = pData;
  req.m_payload.m_nLength = nLength;
  return proxy.SendRequest(&req, err, sErr);
}

bool TavSMB2FileService::WriteFileReceive(TavSmbConnectionProxy& proxy, uint32_t& nWritten,
                                          TavTermErr& err, Str& sErr) {
  nWritten = 0;
  TavSmb2Message<TavSmb2WriteResponse, SMB2_WRITE> resp;
  if (!proxy.ReceiveResponse(&resp, err, sErr)) return false;
  if (resp.m_header.m_nStatus != 0) return StatusFail(resp.m_header.m_nStatus, err, sErr);
  nWritten = resp.m_payload.m_nCount;
  return true;
}

bool TavSMB2FileService::SetAttributes(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                       const TavSmbFileDescriptor& fd, bool bSetCreation,
                                       const _FILETIME& tCreation, bool bSetModification,
                                       const _FILETIME& tModification, bool bSetAttributes,
                                       uint32_t nAttributes, TavTermErr& err, Str& sErr) {
  TavSmb2FileBasicInformation info;
  info.m_bSetCreationTime = bSetCreation;
  info.m_creationTime = tCreation;
  info.m_bSetLastWriteTime = bSetModification;
  info.m_lastWriteTime = tModification;
  info.m_bSetFileAttributes = bSetAttributes;
  info.m_nFileAttributes = nAttributes;
  if (!SetAnyInfo(nTreeId, fd.FileId, 0, &info, proxy, err, sErr)) {
    TavSmbPrefix(sErr, "set basic file info: ");
    return false;
  }
  return true;
}

bool TavSMB2FileService::GetReparsePoint(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                         const TavSmbFileDescriptor& fd, bool& bNotReparsePoint,
                                         uint32_t& nTag, Str& sSubstitute, Str& sPrint,
                                         TavTermErr& err, Str& sErr) {
  sSubstitute.Empty();
  sPrint.Empty();
  nTag = 0;
  bNotReparsePoint = false;
  TavSmbNilProtocolUnit in;
  TavSmbReparseDataBuffer out;
  uint32_t nStatus = 0;
  if (!IoCtl(nTreeId, fd.FileId, 0x900A8, 16384, 1, proxy, &in, &out, nStatus, err, sErr)) {
    bNotReparsePoint = nStatus == 0xC0000275;
    return false;
  }
  nTag = out.m_nReparseTag;
  sSubstitute = out.m_sSubstituteName;
  sPrint = out.m_sPrintName;
  return true;
}

bool TavSMB2FileService::SetReparsePoint(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                         const TavSmbFileDescriptor& fd, uint32_t nTag,
                                         const Str& sSubstitute, const Str& sPrint,
                                         TavTermErr& err, Str& sErr) {
  if (nTag != TavSmbReparseDataBuffer::kTagMountPoint && nTag != TavSmbReparseDataBuffer::kTagSymlink) {
    Str s;
    s.Format("cannot create reparse point: unsupported tag 0x%08x", nTag);
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  if (sSubstitute.IsEmpty()) return Fail(err, sErr, TavTErr_Failure, "empty SubstituteName");
  if (sPrint.IsEmpty()) return Fail(err, sErr, TavTErr_Failure, "empty PrintName");
  TavSmbReparseDataBuffer buf;
  buf.m_nReparseTag = nTag;
  buf.m_sSubstituteName = sSubstitute;
  buf.m_sPrintName = sPrint;
  buf.m_nFlags = sSubstitute.GetRawString()[0] == '\\' ? 0 : 1;
  uint32_t nStatus = 0;
  return IoCtl(nTreeId, fd.FileId, 0x900A4, 0, 1, proxy, &buf, nullptr, nStatus, err, sErr);
}

bool TavSMB2FileService::DeleteReparsePoint(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                            const Str& sPath, bool bFolder, bool& bDfsRedirect,
                                            TavTermErr& err, Str& sErr) {
  TavSmbFileDescriptor fd;
  CFileInfo fi;
  if (!Open(nTreeId, proxy, sPath, 0x10080, 0x7, 1, 0, 0x200000 | (bFolder ? 0x1 : 0x1040), 65536,
            fd, fi, bDfsRedirect, err, sErr))
    return false;
  if (bFolder) {
    TavSmb2FileInformationDeletePending info;
    if (!SetAnyInfo(nTreeId, fd.FileId, 0, &info, proxy, err, sErr)) {
      TavTermErr e2;
      Str s2;
      Close(nTreeId, proxy, fd, e2, s2);
      return false;
    }
  }
  if (!Close(nTreeId, proxy, fd, err, sErr)) {
    TavSmbPrefix(sErr, "close to delete reparse point: ");
    return false;
  }
  return true;
}

bool TavSMB2FileService::SetFileLength(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                       const TavSmbFileDescriptor& fd, uint64_t nLength,
                                       TavTermErr& err, Str& sErr) {
  TavSmb2FileEndOfFileInformation info;
  info.m_nEndOfFile = nLength;
  return SetAnyInfo(nTreeId, fd.FileId, 0, &info, proxy, err, sErr);
}

bool TavSMB2FileService::Move(uint32_t nTreeId, TavSmbConnectionProxy& proxy, bool bFolder,
                              const Str& sFrom, const Str& sTo, bool& bDfsRedirect,
                              TavTermErr& err, Str& sErr) {
  TavSmbFileDescriptor fd;
  CFileInfo fi;
  if (!Open(nTreeId, proxy, sFrom, 0x10080, 0, 1, 0, bFolder ? 0x1 : 0x40, 65536, fd, fi,
            bDfsRedirect, err, sErr)) {
    TavSmbPrefix(sErr, "open for rename/move: ");
    return false;
  }
  TavSmb2FileRenameInformation info;
  info.m_sNewPath = sTo;
  info.m_bReplaceExisting = true;
  if (!SetAnyInfo(nTreeId, fd.FileId, 0, &info, proxy, err, sErr)) {
    TavSmbPrefix(sErr, "set rename info: ");
    TavTermErr e2;
    Str s2;
    Close(nTreeId, proxy, fd, e2, s2);
    return false;
  }
  if (!Close(nTreeId, proxy, fd, err, sErr)) {
    TavSmbPrefix(sErr, "close to rename: ");
    return false;
  }
  return true;
}

bool TavSMB2FileService::Delete(uint32_t nTreeId, TavSmbConnectionProxy& proxy, bool bFolder,
                                const Str& sPath, bool& bDfsRedirect, TavTermErr& err,
                                Str& sErr) {
  TavSmbFileDescriptor fd;
  CFileInfo fi;
  if (!Open(nTreeId, proxy, sPath, 0x10080, 0x7, 1, 0, bFolder ? 0x1 : 0x1040, 65536, fd, fi,
            bDfsRedirect, err, sErr))
    return false;
  if (bFolder) {
    TavSmb2FileInformationDeletePending info;
    if (!SetAnyInfo(nTreeId, fd.FileId, 0, &info, proxy, err, sErr)) {
      TavTermErr e2;
      Str s2;
      Close(nTreeId, proxy, fd, e2, s2);
      return false;
    }
  }
  if (!Close(nTreeId, proxy, fd, err, sErr)) {
    TavSmbPrefix(sErr, "close to delete: ");
    return false;
  }
  return true;
}

bool TavSMB2FileService::GetDFSTarget(uint32_t nTreeId, const Str& sUncPath,
                                      TavSmbDFSReferral& referral, TavSmbConnectionProxy& proxy,
                                      TavTermErr& err, Str& sErr) {
  referral.Init();
  TavSmbDFSGetReferralsRequest req;
  req.m_nMaxReferralLevel = 1;
  req.m_sRequestFileName = sUncPath;
  TavSmbDFSGetReferralsResponse resp;
  TavPortGUID allOnes;
  std::memset(&allOnes, 0xFF, sizeof(allOnes));
  uint32_t nStatus = 0;
  if (!IoCtl(nTreeId, allOnes, 0x60194, 4096, 1, proxy, &req, &resp, nStatus, err, sErr))
    return false;
  TAV::CStringT<char16_t> w = GfUtf8ToUnicode(sUncPath);
  int nConsumed = resp.m_nPathConsumed / 2;
  if (nConsumed == 0) return Fail(err, sErr, TavTErr_Failure, "zero PathConsumed");
  if (nConsumed > w.GetLength()) {
    Str s;
    s.Format("bad PathConsumed (%d)", nConsumed);
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  if (resp.m_entries.empty()) return Fail(err, sErr, TavTErr_Failure, "no referrals to handle this link");
  const TavSmbDFSReferral& first = resp.m_entries.front();
  if (strcasecmp(first.m_sTargetPath.GetRawString(), sUncPath.GetRawString()) == 0) {
    Str s;
    s.Format("referral path same as source path (%s)", first.m_sTargetPath.GetRawString());
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  referral = first;
  referral.m_sConsumedPrefix = GfUnicodeToUtf8(w.GetRawString(), nConsumed);
  return true;
}

bool TavSMB2FileService::GetDiskSpaceInfo(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                          uint64_t& nFree, uint64_t& nTotal, TavTermErr& err,
                                          Str& sErr) {
  nFree = nTotal = 0;
  TavSmbFileDescriptor fd;
  CFileInfo fi;
  bool bDfs = false;
  if (!Open(nTreeId, proxy, "", 0x1, 0x7, 1, 0, 0x1, 65536, fd, fi, bDfs, err, sErr)) {
    TavSmbPrefix(sErr, "open share for disk space info: ");
    return false;
  }
  TavSmb2FileFsSizeInformation info;
  if (!GetAnyInfo(nTreeId, fd.FileId, 0, &info, proxy, err, sErr)) {
    TavTermErr e2;
    Str s2;
    Close(nTreeId, proxy, fd, e2, s2);
    return false;
  }
  if (!Close(nTreeId, proxy, fd, err, sErr)) return false;
  uint32_t nUnit = info.m_nSectorsPerUnit * info.m_nBytesPerSector;
  nFree = uint64_t(info.m_nAvailableUnits > 0 ? info.m_nAvailableUnits : 0) * nUnit;
  nTotal = uint64_t(info.m_nTotalUnits > 0 ? info.m_nTotalUnits : 0) * nUnit;
  return true;
}

bool TavSMB2FileService::SendChangeNotify(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                          const TavSmbFileDescriptor& fd, uint32_t nFilter,
                                          TavTermErr& err, Str& sErr) {
  if (fd.IsNil()) return Fail(err, sErr, TavTErr_Failure, "null file descriptor");
  TavSmb2Message<TavSmb2ChangeNotifyRequest, SMB2_CHANGE_NOTIFY> req;
  req.m_header.m_nTreeId = nTreeId;
  req.m_payload.m_nFlags = 1;
  req.m_payload.m_nOutputBufferLength = 65536;
  req.m_payload.m_fileId = fd.FileId;
  req.m_payload.m_nCompletionFilter = nFilter;
  return proxy.SendRequest(&req, err, sErr);
}

bool TavSMB2FileService::ReceiveChangeNotify(TavSmbConnectionProxy& proxy, int nTimeoutMs,
                                             TavSmbNotifyList& list, TavTermErr& err,
                                             Str& sErr) {
  TavSmb2Message<TavSmb2ChangeNotifyResponse, SMB2_CHANGE_NOTIFY> resp;
  resp.m_payload.m_pList = &list;
  if (!proxy.ReceiveResponse(nTimeoutMs, true, &resp, err, sErr)) return false;
  uint32_t nStatus = resp.m_header.m_nStatus;
  if (nStatus == 0x10C) return Fail(err, sErr, kTavErrNotifyOverflow, "server-side monitor overflow");
  if (nStatus == kNtStatusPending) return Fail(err, sErr, kTavErrServerBusy, "PENDING received");
  if (nStatus != 0) return StatusFail(nStatus, err, sErr);
  return true;
}

bool TavSMB2FileService::KeepAlive(TavSmbConnectionProxy& proxy, TavTermErr& err, Str& sErr) {
  TavSmb2Message<TavSmb2EchoRequest, SMB2_ECHO> req;
  TavSmb2Message<TavSmb2EchoResponse, SMB2_ECHO> resp;
  if (!proxy.SendReceive(&req, &resp, err, sErr)) return false;
  if (resp.m_header.m_nStatus != 0) return StatusFail(resp.m_header.m_nStatus, err, sErr);
  return true;
}
