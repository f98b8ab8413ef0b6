// qz-server-cert-mediator.cpp: the server certificate from the mediator:
// whether the current one still serves, obtaining, checking and storing a
// new one, and the marker that spaces out attempts.
#include <mutex>

#include "fileserver/qz-server-cert.h"
#include "portable/crypto/tav-cert-chain.h"
#include "portable/crypto/tav-key-pair.h"
#include "portable/crypto/tav-x509.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-folder-make.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-tick.h"
#include "qztp/qz-ids.h"
#include "qztp/qz-mediator-account.h"
#include "qztp/qztp-product.h"

namespace {

using CStr = TAV::CStringT<char>;

// "GMT" is literal text, so this format is right only with `FormatGmtA`, as used here.
constexpr const char* kGmtFormat = "%b %d %X %Y GMT";
// 1048576 bytes. Applied to the certificate file only; a file of exactly this size still passes.
constexpr int64_t kMaxCertFileSize = 0x100000;
constexpr int kMaxCompIdLen = 4095;

std::mutex g_suffixLock;
// The leading dot belongs to the suffix. `CheckServedCert` appends it directly to the user ID, so
// a value given to `QzSetServerNameSuffix` must bring its own dot.
CStr g_sServerNameSuffix = ".zemo";  // guarded by g_suffixLock

// The pointer lasts only as long as the string. Passing a temporary is fine inside one call
// expression, but the result must not be kept.
const char* Z(const CStr& s) { return s.GetRawString(); }

// Lets every outcome be one `return` that carries both the verdict and its reason.
bool Answer(CStr& sReason, bool bNeedsNew, const CStr& sText) {
  sReason = sText;
  return bNeedsNew;
}

void Prefix(CStr& sErr, const char* pszPrefix) { sErr.Insert(0, pszPrefix); }

// The first questions of the decision: whether this server is one that serves a
// mediator's certificate at all. False with the reason when it is not.
bool ServesMediatorCert(const CStr& sCert, const CStr& sKey, QzServerSettingsAndUsers& store,
                        CStr& sMainUser, CStr& sReason, QzServAccount& main) {
  // The official flags are computed on demand; reading them before that would give values nobody
  // had worked out.
  if (!store.OfficialComputed.load()) store.ComputeOfficial();
  if (store.OfficialForwarder.load() || store.OfficialStorage.load())
    return Answer(sReason, false, "official forwarder/official storage");
  {
    // Covers only the reads of `Settings`. The block ends before the store's own methods are
    // called below.
    QzCritSecLock hold(store.Lock(), "QzServerNeedsNewCertificate");
    const QzServSettings& s = store.Settings;
    if (!s.m_SSLParams.m_bSSLAllowed) return Answer(sReason, false, "SSL/TLS serving is disabled");
    if (!(s.m_bGlobalDiscovery && s.m_bQztpFileServer && !s.m_bQztpFileLocalOnly))
      return Answer(sReason, false, "not serving QZTP");
  }
  // Exactly one non-local user is required, because the name `CheckServedCert` expects contains a
  // single user ID.
  int nUsers = store.GetNonLocalCount();
  if (nUsers < 1) return Answer(sReason, false, "no non-local users");
  if (nUsers > 1)
    return Answer(sReason, false, CStr().Format("have multiple non-local users (%d)", nUsers));
  TavTermErr err;
  CStr sErr;
  if (!store.GetMainUser(main, err, sErr))
    return Answer(sReason, false, CStr().Format("getting main user: %s", Z(sErr)));
  // Set before the remaining checks, so the caller learns the main user even when one of those
  // checks answers no.
  sMainUser = main.UserID;
  if (!main.RegisterWithMediator)
    return Answer(sReason, false, "user doesn't register with mediator");
  int nLen = main.ComputerId.GetLength();
  if (nLen < 1 || nLen > kMaxCompIdLen)
    return Answer(sReason, false,
                  CStr().Format("bad subject/computer name length (%s)", Z(main.ComputerId)));
  CStr sMsg;
  if (!QzIsGoodConnectCompId(main.ComputerId, sMsg))
    return Answer(sReason, false,
                  CStr().Format("bad subject/computer name: %s", Z(main.ComputerId)));
  // `QzServerNeedsNewCertificate` takes the folder from this path next, and an empty path would
  // turn into ".".
  if (sCert.IsEmpty()) return Answer(sReason, false, "empty certificate file path");
  if (sKey.IsEmpty()) return Answer(sReason, false, "empty private key file path");
  return true;
}

// The folder of a file path: "." for a bare name, "/" for one at the root.
CStr FolderOf(const CStr& sPath) {
  // For example, "/srv/cert.pem" gives "/srv". The root case is separate because `Left(0)` would
  // give an empty string.
  int n = sPath.ReverseFind('/');
  return n < 0 ? CStr(".") : n == 0 ? CStr("/") : sPath.Left(n);
}

bool Refuse(TavTermErr& err, CStr& sErr, const CStr& sText) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

// The wait after a recent attempt (0 when none).
bool CheckMarker(QzServerSettingsAndUsers& store, CStr& sReason, int& nWait) {
  CFileInfo fi;
  TavTermErr err;
  CStr sErr;
  if (!TavGetFileInfo(store.ProfileFolder + "/" + kQzCertUpgradeMarker, fi, err, sErr)) {
    if (err == TavTerr_NotFound) return true;
    return Answer(sReason, false,
                  CStr().Format("reading certificate upgrade attempt marker: %s", Z(sErr)));
  }
  // The marker's modification time is the time of the last attempt. `QzGenerateNewServerCert`
  // writes the file just before it starts one.
  int64_t tMark = fi.tMod_s, tNow = CTime::GetCurrentTime().GetTime();
  // Between 10 and 14 seconds, varied by the tick count. With a tick of 1003 the wait is 13: a
  // marker 12 seconds old asks the caller to wait, one 13 seconds old does not.
  int nW = 10 + static_cast<int>(getTickCountInMilliSec() % 5);
  // A marker from this same second, or from the future after the clock was set back, also counts
  // as recent. The caller is given the full wait, not what remains of it.
  if (tNow <= tMark || tNow - tMark < nW) {
    nWait = nW;
    g_lf.WriteDateLogFmtA("Previous certificate upgrade attempt at %s, ask to wait %d seconds\n",
                          Z(CTime(tMark).FormatGmtA(kGmtFormat)), nW);
  }
  return true;
}

// The file questions for one file; bDone set when the answer is decided.
bool CheckFile(const CStr& sPath, bool bCert, CStr& sReason, bool& bDone) {
  // Assumed decided until the end, so every early return below is a final answer. The return value
  // means "needs a new certificate" only while `bDone` is true; the true at the end just means "go
  // on".
  bDone = true;
  const char* pszWhat = bCert ? "certificate" : "private key";
  CFileInfo fi;
  TavTermErr err;
  CStr sErr;
  if (!TavGetFileInfo(sPath, fi, err, sErr)) {
    // Only a file that is surely missing calls for a new certificate. Another failure, such as a
    // denied read, answers no, because a good file may still be there.
    if (err == TavTerr_NotFound)
      return Answer(sReason, true, CStr().Format("%s file not found: %s", pszWhat, Z(sPath)));
    return Answer(sReason, false,
                  CStr().Format("failed to check existing %s file: %s", pszWhat, Z(sErr)));
  }
  if (!fi.IsFileOrLinkToFile())
    return Answer(sReason, false, CStr().Format("%s path doesn't point to a file", pszWhat));
  // Judged before the content is read, so an oversized file is not loaded by the check that
  // follows.
  if (bCert && fi.size > kMaxCertFileSize)
    return Answer(
        sReason, false,
        CStr().Format("certificate file too large (%lld)", static_cast<long long>(fi.size)));
  bDone = false;
  return true;
}

// The last questions: the certificate and key themselves, their name,
// their time and their chain.
bool CheckServedCert(const CStr& sCert, const CStr& sKey, const QzServAccount& main, CStr& sReason,
                     CStr& sChain) {
  TavTermErr err;
  CStr sErr;
  TavCertificateDesc desc;
  // A certificate that cannot be read or verified with its key cannot be served, so the answer is
  // yes.
  if (!TavReadAndVerifyCertificate(sCert, sKey, true, desc, err, sErr))
    return Answer(sReason, true, CStr().Format("bad certificate: %s", Z(sErr)));
  const CStr& sCN = desc.m_sSubjectCN;
  CStr sSuffix = QzGetServerNameSuffix();
  // The length test comes first, so a name shorter than the suffix is settled without taking its
  // end. A name outside the suffix answers no: such a certificate is left in place, not replaced
  // by one from the mediator.
  if (sCN.GetLength() < sSuffix.GetLength() ||
      sCN.Right(sSuffix.GetLength()).CompareNoCase(Z(sSuffix)) != 0)
    return Answer(sReason, false,
                  CStr().Format("certificate CN not in our TLD (Subject CN=%s)", Z(sCN)));
  if (sCN.Find('*') >= 0 || sCN.Find('?') >= 0)
    return Answer(sReason, false, CStr().Format("wildcard certificate (Subject CN=%s)", Z(sCN)));
  // Computer ID "pc1" and user "ann" with the default suffix give "pc1.ann.zemo". A certificate
  // under the suffix but for another name answers yes, for instance after the computer ID changed.
  CStr sFull = main.ComputerId + "." + main.UserID + sSuffix;
  if (sCN.CompareNoCase(Z(sFull)) != 0)
    return Answer(sReason, true,
                  CStr().Format("CN='%s' doesn't match full server name '%s\"", Z(sCN), Z(sFull)));
  CTime tNow = CTime::GetCurrentTime();
  // An end time of 0 skips the test. The comparison is strict, so a certificate that ends in this
  // very second still counts as current, and there is no margin for renewing early.
  if (desc.m_tNotAfter.GetTime() != 0 && desc.m_tNotAfter.GetTime() < tNow.GetTime())
    return Answer(sReason, true,
                  CStr().Format("Expired: Now (%s) > ValidTo (%s)", Z(tNow.FormatGmtA(kGmtFormat)),
                                Z(desc.m_tNotAfter.FormatGmtA(kGmtFormat))));
  // Also fills `sChain` for the caller, so a final answer of "no new certificate" still delivers
  // the chain to serve with the current one.
  if (!TavComposeCertificateChain(sCert, false, false, sChain, err, sErr)) {
    // Drops whatever was composed before the failure, so the caller does not take a partial chain
    // for a usable one.
    sChain.Empty();
    return Answer(sReason, true, CStr().Format("Cannot verify chain: %s", Z(sErr)));
  }
  return Answer(sReason, false,
                CStr().Format("have valid certificate for '%s' (expires %s)", Z(sCN),
                              Z(desc.m_tNotAfter.FormatGmtA(kGmtFormat))));
}

}  // namespace

void QzSetServerNameSuffix(const CStr& sSuffix) {
  std::lock_guard<std::mutex> hold(g_suffixLock);
  g_sServerNameSuffix = sSuffix;
}

CStr QzGetServerNameSuffix() {
  // The copy is made under the lock; a returned reference could be read while another thread
  // assigns the string.
  std::lock_guard<std::mutex> hold(g_suffixLock);
  return g_sServerNameSuffix;
}

// Goes from settings to folder, marker, files and finally the certificate itself, stopping at the
// first decisive answer. False covers both "the current one serves" and "cannot or should not get
// one", and `sReason` tells them apart. `nWait` is separate from the verdict: a true result with
// `nWait` above 0 means a new one is needed, but not yet.
bool QzServerNeedsNewCertificate(const CStr& sCert, const CStr& sKey,
                                 QzServerSettingsAndUsers& store, CStr& sMainUser, CStr& sReason,
                                 CStr& sChain, int& nWait) {
  sMainUser.Empty();
  sReason.Empty();
  sChain.Empty();
  nWait = 0;
  QzServAccount main;
  if (!ServesMediatorCert(sCert, sKey, store, sMainUser, sReason, main)) return false;
  TavTermErr err;
  CStr sErr;
  // Tests the folder by a real write. A failure answers no even when the certificate is missing or
  // expired.
  if (!QzWriteFileFromString(FolderOf(sCert) + "/test-write", "test", err, sErr))
    return Answer(sReason, false,
                  CStr().Format("certificate folder is not writeable: %s", Z(sErr)));
  if (!CheckMarker(store, sReason, nWait)) return false;
  bool bDone = false;
  bool bAnswer = CheckFile(sCert, true, sReason, bDone);
  // `bAnswer` is a verdict only when `bDone` is set; otherwise the key file is asked about next.
  if (bDone) return bAnswer;
  bAnswer = CheckFile(sKey, false, sReason, bDone);
  if (bDone) return bAnswer;
  return CheckServedCert(sCert, sKey, main, sReason, sChain);
}

// The time is a parameter, so the caller can use the same moment for this check and for naming the
// files.
bool QzCheckIssuedServerCert(const CStr& sKeyPem, const CStr& sCertPem, const CTime& tNow,
                             TavTermErr& err, CStr& sErr) {
  if (sCertPem.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "the mediator's answer holds no certificate";
    return false;
  }
  TavX509Certificate cert;
  TavCryptoKeyPair key;
  // Both must load before they are compared. The chain stops at the first failure, so `sErr` holds
  // the text of the step that failed.
  bool bOk = cert.LoadFromBuffer(sCertPem, sCertPem.GetLength(), err, sErr) &&
             key.LoadFromBuffer(sKeyPem, sKeyPem.GetLength(), err, sErr) &&
             cert.IsGoodForTLS(key, err, sErr) && cert.IsActiveAt(tNow, err, sErr);
  if (!bOk) {
    // The specific kind from the failed step is replaced by a general failure; the cause remains
    // in the text behind the prefix.
    err = TavTErr_Failure;
    Prefix(sErr, "bad certificate from the mediator: ");
  }
  return bOk;
}

bool QzObtainServerCertificate(const QzAccountInfo& acct, const CStr& sFolder,
                               const char* pszNamePrefix, QzServerCertFiles& files, TavTermErr& err,
                               CStr& sErr) {
  // Clears what an earlier call left in the record, so old paths cannot be taken for the result of
  // a failed attempt.
  files = QzServerCertFiles();
  QztpProduct product;
  QzSetupDefaultProduct(product);
  CStr sKeyPem, sCertPem, sChainPem;
  if (!TavQzAccountGetNewCertificate(product, acct, sKeyPem, sCertPem, sChainPem, err, sErr))
    return false;
  CTime tNow = CTime::GetCurrentTime();
  // Checked before anything is written, so an answer that fails leaves no files on disk.
  if (!QzCheckIssuedServerCert(sKeyPem, sCertPem, tNow, err, sErr)) {
    g_lf.WriteDateLogFmtA("QzObtainServerCertificate: %s\n", Z(sErr));
    return false;
  }
  TavX509Certificate cert;
  // The fingerprint is only information for the log and the caller; failing to get it does not
  // stop the files from being stored.
  if (cert.LoadFromBuffer(sCertPem, sCertPem.GetLength(), err, sErr))
    cert.GetSha256Fingerprint(files.m_sFingerprint, err, sErr);
  QzGetServerCertFileNames(sFolder, tNow, files.m_sCertificatePath, files.m_sPrivateKeyPath,
                           files.m_sChainPath, pszNamePrefix);
  if (!QzWriteServerCertFiles(files, sKeyPem, sCertPem, sChainPem, err, sErr)) return false;
  // Set only once the files have been written, so it can be relied on as the sign of a complete
  // result.
  files.m_bMadeNew = true;
  g_lf.WriteDateLogFmtA(
      "New server certificate from the mediator: certificate %s, private key %s, chain %s, "
      "SHA-256 fingerprint %s\n",
      Z(files.m_sCertificatePath), Z(files.m_sPrivateKeyPath), Z(files.m_sChainPath),
      Z(files.m_sFingerprint));
  return true;
}

// Obtains and stores the files first and changes the settings last, so a failure at any step
// leaves the old paths in force. It changes the settings in memory and does not save them.
bool QzServerCertificateStep(QzServerSettingsAndUsers& store, const QzAccountInfo& acct,
                             TavTermErr& err, CStr& sErr) {
  CStr sFolder = store.ProfileFolder;
  if (sFolder.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "Getting server profile folder: Empty Server Profile path";
    return false;
  }
  if (!TavIsFolder(sFolder) && !QzCreateFolderPath(sFolder, 0x800001ed, err, sErr)) {
    err = TavTErr_Failure;
    Prefix(sErr, "failed to create certificate base path: ");
    return false;
  }
  QzServerCertFiles files;
  if (!QzObtainServerCertificate(acct, sFolder, "qz-server-", files, err, sErr)) return false;
  // Taken only after the exchange with the mediator and the file writes, so others do not wait on
  // the settings meanwhile. All three paths change under one hold, so a reader with the lock
  // cannot see a new key beside an old certificate.
  QzCritSecLock hold(store.Lock(), "QzServerCertificateStep");
  store.Settings.m_sSSLPrivateKeyPath = files.m_sPrivateKeyPath;
  store.Settings.m_sSSLCertificatePath = files.m_sCertificatePath;
  store.Settings.m_sSSLCertChainPath = files.m_sChainPath;
  return true;
}

bool QzGenerateNewServerCert(const CStr& sUser, const CStr& sCertFolder,
                             QzServerSettingsAndUsers& store, TavTermErr& err, CStr& sErr) {
  if (sUser.IsEmpty()) return Refuse(err, sErr, "empty User ID");
  // Computed afresh on every call, whereas `ServesMediatorCert` accepts flags worked out earlier.
  store.ComputeOfficial();
  if (store.OfficialForwarder.load() || store.OfficialStorage.load())
    return Refuse(err, sErr, "certificate generation not permitted for official servers");
  if (sCertFolder.IsEmpty() || sCertFolder == "/")
    return Refuse(err, sErr, CStr().Format("bad certificate folder '%s'", Z(sCertFolder)));
  QzServAccount user;
  CStr sFindErr;
  if (!store.FindUser(sUser, user, sFindErr)) return Refuse(err, sErr, sFindErr);
  QzAccountInfo acct;
  QzConvertServerAcctToClientAcct(user, acct);
  // Written before the attempt, so a failed attempt also spaces out the next one. The content is
  // empty because `CheckMarker` looks only at the modification time. Without a marker no attempt
  // is made.
  if (!QzWriteFileFromString(store.ProfileFolder + "/" + kQzCertUpgradeMarker, CStr(), err, sErr)) {
    err = TavTErr_Failure;
    Prefix(sErr, "failed to write certificate upgrade marker: ");
    return false;
  }
  CStr sOldCert, sOldKey, sOldChain;
  {
    QzCritSecLock hold(store.Lock(), "QzGenerateNewServerCert");
    // Remembered so a failed save can be undone. The lock is released again before
    // `SaveSettingsAndUsers` runs.
    sOldCert = store.Settings.m_sSSLCertificatePath;
    sOldKey = store.Settings.m_sSSLPrivateKeyPath;
    sOldChain = store.Settings.m_sSSLCertChainPath;
  }
  if (store.SaveSettingsAndUsers(true, "new certificate", true, acct, err, sErr)) return true;
  // Puts the three old paths back together under the lock, so the settings do not go on naming
  // files of an attempt that failed. `err` and `sErr` keep what the save reported.
  QzCritSecLock hold(store.Lock(), "QzGenerateNewServerCert");
  store.Settings.m_sSSLCertificatePath = sOldCert;
  store.Settings.m_sSSLPrivateKeyPath = sOldKey;
  store.Settings.m_sSSLCertChainPath = sOldChain;
  return false;
}
