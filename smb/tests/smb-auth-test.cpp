// Tests of the NTLMv2 messages (MS-NLMP's published NTLMv2 example as
// known answers), the SPNEGO parser, the NTLMv2-in-SPNEGO method and the
// NT status texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/core/tav-string-util-hex.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-kdf.h"
#include "portable/crypto/tav-password.h"
#include "portable/http/tav-ntlm.h"
#include "portable/http/tests/ntlm-verifier.h"
#include "portable/sys/tav-time.h"
#include "smb/tav-smb-auth.h"
#include "smb/tav_smb_ntstatus.h"
#include "testsupport/assert-capture.h"

using Str = TAV::CStringT<char>;
using Bytes = TAV::CTavArray<unsigned char>;
using zemo::test::NtlmBytes;
using zemo::test::NtlmToArray;
using zemo::test::NtlmToVector;

namespace {

// Checks the client side of an NTLMv2 login from single hashes up to a whole exchange, then the
// status texts. Helpers build challenges, attribute pairs and SPNEGO replies byte by byte, the
// code under test parses or answers them, and results are compared as hex text or handed to a
// separate verifier that plays the server. Error texts and kinds are compared exactly, so
// rewording a message breaks a test. Tests that need a known time install a fixed clock, which is
// shared by the process and has to be taken out again.
std::string Hex(const unsigned char* p, size_t n) {
  return std::string(TavByteArrayToHexStrA(p, static_cast<int>(n), true));
}
std::string Hex(const Bytes& a) { return Hex(a.GetData(), a.GetCount()); }
std::string Hex(const NtlmBytes& v) { return Hex(v.data(), v.size()); }

// Reads two hex digits per byte. An empty string gives an empty vector, which the "empty" parser
// row relies on, and an odd last digit is dropped.
NtlmBytes FromHex(const std::string& s) {
  NtlmBytes v;
  // Written as i + 1 < size() because size() - 1 would wrap round to a huge number for an empty
  // string.
  for (size_t i = 0; i + 1 < s.size(); i += 2) v.push_back(std::stoi(s.substr(i, 2), nullptr, 16));
  return v;
}

// The example's parties: user "User" of domain "Domain", password
// "Password".
void ExampleCredentials(TavNtlmV2Auth& ntlm) {
  ntlm.m_sUserNameW = u"User";
  ntlm.m_sDomainW = u"Domain";
  ntlm.m_sPasswordW = u"Password";
}

// Fills the server challenge and the pair list of `ntlm`, which the later steps read, so it has to
// run before a blob or an AUTHENTICATE message is built.
bool ParseExample(TavNtlmV2Auth& ntlm, Str& sErr) {
  Bytes arr;
  NtlmToArray(zemo::test::NtlmExampleChallenge(), arr);
  return ntlm.ParseChallengeMessage(arr, sErr);
}

// A fixed value in place of the random client challenge, so that the blob can be compared byte for
// byte.
const unsigned char kClientChallenge[8] = {0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa};
// The fixed exported session key. The client sends it encrypted, and the verifier must recover
// these same 16 bytes.
const unsigned char kSessionKey[16] = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55,
                                       0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};

// Seconds since 1970. As a FILETIME this is 116444736000000000 + 1700000000 * 10000000 =
// 133444736000000000, with no fraction of a second.
int64_t FixedNow() { return 1700000000; }

// A CHALLENGE_MESSAGE with the given flags and target information (placed
// at offset 56).
NtlmBytes Challenge(uint32_t nFlags, const NtlmBytes& info, uint32_t nInfoOffset = 56) {
  // The 56-byte fixed header starts out as zeros, so the target name fields at 12, the reserved
  // bytes at 32 and the version at 48 stay zero unless a test patches them.
  NtlmBytes m(56, 0);
  // Eight bytes take the seven letters and the literal's own terminating zero, which is part of
  // the signature.
  std::memcpy(m.data(), "NTLMSSP", 8);
  // Message type 2 as a little-endian 32-bit number; the three bytes after it are already zero.
  m[8] = 2;
  tav_poke_num_LE(nFlags, m.data() + 20);
  for (int i = 0; i < 8; i++) m[24 + i] = static_cast<unsigned char>(0x10 + i);
  // The length is written twice, as used length at 40 and as allocated length at 42. Tests that
  // want a false length patch offset 40 afterwards.
  tav_poke_num_LE(static_cast<uint16_t>(info.size()), m.data() + 40);
  tav_poke_num_LE(static_cast<uint16_t>(info.size()), m.data() + 42);
  // Only the header field follows nInfoOffset; the data itself is appended at 56 in any case.
  // Passing 48 thus yields a message whose offset points back into the header.
  tav_poke_num_LE(nInfoOffset, m.data() + 44);
  m.insert(m.end(), info.begin(), info.end());
  return m;
}

// AV pair bytes.
NtlmBytes Pair(uint16_t nId, const NtlmBytes& value) {
  // A four-byte head, the id and then the value's length, both 16-bit little-endian: Pair(1, {'S',
  // 0}) gives 01 00 02 00 53 00.
  NtlmBytes b(4);
  tav_poke_num_LE(nId, b.data());
  tav_poke_num_LE(static_cast<uint16_t>(value.size()), b.data() + 2);
  b.insert(b.end(), value.begin(), value.end());
  return b;
}
NtlmBytes Cat(std::initializer_list<NtlmBytes> parts) {
  NtlmBytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// The pair with id 0 and length 0 that closes a list. A list without it is refused, as the row
// "one pair ending at the end" shows.
const NtlmBytes kEol = {0, 0, 0, 0};

}  // namespace

// ---------------------------------------------------------------------------
// NTLMv2 messages: known answers of MS-NLMP's NTLMv2 example

TEST(NtlmV2KnownAnswers, HashesProofAndKeysOfTheProtocolExample) {
  // NTOWFv1 (the MD4 of the UTF-16LE password) through the digest layer.
  unsigned char md4[16];
  Str sErr;
  const char16_t kPwd[] = u"Password";
  // 16 counts bytes, not characters: eight UTF-16 units of two bytes, without the terminating
  // zero.
  ASSERT_TRUE(TavMd4HashAsBin(kPwd, 16, md4, sErr)) << sErr;
  EXPECT_EQ(Hex(md4, 16), "a4f49c406510bdcab6824ee7c30fd852");

  TavNtlmV2Auth ntlm;
  ExampleCredentials(ntlm);
  unsigned char ntowf[16];
  // Needs only the user, domain and password, so it can run before the challenge is parsed.
  ASSERT_TRUE(ntlm.ComputeNTOWFv2(ntowf, sErr)) << sErr;
  EXPECT_EQ(Hex(ntowf, 16), "0c868a403bfd7a93a3001ef22ef02e3f");

  ASSERT_TRUE(ParseExample(ntlm, sErr)) << sErr;
  EXPECT_EQ(Hex(ntlm.m_arrServerChallenge), "0123456789abcdef");
  EXPECT_EQ(ntlm.m_nServerVersionMajor, 6);
  EXPECT_EQ(ntlm.m_nServerVersionBuild, 6000);
  EXPECT_EQ(ntlm.m_nServerNtlmRevision, 15);
  EXPECT_TRUE(ntlm.m_sTargetNameW.IsEmpty());  // the example sets no REQUEST_TARGET flag
  // The closing pair is consumed by the parser but not stored, hence two entries and not three.
  ASSERT_EQ(ntlm.m_avPairs.GetCount(), 2u);
  EXPECT_EQ(ntlm.m_avPairs.GetHead().ToStr(), u"NetBIOSDomainName: Domain");
  EXPECT_EQ(ntlm.m_avPairs.GetTail().ToStr(), u"NetBIOSComputerName: Server");

  // The example's blob: time 0, client challenge aa..., the server's pairs.
  ntlm.m_arrClientChallenge.SetCount(8);
  // ComputeTemp takes the client challenge from this member, so it is filled by hand before the
  // call.
  std::memcpy(ntlm.m_arrClientChallenge.GetData(), kClientChallenge, 8);
  Bytes arrTemp;
  FILETIME ft;
  // Called directly, this step uses the pairs just as they were parsed. The flags and time stamp
  // pairs that the full message adds are absent here, and the time is zero.
  ASSERT_TRUE(ntlm.ComputeTemp(arrTemp, ft, sErr)) << sErr;
  // The expected 68 bytes are two version bytes and six zeros, the time, the client challenge,
  // four zeros, pair 2 "Domain" and pair 1 "Server" with 12 value bytes each, the end pair and
  // four closing zeros.
  EXPECT_EQ(Hex(arrTemp),
            "0101000000000000"
            "0000000000000000"
            "aaaaaaaaaaaaaaaa"
            "00000000"
            "02000c0044006f006d00610069006e00"
            "01000c0053006500720076006500720000000000"
            "00000000");
  ntlm.m_arrExportedSessionKey.SetCount(16);
  // Set before ComputeResponse, because that call encrypts this key into arrData.
  std::memcpy(ntlm.m_arrExportedSessionKey.GetData(), kSessionKey, 16);
  unsigned char proof[16];
  Bytes arrData;
  // One call yields three results: the proof over server challenge and blob, the session base key
  // left in the object, and the encrypted session key in arrData.
  ASSERT_TRUE(ntlm.ComputeResponse(ntowf, arrTemp, proof, arrData, sErr)) << sErr;
  EXPECT_EQ(Hex(proof, 16), "68cd0ab851e51c96aabc927bebef6a1c");
  EXPECT_EQ(Hex(ntlm.m_arrSessionBaseKey), "8de40ccadbc14a82f15cb0ad0de95ca3");
  EXPECT_EQ(Hex(arrData), "c5dad2544fc9799094ce1ce90bc9d03e");
}

TEST(NtlmV2KnownAnswers, AuthenticateMessageOfTheExampleVerifiesAtTheServer) {
  // The clock has to be fixed before the message is built, since the time goes into the blob and
  // so into everything computed from it.
  TavSetCurrentTimeSource(&FixedNow);
  TavNtlmV2Auth ntlm;
  ExampleCredentials(ntlm);
  Bytes arrNeg, arrAuth;
  // Comes first because the object keeps these bytes: the integrity code of the last message
  // covers all three messages, and the verifier is given the same arrNeg.
  ntlm.GetNegotiateMessage(kTavNtlmFlagSign, arrNeg);
  Str sErr;
  ASSERT_TRUE(ParseExample(ntlm, sErr)) << sErr;
  // Takes both random values from the caller; together with the fixed clock this makes the whole
  // message repeatable.
  ASSERT_TRUE(ntlm.GetAuthenticateMessageWithNonces(kClientChallenge, kSessionKey, arrAuth, sErr))
      << sErr;
  TavSetCurrentTimeSource(nullptr);
  NtlmBytes auth = NtlmToVector(arrAuth);
  // The verifier works from the three messages and the password alone and has no access to the
  // client object, so agreement shows that the bytes on the wire are consistent.
  zemo::test::NtlmVerdict v = zemo::test::NtlmVerify(
      NtlmToVector(arrNeg), zemo::test::NtlmExampleChallenge(), auth, u"Password");
  ASSERT_TRUE(v.bOk) << v.sWhy;
  EXPECT_EQ(v.sUser, u"User");
  EXPECT_EQ(v.sDomain, u"Domain");
  EXPECT_EQ(Hex(v.exportedKey), Hex(NtlmBytes(kSessionKey, kSessionKey + 16)));
  // Length 0x18 = 24, the same again as allocated length, then offset 0x58 = 88. The payload
  // begins at 88 because 64 header bytes are followed by 8 version bytes and 16 bytes of integrity
  // code.
  EXPECT_EQ(Hex(auth.data() + 12, 8), "1800180058000000");  // LM: 24 zero bytes at 88
  EXPECT_EQ(Hex(auth.data() + 88, 24), std::string(48, '0'));
  EXPECT_EQ(tav_peek_num_LE<uint32_t>(auth.data() + 60), kTavNtlmV2Flags);
  // The version field read byte by byte: major 10, minor 0, build 0x4a61 = 19041 low byte first,
  // three zero bytes and revision 15.
  EXPECT_EQ(Hex(auth.data() + 64, 8), "0a00614a0000000f");
  // Blob: the server's pairs, then MsvAvFlags 2 (the example asks for
  // ALWAYS_SIGN) and the client's time stamp of a whole second.
  const FILETIME ft = UnixTimeToFileTime(FixedNow());
  // Low half first, each half little-endian, which gives the eight-byte little-endian number that
  // the blob carries.
  NtlmBytes ts(8);
  tav_poke_num_LE(ft.dwLowDateTime, ts.data());
  tav_poke_num_LE(ft.dwHighDateTime, ts.data() + 4);
  // The same stamp is expected twice, in the blob's fixed part and in pair 7, so a client that
  // read the clock separately for each could fail here.
  EXPECT_EQ(Hex(v.blob), "0101000000000000" + Hex(ts) +
                             "aaaaaaaaaaaaaaaa"
                             "00000000"
                             "02000c0044006f006d00610069006e00"
                             "01000c00530065007200760065007200"
                             "0600040002000000"
                             "07000800" +
                             Hex(ts) +
                             "00000000"
                             "00000000");
  // A wrong password is refused by the same check.
  EXPECT_FALSE(zemo::test::NtlmVerify(NtlmToVector(arrNeg), zemo::test::NtlmExampleChallenge(),
                                      auth, u"password")
                   .bOk);
}

TEST(NtlmV2Messages, NegotiateMessage) {
  TavNtlmV2Auth ntlm;
  Bytes arr;
  ntlm.GetNegotiateMessage(kTavNtlmFlagSign, arr);
  // 40 = 8 signature + 4 type + 4 flags + 8 for the empty domain field + 8 for the empty
  // workstation field + 8 version.
  ASSERT_EQ(arr.GetCount(), 40u);
  // The flag bytes 15 02 88 62 are 0x62880215 low byte first; the sign flag passed in is the bit
  // 0x10 of it.
  EXPECT_EQ(Hex(arr),
            "4e544c4d53535000"
            "01000000"
            "15028862"
            "0000000000000000"
            "0000000000000000"
            "0a00614a0000000f");
  // The object must keep exactly what it sent, since the integrity code is computed over these
  // bytes later.
  EXPECT_EQ(Hex(ntlm.m_arrSavedNegotiate), Hex(arr));
}

TEST(NtlmV2Messages, ChallengeMessagesRefusedAndAccepted) {
  const uint32_t kInfo = kTavNtlmFlagTargetInfo;
  const NtlmBytes name = {'S', 0, 'V', 0};
  // Each refused message starts from a valid one and has one thing changed, so the error text can
  // be tied to that change. Here the last letter of the signature goes from P to Q.
  NtlmBytes badSig = Challenge(0, {});
  badSig[6] = 'Q';
  NtlmBytes noZero = Challenge(0, {});
  noZero[7] = 1;
  NtlmBytes type3 = Challenge(0, {});
  type3[8] = 3;
  // A name of 4 bytes at offset 56 in a message of 56 bytes: the offset equals the size and
  // already counts as out of bounds.
  NtlmBytes nameOut = Challenge(kTavNtlmFlagRequestTarget, {});
  tav_poke_num_LE(static_cast<uint16_t>(4), nameOut.data() + 12);
  tav_poke_num_LE(static_cast<uint32_t>(56), nameOut.data() + 16);
  // The info argument serves here just to append four bytes for the name. The message is 60 bytes
  // long, but the name claims 56 + 6 = 62.
  NtlmBytes nameLong = Challenge(kTavNtlmFlagRequestTarget, name);
  tav_poke_num_LE(static_cast<uint16_t>(6), nameLong.data() + 12);
  tav_poke_num_LE(static_cast<uint32_t>(56), nameLong.data() + 16);
  // The list takes 12 bytes while its length field claims 200.
  NtlmBytes infoLong = Challenge(kInfo, Cat({Pair(1, name), kEol}));
  tav_poke_num_LE(static_cast<uint16_t>(200), infoLong.data() + 40);
  // The rows with one pair, two bytes and four bytes of target information fix a strict rule: a
  // field that ends exactly at the message's end is refused as cut. With two bytes the message has
  // 58, the id would end at 58, and the error names AvId. The closing pair provides the bytes that
  // have to follow the last value.
  const struct Case {
    const char* pszLabel;
    NtlmBytes msg;
    const char* pszErr;  // null: accepted
    // Stored pairs without the closing one; compared for accepted messages only, as a refused one
    // must leave none.
    size_t nPairs;
  } cases[] = {
      {"55 bytes", NtlmBytes(55, 0), "input too small (expected >= 56 bytes, got 55", 0},
      {"56 bytes, no flags", Challenge(0, {}), nullptr, 0},
      {"seventh signature byte", badSig, "bad signature (NTLMSSQ)", 0},
      {"no zero after the signature", noZero, "no zero terminator in signature", 0},
      {"message type 3", type3, "bad MessageType (3)", 0},
      {"target name offset at the end", nameOut,
       "bad TargetNameBufferOffset: out of response bounds", 0},
      {"target name longer than the message", nameLong, "bad TargetNameLength", 0},
      {"target info over the header", Challenge(kInfo, Cat({Pair(1, name), kEol}), 48),
       "bad TargetInfoBufferOffset: overlaps header", 0},
      {"target info offset beyond", Challenge(kInfo, {}, 56), "bad TargetInfoBufferOffset", 0},
      {"target info longer than the message", infoLong, "bad TargetInfoLength", 0},
      {"one pair ending at the end", Challenge(kInfo, Pair(1, name)),
       "unexpected buffer end before AVPair::Value", 0},
      {"one pair and the end of the list", Challenge(kInfo, Cat({Pair(1, name), kEol})), nullptr,
       1},
      {"AvId cut", Challenge(kInfo, NtlmBytes{1, 0}), "unexpected buffer end before AVPair::AvId",
       0},
      {"AvLen cut", Challenge(kInfo, NtlmBytes{1, 0, 4, 0}),
       "unexpected buffer end before AVPair::AvLen", 0},
      {"AvId 11", Challenge(kInfo, Cat({Pair(11, {1}), kEol})), "bad AVPair::AvId 11", 0},
      {"short flags and time read as zero",
       Challenge(kInfo, Cat({Pair(6, {1, 2}), Pair(7, {1}), kEol})), nullptr, 2},
  };
  for (const Case& c : cases) {
    TavNtlmV2Auth ntlm;
    Bytes arr;
    NtlmToArray(c.msg, arr);
    Str sErr;
    bool bOk = ntlm.ParseChallengeMessage(arr, sErr);
    // The raw message is kept even when it is refused, so the copy does not depend on the outcome
    // of the parse.
    EXPECT_EQ(Hex(ntlm.m_arrSavedChallenge), Hex(c.msg)) << c.pszLabel;
    if (c.pszErr == nullptr) {
      EXPECT_TRUE(bOk) << c.pszLabel << ": " << sErr;
      EXPECT_EQ(ntlm.m_avPairs.GetCount(), c.nPairs) << c.pszLabel;
      EXPECT_EQ(ntlm.m_arrServerChallenge.GetCount(), 8u) << c.pszLabel;
    } else {
      EXPECT_FALSE(bOk) << c.pszLabel;
      EXPECT_EQ(std::string(sErr), c.pszErr) << c.pszLabel;
      // The challenge must stay empty after a refusal, because an empty one is what makes
      // GetAuthenticateMessage refuse to go on.
      EXPECT_TRUE(ntlm.m_arrServerChallenge.IsEmpty()) << c.pszLabel;
      EXPECT_EQ(ntlm.m_avPairs.GetCount(), 0u) << c.pszLabel;
    }
  }
}

TEST(NtlmV2Messages, FlagsAndTimeStampPairsCompleted) {
  TavSetCurrentTimeSource(&FixedNow);
  // Read as a little-endian number this is 0x0807060504030201, far from the fixed clock, so the
  // two sources of time cannot be mixed up.
  const NtlmBytes serverTime = {1, 2, 3, 4, 5, 6, 7, 8};
  const struct Case {
    const char* pszLabel;
    uint32_t nFlags;
    NtlmBytes info;
    // The flags value expected in the finished list. The server's own value 1 does not survive: it
    // becomes 2 with ALWAYS_SIGN and 0 without.
    uint32_t nWantFlags;
    // True when the server sent a time stamp pair; its time must then be used in place of the
    // client's clock, and no second pair added.
    bool bServerTime;
  } cases[] = {
      {"server flags 1, no ALWAYS_SIGN", 0, Cat({Pair(6, {1, 0, 0, 0}), kEol}), 0, false},
      {"ALWAYS_SIGN", kTavNtlmFlagAlwaysSign, Cat({Pair(6, {1, 0, 0, 0}), kEol}), 2, false},
      {"no flags pair: appended", 0, Cat({Pair(1, {'S', 0}), kEol}), 0, false},
      {"the server's time stamp", 0, Cat({Pair(7, serverTime), kEol}), 0, true},
  };
  for (const Case& c : cases) {
    TavNtlmV2Auth ntlm;
    ntlm.m_sUserNameW = u"u";
    ntlm.m_sPasswordW = u"p";
    Bytes arr, arrNeg, arrAuth;
    ntlm.GetNegotiateMessage(0, arrNeg);
    NtlmBytes msg = Challenge(kTavNtlmFlagTargetInfo | c.nFlags, c.info);
    NtlmToArray(msg, arr);
    Str sErr;
    ASSERT_TRUE(ntlm.ParseChallengeMessage(arr, sErr)) << c.pszLabel << ": " << sErr;
    // This call completes m_avPairs in the object itself, which is why the list is inspected after
    // it and not after the parse.
    ASSERT_TRUE(ntlm.GetAuthenticateMessage(arrAuth, sErr)) << c.pszLabel << ": " << sErr;
    int nFlagsPairs = 0;
    FILETIME ft{0, 0};
    int nTimes = 0;
    for (__POSITION* pos = ntlm.m_avPairs.GetHeadPosition(); pos != nullptr;) {
      const TavNtlmAVPair& p = ntlm.m_avPairs.GetNext(pos);
      if (p.m_nAvId == 6) {
        nFlagsPairs++;
        EXPECT_EQ(p.m_nFlags, c.nWantFlags) << c.pszLabel;
      }
      // The counter moves only for pairs with id 7, and its old value picks the first of them, so
      // ft keeps the first stamp even if there were more.
      if (p.m_nAvId == 7 && nTimes++ == 0) ft = p.m_ftTimeStamp;
    }
    EXPECT_EQ(nFlagsPairs, 1) << c.pszLabel;
    EXPECT_EQ(nTimes, 1) << c.pszLabel;
    // Shows the order of completion, flags before time. A server stamp is already in the list, so
    // the added flags pair comes last (6); in the other rows the added time pair does (7).
    EXPECT_EQ(ntlm.m_avPairs.GetTail().m_nAvId, c.bServerTime ? 6u : 7u) << c.pszLabel;
    uint64_t n = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    if (c.bServerTime) {
      EXPECT_EQ(n, tav_peek_num_LE<uint64_t>(serverTime.data())) << c.pszLabel;
    } else {
      // The constant is the distance from 1601 to 1970 in units of 100 ns, and one second has
      // 10000000 of them.
      EXPECT_EQ(n, 116444736000000000ULL + uint64_t(FixedNow()) * 10000000ULL) << c.pszLabel;
    }
    zemo::test::NtlmVerdict v =
        zemo::test::NtlmVerify(NtlmToVector(arrNeg), msg, NtlmToVector(arrAuth), u"p");
    ASSERT_TRUE(v.bOk) << c.pszLabel << ": " << v.sWhy;
    // The blob's time sits at offset 8, after two version bytes and six reserved ones, and must
    // equal the time in pair 7.
    EXPECT_EQ(tav_peek_num_LE<uint64_t>(v.blob.data() + 8), n) << c.pszLabel;
  }
  TavSetCurrentTimeSource(nullptr);
}

TEST(NtlmV2Messages, AnonymousRepeatedAndOutOfOrder) {
  TavNtlmV2Auth ntlm;
  Bytes arrNeg, arrChal, arrA, arrB;
  Str sErr;
  // A fresh object holds no server challenge, so the call fails with a text instead of answering
  // one of zeros.
  EXPECT_FALSE(ntlm.GetAuthenticateMessage(arrA, sErr));
  EXPECT_EQ(std::string(sErr), "empty server challenge");

  ntlm.m_sDomainW = u"CORP";  // dropped when anonymous
  ntlm.GetNegotiateMessage(0, arrNeg);
  NtlmBytes chal = zemo::test::NtlmExampleChallenge();
  NtlmToArray(chal, arrChal);
  ASSERT_TRUE(ntlm.ParseChallengeMessage(arrChal, sErr)) << sErr;
  // User name and password are still empty, which makes this the anonymous form even though a
  // domain is set.
  ASSERT_TRUE(ntlm.GetAuthenticateMessage(arrA, sErr)) << sErr;
  NtlmBytes a = NtlmToVector(arrA);
  // Length, allocated length and offset of the NT response are all zero, while the LM field below
  // keeps its 24 zero bytes.
  EXPECT_EQ(Hex(a.data() + 20, 8), "0000000000000000");    // no NT response
  EXPECT_EQ(tav_peek_num_LE<uint16_t>(a.data() + 28), 0);  // no domain
  EXPECT_EQ(Hex(a.data() + 12, 8), "1800180058000000");    // 24 LM bytes
  EXPECT_EQ(Hex(a.data() + 88, 24), std::string(48, '0'));
  EXPECT_NE(Hex(a.data() + 72, 16), std::string(32, '0'));  // a MIC

  // A second message after the same challenge draws new nonces.
  ntlm.m_sUserNameW = u"u";
  ntlm.m_sPasswordW = u"p";
  // The same object answers the same challenge again, now with a user, so the parsed challenge has
  // to survive the anonymous message.
  ASSERT_TRUE(ntlm.GetAuthenticateMessage(arrA, sErr)) << sErr;
  Bytes keyA;
  // Copied before the next call, which draws a new key and overwrites the member.
  keyA.Copy(ntlm.m_arrExportedSessionKey);
  ASSERT_TRUE(ntlm.GetAuthenticateMessage(arrB, sErr)) << sErr;
  a = NtlmToVector(arrA);
  NtlmBytes b = NtlmToVector(arrB);
  zemo::test::NtlmVerdict va = zemo::test::NtlmVerify(NtlmToVector(arrNeg), chal, a, u"p");
  zemo::test::NtlmVerdict vb = zemo::test::NtlmVerify(NtlmToVector(arrNeg), chal, b, u"p");
  ASSERT_TRUE(va.bOk) << va.sWhy;
  ASSERT_TRUE(vb.bOk) << vb.sWhy;
  // Hex characters 32 to 47 are the blob's bytes 16 to 23, after 8 fixed bytes and 8 bytes of
  // time.
  EXPECT_NE(Hex(va.blob).substr(32, 16), Hex(vb.blob).substr(32, 16));  // client challenge
  EXPECT_NE(Hex(va.exportedKey), Hex(vb.exportedKey));
  EXPECT_EQ(Hex(va.exportedKey), Hex(keyA));
  EXPECT_NE(Hex(a.data() + 72, 16), Hex(b.data() + 72, 16));
}

TEST(NtlmV2Messages, AVPairTextsAndSizes) {
  TavNtlmAVPair p;
  // A new pair has id 0xFFFF, which counts as invalid: its size is 0 and Write puts nothing into
  // the buffer.
  EXPECT_EQ(p.m_nAvId, 0xFFFFu);
  EXPECT_EQ(p.GetBufferSize(), 0);
  EXPECT_EQ(p.ToStr(), u"Invalid");
  unsigned char buf[32];
  EXPECT_EQ(p.Write(buf), 0);
  p.m_nAvId = 8;
  p.m_arrBytes.Add(0xAB);
  p.m_arrBytes.Add(0x01);
  EXPECT_EQ(p.ToStr(), u"SingleHostData: ab01");
  // Four bytes of head plus the two value bytes; GetBufferSize and Write have to agree, or a
  // buffer sized by the first would not fit the second.
  EXPECT_EQ(p.GetBufferSize(), 6);
  EXPECT_EQ(p.Write(buf), 6);
  EXPECT_EQ(Hex(buf, 6), "08000200ab01");
  // The copy must carry the byte array as well as the id, or its text would lack "ab01".
  TavNtlmAVPair copy(p);
  EXPECT_EQ(copy.ToStr(), u"SingleHostData: ab01");
  p.m_nAvId = 7;
  // The two bytes added above are still there; the text is chosen by m_nAvId, so only the time
  // shows.
  p.m_ftTimeStamp = UnixTimeToFileTime(784111777);
  EXPECT_EQ(p.ToStr(), u"Timestamp: Sun, 06 Nov 1994 08:49:37 GMT");
  // A zero time is reported as bad and not printed as a date in 1601.
  p.m_ftTimeStamp = FILETIME{0, 0};
  EXPECT_EQ(p.ToStr(), u"Timestamp: bad time");
  p.m_nAvId = 6;
  p.m_nFlags = 0x2;
  EXPECT_EQ(p.ToStr(), u"Flags: 0x2");
  p.m_nAvId = 0;
  EXPECT_EQ(p.ToStr(), u"End-of-List");
}

// ---------------------------------------------------------------------------
// SPNEGO parser

TEST(SpnegoParser, NegTokenInitTable) {
  // A whole DER element: tag 06, length 0a, then ten bytes for 1.3.6.1.4.1.311.2.2.10. The bytes
  // 82 37 are one component, 2 * 128 + 55 = 311.
  const std::string kNtlmOid = "060a2b06010401823702020a";
  // Many rows give their outer elements length 0 and still pass, so the parser does not hold an
  // enclosing length against its content; the end of the input ends the list. A lone tag byte at
  // the end is tolerated, an OID cut in its value is not. In "2.999" the bytes 88 37 are 8 * 128 +
  // 55 = 1079, less 80 for the first component 2.
  const struct Case {
    const char* pszLabel;
    std::string sHex;
    bool bOk;
    const char* pszNames;  // names joined by ",", or the error text
    // Compared for refused rows only. In this table 19 goes with input that ends too early, 17
    // with a wrong class or tag, and 6 with the other refusals.
    int nKind;
  } cases[] = {
      {"our own first token",
       "6048"
       "06062b0601050502"
       "a03e303ca00e300c" +
           kNtlmOid + "a22a0428" + std::string(80, '0'),
       true, "NTLMSSP", 0},
      {"four mechanisms",
       "6030"
       "06062b0601050502"
       "a026"
       "3024"
       "a022"
       "3020"
       "06092a864882f712010202"
       "06092a864886f712010202"
       "060a2b06010401823702021e" +
           kNtlmOid,
       true, "MSKRB5,KRB5,NEGOEX,NTLMSSP", 0},
      {"unknown OID as text",
       "6010"
       "06062b0601050502"
       "a006"
       "3004"
       "a002"
       "3000"
       "06028837",
       true, "2.999", 0},
      {"negHints ends the list",
       "6020"
       "06062b0601050502"
       "a016"
       "3014"
       "a010"
       "300e" +
           kNtlmOid + "a3020000",
       true, "NTLMSSP", 0},
      {"ends after an OID",
       "6000"
       "06062b0601050502"
       "a000"
       "3000"
       "a000"
       "3000" +
           kNtlmOid,
       true, "NTLMSSP", 0},
      {"ends inside a head",
       "6000"
       "06062b0601050502"
       "a000"
       "3000"
       "a000"
       "3000" +
           kNtlmOid + "06",
       true, "NTLMSSP", 0},
      {"ends inside an OID",
       "6000"
       "06062b0601050502"
       "a000"
       "3000"
       "a000"
       "3000"
       "060a2b0601",
       false, "reading MechType value: reading OID: GetChar: end of string", 19},
      {"wrong OID",
       "6000"
       "06062b0601050503",
       false, "expected SPNEGO OID, got 1.3.6.1.5.5.3", 6},
      {"not application class", "3000", false, "SPNEGO object : expected application class", 17},
      {"empty", "", false, "reading object SPNEGO: reading DER tag: GetChar: end of string", 19},
      {"indefinite length", "6080", false, "reading object SPNEGO: indefinite length", 6},
      {"eight length bytes",
       "6088"
       "0102030405060708",
       false, "reading object SPNEGO: DER long length too long (8 bytes)", 6},
      {"long length 0", "608100", false, "reading object SPNEGO: bad DER long length (0)", 6},
      {"long length cut", "608301", false,
       "reading object SPNEGO: reading DER long length: GetChar: end of string", 19},
      {"0x81 0x05 taken",
       "608105"
       "06062b0601050502"
       "a000"
       "3000"
       "a000"
       "3000",
       true, "", 0},
      {"mechTypes not a sequence",
       "6000"
       "06062b0601050502"
       "a000"
       "3000"
       "a000"
       "0400",
       false, "mechTypes: expected SEQUENCE, got tag 4", 17},
      {"OID component of nine bytes",
       "6000"
       "06062b0601050502"
       "a000"
       "3000"
       "a000"
       "3000"
       "0609818181818181818101",
       false, "reading MechType value: OID component too long", 6},
      {"empty OID",
       "6000"
       "06062b0601050502"
       "a000"
       "3000"
       "a000"
       "3000"
       "0600",
       false, "reading MechType value: bad OID (should have at least two components", 6},
  };
  for (const Case& c : cases) {
    NtlmBytes tok = FromHex(c.sHex);
    TAV::CTavList<Str> names;
    // A leftover entry that a successful parse has to remove; the row that expects no names at all
    // would otherwise show "stale".
    names.AddTail("stale");
    TavTermErr err;
    Str sErr;
    bool bOk = TavSPNEGOParser::ParseNegTokenInit(tok.data(), tok.size(), names, err, sErr);
    EXPECT_EQ(bOk, c.bOk) << c.pszLabel << ": " << sErr;
    if (bOk) {
      std::string s;
      for (__POSITION* pos = names.GetHeadPosition(); pos != nullptr;)
        s += (s.empty() ? "" : ",") + std::string(names.GetNext(pos));
      EXPECT_EQ(s, c.pszNames) << c.pszLabel;
    } else {
      EXPECT_EQ(std::string(sErr), c.pszNames) << c.pszLabel;
      EXPECT_EQ(static_cast<int>(err), c.nKind) << c.pszLabel;
    }
  }
}

TEST(SpnegoParser, NegTokenRespTable) {
  // The state number is not limited to the known results: 7 passes through, and an INTEGER of ff
  // is read as 255, not as -1. The state must come first, while the fields after it are optional.
  // The tag numbers in the texts lack the class bits: a2 is reported as 0xa2 - 0x80 = 34.
  const struct Case {
    const char* pszLabel;
    std::string sHex;
    bool bOk;
    uint32_t nState;
    const char* pszTokenOrErr;
    int nKind;
  } cases[] = {
      {"reject, no token", "a1073005a0030a0102", true, 2, "", 0},
      {"incomplete with mech and token",
       "a1193017"
       "a0030a0101"
       "a10c060a2b06010401823702020a"
       "a2060404deadbeef",
       true, 1, "deadbeef", 0},
      {"mechListMIC skipped, later token wins",
       "a1003000"
       "a0030a0100"
       "a2030401aa"
       "a3020102"
       "a2030401bb",
       true, 0, "bb", 0},
      {"state passes through",
       "a1003000"
       "a0030a0107",
       true, 7, "", 0},
      {"INTEGER state, 255",
       "a1003000"
       "a0030201ff",
       true, 255, "", 0},
      {"no negState",
       "a1003000"
       "a2030401aa",
       false, 0, "negState object: expected context-specific class 0, got 34", 17},
      {"constructed OCTET STRING",
       "a1003000"
       "a0030a0101"
       "a2032401aa",
       false, 0, "responseToken: expected OCTET STRING, got tag 36", 6},
      {"token cut",
       "a1003000"
       "a0030a0101"
       "a2050403aa",
       false, 0, "reading responseToken value: GetChar: end of string", 19},
      {"skipped field cut",
       "a1003000"
       "a0030a0101"
       "a30501",
       false, 0, "reading NegTokenResp optional values: GetChar: end of string", 19},
      {"universal field",
       "a1003000"
       "a0030a0101"
       "0400",
       false, 0, "supportedMech/responseToken/mechListMIC/...: expected context-specific tag", 6},
      {"integer of eight bytes",
       "a1003000"
       "a00a0a080102030405060708",
       false, 0, "reading negState INTEGER/ENUMERATED value: integer too long", 6},
      {"state not a number",
       "a1003000"
       "a0030401aa",
       false, 0, "reading negState OID: not INTEGER/ENUMERATED", 17},
      {"wrong choice", "a0003000", false, 0,
       "negTokenResp object: expected context-specific class 1, got 32", 17},
      {"primitive choice", "8100", false, 0, "negTokenResp object: expected constructed type", 17},
      {"no sequence", "a1000400", false, 0, "NegTokenResp: expected SEQUENCE, got tag 4", 17},
  };
  for (const Case& c : cases) {
    NtlmBytes tok = FromHex(c.sHex);
    EnTavSPNEGOResult eState = TavSPNEGO_AcceptCompleted;
    // Filled beforehand, so that the check for an empty name below shows the parser cleared it.
    Str sMech = "x";
    Bytes arrToken;
    TavTermErr err;
    Str sErr;
    bool bOk = TavSPNEGOParser::ParseNegTokenTarg(tok.data(), tok.size(), eState, sMech, arrToken,
                                                  err, sErr);
    EXPECT_EQ(bOk, c.bOk) << c.pszLabel << ": " << sErr;
    if (bOk) {
      EXPECT_EQ(static_cast<uint32_t>(eState), c.nState) << c.pszLabel;
      EXPECT_EQ(Hex(arrToken), c.pszTokenOrErr) << c.pszLabel;
      // Empty even in the row whose reply names a mechanism: that field is skipped and not handed
      // back.
      EXPECT_TRUE(sMech.IsEmpty()) << c.pszLabel;
    } else {
      EXPECT_EQ(std::string(sErr), c.pszTokenOrErr) << c.pszLabel;
      EXPECT_EQ(static_cast<int>(err), c.nKind) << c.pszLabel;
    }
  }
}

TEST(SpnegoParser, MechanismNamesAndNullStream) {
  EXPECT_EQ(std::string(TavSmbAuthOIDToName("1.2.752.43.14.3")), "LKDC");
  EXPECT_EQ(std::string(TavSmbAuthOIDToName("1.3.6.1.5.5.18")), "SCRAM-SHA-256");
  // An OID is matched as a whole, so one component more makes it unknown, and an unknown OID comes
  // back as its own text.
  EXPECT_EQ(std::string(TavSmbAuthOIDToName("1.3.6.1.5.5.18.1")), "1.3.6.1.5.5.18.1");
  // Has to exist before the null call, which raises an assertion as well as returning false; the
  // last check expects exactly one, of level 0.
  zemo::test::CAssertCapture asserts;
  unsigned char nId = 0;
  unsigned long long nLen = 0;
  TavTermErr err;
  Str sErr;
  EXPECT_FALSE(TavSPNEGOParser::ASN1ReadHead(nullptr, nId, nLen, err, sErr));
  EXPECT_EQ(std::string(sErr), "null stream");
  EXPECT_EQ(asserts.Levels(), std::vector<int>{0});
}

// ---------------------------------------------------------------------------
// NTLMv2 in SPNEGO

namespace {

// The server's NegTokenResp: negState, then the token when there is one.
NtlmBytes Resp(int nState, const NtlmBytes& token) {
  // Context tag 0 of length 3 holding an ENUMERATED of length 1, the form in which the parser
  // requires the state.
  NtlmBytes body = {0xa0, 0x03, 0x0a, 0x01, static_cast<unsigned char>(nState)};
  if (!token.empty()) {
    Bytes arrMsg, arrOut;
    NtlmToArray(token, arrMsg);
    TavTermErr err;
    Str sErr;
    TavSmbNtlm2Auth::ComposeSecurityBuffer(false, arrMsg, arrOut, err, sErr);
    NtlmBytes wrapped = NtlmToVector(arrOut);  // a1 .. 30 .. a2 .. 04 .. token
    // The first eight bytes are the two outer heads, a1 82 and 30 82 with two length bytes each.
    // They are dropped because the reply gets its own heads, whose lengths also count the state.
    body.insert(body.end(), wrapped.begin() + 8, wrapped.end());
  }
  // The outer length is n + 4 because it includes the four-byte sequence head. Without a token n
  // is 5, giving a1 82 00 09 30 82 00 05.
  const size_t n = body.size();
  NtlmBytes out = {
      0xa1, 0x82, static_cast<unsigned char>((n + 4) >> 8), static_cast<unsigned char>(n + 4),
      0x30, 0x82, static_cast<unsigned char>(n >> 8),       static_cast<unsigned char>(n)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

bool ParseIn(TavSmbNtlm2Auth& auth, const NtlmBytes& v, TavTermErr& err, Str& sErr) {
  Bytes a;
  NtlmToArray(v, a);
  return auth.ParseInMessage(a, err, sErr);
}

}  // namespace

TEST(SmbNtlm2Auth, WholeExchangeAgainstTheServerCheck) {
  TavSmbNtlm2Auth auth;
  TavSmbAuthParams params;
  params["domain"] = "Domain";
  params["username"] = "User";
  params["password"] = "Password";
  // Must not influence the result: the server name reported further down comes from the challenge.
  params["server"] = "ignored";
  TavTermErr err;
  Str sErr, sName;
  ASSERT_TRUE(auth.Initialize(params, err, sErr));
  EXPECT_EQ(std::string(auth.GetName()), "NTLMv2");
  Bytes tok1, tok3, key;
  ASSERT_TRUE(auth.ComposeOutMessage(tok1, err, sErr)) << sErr;
  // 34 bytes of SPNEGO heads and mechanism list plus the 40-byte NEGOTIATE message.
  ASSERT_EQ(tok1.GetCount(), 74u);
  EXPECT_EQ(Hex(tok1).substr(0, 68),
            "604806062b0601050502a03e303ca00e300c060a2b06010401823702020aa22a0428");
  TAV::CTavList<Str> names;
  ASSERT_TRUE(TavSPNEGOParser::ParseNegTokenInit(tok1.GetData(), tok1.GetCount(), names, err, sErr))
      << sErr;
  ASSERT_EQ(names.GetCount(), 1u);
  EXPECT_EQ(std::string(names.GetHead()), "NTLMSSP");
  // The object counts its steps, and after the first token it waits for the server in state 1. A
  // second send is refused and does not disturb the exchange, which goes on below.
  EXPECT_FALSE(auth.ComposeOutMessage(tok3, err, sErr));
  EXPECT_EQ(std::string(sErr), "NTLMv2: bad sequence (no send in state 1)");
  EXPECT_EQ(static_cast<int>(err), 6);

  NtlmBytes chal = zemo::test::NtlmExampleChallenge();
  // A challenge is taken only with result 1, incomplete. The refusal leaves the state alone, since
  // the same challenge is accepted right after it.
  EXPECT_FALSE(ParseIn(auth, Resp(0, chal), err, sErr));
  EXPECT_EQ(std::string(sErr), "unexpected negResult (0)");
  ASSERT_TRUE(ParseIn(auth, Resp(1, chal), err, sErr)) << sErr;
  EXPECT_EQ(auth.GetState(), 2);
  ASSERT_TRUE(auth.GetServerSuppliedServerName(sName));
  // Taken from the NetBIOS computer name pair of the challenge.
  EXPECT_EQ(std::string(sName), "Server");
  EXPECT_FALSE(auth.IsLastMessage());
  ASSERT_TRUE(auth.ComposeOutMessage(tok3, err, sErr)) << sErr;
  EXPECT_TRUE(auth.IsLastMessage());
  // All tokens are sent, but the server has not yet accepted, so the key is held back.
  EXPECT_FALSE(auth.ExportSessionKey(key, err, sErr));
  EXPECT_EQ(std::string(sErr), "authorization not in final state");

  // The AUTHENTICATE_MESSAGE inside the NegTokenResp verifies.
  EnTavSPNEGOResult eState;
  Str sMech;
  Bytes arrAuth;
  NtlmBytes t3 = NtlmToVector(tok3);
  // Our own wrapping carries no negState: take the token after the heads.
  ASSERT_GT(t3.size(), 16u);
  // Skips four heads of four bytes each (a1, 30, a2, 04), all with a two-byte length.
  NtlmBytes authMsg(t3.begin() + 16, t3.end());
  Bytes arrNeg;
  TavNtlmV2Auth neg;
  // Built again with the same sign flag, as the verifier needs the bare NEGOTIATE bytes that the
  // first token carried inside its SPNEGO wrapping.
  neg.GetNegotiateMessage(kTavNtlmFlagSign, arrNeg);
  zemo::test::NtlmVerdict v =
      zemo::test::NtlmVerify(NtlmToVector(arrNeg), chal, authMsg, u"Password");
  ASSERT_TRUE(v.bOk) << v.sWhy;
  (void)eState;
  (void)arrAuth;

  // An accepting reply without a token ends the exchange and moves the object to state 4.
  ASSERT_TRUE(ParseIn(auth, Resp(0, NtlmBytes{}), err, sErr)) << sErr;
  EXPECT_TRUE(auth.IsAuthSuccessful());
  ASSERT_TRUE(auth.ExportSessionKey(key, err, sErr)) << sErr;
  // Both ends must hold the same key: the client's export and the one the verifier decrypted from
  // the message.
  EXPECT_EQ(Hex(key), Hex(v.exportedKey));
  EXPECT_FALSE(ParseIn(auth, Resp(0, NtlmBytes{}), err, sErr));
  EXPECT_EQ(std::string(sErr), "NTLMv2: bad sequence (no receive in state 4)");
}

TEST(SmbNtlm2Auth, FinalAnswersAndSequenceFaults) {
  // The server's last answer when it is not an acceptance. Only 2, a rejection, counts as a
  // credentials error (kind 7); the others are protocol errors of kind 6.
  const struct Case {
    int nState;
    int nKind;
    const char* pszErr;
  } cases[] = {
      {2, 7, "bad credentials (rejected)"},
      {1, 6, "SPNEGO: unexpected accept_incomplete"},
      {3, 6, "SPNEGO: invalid"},
      {7, 6, "SPNEGO: unexpected result 7"},
  };
  for (const Case& c : cases) {
    TavSmbNtlm2Auth auth;
    TavSmbAuthParams params;
    TavTermErr err;
    Str sErr;
    Bytes tok;
    ASSERT_TRUE(auth.Initialize(params, err, sErr));
    // Nothing has been sent yet, so even a well-formed reply is refused in state 0.
    EXPECT_FALSE(ParseIn(auth, Resp(1, {}), err, sErr));
    EXPECT_EQ(std::string(sErr), "NTLMv2: bad sequence (no receive in state 0)");
    ASSERT_TRUE(auth.ComposeOutMessage(tok, err, sErr));
    EXPECT_FALSE(ParseIn(auth, NtlmBytes{0x30, 0x00}, err, sErr));
    // rfind from position 0 compares the beginning only, as the parser's own text follows the
    // prefix.
    EXPECT_EQ(std::string(sErr).rfind("faield to parse negTokenTarg: ", 0), 0u) << sErr;
    // A reply that cannot be parsed leaves the exchange where it was, so the proper challenge can
    // still be taken next.
    EXPECT_EQ(auth.GetState(), 1);
    ASSERT_TRUE(ParseIn(auth, Resp(1, zemo::test::NtlmExampleChallenge()), err, sErr));
    ASSERT_TRUE(auth.ComposeOutMessage(tok, err, sErr)) << sErr;  // anonymous
    EXPECT_FALSE(ParseIn(auth, Resp(c.nState, {}), err, sErr));
    EXPECT_EQ(std::string(sErr), c.pszErr);
    EXPECT_EQ(static_cast<int>(err), c.nKind);
    // State 5 is the failed end. The final answer, unlike the bad reply before it, does change the
    // state.
    EXPECT_EQ(auth.GetState(), 5);
    EXPECT_FALSE(auth.IsAuthSuccessful());
  }
  // A challenge that does not parse keeps state 1.
  TavSmbNtlm2Auth auth;
  TavSmbAuthParams params;
  TavTermErr err;
  Str sErr, sName;
  Bytes tok;
  auth.Initialize(params, err, sErr);
  auth.ComposeOutMessage(tok, err, sErr);
  EXPECT_FALSE(ParseIn(auth, Resp(1, NtlmBytes(55, 0)), err, sErr));
  EXPECT_EQ(std::string(sErr),
            "failed to parse CHALLENGE_MESSAGE: input too small (expected >= 56 bytes, got 55");
  EXPECT_EQ(auth.GetState(), 1);
  // No computer name pair: no server name.
  ASSERT_TRUE(ParseIn(auth, Resp(1, Challenge(0, {})), err, sErr)) << sErr;
  // This challenge has no target information, so there is no pair to take a name from, and the
  // output stays empty.
  EXPECT_FALSE(auth.GetServerSuppliedServerName(sName));
  EXPECT_TRUE(sName.IsEmpty());
}

TEST(SmbNtlm2Auth, SecurityBufferSizes) {
  // Each of the four nested heads adds four bytes, so 300 = 0x012c grows to 0x0130, 0x0134 and
  // 0x0138 from the inside out. The outermost length must fit 16 bits: 65523 + 12 = 65535 still
  // does, 65524 + 12 = 65536 does not.
  const struct Case {
    size_t nSize;
    bool bOk;
    const char* pszHead;
  } cases[] = {
      {300, true,
       "a18201383082013"
       "4a28201300482012c"},
      {1, true, "a182000d30820009a2820005048200015a"},
      {65523, true, "a182ffff3082fffba282fff70482fff3"},
      {65524, false, ""},
  };
  for (const Case& c : cases) {
    Bytes arrMsg, arrOut;
    NtlmToArray(NtlmBytes(c.nSize, 0x5a), arrMsg);
    // A marker byte: success has to replace it, so the count is nSize + 16 and not one more, and
    // failure has to leave it there.
    arrOut.Add(0x99);
    TavTermErr err;
    Str sErr;
    bool bOk = TavSmbNtlm2Auth::ComposeSecurityBuffer(false, arrMsg, arrOut, err, sErr);
    EXPECT_EQ(bOk, c.bOk) << c.nSize;
    if (bOk) {
      EXPECT_EQ(arrOut.GetCount(), c.nSize + 16) << c.nSize;
      EXPECT_EQ(Hex(arrOut).substr(0, std::string(c.pszHead).size()), c.pszHead) << c.nSize;
      EnTavSPNEGOResult eState;
      Str sMech;
      Bytes arrToken;
      // Our own wrapping has no negState, which the parser requires.
      EXPECT_FALSE(TavSPNEGOParser::ParseNegTokenTarg(arrOut.GetData(), arrOut.GetCount(), eState,
                                                      sMech, arrToken, err, sErr));
    } else {
      EXPECT_EQ(static_cast<int>(err), 6);
      EXPECT_EQ(Hex(arrOut), "99");  // left as it was
    }
  }
}

// ---------------------------------------------------------------------------
// NT status texts

TEST(SmbNtStatus, TextsAndKinds) {
  // Covers both ways out of the lookup: 0xC0000185 has no row and takes the fallback, the others
  // are found, among them a DOS-style code and codes with different top bits.
  const struct Case {
    uint32_t nStatus;
    const char* pszText;
    int nKind;
  } cases[] = {
      {0xC0000022, "Access Denied (0xc0000022)", 7},
      {0x00000000, "OK (0x00000000)", 0},
      {0x80000006, "No More Files (0x80000006)", 9},
      {0x00000103, "Pending (0x00000103)", 9},
      {0xC0000185, "Unknown error (0xc0000185)", 9},
      {0x005B0002, "Bad SMB User ID (UID) (0x005b0002)", 9},
      {0xC0000034, "Object Name Not Found (0xc0000034)", 17},
      {0xC0000035, "Object Name Collision (0xc0000035)", 20},
      {0xC0000101, "Directory Not Empty (0xc0000101)", 21},
      {0xC000007F, "Disk Full (0xc000007f)", 10},
      {0xC0000011, "End Of File (0xc0000011)", 19},
      {0xC000006D, "Logon Failure (0xc000006d)", 7},
      {0x8000002D, "Stopped on symlink (0x8000002d)", 9},
      {0xC0000016, "More processing Required (0xc0000016)", 9},
  };
  for (const Case& c : cases) {
    TavTermErr err = TavTErr_Refused;
    // This call also writes err, so it has to stay ahead of the check of the kind.
    EXPECT_EQ(std::string(TavSmbNtStatusString(c.nStatus, err)), c.pszText);
    EXPECT_EQ(static_cast<int>(err), c.nKind) << c.pszText;
  }
}
