// tav-json-write.cpp: the JSON token writers.

#include "portable/formats/tav-json-write.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "portable/core/tav-utf.h"

namespace {

using TAV::CStringT;

// The escape table: the characters that get a backslash and their letter.
constexpr struct {
  char chValue;
  char chLetter;
} kEscapes[] = {{'"', '"'},  {'/', '/'},  {'\\', '\\'}, {'\b', 'b'},
                {'\f', 'f'}, {'\n', 'n'}, {'\r', 'r'},  {'\t', 't'}};

// Reserved words of JavaScript, in ascending byte order for the binary
// search.
constexpr const char* kReservedWords[] = {
    "abstract",  "arguments",    "await",      "boolean", "break",    "byte",       "case",
    "catch",     "char",         "class",      "const",   "continue", "debugger",   "default",
    "delete",    "do",           "double",     "else",    "enum",     "eval",       "export",
    "extends",   "false",        "final",      "finally", "float",    "for",        "function",
    "goto",      "if",           "implements", "import",  "in",       "instanceof", "int",
    "interface", "let",          "long",       "native",  "new",      "null",       "package",
    "private",   "protected",    "public",     "return",  "short",    "static",     "super",
    "switch",    "synchronized", "this",       "throw",   "throws",   "transient",  "true",
    "try",       "typeof",       "var",        "void",    "volatile", "while",      "with",
    "yield"};
static_assert(std::size(kReservedWords) == 64);

char EscapeLetter(unsigned char ch) {
  for (const auto& e : kEscapes) {
    if (ch == static_cast<unsigned char>(e.chValue)) return e.chLetter;
  }
  return 0;
}

bool IsAsciiLetter(unsigned char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}
bool IsDigit(unsigned char ch) { return ch >= '0' && ch <= '9'; }

bool IsReservedWord(const char* pszName) {
  return std::binary_search(std::begin(kReservedWords), std::end(kReservedWords), pszName,
                            [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
}

bool NameNeedsQuotes(const char* pszName, unsigned int nFlags) {
  if (pszName[0] == 0 || IsDigit(static_cast<unsigned char>(pszName[0]))) return true;
  for (const char* p = pszName; *p != 0; p++) {
    unsigned char ch = static_cast<unsigned char>(*p);
    if (!IsAsciiLetter(ch) && !IsDigit(ch) && ch != '_') return true;
  }
  return (nFlags & enJsonPutQuoteReservedNames) != 0 && IsReservedWord(pszName);
}

// Kind 6, the text and a soft assertion; false.
bool WriteFail(TavTermErr& err, CStringT<char>& sErr, const CStringT<char>& sText) {
  TAV_ASSERT_EX(false, 0, sText.GetRawString(), 0);
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

bool PutEscapedUnit(TavStream& stream, unsigned int nUnit, TavTermErr& err, CStringT<char>& sErr) {
  CStringT<char> s;
  s.Format("\\u%04x", nUnit);
  return stream.PutStr(s, err, sErr);
}

// The UTF-16 escapes of the UTF-8 sequence of `nBytes` bytes at `pch`.
bool PutEscapedSequence(TavStream& stream, const char* pch, int nBytes, TavTermErr& err,
                        CStringT<char>& sErr) {
  char16_t aUnits[3];
  EnTavUtfConversionResult eResult;
  int nUnits = TavUtf8ToUtf16(pch, nBytes, aUnits, 3, &eResult, nullptr, 0);
  if (eResult != TavUtfConv_Ok || nUnits <= 0) {
    return WriteFail(err, sErr, "Bad UTF8 encoding in input value");
  }
  for (int i = 0; i < nUnits; i++) {
    if (!PutEscapedUnit(stream, aUnits[i], err, sErr)) return false;
  }
  return true;
}

int SequenceLength(unsigned char chLead) { return chLead <= 0xDF ? 2 : chLead <= 0xEF ? 3 : 4; }

bool PutDecimal(TavStream& stream, const CStringT<char>& sText, TavTermErr& err,
                CStringT<char>& sErr) {
  if (sText.IsEmpty()) {
    TAV_ASSERT_EX(false, 0, "number text not empty", 0);
    return stream.PutChar('0', err, sErr);
  }
  return stream.PutStr(sText, err, sErr);
}

}  // namespace

bool PutJsonNewLineWithIndent(TavStream& stream, int nLevel, TavTermErr& err,
                              TAV::CStringT<char>& sErr) {
  return stream.PutChar('\n', err, sErr) && TavStreamWriteByte(stream, ' ', 4 * nLevel, err, sErr);
}

bool PutJsonObjPropName(TavStream& stream, const char* pszName, unsigned int nFlags,
                        TavTermErr& err, TAV::CStringT<char>& sErr) {
  if ((nFlags & enJsonPutBareNames) == 0 || NameNeedsQuotes(pszName, nFlags)) {
    return PutJsonQuotedStringValue(stream, pszName, -1, '"', nFlags, err, sErr);
  }
  return PutJsonIdentifier(stream, pszName, err, sErr);
}

bool PutJsonIdentifier(TavStream& stream, const char* pszName, TavTermErr& err,
                       TAV::CStringT<char>& sErr) {
  if (pszName[0] == 0) {
    return WriteFail(err, sErr, "JSON property name or identifier can not be empty");
  }
  for (const char* p = pszName; *p != 0; p++) {
    unsigned char ch = static_cast<unsigned char>(*p);
    if (p == pszName && IsDigit(ch)) {
      return WriteFail(err, sErr, "JSON property name or identifier can not start with a digit");
    }
    if (!IsAsciiLetter(ch) && !IsDigit(ch) && ch != '_') {
      CStringT<char> sText;
      sText.Format("JSON property name or identifier can not start with char '%c' (%02x)", ch, ch);
      return WriteFail(err, sErr, sText);
    }
    if (!stream.PutChar(ch, err, sErr)) return false;
  }
  return true;
}

bool PutJsonQuotedStringValue(TavStream& stream, const char* pch, int nLength, char chQuote,
                              unsigned int nFlags, TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (nLength < 0) nLength = static_cast<int>(std::strlen(pch));
  if (!stream.PutChar(static_cast<unsigned char>(chQuote), err, sErr)) return false;
  for (int i = 0; i < nLength; i++) {
    unsigned char ch = static_cast<unsigned char>(pch[i]);
    char chLetter = EscapeLetter(ch);
    bool bOk;
    if (chLetter != 0 && !(ch == '/' && (nFlags & enJsonPutNoSlashEscape) != 0)) {
      bOk = stream.PutChar('\\', err, sErr) && stream.PutChar(chLetter, err, sErr);
    } else if (chLetter != 0 || (nFlags & enJsonPutMinimalEscapes) != 0) {
      bOk = stream.PutChar(ch, err, sErr);
    } else if (ch == '<' || ch == '>' || ch < 0x20) {
      bOk = PutEscapedUnit(stream, ch, err, sErr);
    } else if (ch < 0x80 || (nFlags & enJsonPutRawUtf8) != 0) {
      bOk = stream.PutChar(ch, err, sErr);
    } else if (ch < 0xC2 || ch > 0xF4) {
      bOk = PutEscapedUnit(stream, ch, err, sErr);
    } else {
      int nBytes = std::min(SequenceLength(ch), nLength - i);
      bOk = PutEscapedSequence(stream, pch + i, nBytes, err, sErr);
      i += nBytes - 1;
    }
    if (!bOk) return false;
  }
  return stream.PutChar(static_cast<unsigned char>(chQuote), err, sErr);
}

bool PutJsonBoolValue(TavStream& stream, bool bValue, TavTermErr& err, TAV::CStringT<char>& sErr) {
  return stream.PutStr(bValue ? "true" : "false", err, sErr);
}

bool PutJsonInt32Value(TavStream& stream, int32_t nValue, TavTermErr& err,
                       TAV::CStringT<char>& sErr) {
  CStringT<char> s;
  s.Format("%d", nValue);
  return PutDecimal(stream, s, err, sErr);
}

bool PutJsonUInt32Value(TavStream& stream, uint32_t nValue, TavTermErr& err,
                        TAV::CStringT<char>& sErr) {
  CStringT<char> s;
  s.Format("%u", nValue);
  return PutDecimal(stream, s, err, sErr);
}
