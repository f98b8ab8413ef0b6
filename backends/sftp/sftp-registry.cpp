// sftp-registry.cpp: the SFTP file system in the registry
// (sftp-registry.h).
#include "backends/sftp/sftp-registry.h"

#include "backends/sftp/sftp-file-sys.h"
#include "filesys/qz-file-sys-lib.h"

namespace {

QzFileSys* MakeSftpFileSys() { return new TavSftpFileSys(); }

}  // namespace

bool QzSftpFileSysInit(TavTermErr& err, TAV::CStringT<char>& sErr) {
  return FileSysLib::Add("QzSftpFileSysInit", &MakeSftpFileSys, err, sErr);
}
