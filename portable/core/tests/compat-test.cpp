// Tests of the compatibility pieces: the variant test, the local-time
// record and dates, CRC-16/ARC, and the date-keyed scrambler, whose texts
// of other days are made here by the derivation the server shares (so a
// change of it is caught) to check the window of days it accepts.
#include "portable/core/tav-compat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "portable/core/tav-core-crypto.h"
#include "portable/core/tav-string-util.h"

namespace {

using S = TAV::CStringT<char>;
using W = TAV::CStringT<char16_t>;

// The kind decides which member is read: a value is true when it is not zero, negative ones
// included, and a text is true only for certain words.
TEST(Compat, VariantIsTrue) {
  CComVariant v;
  EXPECT_FALSE(TavVariantIsTrue(nullptr));
  EXPECT_FALSE(TavVariantIsTrue(&v));
  v.m_nKind = CComVariant::kValue;
  EXPECT_FALSE(TavVariantIsTrue(&v));
  v.m_nValue = -3;
  EXPECT_TRUE(TavVariantIsTrue(&v));
  v.m_nKind = CComVariant::kText;
  for (const char16_t* psz : {u"TRUE", u"T", u"true", u"t"}) {
    v.m_sText = psz;
    EXPECT_TRUE(TavVariantIsTrue(&v));
  }
  // The whole text has to match, so "truex" fails, and "1" is false as a text although the number
  // 1 would be true as a value.
  for (const char16_t* psz : {u"yes", u"", u"1", u"truex"}) {
    v.m_sText = psz;
    EXPECT_FALSE(TavVariantIsTrue(&v));
  }
  // m_nValue is still -3 here, so the false result comes from the kind alone.
  v.m_nKind = 7;
  EXPECT_FALSE(TavVariantIsTrue(&v));
  EXPECT_EQ(CComBSTR("caf\xC3\xA9").m_str, W(u"caf\u00E9"));
}

TEST(Compat, LocalTimeAndDates) {
  GetLocalTime(nullptr);
  SYSTEMTIME st;
  // Filled with ones first, so that a field GetLocalTime left unwritten does not pass as a
  // plausible zero.
  memset(&st, 0xFF, sizeof st);
  const time_t before = time(nullptr);
  GetLocalTime(&st);
  struct tm tmNow = {};
  localtime_r(&before, &tmNow);
  EXPECT_EQ(st.wYear, tmNow.tm_year + 1900);
  EXPECT_GE(st.wMonth, 1);
  EXPECT_LE(st.wMonth, 12);
  EXPECT_LE(st.wDayOfWeek, 6);
  EXPECT_LT(st.wMilliseconds, 1000);
  const time_t t = TavDateWithYearMonthDay(2024, 2, 29);
  struct tm tmDay = {};
  ASSERT_TRUE(TavDateComponents(t, tmDay));
  // struct tm counts years from 1900 and months from 0, so 2024 is 124 and February is 1. Weekday
  // 4 is Thursday, counted from Sunday as 0.
  EXPECT_EQ(tmDay.tm_year, 124);
  EXPECT_EQ(tmDay.tm_mon, 1);
  EXPECT_EQ(tmDay.tm_mday, 29);
  EXPECT_EQ(tmDay.tm_hour, 0);
  EXPECT_EQ(tmDay.tm_wday, 4);
}

TEST(Compat, Crc16) {
  EXPECT_EQ(crc16_update_block("123456789", 9, 0), 0xBB3D);
  // A length of zero or less reads nothing and hands back the CRC passed in.
  EXPECT_EQ(crc16_update_block("123456789", 0, 0x1234), 0x1234);
  EXPECT_EQ(crc16_update_block("123456789", -1, 0x1234), 0x1234);
  // The third argument is the running CRC, so a text fed in two pieces gives the same result as in
  // one.
  const unsigned short nPart = crc16_update_block("1234", 4, 0);
  EXPECT_EQ(crc16_update_block("56789", 5, nPart), 0xBB3D);
}

// The local date `nDays` from today, as the scrambler names days.
std::string Day(int nDays) {
  const time_t now = time(nullptr);
  struct tm tmDay = {};
  localtime_r(&now, &tmDay);
  // The day may leave the month's range, and mktime normalises it: on the 3rd, -8 gives day -5,
  // which becomes a date in the month before.
  tmDay.tm_mday += nDays;
  // Noon keeps the result on the intended date when a clock change lies between the two days, and
  // -1 below lets mktime work out whether daylight saving time applies.
  tmDay.tm_hour = 12;
  tmDay.tm_isdst = -1;
  const time_t t = mktime(&tmDay);
  localtime_r(&t, &tmDay);
  char sz[16];
  strftime(sz, sizeof sz, "%Y%m%d", &tmDay);
  return sz;
}

// Returns the 16 raw digest bytes, not hex text. They may include zeros, hence the explicit
// length.
std::string Md5(const std::string& s) {
  unsigned char d[16];
  S sErr;
  EXPECT_TRUE(TavCoreMd5(s.data(), unsigned(s.size()), d, sErr));
  return std::string(reinterpret_cast<char*>(d), 16);
}

// A scrambled text made on the day `nDays` from today with `sWord`.
S MadeOnDay(const std::string& plain, int nDays, const std::string& sWord) {
  const std::string key = Md5("key:" + Day(nDays) + sWord);
  std::string body = plain;
  // Each 16-byte piece is XORed with the MD5 of the key followed by the piece's index as four
  // bytes, highest first. A text of 100 bytes uses indexes 0 to 6, and the last piece takes only 4
  // bytes of its stream.
  for (size_t i = 0; i < body.size(); i += 16) {
    std::string seed = key;
    const uint32_t n = uint32_t(i / 16);
    seed += char(n >> 24);
    seed += char(n >> 16);
    seed += char(n >> 8);
    seed += char(n);
    const std::string stream = Md5(seed);
    for (size_t k = 0; k < 16 && i + k < body.size(); ++k) body[i + k] ^= stream[k];
  }
  // The block is 16 bytes of day tag, 16 bytes of MD5 of the plain text, then the scrambled body
  // from offset 32. The tag depends on the day and the word but not on the text.
  const std::string block = Md5("tag:" + Day(nDays) + sWord) + Md5(plain) + body;
  return TavCoreBase64Encode(block.data(), int(block.size()), false);
}

TEST(Compat, ScramblerRoundTripAndDays) {
  for (const std::string& plain : {std::string(""), std::string("pw"), std::string(100, 'z'),
                                   std::string("a\0b\xC3\xA9", 5)}) {
    S sEnc, sErr;
    ASSERT_TRUE(dml_encode(S(plain.data(), int(plain.size())), sEnc, sErr)) << sErr.GetRawString();
    // The 32 bytes before the body are added and the sum is rounded up to whole Base64 groups:
    // "pw" makes 34 bytes, so 12 groups and 48 characters.
    const size_t nExpected = 4 * ((plain.size() + 32 + 2) / 3);
    EXPECT_EQ(size_t(sEnc.GetLength()), nExpected);
    S sPlain;
    ASSERT_TRUE(dml_decode(sEnc, sPlain, sErr)) << sErr.GetRawString();
    EXPECT_EQ(std::string(sPlain.GetRawString(), size_t(sPlain.GetLength())), plain);
    // Equality is possible because nothing random goes into the text: the same plain text, day and
    // word give the same result.
    EXPECT_EQ(sEnc, MadeOnDay(plain, 0, "Zemo-dml-scramble-1")) << "the derivation is shared";
  }
  // The loop runs past both ends of the accepted window, which is seven days: five back, today and
  // tomorrow.
  for (int nDays = -8; nDays <= 2; ++nDays) {
    S sPlain, sErr;
    const bool bOk =
        dml_decode(MadeOnDay("secret text", nDays, "Zemo-dml-scramble-1"), sPlain, sErr);
    EXPECT_EQ(bOk, nDays >= -5 && nDays <= 1) << nDays;
    if (bOk) {
      EXPECT_STREQ(sPlain.GetRawString(), "secret text");
    } else {
      EXPECT_STREQ(sErr.GetRawString(), "Decode: cannot find pattern") << nDays;
    }
  }
}

TEST(Compat, ScramblerFailures) {
  S sPlain, sErr;
  // Eight Base64 characters hold at most 6 bytes, fewer than the 32 that come before the body.
  EXPECT_FALSE(dml_decode(S("c2hvcnQ="), sPlain, sErr));
  EXPECT_STREQ(sErr.GetRawString(),
               "Decode: cannot decode received from server or string too short: ");
  sErr.Empty();
  // Long enough this time, but an asterisk is not a Base64 character; both failures share one
  // message.
  EXPECT_FALSE(dml_decode(S(std::string(80, '*').c_str()), sPlain, sErr));
  EXPECT_STREQ(sErr.GetRawString(),
               "Decode: cannot decode received from server or string too short: ");
  // A damaged body fails the digest check.
  S sEnc;
  ASSERT_TRUE(dml_encode(S("some text to protect"), sEnc, sErr));
  S sBlock;
  ASSERT_TRUE(TavCoreBase64Decode(sEnc.GetRawString(), sEnc.GetLength(), sBlock));
  // Offset 40 lies in the body, so the day tag still matches and the failure has to come from the
  // digest of the plain text.
  sBlock.SetAt(40, char(sBlock[40] ^ 1));
  const S sDamaged = TavCoreBase64Encode(sBlock.GetRawString(), sBlock.GetLength(), false);
  EXPECT_FALSE(dml_decode(sDamaged, sPlain, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "Bad compare CRC: ");
}

TEST(Compat, ScramblerSecretWordSetting) {
  S sEnc, sErr, sPlain;
  TavSetDmlSecretWord(S("another word"));
  ASSERT_TRUE(dml_encode(S("abc"), sEnc, sErr));
  EXPECT_EQ(sEnc, MadeOnDay("abc", 0, "another word"));
  // The word is part of every day's tag, so once it changes, a text made under the earlier word
  // matches no day, not even today.
  TavSetDmlSecretWord(S(""));
  EXPECT_FALSE(dml_decode(sEnc, sPlain, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "Decode: cannot find pattern");
}

}  // namespace
