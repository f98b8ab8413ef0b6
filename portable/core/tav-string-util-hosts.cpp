// tav-string-util-hosts.cpp: the certificate host-name matcher and the
// name-value lists.
//
// The matcher walks both names label by label from the right. A wildcard
// is honoured only as the whole leftmost template label, matching exactly
// one host label, and only when the rest of the template is no public
// suffix: a certificate for "*.co.uk" must not cover every British site.
#include <libpsl.h>

#include "portable/core/tav-string-util.h"

namespace {

// The public suffix list: the newest of libpsl's built-in list and the
// system's file, loaded once.
const psl_ctx_t* SuffixList() {
  static const psl_ctx_t* s_pPsl = [] {
    const psl_ctx_t* p = psl_latest(nullptr);
    return p != nullptr ? p : psl_builtin();
  }();
  return s_pPsl;
}

TAV::CStringT<char> PopLast(TAV::CTavList<TAV::CStringT<char>>& list) {
  return list.IsEmpty() ? TAV::CStringT<char>() : list.RemoveTail();
}

}  // namespace

bool IsValidHostnameLabel(const TAV::CStringT<char>& sLabel, bool bWildcardAllowed,
                          TAV::CStringT<char>& sErr) {
  if (sLabel.IsEmpty()) {
    sErr = "empty domain label";
    return false;
  }
  for (int i = 0; i < sLabel.GetLength(); ++i) {
    if (sLabel[i] == 0) {
      sErr = "contains binary zeros";
      return false;
    }
  }
  if (!bWildcardAllowed && sLabel.Find('*') >= 0) {
    sErr = "cannot contain wildcards";
    return false;
  }
  return true;
}

bool TavIsPublicSuffix(const TAV::CStringT<char>& sDomain) {
  const psl_ctx_t* pPsl = SuffixList();
  // Without a list every name counts as a suffix, so no wildcard is honoured.
  if (pPsl == nullptr) return true;
  return psl_is_public_suffix(pPsl, StrToLowerUtf8(sDomain).GetRawString()) != 0;
}

bool TavMatchHostnameToTemplate(const TAV::CStringT<char>& sHost,
                                const TAV::CStringT<char>& sTemplate) {
  TAV::CTavList<TAV::CStringT<char>> hostLabels;
  TAV::CTavList<TAV::CStringT<char>> templLabels;
  GfSplitStringA(sHost, 0, hostLabels, '.', false);
  GfSplitStringA(sTemplate, 0, templLabels, '.', false);
  if (hostLabels.GetCount() != templLabels.GetCount()) return false;
  TAV::CStringT<char> sErr;
  for (int nLevel = 0; !hostLabels.IsEmpty(); ++nLevel) {
    const TAV::CStringT<char> sHostLabel = PopLast(hostLabels);
    const TAV::CStringT<char> sTemplLabel = PopLast(templLabels);
    if (!IsValidHostnameLabel(sHostLabel, false, sErr)) return false;
    if (!IsValidHostnameLabel(sTemplLabel, true, sErr)) return false;
    if (sTemplLabel == "*") {
      // Only the leftmost label, above two literal ones, over no suffix.
      if (nLevel < 2 || !templLabels.IsEmpty()) return false;
      const int iDot = sTemplate.Find('.');
      if (TavIsPublicSuffix(sTemplate.Mid(iDot + 1))) return false;
      continue;
    }
    if (!StrEqNoCaseUtf8(sHostLabel, sTemplLabel)) return false;
  }
  return true;
}

void TavParseNameValuePairs(const TAV::CStringT<char>& sText, bool bTrim, char chSep,
                            CTavNameValueMap& map) {
  map.RemoveAll();
  const int nLen = sText.GetLength();
  int i = 0;
  while (i < nLen) {
    const int iStart = i;
    while (i < nLen && sText[i] != ':' && sText[i] != chSep) ++i;
    TAV::CStringT<char> sName = sText.Mid(iStart, i - iStart);
    if (i < nLen) ++i;
    if (bTrim) sName.Trim();
    if (sName.IsEmpty()) continue;
    TAV::CStringT<char> sValue;
    while (i < nLen && sText[i] != chSep) {
      if (sText[i] == '\\' && i + 1 < nLen && sText[i + 1] == chSep) ++i;
      sValue.AppendChar(sText[i++]);
    }
    if (i < nLen) ++i;
    if (bTrim) sValue.Trim();
    map.SetAt(sName, sValue);
  }
}

void TavNameValuePairsToString(const CTavNameValueMap& map, char chSep, TAV::CStringT<char>& sOut) {
  sOut.Empty();
  const char szSep[2] = {chSep, 0};
  const char szEscaped[3] = {'\\', chSep, 0};
  for (__POSITION* pos = map.GetHeadPosition(); pos != nullptr;) {
    const auto* pPair = map.GetNext(pos);
    TAV::CStringT<char> sValue = pPair->m_value;
    sValue.Replace(szSep, szEscaped);
    sOut += pPair->m_key;
    sOut += ":";
    sOut += sValue;
    sOut += szSep;
  }
  if (!sOut.IsEmpty()) sOut.Delete(sOut.GetLength() - 1, 1);
}
