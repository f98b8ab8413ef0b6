// tav-secret-handover.h: handing secrets (passwords, keys) to a child
// program without putting them on its command line, where any user of the
// computer reads them (/proc/<pid>/cmdline).
//
// The starter writes the secrets' record on a pipe that the child inherits
// as descriptor 3 (`TavStartWithSecrets`); the child names the descriptor
// with an argument ("/secret-fd=3") and reads it to its end. A starter that
// cannot pass a descriptor writes a file only its owner may read and names
// it instead ("/secret-file=PATH"); the child checks the file's owner and
// mode and removes it once read (`TavReadHandedSecrets`).
//
// Thread-safety: free functions; `TavStartWithSecrets` ignores SIGPIPE
// for the time of its write.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// Reads `fd` to its end (at most `nMax` bytes), appending to `sOut`.
bool TavReadAllFd(int fd, TAV::CStringT<char>& sOut, size_t nMax, TavTermErr& err,
                  TAV::CStringT<char>& sErr);
bool TavWriteAllFd(int fd, const TAV::CStringT<char>& s);

// The secrets named by a descriptor (`fd` >= 0: read and closed) or a file
// (`sPath` not empty: a regular file of this user that no one else may
// read, removed once read). `bHad` is false when neither is named.
bool TavReadHandedSecrets(int fd, const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sData,
                          bool& bHad, TavTermErr& err, TAV::CStringT<char>& sErr);

// Starts `sExe` with `args` (argv[0] is `sExe`; the caller puts
// "/secret-fd=3" among them) and `sSecrets` on the child's descriptor 3.
bool TavStartWithSecrets(const std::string& sExe, const std::vector<std::string>& args,
                         const TAV::CStringT<char>& sSecrets, pid_t& pid, TavTermErr& err,
                         TAV::CStringT<char>& sErr);
