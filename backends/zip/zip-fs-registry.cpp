// zip-fs-registry.cpp: the zip adapter's place in the registry
// (zip-fs-registry.h).
#include "backends/zip/zip-fs-registry.h"

#include "backends/zip/zip-file-sys.h"
#include "filesys/qz-file-sys-lib.h"

namespace {

QzFileSys* MakeZipFileSys() { return new ZipFileSys(); }

}  // namespace

bool QzZipFileSysInit(TavTermErr& err, TAV::CStringT<char>& sErr) {
  return FileSysLib::Add("QzZipFileSysInit", &MakeZipFileSys, err, sErr);
}
