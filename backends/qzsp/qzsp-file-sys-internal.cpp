// qzsp-file-sys-internal.cpp: number texts and the reply-body readers the
// transfer-protocol file system's units share.
#include "backends/qzsp/qzsp-file-sys-internal.h"

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-info-ex.h"

namespace qzsp {

CStr UDec(uint64_t n) {
  CStr s;
  s.Format("%llu", static_cast<unsigned long long>(n));
  return s;
}

CStr IDec(int64_t n) {
  CStr s;
  s.Format("%lld", static_cast<long long>(n));
  return s;
}

bool ReadBodyRecords(const CStr& sBody, std::initializer_list<CFileInfo*> records,
                     const char* pszLabel, TavTermErr& err, CStr& sErr) {
  CStr sData = sBody;
  TavStrStream stream(sData);
  if (!stream.Open(true, err, sErr)) return false;
  for (CFileInfo* pInfo : records) {
    if (pInfo == nullptr) continue;
    if (!pInfo->GetTic(stream, err, sErr)) {
      sErr = pszLabel + sErr;
      return false;
    }
  }
  return true;
}

bool ReadBodyList(const CStr& sBody, TAV::CTavList<CFileInfo>& entries, bool bExtended,
                  int64_t& nCount, TavTermErr& err, CStr& sErr) {
  nCount = 0;
  CStr sData = sBody;
  TavStrStream stream(sData);
  if (!stream.Open(true, err, sErr)) return false;
  while (!stream.IsEof()) {
    if (bExtended) {
      CFileInfoExStump stump;
      if (!stump.GetTic(stream, err, sErr)) return false;
      entries.AddTail(stump.m_info);
    } else {
      CFileInfo info;
      if (!info.GetTic(stream, err, sErr)) return false;
      entries.AddTail(info);
    }
    nCount++;
  }
  return true;
}

namespace {

bool Missing(const TavHttpTxn& txn, const char* pszName, CStr& sValue, TavTermErr& err,
             CStr& sErr) {
  sValue = txn.GetRecvHeader(pszName);
  if (!sValue.IsEmpty()) return false;
  err = TavTErr_Closing;
  sErr = CStr("field '") + pszName + "' is missing in response";
  return true;
}

}  // namespace

bool ReplyInt64(const TavHttpTxn& txn, const char* pszName, int64_t& nOut, TavTermErr& err,
                CStr& sErr) {
  CStr sValue;
  if (Missing(txn, pszName, sValue, err, sErr)) return false;
  long long n = 0;
  if (!QzParseInt64(sValue, txn.m_sApiVerbA + ": " + pszName, n, err, sErr)) return false;
  nOut = n;
  return true;
}

bool ReplyUInt64(const TavHttpTxn& txn, const char* pszName, uint64_t& nOut, TavTermErr& err,
                 CStr& sErr) {
  CStr sValue;
  if (Missing(txn, pszName, sValue, err, sErr)) return false;
  unsigned long long n = 0;
  if (!QzParseUInt64(sValue, txn.m_sApiVerbA + ": " + pszName, n, err, sErr)) return false;
  nOut = n;
  return true;
}

}  // namespace qzsp
