// dav-registry.h: the makers of this folder's file-system kinds, for a
// program's start-up to hand to the registry (backends/local/
// local-fs-registry.h): one kind, `DavFileSysTavSock`, for "webdav://" and
// "webdavs://" URLs.
//
//   QzLocalFileSysInit(sProfile, nullptr, kQzDavFileSysMakers, kQzDavFileSysMakerCount, err, sErr);
#pragma once

#include "filesys/qz-file-sys-lib.h"

inline constexpr int kQzDavFileSysMakerCount = 1;
extern const QzFileSysMaker kQzDavFileSysMakers[kQzDavFileSysMakerCount];
