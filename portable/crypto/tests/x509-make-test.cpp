// Covers making certificates and the key forms they rest on, with the
// openssl command as the independent judge: the fields of self-signed
// server and authority certificates as `openssl x509 -text` prints them,
// `openssl verify` of what we sign, the SHA-256 fingerprint, keys made by
// `openssl genpkey` and `openssl req` read and used by ours, the PEM/DER
// round trip of a key, and the refusals of bad arguments.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "portable/crypto/tav-key-pair.h"
#include "portable/crypto/tav-rsa.h"
#include "portable/crypto/tav-x509-make.h"
#include "portable/crypto/tav-x509.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using zemo::test::RunToEnd;

namespace {

// The length is passed explicitly so that zero bytes inside the text survive. This matters for the
// DER form of a key, which would otherwise be cut at its first zero byte.
std::string Str(const CStr& s) { return std::string(s, static_cast<size_t>(s.GetLength())); }

using CNames = std::vector<const char*>;

// Replaces whatever the list held and keeps the given order. Order matters to callers: the first
// name ends up as the common name of the certificate, as the subject checks below show.
void Fill(TAV::CTavList<CStr>& list, const CNames& names) {
  list.RemoveAll();
  for (const char* psz : names) list.AddTail(CStr(psz));
}

// gtest builds a new fixture object for each test, so the helpers below share m_dir only within
// one test. Inside a test, writing the same file name again replaces what a path returned earlier
// leads to.
class X509Make : public ::testing::Test {
 protected:
  // Writes the PEM text to `sName` in the folder and returns its path.
  std::string Put(const std::string& sName, const CStr& sPem) {
    m_dir.Write(sName, Str(sPem));
    return m_dir.File(sName);
  }
  // The output of `openssl` with `args`; fails the test when it fails.
  std::string OpenSsl(std::vector<std::string> args) {
    // `args` is taken by value, so the program name can be put in front without touching the
    // caller's list. After this, args[1] is the subcommand, which the failure message names.
    args.insert(args.begin(), "openssl");
    bool bOk = RunToEnd(args, m_dir.File("openssl.out"));
    EXPECT_TRUE(bOk) << "openssl " << args[1] << " failed";
    // Each call uses the same output file, so the text is handed back as a string of its own and
    // stays usable after the next call.
    return m_dir.Read("openssl.out");
  }
  // A refusal is recorded with EXPECT, which does not stop the test: the caller still gets
  // whatever sPem holds, and later checks on it may fail as a consequence.
  CStr MakeCert(TavCryptoKeyPair& key, bool bCA, const CNames& hostNames, long nSerial, long nDays,
                const char* pszC = "", const char* pszO = "", const char* pszOU = "") {
    TAV::CTavList<CStr> names;
    Fill(names, hostNames);
    TavTermErr err;
    CStr sPem, sErr;
    EXPECT_TRUE(TavGenerateSelfSignedCertificate(key, bCA, pszC, pszO, pszOU, nSerial, nDays, names,
                                                 sPem, err, sErr))
        << sErr.GetRawString();
    return sPem;
  }
  TavCryptoKeyPair Rsa() {
    TavCryptoKeyPair key;
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(key.GenerateRSA(0, 2048, err, sErr)) << sErr.GetRawString();
    return key;
  }

  zemo::test::CTempDir m_dir;
};

// The match is exact in case and spacing, so the expected texts must carry the line breaks and
// indents openssl prints. An empty sPart is found in any text.
bool Has(const std::string& s, const std::string& sPart) { return s.find(sPart) != s.npos; }

TEST_F(X509Make, ServerCertificateFieldsAsOpenSslReadsThem) {
  TavCryptoKeyPair key = Rsa();
  // Serial 255 has the top bit of its byte set, so DER needs a leading zero byte to keep it
  // positive. The four names mix host names with IPv4 and IPv6 addresses, which must come out as
  // different kinds of alternative name.
  CStr sPem = MakeCert(key, false, CNames{"host.example", "localhost", "127.0.0.1", "::1"}, 255, 1,
                       "DE", "Zemo Test", "Unit");
  std::string sCert = Put("cert.pem", sPem);
  std::string sText = OpenSsl({"x509", "-noout", "-text", "-in", sCert});
  // X.509 stores the version counted from zero, so version 3 is the value 2.
  EXPECT_TRUE(Has(sText, "Version: 3 (0x2)")) << sText;
  EXPECT_TRUE(Has(sText, "Serial Number: 255 (0xff)")) << sText;
  // One RDN holding all four attributes: openssl joins them with " + ",
  // in the order DER gives the members of a set.
  EXPECT_TRUE(Has(sText, "Subject: C = DE + OU = Unit + O = Zemo Test + CN = host.example\n"))
      << sText;
  // Being self-signed, the issuer repeats the subject. DER sorts set members by their encoded
  // bytes, and here the length bytes decide: "DE" has 2 characters, "Unit" 4, "Zemo Test" 9 and
  // "host.example" 12. Changing these texts can therefore change the expected order.
  EXPECT_TRUE(Has(sText, "Issuer: C = DE + OU = Unit + O = Zemo Test + CN = host.example\n"))
      << sText;
  // The first name appears here as well as in the common name. openssl prints ::1 with all eight
  // groups written out.
  EXPECT_TRUE(Has(sText,
                  "DNS:host.example, DNS:localhost, IP Address:127.0.0.1, "
                  "IP Address:0:0:0:0:0:0:0:1"))
      << sText;
  // The line break after "Key Encipherment" is part of the check: a further usage, such as
  // certificate signing, would make it fail.
  EXPECT_TRUE(Has(sText,
                  "X509v3 Key Usage: critical\n                Digital Signature, Key "
                  "Encipherment\n"))
      << sText;
  EXPECT_TRUE(Has(sText, "TLS Web Server Authentication")) << sText;
  EXPECT_TRUE(Has(sText, "sha256WithRSAEncryption")) << sText;
  EXPECT_FALSE(Has(sText, "Basic Constraints")) << sText;
  // This one text covers both the subject and the authority key identifier headings.
  EXPECT_FALSE(Has(sText, "Key Identifier")) << sText;

  TavX509Certificate cert;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(cert.LoadFromBuffer(sPem, sPem.GetLength(), err, sErr)) << sErr.GetRawString();
  CTime tFrom, tTo;
  ASSERT_TRUE(cert.GetNotBefore(tFrom, err, sErr) && cert.GetNotAfter(tTo, err, sErr));
  // One day valid is 24 * 60 * 60 = 86400 seconds.
  EXPECT_EQ(86400, tTo.GetTime() - tFrom.GetTime());
  // Allows for the time spent between making the certificate and this check, and for a difference
  // in either direction.
  EXPECT_LE(std::llabs(CTime::GetCurrentTime().GetTime() - tFrom.GetTime()), 5);
  EXPECT_TRUE(cert.IsGoodForTLS(key, err, sErr)) << sErr.GetRawString();
  // A self-signed server certificate that is its own trust anchor verifies
  // for TLS server use, for the name and for the address.
  EXPECT_TRUE(Has(OpenSsl({"verify", "-CAfile", sCert, "-purpose", "sslserver", "-verify_hostname",
                           "localhost", sCert}),
                  ": OK"));
  EXPECT_TRUE(Has(OpenSsl({"verify", "-CAfile", sCert, "-verify_ip", "127.0.0.1", sCert}), ": OK"));

  CStr sFinger;
  ASSERT_TRUE(cert.GetSha256Fingerprint(sFinger, err, sErr)) << sErr.GetRawString();
  // The whole output is compared, so our fingerprint must match openssl in letter case and
  // separators too, not only in value.
  EXPECT_EQ("sha256 Fingerprint=" + Str(sFinger) + "\n",
            OpenSsl({"x509", "-noout", "-fingerprint", "-sha256", "-in", sCert}));
}

TEST_F(X509Make, AuthorityCertificateSignsWhatOpenSslVerifies) {
  TavCryptoKeyPair caKey;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(caKey.GenerateP256(err, sErr)) << sErr.GetRawString();
  std::string sCa = Put("ca.pem", MakeCert(caKey, true, CNames{"Zemo Test Root"}, 1, 30));
  std::string sText = OpenSsl({"x509", "-noout", "-text", "-in", sCa});
  // A path length of 0 lets this authority issue end certificates but no further authorities
  // beneath it. The leaf issued below stays within that limit.
  EXPECT_TRUE(Has(sText, "X509v3 Basic Constraints: critical\n                CA:TRUE, pathlen:0"))
      << sText;
  // P-256: no key encipherment; an authority signs certificates.
  EXPECT_TRUE(Has(sText,
                  "X509v3 Key Usage: critical\n                Digital Signature, "
                  "Certificate Sign\n"))
      << sText;
  EXPECT_TRUE(Has(sText, "Subject: CN = Zemo Test Root\n")) << sText;
  std::string sSki = OpenSsl({"x509", "-noout", "-ext", "subjectKeyIdentifier", "-in", sCa});
  std::string sAki = OpenSsl({"x509", "-noout", "-ext", "authorityKeyIdentifier", "-in", sCa});
  // openssl prints a heading line and then the identifier on an indented line. The heading is cut
  // off and the blanks trimmed, leaving the bare identifier to look for in the authority's output.
  size_t nLine = sSki.find('\n');
  // Must stop the test here: npos + 1 wraps to 0, so the substr below would take the whole text,
  // heading included.
  ASSERT_NE(std::string::npos, nLine) << sSki;
  std::string sKeyId = sSki.substr(nLine + 1);
  while (!sKeyId.empty() && (sKeyId.back() == '\n' || sKeyId.back() == ' ')) sKeyId.pop_back();
  while (!sKeyId.empty() && sKeyId.front() == ' ') sKeyId.erase(0, 1);
  // Without this check an empty identifier would pass the next line, since an empty string is
  // found in any text.
  EXPECT_FALSE(sKeyId.empty());
  // The root is its own issuer, so both extensions have to name the same key.
  EXPECT_TRUE(Has(sAki, sKeyId)) << sAki << " vs " << sSki;
  EXPECT_TRUE(Has(OpenSsl({"verify", "-CAfile", sCa, sCa}), ": OK"));

  // The openssl command issues an end certificate from our root: the root
  // is a working authority.
  OpenSsl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
           m_dir.File("leaf.key")});
  CStr sCaKeyPem;
  ASSERT_TRUE(caKey.StorePrivateToString(sCaKeyPem, err, sErr));
  // Signing needs the private key that belongs to ca.pem, so openssl gets it from the same key
  // pair that made the root.
  std::string sCaKey = Put("ca.key", sCaKeyPem);
  OpenSsl({"req", "-new", "-key", m_dir.File("leaf.key"), "-subj", "/CN=leaf", "-out",
           m_dir.File("leaf.csr")});
  OpenSsl({"x509", "-req", "-in", m_dir.File("leaf.csr"), "-CA", sCa, "-CAkey", sCaKey,
           "-set_serial", "7", "-days", "1", "-out", m_dir.File("leaf.pem")});
  EXPECT_TRUE(Has(OpenSsl({"verify", "-CAfile", sCa, m_dir.File("leaf.pem")}), ": OK"));
}

TEST_F(X509Make, KeysMadeByOpenSslAreReadAndSignWithUs) {
  // The argument lists leave out the key's output path, and for genrsa the key size too; the loop
  // adds them.
  struct {
    const char* label;
    std::vector<std::string> args;  // writes "k.pem"
    const char* type;
  } const cases[] = {
      {"genpkey RSA (PKCS#8)",
       {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"},
       "rsaEncryption"},
      {"genpkey EC P-256 (PKCS#8)",
       {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"},
       "id-ecPublicKey"},
      {"req -newkey RSA",
       {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=x", "-out", "/dev/null"},
       "rsaEncryption"},
      {"genrsa traditional", {"genrsa", "-traditional"}, "rsaEncryption"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // For `req`, -out is already taken by the certificate, which is thrown away, and the key goes
    // to -keyout. The other commands write the key itself to -out.
    args.push_back(c.args[0] == "req" ? "-keyout" : "-out");
    args.push_back(m_dir.File("k.pem"));
    // genrsa takes the size as a plain argument after its options, so it has to be added last.
    if (c.args[0] == "genrsa") args.push_back("2048");
    OpenSsl(args);
    TavCryptoKeyPair key;
    TavTermErr err;
    CStr sErr;
    // ASSERT leaves the whole test, so a key that can't be read also skips the remaining cases;
    // the label tells which one it was.
    ASSERT_TRUE(key.LoadFromFile(m_dir.File("k.pem").c_str(), err, sErr))
        << c.label << ": " << sErr.GetRawString();
    EXPECT_STREQ(c.type, key.GetType()) << c.label;
    // Our public key equals the one openssl derives from the same file.
    CStr sPub;
    ASSERT_TRUE(key.StorePublicToString(sPub, err, sErr)) << c.label;
    // Compares the full PEM text, including line wrapping and the final line break.
    EXPECT_EQ(OpenSsl({"pkey", "-in", m_dir.File("k.pem"), "-pubout"}), Str(sPub)) << c.label;
    std::string sCert = Put("c.pem", MakeCert(key, false, CNames{"localhost"}, 9, 2));
    EXPECT_TRUE(Has(OpenSsl({"verify", "-CAfile", sCert, sCert}), ": OK")) << c.label;
  }
}

TEST_F(X509Make, KeyRoundTripPemDerAgainstOpenSsl) {
  TavCryptoKeyPair key = Rsa();
  TavTermErr err;
  CStr sPem, sDer, sBack, sErr;
  ASSERT_TRUE(key.StorePrivateToString(sPem, err, sErr));
  // The flag gives the direction: false turns PEM into DER, and true, used further down, turns DER
  // into PEM.
  ASSERT_TRUE(TavRSAConvertPrivateKeyBetweenPEMandDER(sPem, false, sDer, err, sErr))
      << sErr.GetRawString();
  m_dir.Write("k.der", Str(sDer));
  // openssl reads our DER as the same key.
  CStr sPub;
  ASSERT_TRUE(key.StorePublicToString(sPub, err, sErr));
  EXPECT_EQ(Str(sPub), OpenSsl({"pkey", "-inform", "DER", "-in", m_dir.File("k.der"), "-pubout"}));
  // openssl's DER of our key comes back to a PEM key with the same public
  // half.
  OpenSsl({"pkey", "-in", Put("k.pem", sPem), "-outform", "DER", "-out", m_dir.File("o.der")});
  std::string sTheirDer = m_dir.Read("o.der");
  // Built from pointer and length because DER may contain zero bytes, at which a plain C string
  // would end.
  ASSERT_TRUE(TavRSAConvertPrivateKeyBetweenPEMandDER(
      CStr(sTheirDer.data(), static_cast<int>(sTheirDer.size())), true, sBack, err, sErr))
      << sErr.GetRawString();
  TavCryptoKeyPair back;
  CStr sPubBack;
  ASSERT_TRUE(back.LoadFromBuffer(sBack, sBack.GetLength(), err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(back.StorePublicToString(sPubBack, err, sErr));
  // Only the public halves are compared, so the test does not depend on both private PEM texts
  // being identical.
  EXPECT_STREQ(sPub, sPubBack);
}

TEST_F(X509Make, RefusalsOfBadArguments) {
  TavCryptoKeyPair key;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(key.GenerateP256(err, sErr));
  // Never given a key. Its case below has valid serial, days and names, so the refusal comes from
  // setting the public key.
  TavCryptoKeyPair empty;
  // Each case has one bad argument, except "serial -1 before days": there days is 0 as well, and
  // the expected text shows that the serial is checked first.
  struct {
    const char* label;
    TavCryptoKeyPair* key;
    long serial;
    long days;
    CNames names;
    const char* text;  // the start of the error text
  } cases[] = {
      {"serial 0", &key, 0, 1, CNames{"a"}, "unacceptable serial number 0"},
      {"serial -1 before days", &key, -1, 0, CNames{"a"}, "unacceptable serial number -1"},
      {"days 0", &key, 1, 0, CNames{"a"}, "bad days valid 0"},
      {"no names", &key, 1, 1, CNames{}, "empty subject list"},
      {"second name empty", &key, 1, 1, CNames{"a", ""}, "empty name in hostnames"},
      {"control byte", &key, 1, 1, CNames{"a\tb"}, "non-printable name '"},
      {"empty key pair", &empty, 1, 1, CNames{"a"}, "X509_set_pubkey() failed: "},
  };
  for (auto& c : cases) {
    // Starts non-empty so that the IsEmpty check below proves the function cleared the output on
    // failure.
    CStr sOut = "left over";
    // Reset in each round, so a failure code left by the case before can't satisfy the check.
    err = TavTErr_None;
    TAV::CTavList<CStr> names;
    Fill(names, c.names);
    EXPECT_FALSE(TavGenerateSelfSignedCertificate(*c.key, false, "", "", "", c.serial, c.days,
                                                  names, sOut, err, sErr))
        << c.label;
    // rfind with position 0 can match only at the very start, so the result is 0 for a prefix and
    // npos otherwise. The rest of the message is left open.
    EXPECT_EQ(0, Str(sErr).rfind(c.text, 0)) << c.label << ": " << sErr.GetRawString();
    EXPECT_EQ(TavTErr_Failure, err) << c.label;
    EXPECT_TRUE(sOut.IsEmpty()) << c.label;
  }
}

TEST_F(X509Make, FieldFunctionsSerialTextsAndEmptyIdentifiers) {
  TavAutoX509 cert(X509_new());
  ASSERT_TRUE(cert);
  TavTermErr err;
  CStr sErr;
  CTime t = CTime::GetCurrentTime();
  // Reading hex digits stops at the G: 2 of the 4 characters are used, and the partial number 0x12
  // must not be accepted as the serial.
  EXPECT_FALSE(X509SetCommonFields(3, "12G4", t, t, cert, err, sErr));
  EXPECT_STREQ("BN_hex2bn(serial) consumed too few digits", sErr);
  EXPECT_FALSE(X509SetCommonFields(3, "", t, t, cert, err, sErr));
  EXPECT_EQ(0, Str(sErr).rfind("BN_hex2bn failed(serial): ", 0)) << sErr.GetRawString();
  EXPECT_EQ(TavTErr_Failure, err);
  EXPECT_TRUE(X509SetCommonFields(3, "FF", t, t, cert, err, sErr)) << sErr.GetRawString();
  // err still held the failure from the call before, so this shows that success sets it back.
  EXPECT_EQ(TavTErr_None, err);
  EXPECT_EQ(2, X509_get_version(cert));
  EXPECT_TRUE(X509SetKeyIdentifiers("", "", cert, cert, err, sErr));
  // The call above succeeded, yet the count of 0 shows that it added no extension.
  EXPECT_EQ(0, X509_get_ext_count(cert));
  // A second set of alternative names is refused.
  TAV::CTavList<CStr> names;
  Fill(names, {"a"});
  // The first set has to go in, or the refusal of the second would prove nothing.
  ASSERT_TRUE(X509AddSubjectAlternativeNames(names, cert, err, sErr));
  EXPECT_FALSE(X509AddSubjectAlternativeNames(names, cert, err, sErr));
  EXPECT_EQ(0, Str(sErr).rfind("X509_add1_ext_i2d(NID_subject_alt_name) failed: ", 0))
      << sErr.GetRawString();
}

}  // namespace
