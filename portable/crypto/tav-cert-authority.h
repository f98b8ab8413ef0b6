// tav-cert-authority.h: a small certificate authority that issues X.509
// end certificates for RSA public keys and lists of host names.
//
// Each certificate gets a random 64-bit serial number this authority has
// never issued. The authority refuses to certify its own key, hands the
// existing certificate back when the same key asks again for the same
// names and validity, and refuses a key that holds another unrevoked
// certificate. A derived class supplies the storage of issued certificates
// through the four pure virtual operations.
//
// The serial in a certificate is the byte-reversed value of the serial the
// storage holds (the storage's number read from its little-endian bytes).
//
//   class CMyCA : public TavCertificateAuthority { ...storage... };
//   CMyCA ca;
//   if (!ca.Init(sCaCertPem, sCaKeyPem, err, sErr)) ...;
//   ca.MakeEndCertificate(sPubPem, names, tFrom, tTo, "", sCert, sChain, err, sErr);
//
// Thread-safety: `Init` completes before any other call; then
// `MakeEndCertificate` may run on several threads (serials are reserved
// under the authority's lock; the storage makes concurrent requests for one
// key consistent).
#pragma once

#include <openssl/types.h>

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-set.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"

class TavCertificateAuthority {
 public:
  using CSerialSet = CTavSet<unsigned long long>;
  using CNameList = TAV::CTavList<TAV::CStringT<char>>;
  using CSerialList = TAV::CTavList<unsigned long long>;

  TavCertificateAuthority();
  virtual ~TavCertificateAuthority();
  TavCertificateAuthority(const TavCertificateAuthority&) = delete;
  TavCertificateAuthority& operator=(const TavCertificateAuthority&) = delete;

  // Adds the serial of every stored certificate to `set`.
  virtual bool GetAllSerialNumbers(CSerialSet& set, TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  // The stored record of one certificate.
  virtual bool GetCertificateBySerial(unsigned long long nSerial, CNameList& names, CTime& tFrom,
                                      CTime& tTo, TAV::CStringT<char>& sPem, bool& bRevoked,
                                      TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  // The serials of the key's stored certificates; none: false with kind 17.
  virtual bool GetSerialsByPubkeyHash(const TAV::CStringT<char>& sHash, CSerialList& serials,
                                      TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  // Stores a new certificate (not revoked).
  virtual bool CommitCertificate(unsigned long long nSerial, const TAV::CStringT<char>& sHash,
                                 const CNameList& names, const CTime& tFrom, const CTime& tTo,
                                 const TAV::CStringT<char>& sPem, const TAV::CStringT<char>& sExtra,
                                 TavTermErr& err, TAV::CStringT<char>& sErr) = 0;

  // Tests the random source, loads the storage's serials, and reads the
  // authority's certificate and RSA private key, which must belong together
  // ("CA certificate/key mismatch: RSA modulus" and so on).
  bool Init(const TAV::CStringT<char>& sCaCertPem, const TAV::CStringT<char>& sCaKeyPem,
            TavTermErr& err, TAV::CStringT<char>& sErr);
  // Issues a certificate for the PKCS#1 public key and 1 to 20 printable
  // host names (the first, cut to 64 bytes, is the common name; all are DNS
  // alternative names), valid from `tFrom` to `tTo`. `sChain` is the
  // certificate, the authority's and the extra chain texts, each followed by
  // a line feed; a certificate handed back again leaves it empty. Kind 20:
  // "public key collision (CA); ..." and "public key collision (existing
  // end-certificate); ...".
  bool MakeEndCertificate(const TAV::CStringT<char>& sPublicPem, const CNameList& names,
                          const CTime& tFrom, const CTime& tTo, const TAV::CStringT<char>& sExtra,
                          TAV::CStringT<char>& sCertPem, TAV::CStringT<char>& sChain,
                          TavTermErr& err, TAV::CStringT<char>& sErr);

  // A random serial: 8 strong random bytes read big-endian.
  static bool GetNewSerial(unsigned long long& nSerial);
  // SHA-256 over the modulus and the public exponent (big-endian, no
  // leading zero bytes) as 64 lower-case hex digits.
  static TAV::CStringT<char> RSAPubkeyHash(const EVP_PKEY* pKey);
  // Equal times, equal counts, and one equal name or every requested name
  // among the stored ones.
  static bool FieldsEqual(const CNameList& stored, const CTime& tStoredFrom, const CTime& tStoredTo,
                          const CNameList& requested, const CTime& tFrom, const CTime& tTo);

 protected:
  CSerialSet m_setIssuedSerials;
  QzAutoCriticalSection m_csSerials{"TavCertificateAuthority"};
  EVP_PKEY* m_pCaKey = nullptr;
  X509* m_pCaCert = nullptr;
  TAV::CStringT<char> m_sCaCertPem;
  CNameList m_lstChainPems{10};

 private:
  bool ReserveSerial(unsigned long long& nSerial, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool FindExisting(const TAV::CStringT<char>& sHash, const CNameList& names, const CTime& tFrom,
                    const CTime& tTo, TAV::CStringT<char>& sCertPem, bool& bFound, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
  bool BuildCertificate(EVP_PKEY* pKey, const CNameList& names, unsigned long long nSerial,
                        const CTime& tFrom, const CTime& tTo, TAV::CStringT<char>& sCertPem,
                        TavTermErr& err, TAV::CStringT<char>& sErr);
};
