// Tests of the mail text codecs and the phone display form: the examples
// of their rules, folded encoded words, and the encoder and decoder against
// Python's email.header in both directions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using S = TAV::CStringT<char>;

std::string Dec(const char* psz) {
  return TavDecodeMessageHeaderStr_RFC2047_BQ(S(psz)).GetRawString();
}

TEST(MailHeader, Decode) {
  EXPECT_EQ(Dec("=?utf-8?q?Caf=C3=A9_au_lait?="), "Caf\xC3\xA9 au lait");
  EXPECT_EQ(Dec("=?ISO-8859-1?Q?=E9?="), "\xE9");
  EXPECT_EQ(Dec("=?utf-8?b?Q2Fmw6k=?="), "Caf\xC3\xA9");
  EXPECT_EQ(Dec("=?utf-8?b?!!!?="), "=?utf-8?b?!!!?=");
  EXPECT_EQ(Dec("=?koi8-r?q?abc?="), "=?koi8-r?q?abc?=");
  EXPECT_EQ(Dec("=?utf-8?x?abc?="), "=?utf-8?x?abc?=");
  EXPECT_EQ(Dec("Re: =?utf-8?q?caf=C3=A9?= and more"), "Re: caf\xC3\xA9 and more");
  EXPECT_EQ(Dec("=?us-ascii?q?a=?="), "a=");
  EXPECT_EQ(Dec("=?utf-8?q?=4?="), "=4");
  EXPECT_EQ(Dec("=?utf-8?q?=ZZ_x?="), " x");
  EXPECT_EQ(Dec("=?utf-8?q?a?=, =?utf-8?q?b?="), "a, b");
  // Adjacent encoded words join without the white space between them.
  EXPECT_EQ(Dec("=?utf-8?q?a?= =?utf-8?q?b?="), "ab");
  EXPECT_EQ(Dec("=?utf-8?q?a?=\r\n =?utf-8?q?b?= c"), "ab c");
  EXPECT_EQ(Dec("plain text"), "plain text");
}

TEST(MailHeader, QuotedPrintable) {
  struct {
    std::string in;
    std::string out;
  } const cases[] = {
      {"a=3Db", "a=b"}, {"ha=\r\nlf", "half"}, {"ha=\nlf", "half"}, {"a=G1", "a=G1"},
      {"end=", "end="}, {"end=4", "end=4"},    {"a=3db", "a=3db"},  {"", ""},
  };
  for (const auto& c : cases) {
    S sOut("junk");
    TavDecodeQuotedPrintable(S(c.in.c_str()), sOut);
    EXPECT_EQ(std::string(sOut.GetRawString()), c.out) << c.in;
  }
}

TEST(MailHeader, Encode) {
  EXPECT_STREQ(TavEncodeQuotedPrintable(S("plain ASCII text?")).GetRawString(),
               "plain ASCII text?");
  EXPECT_STREQ(TavEncodeQuotedPrintable(S("caf\xC3\xA9")).GetRawString(), "=?utf-8?q?caf=C3=A9?=");
  EXPECT_STREQ(TavEncodeQuotedPrintable(S("a?_= b\t\xC3\xA9")).GetRawString(),
               "=?utf-8?q?a=3F=5F=3D_b=09=C3=A9?=");
  // Long texts fold into words of at most 75 characters that never split
  // a character, and decode back whole.
  std::string sLong;
  for (int i = 0; i < 40; ++i) sLong += "\xC3\xA9t\xC3\xA9 ";
  const S sEnc = TavEncodeQuotedPrintable(S(sLong.c_str()));
  const std::string enc = sEnc.GetRawString();
  size_t nStart = 0;
  int nWords = 0;
  for (;;) {
    const size_t nEnd = enc.find("\r\n ", nStart);
    const std::string word = enc.substr(nStart, nEnd == std::string::npos ? nEnd : nEnd - nStart);
    EXPECT_LE(word.size(), 75u) << word;
    EXPECT_EQ(word.rfind("=?utf-8?q?", 0), 0u) << word;
    EXPECT_EQ(word.substr(word.size() - 2), "?=");
    ++nWords;
    if (nEnd == std::string::npos) break;
    nStart = nEnd + 3;
  }
  EXPECT_GT(nWords, 3);
  EXPECT_EQ(std::string(TavDecodeMessageHeaderStr_RFC2047_BQ(sEnc).GetRawString()), sLong);
}

TEST(MailHeader, Body) {
  const std::string in = "caf\xC3\xA9 = ok \nline2\t\r\n" + std::string(100, 'x');
  const S s = TavEncodeQuotedPrintableBody(S(in.c_str()));
  const std::string enc = s.GetRawString();
  EXPECT_EQ(enc.substr(0, 22), "caf=C3=A9 =3D ok=20\r\nl");
  EXPECT_NE(enc.find("line2=09\r\n"), std::string::npos);
  S sBack;
  TavDecodeQuotedPrintable(s, sBack);
  EXPECT_EQ(std::string(sBack.GetRawString()),
            "caf\xC3\xA9 = ok \r\nline2\t\r\n" + std::string(100, 'x'));
  size_t nStart = 0;
  for (size_t nEnd; (nEnd = enc.find("\r\n", nStart)) != std::string::npos; nStart = nEnd + 2) {
    EXPECT_LE(nEnd - nStart, 76u);
  }
}

// Our encoded words decoded by Python's email.header, and Python's folded
// header encodings (B and Q words) decoded by us.
TEST(MailHeader, AgainstPythonEmailHeader) {
  zemo::test::CTempDir dir;
  const std::vector<std::string> texts = {
      "caf\xC3\xA9", "a?b_c=d e",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE4\xBB\xB6\xE5\x90\x8D",
      std::string(30, 'x') + " \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 " +
          std::string(60, 'y'),
      "tab\there (paren) \"quote\" \xF0\x9F\x98\x80"};
  std::string script =
      "import sys\n"
      "from email.header import decode_header, make_header, Header\n"
      "enc = open(sys.argv[1], 'rb').read().decode('ascii').split('\\n')\n"
      "out = open(sys.argv[2], 'wb')\n"
      "for e in enc:\n"
      "    if not e: continue\n"
      "    t = str(make_header(decode_header(e.replace('|', '\\r\\n'))))\n"
      "    out.write(t.encode('utf-8').hex().encode() + b'\\n')\n"
      "for t in open(sys.argv[3], 'rb').read().decode('ascii').split('\\n'):\n"
      "    if not t: continue\n"
      "    h = Header(bytes.fromhex(t).decode('utf-8'), 'utf-8').encode()\n"
      "    out.write(h.replace('\\n', '|').encode() + b'\\n')\n";
  dir.Write("check.py", script);
  std::string encoded, plainHex;
  for (const std::string& t : texts) {
    std::string e = TavEncodeQuotedPrintable(S(t.c_str())).GetRawString();
    for (size_t p; (p = e.find("\r\n")) != std::string::npos;) e.replace(p, 2, "|");
    encoded += e + "\n";
    plainHex += std::string(TavByteArrayToHexStrA(reinterpret_cast<const unsigned char*>(t.data()),
                                                  int(t.size()), true)
                                .GetRawString()) +
                "\n";
  }
  dir.Write("enc.txt", encoded);
  dir.Write("plain.txt", plainHex);
  if (!zemo::test::RunToEnd({"python3", dir.File("check.py"), dir.File("enc.txt"),
                             dir.File("out.txt"), dir.File("plain.txt")})) {
    GTEST_SKIP() << "python3 email.header not available";
  }
  const std::string out = dir.Read("out.txt");
  std::vector<std::string> lines;
  for (size_t p = 0, q; (q = out.find('\n', p)) != std::string::npos; p = q + 1) {
    lines.push_back(out.substr(p, q - p));
  }
  ASSERT_EQ(lines.size(), 2 * texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(std::string(StrHexToBytes(S(lines[i].c_str())).GetRawString()), texts[i])
        << "python decoding ours: " << i;
    std::string py = lines[texts.size() + i];
    for (size_t p; (p = py.find('|')) != std::string::npos;) py.replace(p, 1, "\r\n");
    EXPECT_EQ(std::string(TavDecodeMessageHeaderStr_RFC2047_BQ(S(py.c_str())).GetRawString()),
              texts[i])
        << "ours decoding python's: " << py;
  }
}

TEST(Phone, Formats) {
  struct {
    const char* in;
    const char* out;
  } const cases[] = {
      {"+1 (234) 567-8901", "+1 (234) 567-8901"},
      {"+12345678901", "+1 (234) 567-8901"},
      {"+7 912 345 67 89", "+7 (912) 345-6789"},
      {"+49 30 1234567 8", "+49 3012345678"},
      {"+372 1234567", "+372 1234567"},
      {"0049-30-123", "004930123"},
      {"+1 234 567", "+1234567"},
      {"+12345", "+12345"},
      {"+4", "+4"},
      {"+491", "+49 1"},
      {"+3721", "+372 1"},
      {"+372", "+372"},
      {"", ""},
      {"abc", ""},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(TavGetFormattedPhoneNumber(S(c.in)).GetRawString(), c.out) << c.in;
  }
}

}  // namespace
