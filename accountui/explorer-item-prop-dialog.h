// explorer-item-prop-dialog.h: `CExplorerItemPropDialog`, the modeless
// "Properties" window of an account tree item, which is also the progress
// record of the details task that fetches the item's information (the
// task writes `m_item_info` and, on failure, the final error message; the
// 200 ms timer shows them).
//
// For a server (`ShowServerInfo`) and a bookmark (`ShowBookmarkInfo`) the
// opener fills it at once; for a folder or a file a details task does.
//
// Element ids: "pDetails" (the rows), "pError"; values "pName", "pType",
// "pLocation", "pSize", "pCreated", "pModified", "pAttributes",
// "pCheckSumLabel" and "pCheckSum", "pOwner", "pAcl", "pCompressed",
// "pEncrypted", "pCommentLabel" and "pComment"; the label of a value has
// its id with "L" appended; buttons "pCopy" ("OnCopyInfo", disabled until
// there is information) and "pClose" ("OnCloseBtn").
//
// Ownership: as the file operation window, the model's task record.
// Thread-safety: the window on the main thread; the task only through the
// progress base.
#pragma once

#include <atomic>

#include "accountui/account-tree-progress.h"
#include "accountui/account-ui-html-dialog.h"
#include "filesys/qz-folder-coords.h"

class CExplorerItemPropDialog : public CAccountUiHtmlDialog, public CAccountTreeOpProgress {
 public:
  // The item's URL and type (`CAccountTreeModel::EnItemType`); the colours
  // are palette colour names.
  CExplorerItemPropDialog(const TAV::CStringT<char16_t>& sUrl, int nItemType,
                          const TAV::CStringT<char16_t>& sBackground,
                          const TAV::CStringT<char16_t>& sDivider);
  ~CExplorerItemPropDialog() override;

  void ShowServerInfo(const TAV::CStringT<char16_t>& sName,
                      const TAV::CStringT<char16_t>& sComment);
  void ShowBookmarkInfo(const TAV::CStringT<char16_t>& sName, const QzFolderCoords& coords);
  bool OnCopyInfo();
  bool OnCloseBtn();
  void StopAndCloseGUI(const TAV::CStringT<char>& sReason) override;
  bool UpdateGUI();
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;

  // The type text of a file information record ("File", "Link to Folder
  // [no create]", "Disk Removable ReadOnly", ...).
  static TAV::CStringT<char> TypeText(const CFileInfo& info);
  // "MD5", "SHA1", "SHA256", "QuickXorHash", "GUID", "CRC32", else
  // "Checksum%d".
  static TAV::CStringT<char> CheckSumName(int nKind);

  static std::atomic<int32_t> timer_id;
  int GetTimerId() const { return m_nTimerId; }
  bool IsDone() const { return m_bDone; }

 private:
  bool Load(TavTermErr& err, CStr& sErr);
  void ShowRow(const char* pszId, bool bShow);
  void ShowGroup(int nGroup, bool bShow);
  void FillFromInfo(const CFileInfo& info);
  void CloseWindow();

  int m_nTimerId = -1;
  int m_nItemType;
  TAV::CStringT<char16_t> m_sUrl, m_sBackground, m_sDivider;
  CFileInfo m_shown;  // the information shown (for the copy)
  bool m_bDone = false;
  bool m_bClosed = false;
};
