// Tests of the Punycode labels and the "xn--" form of domains and URL
// hosts, with Python's idna package as the independent judge.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-punycode.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using CWStr = TAV::CStringT<char16_t>;

std::string Std(const CStr& s) { return std::string(s, s.GetLength()); }
std::string Utf8(const CWStr& s) { return Std(GfUnicodeToUtf8(s)); }
CWStr Wide(const char* pszUtf8) { return GfUtf8ToUnicode(pszUtf8); }

// Each label is encoded and then decoded back. A lone U+00FC shows the arithmetic: it lies 124
// above the start value 128, and 124 is written as the digits 19, 3 and 0, which are t, d and a.
// Basic characters are copied in front of a dash, with their case kept.
TEST(Punycode, LabelsBothWays) {
  const struct {
    const char* pszUnicode;
    const char* pszPuny;
  } cases[] = {
      {"b\xC3\xBC"
       "cher",
       "bcher-kva"},
      {"m\xC3\xBCnchen", "mnchen-3ya"},
      {"B\xC3\xBC"
       "cher",
       "Bcher-kva"},                 // case kept
      {"\xC3\xBC", "tda"},           // no basic part, no '-'
      {"\xF0\x9F\x98\x80", "e28h"},  // above U+FFFF: a surrogate pair
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszPuny);
    TavTermErr err;
    CStr sOut, sErr;
    // The encoder takes UTF-16 units and their count, so the emoji goes in as two units and must
    // be joined into one code point to give e28h.
    const CWStr sIn = Wide(c.pszUnicode);
    ASSERT_TRUE(TavEncodeStrToPunycode(sIn.GetRawString(), sIn.GetLength(), sOut, err, sErr));
    EXPECT_EQ(Std(sOut), c.pszPuny);
    CWStr sBack;
    ASSERT_TRUE(
        TavDecodePunycodeStr(c.pszPuny, static_cast<int>(strlen(c.pszPuny)), sBack, err, sErr));
    EXPECT_EQ(Utf8(sBack), c.pszUnicode);
  }
}

// Decoding stops at a character such as a dot and keeps the rest unchanged. A colon in the middle
// of a number is an error instead, and so is running out of digits, as when the final a of kva is
// cut off.
TEST(Punycode, DecodingEndsAndFails) {
  const struct {
    const char* pszIn;
    const char* pszOut;  // null: fails with pszErr
    const char* pszErr;
  } cases[] = {
      {"bcher-kva.rest",
       "b\xC3\xBC"
       "cher.rest",
       nullptr},
      {"abc-", "abc-", nullptr},
      {"abc-!", "abc-!", nullptr},
      {"bcher-kv", nullptr, "Punycode decoding error: incomplete string"},
      {"bcher-k:a", nullptr, "Punycode decoding error: bad digit"},
      {"99999999999a", nullptr, "Punycode decoding error: integer overflow"},
      // A delta that lands beyond U+10FFFF, and one on a surrogate.
      {"en32g", nullptr, "Punycode decoding error: invalid code point"},
      {"ib9b", nullptr, "Punycode decoding error: invalid code point"},
  };
  // The last two inputs hit exact limits. The digits of en32g add up to 1113984, and with the
  // start value 128 that makes 1114112, or 0x110000, one past the last code point. Those of ib9b
  // add up to 55168, which gives 55296, or U+D800, the first surrogate.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszIn);
    TavTermErr err;
    CStr sErr;
    CWStr sOut;
    const bool rc =
        TavDecodePunycodeStr(c.pszIn, static_cast<int>(strlen(c.pszIn)), sOut, err, sErr);
    if (c.pszOut != nullptr) {
      ASSERT_TRUE(rc) << sErr.GetRawString();
      EXPECT_EQ(Utf8(sOut), c.pszOut);
    } else {
      ASSERT_FALSE(rc) << Utf8(sOut);
      EXPECT_EQ(err, TavTErr_Failure);
      EXPECT_EQ(Std(sErr), c.pszErr);
    }
  }
}

// Two overloads with different contracts: the one with bChanged leaves the output alone when no
// label is encoded, the other then copies the input. The prefix match is case-sensitive and needs
// something after it. A trailing dot is dropped when a label gets decoded.
TEST(PunycodeDomain, DecodesOnlyIdnaLabels) {
  const struct {
    const char* pszIn;
    bool bChanged;
    const char* pszOut;
  } cases[] = {
      {"xn--bcher-kva.test", true,
       "b\xC3\xBC"
       "cher.test"},
      {"www.xn--bcher-kva.xn--mnchen-3ya.de", true,
       "www.b\xC3\xBC"
       "cher.m\xC3\xBCnchen.de"},
      {"xn--bcher-kva.", true,
       "b\xC3\xBC"
       "cher"},
      {"ab--bcher-kva.test", false, ""},  // only "xn--" marks an encoded label
      {"XN--bcher-kva.test", false, ""},
      {"xn--.test", false, ""},
      {"plain.test", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszIn);
    TavTermErr err;
    CStr sErr;
    // Both outputs start with values the call must either replace or leave, so an unchanged domain
    // has to set bChanged to false and must not touch sOut.
    CWStr sOut(u"untouched");
    bool bChanged = true;
    ASSERT_TRUE(TavDecodeDomain(c.pszIn, -1, bChanged, sOut, err, sErr));
    EXPECT_EQ(bChanged, c.bChanged);
    EXPECT_EQ(Utf8(sOut), c.bChanged ? c.pszOut : "untouched");
    ASSERT_TRUE(TavDecodeDomain(CStr(c.pszIn), sOut, err, sErr));
    if (!c.bChanged) {
      EXPECT_EQ(Utf8(sOut), c.pszIn);
    }
  }
  TavTermErr err;
  CStr sErr;
  CWStr sOut;
  // One bad label fails the whole domain, even though the labels around it are plain.
  EXPECT_FALSE(TavDecodeDomain(CStr("a.xn--bcher-kv.test"), sOut, err, sErr));
  EXPECT_EQ(Std(sErr), "Punycode decoding error: incomplete string");
}

TEST(PunycodeDomain, EncodesLabelsThatNeedIt) {
  TavTermErr err;
  CStr sOut, sErr;
  ASSERT_TRUE(TavEncodeDomain(Wide("b\xC3\xBC"
                                   "cher.test"),
                              sOut, err, sErr));
  EXPECT_EQ(Std(sOut), "xn--bcher-kva.test");
  ASSERT_TRUE(TavEncodeDomain(Wide("abc.test"), sOut, err, sErr));
  EXPECT_EQ(Std(sOut), "abc.test");
  // Starts as true so that the check below proves the call cleared it.
  bool bChanged = true;
  const CWStr sPlain(u"abc.test");
  ASSERT_TRUE(TavEncodeDomain(sPlain.GetRawString(), -1, bChanged, sOut, err, sErr));
  EXPECT_FALSE(bChanged);
  // Being ASCII is not enough: the underscore makes the name invalid, and the call fails instead
  // of passing it through.
  EXPECT_FALSE(TavEncodeDomain(Wide("a_b.test"), sOut, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(Std(sErr), "Bad domain name");
}

// These functions edit the URL in place and touch nothing but the host, so the port, the path and
// an encoded name inside the query stay as they are.
TEST(PunycodeDomain, HostsInsideUrls) {
  CStr sUrl(
      "https://b\xC3\xBC"
      "cher.test:8443/x");
  TavEncodeDomainInUrlToPunycode(sUrl);
  EXPECT_EQ(Std(sUrl), "https://xn--bcher-kva.test:8443/x");
  TavDecodePunycodeDomainInUrlA(sUrl);
  EXPECT_EQ(Std(sUrl),
            "https://b\xC3\xBC"
            "cher.test:8443/x");
  CWStr sWide(u"http://xn--mnchen-3ya.de/?q=xn--bcher-kva");
  TavDecodePunycodeDomainInUrlW(sWide);
  EXPECT_EQ(Utf8(sWide), "http://m\xC3\xBCnchen.de/?q=xn--bcher-kva");
  // A host that cannot be decoded leaves the URL as it was.
  CStr sBad("https://xn--bcher-kv.test/");
  TavDecodePunycodeDomainInUrlA(sBad);
  EXPECT_EQ(Std(sBad), "https://xn--bcher-kv.test/");
  // FC cannot occur in valid UTF-8, so there is no text to encode and the URL keeps its bytes.
  CStr sNotUtf8(
      "http://b\xFC"
      "cher.test/");
  TavEncodeDomainInUrlToPunycode(sNotUtf8);
  EXPECT_EQ(Std(sNotUtf8),
            "http://b\xFC"
            "cher.test/");
}

// Python's idna package encodes the same names to the same ASCII text, and
// ours decodes its text back.
TEST(PunycodeDomain, AgreesWithPythonIdna) {
  if (!zemo::test::RunToEnd({"python3", "-c", "import idna"})) GTEST_SKIP() << "no python3-idna";
  const std::vector<std::string> names = {
      "b\xC3\xBC"
      "cher.example",
      "m\xC3\xBCnchen.de",
      "\xE4\xBE\x8B\xE3\x81\x88.jp",
      "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84",
      "\xCE\xB5\xCE\xBB.gr",
      "caf\xC3\xA9-cr\xC3\xA8me.fr",
      "\xED\x95\x9C\xEA\xB5\xAD.kr",
      "xn--ascii-only-already.test",
  };
  zemo::test::CTempDir dir;
  std::string sIn;
  for (const auto& s : names) sIn += s + "\n";
  dir.Write("in.txt", sIn);
  // The input ends with a newline, so the split yields one empty last item, which the slice drops.
  // The script prints one line per name in input order, and the loop below relies on that. Names
  // that already start with xn-- are echoed, because the encoder is expected to leave them alone
  // too.
  const std::string sScript =
      "import idna,sys\n"
      "for l in open(sys.argv[1],encoding='utf-8').read().split('\\n')[:-1]:\n"
      "  print(l if l.startswith('xn--') else idna.encode(l).decode())\n";
  ASSERT_TRUE(
      zemo::test::RunToEnd({"python3", "-c", sScript, dir.File("in.txt")}, dir.File("out.txt")));
  const std::string sOut = dir.Read("out.txt");
  size_t pos = 0;
  for (const auto& s : names) {
    SCOPED_TRACE(s);
    const size_t nl = sOut.find('\n', pos);
    ASSERT_NE(nl, std::string::npos);
    const std::string sExpected = sOut.substr(pos, nl - pos);
    pos = nl + 1;
    TavTermErr err;
    CStr sAscii, sErr;
    ASSERT_TRUE(TavEncodeDomain(Wide(s.c_str()), sAscii, err, sErr));
    EXPECT_EQ(Std(sAscii), sExpected);
    CWStr sBack;
    ASSERT_TRUE(TavDecodeDomain(CStr(sExpected.c_str()), sBack, err, sErr));
    // An already encoded name decodes to different text, so there is no round trip to compare.
    if (s.rfind("xn--", 0) != 0) {
      EXPECT_EQ(Utf8(sBack), s);
    }
  }
}

}  // namespace
