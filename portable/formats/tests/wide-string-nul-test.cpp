// Tests that 16-bit strings with NUL units inside come back whole through
// the string forms of Tic and Tix, which carry them as counted UTF-8.

#include <gtest/gtest.h>

#include <string>

#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-tic.h"
#include "portable/formats/tav-tix.h"
#include "portable/streams/tav-stream.h"

namespace {

using TAV::CStringT;

std::u16string Std(const CStringT<char16_t>& s) {
  return std::u16string(s.GetRawString(), static_cast<size_t>(s.GetLength()));
}
CStringT<char16_t> Wide(const std::u16string& s) {
  return CStringT<char16_t>(s.data(), static_cast<int>(s.size()));
}

struct CNulCase {
  const char* pszLabel;
  std::u16string sText;
};

const CNulCase kNulCases[] = {
    {"NUL inside ASCII", std::u16string(u"ab\0cd", 5)},
    {"NUL at the end", std::u16string(u"abc\0", 4)},
    {"two NULs in a row", std::u16string(u"a\0\0b", 4)},
    {"NUL between non-ASCII", std::u16string(u"\u00e9\0\u20ac\0\U0001F600", 6)},
    {"lone surrogate before a NUL", std::u16string(u"x\xD800\0y", 4)},
};

// The text as it should read back: an unpaired surrogate is written as
// U+FFFD, everything else unchanged.
std::u16string Expected(const std::u16string& s) {
  std::u16string sOut = s;
  for (char16_t& ch : sOut) {
    if (ch == 0xD800) ch = 0xFFFD;
  }
  return sOut;
}

TEST(WideStringNul, TicStringRoundTrip) {
  for (const auto& c : kNulCases) {
    SCOPED_TRACE(c.pszLabel);
    CStringT<char> sData;
    TavTermErr err;
    CStringT<char> sMsg;
    {
      TavStrStream out(sData);
      ASSERT_TRUE(out.Open(false, err, sMsg)) << sMsg.GetRawString();
      ASSERT_TRUE(PutTicCString(out, Wide(c.sText), err, sMsg)) << sMsg.GetRawString();
    }
    TavStrStream in(sData);
    ASSERT_TRUE(in.Open(true, err, sMsg)) << sMsg.GetRawString();
    CStringT<char16_t> sRead;
    ASSERT_TRUE(GetTicCString(in, 'x', sRead, err, sMsg)) << sMsg.GetRawString();
    EXPECT_EQ(Std(sRead), Expected(c.sText));
  }
}

TEST(WideStringNul, TixStringRoundTrip) {
  for (const auto& c : kNulCases) {
    SCOPED_TRACE(c.pszLabel);
    CStringT<char> sData;
    TavTermErr err;
    CStringT<char> sMsg;
    {
      TavStrStream out(sData);
      ASSERT_TRUE(out.Open(false, err, sMsg)) << sMsg.GetRawString();
      ASSERT_TRUE(PutTixCString(out, nullptr, 0, Wide(c.sText), err, sMsg)) << sMsg.GetRawString();
    }
    TavStrStream in(sData);
    ASSERT_TRUE(in.Open(true, err, sMsg)) << sMsg.GetRawString();
    CStringT<char16_t> sRead;
    ASSERT_TRUE(GetTixCString(in, sRead, err, sMsg)) << sMsg.GetRawString();
    EXPECT_EQ(Std(sRead), Expected(c.sText));
  }
}

}  // namespace
