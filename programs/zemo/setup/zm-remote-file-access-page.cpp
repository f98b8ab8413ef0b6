// zm-remote-file-access-page.cpp: the remote file access page of the
// account setup wizard (see zm-remote-file-access.h).
#include <QWidget>

#include "accountui/account-tree-dialogs.h"
#include "accountui/account-tree-utils.h"
#include "accountui/setup/qz-setup-texts.h"
#include "portable/files/tav-path-normalize.h"
#include "portable/files/tav-path.h"
#include "portable/formats/tav-html.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo/options/zm-common-icons.h"
#include "programs/zemo/setup/zm-account-setup.h"
#include "programs/zemo/setup/zm-remote-file-access.h"
#include "ui/markup/ttables-html-menu.h"
#include "ui/qt/tav-gui-util.h"

namespace {

using CStr = TAV::CStringT<char>;
using Page = CRemoteFileAccessPage;

std::function<bool(CStr&)> g_folderChooser;
// The same kind of seam for RenameSelectedFolder: it gets the current name, the names of the other
// rows and the place for the new name. False means cancelled, and the row keeps its name.
std::function<bool(const CStr&, const std::vector<CStr>&, CStr&)> g_renamePrompt;

// Id of the table in EditorMarkup. AppendFolder and RemoveRow address the table by it, so markup
// and row code must share this one constant.
const char kTable[] = "file_server_root_table";

CStr Esc(const CStr& s) { return TavHTMLEncode(s); }

// The page's rule for names: "Docs" and "docs" are the same name. ConvertToHomeMapping refuses
// duplicates by the same rule, so the two must change together.
bool SameNoCase(const CStr& a, const CStr& b) {
  return a.GetLength() == b.GetLength() && a.CompareNoCase(b.GetRawString()) == 0;
}

CStr Trimmed(CStr s) {
  s.Trim();
  return s;
}

CStr PageCss() {
  return ".file_server_root_page_body { width: flexy; height: flexy; padding: 23px; gaps: 18px; "
         "background-color: rgb(255,255,255); }\n"
         ".file_server_root_page_content { width: flexy; height: flexy; }\n"
         ".file_server_root_page_buttons { width: flexy; gaps: 9px; vertical-align: middle; }\n"
         ".file_server_root_page_button_spacer { width: flexy; }\n"
         "button { min-width: 80px; min-height: 36px; }\n"
         "@media (prefers-color-scheme: dark) {\n"
         ".file_server_root_page_body { color: rgb(200,200,200); background-color: rgb(28,28,28); "
         "}\n"
         "button { color: rgb(200,200,200); background-color: rgb(45,45,45); }\n"
         "button:hover { background-color: rgb(60,60,60); }\n}\n";
}

CStr EditorMarkup();
// Puts the editor into a page body with two buttons. Apply raises OnNext and Cancel raises OnBack,
// the names HandleHtmlEvent compares against.
CStr PageMarkup() {
  CStr sIcons;
  ZemoDashboard_GetCommonIcons(sIcons);
  return CStr("<html>\n<head>\n") + sIcons + "<style>\n" + Page::GetEditorCSS() + PageCss() +
         "</style>\n</head>\n<body class=\"file_server_root_page_body\">\n"
         "<div class=\"file_server_root_page_content\">" +
         EditorMarkup() +
         "</div>\n<div class=\"file_server_root_page_buttons\">"
         "<span class=\"file_server_root_page_button_spacer\"></span>"
         "<button id=\"IDS_Btn_Apply\" default=\"true\" onclick=\"OnNext\">Apply</button>"
         "<button id=\"IDS_Btn_Cancel\" onclick=\"OnBack\">Cancel</button></div>\n"
         "</body>\n</html>\n";
}

// The editor without page body and buttons. Its element ids and onclick names are the strings the
// event handlers, UpdateControls and SaveToModel use, so a rename must be made on both sides. The
// header is table row 0, and its widths of 150, 90 and 300 pixels are repeated in the cells
// AppendFolder writes. The hidden-files box has no onclick because it does not change which rows
// are shown; SaveToModel reads it when needed.
CStr EditorMarkup() {
  return CStr(
             "<div class=\"file_server_root_editor\">"
             "<div class=\"file_server_root_header_row\">"
             "<span class=\"file_server_root_header\" id=\"IDS_RemoteFileAccess_Title\">"
             "Remote File Access</span>"
             "<span id=\"file_server_root_toolbar\" class=\"file_server_root_toolbar\">"
             "<span id=\"file_server_root_add_button\" class=\"file_server_root_button\" "
             "onclick=\"OnFileServerRootAddFolder\">"
             "<img src=\"const://?name=plus.svg\" width=\"24\" height=\"24\">Add</span>"
             "<span id=\"file_server_root_remove_button\" class=\"file_server_root_button\" "
             "onclick=\"OnFileServerRootRemoveFolder\" "
             "><img src=\"const://?name=minus.svg\" width=\"24\" "
             "height=\"24\">Remove</span></span></div>"
             "<div class=\"file_server_root_description\" id=\"IDS_RemoteFileAccess_Description\">"
             "Choose which folders appear at the root when this device is browsed from another "
             "device signed in to the same ZEMO account.</div>"
             "<table id=\"") +
         kTable +
         "\" class=\"file_server_root_table\" gaps=\"0\">"
         "<tr>"
         "<td class=\"file_server_root_table_header\" style=\"width:150px\" "
         "id=\"RemoteFileAccess_FolderName\">Folder Name</td>"
         "<td class=\"file_server_root_table_header\" style=\"width:90px\" "
         "id=\"ListOfSharesDlg_Column_ReadOnly\">Read-Only</td>"
         "<td class=\"file_server_root_table_header\" style=\"width:300px\" "
         "id=\"AddShareDlg_LocalFolder\">Folder path</td></tr>"
         "</table>"
         "<div class=\"file_server_root_options\"><input type=\"checkbox\" "
         "id=\"show_hidden_and_system_files\">Show Hidden and System Files</div>"
         "<div class=\"file_server_root_options\"><input type=\"checkbox\" "
         "id=\"show_non_system_drives\" onclick=\"OnShowNonSystemDrives\">Show Non-System "
         "Drives</div>"
         "<div class=\"file_server_root_options\"><input type=\"checkbox\" "
         "id=\"show_network_shares\" onclick=\"OnShowNetworkShares\">Show Network Shares</div>"
         "</div>";
}

}  // namespace

void Page::SetFolderChooser(std::function<bool(CStr&)> fn) { g_folderChooser = std::move(fn); }
void Page::SetRenamePrompt(std::function<bool(const CStr&, const std::vector<CStr>&, CStr&)> fn) {
  g_renamePrompt = std::move(fn);
}

Page::CRemoteFileAccessPage(QzZemoAccountSetupDlg* pWizard)
    : CBaseHTMLWizardPage(pWizard, QzZemoAccountSetupDlg::kRemoteFileAccessPage,
                          PageMarkup().GetRawString()) {}

Page::~CRemoteFileAccessPage() = default;

// The cast holds because the constructor accepts only a QzZemoAccountSetupDlg and hands that same
// object to the base class.
QzZemoAccountSetupDlg* Page::Wizard() const {
  return static_cast<QzZemoAccountSetupDlg*>(GetWizard());
}

CStr Page::GetHTML() const { return PageMarkup(); }
CStr Page::GetEditorHTML() const { return EditorMarkup(); }

// Covers the editor's own classes, so together with GetEditorHTML it gives the editor without this
// page's body and buttons.
CStr Page::GetEditorCSS() {
  return ".file_server_root_editor { width: flexy; height: flexy; gaps: 9px; }\n"
         ".file_server_root_header_row { width: flexy; vertical-align: bottom; }\n"
         ".file_server_root_header { width: flexy; padding-bottom: 9px; font-size: 24px; }\n"
         ".file_server_root_description { width: flexy; color: #1a1a1a; }\n"
         ".file_server_root_toolbar { vertical-align: middle; gaps: 12px; }\n"
         ".file_server_root_button { min-width: 125px; min-height: 40px; padding: 8px; gaps: 12px; "
         "vertical-align: middle; }\n"
         ".file_server_root_table { width: flexy; gaps: 0px; }\n"
         ".file_server_root_options { width: flexy; vertical-align: middle; }\n"
         ".file_server_root_table_header { min-height: 36px; padding: 6px; vertical-align: middle; "
         "color: #1a1a1a; background-color: #e3ebec; }\n"
         ".file_server_root_table_item { min-height: 36px; padding: 6px; gaps: 9px; "
         "vertical-align: middle; }\n"
         ".file_server_root_table_item_hover { background-color: #e4ecee; }\n"
         ".file_server_root_list_selection { background-color: #d1e0e2; }\n"
         "@media (prefers-color-scheme: dark) {\n"
         ".file_server_root_description { color: rgb(200,200,200); }\n"
         ".file_server_root_table_header { color: rgb(200,200,200); background-color: "
         "rgb(43,43,43); }\n"
         ".file_server_root_table_item { color: rgb(200,200,200); }\n"
         ".file_server_root_list_selection { background-color: rgb(85,85,85); }\n}\n";
}

void Page::ShowError(const CStr& sText, unsigned nStyle) {
  QzFsMsgBox(GetWizard()->GetHandle(), sText, static_cast<int>(nStyle));
}

// --- events

void Page::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  // Wizard-level events are handled here and everything else goes on to HandleEditorHtmlEvent. A
  // branch that consumes the event sets bPassOn to false; an event that no branch knows leaves it
  // as the caller set it.
  QzZemoAccountSetupDlg* pWiz = Wizard();
  // Stays 0, which matches no branch below, unless this is OnCmd with an event object. The context
  // menu relies on this when it calls in with a null event.
  const int nCmd = sId == "OnCmd" && pEvent != nullptr ? pEvent->m_nCommandId : 0;
  if (sId == "OnLoad") {
    bPassOn = false;
    // Must be set before loading: PopulateFolderList returns at once on an unbound page, and
    // SaveToModel refuses to read one.
    m_bBound = true;
    LoadFromModel(pWiz->m_model);
    return;
  }
  if (sId == "OnBack") {
    bPassOn = false;
    // Marks the close as confirmed before ending the dialog, so that a cancel command arriving
    // afterwards does not reach ConfirmCancel in the branch below. Result 2 is the wizard's
    // cancelled result.
    pWiz->m_bCloseConfirmed = true;
    pWiz->EndDialog(2);
    return;
  }
  // Command 1 takes the same way as the Apply button.
  if (sId == "OnNext" || nCmd == 1) {
    bPassOn = false;
    TavTermErr err = TavTErr_None;
    CStr sErr;
    if (!SaveToModel(pWiz->m_model, err, sErr)) {
      ShowError(sErr, 16);
      return;
    }
    // The mapping built here is thrown away; the conversion runs only for its checks (no folder,
    // empty or duplicate names, overlapping folders). On failure the page stays open, and the
    // wizard's model already holds the choices just saved.
    QzServAccountHomeMap scratch;
    if (!pWiz->m_model.ConvertToHomeMapping(scratch, err, sErr)) {
      ShowError(sErr, 48);
      return;
    }
    pWiz->PostShowPage(QzConnectSetupDlg::kFinishedPage);
    return;
  }
  // Once the close is confirmed, command 2 is not asked about again: it falls through, matches
  // nothing in the editor and is passed on.
  if (nCmd == 2 && !pWiz->m_bCloseConfirmed) {
    bPassOn = false;
    pWiz->ConfirmCancel();
    return;
  }
  HandleEditorHtmlEvent(sId, pEvent, bPassOn);
}

// Events of the editor itself, from its buttons, check boxes and rows and from the context menu.
// The folder actions carry no row id; they work on the row in m_sSelected.
void Page::HandleEditorHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  static const char kRowEvent[] = "OnFileServerRootRow:";
  if (sId == "OnFileServerRootAddFolder") {
    bPassOn = false;
    AddFolder();
  } else if (sId == "OnFileServerRootRemoveFolder") {
    bPassOn = false;
    RemoveSelectedFolder();
  } else if (sId == "OnFileServerRootFolderContextMenu") {
    bPassOn = false;
    ShowSelectedFolderContextMenu(pEvent != nullptr ? TavPoint(pEvent->m_nX, pEvent->m_nY)
                                                    : TavPoint(0, 0));
  } else if (sId == "OnFileServerRootToggleReadOnly") {
    bPassOn = false;
    ToggleSelectedFolderReadOnly();
  } else if (sId == "OnFileServerRootRenameFolder") {
    bPassOn = false;
    RenameSelectedFolder();
  } else if (sId == "OnShowNonSystemDrives" || sId == "OnShowNetworkShares") {
    bPassOn = false;
    TavTermErr err = TavTErr_None;
    CStr sErr;
    // A refresh removes old automatic rows only after the new listing has succeeded, so on failure
    // the table is unchanged. The box just clicked is cleared and the error shown.
    if (!RefreshAutomaticFolderRows(err, sErr)) {
      SetCheckBoxCheck(
          sId == "OnShowNonSystemDrives" ? "show_non_system_drives" : "show_network_shares", false);
      ShowError(sErr, 16);
    }
    UpdateControls();
  } else if (sId.GetLength() > static_cast<int>(sizeof kRowEvent) - 1 &&
             sId.Left(sizeof kRowEvent - 1) == kRowEvent) {
    // A row's own click: selection; a right click also opens its menu.
    bPassOn = false;
    // Cuts off the 20-character prefix: "OnFileServerRootRow:file_server_root_row_3" gives
    // "file_server_root_row_3". The length test above asks for more than 20 characters, so the id
    // is not empty. The row must be selected before the menu opens, since the menu reads the
    // selection.
    SelectRow(sId.Mid(sizeof kRowEvent - 1));
    UpdateControls();
    if (pEvent != nullptr && pEvent->m_nMouseButton == 2)
      ShowSelectedFolderContextMenu(TavPoint(pEvent->m_nX, pEvent->m_nY));
  }
}

// --- the model and the rows

void Page::LoadFromModel(const Model& model) {
  // A freshly loaded model counts as unmodified; only later edits of the folder rows set the flag.
  m_bModified = false;
  // The boxes must be set before the rows are filled, because the refresh of automatic rows reads
  // the drive and share boxes from the page, not from the model.
  SetCheckBoxCheck("show_hidden_and_system_files", model.m_bShowHiddenAndSystemFiles);
  SetCheckBoxCheck("show_non_system_drives", model.m_bShowNonSystemDrives);
  SetCheckBoxCheck("show_network_shares", model.m_bShowNetworkShares);
  PopulateFolderList(model);
}

// Rebuilds the table: the model's folders become the user's own rows, then the automatic rows are
// found and put after them. If that discovery fails, the error is shown and the user's rows stay.
void Page::PopulateFolderList(const Model& model) {
  if (!Bound()) return;
  while (!m_rows.empty()) RemoveRow(m_rows.back().m_sId);
  m_mapReadOnly.RemoveAll();
  m_mapAutomatic.RemoveAll();
  for (size_t i = 0; i < model.m_aFolders.GetCount(); ++i) AppendFolder(model.m_aFolders[i], false);
  TavTermErr err = TavTErr_None;
  CStr sErr;
  if (!RefreshAutomaticFolderRows(err, sErr)) ShowError(sErr, 16);
  UpdateControls();
}

// Adds one table row and its record, and returns the new row's id, or an empty string when the
// table refuses the row. Automatic rows differ only by their entry in m_mapAutomatic.
CStr Page::AppendFolder(const Folder& folder, bool bAutomatic) {
  // The counter goes up for each row and is not reset when the list is rebuilt, so a new row does
  // not inherit the id of a removed one.
  const CStr sId = CStr("file_server_root_row_") + CStr(std::to_string(m_nNextRow++).c_str());
  const CStr sEvent = "OnFileServerRootRow:" + sId;
  CStr sRow;
  // Each cell has its own id (row id plus "_name", "_access" or "_path") for later text and colour
  // changes, and the same click event. Name and path are escaped because they may hold characters
  // such as "&" or "<".
  sRow.Format(
      "<tr id=\"%s\">"
      "<td class=\"file_server_root_table_item\" style=\"width:150px\" id=\"%s_name\" "
      "onclick=\"%s\">%s</td>"
      "<td class=\"file_server_root_table_item\" style=\"width:90px\" id=\"%s_access\" "
      "onclick=\"%s\">%s</td>"
      "<td class=\"file_server_root_table_item\" style=\"width:300px\" id=\"%s_path\" "
      "onclick=\"%s\">%s</td></tr>",
      sId.GetRawString(), sId.GetRawString(), sEvent.GetRawString(),
      Esc(folder.m_sName).GetRawString(), sId.GetRawString(), sEvent.GetRawString(),
      folder.m_bReadOnly ? "Yes" : "No", sId.GetRawString(), sEvent.GetRawString(),
      Esc(TavConvertToExtPathA(folder.m_sPath)).GetRawString());
  // Table row 0 is the header, so m_rows[i] sits at table row i + 1. Nothing is recorded before
  // the insertion succeeds, which keeps the two lists in step. The record holds the path as given,
  // not the converted form on display, because that is what gets saved.
  if (InsertRow(kTable, static_cast<int>(m_rows.size()) + 1, sRow) < 0) return CStr();
  m_rows.push_back({sId, folder.m_sName, folder.m_sPath});
  m_mapReadOnly.SetAt(sId, folder.m_bReadOnly);
  if (bAutomatic) m_mapAutomatic.SetAt(sId, true);
  return sId;
}

void Page::RemoveRow(const CStr& sRowId) {
  for (size_t i = 0; i < m_rows.size(); ++i) {
    if (m_rows[i].m_sId != sRowId) continue;
    // The same shift by one for the header row; the record must go together with the table row or
    // later indexes point at the wrong folder.
    DeleteRow(kTable, static_cast<int>(i) + 1);
    m_rows.erase(m_rows.begin() + static_cast<long>(i));
    break;
  }
  m_mapReadOnly.RemoveKey(sRowId);
  m_mapAutomatic.RemoveKey(sRowId);
  if (m_sSelected == sRowId) m_sSelected.Empty();
}

void Page::SelectRow(const CStr& sRowId) {
  auto paint = [this](const CStr& sRow, const char* pszColour) {
    for (const char* pszCell : {"_name", "_access", "_path"})
      SetHtmlProperty(sRow + pszCell, "background-color", pszColour);
  };
  if (!m_sSelected.IsEmpty()) paint(m_sSelected, "#ffffff");
  m_sSelected.Empty();
  // The id is accepted only if such a row exists; an unknown id leaves nothing selected.
  for (const Row& r : m_rows)
    if (r.m_sId == sRowId) m_sSelected = sRowId;
  if (!m_sSelected.IsEmpty()) paint(m_sSelected, "#d1e0e2");
  UpdateControls();
}

// Reads the page into the model. Folders and flags are gathered into locals first, so a failure
// leaves the model as it was. Names are trimmed here but not checked; empty names, duplicates and
// overlaps are left to ConvertToHomeMapping.
bool Page::SaveToModel(Model& model, TavTermErr& err, CStr& sErr) {
  if (!Bound()) {
    err = TavTErr_Failure;
    sErr = "Cannot collect Home Folders model: the folder list is not initialized";
    return false;
  }
  TAV::CTavArray<Folder> folders;
  for (const Row& r : m_rows) {
    // Automatic rows follow from the two check boxes and are found anew each time, so they are not
    // stored as the user's choice.
    if (IsAutomaticFolderRow(r.m_sId)) continue;
    Folder f;
    f.m_sName = Trimmed(r.m_sName);
    f.m_sPath = r.m_sPath;
    if (!GetFolderReadOnly(r.m_sId, f.m_bReadOnly)) {
      err = TavTErr_Failure;
      sErr = "Cannot find the access mode for File Server Root folder: " + f.m_sName;
      return false;
    }
    folders.Add(f);
  }
  const bool bHidden = GetCheckBoxCheck("show_hidden_and_system_files");
  const bool bDrives = GetCheckBoxCheck("show_non_system_drives");
  const bool bShares = GetCheckBoxCheck("show_network_shares");
  // The source must be worked out before Clear, which resets it and the flags compared here. A
  // changed box or an edited row makes it kSourceUser; otherwise the old source stays, so a
  // default model applied untouched remains a default.
  int32_t nSource = model.m_nSource;
  if (bHidden != model.m_bShowHiddenAndSystemFiles || bDrives != model.m_bShowNonSystemDrives ||
      bShares != model.m_bShowNetworkShares || m_bModified)
    nSource = Model::kSourceUser;
  model.Clear();
  model.m_nSource = nSource;
  model.m_aFolders.Copy(folders);
  model.m_bShowHiddenAndSystemFiles = bHidden;
  model.m_bShowNonSystemDrives = bDrives;
  model.m_bShowNetworkShares = bShares;
  return true;
}

// Replaces the automatic rows according to the page's current boxes. It goes through a scratch
// model, so the wizard's model does not change until the user applies.
bool Page::RefreshAutomaticFolderRows(TavTermErr& err, CStr& sErr) {
  Model scratch;
  if (!SaveToModel(scratch, err, sErr)) {
    sErr = "Cannot collect folders for automatic discovery: " + sErr;
    return false;
  }
  TAV::CTavArray<Folder> available;
  if (!scratch.GetAvailableFolders(Wizard()->m_sSysDomainUser, available, err, sErr)) {
    sErr = "Cannot display automatically available folders: " + sErr;
    return false;
  }
  // The ids are collected first because RemoveRow erases from m_rows, which must not happen while
  // that vector is being walked.
  std::vector<CStr> automatic;
  for (const Row& r : m_rows)
    if (IsAutomaticFolderRow(r.m_sId)) automatic.push_back(r.m_sId);
  for (const CStr& s : automatic) RemoveRow(s);
  // GetAvailableFolders returns the given folders first and its finds after them. With 2 user
  // folders and 3 finds, entries 2 to 4 become automatic rows.
  for (size_t i = scratch.m_aFolders.GetCount(); i < available.GetCount(); ++i)
    AppendFolder(available[i], true);
  return true;
}

void Page::UpdateControls() {
  if (!Bound()) return;
  // Only a selected row of the user's own can be removed; an automatic one goes away through its
  // check box.
  SetEnabled("file_server_root_remove_button",
             !m_rows.empty() && !m_sSelected.IsEmpty() && !IsAutomaticFolderRow(m_sSelected));
  // Rows come and go after the window took its size.
  if (m_rows.size() != m_nFittedRows) {
    // Remembers the row count the window was last fitted to, so that a mere change of selection
    // does not resize it.
    m_nFittedRows = m_rows.size();
    ResizeWizard();
  }
}

bool Page::GetSelectedFolderRowId(CStr& sRowId) const {
  if (m_sSelected.IsEmpty()) return false;
  sRowId = m_sSelected;
  return true;
}

// A row missing from the map counts as the user's own, since AppendFolder enters only automatic
// rows.
bool Page::IsAutomaticFolderRow(const CStr& sRowId) const {
  bool b = false;
  return m_mapAutomatic.Lookup(sRowId, b) && b;
}

// False means the row has no access record; bReadOnly is then not to be used.
bool Page::GetFolderReadOnly(const CStr& sRowId, bool& bReadOnly) const {
  return m_mapReadOnly.Lookup(sRowId, bReadOnly);
}

// Changes the record and the visible cell together, as SaveToModel reads the record and not the
// cell.
void Page::UpdateFolderReadOnly(const CStr& sRowId, bool bReadOnly) {
  m_mapReadOnly.SetAt(sRowId, bReadOnly);
  SetText(sRowId + "_access", bReadOnly ? "Yes" : "No");
}

// Makes a root name from the folder's last path component. "/srv/Photos/" gives "Photos"; if that
// name is taken in any case of letters, "Photos (2)" is tried, then "Photos (3)". The path "/" has
// no component to use and becomes "Root".
CStr Page::MakeUniqueFolderName(const CStr& sPath) const {
  CStr s = sPath;
  if (s.GetLength() > 2) TavNormalizeDirSepsA(s);
  if (s != "/") QzRemoveTailSlash(s);
  CStr sBase = QzGetFileNameOfIntFilePathA(s);
  if (sBase.IsEmpty() || s == "/") sBase = "Root";
  // Looks at automatic rows too, so a new folder does not get the name of a drive or share on
  // display.
  auto taken = [&](const CStr& sName) {
    for (const Row& r : m_rows)
      if (SameNoCase(r.m_sName, sName)) return true;
    return false;
  };
  CStr sName = sBase;
  for (int n = 2; taken(sName); ++n) sName.Format("%s (%d)", sBase.GetRawString(), n);
  return sName;
}

// Lets the user choose a folder and adds it as a read-and-changeable entry of the list, or selects
// the row that already has this path. A cancelled choice changes nothing.
void Page::AddFolder() {
  if (!Bound()) return;
  CStr sPath;
  if (g_folderChooser) {
    if (!g_folderChooser(sPath)) return;
  } else {
    TAV::CStringT<char16_t> sChosen;
    if (!TavFolderOpenDialog(GetWizard()->GetHandle(), u"Select a folder", 0,
                             TAV::CStringT<char16_t>(), sChosen))
      return;
    sPath = QzPathUnicodeToUtf8(sChosen);
  }
  // "/" is kept whole; without its slash the path would be empty.
  if (sPath != "/") QzRemoveTailSlash(sPath);
  Folder f;
  f.m_sPath = sPath;
  // Both sides are compared in normalized form, so "/srv/docs/" finds an existing "/srv/docs".
  // Automatic rows take part in the search as well.
  const CStr sCmp = f.GetPathForComparision();
  for (const Row& r : m_rows) {
    Folder other;
    other.m_sPath = r.m_sPath;
    if (other.GetPathForComparision() == sCmp) {
      SelectRow(r.m_sId);
      UpdateControls();
      return;
    }
  }
  f.m_sName = MakeUniqueFolderName(sPath);
  const CStr sId = AppendFolder(f, false);
  // An empty id means the table did not take the row; then the list is not marked as modified.
  if (!sId.IsEmpty()) {
    SelectRow(sId);
    m_bModified = true;
  }
  UpdateControls();
}

void Page::RemoveSelectedFolder() {
  // A copy of the id is needed, because RemoveRow empties m_sSelected when it removes the selected
  // row.
  CStr sId;
  if (!GetSelectedFolderRowId(sId) || IsAutomaticFolderRow(sId)) return;
  RemoveRow(sId);
  m_bModified = true;
  UpdateControls();
}

void Page::ToggleSelectedFolderReadOnly() {
  CStr sId;
  bool bReadOnly = false;
  if (!GetSelectedFolderRowId(sId) || !GetFolderReadOnly(sId, bReadOnly) ||
      IsAutomaticFolderRow(sId))
    return;
  UpdateFolderReadOnly(sId, !bReadOnly);
  m_bModified = true;
  UpdateControls();
}

// Renames the entry at the served root only; the folder on disk and its path are not touched.
void Page::RenameSelectedFolder() {
  CStr sId;
  if (!GetSelectedFolderRowId(sId) || IsAutomaticFolderRow(sId)) return;
  Row* pRow = nullptr;
  // The names of the other rows, automatic ones included. The row's own name is left out so that
  // it does not clash with itself.
  std::vector<CStr> taken;
  for (Row& r : m_rows) {
    if (r.m_sId == sId)
      pRow = &r;
    else
      taken.push_back(r.m_sName);
  }
  if (pRow == nullptr) return;
  CStr sNew;
  if (g_renamePrompt) {
    if (!g_renamePrompt(pRow->m_sName, taken, sNew)) return;
  } else {
    // The dialog gets the taken names in lower case, in line with the caseless rule for names.
    CTavSet<CStr> set;
    for (const CStr& s : taken) {
      CStr sLower = s;
      sLower.MakeLower();
      set.SetAt(sLower);
    }
    CItemNameDialog dlg("rename", u"Rename", QzPathUtf8ToUnicode(pRow->m_sName), set,
                        u"Enter new name", u"OK");
    TavTermErr err = TavTErr_None;
    CStr sErr;
    if (!dlg.Load(err, sErr) || dlg.DoModal(GetWizard()->GetHandle()) != 1) return;
    sNew = QzPathUnicodeToUtf8(dlg.m_sResult);
  }
  sNew = Trimmed(sNew);
  // An unchanged name does not mark the list as modified, so confirming the old name keeps the
  // model's source.
  if (sNew != pRow->m_sName) {
    pRow->m_sName = sNew;
    SetText(sId + "_name", sNew);
    m_bModified = true;
  }
  UpdateControls();
}

// Opens the menu for the selected row; automatic rows have none, as they can be neither renamed,
// removed nor switched to another access mode.
void Page::ShowSelectedFolderContextMenu(const TavPoint& point) {
  CStr sId;
  bool bReadOnly = false;
  if (!Bound() || !GetSelectedFolderRowId(sId) || IsAutomaticFolderRow(sId) ||
      !GetFolderReadOnly(sId, bReadOnly))
    return;
  CStr sIcons;
  ZemoDashboard_GetCommonIcons(sIcons);
  CStr sMenu;
  sMenu.Format(
      "<html><head>%s</head><body iconsize=%d>"
      "<p onclick=\"OnFileServerRootToggleReadOnly\" value=\"%d\">Read Only</p><hr/>"
      "<p onclick=\"OnFileServerRootRenameFolder\" img=\"const://?name=rename.svg\">Rename</p>"
      "<p onclick=\"OnFileServerRootRemoveFolder\" img=\"const://?name=delete.svg\">Remove</p>"
      "</body></html>",
      sIcons.GetRawString(), 16, bReadOnly ? 1 : 0);
  CTavUIHtmlMenu menu;
  TavTermErr err = TavTErr_None;
  CStr sErr;
  if (!menu.LoadFromHtml(sMenu, err, sErr)) {
    ShowError("Cannot show File Server Root folder menu: " + sErr, 16);
    return;
  }
  menu.ShowAt(point, GetWizard()->GetHandle(), this);
  const CStr sChosen = menu.GetResultEventId();
  if (!sChosen.IsEmpty()) {
    // The chosen item's id takes the same way as a click on the page. The three ids lead to
    // toggling, renaming and removing, none of which needs an event object, so null is enough;
    // bPassOn has no further use here.
    bool bPassOn = true;
    HandleHtmlEvent(sChosen, nullptr, bPassOn);
  }
}
