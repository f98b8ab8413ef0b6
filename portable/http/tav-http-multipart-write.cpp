// tav-http-multipart-write.cpp: writing header blocks and multipart bodies,
// and reading a whole response held in a string.
//
// The boundary of a written body starts from an MD5 of the time and the
// part array's address, so two bodies rarely share one; it is then made
// longer, one "-" at a time, until no part's content holds it, which is
// what makes any content safe to enclose.

#include <ctime>

#include "portable/core/tav-cstr.h"
#include "portable/crypto/tav-digest.h"
#include "portable/http/tav-http-form.h"

namespace {

using CStr = TAV::CStringT<char>;

bool ContentHolds(const CStr& sContent, const CStr& sBoundary) {
  return tav_memstr(sContent.GetRawString(), static_cast<unsigned long>(sContent.GetLength()),
                    sBoundary.GetRawString(),
                    static_cast<unsigned long>(sBoundary.GetLength())) != nullptr;
}

}  // namespace

TAV::CStringT<char> TavHttpHeadersToStr(const CTavHttpHeaders& headers) {
  CStr sOut;
  for (__POSITION* pos = headers.GetHeadPosition(); pos != nullptr;) {
    const CTavHttpHeaders::CPair* pPair = headers.GetNext(pos);
    CStr sName = pPair->m_value.m_sNameA.IsEmpty() ? pPair->m_key : pPair->m_value.m_sNameA;
    CStr sValue = pPair->m_value.m_sValueA;
    sName.Trim();
    sValue.Trim();
    if (sName.IsEmpty() || sValue.IsEmpty()) continue;
    sOut += sName + ": " + sValue + "\r\n";
  }
  return sOut;
}

void TavHttpMakeMultipartBody(const TAV::CTavArray<TavHttpMultipartBodyPart>& arrParts,
                              TAV::CStringT<char>& sBody, TAV::CStringT<char>& sBoundary) {
  sBody.Empty();
  CStr sSeed;
  sSeed.Format("boundary-%ld-%p", static_cast<long>(time(nullptr)),
               static_cast<const void*>(&arrParts));
  sBoundary = "boundary-" + QzMd5HashAsBase64(sSeed);
  for (size_t i = 0; i < arrParts.GetCount(); i++) {
    while (ContentHolds(arrParts[i].m_sContent, sBoundary)) sBoundary.AppendChar('-');
  }
  for (size_t i = 0; i < arrParts.GetCount(); i++) {
    sBody += "--" + sBoundary + "\r\n" + TavHttpHeadersToStr(arrParts[i].m_headers) + "\r\n" +
             arrParts[i].m_sContent + "\r\n";
  }
  sBody += "--" + sBoundary + "--\r\n";
}

bool TavHttpParseResponseFromStr(const TAV::CStringT<char>& sText, TavHttpTxn& txn,
                                 TavTermErr& err, TAV::CStringT<char>& sErr) {
  const char* pEol = tav_memstr(sText.GetRawString(),
                                static_cast<unsigned long>(sText.GetLength()), "\r\n", 2);
  const int nEol = pEol == nullptr ? -1 : static_cast<int>(pEol - sText.GetRawString());
  if (nEol <= 0) {
    err = TavTErr_Closing;  // kind 9: the server's reply is at fault
    sErr = "Cannot parse server response: corrupted part of response";
    return false;
  }
  const CStr sStatusLine = sText.Left(nEol);
  const int nSpace = sStatusLine.Find(' ');
  txn.m_nStatus = 0;
  if (nSpace >= 0) {
    const CStr sRest = sStatusLine.Mid(nSpace + 1);
    const int nSpace2 = sRest.Find(' ');
    const CStr sCode = nSpace2 < 0 ? sRest : sRest.Left(nSpace2);
    txn.m_sReasonA = nSpace2 < 0 ? CStr() : sRest.Mid(nSpace2 + 1);
    // Digits only, so that no text overflows the number.
    int nCode = 0;
    for (int i = 0; i < sCode.GetLength() && sCode[i] >= '0' && sCode[i] <= '9' && nCode < 100000;
         i++) {
      nCode = nCode * 10 + (sCode[i] - '0');
    }
    txn.m_nStatus = nCode;
  }
  int nBody = -1;
  if (!TavHttpParseHeadersFromStr(sText, nEol + 2, txn.m_respHeaders, nBody, err, sErr)) {
    err = TavTErr_Closing;
    sErr = "Cannot parse server response: " + sErr;
    return false;
  }
  txn.m_sRecvBodyStrA = sText.Mid(nBody);
  txn.m_bRespBodyComplete = true;
  txn.m_nRespBodyLen = txn.m_sRecvBodyStrA.GetLength();
  txn.m_nRespBodyRecv = txn.m_nRespBodyLen;
  return true;
}
