// dav-file-sys.cpp: the WebDAV file system's identity, connect and
// listings (dav-file-sys.h).
#include "backends/webdav/dav-file-sys.h"

#include "backends/webdav/dav-xml-parser.h"
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-client.h"

namespace {

using CStr = TAV::CStringT<char>;

// Sent as it stands by GetFreeDiskSpace, without passing through a format call.
constexpr char kQuotaQuery[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\">\t<D:prop>\t\t"
    "<D:resourcetype/>\t\t<D:quota-available-bytes/>\t\t<D:quota-used-bytes/>\t</D:prop>"
    "</D:propfind>";
// Shared by ListDir and GetInfo, so both ask the server for the same properties; one added here
// reaches both.
constexpr char kItemQuery[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\">\t<D:prop>\t\t"
    "<D:resourcetype/>\t\t<D:getlastmodified/>\t\t<D:getcontentlength/>\t</D:prop>"
    "</D:propfind>";

// A record the server reported an error for: neither file nor folder.
void Neutralise(CFileInfo& info) {
  // The name and the reported error stay untouched, so the entry still appears in the listing
  // under its name.
  info.bIsFile = false;
  info.bIsFolder = false;
  info.bIsLink = false;
  info.size = 0;
  info.nCkSumType = 0;
  info.sCheckSumA.Empty();
}

// One name of a folder's entry: not "." or "..", no "/" and no NUL.
bool IsEntryName(const CStr& sName) {
  // Only the whole names "." and ".." are refused; a name such as ".profile" passes. The loop runs
  // over the stored length, not up to a terminator, so that an embedded NUL is found.
  if (sName == CStr(".") || sName == CStr("..")) return false;
  for (int i = 0; i < sName.GetLength(); ++i) {
    if (sName[i] == '/' || sName[i] == '\0') return false;
  }
  return true;
}

}  // namespace

DavFileSysTavSock::DavFileSysTavSock() { DavFileSysTavSock::InitFS(true); }

DavFileSysTavSock::~DavFileSysTavSock() { DavFileSysTavSock::InitFS(false); }

// Runs from the constructor, the destructor and at the start of each ConnectFS, so a new field
// that describes the server needs its reset here. Quota starts as true and is corrected by the
// first GetFreeDiskSpace that gets a reply.
void DavFileSysTavSock::InitFS(bool bFromConstructor) {
  m_bHasQuota = true;
  m_bCanSetModTime = false;
  m_nIisVersion = 0;
  m_sDavHeader.Empty();
  m_sUploadLocation.Empty();
  QzInetFileSys::InitFS(bFromConstructor);
}

QzFileSys* DavFileSysTavSock::Clone() { return new DavFileSysTavSock(); }

bool DavFileSysTavSock::GetBool(eFsProps nProp) {
  switch (static_cast<int>(nProp)) {
    case 28:
    case 31:
    case 32:
    case 49:
    case 116:
    case 117:
    case 122:
    case 123:
    case 124:
    case 125:
    case 126:
    case 127:
    case 133:
    case 136:
      return true;
    // This property and 35 follow the instance's state, so their answers can change after a
    // connect or a quota query; the others are fixed.
    case 30:
      return m_bHasQuota;
    case 35:
      return m_bCanSetModTime;
    default:
      return false;
  }
}

QzFileSys::CStr DavFileSysTavSock::GetStr(eFsProps nProp) {
  switch (static_cast<int>(nProp)) {
    case 0:
      return "WebDAV";
    case 1:
      return "webdav://";
    case 2:
      return "webdavs://";
    case 4:
      return "fs_dav.svg";
    default:
      return CStr();
  }
}

int DavFileSysTavSock::GetInt(eFsProps nProp) {
  switch (static_cast<int>(nProp)) {
    case 110:
      return 20;
    case 112:
      return 443;
    case 113:
      return 80;
    case 119:
      return 255;
    default:
      return 0;
  }
}

// Leaves `m_bConnected` and the other fields alone, since another thread may be using them.
void DavFileSysTavSock::ForceStop(const CStr& sReason) { m_conn.DisconnectAbort(sReason); }

// The empty path becomes "/" before the last character is looked at, which keeps the index valid.
// With the slash requested, "/files/a" becomes "/files/a/", while "/files/a/" stays as it is.
QzFileSys::CStr DavFileSysTavSock::WirePath(const CStr& sPath, bool bTrailingSlash) {
  CStr s = QzEscapeUrlPC(GetServerPath(sPath));
  if (s.IsEmpty()) s = "/";
  if (bTrailingSlash && s[s.GetLength() - 1] != '/') s += "/";
  return s;
}

QzFileSys::CStr DavFileSysTavSock::DestinationUrl(const CStr& sPath) {
  return m_conn.GetCurrServer(true) + WirePath(sPath, false);
}

// Works on the raw "Server" text that the OPTIONS exchange left in `m_sServerDescrA` and replaces
// it with a prefixed form. Run it once per connect: a second run would put the prefix in front
// again.
void DavFileSysTavSock::ReadServerFacts() {
  // Kept aside because the "TavSocket/" test at the end needs the header without the prefix.
  const CStr sServerHeader = m_sServerDescrA;
  CStr sDescr = sServerHeader;
  sDescr.Trim();
  const int nIis = sDescr.Find("IIS/");
  if (nIis >= 0) {
    // Only one character is read: "IIS/8.5" gives 8. Any other character than 5 to 9, like the "1"
    // of "IIS/10.0", or a missing one gives 1, so that 0 keeps meaning "not IIS".
    const char ch = nIis + 4 < sDescr.GetLength() ? sDescr[nIis + 4] : '\0';
    m_nIisVersion = (ch >= '5' && ch <= '9') ? static_cast<uint32_t>(ch - '0') : 1;
    m_sServerDescrA = "IIS: " + sDescr;
  } else if (!sDescr.IsEmpty()) {
    m_sServerDescrA = "DAV: " + sDescr;
  }
  if (StrLeftEqNoCase(sServerHeader, CStr("TavSocket/"))) m_bCanSetModTime = true;
}

bool DavFileSysTavSock::ConnectFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks,
                                  TavTermErr& err, CStr& sErr) {
  // Clears what an earlier connection left, and therefore comes before the coordinates and
  // callbacks are stored.
  InitFS(false);
  m_Coords = coords;
  SetCallbacks(pCallbacks);
  TavHttpSetSendReceiveHook(&TavHttpSendReceive);
  CStr sRoot;
  if (!ParseUrlEtc(m_Coords.conn, "webdav", 80, "webdavs", 443, false, sRoot, err, sErr))
    return false;
  m_target.m_sClientCertA = m_Coords.conn.m_sPrivateKeyPath;
  if (!m_conn.ConnectHttp(m_target, pCallbacks, err, sErr)) return false;
  // A colon in the host means an IPv6 address, which needs brackets to keep its colons apart from
  // the port: "::1" with port 8080 ends as "[::1]:8080". Ports 80 and 443 are left out.
  m_sServerA = GetPrefix() + (m_target.m_sHostA.Find(':') >= 0 ? "[" + m_target.m_sHostA + "]"
                                                               : m_target.m_sHostA);
  if (m_target.m_nPort != 80 && m_target.m_nPort != 443)
    m_sServerA.AppendFormat(":%d", m_target.m_nPort);
  m_sRootDirA = sRoot;
  SetAllowReconnect(true);
  // DavRequest refuses to work while this is false, so it is set before OPTIONS is sent and taken
  // back below if no reply came.
  m_bConnected = true;
  m_nIisVersion = 0;
  // DavRequest stores the "Server" header only into an empty text; an old value would survive the
  // new connection.
  m_sServerDescrA.Empty();

  TavHttpTxn txn;
  txn.m_sMethodA = "OPTIONS";
  txn.m_sUriA = WirePath(CStr(), true);
  if (!DavRequest(txn, err, sErr)) {
    // Status 0 means that no HTTP reply arrived, which fails the connect. An HTTP refusal such as
    // 405 proves that a server is there, so it is logged and the connect goes on.
    if (txn.m_nStatus == 0) {
      m_bConnected = false;
      return false;
    }
    sErr = "WebDAV OPTIONS returns HTTP error: " + sErr;
    if (m_pCallbacks) m_pCallbacks->cbLog(2, sErr, nullptr);
    // DavRequest records this header only on success, so the refused case has to fetch it itself
    // for ReadServerFacts.
    if (m_sServerDescrA.IsEmpty()) m_sServerDescrA = txn.GetRecvHeader("server");
  } else if (m_sDavHeader.IsEmpty()) {
    if (m_pCallbacks)
      m_pCallbacks->cbLog(
          2, "Path does not return WebDAV header, may be not WebDAV: " + txn.m_sUriA, nullptr);
  }
  ReadServerFacts();
  // A tolerated OPTIONS failure left its error in these variables; a successful return must not
  // carry it.
  err = TavTErr_None;
  sErr.Empty();
  return true;
}

// The caller supplies a fresh transaction and reads the reply body and the status from it
// afterwards.
bool DavFileSysTavSock::Propfind(const CStr& sPath, bool bSlash, const char* pszDepth,
                                 const char* pszBody, TavHttpTxn& txn, TavTermErr& err,
                                 CStr& sErr) {
  txn.m_sMethodA = "PROPFIND";
  txn.m_sUriA = WirePath(sPath, bSlash);
  txn.m_reqHeaders.SetOutHeader("Depth", pszDepth);
  txn.m_sSendBodyStrA = pszBody;
  return DavRequestXml(txn, err, sErr);
}

// The path argument is ignored; the question always goes to the root of the connection.
bool DavFileSysTavSock::GetFreeDiskSpace(const CStr&, int64_t& nFree, int64_t& nTotal,
                                         int64_t& nAvail, TavTermErr& err, CStr& sErr) {
  nFree = nTotal = nAvail = 0;
  TavHttpTxn txn;
  if (!Propfind(CStr(), true, "0", kQuotaQuery, txn, err, sErr)) return false;
  // Cleared only once a reply is there: a failed request leaves the property as it was, while a
  // reply that cannot be parsed or has no quota leaves it false.
  m_bHasQuota = false;
  CDavXmlParser parser;
  TAV::CTavList<CFileInfo> items;
  if (!parser.ParseResponse(txn.m_sRecvBodyStrA, items, false, err, sErr)) return false;
  int64_t nAvailable = 0, nUsed = 0;
  if (!parser.GetSpace(nAvailable, nUsed)) {
    // An empty text with a false result tells the caller that there is no quota, as opposed to an
    // error.
    sErr.Empty();
    return false;
  }
  m_bHasQuota = true;
  // With 300 bytes available and 200 used, `nFree` and `nTotal` become 300 and `nAvail` 500.
  nFree = nAvailable;
  nTotal = nAvailable;
  nAvail = nAvailable + nUsed;
  return true;
}

// Works in two passes: the first finds the shared prefix, the second cuts it off while moving
// records over. The names "/d", "/d/a" and "/d/b" share "/d", which leaves an empty rest, dropped
// as the folder itself, and the entries "a" and "b". A single record is its own prefix, so the
// result is an empty folder.
bool QzDavEntriesOfFolder(TAV::CTavList<CFileInfo>& items, TAV::CTavList<CFileInfo>& entries,
                          TavTermErr& err, CStr& sErr) {
  entries.RemoveAll();
  // The longest prefix shared by every name: the folder's own path when
  // the reply names the folder among its entries.
  CStr sPrefix;
  bool bFirst = true;
  for (__POSITION* pos = items.GetHeadPosition(); pos;) {
    const CStr& sName = items.GetNext(pos).sNameA;
    if (bFirst) {
      sPrefix = sName;
      bFirst = false;
      continue;
    }
    // The prefix can only shrink from one name to the next, so one pass over the list is enough.
    int n = 0;
    while (n < sPrefix.GetLength() && n < sName.GetLength() && sPrefix[n] == sName[n]) ++n;
    sPrefix = sPrefix.Left(n);
  }
  // Without a record for the folder, "/d/a" and "/d/b" share "/d/"; the cut gives "/d", so the
  // slash is removed in one place, below.
  if (!sPrefix.IsEmpty() && sPrefix[sPrefix.GetLength() - 1] == '/')
    sPrefix = sPrefix.Left(sPrefix.GetLength() - 1);
  while (!items.IsEmpty()) {
    CFileInfo info = items.RemoveHead();
    CStr sRest;
    if (!StrLeftEqNoCaseRem(info.sNameA, sPrefix, sRest)) {
      err = TavTErr_Closing;
      sErr = "Listed URL " + info.sNameA + " does not start with shorter URL " + sPrefix;
      entries.RemoveAll();
      return false;
    }
    if (sRest.IsEmpty()) continue;
    if (sRest[0] == '/') sRest = sRest.Mid(1);
    // The callers join an entry's name to the folder's path (and copy it
    // to local disks): a name that would climb out of the folder or reach
    // below it is refused, whatever the server meant by it.
    if (!IsEntryName(sRest)) {
      err = TavTErr_Closing;
      sErr = "Listed URL " + info.sNameA + " is not an entry of " + sPrefix;
      entries.RemoveAll();
      return false;
    }
    info.sNameA = sRest;
    if (!info.rc) Neutralise(info);
    entries.AddTail(info);
  }
  return true;
}

// The recursion flag is ignored: each call lists one level.
bool DavFileSysTavSock::ListDir(const CStr& sPath, bool, TAV::CTavList<CFileInfo>& entries,
                                TavTermErr& err, CStr& sErr) {
  entries.RemoveAll();
  TavHttpTxn txn;
  if (!Propfind(sPath, true, "1", kItemQuery, txn, err, sErr)) return false;
  // A stop asked for during the transfer takes effect here, before a possibly long reply is
  // parsed.
  if (m_pCallbacks && m_pCallbacks->cbShouldStop(err, sErr)) return false;
  CDavXmlParser parser;
  TAV::CTavList<CFileInfo> items;
  if (!parser.ParseResponse(txn.m_sRecvBodyStrA, items, true, err, sErr)) return false;
  return QzDavEntriesOfFolder(items, entries, err, sErr);
}

// `info` is read as well as written: its kind flags decide on the trailing slash and its name on
// the check for several records, so callers should set them beforehand.
bool DavFileSysTavSock::GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  if (GetServerPath(sPath).IsEmpty()) {
    info.SetFolder();
    info.nCkSumType = 0;
    info.sCheckSumA.Empty();
    if (m_bHasQuota) info.dwAbilities = 4;
    return true;
  }
  TavHttpTxn txn;
  if (!Propfind(sPath, info.bIsFolder || info.bIsLink, "0", kItemQuery, txn, err, sErr)) {
    // Gives callers one error kind for a missing item, whichever of the two statuses the server
    // chose.
    if (txn.m_nStatus == 404 || txn.m_nStatus == 409) err = TavTerr_NotFound;
    return false;
  }
  // An empty body is not an XML document, so it is sorted out as "not found" before the parser
  // sees it.
  CStr sBody = txn.m_sRecvBodyStrA;
  sBody.Trim();
  if (sBody.IsEmpty()) {
    err = TavTerr_NotFound;
    sErr = "Not Found in the List";
    return false;
  }
  CDavXmlParser parser;
  TAV::CTavList<CFileInfo> items;
  if (!parser.ParseResponse(txn.m_sRecvBodyStrA, items, true, err, sErr)) return false;
  if (items.IsEmpty()) {
    err = TavTerr_NotFound;
    sErr = "Not Found in the List";
    return false;
  }
  // Several records are refused only when the caller gave a name; with an empty name the first
  // record is taken.
  if (items.GetCount() > 1 && !info.sNameA.IsEmpty()) {
    err = TavTErr_Closing;
    sErr = "GetInfo of folder returns wrong object " + info.sNameA;
    return false;
  }
  // Replaces the whole record, flags and name included, so the tests on the caller's values must
  // stay above. This also happens when the item turns out to carry an error.
  info = items.GetHead();
  if (!info.rc) {
    err = TavTErr_Closing;
    sErr = "server item error: " + info.sErr;
    return false;
  }
  return true;
}

// The second answer is returned as it stands, success or failure; there is no third try.
bool DavFileSysTavSock::IsFolder(const CStr& sPath, bool& bIsFolder, TavTermErr& err, CStr& sErr) {
  if (QzFileSys::IsFolder(sPath, bIsFolder, err, sErr)) return true;
  return QzFileSys::IsFolder(sPath, bIsFolder, err, sErr);
}
