// smbshare-registry.cpp: the SMB share file system in the registry
// (smbshare-registry.h).
#include "backends/smbshare/smbshare-registry.h"

#include "backends/smbshare/tav-smb-file-sys.h"
#include "filesys/qz-file-sys-lib.h"

namespace {

QzFileSys* MakeSmbFileSys() { return new TavSmbFileSys(); }

}  // namespace

bool QzSmbShareFileSysInit(TavTermErr& err, TAV::CStringT<char>& sErr) {
  return FileSysLib::Add("QzSmbShareFileSysInit", &MakeSmbFileSys, err, sErr);
}
