// dav-registry.cpp: the WebDAV file system's maker for the file-system
// registry (dav-registry.h).
#include "backends/webdav/dav-registry.h"

#include "backends/webdav/dav-file-sys.h"

namespace {

QzFileSys* MakeDavFileSys() { return new DavFileSysTavSock(); }

}  // namespace

const QzFileSysMaker kQzDavFileSysMakers[kQzDavFileSysMakerCount] = {&MakeDavFileSys};
