// tav-gui-util.h: the GUI utilities: SVG icons of the resources folder,
// the process-wide icon cache with dark drawings, the dark-theme test and
// its overrides, the context-menu test of mouse events, the account tree's
// palette, and the folder and file open dialogs.
//
// Icons live in the resources folder's "svg" folder (or at its top) as
// <name>.svg; 27 of them (`kTavIconsWithDarkVariant`) have a drawing
// <name>_dark.svg that the dark theme uses. The cache keeps every icon by
// name and size for the rest of the process: callers get plain pointers
// they never delete. The theme is not part of the key, so an icon first
// asked for in the light theme stays light.
//
// Main (GUI) thread only; no locks.
#pragma once

#include "portable/core/tav-string.h"
#include "ui/core/tav-ui-event.h"
#include "ui/qt/tav-ui-image.h"

class CTavUIPicture;

// The icons that have a "_dark" drawing, null-terminated.
extern const char* const kTavIconsWithDarkVariant[];

// The path of the SVG resource `sName` (any extension ignored) without
// ".svg": in the "svg" folder first, else at the top of the resources
// folder; empty when there is none.
TAV::CStringT<char> TavGetResourcePath(const TAV::CStringT<char>& sName);
// The cached icon `sName` drawn at `nSize` by `nSize` points; an icon that
// is missing draws nothing and is cached all the same. Null (after a soft
// assertion) only for an empty name.
CTavUIQtImage* TavGetIconImage(const TAV::CStringT<char>& sName, int nSize);
// Shows the cached icon in `pPicture` without handing it over (the cache
// keeps it) and returns it; the picture is left alone for an empty name.
CTavUIQtImage* TavSetIcon(const TAV::CStringT<char>& sName, int nSize, CTavUIPicture* pPicture);
// Null here: no file-type icons from the system.
CTavUIQtImage* TavGetSysFileTypeIcon(const TAV::CStringT<char>& sFileName, int nSize);

// The forced theme, else whether the application palette is dark (its
// window colour darker than its text); false without an application.
bool TavIsDarkTheme();
// Force a theme for the rest of the process.
void TavForceLightTheme();
void TavForceDarkTheme();

// True for any event of the right button (3), and for a left-button (1)
// press with Control (mask 2) alone.
bool TavIsContextMenuMouseEvent(const CTavUIEvent* pEvent);

// The window icon from the SVG resource `sName`, or from SVG text; errors
// are dropped. The window handle is the registry's number.
void TavSetWindowIconByHandle(const TAV::CStringT<char>& sName, long hWindow);
void TavSetWindowIconBySvg(const TAV::CStringT<char>& sSvg, long hWindow);
// Window placement and the palette, kept for the callers that make them:
// they do nothing (windows are placed by their dialogs, `tav-window.h`
// centres them, and the palette follows the desktop's).
void TavShowWindowCentered(long hWindow, int nWidth, int nHeight);
void TavShowWindowCenteredUnscaled(long hWindow, int nWidth, int nHeight);
void TavAdjustColorPalette();

// The named colours of the account tree: each entry's text is the key of a
// colour of colors.json, "account_tree_" and the entry's name.
struct ACCOUNT_TREE_PALETTE {
  struct Paint {
    // The text is "account_tree_" + `sName`; the colour is not kept.
    Paint(const TAV::CStringT<char16_t>& sName, unsigned int nColor);
    operator TAV::CStringT<char16_t>() const { return m_sText; }
    TAV::CStringT<char16_t> m_sText;
  };
  ACCOUNT_TREE_PALETTE();

  Paint error_text, background, focused_background, alternative_background, comment_background,
      comment_mouse_over_background, status_bar_background, item_foreground,
      virtual_item_foreground, fs_log_msg_foreground, divider, splitter, delimiter,
      delimiter_focused, expander, space_background, box_background, button, button_toggled_on,
      tree_left_background, tree_right_background;
};
extern const ACCOUNT_TREE_PALETTE account_tree_palette;

// Lets the user pick one existing folder, starting in `sStartFolder`, with
// `pszPrompt` on the accept button (application-modal; the window and
// flags have no effect). True and `sResult` set on a choice; false with
// `sResult` untouched when cancelled.
bool TavFolderOpenDialog(long hParentWindow, const char16_t* pszPrompt, unsigned int nFlags,
                         TAV::CStringT<char16_t> sStartFolder, TAV::CStringT<char16_t>& sResult);
// Lets the user pick one existing file of any type (application-modal; the
// seven arguments before `sResult` have no effect). True and `sResult`
// set on a choice; false with `sResult` untouched when cancelled.
bool TavFileOpenDialog(bool bOpen, const char16_t* pszTitle, const char16_t* pszFilter,
                       unsigned int nFlags, const char16_t* pszDefaultExt,
                       TAV::CStringT<char16_t> sStartFolder, long hParentWindow,
                       TAV::CStringT<char16_t>& sResult);
