// form-body-fuzz.cpp: fuzzes the readers of form and multipart bodies, of
// header blocks in strings and of a response held in a string.
//
// An input is a Content-Type value up to its first line feed and the body
// after it (without a line feed, all of it is the body and the type is
// "multipart/form-data; boundary=b"). Checked besides the sanitizers:
//  - both multipart readers fail with kind 6 and a text; each part they
//    read lies inside the body, and together the parts are no longer than
//    it; a successful generic read has a "multipart/" media type, and the
//    body our writer makes of its parts reads back to the same parts;
//  - the whole input read as URL-encoded form data always succeeds, and
//    the text `MakeFormData` writes of the fields reads back to them;
//  - the whole input read as a response fails with kind 9, or gives a
//    body that is the input's tail and counts as complete.
// Violations trap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "portable/core/tav-cstr.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-form.h"

namespace {

using CStr = TAV::CStringT<char>;

void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

bool Inside(const CStr& sBody, const CStr& sPart) {
  return sPart.IsEmpty() ||
         tav_memstr(sBody.GetRawString(), static_cast<unsigned long>(sBody.GetLength()),
                    sPart.GetRawString(), static_cast<unsigned long>(sPart.GetLength())) != nullptr;
}

// Each part's header lines (sorted: repeated names come back in the
// collection's order, which puts the last one stored first) and content.
std::string Dump(const TAV::CTavArray<TavHttpMultipartBodyPart>& parts) {
  std::string s;
  for (size_t i = 0; i < parts.GetCount(); i++) {
    std::vector<std::string> lines;
    for (__POSITION* pos = parts[i].m_headers.GetHeadPosition(); pos != nullptr;) {
      const CTavHttpHeader& h = parts[i].m_headers.GetNext(pos)->m_value;
      lines.push_back(std::string(h.m_sNameA.GetRawString(), h.m_sNameA.GetLength()) + ":" +
                      std::string(h.m_sValueA.GetRawString(), h.m_sValueA.GetLength()) + "\n");
    }
    std::sort(lines.begin(), lines.end());
    for (const std::string& sLine : lines) s += sLine;
    s += std::to_string(parts[i].m_sContent.GetLength()) + "|" +
         std::string(parts[i].m_sContent.GetRawString(), parts[i].m_sContent.GetLength()) + "\n";
  }
  return s;
}

void CheckFormReader(const CStr& sType, const CStr& sBody) {
  TAV::CTavArray<FormDataPart> parts;
  TavTermErr err;
  CStr sErr;
  if (!ParseMultipartFormData(sBody, sType, parts, err, sErr)) {
    Check(err == TavTErr_Failure && !sErr.IsEmpty());
  }
  int64_t nTotal = 0;
  for (size_t i = 0; i < parts.GetCount(); i++) {
    Check(Inside(sBody, parts[i].m_sValue));
    nTotal += parts[i].m_sValue.GetLength();
  }
  Check(nTotal <= sBody.GetLength());
}

void CheckGenericReader(const CStr& sType, const CStr& sBody) {
  CTavHttpHeaders headers;
  headers.SetOutHeader("Content-Type", sType);
  TAV::CTavArray<TavHttpMultipartBodyPart> parts;
  CStr sMedia;
  TavTermErr err;
  CStr sErr;
  if (!TavHttpParseMultipartBody(headers, sBody, sMedia, parts, err, sErr)) {
    Check(err == TavTErr_Failure && !sErr.IsEmpty());
    return;
  }
  Check(sMedia.Left(10) == "multipart/");
  int64_t nTotal = 0;
  for (size_t i = 0; i < parts.GetCount(); i++) {
    Check(Inside(sBody, parts[i].m_sContent));
    nTotal += parts[i].m_sContent.GetLength();
  }
  Check(nTotal <= sBody.GetLength());

  CStr sWritten, sBoundary;
  TavHttpMakeMultipartBody(parts, sWritten, sBoundary);
  CTavHttpHeaders back;
  back.SetOutHeader("Content-Type", "multipart/mixed; boundary=\"" + sBoundary + "\"");
  TAV::CTavArray<TavHttpMultipartBodyPart> again;
  Check(TavHttpParseMultipartBody(back, sWritten, sMedia, again, err, sErr));
  Check(Dump(again) == Dump(parts));
}

void CheckFormData(const CStr& sText) {
  TavFormDataMap fields, again;
  TavTermErr err;
  CStr sErr;
  Check(ParseFormData(sText, fields, err, sErr));
  Check(ParseFormData(MakeFormData(fields), again, err, sErr));
  Check(again.GetCount() == fields.GetCount());
  for (__POSITION* pos = fields.GetStartPosition(); pos != nullptr;) {
    const TavFormDataMap::CPair* pPair = fields.GetNext(pos);
    CStr sValue;
    Check(again.Lookup(pPair->m_key, sValue) && sValue == pPair->m_value);
  }
}

void CheckResponse(const CStr& sText) {
  TavHttpTxn txn;
  TavTermErr err;
  CStr sErr;
  if (!TavHttpParseResponseFromStr(sText, txn, err, sErr)) {
    Check(err == TavTErr_Closing);
    return;
  }
  const CStr& sBody = txn.m_sRecvBodyStrA;
  Check(txn.m_bRespBodyComplete && txn.m_nRespBodyLen == sBody.GetLength());
  Check(sText.Right(sBody.GetLength()) == sBody);
  Check(txn.m_nStatus >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize > 1 << 17) return 0;
  const CStr sText(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
  const int nLf = sText.Find('\n');
  const CStr sType = nLf < 0 ? CStr("multipart/form-data; boundary=b") : sText.Left(nLf);
  const CStr sBody = nLf < 0 ? sText : sText.Mid(nLf + 1);
  CheckFormReader(sType, sBody);
  CheckGenericReader(sType, sBody);
  CheckFormData(sText);
  CheckResponse(sText);
  return 0;
}
