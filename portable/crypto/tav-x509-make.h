// tav-x509-make.h: making X.509 version 3 certificates: the self-signed
// certificate of a key pair (a TLS server's end certificate or a
// certificate authority's root) and the field functions that fill one
// group of certificate fields each. They are the library's only writers of
// certificate fields, so their choices are the system's certificate
// profile:
//   version 3; serial from the caller's positive number; subject and
//   issuer one RDN of CN (the first host name) and, when given, C, O, OU;
//   validity from now for whole days; SHA-256 signature; extensions in this
//   order: (authority only) basic constraints "critical,CA:TRUE,pathlen:0",
//   subject and authority key identifiers; key usage "critical,
//   digitalSignature" (+ "keyEncipherment" for RSA, + "keyCertSign" for an
//   authority); extended key usage "serverAuth"; subject alternative names
//   with every host name in list order.
// A host name that is an IPv4 or IPv6 address literal goes into the
// alternative names as an IP address entry (TLS clients match addresses
// only against those); every other name is a DNS name.
//
// Every function returns true on success and otherwise sets kind 6 and a
// text; texts that end in OpenSSL's errors end with a line feed.
//
// Thread-safety: plain functions over the caller's objects.
#pragma once

#include <openssl/types.h>

#include "portable/core/tav-base.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string.h"
#include "portable/crypto/tav-key-pair.h"
#include "portable/sys/tav-time.h"

// The certificate of `keyPair` signed by itself, as PEM text in `sCertOut`
// (emptied first). Country, organization and unit are optional (empty:
// absent). Texts: "unacceptable serial number %ld", "bad days valid %ld",
// "empty subject list", "empty name in hostnames", "non-printable name
// '%s'in subject", "X509_NAME_new() failed", the field texts prefixed
// "CommonName: ", "CountryName: ", "Organization: " or "OrganizationalUnit: ",
// "X509_new failed()", "X509_set_pubkey() failed: ...",
// "X509_set_subject_name() failed: ...", "X509_set_issuer_name failed: ...",
// "X509V3_EXT_conf_nid(NID_basic_constraints) failed: ...",
// "X509_add_ext(basic_constraints) failed: ...", "X509_sign failed: ..." and
// those of the field functions.
bool TavGenerateSelfSignedCertificate(
    TavCryptoKeyPair& keyPair, bool bCertificateAuthority, const TAV::CStringT<char>& sCountry,
    const TAV::CStringT<char>& sOrganization, const TAV::CStringT<char>& sOrganizationalUnit,
    long nSerial, long nDaysValid, const TAV::CTavList<TAV::CStringT<char>>& hostNames,
    TAV::CStringT<char>& sCertOut, TavTermErr& err, TAV::CStringT<char>& sErr);

// Appends `sValue` as a UTF-8 attribute `nNid` to the last RDN of `pName`.
// Changes `err` only on failure: "X509_NAME_add_entry_by_NID() failed: ...".
bool X509AddNameEntry(int nNid, const TAV::CStringT<char>& sValue, X509_NAME* pName,
                      TavTermErr& err, TAV::CStringT<char>& sErr);
// Version (3 for version 3, stored as 2), the serial from hexadecimal text
// (all of it must be digits: "BN_hex2bn failed(serial): ...", "BN_hex2bn
// (serial) consumed too few digits"), not before and not after.
bool X509SetCommonFields(int nVersion, const TAV::CStringT<char>& sSerialHex,
                         const CTime& tNotBefore, const CTime& tNotAfter, X509* pCert,
                         TavTermErr& err, TAV::CStringT<char>& sErr);
// Adds the subject key identifier, then the authority key identifier (each
// only when its configuration text is not empty), in the context of the
// issuer and the subject certificate.
bool X509SetKeyIdentifiers(const TAV::CStringT<char>& sSubjectKeyId,
                           const TAV::CStringT<char>& sAuthorityKeyId, X509* pIssuer, X509* pCert,
                           TavTermErr& err, TAV::CStringT<char>& sErr);
// Adds the key usage, then the extended key usage, from configuration texts.
bool X509SetKeyUsage(const TAV::CStringT<char>& sKeyUsage, const TAV::CStringT<char>& sExtKeyUsage,
                     X509* pCert, TavTermErr& err, TAV::CStringT<char>& sErr);
// Adds one subject alternative name extension (not critical) with every
// name (DNS name, or IP address for an address literal). A second such
// extension is refused.
bool X509AddSubjectAlternativeNames(const TAV::CTavList<TAV::CStringT<char>>& hostNames,
                                    X509* pCert, TavTermErr& err, TAV::CStringT<char>& sErr);
// The certificate as PEM text.
bool X509ToString(X509* pCert, TAV::CStringT<char>& sOut, TavTermErr& err,
                  TAV::CStringT<char>& sErr);
