// account-tree-utils.h: `CAccountTreeUtils`, the small desktop-bound
// services of the file-system GUI that the account tree, its dialogs and
// the explorer share: file icon names, the folder and file choosers, the
// plain-text clipboard, message boxes, showing a local file in the file
// manager, the pane splitter, a short spin of the event loop, and the
// clipboard exchange of file-system items (account-tree-clipboard.cpp).
//
// Also here: `QzFsMsgBox`, the file-system GUI's message box with its
// Windows-style answer codes.
//
// Message boxes are application-modal: they return when the user (or a
// test, through `QApplication::activeModalWidget`) answers. Without a
// QApplication nothing is shown and the line goes only to the log.
//
// Thread-safety: UI thread only.
#pragma once

#include "filesys/qz-file-sys.h"
#include "filesys/qz-folder-coords.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string.h"

class CTavUISplitter;

// How a selection was put on the clipboard; the clipboard keeps no effect
// (a cut is pasted as a copy).
enum EnQzClipboardEffect : int32_t { QzClipboardEffect_Copy = 0, QzClipboardEffect_Cut = 1 };

class CAccountTreeUtils {
 public:
  using CStr = TAV::CStringT<char>;
  using CStrW = TAV::CStringT<char16_t>;

  // True for a URL that begins with "http://" or "https://" (any case).
  static bool IsWebDAV(const CStr& sUrl);
  // "file_image", "file_video", "file_audio" or "file_text" by the MIME
  // type of the extension; "file_archive" for ".gz", ".rar", ".tar",
  // ".zip", ".7z" and ".z" (any case); else "file".
  static CStr GetFileIconName(const CStr& sName);
  // The folder chooser, starting in `sStartFolder` or, when that is not
  // an existing folder, in Downloads. True with the folder on OK.
  static bool ChooseDownloadFolder(long hParent, const CStrW& sCaption, const CStr& sStartFolder,
                                   CStr& sFolder);
  // The file chooser. A start folder that is not an existing folder is
  // replaced, in the caller's variable, by Documents. With `bAsPath` the
  // chosen path as it is, otherwise a URL: "smb://" for a "//server/..."
  // path, else "file://" before the absolute path. False (and an empty
  // `sFile`) when cancelled.
  static bool ChooseLocalFile(long hParent, bool bAsPath, bool bUnused, const char16_t* pszFilter,
                              CStr& sStartFolder, CStrW& sFile);
  static void CopyStrToClipboard(long hParent, const CStrW& sText);
  // Log "ShowMessage: %s\n" / "ShowErrorMessage: %s\n" with the text, then
  // a modal information / critical alert: the caption as its message, the
  // text as its informative text, one "OK" button.
  static void ShowMessage(long hParent, const CStr& sCaption, const CStr& sText);
  static void ShowErrorMessage(long hParent, const CStr& sCaption, const CStr& sText);
  // The tree's listing filter: accepts every item (a missing file system is
  // a soft assertion).
  static bool PathFilter(const CStr& sPath, const CFileInfo& info, QzFileSys* pFs);
  // Portable URLs need no resolution here: the URL itself.
  static bool CheckResolvePortableURL(const CStr& sUrl, CStr& sResolved, CStr& sMsg);
  // The command name "find" and the menu text of the file manager entry.
  static bool CanShowInSystemFileBrowser(CStr& sCommand, CStrW& sMenuText);
  // Opens the file manager on the folder of the local path.
  static void ShowInSystemFileBrowser(const CStrW& sPath);
  // Lets the event loop run for 0.1 seconds.
  static void ProcessGUIMessages();
  // A new splitter in the palette's "splitter" colour, line width 1,
  // accepting every notification.
  static CTavUISplitter* CreateSplitter(bool bVertical);

  // --- The clipboard exchange of file-system items
  //
  // Local items go on the clipboard as "text/uri-list" (and
  // "x-special/gnome-copied-files", which GNOME's file manager pastes);
  // items of any other file system as "NSPasteboardTypeQuorvaneExchangeFormat",
  // the `QzFolderConnOptsFileList::ToStr` text of the selection. Both get
  // "text/plain": the names, one a line.

  // Puts the items (paths in `pFs`) on the clipboard. False with
  // "NULL filesystem" (kind 6) without a file system, the fill's message
  // for an empty selection.
  static bool CopyFileSysItemsToClipboard(const TAV::CTavList<CStr>& paths, QzFileSys* pFs,
                                          EnQzClipboardEffect effect, TavTermErr& err, CStr& sMsg);
  // The items on the clipboard: local files as a list whose connection URL
  // is "file://" with the absolute paths as items, or the exchange form.
  // The effect is always 0. False with "[QZPasteboardReadable
  // readFromPasteboard:] returned failure" when neither form is there, or
  // "unrecognized pasteboard format" when the exchange text does not read.
  static bool GetFileSysItemsFromClipboard(QzFolderConnOptsFileList& list,
                                           EnQzClipboardEffect& effect, CStr& sMsg);
  static bool HaveFileSysItemsOnClipboard();
};

// The clipboard's own type of a selection of any file system.
inline constexpr const char* kQuorvaneExchangeFormat = "NSPasteboardTypeQuorvaneExchangeFormat";

// What a copy fills: the writer's three steps (the fill step
// `FillFromList` drives them).
class CQuorvaneClipboardData {
 public:
  using CStr = TAV::CStringT<char>;
  virtual ~CQuorvaneClipboardData() = default;
  virtual bool SetInitialData(const QzFolderConnOptsFileList& list, EnQzClipboardEffect effect,
                              TavTermErr& err, CStr& sMsg) = 0;
  // The items as local paths; false for an empty list.
  virtual bool AddLocalData(const TAV::CTavList<CStr>& paths, TavTermErr& err, CStr& sMsg) = 0;
  // The stored selection in the exchange form; false when it has no items.
  virtual bool AddRemoteData(TavTermErr& err, CStr& sMsg) = 0;

  // Builds the selection (for a file system without an encrypting or
  // compressing overlay: the connection URL of the items' common parent and
  // names relative to it), then `SetInitialData` and `AddLocalData` with
  // the display paths (a local file system) or `AddRemoteData`. "NULL
  // filesystem" (kind 6) without a file system.
  bool FillFromList(const TAV::CTavList<CStr>& paths, EnQzClipboardEffect effect, QzFileSys* pFs,
                    TavTermErr& err, CStr& sMsg);
};

// `QzFsMsgBox` styles and answers.
enum : int {
  QzMsgBox_Ok = 0,            // OK, information icon
  QzMsgBox_YesNo = 4,         // Yes (6) or No (7)
  QzMsgBox_Stop = 16,         // OK, critical icon
  QzMsgBox_Warning = 48,      // OK, warning icon
  QzMsgBox_Information = 64,  // OK, information icon
};
// Shows the text in a modal box of the style and returns the answer: 1
// for OK, 6 Yes, 7 No (2 when closed without a choice). With `pbCheck`, a
// check box "Do not show this again" whose state is returned there. Logs
// "QzFsMsgBox: %s\n" and the answer.
int QzFsMsgBox(long hParent, const TAV::CStringT<char>& sText, int nStyle, bool* pbCheck = nullptr);

// The explorer's order of names: the natural order of
// `TavStrCompareNaturalW` (digit runs by value, blanks skipped), for sorted
// name sets and maps.
struct CExplorerSortTraits {
  static int Compare(const TAV::CStringT<char>& a, const TAV::CStringT<char>& b);
  bool operator()(const TAV::CStringT<char>& a, const TAV::CStringT<char>& b) const {
    return Compare(a, b) < 0;
  }
};

// The text of a localized id, or the English text when the tables have none.
TAV::CStringT<char> AccountUiText(const char* pszId, const char* pszEnglish);
// Markup-escaped text (&, <, >, quotes).
TAV::CStringT<char> AccountUiEscape(const TAV::CStringT<char>& s);
// The width in pixels of the longest line of `s` in the application's
// font (at `nPixelSize` when above 0), at most `nMax`: what a window gives
// a text that should wrap only past that width.
int AccountUiTextWidth(const TAV::CStringT<char>& s, int nMax, int nPixelSize = 0);
