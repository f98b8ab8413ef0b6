// Tests of the digest-checked stream: its stored form checked block by
// block by Python's hashlib, streams written by Python read back, damage
// and the block sizes.

#include "portable/crypto/tav-checked-stream.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/child-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CChild;
using zemo::test::CTempDir;

// Both helpers pass the length along, because stored streams hold zero bytes that would end a C
// string early.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.data(), static_cast<int>(s.size())); }

// "check FILE": prints the payload's block lengths after verifying every
// digest, and writes the payload to FILE.out. "write FILE ALG BLOCK":
// writes FILE's bytes as a checked stream to FILE.out.
const char kPython[] = R"PY(
import hashlib, sys, zlib
def digest(a, data):
    if a == 0: return zlib.crc32(data).to_bytes(4, "little")
    return hashlib.new(["", "md5", "sha1", "sha256"][a], data).digest()
cmd, path = sys.argv[1], sys.argv[2]
data = open(path, "rb").read()
if cmd == "check":
    a, pos, out, lens = data[0], 1, b"", []
    d = len(digest(a, b""))
    while True:
        n = int.from_bytes(data[pos:pos + 4], "little"); pos += 4
        if n == 0:
            # a last block that was empty still carries its digest
            if pos < len(data): assert data[pos:] == digest(a, b"") + bytes(4), "empty last block"
            pos = len(data)
            break
        stored = data[pos:pos + d]; pos += d
        block = data[pos:pos + n]; pos += n
        assert stored == digest(a, block), "digest of block %d" % len(lens)
        out += block; lens.append(n)
    assert pos == len(data), "bytes after the end"
    open(path + ".out", "wb").write(out)
    print(",".join(map(str, lens)))
else:
    a, size = int(sys.argv[3]), int(sys.argv[4])
    out = bytes([a])
    full = len(data) // size * size
    for i in range(0, full + 1, size):
        block = data[i:i + size]
        out += len(block).to_bytes(4, "little") + digest(a, block) + block
    out += bytes(4)
    open(path + ".out", "wb").write(out)
)PY";

// Returns the stored form of sData: one algorithm byte, then for each block a 4-byte little-endian
// length, the digest and the data, and at the end a zero length. A block size of 0 selects the
// default, which the first case below shows to be 8192.
std::string Write(const std::string& sData, EnStreamIntegrityCheck eAlg, uint32_t nBlock) {
  CStr sOut;
  // Locals are destroyed in reverse order, so the checked stream goes before the inner one it
  // writes to, and both go before sOut.
  TAV::CTavAutoPtr<TavStream> pInner, pChecked;
  TavTermErr err;
  CStr sErr;
  TavOpenStrWrite(sOut, pInner);
  EXPECT_TRUE(TavOpenCheckedStreamWrite(pInner, eAlg, nBlock, pChecked, err, sErr)) << S(sErr);
  EXPECT_TRUE(pChecked->PutStr(C(sData), err, sErr));
  // Close has to come before sOut is read, since the last, partly filled block and the terminator
  // cannot be written until the data is known to be over.
  EXPECT_TRUE(pChecked->Close(err, sErr)) << S(sErr);
  return S(sOut);
}

struct CRead {
  std::string sData;
  TavErrType eKind;
  std::string sMsg;
};

// Reads until the stream refuses a byte. A good end and damage both arrive as a false return, so
// the caller must look at eKind to tell them apart. If opening fails, sData stays empty and the
// same two fields hold the reason.
CRead Read(const std::string& sStored) {
  CStr sIn = C(sStored);
  TAV::CTavAutoPtr<TavStream> pInner, pChecked;
  TavTermErr err;
  CStr sErr;
  TavOpenStrRead(sIn, pInner);
  CRead r;
  if (TavOpenCheckedStreamRead(pInner, pChecked, err, sErr)) {
    unsigned char ch;
    while (pChecked->GetChar(ch, err, sErr)) r.sData += static_cast<char>(ch);
  }
  r.eKind = err.m_eErr;
  r.sMsg = S(sErr);
  return r;
}

class CheckedStreamOracle : public ::testing::Test {
 protected:
  void SetUp() override { m_dir.Write("oracle.py", kPython); }
  // Stores sIn as the script's input, runs one command on it and returns what the script printed;
  // sOutFile receives the bytes it wrote.
  std::string Python(const std::vector<std::string>& args, const std::string& sIn,
                     std::string& sOutFile) {
    m_dir.Write("in", sIn);
    std::vector<std::string> argv = {"/usr/bin/python3", m_dir.File("oracle.py"), args[0],
                                     m_dir.File("in")};
    // The script expects the path right after the command and the other arguments behind it, so
    // {"write", "1", "1000"} becomes: write, path, 1, 1000.
    argv.insert(argv.end(), args.begin() + 1, args.end());
    CChild child;
    EXPECT_TRUE(child.Start(argv));
    // A failed assert in the script ends it with a nonzero code, and its output then appears in
    // the test's message.
    EXPECT_EQ(0, child.Wait(60)) << child.Out();
    sOutFile = m_dir.Read("in.out");
    return child.Out();
  }
  CTempDir m_dir;
};

TEST_F(CheckedStreamOracle, EveryAlgorithmBothWays) {
  std::string sData;
  // The bytes vary, so swapped or repeated blocks would show. The largest product, 19999 * 7919 =
  // 158372081, fits an int.
  for (int i = 0; i < 20000; i++) sData += static_cast<char>((i * 7919) >> 3);
  struct {
    const char* pszLabel;
    EnStreamIntegrityCheck eAlg;
    uint32_t nBlock;
    // The lengths as the script prints them, with its newline: 20000 = 8192 + 8192 + 3616. Null
    // skips the comparison. With 1000-byte blocks the data fills 20 blocks exactly, so an empty
    // block with its own digest follows, which the script checks but does not list.
    const char* pszLengths;
  } const cases[] = {
      {"none (CRC-32), default blocks", TavStreamCheck_None, 0, "8192,8192,3616\n"},
      {"MD5, 1000-byte blocks", TavStreamCheck_Md5, 1000, nullptr},
      {"SHA-1", TavStreamCheck_Sha1, 8192, "8192,8192,3616\n"},
      {"SHA-256, one block", TavStreamCheck_Sha256, 65536, "20000\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    std::string sStored = Write(sData, c.eAlg, c.nBlock), sPayload;
    std::string sLengths = Python({"check"}, sStored, sPayload);
    if (c.pszLengths) {
      EXPECT_EQ(c.pszLengths, sLengths);
    }
    EXPECT_TRUE(sPayload == sData);

    std::string sTheirs;
    // The enum value goes to the script as a number that picks the digest there, so the values are
    // part of the stored format. Python has no default block size, hence the 8192 in place of 0.
    Python({"write", std::to_string(c.eAlg), std::to_string(c.nBlock ? c.nBlock : 8192)}, sData,
           sTheirs);
    EXPECT_TRUE(sStored == sTheirs) << "the same bytes";
    CRead r = Read(sTheirs);
    EXPECT_TRUE(r.sData == sData);
    // The end of good data is reported as an error of this kind, not as success.
    EXPECT_EQ(TavTErr_EndOfData, r.eKind) << r.sMsg;
  }
}

TEST(CheckedStream, EdgesAndDamage) {
  std::string sEmpty = Write("", TavStreamCheck_Sha256, 0);
  // 1 + 4 + 32 + 4 = 41 bytes: even an empty payload has one block with a digest.
  EXPECT_EQ(41u, sEmpty.size()) << "algorithm, zero length, digest of nothing, terminator";
  EXPECT_EQ(1u + 4 + 32 + 8192 + 4 + 32 + 4,
            Write(std::string(8192, 'a'), TavStreamCheck_Sha256, 0).size())
      << "a full block, then an empty block";
  const std::string sData(10000, 'd');
  std::string sStored = Write(sData, TavStreamCheck_Md5, 4096);
  std::string sSecondBlockChanged = sStored;
  // Skips the algorithm byte, the whole first block and the second block's length and digest,
  // which gives index 4142, the sixth data byte of the second block. The first 4096 bytes must
  // still be delivered.
  sSecondBlockChanged[1 + (4 + 16 + 4096) + 4 + 16 + 5] ^= 1;
  std::string sHugeLength = sStored;
  // Bytes 1 to 4 are the first block's length, now 0xF0F0F0F0, far more than the input holds.
  sHugeLength[1] = sHugeLength[2] = sHugeLength[3] = sHugeLength[4] = '\xF0';
  // Drops just the zero length at the end. All 10000 bytes are intact and returned, yet the
  // missing terminator must still be reported.
  std::string sNoTerminator = sStored.substr(0, sStored.size() - 4);
  struct {
    const char* pszLabel;
    std::string sStored;
    size_t nBytes;  // payload bytes returned before the failure
    TavErrType eKind;
    std::string sMsg;
  } const cases[] = {
      {"empty", sEmpty, 0, TavTErr_EndOfData, "Unexpected EOF in GetChar"},
      {"second block changed", sSecondBlockChanged, 4096, TavTErr_Failure, "Corrupted data"},
      {"a length of almost 4 GiB", sHugeLength, 0, TavTErr_Failure, "Truncated data"},
      {"cut inside a block", sStored.substr(0, 3000), 0, TavTErr_Failure, "Truncated data"},
      {"cut between blocks", sNoTerminator, 10000, TavTErr_Failure, "Truncated data"},
      {"algorithm 4", "\x04" + sStored.substr(1), 0, TavTErr_Failure, "Wrong file format"},
      {"nothing at all", "", 0, TavTErr_Failure, "Truncated data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CRead r = Read(c.sStored);
    // The count shows that no byte of a bad block gets out: a cut at 3000 lies inside the first
    // block, so nothing at all is returned.
    EXPECT_EQ(c.nBytes, r.sData.size());
    EXPECT_EQ(c.eKind, r.eKind);
    EXPECT_EQ(c.sMsg, r.sMsg);
  }
}

}  // namespace
