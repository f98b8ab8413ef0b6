// home-target-factory.cpp: the stand-in for the file-system registry that
// the home file system uses to create its targets (see the header).
#include "filesys/local/home-target-factory.h"

#include "filesys/local/unix-file-sys.h"
#include "portable/core/tav-auto-ptr.h"

QzFileSys* QzHomeTargetCreateByUrl(const TAV::CStringT<char>& sUrl) {
  // The registry answers with a clone of the first prototype that accepts
  // the URL; with one backend that is a fresh local file system.
  TAV::CTavAutoPtr<QzFileSys> pFs(new UnixFileSys());
  if (!pFs->CanHandlePath(sUrl)) return nullptr;
  return pFs.Detach();
}
