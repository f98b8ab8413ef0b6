// cache-local-fs.h: the cache's use of the local disk through the
// file-system registry: connecting the file system of a local folder and
// counting the files and bytes below a folder of any file system.
//
// The cache's own data files change their length through their open
// handle, not by name through the local file system: that one hands every
// length change of a client process to the privileged local server.
//
// The registry must hold the local kind ("file://", `QzLocalFileSysInit`);
// without it the connect fails.
#pragma once

#include <cstdint>
#include <memory>

#include "filesys/qz-file-sys.h"
#include "portable/core/tav-string.h"

// Creates and connects the file system of the folder of `url` (a URL or a
// local path; "file:///" is the whole disk) into `fs`. False with kind 6
// "QzConnectLocalFS: Cannot create Local FS instance" when no kind takes
// it, or "QzConnectLocalFS: Cannot Connect Local FS: " before the connect's
// error (`fs` then holds the unconnected file system).
bool ZmConnectLocalFS(const TAV::CStringT<char>& url, std::unique_ptr<QzFileSys>& fs,
                      TavTermErr& err, TAV::CStringT<char>& text);
// Adds the regular files below `folder` of `fs` (links skipped, sub
// folders in listing order) to `files` and their bytes to `bytes`. False
// with "cannot list folder: " before the error of the first folder that
// cannot be listed.
bool QzCountFilesAndSpaceInFolderFS(QzFileSys* fs, const TAV::CStringT<char>& folder,
                                    uint32_t& files, uint64_t& bytes, TavTermErr& err,
                                    TAV::CStringT<char>& text);
