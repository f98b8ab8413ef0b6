// Tests of the gzip file stream and the gunzip stream against the real
// gzip program: ours read by zcat, gzip's read by ours, header fields,
// members, damage and cuts.

#include "portable/streams/tav-zip-stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "testsupport/child-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CChild;
using zemo::test::CTempDir;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.data(), static_cast<int>(s.size())); }

// Text with words and numbers, so that it compresses as real files do.
std::string MixedText(size_t nSize, unsigned nSeed) {
  std::mt19937 rng(nSeed);
  static const char* const kWords[] = {"stream", "gzip", "the", "folder", "block", "zemo", "a"};
  std::string s;
  while (s.size() < nSize) {
    s += kWords[rng() % 7];
    s += (rng() % 9 == 0) ? '\n' : ' ';
    if (rng() % 5 == 0) s += std::to_string(rng() % 100000);
  }
  s.resize(nSize);
  return s;
}

// Runs a tool on files; its output (stdout and stderr) and exit code.
int Tool(const std::vector<std::string>& args, std::string& sOut) {
  CChild child;
  if (!child.Start(args)) return -1;
  int nCode = child.Wait(120);
  sOut = child.Out();
  return nCode;
}

std::string OursZip(const std::string& sData) {
  CStr sOut;
  TAV::CTavAutoPtr<TavStream> pStr, pZip;
  TavTermErr err;
  CStr sErr;
  TavOpenStrWrite(sOut, pStr);
  EXPECT_TRUE(TavOpenZipStreamWrite(pStr, pZip, err, sErr)) << S(sErr);
  EXPECT_TRUE(pStr == nullptr);
  for (char ch : sData) EXPECT_TRUE(pZip->PutChar(static_cast<unsigned char>(ch), err, sErr));
  EXPECT_TRUE(pZip->Close(err, sErr)) << S(sErr);
  return S(sOut);
}

struct CRead {
  std::string sData;
  TavErrType eKind;  // of the failing read
  std::string sMsg;
};

// Reads everything through one of the two readers.
CRead ReadThrough(const std::string& sZipped, bool bGunzip) {
  CStr sIn = C(sZipped);
  TAV::CTavAutoPtr<TavStream> pStr, pZip;
  TavTermErr err;
  CStr sErr;
  TavOpenStrRead(sIn, pStr);
  bool bOpen =
      bGunzip ? TavGunzipRead(pStr, pZip, err, sErr) : TavOpenZipStreamRead(pStr, pZip, err, sErr);
  if (!bOpen) return {"", err.m_eErr, "open: " + S(sErr)};
  CRead r;
  unsigned char ch;
  while (pZip->GetChar(ch, err, sErr)) r.sData += static_cast<char>(ch);
  r.eKind = err.m_eErr;
  r.sMsg = S(sErr);
  return r;
}

TEST(ZipStream, OursIsReadByZcat) {
  CTempDir dir;
  struct {
    const char* pszLabel;
    std::string sData;
  } const cases[] = {
      {"empty", ""},
      {"one line", "hello\n"},
      {"several stages and output buffers", MixedText(300000, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    std::string sZipped = OursZip(c.sData);
    ASSERT_GE(sZipped.size(), 18u);
    EXPECT_EQ(sZipped.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\x13", 10));
    if (c.sData.empty()) {
      EXPECT_EQ(20u, sZipped.size());
    }
    dir.Write("ours.gz", sZipped);
    std::string sOut;
    EXPECT_EQ(0, Tool({"/bin/gzip", "-dc", dir.File("ours.gz")}, sOut));
    EXPECT_TRUE(sOut == c.sData) << sOut.size() << " of " << c.sData.size();
    EXPECT_EQ(c.sData, ReadThrough(sZipped, false).sData);
    EXPECT_EQ(c.sData, ReadThrough(sZipped, true).sData);
  }
}

// gzip's own output, plain and with every optional header field.
TEST(ZipStream, GzipsOutputReadsBack) {
  CTempDir dir;
  const std::string sData = MixedText(32768 * 3, 2);  // a whole number of stages
  dir.Write("data.txt", sData);
  std::string sZipped;
  ASSERT_EQ(0, Tool({"/bin/gzip", "-5", "-c", dir.File("data.txt")}, sZipped));
  ASSERT_TRUE(sZipped[3] & 0x08) << "gzip stores the file name";
  // The same member with an extra field, a comment and a header CRC added.
  std::string sFields = sZipped.substr(0, 10);
  sFields[3] = 0x04 | 0x08 | 0x10 | 0x02;
  size_t nNameEnd = sZipped.find('\0', 10);
  sFields += std::string("\x05\x00", 2) + "xtra!" + sZipped.substr(10, nNameEnd + 1 - 10) +
             "a comment" + '\0';
  unsigned nCrc = static_cast<unsigned>(
      crc32(0, reinterpret_cast<const Bytef*>(sFields.data()), static_cast<uInt>(sFields.size())));
  sFields += static_cast<char>(nCrc & 0xFF);
  sFields += static_cast<char>((nCrc >> 8) & 0xFF);
  sFields += sZipped.substr(nNameEnd + 1);
  dir.Write("fields.gz", sFields);
  std::string sCheck;
  ASSERT_EQ(0, Tool({"/bin/gzip", "-dc", dir.File("fields.gz")}, sCheck)) << sCheck;
  ASSERT_TRUE(sCheck == sData);

  for (bool bGunzip : {false, true}) {
    for (const std::string* p : {&sZipped, &sFields}) {
      SCOPED_TRACE(std::string(bGunzip ? "gunzip, " : "zip file, ") +
                   (p == &sZipped ? "name" : "name, extra, comment, header CRC"));
      CRead r = ReadThrough(*p, bGunzip);
      EXPECT_TRUE(r.sData == sData) << r.sData.size() << ": " << r.sMsg;
      EXPECT_EQ(TavTErr_EndOfData, r.eKind) << r.sMsg;
      EXPECT_EQ(bGunzip ? "End of stream at pos 98304" : "End of file at pos 98304", r.sMsg);
    }
  }
}

// Two members, a cut, a changed CRC, a changed length, garbage: the first
// member only, and every damage is a failure, never the regular end.
TEST(ZipStream, MembersAndDamage) {
  CTempDir dir;
  const std::string sData = MixedText(100000, 3), sSecond = "second member\n";
  dir.Write("a.txt", sData);
  dir.Write("b.txt", sSecond);
  std::string sA, sB;
  ASSERT_EQ(0, Tool({"/bin/gzip", "-5", "-n", "-c", dir.File("a.txt")}, sA));
  ASSERT_EQ(0, Tool({"/bin/gzip", "-5", "-n", "-c", dir.File("b.txt")}, sB));
  std::string sBadCrc = sA, sBadLen = sA, sBadData = sA;
  sBadCrc[sA.size() - 8] ^= 1;
  sBadLen[sA.size() - 1] ^= 1;
  sBadData[sA.size() / 2] ^= 0x55;
  const std::string kBad = "Cannot get from ZIP file: bad ZIP file",
                    kDecode = "gzip decode error (data)";
  struct {
    const char* pszLabel;
    std::string sZipped;
    std::string sData;  // what must be read, "" when only a prefix is checked
    TavErrType eKind;
    std::string sZipMsg, sGunzipMsg;
  } const cases[] = {
      {"two members", sA + sB, sData, TavTErr_EndOfData, "End of file at pos 100000",
       "End of stream at pos 100000"},
      {"cut in the data", sA.substr(0, sA.size() / 2), "", TavTErr_Failure, kBad, kDecode},
      {"cut in the trailer", sA.substr(0, sA.size() - 3), sData, TavTErr_Failure, kBad, kDecode},
      {"cut before the trailer", sA.substr(0, sA.size() - 8), sData, TavTErr_Failure, kBad,
       kDecode},
      {"bad CRC", sBadCrc, sData, TavTErr_Failure, kBad, kDecode},
      {"bad data", sBadData, "", TavTErr_Failure, kBad, kDecode},
  };
  for (const auto& c : cases) {
    for (bool bGunzip : {false, true}) {
      SCOPED_TRACE(std::string(c.pszLabel) + (bGunzip ? ", gunzip" : ", zip file"));
      CRead r = ReadThrough(c.sZipped, bGunzip);
      if (!c.sData.empty()) {
        EXPECT_TRUE(r.sData == c.sData) << r.sData.size();
      }
      if (c.sZipped != sBadData) {
        EXPECT_TRUE(sData.compare(0, r.sData.size(), r.sData) == 0) << "only true bytes";
      }
      EXPECT_EQ(c.eKind, r.eKind) << r.sMsg;
      EXPECT_EQ(bGunzip ? c.sGunzipMsg : c.sZipMsg, r.sMsg);
    }
  }
  // zlib checks the length too; our layer reads it unchecked.
  EXPECT_EQ(kDecode, ReadThrough(sBadLen, true).sMsg);
  std::string sOut;
  dir.Write("cut.gz", sA.substr(0, sA.size() - 3));
  EXPECT_NE(0, Tool({"/bin/gzip", "-dc", dir.File("cut.gz")}, sOut)) << "gzip agrees: damaged";
}

TEST(ZipStream, OpeningAndEnds) {
  // No magic: refused at once.
  CRead r = ReadThrough("plain text, not gzip", false);
  EXPECT_EQ(TavTErr_Failure, r.eKind);
  EXPECT_EQ("open: Cannot open ZIP file: not ZIP file", r.sMsg);
  r = ReadThrough("plain text, not gzip", true);
  EXPECT_EQ(TavTErr_Failure, r.eKind);
  EXPECT_EQ("gzip decode error (data)", r.sMsg);
  // An empty source: the gunzip reader ends at once, the file stream has no header.
  r = ReadThrough("", true);
  EXPECT_EQ(TavTErr_EndOfData, r.eKind);
  EXPECT_EQ("End of stream at pos 0", r.sMsg);
  r = ReadThrough("", false);
  EXPECT_EQ(TavTErr_EndOfData, r.eKind);
  EXPECT_EQ("open: Cannot open ZIP file: GetChar: end of string", r.sMsg);
  // A bad method byte.
  std::string sZipped = OursZip("x");
  sZipped[2] = 7;
  EXPECT_EQ("open: Cannot open ZIP file: bad ZIP file", ReadThrough(sZipped, false).sMsg);
}

// A sink that takes `nRoom` bytes and then fails as a full disk does.
class CFullSink : public TavStream {
 public:
  explicit CFullSink(size_t nRoom) : m_nRoom(nRoom) {}
  bool Open(bool bRead, TavTermErr& err, CStr& sErr) override {
    if (!TavStream::Open(bRead, err, sErr)) return false;
    m_bOpen = true;
    return true;
  }
  bool GetChar(unsigned char&, TavTermErr& err, CStr& sErr) override {
    err = TavTErr_EndOfData;
    sErr = "end";
    return false;
  }
  bool PutChar(unsigned char, TavTermErr& err, CStr& sErr) override {
    if (m_nRoom == 0) {
      err = TavTErr_DiskFull;
      sErr = "disk full";
      return false;
    }
    m_nRoom--;
    return true;
  }
  bool Close(TavTermErr&, CStr&) override {
    Init();
    return true;
  }

 private:
  size_t m_nRoom;
};

// A write that the sink refuses is never reported as done: in the header,
// during the data and in the trailer.
TEST(ZipStream, WriteFailuresAreReported) {
  const std::string sData = MixedText(200000, 4);
  const size_t nZipped = OursZip(sData).size();
  for (size_t nRoom : {size_t{5}, size_t{100}, nZipped - 4}) {
    SCOPED_TRACE(nRoom);
    TAV::CTavAutoPtr<TavStream> pSink(new CFullSink(nRoom)), pZip;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(pSink->Open(false, err, sErr));
    if (!TavOpenZipStreamWrite(pSink, pZip, err, sErr)) {
      EXPECT_EQ(TavTErr_DiskFull, err.m_eErr);
      EXPECT_EQ("Cannot open ZIP file: disk full", S(sErr));
      EXPECT_TRUE(pZip == nullptr);
      continue;
    }
    bool bOk = true;
    for (size_t i = 0; bOk && i < sData.size(); i++) {
      bOk = pZip->PutChar(static_cast<unsigned char>(sData[i]), err, sErr);
    }
    if (bOk) bOk = pZip->Close(err, sErr);
    EXPECT_FALSE(bOk);
    EXPECT_EQ(TavTErr_DiskFull, err.m_eErr);
    EXPECT_EQ("disk full", S(sErr));
  }
}

// The end is sticky and shows in IsEof; the look-ahead byte comes first.
TEST(ZipStream, EndIsSticky) {
  CStr sIn = C(OursZip("ab"));
  TAV::CTavAutoPtr<TavStream> pStr, pZip;
  TavTermErr err;
  CStr sErr;
  TavOpenStrRead(sIn, pStr);
  ASSERT_TRUE(TavOpenZipStreamRead(pStr, pZip, err, sErr));
  unsigned char ch;
  ASSERT_TRUE(pZip->Peek(ch, err, sErr));
  EXPECT_EQ('a', ch);
  EXPECT_FALSE(pZip->IsEof());
  ASSERT_TRUE(pZip->GetChar(ch, err, sErr) && pZip->GetChar(ch, err, sErr));
  EXPECT_EQ(2u, pZip->m_nPos);
  EXPECT_FALSE(pZip->GetChar(ch, err, sErr));
  EXPECT_EQ("End of file at pos 2", S(sErr));
  EXPECT_TRUE(pZip->IsEof());
  EXPECT_FALSE(pZip->GetChar(ch, err, sErr));
  EXPECT_EQ(TavTErr_EndOfData, err.m_eErr);
  EXPECT_EQ("Unexpected EOF in GetChar", S(sErr));
  EXPECT_TRUE(pZip->Close(err, sErr));
}

}  // namespace
