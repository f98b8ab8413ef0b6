// dav-file-sys-ops.cpp: the WebDAV file system's namespace operations and
// whole-file transfers (dav-file-sys.h).
#include "backends/webdav/dav-file-sys.h"

#include "portable/core/tav-string-util.h"
#include "portable/http/tav-http-helpers.h"
#include "portable/http/tav-http-recv-resp.h"
#include "portable/sys/tav-time-convert.h"

namespace {

using CStr = TAV::CStringT<char>;

// SetFileModTime passes this text to Format, so its single %s takes the date, and any other
// percent sign added here would be read as a conversion too.
constexpr char kPropertyUpdate[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:propertyupdate xmlns:D=\"DAV:\" "
    "xmlns:MS=\"urn:schemas-microsoft-com\">\t<D:set>\t\t<D:prop>\t\t\t<D:getlastmodified>%s"
    "</D:getlastmodified>\t\t</D:prop>\t</D:set></D:propertyupdate>";

// Refusals of a MOVE or COPY that an existing target may have caused.
bool TargetMayBlock(int nStatus, bool b412Too) {
  // A true answer leads MoveOrCopy to delete the target and send again, so a status belongs here
  // only if removing the target can help. A 404, for example, falls to the default and leaves the
  // target alone.
  switch (nStatus) {
    case 400:
    case 403:
    case 405:
    case 409:
    case 500:
    case 502:
      return true;
    // MoveFile passes true for this case and CopyFileFs passes false, so a COPY answered with 412
    // is reported without touching the target.
    case 412:
      return b412Too;
    default:
      return false;
  }
}

}  // namespace

// The target goes into the request unchanged, so callers must pass it already encoded by WirePath.
// The transaction is local: callers learn of a failure through `err` and `sErr`, not through the
// HTTP status.
bool DavFileSysTavSock::SimpleRequest(const char* pszVerb, const CStr& sTarget, TavTermErr& err,
                                      CStr& sErr) {
  TavHttpTxn txn;
  txn.m_sMethodA = pszVerb;
  txn.m_sUriA = sTarget;
  return DavRequest(txn, err, sErr);
}

bool DavFileSysTavSock::DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  return SimpleRequest("DELETE", WirePath(sPath, false), err, sErr);
}

// Differs from DeleteFile only in the trailing slash, which addresses the collection; the server
// removes what is below it, so no walk over the entries is made here.
bool DavFileSysTavSock::DeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  return SimpleRequest("DELETE", WirePath(sPath, true), err, sErr);
}

bool DavFileSysTavSock::MakeFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  return SimpleRequest("MKCOL", WirePath(sPath, true), err, sErr);
}

// Sends the request, and if the refusal may come from an existing target, deletes that target and
// sends once more. A MOVE answered with 405 thus becomes MOVE, DELETE, MOVE, while one answered
// with 404 returns at once.
bool DavFileSysTavSock::MoveOrCopy(const char* pszVerb, const CStr& sFrom, const CStr& sTo,
                                   bool bRetry412, TavTermErr& err, CStr& sErr) {
  TavHttpTxn txn;
  txn.m_sMethodA = pszVerb;
  txn.m_sUriA = WirePath(sFrom, false);
  txn.m_reqHeaders.SetOutHeader("Destination", DestinationUrl(sTo));
  txn.m_reqHeaders.SetOutHeader("Overwrite", "T");
  // Copied before the first send, because DavRequest fills the transaction with the reply and may
  // add a one-time password header. The repeat starts without either.
  const TavHttpTxn request = txn;
  if (DavRequest(txn, err, sErr)) return true;
  if (!TargetMayBlock(txn.m_nStatus, bRetry412)) return false;
  // The DELETE gets its own error variables, so that `err` still holds the reason of the first
  // refusal when the deletion fails as well.
  TavTermErr errDelete;
  CStr sDeleteErr;
  if (!DeleteFile(sTo, errDelete, sDeleteErr)) {
    // MoveFile searches for this exact wording, so the two texts must change together.
    sErr += "; And cannot delete: " + sDeleteErr;
    return false;
  }
  txn = request;
  return DavRequest(txn, err, sErr);
}

bool DavFileSysTavSock::MoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  if (MoveOrCopy("MOVE", sFrom, sTo, true, err, sErr)) return true;
  // A message that already tells of the failed deletion is passed on as it is; others get the verb
  // in front.
  if (sErr.Find("; And cannot delete: ") < 0) sErr = "Cannot MOVE: " + sErr;
  return false;
}

bool DavFileSysTavSock::CopyFileFs(const CStr& sFrom, const CStr& sTo, CFileInfo&, TavTermErr& err,
                                   CStr& sErr) {
  return MoveOrCopy("COPY", sFrom, sTo, false, err, sErr);
}

// Unlike MoveFile, this never deletes the target: a refusal caused by an existing folder is
// reported to the caller.
bool DavFileSysTavSock::MoveFolder(const CStr& sFrom, const CStr& sTo, TavTermErr& err,
                                   CStr& sErr) {
  TavHttpTxn txn;
  txn.m_sMethodA = "MOVE";
  txn.m_sUriA = WirePath(sFrom, false);
  txn.m_reqHeaders.SetOutHeader("Destination", DestinationUrl(sTo));
  txn.m_reqHeaders.SetOutHeader("Depth", "infinity");
  if (DavRequest(txn, err, sErr)) return true;
  // Lower case makes the search below independent of how the server spells its name.
  CStr sServer = txn.GetRecvHeader("server");
  sServer.MakeLower();
  if (txn.m_nStatus == 400 && sServer.Find("nginx") >= 0) {
    // nginx wants the trailing slash of a collection on both names.
    TavHttpTxn again;
    // A fresh transaction keeps the status and headers of the refused attempt out of the repeat.
    // DestinationUrl adds no trailing slash, so it is appended by hand, turning a destination
    // ending in "/b" into one ending in "/b/".
    again.m_sMethodA = "MOVE";
    again.m_sUriA = WirePath(sFrom, true);
    again.m_reqHeaders.SetOutHeader("Destination", DestinationUrl(sTo) + "/");
    again.m_reqHeaders.SetOutHeader("Depth", "infinity");
    if (DavRequest(again, err, sErr)) return true;
    sErr = "Cannot MOVE (RFC 4918): " + sErr;
    return false;
  }
  sErr = "Cannot MOVE: " + sErr;
  return false;
}

bool DavFileSysTavSock::SetFileModTime(const CStr& sPath, uint32_t tMod, uint32_t, TavTermErr& err,
                                       CStr& sErr) {
  // ReadServerFacts sets this flag while connecting, so before a connect the answer is also a
  // refusal.
  if (!m_bCanSetModTime) {
    sErr = "SetFileModTime not available in DAV, use File Copy instead";
    return false;
  }
  CStr sTime;
  if (!QzUnixTimeToInetTime(tMod, sTime, sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  TavHttpTxn txn;
  txn.m_sMethodA = "PROPPATCH";
  txn.m_sUriA = WirePath(sPath, false);
  txn.m_sSendBodyStrA.Format(kPropertyUpdate, static_cast<const char*>(sTime));
  return DavRequestXml(txn, err, sErr);
}

// Starts a PUT that outlives this call: the transaction and the block record are members because
// the body follows in later calls. CloseUpload must end it.
bool DavFileSysTavSock::OpenUpload(const CStr& sPath, const CFileInfo& info, TavTermErr& err,
                                   CStr& sErr) {
  // A negative size counts as 0 both here and in the announced body length, so the check in
  // CloseUpload compares against the number the server was told.
  m_BlockIo[QzBlockIo_WholeFile].Init(sPath, info.size < 0 ? 0 : static_cast<uint64_t>(info.size));
  m_txn.Empty();
  m_txn.m_sMethodA = "PUT";
  m_txn.m_sUriA = WirePath(sPath, false);
  m_txn.m_nReqBodyMode = TavBody_CallSeq;
  m_txn.m_nSendBodyLen = info.size < 0 ? 0 : info.size;
  CStr sType, sTypeErr;
  if (!TavConvertExtensionToMimeType(sPath, sType, sTypeErr)) sType = "application/octet-stream";
  m_txn.m_reqHeaders.SetOutHeader("Content-Type", sType);
  if (DavRequest(m_txn, err, sErr)) return true;
  // An empty path marks the slot as unused, which lets CloseUpload return at once after a failed
  // open.
  m_BlockIo[QzBlockIo_WholeFile].Init(CStr(), 0);
  return false;
}

bool DavFileSysTavSock::CloseUpload(bool bSuccess, TavTermErr& err, CStr& sErr) {
  const auto* pPair = m_BlockIo.Lookup(QzBlockIo_WholeFile);
  if (!pPair || pPair->m_value.m_sPath.IsEmpty()) return true;
  // Both numbers are read before the slot is cleared. Clearing it ahead of the outcome makes a
  // second CloseUpload a harmless no-op, even after an error.
  const uint64_t nSent = pPair->m_value.m_nPosn;
  const uint64_t nDeclared = pPair->m_value.m_nSize;
  m_BlockIo[QzBlockIo_WholeFile].Init(CStr(), 0);
  if (bSuccess) {
    if (nSent != nDeclared) {
      // With 1000 bytes announced and 900 sent, the server still waits for 100, and a next request
      // on this connection would be taken for body data. Hence the connection is dropped.
      m_conn.Disconnect(true);
      m_txn.Empty();
      err = TavTErr_Failure;
      sErr.Format("DAV upload: actual uploaded=%lld, expected uploaded=%lld, wrong upload",
                  static_cast<long long>(nSent), static_cast<long long>(nDeclared));
      return false;
    }
    if (!TavHttpRecvHeaderSmallBody(m_conn, m_txn, err, sErr)) {
      m_txn.Empty();
      return false;
    }
  } else {
    m_conn.Disconnect(true);
  }
  // Must be read before the transaction is emptied.
  m_sUploadLocation = m_txn.GetRecvHeader("location");
  m_txn.Empty();
  return true;
}

bool DavFileSysTavSock::OpenDownload(const CStr& sPath, CFileInfo& info, TavTermErr& err,
                                     CStr& sErr) {
  m_BlockIo[QzBlockIo_WholeFile].Init(sPath, info.size < 0 ? 0 : static_cast<uint64_t>(info.size));
  m_txn.Empty();
  m_txn.m_sMethodA = "GET";
  m_txn.m_sUriA = WirePath(sPath, false);
  m_txn.m_nRespBodyMode = TavBody_CallSeq;
  m_txn.m_reqHeaders.SetOutHeader("Translate", "F");
  if (DavRequest(m_txn, err, sErr)) {
    // A negative length means the reply announced none, and the caller's expected size stays. If
    // the caller expected 500 and the reply says 700, both the slot and `info` become 700.
    if (m_txn.m_nRespBodyLen >= 0) {
      m_BlockIo[QzBlockIo_WholeFile].m_nSize = static_cast<uint64_t>(m_txn.m_nRespBodyLen);
      info.size = m_txn.m_nRespBodyLen;
    }
    return true;
  }
  m_BlockIo[QzBlockIo_WholeFile].Init(CStr(), 0);
  return false;
}
