// Tests of the legacy encrypted stream and of every method of the
// "qzencst1" container against an independent reader and writer in Python
// (python3-cryptography and hashlib), both ways, with the key rules of the
// stored forms.

#include <gtest/gtest.h>

#include <string>

#include "portable/crypto/tav-encrypted-stream.h"
#include "testsupport/child-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CChild;
using zemo::test::CTempDir;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.data(), static_cast<int>(s.size())); }

// The stored forms as FORMAT.md gives them, written from that page alone.
const char kPython[] = R"PY(
import hashlib, os, random, sys
from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305

def bytes_to_key(pw, salt, count, n):
    out, d = b"", b""
    while len(out) < n:
        d = hashlib.sha1(d + pw + salt).digest()
        for _ in range(count - 1):
            d = hashlib.sha1(d).digest()
        out += d
    return out[:n]

DIGEST = {1: "sha1", 2: "sha256", 3: "sha512", 4: "sha512", 5: "sha512"}

def material(m, pw, salt, it):
    if m == 0:
        return bytes_to_key(pw, (salt + bytes(8))[:8], it, 48)
    return hashlib.pbkdf2_hmac(DIGEST[m], pw, salt, it, 64)

def cbc(key, iv, data, enc, pad):
    c = Cipher(algorithms.AES(key), modes.CBC(iv))
    if enc:
        if pad:
            p = padding.PKCS7(128).padder(); data = p.update(data) + p.finalize()
        e = c.encryptor(); return e.update(data) + e.finalize()
    d = c.decryptor(); out = d.update(data) + d.finalize()
    if pad:
        u = padding.PKCS7(128).unpadder(); out = u.update(out) + u.finalize()
    return out

def open_container(blob, pw):
    assert blob[:8] == b"qzencst1"
    e, m = blob[8], blob[9]
    it = int.from_bytes(blob[10:14], "little")
    s = blob[14]; salt = blob[15:15 + s]
    opts = blob[15 + s:15 + s + e]
    nopad = e > 0 and (opts[0] & 1) == 1
    body = blob[15 + s + e:]
    km = material(m, pw, salt, it)
    if m == 4: plain = AESGCM(km[:32]).decrypt(km[32:44], body, None)
    elif m == 5: plain = ChaCha20Poly1305(km[:32]).decrypt(km[32:44], body, None)
    else: plain = cbc(km[:32], km[32:48], body, False, not nopad)
    run = 0x5A
    for i, b in enumerate(plain):
        if b == run: return plain[i + 1:]
        run ^= b
    raise Exception("no prefix end")

def seal_container(m, it, nopad, pw, payload):
    salt = os.urandom(16 if m <= 2 else 32)
    head = b"qzencst1" + bytes([1 if nopad else 0, m]) + it.to_bytes(4, "little")
    head += bytes([len(salt)]) + salt + (b"\x01" if nopad else b"")
    run, prefix = 0x5A, b""
    for _ in range(random.randint(32, 255)):
        b = random.randrange(256)
        if b == run: b = (b + 1) % 256
        prefix += bytes([b]); run ^= b
    plain = prefix + bytes([run]) + payload
    km = material(m, pw, salt, it)
    if m == 4: return head + AESGCM(km[:32]).encrypt(km[32:44], plain, None)
    if m == 5: return head + ChaCha20Poly1305(km[:32]).encrypt(km[32:44], plain, None)
    if nopad: plain += os.urandom(16 - len(plain) % 16 + 32)
    return head + cbc(km[:32], km[32:48], plain, True, not nopad)

def legacy(blob_or_payload, pw, enc):
    if enc:
        salt = os.urandom(8); km = bytes_to_key(pw, salt, 1024, 48)
        return salt + cbc(km[:32], km[32:], blob_or_payload, True, True)
    salt = blob_or_payload[:8]; km = bytes_to_key(pw, salt, 1024, 48)
    return cbc(km[:32], km[32:], blob_or_payload[8:], False, True)

cmd, path, pw = sys.argv[1], sys.argv[2], sys.argv[3].encode()
data = open(path, "rb").read()
if cmd == "open": out = open_container(data, pw)
elif cmd == "legacy-open": out = legacy(data, pw, False)
elif cmd == "legacy-seal": out = legacy(data, pw, True)
else: out = seal_container(int(sys.argv[4]), int(sys.argv[5]), sys.argv[6] == "1", pw, data)
open(path + ".out", "wb").write(out)
)PY";

class EncryptedStreamOracle : public ::testing::Test {
 protected:
  void SetUp() override { m_dir.Write("oracle.py", kPython); }

  // Runs the Python side on `sIn`; its output file, or "" with a failure.
  std::string Python(const std::vector<std::string>& args, const std::string& sIn) {
    m_dir.Write("in", sIn);
    std::vector<std::string> argv = {"/usr/bin/python3", m_dir.File("oracle.py"), args[0],
                                     m_dir.File("in")};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    CChild child;
    EXPECT_TRUE(child.Start(argv));
    EXPECT_EQ(0, child.Wait(120)) << child.Out();
    return m_dir.Read("in.out");
  }

  CTempDir m_dir;
};

std::string Seal(const std::string& sPayload, EnTavStreamEncryptionAlgorithm eMethod,
                 uint32_t nIter, bool bNoPadding) {
  CStr sOut;
  TAV::CTavAutoPtr<TavStream> pInner, pEnc;
  TavTermErr err;
  CStr sErr;
  TavOpenStrWrite(sOut, pInner);
  EXPECT_TRUE(
      TavOpenEncryptedStreamWrite(pInner, "pässwort", eMethod, nIter, bNoPadding, pEnc, err, sErr))
      << S(sErr);
  if (pEnc == nullptr) return "";
  EXPECT_TRUE(pEnc->PutStr(C(sPayload), err, sErr));
  EXPECT_TRUE(pEnc->Close(err, sErr)) << S(sErr);
  return S(sOut);
}

// Reads to the end; the error of the last read in `sMsg`.
std::string Unseal(const std::string& sSealed, const char* pszPassword, bool bLegacy,
                   TavErrType& eKind, std::string& sMsg) {
  CStr sIn = C(sSealed);
  TAV::CTavAutoPtr<TavStream> pInner, pDec;
  TavTermErr err;
  CStr sErr;
  TavOpenStrRead(sIn, pInner);
  EnTavStreamEncryptionAlgorithm eMethod;
  uint32_t nIter = 0;
  bool bOpen =
      bLegacy ? TavOpenLegacyEncryptedStream(pInner, pszPassword, true, pDec, err, sErr)
              : TavOpenEncryptedStreamRead(pInner, pszPassword, pDec, eMethod, nIter, err, sErr);
  std::string s;
  if (bOpen) {
    unsigned char ch;
    while (pDec->GetChar(ch, err, sErr)) s += static_cast<char>(ch);
  }
  eKind = err.m_eErr;
  sMsg = S(sErr);
  return s;
}

TEST_F(EncryptedStreamOracle, ContainersBothWays) {
  const std::string sPayload =
      std::string("payload \0 with a zero and more text ", 37) + std::string(1000, 'q');
  for (int nMethod = 0; nMethod <= 5; nMethod++) {
    for (bool bNoPadding : {false, true}) {
      SCOPED_TRACE("method " + std::to_string(nMethod) + (bNoPadding ? ", no padding" : ""));
      auto eMethod = static_cast<EnTavStreamEncryptionAlgorithm>(nMethod);
      uint32_t nIter = nMethod == 0 ? 3 : 1000;
      std::string sSealed = Seal(sPayload, eMethod, nIter, bNoPadding);
      ASSERT_FALSE(sSealed.empty());
      EXPECT_EQ(nMethod <= 2 ? 16 : 32, sSealed[14]) << "salt length";
      std::string sTheirs = Python({"open", "pässwort"}, sSealed);
      bool bTail = bNoPadding && nMethod <= 3;
      if (bTail) {
        EXPECT_EQ(0u, (sSealed.size() - 15 - 32 - 1 + (nMethod <= 2 ? 16 : 0)) % 16);
        EXPECT_GE(sTheirs.size(), sPayload.size() + 32);
        sTheirs.resize(sPayload.size());
      }
      EXPECT_TRUE(sTheirs == sPayload) << sTheirs.size();

      std::string sFromPython = Python({"seal", "pässwort", std::to_string(nMethod),
                                        std::to_string(nIter), bNoPadding ? "1" : "0"},
                                       sPayload);
      TavErrType eKind;
      std::string sMsg;
      std::string sOurs = Unseal(sFromPython, "pässwort", false, eKind, sMsg);
      EXPECT_EQ(TavTErr_EndOfData, eKind) << sMsg;
      if (bTail) sOurs.resize(std::min(sOurs.size(), sPayload.size()));
      EXPECT_TRUE(sOurs == sPayload) << sOurs.size() << ": " << sMsg;
      // A wrong password: refused at the end at the latest (CBC without
      // padding checks nothing: it reads noise).
      Unseal(sFromPython, "other", false, eKind, sMsg);
      if (!bTail) {
        EXPECT_EQ(TavTErr_Refused, eKind);
        EXPECT_EQ("Wrong password", sMsg);
      }
    }
  }
}

TEST_F(EncryptedStreamOracle, LegacyBothWays) {
  CStr sOut;
  TAV::CTavAutoPtr<TavStream> pInner, pEnc;
  TavTermErr err;
  CStr sErr;
  TavOpenStrWrite(sOut, pInner);
  ASSERT_TRUE(TavOpenLegacyEncryptedStream(pInner, "pw", false, pEnc, err, sErr)) << S(sErr);
  const std::string sPayload(16, 'x');
  ASSERT_TRUE(pEnc->PutStr(C(sPayload), err, sErr));
  ASSERT_TRUE(pEnc->Close(err, sErr)) << S(sErr);
  EXPECT_EQ(8u + 32u, static_cast<size_t>(sOut.GetLength())) << "a data block and a padding block";
  EXPECT_EQ(sPayload, Python({"legacy-open", "pw"}, S(sOut)));

  for (const std::string& s : {std::string(), std::string("short"), std::string(5000, 'y')}) {
    SCOPED_TRACE(s.size());
    std::string sSealed = Python({"legacy-seal", "pw"}, s);
    TavErrType eKind;
    std::string sMsg;
    EXPECT_EQ(s, Unseal(sSealed, "pw", true, eKind, sMsg));
    EXPECT_EQ(TavTErr_EndOfData, eKind);
    EXPECT_EQ("EVP EndOfFile", sMsg);
  }
}

TEST(EncryptedStream, LegacyDamage) {
  std::string sSealed;
  {
    CStr sOut;
    TAV::CTavAutoPtr<TavStream> pInner, pEnc;
    TavTermErr err;
    CStr sErr;
    TavOpenStrWrite(sOut, pInner);
    ASSERT_TRUE(TavOpenLegacyEncryptedStream(pInner, "pw", false, pEnc, err, sErr));
    ASSERT_TRUE(pEnc->Close(err, sErr));
    sSealed = S(sOut);
    ASSERT_EQ(24u, sSealed.size()) << "salt and one block of padding";
  }
  struct {
    const char* pszLabel;
    std::string sData;
    const char* pszPassword;
    TavErrType eKind;
    const char* pszMsg;
  } const cases[] = {
      {"empty payload", sSealed, "pw", TavTErr_EndOfData, "EVP EndOfFile"},
      {"shorter than the salt", sSealed.substr(0, 7), "pw", TavTErr_Failure, "Truncated data"},
      {"not whole blocks", sSealed.substr(0, 23), "pw", TavTErr_Failure,
       "EVP_DecryptFinal error on last block"},
      {"wrong password", sSealed, "wrong", TavTErr_Failure, "EVP_DecryptFinal error on last block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TavErrType eKind;
    std::string sMsg;
    Unseal(c.sData, c.pszPassword, true, eKind, sMsg);
    EXPECT_EQ(c.eKind, eKind);
    EXPECT_EQ(c.pszMsg, sMsg);
  }
}

// The writer refuses what every reader refuses.
TEST(EncryptedStream, WriterChecksTheIterationCount) {
  struct {
    uint32_t nIter;
    bool bOk;
  } const cases[] = {{0, false}, {1, true}, {67108865, false}, {0xFFFFFFFF, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nIter);
    CStr sOut;
    TAV::CTavAutoPtr<TavStream> pInner, pEnc;
    TavTermErr err;
    CStr sErr;
    TavOpenStrWrite(sOut, pInner);
    bool bOk = TavOpenEncryptedStreamWrite(pInner, "pw", TavStreamEnc_AesCbcSha256, c.nIter, false,
                                           pEnc, err, sErr);
    EXPECT_EQ(c.bOk, bOk) << S(sErr);
    if (!c.bOk) {
      EXPECT_EQ(TavTErr_Failure, err.m_eErr);
      EXPECT_EQ(0, sOut.GetLength()) << "nothing written";
    }
  }
}

// Option bytes beyond the first are skipped by readers; two containers of
// the same payload differ.
TEST(EncryptedStream, ExtraOptionBytesAreSkipped) {
  const std::string sSealed = Seal("payload", TavStreamEnc_AesCbcSha512, 100, true);
  EXPECT_NE(sSealed, Seal("payload", TavStreamEnc_AesCbcSha512, 100, true));
  ASSERT_EQ('\x01', sSealed[8]);
  const size_t nOption = 15 + 32;
  std::string sThree = sSealed.substr(0, 8) + '\x03' + sSealed.substr(9, nOption - 9) +
                       std::string("\x01\xFF\xFF", 3) + sSealed.substr(nOption + 1);
  TavErrType eKind;
  std::string sMsg;
  std::string s = Unseal(sThree, "pässwort", false, eKind, sMsg);
  EXPECT_EQ(TavTErr_EndOfData, eKind) << sMsg;
  EXPECT_EQ("payload", s.substr(0, 7)) << "the random tail follows";
}

TEST(EncryptedStream, MethodQueries) {
  for (int n = 0; n <= 6; n++) {
    SCOPED_TRACE(n);
    EXPECT_EQ(n == 4 || n == 5, TavEncryptedStreamEx::IsAEADCipher(n));
    EXPECT_EQ(n == 4 || n == 5, TavEncryptedStreamEx::IsStreamCipher(n));
  }
}

}  // namespace
