// ssh-known-hosts.h: the known-hosts file of a profile, in OpenSSH's
// known_hosts format: one "names type base64-key" line per host key, the
// names "host" for port 22 and "[host]:port" for others, comma-separated.
// Hashed names ("|1|..."), markers ("@...") and comments are kept as they
// are and never match. The file is rewritten whole (a temporary file
// renamed over it) and is owner-only (0600), in an owner-only folder made
// when missing.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

enum class ESSHHostKeyState { kKnown, kUnknown, kChanged };

// The name under which `sHost`:`nPort` is recorded.
TAV::CStringT<char> SSHKnownHostsName(const TAV::CStringT<char>& sHost, int nPort);

// Looks the server's key (`sType`, `sBase64`) up: known when a line of the
// host holds it; changed when the host's lines hold other keys (the first
// of the same type, else the first, is given back in `sOldType`,
// `sOldBase64`); unknown when the host has no line or the file is missing.
// False only when the file exists and cannot be read.
bool SSHLookupHostKey(const TAV::CStringT<char>& sFile, const TAV::CStringT<char>& sHost, int nPort,
                      const TAV::CStringT<char>& sType, const TAV::CStringT<char>& sBase64,
                      ESSHHostKeyState& state, TAV::CStringT<char>& sOldType,
                      TAV::CStringT<char>& sOldBase64, TavTermErr& err, TAV::CStringT<char>& sErr);

// Records the key; with `bReplace` every other key of the host goes.
bool SSHRecordHostKey(const TAV::CStringT<char>& sFile, const TAV::CStringT<char>& sHost, int nPort,
                      const TAV::CStringT<char>& sType, const TAV::CStringT<char>& sBase64,
                      bool bReplace, TavTermErr& err, TAV::CStringT<char>& sErr);

// "SHA256:" and the unpadded base64 of the key blob's SHA-256 (as
// ssh-keygen -l prints it); empty when `sBase64` is not a key.
TAV::CStringT<char> SSHFingerprintOfKey(const TAV::CStringT<char>& sBase64);
