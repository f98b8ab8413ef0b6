// tav-json-read.cpp: the JSON error reports, token readers, booleans and
// the skipper. Strings are in tav-json-read-string.cpp, numbers in
// tav-json-read-number.cpp.
//
// Every grammar decision is taken on one byte with the stream's single
// look-ahead byte; a token whose end is known only from the byte after it
// (a number, a bare word) pushes that byte back.

#include "portable/formats/tav-json-read.h"

#include <cstring>

#include "portable/formats/tav-json-read-internal.h"

using TAV::CStringT;
using namespace tav_json_read;

// ---------------------------------------------------------------------------
// Error reporting

bool _RetJsonReadError(TavStream& stream, const char* pszText, TavTermErr& err,
                       TAV::CStringT<char>& sErr) {
  // Position and line are read from the stream at the moment of the call, so any byte the caller
  // consumed or pushed back beforehand is already reflected. The result is always false, which
  // lets a reader end with a plain return of this call.
  sErr.Format("JSON read error: %s, at position %u, line %u", pszText, stream.m_nPos,
              stream.m_nLine);
  err = TavTErr_Failure;
  return false;
}

// For a byte just taken with GetChar: it goes back first, so the stream again stands on the
// offending byte. If the push-back itself fails, false is returned with whatever UnGetChar left in
// err and sErr, and no syntax error is formatted.
bool _RetUnexpectedCharReadErr(TavStream& stream, unsigned char ch, TavTermErr& err,
                               TAV::CStringT<char>& sErr) {
  if (!stream.UnGetChar(ch, err, sErr)) {
    TAV_ASSERT_EX(false, 0, "stream.UnGetChar(ch)", 0);
    return false;
  }
  return _RetUnexpectedCharReadErr_NoUnget(stream, ch, err, sErr);
}

// For a byte that was only peeked or is already back in the stream, where a second push-back would
// put in a byte that was never taken.
bool _RetUnexpectedCharReadErr_NoUnget(TavStream& stream, unsigned char ch, TavTermErr& err,
                                       TAV::CStringT<char>& sErr) {
  // The byte is printed twice so that unprintable ones can still be identified: '}' shows as
  // '}'(7d).
  sErr.Format("JSON syntax error: unexpected char '%c'(%02x) at position %u, line %u", ch, ch,
              stream.m_nPos, stream.m_nLine);
  err = TavTErr_Failure;
  return false;
}

// ---------------------------------------------------------------------------
// Token readers

bool GetJsonNextNonSpaceChar(TavStream& stream, unsigned char& ch, bool bPushBack, TavTermErr& err,
                             TAV::CStringT<char>& sErr) {
  // Each turn skips a run of white space and then at most one // comment. A comment ends at the
  // first CR or LF; with CR LF, the LF is dropped as white space on the next turn.
  for (;;) {
    do {
      if (!stream.GetChar(ch, err, sErr)) return false;
    } while (IsJsonSpace(ch));
    // A slash is never handed to the caller, since it can only begin a comment. With bPushBack, ch
    // still receives the byte, but the stream will deliver it again.
    if (ch != '/') return bPushBack ? stream.UnGetChar(ch, err, sErr) : true;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch != '/') return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
    do {
      if (!stream.GetChar(ch, err, sErr)) return false;
    } while (ch != '\r' && ch != '\n');
  }
}

// Consumes chExpected and the white space on both sides of it, then leaves the following byte
// unread in chNext. Some further byte must therefore exist: if reading it fails, the call fails
// even though chExpected matched.
bool GetJsonNextExpectedControlChar(TavStream& stream, unsigned char chExpected,
                                    unsigned char& chNext, TavTermErr& err,
                                    TAV::CStringT<char>& sErr) {
  unsigned char ch;
  if (!GetJsonNextNonSpaceChar(stream, ch, false, err, sErr)) return false;
  if (ch != chExpected) return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
  return GetJsonNextNonSpaceChar(stream, chNext, true, err, sErr);
}

bool GetJsonNextExpectedControlCharOneOf(TavStream& stream, const char* pszSet, unsigned char& ch,
                                         TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (pszSet == nullptr) {
    TAV_ASSERT_EX(false, 0, "pszSet != NULL", 0);
    sErr = "GetJsonNextExpectedControlCharOneOf: no set of bytes";
    err = TavTErr_Failure;
    return false;
  }
  if (!GetJsonNextNonSpaceChar(stream, ch, false, err, sErr)) return false;
  // strchr finds the set's terminator for a NUL byte.
  if (ch == 0 || std::strchr(pszSet, ch) == nullptr) {
    return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
  }
  // The next byte is not reported, but looking for it moves the stream past white space, so the
  // following reader starts directly on its token.
  unsigned char chNext;
  return GetJsonNextNonSpaceChar(stream, chNext, true, err, sErr);
}

// Decides from the first byte alone and reads nothing, so a literal here means any word starting
// with a letter; its spelling is left to the reader of that word.
bool GetJsonValueType(TavStream& stream, unsigned char ch, EnJsonValueType& eType, TavTermErr& err,
                      TAV::CStringT<char>& sErr) {
  if (ch == '{') {
    eType = enJsonObject;
  } else if (ch == '[') {
    eType = enJsonArray;
  } else if (IsQuote(ch)) {
    eType = enJsonString;
  } else if (IsNumberStart(ch)) {
    eType = enJsonNumber;
  } else if (IsAsciiLetter(ch)) {
    eType = enJsonLiteral;
  } else {
    return _RetUnexpectedCharReadErr_NoUnget(stream, ch, err, sErr);
  }
  return true;
}

bool GetJsonObjPropName(TavStream& stream, bool bCheckOnly, TAV::CStringT<char>& sName,
                        TavTermErr& err, TAV::CStringT<char>& sErr) {
  unsigned char ch;
  // No white space is skipped here: the stream must already stand on the first byte of the name.
  if (!stream.Peek(ch, err, sErr)) return false;
  if (IsQuote(ch)) return GetJsonQuotedStringValue(stream, bCheckOnly, sName, err, sErr);
  return GetJsonIdentifier(stream, bCheckOnly, sName, err, sErr);
}

bool GetJsonIdentifier(TavStream& stream, bool bCheckOnly, TAV::CStringT<char>& sName,
                       TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (!bCheckOnly) sName.Empty();
  for (bool bFirst = true;; bFirst = false) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) return false;
    // A digit is taken only after the first byte: a1 is read whole, while 1a fails at the 1.
    bool bTake = IsAsciiLetter(ch) || ch == '_' || (IsDigit(ch) && !bFirst);
    if (!bTake) {
      if (bFirst) return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
      return stream.UnGetChar(ch, err, sErr);
    }
    if (!bCheckOnly) sName.AppendChar(static_cast<char>(ch));
  }
}

// Takes letters only and does not compare the word with anything. For true1 it yields true and
// leaves the 1 for the caller's next check.
bool GetJsonLiteral(TavStream& stream, bool bCheckOnly, TAV::CStringT<char>& sWord, TavTermErr& err,
                    TAV::CStringT<char>& sErr) {
  if (!bCheckOnly) sWord.Empty();
  for (bool bFirst = true;; bFirst = false) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (!IsAsciiLetter(ch)) {
      if (bFirst) return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
      return stream.UnGetChar(ch, err, sErr);
    }
    if (!bCheckOnly) sWord.AppendChar(static_cast<char>(ch));
  }
}

// ---------------------------------------------------------------------------
// Booleans

bool GetJsonBoolValue(TavStream& stream, bool bCheckOnly, bool& bValue, TavTermErr& err,
                      TAV::CStringT<char>& sErr) {
  // The word is needed to check it, with check only as well.
  CStringT<char> sWord;
  if (!GetJsonLiteral(stream, false, sWord, err, sErr)) return false;
  bool bTrue = sWord == "true";
  if (!bTrue && sWord != "false") {
    CStringT<char> sText;
    sText.Format("Expecting 'true' or 'false', got '%s'", sWord.GetRawString());
    return _RetJsonReadError(stream, sText, err, sErr);
  }
  // With check only, bValue keeps its old value; it is not reset.
  if (!bCheckOnly) bValue = bTrue;
  return true;
}

// ---------------------------------------------------------------------------
// Skipping

namespace {

// After "[": empty slots (runs of commas) produce nothing, so [1,], [,] and
// [,,1] are accepted while [,1] and [1,,2] are not.
bool SkipJsonArray(TavStream& stream, int nLevel, TavTermErr& err, CStringT<char>& sErr) {
  unsigned char ch;
  // Takes the "[" that GetJsonSkipValue only peeked at.
  if (!stream.GetChar(ch, err, sErr)) return false;
  for (;;) {
    if (!GetJsonNextNonSpaceChar(stream, ch, false, err, sErr)) return false;
    if (ch == ']') return true;
    // A comma at this point is an empty slot, and the read below must then find that slot's
    // separator or the closing bracket. In [,1] it finds the 1 and fails.
    if (ch != ',') {
      if (!stream.UnGetChar(ch, err, sErr)) return false;
      if (!GetJsonSkipValue(stream, nLevel + 1, err, sErr)) return false;
    }
    if (!GetJsonNextNonSpaceChar(stream, ch, false, err, sErr)) return false;
    if (ch == ']') return true;
    if (ch != ',') return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
  }
}

bool SkipJsonObject(TavStream& stream, int nLevel, TavTermErr& err, CStringT<char>& sErr) {
  unsigned char ch;
  if (!GetJsonNextExpectedControlChar(stream, '{', ch, err, sErr)) return false;
  // The helper left the brace unread, so it is consumed here to put the stream just after the
  // object.
  if (ch == '}') return stream.GetChar(ch, err, sErr);
  CStringT<char> sIgnored;
  for (;;) {
    // The order matters: the colon helper also skips the white space before the value, which
    // GetJsonSkipValue would reject. The first failure stops the chain and keeps its own error
    // text.
    if (!GetJsonObjPropName(stream, true, sIgnored, err, sErr) ||
        !GetJsonNextExpectedControlChar(stream, ':', ch, err, sErr) ||
        !GetJsonSkipValue(stream, nLevel + 1, err, sErr) ||
        !GetJsonNextNonSpaceChar(stream, ch, false, err, sErr)) {
      return false;
    }
    if (ch == '}') return true;
    if (ch != ',') return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
    // Allows a trailing comma, as in {"a":1,}. The byte is pushed back because the name reader
    // peeks at it.
    if (!GetJsonNextNonSpaceChar(stream, ch, true, err, sErr)) return false;
    if (ch == '}') return stream.GetChar(ch, err, sErr);
  }
}

// A number's text up to the first white space byte, ",", "}" or "]",
// unchecked.
bool SkipJsonNumber(TavStream& stream, TavTermErr& err, CStringT<char>& sErr) {
  for (;;) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == ' ' || ch == '\r' || ch == '\n' || ch == '\t' || ch == ',' || ch == '}' ||
        ch == ']') {
      // The ending byte belongs to the enclosing array or object, whose loop must see it.
      return stream.UnGetChar(ch, err, sErr);
    }
  }
}

}  // namespace

bool GetJsonSkipValue(TavStream& stream, int nLevel, TavTermErr& err, TAV::CStringT<char>& sErr) {
  // Arrays and objects recurse through this function with nLevel + 1, so this test bounds the
  // stack depth. Scalars count as well: an array exactly at the limit may be empty but cannot hold
  // even a number.
  if (nLevel > kJsonMaxNestingLevel) {
    return _RetJsonReadError(stream, "nesting too deep", err, sErr);
  }
  unsigned char ch;
  if (!stream.Peek(ch, err, sErr)) return false;
  CStringT<char> sIgnored;
  // Strings still go through the full reader, so a bad escape fails even in a skipped value.
  if (IsQuote(ch)) return GetJsonQuotedStringValue(stream, true, sIgnored, err, sErr);
  if (ch == '[') return SkipJsonArray(stream, nLevel, err, sErr);
  if (ch == '{') return SkipJsonObject(stream, nLevel, err, sErr);
  // Any run of letters passes, not just true, false or null.
  if (IsAsciiLetter(ch)) return GetJsonLiteral(stream, true, sIgnored, err, sErr);
  if (IsNumberStart(ch)) return SkipJsonNumber(stream, err, sErr);
  return _RetUnexpectedCharReadErr_NoUnget(stream, ch, err, sErr);
}
