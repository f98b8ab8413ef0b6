// pcloud-registry.cpp: the pCloud file system in the registry
// (pcloud-registry.h).
#include "backends/pcloud/pcloud-registry.h"

#include "backends/pcloud/pcloud-file-sys.h"
#include "filesys/qz-file-sys-lib.h"

namespace {

QzFileSys* MakePCloudFileSys() { return new pCloudFileSys(); }

}  // namespace

bool QzPCloudFileSysInit(TavTermErr& err, TAV::CStringT<char>& sErr) {
  return FileSysLib::Add("QzPCloudFileSysInit", &MakePCloudFileSys, err, sErr);
}
