// qz-file-sys.cpp: the life cycle of `QzFileSys` and the base's accessors.
//
// Construction, copying, reset and destruction, the notices that the base
// accepts and ignores, the small accessors of base state, and the
// descriptor-table answers (`CollectProgress`, `GetFilePosn`).
#include "filesys/qz-file-sys.h"

QzFileSys::QzFileSys() { InitFS(true); }

// The copy takes the connection and its descriptive state; the transfer
// state, counters and open descriptors belong to the source's own work and
// start fresh. `InitFS` is not called: the fields are set directly, so a
// backend's override is not run on a half-built object.
QzFileSys::QzFileSys(const QzFileSys& src)
    : m_Coords(src.m_Coords),
      m_sServerA(src.m_sServerA),
      m_sRootDirA(src.m_sRootDirA),
      m_sServerHomeA(src.m_sServerHomeA),
      m_sServerDescrA(src.m_sServerDescrA),
      m_sServerDetailsA(src.m_sServerDetailsA),
      m_bConnected(src.m_bConnected),
      m_bAbandoned(src.m_bAbandoned),
      m_bMonitorOwners(src.m_bMonitorOwners),
      m_bMonitorAttrs(src.m_bMonitorAttrs),
      m_pCallbacks(src.m_pCallbacks),
      m_nConnKind(src.m_nConnKind),
      m_sSystemUserIdA(src.m_sSystemUserIdA),
      m_bOpenForConveyor(src.m_bOpenForConveyor),
      m_bCapable(src.m_bCapable),
      m_bOpenSnapshot(src.m_bOpenSnapshot) {
  TAV_ASSERT(!src.m_bUberUnlockedRead);
}

// Only the base's part is reset here: a backend's destructor has already
// run its own reset, and a virtual call would not reach it any more.
QzFileSys::~QzFileSys() { QzFileSys::InitFS(false); }

void QzFileSys::InitFS(bool /*bFromConstructor*/) { ResetFields(); }

void QzFileSys::ResetFields() {
  m_dwFsWord = 0;
  m_Coords = QzFolderCoords();
  m_sServerA.Empty();
  m_sRootDirA.Empty();
  m_sServerHomeA.Empty();
  m_sServerDescrA.Empty();
  m_sServerDetailsA.Empty();
  m_bConnected = false;
  m_bAllowReconnect = true;
  m_bTransferFlag = false;
  m_bAbandoned = false;
  m_bMonitorOwners = false;
  m_bMonitorAttrs = false;
  m_pCallbacks = nullptr;
  m_nConnKind = 0;
  m_bUberUnlockedRead = false;
  m_bOpenForConveyor = false;
  m_bLockedRetryTaken = false;
  m_bListWithDots = false;
  m_bCapable = true;
  m_bOpenSnapshot = false;
  m_anFsValues[0] = 30;
  m_anFsValues[1] = 1;
  m_anFsValues[2] = 90;
  for (int64_t& nCounter : m_anFsCounters) nCounter = 0;
  m_BlockIo.RemoveAll();
}

bool QzFileSys::NotImplemented(const char* pszOperation, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = pszOperation;
  sErr += " not implemented";
  return false;
}

QzFileSys::CStr QzFileSys::ParentPath(const CStr& sPath) {
  const int iSlash = sPath.ReverseFind('/');
  return iSlash < 0 ? sPath : sPath.Left(iSlash);
}

bool QzFileSys::AbandonShip() {
  if (m_bAbandoned) return true;
  if (m_pCallbacks == nullptr) return false;
  TavTermErr errIgnored;
  CStr sIgnored;
  return m_pCallbacks->cbMustStop(errIgnored, sIgnored);
}

// --- Properties and notices that the base ignores

int QzFileSys::GetInt(eFsProps) { return 0; }
void QzFileSys::SetPropBool(eFsProps, bool) {}
void QzFileSys::SetPropInt(eFsProps, int) {}
void QzFileSys::SetPropStr(eFsProps, const CStr&) {}
void QzFileSys::SetPropStrA(eFsProps, const CStr&) {}
void QzFileSys::ForceStop(const CStr&) {}
void QzFileSys::OpenRequest() {}
void QzFileSys::UpdateStats(int64_t) {}

bool QzFileSys::Commit(TavTermErr&, CStr&) { return true; }
bool QzFileSys::SetAttributes(const CStr&, uint32_t, TavTermErr&, CStr&) { return true; }
bool QzFileSys::PostCopyFolderOperations(const CStr&, uint32_t, CStr&, TavTermErr&, CStr&) {
  return true;
}
bool QzFileSys::PostCopyFileOperations(const CStr&, uint32_t, CStr&, TavTermErr&, CStr&) {
  return true;
}

// --- Accessors of base state

bool QzFileSys::IsConnected() { return m_bConnected; }
void QzFileSys::SetCallbacks(ICopyCallbacks* pCallbacks) { m_pCallbacks = pCallbacks; }
void QzFileSys::SetAllowReconnect(bool bAllow) { m_bAllowReconnect = bAllow; }
void QzFileSys::SetSystemUserId(const CStr& sUserId) { m_sSystemUserIdA = sUserId; }
QzFileSys::CStr QzFileSys::GetServer() { return m_sServerA; }
QzFileSys::CStr QzFileSys::GetDisk() { return CStr(); }
QzFileSys::CStr QzFileSys::GetDisplayUrl(const CStr& sPath) { return GetUrl(sPath); }
QzFileSys::CStr QzFileSys::GetResolvedUrl(const CStr& sPath) { return GetUrl(sPath); }
QzFileSys* QzFileSys::TargetFS() { return this; }
QzFileSys* QzFileSys::LocalFS() { return this; }
bool QzFileSys::QzCanElevate() { return false; }
bool QzFileSys::IsMonitoring() { return false; }

bool QzFileSys::CheckMonitoring(bool& bMonitoring, TavTermErr&, CStr&) {
  bMonitoring = IsMonitoring();
  return true;
}

// --- The descriptor table

void QzFileSys::CollectProgress(int64_t& nBytes) {
  const CQzBlockIoMap::CPair* pPair = m_BlockIo.Lookup(QzBlockIo_WholeFile);
  nBytes = pPair == nullptr ? 0 : static_cast<int64_t>(pPair->m_value.m_nPosn);
}

bool QzFileSys::GetFilePosn(uint64_t nHandle, uint64_t& nPosn, TavTermErr& err, CStr& sErr) {
  const CQzBlockIoMap::CPair* pPair = m_BlockIo.Lookup(nHandle);
  if (pPair == nullptr) {
    err = TavTErr_Failure;
    sErr.Format("GetFilePosn: non-existent FD %lld", static_cast<long long>(nHandle));
    return false;
  }
  nPosn = pPair->m_value.m_nPosn;
  return true;
}
