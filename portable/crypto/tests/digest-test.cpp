// digest-test.cpp: the digests, CRC-32, the incremental digest and the
// big-endian readers.
//
// The expected values were computed with outside tools (md5sum, sha1sum,
// sha256sum, `openssl dgst -md4`, Python's zlib.crc32 and base64 module)
// over the same bytes; the tests hold them as constants.
#include "portable/crypto/tav-digest.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-encode.h"
#include "testsupport/assert-capture.h"

namespace {

// Builds the 256 byte values in ascending order. Appending a char to std::string keeps the NUL at
// index 0 as data, so the length is 256, and the values from 128 up are the ones a signed char
// would make negative.
std::string AllBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}

// One input with its expected text from each algorithm. The input is a std::string, not a char
// pointer, because its length has to survive a NUL: the "NUL inside" row is 3 bytes long, where
// strlen would give 1. The url-safe column is the standard Base64 text with "-" and "_" for "+"
// and "/" and without the "=".
struct DigestCase {
  const char* pszLabel;
  std::string sInput;
  const char* pszMd5;
  const char* pszMd4;
  const char* pszSha1;
  const char* pszSha256;
  uint32_t nCrc32;
  const char* pszMd5Base64;
  const char* pszSha256Base64;
  const char* pszSha256Base64Url;
};

// Inputs with NUL and high bytes catch digests that stop at a NUL or sign-
// extend bytes; the million a's catch a length cut to 16 bits or a buffer.
const DigestCase kDigestCases[] = {
    {"empty", "", "d41d8cd98f00b204e9800998ecf8427e", "31d6cfe0d16ae931b73c59d7e0c089c0",
     "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", 0x00000000,
     "1B2M2Y8AsgTpgAmY7PhCfg==", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=",
     "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU"},
    {"a", "a", "0cc175b9c0f1b6a831c399e269772661", "bde52cb31de33e46245e05fbdbd6fb24",
     "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8",
     "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb", 0xe8b7be43,
     "DMF1ucDxtqgxw5niaXcmYQ==", "ypeBEsobvcr6wjGzmiPcTaeG7/gUfE5yuYB3ha/uSLs=",
     "ypeBEsobvcr6wjGzmiPcTaeG7_gUfE5yuYB3ha_uSLs"},
    {"abc", "abc", "900150983cd24fb0d6963f7d28e17f72", "a448017aaf21d8525fc10ae87aa6729d",
     "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", 0x352441c2,
     "kAFQmDzST7DWlj99KOF/cg==", "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=",
     "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0"},
    {"check digits", "123456789", "25f9e794323b453885f5181f1b624d0b",
     "2ae523785d0caf4d2fb557c12016185c", "f7c3bc1d808e04732adf679965ccc34ca7ae3441",
     "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225", 0xcbf43926,
     "JfnnlDI7RTiF9RgfG2JNCw==", "FeKw08M4keuw8e9gnsQZQgwg4yDOlMZfvIwzEkSOsiU=",
     "FeKw08M4keuw8e9gnsQZQgwg4yDOlMZfvIwzEkSOsiU"},
    {"message digest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0",
     "d9130a8164549fe818874806e1c7014b", "c12252ceda8be8994d5fa0290a47231c1d16aae3",
     "f7846f55cf23e14eebeab5b4e1550cad5b509e3348fbc4efa3a1413d393cb650", 0x20159d7f,
     "+WtpfXy3k41SWi8xqvFh0A==", "94RvVc8j4U7r6rW04VUMrVtQnjNI+8Tvo6FBPTk8tlA=",
     "94RvVc8j4U7r6rW04VUMrVtQnjNI-8Tvo6FBPTk8tlA"},
    {"fox", "The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6",
     "1bee69a46ba811185c194762abaeae90", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12",
     "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592", 0x414fa339,
     "nhB9nTcrtoJr2B01QqQZ1g==", "16j7swfXgJRpypq8sAguT41WUeRtPNt2LQLQvzfJ5ZI=",
     "16j7swfXgJRpypq8sAguT41WUeRtPNt2LQLQvzfJ5ZI"},
    {"NUL inside", std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b",
     "a52ae77eebdaf052b969448174a2626c", "4a3dec2d1f8245280855c42db0ee4239f917fdb8",
     "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138", 0x15e87871,
     "cDUPYCe843E/a3ZHMIQwmw==", "WbJxrhu8sdMdQZKYF/Sxb7Q5608xUgta0dXOmJIKcTg=",
     "WbJxrhu8sdMdQZKYF_Sxb7Q5608xUgta0dXOmJIKcTg"},
    {"all bytes", AllBytes(), "e2c865db4162bed963bfaa9ef6ac18f0",
     "298a05bc506e1ecd5a47fd41f874f1d2", "4916d6bdb7f78e6803698cab32d1586ea457dfc8",
     "40aff2e9d2d8922e47afd4648e6967497158785fbd1da870e7110266bf944880", 0x29058c73,
     "4shl20Fivtljv6qe9qwY8A==", "QK/y6dLYki5Hr9RkjmlnSXFYeF+9Hahw5xECZr+USIA=",
     "QK_y6dLYki5Hr9RkjmlnSXFYeF-9Hahw5xECZr-USIA"},
    {"million a", std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21",
     "bbce80cc6bb65e5c6745e30d4eeca9a4", "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0", 0xdc25bfbc,
     "dwfWrk4CfHDuoqk1wilvIQ==", "zcduXJkU+5KBocfihNc+Z/GAmkiklyAOBG05zMcRLNA=",
     "zcduXJkU-5KBocfihNc-Z_GAmkiklyAOBG05zMcRLNA"},
};

// Passes the length explicitly, so a NUL inside the input is copied as data and does not end the
// string.
TAV::CStringT<char> Str(const std::string& s) {
  return TAV::CStringT<char>(s.data(), static_cast<int>(s.size()));
}

// EXPECT_STREQ compares case and the expected digests are in lower case, so the true passed here
// has to select lower-case digits.
TAV::CStringT<char> Hex(const unsigned char* p, int n) { return TavByteArrayToHexStrA(p, n, true); }

// Sends each input through every one-shot form of each algorithm: pointer with length, string
// object, binary, hex and Base64. When one form alone fails, its wrapper is at fault; when all
// forms of an algorithm fail together, look at the algorithm.
TEST(Digest, OneShotFormsMatchOutsideTools) {
  for (const DigestCase& c : kDigestCases) {
    SCOPED_TRACE(c.pszLabel);
    const void* p = c.sInput.data();
    unsigned n = static_cast<unsigned>(c.sInput.size());
    TAV::CStringT<char> str = Str(c.sInput), sErr;

    EXPECT_STREQ(QzMd5HashAsHexStr2(p, n), c.pszMd5);
    EXPECT_STREQ(QzMd5HashAsHexStr(str), c.pszMd5);
    // This form takes a signed length, hence the cast. That is also why a negative length can
    // reach it, which the null-pointer test below tries.
    EXPECT_STREQ(GfGetMD5Hash(p, static_cast<int>(n)), c.pszMd5);
    unsigned char md5[16];
    // ASSERT, not EXPECT: on failure the digest functions leave the buffer alone, so the next line
    // would print uninitialised bytes.
    ASSERT_TRUE(QzMd5HashAsBin(p, n, md5, sErr));
    EXPECT_STREQ(Hex(md5, 16), c.pszMd5);
    EXPECT_STREQ(QzMd5HashAsBase64(str), c.pszMd5Base64);

    unsigned char md4[16];
    ASSERT_TRUE(TavMd4HashAsBin(p, n, md4, sErr)) << sErr.GetRawString();
    EXPECT_STREQ(Hex(md4, 16), c.pszMd4);

    unsigned char sha1[20];
    TavSha1HashAsBin(p, n, sha1);
    EXPECT_STREQ(Hex(sha1, 20), c.pszSha1);
    EXPECT_STREQ(TavSha1HashAsHexStr(p, n), c.pszSha1);

    unsigned char sha256[32];
    QzSha256HashAsBin(p, n, sha256);
    EXPECT_STREQ(Hex(sha256, 32), c.pszSha256);
    EXPECT_STREQ(QzSha256HashAsHexStr(p, n), c.pszSha256);
    // The flag selects the alphabet and the padding together. For "a" the standard text ends in
    // "3ha/uSLs=" and the url-safe one in "3ha_uSLs".
    EXPECT_STREQ(TavSha256HashAsBase64Str(p, n, false), c.pszSha256Base64);
    EXPECT_STREQ(TavSha256HashAsBase64Str(str, false), c.pszSha256Base64);
    EXPECT_STREQ(TavSha256HashAsBase64Str(str, true), c.pszSha256Base64Url);

    // The form without a start value is an ordinary CRC-32 from 0. The row "123456789" gives
    // 0xcbf43926, the well-known check value of this CRC.
    EXPECT_EQ(TavCrc32(p, n), c.nCrc32);
  }
}

// A null pointer is accepted as input only when the length is zero, and then gives the ordinary
// digest of no bytes. With any other length it is an error, and each form reports that in its own
// way: an empty string, 0, or false with a message.
TEST(Digest, NullPointerIsTheEmptyInputOnlyWithLengthZero) {
  TAV::CStringT<char> sErr;
  unsigned char digest[32];
  EXPECT_STREQ(QzMd5HashAsHexStr2(nullptr, 0), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_STREQ(TavSha1HashAsHexStr(nullptr, 0), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  ASSERT_TRUE(TavMd4HashAsBin(nullptr, 0, digest, sErr));
  EXPECT_STREQ(Hex(digest, 16), "31d6cfe0d16ae931b73c59d7e0c089c0");

  // The text forms return an empty string on bad arguments. A real digest text is never empty, so
  // a caller can tell this failure from the digest of empty input, which is "d41d8cd9..." for MD5.
  EXPECT_TRUE(QzMd5HashAsHexStr2(nullptr, 5).IsEmpty());
  // The pointer is good here and only the length is bad: a negative count must be refused and not
  // converted to a huge unsigned one.
  EXPECT_TRUE(GfGetMD5Hash("abc", -1).IsEmpty());
  EXPECT_TRUE(TavSha1HashAsHexStr(nullptr, 5).IsEmpty());
  EXPECT_TRUE(QzSha256HashAsHexStr(nullptr, 5).IsEmpty());
  EXPECT_TRUE(TavSha256HashAsBase64Str(nullptr, 5, false).IsEmpty());
  // The CRC form has no separate error result. 0 is also the CRC-32 of no bytes, so the return
  // value alone does not tell the two cases apart.
  EXPECT_EQ(TavCrc32(nullptr, 5), 0u);

  // The fill pattern makes a write visible. The loop at the end checks all 32 bytes, so it also
  // notices a write behind the 16 bytes that MD5 and MD4 use.
  memset(digest, 0xAB, sizeof digest);
  EXPECT_FALSE(QzMd5HashAsBin(nullptr, 5, digest, sErr));
  EXPECT_STREQ(sErr, "cannot compute hash");
  EXPECT_FALSE(TavMd4HashAsBin(nullptr, 5, digest, sErr));
  EXPECT_STREQ(sErr, "cannot compute MD4");
  for (unsigned char b : digest) ASSERT_EQ(b, 0xAB) << "a failed digest wrote its buffer";
}

// The SHA-1 and SHA-256 binary forms return nothing, so a null pointer with a length can only be
// reported by an assertion. The capture must exist before the calls, since it collects the reports
// that are compared below: one per call, with the literal text "false" and level 1. The output
// buffer stays as it was.
TEST(Digest, FatalAssertionWhenTheBinaryDigestCannotBeComputed) {
  zemo::test::CAssertCapture capture;
  unsigned char digest[32];
  memset(digest, 0xAB, sizeof digest);
  TavSha1HashAsBin(nullptr, 5, digest);
  QzSha256HashAsBin(nullptr, 5, digest);
  EXPECT_EQ(capture.Exprs(), (std::vector<std::string>{"false", "false"}));
  EXPECT_EQ(capture.Levels(), (std::vector<int>{1, 1}));
  for (unsigned char b : digest) ASSERT_EQ(b, 0xAB);
}

// The digest is laid over the GUID record byte for byte, with no reordering. The text form then
// prints the first three fields as numbers, so on a little-endian machine their bytes appear
// reversed: 90 01 50 98 becomes 98500190 and 3c d2 becomes D23C. The last eight bytes are printed
// in memory order.
TEST(Digest, Md5GuidHoldsTheDigestBytesInMemoryOrder) {
  TAV::CStringT<char> sErr;
  unsigned char md5[16];
  TavPortGUID guid{};
  ASSERT_TRUE(QzMd5HashAsBin("abc", 3, md5, sErr));
  ASSERT_TRUE(QzMd5HashAsGuid("abc", 3, guid, sErr));
  EXPECT_EQ(memcmp(&guid, md5, 16), 0);
  // md5("abc") = 90 01 50 98 3c d2 4f b0 d6 96 3f 7d 28 e1 7f 72
  EXPECT_STREQ(TavGuidToStrA(guid), "{98500190-D23C-B04F-D696-3F7D28E17F72}");
}

// ---------------------------------------------------------------------------
// TavMessageDigest

struct IncrementalCase {
  const char* pszName;
  const char* pszDigest;  // of kDigestCases' "fox" input
};

// Each algorithm appears in two spellings, because Initialize must accept its name in either case.
// All rows digest the same sentence, so two rows of one algorithm share one expected value.
const IncrementalCase kIncrementalCases[] = {
    {"md5", "9e107d9d372bb6826bd81d3542a419d6"},
    {"Md5", "9e107d9d372bb6826bd81d3542a419d6"},
    {"sha1", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
    {"SHA1", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
    {"sha256", "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
    {"SHA256", "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
};

// A digest may not depend on how the input was cut up. The sentence has 43 characters, so the
// chunk sizes give 43 single bytes, then six chunks of 7 with 1 byte left over, then one whole
// piece.
TEST(MessageDigest, ChunkedFeedingGivesTheOneShotDigest) {
  const std::string sFox = "The quick brown fox jumps over the lazy dog";
  for (const IncrementalCase& c : kIncrementalCases) {
    for (size_t nChunk : {size_t{1}, size_t{7}, sFox.size()}) {
      SCOPED_TRACE(std::string(c.pszName) + " chunk " + std::to_string(nChunk));
      TavMessageDigest md;
      TavTermErr err;
      TAV::CStringT<char> sErr;
      // A first run over other bytes shows that Initialize discards them.
      ASSERT_TRUE(md.Initialize("sha1", err, sErr));
      ASSERT_TRUE(md.Update("junk", 4, err, sErr));
      // Initialize is called again with neither Final nor Free in between. That is allowed, and it
      // also switches the algorithm, from sha1 to the one named by the row.
      ASSERT_TRUE(md.Initialize(c.pszName, err, sErr)) << sErr.GetRawString();
      EXPECT_TRUE(md.IsInitialized());
      for (size_t i = 0; i < sFox.size(); i += nChunk) {
        // Cuts the last chunk to what is left. With chunks of 7 the last step starts at 42 and
        // feeds min(7, 1) = 1 byte.
        size_t n = std::min(nChunk, sFox.size() - i);
        ASSERT_TRUE(md.Update(sFox.data() + i, n, err, sErr));
      }
      // A count of zero with a real pointer is accepted and changes nothing. A null pointer with
      // the same count is refused, as NullBufferIsRefusedWhateverTheCount shows.
      ASSERT_TRUE(md.Update("", 0, err, sErr));
      TAV::CTavArray<unsigned char> arr;
      ASSERT_TRUE(md.Final(arr, err, sErr));
      // The hex text is made from the array's own size, so a Final that left the array too long or
      // too short fails here too.
      EXPECT_STREQ(Hex(arr.GetData(), arr.GetSize()), c.pszDigest);
    }
  }
}

// The buffer form of Final checks its arguments before it finishes the digest. A caller can
// therefore pass a short buffer, read the needed size from nSize and call again without feeding
// the data a second time.
TEST(MessageDigest, FinalIntoBufferReportsTheSizeAndChecksTheRoom) {
  TavMessageDigest md;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  ASSERT_TRUE(md.Initialize("sha1", err, sErr));
  ASSERT_TRUE(md.Update("abc", 3, err, sErr));

  unsigned char buf[32];
  memset(buf, 0xAB, sizeof buf);
  int nSize = -1;
  // SHA-1 needs 20 bytes and 16 are offered. The call fails without writing, yet sets nSize to 20,
  // the size to allocate.
  EXPECT_FALSE(md.Final(buf, 16, nSize, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_STREQ(sErr, "digest buffer too small (16 < 20)");
  EXPECT_EQ(nSize, 20);
  EXPECT_EQ(buf[0], 0xAB);

  nSize = -1;
  // With a null buffer the reported size is 0, not 20, so nSize is useful for a retry only after
  // the "too small" error.
  EXPECT_FALSE(md.Final(nullptr, 32, nSize, err, sErr));
  EXPECT_STREQ(sErr, "null digest buffer");
  EXPECT_EQ(nSize, 0);

  // The refused calls left the digest running.
  ASSERT_TRUE(md.Final(buf, 32, nSize, err, sErr));
  EXPECT_EQ(nSize, 20);
  EXPECT_STREQ(Hex(buf, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

enum class Step { kNone, kInitSha1, kInitSha1AndFinal, kInitBadName };

// The error texts double as the expected outcome: a null pointer means that the call succeeds, any
// text means that it returns false with exactly that message.
struct MisuseCase {
  const char* pszLabel;
  Step eBefore;
  const char* pszUpdateErr;  // Update("x", 1); null: succeeds
  const char* pszFinalErr;   // Final(array); null: succeeds
};

// Every refused step leaves its error; a finished digest is not fed on.
const MisuseCase kMisuseCases[] = {
    {"never initialised", Step::kNone, "digest context was not initialized",
     "digest context was not initialized"},
    {"after a bad name", Step::kInitBadName, "digest context was not initialized",
     "digest context was not initialized"},
    {"after Final", Step::kInitSha1AndFinal, "digest context was not initialized",
     "digest context was not initialized"},
    {"running", Step::kInitSha1, nullptr, nullptr},
};

// Brings a fresh object into the state of the row, then tries Update and Final. Only a digest that
// was initialised and not yet finished accepts either; a rejected name and a completed Final both
// leave the object as if it had never been initialised.
TEST(MessageDigest, RefusesToFeedOrFinishWhenNotReady) {
  for (const MisuseCase& c : kMisuseCases) {
    SCOPED_TRACE(c.pszLabel);
    TavMessageDigest md;
    TavTermErr err;
    TAV::CStringT<char> sErr;
    TAV::CTavArray<unsigned char> arr;
    if (c.eBefore != Step::kNone) {
      bool bBad = c.eBefore == Step::kInitBadName;
      // The name with a hyphen is not known, although "sha256" is. Names are matched as a whole
      // apart from their case.
      EXPECT_EQ(md.Initialize(bBad ? "sha-256" : "sha1", err, sErr), !bBad);
      if (bBad) {
        EXPECT_STREQ(sErr, "unknown digest sha-256");
      }
      if (c.eBefore == Step::kInitSha1AndFinal) {
        ASSERT_TRUE(md.Final(arr, err, sErr));
      }
    }
    EXPECT_EQ(md.IsInitialized(), c.pszUpdateErr == nullptr);
    // Cleared because the failed Initialize may already have set err. The TavTErr_Failure checked
    // below then has to come from Update.
    err = TavTErr_None;
    EXPECT_EQ(md.Update("x", 1, err, sErr), c.pszUpdateErr == nullptr);
    if (c.pszUpdateErr != nullptr) {
      EXPECT_EQ(err, TavTErr_Failure);
      EXPECT_STREQ(sErr, c.pszUpdateErr);
    }
    EXPECT_EQ(md.Final(arr, err, sErr), c.pszFinalErr == nullptr);
    if (c.pszFinalErr != nullptr) {
      EXPECT_STREQ(sErr, c.pszFinalErr);
    }
  }
}

// The incremental digest is stricter than the one-shot forms, where null with length zero counts
// as empty input. The refusal does not end the digest: it stays initialised until Free is called.
TEST(MessageDigest, NullBufferIsRefusedWhateverTheCount) {
  TavMessageDigest md;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  ASSERT_TRUE(md.Initialize("md5", err, sErr));
  EXPECT_FALSE(md.Update(nullptr, 0, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_STREQ(sErr, "null buffer");
  EXPECT_TRUE(md.IsInitialized());
  md.Free();
  EXPECT_FALSE(md.IsInitialized());
}

// ---------------------------------------------------------------------------
// Big-endian readers

TEST(PeekNumBE, ReadsTheLastBytesBigEndian) {
  const unsigned char k6[] = {1, 2, 3, 4, 5, 6};
  const unsigned char k2[] = {1, 2};
  struct {
    const char* pszLabel;
    const unsigned char* p;
    size_t n;
    unsigned int nU32;
    unsigned short nU16;
  } const cases[] = {
      {"six bytes", k6, 6, 0x03040506u, 0x0506},
      {"two bytes", k2, 2, 258u, 258},
      {"one byte", k6, 1, 1u, 1},
      {"no bytes", k6, 0, 0u, 0},
      {"null", nullptr, 4, 0u, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // The reader takes the last sizeof(T) bytes and pads a short input with zeros at the high end.
    // From 1..6 a 4-byte type reads 3, 4, 5, 6 as 0x03040506 and a 2-byte type reads 0x0506; from
    // {1, 2} both get 1 * 256 + 2 = 258. Null gives 0 whatever the length says.
    EXPECT_EQ(tav_peek_num_BE<unsigned int>(c.p, c.n), c.nU32);
    EXPECT_EQ(tav_peek_num_BE<unsigned short>(c.p, c.n), c.nU16);
  }
}

}  // namespace

// The folded CRC-32 must agree with zlib's table method for every length
// (below, at and above each 16- and 64-byte step), every misalignment and
// a continued check.
TEST(Digest, Crc32AgreesWithZlibForEveryLengthAlignmentAndStart) {
  // The spare 64 bytes leave room for the start offsets. The fixed seed makes every run use the
  // same data.
  std::vector<unsigned char> data(4096 + 64);
  uint32_t nSeed = 12345;
  for (auto& b : data) {
    nSeed = nSeed * 1103515245 + 12345;
    // Takes bits 16 to 23 of the generator, because the low bits of a generator modulo a power of
    // two repeat after very few steps.
    b = static_cast<unsigned char>(nSeed >> 16);
  }
  // 0 starts a fresh checksum, and 0xCBF43926, the CRC-32 of "123456789", stands for one being
  // continued. All ones is the other extreme of the start value.
  const uint32_t starts[] = {0u, 0xCBF43926u, 0xFFFFFFFFu};
  for (uint32_t nStart : starts) {
    // The offsets are 0, 3, 6, 9, 12 and 15. With three start values and 301 lengths this makes
    // 5418 comparisons, and ASSERT stops at the first mismatch with its start, offset and length.
    for (size_t nOff = 0; nOff < 17; nOff += 3) {
      for (size_t n = 0; n <= 300; n++) {
        const unsigned char* p = data.data() + nOff;
        ASSERT_EQ(TavCrc32(nStart, p, n), static_cast<uint32_t>(crc32_z(nStart, p, n)))
            << "start " << nStart << " offset " << nOff << " length " << n;
      }
    }
  }
  EXPECT_EQ(TavCrc32(data.data(), 4096), static_cast<uint32_t>(crc32_z(0, data.data(), 4096)));
  // In a run of zeros only the start value and the length shape the result, so a wrong length or a
  // lost initial inversion shows up directly over this 1 MiB.
  std::vector<unsigned char> zeros(1 << 20, 0);
  EXPECT_EQ(TavCrc32(zeros.data(), zeros.size()),
            static_cast<uint32_t>(crc32_z(0, zeros.data(), zeros.size())));
}
