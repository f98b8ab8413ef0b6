// cache-local-fs.cpp: the local disk through the file-system registry
// (cache-local-fs.h).
#include "backends/cache/cache-local-fs.h"

#include <algorithm>

#include "filesys/qz-file-sys-lib.h"
#include "filesys/qz-fs-url.h"
#include "portable/files/tav-path.h"

using CStr = TAV::CStringT<char>;

bool ZmConnectLocalFS(const CStr& url, std::unique_ptr<QzFileSys>& fs, TavTermErr& err,
                      CStr& text) {
  const CStr sFolder = QzGetFolderPathOfIntFilePathA(QzConvertDisplayUrlToOfficalA(url));
  fs.reset(FileSysLib::CreateByUrl(sFolder));
  if (!fs) {
    err = TavTErr_Failure;
    text = "QzConnectLocalFS: Cannot create Local FS instance";
    return false;
  }
  QzFolderCoords coords;
  coords.conn.m_sUrlA = sFolder;
  if (!fs->ConnectFS(coords, nullptr, err, text)) {
    text = "QzConnectLocalFS: Cannot Connect Local FS: " + text;
    return false;
  }
  return true;
}

bool QzCountFilesAndSpaceInFolderFS(QzFileSys* fs, const CStr& folder, uint32_t& files,
                                    uint64_t& bytes, TavTermErr& err, CStr& text) {
  TAV::CTavList<CFileInfo> list;
  if (!fs->ListDir(folder, false, list, err, text)) {
    text = "cannot list folder: " + text;
    return false;
  }
  TAV::CTavList<CStr> subFolders;
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = list.GetNext(pos);
    if (fi.IsLink() || fi.sNameA == "." || fi.sNameA == "..") continue;
    if (fi.IsFolderNotLink()) {
      subFolders.AddTail(fi.sNameA);
    } else {
      files++;
      bytes += static_cast<uint64_t>(std::max<int64_t>(fi.size, 0));
    }
  }
  for (__POSITION* pos = subFolders.GetHeadPosition(); pos != nullptr;) {
    const CStr& sName = subFolders.GetNext(pos);
    const CStr sChild = folder.IsEmpty() || folder == "/" ? "/" + sName : folder + "/" + sName;
    if (!QzCountFilesAndSpaceInFolderFS(fs, sChild, files, bytes, err, text)) return false;
  }
  return true;
}
