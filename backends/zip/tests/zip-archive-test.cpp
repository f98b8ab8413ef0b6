// zip-archive-test.cpp: one-entry archives written and read back through
// the coder chains, checked against 7z where it is installed, and the
// refusal of malformed local headers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "backends/zip/zip-archive.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using Bytes = std::vector<uint8_t>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Runs of 4096 bytes alternate, text first: 5000 bytes are 4096 of text and 904 of noise, and
// anything up to 4096 has no noise. A fixed seed gives the same bytes on each call, so a failure
// can be repeated.
Bytes Pattern(size_t n, unsigned nSeed) {
  Bytes b(n);
  std::mt19937 rng(nSeed);
  // Half compressible text, half noise.
  for (size_t i = 0; i < n; i++)
    b[i] = (i / 4096) % 2 ? static_cast<uint8_t>(rng()) : "zemo "[i % 5];
  return b;
}

struct Params {
  // 1 stores the data and 2 deflates it; the method field of the zip header has other numbers for
  // these, 0 and 8. For the encryption below, 0 is none, 1 ZipCrypto and 2 AES.
  uint32_t nCompression;
  uint32_t nEncryption;
};

// Writes `data` as an archive the way the adapter does: headers, the
// data in buffers of `nChunk`, `Close` into a small output, the tail.
bool Write(const Params& p, const Bytes& data, const char* pszName, const char* pszPassword,
           Bytes& out, std::string& sWhy, size_t nChunk = 7000) {
  ZipFileInfo zfi;
  TavTermErr err;
  CStr sErr;
  zfi.m_nBufLen = 32768;
  zfi.m_sName = pszName;
  zfi.m_nDosDateTime = 0x5A2B6C3D;
  // The size has to be known up front: it goes into the QZ extra of the header, and CloseZipFile
  // fails when the coder has taken a different number of bytes.
  zfi.m_nFileSize = data.size();
  zfi.m_sPassword = pszPassword;
  zfi.m_nCompression = p.nCompression;
  zfi.m_nEncryption = p.nEncryption;
  Bytes buf(4096);
  size_t n = 0;
  if (!CreateNewZipFile(zfi, buf.data(), buf.size(), n, err, sErr)) return sWhy = S(sErr), false;
  out.assign(buf.begin(), buf.begin() + n);
  // Steps by what the coder consumed, not by what it was offered. Up to 7000 bytes go in against
  // room for 1000 out, so input can be left over and is then presented again.
  for (size_t nPos = 0; nPos < data.size();) {
    const size_t nIn = std::min(nChunk, data.size() - nPos);
    size_t nUsed = 0, nMade = 0;
    if (!zfi.m_pCompressor->Code(data.data() + nPos, nIn, nUsed, buf.data(), 1000, nMade, err,
                                 sErr))
      return sWhy = S(sErr), false;
    out.insert(out.end(), buf.begin(), buf.begin() + nMade);
    nPos += nUsed;
  }
  // The coder may hold more finished bytes than the 100 it gets room for here, so Close is called
  // until it makes none.
  for (;;) {
    size_t nMade = 0;
    if (!zfi.m_pCompressor->Close(buf.data(), 100, nMade, err, sErr)) return sWhy = S(sErr), false;
    if (nMade == 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + nMade);
  }
  // Asked only after the coder is drained, because the length depends on the compressed size (a
  // tail that reaches 4 GiB takes zip64 records), and before CloseZipFile, to compare announcement
  // and result.
  const size_t nFooter = GetFooterLen(zfi);
  if (!CloseZipFile(zfi, buf.data(), buf.size(), n, err, sErr)) return sWhy = S(sErr), false;
  if (n != nFooter)
    return sWhy = "footer length " + std::to_string(n) + " announced " + std::to_string(nFooter),
           false;
  out.insert(out.end(), buf.begin(), buf.begin() + n);
  return true;
}

// Reads the archive back, presenting unconsumed bytes again as the
// adapter does; checks the tail.
bool Read(const Bytes& arc, const char* pszPassword, Bytes& data, std::string& sWhy,
          size_t nOutChunk = 3000) {
  ZipFileInfo zfi;
  TavTermErr err;
  CStr sErr;
  zfi.m_nBufLen = 32768;
  zfi.m_sPassword = pszPassword;
  // OpenZipFile reads the header fields; InitZipFile then makes the coder ready from them and the
  // password. The order matters, since m_nHeaderLen and the methods come from the first call.
  if (!OpenZipFile(zfi, arc.data(), arc.size(), err, sErr)) return sWhy = S(sErr), false;
  if (!InitZipFile(zfi, arc.data(), arc.size(), err, sErr)) return sWhy = S(sErr), false;
  // The coder starts right after the local header, so the encryption header in front of the data
  // goes through it too.
  size_t nPos = zfi.m_nHeaderLen;
  Bytes out(nOutChunk);
  data.clear();
  // Stops on the size from the header and not on the end of the bytes, since the tail follows the
  // data. An empty entry skips the loop, and the check below gets everything after the header.
  while (data.size() < zfi.m_nFileSize) {
    size_t nUsed = 0, nMade = 0;
    if (!zfi.m_pCompressor->Code(arc.data() + nPos, arc.size() - nPos, nUsed, out.data(),
                                 out.size(), nMade, err, sErr))
      return sWhy = S(sErr), false;
    // Damaged data may leave the coder with nothing it can do; without this the loop would not
    // end.
    if (nUsed == 0 && nMade == 0) return sWhy = "no progress", false;
    data.insert(data.end(), out.begin(), out.begin() + nMade);
    nPos += nUsed;
  }
  if (!CheckZipFileIntegrity(zfi, arc.data() + nPos, arc.size() - nPos, err, sErr))
    return sWhy = S(sErr), false;
  return true;
}

const Params kRows[] = {{1, 0}, {2, 0}, {1, 1}, {2, 1}, {1, 2}, {2, 2}};

std::string RowName(const Params& p) {
  return std::string(p.nCompression == 1 ? "stored" : "deflate") + (p.nEncryption == 0 ? ""
                                                                    : p.nEncryption == 1
                                                                        ? "+zipcrypto"
                                                                        : "+aes");
}

TEST(ZipArchive, EveryKindWritesAndReadsBack) {
  for (const Params& p : kRows) {
    // 0 and 1 are the edge sizes, 5000 fits in one 7000-byte buffer, and 200000 needs at least 29
    // of them.
    for (size_t nSize : {size_t(0), size_t(1), size_t(5000), size_t(200000)}) {
      SCOPED_TRACE(RowName(p) + " size " + std::to_string(nSize));
      const Bytes data = Pattern(nSize, static_cast<unsigned>(nSize));
      Bytes arc, back;
      std::string sWhy;
      ASSERT_TRUE(Write(p, data, "file.txt", "secret pw", arc, sWhy)) << sWhy;
      ASSERT_TRUE(Read(arc, "secret pw", back, sWhy)) << sWhy;
      EXPECT_EQ(back, data);
      // The layout: one header, flag bit 3, QZ extra with the size.
      EXPECT_EQ(arc[6] & 0x08, 0x08);
      // Offset 8 is the method field. An AES entry has 99 there and moves the real method into its
      // extra field.
      EXPECT_EQ(arc[8], p.nEncryption == 2 ? 99 : p.nCompression == 2 ? 8 : 0);
      // Low byte of the extra length: the QZ field takes 4 + 8 = 12 bytes and the AES field 4 + 7
      // = 11 more, which makes 23.
      EXPECT_EQ(arc[28], p.nEncryption == 2 ? 23 : 12);
      // The fuzz target's seeds (fuzz/seeds/zip-header-fuzz) are these
      // archives: ZEMO_FUZZ_MAKE_SEEDS=<folder> writes them there.
      if (const char* pszSeeds = std::getenv("ZEMO_FUZZ_MAKE_SEEDS");
          pszSeeds != nullptr && nSize == 5000)
        std::ofstream(std::string(pszSeeds) + "/zemo-" + RowName(p), std::ios::binary)
            .write(reinterpret_cast<const char*>(arc.data()),
                   static_cast<std::streamsize>(arc.size()));
    }
  }
}

TEST(ZipArchive, FooterLengthsAndVersions) {
  const Bytes data = Pattern(100, 1);
  Bytes arc;
  std::string sWhy;
  ASSERT_TRUE(Write({2, 0}, data, "abc", "", arc, sWhy)) << sWhy;
  // Version needed to extract: 20 for this deflate entry, 51 for AES below and 45 once the size
  // passes 4 GiB.
  EXPECT_EQ(arc[4], 20);
  EXPECT_EQ(arc[6], 0x08);
  ZipFileInfo zfi;
  zfi.m_sName = "abcd";
  zfi.m_nEncryption = 2;
  zfi.m_sPassword = "pw";
  zfi.m_nFileSize = 0;
  uint8_t buf[200];
  size_t n = 0;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(CreateNewZipFile(zfi, buf, sizeof(buf), n, err, sErr)) << S(sErr);
  EXPECT_EQ(buf[4], 51);
  // 84 bytes are the 16-byte descriptor, the 46-byte central header and the 22-byte end record.
  // AES adds its 11-byte extra and a 10-byte authentication code, which makes 105; the name counts
  // 4 more.
  EXPECT_EQ(GetFooterLen(zfi), 105u + 4);
  zfi.Empty();
  zfi.m_sName = "abcd";
  zfi.m_nFileSize = uint64_t(5) << 32;
  ASSERT_TRUE(CreateNewZipFile(zfi, buf, sizeof(buf), n, err, sErr)) << S(sErr);
  EXPECT_EQ(buf[4], 45);
  EXPECT_EQ(GetFooterLen(zfi), 84u + 4);
  // Zip64 starts exactly when the tail would reach 4 GiB.
  zfi.m_pCompressor->m_nCompressedSize = (uint64_t(1) << 32) - zfi.m_nHeaderLen - (46 + 4) - 46 - 1;
  // At this point the header, the data, the 50 bytes of central header and name, and 46 more add
  // up to 4 GiB minus 1, so the short tail still holds.
  EXPECT_EQ(GetFooterLen(zfi), 84u + 4);
  zfi.m_pCompressor->m_nCompressedSize += 1;
  // One byte more adds 104: 8 for the longer descriptor, 20 for the zip64 extra field, 56 for the
  // zip64 end record and 20 for its locator.
  EXPECT_EQ(GetFooterLen(zfi), 84u + 4 + 104);
  // The zip64 tail: 24-byte descriptor, zip64 records, the end record
  // pointing at them.
  zfi.m_pCompressor->m_nUncompressedSize = zfi.m_nFileSize;
  uint8_t tail[400];
  const size_t nAnnounced = GetFooterLen(zfi);
  ASSERT_TRUE(CloseZipFile(zfi, tail, sizeof(tail), n, err, sErr)) << S(sErr);
  EXPECT_EQ(n, nAnnounced);
  auto get32 = [&](size_t at) {
    return static_cast<uint32_t>(tail[at] | (tail[at + 1] << 8) | (tail[at + 2] << 16) |
                                 (uint32_t(tail[at + 3]) << 24));
  };
  EXPECT_EQ(get32(0), 0x08074b50u);
  EXPECT_EQ(get32(24), 0x02014b50u);
  EXPECT_EQ(get32(24 + 46 + 4 + 20), 0x06064b50u);
  EXPECT_EQ(get32(n - 22), 0x06054b50u);
  // All ones in the directory offset field tells a reader to take the value from the zip64 record.
  EXPECT_EQ(get32(n - 22 + 16), 0xFFFFFFFFu);
}

TEST(ZipArchive, WrongPasswordsAreRefused) {
  const Bytes data = Pattern(3000, 2);
  for (const Params& p : {Params{2, 1}, Params{2, 2}}) {
    SCOPED_TRACE(RowName(p));
    Bytes arc, back;
    std::string sWhy;
    ASSERT_TRUE(Write(p, data, "f", "right", arc, sWhy)) << sWhy;
    ZipFileInfo zfi;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(OpenZipFile(zfi, arc.data(), arc.size(), err, sErr)) << S(sErr);
    // The bytes that precede the encrypted data: 12 for ZipCrypto, 18 for AES-256, which are a
    // 16-byte salt and a 2-byte password check.
    std::vector<uint8_t> header(arc.begin() + zfi.m_nHeaderLen,
                                arc.begin() + zfi.m_nHeaderLen + (p.nEncryption == 1 ? 12 : 18));
    EXPECT_TRUE(CheckZipFilePassword(zfi, "right", &header, err, sErr)) << S(sErr);
    // Refusal is tested for AES, first with the header bytes alone, then through Read with the
    // whole archive; both must give the same text.
    if (p.nEncryption == 2) {
      EXPECT_FALSE(CheckZipFilePassword(zfi, "wrong", &header, err, sErr));
      EXPECT_EQ(S(sErr), "AES: bad password");
      EXPECT_FALSE(Read(arc, "wrong", back, sWhy));
      EXPECT_EQ(sWhy, "AES: bad password");
    }
  }
}

TEST(ZipArchive, DamagedDataFailsTheCheck) {
  const Bytes data = Pattern(20000, 3);
  for (const Params& p : kRows) {
    SCOPED_TRACE(RowName(p));
    Bytes arc, back;
    std::string sWhy;
    ASSERT_TRUE(Write(p, data, "f", "pw", arc, sWhy)) << sWhy;
    // A byte inside the noise half of the data, well past the headers.
    arc[arc.size() / 2] ^= 0x01;
    // Two outcomes pass: Read fails, or it succeeds with bytes that differ from the original.
    EXPECT_FALSE(Read(arc, "pw", back, sWhy) && back == data);
  }
}

// --- Malformed local headers -------------------------------------------------

Bytes Header(uint16_t nFlags, uint16_t nMethod, const Bytes& extra) {
  Bytes b = {0x50, 0x4b, 0x03, 0x04, 20, 0};
  b.push_back(nFlags & 0xFF);
  b.push_back(nFlags >> 8);
  b.push_back(nMethod & 0xFF);
  b.push_back(nMethod >> 8);
  for (int i = 0; i < 16; i++) b.push_back(0);  // time, date, crc, sizes
  b.push_back(1);                               // name length 1
  b.push_back(0);
  b.push_back(static_cast<uint8_t>(extra.size()));
  b.push_back(0);
  b.push_back('n');
  b.insert(b.end(), extra.begin(), extra.end());
  return b;
}

// Id and length, then the file size as 8 little-endian bytes, here 5.
const Bytes kQz = {0x18, 0x81, 8, 0, 5, 0, 0, 0, 0, 0, 0, 0};

// a and e are the two vendor letters, 'A' and 'E' in an accepted field. The method is the entry's
// real one, since the header itself says 99.
Bytes Aes(uint8_t a, uint8_t e, uint8_t nStrength, uint16_t nMethod) {
  return {0x01, 0x99, 7, 0, 2, 0, a, e, nStrength, static_cast<uint8_t>(nMethod), 0};
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ZipArchive, MalformedLocalHeadersAreRefused) {
  struct Case {
    const char* pszWhat;
    Bytes header;
    const char* pszError;
  };
  // The two prepared headers differ in one place from a well-formed one: a changed signature byte
  // here, and below an extra area one byte shorter than the 12 it announces.
  Bytes bad = Header(8, 8, kQz);
  bad[0] = 0x51;
  Bytes shortExtra = Header(8, 8, kQz);
  shortExtra.resize(shortExtra.size() - 1);
  // Flags 8 announce a descriptor, which makes the QZ extra compulsory; 9 adds the encryption bit.
  // In the last row a field claims 40 bytes while 1 follows.
  const Case cases[] = {
      {"too short", Bytes(29, 0), "OpenZipFile: header: buffer too small"},
      {"wrong signature", bad, "OpenZipFile: wrong local header type"},
      {"unknown method", Header(8, 12, kQz), "OpenZipFile: wrong compression method: 12"},
      {"extra beyond the bytes", shortExtra, "OpenZipFile: extra: buffer too small"},
      {"descriptor without QZ extra", Header(8, 8, {}), "OpenZipFile: QZ extra is required"},
      {"QZ extra of the wrong size", Header(8, 8, {0x18, 0x81, 4, 0, 5, 0, 0, 0}),
       "OpenZipFile: QZ extra is required"},
      {"AES without its extra", Header(9, 99, kQz), "OpenZipFile: AES extra is required"},
      {"AES of another vendor", Header(9, 99, Cat(kQz, Aes('A', 'X', 3, 8))),
       "OpenZipFile: unknown AES type: A X"},
      {"AES-128", Header(9, 99, Cat(kQz, Aes('A', 'E', 1, 8))),
       "OpenZipFile: unknown AES strength: 1"},
      {"AES-192", Header(9, 99, Cat(kQz, Aes('A', 'E', 2, 8))),
       "OpenZipFile: unknown AES strength: 2"},
      {"AES with an unknown method", Header(9, 99, Cat(kQz, Aes('A', 'E', 3, 9))),
       "OpenZipFile: wrong compression method in AES: 9"},
      {"AES extra field too short", Header(9, 99, Cat(kQz, {0x01, 0x99, 3, 0, 2, 0, 'A'})),
       "OpenZipFile: AES extra field too short"},
      {"field running past the extra area", Header(8, 8, Cat(kQz, {0x55, 0x55, 40, 0, 1})),
       "OpenZipFile: extra field runs past the header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszWhat);
    ZipFileInfo zfi;
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(OpenZipFile(zfi, c.header.data(), c.header.size(), err, sErr));
    EXPECT_EQ(S(sErr), c.pszError);
    EXPECT_EQ(static_cast<int>(err), 6);
  }
}

TEST(ZipArchive, HeadersWithoutDescriptorTakeTheirSizes) {
  // Sizes from the header fields, then from a zip64 extra field.
  Bytes h = Header(0, 0, {});
  h[22] = 7;
  ZipFileInfo zfi;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(OpenZipFile(zfi, h.data(), h.size(), err, sErr)) << S(sErr);
  EXPECT_EQ(zfi.m_nFileSize, 7u);
  EXPECT_EQ(zfi.m_nCompression, 1u);
  // Id 1 and length 16, then the uncompressed size 2^32 + 9 and the compressed size 3, both 8
  // bytes long.
  const Bytes zip64 = {0x01, 0x00, 16, 0, 9, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
  h = Header(0, 8, zip64);
  zfi.Empty();
  ASSERT_TRUE(OpenZipFile(zfi, h.data(), h.size(), err, sErr)) << S(sErr);
  EXPECT_EQ(zfi.m_nFileSize, (uint64_t(1) << 32) + 9);
  EXPECT_EQ(zfi.m_nCompressedSize, 3u);
  // An AES header of a deflated entry.
  h = Header(9, 99, Cat(kQz, Aes('A', 'E', 3, 8)));
  zfi.Empty();
  ASSERT_TRUE(OpenZipFile(zfi, h.data(), h.size(), err, sErr)) << S(sErr);
  // The method comes from the AES extra, where 8 means deflate, and the size 5 from kQz.
  EXPECT_EQ(zfi.m_nCompression, 2u);
  EXPECT_EQ(zfi.m_nEncryption, 2u);
  EXPECT_EQ(zfi.m_nFileSize, 5u);
}

TEST(ZipArchive, NamesThatLookZipped) {
  // The ending is compared without regard to case, may be the whole name, and needs its dot.
  EXPECT_TRUE(ItemNameLooksZipFileSys("a.QZZIP"));
  EXPECT_TRUE(ItemNameLooksZipFileSys(".qzzip"));
  EXPECT_FALSE(ItemNameLooksZipFileSys("qzzip"));
  EXPECT_FALSE(ItemNameLooksZipFileSys(".DS_Store"));
  TAV::CTavList<CFileInfo> list;
  CFileInfo fi;
  fi.sNameA = "thumbs.db";
  list.AddTail(fi);
  EXPECT_FALSE(FolderLooksZipFileSys(list));
  fi.sNameA = "x.qzzip";
  list.AddTail(fi);
  EXPECT_TRUE(FolderLooksZipFileSys(list));
}

// --- 7z reads what we write --------------------------------------------------

bool Have7z() { return std::system("command -v 7z >/dev/null 2>&1") == 0; }

TEST(ZipArchive, SevenZipExtractsEveryKind) {
  if (!Have7z()) GTEST_SKIP() << "7z is not installed (Debian package p7zip-full)";
  zemo::test::CTempDir dir;
  const Bytes data = Pattern(150000, 9);
  for (const Params& p : kRows) {
    SCOPED_TRACE(RowName(p));
    Bytes arc;
    std::string sWhy;
    ASSERT_TRUE(Write(p, data, "entry.bin", "Pass word", arc, sWhy)) << sWhy;
    const std::string sArc = dir.File(RowName(p) + ".zip");
    const std::string sOut = dir.File(RowName(p) + ".out");
    // The temporary stream closes at the end of the statement, so the file is complete before 7z
    // starts.
    std::ofstream(sArc, std::ios::binary)
        .write(reinterpret_cast<const char*>(arc.data()), arc.size());
    // The blank in the password needs the quotes; -so sends the entry to standard output, which
    // goes to a file.
    const std::string sCmd = "7z x -so '-pPass word' '" + sArc + "' > '" + sOut + "' 2>/dev/null";
    ASSERT_EQ(std::system(sCmd.c_str()), 0) << sCmd;
    std::ifstream in(sOut, std::ios::binary);
    const Bytes got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, data);
    // A wrong password is refused by 7z as well.
    if (p.nEncryption != 0) {
      const std::string sBad = "7z t '-pnot it' '" + sArc + "' >/dev/null 2>&1";
      EXPECT_NE(std::system(sBad.c_str()), 0);
    }
  }
}

// And we read what 7z writes (one entry, sizes in the local header).
TEST(ZipArchive, SevenZipArchivesReadBack) {
  if (!Have7z()) GTEST_SKIP() << "7z is not installed (Debian package p7zip-full)";
  zemo::test::CTempDir dir;
  const Bytes data = Pattern(150000, 10);
  const std::string sIn = dir.File("entry.bin");
  std::ofstream(sIn, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), data.size());
  struct Row {
    const char* pszName;
    const char* pszSwitches;
  };
  const Row rows[] = {{"stored", "-mm=Copy"},
                      {"deflate", "-mm=Deflate"},
                      {"deflate+zipcrypto", "-mm=Deflate -mem=ZipCrypto -p'Pass word'"},
                      {"stored+aes", "-mm=Copy -mem=AES256 -p'Pass word'"},
                      {"deflate+aes", "-mm=Deflate -mem=AES256 -p'Pass word'"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.pszName);
    const std::string sArc = dir.File(std::string(r.pszName) + ".zip");
    const std::string sCmd = std::string("cd '") + dir.Path() + "' && 7z a -tzip " + r.pszSwitches +
                             " '" + sArc + "' entry.bin >/dev/null 2>&1";
    ASSERT_EQ(std::system(sCmd.c_str()), 0) << sCmd;
    std::ifstream in(sArc, std::ios::binary);
    const Bytes arc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Bytes back;
    std::string sWhy;
    ASSERT_TRUE(Read(arc, "Pass word", back, sWhy)) << sWhy;
    EXPECT_EQ(back, data);
  }
}

}  // namespace
