// tav-json-object.cpp: the shared JSON writers and member loop of this
// folder's records.
#include "portable/files/tav-json-object.h"

namespace tav_json_obj {

using CStr = TAV::CStringT<char>;

bool Put(TavStream& s, char ch, TavTermErr& err, CStr& sMsg) {
  return s.PutChar(static_cast<unsigned char>(ch), err, sMsg);
}

// A line break at `nLevel`, only in the pretty form.
bool Break(TavStream& s, int nLevel, unsigned int nFlags, TavTermErr& err, CStr& sMsg) {
  return !(nFlags & enJsonPutPretty) || PutJsonNewLineWithIndent(s, nLevel, err, sMsg);
}

// `name`, ":" and, when pretty, a blank.
bool PutName(TavStream& s, const char* pszName, unsigned int nFlags, TavTermErr& err, CStr& sMsg) {
  return PutJsonObjPropName(s, pszName, nFlags, err, sMsg) && Put(s, ':', err, sMsg) &&
         (!(nFlags & enJsonPutPretty) || Put(s, ' ', err, sMsg));
}

bool ReadObject(TavStream& s, int nDepth, bool bSkip, void* pRecord, PfnReadMember pfnRead,
                TavTermErr& err, CStr& sMsg) {
  unsigned char ch;
  if (!GetJsonNextExpectedControlChar(s, '{', ch, err, sMsg)) return false;
  if (ch == '}') return s.GetChar(ch, err, sMsg);
  CStr sName;
  for (;;) {
    if (!GetJsonObjPropName(s, bSkip, sName, err, sMsg) ||
        !GetJsonNextExpectedControlChar(s, ':', ch, err, sMsg)) {
      return false;
    }
    const bool bOk = bSkip ? GetJsonSkipValue(s, nDepth + 1, err, sMsg)
                           : pfnRead(pRecord, s, sName, ch, nDepth, err, sMsg);
    if (!bOk || !GetJsonNextNonSpaceChar(s, ch, false, err, sMsg)) return false;
    if (ch == '}') return true;
    if (ch != ',') return _RetUnexpectedCharReadErr(s, ch, err, sMsg);
    if (!GetJsonNextNonSpaceChar(s, ch, true, err, sMsg)) return false;
    if (ch == '}') return s.GetChar(ch, err, sMsg);
  }
}

}  // namespace tav_json_obj
