// tav-json2-path.cpp: value paths, typed getters and setters of
// `JSON2Document::CValue`.
//
// A path is split anew at every step (`ParsePath`); lookups walk the
// properties and elements, nothing is cached.

#include <cmath>
#include <cstdlib>
#include <limits>

#include "portable/core/tav-numconv.h"
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-json2.h"

namespace {

using TAV::CStringT;
using CValue = JSON2Document::CValue;

// Callers carry on after this call and return null or false themselves, so the lookup and store
// code does not depend on the assertion stopping the program.
void ProgramError(const char* pszWhat) { TAV_ASSERT_EX(false, 0, pszWhat, 0); }

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// The value of the property `sName` of `pObj` (an object), or none.
CValue* PropValue(const CValue* pObj, const CStringT<char>& sName) {
  if (!pObj->IsObject()) return nullptr;
  JSON2Document::CObjProp* pProp = pObj->GetProp(sName);
  // A missing property and a property without a value look the same to the callers: both give
  // null.
  return pProp != nullptr ? static_cast<CValue*>(pProp->m_pValue) : nullptr;
}

// The leading decimal digits of `s` from `nStart`, saturated; -1 when none.
int LeadingIndex(const CStringT<char>& s, int nStart) {
  // -1 keeps "no digits" apart from the valid index 0. Text after the digits is ignored, so
  // "12abc" gives 12.
  if (nStart >= s.GetLength() || !IsDigit(s[nStart])) return -1;
  long long n = 0;
  for (int i = nStart; i < s.GetLength() && IsDigit(s[i]); i++) {
    n = n * 10 + (s[i] - '0');
    if (n > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int>(n);
}

// Declared ahead because the lookup is mutually recursive: `Find` calls `FindBracket`, which calls
// `FindAfterBracket`, which calls `Find` for the rest of the path.
const CValue* Find(const CValue* pV, const CStringT<char>& sPath);

// The rest after a bracket step, applied to its selection.
const CValue* FindAfterBracket(const CValue* pSel, const CStringT<char>& sRest) {
  // A selection that found nothing ends the lookup quietly, before the rest of the path is looked
  // at or reported as malformed.
  if (pSel == nullptr) return nullptr;
  if (sRest.IsEmpty()) return pSel;
  // The dot is dropped but a bracket is handed on, because `Find` recognises a bracket step by its
  // first character.
  if (sRest[0] == '.') return Find(pSel, sRest.Mid(1));
  if (sRest[0] == '[') return Find(pSel, sRest);
  ProgramError("unexpected character after ] in a JSON path");
  return nullptr;
}

// A path that starts with "[".
const CValue* FindBracket(const CValue* pV, const CStringT<char>& sPath) {
  int nClose = sPath.Find(']', 1);
  if (nClose < 0) {
    ProgramError("missing ] in a JSON path");
    return nullptr;
  }
  CStringT<char> sInner = sPath.Mid(1, nClose - 1);
  bool bMinus = !sInner.IsEmpty() && sInner[0] == '-';
  const CValue* pSel = nullptr;
  // The digits are tested after an optional minus, so "-1" counts as numeric. On an array a
  // negative index selects nothing; on an object the text is looked up as a name instead, so `[7]`
  // finds the property "7".
  if (LeadingIndex(sInner, bMinus ? 1 : 0) >= 0) {
    if (pV->IsArray()) {
      pSel = bMinus ? nullptr : pV->GetAt(LeadingIndex(sInner, 0));
    } else {
      pSel = Find(pV, sInner);
    }
  } else if (sInner.GetLength() >= 3 && (sInner[0] == '"' || sInner[0] == '\'') &&
             sInner[sInner.GetLength() - 1] == sInner[0]) {
    pSel = Find(pV, sInner.Mid(1, sInner.GetLength() - 2));
  } else {
    ProgramError("bad bracket step in a JSON path");
    return nullptr;
  }
  return FindAfterBracket(pSel, sPath.Mid(nClose + 1));
}

const CValue* Find(const CValue* pV, const CStringT<char>& sPath) {
  // An empty path means the value itself, whatever its kind, so this test has to come before the
  // one that turns away scalars.
  if (sPath.IsEmpty()) return pV;
  if (!pV->IsObject() && !pV->IsArray()) return nullptr;
  CStringT<char> sFirst;
  int nSep = CValue::ParsePath(sPath, sFirst);
  if (nSep < 0) return PropValue(pV, sPath);
  char chSep = sPath[nSep];
  if (chSep == '.') {
    const CValue* pChild = PropValue(pV, sFirst);
    // A dot step needs an object below it: "a.b" finds nothing when "a" is an array or a number.
    return pChild != nullptr && pChild->IsObject() ? Find(pChild, sPath.Mid(nSep + 1)) : nullptr;
  }
  if (chSep == '[' && nSep > 0) {
    const CValue* pChild = PropValue(pV, sFirst);
    if (pChild == nullptr || (!pChild->IsArray() && !pChild->IsObject())) return nullptr;
    // The bracket stays at the front of the rest, so the next call gets separator position 0 and
    // goes to `FindBracket`.
    return Find(pChild, sPath.Mid(nSep));
  }
  if (chSep == '[') return FindBracket(pV, sPath);
  ProgramError("/ in a JSON path");
  return nullptr;
}

bool Store(CValue* pV, const CStringT<char>& sPath, CValue* pValue);

// The container of kind `bObject` that the named property of `pV` holds,
// made (and put in place of what was there) when it is missing.
CValue* ChildContainer(CValue* pV, const CStringT<char>& sName, bool bObject) {
  JSON2Document::CObjProp* pProp = pV->GetProp(sName);
  CValue* pOld = pProp != nullptr ? static_cast<CValue*>(pProp->m_pValue) : nullptr;
  // A container of the right kind is reused with its contents; anything else is replaced. Storing
  // at "a.b" in {"a":5} discards the 5 and gives {"a":{"b":...}}. Containers made on the way stay
  // in place if a later step fails.
  if (pOld != nullptr && (bObject ? pOld->IsObject() : pOld->IsArray())) return pOld;
  CValue* pNew = bObject ? static_cast<CValue*>(new JSON2Document::CObj())
                         : static_cast<CValue*>(new JSON2Document::CArr());
  pV->SetPropValue(sName, pNew);
  return pNew;
}

// The container of kind `bObject` at `nIndex` of the array `pV`.
CValue* ElementContainer(CValue* pV, int nIndex, bool bObject) {
  CValue* pOld = pV->GetAt(nIndex);
  if (pOld != nullptr && (bObject ? pOld->IsObject() : pOld->IsArray())) return pOld;
  CValue* pNew = bObject ? static_cast<CValue*>(new JSON2Document::CObj())
                         : static_cast<CValue*>(new JSON2Document::CArr());
  pV->SetAt(nIndex, pNew);
  return pNew;
}

bool StoreBracket(CValue* pV, const CStringT<char>& sPath, CValue* pValue) {
  int nClose = sPath.Find(']', 1);
  int nIndex = LeadingIndex(sPath, 1);
  // Storing is stricter than finding: the value must be an array and the bracket must start with
  // digits, so quoted names and "-1" end here. As on every failing path of the store functions,
  // `pValue` is deleted before returning false.
  if (nClose < 0 || nIndex < 0 || !pV->IsArray()) {
    ProgramError("bad index step in a JSON path to store at");
    delete pValue;
    return false;
  }
  CStringT<char> sRest = sPath.Mid(nClose + 1);
  if (sRest.IsEmpty()) {
    pV->SetAt(nIndex, pValue);
    return true;
  }
  // The character after "]" decides which container the element must be: an object for `[0].x`, an
  // array for `[0][1]`.
  if (sRest[0] == '.') return Store(ElementContainer(pV, nIndex, true), sRest.Mid(1), pValue);
  if (sRest[0] == '[') return Store(ElementContainer(pV, nIndex, false), sRest, pValue);
  ProgramError("unexpected character after ] in a JSON path to store at");
  delete pValue;
  return false;
}

// Stores `pValue` (always taken: deleted when it cannot be stored).
bool Store(CValue* pV, const CStringT<char>& sPath, CValue* pValue) {
  if (!pV->IsObject() && !pV->IsArray()) {
    ProgramError("storing below a value that is no object or array");
    delete pValue;
    return false;
  }
  CStringT<char> sFirst;
  int nSep = CValue::ParsePath(sPath, sFirst);
  // 0 stands for "no separator", so the tests below can use `chSep` without checking `nSep` first.
  char chSep = nSep < 0 ? 0 : sPath[nSep];
  if (chSep == '[' && nSep == 0) return StoreBracket(pV, sPath, pValue);
  // An array takes only paths that begin with a bracket, and those have already been handled
  // above.
  if (!pV->IsObject() || chSep == '/') {
    ProgramError(chSep == '/' ? "/ in a JSON path" : "a name step on an array");
    delete pValue;
    return false;
  }
  // The last name is reached. An empty path also arrives here and stores under the empty name,
  // whereas `Find` takes an empty path as the value itself.
  if (nSep < 0) {
    pV->SetPropValue(sPath, pValue);
    return true;
  }
  if (chSep == '.') return Store(ChildContainer(pV, sFirst, true), sPath.Mid(nSep + 1), pValue);
  // For "a[0].b" this makes or reuses the array "a" and passes on "[0].b"; `StoreBracket` then
  // makes element 0 an object and stores under "b" in it.
  return Store(ChildContainer(pV, sFirst, false), sPath.Mid(nSep), pValue);
}

// A float truncated toward zero and saturated at the limits of T.
template <typename T>
T Truncate(double d) {
  // NaN fails both comparisons below and would reach the cast, whose result is undefined for it.
  if (std::isnan(d)) return 0;
  if (d <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  // The test must be >=, not >: for `long long` the maximum rounds up to 2^63 as a double, which
  // the type cannot hold, so casting that value would be undefined.
  if (d >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(d);
}

// The decimal number at the start of a text, as `atoi` reads it but
// saturated instead of overflowing.
long long TextToInt(const CStringT<char>& s) { return std::strtoll(s, nullptr, 10); }

// Brings a 64-bit result into the range of int: the text "3000000000" becomes 2147483647 instead
// of wrapping to a negative number.
int ClampInt(long long n) {
  return n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}

}  // namespace

// Returns the position of the first unescaped ".", "/" or "[", with the name before it in
// `sFirst`, or -1 when there is none. `sFirst` is empty for both -1 and 0, so callers have to take
// the name from the path itself when they get -1.
int CValue::ParsePath(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sFirst) {
  sFirst.Empty();
  for (int i = 0; i < sPath.GetLength(); i++) {
    char ch = sPath[i];
    if (ch != '.' && ch != '/' && ch != '[') continue;
    // Returning here also protects the next line, which reads the character before `i`.
    if (i == 0) return 0;
    if (sPath[i - 1] == '\\') continue;
    sFirst = sPath.Left(i);
    // The separator is found in the escaped text and the backslashes go afterwards, so the
    // returned position still fits `sPath`: `a\.b.c` gives 4 and the name "a.b".
    sFirst.Remove('\\');
    return i;
  }
  return -1;
}

const CValue* CValue::FindValueByPath(const TAV::CStringT<char>& sPath) const {
  return Find(this, sPath);
}

CValue* CValue::FindValueByPath(const TAV::CStringT<char>& sPath) {
  // The cast is sound because this overload runs on a non-const value, and the search returns
  // either that value or one reached from it.
  return const_cast<CValue*>(Find(this, sPath));
}

void CValue::RemoveValue(const TAV::CStringT<char>& sPath) {
  CValue* p = FindValueByPath(sPath);
  // A path that finds nothing is no error. An empty path finds this value itself, so `Remove` is
  // then called on it.
  if (p != nullptr) p->Remove();
}

// ---------------------------------------------------------------------------
// Strict getters

bool CValue::GetInt(const TAV::CStringT<char>& sPath, int& n) const {
  // In this group false means either that the path leads nowhere or that the value refused the
  // type. When the path leads nowhere the output argument is left as it was.
  const CValue* p = FindValueByPath(sPath);
  return p != nullptr && p->GetInt(n);
}
bool CValue::GetInt(const TAV::CStringT<char>& sPath, long long& n) const {
  const CValue* p = FindValueByPath(sPath);
  return p != nullptr && p->GetInt(n);
}
bool CValue::GetFloat(const TAV::CStringT<char>& sPath, double& d) const {
  const CValue* p = FindValueByPath(sPath);
  return p != nullptr && p->GetFloat(d);
}
bool CValue::GetStr(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& s) const {
  const CValue* p = FindValueByPath(sPath);
  return p != nullptr && p->GetString(s);
}
bool CValue::GetStr(const TAV::CStringT<char>& sPath, TAV::CStringT<char16_t>& s) const {
  const CValue* p = FindValueByPath(sPath);
  return p != nullptr && p->GetString(s);
}
bool CValue::GetQuotedStr(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& s) const {
  const CValue* p = FindValueByPath(sPath);
  return p != nullptr && p->GetQuotedString(s);
}
bool CValue::GetQuotedStr(const TAV::CStringT<char>& sPath, TAV::CStringT<char16_t>& s) const {
  const CValue* p = FindValueByPath(sPath);
  return p != nullptr && p->GetQuotedString(s);
}
bool CValue::GetBool(const TAV::CStringT<char>& sPath, bool& b) const {
  const CValue* p = FindValueByPath(sPath);
  return p != nullptr && p->GetBool(b);
}

// ---------------------------------------------------------------------------
// Lenient getters

bool CValue::GetVal(int& n) const {
  double d;
  bool b;
  CStringT<char> s;
  // The exact integer is tried first, and the conversions follow in order: 3.9 gives 3, true gives
  // 1, null gives 0. Text is read up to the first character that does not fit, so "12abc" gives 12
  // and "abc" gives 0, still with true as the result.
  if (GetInt(n)) return true;
  if (GetFloat(d)) {
    n = Truncate<int>(d);
  } else if (GetBool(b)) {
    n = b ? 1 : 0;
  } else if (IsNull()) {
    n = 0;
  } else if (GetString(s)) {
    n = ClampInt(TextToInt(s));
  } else {
    return false;
  }
  return true;
}

bool CValue::GetVal(short& n) const {
  long long ll;
  if (GetInt(ll)) {
    // Integers keep their low 16 bits, so 70000 becomes 4464, while a float saturates below, so
    // 70000.5 becomes 32767.
    n = static_cast<short>(static_cast<uint16_t>(ll));
    return true;
  }
  double d;
  if (GetFloat(d)) {
    n = Truncate<short>(d);
    return true;
  }
  int nInt;
  if (!GetVal(nInt)) return false;
  // Text, booleans and null come through the int conversion and are then narrowed without
  // saturation.
  n = static_cast<short>(nInt);
  return true;
}

bool CValue::GetVal(long long& n) const {
  double d;
  bool b;
  CStringT<char> s;
  if (GetInt(n)) return true;
  if (GetFloat(d)) {
    n = Truncate<long long>(d);
  } else if (GetBool(b)) {
    n = b ? 1 : 0;
  } else if (IsNull()) {
    n = 0;
  } else if (GetString(s)) {
    n = tav_atoi64(s);
  } else {
    return false;
  }
  return true;
}

bool CValue::GetVal(double& d) const {
  long long ll;
  CStringT<char> s;
  if (GetFloat(d)) return true;
  if (GetInt(ll)) {
    d = static_cast<double>(ll);
  } else if (IsNull()) {
    d = 0;
  } else if (GetString(s)) {
    // Read in double precision (not through a 32-bit float).
    const char* psz = s;
    char* pEnd = nullptr;
    double dText = std::strtod(psz, &pEnd);
    // Nothing was read, so the text holds no number at its start: the call fails and `d` keeps its
    // value. The integer getters return 0 and true for such text. Trailing text is accepted, so
    // "1.5kg" gives 1.5.
    if (pEnd == psz) return false;
    d = dText;
  } else {
    return false;
  }
  return true;
}

bool CValue::GetVal(CTime& t) const {
  long long n;
  // Going through the 64-bit getter means that every conversion it accepts works for times as
  // well; `t` is assigned only on success.
  if (!GetVal(n)) return false;
  t = CTime(static_cast<int64_t>(n));
  return true;
}

bool CValue::GetVal(TAV::CStringT<char>& s) const {
  long long ll;
  double d;
  if (GetString(s)) return true;
  if (GetInt(ll)) {
    s.Format("%lld", ll);
  } else if (GetFloat(d)) {
    // "%f" writes six fraction digits, so 0.5 becomes "0.500000" and 0.0000001 becomes "0.000000".
    s.Format("%f", d);
  } else {
    return false;
  }
  return true;
}

bool CValue::GetVal(TAV::CStringT<char16_t>& s) const {
  CStringT<char> s8;
  if (GetString(s)) return true;
  // What is not directly available as UTF-16 text is formatted by the 8-bit overload first, so
  // numbers look the same in both forms.
  if (!GetVal(s8)) return false;
  s = GfUtf8ToUnicode(s8);
  return true;
}

bool CValue::GetVal(bool& b) const {
  if (GetBool(b)) return true;
  if (IsNull()) {
    b = false;
    return true;
  }
  long long n;
  if (!GetVal(n)) return false;
  // Numbers are compared after conversion to an integer, so 2 is true but 0.5, truncated to 0, is
  // false.
  b = n != 0;
  return true;
}

// ---------------------------------------------------------------------------
// Containers by path

bool CValue::GetObj(const TAV::CStringT<char>& sPath, CValue*& pObj, bool bCreate) {
  CValue* p = FindValueByPath(sPath);
  if (p != nullptr && p->IsObject()) {
    pObj = p;
    return true;
  }
  if (!bCreate) return false;
  CValue* pNew = new CObj();
  // `Store` has deleted `pNew` when it returns false, so the pointer may be handed out only after
  // this test. A value of another kind at the path is replaced by the new object.
  if (!Store(this, sPath, pNew)) return false;
  pObj = pNew;
  return true;
}

bool CValue::GetObj(const TAV::CStringT<char>& sPath, const CValue*& pObj) const {
  const CValue* p = FindValueByPath(sPath);
  if (p == nullptr || !p->IsObject()) return false;
  pObj = p;
  return true;
}

CValue* CValue::GetNewObject(const TAV::CStringT<char>& sPath) {
  CValue* pObj = nullptr;
  CPropList* pList = nullptr;
  if (!GetObj(sPath, pObj, true) || !pObj->GetPropList(pList)) return nullptr;
  // An object already at the path is emptied in place, not replaced, so a pointer to the object
  // itself remains usable.
  pList->RemoveAll();
  return pObj;
}

bool CValue::GetObjectPropList(const TAV::CStringT<char>& sPath, CPropList*& pList, bool bCreate) {
  CValue* pObj = nullptr;
  // The order matters: `pObj` is null until `GetObj` succeeds.
  return GetObj(sPath, pObj, bCreate) && pObj->GetPropList(pList);
}

bool CValue::GetObjectPropList(const TAV::CStringT<char>& sPath, const CPropList*& pList) const {
  const CValue* pObj = nullptr;
  return GetObj(sPath, pObj) && pObj->GetPropList(pList);
}

JSON2Document::CPropList* CValue::GetNewObjectPropList(const TAV::CStringT<char>& sPath) {
  CValue* pObj = GetNewObject(sPath);
  CPropList* pList = nullptr;
  return pObj != nullptr && pObj->GetPropList(pList) ? pList : nullptr;
}

bool CValue::GetArray(const TAV::CStringT<char>& sPath, CValue*& pArr, bool bCreate) {
  CValue* p = FindValueByPath(sPath);
  if (p != nullptr && p->IsArray()) {
    pArr = p;
    return true;
  }
  if (!bCreate) return false;
  CValue* pNew = new CArr();
  // Same ownership rule as in `GetObj`: after a failed store the new array no longer exists, and
  // `pArr` keeps its old value.
  if (!Store(this, sPath, pNew)) return false;
  pArr = pNew;
  return true;
}

bool CValue::GetArray(const TAV::CStringT<char>& sPath, const CValue*& pArr) const {
  const CValue* p = FindValueByPath(sPath);
  if (p == nullptr || !p->IsArray()) return false;
  pArr = p;
  return true;
}

CValue* CValue::GetNewArray(const TAV::CStringT<char>& sPath) {
  CValue* pArr = nullptr;
  CValueList* pList = nullptr;
  // The overload with one argument does not search a path; it hands out the element list of the
  // array just found or made.
  if (!GetArray(sPath, pArr, true) || !pArr->GetArray(pList)) return nullptr;
  pList->RemoveAll();
  return pArr;
}

bool CValue::GetArrayElementsList(const TAV::CStringT<char>& sPath, CValueList*& pList,
                                  bool bCreate) {
  CValue* pArr = nullptr;
  return GetArray(sPath, pArr, bCreate) && pArr->GetArray(pList);
}

bool CValue::GetArrayElementsList(const TAV::CStringT<char>& sPath,
                                  const CValueList*& pList) const {
  const CValue* pArr = nullptr;
  return GetArray(sPath, pArr) && pArr->GetArray(pList);
}

// ---------------------------------------------------------------------------
// Setters

void CValue::SetValue(const TAV::CStringT<char>& sPath, CValue* pValue) {
  // The result is dropped, so callers of the setters learn nothing of a failure. `pValue` is then
  // already deleted and must not be used after this call unless the store is known to have
  // succeeded.
  Store(this, sPath, pValue);
}

void CValue::SetStringA(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sText,
                        bool bQuoted, char16_t chQuote) {
  SetValue(sPath, new CStr(sText, false, bQuoted, true, chQuote));
}

void CValue::SetString(const TAV::CStringT<char>& sPath, const TAV::CStringT<char16_t>& sText,
                       bool bQuoted, char16_t chQuote) {
  // Text is converted to UTF-8 here, so both string setters build their node in one place.
  SetStringA(sPath, GfUnicodeToUtf8(sText), bQuoted, chQuote);
}

void CValue::SetInt(const TAV::CStringT<char>& sPath, int n) { SetValue(sPath, new CNum(n)); }
void CValue::SetInt(const TAV::CStringT<char>& sPath, long long n) { SetValue(sPath, new CNum(n)); }
void CValue::SetFloat(const TAV::CStringT<char>& sPath, double d) { SetValue(sPath, new CNum(d)); }
void CValue::SetBool(const TAV::CStringT<char>& sPath, bool b) {
  // A boolean has no node type of its own here: the word goes into a `CStr`, with false in the
  // position where `SetStringA` passes `bQuoted`.
  SetValue(sPath, new CStr(b ? "true" : "false", true, false, false, u'"'));
}
void CValue::SetNull(const TAV::CStringT<char>& sPath) { SetValue(sPath, new CNull()); }
