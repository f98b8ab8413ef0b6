// Tests of the QR code encoder: the symbols are judged by independent
// tools (rsvg-convert draws the SVG, zbarimg reads the picture back, and
// Python's qrcode module builds the same symbol), the choice of version
// and level, the image text and the size limit.
#include "portable/streams/tav-qrcode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/core/tav-core-crypto.h"
#include "portable/crypto/tav-crypto-hooks.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using S = TAV::CStringT<char>;

const char kPrefix[] = "data:image/svg+xml;base64,";

// The SVG text of a data URL ("" when it is not one).
std::string SvgOf(const S& sUrl) {
  const std::string url(static_cast<const char*>(sUrl), sUrl.GetLength());
  if (url.rfind(kPrefix, 0) != 0) return "";
  const std::string b64 = url.substr(sizeof(kPrefix) - 1);
  S sOut;
  if (!TavCoreBase64Decode(b64.data(), static_cast<int>(b64.size()), sOut)) return "";
  return std::string(static_cast<const char*>(sOut), sOut.GetLength());
}

class QrCodeTest : public ::testing::Test {
 protected:
  void SetUp() override { TavCryptoInstallHooks(); }

  // Encodes `text`; the SVG text, failing the test on an error.
  std::string Encode(const std::string& text) {
    S sUrl = "old", sErr = "old";
    TavTermErr err = TavTErr_Failure;
    const bool bOk = TavGetQrCode(S(text.data(), static_cast<int>(text.size())), sUrl, err, sErr);
    EXPECT_TRUE(bOk) << static_cast<const char*>(sErr);
    EXPECT_EQ(err, TavTErr_None);
    EXPECT_TRUE(sErr.IsEmpty());
    return SvgOf(sUrl);
  }

  // What zbarimg reads from the SVG drawn by rsvg-convert.
  std::string Decode(const std::string& svg) {
    m_dir.Write("qr.svg", svg);
    EXPECT_TRUE(zemo::test::RunToEnd({"rsvg-convert", "-w", "800", "-h", "800", "-o",
                                      m_dir.File("qr.png"), m_dir.File("qr.svg")}));
    EXPECT_TRUE(zemo::test::RunToEnd({"zbarimg", "-q", "--raw", "-Sbinary", m_dir.File("qr.png")},
                                     m_dir.File("out.txt")));
    std::string out = m_dir.Read("out.txt");
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  bool HaveTools() {
    return zemo::test::RunToEnd({"rsvg-convert", "--version"}) &&
           zemo::test::RunToEnd({"zbarimg", "--version"});
  }

  zemo::test::CTempDir m_dir;
};

// The modules per side of an SVG from its viewBox, less the border of 4.
int SizeOf(const std::string& svg) {
  const auto pos = svg.find("viewBox=\"0 0 ");
  if (pos == std::string::npos) return -1;
  return std::stoi(svg.substr(pos + 13)) - 8;
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }

TEST_F(QrCodeTest, ZbarReadsBackWhatWasEncoded) {
  if (!HaveTools()) GTEST_SKIP() << "no rsvg-convert or zbarimg";
  struct Case {
    const char* label;
    std::string text;
  };
  std::string mixed;
  for (int i = 0; i < 300; ++i) mixed += static_cast<char>('!' + i % 90);
  const std::vector<Case> cases = {
      {"short", "hello"},
      {"14 bytes", "abcdefghijklmn"},
      {"15 bytes", "abcdefghijklmno"},
      {"27 bytes", Repeat('x', 27)},
      {"otpauth", "otpauth://totp/Acme:bob?secret=JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP&issuer=Acme"},
      {"UTF-8",
       "Gr\xc3\xbc\xc3\x9f"
       "e aus K\xc3\xb6ln"},
      {"version 7 and above", mixed},
      {"2331 bytes", Repeat('A', 2300) + Repeat('b', 31)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Decode(Encode(c.text)), c.text);
  }
}

TEST_F(QrCodeTest, ChoosesVersionAndLevel) {
  // Version by size; the level is read back from the symbol's format bits.
  struct Case {
    const char* label;
    size_t n;
    int version;
    int ecl;  // ordinal: 1 M, 2 Q, 3 H
  };
  const std::vector<Case> cases = {
      {"empty", 0, 1, 3},     {"14 bytes", 14, 1, 1}, {"15 bytes", 15, 2, 2},
      {"26 bytes", 26, 2, 1}, {"27 bytes", 27, 3, 2}, {"2331 bytes", 2331, 40, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string svg = Encode(Repeat('q', c.n));
    EXPECT_EQ(SizeOf(svg), 4 * c.version + 17);
    // The level M codewords at that version hold the text; the chosen level
    // is the strongest that still does.
    const int need = 4 + (c.version < 10 ? 8 : 16) + 8 * static_cast<int>(c.n);
    const CQrEcl* levels[] = {&CQrEcl::QR_LOW, &CQrEcl::QR_MEDIUM, &CQrEcl::QR_QUARTILE,
                              &CQrEcl::QR_HIGH};
    EXPECT_LE(need, GetNumDataCodewords(c.version, *levels[c.ecl]) * 8);
    if (c.ecl < 3) {
      EXPECT_GT(need, GetNumDataCodewords(c.version, *levels[c.ecl + 1]) * 8);
    }
    if (c.version > 1) {
      EXPECT_GT(need, GetNumDataCodewords(c.version - 1, CQrEcl::QR_MEDIUM) * 8);
    }
  }
}

TEST_F(QrCodeTest, TooBigFailsWithEmptyUrl) {
  S sUrl = "old", sErr;
  TavTermErr err = TavTErr_None;
  EXPECT_FALSE(TavGetQrCode(S(Repeat('z', 2332).c_str()), sUrl, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_STREQ(static_cast<const char*>(sErr), "Data is too big to be encoded in QR-Code");
  EXPECT_TRUE(sUrl.IsEmpty());
}

TEST_F(QrCodeTest, ImageTextLayout) {
  const std::string svg = Encode("");
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><svg xmlns=\"http://www.w3.org/2000/svg\" "
      "version=\"1.1\" viewBox=\"0 0 29 29\" stroke=\"none\"><rect width=\"100%\" height=\"100%\" "
      "fill=\"#FFFFFF\"/><path d=\"M4,4h1v1h-1z M5,4h1v1h-1z ";
  EXPECT_EQ(svg.substr(0, head.size()), head);
  const std::string tail = "h1v1h-1z\" fill=\"#000000\"/></svg>";
  ASSERT_GE(svg.size(), tail.size());
  EXPECT_EQ(svg.substr(svg.size() - tail.size()), tail);
  EXPECT_EQ(svg.find('\n'), std::string::npos);
  EXPECT_EQ(svg.find("  "), std::string::npos);
}

TEST_F(QrCodeTest, BuildingBlocksMatchTheStandardTables) {
  // Alignment centres of a few versions, as the standard lists them.
  struct Case {
    int version;
    std::vector<int> positions;
  };
  const std::vector<Case> cases = {
      {1, {}},
      {2, {6, 18}},
      {7, {6, 22, 38}},
      {32, {6, 34, 60, 86, 112, 138}},
      {36, {6, 24, 50, 76, 102, 128, 154}},
      {40, {6, 30, 58, 86, 114, 142, 170}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TAV::CTavArray<int> pos;
    GetAlignmentPatternPositions(c.version, pos);
    std::vector<int> got(pos.GetData(), pos.GetData() + pos.GetSize());
    EXPECT_EQ(got, c.positions);
  }
  EXPECT_EQ(GetNumDataCodewords(1, CQrEcl::QR_LOW), 19);
  EXPECT_EQ(GetNumDataCodewords(40, CQrEcl::QR_LOW), 2956);
  EXPECT_EQ(GetNumDataCodewords(40, CQrEcl::QR_HIGH), 1276);
  EXPECT_EQ(GetTotalBits(CQrMode::QR_BYTE, 256, 2048, 9), -1);
  EXPECT_EQ(GetTotalBits(CQrMode::QR_BYTE, 256, 2048, 10), 4 + 16 + 2048);
  CQrBitBuffer bb;
  bb.AppendBits(0x5, 3);
  bb.AppendBits(0x1, 2);
  TAV::CTavArray<unsigned char> bytes;
  bb.GetBytes(bytes);
  ASSERT_EQ(bytes.GetSize(), 1);
  EXPECT_EQ(bytes[0], 0xA8);  // 101 01 000
}

// The module grid equals the one Python's qrcode module builds for the same
// text, version, level and mask (its own mask choice scores differently).
TEST_F(QrCodeTest, MatrixMatchesPythonQrcode) {
  if (!zemo::test::RunToEnd({"/usr/bin/python3", "-c", "import qrcode"}))
    GTEST_SKIP() << "no python3-qrcode";
  struct Case {
    const char* text;
    int version;
    const CQrEcl* ecl;
    const char* pyecl;
  };
  const std::vector<Case> cases = {
      {"Hello, QR!", 1, &CQrEcl::QR_MEDIUM, "M"},
      {"otpauth://totp/Acme:bob?secret=JBSWY3DPEHPK3PXP&issuer=Acme", 7, &CQrEcl::QR_QUARTILE, "Q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    // Same data codewords as the encoder makes: byte mode, pads.
    CQrBitBuffer bb;
    bb.AppendBits(4, 4);
    bb.AppendBits(static_cast<uint32_t>(text.size()), c.version < 10 ? 8 : 16);
    for (unsigned char ch : text) bb.AppendBits(ch, 8);
    const int cap = GetNumDataCodewords(c.version, *c.ecl) * 8;
    bb.AppendBits(0, cap - bb.GetSize() < 4 ? cap - bb.GetSize() : 4);
    bb.AppendBits(0, (8 - bb.GetSize() % 8) % 8);
    for (uint32_t pad = 0xEC; bb.GetSize() < cap; pad ^= 0xEC ^ 0x11) bb.AppendBits(pad, 8);
    TAV::CTavArray<unsigned char> data;
    bb.GetBytes(data);
    const CQrCode qr(c.version, *c.ecl, data);
    std::string mine;
    for (int y = 0; y < qr.m_size; ++y) {
      for (int x = 0; x < qr.m_size; ++x) mine += qr.GetModule(x, y) ? '1' : '0';
      mine += '\n';
    }
    const std::string script =
        "import sys, qrcode, qrcode.util\n"
        "q = qrcode.QRCode(version=" +
        std::to_string(c.version) + ", error_correction=qrcode.constants.ERROR_CORRECT_" + c.pyecl +
        ", border=0, mask_pattern=" + std::to_string(qr.m_mask) +
        ")\n"
        "q.add_data(qrcode.util.QRData(sys.argv[1].encode(), mode=qrcode.util.MODE_8BIT_BYTE))\n"
        "q.make(fit=False)\n"
        "for row in q.modules: print(''.join('1' if m else '0' for m in row))\n";
    ASSERT_TRUE(
        zemo::test::RunToEnd({"/usr/bin/python3", "-c", script, text}, m_dir.File("py.txt")));
    EXPECT_EQ(mine, m_dir.Read("py.txt"));
  }
}

}  // namespace
