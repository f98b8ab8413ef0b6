// tav-file-find.cpp: `CTavFileFind`, a folder search that reads one entry
// ahead, so that `FindNextFile` can tell whether the entry it makes current
// is the last.
#include <cstring>

#include "portable/files/tav-file-gf.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-path.h"

using CStr = TAV::CStringT<char>;

bool CTavFileFind::AllInFolder(const CStr& sFolder) {
  Close();
  CStr sRoot = sFolder;
  QzRemoveTailSep(sRoot);
  m_hDir = opendir(sRoot.IsEmpty() ? "/" : sRoot.GetRawString());
  if (m_hDir == nullptr) return false;
  m_sRoot = sRoot;
  m_sRootSlash = sRoot;
  QzAddTailSlash(m_sRootSlash);
  ReadAhead();
  return m_bHaveNext;
}

bool CTavFileFind::FindByMask(const CStr& sFolder, const CStr& sMask) {
  if (sMask == "*" || sMask == "*.*") return AllInFolder(sFolder);
  TAV_SOFTASSERT(sMask == "*" || sMask == "*.*");
  return false;
}

void CTavFileFind::ReadAhead() {
  m_bHaveNext = false;
  m_sNextName.Empty();
  m_sNextPath.Empty();
  struct dirent* pEntry = readdir(m_hDir);
  if (pEntry == nullptr) return;
  m_bHaveNext = true;
  m_sNextName = pEntry->d_name;
  m_sNextPath = m_sRootSlash + m_sNextName;
}

bool CTavFileFind::FindNextFile() {
  TAV_ASSERT(m_hDir != NULL);
  if (m_hDir == nullptr) return false;
  m_bStatCached = false;
  m_sName = m_sNextName;
  m_sPath = m_sNextPath;
  ReadAhead();
  return m_bHaveNext;
}

CStr CTavFileFind::GetFileName() const {
  TAV_ASSERT(m_hDir != NULL);
  return m_sName;
}

CStr CTavFileFind::GetFilePath() const {
  TAV_ASSERT(m_hDir != NULL);
  return m_sPath;
}

CStr CTavFileFind::GetRoot() const {
  TAV_ASSERT(m_hDir != NULL);
  return m_sRoot;
}

bool CTavFileFind::UpdateEntryStat() {
  TAV_ASSERT(m_hDir != NULL);
  if (m_bStatCached) return true;
  if (stat(m_sPath.GetRawString(), &m_st) != 0) return false;
  m_bStatCached = true;
  return true;
}

int64_t CTavFileFind::GetLength() {
  return UpdateEntryStat() ? static_cast<int64_t>(m_st.st_size) : -1;
}

bool CTavFileFind::GetLastWriteTime(CTime& t) {
  if (!UpdateEntryStat()) return false;
  t = CTime(static_cast<int64_t>(m_st.st_mtime));
  return true;
}

bool CTavFileFind::GetLastAccessTime(CTime& t) { return GetLastWriteTime(t); }

bool CTavFileFind::GetCreationTime(CTime& t) {
  if (!UpdateEntryStat()) return false;
  t = CTime(static_cast<int64_t>(m_st.st_ctime));
  return true;
}

bool CTavFileFind::IsDirectory() { return UpdateEntryStat() && S_ISDIR(m_st.st_mode); }

bool CTavFileFind::IsDots() { return (m_sName == "." || m_sName == "..") && IsDirectory(); }

bool CTavFileFind::IsLink() const { return TavIsLink(m_sPath); }

bool CTavFileFind::IsHidden() const { return !m_sName.IsEmpty() && m_sName[0] == '.'; }

void CTavFileFind::Close() {
  if (m_hDir != nullptr) closedir(m_hDir);
  m_hDir = nullptr;
  m_sRoot.Empty();
  m_sRootSlash.Empty();
  m_sName.Empty();
  m_sPath.Empty();
  m_sNextName.Empty();
  m_sNextPath.Empty();
  m_bHaveNext = false;
  m_bStatCached = false;
}
