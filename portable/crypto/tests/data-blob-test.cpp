// data-blob-test.cpp: the data encryption blob: its layouts, round trips of
// both versions and the text form, every refusal of damaged, cut or
// out-of-bounds blobs, the wrong password told apart from damage, the
// writers' preconditions, base-128 numbers and the parameters of the
// password string encryption. Check sums of hand-made blobs come from
// zlib's own crc32, not from the code under test.
#include "portable/crypto/tav-data-blob.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-password.h"
#include "testsupport/assert-capture.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CAssertCapture;

// The length is passed along because blobs hold zero bytes: a copy by C string rules would end a
// version 1 blob after its first byte.
std::string Str(const CStr& s) { return std::string(s, static_cast<size_t>(s.GetLength())); }
// The way back, again by explicit length, so that salts and data with zero bytes arrive whole.
CStr Bytes(const std::string& s) { return CStr(s.data(), static_cast<int>(s.size())); }

// Non-trivial data of n bytes.
std::string Data(size_t n) {
  // 131 is odd, so the product alone would repeat after 256 bytes; the XOR with i >> 3 breaks
  // that. Byte 0 is 7, while byte 256 is 7 ^ 32 = 39. Blocks swapped or read twice therefore show
  // up in a comparison.
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 131 + 7) ^ (i >> 3));
  return s;
}

// Replaces the last 4 bytes with zlib's CRC-32 of the bytes before them.
std::string Recheck(std::string blob) {
  // Needs a blob of at least 4 bytes, since the subtraction is unsigned and would wrap below that.
  // WithCheck meets this by appending four zero bytes, which are then overwritten here.
  const size_t nBody = blob.size() - 4;
  uLong c = crc32(0L, reinterpret_cast<const Bytef*>(blob.data()), static_cast<uInt>(nBody));
  // Lowest byte first: a CRC of 0x11223344 is stored as 44 33 22 11.
  for (int i = 0; i < 4; i++) blob[nBody + i] = static_cast<char>((c >> (8 * i)) & 0xFF);
  return blob;
}
// A body with its check appended.
std::string WithCheck(const std::string& body) { return Recheck(body + std::string(4, '\0')); }

// The results of one TavDecryptData call, copied into plain strings so that a test can compare
// them in any order. bWrong is the reader's flag for a wrong password, kept apart from bOk because
// a damaged blob also fails but must leave the flag false.
struct CReadResult {
  bool bOk;
  bool bWrong;
  TavTermErr err;
  std::string sErr;
  std::string sPlain;
};

// bPBKDF2 has to be supplied for a version 1 blob made that way, as its header does not record the
// derivation. Version 2 blobs are read here with the default false.
CReadResult ReadBlob(const std::string& blob, const char* pszPassword, bool bPBKDF2 = false) {
  // The empty braces set both flags to false, so a test that expects bWrong to be true relies on
  // the reader having set it.
  CReadResult r{};
  r.err = TavTErr_None;
  CStr sErr, sOut;
  r.bOk =
      TavDecryptData(blob.data(), blob.size(), pszPassword, bPBKDF2, r.bWrong, sOut, r.err, sErr);
  r.sErr = Str(sErr);
  r.sPlain = Str(sOut);
  return r;
}

// One value for each combination of writer, key derivation and salt source that the tests go
// through.
enum class Kind { V1BytesToKey, V1Pbkdf2, V1RandomSalt, V2GivenSalt, V2RandomSalt };

// Makes a blob of the given kind, with the iteration count and padding fixed per kind. The two
// flags after the password are fixed salt and PBKDF2, followed by iterations and padding. For
// version 2, an empty salt argument asks for a random one. A writer that refuses leaves an empty
// string, which callers can test for.
std::string Encrypt(Kind kind, const std::string& data, const char* pszPassword) {
  CStr sOut;
  switch (kind) {
    case Kind::V1BytesToKey:
      TavEncryptData(data.data(), data.size(), pszPassword, true, false, 10, 64, sOut);
      break;
    case Kind::V1Pbkdf2:
      TavEncryptData(data.data(), data.size(), pszPassword, true, true, 10, 16, sOut);
      break;
    case Kind::V1RandomSalt:
      TavEncryptData(data.data(), data.size(), pszPassword, false, false, 20, 16, sOut);
      break;
    case Kind::V2GivenSalt:
      TavEncryptDataV2(data.data(), data.size(), pszPassword, "given-salt", 3, sOut);
      break;
    case Kind::V2RandomSalt:
      TavEncryptDataV2(data.data(), data.size(), pszPassword, CStr(), 2, sOut);
      break;
  }
  return Str(sOut);
}

// True for the one kind whose reader must be told about PBKDF2. The version 2 kinds answer false
// as well, because their tests read them without the flag.
bool IsPbkdf2(Kind kind) { return kind == Kind::V1Pbkdf2; }

// The loops over all kinds run through this table, so a new Kind needs a row here besides its case
// in Encrypt. IsPbkdf2 must know it too if its reader needs the flag.
const struct {
  const char* label;
  Kind kind;
} kKinds[] = {
    {"v1 bytes-to-key", Kind::V1BytesToKey}, {"v1 PBKDF2", Kind::V1Pbkdf2},
    {"v1 random salt", Kind::V1RandomSalt},  {"v2 given salt", Kind::V2GivenSalt},
    {"v2 random salt", Kind::V2RandomSalt},
};

// ---------------------------------------------------------------------------
// Layouts

TEST(DataBlobLayout, EmptyDataMakesThe34ByteVersion1Blob) {
  // With no data the encrypted part still holds 8 digest bytes and 4 length bytes; block padding
  // brings these 12 to 16.
  const std::string blob = Encrypt(Kind::V1BytesToKey, "", "pw");
  ASSERT_EQ(blob.size(), 34u) << "14 header, 16 cipher text, 4 check";
  // Three little-endian 16-bit numbers, version 1, 10 iterations and padding 64, then the 8 bytes
  // of the fixed salt. The explicit length 6 is needed because the literal contains zero bytes.
  EXPECT_EQ(blob.substr(0, 14), std::string("\x01\x00\x0a\x00\x40\x00", 6) + "Rw8mKo3Q");
  // Recheck computes the last 4 bytes anew, so an unchanged blob means that the writer had stored
  // the same value.
  EXPECT_EQ(Recheck(blob), blob) << "the check is zlib's CRC-32 of the bytes before it";
  CStr sText;
  // The same 34 bytes as text: 34 * 8 / 6 rounds up to 46 characters. The URL-safe form leaves out
  // the two \"=\" that would bring it to 48.
  TavEncryptString("", "pw", true, 10, 64, true, sText);
  EXPECT_EQ(sText.GetLength(), 46);
  const CReadResult r = ReadBlob(blob, "pw");
  EXPECT_TRUE(r.bOk) << r.sErr;
  EXPECT_FALSE(r.bWrong);
  EXPECT_EQ(r.sPlain, "");
}

TEST(DataBlobLayout, Version2HeaderHoldsBase128NumbersAndTheSalt) {
  const std::string salt(300, 's');
  CStr sOut;
  // 300 is above 127, so the iteration count and the salt length both take two bytes and the salt
  // starts at offset 6. A writer that used a single byte for either would shift everything after
  // it.
  TavEncryptDataV2("abc", 3, "pw", Bytes(salt), 300, sOut);
  const std::string blob = Str(sOut);
  // 2 version, AC 02 for 300 iterations, AC 02 for 300 salt bytes, salt,
  // 3 cipher text bytes, 16 tag, 4 check
  ASSERT_EQ(blob.size(), 2 + 2 + 2 + 300 + 3 + 16 + 4u);
  // 300 is 2 * 128 + 44. The low seven bits go first with the top bit set to say that more
  // follows, 2C | 80 = AC, and then comes 02.
  EXPECT_EQ(blob.substr(0, 6), std::string("\x02\x00\xac\x02\xac\x02", 6));
  EXPECT_EQ(blob.substr(6, 300), salt);
  EXPECT_EQ(Recheck(blob), blob);
}

TEST(DataBlobLayout, FixedSaltRepeatsAndRandomSaltDiffersFromTheSaltOn) {
  const std::string data = Data(40);
  EXPECT_EQ(Encrypt(Kind::V1BytesToKey, data, "pw"), Encrypt(Kind::V1BytesToKey, data, "pw"));
  // Both blobs share data, password and settings, so the salt is the one input that can differ. It
  // feeds the derivation of key and IV, which is why the first cipher block must differ too, while
  // the six bytes before the salt stay equal.
  const std::string a = Encrypt(Kind::V1RandomSalt, data, "pw");
  const std::string b = Encrypt(Kind::V1RandomSalt, data, "pw");
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(a.substr(0, 6), b.substr(0, 6)) << "version, iterations, padding";
  EXPECT_NE(a.substr(6, 8), b.substr(6, 8)) << "the salt";
  EXPECT_NE(a.substr(14, 16), b.substr(14, 16)) << "the cipher text";
  EXPECT_NE(Encrypt(Kind::V2RandomSalt, data, "pw"), Encrypt(Kind::V2RandomSalt, data, "pw"));
}

TEST(DataBlobLayout, NoPaddingWhenTheBlockIsFull) {
  // 4 data bytes + 12 = one full block: no padding block follows.
  CStr sOut;
  // The last number, 0, turns padding off, which works here because 12 + 4 is a multiple of 16.
  // One more data byte would leave a partial block, and the writer refuses that (see the
  // DataBlobWriter test).
  TavEncryptData("abcd", 4, "pw", true, false, 10, 0, sOut);
  ASSERT_EQ(sOut.GetLength(), 14 + 16 + 4);
  const CReadResult r = ReadBlob(Str(sOut), "pw");
  EXPECT_TRUE(r.bOk) << r.sErr;
  EXPECT_EQ(r.sPlain, "abcd");
}

// ---------------------------------------------------------------------------
// Round trips

TEST(DataBlobRoundTrip, EveryKindAndSizeReadsBack) {
  // 4084 + 12 fills the reader's inside room exactly; 5000 goes to the heap.
  for (const auto& k : kKinds) {
    // The small sizes lie around the 16-byte cipher block: after the 12 bytes that version 1 puts
    // in front, 0, 1, 15 and 16 become 12, 13, 27 and 28.
    for (size_t n : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(4084), size_t(5000)}) {
      const std::string data = Data(n);
      const std::string blob = Encrypt(k.kind, data, "pass word");
      // An empty blob means that the writer refused its arguments, so the test stops here and does
      // not report it as a reader failure.
      ASSERT_FALSE(blob.empty()) << k.label << " " << n;
      const CReadResult r = ReadBlob(blob, "pass word", IsPbkdf2(k.kind));
      EXPECT_TRUE(r.bOk) << k.label << " " << n << ": " << r.sErr;
      EXPECT_FALSE(r.bWrong) << k.label << " " << n;
      EXPECT_EQ(r.sPlain, data) << k.label << " " << n;
    }
  }
}

// Uses the overload that fills a TavDataBlobBuffer instead of a string. The count must be exactly
// n, so neither the 16 tag bytes nor a closing zero may be counted in.
TEST(DataBlobRoundTrip, TheBufferFormHoldsExactlyThePlainData) {
  for (size_t n : {size_t(3), size_t(9000)}) {
    const std::string data = Data(n);
    const std::string blob = Encrypt(Kind::V2GivenSalt, data, "pw");
    TavDataBlobBuffer out;
    // Starts as true so that the check for false below proves that a successful read clears the
    // flag.
    bool bWrong = true;
    TavTermErr err = TavTErr_None;
    CStr sErr;
    ASSERT_TRUE(TavDecryptData(blob.data(), blob.size(), "pw", false, bWrong, out, err, sErr))
        << static_cast<const char*>(sErr);
    EXPECT_FALSE(bWrong);
    ASSERT_EQ(out.GetCount(), n);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetData()), n), data);
  }
}

TEST(DataBlobText, FixedSaltWritesRepeatableVersion1Texts) {
  // \"=\" is forbidden for the URL-safe row alone, since standard base64 may end with it as
  // padding.
  const struct {
    const char* label;
    bool bUrlSafe;
    const char* pszForbidden;  // characters the alphabet never writes
  } cases[] = {{"URL-safe", true, "+/="}, {"standard", false, "-_"}};
  for (const auto& c : cases) {
    CStr a, b, sBack, sErr;
    // The two calls have the same arguments. With the fixed salt nothing random enters, so the
    // texts must match character for character.
    TavEncryptString("folder secret", "Rw5tKd8mPz", true, 10, 64, c.bUrlSafe, a);
    TavEncryptString("folder secret", "Rw5tKd8mPz", true, 10, 64, c.bUrlSafe, b);
    EXPECT_EQ(Str(a), Str(b)) << c.label;
    EXPECT_EQ(Str(a).find_first_of(c.pszForbidden), std::string::npos) << c.label << " " << Str(a);
    // The version is stored low byte first, so the first decoded byte is the version itself.
    EXPECT_EQ(Str(TavBase64Decode8(a))[0], 1) << c.label << ": version 1";
    TavTermErr err = TavTErr_None;
    ASSERT_TRUE(TavDecryptString(a, "Rw5tKd8mPz", sBack, err, sErr)) << c.label;
    EXPECT_EQ(Str(sBack), "folder secret") << c.label;
  }
}

TEST(DataBlobText, RandomSaltWritesVersion2AtTodaysWorkFactor) {
  CStr sText, sBack, sErr;
  // With the fixed salt flag off, the text writer produces version 2. The 20 and 16 are still
  // passed, but the count in the header is measured against kTavDataBlobV2Iterations below and not
  // against this 20.
  TavEncryptString("oauth state", "key", false, 20, 16, true, sText);
  const std::string blob = Str(TavBase64Decode8(sText));
  ASSERT_GT(blob.size(), 10u);
  EXPECT_EQ(blob.substr(0, 2), std::string("\x02\x00", 2));
  unsigned long long nIter = 0;
  unsigned int nBytes = 0;
  TavTermErr err = TavTErr_None;
  // Reads the header by hand: the iteration count starts at offset 2, behind the version, and
  // nBytes returns how many bytes it took.
  ASSERT_TRUE(TavDecodeUIntFromBase128Bytes(blob.data(), blob.size(), 2, nIter, nBytes, err, sErr));
  EXPECT_GE(nIter, static_cast<unsigned long long>(kTavDataBlobV2Iterations));
  unsigned long long nSalt = 0;
  // The salt length follows directly, at 2 + nBytes. That sum is formed before the call stores the
  // new length in nBytes, so one variable can serve both purposes.
  ASSERT_TRUE(TavDecodeUIntFromBase128Bytes(blob.data(), blob.size(), 2 + nBytes, nSalt, nBytes,
                                            err, sErr));
  EXPECT_EQ(nSalt, 32u);
  ASSERT_TRUE(TavDecryptString(sText, "key", sBack, err, sErr)) << static_cast<const char*>(sErr);
  EXPECT_EQ(Str(sBack), "oauth state");
}

TEST(DataBlobText, TolerantBase64AndBothAlphabetsRead) {
  CStr sText, sBack, sErr;
  // 50 data bytes and the 12 in front pad to 64, which makes a blob of 14 + 64 + 4 = 82 bytes and
  // a text of 110 characters. Both insertions below therefore fall inside the text and not at its
  // end.
  TavEncryptString(Bytes(Data(50)), "pw", true, 10, 64, true, sText);
  std::string spaced = Str(sText);
  spaced.insert(10, "\r\n");
  spaced.insert(30, " \t");
  // Decoded and encoded again with the standard alphabet: the blob is the same, but its text may
  // now use \"+\", \"/\" and \"=\".
  const CStr sStandard = TavBase64Encode(TavBase64Decode8(sText), false);
  for (const CStr& s : {Bytes(spaced), sStandard}) {
    TavTermErr err = TavTErr_None;
    ASSERT_TRUE(TavDecryptString(s, "pw", sBack, err, sErr)) << static_cast<const char*>(sErr);
    EXPECT_EQ(Str(sBack), Data(50));
  }
}

// ---------------------------------------------------------------------------
// The wrong password

TEST(DataBlobWrongPassword, IsAFailureWithItsFlagAndNoData) {
  for (const auto& k : kKinds) {
    const std::string blob = Encrypt(k.kind, Data(33), "right");
    // The derivation flag matches the blob, so the password is the one thing that is wrong.
    // Version 1 notices by the padding or the digest prefix, version 2 by the tag, and both must
    // report it in the same way.
    const CReadResult r = ReadBlob(blob, "wrong", IsPbkdf2(k.kind));
    EXPECT_FALSE(r.bOk) << k.label;
    EXPECT_TRUE(r.bWrong) << k.label;
    EXPECT_EQ(r.err, TavTErr_Failure) << k.label;
    EXPECT_EQ(r.sErr, "wrong decryption password") << k.label;
    EXPECT_EQ(r.sPlain, "") << k.label;
  }
}

TEST(DataBlobWrongPassword, TheOtherDerivationIsAWrongPassword) {
  // A version 1 header holds version, iterations, padding and salt, but nothing about the
  // derivation. Reading with the other one yields a different key, which the reader cannot tell
  // from a mistyped password.
  const struct {
    const char* label;
    Kind kind;
    bool bReadPbkdf2;
  } cases[] = {{"PBKDF2 blob read as bytes-to-key", Kind::V1Pbkdf2, false},
               {"bytes-to-key blob read as PBKDF2", Kind::V1BytesToKey, true}};
  for (const auto& c : cases) {
    const CReadResult r = ReadBlob(Encrypt(c.kind, "data", "pw"), "pw", c.bReadPbkdf2);
    EXPECT_FALSE(r.bOk) << c.label;
    EXPECT_TRUE(r.bWrong) << c.label;
  }
}

TEST(DataBlobWrongPassword, NoneOfManyWrongPasswordsIsAccepted) {
  // About one wrong key in 256 passes the padding check; the digest prefix
  // must still refuse it.
  const std::string blob = Encrypt(Kind::V1BytesToKey, "the data", "right");
  // At 1 in 256, about six of the 1500 passwords should get past the padding check and reach the
  // digest comparison. Salt and passwords are fixed, so each run tries the same keys.
  int nWrong = 0;
  for (int i = 0; i < 1500; i++) {
    const std::string pw = "wrong-" + std::to_string(i);
    const CReadResult r = ReadBlob(blob, pw.c_str());
    ASSERT_FALSE(r.bOk) << pw << " read as " << r.sPlain;
    // Counted as well as refused: a wrong key that passes the padding must still raise the flag
    // and not be reported as damage.
    nWrong += r.bWrong ? 1 : 0;
  }
  EXPECT_EQ(nWrong, 1500);
}

TEST(DataBlobWrongPassword, TheTextFormFails) {
  CStr sText, sOut, sErr;
  TavEncryptString("secret", "right", true, 10, 64, true, sText);
  TavTermErr err = TavTErr_None;
  // TavDecryptString has no flag for a wrong password, so its callers can recognise this case by
  // the error text.
  EXPECT_FALSE(TavDecryptString(sText, "wrong", sOut, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(Str(sErr), "wrong decryption password");
  EXPECT_TRUE(sOut.IsEmpty());
}

// ---------------------------------------------------------------------------
// Damaged, cut and out-of-bounds blobs

TEST(DataBlobRefused, EveryChangedByteIsAWrongCheck) {
  // A CRC-32 detects any single changed bit, including one in the stored check. The version byte
  // is changed too, from 01 to 00 or from 02 to 03, and still gives \"Wrong CRC\": the check must
  // be compared before the version is looked at.
  for (Kind kind : {Kind::V1BytesToKey, Kind::V2GivenSalt}) {
    const std::string blob = Encrypt(kind, "data", "pw");
    for (size_t i = 0; i < blob.size(); i++) {
      std::string damaged = blob;
      damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
      const CReadResult r = ReadBlob(damaged, "pw");
      EXPECT_FALSE(r.bOk) << "byte " << i;
      EXPECT_FALSE(r.bWrong) << "byte " << i;
      EXPECT_EQ(r.sErr, "Wrong CRC") << "byte " << i;
    }
  }
}

TEST(DataBlobRefused, TruncatedBlobs) {
  const std::string blob = Encrypt(Kind::V2GivenSalt, "data", "pw");
  // The blob has 2 + 1 + 1 + 10 + 4 + 16 + 4 = 38 bytes, so the cuts leave 0 to 37. Up to 6 bytes
  // it is refused for its length; from 7 on, the last four bytes left are taken as the check and
  // do not match.
  for (size_t n = 0; n < blob.size(); n++) {
    const CReadResult r = ReadBlob(blob.substr(0, n), "pw");
    EXPECT_FALSE(r.bOk) << n << " bytes";
    EXPECT_FALSE(r.bWrong) << n << " bytes";
    // rfind with position 0 compares the beginning of the text only, as the length message goes on
    // after its colon.
    EXPECT_EQ(r.sErr.rfind(n <= 6 ? "String to decrypt too short: " : "Wrong CRC", 0), 0u)
        << n << " bytes: " << r.sErr;
  }
}

TEST(DataBlobRefused, MalformedBlobsWithACorrectCheck) {
  const std::string v1 = Encrypt(Kind::V1BytesToKey, "data", "pw");
  const std::string v2 = Encrypt(Kind::V2GivenSalt, "data", "pw");
  // Version 2, 3 iterations, salt length 1 and the salt \"s\". A letter from a to f straight after
  // \\x01 would be read as part of the escape, so keep to letters such as \"s\" and \"t\" when
  // adding rows.
  const std::string v2Salt1("\x02\x00\x03\x01s", 5);
  // All these blobs pass the CRC, so the parser behind it has to refuse them. In base 128, 80 80
  // 80 20 is 32 * 2^21 = 2^26 and 80 08 is 8 * 128 = 1024, one more than the salt length FF 07 =
  // 1023 accepted at the end. Cutting size - 6 bytes from offset 2 drops the old version and the
  // old check.
  const struct {
    const char* label;
    std::string blob;
    const char* pszErr;
  } cases[] = {
      {"version 3", WithCheck(std::string("\x03\x00", 2) + v1.substr(2, v1.size() - 6)),
       "Unknown data format"},
      {"version 0", WithCheck(std::string("\x00\x00", 2) + v1.substr(2, v1.size() - 6)),
       "Unknown data format"},
      {"v1 body of 14 bytes", WithCheck(v1.substr(0, 14)), "Bad encrypted data"},
      {"v2 iteration count cut", WithCheck(std::string("\x02\x00\x80", 3)),
       "Cannot decrypt: incomplete data"},
      {"v2 iteration count over 64 bits",
       WithCheck(std::string("\x02\x00", 2) + std::string(10, '\xff') + "\x01"),
       "Cannot decrypt: invalid data"},
      {"v2 iteration count 0",
       WithCheck(std::string("\x02\x00\x00\x01s", 5) + std::string(16, 't')),
       "Cannot decrypt: invalid data"},
      {"v2 iteration count 2^26",
       WithCheck(std::string("\x02\x00\x80\x80\x80\x20\x01s", 8) + std::string(16, 't')),
       "Cannot decrypt: invalid data"},
      {"v2 salt length 0", WithCheck(std::string("\x02\x00\x03\x00", 4) + std::string(16, 't')),
       "Cannot decrypt: invalid data"},
      {"v2 salt length 1024",
       WithCheck(std::string("\x02\x00\x03\x80\x08", 5) + std::string(1024 + 16, 's')),
       "Cannot decrypt: invalid data"},
      {"v2 fewer than 16 bytes after the salt", WithCheck(v2Salt1 + std::string(15, 't')),
       "Cannot decrypt: invalid data"},
  };
  for (const auto& c : cases) {
    const CReadResult r = ReadBlob(c.blob, "pw");
    EXPECT_FALSE(r.bOk) << c.label;
    // Malformed input is not a matter of the password, so the flag must stay false although the
    // check was correct.
    EXPECT_FALSE(r.bWrong) << c.label;
    EXPECT_EQ(r.err, TavTErr_Failure) << c.label;
    EXPECT_EQ(r.sErr, c.pszErr) << c.label;
  }
  // A salt of 1023 bytes is within bounds: the blob reaches the cipher,
  // whose tag check refuses it.
  EXPECT_TRUE(ReadBlob(WithCheck(std::string("\x02\x00\x01\xff\x07", 5) + std::string(1023, 's') +
                                 std::string(16, 't')),
                       "pw")
                  .bWrong);
}

TEST(DataBlobRefused, ChangedCipherTextOrTagWithARecomputedCheckIsAWrongPassword) {
  const std::string v1 = Encrypt(Kind::V1BytesToKey, Data(40), "pw");
  const std::string v2 = Encrypt(Kind::V2GivenSalt, Data(40), "pw");
  // The blob member is a reference to v1 or v2 above, so those strings must outlive the table.
  const struct {
    const char* label;
    const std::string& blob;
    size_t nPos;  // counted from the end of the blob
  } cases[] = {{"v1 last cipher block", v1, 4 + 1},
               {"v1 first cipher block", v1, v1.size() - 14},
               {"v2 tag", v2, 4 + 1},
               {"v2 cipher text", v2, 4 + 16 + 1}};
  for (const auto& c : cases) {
    std::string damaged = c.blob;
    // nPos 5 is the last byte before the check, and 21 is the last cipher byte before the version
    // 2 tag. For v1.size() - 14 the index comes out as 14, the first byte after the header. With
    // the check recomputed, only the padding, the digest or the tag can reveal the change.
    damaged[damaged.size() - c.nPos] ^= 0x40;
    const CReadResult r = ReadBlob(Recheck(damaged), "pw");
    EXPECT_FALSE(r.bOk) << c.label;
    EXPECT_TRUE(r.bWrong) << c.label;
    EXPECT_EQ(r.sPlain, "") << c.label;
  }
}

TEST(DataBlobRefused, TooShortNamesThePrintableInput) {
  // Four bytes, which is below the seven needed to get as far as the check. Only the start of the
  // message is compared, not how it shows the input.
  const CReadResult r = ReadBlob(std::string("\x01\x00", 2) + "ab", "pw");
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.sErr.rfind("String to decrypt too short: ", 0), 0u) << r.sErr;
  CStr sOut, sErr;
  TavTermErr err = TavTErr_None;
  EXPECT_FALSE(TavDecryptString("", "pw", sOut, err, sErr));
  EXPECT_EQ(Str(sErr).rfind("String to decrypt too short: ", 0), 0u);
}

// ---------------------------------------------------------------------------
// Writers' preconditions

TEST(DataBlobWriter, RefusesWhatItsReaderCouldNotRead) {
  // nPadding matters for the version 1 rows and nSalt for the version 2 rows; the other is
  // ignored. 65536 does not fit the 16-bit header fields, 5 + 12 = 17 bytes do not fill whole
  // blocks, and 2^26 iterations and 1024 salt bytes are the values that the reader refuses above.
  const struct {
    const char* label;
    bool bV2;
    int nIterations;
    int nPadding;
    size_t nData;
    size_t nSalt;
  } cases[] = {
      {"v1 iterations 0", false, 0, 64, 4, 0},
      {"v1 iterations beyond 16 bits", false, 65536, 64, 4, 0},
      {"v1 padding beyond 16 bits", false, 10, 65536, 4, 0},
      {"v1 negative padding", false, 10, -1, 4, 0},
      {"v1 no padding and a partial block", false, 10, 0, 5, 0},
      {"v2 iterations 0", true, 0, 0, 4, 8},
      {"v2 iterations 2^26", true, 0x4000000, 0, 4, 8},
      {"v2 salt of 1024 bytes", true, 3, 0, 4, 1024},
  };
  for (const auto& c : cases) {
    const std::string data = Data(c.nData);
    // Filled beforehand so that the test for empty shows that a refusing writer clears its output
    // and does not leave an old result in place.
    CStr sOut("left over");
    // Must exist before the writer runs. It is made anew for each row, so the comparisons below
    // expect exactly one assertion from this one call.
    CAssertCapture capture;
    if (c.bV2) {
      TavEncryptDataV2(data.data(), data.size(), "pw", Bytes(std::string(c.nSalt, 's')),
                       c.nIterations, sOut);
    } else {
      TavEncryptData(data.data(), data.size(), "pw", true, false, c.nIterations, c.nPadding, sOut);
    }
    EXPECT_TRUE(sOut.IsEmpty()) << c.label;
    EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"FALSE"}) << c.label;
    EXPECT_EQ(capture.Levels(), std::vector<int>{1}) << c.label;
  }
}

// ---------------------------------------------------------------------------
// Base-128 numbers

TEST(DataBlobBase128, Encodings) {
  // Seven bits per byte: 127 is the largest one-byte value and 128 becomes 80 01. A full 64-bit
  // value needs nine bytes for 63 bits and a tenth that holds just the last bit, hence nine FF and
  // 01.
  const struct {
    unsigned long long nValue;
    std::string bytes;
  } cases[] = {
      {0, std::string(1, '\0')},
      {127, "\x7f"},
      {128, "\x80\x01"},
      {300, "\xac\x02"},
      {0x3FFFFFF, "\xff\xff\xff\x1f"},
      {~0ULL, std::string(9, '\xff') + "\x01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(TavEncodeUIntToBase128Bytes(c.nValue)), c.bytes) << c.nValue;
    unsigned long long nBack = 1;
    unsigned int nBytes = 0;
    TavTermErr err = TavTErr_None;
    CStr sErr;
    // A byte before and one after: decoding must start at position 1 and stop at the number's own
    // end. The \"y\" must not be counted in nBytes.
    const std::string framed = "x" + c.bytes + "y";
    ASSERT_TRUE(
        TavDecodeUIntFromBase128Bytes(framed.data(), framed.size(), 1, nBack, nBytes, err, sErr))
        << c.nValue;
    EXPECT_EQ(nBack, c.nValue);
    EXPECT_EQ(nBytes, c.bytes.size()) << c.nValue;
  }
}

TEST(DataBlobBase128, Refusals) {
  // A lone 80 promises another byte that is not there. In the tenth byte only bit 0 still fits, as
  // bit 63 of the value, so 02 there would be bit 64 and must be refused, not cut off.
  const struct {
    const char* label;
    std::string bytes;
    size_t nPos;
    const char* pszErr;
  } cases[] = {
      {"a lone 80 at the end", "\x80", 0, "incomplete data"},
      {"start past the end", "\x01", 1, "incomplete data"},
      {"ten FF then 01", std::string(10, '\xff') + "\x01", 0, "invalid data"},
      {"nine FF then 02", std::string(9, '\xff') + "\x02", 0, "invalid data"},
  };
  for (const auto& c : cases) {
    // Both outputs start at 5 so that the zeros expected below prove that a failed decode resets
    // them.
    unsigned long long nValue = 5;
    unsigned int nBytes = 5;
    TavTermErr err = TavTErr_None;
    CStr sErr;
    EXPECT_FALSE(TavDecodeUIntFromBase128Bytes(c.bytes.data(), c.bytes.size(), c.nPos, nValue,
                                               nBytes, err, sErr))
        << c.label;
    EXPECT_EQ(Str(sErr), c.pszErr) << c.label;
    EXPECT_EQ(err, TavTErr_Failure) << c.label;
    EXPECT_EQ(nValue, 0u) << c.label;
    EXPECT_EQ(nBytes, 0u) << c.label;
  }
}

// ---------------------------------------------------------------------------
// Parameters of the password string encryption

TEST(DataBlobParams, AreThoseOfThePasswordStringEncryption) {
  // The last password has a letter beyond ASCII in UTF-8. QzGetEncryptStringParams receives these
  // bytes as they are, while QzEncryptStringA gets the password converted to Unicode, and both
  // ways must lead to the same key.
  for (const char* pszPassword : {"", "Rw5tKd8mPz", "p\xc3\xa4ss"}) {
    CStr sCipher, sErr;
    TAV::CTavArray<unsigned char> arrKey, arrIV, arrKey2, arrIV2;
    TavTermErr err = TavTErr_None;
    ASSERT_TRUE(QzGetEncryptStringParams(pszPassword, sCipher, arrKey, arrIV, err, sErr));
    EXPECT_EQ(Str(sCipher), "aes256-cbc");
    // AES-256 takes a 32-byte key, and CBC an IV of one 16-byte block.
    ASSERT_EQ(arrKey.GetCount(), 32u);
    ASSERT_EQ(arrIV.GetCount(), 16u);
    // Encrypting under them gives what the password form gives.
    CStr sByKey, sByPassword;
    ASSERT_TRUE(QzEncryptStringKeyA("some text", arrKey, arrIV, sByKey, sErr));
    ASSERT_TRUE(QzEncryptStringA("some text", GfUtf8ToUnicode(pszPassword), sByPassword, sErr));
    // Equal texts are possible only if the password form uses this key and IV and adds nothing
    // random, so data written one way can be read by the other.
    EXPECT_EQ(Str(sByKey), Str(sByPassword)) << pszPassword;
  }
}

}  // namespace
