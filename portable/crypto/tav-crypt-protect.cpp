// tav-crypt-protect.cpp: computer- and user-bound protection of secrets
// with random keys in owner-only key files.
//
// A missing key file is made without a window in which another process
// could see a half-written key: the key goes to a private temporary file
// in the same folder, is synced and is published with link(), which fails
// when another process published first; the loser reads the winner's key.
#include "portable/crypto/tav-crypt-protect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "portable/core/tav-array.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-password.h"
#include "portable/crypto/tav-random.h"

using CStr = TAV::CStringT<char>;

namespace {

// Turns a secret into a prefixed text and back, with a key read from the scope's file on each
// call; only the two path settings are kept between calls, under a mutex. GetKey finds the path,
// reads the key and, only when the file is missing, has PublishNewKey make one and reads again.
// The prefix records the scope, so opening needs no scope argument. Failures travel up as false
// with err and sErr.
constexpr int kKeySize = 32;
constexpr int kIVSize = 16;
// 16 bytes make six Base64 groups of four characters; opening cuts the IV off at this fixed width.
constexpr int kIVTextSize = 24;  // Base64 of 16 bytes with padding

std::mutex g_mxPaths;
CStr g_sComputerKeyFile;  // guarded by g_mxPaths; empty: the default
CStr g_sUserKeyFile;      // guarded by g_mxPaths; empty: the default

// Takes the error number as an argument because later calls may change errno; returns false so
// that callers can return its result directly.
bool FailErrno(const char* pszAction, const CStr& sPath, int nErrno, TavTermErr& err, CStr& sErr) {
  err = (nErrno == EACCES || nErrno == EPERM || nErrno == EROFS) ? TavTErr_AccessDenied
                                                                 : TavTErr_Failure;
  sErr.Format("%s key file %s: %s", pszAction, sPath.GetRawString(), strerror(nErrno));
  return false;
}

// Owns one descriptor and closes it on every way out. Copying is barred because two owners would
// close it twice; the negative value of a failed open is held but not closed.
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

bool ReadKey(const CStr& sPath, unsigned char* pKey, bool& bMissing, TavTermErr& err, CStr& sErr) {
  bMissing = false;
  // O_NOFOLLOW makes the open fail when the last path part is a symbolic link; that error is not
  // ENOENT, so no new key is made then.
  CFd fd(open(sPath.GetRawString(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Get() < 0) {
    bMissing = errno == ENOENT;
    return FailErrno("Cannot open", sPath, errno, err, sErr);
  }
  struct stat st = {};
  // Examines the open descriptor, not the path, so the file tested is the file read.
  if (fstat(fd.Get(), &st) != 0) return FailErrno("Cannot examine", sPath, errno, err, sErr);
  // Mode 0600 & 077 is 0 and passes; 0640 & 077 is 040 and is refused. bMissing stays false here,
  // so GetKey does not go on to make a key.
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0 ||
      st.st_size != kKeySize) {
    err = TavTErr_AccessDenied;
    sErr.Format("Refusing key file %s: not a private %d-byte file of this user",
                sPath.GetRawString(), kKeySize);
    return false;
  }
  if (read(fd.Get(), pKey, kKeySize) != kKeySize) {
    return FailErrno("Cannot read", sPath, errno, err, sErr);
  }
  return true;
}

bool PublishNewKey(const CStr& sPath, mode_t nFolderMode, TavTermErr& err, CStr& sErr) {
  int iSlash = sPath.ReverseFind('/');
  // Only the last folder is made, and one that exists already is fine. A path with no slash, or
  // only a leading one, skips this.
  if (iSlash > 0 && mkdir(sPath.Left(iSlash).GetRawString(), nFolderMode) != 0 && errno != EEXIST) {
    return FailErrno("Cannot make the folder of", sPath, errno, err, sErr);
  }
  unsigned char aKey[kKeySize];
  if (!TavGenerateRandomBytes(aKey, kKeySize, err, sErr)) return false;
  CStr sTemp;
  // link() needs both names on one file system, hence the same folder; the process id keeps
  // processes apart.
  sTemp.Format("%s.%d.tmp", sPath.GetRawString(), static_cast<int>(getpid()));
  bool bWritten = false;
  int nErrno = 0;
  {
    CFd fd(open(sTemp.GetRawString(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Get() < 0) return FailErrno("Cannot make", sPath, errno, err, sErr);
    // The sync comes before the link so that the final name does not appear ahead of its bytes.
    bWritten = write(fd.Get(), aKey, kKeySize) == kKeySize && fsync(fd.Get()) == 0;
    // Saved inside the block, before the destructor's close can change errno.
    nErrno = errno;
  }
  explicit_bzero(aKey, sizeof(aKey));
  bool bLinked =
      bWritten && (link(sTemp.GetRawString(), sPath.GetRawString()) == 0 || errno == EEXIST);
  if (bWritten && !bLinked) nErrno = errno;
  // Removes only the temporary name; after a successful link the file lives on under sPath.
  unlink(sTemp.GetRawString());
  if (!bLinked) {
    return FailErrno(bWritten ? "Cannot publish" : "Cannot write", sPath, nErrno, err, sErr);
  }
  return true;
}

bool GetKey(bool bPerComputer, TAV::CTavArray<unsigned char>& arrKey, TavTermErr& err, CStr& sErr) {
  CStr sPath = TavGetCryptProtectKeyFile(bPerComputer);
  if (sPath.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "No key file: neither XDG_CONFIG_HOME nor HOME is set";
    return false;
  }
  if (!arrKey.SetCount(kKeySize)) TAV::ThrowMemoryException();
  bool bMissing = false;
  if (ReadKey(sPath, arrKey.GetData(), bMissing, err, sErr)) return true;
  if (!bMissing) return false;
  // The read after publishing settles which key is used: the file may be another process's, and it
  // must pass the same tests.
  return PublishNewKey(sPath, bPerComputer ? 0755 : 0700, err, sErr) &&
         ReadKey(sPath, arrKey.GetData(), bMissing, err, sErr);
}

}  // namespace

void TavSetCryptProtectKeyFile(bool bPerComputer, const CStr& sPath) {
  std::lock_guard<std::mutex> lock(g_mxPaths);
  (bPerComputer ? g_sComputerKeyFile : g_sUserKeyFile) = sPath;
}

CStr TavGetCryptProtectKeyFile(bool bPerComputer) {
  {
    std::lock_guard<std::mutex> lock(g_mxPaths);
    const CStr& sSet = bPerComputer ? g_sComputerKeyFile : g_sUserKeyFile;
    // The returned copy is made before the lock is released, so a change of the setting at the
    // same time cannot disturb it.
    if (!sSet.IsEmpty()) return sSet;
  }
  if (bPerComputer) return CStr("/var/lib/zemo/computer-secret.key");
  const char* pszXdg = getenv("XDG_CONFIG_HOME");
  const char* pszHome = getenv("HOME");
  CStr sBase;
  // Only absolute paths count: XDG_CONFIG_HOME set to "conf" is passed over for HOME.
  if (pszXdg && pszXdg[0] == '/') {
    sBase = pszXdg;
  } else if (pszHome && pszHome[0] == '/') {
    sBase.Format("%s/.config", pszHome);
  } else {
    return CStr();
  }
  return sBase + "/Zemo/local-secret.key";
}

bool TavCryptProtectStrA(const CStr& sClear, bool bPerComputer, CStr& sProtected, TavTermErr& err,
                         CStr& sErr) {
  if (sClear.IsEmpty()) {
    sProtected.Empty();
    return true;
  }
  TAV::CTavArray<unsigned char> arrKey, arrIV;
  if (!GetKey(bPerComputer, arrKey, err, sErr)) return false;
  if (!arrIV.SetCount(kIVSize)) TAV::ThrowMemoryException();
  if (!TavGenerateRandomBytes(arrIV.GetData(), kIVSize, err, sErr)) return false;
  CStr sSealed;
  if (!QzEncryptStringKeyA(sClear, arrKey, arrIV, sSealed, sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  // Assigned as the last step, after everything that can report a failure. The layout is 18 prefix
  // characters, 24 of IV, then the sealed text.
  sProtected = CStr(bPerComputer ? kTavProtectPerComputerPrefix : kTavProtectPerUserPrefix) +
               TavBase64EncodeBinary(arrIV.GetData(), kIVSize, false) + sSealed;
  return true;
}

bool TavCryptUnProtectStrA(const CStr& sProtected, CStr& sClear, TavTermErr& err, CStr& sErr) {
  CStr sRest;
  bool bPerComputer = StrLeftEqRem(sProtected, kTavProtectPerComputerPrefix, sRest);
  if (!bPerComputer && !StrLeftEqRem(sProtected, kTavProtectPerUserPrefix, sRest)) {
    sClear = sProtected;
    return true;
  }
  sClear.Empty();
  TAV::CTavArray<unsigned char> arrKey, arrIV;
  if (!GetKey(bPerComputer, arrKey, err, sErr)) return false;
  TavBase64DecodeBinary(sRest.Left(kIVTextSize), arrIV);
  // The count shows whether the 24 characters gave a whole IV. A rest of exactly 24 characters is
  // refused too, as no sealed text follows.
  if (sRest.GetLength() <= kIVTextSize || arrIV.GetCount() != kIVSize) {
    err = TavTErr_Failure;
    sErr = "Damaged protected secret";
    return false;
  }
  return QzDecryptStringKeyA(sRest.Mid(kIVTextSize), arrKey, arrIV, sClear, err, sErr);
}
