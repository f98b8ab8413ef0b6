// zm-sidebar.h: folders in the file managers' sidebar, kept in the GTK
// bookmarks file `$XDG_CONFIG_HOME/gtk-3.0/bookmarks` (default
// ~/.config/gtk-3.0/bookmarks), which GNOME Files, Thunar, Nemo and Caja
// read.
//
// The file holds one bookmark a line: a "file://" URI with its path
// percent-escaped, then, after one blank, the display name (which may be
// missing). An item is the pair (path, display name), both compared
// exactly: the same folder under another name is another item. Lines this
// code does not understand are kept as they are. Changes replace the file
// atomically (a new file beside it, renamed over it), keeping its mode; a
// new file is made with mode 0600 (and its folder with 0700).
//
// Icons have no place in this file: the icon forms of `MacAddItemToPlaces`
// add the item without one.
//
// Thread-safety: no lock; two processes changing the file at once can lose
// one of the changes (as with every program that writes it).
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// The bookmarks file of the process's user.
TAV::CStringT<char> ZmSidebarBookmarksFile();

// Whether the item (path, display name) is in the sidebar.
bool isMacPlacesPresent(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sDisplayName);

// Adds the item at the end of the sidebar. False, `sErr` untouched, when it
// is there already; false with "Couldn't write bookmarks file <path>: ..."
// when the file cannot be written, or "Couldn't make path ref for path %s"
// for a path that is not absolute. The icon arguments are ignored.
bool MacAddItemToPlaces(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sDisplayName,
                        TAV::CStringT<char>& sErr);
bool MacAddItemToPlaces(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sDisplayName,
                        const TAV::CStringT<char>& sIconFile, TAV::CStringT<char>& sErr);
bool MacAddItemToPlaces(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sDisplayName,
                        uint32_t nIconType, TAV::CStringT<char>& sErr);

// Removes the first matching item; false when there is none or the file
// cannot be rewritten. `sErr` is never filled.
bool MacRemoveItemFromPlaces(const TAV::CStringT<char>& sPath,
                             const TAV::CStringT<char>& sDisplayName, TAV::CStringT<char>& sErr);

// Whether the file's permission bits let everyone read and write it (all
// of 0666: owner, group and others); nothing else is examined. False with
// "stat(): " and the system's text (and its kind) when the path cannot be
// examined.
bool TavIsFileRWToAll(const TAV::CStringT<char>& sPath, bool& bRWToAll, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
