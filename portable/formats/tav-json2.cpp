// tav-json2.cpp: the JSON document, its value classes, reading and writing.

#include "portable/formats/tav-json2.h"

#include "portable/core/tav-string-util.h"

namespace {

using TAV::CStringT;
using TAV::CTavAutoPtr;
using CValue = JSON2Document::CValue;

// Misuse by a caller: a soft assertion, never the end of the program.
void ProgramError(const char* pszWhat) { TAV_ASSERT_EX(false, 0, pszWhat, 0); }

// Sets the error only; the caller must still return false itself.
void Fail6(TavTermErr& err, CStringT<char>& sErr, const char* pszText) {
  err = TavTErr_Failure;
  sErr = pszText;
}

// Drops every backslash, doubled ones too: a\/b becomes a/b. `SetPropValue` and `GetProp` both
// pass names through it, so stored and searched names agree.
CStringT<char> WithoutBackslashes(const CStringT<char>& s) {
  if (s.Find('\\') < 0) return s;
  CStringT<char> sOut(s);
  sOut.Remove('\\');
  return sOut;
}

// The first property named exactly `sKey` (no backslashes in it).
JSON2Document::CObjProp* FindProp(const JSON2Document::CPropList& props,
                                  const CStringT<char>& sKey) {
  // A linear walk that compares the stored text exactly, so the caller must strip the key first.
  // Properties without a name are passed over.
  for (__POSITION* pos = props.GetHeadPosition(); pos != nullptr;) {
    JSON2Document::CObjProp* pProp = props.GetNext(pos);
    if (pProp->m_pName != nullptr && pProp->m_pName->m_sText == sKey) return pProp;
  }
  return nullptr;
}

// Owns `p` in a list entry appended at the tail.
template <typename T>
void AddOwned(TAV::CAutoPtrList<T>& list, T* p) {
  // The auto pointer holds `p` until the list entry takes it over. A null `p` is allowed and makes
  // an empty entry, which `CArr::SetAt` uses for padding.
  CTavAutoPtr<T> pOwned(p);
  list.AddTail(pOwned);
}

}  // namespace

// ---------------------------------------------------------------------------
// Document

JSON2Document& JSON2Document::operator=(JSON2Document& other) {
  // Assigning an auto pointer moves ownership and copies no tree, which is why `other` is not
  // const: it gives up its root.
  if (&other != this) m_pRoot = other.m_pRoot;
  return *this;
}

bool JSON2Document::GetJson(const TAV::CStringT<char>& sText, TavTermErr& err,
                            TAV::CStringT<char>& sErr) {
  CStringT<char> sCopy(sText);
  TavStrStream stream(sCopy);
  if (!stream.Open(true, err, sErr)) return false;
  return GetJson(stream, 0, false, err, sErr);
}

bool JSON2Document::GetJson(TavStream& stream, int nLevel, bool bCheckOnly, TavTermErr& err,
                            TAV::CStringT<char>& sErr) {
  // The old tree goes before reading starts, so after a failure the document is empty and never
  // holds the former or a half-read value.
  m_pRoot.Free();
  if (!ReadJsonValue(stream, nLevel, bCheckOnly, m_pRoot, err, sErr)) {
    m_pRoot.Free();
    return false;
  }
  return true;
}

bool JSON2Document::PutJson(TAV::CStringT<char>& sOut, unsigned int nFlags, TavTermErr& err,
                            TAV::CStringT<char>& sErr) const {
  TavStrStream stream(sOut);
  // `sOut` is to be used only when all three steps succeed; a failure midway may leave part of the
  // text in it.
  return stream.Open(false, err, sErr) && PutJson(stream, 0, false, nFlags, err, sErr) &&
         stream.Close(err, sErr);
}

bool JSON2Document::PutJson(TavStream& stream, int nLevel, bool /*bUnused*/, unsigned int nFlags,
                            TavTermErr& err, TAV::CStringT<char>& sErr) const {
  // A document without a root is written as null and is no error.
  if (m_pRoot == nullptr) return PutJsonNullValue(stream, err, sErr);
  return m_pRoot->WriteValueToStream(stream, nFlags, nLevel, err, sErr);
}

// Looks at the first byte that is no white space, leaves it in the stream, and lets it choose the
// type. The overload for that type then reads the value from this same byte, one level deeper.
bool JSON2Document::ReadJsonValue(TavStream& stream, int nLevel, bool bCheckOnly,
                                  TAV::CTavAutoPtr<CValue>& pValue, TavTermErr& err,
                                  TAV::CStringT<char>& sErr) {
  unsigned char ch;
  EnJsonValueType eType;
  if (!GetJsonNextNonSpaceChar(stream, ch, true, err, sErr) ||
      !GetJsonValueType(stream, ch, eType, err, sErr)) {
    return false;
  }
  return ReadJsonValue(eType, stream, nLevel + 1, bCheckOnly, pValue, err, sErr);
}

namespace {

bool ReadObject(TavStream& stream, int nLevel, bool bCheckOnly, CTavAutoPtr<CValue>& pValue,
                TavTermErr& err, CStringT<char>& sErr);
bool ReadArray(TavStream& stream, int nLevel, bool bCheckOnly, CTavAutoPtr<CValue>& pValue,
               TavTermErr& err, CStringT<char>& sErr);

// A value whose first byte stands in the stream (white space skipped).
bool ReadPeekedValue(TavStream& stream, int nLevel, bool bCheckOnly, CTavAutoPtr<CValue>& pValue,
                     TavTermErr& err, CStringT<char>& sErr) {
  // Differs from the public overload in two ways: white space must be skipped already, and
  // `nLevel` is passed on as it is because the callers have added one.
  unsigned char ch;
  EnJsonValueType eType;
  if (!stream.Peek(ch, err, sErr) || !GetJsonValueType(stream, ch, eType, err, sErr)) return false;
  return JSON2Document::ReadJsonValue(eType, stream, nLevel, bCheckOnly, pValue, err, sErr);
}

// Reads name, colon and value in a loop until the closing brace. The new object is held by a local
// auto pointer, so each early return frees it with all children read so far, and `pValue` gets
// only a complete object.
bool ReadObject(TavStream& stream, int nLevel, bool bCheckOnly, CTavAutoPtr<CValue>& pValue,
                TavTermErr& err, CStringT<char>& sErr) {
  CTavAutoPtr<CValue> pObj(new JSON2Document::CObj());
  unsigned char ch;
  if (!GetJsonNextExpectedControlChar(stream, '{', ch, err, sErr)) return false;
  if (ch == '}') {
    // The brace was only looked at; it has to be taken out, or the enclosing value would meet it
    // again.
    if (!stream.GetChar(ch, err, sErr)) return false;
    pValue = pObj;
    return true;
  }
  CStringT<char> sName;
  for (;;) {
    if (!GetJsonObjPropName(stream, bCheckOnly, sName, err, sErr) ||
        !GetJsonNextExpectedControlChar(stream, ':', ch, err, sErr)) {
      return false;
    }
    // When only checking, values are skipped without making nodes, and the result is an object
    // without properties.
    if (bCheckOnly) {
      if (!GetJsonSkipValue(stream, nLevel + 1, err, sErr)) return false;
    } else {
      CTavAutoPtr<CValue> pChild;
      if (!ReadPeekedValue(stream, nLevel + 1, false, pChild, err, sErr)) return false;
      // `SetPropValue` takes ownership and sets the parent. A repeated name replaces the earlier
      // value in place: {"a":1,"a":2} gives one property a with the value 2.
      pObj->SetPropValue(sName, pChild.Detach());
    }
    if (!GetJsonNextNonSpaceChar(stream, ch, false, err, sErr)) return false;
    if (ch == '}') break;
    if (ch != ',') return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
    // The next byte is only looked at, since it may be the first of a name. If it is the closing
    // brace, a comma after the last property is accepted, as in {"a":1,}.
    if (!GetJsonNextNonSpaceChar(stream, ch, true, err, sErr)) return false;
    if (ch == '}') {
      if (!stream.GetChar(ch, err, sErr)) return false;
      break;
    }
  }
  pValue = pObj;
  return true;
}

bool ReadArray(TavStream& stream, int nLevel, bool bCheckOnly, CTavAutoPtr<CValue>& pValue,
               TavTermErr& err, CStringT<char>& sErr) {
  CTavAutoPtr<CValue> pArr(new JSON2Document::CArr());
  auto* pList = static_cast<JSON2Document::CArr*>(static_cast<CValue*>(pArr));
  unsigned char ch;
  // Taken without a test, because this byte is what made the caller choose an array.
  if (!stream.GetChar(ch, err, sErr)) return false;  // the "["
  for (;;) {
    if (!GetJsonNextNonSpaceChar(stream, ch, false, err, sErr)) return false;
    if (ch == ']') break;
    // Extra commas before the end add no elements: [1,] and [1,,] both give one element, and [,]
    // gives none. A value straight after such a comma is an error, as in [,1] or [1,,2].
    if (ch == ',') {
      if (!GetJsonNextNonSpaceChar(stream, ch, false, err, sErr)) return false;
      if (ch == ',') continue;
      if (ch == ']') break;
      return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
    }
    // Put back because the reader of the value looks at its first byte itself.
    if (!stream.UnGetChar(ch, err, sErr)) return false;
    if (bCheckOnly) {
      if (!GetJsonSkipValue(stream, nLevel + 1, err, sErr)) return false;
    } else {
      CTavAutoPtr<CValue> pChild;
      if (!ReadPeekedValue(stream, nLevel + 1, false, pChild, err, sErr)) return false;
      // Must come before `Detach`, which gives the pointer away; `Append` does not set the parent.
      pChild->SetParent(pList);
      pList->Append(pChild.Detach());
    }
    if (!GetJsonNextNonSpaceChar(stream, ch, false, err, sErr)) return false;
    if (ch == ']') break;
    if (ch != ',') return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
  }
  pValue = pArr;
  return true;
}

}  // namespace

bool JSON2Document::ReadJsonValue(EnJsonValueType eType, TavStream& stream, int nLevel,
                                  bool bCheckOnly, TAV::CTavAutoPtr<CValue>& pValue,
                                  TavTermErr& err, TAV::CStringT<char>& sErr) {
  // Freed first, so that on failure the caller holds null and no older value.
  pValue.Free();
  // Tested before anything of the value is read, which bounds the recursion through `ReadObject`
  // and `ReadArray`. A root read from level 0 arrives here as level 1.
  if (nLevel > kJsonMaxNestingLevel)
    return _RetJsonReadError(stream, "nesting too deep", err, sErr);
  CStringT<char> s;
  switch (eType) {
    case enJsonObject:
      return ReadObject(stream, nLevel, bCheckOnly, pValue, err, sErr);
    case enJsonArray:
      return ReadArray(stream, nLevel, bCheckOnly, pValue, err, sErr);
    case enJsonString:
      if (!GetJsonQuotedStringValue(stream, bCheckOnly, s, err, sErr)) return false;
      // The flags are, in order, literal, quoted and setter; they decide later how the text is
      // written and which getters accept it.
      pValue.Attach(new CStr(s, false, true, false, u'"'));
      return true;
    case enJsonNumber: {
      int64_t nInt;
      double d;
      bool bFloat;
      if (!GetJsonNumericValue(stream, bCheckOnly, nInt, d, bFloat, err, sErr)) return false;
      // `int64_t` is plain `long` on 64-bit Linux, so the cast names the `long long` constructor
      // explicitly.
      pValue.Attach(bFloat ? new CNum(d) : new CNum(static_cast<long long>(nInt)));
      return true;
    }
    case enJsonBool: {
      bool b = false;
      if (!GetJsonBoolValue(stream, bCheckOnly, b, err, sErr)) return false;
      // A boolean has no class of its own: it is kept as an unquoted literal word.
      pValue.Attach(new CStr(b ? "true" : "false", true, false, false, u'"'));
      return true;
    }
    case enJsonLiteral:
      if (!GetJsonLiteral(stream, bCheckOnly, s, err, sErr)) return false;
      // Other bare words keep their text as a literal as well; no `CNull` is made while reading.
      pValue.Attach(new CStr(s, true, false, false, u'"'));
      return true;
  }
  // Reached only with an `eType` outside the cases above.
  return _RetJsonReadError(stream, "Unsupported value type", err, sErr);
}

// ---------------------------------------------------------------------------
// The base value

bool CValue::GetString(TAV::CStringT<char>&) const { return false; }
// The base class answers false to each of these getters and leaves the output alone; a derived
// class overrides those it can serve. Callers therefore use `GetArray` and `GetPropList` as type
// tests, as `RemoveChildNode` does.
bool CValue::GetString(TAV::CStringT<char16_t>&) const { return false; }
bool CValue::IsLiteral(const char*) const { return false; }
bool CValue::IsQuoted() const { return false; }
bool CValue::GetQuotedString(TAV::CStringT<char>&) const { return false; }
bool CValue::GetQuotedString(TAV::CStringT<char16_t>&) const { return false; }
bool CValue::GetInt(int&) const { return false; }
bool CValue::GetInt(long long&) const { return false; }
bool CValue::IsFloat() const { return false; }
bool CValue::GetFloat(double&) const { return false; }
bool CValue::GetPropList(const CPropList*&) const { return false; }
bool CValue::GetPropList(CPropList*&) { return false; }
bool CValue::GetArray(const CValueList*&) const { return false; }
bool CValue::GetArray(CValueList*&) { return false; }

// When the value is neither true nor false, `b` keeps what the caller put there.
bool CValue::GetBool(bool& b) const {
  if (IsTrue()) {
    b = true;
    return true;
  }
  if (IsFalse()) {
    b = false;
    return true;
  }
  return false;
}

void CValue::SetPropValue(const TAV::CStringT<char>&, CValue* pValue) {
  ProgramError("SetPropValue on a value that is no object");
  // The setter owns `pValue` even when it is misused, so the caller must not free it or use it
  // afterwards.
  delete pValue;
}

JSON2Document::CObjProp* CValue::GetProp(const TAV::CStringT<char>&) const {
  ProgramError("GetProp on a value that is no object");
  return nullptr;
}

CValue* CValue::GetAt(int) const {
  ProgramError("GetAt on a value that is no array");
  return nullptr;
}

int CValue::GetCount() const {
  ProgramError("GetCount on a value that is no array");
  // With a count of 0, a caller's loop over the elements simply does not run.
  return 0;
}

void CValue::SetAt(int, CValue* pValue) {
  ProgramError("SetAt on a value that is no array");
  delete pValue;
}

// The parent's list owns this value, so removal destroys it: nothing may touch the object after
// this call. A value without a parent is left alone.
void CValue::Remove() {
  if (m_pParent != nullptr) m_pParent->RemoveChildNode(this);
}

// Finds the child by address and not by content, so an equal value elsewhere in the container is
// not taken for it.
void CValue::RemoveChildNode(CValue* pChild) {
  CValueList* pElems = nullptr;
  CPropList* pProps = nullptr;
  if (GetArray(pElems)) {
    for (__POSITION* pos = pElems->GetHeadPosition(); pos != nullptr;) {
      __POSITION* posThis = pos;
      if (pElems->GetNext(pos) == pChild) {
        pElems->RemoveAt(posThis);
        return;
      }
    }
  } else if (GetPropList(pProps)) {
    for (__POSITION* pos = pProps->GetHeadPosition(); pos != nullptr;) {
      __POSITION* posThis = pos;
      if (static_cast<CValue*>(pProps->GetNext(pos)->m_pValue) == pChild) {
        // The name goes together with the value.
        pProps->RemoveAt(posThis);
        return;
      }
    }
  }
  // Reached when the child is not in the list, and also when this value is no container at all.
  ProgramError("RemoveChildNode of a value the container does not hold");
}

// ---------------------------------------------------------------------------
// Strings, numbers, null

bool JSON2Document::CStr::GetString(TAV::CStringT<char>& s) const {
  // Gives the text whatever the flags are: the literal true and the string "true" both yield true.
  // Use `GetQuotedString` or `IsLiteral` to tell them apart.
  s = m_sText;
  return true;
}

bool JSON2Document::CStr::GetString(TAV::CStringT<char16_t>& s) const {
  s = GfUtf8ToUnicode(m_sText);
  return true;
}

bool JSON2Document::CStr::IsLiteral(const char* pszWord) const {
  // The word must match exactly, case included, and a quoted string with the same text does not
  // count.
  return !m_bQuoted && m_bLiteral && m_sText == pszWord;
}

bool JSON2Document::CStr::GetQuotedString(TAV::CStringT<char>& s) const {
  if (!m_bQuoted || m_bLiteral) return false;
  s = m_sText;
  return true;
}

bool JSON2Document::CStr::GetQuotedString(TAV::CStringT<char16_t>& s) const {
  if (!m_bQuoted || m_bLiteral) return false;
  s = GfUtf8ToUnicode(m_sText);
  return true;
}

bool JSON2Document::CStr::WriteValueToStream(TavStream& stream, unsigned int nFlags, int,
                                             TavTermErr& err, TAV::CStringT<char>& sErr) const {
  if (m_bQuoted) {
    // Written with double quotes whatever `m_chQuote` holds.
    return PutJsonQuotedStringValue(stream, m_sText, m_sText.GetLength(), '"', nFlags, err, sErr);
  }
  // A literal goes out as it stands, with no quotes or escapes, so its text must already be a
  // valid JSON word. Every other unquoted combination of flags is an error.
  if (m_bLiteral && !m_bSetter) return stream.PutStr(m_sText, err, sErr);
  Fail6(err, sErr, "cannot write a string with unknown set of flags");
  return false;
}

CValue* JSON2Document::CStr::Clone() const {
  // The copy gets no parent here; whoever puts it into a container must set one.
  return new CStr(m_sText, m_bLiteral, m_bQuoted, m_bSetter, m_chQuote);
}

bool JSON2Document::CNum::GetInt(int& n) const {
  if (m_eType != enValueNumber) ProgramError("getter of a default-made number");
  // A value outside 32 bits fails instead of being cut: 3000000000 is refused here but returned by
  // the `long long` overload. `n` is unchanged on failure.
  if (m_bFloat || m_nInt < INT32_MIN || m_nInt > INT32_MAX) return false;
  n = static_cast<int>(m_nInt);
  return true;
}

bool JSON2Document::CNum::GetInt(long long& n) const {
  if (m_eType != enValueNumber) ProgramError("getter of a default-made number");
  // A float is never rounded, so even 2.0 fails here.
  if (m_bFloat) return false;
  n = m_nInt;
  return true;
}

bool JSON2Document::CNum::GetFloat(double& d) const {
  if (m_eType != enValueNumber) ProgramError("getter of a default-made number");
  // An integer is not converted either; a caller that accepts any number has to try `GetInt` as
  // well.
  if (!m_bFloat) return false;
  d = m_dValue;
  return true;
}

bool JSON2Document::CNum::WriteValueToStream(TavStream& stream, unsigned int, int, TavTermErr& err,
                                             TAV::CStringT<char>& sErr) const {
  return m_bFloat ? PutJsonFloatValue(stream, m_dValue, err, sErr)
                  : PutJsonInt64Value(stream, m_nInt, err, sErr);
}

CValue* JSON2Document::CNum::Clone() const {
  // Starts from a default-made number and copies every field, so that a number that was never
  // given a value stays one in the copy.
  CNum* p = new CNum();
  p->m_eType = m_eType;
  p->m_bFloat = m_bFloat;
  p->m_nInt = m_nInt;
  p->m_dValue = m_dValue;
  return p;
}

bool JSON2Document::CNull::WriteValueToStream(TavStream& stream, unsigned int, int, TavTermErr& err,
                                              TAV::CStringT<char>& sErr) const {
  return PutJsonNullValue(stream, err, sErr);
}

// ---------------------------------------------------------------------------
// Arrays

bool JSON2Document::CArr::GetArray(const CValueList*& pList) const {
  pList = &m_list;
  return true;
}

bool JSON2Document::CArr::GetArray(CValueList*& pList) {
  // The caller gets the array's own list, valid while the array lives. Elements added through it
  // need their parent set by hand.
  pList = &m_list;
  return true;
}

CValue* JSON2Document::CArr::GetAt(int nIndex) const {
  // Null means an index out of range or an element that is itself null; `GetCount` tells which.
  if (nIndex < 0 || nIndex >= GetCount()) return nullptr;
  __POSITION* pos = m_list.GetHeadPosition();
  // The list has no direct access, so each call walks from the head; for a whole array use the
  // list from `GetArray`.
  for (int i = 0; i < nIndex; i++) m_list.GetNext(pos);
  return m_list.GetAt(pos);
}

// Takes ownership and accepts null, but leaves the parent to the caller.
void JSON2Document::CArr::Append(CValue* pValue) { AddOwned(m_list, pValue); }

void JSON2Document::CArr::SetAt(int nIndex, CValue* pValue) {
  if (nIndex < 0) {
    ProgramError("SetAt with a negative index");
    delete pValue;
    return;
  }
  if (pValue != nullptr) pValue->SetParent(this);
  while (GetCount() <= nIndex) Append(nullptr);
  // The list now reaches the index: setting index 3 in an array of one element first appends three
  // null entries, and the last of them is the slot filled below. Those left empty are written as
  // null.
  __POSITION* pos = m_list.GetHeadPosition();
  for (int i = 0; i < nIndex; i++) m_list.GetNext(pos);
  CTavAutoPtr<CValue>& slot = m_list.GetAt(pos);
  // Freeing the slot would otherwise destroy the very value about to be stored.
  if (static_cast<CValue*>(slot) == pValue) return;
  slot.Free();
  slot.Attach(pValue);
}

namespace {

// Asks the processor for the name of the property written next while this
// one is written: the name's text lives apart from the node (a large
// document's write otherwise waits on memory at every property).
void PrefetchName(const JSON2Document::CObjProp* pProp) {
  const JSON2Document::CStr* pName = pProp->m_pName;
  if (pName == nullptr) return;
  const char* psz = pName->m_sText.GetRawString();
  // A prefetch is only a hint and does not fault on an invalid address, so bytes on both sides of
  // the text's start may be asked for without knowing its length.
  __builtin_prefetch(psz - 16);
  __builtin_prefetch(psz + 16);
}

}  // namespace

// `nLevel` is the indent of the brackets, and elements stand one deeper. Compact output of two
// numbers is [1,2]; pretty output puts each on its own line. An error returns at once and leaves
// what was already written in the stream.
bool JSON2Document::CArr::WriteValueToStream(TavStream& stream, unsigned int nFlags, int nLevel,
                                             TavTermErr& err, TAV::CStringT<char>& sErr) const {
  bool bPretty = (nFlags & enJsonPutPretty) != 0;
  if (!stream.PutChar('[', err, sErr)) return false;
  bool bFirst = true;
  for (__POSITION* pos = m_list.GetHeadPosition(); pos != nullptr;) {
    const CValue* p = m_list.GetNext(pos);
    if (pos != nullptr) {
      // The next value and the node after it, asked for ahead (see
      // PrefetchName).
      __POSITION* posAfter = pos;
      // Works on a copy of the position, so that looking ahead does not skip an element in the
      // loop.
      __builtin_prefetch(static_cast<const CValue*>(m_list.GetNext(posAfter)));
      if (posAfter != nullptr) __builtin_prefetch(posAfter);
    }
    // The comma belongs to the element after it, so none follows the last one.
    if ((!bFirst && !stream.PutChar(',', err, sErr)) ||
        (bPretty && !PutJsonNewLineWithIndent(stream, nLevel + 1, err, sErr))) {
      return false;
    }
    bFirst = false;
    bool bOk = p != nullptr ? p->WriteValueToStream(stream, nFlags, nLevel + 1, err, sErr)
                            : PutJsonNullValue(stream, err, sErr);
    if (!bOk) return false;
  }
  // Done for an empty array as well, whose brackets then stand on two lines.
  if (bPretty && !PutJsonNewLineWithIndent(stream, nLevel, err, sErr)) return false;
  return stream.PutChar(']', err, sErr);
}

CValue* JSON2Document::CArr::Clone() const {
  CArr* pNew = new CArr();
  for (__POSITION* pos = m_list.GetHeadPosition(); pos != nullptr;) {
    const CValue* p = m_list.GetNext(pos);
    // Null elements stay null in the copy, so every index keeps its meaning.
    CValue* pCopy = p != nullptr ? p->Clone() : nullptr;
    if (pCopy != nullptr) pCopy->SetParent(pNew);
    pNew->Append(pCopy);
  }
  return pNew;
}

// ---------------------------------------------------------------------------
// Objects and properties

JSON2Document::CObjProp::CObjProp(const TAV::CStringT<char>& sName, CValue* pValue)
    : m_pName(new CStr(sName, false, true, true, u'"')), m_pValue(pValue) {}

JSON2Document::CObjProp::~CObjProp() {
  m_pValue.Free();
  m_pName.Free();
}

bool JSON2Document::CObj::GetPropList(const CPropList*& pList) const {
  pList = &m_props;
  return true;
}

bool JSON2Document::CObj::GetPropList(CPropList*& pList) {
  // A property added straight to this list bypasses the search for an equal name and the setting
  // of the parent in `SetPropValue`.
  pList = &m_props;
  return true;
}

JSON2Document::CObjProp* JSON2Document::CObj::GetProp(const TAV::CStringT<char>& sName) const {
  // The name is stripped just as it was when stored, so a search for a\b finds the property ab.
  return FindProp(m_props, WithoutBackslashes(sName));
}

void JSON2Document::CObj::SetPropValue(const TAV::CStringT<char>& sName, CValue* pValue) {
  // A value set through here is thus never a null pointer; a null argument is stored as an
  // undefined value and written as null.
  if (pValue == nullptr) pValue = new CNull();
  pValue->SetParent(this);
  CStringT<char> sKey = WithoutBackslashes(sName);
  CObjProp* pProp = FindProp(m_props, sKey);
  if (pProp != nullptr) {
    // Setting the value already held must not free it.
    if (static_cast<CValue*>(pProp->m_pValue) == pValue) return;
    pProp->m_pValue.Free();
    // The property keeps its name and its place in the order; only the value is exchanged. A new
    // name goes to the end, so objects are written in the order in which names were first set.
    pProp->m_pValue.Attach(pValue);
    return;
  }
  AddOwned(m_props, new CObjProp(sKey, pValue));
}

// Follows the same scheme of commas, indents and early returns as `CArr::WriteValueToStream`, with
// a name before each value.
bool JSON2Document::CObj::WriteValueToStream(TavStream& stream, unsigned int nFlags, int nLevel,
                                             TavTermErr& err, TAV::CStringT<char>& sErr) const {
  bool bPretty = (nFlags & enJsonPutPretty) != 0;
  if (!stream.PutChar('{', err, sErr)) return false;
  bool bFirst = true;
  for (__POSITION* pos = m_props.GetHeadPosition(); pos != nullptr;) {
    const CObjProp* pProp = m_props.GetNext(pos);
    if (pos != nullptr) {
      // Looks ahead with a copy of the position; `pos` itself must stay on the next property for
      // the loop.
      __POSITION* posAfter = pos;
      const CObjProp* pNext = m_props.GetNext(posAfter);
      PrefetchName(pNext);
      __builtin_prefetch(static_cast<const CValue*>(pNext->m_pValue));
      if (posAfter != nullptr) __builtin_prefetch(posAfter);
    }
    if ((!bFirst && !stream.PutChar(',', err, sErr)) ||
        (bPretty && !PutJsonNewLineWithIndent(stream, nLevel + 1, err, sErr))) {
      return false;
    }
    bFirst = false;
    // `Clone` can carry a nameless property along, but there is no JSON form for it, so the write
    // fails here.
    if (pProp->m_pName == nullptr) {
      Fail6(err, sErr, "cannot convert a name of property");
      return false;
    }
    const CStringT<char>& sName = pProp->m_pName->m_sText;
    // Names are quoted unless `enJsonPutBareNames` is set; then `PutJsonObjPropName` decides on
    // the form.
    bool bNameOk =
        (nFlags & enJsonPutBareNames) != 0
            ? PutJsonObjPropName(stream, sName, nFlags, err, sErr)
            : PutJsonQuotedStringValue(stream, sName, sName.GetLength(), '"', nFlags, err, sErr);
    if (!bNameOk || !stream.PutChar(':', err, sErr) ||
        (bPretty && !stream.PutChar(' ', err, sErr))) {
      return false;
    }
    const CValue* pValue = pProp->m_pValue;
    bool bOk = pValue != nullptr ? pValue->WriteValueToStream(stream, nFlags, nLevel + 1, err, sErr)
                                 : PutJsonNullValue(stream, err, sErr);
    if (!bOk) return false;
  }
  if (bPretty && !PutJsonNewLineWithIndent(stream, nLevel, err, sErr)) return false;
  return stream.PutChar('}', err, sErr);
}

CValue* JSON2Document::CObj::Clone() const {
  CObj* pNew = new CObj();
  for (__POSITION* pos = m_props.GetHeadPosition(); pos != nullptr;) {
    const CObjProp* pProp = m_props.GetNext(pos);
    // Entries are copied straight into the new list and not through `SetPropValue`. This saves a
    // search for every name and keeps the order, missing names and null values just as they are.
    CObjProp* pCopy = new CObjProp();
    if (pProp->m_pName != nullptr) {
      pCopy->m_pName.Attach(static_cast<CStr*>(pProp->m_pName->Clone()));
    }
    if (pProp->m_pValue != nullptr) {
      pCopy->m_pValue.Attach(pProp->m_pValue->Clone());
      // The parent must be the new object, or `Remove` on the copied value would not reach the
      // container that holds it.
      pCopy->m_pValue->SetParent(pNew);
    }
    AddOwned(pNew->m_props, pCopy);
  }
  return pNew;
}
