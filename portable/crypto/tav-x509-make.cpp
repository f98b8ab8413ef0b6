// tav-x509-make.cpp: the self-signed certificate maker and the certificate
// field functions (profile in tav-x509-make.h).
#include "portable/crypto/tav-x509-make.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <strings.h>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-crypto-internal.h"
#include "portable/crypto/tav-crypto-lib.h"
#include "portable/crypto/tav-crypto-objects.h"

namespace {

using CStr = TAV::CStringT<char>;
using CNameList = TAV::CTavList<CStr>;
using TavAutoGeneralNames = AutoFreeCryptoObject<GENERAL_NAMES, &GENERAL_NAMES_free>;
using TavAutoGeneralName = AutoFreeCryptoObject<GENERAL_NAME, &GENERAL_NAME_free>;
using TavAutoAsn1String = AutoFreeCryptoObject<ASN1_STRING, &ASN1_STRING_free>;
using TavAutoAsn1Integer = AutoFreeCryptoObject<ASN1_INTEGER, &ASN1_INTEGER_free>;
using TavAutoAsn1Time = AutoFreeCryptoObject<ASN1_TIME, &ASN1_TIME_free>;

// Kind 6 and `pszText` followed by every queued OpenSSL error.
bool FailSsl(const char* pszText, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  // This takes whatever is in OpenSSL's error queue, stale entries included, so the functions here
  // call ERR_clear_error before the OpenSSL work whose failure they report.
  sErr = CStr(pszText) + OpenSSL_GetAllErrorsStr(false);
  return false;
}

// No control bytes (below 0x20, 0x7F); UTF-8 bytes above are allowed.
bool IsPrintableName(const CStr& s) {
  for (int i = 0; i < s.GetLength(); i++) {
    // The cast matters where plain char is signed: the UTF-8 byte 0xC3 would read as -61, fall
    // below 0x20 and be refused.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return false;
  }
  // An empty string passes, so callers that need a name must test for that themselves.
  return true;
}

// The address bytes of an IPv4 or IPv6 literal; 0 when `s` is no address.
int ParseAddressLiteral(const CStr& s, unsigned char* pBytes) {
  if (inet_pton(AF_INET, s, pBytes) == 1) return 4;
  if (inet_pton(AF_INET6, s, pBytes) == 1) return 16;
  return 0;
}

// Makes the extension `nNid` from its configuration text (context may be
// null) and adds it to the certificate.
bool AddConfExtension(X509V3_CTX* pCtx, int nNid, const char* pszName, const CStr& sValue,
                      X509* pCert, TavTermErr& err, CStr& sErr) {
  ERR_clear_error();
  // A "critical," prefix in `sValue` is understood by OpenSSL and sets the critical flag. A null
  // context only suits text that refers to no certificate, such as usages or basic constraints.
  TavAutoX509Ext ext(X509V3_EXT_conf_nid(nullptr, pCtx, nNid, sValue));
  CStr sText;
  if (!ext) {
    sText.Format("X509V3_EXT_conf_nid(NID_%s) failed: ", pszName);
    return FailSsl(sText, err, sErr);
  }
  // Position -1 appends. The certificate stores its own copy, so `ext` still frees the extension
  // made here.
  if (X509_add_ext(pCert, ext, -1) != 1) {
    sText.Format("X509_add_ext(%s) failed: ", pszName);
    return FailSsl(sText, err, sErr);
  }
  return true;
}

// Refuses an empty list and any name that is empty or holds control bytes. The certificate maker
// relies on this when it takes the head of the list as common name.
bool CheckHostNames(const CNameList& hostNames, TavTermErr& err, CStr& sErr) {
  if (hostNames.GetCount() == 0) return TavCryptoFail("empty subject list", err, sErr);
  for (__POSITION* pos = hostNames.GetHeadPosition(); pos != nullptr;) {
    const CStr& sName = hostNames.GetNext(pos);
    if (sName.IsEmpty()) return TavCryptoFail("empty name in hostnames", err, sErr);
    if (!IsPrintableName(sName)) {
      err = TavTErr_Failure;
      sErr.Format("non-printable name '%s'in subject",
                  static_cast<const char*>(GfPrintableA(sName)));
      return false;
    }
  }
  return true;
}

// The subject: CN, then C, O and OU when given, all in one RDN.
bool MakeSubjectName(const CStr& sCommonName, const CStr& sCountry, const CStr& sOrganization,
                     const CStr& sUnit, TavAutoX509Name& name, TavTermErr& err, CStr& sErr) {
  name.Reset(X509_NAME_new());
  if (!name) return TavCryptoFail("X509_NAME_new() failed", err, sErr);
  // The table order is the order in which entries are added. The prefix tells the caller which
  // field OpenSSL refused, since the error text of X509AddNameEntry is the same for all four.
  struct {
    int nNid;
    const CStr* pValue;
    const char* pszPrefix;
  } const entries[] = {{NID_commonName, &sCommonName, "CommonName: "},
                       {NID_countryName, &sCountry, "CountryName: "},
                       {NID_organizationName, &sOrganization, "Organization: "},
                       {NID_organizationalUnitName, &sUnit, "OrganizationalUnit: "}};
  for (const auto& entry : entries) {
    // Leaves out optional fields that were not given. The common name has already passed
    // CheckHostNames and is not empty here.
    if (entry.pValue->IsEmpty()) continue;
    if (!X509AddNameEntry(entry.nNid, *entry.pValue, name, err, sErr)) {
      sErr.Insert(0, entry.pszPrefix);
      return false;
    }
  }
  return true;
}

// Makes the certificate self-issued by setting the same name as subject and issuer. OpenSSL copies
// the name and takes its own reference to the key, so the caller keeps ownership of both.
bool SetKeyAndNames(TavCryptoKeyPair& keyPair, X509_NAME* pName, X509* pCert, TavTermErr& err,
                    CStr& sErr) {
  ERR_clear_error();
  if (keyPair.GetKey() == nullptr || X509_set_pubkey(pCert, keyPair.GetKey()) != 1)
    return FailSsl("X509_set_pubkey() failed: ", err, sErr);
  if (X509_set_subject_name(pCert, pName) != 1)
    return FailSsl("X509_set_subject_name() failed: ", err, sErr);
  if (X509_set_issuer_name(pCert, pName) != 1)
    return FailSsl("X509_set_issuer_name failed: ", err, sErr);
  return true;
}

// Basic constraints, key identifiers and usages of the profile.
bool AddProfileExtensions(TavCryptoKeyPair& keyPair, bool bAuthority, X509* pCert, TavTermErr& err,
                          CStr& sErr) {
  // The text grows with the key type and role: an RSA authority ends up with
  // "critical,digitalSignature,keyEncipherment,keyCertSign", a non-RSA key without authority with
  // "critical,digitalSignature".
  CStr sKeyUsage = "critical,digitalSignature";
  if (strcasecmp(keyPair.GetType(), "rsaEncryption") == 0) sKeyUsage += ",keyEncipherment";
  // Only an authority gets basic constraints and key identifiers; other certificates carry neither
  // extension.
  if (bAuthority) {
    // A path length of 0 lets this authority issue end certificates but no further authorities
    // below it.
    if (!AddConfExtension(nullptr, NID_basic_constraints, "basic_constraints",
                          "critical,CA:TRUE,pathlen:0", pCert, err, sErr))
      return false;
    // The certificate is its own issuer, so it is passed twice. Its public key must already be
    // set, because "hash" is computed from it.
    if (!X509SetKeyIdentifiers("hash", "keyid:always", pCert, pCert, err, sErr)) return false;
    sKeyUsage += ",keyCertSign";
  }
  if (!X509SetKeyUsage(sKeyUsage, "serverAuth", pCert, err, sErr)) return false;
  return true;
}

}  // namespace

// Appends one UTF-8 entry. OpenSSL applies its length limits for the field, so a country must be
// exactly two characters and a common name at most 64.
bool X509AddNameEntry(int nNid, const CStr& sValue, X509_NAME* pName, TavTermErr& err, CStr& sErr) {
  ERR_clear_error();
  // The first -1 appends at the end, the second joins the entry to the RDN of the one before it.
  // With 0 as the last argument each entry would start an RDN of its own.
  if (pName == nullptr || X509_NAME_add_entry_by_NID(pName, nNid, MBSTRING_UTF8,
                                                     reinterpret_cast<const unsigned char*>(
                                                         static_cast<const char*>(sValue)),
                                                     sValue.GetLength(), -1, -1) != 1)
    return FailSsl("X509_NAME_add_entry_by_NID() failed: ", err, sErr);
  return true;
}

// Sets version, serial number and validity. On failure the certificate may already hold some of
// these fields, so the caller should discard it.
bool X509SetCommonFields(int nVersion, const CStr& sSerialHex, const CTime& tNotBefore,
                         const CTime& tNotAfter, X509* pCert, TavTermErr& err, CStr& sErr) {
  // `err` starts as a failure and is cleared only after the last step, so an early return cannot
  // leave a success code behind.
  err = TavTErr_Failure;
  TAV_ASSERT_EX(pCert != nullptr, 0, "pCert", 1);
  if (pCert == nullptr) return TavCryptoFail("null cert", err, sErr);
  ERR_clear_error();
  // The encoded version counts from zero: version 3 is stored as 2.
  if (X509_set_version(pCert, nVersion - 1) != 1)
    return FailSsl("X509_set_version failed: ", err, sErr);
  BIGNUM* pRaw = nullptr;
  // BN_hex2bn allocates the number because `pRaw` is null, and returns how many characters it
  // used.
  int nDigits = BN_hex2bn(&pRaw, sSerialHex);
  // Ownership is taken before the result is checked, so each return below frees the number.
  TavAutoBignum bn(pRaw);
  if (nDigits == 0) return FailSsl("BN_hex2bn failed(serial): ", err, sErr);
  // Parsing stops at the first character that is not a hex digit. "12G4" yields 2 of 4 characters
  // and is refused instead of becoming serial 0x12.
  if (nDigits < sSerialHex.GetLength())
    return TavCryptoFail("BN_hex2bn(serial) consumed too few digits", err, sErr);
  TavAutoAsn1Integer serial(BN_to_ASN1_INTEGER(bn, nullptr));
  if (!serial) return FailSsl("BN_to_ASN1_INTEGER failed(serial): ", err, sErr);
  if (X509_set_serialNumber(pCert, serial) != 1)
    return FailSsl("X509_set_serialNumber failed: ", err, sErr);
  // ASN1_TIME_set picks the encoding by date: UTCTime up to 2049, GeneralizedTime from 2050. The
  // set1 call below copies the value, so `tBefore` keeps its own.
  TavAutoAsn1Time tBefore(ASN1_TIME_set(nullptr, static_cast<time_t>(tNotBefore.GetTime())));
  if (!tBefore) return FailSsl("ASN1_TIME_set failed(notBefore): ", err, sErr);
  if (X509_set1_notBefore(pCert, tBefore) != 1)
    return FailSsl("X509_set_notBefore failed: ", err, sErr);
  TavAutoAsn1Time tAfter(ASN1_TIME_set(nullptr, static_cast<time_t>(tNotAfter.GetTime())));
  if (!tAfter) return FailSsl("ASN1_TIME_set failed(notAfter): ", err, sErr);
  if (X509_set1_notAfter(pCert, tAfter) != 1)
    return FailSsl("X509_set_notAfter failed: ", err, sErr);
  err = TavTErr_None;
  return true;
}

// An empty text skips its extension. With "hash" the subject identifier comes from the public key
// of `pCert`; with "keyid" the authority identifier is read from the subject key identifier of
// `pIssuer`.
bool X509SetKeyIdentifiers(const CStr& sSubjectKeyId, const CStr& sAuthorityKeyId, X509* pIssuer,
                           X509* pCert, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  TAV_ASSERT_EX(pCert != nullptr, 0, "pCert", 1);
  if (pCert == nullptr) return TavCryptoFail("null cert", err, sErr);
  TAV_ASSERT_EX(pIssuer != nullptr, 0, "pIssuer", 1);
  if (pIssuer == nullptr) return TavCryptoFail("null authority cert", err, sErr);
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, pIssuer, pCert, nullptr, nullptr, 0);
  if (!sSubjectKeyId.IsEmpty() &&
      !AddConfExtension(&ctx, NID_subject_key_identifier, "subject_key_identifier", sSubjectKeyId,
                        pCert, err, sErr))
    return false;
  // This must follow the subject identifier: when `pIssuer` and `pCert` are the same certificate,
  // the identifier to copy exists only once the step above has added it.
  if (!sAuthorityKeyId.IsEmpty() &&
      !AddConfExtension(&ctx, NID_authority_key_identifier, "authority_key_identifier",
                        sAuthorityKeyId, pCert, err, sErr))
    return false;
  err = TavTErr_None;
  return true;
}

// Adds both usage extensions; unlike X509SetKeyIdentifiers it does not skip an empty text.
bool X509SetKeyUsage(const CStr& sKeyUsage, const CStr& sExtKeyUsage, X509* pCert, TavTermErr& err,
                     CStr& sErr) {
  err = TavTErr_Failure;
  if (pCert == nullptr) return TavCryptoFail("null cert", err, sErr);
  if (!AddConfExtension(nullptr, NID_key_usage, "key_usage", sKeyUsage, pCert, err, sErr))
    return false;
  if (!AddConfExtension(nullptr, NID_ext_key_usage, "ext_key_usage", sExtKeyUsage, pCert, err,
                        sErr))
    return false;
  err = TavTErr_None;
  return true;
}

namespace {

// One alternative name: an IP address entry for an address literal, else a
// DNS name.
bool MakeGeneralName(const CStr& sName, TavAutoGeneralName& gen, TavTermErr& err, CStr& sErr) {
  gen.Reset(GENERAL_NAME_new());
  if (!gen) return FailSsl("GENERAL_NAME_new failed: ", err, sErr);
  unsigned char addr[16];
  int nAddr = ParseAddressLiteral(sName, addr);
  // The string type has to match the entry type chosen below: raw address bytes go in an octet
  // string, a DNS name in an IA5 string.
  TavAutoAsn1String str(nAddr > 0 ? ASN1_OCTET_STRING_new() : ASN1_IA5STRING_new());
  if (!str) return FailSsl("ASN1_IA5STRING_new failed: ", err, sErr);
  int nSet = nAddr > 0 ? ASN1_STRING_set(str, addr, nAddr)
                       : ASN1_STRING_set(str, static_cast<const char*>(sName), sName.GetLength());
  if (nSet != 1) return FailSsl("ASN1_STRING_set failed: ", err, sErr);
  // The entry takes over the string, hence Release; if `str` kept it, it would be freed twice.
  GENERAL_NAME_set0_value(gen, nAddr > 0 ? GEN_IPADD : GEN_DNS, str.Release());
  return true;
}

}  // namespace

// Collects one entry per host name, the first included although it is also the common name, and
// adds them as a single extension.
bool X509AddSubjectAlternativeNames(const CNameList& hostNames, X509* pCert, TavTermErr& err,
                                    CStr& sErr) {
  err = TavTErr_Failure;
  TAV_ASSERT_EX(pCert != nullptr, 0, "pCert", 1);
  if (pCert == nullptr) return TavCryptoFail("null cert", err, sErr);
  ERR_clear_error();
  TavAutoGeneralNames names(sk_GENERAL_NAME_new_null());
  if (!names) return FailSsl("sk_GENERAL_NAME_new_null failed: ", err, sErr);
  for (__POSITION* pos = hostNames.GetHeadPosition(); pos != nullptr;) {
    TavAutoGeneralName gen;
    if (!MakeGeneralName(hostNames.GetNext(pos), gen, err, sErr)) return false;
    // The list stores the bare pointer and returns its new length, or 0 on failure. `gen` gives up
    // ownership only after a successful push, so a failed one still frees the entry.
    if (sk_GENERAL_NAME_push(names, gen) <= 0)
      return FailSsl("sk_GENERAL_NAME_new_null failed: ", err, sErr);
    gen.Release();
  }
  // The list is encoded into the certificate, so `names` still frees it with its entries.
  // X509V3_ADD_DEFAULT fails if the extension is already present, so this works once per
  // certificate.
  if (X509_add1_ext_i2d(pCert, NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT) != 1)
    return FailSsl("X509_add1_ext_i2d(NID_subject_alt_name) failed: ", err, sErr);
  err = TavTErr_None;
  return true;
}

// Writes the certificate as PEM text through a memory BIO. `sOut` is emptied first and filled only
// on success.
bool X509ToString(X509* pCert, CStr& sOut, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sOut.Empty();
  TAV_ASSERT_EX(pCert != nullptr, 0, "pCert", 1);
  if (pCert == nullptr) return TavCryptoFail("null cert", err, sErr);
  ERR_clear_error();
  TavAutoBioV bio(BIO_new(BIO_s_mem()));
  if (!bio) return FailSsl("BIO_new(cert) failed: ", err, sErr);
  if (PEM_write_bio_X509(bio, pCert) != 1) return FailSsl("PEM_write_bio_X509 failed: ", err, sErr);
  int nPending = static_cast<int>(BIO_pending(bio));
  if (nPending <= 0) return TavCryptoFail("bad PEM cert length", err, sErr);
  TAV::CTavArray<unsigned char> buf;
  buf.SetCount(static_cast<size_t>(nPending) + 1);
  // Asks for one byte more than is pending, so a BIO holding more than it reported shows up as a
  // mismatch: with 1200 bytes pending, the read may take 1201 but must return 1200.
  int nRead = BIO_read(bio, buf.GetData(), nPending + 1);
  if (nRead != nPending) {
    sErr.Format("length mismatch on BIO_read(cert) (%d vs %d)", nRead, nPending);
    return false;
  }
  // The buffer has no terminating zero, so the length is passed along.
  sOut.SetString(reinterpret_cast<const char*>(buf.GetData()), nRead);
  err = TavTErr_None;
  return true;
}

// Checks the arguments, fills a new certificate, signs it and returns it as PEM. The key goes in
// before the extensions, which may hash it, and signing comes last because the signature covers
// all the other fields.
bool TavGenerateSelfSignedCertificate(TavCryptoKeyPair& keyPair, bool bCertificateAuthority,
                                      const CStr& sCountry, const CStr& sOrganization,
                                      const CStr& sOrganizationalUnit, long nSerial,
                                      long nDaysValid, const CNameList& hostNames, CStr& sCertOut,
                                      TavTermErr& err, CStr& sErr) {
  sCertOut.Empty();
  if (nSerial <= 0 || nDaysValid <= 0) {
    err = TavTErr_Failure;
    if (nSerial <= 0)
      sErr.Format("unacceptable serial number %ld", nSerial);
    else
      sErr.Format("bad days valid %ld", nDaysValid);
    return false;
  }
  if (!CheckHostNames(hostNames, err, sErr)) return false;
  if (!TavCryptoInit(err, sErr)) return false;
  TavAutoX509Name name;
  // The first host name becomes the common name, so the order of `hostNames` matters.
  if (!MakeSubjectName(hostNames.GetHead(), sCountry, sOrganization, sOrganizationalUnit, name, err,
                       sErr))
    return false;
  TavAutoX509 cert(X509_new());
  if (!cert) return TavCryptoFail("X509_new failed()", err, sErr);
  if (!SetKeyAndNames(keyPair, name, cert, err, sErr)) return false;
  CStr sSerial;
  // X509SetCommonFields expects hex digits: 255 becomes "FF". The check above keeps out negative
  // values, which %lX would print as huge positive ones.
  sSerial.Format("%lX", nSerial);
  CTime tNow = CTime::GetCurrentTime();
  // Widening before the multiplication avoids overflow where long has 32 bits: 30000 days are
  // 2592000000 seconds, more than 2147483647.
  CTime tEnd(tNow.GetTime() + static_cast<int64_t>(nDaysValid) * 86400);
  // Extensions require version 3.
  if (!X509SetCommonFields(3, sSerial, tNow, tEnd, cert, err, sErr)) return false;
  if (!AddProfileExtensions(keyPair, bCertificateAuthority, cert, err, sErr)) return false;
  if (!X509AddSubjectAlternativeNames(hostNames, cert, err, sErr)) return false;
  ERR_clear_error();
  // X509_sign returns the signature size, not 1, so only 0 means failure.
  if (X509_sign(cert, keyPair.GetKey(), EVP_sha256()) == 0)
    return FailSsl("X509_sign failed: ", err, sErr);
  return X509ToString(cert, sCertOut, err, sErr);
}
