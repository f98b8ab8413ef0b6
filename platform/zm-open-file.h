// zm-open-file.h: opening a file with the user's default application.
//
// On Linux the desktop decides through `xdg-open` (argument vector, never
// a shell). Only an absolute path is handed over, so the text can never be
// read as an option or a URL to fetch. The client installs
// `ZmOpenFileInShell` as the file tasks' opener
// (`QzSetOpenFileInShellHook`, filesys/qz-async-task-shell.h).
//
// Thread-safety: any thread; the program path is guarded by a lock.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// Opens `sPath` ("open" is the only verb). Failures, kind 6: "not an
// absolute path: <path>", "unsupported verb <verb>", the start failure of
// the program, "<program> exited with <n>".
bool ZmOpenFileInShell(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sVerb,
                       TavTermErr& err, TAV::CStringT<char>& sErr);
// Opens a web or mail link the same way. Only "http://", "https://" and
// "mailto:" links (any letter case) without control characters are handed
// over, so a link text can never name a file, an option or a program.
// Failures, kind 6: "not a web or mail link: <url>", then as above.
bool ZmOpenUrl(const TAV::CStringT<char>& sUrl, TavTermErr& err, TAV::CStringT<char>& sErr);
// The opener program (empty: "/usr/bin/xdg-open"); tests set their own.
void ZmSetOpenFileProgram(const TAV::CStringT<char>& sPath);
