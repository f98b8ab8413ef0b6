// zm-misc-ui.h: the version and environment text of the About box and of
// support requests.
//
// Thread-safety: reads process-wide values set at start-up; any thread.
#pragma once

#include "portable/core/tav-string.h"

// The executable's path (with backslashes), the version line, the
// account's user, e-mail and computer id, whether the process is
// elevated, the language and locale, the system's version and the local
// server's description; lines end in "\r\n".
TAV::CStringT<char> GetDetailsTextExplorer();
// The local server's description (empty until set).
void ZmSetLocalServerInfo(const TAV::CStringT<char>& s);
