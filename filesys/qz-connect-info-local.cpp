// qz-connect-info-local.cpp: the local secret form, protected for the
// current user of this computer by a random key in an owner-only key file.
//
// The key file stands in for the platform keychain. It is trusted only
// when it is a regular file (not a link) owned by the effective user with
// no group or other access and exactly 32 bytes long; anything else is
// refused rather than repaired, since a file someone else could have
// written or read gives no protection. A missing file is made: the key is
// written to a private temporary file in the same folder and published
// with link(), which fails when another process published first; the loser
// reads the winner's key, so concurrent first uses agree on one key.
//
// TODO: the per-computer scope ("encrypted_per_cmp-") is not made here:
// records made on this system never hold it and a computer-wide key needs
// the daemon's root-owned key file, which the server daemon brings.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "filesys/qz-connect-info.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-password.h"
#include "portable/crypto/tav-random.h"

namespace {

constexpr const char kUserPrefix[] = "encrypted_per_usr-";
constexpr const char kComputerPrefix[] = "encrypted_per_cmp-";
constexpr int kKeySize = 32;
constexpr int kIVSize = 16;
constexpr int kIVTextSize = 24;  // Base64 of 16 bytes with padding

std::mutex g_mxKeyFile;
TAV::CStringT<char> g_sKeyFile;  // guarded by g_mxKeyFile; empty: default

TavTermErr KindOfErrno(int nErrno) {
  return (nErrno == EACCES || nErrno == EPERM || nErrno == EROFS) ? TavTErr_AccessDenied
                                                                  : TavTErr_Failure;
}

bool FailErrno(const char* pszAction, const TAV::CStringT<char>& sPath, int nErrno, TavTermErr& err,
               TAV::CStringT<char>& sErr) {
  err = KindOfErrno(nErrno);
  sErr.Format("%s local key file %s: %s", pszAction, sPath.GetRawString(), strerror(nErrno));
  return false;
}

class CFd {
 public:
  explicit CFd(int fd) : m_fd(fd) {}
  ~CFd() {
    if (m_fd >= 0) close(m_fd);
  }
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

// Reads and checks an existing key file. False with `bMissing` when it
// does not exist.
bool ReadKey(const TAV::CStringT<char>& sPath, TAV::CTavArray<unsigned char>& arrKey,
             bool& bMissing, TavTermErr& err, TAV::CStringT<char>& sErr) {
  bMissing = false;
  CFd fd(open(sPath.GetRawString(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Get() < 0) {
    bMissing = errno == ENOENT;
    return FailErrno("Cannot open", sPath, errno, err, sErr);
  }
  struct stat st = {};
  if (fstat(fd.Get(), &st) != 0) return FailErrno("Cannot examine", sPath, errno, err, sErr);
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0 ||
      st.st_size != kKeySize) {
    err = TavTErr_AccessDenied;
    sErr.Format("Refusing local key file %s: not a private %d-byte file of this user",
                sPath.GetRawString(), kKeySize);
    return false;
  }
  if (!arrKey.SetCount(kKeySize)) {
    err = TavTErr_Failure;
    sErr = "out of memory";
    return false;
  }
  if (read(fd.Get(), arrKey.GetData(), kKeySize) != kKeySize) {
    return FailErrno("Cannot read", sPath, errno, err, sErr);
  }
  return true;
}

// Writes a new random key to a private temporary file and links it to
// `sPath`; true also when another process published its key first (the
// caller then reads that one).
bool PublishNewKey(const TAV::CStringT<char>& sPath, TavTermErr& err, TAV::CStringT<char>& sErr) {
  int iSlash = sPath.ReverseFind('/');
  if (iSlash > 0) {
    TAV::CStringT<char> sFolder = sPath.Left(iSlash);
    // Only the last folder is made: its parents are the user's own.
    if (mkdir(sFolder.GetRawString(), 0700) != 0 && errno != EEXIST) {
      return FailErrno("Cannot make the folder of", sPath, errno, err, sErr);
    }
  }
  unsigned char aKey[kKeySize];
  if (!TavGenerateRandomBytes(aKey, kKeySize, err, sErr)) return false;
  TAV::CStringT<char> sTemp;
  sTemp.Format("%s.%d.tmp", sPath.GetRawString(), static_cast<int>(getpid()));
  bool bWritten = false;
  {
    CFd fd(open(sTemp.GetRawString(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Get() < 0) return FailErrno("Cannot make", sPath, errno, err, sErr);
    bWritten = write(fd.Get(), aKey, kKeySize) == kKeySize && fsync(fd.Get()) == 0;
  }
  explicit_bzero(aKey, sizeof(aKey));
  int nErrno = errno;
  bool bLinked =
      bWritten && (link(sTemp.GetRawString(), sPath.GetRawString()) == 0 || errno == EEXIST);
  if (bWritten && !bLinked) nErrno = errno;
  unlink(sTemp.GetRawString());
  if (!bLinked)
    return FailErrno(bWritten ? "Cannot publish" : "Cannot write", sPath, nErrno, err, sErr);
  return true;
}

bool GetKey(TAV::CTavArray<unsigned char>& arrKey, TavTermErr& err, TAV::CStringT<char>& sErr) {
  TAV::CStringT<char> sPath = QzGetLocalSecretKeyFile();
  if (sPath.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "No local key file: neither XDG_CONFIG_HOME nor HOME is set";
    return false;
  }
  bool bMissing = false;
  if (ReadKey(sPath, arrKey, bMissing, err, sErr)) return true;
  if (!bMissing) return false;
  return PublishNewKey(sPath, err, sErr) && ReadKey(sPath, arrKey, bMissing, err, sErr);
}

}  // namespace

void QzSetLocalSecretKeyFile(const TAV::CStringT<char>& sPath) {
  std::lock_guard<std::mutex> lock(g_mxKeyFile);
  g_sKeyFile = sPath;
}

TAV::CStringT<char> QzGetLocalSecretKeyFile() {
  {
    std::lock_guard<std::mutex> lock(g_mxKeyFile);
    if (!g_sKeyFile.IsEmpty()) return g_sKeyFile;
  }
  TAV::CStringT<char> sBase;
  const char* pszXdg = getenv("XDG_CONFIG_HOME");
  const char* pszHome = getenv("HOME");
  if (pszXdg && pszXdg[0] == '/') {
    sBase = pszXdg;
  } else if (pszHome && pszHome[0] == '/') {
    sBase.Format("%s/.config", pszHome);
  } else {
    return TAV::CStringT<char>();
  }
  return sBase + "/Zemo/local-secret.key";
}

bool QzProtectLocalSecret(const TAV::CStringT<char>& sClear, TAV::CStringT<char>& sProtected,
                          TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (sClear.IsEmpty()) {
    sProtected.Empty();
    return true;
  }
  TAV::CTavArray<unsigned char> arrKey, arrIV;
  if (!GetKey(arrKey, err, sErr)) return false;
  if (!arrIV.SetCount(kIVSize)) {
    err = TavTErr_Failure;
    sErr = "out of memory";
    return false;
  }
  if (!TavGenerateRandomBytes(arrIV.GetData(), kIVSize, err, sErr)) return false;
  TAV::CStringT<char> sSealed;
  if (!QzEncryptStringKeyA(sClear, arrKey, arrIV, sSealed, sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  sProtected = TAV::CStringT<char>(kUserPrefix) +
               TavBase64EncodeBinary(arrIV.GetData(), kIVSize, false) + sSealed;
  return true;
}

bool QzUnprotectLocalSecret(const TAV::CStringT<char>& sProtected, TAV::CStringT<char>& sClear,
                            TavTermErr& err, TAV::CStringT<char>& sErr) {
  TAV::CStringT<char> sRest;
  if (StrLeftEq(sProtected, kComputerPrefix)) {
    sClear.Empty();
    err = TavTErr_Failure;
    sErr = "Secrets protected for this computer cannot be read here";
    return false;
  }
  if (!StrLeftEqRem(sProtected, kUserPrefix, sRest)) {
    sClear = sProtected;
    return true;
  }
  TAV::CTavArray<unsigned char> arrKey, arrIV;
  if (!GetKey(arrKey, err, sErr)) {
    sClear.Empty();
    return false;
  }
  TavBase64DecodeBinary(sRest.Left(kIVTextSize), arrIV);
  if (sRest.GetLength() <= kIVTextSize || arrIV.GetCount() != kIVSize) {
    sClear.Empty();
    err = TavTErr_Failure;
    sErr = "Damaged local secret";
    return false;
  }
  return QzDecryptStringKeyA(sRest.Mid(kIVTextSize), arrKey, arrIV, sClear, err, sErr);
}
