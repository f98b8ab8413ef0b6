// qz-async-task-shell.h: opening a fetched file with the user's default
// application. Starting a program that the desktop picks is the
// platform's business: the program installs the opener at start-up
// (platform's `ZmOpenFileInShell`, over `xdg-open`); without one, opening
// fails with a message.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

using QzOpenFileInShellHook = bool (*)(const TAV::CStringT<char>& sPath,
                                       const TAV::CStringT<char>& sVerb, TavTermErr& err,
                                       TAV::CStringT<char>& sErr);

// Installs the opener (null: none). At start-up, before tasks run.
void QzSetOpenFileInShellHook(QzOpenFileInShellHook pfn);
// Opens `sPath` with the default application for `sVerb` ("open").
// Without an opener: kind 6, "no program is set up to open files".
bool QzOpenFileInShell(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sVerb,
                       TavTermErr& err, TAV::CStringT<char>& sErr);
