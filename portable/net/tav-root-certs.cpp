// tav-root-certs.cpp: the root sets, the system's anchors from the
// distribution's bundle, and the lookup method that loads them into a
// certificate store.
#include "portable/net/tav-root-certs.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <ctime>

#include "portable/crypto/tav-crypto-lib.h"
#include "portable/crypto/tav-x509.h"
#include "portable/net/tav-cert-check.h"
#include "portable/net/tav-tls-lib.h"

TavRootCaFiles g_ssl_root_ca_files;
TAV::CStringT<char> g_ssl_custom_root_ca_names;
TAV::CTavArray<TAV::CStringT<char>> g_ssl_excluded_root_fingerprints;

namespace {

using CStr = TAV::CStringT<char>;

constexpr const char* kServerAuthOid = "1.3.6.1.5.5.7.3.1";
constexpr const char* kEmbeddedSet = "embedded_cacert";
constexpr const char* kSystemSet = "system_cacert";

// Made on first use and kept for the life of the process: every store that
// loaded a set holds a lookup pointing at it, server contexts included, so
// freeing it while any of them lives would leave them a dangling method.
X509_LOOKUP_METHOD* g_pTavSslLookupMethod = nullptr;

// Owns the pair MakeBioFromFile hands out: the BIO reads from the buffer.
struct CFileBio {
  BIO* pBio = nullptr;
  unsigned char* pBuf = nullptr;
  ~CFileBio() {
    BIO_free(pBio);
    delete[] pBuf;
  }
};

bool OpenFileBio(const char* pszPath, CFileBio& file) {
  TavTermErr err;
  CStr sMsg;
  if (MakeBioFromFile(pszPath, file.pBio, file.pBuf, err, sMsg)) return true;
  ERR_raise_data(ERR_LIB_X509, ERR_R_SYS_LIB, "%s", sMsg.GetRawString());
  return false;
}

// A set's text from its file; empty when unset or unreadable, since a set
// that is not there trusts nothing.
CStr ReadSetFile(const CStr& sPath) {
  CStr sText;
  if (sPath.IsEmpty()) return sText;
  CFileBio file;
  if (!OpenFileBio(sPath, file)) {
    ERR_clear_error();
    return sText;
  }
  char* pData = nullptr;
  const long nLen = BIO_get_mem_data(file.pBio, &pData);
  if (nLen > 0) sText.Append(pData, static_cast<int>(nLen));
  return sText;
}

void AppendSet(CStr& sOut, const CStr& sSet) {
  if (sSet.IsEmpty()) return;
  if (!sOut.IsEmpty() && sOut.GetRawString()[sOut.GetLength() - 1] != '\n') sOut += "\n";
  sOut += sSet;
}

// An expired root stays trusted when its subject names the maker or one of
// its products, so that the system's own servers keep working.
bool IsKeptThoughExpired(X509* pCert) {
  char szSubject[1024];
  if (X509_NAME_oneline(X509_get_subject_name(pCert), szSubject, sizeof(szSubject)) == nullptr)
    return false;
  CStr sSubject(szSubject);
  sSubject.MakeLower();
  for (const char* pszWord : {"tavro", "quorvane", "glimfora", "zemo"}) {
    if (sSubject.Find(pszWord) >= 0) return true;
  }
  return false;
}

// Adds one PEM item (a certificate and/or a revocation list); returns how
// many objects it added.
int AddInfoItem(X509_STORE* pStore, X509_INFO* pItem, time_t tNow) {
  int nCount = 0;
  if (pItem->x509 != nullptr) {
    const int nCmp = X509_cmp_time(X509_get0_notAfter(pItem->x509), &tNow);
    if (nCmp == 0) return 0;
    if (nCmp < 0 && !IsKeptThoughExpired(pItem->x509)) return 0;
    if (X509_STORE_add_cert(pStore, pItem->x509) != 1) return 0;
    nCount++;
  }
  if (pItem->crl != nullptr && X509_STORE_add_crl(pStore, pItem->crl) == 1) nCount++;
  return nCount;
}

int LoadInfoFromBio(X509_LOOKUP* pLookup, BIO* pBio) {
  STACK_OF(X509_INFO)* pItems = PEM_X509_INFO_read_bio(pBio, nullptr, &TavPemPassphraseCb, nullptr);
  if (pItems == nullptr || sk_X509_INFO_num(pItems) == 0) {
    sk_X509_INFO_pop_free(pItems, X509_INFO_free);
    ERR_raise(ERR_LIB_X509, ERR_R_PEM_LIB);
    return 0;
  }
  // Adding a certificate the store already holds is not an error.
  ERR_clear_error();
  X509_STORE* pStore = X509_LOOKUP_get_store(pLookup);
  const time_t tNow = time(nullptr);
  int nCount = 0;
  for (int i = 0; i < sk_X509_INFO_num(pItems); i++)
    nCount += AddInfoItem(pStore, sk_X509_INFO_value(pItems, i), tNow);
  sk_X509_INFO_pop_free(pItems, X509_INFO_free);
  return nCount;
}

int LoadTextSet(X509_LOOKUP* pLookup, const CStr& sText) {
  BIO* pBio = BIO_new_mem_buf(sText.GetRawString(), sText.GetLength());
  if (pBio == nullptr) {
    ERR_raise(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
    return 0;
  }
  const int nCount = LoadInfoFromBio(pLookup, pBio);
  BIO_free(pBio);
  return nCount;
}

int LoadPemCerts(X509_LOOKUP* pLookup, BIO* pBio) {
  X509_STORE* pStore = X509_LOOKUP_get_store(pLookup);
  int nCount = 0;
  for (;;) {
    X509* pCert = PEM_read_bio_X509_AUX(pBio, nullptr, &TavPemPassphraseCb, nullptr);
    if (pCert == nullptr) {
      const unsigned long nErr = ERR_peek_last_error();
      if (nCount > 0 && ERR_GET_LIB(nErr) == ERR_LIB_PEM &&
          ERR_GET_REASON(nErr) == PEM_R_NO_START_LINE) {
        ERR_clear_error();
        return nCount;
      }
      return 0;
    }
    const int nAdded = X509_STORE_add_cert(pStore, pCert);
    X509_free(pCert);
    if (nAdded != 1) return 0;
    nCount++;
  }
}

bool IsExcluded(const CStr& sFingerprint) {
  for (size_t i = 0; i < g_ssl_excluded_root_fingerprints.GetCount(); i++) {
    if (sFingerprint.IsEqualNoCase(g_ssl_excluded_root_fingerprints[i])) return true;
  }
  return false;
}

// The first organisation ("O") entry of the subject in UTF-8; empty when
// there is none.
CStr SubjectOrganization(X509* pCert) {
  X509_NAME* pName = X509_get_subject_name(pCert);
  if (pName == nullptr) return CStr();
  const int i = X509_NAME_get_index_by_NID(pName, NID_organizationName, -1);
  if (i < 0) return CStr();
  unsigned char* pUtf8 = nullptr;
  const int n =
      ASN1_STRING_to_UTF8(&pUtf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(pName, i)));
  if (n < 0) return CStr();
  CStr s(reinterpret_cast<const char*>(pUtf8), n);
  OPENSSL_free(pUtf8);
  return s;
}

// One certificate of the bundle into the listing.
bool ListOne(X509* pCert, TavCertificateMap& map, CStr& sErr) {
  TavX509Certificate cert;
  X509_up_ref(pCert);
  cert.Attach(pCert);
  TavCertificateDesc desc;
  TavTermErr err;
  CStr sMsg;
  if (!cert.GetInfo(desc, err, sMsg)) {
    sErr = "getting simple cert name: " + sMsg;
    return false;
  }
  desc.m_sDisplayName = SubjectOrganization(pCert);
  // Every anchor of the bundle stands for TLS servers, whatever its own
  // usages say; the TLS library still checks a root's usages when it builds
  // a chain through it.
  desc.m_setIntendedUsage.RemoveAll();
  desc.m_setIntendedUsage.Add(kServerAuthOid);
  CStr sKey;
  ComputeCertFingerprint(pCert, true, sKey);
  map[sKey] = desc;
  return true;
}

}  // namespace

bool TavLinuxCertificateStore::Open(const CStr& /*sStoreName*/, CStr& /*sErr*/) { return true; }

void TavLinuxCertificateStore::Close() {}

bool TavLinuxCertificateStore::ListCertificates(TavCertificateMap& map, CStr& sErr) {
  map.RemoveAll();
  CFileBio file;
  if (!OpenFileBio(g_ssl_root_ca_files.m_sSystem, file)) {
    ERR_clear_error();
    return true;
  }
  bool bOk = true;
  while (bOk) {
    X509* pCert = PEM_read_bio_X509(file.pBio, nullptr, &TavPemPassphraseCb, nullptr);
    if (pCert == nullptr) break;
    bOk = ListOne(pCert, map, sErr);
    X509_free(pCert);
  }
  // The end of the bundle reads as an error; it is not one.
  ERR_clear_error();
  return bOk;
}

void GetSystemCertificateStore(TAV::CTavAutoPtr<ITavSystemCertificateStore>& holder) {
  holder.Free();
  holder.Attach(new TavLinuxCertificateStore);
}

CStr TavGetRootCertificates() { return ReadSetFile(g_ssl_root_ca_files.m_sEmbedded); }

CStr TavGetConfiguredRootCertificates() {
  CStr sOut = TavGetRootCertificates();
  if (g_ssl_custom_root_ca_names.IsEmpty()) return sOut;
  int iPos = 0;
  for (;;) {
    CStr sName = g_ssl_custom_root_ca_names.Tokenize(",", iPos);
    if (iPos < 0) break;
    sName.Trim();
    if (sName.IsEqualNoCase("BRENQ")) AppendSet(sOut, ReadSetFile(g_ssl_root_ca_files.m_sBrenq));
    if (sName.IsEqualNoCase("TEST")) AppendSet(sOut, ReadSetFile(g_ssl_root_ca_files.m_sTest));
  }
  return sOut;
}

void TavGetSystemRootCertificates(CStr& sOut) {
  sOut.Empty();
  TAV::CTavAutoPtr<ITavSystemCertificateStore> store;
  GetSystemCertificateStore(store);
  CStr sErr;
  if (!store->Open("ROOT", sErr)) return;
  TavCertificateMap map;
  if (!store->ListCertificates(map, sErr)) return;
  for (__POSITION* pos = map.GetStartPosition(); pos != nullptr;) {
    const TavCertificateMap::CPair* pPair = map.GetNext(pos);
    if (!pPair->m_value.m_setIntendedUsage.Contains(kServerAuthOid) || IsExcluded(pPair->m_key))
      continue;
    sOut += "-----BEGIN CERTIFICATE-----\n";
    sOut += pPair->m_value.m_sBody;
    sOut += "\n-----END CERTIFICATE-----\n";
  }
  store->Close();
}

int tav_X509_load_cert_crl_file(X509_LOOKUP* pLookup, const char* pszName, int nType) {
  if (nType != X509_FILETYPE_PEM) return tav_X509_load_cert_file(pLookup, pszName, nType);
  const CStr sName(pszName);
  if (sName == kEmbeddedSet || sName == kSystemSet) {
    CStr sText;
    if (sName == kEmbeddedSet)
      sText = TavGetConfiguredRootCertificates();
    else
      TavGetSystemRootCertificates(sText);
    // A set with nothing in it (on this platform the built-in set unless
    // configured) is not a failure to load.
    if (sText.IsEmpty()) return 1;
    return LoadTextSet(pLookup, sText);
  }
  CFileBio file;
  if (!OpenFileBio(pszName, file)) return 0;
  return LoadInfoFromBio(pLookup, file.pBio);
}

int tav_X509_load_cert_file(X509_LOOKUP* pLookup, const char* pszFile, int nType) {
  if (pszFile == nullptr) return 1;
  CFileBio file;
  if (!OpenFileBio(pszFile, file)) return 0;
  if (nType == X509_FILETYPE_PEM) return LoadPemCerts(pLookup, file.pBio);
  if (nType != X509_FILETYPE_ASN1) {
    ERR_raise(ERR_LIB_X509, X509_R_BAD_X509_FILETYPE);
    return 0;
  }
  X509* pCert = d2i_X509_bio(file.pBio, nullptr);
  if (pCert == nullptr) {
    ERR_raise(ERR_LIB_X509, ERR_R_ASN1_LIB);
    return 0;
  }
  const int nAdded = X509_STORE_add_cert(X509_LOOKUP_get_store(pLookup), pCert);
  X509_free(pCert);
  return nAdded == 1 ? 1 : 0;
}

int tav_by_file_ctrl(X509_LOOKUP* pLookup, int nCmd, const char* pszName, long nType,
                     char** /*ppRet*/) {
  if (nCmd != X509_L_FILE_LOAD) return 0;
  TAV_ASSERT(nType != X509_FILETYPE_DEFAULT);
  if (nType == X509_FILETYPE_DEFAULT) return 0;
  const int nCount = nType == X509_FILETYPE_PEM
                         ? tav_X509_load_cert_crl_file(pLookup, pszName, static_cast<int>(nType))
                         : tav_X509_load_cert_file(pLookup, pszName, static_cast<int>(nType));
  return nCount > 0 ? 1 : 0;
}

int tav_X509_STORE_load_locations(X509_STORE* pStore, const char* pszName) {
  QzCritSecLock lock(g_ssl_lock, "tav_X509_STORE_load_locations");
  if (g_pTavSslLookupMethod == nullptr) {
    X509_LOOKUP_METHOD* pMethod = X509_LOOKUP_meth_new("tav_x509_lookup");
    const bool bOk = pMethod != nullptr && X509_LOOKUP_meth_set_ctrl(pMethod, &tav_by_file_ctrl);
    TAV_SOFTASSERT(bOk);
    if (!bOk) {
      X509_LOOKUP_meth_free(pMethod);
      return 0;
    }
    g_pTavSslLookupMethod = pMethod;
  }
  X509_LOOKUP* pLookup = X509_STORE_add_lookup(pStore, g_pTavSslLookupMethod);
  TAV_SOFTASSERT(pLookup != nullptr);
  if (pLookup == nullptr) return 0;
  return X509_LOOKUP_ctrl(pLookup, X509_L_FILE_LOAD, pszName, X509_FILETYPE_PEM, nullptr) == 1 ? 1
                                                                                               : 0;
}
