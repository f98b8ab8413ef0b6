// explorer-shell.cpp: the explorer's program shell.
#include "programs/zemo-explorer/explorer-shell.h"

#include "backends/local/local-fs-registry.h"
#include "backends/pcloud/pcloud-registry.h"
#include "backends/sftp/sftp-registry.h"
#include "backends/smbshare/smbshare-registry.h"
#include "backends/webdav/dav-registry.h"
#include "backends/zip/zip-fs-registry.h"
#include "filesys/qz-fs-url.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-query.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

CZmDataForExplorer g_zmDataForExplorer;

bool ZmExplorerParseConnArgs(int argc, char** argv, QzFolderConnOptsFileList& location) {
  bool bSet = false;
  for (int i = 0; i < argc; i++) {
    CStr sRest;
    if (!StrLeftEqNoCaseRem(CStr(argv[i]), CStr("/conn="), sRest)) continue;
    QzFolderConnOptsFileList parsed;
    if (parsed.FromStr(sRest)) {
      location = parsed;
      bSet = true;
      continue;
    }
    CStr sPath = sRest;
    sPath.TrimLeft("\r\n\t \"");
    sPath.TrimRight("\r\n\t \"");
    CStr sLocal = sPath;
    if (strncmp(sLocal.GetRawString(), "file://", 7) == 0) sLocal = sLocal.Mid(7);
    if (!sPath.IsEmpty() && TavDoesItemExist(sLocal)) {
      location = QzFolderConnOptsFileList();
      location.m_fc.conn.m_sUrlA = QzConvertDisplayUrlToOfficalA(sPath);
      bSet = true;
      continue;
    }
    g_lf.WriteDateLogFmtA("Bad Connectoid: %s\n", argv[i]);
  }
  return bSet;
}

bool ZmExplorerInitFileSystems(const CStr& sProfile, TavTermErr& err, CStr& sErr) {
  if (!QzLocalFileSysInit(sProfile, nullptr, kQzDavFileSysMakers, kQzDavFileSysMakerCount, err,
                          sErr)) {
    sErr = "Cannot Init File Systems: " + sErr;
    return false;
  }
  struct CKind {
    const char* pszName;
    bool (*pfn)(TavTermErr&, CStr&);
  };
  const CKind kinds[] = {{"Zip", &QzZipFileSysInit},
                         {"SFTP", &QzSftpFileSysInit},
                         {"pCloud", &QzPCloudFileSysInit},
                         {"SMB", &QzSmbShareFileSysInit}};
  for (const CKind& k : kinds) {
    TavTermErr errKind;
    CStr sKind;
    if (!k.pfn(errKind, sKind))
      g_lf.WriteDateLogFmtA("Cannot Init %s FS: %s\n", k.pszName, sKind.GetRawString());
  }
  return true;
}

bool CZmDataForExplorer::Init(ExplorerTablesMainFrame* pFrame, TavTermErr& err, CStr& sErr) {
  if (pFrame == nullptr) {
    err = TavTErr_Failure;
    sErr = "no main frame";
    return false;
  }
  m_pMainFrame = pFrame;
  return true;
}
