// qz-fs-limiter.cpp: the file-system limiter and the master encryption
// handler.
#include "fileservices/qz-fs-limiter.h"

#include <climits>
#include <cstdlib>

#include "portable/crypto/tav-data-blob.h"
#include "portable/formats/tav-url.h"

using CStr = TAV::CStringT<char>;

namespace {

std::string Lower(const CStr& s) {
  CStr t(s);
  t.MakeLower();
  return std::string(t.GetRawString(), t.GetLength());
}

// The real path of a local folder, links resolved; empty when it does not
// resolve.
std::string RealPath(const std::string& sPath) {
  // With a null buffer `realpath` allocates the result itself, so it has to be freed here. It
  // fails for a path that does not exist, which callers see as an empty string.
  char* p = realpath(sPath.c_str(), nullptr);
  if (p == nullptr) return std::string();
  std::string s(p);
  free(p);
  return s;
}

bool AtOrBelow(const std::string& sPath, const std::string& sTop) {
  // The root needs its own case because it already ends in a slash: for "/etc" the character after
  // "/" is "e", and the test below would refuse it.
  if (sTop == "/") return true;
  // The character after the top folder must be a slash, so a shared name prefix is not enough.
  // With top "/srv/share" (10 characters), "/srv/share/a" has "/" at index 10 and passes, while
  // "/srv/shared" has "d" there and fails.
  return sPath == sTop || (sPath.size() > sTop.size() && sPath.compare(0, sTop.size(), sTop) == 0 &&
                           sPath[sTop.size()] == '/');
}

}  // namespace

// Replaces an earlier set and does not add to it. An empty list still turns the limit on, and then
// every URL is refused.
void FileSystemLimiter::LimitFileSystems(const std::vector<CStr>& prefixes) {
  m_bLimit = true;
  m_prefixes.clear();
  for (const CStr& s : prefixes) m_prefixes.insert(Lower(s));
}

void FileSystemLimiter::LimitLocalFolders(const std::vector<CStr>& folders) {
  m_bFolders = true;
  // Stored unresolved; `IsFolderAllowed` resolves the folders at each check, so a link changed
  // later is followed to its new target.
  m_folders = folders;
}

bool FileSystemLimiter::IsAllowed(const CStr& sUrl, TavTermErr& err, CStr& sErr) const {
  if (!m_bLimit) return true;
  const CStr sPrefix = QzGetPrefixOfUrlA(sUrl);
  if (m_prefixes.count(Lower(sPrefix)) != 0) return true;
  err = TavTErr_Failure;
  sErr.Format("File System %s is disabled", sPrefix.GetRawString());
  return false;
}

bool FileSystemLimiter::IsFolderAllowed(const CStr& sUrl, TavTermErr& err, CStr& sErr) const {
  if (!m_bFolders) return true;
  const CStr sPrefix = QzGetPrefixOfUrlA(sUrl);
  if (Lower(sPrefix) != "file://") return true;
  std::string sPath(sUrl.GetRawString() + sPrefix.GetLength(),
                    static_cast<size_t>(sUrl.GetLength() - sPrefix.GetLength()));
  if (sPath.empty()) sPath = "/";
  const std::string sShown = sPath;
  // A relative path or a variable to expand is never a granted folder.
  if (sPath[0] == '/' && sPath.find('%') == std::string::npos) {
    const std::string sReal = RealPath(sPath);
    // A path that does not resolve is refused, so a folder has to exist before it can be allowed.
    // Likewise, a granted folder that does not resolve grants nothing.
    if (!sReal.empty()) {
      for (const CStr& f : m_folders) {
        const std::string sTop = RealPath(std::string(f.GetRawString(), f.GetLength()));
        if (!sTop.empty() && AtOrBelow(sReal, sTop)) return true;
      }
    }
  }
  err = TavTErr_AccessDenied;
  sErr.Format("Folder %s is not shared with this user", sShown.c_str());
  return false;
}

bool FileSystemLimiter::IsWriteAllowed(TavTermErr& err, CStr& sErr) const {
  if (!m_bReadOnly) return true;
  err = TavTErr_AccessDenied;
  sErr = "read-only access";
  return false;
}

bool QzMasterEncryptionHandler::Init(int32_t& nCode, TavTermErr& err, CStr& sErr) {
  QzCritSecLock hold(m_lock, "QzEncryptionProvider::Init");
  // A filled key marks the derivation as done. The test is made under the lock, so of several
  // first callers one derives the key and the others find it ready.
  if (!m_key.IsEmpty()) return true;
  CStr sCipher;
  if (QzGetEncryptStringParams(m_sPassword, sCipher, m_key, m_iv, err, sErr)) {
    m_sPassword.Empty();
    return true;
  }
  // Both arrays are emptied so that a partly made key is not taken for a finished one. The
  // password is kept on this path, so the next call tries again.
  m_key.RemoveAll();
  m_iv.RemoveAll();
  nCode = -32603;
  return false;
}

bool QzMasterEncryptionHandler::DecryptInConn(QzConnectInfo& conn, int32_t& nCode, TavTermErr& err,
                                              CStr& sErr) {
  nCode = 0;
  if (!Init(nCode, err, sErr)) return false;
  // These fields must be emptied before the conversion, which produces the garbled form. Cleared
  // afterwards, the freshly decrypted secrets would be lost.
  conn.m_sPasswordGarbledA.Empty();
  conn.m_sPasswordEncLocA.Empty();
  conn.m_sRefreshTokenA.Empty();
  conn.m_sRefreshTokenEncLocA.Empty();
  conn.m_sAccessTokenA.Empty();
  conn.m_sAccessTokenEncLocA.Empty();
  if (conn.ConvEncExternalOrLocalToGarbled(m_key, m_iv, err, sErr)) return true;
  nCode = -32602;
  err = TavTErr_Failure;
  sErr = "failed to decrypt connectoid: " + sErr;
  return false;
}

bool QzMasterEncryptionHandler::DecryptInFolderOpts(QzFolderOptionsFS& opts, int32_t& nCode,
                                                    TavTermErr& err, CStr& sErr) {
  nCode = 0;
  if (!Init(nCode, err, sErr)) return false;
  // Same order as in `DecryptInConn`: drop what came in unencrypted or locally saved, then
  // convert.
  opts.sEncryptionPasswd.Empty();
  opts.sEncryptionPasswdEncLocA.Empty();
  if (opts.ConvEncExternalOrLocalToGarbled(m_key, m_iv, err, sErr)) return true;
  nCode = -32602;
  err = TavTErr_Failure;
  sErr = "failed to decrypt folder options: " + sErr;
  return false;
}

bool QzMasterEncryptionHandler::EncryptOutConn(QzConnectInfo& conn, int32_t& nCode, TavTermErr& err,
                                               CStr& sErr) {
  nCode = 0;
  if (!Init(nCode, err, sErr)) return false;
  // Converts first and clears after, because the garbled fields are the source of the encrypted
  // ones.
  conn.ConvGarbledToEncExternal(m_key, m_iv);
  conn.m_sPasswordGarbledA.Empty();
  conn.m_sRefreshTokenA.Empty();
  conn.m_sAccessTokenA.Empty();
  conn.m_sPrivateKeyA.Empty();
  conn.m_sPasswordEncLocA.Empty();
  return true;
}

bool QzMasterEncryptionHandler::EncryptOutFolderOpts(QzFolderOptionsFS& opts, int32_t& nCode,
                                                     TavTermErr& err, CStr& sErr) {
  nCode = 0;
  if (!Init(nCode, err, sErr)) return false;
  TavTermErr e2;
  CStr s2;
  opts.ConvGarbledToEncExternal(m_key, m_iv, e2, s2);
  // Cleared whatever the conversion gave, so the garbled password does not go out even if
  // encrypting it failed.
  opts.sEncryptionPasswd.Empty();
  opts.sEncryptionPasswdEncLocA.Empty();
  return true;
}
