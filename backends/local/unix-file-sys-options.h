// unix-file-sys-options.h: process-wide settings of the local file system
// that the program sets at start-up from its configuration.
//
// Read without a lock: set them before any file system is used.
#pragma once

// Lets `UnixFileSys::SetFileOwner` and `SetFileOwnerByHandle` give items an
// owner other than the one configured for new items (the file system's
// new-item owner). Off by default: a client of the file server may then not
// hand files to other users. Even when on, the change happens only when
// the process holds the right to change owners (the system refuses it
// otherwise, kind 7).
extern bool g_bLocalFsAllowOwnerChange;
