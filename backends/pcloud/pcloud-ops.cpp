// pcloud-ops.cpp: the pCloud file system's file operations
// (pcloud-file-sys.h): one API method each, items named by id through the
// cache store (and marked there afterwards) or by path without a cache
// (then polled until the server shows the change).
#include "backends/pcloud/pcloud-file-sys.h"

#include "portable/crypto/tav-random.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-helpers.h"
#include "portable/http/tav-http-recv-body.h"
#include "portable/sys/tav-time.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr TavErrType kLocalErr = static_cast<TavErrType>(6);
constexpr TavErrType kConnectivity = static_cast<TavErrType>(4);
constexpr TavErrType kNotFound = static_cast<TavErrType>(17);
constexpr TavErrType kEndOfFile = static_cast<TavErrType>(19);
// Stands in the place of a modification time in the nExpected argument of WaitObject and asks for
// the opposite: wait until the path is gone. A real time of 0xFFFFFFFF can therefore not be waited
// for.
constexpr uint32_t kWaitDeleted = 0xFFFFFFFF;
// Starts with "&", so it can only follow a target that already has its "?" and a first parameter,
// as in "/stat?path=..." or "/listfolder?path=...". An item field that is to be read from these
// two replies has to be named here as well.
constexpr char kFilterMeta[] =
    "&filtermeta=parentfolderid,fileid,folderid,name,size,isfolder,created,modified";

// Returns false in every case, so that a caller can set both error outputs and its own result in
// one expression.
bool Fail(TavErrType e, const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = e;
  sErr = sText;
  return false;
}

// Paths and names go into a query only through here: a raw "&" or "#" in a file name would
// otherwise end the parameter early.
CStr Enc(const CStr& s) { return QzEscapeUrlCanonic(s); }

CStr Num(long long n) {
  CStr s;
  s.Format("%lld", n);
  return s;
}

// The folder part ("/" when empty) and the last name of a server path.
void SplitPath(const CStr& sPath, CStr& sFolder, CStr& sName) {
  // "/Docs/a.txt" has its last slash at 5 and gives "/Docs" and "a.txt". "/a.txt" has it at 0,
  // where Left(0) would be empty, so the folder becomes "/". Without a slash the index is -1: the
  // folder is "/" and the whole text is the name. A trailing slash, as in "/Docs/", gives an empty
  // name.
  const int i = sPath.ReverseFind('/');
  sFolder = i > 0 ? sPath.Left(i) : CStr("/");
  sName = i >= 0 ? sPath.Right(sPath.GetLength() - i - 1) : sPath;
}

CStr FolderOf(const CStr& sPath) {
  CStr sFolder, sName;
  SplitPath(sPath, sFolder, sName);
  return sFolder;
}

CStr NameOf(const CStr& sPath) {
  CStr sFolder, sName;
  SplitPath(sPath, sFolder, sName);
  return sName;
}

void Request(TavHttpTxn& txn, const char* pszVerb, const CStr& sTarget) {
  // Empties the transaction first, so that nothing set for an earlier request goes out with this
  // one. Headers and body settings must therefore be added after this call, not before it.
  txn.Empty();
  txn.m_sMethodA = pszVerb;
  txn.m_sUriA = sTarget;
}

}  // namespace

// ---- cache-less helpers ----------------------------------------------------

bool pCloudFileSys::ListItemsCommon(const CStr& sQuery, TAV::CTavList<pCloudItem>& items,
                                    TavTermErr& err, CStr& sErr) {
  // The query has to bring its own "?", because the field filter is appended straight after it.
  // The reply record is built on the caller's list, so the parsed items arrive there without a
  // copying step here.
  TavHttpTxn txn;
  Request(txn, "GET", "/listfolder" + sQuery + kFilterMeta);
  pCloud_ListItems reply(items);
  return MakeRequestJson(0, txn, reply, err, sErr);
}

bool pCloudFileSys::GetItem(const CStr& sServerPath, pCloudItem& item, TavTermErr& err,
                            CStr& sErr) {
  TavHttpTxn txn;
  Request(txn, "GET", "/stat?path=" + Enc(sServerPath) + kFilterMeta);
  pCloud_GetItemInfo reply;
  if (!MakeRequestJson(0, txn, reply, err, sErr)) return false;
  // Copied only after success, so a failed request leaves the caller's item as it was.
  item = reply.m_item;
  return true;
}

// Polls GetInfo until the server shows the wanted state: kWaitDeleted waits for the path to be
// gone, 0 accepts whatever exists there, and another value must equal the modification time in
// seconds. With 1700000000, an object dated 1699999999 is still waited on.
bool pCloudFileSys::WaitObject(uint32_t nExpected, const CStr& sPath, TavTermErr& err, CStr& sErr) {
  m_waitBackoff.StartReq(60, m_pCallbacks);
  for (;;) {
    // Asked before each poll, so that a cancelled operation ends with the error set by the
    // callback instead of waiting on.
    if (m_pCallbacks && m_pCallbacks->cbShouldStop(err, sErr)) return false;
    CFileInfo info;
    // Errors of a single poll stay in these locals: while waiting for an object to appear, "not
    // found" is the expected answer and must not reach the caller.
    TavTermErr e;
    CStr s;
    const bool bFound = GetInfo(sPath, info, e, s);
    // A deletion is confirmed only by kNotFound. A lookup that failed for another reason says
    // nothing about the object, so polling goes on.
    if (nExpected == kWaitDeleted ? (!bFound && e == kNotFound)
                                  : (bFound && (nExpected == 0 || info.tMod_s == nExpected)))
      return true;
    // Wait paces the loop and also ends it: when it returns false, its error goes to the caller
    // and the object is marked as broken.
    if (!m_waitBackoff.Wait("WaitObject", sPath, err, sErr)) {
      m_bBroken = true;
      return false;
    }
  }
}

// ---- listing and information -----------------------------------------------

bool pCloudFileSys::ListDir(const CStr& sPath, bool, TAV::CTavList<CFileInfo>& entries,
                            TavTermErr& err, CStr& sErr) {
  // Cleared before any request, so a failing call does not leave the entries of an earlier
  // listing. The recursion flag has no name and no effect here: both values give the same result.
  entries.RemoveAll();
  const CStr sServer = GetServerPath(sPath);
  if (IsCacheLess()) {
    TAV::CTavList<pCloudItem> items;
    // The root may come as an empty server path, but the API needs a path value, so "/" is sent
    // for it.
    if (!ListItemsCommon("?path=" + Enc(sServer.IsEmpty() ? CStr("/") : sServer), items, err, sErr))
      return false;
    for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;) {
      CFileInfo info;
      items.GetNext(pos).ToFileInfo(info);
      entries.AddTail(info);
    }
    return true;
  }
  // The lock stays held from the lookup to the listing.
  pCloudCacheProxy proxy;
  bool bLocked = false;
  pCloudCacheStore& store = proxy.GetCacheStore(m_sAccountID, m_pCallbacks, bLocked, err, sErr);
  // The store may be used only when bLocked was set; the error outputs then already come from
  // GetCacheStore.
  if (!bLocked) return false;
  pCloudItem folder;
  // The true asks for the folder's children to be checked too, since they are what gets listed;
  // GetInfo passes false for a single item.
  if (!UpdateCacheIfItemChanged(sServer, true, folder, err, sErr)) return false;
  return store.ListItems(folder.m_nID, entries, err, sErr);
}

bool pCloudFileSys::GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  const CStr sServer = GetServerPath(sPath);
  pCloudItem item;
  // The root is answered locally as type 1 with id 0, without a request or a cache lookup. Success
  // for "/" therefore does not show that the server can be reached or that the token is valid.
  if (sServer.IsEmpty() || sServer == "/") {
    item.m_nType = 1;
    item.m_nID = 0;
    return item.ToFileInfo(info);
  }
  const bool bOk = IsCacheLess() ? GetItem(sServer, item, err, sErr)
                                 : UpdateCacheIfItemChanged(sServer, false, item, err, sErr);
  return bOk && item.ToFileInfo(info);
}

bool pCloudFileSys::GetFreeDiskSpace(const CStr&, int64_t& nFree, int64_t& nTotal, int64_t& nAvail,
                                     TavTermErr& err, CStr& sErr) {
  // The figures belong to the whole account, so the path is ignored. Free and available are the
  // same number: a quota of 10000000000 with 4000000000 used gives 6000000000 for both.
  TavHttpTxn txn;
  Request(txn, "GET", "/userinfo");
  pCloud_UserInfo reply;
  if (!MakeRequestJson(0, txn, reply, err, sErr)) return false;
  nAvail = nFree = reply.m_nQuota - reply.m_nUsedQuota;
  nTotal = reply.m_nQuota;
  return true;
}

// ---- namespace operations --------------------------------------------------

bool pCloudFileSys::CopyFileFs(const CStr& sFrom, const CStr& sTo, CFileInfo& info, TavTermErr& err,
                               CStr& sErr) {
  const CStr sSrc = GetServerPath(sFrom), sDst = GetServerPath(sTo);
  TavHttpTxn txn;
  pCloud_GetItemInfo reply;
  if (IsCacheLess()) {
    Request(txn, "POST", "/copyfile?path=" + Enc(sSrc) + "&topath=" + Enc(sDst));
    if (!MakeRequestJson(0, txn, reply, err, sErr)) return false;
    // The file information comes from the reply of the copy itself; the wait that follows only
    // makes sure that later lookups by path find the copy.
    reply.m_item.ToFileInfo(info);
    return WaitObject(0, sTo, err, sErr);
  }
  pCloudItem src, dst, folder;
  if (!UpdateCacheIfItemChanged(sSrc, false, src, err, sErr)) return false;
  // A missing destination is the normal case, so this lookup has its own error variables and a
  // failure just means tag 0.
  TavTermErr e;
  CStr s;
  // Remembers the tag of an item already at the destination. It has to be read before the copy is
  // sent, because MarkItemCommon is given it as the tag expected in the store from before the
  // change.
  const uint32_t nTag = UpdateCacheIfItemChanged(sDst, false, dst, e, s) ? dst.m_nDiffTag : 0;
  if (!UpdateCacheIfItemChanged(FolderOf(sDst), false, folder, err, sErr)) return false;
  // Sends the source's own times along, so that the copy is requested with the dates of the
  // original.
  Request(txn, "POST",
          "/copyfile?fileid=" + Num(src.m_nID) + "&tofolderid=" + Num(folder.m_nID) +
              "&toname=" + Enc(NameOf(sDst)) + "&mtime=" + Num(src.m_tModified) +
              "&ctime=" + Num(src.m_tCreated));
  if (!MakeRequestJson(0, txn, reply, err, sErr)) return false;
  reply.m_item.ToFileInfo(info);
  return MarkItemCommon(reply.m_item, nTag, true, err, sErr);
}

bool pCloudFileSys::DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  const CStr sServer = GetServerPath(sPath);
  TavHttpTxn txn;
  pCloud_GetItemInfo reply;
  if (IsCacheLess()) {
    Request(txn, "POST", "/deletefile?path=" + Enc(sServer));
    return MakeRequestJson(0, txn, reply, err, sErr) && WaitObject(kWaitDeleted, sPath, err, sErr);
  }
  pCloudItem item;
  if (!UpdateCacheIfItemChanged(sServer, false, item, err, sErr)) return false;
  Request(txn, "POST", "/deletefile?fileid=" + Num(item.m_nID));
  // The false tells MarkItemCommon that the item is gone; copies, uploads and new folders pass
  // true. The tag is the one seen by the lookup above, before the deletion.
  return MakeRequestJson(0, txn, reply, err, sErr) &&
         MarkItemCommon(reply.m_item, item.m_nDiffTag, false, err, sErr);
}

bool pCloudFileSys::MoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  const CStr sSrc = GetServerPath(sFrom), sDst = GetServerPath(sTo);
  TavHttpTxn txn;
  pCloud_GetItemInfo reply;
  if (IsCacheLess()) {
    Request(txn, "POST", "/renamefile?path=" + Enc(sSrc) + "&topath=" + Enc(sDst));
    return MakeRequestJson(0, txn, reply, err, sErr) && WaitObject(0, sTo, err, sErr);
  }
  pCloudItem src;
  if (!UpdateCacheIfItemChanged(sSrc, false, src, err, sErr)) return false;
  // A rename within one folder keeps the parent id already known from the source, which saves a
  // second lookup. For "/Docs/a.txt" to "/Docs/b.txt" both folder parts are "/Docs"; only a
  // differing folder is looked up.
  int64_t nFolder = src.m_nParentID;
  if (FolderOf(sSrc) != FolderOf(sDst)) {
    pCloudItem folder;
    if (!UpdateCacheIfItemChanged(FolderOf(sDst), false, folder, err, sErr)) return false;
    nFolder = folder.m_nID;
  }
  Request(txn, "POST",
          "/renamefile?fileid=" + Num(src.m_nID) + "&tofolderid=" + Num(nFolder) +
              "&toname=" + Enc(NameOf(sDst)));
  if (!MakeRequestJson(0, txn, reply, err, sErr)) return false;
  {
    // The proxy lives only in this block, so it is gone before MarkItemAsMoved starts its own work
    // on the cache.
    pCloudCacheProxy proxy;
    bool bLocked = false;
    pCloudCacheStore& store = proxy.GetCacheStore(m_sAccountID, m_pCallbacks, bLocked, err, sErr);
    if (!bLocked) return false;
    pCloudItem old;
    TavTermErr e;
    CStr s;
    // Drops the record of another file that held the destination path, as two ids would otherwise
    // share one path in the store. The id comparison spares the moved file itself, should the
    // store already show it there. Finding nothing is normal and leaves the caller's error alone;
    // only a failed removal ends the move.
    if (store.GetItemByPath(sDst, old, e, s) && old.m_nID != src.m_nID &&
        !store.DeleteItem(old, err, sErr))
      return false;
  }
  return MarkItemAsMoved(src, reply.m_item, src.m_nDiffTag, err, sErr);
}

bool pCloudFileSys::MoveFolder(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  const CStr sSrc = GetServerPath(sFrom), sDst = GetServerPath(sTo);
  TavHttpTxn txn;
  pCloud_GetItemInfo reply;
  if (IsCacheLess()) {
    Request(txn, "POST", "/renamefolder?path=" + Enc(sSrc) + "&topath=" + Enc(sDst));
    return MakeRequestJson(0, txn, reply, err, sErr) && WaitObject(0, sTo, err, sErr);
  }
  pCloudItem src;
  if (!UpdateCacheIfItemChanged(sSrc, false, src, err, sErr)) return false;
  CStr sTarget = "/renamefolder?folderid=" + Num(src.m_nID) + "&toname=" + Enc(NameOf(sDst));
  // The target folder is added only when the parent changes; a plain rename sends the folder's id
  // and new name alone.
  if (FolderOf(sSrc) != FolderOf(sDst)) {
    pCloudItem folder;
    if (!UpdateCacheIfItemChanged(FolderOf(sDst), false, folder, err, sErr)) return false;
    sTarget += "&tofolderid=" + Num(folder.m_nID);
  }
  Request(txn, "POST", sTarget);
  return MakeRequestJson(0, txn, reply, err, sErr) &&
         MarkItemAsMoved(src, reply.m_item, src.m_nDiffTag, err, sErr);
}

bool pCloudFileSys::MakeFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  const CStr sServer = GetServerPath(sPath);
  TavHttpTxn txn;
  pCloud_MakeFolder reply;
  if (IsCacheLess()) {
    Request(txn, "POST", "/createfolderifnotexists?path=" + Enc(sServer));
    if (!MakeRequestJson(0, txn, reply, err, sErr)) return false;
    // A folder that existed before counts as success and needs no wait, since nothing changed on
    // the server.
    return !reply.m_bCreated || WaitObject(0, sPath, err, sErr);
  }
  pCloudItem parent, existing;
  // The parent must already be known: making "/A/B/C" fails here when "/A/B" does not exist, as
  // missing levels are not created.
  if (!UpdateCacheIfItemChanged(FolderOf(sServer), false, parent, err, sErr)) return false;
  Request(
      txn, "POST",
      "/createfolderifnotexists?folderid=" + Num(parent.m_nID) + "&name=" + Enc(NameOf(sServer)));
  TavTermErr e;
  CStr s;
  // The lookup has to come before the request is sent, so that the tag describes the state before
  // the change. Its failure is expected for a new folder and gives 0.
  const uint32_t nTag =
      UpdateCacheIfItemChanged(sServer, false, existing, e, s) ? existing.m_nDiffTag : 0;
  if (!MakeRequestJson(0, txn, reply, err, sErr)) return false;
  // Without a creation there is no local change to mark in the cache.
  if (!reply.m_bCreated) return true;
  return MarkItemCommon(reply.m_item, nTag, true, err, sErr);
}

bool pCloudFileSys::DeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  const CStr sServer = GetServerPath(sPath);
  TavHttpTxn txn;
  pCloud_GetItemInfo reply;
  if (IsCacheLess()) {
    Request(txn, "POST", "/deletefolder?path=" + Enc(sServer));
    return MakeRequestJson(0, txn, reply, err, sErr) && WaitObject(kWaitDeleted, sPath, err, sErr);
  }
  pCloudItem item;
  // Passes true, unlike DeleteFile, so that the check of the cached folder covers its children as
  // well.
  if (!UpdateCacheIfItemChanged(sServer, true, item, err, sErr)) return false;
  Request(txn, "POST", "/deletefolder?folderid=" + Num(item.m_nID));
  return MakeRequestJson(0, txn, reply, err, sErr) &&
         MarkItemCommon(reply.m_item, item.m_nDiffTag, false, err, sErr);
}

// ---- transfers -------------------------------------------------------------

bool pCloudFileSys::OpenUpload(const CStr& sPath, const CFileInfo& info, TavTermErr& err,
                               CStr& sErr) {
  // A negative size counts as 0 and so takes the empty-file way below. Other sizes are announced
  // as the exact body length, which the UploadBuf calls then have to fill.
  const uint64_t nSize = info.size < 0 ? 0 : static_cast<uint64_t>(info.size);
  // The path stored here is also the sign of an open transfer: CloseUpload does nothing when it is
  // empty. That is why the failed lookup and failed requests below set it back to empty.
  m_BlockIo[QzBlockIo_WholeFile].Init(sPath, nSize);
  const CStr sServer = GetServerPath(sPath);
  CStr sFolder, sName, sMime, sMimeErr;
  SplitPath(sServer, sFolder, sName);
  if (!TavConvertExtensionToMimeType(sName, sMime, sMimeErr)) sMime = "application/octet-stream";
  CStr sWhere;
  if (IsCacheLess()) {
    sWhere = "&path=" + Enc(sFolder);
  } else {
    pCloudItem folder;
    if (!UpdateCacheIfItemChanged(sFolder, false, folder, err, sErr)) {
      m_BlockIo[QzBlockIo_WholeFile].Init(CStr(), 0);
      return false;
    }
    sWhere = "&folderid=" + Num(folder.m_nID);
  }
  const CStr sTimes = "?nopartial=1&mtime=" + Num(info.tMod_s) + "&ctime=" + Num(info.tCre_s);
  m_txn.Empty();
  // An empty boundary marks a PUT upload. One left from an earlier empty file would make
  // CloseUpload skip reading the server's reply.
  m_sUploadBoundaryA.Empty();
  // A file with content is sent in three steps over the member transaction: the request head here,
  // the body through UploadBuf, the reply in CloseUpload. No other use of m_txn may come between
  // them.
  if (nSize != 0) {
    m_txn.m_sMethodA = "PUT";
    m_txn.m_sUriA = "/uploadfile" + sTimes + "&filename=" + Enc(sName) + sWhere;
    m_txn.m_reqHeaders.SetOutHeader("Content-Type", sMime);
    m_txn.m_nReqBodyMode = TavBody_CallSeq;
    m_txn.m_nSendBodyLen = static_cast<int64_t>(nSize);
    pCloud_CheckRes reply;
    // With kReqNoJson no reply is read, because the server can answer only after the body; the
    // record is just a placeholder for the template.
    if (MakeRequestJson(kReqNoJson, m_txn, reply, err, sErr)) return true;
    m_BlockIo[QzBlockIo_WholeFile].Init(CStr(), 0);
    return false;
  }
  // An empty file is sent completely in this call, as a multipart form with one part, and its
  // reply is read here too. The boundary stays set afterwards to tell UploadBuf and CloseUpload
  // so.
  TavGenerateNonce("pCloud", m_sUploadBoundaryA);
  m_txn.m_sMethodA = "POST";
  m_txn.m_sUriA = "/uploadfile" + sTimes + sWhere;
  CStr sBody;
  sBody.Format("--%s\r\n", m_sUploadBoundaryA.GetRawString());
  sBody.AppendFormat("Content-Disposition: form-data; name=\"file\"; filename=\"%s\"\r\n",
                     sName.GetRawString());
  // The first line break ends the header line, the second is the blank line that closes the part's
  // headers, and the third belongs to the closing boundary. The content between them is thus
  // exactly zero bytes.
  sBody.AppendFormat("Content-Type: %s\r\n\r\n\r\n", sMime.GetRawString());
  sBody.AppendFormat("--%s--\r\n", m_sUploadBoundaryA.GetRawString());
  m_txn.m_sSendBodyStrA = sBody;
  m_txn.m_reqHeaders.SetOutHeader("Content-Type",
                                  "multipart/form-data; boundary=" + m_sUploadBoundaryA);
  TAV::CTavList<pCloudItem> items;
  pCloud_GetItems reply(items);
  if (!MakeRequestJson(0, m_txn, reply, err, sErr)) {
    m_BlockIo[QzBlockIo_WholeFile].Init(CStr(), 0);
    return false;
  }
  if (!IsCacheLess() && items.GetCount() > 0)
    return MarkItemCommon(items.GetHead(), 0, true, err, sErr);
  return true;
}

bool pCloudFileSys::UploadBuf(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) {
  // A set boundary means the empty file has already gone out whole, so no data may follow.
  TAV_SOFTASSERT(m_sUploadBoundaryA.IsEmpty());
  return QzInetFileSys::UploadBuf(pData, nCount, err, sErr);
}

bool pCloudFileSys::CloseUpload(bool bSuccess, TavTermErr& err, CStr& sErr) {
  const auto* pPair = m_BlockIo.Lookup(QzBlockIo_WholeFile);
  // Nothing is open, so there is nothing to finish; this makes a second call harmless.
  if (!pPair || pPair->m_value.m_sPath.IsEmpty()) return true;
  // Reset before the reply is read, so the upload counts as closed even when the server reports an
  // error.
  m_BlockIo[QzBlockIo_WholeFile].Init(CStr(), 0);
  bool bOk = true;
  // Only a PUT still has a reply waiting, and kReqRecvOnly fetches it without sending again. After
  // an empty file the reply was read in OpenUpload, and a successful close goes straight to the
  // clean-up.
  if (bSuccess && m_sUploadBoundaryA.IsEmpty()) {
    TAV::CTavList<pCloudItem> items;
    pCloud_GetItems reply(items);
    bOk = MakeRequestJson(kReqRecvOnly, m_txn, reply, err, sErr);
    if (bOk && !IsCacheLess() && items.GetCount() > 0)
      bOk = MarkItemCommon(items.GetHead(), 0, true, err, sErr);
  } else if (!bSuccess) {
    // A PUT whose body was not sent in full cannot carry another request.
    m_conn.Disconnect(true);
  }
  m_txn.Empty();
  m_conn.InitRequest();
  return bOk;
}

// Works in two requests: the API first names download hosts and a path for the file, then the
// content is requested from such a host over the auxiliary connection. DownloadBuf reads the body
// from there, so m_txn and m_aux must stay untouched until CloseDownload.
bool pCloudFileSys::OpenDownload(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  m_BlockIo[QzBlockIo_WholeFile].Init(sPath, info.size < 0 ? 0 : static_cast<uint64_t>(info.size));
  const CStr sServer = GetServerPath(sPath);
  TavHttpTxn txn;
  if (IsCacheLess()) {
    Request(txn, "GET", "/getfilelink?path=" + Enc(sServer));
  } else {
    pCloudItem item;
    if (!UpdateCacheIfItemChanged(sServer, false, item, err, sErr)) {
      m_BlockIo[QzBlockIo_WholeFile].Init(CStr(), 0);
      return false;
    }
    Request(txn, "GET", "/getfilelink?fileid=" + Num(item.m_nID));
  }
  pCloud_GetFileLinkInfo link;
  bool bOk = MakeRequestJson(0, txn, link, err, sErr);
  if (bOk) {
    bool bConnected = false;
    for (__POSITION* pos = link.m_hosts.GetHeadPosition(); pos != nullptr && !bConnected;) {
      if (ConnectAux(link.m_hosts.GetNext(pos), err, sErr) || err == kConnectivity)
        bConnected = true;
    }
    if (!bConnected) bOk = Fail(kLocalErr, "no download servers can be used", err, sErr);
  }
  if (bOk) {
    m_txn.Empty();
    m_txn.m_sMethodA = "GET";
    m_txn.m_sUriA = link.m_sPath;
    // Leaves the body unread, to be fetched piece by piece by DownloadBuf.
    m_txn.m_nRespBodyMode = TavBody_CallSeq;
    pCloud_CheckRes reply;
    bOk = MakeRequestJson(kReqAux | kReqNoJson, m_txn, reply, err, sErr) || err == kEndOfFile;
    // The length announced by the server replaces the caller's size, which may come from an older
    // listing: with 1000 expected and 1200 announced, CloseDownload requires 1200. A negative
    // length means none is known, and the caller's size stays.
    if (bOk && m_txn.m_nRespBodyLen >= 0) {
      m_BlockIo[QzBlockIo_WholeFile].m_nSize = static_cast<uint64_t>(m_txn.m_nRespBodyLen);
      info.size = m_txn.m_nRespBodyLen;
    }
  }
  if (!bOk) m_BlockIo[QzBlockIo_WholeFile].Init(CStr(), 0);
  return bOk;
}

bool pCloudFileSys::DownloadBuf(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                                CStr& sErr) {
  nRead = 0;
  if (!m_txn.RecvBodyBuf(m_aux, pBuf, nSize, nRead, err, sErr)) return false;
  // CloseDownload compares this position with the size to tell whether the body was read to its
  // end.
  m_BlockIo[QzBlockIo_WholeFile].m_nPosn += nRead;
  m_backoff.RefreshReq();
  // Each piece renews the time of last use, so that a long download does not make the connection
  // look idle to ConnectAux.
  m_tAuxLastUse = CTime::GetCurrentTime().GetTime();
  return true;
}

bool pCloudFileSys::CloseDownload(bool bSuccess, TavTermErr&, CStr&) {
  const auto* pPair = m_BlockIo.Lookup(QzBlockIo_WholeFile);
  if (!pPair || pPair->m_value.m_sPath.IsEmpty()) return true;
  // Must be worked out before Init, which overwrites the position and size of this same entry.
  const bool bAll = pPair->m_value.m_nPosn == pPair->m_value.m_nSize;
  m_BlockIo[QzBlockIo_WholeFile].Init(CStr(), 0);
  TavHttpRecvBodyClose(m_aux, m_txn);
  m_conn.InitRequest();
  // Unread bytes would be taken for the start of the next reply, so a connection is kept only
  // after a complete body. At position 800 of 1200 it is dropped, even if the caller reports
  // success.
  if (!bSuccess || !bAll) m_aux.Disconnect(true);
  return true;
}
