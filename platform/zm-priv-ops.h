// zm-priv-ops.h: the file operations that the privileged helper runs as
// root and that the permissions manager first tries with the process's own
// rights: one set of system calls for both.
//
// None of them follows a symbolic link it did not make: owners and modes
// are changed on the item itself (a link is refused for a mode, changed
// itself for an owner), trees are walked without entering links, and a
// replaced destination is swapped in by rename, never removed first. Each
// returns 0 or an errno value. Depends on the C library only (the helper
// links this file alone).
//
// Thread-safety: plain functions.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// mkdir -p with `mode` for the folders it makes.
int ZmOpMkdirP(const std::string& sPath, mode_t mode);
// Copies (`bCopy`) or moves `sSrc` to `sDst`: the result goes to a new name
// beside `sDst` first and is then renamed over it (a folder is exchanged
// with the old one, which is then removed), so a failure leaves `sDst` as
// it was. A move within one file system is a rename.
int ZmOpMoveItem(const std::string& sSrc, const std::string& sDst, bool bCopy);
// Removes a file, a link or a whole folder (links are removed, never
// followed). A missing item is success.
int ZmOpRemoveTree(const std::string& sPath);
int ZmOpSymlink(const std::string& sLinkPath, const std::string& sTarget);
// Owner and group of the item itself (a link's own).
int ZmOpChown(const std::string& sPath, uid_t uid, gid_t gid);
// The mode of the item itself; a link is refused (ELOOP).
int ZmOpChmod(const std::string& sPath, mode_t mode);
// The same over a whole tree (links: their own owner; no mode).
int ZmOpChownTree(const std::string& sPath, uid_t uid, gid_t gid);
int ZmOpChmodTree(const std::string& sPath, mode_t mode);
// Removes every "user." extended attribute of the tree's items.
int ZmOpClearUserXattrsTree(const std::string& sPath);
// Runs `args` (an absolute program path first; no shell) and waits for
// that child alone: its wait status in `nStatus`; the errno of a failed
// start otherwise.
int ZmOpRun(const std::vector<std::string>& args, int& nStatus);

// Owner and group names or numbers ("ann", "1000", "ann:staff"); false for
// an unknown name. A missing group part leaves `gid` at (gid_t)-1.
bool ZmOpParseOwner(const std::string& sOwner, uid_t& uid, gid_t& gid);
bool ZmOpParseGroup(const std::string& sGroup, gid_t& gid);

// The helper's request framing: a count line, then per item a length line
// and its bytes. A reply is one line "<status> <errno>".
std::string ZmOpEncodeRequest(const std::vector<std::string>& items);
// Reads one request from `fd`; false at the end of input or on a framing
// error.
bool ZmOpReadRequest(int fd, std::vector<std::string>& items);
