// Tests of the stream base (look-ahead, counters, misuse), the string and
// memory streams, and the byte-level functions over any stream.

#include "portable/streams/tav-stream.h"

#include <sys/mman.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/assert-capture.h"

namespace {

using TAV::CStringT;
using namespace std::string_literals;

// A read stream over a fixed number of 'x' bytes that implements only the
// required slots, so the base's own GetStr is what runs.
class CCountedStream : public TavStream {
 public:
  explicit CCountedStream(uint32_t nBytes) : m_nBytes(nBytes) {}
  bool GetChar(unsigned char& ch, TavTermErr& err, CStringT<char>& sErr) override {
    // A byte that was looked at or given back has to go out before a new one is made, or Peek
    // would lose it.
    if (TakeLookAhead(ch)) return true;
    if (m_nPos >= m_nBytes) {
      err = TavTErr_EndOfData;
      sErr = "end";
      return false;
    }
    ch = 'x';
    m_nPos++;
    return true;
  }
  // Bytes written are accepted and dropped; CFullSink below overrides this to keep and limit them.
  bool PutChar(unsigned char, TavTermErr&, CStringT<char>&) override { return true; }
  bool Close(TavTermErr&, CStringT<char>&) override {
    Init();
    return true;
  }

 private:
  uint32_t m_nBytes;
};

class StringStream : public ::testing::Test {
 protected:
  // Without a length the text ends at its NUL; with one, the data may hold NUL bytes.
  void OpenRead(const char* psz, int nLength = -1) {
    m_sData = nLength < 0 ? CStringT<char>(psz) : CStringT<char>(psz, nLength);
    ASSERT_TRUE(m_stream.Open(true, m_err, m_sErr));
  }
  // The loop ends at the first failed read, so m_err and m_sErr hold that failure afterwards.
  std::string ReadAll() {
    std::string s;
    unsigned char ch;
    while (m_stream.GetChar(ch, m_err, m_sErr)) s += static_cast<char>(ch);
    return s;
  }

  // Must be declared before m_stream, whose initializer uses it. The stream is built while the
  // string is still empty and yet reads what OpenRead assigns later, so it works on this string
  // and not on a copy.
  CStringT<char> m_sData;
  TavStrStream m_stream{m_sData};
  TavTermErr m_err;
  CStringT<char> m_sErr;
};

TEST_F(StringStream, PeekThenGetGivesTheSameByteAndCountsOnce) {
  OpenRead("ab");
  unsigned char ch1, ch2;
  ASSERT_TRUE(m_stream.Peek(ch1, m_err, m_sErr));
  // A byte that was only looked at is not counted yet; the position goes to 1 when GetChar takes
  // it.
  EXPECT_EQ(m_stream.m_nPos, 0u);
  ASSERT_TRUE(m_stream.GetChar(ch2, m_err, m_sErr));
  EXPECT_EQ(ch1, 'a');
  EXPECT_EQ(ch2, 'a');
  EXPECT_EQ(m_stream.m_nPos, 1u);
}

TEST_F(StringStream, SecondUnGetFailsAndKeepsTheFirstByte) {
  OpenRead("abc");
  unsigned char ch;
  ASSERT_TRUE(m_stream.GetChar(ch, m_err, m_sErr));
  ASSERT_TRUE(m_stream.UnGetChar('a', m_err, m_sErr));
  // There is room for one look-ahead byte. The refused 'z' must not replace the 'a' already given
  // back, which is why the whole "abc" can still be read.
  EXPECT_FALSE(m_stream.UnGetChar('z', m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Failure);
  EXPECT_STREQ(m_sErr, "cannot unget char");
  EXPECT_EQ(ReadAll(), "abc");
}

TEST_F(StringStream, OpenTwiceFailsAndChangesNothing) {
  OpenRead("abc");
  unsigned char ch;
  ASSERT_TRUE(m_stream.GetChar(ch, m_err, m_sErr));
  // The refused Open asks for the other direction, so a change of mode or a reset of the position
  // would show in the reads that follow.
  EXPECT_FALSE(m_stream.Open(false, m_err, m_sErr));
  EXPECT_STREQ(m_sErr, "Stream already open");
  EXPECT_EQ(m_stream.m_nPos, 1u);
  EXPECT_EQ(ReadAll(), "bc");
}

TEST_F(StringStream, EndOfStringFailsEveryFurtherRead) {
  OpenRead("abc");
  unsigned char ch;
  ASSERT_TRUE(m_stream.GetChar(ch, m_err, m_sErr));
  // Giving a byte back must leave IsEof false and the full text readable.
  ASSERT_TRUE(m_stream.UnGetChar(ch, m_err, m_sErr));
  EXPECT_FALSE(m_stream.IsEof());
  EXPECT_EQ(ReadAll(), "abc");
  EXPECT_TRUE(m_stream.IsEof());
  // Two rounds show that the end lasts: the second read fails with the same kind and message as
  // the first.
  for (int i = 0; i < 2; i++) {
    EXPECT_FALSE(m_stream.GetChar(ch, m_err, m_sErr));
    EXPECT_EQ(m_err, TavTErr_EndOfData);
    EXPECT_STREQ(m_sErr, "GetChar: end of string");
  }
}

TEST_F(StringStream, LineFeedGivenBackIsCountedOnce) {
  OpenRead("a\nb\n");
  unsigned char ch;
  ASSERT_TRUE(m_stream.GetChar(ch, m_err, m_sErr));
  ASSERT_TRUE(m_stream.GetChar(ch, m_err, m_sErr));
  // The first line feed is read twice, yet the totals are those of the four bytes: two lines and
  // position 4, not three and 5.
  ASSERT_TRUE(m_stream.UnGetChar(ch, m_err, m_sErr));
  EXPECT_EQ(ReadAll(), "\nb\n");
  EXPECT_EQ(m_stream.m_nLine, 2u);
  EXPECT_EQ(m_stream.m_nPos, 4u);
}

TEST_F(StringStream, GetStrTakesTheLookAheadAndRefusesMoreThanRemains) {
  // A request for more than remains fails without taking bytes from the string, but a look-ahead
  // byte is used up: after Peek took 'a', asking for 5 leaves "\0bc". A request for zero bytes
  // leaves even the look-ahead in place. The huge count would be -16 as a signed 32-bit number, so
  // it must not pass as less than the four bytes there are.
  struct {
    const char* pszLabel;
    bool bLookAhead;
    unsigned int nCount;
    bool bOk;
    std::string sResult;  // on success
    std::string sRest;    // what reads give afterwards
  } cases[] = {
      {"exact", false, 4, true, "a\0bc"s, ""},
      {"with look-ahead", true, 2, true, "a\0"s, "bc"},
      {"zero", true, 0, true, "", "a\0bc"s},
      {"too many", false, 5, false, "", "a\0bc"s},
      {"too many, look-ahead used up", true, 5, false, "", "\0bc"s},
      {"huge count", false, 0xFFFFFFF0u, false, "", "a\0bc"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CStringT<char> sData("a\0bc", 4);
    TavStrStream stream(sData);
    ASSERT_TRUE(stream.Open(true, m_err, m_sErr));
    unsigned char ch;
    if (c.bLookAhead) {
      ASSERT_TRUE(stream.Peek(ch, m_err, m_sErr));
    }
    CStringT<char> s;
    EXPECT_EQ(stream.GetStr(s, c.nCount, m_err, m_sErr), c.bOk);
    if (c.bOk) {
      // Compared by length, since the results contain a NUL at which a plain C string comparison
      // would stop.
      EXPECT_EQ(std::string(s, s.GetLength()), c.sResult);
    } else {
      EXPECT_EQ(m_err, TavTErr_EndOfData);
      EXPECT_STREQ(m_sErr, "GetStr: end of string");
    }
    std::string sRest;
    while (stream.GetChar(ch, m_err, m_sErr)) sRest += static_cast<char>(ch);
    EXPECT_EQ(sRest, c.sRest);
  }
}

TEST(StreamBase, GetStrReservesOnlyWhatTheDataBacks) {
  // A length field of 2 GB in front of ten bytes must not reserve 2 GB.
  CCountedStream stream(10);
  TavTermErr err;
  CStringT<char> sErr;
  ASSERT_TRUE(stream.Open(true, err, sErr));
  CStringT<char> s;
  EXPECT_FALSE(stream.GetStr(s, 0x7FFFFFF0u, err, sErr));
  EXPECT_EQ(err, TavTErr_EndOfData);
  // The bound is 131072 bytes, far below the 2147483632 asked for. The string may grow only as
  // bytes really arrive.
  EXPECT_LE(s.GetAllocLength(), 2 * 64 * 1024);

  CCountedStream big(200000);
  ASSERT_TRUE(big.Open(true, err, sErr));
  // 150000 bytes are more than the bound above, so the string has to grow on the way. The exact
  // length also shows that nothing left by the failed call stays in front, and the position that
  // the other 50000 bytes were not touched.
  ASSERT_TRUE(big.GetStr(s, 150000, err, sErr));
  EXPECT_EQ(s.GetLength(), 150000);
  EXPECT_EQ(s[149999], 'x');
  EXPECT_EQ(big.m_nPos, 150000u);
}

TEST(StringStreamWrite, AppendsAfterEarlierContentWithoutMovingThePosition) {
  CStringT<char> sOut("old:");
  TavStrStream stream(sOut);
  TavTermErr err;
  CStringT<char> sErr;
  ASSERT_TRUE(stream.Open(false, err, sErr));
  EXPECT_TRUE(stream.PutChar('a', err, sErr));
  EXPECT_STREQ(sOut, "old:a");
  EXPECT_TRUE(stream.PutStr(CStringT<char>("b\0c", 3), err, sErr));
  const unsigned char ab[] = {'d', 'e'};
  EXPECT_TRUE(stream.PutBytes(ab, 2, err, sErr));
  EXPECT_TRUE(TavStreamWriteByte(stream, '-', 3, err, sErr));
  // A count of zero or less writes nothing and still succeeds.
  EXPECT_TRUE(TavStreamWriteByte(stream, '!', 0, err, sErr));
  EXPECT_TRUE(TavStreamWriteByte(stream, '!', -2, err, sErr));
  // The 13 bytes are 4 for "old:", 1 for 'a', 3 for "b\0c", 2 for "de" and 3 dashes.
  EXPECT_EQ(std::string(sOut, sOut.GetLength()), std::string("old:ab\0cde---", 13));
  // Writing does not move m_nPos; in these streams it counts the bytes read.
  EXPECT_EQ(stream.m_nPos, 0u);
  EXPECT_FALSE(stream.IsEof());
  EXPECT_TRUE(stream.Close(err, sErr));
  EXPECT_FALSE(stream.IsOpen());
}

// ---------------------------------------------------------------------------
// Byte-level functions, over both in-memory streams

// Makes an opened read stream over the bytes; the stream keeps `sData`.
struct CReadSource {
  const char* pszLabel;
  // The caller opens the stream it gets back, and must keep sData in place and unchanged for as
  // long as it reads.
  std::function<std::unique_ptr<TavStream>(CStringT<char>& sData)> make;
};

const CReadSource kSources[] = {
    {"string", [](CStringT<char>& s) { return std::make_unique<TavStrStream>(s); }},
    {"memory",
     [](CStringT<char>& s) {
       // Address and length are taken as they are at this call, so the string has to be filled
       // before.
       return std::make_unique<TavMemReadStream>(
           reinterpret_cast<const unsigned char*>(s.GetRawString()),
           static_cast<uint64_t>(s.GetLength()));
     }},
};

// Uses an error pair of its own, so a caller can still check the error of an earlier call after
// reading the rest.
std::string Rest(TavStream& stream) {
  std::string s;
  unsigned char ch;
  TavTermErr err;
  CStringT<char> sErr;
  while (stream.GetChar(ch, err, sErr)) s += static_cast<char>(ch);
  return s;
}

TEST(StreamReadLine, SplitsAtEveryLineEndAndReportsTheEnd) {
  // A line ends at LF, at CR, or at CR LF taken as one. "a\r\nb\rc\n\nd" gives a, b, c, an empty
  // line and d, where d needs no line end. In "x\r\r\ny" the first CR ends x and the CR LF after
  // it ends an empty line. An empty line closed by LF counts, but a lone CR as the whole input
  // gives no line.
  struct {
    const char* pszLabel;
    std::string sInput;
    std::vector<std::string> lines;
    // Counts the LF bytes of the input, not the lines: "x\r" is one line with no line feed.
    unsigned int nLineFeeds;
  } cases[] = {
      {"mixed ends", "a\r\nb\rc\n\nd", {"a", "b", "c", "", "d"}, 3},
      {"lone CR at the end", "x\r", {"x"}, 0},
      {"CR CR LF", "x\r\r\ny", {"x", "", "y"}, 1},
      {"ends with LF", "a\n", {"a"}, 1},
      {"only LF", "\n", {""}, 1},
      {"only CR", "\r", {}, 0},
      {"empty", "", {}, 0},
      {"NUL is kept", "a\0b\n"s, {"a\0b"s}, 1},
  };
  for (const CReadSource& src : kSources) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(src.pszLabel) + ": " + c.pszLabel);
      CStringT<char> sData(c.sInput.data(), static_cast<int>(c.sInput.size()));
      std::unique_ptr<TavStream> pStream = src.make(sData);
      TavTermErr err;
      CStringT<char> sErr;
      ASSERT_TRUE(pStream->Open(true, err, sErr));
      std::vector<std::string> lines;
      CStringT<char> sLine;
      while (TavStreamReadLine(*pStream, sLine, err, sErr)) {
        lines.emplace_back(sLine.GetRawString(), sLine.GetLength());
        // Stops the test if the function never reports the end; no row has more than five lines.
        ASSERT_LE(lines.size(), 10u);
      }
      EXPECT_EQ(err, TavTErr_EndOfData);
      // The call that meets the end must not leave the previous line in the result.
      EXPECT_TRUE(sLine.IsEmpty());
      EXPECT_EQ(lines, c.lines);
      // Only the string stream counts lines; the memory stream leaves m_nLine at 0.
      if (std::string(src.pszLabel) == "string") {
        EXPECT_EQ(pStream->m_nLine, c.nLineFeeds);
      }
      // Every byte is counted once, also where the byte after a CR had to be examined to see
      // whether it is an LF.
      EXPECT_EQ(pStream->m_nPos, c.sInput.size());
    }
  }
}

TEST(StreamReadLine, EndOfStreamBeforeTheFirstRead) {
  CStringT<char> sData("a\n");
  TavStrStream stream(sData);
  TavTermErr err;
  CStringT<char> sErr;
  ASSERT_TRUE(stream.Open(true, err, sErr));
  CStringT<char> sLine;
  ASSERT_TRUE(TavStreamReadLine(stream, sLine, err, sErr));
  EXPECT_FALSE(TavStreamReadLine(stream, sLine, err, sErr));
  EXPECT_EQ(err, TavTErr_EndOfData);
  // The message is the line reader's own, not the "GetChar: end of string" of the stream below it.
  EXPECT_STREQ(sErr, "End of stream");
}

// Selects the function a row calls; the switch in the test needs a case for each value.
enum class EnFunc { SkipTo, SkipToNot, ReadTo, ReadToNot, Digits };

TEST(StreamByteSets, StopAtTheRightByteAndConsumeIt) {
  struct {
    const char* pszLabel;
    EnFunc eFunc;
    // The set is a C string, so it cannot name the NUL byte. Skip-to therefore runs past a NUL,
    // while skip-to-not, read-to and read-to-not stop at one.
    const char* pszSet;
    std::string sInput;
    bool bOk;
    // The stop byte is taken from the stream but not added to the text: "name|rest" gives "name",
    // then '|', and leaves "rest". The digits function has no such result and leaves the byte
    // after the number unread, so "123;x" leaves ";x".
    unsigned char chStop;  // on success, except for the digits
    // Text gathered before the data ran out is kept although the call fails, so "123" at the very
    // end is a failure with the text "123".
    std::string sText;     // the text gathered (read-to and digits)
    std::string sRest;     // what reads give afterwards
  } cases[] = {
      {"skip to set", EnFunc::SkipTo, ";,", "ab,c", true, ',', "", "c"},
      {"skip to: NUL is never in the set", EnFunc::SkipTo, "b", "a\0bc"s, true, 'b', "", "c"},
      {"skip to: runs out", EnFunc::SkipTo, ";", "abc", false, 0, "", ""},
      {"skip blanks", EnFunc::SkipToNot, " \t", " \t x", true, 'x', "", ""},
      {"skip blanks: NUL stops", EnFunc::SkipToNot, " ", " \0x"s, true, '\0', "", "x"},
      {"skip blanks: runs out", EnFunc::SkipToNot, " ", "  ", false, 0, "", ""},
      {"read to set", EnFunc::ReadTo, "|]", "name|rest", true, '|', "name", "rest"},
      {"read to: NUL stops", EnFunc::ReadTo, "x", "ab\0c"s, true, '\0', "ab", "c"},
      {"read to: runs out, keeps text", EnFunc::ReadTo, ";", "abc", false, 0, "abc", ""},
      {"read set members", EnFunc::ReadToNot, "ab", "abba!z", true, '!', "abba", "z"},
      {"read set members: NUL stops", EnFunc::ReadToNot, "a", "aa\0b"s, true, '\0', "aa", "b"},
      {"read set members: runs out", EnFunc::ReadToNot, "a", "aa", false, 0, "aa", ""},
      {"digits then other", EnFunc::Digits, "", "123;x", true, 0, "123", ";x"},
      {"no digits", EnFunc::Digits, "", "x1", true, 0, "", "x1"},
      {"digits to the end fail", EnFunc::Digits, "", "123", false, 0, "123", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CStringT<char> sData(c.sInput.data(), static_cast<int>(c.sInput.size()));
    TavStrStream stream(sData);
    TavTermErr err;
    CStringT<char> sErr;
    ASSERT_TRUE(stream.Open(true, err, sErr));
    // No row expects 0x7F, so a function that succeeds without setting the stop byte is noticed.
    unsigned char ch = 0x7F;
    // Shows that the read functions replace earlier text and do not append to it, even if they
    // gather nothing.
    CStringT<char> sText("old");
    bool bOk = false;
    switch (c.eFunc) {
      case EnFunc::SkipTo:
        bOk = TavStreamSkipToOneOf(stream, c.pszSet, ch, err, sErr);
        // The skip functions do not touch the text, so it is cleared here to fit the common
        // comparison below.
        sText.Empty();
        break;
      case EnFunc::SkipToNot:
        bOk = TavStreamSkipToNotOneOf(stream, c.pszSet, ch, err, sErr);
        sText.Empty();
        break;
      case EnFunc::ReadTo:
        bOk = TavStreamReadToOneOf(stream, c.pszSet, sText, ch, err, sErr);
        break;
      case EnFunc::ReadToNot:
        bOk = TavStreamReadToNotOneOf(stream, c.pszSet, sText, ch, err, sErr);
        break;
      case EnFunc::Digits:
        bOk = TavStreamReadDecDigits(stream, sText, err, sErr);
        break;
    }
    ASSERT_EQ(bOk, c.bOk);
    if (!bOk) {
      EXPECT_EQ(err, TavTErr_EndOfData);
    } else if (c.eFunc != EnFunc::Digits) {
      EXPECT_EQ(ch, c.chStop);
    }
    EXPECT_EQ(std::string(sText.GetRawString(), sText.GetLength()), c.sText);
    EXPECT_EQ(Rest(stream), c.sRest);
  }
}

// A sink that accepts a fixed number of bytes and then fails.
class CFullSink : public CCountedStream {
 public:
  // The base gets zero bytes, so reading from the sink ends at once.
  explicit CFullSink(uint32_t nRoom) : CCountedStream(0), m_nRoom(nRoom) {}
  bool PutChar(unsigned char ch, TavTermErr& err, CStringT<char>& sErr) override {
    // Checked before storing, so a refused byte never shows up in m_sWritten.
    if (m_sWritten.size() >= m_nRoom) {
      err = TavTErr_DiskFull;
      sErr = "full";
      return false;
    }
    m_sWritten += static_cast<char>(ch);
    return true;
  }
  std::string m_sWritten;

 private:
  uint32_t m_nRoom;
};

TEST(StreamWrites, StopAtTheFirstFailedWriteWithItsError) {
  struct {
    const char* pszLabel;
    std::function<bool(TavStream&, TavTermErr&, CStringT<char>&)> write;
  } cases[] = {
      {"PutStr", [](TavStream& s, TavTermErr& e,
                    CStringT<char>& m) { return s.PutStr(CStringT<char>("abcde"), e, m); }},
      {"PutBytes",
       [](TavStream& s, TavTermErr& e, CStringT<char>& m) {
         const unsigned char ab[] = {'a', 'b', 'c', 'd', 'e'};
         return s.PutBytes(ab, 5, e, m);
       }},
      {"WriteByte", [](TavStream& s, TavTermErr& e,
                       CStringT<char>& m) { return TavStreamWriteByte(s, 'a', 5, e, m); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // Each writer sends five bytes and the sink has room for three, so the fourth fails. The error
    // must arrive as the sink set it, without being replaced on the way up.
    CFullSink sink(3);
    TavTermErr err;
    CStringT<char> sErr;
    ASSERT_TRUE(sink.Open(false, err, sErr));
    EXPECT_FALSE(c.write(sink, err, sErr));
    EXPECT_EQ(err, TavTErr_DiskFull);
    EXPECT_STREQ(sErr, "full");
    EXPECT_EQ(sink.m_sWritten.size(), 3u);
  }
}

// ---------------------------------------------------------------------------
// Memory stream

TEST(MemoryStream, EmptyBufferIsAtTheEndAtOnce) {
  // A null pointer is allowed with length 0, and IsEof is true before any read has failed.
  TavMemReadStream stream(nullptr, 0);
  TavTermErr err;
  CStringT<char> sErr;
  ASSERT_TRUE(stream.Open(true, err, sErr));
  EXPECT_TRUE(stream.IsEof());
  unsigned char ch;
  for (int i = 0; i < 2; i++) {
    EXPECT_FALSE(stream.GetChar(ch, err, sErr));
    EXPECT_EQ(err, TavTErr_EndOfData);
    EXPECT_STREQ(sErr, "GetChar: end of string");
  }
}

TEST(MemoryStream, ReadsEveryByteWithPushBackAndNoLineCount) {
  // NUL and 0xFF are ordinary data here and must not be taken for an end.
  const unsigned char ab[] = {'a', '\n', 0, 0xFF};
  TavMemReadStream stream(ab, sizeof ab);
  TavTermErr err;
  CStringT<char> sErr;
  ASSERT_TRUE(stream.Open(true, err, sErr));
  std::string s;
  unsigned char ch;
  while (stream.GetChar(ch, err, sErr)) {
    s += static_cast<char>(ch);
    // True once, after the fourth byte. That byte is given back and read again, yet the position
    // below is 4 and not 5.
    if (s.size() == sizeof ab) {
      // Giving the last byte back leaves the stream short of its end.
      ASSERT_TRUE(stream.UnGetChar(ch, err, sErr));
      EXPECT_FALSE(stream.IsEof());
      ASSERT_TRUE(stream.GetChar(ch, err, sErr));
      EXPECT_EQ(ch, 0xFF);
    }
  }
  EXPECT_EQ(s, "a\n\0\xFF"s);
  EXPECT_TRUE(stream.IsEof());
  EXPECT_EQ(stream.m_nPos, 4u);
  EXPECT_EQ(stream.m_nLine, 0u);

  // Closing and opening again reads from the start.
  ASSERT_TRUE(stream.Close(err, sErr));
  ASSERT_TRUE(stream.Open(true, err, sErr));
  EXPECT_EQ(Rest(stream), "a\n\0\xFF"s);
}

TEST(MemoryStream, WritingIsRefusedAndReported) {
  const unsigned char ab[] = {'a'};
  TavMemReadStream stream(ab, sizeof ab);
  TavTermErr err;
  CStringT<char> sErr;
  // Has to exist before Open, because opening for writing already raises the first of the two
  // asserts.
  zemo::test::CAssertCapture capture;
  // Opening for writing succeeds in spite of the assert; it is PutChar that fails. The stream
  // stays readable afterwards.
  EXPECT_TRUE(stream.Open(false, err, sErr));
  EXPECT_FALSE(stream.PutChar('x', err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_STREQ(sErr, "memory stream is read-only");
  EXPECT_EQ(capture.Exprs(), (std::vector<std::string>{"bRead", "FALSE"}));
  EXPECT_EQ(capture.Levels(), (std::vector<int>{1, 1}));
  EXPECT_EQ(Rest(stream), "a");
}

// Puts the read offset just before the 4 GiB mark without reading four
// billion bytes one by one; the position follows as reading would have left
// it.
class CMemStreamAt : public TavMemReadStream {
 public:
  using TavMemReadStream::TavMemReadStream;
  // Call it after Open, since opening starts again at the first byte. For 4294967295 both values
  // are the same; beyond that the position keeps only the low 32 bits.
  void SkipTo(uint64_t nOffset) {
    m_nOffset = nOffset;
    m_nPos = static_cast<uint32_t>(nOffset);
  }
};

// Regression: the read offset was the 32-bit position, so after 4 GiB the
// stream gave out the buffer's first bytes again and never ended.
TEST(MemoryStream, BufferOf4GiBAndMoreReadsOnPastTheMarkAndEnds) {
  const uint64_t k4G = uint64_t{1} << 32;
  const uint64_t nLength = k4G + 2;
  // The mapping reserves addresses, not memory: only the few pages that are touched get any, and a
  // system that refuses the range skips the test.
  void* p = mmap(nullptr, nLength, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) GTEST_SKIP() << "cannot reserve 4 GiB of address space";
  unsigned char* pData = static_cast<unsigned char*>(p);
  // 'A' is the byte an offset cut to 32 bits would give in place of 'Z', since 2^32 becomes 0. The
  // bytes from k4G - 1 on are Y, Z and E, and the buffer ends there.
  pData[0] = 'A';
  pData[k4G - 1] = 'Y';
  pData[k4G] = 'Z';
  pData[k4G + 1] = 'E';
  {
    // The inner block ends the stream before munmap takes its buffer away.
    CMemStreamAt stream(pData, nLength);
    TavTermErr err;
    CStringT<char> sErr;
    ASSERT_TRUE(stream.Open(true, err, sErr));
    stream.SkipTo(k4G - 1);
    EXPECT_EQ(Rest(stream), "YZE");
    EXPECT_TRUE(stream.IsEof());
    unsigned char ch;
    EXPECT_FALSE(stream.GetChar(ch, err, sErr));
    EXPECT_EQ(err, TavTErr_EndOfData);
    // From 4294967295 three reads lead to 2^32 + 2, of which the 32-bit counter keeps 2.
    EXPECT_EQ(stream.m_nPos, 2u);  // the counter wraps, reading does not
  }
  munmap(p, nLength);
}

}  // namespace
