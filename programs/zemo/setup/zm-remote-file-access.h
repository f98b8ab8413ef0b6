// zm-remote-file-access.h: the folders that the local server offers at its
// root to the account's other devices ("home folders"), as the client edits
// them: `CRemoteFileAccessPage::Folder` and `CRemoteFileAccessPage::Model`,
// with their conversion to and from a server user's home mapping.
//
// A home mapping entry maps a folder name to "R" (read-only) or "W"
// (read-write) followed by "file://" and the folder's path:
//
//   CRemoteFileAccessPage::Model model;
//   if (!model.Init(pServerUser, sOsUser, err, sErr)) ...   // mapping or default
//   QzServAccountHomeMap map;
//   if (!model.ConvertToHomeMapping(map, err, sErr)) ...    // validated
//
// Two folders are the same folder when their comparison paths are equal
// byte for byte: doubled slashes collapsed and one trailing slash removed
// ("/" stays "/"). Folder names are unique regardless of case; no folder
// may lie inside another.
//
// The model also lists, for display, the folders that the server serves on
// its own (removable local volumes and mounted network volumes) when the
// user's two options ask for them (`GetAvailableFolders`); their listers
// have a seam for tests.
//
// Thread-safety: plain values without locks.
#pragma once

#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "fileserver/qz-serv-account.h"
#include "filesys/qz-home-conn-target.h"
#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string.h"
#include "ui/forms/tav-wizard.h"

class QzZemoAccountSetupDlg;

// One mounted network volume offered as a served folder.
struct ZmNetworkShare {
  using tav_relocatable = std::true_type;  // a target and a string
  QzHomeConnTarget m_target;               // folder name, display name, read-only flag
  TAV::CStringT<char> m_sMountPath;        // the local mount path
};

// The page of the account setup wizard on which the user chooses the
// served folders (page 5 of QzZemoAccountSetupDlg). Its table shows user
// rows (named, switched between read-only and read-write, removed) and,
// when the two check boxes ask for them, automatic rows of the volumes
// the server serves on its own, which can be seen but not changed and are
// never written back. "Apply" validates the rows and moves on to the
// finishing page, which sets the server up with them.
//
// Rows are elements "file_server_root_row_<n>"; a click on a row's cell
// selects the row (one at a time). The folder chooser and the rename
// question have seams for tests.
class CRemoteFileAccessPage : public CBaseHTMLWizardPage {
 public:
  using CStr = TAV::CStringT<char>;
  struct Folder;
  class Model;

  explicit CRemoteFileAccessPage(QzZemoAccountSetupDlg* pWizard);
  ~CRemoteFileAccessPage() override;

  CStr GetHTML() const;
  CStr GetEditorHTML() const;
  static CStr GetEditorCSS();
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;
  void HandleEditorHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn);

  void LoadFromModel(const Model& model);
  bool SaveToModel(Model& model, TavTermErr& err, CStr& sErr);
  void PopulateFolderList(const Model& model);
  bool RefreshAutomaticFolderRows(TavTermErr& err, CStr& sErr);
  void UpdateControls();
  void AddFolder();
  void RemoveSelectedFolder();
  void ToggleSelectedFolderReadOnly();
  void RenameSelectedFolder();
  void ShowSelectedFolderContextMenu(const TavPoint& point);
  CStr AppendFolder(const Folder& folder, bool bAutomatic);
  CStr MakeUniqueFolderName(const CStr& sPath) const;
  bool GetSelectedFolderRowId(CStr& sRowId) const;
  bool IsAutomaticFolderRow(const CStr& sRowId) const;
  bool GetFolderReadOnly(const CStr& sRowId, bool& bReadOnly) const;
  void UpdateFolderReadOnly(const CStr& sRowId, bool bReadOnly);
  // Selects the row (tests and the row's own click).
  void SelectRow(const CStr& sRowId);
  // The rows in display order: id, name, path.
  struct Row {
    CStr m_sId, m_sName, m_sPath;
  };
  const std::vector<Row>& Rows() const { return m_rows; }
  bool IsModified() const { return m_bModified; }

  // The seams: the folder chooser (true with a path) and the rename
  // question (true with the new name). Unset, the system's folder chooser
  // and the item name dialog.
  static void SetFolderChooser(std::function<bool(CStr& sPath)> fn);
  static void SetRenamePrompt(
      std::function<bool(const CStr& sCurrent, const std::vector<CStr>& taken, CStr& sNew)> fn);

 private:
  QzZemoAccountSetupDlg* Wizard() const;
  bool Bound() const { return m_bBound; }
  void RemoveRow(const CStr& sRowId);
  void ShowError(const CStr& sText, unsigned nStyle);

  std::vector<Row> m_rows;
  CStr m_sSelected;
  int m_nNextRow = 1;
  size_t m_nFittedRows = 0;  // the rows the window was last fitted to
  bool m_bBound = false;
  TAV::CTavMap<CStr, bool> m_mapReadOnly;
  TAV::CTavMap<CStr, bool> m_mapAutomatic;
  bool m_bModified = false;

 public:
  // One served folder.
  struct Folder {
    using tav_relocatable = std::true_type;  // two strings and a flag
    CStr m_sName;                            // the name other devices see at the root
    CStr m_sPath;                            // the local folder path, slash-separated
    bool m_bReadOnly = false;                // true: other devices may only read

    // The path with doubled slashes collapsed and one trailing slash
    // removed (unless it is "/").
    CStr GetPathForComparision() const;
    // True when `other` lies strictly inside this folder.
    bool IsAncestorOf(const Folder& other) const;
    // Names equal regardless of case, same access, same comparison path.
    bool operator==(const Folder& other) const;
  };

  // The folder set and its display options.
  class Model {
   public:
    enum { kSourceNone = 0, kSourceMapping = 1, kSourceDefault = 2, kSourceUser = 3 };

    Model() = default;
    Model(const Model& other) { *this = other; }
    Model& operator=(const Model& other);

    void Clear();
    // Fills the model for the server user (or none) once: from its home
    // mapping when it has entries, else the operating-system user's profile
    // folder, read-write. Does nothing while the source is not 0.
    bool Init(const QzServAccount* pServerUser, const CStr& sOsUser, TavTermErr& err, CStr& sErr);
    // Replaces the folders by the mapping's entries (source 1, options
    // false); on failure the model is unchanged.
    bool LoadFromHomeMapping(const QzServAccountHomeMap& map, TavTermErr& err, CStr& sErr);
    // Validates the folders and, when valid, replaces `map` by one entry
    // per folder.
    bool ConvertToHomeMapping(QzServAccountHomeMap& map, TavTermErr& err, CStr& sErr) const;
    // The model's folders followed by the automatically served volumes that
    // the two options ask for, made unique by name.
    bool GetAvailableFolders(const CStr& sOsUser, TAV::CTavArray<Folder>& folders, TavTermErr& err,
                             CStr& sErr) const;
    // Same options and the same folders in any order; the source is not
    // compared.
    bool operator==(const Model& other) const;

    int32_t m_nSource = kSourceNone;
    TAV::CTavArray<Folder> m_aFolders;
    bool m_bShowHiddenAndSystemFiles = false;
    bool m_bShowNonSystemDrives = false;
    bool m_bShowNetworkShares = false;
  };
};

// The listers of the automatically served volumes. Unset, the mounted file
// systems of this computer are read.
using ZmListDrivesFn = bool (*)(QzHomeConnTargets& list, TavTermErr& err,
                                TAV::CStringT<char>& sErr);
using ZmListSharesFn = bool (*)(const TAV::CStringT<char>& sOsUser,
                                TAV::CTavArray<ZmNetworkShare>& shares, TavTermErr& err,
                                TAV::CStringT<char>& sErr);
void ZmSetRemoteFileAccessListers(ZmListDrivesFn pfnDrives, ZmListSharesFn pfnShares);
