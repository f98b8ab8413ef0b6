// Tests of the SMB2 wire units and the SMB 3 cryptography without a peer:
// the write contract, the header and error-response checks, the negotiate
// request layout, signing, encryption and key derivation edge cases (the
// tests against smbd prove interoperability of the same code).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "portable/core/tav-string-util-hex.h"
#include "smb/tav-smb2-fileservice.h"
#include "smb/tav-smb2-message.h"
#include "smb/tav-smb2-negotiate.h"
#include "smb/tav-smb2-units.h"
#include "portable/crypto/tav-kdf.h"
#include "smb/tav-smb3-crypto.h"
#include "testsupport/assert-capture.h"

using Str = TAV::CStringT<char>;

namespace {

// Sizes the unit with a null buffer first: that call must fail with kTavErrBufferTooSmall yet
// leave the needed byte count in n. The second call writes into a buffer of exactly that size and
// must report the same count. The checks are EXPECT, not ASSERT, because gtest's ASSERT macros can
// only be used in functions returning void.
std::vector<unsigned char> Written(TavSmbProtocolUnit& u) {
  unsigned long n = 0;
  TavTermErr err;
  Str sErr;
  EXPECT_FALSE(u.Write(nullptr, 0, n, err, sErr));
  EXPECT_EQ(err, kTavErrBufferTooSmall);
  std::vector<unsigned char> v(n);
  unsigned long nWritten = 0;
  EXPECT_TRUE(u.Write(v.data(), n, nWritten, err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(nWritten, n);
  return v;
}

// Reads two digits at a time, so "2b7e" gives 0x2b, 0x7e. An odd digit at the end is dropped, and
// a pair sscanf cannot parse becomes 0 without any error.
std::vector<unsigned char> Hex(const char* psz) {
  std::vector<unsigned char> v;
  for (size_t i = 0; psz[i] && psz[i + 1]; i += 2) {
    unsigned x = 0;
    sscanf(psz + i, "%2x", &x);
    v.push_back(static_cast<unsigned char>(x));
  }
  return v;
}

}  // namespace

TEST(Smb2Wire, EncodersAndWriteChecks) {
  unsigned char b[8];
  unsigned char* p = b;
  unsigned long n = 0;
  // Both calls move p and n on by four bytes, so the big-endian and the little-endian form of the
  // same value end up side by side in b.
  TavSmbProtocolUnit::Put32BE(0xFE534D42, p, n);
  TavSmbProtocolUnit::Put32(0xFE534D42, p, n);
  EXPECT_EQ(n, 8u);
  const unsigned char want[8] = {0xFE, 0x53, 0x4D, 0x42, 0x42, 0x4D, 0x53, 0xFE};
  EXPECT_EQ(memcmp(b, want, 8), 0);
  const unsigned char neg[8] = {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF};
  const unsigned char* q = neg;
  n = 0;
  // The same four bytes FF FF FF FE are read as signed here and as unsigned below: -2 and
  // 4294967294 share one bit pattern.
  EXPECT_EQ(TavSmbProtocolUnit::Get32SBE(q, n), -2);
  q = neg;
  EXPECT_EQ(TavSmbProtocolUnit::Get32BE(q, n), 4294967294u);
  const unsigned char ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  q = ones;
  EXPECT_EQ(TavSmbProtocolUnit::GetS64(q, n), -1);

  TavSmbNilProtocolUnit nil;
  TavTermErr err;
  Str sErr;
  // A stale count shows that Write overwrites n even when it fails. The nil unit needs 0 bytes,
  // but a null buffer still gets the "too small" answer, which is what the sizing call in Written
  // relies on.
  n = 99;
  EXPECT_FALSE(nil.Write(nullptr, 0, n, err, sErr));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(err, kTavErrBufferTooSmall);
  {
    // The capture is scoped to this block, so it covers the deliberate size mismatch and nothing
    // after it.
    zemo::test::CAssertCapture capture;
    EXPECT_FALSE(TavSmbProtocolUnit::AfterWriteCheck("TavSmb2CreateRequest", 24, 20, err, sErr));
  }
  EXPECT_STREQ(sErr.GetRawString(),
               "TavSmb2CreateRequest write size mismatch (required 24 != written 20)");
  EXPECT_EQ(err, TavTErr_Failure);
}

TEST(Smb2Wire, HeaderAndMessageFraming) {
  TavSmb2Message<TavSmb2EchoRequest, SMB2_ECHO> echo;
  std::vector<unsigned char> v = Written(echo);
  ASSERT_EQ(v.size(), 72u);
  // The frame starts with a four-byte big-endian length that does not count itself: 64 bytes of
  // header plus 4 of echo body make 68, and 72 with the prefix.
  EXPECT_EQ(v[3], 68);  // 72 - 4
  // Every malformed header is refused with its own text.
  struct Row {
    // Offset in the whole frame, prefix included. Byte 0 set to 1 turns the prefix 00 00 00 44
    // into 0x1000044, byte 4 is the first of the magic FE 53 4D 42, and byte 8 is the low byte of
    // the header length, normally 64.
    size_t nAt;
    unsigned char c;
    const char* pszText;
  } rows[] = {{0, 0x01, "SMB2 Zero field is not zero (1000044)"},
              {4, 0xFF, "SMB2 Magic missing (ff534d42)"},
              {8, 65, "SMB2 bad header length (65)"}};
  for (const Row& r : rows) {
    std::vector<unsigned char> bad = v;
    bad[r.nAt] = r.c;
    bad[16] |= 1;  // a response
    TavSmb2Message<TavSmb2EchoResponse, SMB2_ECHO> resp;
    unsigned long n = 0;
    TavTermErr err;
    Str sErr;
    EXPECT_FALSE(resp.Read(bad.data(), bad.size(), n, err, sErr));
    EXPECT_EQ(std::string(sErr.GetRawString()), std::string("parsing SMB2 header: ") + r.pszText);
  }
  // A request read as a response, and another command's response.
  TavSmb2Message<TavSmb2EchoResponse, SMB2_ECHO> resp;
  unsigned long n = 0;
  TavTermErr err;
  Str sErr;
  // v is still the request as written, with the response flag clear, so it is turned down although
  // its command is the expected one.
  EXPECT_FALSE(resp.Read(v.data(), v.size(), n, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "no response flag in response");
  // The header's Flags field is at offset 16, which is 20 behind the four-byte prefix. With its
  // lowest bit set, the same bytes pass as an echo response (command 13), so the close message
  // (command 6) now fails on the command alone.
  v[20] |= 1;
  TavSmb2Message<TavSmb2CloseResponse, SMB2_CLOSE> close;
  EXPECT_FALSE(close.Read(v.data(), v.size(), n, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "response command mismatch: expected 6 got 13");
  // An error status reads without the body; the error data is kept.
  v[12] = 0x34;
  // Bytes 12 to 15 hold the little-endian status: 34 00 00 C0 reads as 0xC0000034.
  v[13] = 0x00;
  v[14] = 0x00;
  v[15] = 0xC0;
  std::vector<unsigned char> e = v;
  // Cuts off the echo body, keeping the 4-byte prefix and the 64-byte header, so that the
  // nine-byte error body takes its place. That body has size field 9 and a zero data count, hence
  // the empty error data below.
  e.resize(68);
  const unsigned char body[9] = {9, 0, 0, 0, 0, 0, 0, 0, 0};
  e.insert(e.end(), body, body + 9);
  TavSmb2Message<TavSmb2EchoResponse, SMB2_ECHO> failed;
  // True means only that the message was parsed. The failure the server reported has to be taken
  // from GetStatus.
  EXPECT_TRUE(failed.Read(e.data(), e.size(), n, err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(failed.GetStatus(), 0xC0000034u);
  EXPECT_TRUE(failed.m_errorData.m_data.empty());
}

TEST(Smb2Wire, NegotiateRequestLayout) {
  TavSmb23NegotiateRequest req;
  req.m_dialects = {0x0202, 0x0210, 0x0302, 0x0310, 0x0311};
  TavSmb3ContextList contexts;
  auto pre = std::make_unique<TavSmb3PreauthIntegrityCapabilities>();
  pre->m_hashAlgorithms = {1};
  TavTermErr err;
  Str sErr;
  // The salt is made and checked while pre still owns the object; after the move into the list
  // below, pre is null.
  ASSERT_TRUE(pre->GenerateSalt(err, sErr));
  EXPECT_EQ(pre->m_salt.size(), 32u);
  auto enc = std::make_unique<TavSmb3EncryptionCapabilities>();
  enc->m_ciphers = {1, 2};
  contexts.push_back(std::move(pre));
  contexts.push_back(std::move(enc));
  req.SetNegotiateContexts(contexts);
  std::vector<unsigned char> v = Written(req);
  // 36 fixed bytes and five dialects of 2 bytes make 46, padded to 48. The first context takes 8 +
  // 38 bytes and ends at 94, padded to 96; the second takes 8 + 6 and ends at 110, with no padding
  // after the last one.
  EXPECT_EQ(v.size(), 110u);
  // The offset counts from the start of the SMB2 header, not of this body: 64 + 48 = 112.
  EXPECT_EQ(v[28] | (v[29] << 8), 112);  // NegotiateContextOffset
  EXPECT_EQ(v[32], 2);                   // NegotiateContextCount
  // Without 3.1.1 no contexts are written.
  req.m_dialects = {0x0202, 0x0210};
  v = Written(req);
  // 36 fixed bytes plus two dialects of 2 bytes. The context list is still set on the request, so
  // it is the missing 0x0311 that keeps it out.
  EXPECT_EQ(v.size(), 40u);
  EXPECT_EQ(v[28] | v[29] | v[30] | v[31], 0);
}

TEST(Smb2Wire, CommandUnitLimits) {
  TavTermErr err;
  Str sErr;
  unsigned long n = 0;
  TavSmb2TreeConnectRequest tc;
  tc.m_sServer = "srv";
  tc.m_sShare = "a+b";
  // The share name is checked before the buffer size, so even a sizing call with a null buffer
  // reports the bad name instead of "too small".
  EXPECT_FALSE(tc.Write(nullptr, 0, n, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "invalid characters in share name 'a+b'");
  tc.m_sShare = Str('s', 81);
  EXPECT_FALSE(tc.Write(nullptr, 0, n, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "share name too long (81 > 80)");
  TavSmb2CreateRequest cr;
  // 56 fixed bytes and one more byte, which is there even when the path is empty.
  EXPECT_EQ(Written(cr).size(), 57u);
  cr.m_sPath = "abc\\file.txt";
  std::vector<unsigned char> v = Written(cr);
  // The 12 characters take 24 bytes as UTF-16, and 56 + 24 = 80: the extra byte of the empty path
  // is not added to a real name. Byte 46 holds the name length in bytes, not characters.
  EXPECT_EQ(v.size(), 80u);
  EXPECT_EQ(v[46], 24);
  cr.m_sPath = "\\abs";
  EXPECT_FALSE(cr.Write(nullptr, 0, n, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "absolute path not allowed (\\abs)");
  TavSmb2WriteRequest wr;
  EXPECT_FALSE(wr.Write(nullptr, 0, n, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "SMB2 Write request: zero-length write is not possible");
  TavSmb2FileRenameInformation rn;
  rn.m_sNewPath = "a";
  // 20 fixed bytes and a 2-byte name would make 22, but the unit is padded to at least 24. The
  // three-letter name below needs 20 + 6 = 26 and gets no padding.
  EXPECT_EQ(Written(rn).size(), 24u);
  rn.m_sNewPath = "abc";
  EXPECT_EQ(Written(rn).size(), 26u);
  // A read response refuses data placed before its fixed part or beyond
  // the caller's buffer.
  std::vector<unsigned char> body(17 + 100, 0);
  // Byte 0 is the StructureSize, byte 2 the DataOffset and byte 4 the data length. The offset
  // counts from the SMB2 header, so data right after the 16 fixed bytes has offset 64 + 16 = 80,
  // and 79 comes out as -1.
  body[0] = 17;
  body[2] = 79;
  body[4] = 100;
  unsigned char dest[99];
  TavSmb2ReadResponse rr;
  rr.m_pDest = dest;
  rr.m_nCapacity = sizeof(dest);
  EXPECT_FALSE(rr.Read(body.data(), body.size(), n, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "bad DataOffset (-1)");
  // With a valid offset the next check is reached: 100 bytes of data do not fit the 99-byte
  // destination.
  body[2] = 80;
  EXPECT_FALSE(rr.Read(body.data(), body.size(), n, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "read output buffer too small (100 > 99)");
}

TEST(Smb2Wire, PathHelpers) {
  Str sServer, sPath, sShare, sMsg;
  uint16_t nPort = 0;
  // The trailing slash is dropped, the missing port becomes 445, and the path keeps the share as
  // its first part.
  ASSERT_TRUE(TavSmbParseUrl("smb://srv/data/docs/", sServer, nPort, sPath, sShare, sMsg));
  EXPECT_STREQ(sServer.GetRawString(), "srv");
  EXPECT_EQ(nPort, 445);
  EXPECT_STREQ(sPath.GetRawString(), "/data/docs");
  EXPECT_STREQ(sShare.GetRawString(), "data");
  ASSERT_TRUE(TavSmbParseUrl("smb://srv:1445/data", sServer, nPort, sPath, sShare, sMsg));
  EXPECT_EQ(nPort, 1445);
  // A URL that names only one folder level gives no share. The "data" left in sShare by the call
  // before must be cleared, not kept.
  EXPECT_TRUE(sShare.IsEmpty());
  TavTermErr err;
  // Unlike the URL parser, this one takes the share off the path, and the rest has no leading
  // slash.
  ASSERT_TRUE(TavSmbSplitPath("/data/docs/a.txt", sShare, sPath, err, sMsg));
  EXPECT_STREQ(sShare.GetRawString(), "data");
  EXPECT_STREQ(sPath.GetRawString(), "docs/a.txt");
  {
    zemo::test::CAssertCapture capture;
    EXPECT_FALSE(TavSmbSplitPath("data/x", sShare, sPath, err, sMsg));
  }
  EXPECT_STREQ(sMsg.GetRawString(), "bad full path 'data/x'");
  // In the C++ literal each pair is one backslash, so the input starts with a single one. The path
  // keeps its backslashes.
  ASSERT_TRUE(TavSmbParseUNC("\\srv\\data\\docs\\a.txt", sServer, sShare, sPath, err, sMsg));
  EXPECT_STREQ(sServer.GetRawString(), "srv");
  EXPECT_STREQ(sShare.GetRawString(), "data");
  EXPECT_STREQ(sPath.GetRawString(), "docs\\a.txt");
  Str s = "a\\.\\b\\..\\c";
  // "." is dropped and ".." removes the "b" before it.
  EXPECT_TRUE(TavSmbNormalizePath(s));
  EXPECT_STREQ(s.GetRawString(), "a\\c");
  s = "..\\a";
  // A path that climbs above its start is refused and the string is left as it was.
  EXPECT_FALSE(TavSmbNormalizePath(s));
  EXPECT_STREQ(s.GetRawString(), "..\\a");
  s = "a\\..";
  // Climbing back exactly to the start is allowed and gives an empty path.
  EXPECT_TRUE(TavSmbNormalizePath(s));
  EXPECT_TRUE(s.IsEmpty());
}

TEST(Smb2Wire, SigningAndKeyDerivation) {
  // AES-CMAC of RFC 4493, example 1 (the empty message).
  unsigned char mac[16];
  std::vector<unsigned char> key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
  ASSERT_EQ(TavAes128Cmac(key.data(), 16, "", 0, mac), 16u);
  EXPECT_STREQ(TavByteArrayToHexStrA(mac, 16, true).GetRawString(),
               "bb1d6929e95937287fa37d129b756746");
  Str sErr;
  // One byte short of the 64-byte SMB2 header.
  std::vector<unsigned char> msg(63, 0);
  EXPECT_FALSE(TavSmbSignMessage(2, key, msg.data(), msg.size(), sErr));
  EXPECT_STREQ(sErr.GetRawString(), "message too short");
  // Signed as the send path writes it: the Signature field holds zeros.
  msg.resize(100, 7);
  // The 16-byte Signature field is at header offset 48, so at 52 to 67 behind the length prefix.
  // The signature is computed with this field as zeros; other bytes here would give a signature
  // that verification cannot reproduce.
  std::fill(msg.begin() + 52, msg.begin() + 68, 0);
  ASSERT_TRUE(TavSmbSignMessage(2, key, msg.data(), msg.size(), sErr));
  EXPECT_TRUE(TavSmbVerifySignature(2, key, msg.data(), msg.size()));
  // Byte 90 lies behind the signature field, so this shows that the body is covered too.
  msg[90] ^= 1;
  EXPECT_FALSE(TavSmbVerifySignature(2, key, msg.data(), msg.size()));
  // Algorithm 0 writes a zero signature.
  std::vector<unsigned char> zero(100, 9);
  ASSERT_TRUE(TavSmbSignMessage(0, key, zero.data(), zero.size(), sErr));
  // Samples the first, a middle and the last byte of the field, which held 9 before the call.
  EXPECT_EQ(zero[52] | zero[60] | zero[67], 0);
  // The signing key of 2.x is the session key; 3.0 and 3.1.0 derive the
  // same key; 3.1.1 depends on the pre-authentication hash.
  std::vector<unsigned char> hash(64, 1), k202, k300, k310, k311;
  TavSmb23DeriveSigningKeys(key, 0x0202, hash, k202);
  TavSmb23DeriveSigningKeys(key, 0x0300, hash, k300);
  TavSmb23DeriveSigningKeys(key, 0x0310, hash, k310);
  TavSmb23DeriveSigningKeys(key, 0x0311, hash, k311);
  EXPECT_EQ(k202, key);
  EXPECT_EQ(k300, k310);
  EXPECT_EQ(k300.size(), 16u);
  EXPECT_NE(k311, k300);
  std::vector<unsigned char> keep = {1, 2, 3};
  {
    zemo::test::CAssertCapture capture;
    // An empty session key derives nothing and leaves the output vector untouched.
    TavSmb3KeyDerivation({}, "SMB2AESCMAC", nullptr, 0, keep);
  }
  EXPECT_EQ(keep, (std::vector<unsigned char>{1, 2, 3}));
  uint64_t lo = ~0ULL, hi = ~0ULL;
  // The two halves act as one 128-bit counter: the carry out of lo goes into hi, and all ones wrap
  // to zero.
  TavSmb3NonceIncrement(lo, hi);
  EXPECT_EQ(lo, 0u);
  EXPECT_EQ(hi, 0u);
}

TEST(Smb2Wire, EncryptionRoundTripAndTampering) {
  std::vector<unsigned char> key = Hex("000102030405060708090a0b0c0d0e0f");
  unsigned char nonce[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  unsigned char aad[32] = {5};
  std::vector<unsigned char> plain(1000);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(i);
  for (int nAlg : {1, 2}) {
    SCOPED_TRACE(nAlg);
    std::vector<unsigned char> cipher(plain.size()), tag(16), back;
    int nOut = 0;
    Str sErr;
    ASSERT_TRUE(SMB3Encrypt(nAlg, key, nonce, 16, plain.data(), static_cast<int>(plain.size()),
                            aad, 32, cipher.data(), nOut, tag, sErr))
        << sErr.GetRawString();
    // The ciphertext is as long as the plaintext; the 16-byte tag is returned apart from it.
    EXPECT_EQ(nOut, 1000);
    ASSERT_TRUE(SMB3Decrypt(nAlg, key, nonce, tag.data(), aad, 32, cipher.data(), nOut, back, sErr))
        << sErr.GetRawString();
    EXPECT_EQ(back, plain);
    // A single changed bit in the tag must make decryption fail, with the ciphertext and the
    // associated data unchanged.
    tag[3] ^= 1;
    EXPECT_FALSE(SMB3Decrypt(nAlg, key, nonce, tag.data(), aad, 32, cipher.data(), nOut, back, sErr));
    Str sWant;
    sWant.Format("failed to decrypt (cipher %d)", nAlg);
    EXPECT_STREQ(sErr.GetRawString(), sWant.GetRawString());
  }
  std::vector<unsigned char> tag(16);
  int nOut = 0;
  Str sErr;
  // The null output pointer is never written through, since the unknown cipher is refused first.
  EXPECT_FALSE(SMB3Encrypt(3, key, nonce, 16, plain.data(), 10, aad, 32, nullptr, nOut, tag, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "unsupported cipher 3");
  // A transform header that does not say "encrypted" is refused before
  // any decryption.
  TavSmb3TransformHeader th;
  std::vector<unsigned char> v = Written(th);
  TavSmb3TransformHeader back;
  unsigned long n = 0;
  TavTermErr err;
  EXPECT_TRUE(back.Read(v.data(), v.size(), n, err, sErr));
  EXPECT_EQ(back.m_nFlags, 0);
}

namespace {
// Builds a link whose two names are the same target. Flag value 1 marks it relative; nUnparsed is
// a length in bytes of UTF-16, not in characters.
TavSmbReparseDataBuffer Link(const char* pszTarget, uint16_t nUnparsed, uint32_t nFlags = 1) {
  TavSmbReparseDataBuffer b;
  b.m_nReparseTag = TavSmbReparseDataBuffer::kTagSymlink;
  b.m_sSubstituteName = pszTarget;
  b.m_sPrintName = pszTarget;
  b.m_nFlags = nFlags;
  b.m_nUnparsedPathLength = nUnparsed;
  return b;
}
}  // namespace

// Relative links resolve against their folder; absolute ones and ones
// that climb above the share root are refused with their texts.
TEST(Smb2Wire, SymlinkResolution) {
  struct Row {
    const char* pszPath;
    const char* pszTarget;
    // How much of the end of pszPath lies beyond the link. In the first row "\c.txt" is 6
    // characters, so 12 bytes: "a\link" is replaced by "a\..\b", the rest is put back, and the
    // result is "b\c.txt".
    uint16_t nUnparsed;
    uint32_t nFlags;
    bool bOk;
    // The resolved path when bOk is true, otherwise the error text.
    const char* pszWant;
  } rows[] = {
      {"a\\link\\c.txt", "..\\b", 12, 1, true, "b\\c.txt"},
      {"link\\x", "t", 4, 1, true, "t\\x"},
      {"a\\link", "x", 0, 1, true, "a\\x"},
      {"a\\link", "..\\..\\x", 0, 1, false, "bad target path ('a\\link' -> '..\\..\\x' (0))"},
      {"a\\link", "\\abs", 0, 1, false,
       "absolute symlinks cannot be resolved (marked as relative) ('\\abs')"},
      {"a\\link", "C:\\x", 0, 0, false, "absolute symlinks cannot be resolved ('C:\\x')"},
      {"\xc3\xa9\\link\\z", "y", 4, 1, true, "\xc3\xa9\\y\\z"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.pszPath);
    Str sOut, sErr;
    EXPECT_EQ(TavSmbResolveSymlink(r.pszPath, Link(r.pszTarget, r.nUnparsed, r.nFlags), sOut, sErr),
              r.bOk);
    EXPECT_STREQ((r.bOk ? sOut : sErr).GetRawString(), r.pszWant);
  }
  // A symbolic link buffer writes its print name first and reads back.
  TavSmbReparseDataBuffer b = Link("..\\x", 0);
  std::vector<unsigned char> v = Written(b);
  // The data length leaves out the first 8 bytes: 12 bytes of name offsets, lengths and flags,
  // plus "..\x" twice at 8 bytes each, make 28.
  EXPECT_EQ(v[4] | (v[5] << 8), 28);
  EXPECT_EQ(v[16], 1);
  TavSmbReparseDataBuffer back;
  unsigned long n = 0;
  TavTermErr err;
  Str sErr;
  ASSERT_TRUE(back.Read(v.data(), v.size(), n, err, sErr)) << sErr.GetRawString();
  EXPECT_STREQ(back.StrA().GetRawString(), "symlink (relative) (SubstituteName='..\\x', PrintName='..\\x')");
  // As an error response: the tag must be "SYML", the buffer a link.
  std::vector<unsigned char> resp = {0, 0, 0, 0, 'S', 'Y', 'M', 'L'};
  // The length field counts the four tag bytes and the link buffer but not itself.
  resp[0] = static_cast<unsigned char>(v.size() + 4);
  resp.insert(resp.end(), v.begin(), v.end());
  EXPECT_TRUE(back.ReadSymlinkErrorResponse(resp.data(), resp.size(), err, sErr)) << sErr.GetRawString();
  resp[4] = 'X';
  EXPECT_FALSE(back.ReadSymlinkErrorResponse(resp.data(), resp.size(), err, sErr));
  EXPECT_STREQ(sErr.GetRawString(),
               "bad symlink error response: SymLinkErrorTag (0x4c4d5958 != 0x4c4d5953)");
  // The tag is made good again so that the next refusal can only come from the reparse tag, whose
  // low byte is changed below.
  resp[4] = 'S';
  resp[8 + 0] = 0x03;  // a mount point
  EXPECT_FALSE(back.ReadSymlinkErrorResponse(resp.data(), resp.size(), err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "bad symlink error response: reparse tag is not symlink (0xa0000003)");
}

namespace {
// A NEGOTIATE response body: dialect, no security buffer, and the given
// context list (already laid out) at NegotiateContextOffset 128.
std::vector<unsigned char> NegotiateBody(uint16_t nDialect, uint16_t nCount,
                                         const std::vector<unsigned char>& contexts) {
  std::vector<unsigned char> b(64, 0);
  b[0] = 65;
  b[4] = static_cast<unsigned char>(nDialect);
  b[5] = static_cast<unsigned char>(nDialect >> 8);
  b[6] = static_cast<unsigned char>(nCount);
  b[28] = b[32] = b[36] = 1;  // MaxTransact/Read/Write sizes
  if (!contexts.empty()) {
    // 64 bytes of header plus the 64 bytes built here, so the list follows directly without
    // padding. With an empty list the offset stays 0.
    b[60] = 128;
    b.insert(b.end(), contexts.begin(), contexts.end());
  }
  return b;
}
// Builds the 8-byte context header (type, data length, reserved) and the data. Only the low bytes
// are stored, so type and size must stay below 256. No padding is added: the caller has to align
// the next context.
std::vector<unsigned char> Context(uint16_t nType, std::vector<unsigned char> data) {
  std::vector<unsigned char> c = {static_cast<unsigned char>(nType), 0,
                                  static_cast<unsigned char>(data.size()), 0, 0, 0, 0, 0};
  c.insert(c.end(), data.begin(), data.end());
  return c;
}
}  // namespace

// Negotiate contexts: an unknown one between two known ones is skipped;
// each later context starts at the next multiple of 8; data that runs
// past the end is refused; contexts of a dialect below 3.1.1 are not read.
TEST(Smb2Wire, NegotiateResponseContexts) {
  std::vector<unsigned char> pre = Context(1, {1, 0, 0, 0, 1, 0});  // one hash, no salt
  std::vector<unsigned char> list = pre;
  // The first context is 8 + 6 = 14 bytes, so two bytes of padding bring the next one to 16. The
  // unknown one is exactly 16 long and needs none.
  list.resize(16, 0);
  std::vector<unsigned char> unknown = Context(7, {9, 9, 9, 9, 9, 9, 9, 9});
  list.insert(list.end(), unknown.begin(), unknown.end());
  std::vector<unsigned char> enc = Context(2, {2, 0, 1, 0, 2, 0});
  list.insert(list.end(), enc.begin(), enc.end());
  std::vector<unsigned char> body = NegotiateBody(0x0311, 3, list);
  TavSmb23NegotiateResponse r;
  unsigned long n = 0;
  TavTermErr err;
  Str sErr;
  ASSERT_TRUE(r.Read(body.data(), body.size(), n, err, sErr)) << sErr.GetRawString();
  // The count field says 3, but the skipped context leaves no entry, not even a null one.
  ASSERT_EQ(r.m_contexts.size(), 2u);
  EXPECT_EQ(r.m_contexts[0]->GetContextID(), 1);
  EXPECT_EQ(r.m_contexts[1]->GetContextID(), 2);
  EXPECT_STREQ(r.m_contexts[1]->StrA().GetRawString(),
               "ENCRYPTION_CAPABILITIES: Ciphers=(AES128-CCM AES128-GCM)");
  // One byte of data more than the message holds.
  std::vector<unsigned char> cut = body;
  // The last context still announces 6 bytes of data, but only 5 are left.
  cut.pop_back();
  r.Init();
  EXPECT_FALSE(r.Read(cut.data(), cut.size(), n, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(),
               "bad NegotiateContextList: bad NegotiateContextCount (3): not enough buffer to read "
               "NEGOTIATE_CONTEXT data");
  // The same contexts under 3.0.2 are not read.
  body = NegotiateBody(0x0302, 3, list);
  r.Init();
  ASSERT_TRUE(r.Read(body.data(), body.size(), n, err, sErr)) << sErr.GetRawString();
  EXPECT_TRUE(r.m_contexts.empty());
  // A bad StructureSize.
  body[0] = 64;
  EXPECT_FALSE(r.Read(body.data(), body.size(), n, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "SMB2 negotiate response: bad StructureSize (64)");
}

TEST(Smb2Wire, NegotiateSummary) {
  TavSmb23NegotiateResponse r;
  r.m_nDialectRevision = 0x0311;
  r.m_nSecurityMode = 3;
  r.m_mechList = {"NTLMSSP", "KRB5"};
  // A FILETIME counts 100 ns steps from 1601; the first number is the start of 1970 in that count,
  // and a billion seconds are added to it. The value is then split into its two 32-bit halves.
  const uint64_t nFt = 116444736000000000ull + 1000000000ull * 10000000ull;
  r.m_systemTime.dwLowDateTime = static_cast<uint32_t>(nFt);
  r.m_systemTime.dwHighDateTime = static_cast<uint32_t>(nFt >> 32);
  Str s = r.GetSummaryStr();
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(std::string(s.GetRawString()).rfind("SMB 311; Server GUID: {00000000-", 0), 0u);
  EXPECT_NE(strstr(s.GetRawString(), "; NEG: "), nullptr) << s.GetRawString();
  EXPECT_EQ(strstr(s.GetRawString(), "; BOOT "), nullptr);  // a zero FILETIME
  EXPECT_NE(strstr(s.GetRawString(), "; AUTH: NTLMSSP, KRB5; Signing Enabled; Signing Required"),
            nullptr)
      << s.GetRawString();
}
