// tav-smb1-fileservice.cpp: `TavCIFSFileService`, the file operations of
// an SMB1 share.
#include "smb/tav-smb1-fileservice.h"

#include <cstring>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-encode.h"
#include "portable/files/tav-file-info.h"
#include "portable/sys/tav-time-convert.h"
#include "smb/tav_smb_ntstatus.h"

using Str = TAV::CStringT<char>;

namespace {

// Carries out file operations on an SMB1 share by turning each call into one or more request and
// response messages sent through a connection proxy. The usual path is to fill a typed request,
// stamp the tree ID and flags with SetHeaderFields, exchange it, then test the NT status in the
// reply header, because a successful exchange alone does not mean the server agreed. A tree from
// ConnectTree and mostly a file ID from Open must exist first. Reads, writes and change
// notifications are split into a send half and a receive half. Share listing runs DCE/RPC over a
// named pipe with the same read and write messages.
bool Fail(TavTermErr& err, Str& sErr, const Str& s) {
  err = TavTErr_Failure;
  sErr = s;
  return false;
}

// Hands err to TavSmbNtStatusString together with the status and returns false, so callers can
// return its result directly. Move depends on the resulting kind to recognise a missing file.
bool StatusFail(uint32_t nStatus, TavTermErr& err, Str& sErr) {
  sErr = TavSmbNtStatusString(nStatus, err);
  return false;
}

uint32_t UnixOf(const _FILETIME& t) {
  FILETIME ft{t.dwLowDateTime, t.dwHighDateTime};
  return FileTimeToUnixTime(ft);
}

constexpr uint32_t kStatusEndOfFile = 0xC0000011;
constexpr uint32_t kStatusNotifyEnumDir = 0x0000010C;
constexpr uint32_t kStatusPending = 0x00000103;
// 65534 bytes, the largest block WriteFileSend accepts.
constexpr uint32_t kMaxTransfer = 0xFFFE;

// Server paths start at the share root with a backslash: "docs\a.txt" becomes "\docs\a.txt".
Str InShare(const Str& sPath) { return "\\" + sPath; }

}  // namespace

// ---------------------------------------------------------------------------
// Connection-level operations

bool TavCIFSFileService::SetHeaderFields(TavSmbConnectionProxy&, uint32_t nTreeId,
                                         TavCIFSHeader& header) {
  // SMB1 tree IDs have 16 bits, so the upper half of nTreeId is dropped before the zero test:
  // 0x10000 is refused just like 0. Callers turn the false into an error before anything is sent.
  header.m_nTid = static_cast<uint16_t>(nTreeId);
  if (header.m_nTid == 0) return false;
  // ConnectTree sets the same two flag values by hand, because it has no tree ID yet and would be
  // refused here. Change both places together.
  header.m_nFlags = 0x18;
  header.m_nFlags2 = 0xC807;
  return true;
}

bool TavCIFSFileService::ConnectTree(TavSmbConnectionProxy& proxy, const Str& sShare,
                                     uint32_t& nTreeId, TavTermErr& err, Str& sErr) {
  TavCIFSMessage<TavCIFSTreeConnectRequest, SMB_COM_TREE_CONNECT_ANDX> req;
  TavCIFSMessage<TavCIFSTreeConnectResponse, SMB_COM_TREE_CONNECT_ANDX> resp;
  req.m_header.m_nFlags = 0x18;
  req.m_header.m_nFlags2 = 0xC807;
  req.m_payload.m_sServer = proxy.GetNBServerName();
  req.m_payload.m_sShare = sShare;
  if (!proxy.SendReceive(&req, &resp, err, sErr)) return false;
  // The exchange worked, but the server may still have refused the share; nTreeId is written only
  // once the status is 0.
  if (resp.m_header.m_nStatus != 0) return StatusFail(resp.m_header.m_nStatus, err, sErr);
  // The new tree ID arrives in the reply's header, not in its payload. Later calls pass it back in
  // as nTreeId.
  nTreeId = resp.m_header.m_nTid;
  return true;
}

bool TavCIFSFileService::DisconnectTree(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                        TavTermErr& err, Str& sErr) {
  TavCIFSMessage<TavCIFSTreeDisonnectRequest, SMB_COM_TREE_DISCONNECT> req;
  TavCIFSMessage<TavCIFSTreeDisonnectResponse, SMB_COM_TREE_DISCONNECT> resp;
  if (!SetHeaderFields(proxy, nTreeId, req.m_header)) return Fail(err, sErr, "Zero in Tree ID");
  if (!proxy.SendReceive(&req, &resp, err, sErr)) return false;
  if (resp.m_header.m_nStatus != 0) return StatusFail(resp.m_header.m_nStatus, err, sErr);
  return true;
}

// Sends nothing and reports success.
bool TavCIFSFileService::KeepAlive(TavSmbConnectionProxy&, TavTermErr&, Str&) { return true; }

// ---------------------------------------------------------------------------
// Open, close, read, write

bool TavCIFSFileService::Open(uint32_t nTreeId, TavSmbConnectionProxy& proxy, const Str& sPath,
                              uint32_t nDesiredAccess, uint32_t nShareAccess, uint32_t nDisposition,
                              uint32_t nAttributes, uint32_t nOptions, uint32_t,
                              TavSmbFileDescriptor& fd, CFileInfo& fi, bool& bDfsRedirect,
                              TavTermErr& err, Str& sErr) {
  // Outputs are cleared before the first possible failure, so a caller never sees a descriptor or
  // file details left from an earlier open.
  fd.SetNil();
  fi.Empty();
  bDfsRedirect = false;
  TavCIFSMessage<TavCIFSNtCreateRequest, SMB_COM_NT_CREATE_ANDX> req;
  TavCIFSMessage<TavCIFSNtCreateResponse, SMB_COM_NT_CREATE_ANDX> resp;
  if (!SetHeaderFields(proxy, nTreeId, req.m_header)) return Fail(err, sErr, "not tree connect");
  TavCIFSNtCreateRequest& b = req.m_payload;
  b.m_nAccessMask = nDesiredAccess;
  b.m_nFileAttr = nAttributes;
  b.m_nShareAccess = nShareAccess;
  b.m_nDisposition = nDisposition;
  b.m_nCreateOptions = nOptions;
  b.m_nImpersonation = 2;
  b.m_nSecurityFlag = 3;
  // The path is given relative to the share, without a leading backslash; InShare adds it.
  b.m_sFileName = InShare(sPath);
  if (!proxy.SendReceive(&req, &resp, err, sErr)) return false;
  if (resp.m_header.m_nStatus != 0) return StatusFail(resp.m_header.m_nStatus, err, sErr);
  const TavCIFSNtCreateResponse& r = resp.m_payload;
  fd.Fid = r.m_nFID;
  // Size and times are taken over for files alone; for a folder they stay as fi.Empty() left them.
  if (r.m_nIsDirectory) {
    fi.SetFolder();
  } else {
    fi.SetFile();
    fi.size = static_cast<int64_t>(r.m_nEndOfFile);
    fi.tCre_s = UnixOf(r.m_creationTime);
    fi.tMod_s = UnixOf(r.m_lastWriteTime);
  }
  // The low 16 bits are kept, and the conversion then works in place on the copy, so the reply
  // itself stays unchanged.
  uint32_t a = r.m_nFileAttributes & 0xFFFF;
  QzAttrWindowsToTav(a, true);
  fi.dwBitAttrs = a;
  return true;
}

bool TavCIFSFileService::Close(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                               const TavSmbFileDescriptor& fd, TavTermErr& err, Str& sErr) {
  TavCIFSMessage<TavCIFSCloseRequest, SMB_COM_CLOSE> req;
  TavCIFSMessage<TavCIFSCloseResponse, SMB_COM_CLOSE> resp;
  if (!SetHeaderFields(proxy, nTreeId, req.m_header)) return Fail(err, sErr, "Zero in Tree ID");
  // The descriptor's Fid is narrowed to the 16 bits that an SMB1 file ID has on the wire.
  req.m_payload.m_nFID = static_cast<uint16_t>(fd.Fid);
  if (!proxy.SendReceive(&req, &resp, err, sErr)) {
    TavSmbPrefix(sErr, "(close): ");
    return false;
  }
  return true;
}

// Send half of a read: returns once the request is handed over, with no data yet. ReadFileReceive
// must collect the reply.
bool TavCIFSFileService::ReadFileSend(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                      const TavSmbFileDescriptor& fd, uint64_t nOffset,
                                      uint32_t nLength, TavTermErr& err, Str& sErr) {
  TavCIFSMessage<TavCIFSReadAndXRequest, SMB_COM_READ_ANDX> req;
  if (!SetHeaderFields(proxy, nTreeId, req.m_header)) return Fail(err, sErr, "nil tree ID");
  req.m_payload.m_nFID = static_cast<uint16_t>(fd.Fid);
  req.m_payload.m_nDataLength = nLength;
  req.m_payload.m_nOffset = nOffset;
  return proxy.SendRequest(&req, err, sErr);
}

bool TavCIFSFileService::ReadFileReceive(TavSmbConnectionProxy& proxy, unsigned char* pBuf,
                                         uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                                         Str& sErr) {
  nRead = 0;
  TavCIFSMessage<TavCIFSReadAndXResponse, SMB_COM_READ_ANDX> resp;
  // Destination and capacity have to be set before ReceiveResponse, since the reply is parsed
  // inside that call.
  resp.m_payload.m_pDest = pBuf;
  resp.m_payload.m_nCapacity = nSize;
  if (!proxy.ReceiveResponse(&resp, err, sErr)) return false;
  uint32_t nStatus = resp.m_header.m_nStatus;
  // Reading at or past the end is no error: the result is true with nRead 0, which is how a caller
  // recognises the end of the file.
  if (nStatus == kStatusEndOfFile) return true;
  if (nStatus != 0) return StatusFail(nStatus, err, sErr);
  nRead = resp.m_payload.m_nDataLength;
  return true;
}

bool TavCIFSFileService::WriteFileSend(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                       const TavSmbFileDescriptor& fd, uint64_t nOffset,
                                       const unsigned char* pData, uint32_t nLength,
                                       TavTermErr& err, Str& sErr) {
  // Tested before a message is built, so an oversized block sends nothing: 65534 passes and 65535
  // fails. The caller has to split larger writes.
  if (nLength > kMaxTransfer) return Fail(err, sErr, "Buffer size too large");
  TavCIFSMessage<TavCIFSWriteRequest, SMB_COM_WRITE_ANDX> req;
  if (!SetHeaderFields(proxy, nTreeId, req.m_header)) return Fail(err, sErr, "Zero in Tree ID");
  req.m_payload.m_nFID = static_cast<uint16_t>(fd.Fid);
  req.m_payload.m_pData = pData;
  req.m_payload.m_nDataLength = nLength;
  req.m_payload.m_nOffset = nOffset;
  return proxy.SendRequest(&req, err, sErr);
}

bool TavCIFSFileService::WriteFileReceive(TavSmbConnectionProxy& proxy, uint32_t& nWritten,
                                          TavTermErr& err, Str& sErr) {
  nWritten = 0;
  TavCIFSMessage<TavCIFSWriteResponse, SMB_COM_WRITE_ANDX> resp;
  if (!proxy.ReceiveResponse(&resp, err, sErr)) return false;
  if (resp.m_header.m_nStatus != 0) return StatusFail(resp.m_header.m_nStatus, err, sErr);
  // This is the server's count, which can be lower than what WriteFileSend was given; the caller
  // has to compare the two.
  nWritten = resp.m_payload.m_nCount;
  return true;
}

// ---------------------------------------------------------------------------
// TRANSACTION2 queries

bool TavCIFSFileService::Trans2(uint32_t nTreeId, TavSmbConnectionProxy& proxy, uint16_t nFid,
                                uint16_t nFlags, const Str& sPath, uint16_t nSubcommand,
                                uint16_t nLevel, uint64_t& nTotal, uint64_t& nFree, TavTermErr& err,
                                Str& sErr) {
  TavCIFSMessage<TavCIFSTrans2Request, SMB_COM_TRANSACTION2> req;
  TavCIFSMessage<TavCIFSTrans2Response, SMB_COM_TRANSACTION2> resp;
  if (!SetHeaderFields(proxy, nTreeId, req.m_header)) return Fail(err, sErr, "Zero in Tree ID");
  // The caller fills in either nFid or sPath as the subcommand needs; the other one is passed as 0
  // or an empty string, as GetDiskSpaceInfo does with both.
  req.m_payload.m_nFlags = nFlags;
  req.m_payload.m_nSubcommand = nSubcommand;
  req.m_payload.m_nLevelOfInterest = nLevel;
  req.m_payload.m_nFID = nFid;
  req.m_payload.m_sPath = sPath;
  // The response object is told what was asked before the exchange, because the layout of the
  // returned data depends on subcommand and level.
  resp.m_payload.m_nSubcommand = nSubcommand;
  resp.m_payload.m_nLevelOfInterest = nLevel;
  if (!proxy.SendReceive(&req, &resp, err, sErr)) {
    TavSmbPrefix(sErr, "(NT Create): ");
    return false;
  }
  if (resp.m_header.m_nStatus != 0) return StatusFail(resp.m_header.m_nStatus, err, sErr);
  // The sizes are handed out for this pair alone; with other pairs nTotal and nFree keep the
  // caller's values.
  if (nSubcommand == 3 && nLevel == 259) {
    nTotal = resp.m_payload.m_nFirstSize;
    nFree = resp.m_payload.m_nSecondSize;
  }
  return true;
}

bool TavCIFSFileService::GetDiskSpaceInfo(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                          uint64_t& nFree, uint64_t& nTotal, TavTermErr& err,
                                          Str& sErr) {
  // Trans2 takes total before free, while this method's own parameters come the other way round.
  // Both have the same type, so the compiler would not notice a swap.
  return Trans2(nTreeId, proxy, 0, 0, Str(), 3, 259, nTotal, nFree, err, sErr);
}

// Needs two exchanges on the open file: level 1005 supplies the folder flag and the size, level
// 1004 the times and attributes. If the second one fails, fi already holds the type and size from
// the first, so it is complete only when the result is true.
bool TavCIFSFileService::GetInfo(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                 const TavSmbFileDescriptor& fd, CFileInfo& fi, TavTermErr& err,
                                 Str& sErr) {
  TavCIFSMessage<TavCIFSTrans2Request, SMB_COM_TRANSACTION2> req;
  TavCIFSMessage<TavCIFSTrans2Response, SMB_COM_TRANSACTION2> resp;
  if (!SetHeaderFields(proxy, nTreeId, req.m_header)) return Fail(err, sErr, "Zero in Tree ID");
  req.m_payload.m_nSubcommand = 7;
  req.m_payload.m_nFID = static_cast<uint16_t>(fd.Fid);
  req.m_payload.m_nLevelOfInterest = 1005;
  resp.m_payload.m_nSubcommand = 7;
  resp.m_payload.m_nLevelOfInterest = 1005;
  if (!proxy.SendReceive(&req, &resp, err, sErr)) {
    TavSmbPrefix(sErr, "(Get Info): ");
    return false;
  }
  if (resp.m_header.m_nStatus != 0) return StatusFail(resp.m_header.m_nStatus, err, sErr);
  if (resp.m_payload.m_nIsDirectory)
    fi.SetFolder();
  else
    fi.SetFile();
  fi.size = static_cast<int64_t>(resp.m_payload.m_nSecondSize);
  // The second exchange reuses the request; its MID stays 0, so the
  // connection matches the reply by its own counter.
  req.m_payload.m_nLevelOfInterest = 1004;
  // The response object is reused, so it is reset first; subcommand and level are set after Init
  // and not before, so that the reset cannot undo them.
  resp.Init();
  resp.m_payload.m_nSubcommand = 7;
  resp.m_payload.m_nLevelOfInterest = 1004;
  if (!proxy.SendReceive(&req, &resp, err, sErr)) {
    TavSmbPrefix(sErr, "(NT Create): ");
    return false;
  }
  if (resp.m_header.m_nStatus != 0) return StatusFail(resp.m_header.m_nStatus, err, sErr);
  fi.tCre_s = UnixOf(resp.m_payload.m_creationTime);
  fi.tMod_s = UnixOf(resp.m_payload.m_lastWriteTime);
  // Same steps as in Open, so attributes look alike to callers whichever of the two methods
  // supplied them.
  uint32_t a = resp.m_payload.m_nFileAttributes & 0xFFFF;
  QzAttrWindowsToTav(a, true);
  fi.dwBitAttrs = a;
  return true;
}

// ---------------------------------------------------------------------------
// Folder listing

void TavCIFSFileService::ComposePageToken(uint16_t nSearchId, const Str& sLastName, Str& sToken) {
  // The token carries all that the next page needs, so the service keeps no listing state of its
  // own. Search ID 2049 with last name "a_b.txt" gives "2049_a_b.txt".
  sToken.Format("%u_%s", static_cast<unsigned>(nSearchId), sLastName.GetRawString());
}

bool TavCIFSFileService::DecomposePageToken(const Str& sToken, uint16_t& nSearchId,
                                            Str& sLastName) {
  // Splits at the first underscore. The number in front cannot contain one, so "2049_a_b.txt"
  // comes apart as 2049 and "a_b.txt" although the name has an underscore itself.
  const char* psz = strchr(sToken.GetRawString(), '_');
  if (!psz) return false;
  Str sNum(sToken.GetRawString(), static_cast<int>(psz - sToken.GetRawString()));
  nSearchId = static_cast<uint16_t>(atoi(sNum.GetRawString()));
  sLastName = Str(psz + 1);
  return true;
}

// Shared by the first and the following page requests, so that both ask for entries in the same
// form and the response parser meets one layout.
void TavCIFSFileService::SetCommonFindFields(TavCIFSFindFileAndFolderRequest& req) {
  req.m_nSearchCount = 0x500;
  req.m_nStorageType = 0;
  req.m_nFlags = 0;
  req.m_nSearchFlags = 6;
}

// Starts a listing and replaces the contents of entries. An empty sToken afterwards means the
// listing is complete; otherwise the token goes to ListDirNext. The descriptor stays nil, since
// the search is identified by the ID inside the token.
bool TavCIFSFileService::ListDirFirst(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                      const Str& sPath, TavSmbFileDescriptor& fd,
                                      std::vector<CFileInfo>& entries, Str& sToken,
                                      bool& bDfsRedirect, TavTermErr& err, Str& sErr) {
  fd.SetNil();
  entries.clear();
  sToken.Empty();
  bDfsRedirect = false;
  err = TavTErr_None;
  TavCIFSMessage<TavCIFSFindFileAndFolderRequest, SMB_COM_TRANSACTION2> req;
  TavCIFSMessage<TavCIFSFindFileAndFolderResponse, SMB_COM_TRANSACTION2> resp;
  if (!SetHeaderFields(proxy, nTreeId, req.m_header)) return Fail(err, sErr, "Zero in Tree ID");
  // The pattern names everything inside the folder: an empty path gives "\*" and "docs" gives
  // "\docs\*". The empty case is separate because InShare would otherwise add a second backslash.
  req.m_payload.m_sPath = sPath.IsEmpty() ? Str("\\*") : InShare(sPath) + "\\*";
  req.m_payload.m_nSubcommand = 1;
  req.m_payload.m_nSearchAttr = 0x17;
  SetCommonFindFields(req.m_payload);
  resp.m_payload.m_nSubcommand = 1;
  resp.m_payload.m_pProxy = &proxy;
  if (!proxy.SendReceive(&req, &resp, err, sErr)) {
    TavSmbPrefix(sErr, "(FIND_FIRST2): ");
    return false;
  }
  if (resp.m_header.m_nStatus != 0) return StatusFail(resp.m_header.m_nStatus, err, sErr);
  entries = std::move(resp.m_payload.m_entries);
  // A token is composed only while the server reports more entries; it joins the search ID with
  // the last name received.
  if (resp.m_payload.m_bNotEndOfSearch)
    ComposePageToken(resp.m_payload.m_nSearchID, resp.m_payload.m_sLastName, sToken);
  return true;
}

// Fetches one further page. Unlike ListDirFirst it appends to entries, so a caller can gather the
// whole listing in one vector. Call it again with sNextToken until that comes back empty.
bool TavCIFSFileService::ListDirNext(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                     const Str& sToken, TavSmbFileDescriptor&,
                                     std::vector<CFileInfo>& entries, Str& sNextToken,
                                     TavTermErr& err, Str& sErr) {
  sNextToken.Empty();
  err = TavTErr_None;
  uint16_t nSid = 0;
  Str sLast;
  // A token without an underscore is refused with its own error kind before anything is sent.
  if (!DecomposePageToken(sToken, nSid, sLast)) {
    err = kTavErrListingState;
    sErr.Format("bad page token '%s'", sToken.GetRawString());
    return false;
  }
  TavCIFSMessage<TavCIFSFindFileAndFolderRequest, SMB_COM_TRANSACTION2> req;
  TavCIFSMessage<TavCIFSFindFileAndFolderResponse, SMB_COM_TRANSACTION2> resp;
  if (!SetHeaderFields(proxy, nTreeId, req.m_header)) return Fail(err, sErr, "Zero in Tree ID");
  req.m_payload.m_nSubcommand = 2;
  // For subcommand 2 this field carries the search ID, where ListDirFirst puts the attribute
  // filter; the path field likewise carries the last name seen.
  req.m_payload.m_nSearchAttr = nSid;
  req.m_payload.m_sPath = sLast;
  SetCommonFindFields(req.m_payload);
  resp.m_payload.m_nSubcommand = 2;
  resp.m_payload.m_pProxy = &proxy;
  if (!proxy.SendReceive(&req, &resp, err, sErr)) {
    TavSmbPrefix(sErr, "(FIND_NEXT2): ");
    return false;
  }
  if (resp.m_header.m_nStatus != 0) return StatusFail(resp.m_header.m_nStatus, err, sErr);
  for (CFileInfo& fi : resp.m_payload.m_entries) entries.push_back(std::move(fi));
  // The next token is built with the ID from the incoming token, not with one from this reply: the
  // search stays the same from page to page and only the last name moves on.
  if (resp.m_payload.m_bNotEndOfSearch)
    ComposePageToken(nSid, resp.m_payload.m_sLastName, sNextToken);
  return true;
}

// ---------------------------------------------------------------------------
// Set information, rename, delete

bool TavCIFSFileService::SetFileLength(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                       const TavSmbFileDescriptor& fd, uint64_t nLength,
                                       TavTermErr& err, Str& sErr) {
  TavCIFSMessage<TavCIFSSetInfoRequest, SMB_COM_TRANSACTION2> req;
  TavCIFSMessage<TavCIFSSetInfoResponse, SMB_COM_TRANSACTION2> resp;
  if (!SetHeaderFields(proxy, nTreeId, req.m_header)) return Fail(err, sErr, "Zero in Tree ID");
  // The file is addressed by its open ID and not by path, so the caller must have opened it before
  // and closes it afterwards.
  req.m_payload.m_nFID = static_cast<uint16_t>(fd.Fid);
  req.m_payload.m_nLevelOfInterest = 260;
  // The new length is absolute, counted from the start of the file.
  req.m_payload.m_nEndOfFile = nLength;
  if (!proxy.SendReceive(&req, &resp, err, sErr)) {
    TavSmbPrefix(sErr, "(Set File Info): ");
    return false;
  }
  if (resp.m_header.m_nStatus != 0) return StatusFail(resp.m_header.m_nStatus, err, sErr);
  return true;
}

bool TavCIFSFileService::SetAttributes(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                       const TavSmbFileDescriptor& fd, bool bSetCreation,
                                       const _FILETIME& tCreation, bool bSetModification,
                                       const _FILETIME& tModification, bool bSetAttributes,
                                       uint32_t nAttributes, TavTermErr& err, Str& sErr) {
  TavCIFSMessage<TavCIFSSetInfoRequest, SMB_COM_TRANSACTION2> req;
  TavCIFSMessage<TavCIFSSetInfoResponse, SMB_COM_TRANSACTION2> resp;
  if (!SetHeaderFields(proxy, nTreeId, req.m_header)) return Fail(err, sErr, "Zero in Tree ID");
  TavCIFSSetInfoRequest& b = req.m_payload;
  b.m_nFID = static_cast<uint16_t>(fd.Fid);
  b.m_nLevelOfInterest = 1004;
  // Each flag lets one group of values into the request. Values whose flag is false are ignored,
  // and their fields keep what the request object starts with.
  if (bSetCreation) b.m_createTime = tCreation;
  // One modification time fills both the last-write and the change time.
  if (bSetModification) b.m_lastWriteTime = b.m_changeTime = tModification;
  if (bSetAttributes) b.m_nAttributes = nAttributes;
  if (!proxy.SendReceive(&req, &resp, err, sErr)) {
    TavSmbPrefix(sErr, "(Set File Info): ");
    return false;
  }
  if (resp.m_header.m_nStatus != 0) return StatusFail(resp.m_header.m_nStatus, err, sErr);
  return true;
}

bool TavCIFSFileService::Move(uint32_t nTreeId, TavSmbConnectionProxy& proxy, bool,
                              const Str& sFrom, const Str& sTo, bool& bDfsRedirect, TavTermErr& err,
                              Str& sErr) {
  bDfsRedirect = false;
  // Clears the way for the rename by deleting the target. The comparison ignores case because
  // "a.txt" and "A.TXT" may be the same file on the server, and a change of case alone would
  // otherwise delete the source.
  if (strcasecmp(sFrom.GetRawString(), sTo.GetRawString()) != 0) {
    bool bDfs = false;
    // A target that does not exist is the normal case, so NotFound lets the move go on; other
    // failures end it before the rename is sent.
    if (!Delete(nTreeId, proxy, false, sTo, bDfs, err, sErr) && err != TavTerr_NotFound) {
      TavSmbPrefix(sErr, "delete destination on move: ");
      return false;
    }
  }
  // Delete may have left NotFound in err, which would otherwise still stand there after a
  // successful rename.
  err = TavTErr_None;
  TavCIFSMessage<TavCIFSRenameRequest, SMB_COM_RENAME> req;
  TavCIFSMessage<TavCIFSRenameResponse, SMB_COM_RENAME> resp;
  if (!SetHeaderFields(proxy, nTreeId, req.m_header)) return Fail(err, sErr, "Zero in Tree ID");
  req.m_payload.m_nAttributes = 0x16;
  req.m_payload.m_sOldName = InShare(sFrom);
  req.m_payload.m_sNewName = InShare(sTo);
  if (!proxy.SendReceive(&req, &resp, err, sErr)) {
    TavSmbPrefix(sErr, "move: ");
    return false;
  }
  if (resp.m_header.m_nStatus != 0) return StatusFail(resp.m_header.m_nStatus, err, sErr);
  return true;
}

// Folders have a command of their own. A file is removed by opening it with special access and
// options and closing it again, with no other request in between, so the Close belongs to the
// deletion and its result is the method's result.
bool TavCIFSFileService::Delete(uint32_t nTreeId, TavSmbConnectionProxy& proxy, bool bFolder,
                                const Str& sPath, bool& bDfsRedirect, TavTermErr& err, Str& sErr) {
  bDfsRedirect = false;
  if (bFolder) return DelDirectory(nTreeId, proxy, sPath, err, sErr);
  TavSmbFileDescriptor fd;
  CFileInfo fi;
  // The numbers follow Open's parameters: access 0x10000, sharing 4, disposition 1, attributes 0,
  // options 0x1040. The 0x10000 after them falls on the parameter that Open ignores.
  if (!Open(nTreeId, proxy, sPath, 0x10000, 4, 1, 0, 0x1040, 0x10000, fd, fi, bDfsRedirect, err,
            sErr)) {
    TavSmbPrefix(sErr, "open to delete: ");
    return false;
  }
  return Close(nTreeId, proxy, fd, err, sErr);
}

// Works by path in one exchange, with no open or close around it. Delete calls it when bFolder is
// true.
bool TavCIFSFileService::DelDirectory(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                      const Str& sPath, TavTermErr& err, Str& sErr) {
  TavCIFSMessage<TavCIFSDelDirRequest, SMB_COM_DELETE_DIRECTORY> req;
  TavCIFSMessage<TavCIFSDelDirResponse, SMB_COM_DELETE_DIRECTORY> resp;
  if (!SetHeaderFields(proxy, nTreeId, req.m_header)) return Fail(err, sErr, "Zero in Tree ID");
  req.m_payload.m_sFolderPath = InShare(sPath);
  if (!proxy.SendReceive(&req, &resp, err, sErr)) return false;
  if (resp.m_header.m_nStatus != 0) return StatusFail(resp.m_header.m_nStatus, err, sErr);
  return true;
}

// Fails without contacting the server, as do SetOwnerACL, the reparse point methods and
// GetDFSTarget, so callers must be ready for a plain TavTErr_Failure.
bool TavCIFSFileService::GetOwnerACL(uint32_t, TavSmbConnectionProxy&, const TavSmbFileDescriptor&,
                                     std::vector<unsigned char>&, TavTermErr& err, Str& sErr) {
  return Fail(err, sErr, "not implemented in CIFS");
}

bool TavCIFSFileService::SetOwnerACL(uint32_t, TavSmbConnectionProxy&, const TavSmbFileDescriptor&,
                                     bool, bool, const std::vector<unsigned char>&, TavTermErr& err,
                                     Str& sErr) {
  return Fail(err, sErr, "not implemented in CIFS");
}

bool TavCIFSFileService::GetReparsePoint(uint32_t, TavSmbConnectionProxy&,
                                         const TavSmbFileDescriptor&, bool& bNotReparsePoint,
                                         uint32_t&, Str& sSubstitute, Str& sPrint, TavTermErr& err,
                                         Str& sErr) {
  sSubstitute.Empty();
  sPrint.Empty();
  // Stays false although the call fails, so the failure cannot be mistaken for the answer that the
  // file is no reparse point.
  bNotReparsePoint = false;
  return Fail(err, sErr, "GetReparsePoint: not implemented in CIFS");
}

bool TavCIFSFileService::SetReparsePoint(uint32_t, TavSmbConnectionProxy&,
                                         const TavSmbFileDescriptor&, uint32_t, const Str&,
                                         const Str&, TavTermErr& err, Str& sErr) {
  return Fail(err, sErr, "SetReparsePoint: not implemented in CIFS");
}

bool TavCIFSFileService::DeleteReparsePoint(uint32_t, TavSmbConnectionProxy&, const Str&, bool,
                                            bool& bDfsRedirect, TavTermErr& err, Str& sErr) {
  bDfsRedirect = false;
  return Fail(err, sErr, "DeleteReparsePoint: not implemented in CIFS");
}

bool TavCIFSFileService::GetDFSTarget(uint32_t, const Str&, TavSmbDFSReferral& referral,
                                      TavSmbConnectionProxy&, TavTermErr& err, Str& sErr) {
  // The referral is reset even though the call fails, so no target from an earlier lookup remains
  // in it.
  referral.Init();
  return Fail(err, sErr, "DFS support not implemented");
}

// ---------------------------------------------------------------------------
// Change notification

bool TavCIFSFileService::SendChangeNotify(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                          const TavSmbFileDescriptor& fd, uint32_t nFilter,
                                          TavTermErr& err, Str& sErr) {
  // Send half of a change watch on the open folder. One request is answered by one reply, so a
  // caller who wants to go on watching sends again after ReceiveChangeNotify.
  TavCIFSMessage<TavCIFSNtTransRequest, SMB_COM_NT_TRANSACT> req;
  if (!SetHeaderFields(proxy, nTreeId, req.m_header)) return Fail(err, sErr, "Zero in Tree ID");
  req.m_payload.m_nFunction = 4;
  req.m_payload.m_nFID = static_cast<uint16_t>(fd.Fid);
  req.m_payload.m_nCompletionFilter = nFilter;
  if (!proxy.SendRequest(&req, err, sErr)) {
    TavSmbPrefix(sErr, "(CIFS Send Change Notify): ");
    return false;
  }
  return true;
}

bool TavCIFSFileService::ReceiveChangeNotify(TavSmbConnectionProxy& proxy, int nTimeoutMs,
                                             TavSmbNotifyList& list, TavTermErr& err, Str& sErr) {
  TavCIFSMessage<TavCIFSNtTransResponse, SMB_COM_NT_TRANSACT> resp;
  // The list must be attached before the receive, because the reply's payload fills it while being
  // parsed.
  resp.m_payload.m_pList = &list;
  if (!proxy.ReceiveResponse(nTimeoutMs, true, &resp, err, sErr)) return false;
  uint32_t nStatus = resp.m_header.m_nStatus;
  // The server had more changes than it could report, so single entries are not available. The
  // separate error kind lets a caller tell this from a broken connection and list the folder
  // again.
  if (nStatus == kStatusNotifyEnumDir) {
    err = kTavErrNotifyOverflow;
    sErr = "server-side monitor overflow";
    return false;
  }
  // Pending is an interim status and not a refusal, so it counts as success too.
  if (nStatus == 0 || nStatus == kStatusPending) return true;
  return StatusFail(nStatus, err, sErr);
}

// ---------------------------------------------------------------------------
// Share listing over the srvsvc pipe

bool TavCIFSFileService::Bind(uint32_t nTreeId, TavSmbConnectionProxy& proxy, uint16_t nFid,
                              TavTermErr& err, Str& sErr) {
  // Sends the DCE/RPC bind as a write to the open pipe. The reply handled here merely confirms the
  // write; the server's answer to the bind waits in the pipe, and the caller has to read it before
  // sending a call.
  if (nFid == 0) return Fail(err, sErr, "Zero in File ID");
  err = TavTErr_None;
  TavCIFSMessage<TavCIFSBindRequest, SMB_COM_WRITE_ANDX> req;
  TavCIFSMessage<TavCIFSBindResponse, SMB_COM_WRITE_ANDX> resp;
  if (!SetHeaderFields(proxy, nTreeId, req.m_header)) return Fail(err, sErr, "Zero in Tree ID");
  TavCIFSBindRequest& b = req.m_payload;
  Str sGuidErr;
  // Names the srvsvc interface as the one to talk to; the second UUID below selects NDR as the
  // encoding of the call data. With their version numbers, 3 and 2, they form the single context
  // that is offered.
  if (!TavStrToGuid(u"4b324fc8-1670-01d3-1278-5a47bf6ee188", b.m_context.m_abstract.m_uuid,
                    sGuidErr)) {
    TAV_SOFTASSERT(!"srvsvc uuid");
    return Fail(err, sErr, "failed to convert SRVSVC UUID");
  }
  if (!TavStrToGuid(u"8a885d04-1ceb-11c9-9fe8-08002b104860", b.m_context.m_transfer.m_uuid,
                    sGuidErr)) {
    TAV_SOFTASSERT(!"ndr uuid");
    return Fail(err, sErr, "failed to convert NDR32 UUID");
  }
  b.m_context.m_abstract.m_nVersion = 3;
  b.m_context.m_transfer.m_nVersion = 2;
  b.m_nFID = nFid;
  b.m_nWriteMode = 8;
  b.m_nVersion = 5;
  b.m_nPacketType = 11;
  // First and last fragment bits together: the whole bind fits in one PDU. ShareEnumAll tests the
  // 0x02 bit in replies for the same purpose.
  b.m_nPacketFlags = 3;
  b.m_nDataRepresentation = 0x10;
  b.m_nCallID = 2;
  if (!proxy.SendReceive(&req, &resp, err, sErr)) return false;
  if (resp.m_header.m_nStatus != 0) return StatusFail(resp.m_header.m_nStatus, err, sErr);
  return true;
}

// One complete read on a file or pipe. nCount works both ways: it goes in as the room in pBuf and
// comes out as the number of bytes received, so a caller that loops must set it again before each
// call.
bool TavCIFSFileService::ReadAndX(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                  unsigned char* pBuf, uint16_t nFid, uint32_t& nCount,
                                  uint64_t nOffset, TavTermErr& err, Str& sErr) {
  if (nFid == 0) return Fail(err, sErr, "Zero in File ID");
  TavCIFSMessage<TavCIFSReadAndXRequest, SMB_COM_READ_ANDX> req;
  TavCIFSMessage<TavCIFSReadAndXResponse, SMB_COM_READ_ANDX> resp;
  if (!SetHeaderFields(proxy, nTreeId, req.m_header)) return Fail(err, sErr, "Zero in Tree ID");
  req.m_payload.m_nFID = nFid;
  req.m_payload.m_nDataLength = nCount;
  req.m_payload.m_nOffset = nOffset;
  resp.m_payload.m_pDest = pBuf;
  resp.m_payload.m_nCapacity = nCount;
  if (!proxy.SendReceive(&req, &resp, err, sErr)) {
    TavSmbPrefix(sErr, "(tree connect): ");
    return false;
  }
  // Taken over before the status is judged, so nCount changes even when the method then fails on
  // the status.
  nCount = resp.m_payload.m_nDataLength;
  uint32_t nStatus = resp.m_header.m_nStatus;
  // A message-mode pipe answers a partial read with a buffer overflow.
  if (nStatus != 0 && nStatus != kCIFSStatusBufferOverflow) return StatusFail(nStatus, err, sErr);
  return true;
}

// Sends the share enumeration call and puts its answer together. Two kinds of splitting are
// handled in turn: one PDU that did not fit into the first SMB reply, and an answer made of
// several PDUs. shares is assigned only after everything has been parsed.
bool TavCIFSFileService::ShareEnumAll(uint32_t nTreeId, TavSmbConnectionProxy& proxy, uint16_t nFid,
                                      std::vector<TavSmbShareDescriptor>& shares, TavTermErr& err,
                                      Str& sErr) {
  if (nFid == 0) return Fail(err, sErr, "Zero in File ID");
  TavCIFSMessage<TavCIFSShareEnumAllRequest, SMB_COM_TRANSACTION> req;
  TavCIFSMessage<TavCIFSShareEnumAllResponse, SMB_COM_TRANSACTION> resp;
  if (!SetHeaderFields(proxy, nTreeId, req.m_header)) return Fail(err, sErr, "Zero in Tree ID");
  req.m_payload.m_nFID = nFid;
  req.m_payload.m_packet.m_header.m_nFlags = 3;
  req.m_payload.m_packet.m_header.m_nCallId = 2;
  // The server is named in UNC form: two backslashes and then its NetBIOS name.
  req.m_payload.m_packet.m_payload.m_sServerUNC = "\\\\" + proxy.GetNBServerName();
  if (!proxy.SendReceive(&req, &resp, err, sErr)) {
    TavSmbPrefix(sErr, "(tree connect): ");
    return false;
  }
  uint32_t nStatus = resp.m_header.m_nStatus;
  std::vector<unsigned char>& data = resp.m_payload.m_data;
  // The reply holds just the beginning of the PDU. Its DCE/RPC header, which comes first, tells
  // the full length, and from that the missing part is worked out.
  if (nStatus == kCIFSStatusBufferOverflow) {
    TavDceRpcHeader h;
    unsigned long n = 0;
    if (!h.Read(data.data(), static_cast<unsigned long>(data.size()), n, err, sErr)) {
      TavSmbPrefix(sErr, "Bad fragmented DCE/RPC header: ");
      return false;
    }
    // More bytes than the PDU claims to have would make the subtraction below wrap around, since
    // it is unsigned.
    if (h.m_nFragLength < data.size()) {
      Str s;
      s.Format("bad fragmented DCE/RPC PDU (total len=%d, first len=%d)", h.m_nFragLength,
               static_cast<int>(data.size()));
      return Fail(err, sErr, s);
    }
    // A PDU of 4280 bytes with 1024 already here leaves 3256 to read. If nothing is missing, nRest
    // is 0 and the read is skipped.
    uint32_t nRest = h.m_nFragLength - static_cast<uint32_t>(data.size());
    std::vector<unsigned char> rest(nRest, 0);
    if (nRest && !ReadAndX(nTreeId, proxy, rest.data(), nFid, nRest, 0, err, sErr)) {
      TavSmbPrefix(sErr, "failed to read fragmented DCE/RPC PDU");
      return false;
    }
    data.insert(data.end(), rest.begin(), rest.end());
  } else if (nStatus != 0) {
    return StatusFail(nStatus, err, sErr);
  }
  TavDceRpcPacket<NetShareEnumAllResponse, DCERPC_RESPONSE> pdu;
  unsigned long n = 0;
  if (!pdu.Read(data.data(), static_cast<unsigned long>(data.size()), n, err, sErr)) return false;
  // An empty stub means that one PDU held the whole answer and its shares are already parsed.
  // Otherwise the stub holds the first fragment's raw bytes, to be joined with the rest.
  if (pdu.m_payload.m_stub.empty()) {
    shares = pdu.m_payload.m_shares;
    return true;
  }
  // A response of several DCE/RPC fragments: the further ones are read
  // from the pipe and their stubs joined behind the first.
  std::vector<unsigned char> stub = pdu.m_payload.m_stub;
  // Room for a fragment of 4280 bytes plus a 24-byte header, 4304 in all. The buffer is reused for
  // every fragment.
  const uint32_t nUnit = 4280 + 24;
  std::vector<unsigned char> buf(nUnit);
  for (int nFragments = 1;; ++nFragments) {
    // Bounds the loop against a server that does not mark a last fragment: 4096 further fragments
    // are read at most.
    if (nFragments > 4096) return Fail(err, sErr, "NetShareEnumAll: too many fragments");
    // Reset in every pass, because ReadAndX replaces it with the count it received.
    uint32_t nGot = nUnit;
    // The offset stays 0: a pipe has no position, and each read takes the next waiting bytes.
    if (!ReadAndX(nTreeId, proxy, buf.data(), nFid, nGot, 0, err, sErr)) {
      TavSmbPrefix(sErr, "NetShareEnumAll: re-assembly: ");
      return false;
    }
    TavDceRpcHeader h;
    if (!h.Read(buf.data(), nGot, n, err, sErr)) {
      TavSmbPrefix(sErr, "NetShareEnumAll: re-assembly: bad header: ");
      return false;
    }
    // The length must cover at least the header and at most what was read; the insert below relies
    // on both bounds for a valid range.
    if (h.m_nFragLength < 24 || h.m_nFragLength > nGot) {
      Str s;
      s.Format("NetShareEnumAll: re-assembly: bad frag_length (%d of %d bytes)", h.m_nFragLength,
               static_cast<int>(nGot));
      return Fail(err, sErr, s);
    }
    // Drops the 24-byte header and keeps the body: a fragment of 4280 bytes adds 4256. Bytes
    // behind the fragment's stated length are not taken.
    stub.insert(stub.end(), buf.begin() + 24, buf.begin() + h.m_nFragLength);
    if (h.m_nFlags & 0x02) break;
  }
  // The joined stub: its hint now covers every fragment's bytes.
  uint32_t nHint = static_cast<uint32_t>(stub.size() - 8);
  // Overwrites the first four bytes of the joined stub, which still hold the first fragment's
  // hint. For a stub of 10008 bytes the new hint is 10000, the 8 bytes at the front not being
  // counted.
  std::memcpy(stub.data(), &nHint, 4);
  // Parsed as the bare response and not as a packet, since the joined bytes have no DCE/RPC header
  // in front.
  NetShareEnumAllResponse whole;
  if (!whole.Read(stub.data(), static_cast<unsigned long>(stub.size()), n, err, sErr)) {
    TavSmbPrefix(sErr, "re-assembled PDU: ");
    return false;
  }
  shares = whole.m_shares;
  return true;
}

// Lists the server's shares in a fixed order: open the srvsvc pipe, bind, read the bind answer,
// enumerate, close. The tree must be connected to the share that offers the pipe. On failure
// shares stays empty, and sErr names the step that failed.
bool TavCIFSFileService::ListShares(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                    std::vector<TavSmbShareDescriptor>& shares, TavTermErr& err,
                                    Str& sErr) {
  shares.clear();
  TavSmbFileDescriptor fd;
  CFileInfo fi;
  bool bDfs = false;
  if (!Open(nTreeId, proxy, "srvsvc", 3, 3, 1, 0, 0, 65536, fd, fi, bDfs, err, sErr)) {
    TavSmbPrefix(sErr, "pipe create failed: ");
    return false;
  }
  // The pipe is closed again: a handle per listing would pile up on the
  // server until the tree is disconnected.
  struct Closer {
    TavCIFSFileService* svc;
    uint32_t nTree;
    TavSmbConnectionProxy& proxy;
    // References to the caller's proxy and to ListShares's local descriptor. The closer is
    // declared after fd, so it is destroyed before it and can still use it.
    TavSmbFileDescriptor& fd;
    ~Closer() {
      // Errors from the close go into locals, so they cannot overwrite the err and sErr of the
      // step that failed or spoil a success.
      TavTermErr e;
      Str s;
      // With no connection left there is nobody to send the close to, so it is left out.
      if (proxy.GetSharedConnection()) svc->Close(nTree, proxy, fd, e, s);
    }
  } closer{this, nTreeId, proxy, fd};
  uint16_t nFid = static_cast<uint16_t>(fd.Fid);
  if (!Bind(nTreeId, proxy, nFid, err, sErr)) {
    TavSmbPrefix(sErr, "DCE/RPC bind request failed: ");
    return false;
  }
  unsigned char ack[1024];
  uint32_t nAck = sizeof ack;
  // The bind answer must be taken out of the pipe before the enumeration; left there, it would be
  // the first thing the next read returns.
  if (!ReadAndX(nTreeId, proxy, ack, nFid, nAck, 0, err, sErr)) {
    TavSmbPrefix(sErr, "DCE/RPC bind response failed: ");
    return false;
  }
  // Collected in a local vector and copied over at the end, so the caller's list is not touched by
  // an enumeration that fails.
  std::vector<TavSmbShareDescriptor> found;
  if (!ShareEnumAll(nTreeId, proxy, nFid, found, err, sErr)) {
    TavSmbPrefix(sErr, "DCE/RPC get share enum failed failed: ");
    return false;
  }
  shares = found;
  return true;
}
