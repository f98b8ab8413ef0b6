// tav-url-form.cpp: reading form data (name=value pairs joined by '&').
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-url.h"

namespace {

constexpr int kMaxQuotedName = 512;

}  // namespace

bool ParseFormData(const TAV::CStringT<char>& sText, TavFormDataMap& map, TavTermErr& err,
                   TAV::CStringT<char>& sErr) {
  map.RemoveAll();
  const int nLen = sText.GetLength();
  for (int iStart = 0; iStart < nLen;) {
    int iEnd = sText.Find('&', iStart);
    if (iEnd < 0) iEnd = nLen;
    const TAV::CStringT<char> sPiece = sText.Mid(iStart, iEnd - iStart);
    iStart = iEnd + 1;
    if (sPiece.IsEmpty()) continue;
    const int iEq = sPiece.Find('=');
    if (iEq < 0) {
      err = TavTErr_Failure;
      sErr = "No '=' found after " + GfPrintableA(QzUnencodeFormValue(sPiece).Left(kMaxQuotedName));
      return false;
    }
    map[QzUnencodeFormValue(sPiece.Left(iEq))] = QzUnencodeFormValue(sPiece.Mid(iEq + 1));
  }
  return true;
}
