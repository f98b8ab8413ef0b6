// tav-url-form.cpp: reading and writing form data (name=value pairs
// joined by '&').
//
// The text is split at '&' before anything else, so one piece can never
// swallow the next: a piece without '=' (a bare flag such as "debug" in
// "?debug&id=5") is a field with an empty value, and the fields after it
// are read as they stand.
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-url.h"

bool ParseFormData(const TAV::CStringT<char>& sText, TavFormDataMap& map, TavTermErr& /*err*/,
                   TAV::CStringT<char>& /*sErr*/) {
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
      map[QzUnencodeFormValue(sPiece)] = TAV::CStringT<char>();
    } else {
      map[QzUnencodeFormValue(sPiece.Left(iEq))] = QzUnencodeFormValue(sPiece.Mid(iEq + 1));
    }
  }
  return true;
}

TAV::CStringT<char> MakeFormData(const TavFormDataMap& map) {
  TAV::CStringT<char> sText;
  for (__POSITION* pos = map.GetStartPosition(); pos != nullptr;) {
    const TavFormDataMap::CPair* pPair = map.GetNext(pos);
    if (!sText.IsEmpty()) sText.AppendChar('&');
    sText += QzEncodeFormValue(pPair->m_key);
    sText.AppendChar('=');
    sText += QzEncodeFormValue(pPair->m_value);
  }
  return sText;
}
