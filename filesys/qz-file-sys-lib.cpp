// qz-file-sys-lib.cpp: the registry of file-system kinds and the
// process-wide values of the file-system layer (qz-file-sys-lib.h).
//
// The list is read without a lock once it is filled; every walk reads the
// count again after each prototype's answer, so it never reads past the
// current count, and empty places are skipped.
#include "filesys/qz-file-sys-lib.h"

#include "portable/net/tav-socket-base.h"
#include "portable/net/tav-tls-lib.h"

// Keeps one prototype object per file-system kind in a fixed-size array and answers lookups by
// walking it from the front. Init, Add and Cleanup change the array under one lock, and a non-null
// array pointer is the mark that the registry is filled. The URL lookups all rest on one index
// search, and CreateByUrl clones the prototype that search finds. Init must come before Add, and
// Cleanup returns the array and count to the state in which Init can fill them again.
QzFileSys** g_FileSystemList = nullptr;
int g_fsCount = 0;
QzAutoCriticalSection g_fs_global_lock("g_fs_global_lock");
int g_fs_QzVerNo = 0;
QzGetAccountManagerFunc g_pGetAccountManager = nullptr;
TAV::CStringT<char> g_QzFs_sFsTempFolder;
TAV::CStringT<char> g_QzFs_sProfileFolder;
void (*g_pfnQzFsTransportCleanup)() = nullptr;

bool FileSysLib::Init(const char* pszTag, const CStr& sProfileFolder,
                      QzGetAccountManagerFunc pfnGetAccountManager,
                      const QzFileSysMaker* apfnMakers, int nMakers, TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(g_fs_global_lock, pszTag);
  if (g_FileSystemList != nullptr) return true;
  if (g_fsCount != 0) {
    err = TavTErr_Failure;
    sErr = "FS count must be zero";
    return false;
  }
  TAV_ASSERT_EX(nMakers >= 0 && nMakers <= kQzFileSysPlaces, 0,
                "nMakers >= 0 && nMakers <= kQzFileSysPlaces", 1);
  g_fs_QzVerNo = kQzFileSysVersion;
  g_pGetAccountManager = pfnGetAccountManager;
  g_QzFs_sFsTempFolder = sProfileFolder;
  g_QzFs_sProfileFolder = sProfileFolder;
  // Sockets start before the array exists, so a failure here leaves the pointer null and the count
  // 0, and a later Init can try again.
  if (!TavSocketStartUp(err, sErr)) return false;
  // The trailing parentheses set every place to null, so places not yet filled read as empty.
  g_FileSystemList = new QzFileSys*[kQzFileSysPlaces]();
  g_fsCount = 0;
  for (int i = 0; i < nMakers && g_fsCount < kQzFileSysPlaces; i++) {
    QzFileSys* pProto = apfnMakers[i]();
    TAV_ASSERT_EX(pProto != nullptr, 0, "pProto != NULL", 1);
    // A skipped maker leaves no gap: with three makers whose second returns null, the others land
    // in places 0 and 1.
    if (pProto == nullptr) continue;
    g_FileSystemList[g_fsCount++] = pProto;
  }
  return true;
}

bool FileSysLib::Add(const char* pszTag, QzFileSysMaker pfnMaker, TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(g_fs_global_lock, pszTag);
  if (g_FileSystemList == nullptr) {
    err = TavTErr_Failure;
    sErr = "FS registry is not initialised";
    return false;
  }
  // The scheme can only be asked of an instance, so one is made before the search for a duplicate.
  QzFileSys* pProto = pfnMaker();
  TAV_ASSERT_EX(pProto != nullptr, 0, "pProto != NULL", 1);
  if (pProto == nullptr) return false;
  const CStr sScheme = pProto->GetStr(static_cast<QzFsPropId>(1));
  for (int i = 0; i < g_fsCount; i++) {
    // Duplicates are looked for before the space check, so adding a kind that is already present
    // succeeds even when all 11 places are taken.
    if (g_FileSystemList[i] != nullptr &&
        g_FileSystemList[i]->GetStr(static_cast<QzFsPropId>(1)) == sScheme) {
      delete pProto;
      return true;
    }
  }
  if (g_fsCount >= kQzFileSysPlaces) {
    delete pProto;
    err = TavTErr_Failure;
    sErr = "FS registry is full";
    return false;
  }
  g_FileSystemList[g_fsCount++] = pProto;
  return true;
}

int FileSysLib::GetCount() { return g_fsCount; }

QzFileSys* FileSysLib::GetFsInfoByIdx(unsigned int nIdx) {
  // The unsigned comparison also turns away a negative index: -1 arrives as a huge number.
  if (g_FileSystemList == nullptr || nIdx >= static_cast<unsigned int>(g_fsCount)) return nullptr;
  return g_FileSystemList[nIdx];
}

int FileSysLib::FindIndexByUrl(const CStr& sUrl) {
  if (g_FileSystemList == nullptr) return -1;
  for (int i = 0; i < g_fsCount; i++) {
    QzFileSys* pProto = g_FileSystemList[i];
    if (pProto != nullptr && pProto->CanHandlePath(sUrl)) return i;
  }
  return -1;
}

QzFileSys* FileSysLib::GetFsInfoByUrl(const CStr& sUrl) {
  const int nIdx = FindIndexByUrl(sUrl);
  // The array is read again here, so the index holds only while Cleanup does not run between the
  // two steps.
  return nIdx < 0 ? nullptr : g_FileSystemList[nIdx];
}

int FileSysLib::GetFsIndexByUrl(const CStr& sUrl) { return FindIndexByUrl(sUrl); }

FileSysLib::CStr FileSysLib::GetFsNameByUrl(const CStr& sUrl) {
  QzFileSys* pProto = GetFsInfoByUrl(sUrl);
  return pProto == nullptr ? CStr() : pProto->GetStr(QzFsProp_DisplayName);
}

QzFileSys* FileSysLib::GetFsInfoByName(const CStr& sName) {
  if (g_FileSystemList == nullptr) return nullptr;
  for (int i = 0; i < g_fsCount; i++) {
    QzFileSys* pProto = g_FileSystemList[i];
    if (pProto != nullptr && pProto->GetStr(QzFsProp_DisplayName).IsEqual(sName)) return pProto;
  }
  return nullptr;
}

QzFileSys* FileSysLib::CreateByUrl(const CStr& sUrl) {
  QzFileSys* pProto = GetFsInfoByUrl(sUrl);
  return pProto == nullptr ? nullptr : pProto->Clone();
}

void FileSysLib::Cleanup() {
  QzCritSecLock lock(g_fs_global_lock, "FileSysLib::Cleanup");
  if (g_FileSystemList == nullptr) return;
  // The transport hook runs first, while the prototypes, the TLS library and the sockets are still
  // up; the sockets go last.
  if (g_pfnQzFsTransportCleanup != nullptr) g_pfnQzFsTransportCleanup();
  for (int i = 0; i < g_fsCount; i++) {
    delete g_FileSystemList[i];
    g_FileSystemList[i] = nullptr;
  }
  CStr sIgnored;
  OpenSSL_Cleanup_Global(sIgnored);
  TavSocketShutDown(sIgnored);
  g_fsCount = 0;
  delete[] g_FileSystemList;
  g_FileSystemList = nullptr;
}
