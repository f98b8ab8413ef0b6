// tav-registry-storage.cpp: the registry files, the root bindings, the
// locks and the process-wide storage.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>

#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-json2-util.h"
#include "portable/formats/tav-registry.h"
#include "portable/sys/tav-lock.h"

namespace {

using TAV::CStringT;
using CValue = JSON2Document::CValue;

QzAutoCriticalSection g_registry_lock("QzRegistry_lock");
int g_nReadScopes = 0;  // open read scopes, guarded by g_registry_lock

// The inter-process lock: flock on "tav-lock-QzRegistry" in the folder of a
// registry file, held again (counted) by nested calls of the thread inside
// the in-process lock, which every caller holds. The folder may be shared
// by several users, so the lock file is never opened through a symbolic
// link: one planted at its name could otherwise make a writer create or
// open a file of the planter's choice. Such a lock is refused (`Refused`),
// and the operation that wanted it fails.
class CRegistryFolderLock {
 public:
  explicit CRegistryFolderLock(const CStringT<char>& sFilePath) {
    int nSlash = sFilePath.ReverseFind('/');
    m_sFolder = nSlash < 0 ? std::string(".") : std::string(sFilePath, nSlash > 0 ? nSlash : 1);
    CHeld& held = s_held[m_sFolder];
    if (held.nDepth++ > 0) return;
    std::string sLock = m_sFolder + "/tav-lock-QzRegistry";
    held.fd = ::open(sLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (held.fd < 0 && errno != ELOOP)
      held.fd = ::open(sLock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (held.fd < 0) {
      // A reader without rights goes on unlocked; a symbolic link is refused.
      if (errno == ELOOP)
        held.sRefusal = "the registry lock file '" + sLock + "' is a symbolic link";
      return;
    }
    while (::flock(held.fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~CRegistryFolderLock() {
    CHeld& held = s_held[m_sFolder];
    if (--held.nDepth > 0) return;
    if (held.fd >= 0) {
      ::flock(held.fd, LOCK_UN);
      ::close(held.fd);
    }
    s_held.erase(m_sFolder);
  }
  CRegistryFolderLock(const CRegistryFolderLock&) = delete;
  CRegistryFolderLock& operator=(const CRegistryFolderLock&) = delete;

  // True when the lock file could not be used safely; `sErr` then tells why.
  bool Refused(CStringT<char>& sErr) const {
    const std::string& sRefusal = s_held[m_sFolder].sRefusal;
    if (sRefusal.empty()) return false;
    sErr = sRefusal.c_str();
    return true;
  }

 private:
  struct CHeld {
    int fd = -1;
    int nDepth = 0;
    std::string sRefusal;  // why the lock file was refused, or empty
  };
  static inline std::map<std::string, CHeld> s_held;  // guarded by g_registry_lock
  std::string m_sFolder;
};

bool StartsWithNoCase(std::u16string_view s, const char16_t* pszPrefix, int nLength) {
  if (s.size() < static_cast<size_t>(nLength)) return false;
  const char16_t* p = s.data();
  for (int i = 0; i < nLength; i++) {
    char16_t a = p[i], b = pszPrefix[i];
    if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - 32);
    if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - 32);
    if (a != b) return false;
  }
  return true;
}

// Creates the missing folders above `sPath` (mode 0777 less the umask).
void MakeParentFolders(const CStringT<char>& sPath) {
  std::string s(sPath, sPath.GetLength());
  for (size_t i = 1; i < s.size(); i++) {
    if (s[i] != '/') continue;
    std::string sFolder = s.substr(0, i);
    (void)::mkdir(sFolder.c_str(), 0777);
  }
}

const char16_t* const kAllRoots[] = {u"HKEY_CLASSES_ROOT", u"HKEY_LOCAL_MACHINE",
                                     u"HKEY_CURRENT_CONFIG", u"HKEY_USERS", u"HKEY_CURRENT_USER"};

}  // namespace

CSafeRegistryFileStorage g_safeRegData;

// ---------------------------------------------------------------------------
// One file

CSafeRegistryFileStorage::CSafeRegistryFile::CStamp
CSafeRegistryFileStorage::CSafeRegistryFile::StampOf(const TAV::CStringT<char>& sPath) {
  CStamp stamp;
  struct stat st;
  if (::stat(sPath, &st) != 0) return stamp;
  stamp.bValid = true;
  stamp.nDev = static_cast<uint64_t>(st.st_dev);
  stamp.nIno = static_cast<uint64_t>(st.st_ino);
  stamp.nSize = static_cast<int64_t>(st.st_size);
  stamp.nMtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.nCtimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return stamp;
}

CSafeRegistryFileStorage::CSafeRegistryFile::~CSafeRegistryFile() {
  if (m_fdWatch >= 0) ::close(m_fdWatch);
}

void CSafeRegistryFileStorage::CSafeRegistryFile::Invalidate() {
  m_stamp = CStamp();
  m_found.clear();
  m_bCheckedInScope = false;
}

CSafeRegistryFileStorage::CReadScope::CReadScope()
    : m_bLocked(g_registry_lock.Lock("CSafeRegistryFileStorage::CReadScope")) {
  if (m_bLocked) g_nReadScopes++;
}

CSafeRegistryFileStorage::CReadScope::~CReadScope() {
  if (!m_bLocked) return;
  if (--g_nReadScopes == 0) {
    for (auto& pFile : g_safeRegData.m_files) pFile->m_bCheckedInScope = false;
  }
  g_registry_lock.Unlock();
}

const CValue* CSafeRegistryFileStorage::CSafeRegistryFile::Find(
    const TAV::CStringT<char16_t>& sPath) const {
  return Find(std::u16string_view(sPath.GetRawString(), static_cast<size_t>(sPath.GetLength())));
}

const CValue* CSafeRegistryFileStorage::CSafeRegistryFile::Find(std::u16string_view sPath) const {
  if (m_doc.m_pRoot == nullptr) return nullptr;
  auto it = m_found.find(sPath);
  if (it != m_found.end()) return it->second;
  const CStringT<char16_t> sFull(sPath.data(), static_cast<int>(sPath.size()));
  const CValue* p = m_doc.m_pRoot->FindValueByPath(NormalizePath(sFull));
  m_found.emplace(std::u16string(sPath), p);
  return p;
}

void CSafeRegistryFileStorage::CSafeRegistryFile::StartWatch() {
  if (m_fdWatch >= 0) return;
  const int nSlash = m_sPath.ReverseFind('/');
  const CStringT<char> sFolder =
      nSlash < 0 ? CStringT<char>(".") : m_sPath.Left(nSlash > 0 ? nSlash : 1);
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return;  // no watch: every load looks at the file
  const uint32_t nMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                         IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;
  if (::inotify_add_watch(fd, sFolder, nMask) < 0) {
    ::close(fd);
    return;
  }
  m_fdWatch = fd;
}

bool CSafeRegistryFileStorage::CSafeRegistryFile::QuietSinceLastLook() {
  if (m_fdWatch < 0) return false;
  alignas(struct inotify_event) char ach[4096];
  bool bQuiet = true;
  for (;;) {
    const ssize_t n = ::read(m_fdWatch, ach, sizeof ach);
    if (n > 0) {
      bQuiet = false;  // drained; the caller looks at the file itself
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return bQuiet;
    // The watch broke: drop it, and look at the file from now on.
    ::close(m_fdWatch);
    m_fdWatch = -1;
    return false;
  }
}

bool CSafeRegistryFileStorage::CSafeRegistryFile::Load() {
  QzCritSecLock lock(g_registry_lock, "CSafeRegistryFile::Load");
  m_bLastLoadFoundFile = false;
  if (m_sPath.IsEmpty()) {
    m_sLastError = "file path not specified";
    return false;
  }
  // Unchanged since the last load: the document is the file's content. The
  // watch is set up before the file is looked at, so no change is missed.
  if (g_nReadScopes > 0 && m_bCheckedInScope && m_stamp.bValid) return true;
  StartWatch();
  const bool bQuiet = QuietSinceLastLook();
  if (m_stamp.bValid && (bQuiet || StampOf(m_sPath) == m_stamp)) {
    m_bCheckedInScope = g_nReadScopes > 0;
    return true;
  }
  Invalidate();
  CRegistryFolderLock ipLock(m_sPath);
  if (ipLock.Refused(m_sLastError)) {
    // Not known to be missing: nothing may be created over it.
    m_bLastLoadFoundFile = true;
    return false;
  }
  // Taken before the read: a file replaced meanwhile only loads once more.
  const CStamp stamp = StampOf(m_sPath);
  JSON2Document doc;
  TavTermErr err;
  CStringT<char> sErr;
  if (!JSONReadFromFile(m_sPath, doc, err, sErr)) {
    m_sLastError = sErr;
    m_bLastLoadFoundFile = err.m_eErr != TavTerr_NotFound;
    return false;
  }
  if (doc.m_pRoot == nullptr || !doc.m_pRoot->IsObject()) {
    m_sLastError = "the top value of the file is no object";
    m_bLastLoadFoundFile = true;
    return false;
  }
  m_doc = doc;
  m_found.clear();
  m_stamp = stamp;
  m_bCheckedInScope = g_nReadScopes > 0;
  return true;
}

bool CSafeRegistryFileStorage::CSafeRegistryFile::Create() {
  QzCritSecLock lock(g_registry_lock, "CSafeRegistryFile::Create");
  Invalidate();
  if (m_sPath.IsEmpty()) {
    m_sLastError = "file path not specified";
    return false;
  }
  CRegistryFolderLock ipLock(m_sPath);
  if (ipLock.Refused(m_sLastError)) return false;
  JSON2Document doc;
  doc.m_pRoot.Attach(new JSON2Document::CObj());
  TavTermErr err;
  CStringT<char> sErr;
  if (!JSONWriteToFileAtomic(doc, m_sPath, true, err, sErr)) {
    m_sLastError = sErr;
    return false;
  }
  m_doc = doc;
  m_found.clear();
  return true;
}

bool CSafeRegistryFileStorage::CSafeRegistryFile::Save() {
  CStringT<char> sErr;
  return Save(sErr);
}

bool CSafeRegistryFileStorage::CSafeRegistryFile::Save(TAV::CStringT<char>& sErr) {
  QzCritSecLock lock(g_registry_lock, "CSafeRegistryFile::Save");
  // The document was edited: the next load reads the file again.
  Invalidate();
  if (m_sPath.IsEmpty()) {
    m_sLastError = sErr = "file path not specified";
    return false;
  }
  CRegistryFolderLock ipLock(m_sPath);
  if (ipLock.Refused(sErr)) {
    m_sLastError = sErr;
    return false;
  }
  TavTermErr err;
  if (!JSONWriteToFileAtomic(m_doc, m_sPath, true, err, sErr)) {
    m_sLastError = sErr;
    return false;
  }
  return true;
}

TAV::CStringT<char> CSafeRegistryFileStorage::CSafeRegistryFile::NormalizePath(
    const TAV::CStringT<char16_t>& sPath) {
  CStringT<char> s = GfUnicodeToUtf8(sPath);
  s.Replace('\\', '.');
  s.Replace("[", "\\[");
  s.Replace("/", "\\/");
  s.Replace("]", "\\]");
  return s;
}

// A value must not replace a key, nor a key a value in its path.
bool CSafeRegistryFileStorage::CSafeRegistryFile::CheckClash(const TAV::CStringT<char>& sPath,
                                                             TAV::CStringT<char>& sErr) const {
  const CValue* pV = m_doc.m_pRoot;
  CStringT<char> sRest = sPath;
  for (;;) {
    CStringT<char> sFirst;
    int nSep = CValue::ParsePath(sRest, sFirst);
    const CValue* pHere = pV->FindValueByPath(nSep < 0 ? sRest : CStringT<char>());
    if (nSep >= 0) {
      JSON2Document::CObjProp* pProp = pV->GetProp(sFirst);
      pHere = pProp != nullptr ? static_cast<CValue*>(pProp->m_pValue) : nullptr;
    }
    if (pHere == nullptr) return true;
    if (nSep < 0 ? pHere->IsObject() : !pHere->IsObject()) {
      sErr.Format("registry key and value clash at '%s'", static_cast<const char*>(sPath));
      return false;
    }
    if (nSep < 0) return true;
    pV = pHere;
    sRest = sRest.Mid(nSep + 1);
  }
}

bool CSafeRegistryFileStorage::CSafeRegistryFile::SetStringValue(
    const TAV::CStringT<char16_t>& sPath, const TAV::CStringT<char16_t>& sValue,
    TAV::CStringT<char>& sErr) {
  CStringT<char> sNorm = NormalizePath(sPath);
  if (m_doc.m_pRoot == nullptr) m_doc.m_pRoot.Attach(new JSON2Document::CObj());
  if (!CheckClash(sNorm, sErr)) return false;
  Invalidate();
  m_doc.m_pRoot->SetString(sNorm, sValue, true, u'"');
  return true;
}

bool CSafeRegistryFileStorage::CSafeRegistryFile::SetIntegerValue(
    const TAV::CStringT<char16_t>& sPath, int32_t nValue, TAV::CStringT<char>& sErr) {
  CStringT<char> sNorm = NormalizePath(sPath);
  if (m_doc.m_pRoot == nullptr) m_doc.m_pRoot.Attach(new JSON2Document::CObj());
  if (!CheckClash(sNorm, sErr)) return false;
  Invalidate();
  m_doc.m_pRoot->SetInt(sNorm, static_cast<int>(nValue));
  return true;
}

bool CSafeRegistryFileStorage::CSafeRegistryFile::GetStringValue(
    const TAV::CStringT<char16_t>& sPath, TAV::CStringT<char16_t>& sValue) const {
  const CValue* p = Find(sPath);
  return p != nullptr && p->GetQuotedString(sValue);
}

bool CSafeRegistryFileStorage::CSafeRegistryFile::GetIntegerValue(
    const TAV::CStringT<char16_t>& sPath, int32_t& nValue) const {
  const CValue* p = Find(sPath);
  int n = 0;
  if (p == nullptr || !p->IsNumber() || !p->GetInt(n)) return false;
  nValue = n;
  return true;
}

void CSafeRegistryFileStorage::CSafeRegistryFile::DeleteValue(
    const TAV::CStringT<char16_t>& sPath) {
  Invalidate();
  if (m_doc.m_pRoot != nullptr) m_doc.m_pRoot->RemoveValue(NormalizePath(sPath));
}

bool CSafeRegistryFileStorage::CSafeRegistryFile::HasValue(
    const TAV::CStringT<char16_t>& sPath) const {
  return Find(sPath) != nullptr;
}

// ---------------------------------------------------------------------------
// Root owners and bindings

bool CSafeRegistryFileStorage::CRootKeyOwner::IsForPathInRegistry(
    const TAV::CStringT<char16_t>& sPath) const {
  return IsForPathInRegistry(
      std::u16string_view(sPath.GetRawString(), static_cast<size_t>(sPath.GetLength())));
}

bool CSafeRegistryFileStorage::CRootKeyOwner::IsForPathInRegistry(std::u16string_view sPath) const {
  if (m_sRoot.IsEmpty()) {
    return StartsWithNoCase(sPath, u"HKEY_DEFAULT", 12) || !StartsWithNoCase(sPath, u"HKEY_", 5);
  }
  return StartsWithNoCase(sPath, m_sRoot, m_sRoot.GetLength());
}

void CSafeRegistryFileStorage::AddOwner(const TAV::CStringT<char16_t>& sRoot, int nFile) {
  m_owners.emplace_back(sRoot, nFile);
  // The empty root claims paths by their first five to twelve characters.
  m_nLongestRoot = std::max(m_nLongestRoot, static_cast<size_t>(std::max(sRoot.GetLength(), 12)));
}

bool CSafeRegistryFileStorage::AddFileForKey(const TAV::CStringT<char>& sPath,
                                             const TAV::CStringT<char16_t>& sRoot,
                                             TAV::CStringT<char>& sErr) {
  QzCritSecLock lock(g_registry_lock, "CSafeRegistryFileStorage::AddFileForKey");
  for (const CRootKeyOwner& owner : m_owners) {
    if (owner.IsForRootKey(sRoot)) return true;
  }
  for (size_t i = 0; i < m_files.size(); i++) {
    if (m_files[i]->FilePath() == sPath) {
      AddOwner(sRoot, static_cast<int>(i));
      return true;
    }
  }
  auto pFile = std::make_unique<CSafeRegistryFile>(sPath);
  if (!pFile->Load()) {
    sErr.Format("fail to add file at path: %s for Key: %S, err: %s\n",
                static_cast<const char*>(sPath), static_cast<const char16_t*>(sRoot),
                static_cast<const char*>(pFile->LastError()));
    return false;
  }
  m_files.push_back(std::move(pFile));
  AddOwner(sRoot, static_cast<int>(m_files.size() - 1));
  return true;
}

bool CSafeRegistryFileStorage::AddFileForKeyFixed(const TAV::CStringT<char>& sPath,
                                                  const TAV::CStringT<char16_t>& sRoot,
                                                  TAV::CStringT<char>& sErr) {
  QzCritSecLock lock(g_registry_lock, "CSafeRegistryFileStorage::AddFileForKeyFixed");
  if (AddFileForKey(sPath, sRoot, sErr)) return true;
  // Only a missing file is made; one that exists but cannot be used keeps
  // its settings and the binding fails.
  auto pFile = std::make_unique<CSafeRegistryFile>(sPath);
  if (pFile->Load() || pFile->LastLoadFoundFile()) return false;
  MakeParentFolders(sPath);
  if (!pFile->Create()) return false;
  m_files.push_back(std::move(pFile));
  AddOwner(sRoot, static_cast<int>(m_files.size() - 1));
  return true;
}

bool CSafeRegistryFileStorage::UseSingleJsonFile(const TAV::CStringT<char>& sPath,
                                                 TAV::CStringT<char>& sErr, bool bCreateIfMissing) {
  QzCritSecLock lock(g_registry_lock, "CSafeRegistryFileStorage::UseSingleJsonFile");
  Reset();
  auto pFile = std::make_unique<CSafeRegistryFile>(sPath);
  if (!pFile->Load()) {
    if (pFile->LastLoadFoundFile() || !bCreateIfMissing) {
      sErr.Format("fail to set registry file at path: %s, err: %s\n",
                  static_cast<const char*>(sPath), static_cast<const char*>(pFile->LastError()));
      return false;
    }
    if (!pFile->Create()) return false;
  }
  m_files.push_back(std::move(pFile));
  for (const char16_t* pszRoot : kAllRoots) AddOwner(pszRoot, 0);
  return true;
}

void CSafeRegistryFileStorage::Reset() {
  QzCritSecLock lock(g_registry_lock, "CSafeRegistryFileStorage::Reset");
  m_owners.clear();
  m_files.clear();
  m_nLongestRoot = 0;
}

CSafeRegistryFileStorage::CSafeRegistryFile* CSafeRegistryFileStorage::GetFileByPathInRegistry(
    const TAV::CStringT<char16_t>& sPath) {
  return GetFileByPathInRegistry(
      std::u16string_view(sPath.GetRawString(), static_cast<size_t>(sPath.GetLength())));
}

CSafeRegistryFileStorage::CSafeRegistryFile* CSafeRegistryFileStorage::GetFileByPathInRegistry(
    std::u16string_view sPath) {
  for (const CRootKeyOwner& owner : m_owners) {
    if (!owner.IsForPathInRegistry(sPath)) continue;
    if (owner.FileIndex() < 0 || owner.FileIndex() >= static_cast<int>(m_files.size())) {
      TAV_ASSERT_EX(false, 0, "registry owner without a file", 0);
      return nullptr;
    }
    return m_files[static_cast<size_t>(owner.FileIndex())].get();
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Operations

template <typename FChange>
bool CSafeRegistryFileStorage::Change(const TAV::CStringT<char16_t>& sPath,
                                      TAV::CStringT<char>& sErr, FChange change) {
  QzCritSecLock lock(g_registry_lock, "CSafeRegistryFileStorage::Change");
  CSafeRegistryFile* pFile = GetFileByPathInRegistry(sPath);
  if (pFile == nullptr) return false;
  CRegistryFolderLock ipLock(pFile->FilePath());
  if (ipLock.Refused(sErr)) return false;
  if (!pFile->Load() && pFile->LastLoadFoundFile()) {
    // Saving over a file that cannot be read would lose its settings.
    sErr = pFile->LastError();
    return false;
  }
  if (!change(*pFile, sErr)) return false;
  return pFile->Save(sErr);
}

bool CSafeRegistryFileStorage::SetString(const TAV::CStringT<char16_t>& sPath,
                                         const TAV::CStringT<char16_t>& sValue,
                                         TAV::CStringT<char>& sErr) {
  return Change(sPath, sErr, [&](CSafeRegistryFile& file, CStringT<char>& s) {
    return file.SetStringValue(sPath, sValue, s);
  });
}

bool CSafeRegistryFileStorage::SetInt(const TAV::CStringT<char16_t>& sPath, int32_t nValue,
                                      TAV::CStringT<char>& sErr) {
  return Change(sPath, sErr, [&](CSafeRegistryFile& file, CStringT<char>& s) {
    return file.SetIntegerValue(sPath, nValue, s);
  });
}

bool CSafeRegistryFileStorage::DeleteValue(const TAV::CStringT<char16_t>& sPath,
                                           TAV::CStringT<char>& sErr) {
  QzCritSecLock lock(g_registry_lock, "CSafeRegistryFileStorage::DeleteValue");
  bool bSaved = Change(sPath, sErr, [&](CSafeRegistryFile& file, CStringT<char>&) {
    file.DeleteValue(sPath);
    return true;
  });
  CSafeRegistryFile* pFile = GetFileByPathInRegistry(sPath);
  return bSaved && pFile != nullptr && !pFile->HasValue(sPath);
}

bool CSafeRegistryFileStorage::DeleteKey(const TAV::CStringT<char16_t>& sPath,
                                         TAV::CStringT<char>& sErr) {
  return DeleteValue(sPath, sErr);
}

bool CSafeRegistryFileStorage::GetString(const TAV::CStringT<char16_t>& sPath,
                                         TAV::CStringT<char16_t>& sValue) {
  QzCritSecLock lock(g_registry_lock, "CSafeRegistryFileStorage::GetString");
  CSafeRegistryFile* pFile = GetFileByPathInRegistry(sPath);
  if (pFile == nullptr) return false;
  pFile->Load();
  return pFile->GetStringValue(sPath, sValue);
}

bool CSafeRegistryFileStorage::GetInt(const TAV::CStringT<char16_t>& sPath, int32_t& nValue) {
  QzCritSecLock lock(g_registry_lock, "CSafeRegistryFileStorage::GetInt");
  CSafeRegistryFile* pFile = GetFileByPathInRegistry(sPath);
  if (pFile == nullptr) return false;
  pFile->Load();
  return pFile->GetIntegerValue(sPath, nValue);
}

bool CSafeRegistryFileStorage::IsObjectExist(const TAV::CStringT<char16_t>& sPath) {
  QzCritSecLock lock(g_registry_lock, "CSafeRegistryFileStorage::IsObjectExist");
  CSafeRegistryFile* pFile = GetFileByPathInRegistry(sPath);
  if (pFile == nullptr) return false;
  pFile->Load();
  return pFile->HasValue(sPath);
}

// Appends "\\" and the part (nothing for a null or empty part) to a path
// that passed the check. The joined path passes it as well exactly when the
// part does: the one backslash between them doubles no other.
static bool AppendPart(std::u16string& sPath, const char16_t* pszPart) {
  if (pszPart == nullptr || pszPart[0] == 0) return true;
  const std::u16string_view sPart(pszPart);
  if (!CSafeRegKey::_CheckName(sPart)) return false;
  sPath += u'\\';
  sPath += sPart;
  return true;
}

const CValue* CSafeRegistryFileStorage::FindAt(const char16_t* pszRoot, const char16_t* pszKey,
                                               const char16_t* pszName) {
  // Reused by the thread's reads: no allocation once it has grown.
  thread_local std::u16string s_sPath;
  s_sPath.assign(pszRoot != nullptr ? pszRoot : u"");
  if (!CSafeRegKey::_CheckName(s_sPath) || !AppendPart(s_sPath, pszKey)) return nullptr;
  const size_t nKey = s_sPath.size();
  if (!AppendPart(s_sPath, pszName)) return nullptr;
  const std::u16string_view sFull(s_sPath);
  const std::u16string_view sKey = sFull.substr(0, nKey);
  // As opening the key and reading its value: the key is looked up first,
  // each path in the file of the root that claims it.
  CSafeRegistryFile* pFile = GetFileByPathInRegistry(sKey);
  if (pFile == nullptr) return nullptr;
  pFile->Load();
  if (pFile->Find(sKey) == nullptr) return nullptr;
  if (nKey == sFull.size()) return pFile->Find(sFull);
  // Roots claim paths by their prefix: only a root longer than the key path
  // may claim the value's path for another file.
  if (m_nLongestRoot > nKey) {
    pFile = GetFileByPathInRegistry(sFull);
    if (pFile == nullptr) return nullptr;
    pFile->Load();
  }
  return pFile->Find(sFull);
}

bool CSafeRegistryFileStorage::GetIntAt(const char16_t* pszRoot, const char16_t* pszKey,
                                        const char16_t* pszName, int32_t& nValue) {
  CReadScope scope;
  const CValue* p = FindAt(pszRoot, pszKey, pszName);
  int n = 0;
  if (p == nullptr || !p->IsNumber() || !p->GetInt(n)) return false;
  nValue = n;
  return true;
}

bool CSafeRegistryFileStorage::GetStringAt(const char16_t* pszRoot, const char16_t* pszKey,
                                           const char16_t* pszName,
                                           TAV::CStringT<char16_t>& sValue) {
  CReadScope scope;
  const CValue* p = FindAt(pszRoot, pszKey, pszName);
  return p != nullptr && p->GetQuotedString(sValue);
}

// ---------------------------------------------------------------------------
// Entry points

bool GfAddRegistryFileForKey(const TAV::CStringT<char>& sPath, const TAV::CStringT<char16_t>& sRoot,
                             TAV::CStringT<char>& sErr) {
  return g_safeRegData.AddFileForKey(sPath, sRoot, sErr);
}

bool GfAddRegistryFileForKeyFixed(const TAV::CStringT<char>& sPath,
                                  const TAV::CStringT<char16_t>& sRoot, TAV::CStringT<char>& sErr) {
  return g_safeRegData.AddFileForKeyFixed(sPath, sRoot, sErr);
}

bool GfSetRegistryFile(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sErr,
                       bool bCreateIfMissing) {
  return g_safeRegData.UseSingleJsonFile(sPath, sErr, bCreateIfMissing);
}

void GfResetRegistryContext() { g_safeRegData.Reset(); }

TAV::CStringT<char> TavSharedRegistryFilePath() {
  return "/var/lib/zemo/shared/shared_registry.json";
}

TAV::CStringT<char> TavUserRegistryFilePath() {
  const char* pszConfig = std::getenv("XDG_CONFIG_HOME");
  CStringT<char> sBase;
  if (pszConfig != nullptr && pszConfig[0] == '/') {
    sBase = pszConfig;
  } else {
    const char* pszHome = std::getenv("HOME");
    sBase = pszHome != nullptr ? pszHome : "";
    sBase += "/.config";
  }
  return sBase + "/Zemo/registry.json";
}
