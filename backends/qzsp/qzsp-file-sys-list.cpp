// qzsp-file-sys-list.cpp: the listing verbs of the transfer-protocol file
// system ("IsFile", "IsFolder", "ListDir", "ListDirPaged", "ListDirEx")
// and the check-items record.
#include "backends/qzsp/qzsp-file-sys-internal.h"
#include "backends/qzsp/qzsp-file-sys.h"
#include "portable/formats/tav-tic.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-client.h"

using CStr = QzspFileSys::CStr;
using qzsp::IDec;

namespace {

// Writes the check-items record "[a<" names ">]" into `sOut`.
bool PutCheckItemToTic(CStr& sOut, const TAV::CTavList<CStr>& names, TavTermErr& err, CStr& sErr) {
  sOut.Empty();
  TavStrStream stream(sOut);
  if (!stream.Open(false, err, sErr)) return false;
  if (!stream.PutStr("[a<", err, sErr)) return false;
  for (__POSITION* pos = names.GetHeadPosition(); pos != nullptr;) {
    if (!PutTicCStringA(stream, names.GetNext(pos), err, sErr)) return false;
  }
  return stream.PutStr(">]", err, sErr) && stream.Close(err, sErr);
}

bool BuildListDirEx(TavHttpTxn& txn, int nFlags, int nMaxItems,
                    const TAV::CTavList<CStr>& checkItems, TavTermErr& err, CStr& sErr) {
  CStr sBody;
  if (!PutCheckItemToTic(sBody, checkItems, err, sErr)) return false;
  txn.m_sSendBodyStrA = sBody;
  txn.m_reqHeaders.SetOutHeader("single-file", "false");
  txn.m_reqHeaders.SetOutHeader("listdir-options", IDec(nFlags));
  txn.m_reqHeaders.SetOutHeader("Accept-Encoding", "gzip");
  txn.m_reqHeaders.SetOutHeader("max-items", IDec(nMaxItems));
  return true;
}

}  // namespace

bool QzspFileSys::IsFile(const CStr& sPath, bool& bIsFile, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->IsFile(sPath, bIsFile, err, sErr);
  TavHttpTxn txn;
  if (!FileApiTxn(txn, "IsFile", sPath, err, sErr)) return false;
  const CStr sValue = txn.GetRecvHeader("is-file");
  if (sValue.IsEmpty()) {
    sErr = "no 'is-file' header in server response";
    return false;
  }
  bIsFile = sValue == "True";
  return true;
}

bool QzspFileSys::IsFolder(const CStr& sPath, bool& bIsFolder, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->IsFolder(sPath, bIsFolder, err, sErr);
  TavHttpTxn txn;
  if (!FileApiTxn(txn, "IsFolder", sPath, err, sErr)) return false;
  const CStr sValue = txn.GetRecvHeader("is-folder");
  if (sValue.IsEmpty()) {
    err = TavTErr_Closing;
    sErr = "no 'is-folder' header in server response";
    return false;
  }
  bIsFolder = sValue == "True";
  return true;
}

bool QzspFileSys::ListDir(const CStr& sPath, bool bRecursive, TAV::CTavList<CFileInfo>& entries,
                          TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->ListDir(sPath, bRecursive, entries, err, sErr);
  if (GetBool(QzFsProp_PagedListing)) return ListDirViaPaged(sPath, bRecursive, entries, err, sErr);
  TavHttpTxn txn;
  txn.m_reqHeaders.SetOutHeader("single-file", "false");
  txn.m_reqHeaders.SetOutHeader("recursive", bRecursive ? "1" : "0");
  if (!FileApiTxn(txn, "ListDir", sPath, err, sErr)) return false;
  int64_t nCount = 0;
  return qzsp::ReadBodyList(txn.m_sRecvBodyStrA, entries, false, nCount, err, sErr);
}

bool QzspFileSys::ListDirPaged(const CStr& sPath, bool bRecursive, int nPageSize,
                               const CStr& sToken, TAV::CTavList<CFileInfo>& entries,
                               CStr& sNextToken, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS)
    return m_pLocalFS->ListDirPaged(sPath, bRecursive, nPageSize, sToken, entries, sNextToken, err,
                                    sErr);
  entries.RemoveAll();
  sNextToken.Empty();
  if (nPageSize < 1) {
    err = TavTErr_Failure;
    sErr.Format(" QzspFileSys::ListDirPaged: bad page size (%d)", nPageSize);
    return false;
  }
  TavHttpTxn txn;
  txn.m_reqHeaders.SetOutHeader("recursive", bRecursive ? "1" : "0");
  txn.m_reqHeaders.SetOutHeader("x-tav-page-size", IDec(nPageSize));
  if (!sToken.IsEmpty()) txn.m_reqHeaders.SetOutHeader("x-tav-page-token", QzEscapeUrlPC(sToken));
  if (!FileApiTxn(txn, "ListDirPaged", sPath, err, sErr)) return false;
  sNextToken = QzUnescapeUrl8(txn.GetRecvHeader("x-tav-next-page-token"));
  int64_t nAnnounced = 0;
  if (txn.GetRecvHeader("x-tav-list-size").IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "missing x-tav-list-size";
    return false;
  }
  if (!qzsp::ReplyInt64(txn, "x-tav-list-size", nAnnounced, err, sErr)) {
    err = TavTErr_Failure;
    sErr = "failed to parsex-tav-list-size: " + sErr;
    return false;
  }
  int64_t nCount = 0;
  if (!qzsp::ReadBodyList(txn.m_sRecvBodyStrA, entries, false, nCount, err, sErr)) return false;
  if (nCount != nAnnounced) {
    err = TavTErr_Failure;
    sErr.Format("list size mismatch (%lld in header, %lld items read)",
                static_cast<long long>(nAnnounced), static_cast<long long>(nCount));
    return false;
  }
  return true;
}

bool QzspFileSys::ListDirEx(const CStr& sPath, int nFlags, int nMaxItems,
                            const TAV::CTavList<CStr>& checkItems,
                            TAV::CTavList<CFileInfo>& entries, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS)
    return m_pLocalFS->ListDirEx(sPath, nFlags, nMaxItems, checkItems, entries, err, sErr);
  TavHttpTxn txn;
  if (!BuildListDirEx(txn, nFlags, nMaxItems, checkItems, err, sErr)) return false;
  if (!FileApiTxn(txn, "ListDirEx", sPath, err, sErr)) return false;
  int64_t nCount = 0;
  return qzsp::ReadBodyList(txn.m_sRecvBodyStrA, entries, true, nCount, err, sErr);
}

bool QzspFileSys::ListDirExReq(const CStr& sPath, int nFlags, int nMaxItems,
                               const TAV::CTavList<CStr>& checkItems, TavTermErr& err, CStr& sErr) {
  TavHttpTxn txn;
  if (!BuildListDirEx(txn, nFlags, nMaxItems, checkItems, err, sErr)) return false;
  return FileApiTxnReq(txn, "ListDirEx", sPath, err, sErr);
}

bool QzspFileSys::ListDirExResp(TAV::CTavList<CFileInfo>& entries, TavTermErr& err, CStr& sErr) {
  TavHttpTxn txn;
  if (!FileApiTxnResp(txn, err, sErr)) {
    QzAddTavErrCodeReason(txn, err, sErr);
    return false;
  }
  int64_t nCount = 0;
  return qzsp::ReadBodyList(txn.m_sRecvBodyStrA, entries, true, nCount, err, sErr);
}
