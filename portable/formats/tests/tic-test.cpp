// Tests of the Tic value writers, readers and the skipper.

#include "portable/formats/tav-tic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "portable/sys/tav-log.h"
#include "testsupport/assert-capture.h"
#include "testsupport/temp-dir.h"

namespace {

using TAV::CStringT;
using namespace std::string_literals;

// Passes the length explicitly, so a NUL inside the string stays in the result; a conversion from
// the pointer alone would stop at the first one.
std::string Std(const CStringT<char>& s) { return std::string(s, s.GetLength()); }

// Selects the reader that ReadValue calls. One table can then mix widths and signedness, as the
// values are compared as text.
enum class EKind { Int32, UInt32, UInt16, Int64, UInt64, Bool };

// Outcome of one ReadValue call. Keeping the value as decimal text lets the same field hold
// INT64_MIN and UINT64_MAX without a cast that could hide a wrong sign or width.
struct CReadResult {
  bool bOk;
  std::string sValue;  // the value in decimal (booleans as 0 or 1)
  TavErrType eErr;
  std::string sMsg;
  // Characters the stream has handed out, counted from its start. After a value that was read
  // whole it equals the text length, for example 4 for "=-1|".
  uint32_t nPosAfter;
};

// Reads one value of the kind from the text, with tag "x".
CReadResult ReadValue(EKind eKind, const std::string& sText) {
  CStringT<char> sData(sText.data(), static_cast<int>(sText.size()));
  TavStrStream stream(sData);
  TavTermErr err;
  CStringT<char> sMsg;
  // The first argument picks the direction: true opens for reading, as here, and false for
  // writing, as in Written.
  stream.Open(true, err, sMsg);
  bool bOk = false;
  std::string sValue;
  switch (eKind) {
    case EKind::Int32: {
      int32_t n;
      // The 32-bit signed reader takes its prefix and end character from the caller, unlike the
      // other readers here. The length of a string is written between colons instead of '=' and
      // '|', and its errors carry this reader's texts.
      bOk = GetTicInt32No(stream, 'x', '=', '|', n, err, sMsg);
      sValue = std::to_string(n);
      break;
    }
    case EKind::UInt32: {
      uint32_t n;
      bOk = GetTicUInt32No(stream, 'x', n, err, sMsg);
      sValue = std::to_string(n);
      break;
    }
    case EKind::UInt16: {
      uint16_t n;
      bOk = GetTicUInt16No(stream, 'x', n, err, sMsg);
      sValue = std::to_string(n);
      break;
    }
    case EKind::Int64: {
      int64_t n;
      bOk = GetTicInt64No(stream, 'x', n, err, sMsg);
      sValue = std::to_string(n);
      break;
    }
    case EKind::UInt64: {
      uint64_t n;
      bOk = GetTicUInt64No(stream, 'x', n, err, sMsg);
      sValue = std::to_string(n);
      break;
    }
    case EKind::Bool: {
      // Starts as false, so a read that fails before storing anything gives "0".
      bool b = false;
      bOk = GetTicBool(stream, 'x', b, err, sMsg);
      sValue = b ? "1" : "0";
      break;
    }
  }
  return {bOk, sValue, err.m_eErr, Std(sMsg), stream.m_nPos};
}

// Pins the lenient side of the number forms. Missing digits mean 0, with or without a sign. In an
// unsigned 32-bit field "-1", "-2" and "-3" are markers for the three largest values: "=-2|" gives
// 4294967296 - 2 = 4294967294. A 16-bit field has the marker "-1" alone, which gives 65535. A
// boolean "2" is accepted and reads as false.
TEST(TicNumbers, ValidValuesRead) {
  struct {
    EKind eKind;
    const char* pszText;
    const char* pszValue;
  } cases[] = {
      {EKind::Int32, "=|", "0"},
      {EKind::Int32, "=-|", "0"},
      {EKind::Int32, "=-2147483648|", "-2147483648"},
      {EKind::Int32, "=2147483647|", "2147483647"},
      {EKind::UInt32, "=|", "0"},
      {EKind::UInt32, "=-1|", "4294967295"},
      {EKind::UInt32, "=-2|", "4294967294"},
      {EKind::UInt32, "=-3|", "4294967293"},
      {EKind::UInt32, "=-0|", "0"},
      {EKind::UInt32, "=4294967295|", "4294967295"},
      {EKind::UInt16, "=|", "0"},
      {EKind::UInt16, "=-1|", "65535"},
      {EKind::UInt16, "=65535|", "65535"},
      {EKind::Int64, "=-|", "0"},
      {EKind::Int64, "=-9223372036854775808|", "-9223372036854775808"},
      {EKind::Int64, "=9223372036854775807|", "9223372036854775807"},
      {EKind::UInt64, "=|", "0"},
      {EKind::UInt64, "=18446744073709551615|", "18446744073709551615"},
      {EKind::Bool, "=1|", "1"},
      {EKind::Bool, "=0|", "0"},
      {EKind::Bool, "=2|", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszText);
    CReadResult r = ReadValue(c.eKind, c.pszText);
    EXPECT_TRUE(r.bOk) << r.sMsg;
    EXPECT_EQ(r.sValue, c.pszValue);
    // The reader must consume the closing '|' and nothing after it, since the next field starts
    // right there. "=65535|" has to leave the position at 7.
    EXPECT_EQ(r.nPosAfter, strlen(c.pszText));
    EXPECT_EQ(r.sMsg, "") << "a reader that succeeds leaves no message";
  }
}

// Pins the exact error texts. Positions count the characters consumed, so they include the
// offending one: in "=12a" the 'a' is number 4. A number that is too large is reported only after
// its end character was read, so "=4294967296|" fails at 12, its full length. A sign in an
// unsigned 64-bit field is refused at once, at position 2, because that kind has no negative
// markers.
TEST(TicNumbers, InvalidValuesFailWithTheirTexts) {
  struct {
    EKind eKind;
    const char* pszText;
    const char* pszMsg;
  } cases[] = {
      {EKind::Int32, "x1|", "Posn 1: @x: Int prefix wrong 'x', expected '='"},
      {EKind::Int32, "=12a", "GetTicInt32No: posn 4: bad char 61 after Int number, '|' expected"},
      // Numbers that do not fit fail instead of wrapping.
      {EKind::Int32, "=4294967296|", "Posn 12: @x: number too large for Int32"},
      {EKind::Int32, "=2147483648|", "Posn 12: @x: number too large for Int32"},
      {EKind::UInt32, "=4294967296|", "Posn 12: @x: number too large for UInt32"},
      {EKind::UInt32, "=99999999999999999999999|", "Posn 25: @x: number too large for UInt32"},
      {EKind::UInt16, "=65536|", "Posn 7: @x: number too large for UInt16"},
      {EKind::Int64, "=9223372036854775808|", "Posn 21: @x: number too large for Int64"},
      {EKind::UInt64, "=18446744073709551616|", "Posn 22: @x: number too large for UInt64"},
      // An unsigned 16-bit field never takes a negative number but "-1".
      {EKind::UInt16, "=-7|", "Posn 4: @x: negative number 7 where unsigned expected."},
      {EKind::UInt16, "=-2|", "Posn 4: @x: negative number 2 where unsigned expected."},
      {EKind::UInt32, ":1|", "Posn 1: @x: UInt prefix wrong: :"},
      {EKind::UInt32, "=1,", "Posn 3: @x: bad char , after Int number. '|' expected."},
      {EKind::UInt16, "=1,", "Posn 3: @x: bad char , after Int number. '|' expected."},
      {EKind::UInt64, "=-5|", "Posn 2: @x: bad char 2D after UInt64 number. '|' expected"},
      {EKind::Int64, "=5;", "Posn 3: @x: bad char 3B after UInt64 number. '|' expected"},
      {EKind::Bool, "-1|", "Posn 1: @x: Bool prefix wrong: -"},
      {EKind::Bool, "=3|", "Posn 2: @x: bad char 3, '0/1' expected"},
      {EKind::Bool, "=1;", "Posn 3: @x: bad char ; after Int number, '|' expected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszText);
    CReadResult r = ReadValue(c.eKind, c.pszText);
    EXPECT_FALSE(r.bOk);
    // Malformed text has the kind Failure; data that stops too early has the kind EndOfData, which
    // EndOfDataPassesTheStreamErrorThrough checks. Callers can tell the two apart by this.
    EXPECT_EQ(r.eErr, TavTErr_Failure);
    EXPECT_EQ(r.sMsg, c.pszMsg);
  }
}

// Records of other writers carry negative numbers in unsigned 32-bit
// fields: the reader keeps the magnitude and succeeds, and says what it met
// in its message and in the process log.
TEST(TicNumbers, NegativeUnsigned32IsReadAsItsMagnitudeWithANotice) {
  zemo::test::CTempDir dir;
  // Sends the process-wide log into a folder of this test, so that the file holds the notices
  // looked for below.
  g_lf.m_pLogFile->SetLogFolder(dir.Path().c_str(), false);
  g_lf.m_pLogFile->SetLogName("tic.log");
  // The first case, -4, is the first number below the three markers -1 to -3, so it is the first
  // one read as a magnitude. The last one, 4294967295, is the largest magnitude that fits the
  // field.
  struct {
    const char* pszText;
    const char* pszValue;
    const char* pszMsg;
  } cases[] = {
      {"=-4|", "4", "Posn 4: @x: negative number 4 where unsigned expected"},
      {"=-7|", "7", "Posn 4: @x: negative number 7 where unsigned expected"},
      {"=-4294967295|", "4294967295",
       "Posn 13: @x: negative number 4294967295 where unsigned expected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszText);
    CReadResult r = ReadValue(EKind::UInt32, c.pszText);
    // Success and a message that is not empty go together here. A caller has to judge by the
    // return value and must not take a filled message for a failure.
    EXPECT_TRUE(r.bOk);
    EXPECT_EQ(r.sValue, c.pszValue);
    EXPECT_EQ(r.sMsg, c.pszMsg);
    EXPECT_EQ(r.nPosAfter, strlen(c.pszText));
    // The log line is the message with the reader's name in front. Searching with the line feed
    // included makes sure that nothing follows the message on its line.
    EXPECT_NE(dir.Read("tic.log").find("GetTicUInt32No: "s + c.pszMsg + "\n"), std::string::npos)
        << dir.Read("tic.log");
  }
  // A magnitude beyond the field still fails, and 16 bits stay strict.
  EXPECT_FALSE(ReadValue(EKind::UInt32, "=-4294967296|").bOk);
  EXPECT_FALSE(ReadValue(EKind::UInt16, "=-7|").bOk);
  // The log object is global and outlives the local folder, so the name set above is replaced
  // before the folder goes out of scope.
  g_lf.m_pLogFile->SetLogName("");
}

// The text "=1" lacks its end character, so each kind has read a plausible digit when the data
// stops. The digit must not be accepted as a value, and the kind and text set by the stream must
// arrive unchanged.
TEST(TicNumbers, EndOfDataPassesTheStreamErrorThrough) {
  for (EKind eKind :
       {EKind::Int32, EKind::UInt32, EKind::UInt16, EKind::Int64, EKind::UInt64, EKind::Bool}) {
    CReadResult r = ReadValue(eKind, "=1");
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.eErr, TavTErr_EndOfData);
    EXPECT_EQ(r.sMsg, "GetChar: end of string");
  }
}

// Writes with one writer and returns the text.
template <typename F>
std::string Written(F write) {
  CStringT<char> sOut;
  // The stream writes into sOut itself, so the text can be taken from there after the call, and
  // sOut has to live as long as the stream.
  TavStrStream stream(sOut);
  TavTermErr err;
  CStringT<char> sMsg;
  stream.Open(false, err, sMsg);
  // EXPECT and not ASSERT, because the fatal gtest macros need a function that returns void. After
  // a failed write the text written so far is still returned.
  EXPECT_TRUE(write(stream, err, sMsg));
  return Std(sOut);
}

// Pins the written form of each kind, with the tag in front where there is one. The markers mirror
// the reader: 0xFFFFFFFD is written as "-3", while 0xFFFFFFFC, one less, is written in digits as
// 4294967292. For 16 bits only 65535 becomes "-1"; 65534 stays in digits.
TEST(TicWriters, WriteTheValueForms) {
  using S = TavStream;
  using E = TavTermErr;
  using M = CStringT<char>;
  // The texts are produced while the table is being built, before the loop sets a trace. A writer
  // that returns false is therefore reported by Written without the label of its case.
  struct {
    const char* pszLabel;
    std::string sText;
    std::string sExpected;
  } cases[] = {
      {"int32", Written([](S& s, E& e, M& m) { return PutTicInt32No(s, 'k', -12, e, m); }),
       "k=-12|"},
      {"int32 untagged", Written([](S& s, E& e, M& m) { return PutTicInt32No(s, 7, e, m); }),
       "=7|"},
      {"uint32 max",
       Written([](S& s, E& e, M& m) { return PutTicUInt32No(s, 'u', 0xFFFFFFFF, e, m); }), "u=-1|"},
      {"uint32 max-2",
       Written([](S& s, E& e, M& m) { return PutTicUInt32No(s, 'u', 0xFFFFFFFD, e, m); }), "u=-3|"},
      {"uint32 max-3",
       Written([](S& s, E& e, M& m) { return PutTicUInt32No(s, 'u', 4294967292u, e, m); }),
       "u=4294967292|"},
      {"uint16 max", Written([](S& s, E& e, M& m) { return PutTicUInt16No(s, 'y', 65535, e, m); }),
       "y=-1|"},
      {"uint16", Written([](S& s, E& e, M& m) { return PutTicUInt16No(s, 'y', 65534, e, m); }),
       "y=65534|"},
      {"int64 min",
       Written([](S& s, E& e, M& m) { return PutTicInt64No(s, 's', INT64_MIN, e, m); }),
       "s=-9223372036854775808|"},
      {"uint64 max",
       Written([](S& s, E& e, M& m) { return PutTicUInt64No(s, 'i', UINT64_MAX, e, m); }),
       "i=18446744073709551615|"},
      {"bool", Written([](S& s, E& e, M& m) {
         return PutTicBool(s, 'f', true, e, m) && PutTicBool(s, 'g', false, e, m);
       }),
       "f=1|g=0|"},
      {"uint text", Std(TavUIntToStringA(4000000000u)), "4000000000"},
      {"uint text 0", Std(TavUIntToStringA(0)), "0"},
      {"raw text", Written([](S& s, E& e, M& m) { return PutTicStr(s, "[a", e, m); }), "[a"},
      {"raw null text", Written([](S& s, E& e, M& m) { return PutTicStr(s, nullptr, e, m); }), ""},
      {"raw string keeps NULs",
       Written([](S& s, E& e, M& m) { return PutTicStrA(s, CStringT<char>("x\0y", 3), e, m); }),
       "x\0y"s},
      {"16-bit string as UTF-8", Written([](S& s, E& e, M& m) {
         // The length in front counts UTF-8 bytes, not 16-bit units. The three characters take 2 +
         // 3 + 4 = 9 bytes, although the source string has four units, the last character being a
         // surrogate pair.
         return PutTicCString(s, CStringT<char16_t>(u"\u00e9\u20ac\U0001F600"), e, m);
       }),
       ":9:\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80|"},
      {"empty 16-bit string",
       Written([](S& s, E& e, M& m) { return PutTicCString(s, CStringT<char16_t>(), e, m); }),
       ":0:|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    EXPECT_EQ(c.sText, c.sExpected);
  }
}

// Every writer's text reads back to the value written, at the edges of
// each kind and at the marker values.
TEST(TicNumbers, WrittenValuesReadBack) {
  using S = TavStream;
  using E = TavTermErr;
  using M = CStringT<char>;
  // Texts come from the writers instead of being typed in, so a writer and a reader that disagree
  // about a marker show up here. 0xFFFFFFFF becomes "x=-1|", loses its tag in the loop and must
  // read as 4294967295, while 0xFFFFFFFC goes through plain digits.
  struct {
    EKind eKind;
    std::string sText;
    const char* pszValue;
  } cases[] = {
      {EKind::Int32, Written([](S& s, E& e, M& m) { return PutTicInt32No(s, INT32_MIN, e, m); }),
       "-2147483648"},
      {EKind::Int32, Written([](S& s, E& e, M& m) { return PutTicInt32No(s, INT32_MAX, e, m); }),
       "2147483647"},
      {EKind::UInt32, Written([](S& s, E& e, M& m) { return PutTicUInt32No(s, 'x', 0, e, m); }),
       "0"},
      {EKind::UInt32,
       Written([](S& s, E& e, M& m) { return PutTicUInt32No(s, 'x', 0xFFFFFFFC, e, m); }),
       "4294967292"},
      {EKind::UInt32,
       Written([](S& s, E& e, M& m) { return PutTicUInt32No(s, 'x', 0xFFFFFFFD, e, m); }),
       "4294967293"},
      {EKind::UInt32,
       Written([](S& s, E& e, M& m) { return PutTicUInt32No(s, 'x', 0xFFFFFFFE, e, m); }),
       "4294967294"},
      {EKind::UInt32,
       Written([](S& s, E& e, M& m) { return PutTicUInt32No(s, 'x', 0xFFFFFFFF, e, m); }),
       "4294967295"},
      {EKind::UInt16, Written([](S& s, E& e, M& m) { return PutTicUInt16No(s, 'x', 0, e, m); }),
       "0"},
      {EKind::UInt16, Written([](S& s, E& e, M& m) { return PutTicUInt16No(s, 'x', 65535, e, m); }),
       "65535"},
      {EKind::Int64,
       Written([](S& s, E& e, M& m) { return PutTicInt64No(s, 'x', INT64_MIN, e, m); }),
       "-9223372036854775808"},
      {EKind::Int64,
       Written([](S& s, E& e, M& m) { return PutTicInt64No(s, 'x', INT64_MAX, e, m); }),
       "9223372036854775807"},
      {EKind::UInt64,
       Written([](S& s, E& e, M& m) { return PutTicUInt64No(s, 'x', UINT64_MAX, e, m); }),
       "18446744073709551615"},
      {EKind::Bool, Written([](S& s, E& e, M& m) { return PutTicBool(s, 'x', true, e, m); }), "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sText);
    // The tagged writers put the tag first; the readers start after it.
    std::string sValue = c.sText[0] == 'x' ? c.sText.substr(1) : c.sText;
    CReadResult r = ReadValue(c.eKind, sValue);
    EXPECT_TRUE(r.bOk) << r.sMsg;
    EXPECT_EQ(r.sValue, c.pszValue);
  }
}

// A write stream that takes `nRoom` bytes and then fails every write as a
// full disk would.
class CFullStream : public TavStream {
 public:
  // The room is counted in characters over the life of the stream. With 0 the very first write
  // fails.
  explicit CFullStream(unsigned int nRoom) : m_nRoom(nRoom) {}
  // Reading is not part of these tests, so it fails with a text of its own, which would stand out
  // if a writer ever tried to read.
  bool GetChar(unsigned char&, TavTermErr& err, CStringT<char>& sErr) override {
    err = TavTErr_EndOfData;
    sErr = "no reading";
    return false;
  }
  bool PutChar(unsigned char ch, TavTermErr& err, CStringT<char>& sErr) override {
    // Checked before the character is taken, so a refused character never shows up in m_sTaken.
    // Once full, the stream stays full and refuses each later write as well.
    if (m_sTaken.size() >= m_nRoom) {
      err = TavTErr_DiskFull;
      sErr = "disk full";
      return false;
    }
    m_sTaken += static_cast<char>(ch);
    return true;
  }
  bool Close(TavTermErr&, CStringT<char>&) override { return true; }

  // Public so that a test can compare what got through before the failure.
  std::string m_sTaken;

 private:
  unsigned int m_nRoom;
};

// Lets each writer fail at each of its characters in turn. The writer has to return false and hand
// on the kind and text of the stream, whether the refused character is the tag, the prefix, a
// digit or the end character.
TEST(TicWriters, AFailedWriteStopsTheWriterWithTheStreamError) {
  using W = std::function<bool(TavStream&, TavTermErr&, CStringT<char>&)>;
  // The lambdas have different types, so the table keeps them as std::function. They are run
  // later, once for each amount of room, and not while the table is built.
  struct {
    const char* pszLabel;
    W write;
    std::string sFull;
  } cases[] = {
      {"int32",
       [](TavStream& s, TavTermErr& e, CStringT<char>& m) {
         return PutTicInt32No(s, 'k', -12, e, m);
       },
       "k=-12|"},
      {"uint32",
       [](TavStream& s, TavTermErr& e, CStringT<char>& m) {
         return PutTicUInt32No(s, 'u', 0xFFFFFFFE, e, m);
       },
       "u=-2|"},
      {"uint64",
       [](TavStream& s, TavTermErr& e, CStringT<char>& m) {
         return PutTicUInt64No(s, 'i', 77, e, m);
       },
       "i=77|"},
      {"bool",
       [](TavStream& s, TavTermErr& e, CStringT<char>& m) {
         return PutTicBool(s, 'f', true, e, m);
       },
       "f=1|"},
      {"string",
       [](TavStream& s, TavTermErr& e, CStringT<char>& m) {
         return PutTicCStringA(s, CStringT<char>("ab"), e, m);
       },
       ":2:ab|"},
      {"raw text",
       [](TavStream& s, TavTermErr& e, CStringT<char>& m) { return PutTicStr(s, "[xy", e, m); },
       "[xy"},
  };
  for (const auto& c : cases) {
    // Stops one short of the full length, because with room for the whole text the write would
    // succeed. "k=-12|" has six characters, so it is tried with room 0 to 5.
    for (unsigned int nRoom = 0; nRoom < c.sFull.size(); nRoom++) {
      SCOPED_TRACE(std::string(c.pszLabel) + " with room " + std::to_string(nRoom));
      CFullStream stream(nRoom);
      TavTermErr err;
      CStringT<char> sMsg;
      EXPECT_FALSE(c.write(stream, err, sMsg));
      EXPECT_EQ(err, TavTErr_DiskFull);
      EXPECT_EQ(Std(sMsg), "disk full");
      // What was taken is an exact prefix of the full text. With room 3 the unsigned case leaves
      // "u=-", so the characters were sent in order and none was repeated.
      EXPECT_EQ(stream.m_sTaken, c.sFull.substr(0, nRoom));
    }
  }
}

// The writer accepts numbers wider than the field, reports them and still writes a text that its
// reader accepts. The low 16 bits are kept: -1 becomes 65535 and so the marker "-1", 65536 becomes
// 0, and 70000 becomes 70000 - 65536 = 4464.
TEST(TicWriters, UInt16OutOfRangeIsReportedAndStaysReadable) {
  struct {
    int nValue;
    const char* pszExpected;
  } cases[] = {{-1, "y=-1|"}, {65536, "y=0|"}, {70000, "y=4464|"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nValue);
    // Created anew for each case, so the levels checked below belong to one write.
    zemo::test::CAssertCapture capture;
    std::string sText = Written([&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      return PutTicUInt16No(s, 'y', c.nValue, e, m);
    });
    EXPECT_EQ(sText, c.pszExpected);
    // Compares the whole list, so exactly one report is allowed, and its level must be 0. A second
    // report for the same number would fail as well.
    ASSERT_EQ(capture.Levels(), std::vector<int>{0});
  }
}

// Strings are delimited by their length, so a '|' or a NUL in the value is plain data and needs no
// escape. The values cover the empty string, both of these characters and a length of 70000, which
// does not fit in 16 bits.
TEST(TicStrings, RoundTripKeepsEveryByte) {
  for (const std::string& sValue : {""s, "a|b"s, "with\0nul:|"s, std::string(70000, 'q')}) {
    CStringT<char> sIn(sValue.data(), static_cast<int>(sValue.size()));
    std::string sText = Written([&](TavStream& s, TavTermErr& e, CStringT<char>& m) {
      return PutTicCStringA(s, sIn, e, m);
    });
    // Spells out the expected text on its own, so an error shared by writer and reader cannot
    // pass. "a|b" must give ":3:a|b|".
    EXPECT_EQ(sText, ":" + std::to_string(sValue.size()) + ":" + sValue + "|");
    CStringT<char> sData(sText.data(), static_cast<int>(sText.size()));
    TavStrStream stream(sData);
    TavTermErr err;
    CStringT<char> sMsg, sOut;
    stream.Open(true, err, sMsg);
    // The tag passed in is not looked for in the data; it is only named in error texts, as the
    // "@n" in BadStringsFail shows.
    ASSERT_TRUE(GetTicCStringA(stream, 'n', sOut, err, sMsg)) << Std(sMsg);
    EXPECT_EQ(Std(sOut), sValue);
  }
}

// The length is checked against the rest of the data before the bytes are read, hence position 12
// for ":2000000000:abc|", right after the second colon. The check covers the bytes of the string
// and not its end character: ":4:abc" lacks a byte and is malformed, whereas ":3:abc" passes the
// check and then runs into the end of the data.
TEST(TicStrings, BadStringsFail) {
  struct {
    const char* pszLabel;
    std::string sText;
    TavErrType eErr;
    const char* pszMsg;
  } cases[] = {
      {"delimiter", ":1:ab", TavTErr_Failure, "Posn 5: @n: string delimiter wrong: b"},
      {"negative length", ":-1:|", TavTErr_Failure, "Posn 4: @n: bad string length -1"},
      {"length prefix", "=1:a|", TavTErr_Failure, "Posn 1: @n: Int prefix wrong '=', expected ':'"},
      {"length end", ":1|a|", TavTErr_Failure,
       "GetTicInt32No: posn 3: bad char 7C after Int number, '|' expected"},
      // A declared length the data cannot hold is malformed input.
      {"length beyond the data", ":2000000000:abc|", TavTErr_Failure,
       "Posn 12: @n: string length 2000000000 beyond the end of the data"},
      {"one byte short", ":4:abc", TavTErr_Failure,
       "Posn 3: @n: string length 4 beyond the end of the data"},
      {"end before the delimiter", ":3:abc", TavTErr_EndOfData, "GetChar: end of string"},
      {"end in the length", ":12", TavTErr_EndOfData, "GetChar: end of string"},
      {"length too large", ":9999999999:abc|", TavTErr_Failure,
       "Posn 12: @n: number too large for Int32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CStringT<char> sData(c.sText.data(), static_cast<int>(c.sText.size()));
    TavStrStream stream(sData);
    TavTermErr err;
    CStringT<char> sMsg, sOut;
    stream.Open(true, err, sMsg);
    EXPECT_FALSE(GetTicCStringA(stream, 'n', sOut, err, sMsg));
    EXPECT_EQ(err, c.eErr);
    EXPECT_EQ(Std(sMsg), c.pszMsg);
    // Holds for all cases, including the one that declares two thousand million bytes. Reserving
    // memory before checking the length would let a few bytes of input ask for any amount.
    EXPECT_LT(sOut.GetAllocLength(), 1024) << "nothing reserved for a length the data lacks";
  }
}

// The bytes are read as an 8-bit string first and then converted, so a bad sequence is found only
// after the string itself was read. The position in that message counts from 0 within the string,
// not in the stream: in "a\xFFz" the bad byte is at 1. Bytes outside ASCII are shown as decimal
// references, so C3 appears as &#195;.
TEST(TicStrings, SixteenBitStringsGoThroughUtf8) {
  struct {
    const char* pszLabel;
    std::string sText;
    bool bOk;
    std::u16string sValue;  // when bOk
    const char* pszMsg;     // when not
  } cases[] = {
      {"ascii", ":3:abc|", true, u"abc", ""},
      {"multi-byte", ":9:\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80|", true, u"\u00e9\u20ac\U0001F600",
       ""},
      {"empty", ":0:|", true, u"", ""},
      {"malformed", ":3:a\xFFz|", false, u"", "bad UTF-8 sequence at pos 1 in string a&#255;z"},
      {"cut sequence", ":2:a\xC3|", false, u"", "bad UTF-8 sequence at pos 1 in string a&#195;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CStringT<char> sData(c.sText.data(), static_cast<int>(c.sText.size()));
    TavStrStream stream(sData);
    TavTermErr err;
    CStringT<char> sMsg;
    CStringT<char16_t> sOut;
    stream.Open(true, err, sMsg);
    bool bOk = GetTicCString(stream, 'n', sOut, err, sMsg);
    ASSERT_EQ(bOk, c.bOk) << Std(sMsg);
    if (bOk) {
      EXPECT_EQ(std::u16string(sOut, sOut.GetLength()), c.sValue);
      // Also checked for the empty string, where the end character must still be consumed.
      EXPECT_EQ(stream.m_nPos, c.sText.size());
    } else {
      EXPECT_EQ(err, TavTErr_Failure) << "a failure never reports kind 0";
      EXPECT_EQ(Std(sMsg), c.pszMsg);
    }
  }
}

// Here the position counts from 1 and the type byte is shown both as a character and in hex.
TEST(TicPrefix, WrongTypeByte) {
  CStringT<char> sData("<x");
  TavStrStream stream(sData);
  TavTermErr err;
  CStringT<char> sMsg;
  stream.Open(true, err, sMsg);
  EXPECT_FALSE(GetTicObjPrefix(stream, '[', err, sMsg));
  EXPECT_STREQ(sMsg, "GetTicPrefix: Posn 1: bad type '<' (3C), '[' expected");
  // The second call succeeds on the 'x', which shows that the first one consumed the wrong byte. A
  // caller cannot try another prefix on the same byte after a failure.
  EXPECT_TRUE(GetTicObjPrefix(stream, 'x', err, sMsg));
}

// Skips one value at level 0 with the name "Q"; gives the message and the
// rest of the data.
struct CSkipResult {
  bool bOk;
  std::string sMsg;
  std::string sRest;
};

CSkipResult Skip(const std::string& sText) {
  CStringT<char> sData(sText.data(), static_cast<int>(sText.size()));
  TavStrStream stream(sData);
  TavTermErr err;
  CStringT<char> sMsg;
  stream.Open(true, err, sMsg);
  // Level 0 is the starting depth of the count that limits nesting. The name serves the error
  // texts, where 'Q' appears in hex as 51.
  bool bOk = GetTicSkip(stream, 'Q', 0, err, sMsg);
  std::string sRest;
  unsigned char ch;
  // The rest is read with an error and a message of its own, because this loop always ends in a
  // failed read, which would otherwise overwrite the result of the skip.
  TavTermErr errRest;
  CStringT<char> sMsgRest;
  while (stream.GetChar(ch, errRest, sMsgRest)) sRest += static_cast<char>(ch);
  // The message is kept for failures only, so a successful skip always compares as an empty text.
  return {bOk, bOk ? "" : Std(sMsg), sRest};
}

// Wraps the inner text in nDepth records, each with a field 'a' that holds the next one. Nested(2,
// "=1|") gives "[a[a=1|]]". The inner text must be a whole value, or the brackets no longer match.
std::string Nested(int nDepth, const std::string& sInner) {
  std::string s;
  for (int i = 0; i < nDepth; i++) s += "[a";
  s += sInner;
  for (int i = 0; i < nDepth; i++) s += "]";
  return s;
}

// Numbers are skipped whatever their size, even with 30 digits, since no variable has to hold
// them. In the lists a line feed stands between two elements and none before the closer. In a
// counted array each element is followed by a '|' of its own, so ":1:x|" is written ":1:x||". 49
// levels is the deepest nesting that passes.
TEST(TicSkip, SkipsWholeValuesAndStopsAfterThem) {
  struct {
    const char* pszLabel;
    std::string sText;
  } cases[] = {
      {"number", "=-12|"},
      {"number beyond 32 bits", "=18446744073709551615|"},
      {"number beyond 64 bits", "=123456789012345678901234567890|"},
      {"string", ":3:a|b|"},
      {"record", "[a=1|b:1:x|c[d=2|]]"},
      {"angle list", "<:1:a|\n:1:b|>"},
      {"parenthesised list", "(\n[a=1|]\n[a=2|])"},
      {"counted array", "{=2|:1:x||=7||}"},
      {"empty counted array", "{=0|}"},
      {"49 levels inside", Nested(49, "=1|")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // The 'z' marks the byte after the value. If the skipper stopped early or read on, the rest
    // would not be exactly "z".
    CSkipResult r = Skip(c.sText + "z");
    EXPECT_TRUE(r.bOk) << r.sMsg;
    EXPECT_EQ(r.sRest, "z");
  }
}

TEST(TicSkip, RefusesWhatIsNoValue) {
  struct {
    const char* pszLabel;
    std::string sText;
    const char* pszMsg;
  } cases[] = {
      {"no form", "?1|", "Cannot skip: Posn 0: type='3F' name='51'"},
      {"LF before the closer", "(\n[a=1|]\n)", "Cannot skip: Posn 9: type='29' name='29'"},
      {"50 levels inside", Nested(50, "=1|"), "GetTicSkip level too deep, corrupt file: line 0"},
      {"depth message counts lines", "(\n" + Nested(49, "=1|") + ")",
       "GetTicSkip level too deep, corrupt file: line 1"},
      {"array element end", "{=1|=1|;}", "bad char after array element: ;"},
      {"array end", "{=1|=1||]", "bad char after array: ]"},
      // A negative count is taken as its magnitude: seven elements are due.
      {"negative array count", "{=-7|}", "Cannot skip: Posn 5: type='7D' name='51'"},
      {"bad UTF-8 in a string", ":2:\xC3\x28|", "bad UTF-8 sequence at pos 0 in string &#195;("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CSkipResult r = Skip(c.sText);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.sMsg, c.pszMsg);
  }
}

// The text stops after one complete element, so whatever number of elements is due, the skipper
// runs out of data. It has to end there with the stream's own message instead of looping on for
// the count.
TEST(TicSkip, ACountLargerThanTheDataEndsAtTheEnd) {
  CSkipResult r = Skip("{=-1|=1||");
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.sMsg, "GetChar: end of string");
}

// A record type built the way every record type reads itself: a string,
// a signed 64-bit, an unsigned 32-bit and a boolean field; the reader does
// not reset the record first.
struct CTestRecord {
  CStringT<char> sName;  // "n"
  int64_t nSize = 0;     // "s"
  uint32_t nFlags = 0;   // "u"
  bool bOn = false;      // "b"

  // Reads the opening bracket, then one tag and its value at a time until the record's own ']'.
  // Fields are written straight into the record, so absent ones keep their old values, a repeated
  // tag overwrites the earlier value, and after a failure the fields already read stay changed.
  bool GetTic(TavStream& stream, TavTermErr& err, CStringT<char>& sMsg) {
    if (!GetTicObjPrefix(stream, '[', err, sMsg)) return false;
    for (;;) {
      unsigned char chTag;
      // Data that ends between two fields is noticed here, so a record without its ']' fails even
      // if all its fields were complete.
      if (!stream.GetChar(chTag, err, sMsg)) return false;
      char c = static_cast<char>(chTag);
      bool bOk;
      switch (chTag) {
        case ']':
          return true;
        case 'n':
          bOk = GetTicCStringA(stream, c, sName, err, sMsg);
          break;
        case 's':
          bOk = GetTicInt64No(stream, c, nSize, err, sMsg);
          break;
        case 'u':
          bOk = GetTicUInt32No(stream, c, nFlags, err, sMsg);
          break;
        case 'b':
          bOk = GetTicBool(stream, c, bOn, err, sMsg);
          break;
        default:
          // An unknown tag is not an error: its value is skipped by its form. The level starts at
          // 0 again, so the enclosing record does not count towards the nesting limit.
          bOk = GetTicSkip(stream, c, 0, err, sMsg);
      }
      // Looks at the result alone. A negative unsigned number such as "u=-7|" leaves a notice in
      // sMsg yet succeeds, and the record has to read on.
      if (!bOk) return false;
    }
  }
};

// The record starts with "old", 9, 9 and true, so a case that expects these values shows that the
// field was left alone. The name "n:0:|" differs from an absent one, since it empties the string.
// In the last case 49 nested records inside field 'Z' pass, and 's' after them is still read.
TEST(TicRecords, KnownTagsReadUnknownTagsSkipped) {
  struct {
    const char* pszLabel;
    std::string sText;
    const char* pszName;
    int64_t nSize;
    uint32_t nFlags;
    bool bOn;
  } cases[] = {
      {"every field", "[n:1:x|s=-5|u=-1|b=0|]", "x", -5, 0xFFFFFFFF, false},
      {"any order", "[b=0|u=7|n:2:ab|s=0|]", "ab", 0, 7, false},
      {"a negative unsigned number is its magnitude", "[u=-7|s=1|]", "old", 1, 7, true},
      {"absent fields keep their values", "[]", "old", 9, 9, true},
      {"a repeated tag: the later value wins", "[n:1:x|s=1|n:1:y|s=2|n:0:|]", "", 2, 9, true},
      {"unknown fields of every form",
       "[Z=99999999999999999999|n:1:x|Y:2:ok|X[a=1|b[c:0:|]]W<:1:a|\n:1:b|>"
       "V(\n[a=1|]\n[a=2|])U{=2|=1||:1:q||}s=3|]",
       "x", 3, 9, true},
      {"an unknown field nested 50 levels", "[Z" + Nested(49, "=1|") + "s=4|]", "old", 4, 9, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CTestRecord rec{CStringT<char>("old"), 9, 9, true};
    // The extra 'z' follows the record, so reading past the closing bracket would move the
    // position beyond the length of the case's text.
    std::string sText = c.sText + "z";
    CStringT<char> sData(sText.data(), static_cast<int>(sText.size()));
    TavStrStream stream(sData);
    TavTermErr err;
    CStringT<char> sMsg;
    stream.Open(true, err, sMsg);
    ASSERT_TRUE(rec.GetTic(stream, err, sMsg)) << Std(sMsg);
    EXPECT_EQ(Std(rec.sName), c.pszName);
    EXPECT_EQ(rec.nSize, c.nSize);
    EXPECT_EQ(rec.nFlags, c.nFlags);
    EXPECT_EQ(rec.bOn, c.bOn);
    EXPECT_EQ(stream.m_nPos, c.sText.size()) << "the record ends at its own ']'";
  }
}

// Positions count from the start of the stream and not of the field: in "[s=1|u=-4294967296|]" the
// last '|' of the number is character 19. The string check looks at all the data that is left,
// here the four bytes "ab|]", which is one fewer than the declared 5.
TEST(TicRecords, TheFirstFailureEndsTheRead) {
  struct {
    const char* pszLabel;
    std::string sText;
    TavErrType eErr;
    const char* pszMsg;
  } cases[] = {
      {"not a record", "n:1:x|]", TavTErr_Failure,
       "GetTicPrefix: Posn 1: bad type 'n' (6E), '[' expected"},
      {"unsigned field beyond 32 bits", "[s=1|u=-4294967296|]", TavTErr_Failure,
       "Posn 19: @u: number too large for UInt32"},
      {"signed field too large", "[s=9223372036854775808|]", TavTErr_Failure,
       "Posn 23: @s: number too large for Int64"},
      {"string longer than the data", "[n:5:ab|]", TavTErr_Failure,
       "Posn 5: @n: string length 5 beyond the end of the data"},
      {"unknown field of no form", "[Z?1|]", TavTErr_Failure,
       "Cannot skip: Posn 2: type='3F' name='5A'"},
      {"unknown field nested 51 levels", "[Z" + Nested(50, "=1|") + "]", TavTErr_Failure,
       "GetTicSkip level too deep, corrupt file: line 0"},
      {"record cut after a field", "[s=1|", TavTErr_EndOfData, "GetChar: end of string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CTestRecord rec;
    CStringT<char> sData(c.sText.data(), static_cast<int>(c.sText.size()));
    TavStrStream stream(sData);
    TavTermErr err;
    CStringT<char> sMsg;
    stream.Open(true, err, sMsg);
    EXPECT_FALSE(rec.GetTic(stream, err, sMsg));
    EXPECT_EQ(err, c.eErr);
    EXPECT_EQ(Std(sMsg), c.pszMsg);
  }
}

// The examples of FORMAT.md: every line of a "tic" block is one value.
TEST(TicFormatDocument, EveryExampleIsOneWholeValue) {
  // Found through the path of this source file, so the source tree has to be there when the test
  // runs, and FORMAT.md must stay one folder above the tests.
  std::filesystem::path path =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "FORMAT.md";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::vector<std::string> examples;
  bool bInBlock = false;
  for (std::string sLine; std::getline(in, sLine);) {
    if (sLine.rfind("```", 0) == 0) {
      // Closes an open block or opens one marked "tic". The fences of other blocks leave the flag
      // false: their opening line is not "```tic", and neither is their closing "```".
      bInBlock = !bInBlock && sLine == "```tic";
    } else if (bInBlock) {
      examples.push_back(sLine);
    }
  }
  // Without a minimum the test would pass on a document whose blocks were renamed or no longer
  // found.
  ASSERT_GE(examples.size(), 10u);
  for (const std::string& s : examples) {
    SCOPED_TRACE(s);
    CSkipResult r = Skip(s + "z");
    EXPECT_TRUE(r.bOk) << r.sMsg;
    EXPECT_EQ(r.sRest, "z");
  }
}

}  // namespace
