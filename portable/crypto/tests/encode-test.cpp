// encode-test.cpp: Base64, Base32, hex-to-Base64 and GUID texts.
//
// Expected encodings were produced with coreutils `base64`, `basenc
// --base64url` and `base32`, and hex input turned into bytes with `xxd -r
// -p`, so the tables check the code against independent encoders.
#include "portable/crypto/tav-encode.h"

#include "portable/crypto/tav-crypto-hooks.h"
#include "portable/formats/tav-json-read.h"
#include "portable/streams/tav-stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "testsupport/assert-capture.h"

namespace {

using TAV::CStringT;

CStringT<char> Str(const std::string& s) { return CStringT<char>(s.data(), int(s.size())); }
// Copies by length, so decoded bytes can be compared past a NUL. EXPECT_STREQ would stop at the
// first one and is used here only for results that hold none.
std::string Std(const CStringT<char>& s) {
  return std::string(s.GetRawString(), size_t(s.GetLength()));
}

// Bytes 0, 1, 2 and so on. Up to a count of 256 no value repeats, so a lost or moved byte changes
// the result.
std::string Bytes(int nCount) {
  std::string s;
  for (int i = 0; i < nCount; ++i) s.push_back(char(i));
  return s;
}

// ---------------------------------------------------------------------------
// Base64 encoding

struct EncodeCase {
  // The bytes are a std::string because some rows contain NULs, while the encoded texts never do
  // and can be plain C strings.
  const char* pszLabel;
  std::string sBytes;
  const char* pszStandard;  // base64 -w0
  const char* pszUrlSafe;   // basenc --base64url -w0, "=" removed
};

// "f" to "foobar" go twice through the three possible remainders of the length modulo 3, which
// decide the padding. The bytes FB FF BF split into the 6-bit values 62, 63, 62, 63, the two
// values in which the alphabets differ, so they give "+/+/" and "-_-_". FB F0 gives 62, 63, 0 and
// one "=".
const EncodeCase kEncodeCases[] = {
    {"empty", "", "", ""},
    {"f", "f", "Zg==", "Zg"},
    {"fo", "fo", "Zm8=", "Zm8"},
    {"foo", "foo", "Zm9v", "Zm9v"},
    {"foob", "foob", "Zm9vYg==", "Zm9vYg"},
    {"fooba", "fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"foobar", "foobar", "Zm9vYmFy", "Zm9vYmFy"},
    {"bytes 00..0F", Bytes(16), "AAECAwQFBgcICQoLDA0ODw==", "AAECAwQFBgcICQoLDA0ODw"},
    {"values 62 and 63", "\xfb\xff\xbf", "+/+/", "-_-_"},
    {"62 then padding", "\xfb\xf0", "+/A=", "-_A"},
    {"NUL bytes", std::string("\0\0\0", 3), "AAAA", "AAAA"},
    {"NUL inside", std::string("a\0b", 3), "YQBi", "YQBi"},
    {"all byte values", Bytes(256),
     "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+"
     "P0BBQkNERU"
     "ZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+"
     "AgYKDhIWGh4iJiouM"
     "jY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/"
     "wMHCw8TFxsfIycrLzM3Oz9DR0t"
     "PU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==",
     "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0-"
     "P0BBQkNERU"
     "ZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn-"
     "AgYKDhIWGh4iJiouM"
     "jY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq-wsbKztLW2t7i5uru8vb6_"
     "wMHCw8TFxsfIycrLzM3Oz9DR0t"
     "PU1dbX2Nna29zd3t_g4eLj5OXm5-jp6uvs7e7v8PHy8_T19vf4-fr7_P3-_w"},
};

// The encoder is told which alphabet to use, but the decoder is not: the same call must read both
// texts, including the url-safe one without padding.
TEST(EncodeBase64, BothAlphabetsMatchCoreutilsAndDecodeBack) {
  for (const EncodeCase& c : kEncodeCases) {
    SCOPED_TRACE(c.pszLabel);
    const int n = int(c.sBytes.size());
    EXPECT_STREQ(TavBase64EncodeBinary(c.sBytes.data(), n, false), c.pszStandard);
    EXPECT_STREQ(TavBase64EncodeBinary(c.sBytes.data(), n, true), c.pszUrlSafe);
    EXPECT_STREQ(TavBase64Encode(Str(c.sBytes), false), c.pszStandard);
    EXPECT_STREQ(TavBase64Encode(Str(c.sBytes), true), c.pszUrlSafe);
    EXPECT_EQ(Std(TavBase64Decode8(CStringT<char>(c.pszStandard))), c.sBytes);
    EXPECT_EQ(Std(TavBase64Decode8(CStringT<char>(c.pszUrlSafe))), c.sBytes);
  }
}

// The text is converted to UTF-8 before it is encoded. U+00E9 becomes C3 A9 and U+20AC becomes E2
// 82 AC, five bytes in all, hence eight characters with one "=".
TEST(EncodeBase64, Utf16TextIsEncodedAsItsUtf8Bytes) {
  // printf '\xc3\xa9\xe2\x82\xac' | base64
  EXPECT_STREQ(TavBase64Encode(CStringT<char16_t>(u"\u00e9\u20ac"), false), "w6nigqw=");
  EXPECT_STREQ(TavBase64Encode(CStringT<char16_t>(u"\u00e9\u20ac"), true), "w6nigqw");
}

// On bad arguments the encoder returns a marker text and raises an assertion. The marker contains
// "-" and blanks, so it does not look like standard Base64. Null with a count of zero is a valid
// empty input and must not raise anything, which is why the capture is cleared before that call.
TEST(EncodeBase64, NullDataWithBytesIsCallerErrorWithMarkerText) {
  zemo::test::CAssertCapture capture;
  EXPECT_STREQ(TavBase64EncodeBinary(nullptr, 3, false), "--cannot encode base64--");
  EXPECT_STREQ(TavBase64EncodeBinary("abc", -1, true), "--cannot encode base64--");
  EXPECT_EQ(capture.Exprs(), (std::vector<std::string>{"bc", "bc"}));
  EXPECT_EQ(capture.Levels(), (std::vector<int>{1, 1}));
  capture.Clear();
  EXPECT_STREQ(TavBase64EncodeBinary(nullptr, 0, false), "");
  EXPECT_TRUE(capture.Reports().empty());
}

// ---------------------------------------------------------------------------
// Base64 engine

TEST(EncodeBase64Engine, RequiredLengthIsAnUpperBoundAndExactWhenPaddedOnOneLine) {
  struct Case {
    const char* pszLabel;
    int nBytes;
    // The labels tell the flag values apart: 2 asks for one line, 3 also drops the padding and 7
    // adds the url-safe alphabet. 0 is padded text with line breaks.
    unsigned int dwFlags;
    int nExpected;
  };
  // Padded text on one line takes 4 characters for each started group of 3 bytes, so 16 bytes give
  // 6 * 4 = 24. The other forms only get an upper bound: 57 bytes with breaks fill one line of 76
  // without any break, yet 80 is returned, and 1 unpadded byte writes 2 characters where 4 is
  // returned. 2000000000 bytes would need more than 2147483647 characters, so the answer is -1.
  const Case kCases[] = {
      {"0 bytes, one line", 0, 2, 0},
      {"1 byte", 1, 2, 4},
      {"2 bytes", 2, 2, 4},
      {"3 bytes", 3, 2, 4},
      {"4 bytes", 4, 2, 8},
      {"16 bytes", 16, 2, 24},
      {"57 bytes, line breaks", 57, 0, 80},
      {"0 bytes, line breaks", 0, 0, 2},
      {"16 bytes, url-safe unpadded", 16, 7, 24},
      {"1 byte, unpadded", 1, 3, 4},
      {"negative count", -1, 2, -1},
      {"too long for 32 bits", 2000000000, 2, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszLabel);
    EXPECT_EQ(Base64EncodeGetRequiredLength(c.nBytes, c.dwFlags), c.nExpected);
  }
}

// Encodes into a buffer of the size the length function promises, so a bound that is too low fails
// here. n goes in as the room and comes back as the count written. The extra byte keeps the vector
// from being empty when the bound is 0.
std::string EngineEncode(const std::string& sBytes, unsigned int dwFlags) {
  std::vector<char> buf(size_t(Base64EncodeGetRequiredLength(int(sBytes.size()), dwFlags)) + 1);
  int n = int(buf.size());
  EXPECT_TRUE(Base64Encode(reinterpret_cast<const unsigned char*>(sBytes.data()),
                           int(sBytes.size()), buf.data(), &n, dwFlags));
  return std::string(buf.data(), size_t(n));
}

// A line of 76 characters holds 19 groups, or 57 bytes. The remaining 43 bytes fill 14 groups and
// leave one byte, so the second line has 60 characters and ends in "==". The pair CR LF stands
// between lines only and does not follow the last one.
TEST(EncodeBase64Engine, LinesOf76CharactersSeparatedByCrLf) {
  // base64 -w 76 of the bytes 0..99, its LF turned into CR LF and the last
  // one dropped.
  const std::string sLine1 =
      "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4";
  EXPECT_EQ(EngineEncode(Bytes(100), 0),
            sLine1 + "\r\nOTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiYw==");
  EXPECT_EQ(EngineEncode(Bytes(100), TavBase64Flag_NoPad),
            sLine1 + "\r\nOTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiYw");
  EXPECT_EQ(EngineEncode(Bytes(57), 0), sLine1);  // exactly one full line: no break
  EXPECT_EQ(EngineEncode(Bytes(100), TavBase64Flag_NoLineBreaks).find('\r'), std::string::npos);
}

// The encoder checks everything before it writes, so a refused call changes neither the buffer nor
// the count. Four bytes need 8 characters: a room of 8 is enough and 7 is not. Null pointers are
// accepted when there is nothing to read or write.
TEST(EncodeBase64Engine, EncodeRefusesBadArgumentsWithoutWriting) {
  const unsigned char src[4] = {'f', 'o', 'o', 'b'};
  struct Case {
    const char* pszLabel;
    const unsigned char* pSrc;
    int nSrc;
    bool bDest;
    bool bCount;
    int nRoom;
    bool bExpected;
  };
  const Case kCases[] = {
      {"exact room", src, 4, true, true, 8, true},
      {"one short", src, 4, true, true, 7, false},
      {"null count", src, 4, true, false, 8, false},
      {"negative length", src, -1, true, true, 8, false},
      {"null source", nullptr, 4, true, true, 8, false},
      {"null destination", src, 4, false, true, 8, false},
      {"nothing to write", nullptr, 0, false, true, 0, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszLabel);
    char out[16];
    // "#" belongs to neither alphabet, so a character that was written cannot be mistaken for the
    // fill.
    memset(out, '#', sizeof out);
    int nCount = c.nRoom;
    const bool bOk = Base64Encode(c.pSrc, c.nSrc, c.bDest ? out : nullptr,
                                  c.bCount ? &nCount : nullptr, TavBase64Flag_NoLineBreaks);
    EXPECT_EQ(bOk, c.bExpected);
    if (bOk) {
      // Two rows succeed, one writing 8 characters and one writing 0. Cutting the expected text to
      // the count lets one comparison serve both.
      EXPECT_EQ(std::string(out, size_t(nCount)),
                std::string("Zm9vYg==").substr(0, size_t(nCount)));
    } else {
      // After a refusal the count still holds the room that was passed in. Base64Decode differs
      // here: with too little room it puts the needed size there.
      EXPECT_EQ(nCount, c.nRoom);
      EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '#'));
    }
  }
}

// With a null destination Base64Decode stores the needed size in the count, but returns true only
// when that size is 0. Callers that want to know the size must read the count and not the result.
TEST(EncodeBase64Engine, CountingCallSucceedsOnlyForNoBytes) {
  // A negative value on entry shows that the count is not read as a room when there is no
  // destination.
  int n = -5;
  EXPECT_FALSE(Base64Decode("Zm9v", 4, nullptr, &n));
  EXPECT_EQ(n, 3);
  EXPECT_TRUE(Base64Decode("====", 4, nullptr, &n));
  EXPECT_EQ(n, 0);
  n = 7;
  // Null text with a length is refused before anything is counted, so the 7 stays. Null text with
  // length 0 is an empty text and sets the count to 0.
  EXPECT_FALSE(Base64Decode(nullptr, 4, nullptr, &n));
  EXPECT_EQ(n, 7);
  EXPECT_TRUE(Base64Decode(nullptr, 0, nullptr, &n));
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(Base64Decode("Zm9v", 4, nullptr, nullptr));
}

// The decoder writes complete 3-byte groups only. With room for 5 of the 6 bytes it stores "foo"
// and leaves the last two places alone, though two more bytes would have fitted. It then sets the
// count to the needed 6, asserts and returns false.
TEST(EncodeBase64Engine, TooSmallBufferWritesWholeGroupsOnlyAndFails) {
  zemo::test::CAssertCapture capture;
  unsigned char out[8];
  memset(out, '#', sizeof out);
  int n = 5;  // "foobar" needs 6: the second group does not fit
  EXPECT_FALSE(Base64Decode("Zm9vYmFy", 8, out, &n));
  EXPECT_EQ(n, 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "foo##");
  EXPECT_EQ(capture.Exprs(), (std::vector<std::string>{"false"}));
  EXPECT_EQ(capture.Levels(), (std::vector<int>{1}));
}

// One lookup serves both alphabets, so "+" and "-" are both 62 and "/" and "_" both 63. "=" is -1
// like any other outside character. 0x141 is 0x41, the code of 'A', plus 0x100: it would come out
// as 0 if the argument were cut to one byte.
TEST(EncodeBase64Engine, CharacterValuesOfBothAlphabets) {
  struct Case {
    unsigned int ch;
    int nValue;
  };
  const Case kCases[] = {{'A', 0},   {'Z', 25}, {'a', 26},  {'z', 51},  {'0', 52},  {'9', 61},
                         {'+', 62},  {'-', 62}, {'/', 63},  {'_', 63},  {'=', -1},  {' ', -1},
                         {'\0', -1}, {'.', -1}, {0xC3, -1}, {0xFF, -1}, {0x141, -1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ch);
    EXPECT_EQ(DecodeBase64Char(c.ch), c.nValue);
  }
  EXPECT_EQ(GetBase64EncodingTable(0)[62], '+');
  EXPECT_EQ(GetBase64EncodingTable(TavBase64Flag_UrlSafe)[63], '_');
}

// ---------------------------------------------------------------------------
// Base64 decoding of damaged and unusual texts

struct DecodeCase {
  const char* pszLabel;
  std::string sText;
  std::string sBytes;
};

// In "Zg==Zm8=" the padding is passed over and Z, g, Z, m form a group with the values 25, 32, 25,
// 38, which are the bytes 66 06 66. The "8" left over carries 6 bits, too few for a byte, so it is
// dropped like the single "Q". The high-byte row splits its literal because the "b" after \xa9
// would otherwise be read as another hex digit.
const DecodeCase kDecodeCases[] = {
    {"plain", "aGVsbG8=", "hello"},
    {"blank inside", "aGVs bG8=", "hello"},
    {"CR LF inside", "aGVs\r\nbG8=", "hello"},
    {"no padding", "aGVsbG8", "hello"},
    {"url-safe alphabet", "-_-_", "\xfb\xff\xbf"},
    {"alphabets mixed", "+_-/", "\xfb\xff\xbf"},
    // "=" does not end the text: the characters after it join the group.
    {"text after padding", "Zg==Zm8=", "\x66\x06\x66"},
    {"only padding", "====", ""},
    {"only outside characters", "!@#$ \t.", ""},
    {"single character", "Q", ""},
    {"high bytes skipped",
     "aGVs\xc3\xa9"
     "bG8=",
     "hello"},
    {"NUL where a group begins ends the text", std::string("Zm9v\0YmFy", 9), "foo"},
    {"NUL inside a group is skipped",
     std::string("Zm\0"
                 "9vYmFy",
                 9),
     "foobar"},
    {"empty", "", ""},
};

// Decoding damaged text is not an error: each form returns true, even when no byte comes out. The
// outputs start with "old" or 'x' to show that the result replaces earlier content and is not
// appended to it.
TEST(EncodeBase64Decode, EveryStringFormPassesOverWhatIsNotAlphabet) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.pszLabel);
    const CStringT<char> sText = Str(c.sText);
    EXPECT_EQ(Std(TavBase64Decode8(sText)), c.sBytes);

    CStringT<char> sOut("old");
    EXPECT_TRUE(TavBase64Decode8(sText, sOut));
    EXPECT_EQ(Std(sOut), c.sBytes);

    sOut = "old";
    EXPECT_TRUE(TavBase64DecodeBinary(c.sText.data(), int(c.sText.size()), sOut));
    EXPECT_EQ(Std(sOut), c.sBytes);

    TAV::CTavArray<unsigned char> arr;
    arr.Add('x');
    EXPECT_TRUE(TavBase64DecodeBinary(sText, arr));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(arr.GetData()), arr.GetCount()), c.sBytes);
  }
}

// Long texts, where runs of whole groups and the characters that break
// them (line breaks, padding, NULs, outside bytes) meet at every offset.
TEST(EncodeBase64Decode, LongTextsWithBreaksAnywhereDecodeToTheSameBytes) {
  std::string sBytes;
  // i * 7 alone would repeat every 256 bytes. Adding i / 256 shifts each block, so a group decoded
  // from the wrong place does not match by chance.
  for (int i = 0; i < 3000; ++i) sBytes.push_back(char((i * 7 + i / 256) & 0xFF));
  const CStringT<char> sPlain = TavBase64EncodeBinary(sBytes.data(), int(sBytes.size()), false);
  const std::string sText = Std(sPlain);
  // 3000 bytes are exactly 1000 groups, so the text has no padding and character position 4 * k
  // always belongs to byte 3 * k. The positions used below rely on that.
  ASSERT_EQ(sText.size(), 4000u);
  struct Case {
    const char* pszLabel;
    std::string sInsert;
  };
  const Case kCases[] = {
      {"CR LF", "\r\n"}, {"blank", " "}, {"padding", "=="}, {"high byte", "\xc3"}, {"dot", "."}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszLabel);
    // Positions 1 to 5 meet each place within a group, those around 400 and 2000 lie inside a long
    // run of whole groups, and 3997 and 3999 fall into the last group.
    for (size_t nAt : {size_t(1), size_t(2), size_t(3), size_t(4), size_t(5), size_t(401),
                       size_t(402), size_t(2000), size_t(3997), size_t(3999)}) {
      SCOPED_TRACE(nAt);
      std::string s = sText;
      s.insert(nAt, c.sInsert);
      // The second copy goes in front of the first and moves it along, so each text is interrupted
      // twice. For position 1 it lands at 0, before the first character.
      s.insert(nAt / 2, c.sInsert);
      EXPECT_EQ(Std(TavBase64Decode8(Str(s))), sBytes);
    }
  }
  // A NUL ends the text where a group begins and is passed over inside one.
  for (size_t nGroup : {size_t(1), size_t(100), size_t(999)}) {
    std::string s = sText;
    // Position nGroup * 4 is where a group begins, so the NUL ends the text there: for group 100
    // it sits at 400 and 300 bytes come out. Two characters later the same NUL is inside a group
    // and nothing is lost.
    s.insert(nGroup * 4, std::string(1, '\0'));
    EXPECT_EQ(Std(TavBase64Decode8(Str(s))), sBytes.substr(0, nGroup * 3)) << nGroup;
    s = sText;
    s.insert(nGroup * 4 + 2, std::string(1, '\0'));
    EXPECT_EQ(Std(TavBase64Decode8(Str(s))), sBytes) << nGroup;
  }
  // Too little room part-way through a long run: the whole groups that fit.
  zemo::test::CAssertCapture capture;
  std::vector<unsigned char> out(2000, '#');
  // The vector holds 2000 bytes but the call is told 1000, so a write beyond the stated room lands
  // in memory that can be checked. 333 whole groups fit, 999 bytes, and byte 999 keeps its "#"
  // although there was room for it.
  int n = 1000;
  EXPECT_FALSE(Base64Decode(sText.data(), int(sText.size()), out.data(), &n));
  EXPECT_EQ(n, 3000);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), 999), sBytes.substr(0, 999));
  EXPECT_EQ(out[999], '#');
  EXPECT_EQ(capture.Exprs(), (std::vector<std::string>{"false"}));
}

// Lines of 76 characters for every length around the line ends: without
// the CR LF pairs, the one-line text.
TEST(EncodeBase64Engine, LineBreaksFallBetweenGroupsForEveryLength) {
  // Line ends fall at 57, 114, 171 and 228 bytes, so the range passes four of them. 240 bytes give
  // 320 characters, and the 400 characters of room cover those and their breaks.
  for (int nLen = 0; nLen <= 240; ++nLen) {
    SCOPED_TRACE(nLen);
    const std::string sBytes = Bytes(nLen);
    const auto* pb = reinterpret_cast<const unsigned char*>(sBytes.data());
    std::vector<char> one(400), lines(400);
    int nOne = int(one.size()), nLines = int(lines.size());
    ASSERT_TRUE(Base64Encode(pb, nLen, one.data(), &nOne, TavBase64Flag_NoLineBreaks));
    ASSERT_TRUE(Base64Encode(pb, nLen, lines.data(), &nLines, 0));
    std::string sLines(lines.data(), size_t(nLines)), sJoined;
    size_t nStart = 0;
    // Cuts the text at each CR LF. Every line with a break after it must have exactly 76
    // characters; the last may be shorter, full or, for no bytes, empty. When no break is left,
    // nEnd is npos and substr takes the rest.
    for (;;) {
      const size_t nEnd = sLines.find("\r\n", nStart);
      const std::string sLine = sLines.substr(nStart, nEnd - nStart);
      if (nEnd == std::string::npos) {
        EXPECT_LE(sLine.size(), 76u);
        sJoined += sLine;
        break;
      }
      EXPECT_EQ(sLine.size(), 76u);
      sJoined += sLine;
      nStart = nEnd + 2;
    }
    EXPECT_EQ(sJoined, std::string(one.data(), size_t(nOne)));
  }
}

// Source and output may be the same string, so the decoder must not clear or overwrite its output
// while it still reads the text. The second half passes a raw pointer into the very string that
// receives the result.
TEST(EncodeBase64Decode, OutputMayBeTheInputString) {
  CStringT<char> s("Zm9vYmFy");
  EXPECT_TRUE(TavBase64Decode8(s, s));
  EXPECT_STREQ(s, "foobar");
  s = "Zm9vYmFy";
  EXPECT_TRUE(TavBase64DecodeBinary(s.GetRawString(), s.GetLength(), s));
  EXPECT_STREQ(s, "foobar");
}

// The bytes are decoded first and then converted from UTF-8. If they are not valid UTF-8 the
// result is an empty string plus an assertion of level 0, not the level 1 that the encoder's
// argument errors raise.
TEST(EncodeBase64Decode, Utf16FormNeedsValidUtf8) {
  zemo::test::CAssertCapture capture;
  EXPECT_TRUE(TavBase64Decode16(CStringT<char>("w6nigqw=")) == CStringT<char16_t>(u"\u00e9\u20ac"));
  EXPECT_TRUE(capture.Reports().empty());
  // printf '\xc3\x28' | base64: a lead byte without its continuation.
  EXPECT_TRUE(TavBase64Decode16(CStringT<char>("wyg=")).IsEmpty());
  EXPECT_EQ(capture.Exprs(), (std::vector<std::string>{"FALSE"}));
  EXPECT_EQ(capture.Levels(), (std::vector<int>{0}));
}

// ---------------------------------------------------------------------------
// Hex to Base64

TEST(EncodeHexToBase64, PairsOfDigitsUpToTheFirstBadPair) {
  // There is no error result: conversion ends silently at the first pair that is not two hex
  // digits and the bytes before it are kept. In "00ff10abAx" the "A" is a good digit, but its pair
  // is bad and contributes nothing; after "zz" the good digits "0102" are not picked up again.
  struct Case {
    const char* pszLabel;
    const char* pszHex;
    const char* pszBase64;  // echo HEX | xxd -r -p | base64
  };
  const Case kCases[] = {
      {"lower case", "00ff10ab", "AP8Qqw=="},
      {"upper case", "00FF10AB", "AP8Qqw=="},
      {"unpaired last digit ignored", "00ff10ab7", "AP8Qqw=="},
      {"stops at a bad pair", "00ff10abzz0102", "AP8Qqw=="},
      {"bad second digit of a pair", "00ff10abAx", "AP8Qqw=="},
      {"five bytes", "0001020304", "AAECAwQ="},
      {"empty", "", ""},
      {"nothing before the bad pair", "g0", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszLabel);
    EXPECT_STREQ(QzHexToBase64(CStringT<char>(c.pszHex)), c.pszBase64);
  }
}

// ---------------------------------------------------------------------------
// Base32

struct Base32Case {
  const char* pszLabel;
  std::string sBytes;
  const char* pszText;  // base32 -w0
};

// Base32 turns 5 bytes into 8 characters, so a last block of 1, 2, 3 or 4 bytes ends in 6, 4, 3 or
// 1 padding characters. The rows "f" to "foob" show each of them. 20 bytes are four full blocks,
// hence 32 characters without padding.
const Base32Case kBase32Cases[] = {
    {"empty", "", ""},
    {"f", "f", "MY======"},
    {"fo", "fo", "MZXQ===="},
    {"foo", "foo", "MZXW6==="},
    {"foob", "foob", "MZXW6YQ="},
    {"fooba", "fooba", "MZXW6YTB"},
    {"foobar", "foobar", "MZXW6YTBOI======"},
    {"binary", std::string("\x00\xff\x10\x80\x7f\xfe\x01", 7), "AD7RBAD77YAQ===="},
    {"20-byte key", Bytes(20), "AAAQEAYEAUDAOCAJBIFQYDIOB4IBCEQT"},
};

TEST(EncodeBase32, MatchesCoreutilsAndDecodesBackInBothModes) {
  for (const Base32Case& c : kBase32Cases) {
    SCOPED_TRACE(c.pszLabel);
    EXPECT_STREQ(TavBase32Encode(Str(c.sBytes)), c.pszText);
    // Text from an encoder must decode alike in strict and lenient mode; they differ only for the
    // padding lengths tested further down.
    for (bool bStrict : {true, false}) {
      CStringT<char> sOut("old");
      EXPECT_TRUE(TavBase32Decode8(CStringT<char>(c.pszText), sOut, bStrict));
      EXPECT_EQ(Std(sOut), c.sBytes);
    }
  }
}

// Unlike the Base64 decoder, this one rejects unknown characters, and lenient mode does not change
// that. Lower case and the digits 0, 1, 8 and 9 are outside the alphabet of A to Z and 2 to 7.
// Padding must end its block and be in the last one.
TEST(EncodeBase32, DecodingRefusesWhatNoEncoderWrites) {
  struct Case {
    const char* pszLabel;
    const char* pszText;
    // Blocks are decoded one after another, so a failure leaves the bytes of the good blocks
    // before it: "fooba" when the second block is at fault. The old content is gone either way, so
    // callers must not use the output after false.
    const char* pszBytesBefore;  // what the output holds after the failure
  };
  const Case kCases[] = {
      {"lower case", "mzxw6ytb", ""},
      {"digit 0", "MZXW6YT0", ""},
      {"digit 1", "MZXW6YT1", ""},
      {"digit 8", "MZXW6YT8", ""},
      {"digit 9", "MZXW6YT9", ""},
      {"length not a multiple of 8", "MZXW6YT", ""},
      {"text after a padded block", "MZXW6===MZXW6YTB", "foo"},
      {"character after padding in a block", "MZ=W6===", ""},
      {"block of padding only", "MZXW6YTB========", "fooba"},
      {"fault in the second block", "MZXW6YTBmzxw6ytb", "fooba"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszLabel);
    for (bool bStrict : {true, false}) {
      CStringT<char> sOut("old");
      EXPECT_FALSE(TavBase32Decode8(CStringT<char>(c.pszText), sOut, bStrict));
      EXPECT_STREQ(sOut, c.pszBytesBefore);
    }
  }
}

// No encoder writes 2, 5 or 7 padding characters. Lenient mode keeps the whole bytes and drops the
// spare bits: six characters carry 30 bits and give 3 bytes, three carry 15 bits and give 1, and a
// single one carries 5 bits and gives none.
TEST(EncodeBase32, PaddingLengthsOnlyLenientModeAccepts) {
  struct Case {
    const char* pszLabel;
    const char* pszText;
    const char* pszLenient;
  };
  const Case kCases[] = {
      {"2 padding characters", "MZXW6Y==", "foo"},
      {"5 padding characters", "MZX=====", "f"},
      {"7 padding characters", "M=======", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszLabel);
    CStringT<char> sOut;
    EXPECT_FALSE(TavBase32Decode8(CStringT<char>(c.pszText), sOut, true));
    EXPECT_TRUE(TavBase32Decode8(CStringT<char>(c.pszText), sOut, false));
    EXPECT_STREQ(sOut, c.pszLenient);
  }
}

// The same rule as for Base64: the text must have been read before the string that holds it is
// replaced.
TEST(EncodeBase32, OutputMayBeTheInputString) {
  CStringT<char> s("MZXW6YTBOI======");
  EXPECT_TRUE(TavBase32Decode8(s, s, true));
  EXPECT_STREQ(s, "foobar");
}

// ---------------------------------------------------------------------------
// GUID texts

// The srvsvc interface id, as DCE/RPC writes it.
const char16_t kSrvsvcText[] = u"{4B324FC8-1670-01D3-1278-5A47BF6EE188}";

// The id of kSrvsvcText as field values. The first three groups of the text are numbers; the last
// two are the eight single bytes in the order written.
TavPortGUID SrvsvcGuid() {
  return TavPortGUID{0x4B324FC8, 0x1670, 0x01D3, {0x12, 0x78, 0x5A, 0x47, 0xBF, 0x6E, 0xE1, 0x88}};
}

// Comparing memory is exact here because the fields, 4 + 2 + 2 + 8 bytes, fill the record without
// padding.
bool SameGuid(const TavPortGUID& a, const TavPortGUID& b) { return memcmp(&a, &b, sizeof a) == 0; }

// Each field is printed at its full width, so 0x01D3 keeps its leading zero and the all-zero
// record still has 32 digits.
TEST(EncodeGuid, TextFormIsBracedUpperCaseHex) {
  EXPECT_TRUE(TavGuidToStr(SrvsvcGuid()) == CStringT<char16_t>(kSrvsvcText));
  EXPECT_STREQ(TavGuidToStrA(SrvsvcGuid()), "{4B324FC8-1670-01D3-1278-5A47BF6EE188}");
  const TavPortGUID zero{};
  EXPECT_STREQ(TavGuidToStrA(zero), "{00000000-0000-0000-0000-000000000000}");
}

// Braces, hyphens, quotes of either kind, surrounding white space and the case of the digits make
// no difference. Digits are then taken in pairs, which is why a 33rd digit without a partner is
// ignored.
TEST(EncodeGuid, EveryWrittenFormParsesToTheSameRecord) {
  const char16_t* const kForms[] = {
      kSrvsvcText,
      u"4B324FC8-1670-01D3-1278-5A47BF6EE188",
      u"4B324FC8167001D312785A47BF6EE188",
      u"{4b324fc8-1670-01d3-1278-5a47bf6ee188}",
      u"'{4B324FC8-1670-01D3-1278-5A47BF6EE188}'",
      u"\"4B324FC8-1670-01D3-1278-5A47BF6EE188\"",
      u" \t\r\n{4B324FC8-1670-01D3-1278-5A47BF6EE188}\r\n ",
      u"4B324FC8167001D312785A47BF6EE1887",  // 33 digits: the last one is ignored
  };
  for (const char16_t* pszForm : kForms) {
    SCOPED_TRACE(GfUnicodeToUtf8(CStringT<char16_t>(pszForm)).GetRawString());
    // Starts as all zeros, so a parser that reported success without filling the record would fail
    // the comparison.
    TavPortGUID guid{};
    CStringT<char> sErr;
    ASSERT_TRUE(TavStrToGuid(CStringT<char16_t>(pszForm), guid, sErr)) << sErr.GetRawString();
    EXPECT_TRUE(SameGuid(guid, SrvsvcGuid()));
  }
  TavPortGUID guid{};
  CStringT<char> sErr;
  ASSERT_TRUE(TavStrToGuid(CStringT<char16_t>(kSrvsvcText), guid, sErr));
  EXPECT_TRUE(TavGuidToStr(guid) == CStringT<char16_t>(kSrvsvcText));
}

// The messages count whole bytes: 30 digits are 15 bytes and 34 are 17. Positions count from 0
// after braces and hyphens are taken out, so the "G" at the end of the braced text is at 31. White
// space is dropped only around the text; a blank inside is a bad digit. So is U+0664, a digit in
// Unicode but not in hex.
TEST(EncodeGuid, BadTextsFailAndLeaveTheRecordAlone) {
  struct Case {
    const char* pszLabel;
    const char16_t* pszText;
    const char* pszErr;
  };
  const Case kCases[] = {
      {"30 digits", u"{4B324FC8-1670-01D3-1278-5A47BF6EE1}",
       "Expected 16 bytes, got 15 bytes instead"},
      {"34 digits", u"{4B324FC8-1670-01D3-1278-5A47BF6EE18811}",
       "Expected 16 bytes, got 17 bytes instead"},
      {"empty", u"", "Expected 16 bytes, got 0 bytes instead"},
      {"letter outside hex", u"{4B324FC8-1670-01D3-1278-5A47BF6EE18G}",
       "Not a hex digit at position 31 of the GUID text"},
      {"blank inside", u"4B324FC8 1670-01D3-1278-5A47BF6EE188",
       "Not a hex digit at position 8 of the GUID text"},
      {"non-ASCII digit", u"\u0664B324FC8167001D312785A47BF6EE188",
       "Not a hex digit at position 0 of the GUID text"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszLabel);
    // Starts from a known id, so a parser that cleared the record before failing would be noticed.
    TavPortGUID guid = SrvsvcGuid();
    CStringT<char> sErr;
    EXPECT_FALSE(TavStrToGuid(CStringT<char16_t>(c.pszText), guid, sErr));
    EXPECT_STREQ(sErr, c.pszErr);
    EXPECT_TRUE(SameGuid(guid, SrvsvcGuid()));
  }
}

}  // namespace

namespace {

// The JSON reader below this layer decodes Base64 through the hook that
// this layer installs.
TEST(CryptoHooks, JsonReaderDecodesBase64ThroughTheInstalledHook) {
  // Must run before the reader is used, because the reader reaches the Base64 decoder only through
  // the installed hook.
  TavCryptoInstallHooks();
  // The value is a JSON string, so its quotes are part of the input. The reader has to remove them
  // before it decodes.
  TAV::CStringT<char> sJson("\"aGVsbG8=\"");
  TavStrStream stream(sJson);
  TAV::CStringT<char> sValue, sErr;
  TavTermErr err;
  ASSERT_TRUE(GetJsonBase64Value(stream, false, sValue, err, sErr)) << sErr.GetRawString();
  EXPECT_STREQ(sValue, "hello");
}

}  // namespace
