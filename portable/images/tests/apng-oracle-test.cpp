// Tests of the animated PNG decoder against Python's imaging library:
// still PNGs of every colour type the decoder takes, and animations made by
// apngasm (which picks sub-frames, dispose and blend operations and colour
// types) and by hand (two restoring frames in a row, every filter type, 16
// bits), each frame compared with the library's composition.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/images/tav-png.h"
#include "portable/images/tests/png-test-support.h"
#include "portable/sys/tav-tick.h"
#include "testsupport/temp-dir.h"

namespace {

using S = TAV::CStringT<char>;

uint32_t g_nNow = 0;
uint32_t FakeTick() { return g_nNow; }

class ApngOracleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!imgtest::HavePil()) GTEST_SKIP() << "no python3-pil";
    g_nNow = 1000;
    TavSetTickSource(FakeTick);
  }
  void TearDown() override { TavSetTickSource(nullptr); }

  // Loads `sBytes` into m_dec; false with the text in m_sErr.
  bool Load(const std::string& sBytes) {
    TavMemReadStream stream(reinterpret_cast<const unsigned char*>(sBytes.data()), sBytes.size());
    TavTermErr err;
    stream.Open(true, err, m_sErr);
    return m_dec.ReadHeader(&stream, err, m_sErr) && m_dec.ReadBody(&stream, err, m_sErr);
  }

  zemo::test::CTempDir m_dir;
  TavApngDecoder m_dec;
  S m_sErr;
};

TEST_F(ApngOracleTest, StillImagesMatchPil) {
  ASSERT_TRUE(imgtest::RunPython(imgtest::kPngSetScript, {m_dir.Path()}, m_dir.File("log.txt")))
      << m_dir.Read("log.txt");
  for (const auto& c : imgtest::ReadCases(m_dir.Read("cases.txt"))) {
    SCOPED_TRACE(c.sName);
    const bool bTakes = c.aFields[3] != 0;
    std::vector<uint32_t> buf(static_cast<size_t>(c.aFields[0] * c.aFields[1]));
    uint32_t nDelay = 7;
    const bool bOk =
        Load(m_dir.Read(c.sName + ".png")) && m_dec.DecodeNextFrame(buf.data(), nDelay, m_sErr);
    if (!bTakes) {
      // Grey with alpha, packed depths and interlacing are refused.
      EXPECT_FALSE(bOk);
      EXPECT_FALSE(m_sErr.IsEmpty());
      continue;
    }
    ASSERT_TRUE(bOk) << m_sErr.GetRawString();
    EXPECT_EQ(nDelay, 0u);
    EXPECT_EQ(imgtest::ComparePremultiplied(buf.data(), m_dir.Read(c.sName + ".rgba"),
                                            m_dec.m_nWidth, m_dec.m_nHeight, 0),
              "");
  }
}

TEST_F(ApngOracleTest, AnimationsMatchPilFrameByFrame) {
  if (!imgtest::HaveApngasm()) GTEST_SKIP() << "no apngasm";
  ASSERT_TRUE(imgtest::RunPython(imgtest::kApngSetScript, {m_dir.Path()}, m_dir.File("log.txt")))
      << m_dir.Read("log.txt");
  const auto files = imgtest::ReadCases(m_dir.Read("apngs.txt"));
  ASSERT_EQ(files.size(), 7u);
  for (const auto& f : files) {
    SCOPED_TRACE(f.sName);
    const uint32_t nPilFrames = static_cast<uint32_t>(f.aFields[2]);
    const bool bSeparate = f.aFields[3] != 0;
    ASSERT_TRUE(Load(m_dir.Read(f.sName + ".apng"))) << m_sErr.GetRawString();
    ASSERT_EQ(m_dec.m_nNumFrames, bSeparate ? nPilFrames - 1 : nPilFrames);
    std::vector<uint32_t> buf(static_cast<size_t>(m_dec.m_nWidth) * m_dec.m_nHeight);
    uint32_t nDelay;
    if (bSeparate) {
      ASSERT_TRUE(m_dec.DecodeNextFrame(buf.data(), nDelay, m_sErr)) << m_sErr.GetRawString();
      EXPECT_EQ(imgtest::ComparePremultiplied(buf.data(), m_dir.Read(f.sName + ".0.rgba"),
                                              m_dec.m_nWidth, m_dec.m_nHeight, 1),
                "")
          << "default image";
    }
    m_dec.StartAnimation();
    uint32_t nAt = 0;
    for (uint32_t k = 1; k <= m_dec.m_nNumFrames; k++) {
      SCOPED_TRACE("frame " + std::to_string(k));
      // One millisecond into frame k.
      g_nNow = m_dec.m_nStartTick + nAt + 1;
      ASSERT_TRUE(m_dec.DecodeNextFrame(buf.data(), nDelay, m_sErr)) << m_sErr.GetRawString();
      const uint32_t nFrameDelay = m_dec.m_mapFrames.Lookup(k)->m_value.m_nDelay;
      EXPECT_EQ(nDelay, nFrameDelay);
      const std::string sWant =
          m_dir.Read(f.sName + "." + std::to_string(bSeparate ? k : k - 1) + ".rgba");
      EXPECT_EQ(
          imgtest::ComparePremultiplied(buf.data(), sWant, m_dec.m_nWidth, m_dec.m_nHeight, 1), "");
      nAt += nFrameDelay;
    }
  }
}

}  // namespace
