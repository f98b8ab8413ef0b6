// Tests of the stream base (look-ahead, counters, misuse) and the string
// stream.

#include "portable/streams/tav-stream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using TAV::CStringT;
using namespace std::string_literals;

// A read stream over a fixed number of 'x' bytes that implements only the
// required slots, so the base's own GetStr is what runs.
class CCountedStream : public TavStream {
 public:
  explicit CCountedStream(uint32_t nBytes) : m_nBytes(nBytes) {}
  bool GetChar(unsigned char& ch, TavTermErr& err, CStringT<char>& sErr) override {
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
  void OpenRead(const char* psz, int nLength = -1) {
    m_sData = nLength < 0 ? CStringT<char>(psz) : CStringT<char>(psz, nLength);
    ASSERT_TRUE(m_stream.Open(true, m_err, m_sErr));
  }
  std::string ReadAll() {
    std::string s;
    unsigned char ch;
    while (m_stream.GetChar(ch, m_err, m_sErr)) s += static_cast<char>(ch);
    return s;
  }

  CStringT<char> m_sData;
  TavStrStream m_stream{m_sData};
  TavTermErr m_err;
  CStringT<char> m_sErr;
};

TEST_F(StringStream, PeekThenGetGivesTheSameByteAndCountsOnce) {
  OpenRead("ab");
  unsigned char ch1, ch2;
  ASSERT_TRUE(m_stream.Peek(ch1, m_err, m_sErr));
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
  EXPECT_FALSE(m_stream.UnGetChar('z', m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Failure);
  EXPECT_STREQ(m_sErr, "cannot unget char");
  EXPECT_EQ(ReadAll(), "abc");
}

TEST_F(StringStream, OpenTwiceFailsAndChangesNothing) {
  OpenRead("abc");
  unsigned char ch;
  ASSERT_TRUE(m_stream.GetChar(ch, m_err, m_sErr));
  EXPECT_FALSE(m_stream.Open(false, m_err, m_sErr));
  EXPECT_STREQ(m_sErr, "Stream already open");
  EXPECT_EQ(m_stream.m_nPos, 1u);
  EXPECT_EQ(ReadAll(), "bc");
}

TEST_F(StringStream, EndOfStringFailsEveryFurtherRead) {
  OpenRead("abc");
  unsigned char ch;
  ASSERT_TRUE(m_stream.GetChar(ch, m_err, m_sErr));
  ASSERT_TRUE(m_stream.UnGetChar(ch, m_err, m_sErr));
  EXPECT_FALSE(m_stream.IsEof());
  EXPECT_EQ(ReadAll(), "abc");
  EXPECT_TRUE(m_stream.IsEof());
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
  ASSERT_TRUE(m_stream.UnGetChar(ch, m_err, m_sErr));
  EXPECT_EQ(ReadAll(), "\nb\n");
  EXPECT_EQ(m_stream.m_nLine, 2u);
  EXPECT_EQ(m_stream.m_nPos, 4u);
}

TEST_F(StringStream, GetStrTakesTheLookAheadAndRefusesMoreThanRemains) {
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
  EXPECT_LE(s.GetAllocLength(), 2 * 64 * 1024);

  CCountedStream big(200000);
  ASSERT_TRUE(big.Open(true, err, sErr));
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
  EXPECT_TRUE(TavStreamWriteByte(stream, '!', 0, err, sErr));
  EXPECT_TRUE(TavStreamWriteByte(stream, '!', -2, err, sErr));
  EXPECT_EQ(std::string(sOut, sOut.GetLength()), std::string("old:ab\0cde---", 13));
  EXPECT_EQ(stream.m_nPos, 0u);
  EXPECT_FALSE(stream.IsEof());
  EXPECT_TRUE(stream.Close(err, sErr));
  EXPECT_FALSE(stream.IsOpen());
}

}  // namespace
