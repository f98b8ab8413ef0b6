// tav-json-write.cpp: the JSON token writers.

#include "portable/formats/tav-json-write.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "portable/core/tav-utf.h"

namespace {

using TAV::CStringT;

// The escape table: the characters that get a backslash and their letter.
constexpr struct {
  // These rows fill `kEscapeLetters` at compile time, so a change here reaches the 8-bit writer,
  // the UTF-16 writer and the Base64 estimate together.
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
// Catches a word added or dropped by accident. It does not check the order, on which
// `IsReservedWord` depends.
static_assert(std::size(kReservedWords) == 64);

// The escape letter of every byte (0: none), looked up once per byte.
constexpr struct CEscapeLetters {
  // Zero-filled first, so a byte without a row reads as 0, which callers take as "no letter".
  char a[256] = {};
  constexpr CEscapeLetters() {
    for (const auto& e : kEscapes) a[static_cast<unsigned char>(e.chValue)] = e.chLetter;
  }
} kEscapeLetters;

char EscapeLetter(unsigned char ch) { return kEscapeLetters.a[ch]; }

// `nCount` bytes of a literal text.
bool PutText(TavStream& stream, const char* pch, unsigned int nCount, TavTermErr& err,
             CStringT<char>& sErr) {
  return stream.PutBytes(reinterpret_cast<const unsigned char*>(pch), nCount, err, sErr);
}

// Compared by range, so the result does not depend on the locale and bytes from 0x80 up are not
// letters.
bool IsAsciiLetter(unsigned char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}
bool IsDigit(unsigned char ch) { return ch >= '0' && ch <= '9'; }

bool IsReservedWord(const char* pszName) {
  // The comparison must be by text, since the default one would order the pointers. It is exact in
  // case: "class" is found, "Class" is not.
  return std::binary_search(std::begin(kReservedWords), std::end(kReservedWords), pszName,
                            [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
}

// Answers true for names that `PutJsonIdentifier` would refuse, so the two must keep the same
// character rules. "a_1" may stay bare; "", "1a" and "a-b" need quotes, and "class" needs them
// when the reserved-name flag is set.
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

// "\\u" and four lower-case hex digits.
bool PutEscapedUnit(TavStream& stream, unsigned int nUnit, TavTermErr& err, CStringT<char>& sErr) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Four bits per digit, highest first: 0x20AC gives the digits 2, 0, a, c. Bits above the low 16
  // are dropped, so a character beyond U+FFFF must arrive as two surrogate units.
  const char ach[6] = {'\\',
                       'u',
                       kHex[(nUnit >> 12) & 0xF],
                       kHex[(nUnit >> 8) & 0xF],
                       kHex[(nUnit >> 4) & 0xF],
                       kHex[nUnit & 0xF]};
  return PutText(stream, ach, sizeof ach, err, sErr);
}

// The UTF-16 escapes of the UTF-8 sequence of `nBytes` bytes at `pch`.
bool PutEscapedSequence(TavStream& stream, const char* pch, int nBytes, TavTermErr& err,
                        CStringT<char>& sErr) {
  // A valid sequence of up to four bytes gives one or two units, so three leave room.
  char16_t aUnits[3];
  EnTavUtfConversionResult eResult;
  int nUnits = TavUtf8ToUtf16(pch, nBytes, aUnits, 3, &eResult, nullptr, 0);
  // Tested before any unit is written, so a bad sequence adds no partial escape. The opening quote
  // and the text before it are already in the stream by then.
  if (eResult != TavUtfConv_Ok || nUnits <= 0) {
    return WriteFail(err, sErr, "Bad UTF8 encoding in input value");
  }
  // U+1F600 comes as two units and is written as the pair d83d, de00, each with its own escape.
  for (int i = 0; i < nUnits; i++) {
    if (!PutEscapedUnit(stream, aUnits[i], err, sErr)) return false;
  }
  return true;
}

// Expects a lead byte from 0xC2 to 0xF4, and its callers filter out the rest first. 0xC3 gives 2,
// 0xE2 gives 3, 0xF0 gives 4.
int SequenceLength(unsigned char chLead) { return chLead <= 0xDF ? 2 : chLead <= 0xEF ? 3 : 4; }

}  // namespace

bool PutJsonNewLineWithIndent(TavStream& stream, int nLevel, TavTermErr& err,
                              TAV::CStringT<char>& sErr) {
  // Four spaces per level: level 2 gives eight, level 0 just the line feed.
  return stream.PutChar('\n', err, sErr) && TavStreamWriteByte(stream, ' ', 4 * nLevel, err, sErr);
}

bool PutJsonObjPropName(TavStream& stream, const char* pszName, unsigned int nFlags,
                        TavTermErr& err, TAV::CStringT<char>& sErr) {
  if ((nFlags & enJsonPutBareNames) == 0 || NameNeedsQuotes(pszName, nFlags)) {
    // The name passes through the string writer, so it gets the same escapes under `nFlags` as a
    // value would; -1 makes that writer measure it.
    return PutJsonQuotedStringValue(stream, pszName, -1, '"', nFlags, err, sErr);
  }
  return PutJsonIdentifier(stream, pszName, err, sErr);
}

bool PutJsonIdentifier(TavStream& stream, const char* pszName, TavTermErr& err,
                       TAV::CStringT<char>& sErr) {
  if (pszName[0] == 0) {
    return WriteFail(err, sErr, "JSON property name or identifier can not be empty");
  }
  // Each character is checked just before it is written, so a failure leaves the earlier ones in
  // the stream: "a-b" writes "a" and then fails.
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

namespace {

// Whether the 8-bit writer passes byte `ch` through unchanged under
// `nFlags` (no table escape, no "\u" escape, no UTF-8 decoding).
bool IsPlainByte(unsigned char ch, unsigned int nFlags) {
  // Tested before the minimal-escapes flag, so quotes and backslashes keep their escape under that
  // flag too. The slash is the one table character that a flag can make plain.
  if (EscapeLetter(ch) != 0) return ch == '/' && (nFlags & enJsonPutNoSlashEscape) != 0;
  // From here control bytes without a table letter, such as 0x01, and bytes from 0x80 up pass as
  // they are.
  if ((nFlags & enJsonPutMinimalEscapes) != 0) return true;
  if (ch == '<' || ch == '>' || ch < 0x20) return false;
  // Raw UTF-8 is passed on byte by byte without being checked; decoding happens just on the
  // escaping path.
  return ch < 0x80 || (nFlags & enJsonPutRawUtf8) != 0;
}

// One byte that is not plain, with what follows it when it leads a UTF-8
// sequence; `i` moves to the last byte used.
bool PutSpecialByte(TavStream& stream, const char* pch, int nLength, int& i, TavTermErr& err,
                    CStringT<char>& sErr) {
  unsigned char ch = static_cast<unsigned char>(pch[i]);
  char chLetter = EscapeLetter(ch);
  // No flag is needed here: a slash that may stay bare was already accepted by `IsPlainByte`.
  if (chLetter != 0) return stream.PutChar('\\', err, sErr) && stream.PutChar(chLetter, err, sErr);
  // Bytes 0x80 to 0xC1 and above 0xF4 cannot lead a UTF-8 sequence, so the byte's own number is
  // escaped: 0x80 becomes the unit 0080.
  if (ch < 0x80 || ch < 0xC2 || ch > 0xF4) return PutEscapedUnit(stream, ch, err, sErr);
  // Cut to what is left of the text, so that a lead byte near the end does not cause a read past
  // it.
  int nBytes = std::min(SequenceLength(ch), nLength - i);
  bool bOk = PutEscapedSequence(stream, pch + i, nBytes, err, sErr);
  // The caller's loop adds one more. A three-byte sequence at index 5 leaves `i` at 7, and the
  // next run starts at 8.
  i += nBytes - 1;
  return bOk;
}

}  // namespace

bool PutJsonQuotedStringValue(TavStream& stream, const char* pch, int nLength, char chQuote,
                              unsigned int nFlags, TavTermErr& err, TAV::CStringT<char>& sErr) {
  // With a length given, the text need not end in NUL and may contain NUL bytes.
  if (nLength < 0) nLength = static_cast<int>(std::strlen(pch));
  // A short text that needs no escape goes out with its quotes in one write.
  int nPlain = 0;
  while (nPlain < nLength && IsPlainByte(static_cast<unsigned char>(pch[nPlain]), nFlags)) nPlain++;
  // With the two quotes the largest short text fills 256 bytes of stack.
  constexpr int kShort = 254;
  if (nPlain == nLength && nLength <= kShort) {
    char ach[kShort + 2];
    ach[0] = chQuote;
    // An empty text may come with a null pointer, which `memcpy` must not be given even for zero
    // bytes.
    if (nLength > 0) std::memcpy(ach + 1, pch, static_cast<size_t>(nLength));
    ach[nLength + 1] = chQuote;
    return PutText(stream, ach, static_cast<unsigned int>(nLength + 2), err, sErr);
  }
  if (!stream.PutChar(static_cast<unsigned char>(chQuote), err, sErr)) return false;
  // Runs of plain bytes go out in one write.
  int nRun = 0;
  // Resumes at the first byte that is not plain, while `nRun` stays 0 so that the prefix already
  // scanned goes out with the first run. For "ab<c" the scan starts at 2, "ab" is written, then
  // the escape of "<", and "c" is left for the tail.
  for (int i = nPlain; i < nLength; i++) {
    if (IsPlainByte(static_cast<unsigned char>(pch[i]), nFlags)) continue;
    if (i > nRun && !stream.PutBytes(reinterpret_cast<const unsigned char*>(pch + nRun),
                                     static_cast<unsigned int>(i - nRun), err, sErr)) {
      return false;
    }
    if (!PutSpecialByte(stream, pch, nLength, i, err, sErr)) return false;
    // `i` may have been moved by the call above, so the run starts after the whole sequence.
    nRun = i + 1;
  }
  // The plain tail, or the whole text when it is plain but too long for the short path.
  if (nLength > nRun && !stream.PutBytes(reinterpret_cast<const unsigned char*>(pch + nRun),
                                         static_cast<unsigned int>(nLength - nRun), err, sErr)) {
    return false;
  }
  return stream.PutChar(static_cast<unsigned char>(chQuote), err, sErr);
}

bool PutJsonBoolValue(TavStream& stream, bool bValue, TavTermErr& err, TAV::CStringT<char>& sErr) {
  return bValue ? PutText(stream, "true", 4, err, sErr) : PutText(stream, "false", 5, err, sErr);
}

bool PutJsonNullValue(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) {
  return PutText(stream, "null", 4, err, sErr);
}

bool PutJsonInt32Value(TavStream& stream, int32_t nValue, TavTermErr& err,
                       TAV::CStringT<char>& sErr) {
  char ach[16];
  // `to_chars` writes no terminating NUL, so the length comes from the end pointer. The longest
  // value, -2147483648, takes 11 characters, so the buffer cannot run out.
  char* pEnd = std::to_chars(ach, ach + sizeof(ach), nValue).ptr;
  return PutText(stream, ach, static_cast<unsigned int>(pEnd - ach), err, sErr);
}

bool PutJsonUInt32Value(TavStream& stream, uint32_t nValue, TavTermErr& err,
                        TAV::CStringT<char>& sErr) {
  char ach[16];
  char* pEnd = std::to_chars(ach, ach + sizeof(ach), nValue).ptr;
  return PutText(stream, ach, static_cast<unsigned int>(pEnd - ach), err, sErr);
}

bool PutJsonInt64Value(TavStream& stream, int64_t nValue, TavTermErr& err,
                       TAV::CStringT<char>& sErr) {
  char ach[32];
  // At most 20 characters, for the smallest 64-bit value.
  char* pEnd = std::to_chars(ach, ach + sizeof(ach), nValue).ptr;
  return stream.PutBytes(reinterpret_cast<const unsigned char*>(ach),
                         static_cast<unsigned int>(pEnd - ach), err, sErr);
}

namespace {

// The text of `d` as `PutJsonFloatValue` writes it, into `ach`.
int FormatJsonDouble(double d, char* ach, int nSize) {
  char achG[64];
  std::to_chars_result r =
      std::to_chars(achG, achG + sizeof(achG), d, std::chars_format::general, 16);
  std::string_view sv(achG, static_cast<size_t>(r.ptr - achG));
  size_t nE = sv.find('e');
  // Without an exponent `nE` is `npos`, and the mantissa is the whole text.
  std::string_view svMant = sv.substr(0, nE);
  std::string_view svExp = nE == std::string_view::npos ? std::string_view() : sv.substr(nE);
  size_t nPoint = svMant.find('.');
  std::string_view svInt = svMant.substr(0, nPoint);
  std::string_view svFrac =
      nPoint == std::string_view::npos ? std::string_view() : svMant.substr(nPoint + 1);
  // The fraction is cut, not rounded, after 14 digits: a third is formatted with 16 threes and
  // written with 14. Trailing zeros are removed after the cut, since it can expose new ones.
  if (svFrac.size() > 14) svFrac = svFrac.substr(0, 14);
  while (!svFrac.empty() && svFrac.back() == '0') svFrac.remove_suffix(1);
  if (svFrac.empty()) svFrac = "0";
  // Integer part, ".", fraction, exponent: at most 64 bytes, as the text
  // `to_chars` made.
  const size_t nTotal = svInt.size() + 1 + svFrac.size() + svExp.size();
  // An equal size is refused as well, because the terminating NUL needs a byte of its own.
  if (nTotal >= static_cast<size_t>(nSize)) return 0;
  char* p = ach;
  p = std::copy(svInt.begin(), svInt.end(), p);
  *p++ = '.';
  p = std::copy(svFrac.begin(), svFrac.end(), p);
  p = std::copy(svExp.begin(), svExp.end(), p);
  *p = 0;
  return static_cast<int>(p - ach);
}

// Null until an encoder is installed, which makes `PutJsonBase64Value` fail.
std::atomic<PfnTavJsonBase64Encode> g_pfnBase64Encode{nullptr};

}  // namespace

bool PutJsonFloatValue(TavStream& stream, double dValue, TavTermErr& err,
                       TAV::CStringT<char>& sErr) {
  // JSON has no spelling for infinity or NaN.
  if (!std::isfinite(dValue)) return PutJsonNullValue(stream, err, sErr);
  char ach[96];
  int n = FormatJsonDouble(dValue, ach, sizeof(ach));
  return stream.PutBytes(reinterpret_cast<const unsigned char*>(ach), static_cast<unsigned int>(n),
                         err, sErr);
}

bool PutJsonNumericStr(TavStream& stream, const char* pszNumber, TavTermErr& err,
                       TAV::CStringT<char>& sErr) {
  if (pszNumber == nullptr || pszNumber[0] == 0) return stream.PutChar('0', err, sErr);
  // `strspn` gives the index of the first character outside the set, which is the terminating NUL
  // when all are allowed. The characters are checked, not their order, so "1-2" passes. Nothing is
  // written before the whole text has been checked.
  if (pszNumber[std::strspn(pszNumber, "0123456789+-.eE")] != 0) {
    return WriteFail(err, sErr, "Invalid number string");
  }
  return stream.PutStr(pszNumber, err, sErr);
}

bool PutJsonLiteral(TavStream& stream, const char* pszWord, TavTermErr& err,
                    TAV::CStringT<char>& sErr) {
  if (pszWord[0] == 0) return WriteFail(err, sErr, "JSON literal can not be empty");
  // Checks and writes letter by letter like `PutJsonIdentifier`: "ab1" leaves "ab" in the stream
  // before it fails.
  for (const char* p = pszWord; *p != 0; p++) {
    unsigned char ch = static_cast<unsigned char>(*p);
    if (!IsAsciiLetter(ch)) {
      CStringT<char> sText;
      sText.Format("JSON literal can not start with char '%c' (%02x)", ch, ch);
      return WriteFail(err, sErr, sText);
    }
    if (!stream.PutChar(ch, err, sErr)) return false;
  }
  return true;
}

namespace {

// One UTF-16 unit above 0x7F as raw UTF-8; a high surrogate takes the low
// one after it (then `nUsed` is 2).
bool PutRawUtf16(TavStream& stream, const char16_t* pch, int nLeft, int& nUsed, TavTermErr& err,
                 CStringT<char>& sErr) {
  nUsed = 1;
  char16_t u = pch[0];
  // `nLeft` is tested before the second unit is read, so a high surrogate that ends the text is
  // passed alone. D83D followed by DE00 is converted as one character, giving the four bytes F0 9F
  // 98 80.
  if (u >= 0xD800 && u <= 0xDBFF && nLeft > 1 && pch[1] >= 0xDC00 && pch[1] <= 0xDFFF) nUsed = 2;
  char ach[10];
  EnTavUtfConversionResult eResult;
  int nBytes = TavWCharToUtf8(pch, nUsed, ach, sizeof(ach), &eResult, nullptr, 0);
  for (int i = 0; i < nBytes; i++) {
    if (!stream.PutChar(static_cast<unsigned char>(ach[i]), err, sErr)) return false;
  }
  return true;
}

}  // namespace

bool PutJsonQuotedStringValue(TavStream& stream, const char16_t* pch, int nLength, char chQuote,
                              unsigned int nFlags, TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (nLength < 0) {
    nLength = 0;
    while (pch[nLength] != 0) nLength++;
  }
  if (!stream.PutChar(static_cast<unsigned char>(chQuote), err, sErr)) return false;
  for (int i = 0; i < nLength; i++) {
    char16_t u = pch[i];
    // The range test must come before the cast: U+0122 cut to eight bits would be 0x22 and be
    // taken for a quotation mark.
    char chLetter = u < 0x80 ? EscapeLetter(static_cast<unsigned char>(u)) : 0;
    bool bOk;
    if (chLetter != 0 && !(u == '/' && (nFlags & enJsonPutNoSlashEscape) != 0)) {
      bOk = stream.PutChar('\\', err, sErr) && stream.PutChar(chLetter, err, sErr);
    } else if (chLetter != 0) {
      bOk = stream.PutChar(static_cast<unsigned char>(u), err, sErr);
    } else if (u == '<' || u == '>' || u < 0x20 || (u > 0x7F && (nFlags & enJsonPutRawUtf8) == 0)) {
      // Units are escaped one at a time, so a surrogate pair becomes two escapes on two passes of
      // the loop.
      bOk = PutEscapedUnit(stream, u, err, sErr);
    } else if (u > 0x7F) {
      int nUsed;
      // Reached for units above 0x7F when raw UTF-8 is asked for; the others were escaped above.
      bOk = PutRawUtf16(stream, pch + i, nLength - i, nUsed, err, sErr);
      // Leaves `i` on the last unit used, so the low half of a pair is not written again.
      i += nUsed - 1;
    } else {
      bOk = stream.PutChar(static_cast<unsigned char>(u), err, sErr);
    }
    if (!bOk) return false;
  }
  return stream.PutChar(static_cast<unsigned char>(chQuote), err, sErr);
}

void TavJsonSetBase64Encoder(PfnTavJsonBase64Encode pfnEncode) {
  // Release here and acquire in the getter: a thread that sees the pointer also sees what was
  // written before it was installed.
  g_pfnBase64Encode.store(pfnEncode, std::memory_order_release);
}

PfnTavJsonBase64Encode TavJsonGetBase64Encoder() {
  return g_pfnBase64Encode.load(std::memory_order_acquire);
}

bool PutJsonBase64Value(TavStream& stream, const void* pData, int nCount, bool bUrlSafe,
                        char chQuote, unsigned int /*nFlags*/, TavTermErr& err,
                        TAV::CStringT<char>& sErr) {
  // Loaded once, so the null test and the call use the same pointer even if another thread changes
  // it in between.
  PfnTavJsonBase64Encode pfnEncode = TavJsonGetBase64Encoder();
  if (pfnEncode == nullptr) {
    err = TavTErr_Failure;
    sErr = "no Base64 encoder installed";
    return false;
  }
  // The whole Base64 text is built in memory before its first byte is written.
  return PutJsonEncodedBase64Value(stream, pfnEncode(pData, nCount, bUrlSafe), chQuote, err, sErr);
}

// The text goes out without a check or an escape, so it must not contain the quote character or
// anything else that needs escaping.
bool PutJsonEncodedBase64Value(TavStream& stream, const TAV::CStringT<char>& sBase64, char chQuote,
                               TavTermErr& err, TAV::CStringT<char>& sErr) {
  return stream.PutChar(static_cast<unsigned char>(chQuote), err, sErr) &&
         stream.PutStr(sBase64, err, sErr) &&
         stream.PutChar(static_cast<unsigned char>(chQuote), err, sErr);
}

// Estimates how many bytes escaping would add and answers true once that exceeds half the length;
// Base64 itself adds about a third. It takes no flags, so it counts the slash and characters
// beyond ASCII as escaped.
bool JsonCheckBinaryValueNeedBase64Encoding(const char* pch, int nLength) {
  if (nLength < 0) nLength = static_cast<int>(std::strlen(pch));
  int nOverhead = 0;
  for (int i = 0; i < nLength; i++) {
    // Stops early on data that is clearly binary. With 8 bytes the limit is 4, so one control
    // byte, which adds 5, ends the loop on the next pass. The test precedes the count, so what the
    // final byte adds is not weighed.
    if (nOverhead > nLength / 2) return true;
    unsigned char ch = static_cast<unsigned char>(pch[i]);
    if (EscapeLetter(ch) != 0) {
      nOverhead += 1;
    } else if (ch == '<' || ch == '>' || ch < 0x20 || (ch >= 0x80 && ch < 0xC2) || ch > 0xF4) {
      // Six characters replace one byte.
      nOverhead += 5;
    } else if (ch >= 0x80) {
      int nBytes = std::min(SequenceLength(ch), nLength - i);
      char16_t aUnits[3];
      EnTavUtfConversionResult eResult;
      int nUnits = TavUtf8ToUtf16(pch + i, nBytes, aUnits, 3, &eResult, nullptr, 0);
      // Five per UTF-16 unit is an estimate: a two-byte character counts 5, though its
      // six-character escape adds 4. A negative result of the conversion counts as nothing.
      nOverhead += 5 * std::max(nUnits, 0);
      i += nBytes - 1;
    }
  }
  return false;
}
