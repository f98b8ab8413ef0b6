// tav-json2.h: the JSON document model, value paths and typed access.
//
// `JSON2Document` holds one JSON value as a tree: objects and arrays own
// their children, every value knows its parent. The tree keeps what a round
// trip needs: the order of properties, which strings were quoted and which
// were bare words (true, false, null and any other word of letters are
// literal strings: the reader never makes a `CNull`), and whether a number
// was written as an integer or a float. Objects and arrays are linked
// lists, so finding a property or an element walks from the first.
//
//   JSON2Document doc;
//   TavTermErr err;
//   TAV::CStringT<char> sErr;
//   if (doc.GetJson("{\"a\":{\"b\":[10,20]}}\n", err, sErr)) {
//     int n = 0;
//     doc.m_pRoot->GetInt("a.b[1]", n);   // 20
//     doc.m_pRoot->SetInt("a.c", 5);      // {"a":{"b":[10,20],"c":5}}
//   }
//
// Paths (the non-virtual members of `CValue` below): name steps separated
// by "." (a backslash before ".", "/" or "[" makes it part of the name;
// backslashes never stay in a name), index steps "[3]" and quoted steps
// "['name']". Setters create the objects and arrays a path passes through
// and replace a value of another kind in the way.
//
// Misuse (an array operation on a non-array, a malformed path handed to a
// setter, removing a value the container does not hold) is a soft
// assertion (level 0) and has no effect. Reading input never asserts.
//
// Reading is bounded: a value nested deeper than `kJsonMaxNestingLevel`
// fails with the read error "nesting too deep", so hostile input cannot
// exhaust the stack. A failed read leaves the document empty.
//
// Writing: an array slot left empty by `SetAt` and a property without a
// value are written as null; an empty document is written as null.
//
// Thread-safety: a document and its values belong to one thread at a time.
#pragma once

#include <cstdint>

#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/formats/tav-json-read.h"
#include "portable/formats/tav-json-write.h"
#include "portable/formats/tav-json2-pool.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-time.h"

class JSON2Document {
 public:
  enum EnValueType : int32_t {
    enValueUndefined = 0,  // CNull (and a default-made CNum)
    enValueString = 1,     // CStr: quoted strings and bare words
    enValueNumber = 2,     // CNum
    enValueArray = 3,      // CArr
    enValueObject = 4,     // CObj
  };

  class CValue;
  class CStr;
  class CNum;
  class CNull;
  class CArr;
  class CObj;
  class CObjProp;
  using CValueList = TAV::CAutoPtrList<CValue>;
  using CPropList = TAV::CAutoPtrList<CObjProp>;

  JSON2Document() = default;
  ~JSON2Document() = default;
  JSON2Document(const JSON2Document&) = delete;
  // Transfers the root: this document's root is deleted and the source's
  // taken; the source is left empty. Self-assignment changes nothing.
  JSON2Document& operator=(JSON2Document& other);

  // Reads the document from a string (a copy of the text), level 0.
  bool GetJson(const TAV::CStringT<char>& sText, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Deletes the root, then reads one value (`ReadJsonValue`); on failure
  // the document is empty. Nothing after the value is read, but a number or
  // word that ends the data fails with the stream's end-of-data error.
  bool GetJson(TavStream& stream, int nLevel, bool bCheckOnly, TavTermErr& err,
               TAV::CStringT<char>& sErr);
  bool ReadJSON(TavStream& stream, int nLevel, bool bCheckOnly, TavTermErr& err,
                TAV::CStringT<char>& sErr) {
    return GetJson(stream, nLevel, bCheckOnly, err, sErr);
  }
  // Appends the text of the root at level 0 to `sOut`.
  bool PutJson(TAV::CStringT<char>& sOut, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const;
  // Writes the root at `nLevel`; `bUnused` has no effect.
  bool PutJson(TavStream& stream, int nLevel, bool bUnused, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const;
  bool WriteJSONToStream(TavStream& stream, unsigned int nFlags, TavTermErr& err,
                         TAV::CStringT<char>& sErr) const {
    return PutJson(stream, 0, false, nFlags, err, sErr);
  }
  void Empty() { m_pRoot.Free(); }

  // Skips white space and comments, takes the kind from the first byte and
  // reads a value of it at `nLevel` + 1. When no value starts, `pValue`
  // keeps what it held.
  static bool ReadJsonValue(TavStream& stream, int nLevel, bool bCheckOnly,
                            TAV::CTavAutoPtr<CValue>& pValue, TavTermErr& err,
                            TAV::CStringT<char>& sErr);
  // Deletes what `pValue` holds, then reads one value of kind `eType`; the
  // stream stands at its first byte. On failure `pValue` is empty.
  static bool ReadJsonValue(EnJsonValueType eType, TavStream& stream, int nLevel, bool bCheckOnly,
                            TAV::CTavAutoPtr<CValue>& pValue, TavTermErr& err,
                            TAV::CStringT<char>& sErr);

  TAV::CTavAutoPtr<CValue> m_pRoot;  // the root value; empty document: null
};

class JSON2Document::CValue {
 public:
  TAV_JSON_POOLED_NODE
  explicit CValue(EnValueType eType) : m_eType(eType) {}
  virtual ~CValue() = default;
  CValue(const CValue&) = delete;
  CValue& operator=(const CValue&) = delete;

  // Kind-specific operations; the base refuses (false, none or 0), and the
  // container operations on a value that is no container are misuse.
  virtual bool GetString(TAV::CStringT<char>& s) const;
  virtual bool GetString(TAV::CStringT<char16_t>& s) const;
  virtual bool IsLiteral(const char* pszWord) const;
  virtual bool IsQuoted() const;
  virtual bool GetQuotedString(TAV::CStringT<char>& s) const;
  virtual bool GetQuotedString(TAV::CStringT<char16_t>& s) const;
  virtual bool GetInt(int& n) const;
  virtual bool GetInt(long long& n) const;
  virtual bool GetBool(bool& b) const;  // the literals true and false
  virtual bool IsFloat() const;
  virtual bool GetFloat(double& d) const;
  virtual bool GetPropList(const CPropList*& pList) const;
  virtual bool GetPropList(CPropList*& pList);
  // Stores `pValue` (owned from now on; null stores a new CNull) under the
  // name (backslashes removed): an existing property's value is replaced in
  // place, a new property is appended.
  virtual void SetPropValue(const TAV::CStringT<char>& sName, CValue* pValue);
  // The first property whose name equals `sName` without backslashes.
  virtual CObjProp* GetProp(const TAV::CStringT<char>& sName) const;
  virtual bool GetArray(const CValueList*& pList) const;
  virtual bool GetArray(CValueList*& pList);
  // The element at `nIndex`; none for an empty slot or an index out of range.
  virtual CValue* GetAt(int nIndex) const;
  // Elements, empty slots included.
  virtual int GetCount() const;
  // Puts `pValue` (owned from now on) at `nIndex`, deleting the old element;
  // beyond the end empty slots are appended up to it.
  virtual void SetAt(int nIndex, CValue* pValue);
  virtual bool WriteValueToStream(TavStream& stream, unsigned int nFlags, int nLevel,
                                  TavTermErr& err, TAV::CStringT<char>& sErr) const = 0;
  // A deep copy without parent.
  virtual CValue* Clone() const = 0;

  EnValueType GetType() const { return m_eType; }
  bool IsUndefined() const { return m_eType == enValueUndefined; }
  bool IsString() const { return m_eType == enValueString; }
  bool IsNumber() const { return m_eType == enValueNumber; }
  bool IsArray() const { return m_eType == enValueArray; }
  bool IsObject() const { return m_eType == enValueObject; }
  bool IsTrue() const { return IsLiteral("true"); }
  bool IsFalse() const { return IsLiteral("false"); }
  bool IsNull() const { return IsLiteral("null"); }  // the bare word, not a CNull
  CValue* GetParent() const { return m_pParent; }
  void SetParent(CValue* pParent) { m_pParent = pParent; }
  // Removes this value from its parent, which deletes it; without a parent
  // nothing happens.
  void Remove();
  // Takes `pChild` (pointer identity) out of this container and deletes it.
  void RemoveChildNode(CValue* pChild);
  bool PutJson(TavStream& stream, int nLevel, bool /*bUnused*/, unsigned int nFlags,
               TavTermErr& err, TAV::CStringT<char>& sErr) const {
    return WriteValueToStream(stream, nFlags, nLevel, err, sErr);
  }

  // ---- Paths (tav-json2-path.cpp)

  // The index of the first separator (".", "/" or "[" not escaped, or at
  // index 0) and the name before it without backslashes; -1 and an empty
  // name when there is none.
  static int ParsePath(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sFirst);
  const CValue* FindValueByPath(const TAV::CStringT<char>& sPath) const;
  CValue* FindValueByPath(const TAV::CStringT<char>& sPath);
  void RemoveValue(const TAV::CStringT<char>& sPath);

  // Strict getters: false (and the out-value untouched) when the path
  // selects nothing or the value is of another kind.
  bool GetInt(const TAV::CStringT<char>& sPath, int& n) const;
  bool GetInt(const TAV::CStringT<char>& sPath, long long& n) const;
  bool GetFloat(const TAV::CStringT<char>& sPath, double& d) const;
  bool GetStr(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& s) const;
  bool GetStr(const TAV::CStringT<char>& sPath, TAV::CStringT<char16_t>& s) const;
  bool GetQuotedStr(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& s) const;
  bool GetQuotedStr(const TAV::CStringT<char>& sPath, TAV::CStringT<char16_t>& s) const;
  bool GetBool(const TAV::CStringT<char>& sPath, bool& b) const;

  // Lenient getters: convert between numbers, booleans, null and strings.
  // A float beyond the target integer's range saturates at its limits; a
  // string is read as a number with strtod (double precision).
  bool GetVal(int& n) const;
  bool GetVal(short& n) const;
  bool GetVal(long long& n) const;
  bool GetVal(double& d) const;
  bool GetVal(CTime& t) const;
  bool GetVal(TAV::CStringT<char>& s) const;
  bool GetVal(TAV::CStringT<char16_t>& s) const;
  bool GetVal(bool& b) const;
  template <typename T>
  bool GetValue(const TAV::CStringT<char>& sPath, T& value) const {
    const CValue* p = FindValueByPath(sPath);
    return p != nullptr && p->GetVal(value);
  }

  // Containers by path; `bCreate` stores a new empty one (replacing what is
  // there) when none is.
  bool GetObj(const TAV::CStringT<char>& sPath, CValue*& pObj, bool bCreate);
  bool GetObj(const TAV::CStringT<char>& sPath, const CValue*& pObj) const;
  CValue* GetNewObject(const TAV::CStringT<char>& sPath);
  bool GetObjectPropList(const TAV::CStringT<char>& sPath, CPropList*& pList, bool bCreate);
  bool GetObjectPropList(const TAV::CStringT<char>& sPath, const CPropList*& pList) const;
  CPropList* GetNewObjectPropList(const TAV::CStringT<char>& sPath);
  bool GetArray(const TAV::CStringT<char>& sPath, CValue*& pArr, bool bCreate);
  bool GetArray(const TAV::CStringT<char>& sPath, const CValue*& pArr) const;
  CValue* GetNewArray(const TAV::CStringT<char>& sPath);
  bool GetArrayElementsList(const TAV::CStringT<char>& sPath, CValueList*& pList, bool bCreate);
  bool GetArrayElementsList(const TAV::CStringT<char>& sPath, const CValueList*& pList) const;

  // Setters: the value is placed at the path and owned by the tree. This
  // value must be an object or an array. A value that cannot be stored (a
  // malformed path, misuse) is deleted.
  void SetValue(const TAV::CStringT<char>& sPath, CValue* pValue);
  void SetStringA(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sText,
                  bool bQuoted = true, char16_t chQuote = u'"');
  void SetString(const TAV::CStringT<char>& sPath, const TAV::CStringT<char16_t>& sText,
                 bool bQuoted = true, char16_t chQuote = u'"');
  void SetInt(const TAV::CStringT<char>& sPath, int n);
  void SetInt(const TAV::CStringT<char>& sPath, long long n);
  void SetFloat(const TAV::CStringT<char>& sPath, double d);
  void SetBool(const TAV::CStringT<char>& sPath, bool b);
  void SetNull(const TAV::CStringT<char>& sPath);

 protected:
  EnValueType m_eType;
  CValue* m_pParent = nullptr;  // not owned; null for a root
};

// A string: quoted text or a bare word.
class JSON2Document::CStr : public CValue {
 public:
  CStr(const TAV::CStringT<char>& sText, bool bLiteral, bool bQuoted, bool bSetter,
       char16_t chQuote)
      : CValue(enValueString),
        m_sText(sText),
        m_bLiteral(bLiteral),
        m_bQuoted(bQuoted),
        m_bSetter(bSetter),
        m_chQuote(chQuote) {}
  bool GetString(TAV::CStringT<char>& s) const override;
  bool GetString(TAV::CStringT<char16_t>& s) const override;
  bool IsLiteral(const char* pszWord) const override;
  bool IsQuoted() const override { return m_bQuoted; }
  bool GetQuotedString(TAV::CStringT<char>& s) const override;
  bool GetQuotedString(TAV::CStringT<char16_t>& s) const override;
  bool WriteValueToStream(TavStream& stream, unsigned int nFlags, int nLevel, TavTermErr& err,
                          TAV::CStringT<char>& sErr) const override;
  CValue* Clone() const override;

  TAV::CStringT<char> m_sText;
  bool m_bLiteral;
  bool m_bQuoted;
  bool m_bSetter;
  char16_t m_chQuote;  // kept and copied; output always uses '"'
};

// A number: an integer or a float.
class JSON2Document::CNum : public CValue {
 public:
  CNum() : CValue(enValueUndefined) {}
  explicit CNum(int n) : CValue(enValueNumber), m_nInt(n) {}
  explicit CNum(long long n) : CValue(enValueNumber), m_nInt(n) {}
  explicit CNum(double d) : CValue(enValueNumber), m_bFloat(true), m_dValue(d) {}
  bool GetInt(int& n) const override;
  bool GetInt(long long& n) const override;
  bool IsFloat() const override { return m_bFloat; }
  bool GetFloat(double& d) const override;
  bool WriteValueToStream(TavStream& stream, unsigned int nFlags, int nLevel, TavTermErr& err,
                          TAV::CStringT<char>& sErr) const override;
  CValue* Clone() const override;

  bool m_bFloat = false;
  long long m_nInt = 0;
  double m_dValue = 0;
};

// The null a setter makes; written as null, but `IsNull` does not hold.
class JSON2Document::CNull : public CValue {
 public:
  CNull() : CValue(enValueUndefined) {}
  bool WriteValueToStream(TavStream& stream, unsigned int nFlags, int nLevel, TavTermErr& err,
                          TAV::CStringT<char>& sErr) const override;
  CValue* Clone() const override { return new CNull(); }
};

class JSON2Document::CArr : public CValue {
 public:
  CArr() : CValue(enValueArray) {}
  bool GetArray(const CValueList*& pList) const override;
  bool GetArray(CValueList*& pList) override;
  CValue* GetAt(int nIndex) const override;
  int GetCount() const override { return static_cast<int>(m_list.GetCount()); }
  void SetAt(int nIndex, CValue* pValue) override;
  bool WriteValueToStream(TavStream& stream, unsigned int nFlags, int nLevel, TavTermErr& err,
                          TAV::CStringT<char>& sErr) const override;
  CValue* Clone() const override;
  // Appends `pValue` (owned from now on, may be null for an empty slot).
  void Append(CValue* pValue);

  CValueList m_list;  // elements in index order; a null entry is an empty slot
};

class JSON2Document::CObj : public CValue {
 public:
  CObj() : CValue(enValueObject) {}
  bool GetPropList(const CPropList*& pList) const override;
  bool GetPropList(CPropList*& pList) override;
  void SetPropValue(const TAV::CStringT<char>& sName, CValue* pValue) override;
  CObjProp* GetProp(const TAV::CStringT<char>& sName) const override;
  bool WriteValueToStream(TavStream& stream, unsigned int nFlags, int nLevel, TavTermErr& err,
                          TAV::CStringT<char>& sErr) const override;
  CValue* Clone() const override;

  CPropList m_props;  // in insertion order
};

// One property: its name (a quoted string) and its value, both owned.
class JSON2Document::CObjProp {
 public:
  TAV_JSON_POOLED_NODE
  CObjProp() = default;
  // The name becomes a quoted CStr with the setter flag; owns `pValue`.
  CObjProp(const TAV::CStringT<char>& sName, CValue* pValue);
  virtual ~CObjProp();
  CObjProp(const CObjProp&) = delete;
  CObjProp& operator=(const CObjProp&) = delete;

  TAV::CTavAutoPtr<CStr> m_pName;
  TAV::CTavAutoPtr<CValue> m_pValue;
};
