// tav-tic-lists.cpp: list and map fields in the Tix and Tic encodings,
// built only from the value primitives of both.

#include "portable/formats/tav-tic-lists.h"

#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-tic.h"
#include "portable/formats/tav-tix.h"
#include "portable/sys/tav-log.h"

namespace {

using TAV::CStringT;

bool Fail(TavStream& stream, const CStringT<char>& sText, TavTermErr& err, CStringT<char>& sErr) {
  err = TavTErr_Failure;
  sErr.Format("%s: line %u", static_cast<const char*>(sText), stream.m_nLine);
  return false;
}

// "name = (" and what follows it.
bool PutListHead(TavStream& stream, const char* pszName, const char* pszOpen, TavTermErr& err,
                 CStringT<char>& sErr) {
  CStringT<char> s(pszName);
  s += pszOpen;
  return stream.PutStr(s, err, sErr);
}

// "=" and "(", the start of every Tix list.
bool GetListHead(TavStream& stream, const char* pszBadStart, TavTermErr& err,
                 CStringT<char>& sErr) {
  CStringT<char> sToken;
  bool bQuoted;
  if (!QzGetTixToken(stream, sToken, bQuoted, err, sErr)) return false;
  if (bQuoted || sToken != "=") return Fail(stream, "expecting '=', getting: " + sToken, err, sErr);
  if (!QzGetTixToken(stream, sToken, bQuoted, err, sErr)) return false;
  if (bQuoted || sToken != "(") return Fail(stream, pszBadStart + sToken, err, sErr);
  return true;
}

// Reads the elements up to ")"; `take` gets each token.
template <typename FTake>
bool GetListElements(TavStream& stream, TavTermErr& err, CStringT<char>& sErr, FTake take) {
  for (;;) {
    CStringT<char> sToken;
    bool bQuoted;
    if (!QzGetTixToken(stream, sToken, bQuoted, err, sErr)) return false;
    if (!bQuoted && sToken == ")") return true;
    if (!take(sToken, bQuoted)) return false;
  }
}

template <typename S, typename FPut>
bool PutStringList(TavStream& stream, const char* pszName, const TAV::CTavList<S>& list,
                   TavTermErr& err, CStringT<char>& sErr, FPut put) {
  if (!PutListHead(stream, pszName, " = (\n", err, sErr)) return false;
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    if (!put(list.GetNext(pos))) return false;
  }
  return stream.PutStr(") ", err, sErr);
}

// A Tic record "[" ... "]" whose one field of interest is `chTag` followed
// by a body from `chOpen` to `chClose`; other fields are skipped. `reset`
// runs when the field starts (the field replaces what was there); `item`
// reads one element, given the byte it starts with (peeked, not taken).
template <typename FReset, typename FItem>
bool GetTicOneFieldRecord(TavStream& stream, char chTag, char chOpen, char chClose,
                          FReset reset, FItem item, TavTermErr& err, CStringT<char>& sErr) {
  if (!GetTicObjPrefix(stream, '[', err, sErr)) return false;
  for (;;) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == ']') return true;
    if (ch != static_cast<unsigned char>(chTag)) {
      if (!GetTicSkip(stream, static_cast<char>(ch), 0, err, sErr)) return false;
      continue;
    }
    reset();
    if (!GetTicObjPrefix(stream, chOpen, err, sErr)) return false;
    for (;;) {
      if (!stream.Peek(ch, err, sErr)) return false;
      if (ch == static_cast<unsigned char>(chClose)) {
        if (!stream.GetChar(ch, err, sErr)) return false;
        break;
      }
      if (!item(ch)) return false;
    }
  }
}

}  // namespace

bool PutTixIntList(TavStream& stream, const char* pszName, int nLevel, const TavIntList& list,
                   TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (!PutListHead(stream, pszName, " = ( ", err, sErr)) return false;
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    if (!PutTixInt32No(stream, nullptr, nLevel, list.GetNext(pos), err, sErr)) return false;
  }
  return stream.PutStr(" ) ", err, sErr);
}

bool PutTixStringList(TavStream& stream, const char* pszName, int nLevel, const TavStringList& list,
                      TavTermErr& err, TAV::CStringT<char>& sErr) {
  return PutStringList(stream, pszName, list, err, sErr, [&](const CStringT<char16_t>& s) {
    return PutTixCString(stream, nullptr, nLevel, s, err, sErr);
  });
}

bool PutTixStringAList(TavStream& stream, const char* pszName, int nLevel,
                       const TavStringAList& list, TavTermErr& err, TAV::CStringT<char>& sErr) {
  return PutStringList(stream, pszName, list, err, sErr, [&](const CStringT<char>& s) {
    return PutTixCStringA(stream, nullptr, nLevel, s, err, sErr);
  });
}

bool GetTixIntList(TavStream& stream, TavIntList& list, TavTermErr& err,
                   TAV::CStringT<char>& sErr) {
  list.RemoveAll();
  if (!GetListHead(stream, "Bad start of int list, expecting '(': ", err, sErr)) return false;
  return GetListElements(stream, err, sErr, [&](const CStringT<char>& sToken, bool bQuoted) {
    if (bQuoted)
      return Fail(stream, "expecting not string in int-list, getting: " + sToken, err, sErr);
    int n = 0;
    if (!QzParseInt32(sToken, "GetTixIntList", n, err, sErr)) return false;
    list.AddTail(n);
    return true;
  });
}

bool GetTixStringList(TavStream& stream, TavStringList& list, TavTermErr& err,
                      TAV::CStringT<char>& sErr) {
  list.RemoveAll();
  if (!GetListHead(stream, "Bad start of string list, expecting '(': ", err, sErr)) return false;
  return GetListElements(stream, err, sErr, [&](const CStringT<char>& sToken, bool bQuoted) {
    if (!bQuoted) return Fail(stream, "expecting string in strlist, getting: " + sToken, err, sErr);
    CStringT<char16_t> s;
    if (!GfUtf8ToUnicode(sToken, sToken.GetLength(), s, sErr)) return false;
    list.AddTail(s);
    return true;
  });
}

bool GetTixStringAList(TavStream& stream, TavStringAList& list, TavTermErr& err,
                       TAV::CStringT<char>& sErr) {
  list.RemoveAll();
  if (!GetListHead(stream, "Bad start of stringA list, expecting '(': ", err, sErr)) return false;
  return GetListElements(stream, err, sErr, [&](const CStringT<char>& sToken, bool bQuoted) {
    if (!bQuoted)
      return Fail(stream, "expecting string in strlistA, getting: " + sToken, err, sErr);
    list.AddTail(sToken);
    return true;
  });
}

// ---------------------------------------------------------------------------
// Tic

bool TavList_PutTic(const TavStringAList& list, TavStream& stream, TavTermErr& err,
                    TAV::CStringT<char>& sErr) {
  if (!stream.PutStr("[l<", err, sErr)) return false;
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    if (!PutTicCStringA(stream, list.GetNext(pos), err, sErr)) return false;
  }
  return stream.PutStr(">]", err, sErr);
}

bool TavList_GetTic(TavStringAList& list, TavStream& stream, TavTermErr& err,
                    TAV::CStringT<char>& sErr) {
  return GetTicOneFieldRecord(
      stream, 'l', '<', '>', [&] { list.RemoveAll(); },
      [&](unsigned char) {
        CStringT<char> s;
        if (!GetTicCStringA(stream, '|', s, err, sErr)) return false;
        list.AddTail(s);
        return true;
      },
      err, sErr);
}

bool TavMap_PutTic(const TavStringMap& map, TavStream& stream, TavTermErr& err,
                   TAV::CStringT<char>& sErr) {
  if (!stream.PutStr("[m(", err, sErr)) return false;
  for (__POSITION* pos = map.GetStartPosition(); pos != nullptr;) {
    CStringT<char> sKey, sValue;
    map.GetNextAssoc(pos, sKey, sValue);
    if (!stream.PutChar('\n', err, sErr) || !PutTicCStringA(stream, sKey, err, sErr) ||
        !PutTicCStringA(stream, sValue, err, sErr)) {
      return false;
    }
  }
  return stream.PutStr(")]", err, sErr);
}

bool TavMap_GetTic(TavStringMap& map, TavStream& stream, TavTermErr& err,
                   TAV::CStringT<char>& sErr) {
  return GetTicOneFieldRecord(
      stream, 'm', '(', ')', [&] { map.RemoveAll(); },
      [&](unsigned char ch) {
        if (ch == '\n' && (!stream.GetChar(ch, err, sErr) || !stream.Peek(ch, err, sErr))) {
          return false;
        }
        CStringT<char> sKey, sValue;
        if (!GetTicCStringA(stream, 'm', sKey, err, sErr) ||
            !GetTicCStringA(stream, 'm', sValue, err, sErr)) {
          return false;
        }
        CStringT<char> sOld;
        if (map.Lookup(sKey, sOld)) {
          sErr = "TIC_GET_STRA_MAP: key already in map: " + sKey;
          g_lf.WriteLogA(sErr + "\n");
        }
        map.SetAt(sKey, sValue);
        return true;
      },
      err, sErr);
}
