// blob-tic-test.cpp: the byte blob's text form in Tic records, written to
// and read from real string streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/core/tav-blob.h"
#include "portable/files/tav-file-info.h"
#include "portable/formats/tav-tic.h"
#include "portable/streams/tav-stream.h"

namespace {

using S = TAV::CStringT<char>;

std::string Std(const S& s) { return std::string(s.GetRawString(), size_t(s.GetLength())); }

S Write(const CTavBlob& blob) {
  S sOut;
  TavStrStream stream(sOut);
  TavTermErr err;
  S sErr;
  EXPECT_TRUE(stream.Open(false, err, sErr));
  EXPECT_TRUE(blob.PutTic(stream, err, sErr)) << Std(sErr);
  return sOut;
}

struct CRead {
  bool bOk;
  CTavBlob blob;
  TavTermErr err;
  S sErr;
};

CRead Read(const std::string& sText) {
  S sIn(sText.data(), int(sText.size()));
  TavStrStream stream(sIn);
  CRead r;
  EXPECT_TRUE(stream.Open(true, r.err, r.sErr));
  r.bOk = r.blob.GetTic(stream, r.err, r.sErr);
  return r;
}

TEST(BlobTic, WrittenAndReadBack) {
  struct {
    const char* label;
    std::vector<unsigned char> bytes;
    const char* text;
  } const cases[] = {
      {"empty", {}, "!0<>"},
      {"escapes", {0x41, 0x5C, 0x0A, 0xFF}, "!4<A\\5C\\0A\\FF>"},
      {"markup bytes as themselves", {'<', '>', '!'}, "!3<<>!>"},
  };
  for (const auto& c : cases) {
    const CTavBlob blob(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(Std(Write(blob)), c.text) << c.label;
    const CRead r = Read(c.text);
    EXPECT_TRUE(r.bOk) << c.label << ": " << Std(r.sErr);
    EXPECT_TRUE(r.blob == blob) << c.label;
  }
  // Raw bytes that a writer would have escaped are accepted.
  const CRead raw = Read(std::string("!2<\x01\xE9>", 7));
  ASSERT_TRUE(raw.bOk);
  EXPECT_EQ(raw.blob.GetData()[1], 0xE9);
  // A blob longer than the first allocation grows as bytes arrive.
  const std::vector<unsigned char> big(200000, 0x5C);
  const CTavBlob bigBlob(big.data(), big.size());
  const CRead back = Read(Std(Write(bigBlob)));
  ASSERT_TRUE(back.bOk) << Std(back.sErr);
  EXPECT_TRUE(back.blob == bigBlob);
}

TEST(BlobTic, MalformedRecords) {
  struct {
    const char* label;
    std::string text;
    const char* err;
  } const cases[] = {
      {"bad second hex digit", "!2<a\\0g>", "bad hex char c2"},
      {"bad first hex digit", "!1<\\G0>", "bad hex char c1"},
      {"lower-case hex", "!1<\\0a>", "bad hex char c2"},
      {"wrong delimiter", "!2<ab)", "Posn 6: blob delimiter wrong: )"},
      {"negative length", "!-5<abcde>", "Posn 4: bad blob length -5"},
      {"wrong opening mark", "?2<ab>", "Posn 1: @z: Int prefix wrong '?', expected '!'"},
  };
  for (const auto& c : cases) {
    const CRead r = Read(c.text);
    EXPECT_FALSE(r.bOk) << c.label;
    EXPECT_EQ(Std(r.sErr), c.err) << c.label;
    EXPECT_EQ(r.err, TavTErr_Failure) << c.label;
  }
  // A record that claims far more bytes than it holds fails at its end
  // without allocating what it claims.
  const CRead huge = Read("!2147483647<abc");
  EXPECT_FALSE(huge.bOk);
  EXPECT_LE(huge.blob.GetLength(), 65536u);
}

}  // namespace
