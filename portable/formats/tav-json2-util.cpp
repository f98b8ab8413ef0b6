// tav-json2-util.cpp: parsing, files, reformatting, copying, merging,
// pruning and comparing JSON values.

#include "portable/formats/tav-json2-util.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-formats-file.h"

namespace {

using TAV::CStringT;
using TAV::CTavAutoPtr;
using CValue = JSON2Document::CValue;

// The text of the document as a file holds it.
bool DocumentText(const JSON2Document& doc, bool bPretty, CStringT<char>& sText, TavTermErr& err,
                  CStringT<char>& sErr) {
  // Only the pretty flag can be set here, never `enJsonPutBareNames`, so property names in files
  // are written in quotes.
  if (!doc.PutJson(sText, bPretty ? static_cast<unsigned int>(enJsonPutPretty) : 0u, err, sErr))
    return false;
  // Compact text gets no line end and stops at the last byte of the value.
  if (bPretty) sText += "\r\n";
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Parsing and files

bool JSONParseUtf8(TavStream& stream, TAV::CTavAutoPtr<CValue>& pValue, TavTermErr& err,
                   TAV::CStringT<char>& sErr) {
  // Level 0 makes the root value level 1, since `ReadJsonValue` adds one before it checks the
  // nesting limit. The stream must be open already; the overloads below open theirs first.
  return JSON2Document::ReadJsonValue(stream, 0, false, pValue, err, sErr);
}

bool JSONParseUtf8(const TAV::CStringT<char>& sText, TAV::CTavAutoPtr<CValue>& pValue,
                   TavTermErr& err, TAV::CStringT<char>& sErr) {
  // The string stream is also used for output (see `TavFormatJson`) and takes a string it may
  // change, so the constant text is copied first.
  CStringT<char> sCopy(sText);
  TavStrStream stream(sCopy);
  return stream.Open(true, err, sErr) && JSONParseUtf8(stream, pValue, err, sErr);
}

bool JSONParseUtf8(const void* pData, int nLength, TAV::CTavAutoPtr<CValue>& pValue,
                   TavTermErr& err, TAV::CStringT<char>& sErr) {
  // A negative length reads as empty input. Without the test, -1 would become 18446744073709551615
  // in the unsigned cast.
  TavMemReadStream stream(static_cast<const unsigned char*>(pData),
                          static_cast<uint64_t>(nLength < 0 ? 0 : nLength));
  return stream.Open(true, err, sErr) && JSONParseUtf8(stream, pValue, err, sErr);
}

bool JSONParse(const char16_t* pszText, int nLength, TAV::CTavAutoPtr<CValue>& pValue,
               TavTermErr& err, TAV::CStringT<char>& sErr) {
  return JSONParseUtf8(GfUnicodeToUtf8(pszText, nLength), pValue, err, sErr);
}

bool JSONReadFromFile(const TAV::CStringT<char>& sPath, JSON2Document& doc, TavTermErr& err,
                      TAV::CStringT<char>& sErr) {
  // Emptied before the file is opened, so a missing or unreadable file leaves an empty document
  // and not the former content.
  doc.Empty();
  CStringT<char> sText;
  if (!TavReadWholeFile(sPath, sText, err, sErr)) return false;
  TavStrStream stream(sText);
  return stream.Open(true, err, sErr) && doc.ReadJSON(stream, 0, false, err, sErr);
}

bool JSONWriteToFile(const JSON2Document& doc, const TAV::CStringT<char>& sPath, bool bPretty,
                     TavTermErr& err, TAV::CStringT<char>& sErr) {
  CStringT<char> sText;
  // The whole text is made in memory before the path is touched; a document that cannot be written
  // as JSON leaves the file as it was.
  return DocumentText(doc, bPretty, sText, err, sErr) && TavWriteWholeFile(sPath, sText, err, sErr);
}

bool JSONWriteToFileAtomic(const JSON2Document& doc, const TAV::CStringT<char>& sPath, bool bPretty,
                           TavTermErr& err, TAV::CStringT<char>& sErr) {
  CStringT<char> sText;
  return DocumentText(doc, bPretty, sText, err, sErr) &&
         TavWriteFileAtomic(sPath, sText, err, sErr);
}

TAV::CStringT<char> TavFormatJson(const TAV::CStringT<char>& sText) {
  CTavAutoPtr<CValue> pValue;
  TavTermErr err;
  CStringT<char> sErr;
  if (!JSONParseUtf8(sText, pValue, err, sErr)) return "Cannot parse json: " + sErr;
  CStringT<char> sOut;
  TavStrStream stream(sOut);
  // The steps must run in this order, and `sOut` counts as complete only after `Close` succeeds.
  // Unlike the pretty text of a file, the result gets no CR LF at its end.
  if (!stream.Open(false, err, sErr) ||
      !pValue->WriteValueToStream(stream, enJsonPutPretty, 0, err, sErr) ||
      !stream.Close(err, sErr)) {
    return sText;
  }
  return sOut;
}

// ---------------------------------------------------------------------------
// Copying and merging

void CopyJsonValue(const CValue* pSrc, CValue* pDst, const TAV::CStringT<char>& sSrcPath,
                   const TAV::CStringT<char>& sDstPath) {
  // The found value still belongs to the source tree. Its clone is made before `SetValue` runs, so
  // source and destination may lie in the same tree.
  const CValue* pFound = pSrc->FindValueByPath(sSrcPath);
  if (pFound != nullptr) pDst->SetValue(sDstPath, pFound->Clone());
}

void TavAppendJsonArray(CValue* pDst, const CValue* pSrc) {
  const JSON2Document::CValueList* pSrcList = nullptr;
  if (!pDst->IsArray() || !pSrc->IsArray() || !pSrc->GetArray(pSrcList)) return;
  // The cast relies on the `IsArray` test above.
  auto* pArr = static_cast<JSON2Document::CArr*>(pDst);
  // Copies first: the source may be the destination itself.
  std::vector<CValue*> copies;
  // Walking the list while appending to it would never reach the end when both are the same array.
  // With the copies taken first, [1,2] appended to itself becomes [1,2,1,2].
  for (__POSITION* pos = pSrcList->GetHeadPosition(); pos != nullptr;) {
    const CValue* p = pSrcList->GetNext(pos);
    copies.push_back(p != nullptr ? p->Clone() : nullptr);
  }
  for (CValue* p : copies) {
    // `Append` does not set the parent, and `CValue::Remove` does nothing on a value without one.
    if (p != nullptr) p->SetParent(pArr);
    pArr->Append(p);
  }
}

// The type of the destination value decides what happens to a common property. With only
// `bAddMissing` set, merging {"a":2,"b":[3],"c":4} into {"a":1,"b":[1]} keeps a at 1, extends b to
// [1,3] and appends c.
void TavMergeJsonObjects(CValue* pDst, const CValue* pSrc, bool bAddMissing, bool bReplaceAll,
                         bool bReplaceScalars) {
  const JSON2Document::CPropList* pSrcProps = nullptr;
  if (!pDst->IsObject() || !pSrc->IsObject() || !pSrc->GetPropList(pSrcProps)) return;
  CStringT<char> sName;
  for (__POSITION* pos = pSrcProps->GetHeadPosition(); pos != nullptr;) {
    const JSON2Document::CObjProp* pProp = pSrcProps->GetNext(pos);
    if (pProp->m_pName == nullptr || !pProp->m_pName->GetString(sName)) continue;
    const CValue* pSrcValue = pProp->m_pValue;
    JSON2Document::CObjProp* pDstProp = pDst->GetProp(sName);
    CValue* pDstValue = pDstProp != nullptr ? static_cast<CValue*>(pDstProp->m_pValue) : nullptr;
    if (pDstProp != nullptr && !bReplaceAll && pDstValue != nullptr) {
      if (pDstValue->IsObject()) {
        // An object in the destination is kept when the source holds another type, even with
        // `bReplaceScalars`.
        if (pSrcValue != nullptr && pSrcValue->IsObject()) {
          TavMergeJsonObjects(pDstValue, pSrcValue, bAddMissing, bReplaceAll, bReplaceScalars);
        }
      } else if (pDstValue->IsArray()) {
        // `TavAppendJsonArray` tests the source again, so a source value that is no array leaves
        // the destination array as it is.
        if (pSrcValue != nullptr) TavAppendJsonArray(pDstValue, pSrcValue);
      } else if (bReplaceScalars && pSrcValue != nullptr) {
        // The source may be of any type here: a number can be replaced by a whole object.
        pDst->SetPropValue(sName, pSrcValue->Clone());
      }
    } else if (pDstProp != nullptr || bAddMissing) {
      // Reached for a missing property, for `bReplaceAll`, and for a property whose value pointer
      // is null; the last is filled even without `bAddMissing`. A null source value is stored as a
      // `CNull`.
      pDst->SetPropValue(sName, pSrcValue != nullptr ? pSrcValue->Clone() : nullptr);
    }
  }
}

void TavMergeJsonTree(TAV::CTavAutoPtr<CValue>& pDst, const CValue* pSrc, bool bAddMissing,
                      bool bReplaceAll, bool bReplaceScalars) {
  if (pSrc == nullptr) return;
  if (pDst != nullptr && pDst->IsObject()) {
    // A held object is never replaced as a whole: if `pSrc` is no object, the merge returns
    // without a change.
    TavMergeJsonObjects(pDst, pSrc, bAddMissing, bReplaceAll, bReplaceScalars);
    return;
  }
  pDst.Free();
  pDst.Attach(pSrc->Clone());
}

// ---------------------------------------------------------------------------
// Pruning and comparing

void TrimEmptyObjectsAndArrays(CValue* pValue, bool& bEmptied) {
  // Set first, so that strings and numbers, which have neither list, report false and are kept by
  // their container.
  bEmptied = false;
  JSON2Document::CValueList* pElems = nullptr;
  JSON2Document::CPropList* pProps = nullptr;
  if (pValue->GetArray(pElems)) {
    for (__POSITION* pos = pElems->GetHeadPosition(); pos != nullptr;) {
      // `GetNext` moves `pos` on before the element may be removed, so the walk goes on from a
      // node that still exists.
      __POSITION* posThis = pos;
      CValue* p = pElems->GetNext(pos);
      bool bChildEmpty = false;
      if (p != nullptr) TrimEmptyObjectsAndArrays(p, bChildEmpty);
      if (bChildEmpty) pElems->RemoveAt(posThis);
    }
    // Tested after the children are pruned, so emptiness climbs: in {"a":{"b":[]}} b goes first,
    // then a, and the root reports true. The root itself is left for the caller to remove. Null
    // elements count as content and stay.
    bEmptied = pElems->IsEmpty();
  } else if (pValue->GetPropList(pProps)) {
    for (__POSITION* pos = pProps->GetHeadPosition(); pos != nullptr;) {
      __POSITION* posThis = pos;
      CValue* p = pProps->GetNext(pos)->m_pValue;
      bool bChildEmpty = false;
      if (p != nullptr) TrimEmptyObjectsAndArrays(p, bChildEmpty);
      // Removes the whole property, its name included.
      if (bChildEmpty) pProps->RemoveAt(posThis);
    }
    bEmptied = pProps->IsEmpty();
  }
}

namespace {

// An integer 1 and a float 1.0 are unequal, as no conversion is tried. Floats are compared
// exactly, so a NaN is not even equal to itself. Integers use the 64-bit getter, since the `int`
// one fails beyond 32 bits.
bool EqualNumbers(const CValue* pLeft, const CValue* pRight) {
  if (pLeft->IsFloat() != pRight->IsFloat()) return false;
  if (pLeft->IsFloat()) {
    double dL = 0, dR = 0;
    return pLeft->GetFloat(dL) && pRight->GetFloat(dR) && dL == dR;
  }
  long long nL = 0, nR = 0;
  return pLeft->GetInt(nL) && pRight->GetInt(nR) && nL == nR;
}

bool EqualArrays(const CValue* pLeft, const CValue* pRight) {
  const JSON2Document::CValueList* pL = nullptr;
  const JSON2Document::CValueList* pR = nullptr;
  if (!pLeft->GetArray(pL) || !pRight->GetArray(pR) || pL->GetCount() != pR->GetCount()) {
    return false;
  }
  // The counts are equal here, so the right position cannot run out before the left one.
  __POSITION* posR = pR->GetHeadPosition();
  for (__POSITION* posL = pL->GetHeadPosition(); posL != nullptr;) {
    const CValue* pl = pL->GetNext(posL);
    const CValue* pr = pR->GetNext(posR);
    // A null element equals nothing, not even another null element.
    if (pl == nullptr || pr == nullptr || !TavEqualJsonDeepUnorderedProps(pl, pr)) return false;
  }
  return true;
}

// The right side is indexed by name, then every left property is looked up there. `SetPropValue`
// keeps names unique, so with equal counts no pass in the other direction is needed: {"a":1,"b":2}
// against {"a":1,"c":2} fails at b.
bool EqualObjects(const CValue* pLeft, const CValue* pRight) {
  const JSON2Document::CPropList* pL = nullptr;
  const JSON2Document::CPropList* pR = nullptr;
  if (!pLeft->GetPropList(pL) || !pRight->GetPropList(pR) || pL->GetCount() != pR->GetCount()) {
    return false;
  }
  std::map<std::string, const CValue*> right;
  CStringT<char> sName;
  for (__POSITION* pos = pR->GetHeadPosition(); pos != nullptr;) {
    const JSON2Document::CObjProp* p = pR->GetNext(pos);
    if (p->m_pName != nullptr && p->m_pName->GetString(sName)) {
      // The length is passed along so that a name with a zero byte inside is compared in full.
      right[std::string(sName, sName.GetLength())] = p->m_pValue;
    }
  }
  for (__POSITION* pos = pL->GetHeadPosition(); pos != nullptr;) {
    const JSON2Document::CObjProp* p = pL->GetNext(pos);
    if (p->m_pName == nullptr || !p->m_pName->GetString(sName)) return false;
    auto it = right.find(std::string(sName, sName.GetLength()));
    if (it == right.end() || p->m_pValue == nullptr || it->second == nullptr ||
        !TavEqualJsonDeepUnorderedProps(p->m_pValue, it->second)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Calls itself through `EqualArrays` and `EqualObjects`; both pointers must be non-null, which
// those two check before each call. The reader keeps true as an unquoted `CStr`, so it equals the
// string "true".
bool TavEqualJsonDeepUnorderedProps(const CValue* pLeft, const CValue* pRight) {
  if (pLeft->GetType() != pRight->GetType()) return false;
  switch (pLeft->GetType()) {
    case JSON2Document::enValueString: {
      CStringT<char> sL, sR;
      return pLeft->GetString(sL) && pRight->GetString(sR) && sL == sR;
    }
    case JSON2Document::enValueNumber:
      return EqualNumbers(pLeft, pRight);
    case JSON2Document::enValueArray:
      return EqualArrays(pLeft, pRight);
    case JSON2Document::enValueObject:
      return EqualObjects(pLeft, pRight);
    default:
      // One value of a type not listed makes every container around it unequal too, even when
      // compared with itself.
      return false;
  }
}
