// qz-server-cert.cpp: the server's own certificate: checking the configured
// files, making a key pair and self-signed certificate on the first start,
// and recording their paths in the settings.
#include "fileserver/qz-server-cert.h"

#include <unistd.h>

#include <climits>
#include <cstring>

#include "portable/crypto/tav-key-pair.h"
#include "portable/crypto/tav-random.h"
#include "portable/crypto/tav-x509-make.h"
#include "portable/crypto/tav-x509.h"
#include "portable/files/tav-file-io.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-log.h"

namespace {

using CStr = TAV::CStringT<char>;

// Settles which certificate and private key the server uses for TLS. `QzPrepareServerCertificate`
// reads the configured paths under the store's lock, then either checks that pair or has
// `MakeAndRecord` generate one, write it and save its paths. Results travel in
// `QzServerCertFiles`, which is reset at the start and filled step by step, so after a failure it
// can be partly filled. A failing step leaves its cause in `sErr`, and its caller usually puts
// context in front.
void Prefix(CStr& sErr, const char* pszPrefix) { sErr.Insert(0, pszPrefix); }

// Returns false in every case, so a caller can fail with `return FailFmt(...)`. `sErr` is
// rewritten while the arguments are read, so neither may be `sErr` itself; callers copy the cause
// to a local first.
bool FailFmt(TavTermErr& err, CStr& sErr, const char* pszFormat, const CStr& s1, const CStr& s2) {
  err = TavTErr_Failure;
  sErr.Format(pszFormat, static_cast<const char*>(s1), static_cast<const char*>(s2));
  return false;
}


// Makes the files in the profile folder and records them in the settings.
// The caller holds the store's lock.
bool MakeAndRecord(QzServerSettingsAndUsers& store, QzServerCertFiles& files, TavTermErr& err,
                   CStr& sErr) {
  // Tested before any key is made: `QzGetServerCertFileNames` turns an empty folder into "/",
  // which would aim the files at the root directory.
  if (store.ProfileFolder.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "Empty Server Profile path";
    return false;
  }
  TAV::CTavList<CStr> names;
  QzGetSelfSignedServerCertNames(names);
  if (!QzMakeSelfSignedServerCert(store.ProfileFolder, names, CTime::GetCurrentTime(), files, err,
                                  sErr))
    return false;
  QzServSettings& settings = store.Settings;
  // `SaveSettings` is handed no paths, so the new ones must stand in `store.Settings` before the
  // call; these copies allow the way back.
  CStr sOldCert = settings.m_sSSLCertificatePath;
  CStr sOldKey = settings.m_sSSLPrivateKeyPath;
  CStr sOldChain = settings.m_sSSLCertChainPath;
  settings.m_sSSLCertificatePath = files.m_sCertificatePath;
  settings.m_sSSLPrivateKeyPath = files.m_sPrivateKeyPath;
  settings.m_sSSLCertChainPath = files.m_sChainPath;
  if (!store.SaveSettings("new self-signed certificate", err, sErr)) {
    // With the old values back, memory does not name files that the saved settings lack, and a
    // later call decides again from the same starting point.
    settings.m_sSSLCertificatePath = sOldCert;
    settings.m_sSSLPrivateKeyPath = sOldKey;
    settings.m_sSSLCertChainPath = sOldChain;
    Prefix(sErr, "Cannot save certificate paths: ");
    return false;
  }
  return true;
}

}  // namespace

void QzGetServerCertFileNames(const CStr& sFolder, const CTime& t, CStr& sCert, CStr& sKey,
                              CStr& sChain, const char* pszPrefix) {
  CStr sBase = sFolder;
  // "/srv/p" and "/srv/p/" both become "/srv/p/". The empty test must come first, since the index
  // would otherwise be -1.
  if (sBase.IsEmpty() || sBase[sBase.GetLength() - 1] != '/') sBase += "/";
  // One stamp serves all three names, which keeps a set recognisable: a local time of 14:07:09
  // ends each stamp in "-140709". Its resolution is one second, so two calls within the same
  // second, with the same folder and prefix, get the same paths.
  CStr sStamp = t.FormatLocalA("%Y-%m%d-%H%M%S");
  sCert.Format("%s%s%s.crt", static_cast<const char*>(sBase), pszPrefix,
               static_cast<const char*>(sStamp));
  sKey.Format("%s%s%s.key", static_cast<const char*>(sBase), pszPrefix,
              static_cast<const char*>(sStamp));
  sChain.Format("%s%s%s.chain", static_cast<const char*>(sBase), pszPrefix,
                static_cast<const char*>(sStamp));
}

void QzGetSelfSignedServerCertNames(TAV::CTavList<CStr>& hostNames) {
  hostNames.RemoveAll();
  char szHost[256] = {};
  // The zeroed buffer and the size less one keep a final zero byte even if a long name is cut off
  // without a terminator.
  if (gethostname(szHost, sizeof(szHost) - 1) == 0 && szHost[0] != '\0' &&
      strcmp(szHost, "localhost") != 0) {
    bool bPrintable = true;
    for (const char* p = szHost; *p != '\0'; p++) {
      // The cast keeps bytes from 0x80 up from turning negative where `char` is signed, which
      // would make them count as control characters. One control character, space or DEL drops the
      // host name without failing the call.
      if (static_cast<unsigned char>(*p) <= 0x20 || *p == 0x7F) bPrintable = false;
    }
    if (bPrintable) hostNames.AddTail(CStr(szHost));
  }
  // Added after the host name because the first entry becomes the common name; without a usable
  // host name that is "localhost".
  hostNames.AddTail(CStr("localhost"));
  hostNames.AddTail(CStr("127.0.0.1"));
  hostNames.AddTail(CStr("::1"));
}

bool QzMakeSelfSignedServerCert(const CStr& sFolder, const TAV::CTavList<CStr>& hostNames,
                                const CTime& tNow, QzServerCertFiles& files, TavTermErr& err,
                                CStr& sErr) {
  files = QzServerCertFiles();
  TavCryptoKeyPair key;
  CStr sKeyPem;
  // The export runs only if generation succeeded, and a failure here leaves all of `files` empty.
  if (!key.GenerateRSA(0, 2048, err, sErr) || !key.StorePrivateToString(sKeyPem, err, sErr)) {
    Prefix(sErr, "Making server key: ");
    return false;
  }
  // A random positive serial, so that no two made certificates share one.
  long nSerial = 1 + static_cast<long>(TavGenerateRandomUInt64(LONG_MAX - 1));
  CStr sCertPem;
  TavX509Certificate cert;
  // The new PEM text is parsed again before use, so the fingerprint comes from the certificate as
  // a reader loads it, and unreadable output fails before a file is written.
  if (!TavGenerateSelfSignedCertificate(key, false, "", "", "", nSerial, kQzSelfSignedCertDays,
                                        hostNames, sCertPem, err, sErr) ||
      !cert.LoadFromBuffer(sCertPem, sCertPem.GetLength(), err, sErr) ||
      !cert.GetSha256Fingerprint(files.m_sFingerprint, err, sErr)) {
    Prefix(sErr, "Making server certificate: ");
    return false;
  }
  QzGetServerCertFileNames(sFolder, tNow, files.m_sCertificatePath, files.m_sPrivateKeyPath,
                           files.m_sChainPath);
  if (!QzWriteServerCertFiles(files, sKeyPem, sCertPem, sCertPem, err, sErr)) return false;
  // Set only after all three writes succeed; after a failed write the paths are filled in but this
  // stays false.
  files.m_bMadeNew = true;
  return true;
}

bool QzCheckServerCertFiles(const CStr& sCert, const CStr& sKey, CStr& sFingerprint,
                            TavTermErr& err, CStr& sErr) {
  // Cleared first, so a failed check cannot leave the fingerprint of an earlier certificate with
  // the caller.
  sFingerprint.Empty();
  TavX509Certificate cert;
  TavCryptoKeyPair key;
  if (!cert.LoadFromFile(sCert, err, sErr)) {
    CStr sCause = sErr;
    FailFmt(err, sErr, "server certificate '%s': %s", sCert, sCause);
    return false;
  }
  if (!key.LoadFromFile(sKey, err, sErr)) {
    CStr sCause = sErr;
    FailFmt(err, sErr, "server private key '%s': %s", sKey, sCause);
    return false;
  }
  if (!cert.IsGoodForTLS(key, err, sErr)) {
    CStr sCause = sErr;
    // The two format arguments are taken by the paths, so the saved cause is appended afterwards.
    FailFmt(err, sErr, "server certificate '%s' does not match private key '%s': ", sCert, sKey);
    sErr += sCause;
    return false;
  }
  return cert.GetSha256Fingerprint(sFingerprint, err, sErr);
}

bool QzPrepareServerCertificate(QzServerSettingsAndUsers& store, QzServerCertFiles& files,
                                TavTermErr& err, CStr& sErr) {
  files = QzServerCertFiles();
  // Held through key generation and the file writes too, so a thread waiting for this lock waits
  // that long.
  QzCritSecLock lock(store.Lock(), "QzPrepareServerCertificate");
  const QzServSettings& settings = store.Settings;
  bool bHaveCert = !settings.m_sSSLCertificatePath.IsEmpty();
  bool bHaveKey = !settings.m_sSSLPrivateKeyPath.IsEmpty();
  // True when exactly one path is set. Making a new pair here would replace the path the settings
  // do name, so the call stops instead.
  if (bHaveCert != bHaveKey)
    return FailFmt(err, sErr,
                   "incomplete server certificate settings: certificate '%s', private key '%s'",
                   settings.m_sSSLCertificatePath, settings.m_sSSLPrivateKeyPath);
  if (!bHaveCert) {
    if (!MakeAndRecord(store, files, err, sErr)) return false;
    g_lf.WriteDateLogFmtA(
        "Made the server's own key pair and self-signed certificate: certificate %s, private "
        "key %s, chain %s, SHA-256 fingerprint %s\n",
        static_cast<const char*>(files.m_sCertificatePath),
        static_cast<const char*>(files.m_sPrivateKeyPath),
        static_cast<const char*>(files.m_sChainPath),
        static_cast<const char*>(files.m_sFingerprint));
    return true;
  }
  // Copied before the check, so a caller still has the paths when it fails. The chain path is
  // passed on as set and takes no part in the check.
  files.m_sCertificatePath = settings.m_sSSLCertificatePath;
  files.m_sPrivateKeyPath = settings.m_sSSLPrivateKeyPath;
  files.m_sChainPath = settings.m_sSSLCertChainPath;
  if (!QzCheckServerCertFiles(files.m_sCertificatePath, files.m_sPrivateKeyPath,
                              files.m_sFingerprint, err, sErr))
    return false;
  g_lf.WriteDateLogFmtA("Server certificate %s, private key %s, SHA-256 fingerprint %s\n",
                        static_cast<const char*>(files.m_sCertificatePath),
                        static_cast<const char*>(files.m_sPrivateKeyPath),
                        static_cast<const char*>(files.m_sFingerprint));
  return true;
}

bool QzWriteServerCertFiles(const QzServerCertFiles& files, const CStr& sKeyPem,
                            const CStr& sCertPem, const CStr& sChainPem, TavTermErr& err,
                            CStr& sErr) {
  // With this order, a certificate file from this call is on disk only once its key is. Files
  // written before a failure stay there.
  if (!QzWriteOwnerOnlyFileFromString(files.m_sPrivateKeyPath, sKeyPem, err, sErr)) {
    Prefix(sErr, "Writing new certificate key: ");
    return false;
  }
  if (!QzWriteOwnerOnlyFileFromString(files.m_sCertificatePath, sCertPem, err, sErr)) {
    Prefix(sErr, "Writing new certificate: ");
    return false;
  }
  if (!QzWriteOwnerOnlyFileFromString(files.m_sChainPath, sChainPem, err, sErr)) {
    Prefix(sErr, "Writing new certificate chain: ");
    return false;
  }
  return true;
}
