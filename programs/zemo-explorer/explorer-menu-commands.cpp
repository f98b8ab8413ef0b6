// explorer-menu-commands.cpp: the explorer's main menu and its commands.
#include "programs/zemo-explorer/explorer-menu-commands.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <map>

#include "accountui/account-tree-actions.h"
#include "accountui/account-tree-utils.h"
#include "accountui/account-tree.h"
#include "accountui/explorer-op-dialog.h"
#include "filesys/qz-async-task.h"
#include "portable/core/tav-string-util.h"
#include "portable/streams/tav-localize.h"
#include "programs/zemo-explorer/explorer-shell.h"
#include "programs/zemo-explorer/explorer-tables-main-frame.h"
#include "ui/forms/tav-forms-builder.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

// The explorer's English texts of the ids it uses.
const std::map<unsigned, const char16_t*>& EnglishTexts() {
  // The map is built on first use and not changed afterwards, so the reference stays good for the
  // whole run. Texts with %s are stored raw; for menu items localizeMenuItem puts the name in.
  static const std::map<unsigned, const char16_t*> texts = {
      {371, u"Zemo Explorer"},
      {372, u"Program Options..."},
      {373, u"Set Up Account..."},
      {376, u"Manage Account..."},
      {377, u"About"},
      {378, u"Contact Support"},
      {379, u"Exit"},
      {391, u"Window"},
      {392, u"Zoom"},
      {393, u"Minimize"},
      {395, u"File"},
      {396, u"Edit"},
      {399, u"Select All"},
      {403, u"About %s"},
      {405, u"Hide %s"},
      {406, u"Hide Others"},
      {408, u"Quit %s"},
      {415, u"View"},
      {8302, u"Cut"},
      {8303, u"Copy"},
      {8305, u"Paste"},
      {8307, u"New Folder"},
      {8308, u"Rename"},
      {8309, u"Delete"},
      {8318, u"Download"},
      {8319, u"Upload"},
      {8320, u"Move"},
      {8323, u"Refresh"},
      {8336, u"Get Info"},
      {8349, u"Open"},
      {8350, u"Help"},
      {8352, u"Go"},
      {8353, u"About Zemo Explorer"},
      {8927, u"One pane"},
      {8928, u"Two panes"},
      {8936, u"to the folder"},
      {8938, u"Operations in progress"},
      {8939, u"Stop the operations in progress and close?"},
      {8947, u"and %d more item(s)"},
  };
  return texts;
}

// The main menu resource: menus by tag, their items with tag, action
// selector, title and shortcut. A tag of 0 is a separator.
struct CItemDef {
  int nTag;
  const char* pszAction;
  // English title the item starts with; setLocalizedMenuTitles may replace it later.
  const char16_t* pszTitle;
  // Null means no shortcut. The text goes through QKeySequence, so it has to be in Qt's notation,
  // such as "Ctrl+Shift+N".
  const char* pszKey;
};
struct CMenuDef {
  int nTag;
  const char16_t* pszTitle;
  std::vector<CItemDef> items;
};
const std::vector<CMenuDef>& MainMenuResource() {
  // A selector here must match a command's menuAction letter for letter, or be one of those
  // IsWindowAction knows. An item whose selector matches neither is shown but gets disabled by
  // validateUserInterfaceItem. Tags must differ from each other, as ItemWithTag returns the first
  // match.
  static const std::vector<CMenuDef> menus = {
      {112,
       u"Zemo Explorer",
       {{152, "showAboutModeless:", u"About Zemo Explorer", nullptr},
        {0, nullptr, nullptr, nullptr},
        {155, "terminate:", u"Quit Zemo Explorer", "Ctrl+Q"}}},
      {212,
       u"File",
       {{213, "onNewFolder:", u"New Folder", "Ctrl+Shift+N"},
        {214, "onOpen:", u"Open", "Ctrl+O"},
        {215, "onGetInfo:", u"Get Info", "Ctrl+I"},
        {216, "onRename:", u"Rename", "F2"},
        {217, "onDelete:", u"Delete", "Del"},
        {0, nullptr, nullptr, nullptr},
        {218, "onDownload:", u"Download", nullptr},
        {219, "onUpload:", u"Upload", nullptr}}},
      {312,
       u"Edit",
       {{354, "cut:", u"Cut", nullptr},
        {313, "copy:", u"Copy", "Ctrl+C"},
        {314, "paste:", u"Paste", "Ctrl+V"},
        {356, "selectAll:", u"Select All", nullptr}}},
      {412, u"View", {{413, "onRefreshFolder:", u"Refresh", "F5"}}},
      {612,
       u"Window",
       {{652, "performMiniaturize:", u"Minimize", nullptr},
        {653, "performZoom:", u"Zoom", nullptr}}},
      {712, u"Help", {{713, "showHelp:", u"Zemo Explorer Help", nullptr}}},
  };
  return menus;
}

// Main menu item tag: localized text id.
const std::map<int, unsigned>& MenuTitleIds() {
  // Consulted for menus, and for items that have no registered command; a command's own
  // localizedStringId goes first. A tag missing here, such as 112 or 713, keeps the title from the
  // menu resource.
  static const std::map<int, unsigned> ids = {
      {152, 403}, {153, 405}, {154, 406},  {155, 408}, {212, 395}, {312, 396}, {354, 8302},
      {356, 399}, {412, 415}, {512, 8352}, {612, 391}, {652, 393}, {653, 392}, {712, 8350}};
  return ids;
}

// Shared by all items taken from the settings menu, so the selector alone can't tell them apart;
// their tag does. It also exempts them from localizing and from the validity check.
const char kDynamicAction[] = "onAppMenuDynamicItemSelected:";
const char kExplorerName[] = "Zemo Explorer";

QString Q(const CStrW& s) { return QString::fromUtf16(s.GetRawString(), s.GetLength()); }

// Case-sensitive. A string shorter than the prefix doesn't match, because strncmp stops at its
// terminator.
bool Starts(const CStr& s, const char* psz) {
  return strncmp(s.GetRawString(), psz, strlen(psz)) == 0;
}

// An action without the property gives 0, the same value the resource uses for separators;
// ActionOf gives an empty string in that case.
int TagOf(const QAction* p) { return p->property("tag").toInt(); }
std::string ActionOf(const QAction* p) { return p->property("selector").toString().toStdString(); }

// Items the window serves itself: always enabled.
bool IsWindowAction(const std::string& s) {
  return s == "terminate:" || s == "performMiniaturize:" || s == "performZoom:";
}

// --- Download and upload: a copy between the tree's file system and a
// local folder, with the progress window.

void StartCopy(CAccountTree* pTree, const QzFolderConnOptsFileList& src, const QzFolderCoords& dst,
               const CStr& sDstDir, int32_t nOp, const CStrW& sTitle) {
  // The dialog has to exist before InsertTask, which takes it along with the new task, returns the
  // task's id and fills spTask. StartTaskWithDialog then needs that filled spTask, so the three
  // steps can't be reordered. Neither the dialog nor the task is freed here.
  auto* pDlg =
      new CExplorerOpDialog(nOp == CAccountTreeTask::enOpDownload ? "download" : "upload", sTitle);
  CAccountTreeModel::TaskPtr spTask;
  pTree->m_nLastTaskId =
      pTree->GetModel()->InsertTask(new CCopyMoveTask(src, dst, sDstDir), pDlg, nOp, spTask);
  pTree->StartTaskWithDialog(true, spTask, pDlg);
}

// Returns true once the copy task has been handed to the tree, which says nothing about how the
// copy ends. False means nothing was selected, the tree has no file system, or no folder was
// chosen.
bool Download(CAccountTree* pTree) {
  std::vector<CStr> paths;
  pTree->ComputeEffectiveSelection(paths);
  // Tested before the chooser opens, so the user isn't asked for a folder when there is nothing to
  // copy.
  if (paths.empty() || pTree->GetFileSys() == nullptr) return false;
  CStr sFolder;
  if (!CAccountTreeUtils::ChooseDownloadFolder(0, ExplorerText(8318), CStr(), sFolder))
    return false;
  QzFolderConnOptsFileList src;
  src.m_fc = pTree->GetCoords();
  for (const CStr& s : paths) src.items.AddTail(s);
  QzFolderCoords dst;
  dst.conn.m_sUrlA = "file://" + sFolder;
  dst.sAcctKeyA = "file://@";
  StartCopy(pTree, src, dst, "/", CAccountTreeTask::enOpDownload, ExplorerText(8318));
  return true;
}

// Mirror of Download: the local file's folder is the source root and sDstDir is a path in the
// tree's own file system. One file is taken per call.
bool Upload(CAccountTree* pTree, const CStr& sDstDir) {
  if (pTree->GetFileSys() == nullptr) return false;
  CStr sStart;
  CStrW sFile;
  if (!CAccountTreeUtils::ChooseLocalFile(0, true, false, nullptr, sStart, sFile)) return false;
  const CStr sPath = GfUnicodeToUtf8(sFile);
  const int n = sPath.ReverseFind('/');
  // Refuses a path without a slash and one that ends in a slash, since neither leaves a file name:
  // for "/home/u/", n is 7 and the length is 8.
  if (n < 0 || n + 1 >= sPath.GetLength()) return false;
  QzFolderConnOptsFileList src;
  // Splits the path at the last slash. "/home/u/a.txt" has n = 7, which gives the root "/home/u"
  // and the item "/a.txt", the item keeping its slash. For "/a.txt" n is 0 and Left(0) would be
  // empty, so the root is written as "/".
  src.m_fc.conn.m_sUrlA = "file://" + (n == 0 ? CStr("/") : sPath.Left(n));
  src.m_fc.sAcctKeyA = "file://@";
  src.items.AddTail(sPath.Mid(n));
  StartCopy(pTree, src, pTree->GetCoords(), sDstDir, CAccountTreeTask::enOpUpload,
            ExplorerText(8319));
  return true;
}

// --- The ten account-tree commands

using Kinds = CAccountTreeModel::EnItemType;

// With a file focused, canCreateFolder asks about the folder the tree shows, so the command works
// next to a file as well as on a folder.
class NewFolderCommand : public AccountTreeCmdBase {
 public:
  NewFolderCommand() : AccountTreeCmdBase("onNewFolder:", 8307) {}
  bool isValidInTreeContext(AccountTreeProps& p) override {
    const int32_t k = p.itemType();
    if (k == Kinds::enItemFolder || k == Kinds::enItemFile) return p.canCreateFolder();
    return (k == Kinds::enItemRootFolder || k == Kinds::enItemServer) && p.isFilled() &&
           p.canCreateFolder();
  }
  void executeWithTreeContext(AccountTreeProps& p) override {
    p.accountTree()->OnActionNewFolder();
  }
};

class OpenCommand : public AccountTreeCmdBase {
 public:
  OpenCommand() : AccountTreeCmdBase("onOpen:", 8349) {}
  bool isValidInTreeContext(AccountTreeProps& p) override {
    return p.itemType() == Kinds::enItemFile;
  }
  void executeWithTreeContext(AccountTreeProps& p) override { p.accountTree()->OnActionOpen(); }
};

// A root folder qualifies only while the tree has a nonzero checkbox mode; the other three kinds
// need no further test.
class GetInfoCommand : public AccountTreeCmdBase {
 public:
  GetInfoCommand() : AccountTreeCmdBase("onGetInfo:", 8336) {}
  bool isValidInTreeContext(AccountTreeProps& p) override {
    const int32_t k = p.itemType();
    if (k == Kinds::enItemServer || k == Kinds::enItemFolder || k == Kinds::enItemFile) return true;
    return k == Kinds::enItemRootFolder && p.checkboxMode() != 0;
  }
  void executeWithTreeContext(AccountTreeProps& p) override {
    std::vector<CStr> paths;
    p.accountTree()->ComputeEffectiveSelection(paths);
    p.accountTree()->OnActionDetails();
  }
};

// Files and folders depend on canMove, while accounts and root folders are judged by their URL.
class RenameCommand : public AccountTreeCmdBase {
 public:
  RenameCommand() : AccountTreeCmdBase("onRename:", 8308) {}
  bool isValidInTreeContext(AccountTreeProps& p) override {
    const int32_t k = p.itemType();
    if (k == Kinds::enItemFile) return p.canMove();
    if (k == Kinds::enItemFolder) return !p.isDisk() && p.canMove();
    if ((k == Kinds::enItemRootFolder && !p.singleFolderMode()) || k == Kinds::enItemAccount) {
      const CStr sUrl = p.url();
      // Items under these two schemes can't be renamed at this level, whatever the account. The
      // three schemes below are refused only for a primary account.
      if (Starts(sUrl, "file://") || Starts(sUrl, "mtp://")) return false;
      if (p.isPrimaryAccount() &&
          (Starts(sUrl, "smb://") || Starts(sUrl, "wd://") || Starts(sUrl, "afp://")))
        return false;
      return true;
    }
    return false;
  }
  void executeWithTreeContext(AccountTreeProps& p) override {
    std::vector<CStr> paths;
    p.accountTree()->ComputeEffectiveSelection(paths);
    p.accountTree()->OnActionRename();
  }
};

class DeleteCommand : public AccountTreeCmdBase {
 public:
  DeleteCommand() : AccountTreeCmdBase("onDelete:", 8309) {}
  bool isValidInTreeContext(AccountTreeProps& p) override {
    const int32_t k = p.itemType();
    if (k == Kinds::enItemAccount || k == Kinds::enItemFile) return true;
    // In single-folder mode the root is the one folder on show, so it isn't offered for deletion.
    if (k == Kinds::enItemRootFolder) return !p.singleFolderMode();
    return k == Kinds::enItemFolder && !p.isDisk();
  }
  void executeWithTreeContext(AccountTreeProps& p) override {
    std::vector<CStr> paths;
    p.accountTree()->ComputeEffectiveSelection(paths);
    p.accountTree()->OnActionDelete();
  }
};

class RefreshCommand : public AccountTreeCmdBase {
 public:
  RefreshCommand() : AccountTreeCmdBase("onRefreshFolder:", 8323) {}
  bool isValidInTreeContext(AccountTreeProps& p) override {
    const int32_t k = p.itemType();
    // Kinds 1, 2 and 3 are refused even in a filled tree. With nothing focused the kind is 0 and
    // passes the first three tests, but isFilled then says no.
    return k != 1 && k != 2 && k != 3 && p.isFilled();
  }
  void executeWithTreeContext(AccountTreeProps& p) override { p.accountTree()->OnActionRefresh(); }
};

class CopyCommand : public AccountTreeCmdBase {
 public:
  CopyCommand() : AccountTreeCmdBase("copy:", 8303) {}
  bool isValidInTreeContext(AccountTreeProps& p) override {
    const int32_t k = p.itemType();
    // Kind 3 is accepted before the disk test, so isDisk has no say over it.
    if (k == 3) return true;
    return !p.isDisk() && (k == Kinds::enItemFolder || k == Kinds::enItemFile);
  }
  void executeWithTreeContext(AccountTreeProps& p) override {
    std::vector<CStr> paths;
    p.accountTree()->ComputeEffectiveSelection(paths);
    p.accountTree()->OnActionClipboardCopy();
  }
};

class PasteCommand : public AccountTreeCmdBase {
 public:
  PasteCommand() : AccountTreeCmdBase("paste:", 8305) {}
  bool isValidInTreeContext(AccountTreeProps& p) override {
    // The clipboard is asked last, so it is only looked at when the focused place can take files.
    return p.canUpload() && p.canCreateFolder() && CAccountTreeUtils::HaveFileSysItemsOnClipboard();
  }
  void executeWithTreeContext(AccountTreeProps& p) override {
    p.accountTree()->OnActionClipboardPaste();
  }
};

// Browse-dialog mode turns both Download and Upload off. The result of Download is dropped, so a
// cancelled folder choice passes silently.
class DownloadCommand : public AccountTreeCmdBase {
 public:
  DownloadCommand() : AccountTreeCmdBase("onDownload:", 8318) {}
  bool isValidInTreeContext(AccountTreeProps& p) override {
    const int32_t k = p.itemType();
    return !p.browseDialogMode() && !p.isDisk() &&
           (k == Kinds::enItemFolder || k == Kinds::enItemFile);
  }
  void executeWithTreeContext(AccountTreeProps& p) override { Download(p.accountTree()); }
};

class UploadCommand : public AccountTreeCmdBase {
 public:
  UploadCommand() : AccountTreeCmdBase("onUpload:", 8319) {}
  bool isValidInTreeContext(AccountTreeProps& p) override {
    if (p.browseDialogMode()) return false;
    const int32_t k = p.itemType();
    if (k == Kinds::enItemFolder || k == Kinds::enItemFile) return p.canUpload();
    return (k == Kinds::enItemRootFolder || k == Kinds::enItemServer) && p.isFilled() &&
           p.canUpload();
  }
  void executeWithTreeContext(AccountTreeProps& p) override {
    AccountTreeProps::CFolderIter folder;
    // Needed although isValidInTreeContext checks too: executeCommandWithAction runs a command
    // without validating it, so this can be reached with nothing focused.
    if (!p.getFolderIter(folder)) return;
    CAccountTree* pTree = p.accountTree();
    const CAccountTreeModel::CItem* pItem = pTree->GetModel()->GetItem(folder.nItem);
    // A focused file means the folder on show, where nItem is still -1 and the item's path must
    // not be used. Any other focused item is itself the target, unless the model has no such item,
    // in which case the shown folder is used again.
    Upload(pTree, folder.bShownFolder || pItem == nullptr ? pTree->GetFolder() : pItem->m_sPath);
  }
};

// The About window: a form dialog with the program's name and version.
class CExplorerAboutDialog : public CTavFormDialog {
 public:
  CExplorerAboutDialog() {
    SetWindowTitle(ExplorerText(8353).GetRawString());
    BeginGroupVert();
    AddStaticText("about-name", ExplorerText(371));
    AddStaticText("about-version", CStrW(u"Version ") + GfUtf8ToUnicode(kZmExplorerVersion));
    BeginGroupHoriz();
    AddButton(1, u"OK", u"");
  }
};

}  // namespace

// A translation that exists but is empty counts as missing and falls back to the English text.
// Callers that set titles test for an empty result, so an unknown id leaves their old title in
// place.
CStrW ExplorerText(unsigned nId) {
  CStrW s;
  if (QzTranslateIDToString(nId, s) && !s.IsEmpty()) return s;
  const auto& texts = EnglishTexts();
  const auto it = texts.find(nId);
  return it == texts.end() ? CStrW() : CStrW(it->second);
}

// --------------------------------------------------------------------------
// The contexts

std::shared_ptr<AccountTreeProps> AccountTreeProps::propsWithTree(CAccountTree* pTree) {
  // The facts are read once and not kept up to date, so a new object is made for each validation
  // or run. Without a tree, a model or a current item the defaults stay: kind 0 and no focus.
  auto sp = std::make_shared<AccountTreeProps>();
  sp->m_pTree = pTree;
  sp->m_pModel = pTree == nullptr ? nullptr : pTree->GetModel();
  if (sp->m_pModel == nullptr) return sp;
  const int nItem = pTree->GetCurrentItem();
  if (nItem >= 0 && sp->m_pModel->GetItem(nItem) != nullptr) {
    // Set only after tree and model are known to be non-null. The methods below rely on this and
    // use m_pTree and m_pModel without a test once m_bFocused is true.
    sp->m_bFocused = true;
    sp->m_nItem = nItem;
    sp->m_nItemType = sp->m_pModel->GetItemType(nItem);
    // The items of a listed folder have that folder as their parent; the
    // accounts at the root have none.
    sp->m_bHasParent = sp->m_pModel->IsFilled();
  }
  return sp;
}

bool AccountTreeProps::getFolderIter(CFolderIter& folder) const {
  // Cleared first, so a caller that reuses its variable sees no old folder when the answer is no.
  // Focused item 4 gives nItem = 4 if it is a folder, but bShownFolder = true and nItem = -1 if it
  // is a file.
  folder = CFolderIter();
  if (!m_bFocused) return false;
  if (m_nItemType == CAccountTreeModel::enItemFile) {
    if (!m_bHasParent) return false;
    folder.bShownFolder = true;
    return true;
  }
  folder.nItem = m_nItem;
  return true;
}

bool AccountTreeProps::IsWritableFolder(const CFolderIter& folder) const {
  // Without a file system there is nothing to write to. Beyond that only the kind of place counts;
  // access rights are not asked for.
  if (m_pTree == nullptr || m_pTree->GetFileSys() == nullptr) return false;
  if (folder.bShownFolder) return true;
  return m_pModel->GetItemType(folder.nItem) == CAccountTreeModel::enItemFolder;
}

bool AccountTreeProps::canCreateFolder() const {
  CFolderIter folder;
  return getFolderIter(folder) && IsWritableFolder(folder);
}

bool AccountTreeProps::canUpload() const { return canCreateFolder(); }

bool AccountTreeProps::isFilled() const {
  // The focus decides whether there is a folder to ask about, but the answer concerns the model's
  // listing as a whole, not the focused item.
  CFolderIter folder;
  return getFolderIter(folder) && m_pModel->IsFilled();
}

bool AccountTreeProps::canMove() const {
  if (!m_bFocused || m_pTree->GetFileSys() == nullptr) return false;
  return m_nItemType == CAccountTreeModel::enItemFolder ||
         m_nItemType == CAccountTreeModel::enItemFile;
}

// The panes list folders: no item is a whole disk.
bool AccountTreeProps::isDisk() const { return false; }

// The explorer's accounts are the account manager's; none is the primary
// one of a signed-in user here.
bool AccountTreeProps::isPrimaryAccount() const { return false; }

int AccountTreeProps::checkboxMode() const {
  // A missing tree counts as mode 0, which keeps Get Info off for root folders.
  return m_pTree == nullptr ? 0 : m_pTree->GetCheckboxMode();
}

// The panes never switch to one folder alone.
bool AccountTreeProps::singleFolderMode() const { return false; }

bool AccountTreeProps::browseDialogMode() const {
  return m_pTree != nullptr && m_pTree->GetBrowseDialogMode();
}

// Empty without focus, so prefix tests on it fail rather than read an invalid item.
CStr AccountTreeProps::url() const { return m_bFocused ? m_pModel->GetURL(m_nItem) : CStr(); }

std::shared_ptr<MainWindowProps> MainWindowProps::propsWithWindow(ExplorerTablesMainFrame* pFrame) {
  auto sp = std::make_shared<MainWindowProps>();
  sp->mainWindow = pFrame;
  return sp;
}

CmdContext CmdContext::contextWithTree(CAccountTree* pTree) {
  // Only one of the two contexts is set. A window command run against this one finds
  // mainWindowContext null and does nothing; contextWithWindow has the same effect on tree
  // commands.
  CmdContext ctx;
  ctx.accountTreeContext = AccountTreeProps::propsWithTree(pTree);
  return ctx;
}

CmdContext CmdContext::contextWithWindow(ExplorerTablesMainFrame* pFrame) {
  CmdContext ctx;
  ctx.mainWindowContext = MainWindowProps::propsWithWindow(pFrame);
  return ctx;
}

// --------------------------------------------------------------------------
// Commands and registries

void AccountTreeCmdBase::executeWithContext(const CmdContext& ctx) {
  // Guards against a missing tree but doesn't ask isValidInTreeContext. Callers that care about
  // validity check it first, as OnTriggered does.
  if (ctx.accountTreeContext && ctx.accountTreeContext->accountTree() != nullptr)
    executeWithTreeContext(*ctx.accountTreeContext);
}

bool AccountTreeCmdBase::isValidInContext(const CmdContext& ctx) {
  return ctx.accountTreeContext && ctx.accountTreeContext->accountTree() != nullptr &&
         isValidInTreeContext(*ctx.accountTreeContext);
}

void MainWindowCmdBase::executeWithContext(const CmdContext& ctx) {
  if (ctx.mainWindowContext) executeWithWindowContext(*ctx.mainWindowContext);
}

MenuCommands& MenuCommands::sharedInstance() {
  static MenuCommands s_instance;
  return s_instance;
}

void MenuCommands::addCommand(std::unique_ptr<CmdBase> spCmd) {
  // The vector holds pointers, so a command stays at its address when the vector grows, and what
  // commandWithAction returned earlier stays usable.
  m_commands.push_back(std::move(spCmd));
}

CmdBase* MenuCommands::commandWithAction(const std::string& sAction) const {
  for (const auto& p : m_commands)
    if (p->menuAction == sAction) return p.get();
  return nullptr;
}

void MenuCommands::onCloseMainWindow() {
  // A command must not register another one from this call, because growing the vector would
  // invalidate the loop.
  for (const auto& p : m_commands) p->onCloseMainWindow();
}

AccountTreeMenuCommands& AccountTreeMenuCommands::sharedInstance() {
  static AccountTreeMenuCommands s_instance;
  return s_instance;
}

AccountTreeMenuCommands::AccountTreeMenuCommands() {
  // Asking for the registry here finishes its construction before this object's, so it is also
  // destroyed later. The order of the lines below doesn't matter, as all ten selectors differ.
  MenuCommands& reg = MenuCommands::sharedInstance();
  reg.addCommand(std::make_unique<NewFolderCommand>());
  reg.addCommand(std::make_unique<OpenCommand>());
  reg.addCommand(std::make_unique<GetInfoCommand>());
  reg.addCommand(std::make_unique<RenameCommand>());
  reg.addCommand(std::make_unique<DeleteCommand>());
  reg.addCommand(std::make_unique<RefreshCommand>());
  reg.addCommand(std::make_unique<CopyCommand>());
  reg.addCommand(std::make_unique<PasteCommand>());
  reg.addCommand(std::make_unique<DownloadCommand>());
  reg.addCommand(std::make_unique<UploadCommand>());
}

AboutCommand::AboutCommand() : MainWindowCmdBase("showAboutModeless:", 8353) {}

AboutCommand::~AboutCommand() {
  // Windows go with the program's main window; what is left at the end
  // of the process is let go, not destroyed after the application.
  (void)m_pAboutWindow.release();
}

void AboutCommand::executeWithWindowContext(MainWindowProps&) {
  // The member is emptied before the old window is destroyed, so aboutWindow() returns null in the
  // meantime rather than a window half gone.
  std::unique_ptr<CTavFormDialog> pOld = std::move(m_pAboutWindow);
  if (pOld && pOld->IsWindow()) pOld->DestroyWindow();
  pOld.reset();
  m_pAboutWindow = std::make_unique<CExplorerAboutDialog>();
  if (!m_pAboutWindow->Create(0)) {
    // A window that could not be created is dropped, so aboutWindow() being non-null means that
    // Create succeeded.
    m_pAboutWindow.reset();
    return;
  }
  m_pAboutWindow->ShowWindow(10);
}

// The regular end of the About window. It also copes with no window having been opened, or with
// one already closed by the user.
void AboutCommand::onCloseMainWindow() {
  if (m_pAboutWindow && m_pAboutWindow->IsWindow()) m_pAboutWindow->DestroyWindow();
  m_pAboutWindow.reset();
}

MainWindowMenuCommands& MainWindowMenuCommands::sharedInstance() {
  static MainWindowMenuCommands s_instance;
  return s_instance;
}

MainWindowMenuCommands::MainWindowMenuCommands() {
  MenuCommands::sharedInstance().addCommand(std::make_unique<AboutCommand>());
}

void MainWindowMenuCommands::fillDynamicSetWithMainWindow(ExplorerTablesMainFrame* pFrame) {
  // The handlers act on the frame of the day.
  g_zmDataForExplorer.m_pMainFrame = pFrame;
  // The model is filled once per process, yet the frame pointer above is updated on each call. A
  // second frame therefore reuses the same items.
  if (m_bFilled) return;
  m_bFilled = true;
  g_zmDataForExplorer.FillSettingsMenu(m_menu, pFrame);
}

namespace {

// Walks the model's visible command items in order (not the exit item),
// with the section borders between them.
class CDynamicItemWalker : public CTavUIMenuLevelParser::IElementHandlers {
 public:
  std::function<void()> onBorder;
  std::function<void(CTavUIMenuItem*)> onItem;
  void OnSectionBorder() override {
    // A border is only noted here and drawn when another item follows. Borders before the first
    // item are dropped, several in a row become one, and a trailing one is left out: border, A,
    // border, border, B, border gives A, separator, B.
    if (m_bAny && onBorder) m_bPendingBorder = true;
  }
  bool OnCommand(CTavUIMenuItem* p) override {
    // The exit item is recognised by its text in the current language, since the menu has its own
    // item for quitting. Returning true goes on with the walk.
    if (p == nullptr || !p->IsVisible() || p->GetText() == ExplorerText(379)) return true;
    if (m_bPendingBorder) onBorder();
    m_bPendingBorder = false;
    m_bAny = true;
    onItem(p);
    return true;
  }

 private:
  bool m_bAny = false;
  bool m_bPendingBorder = false;
};

}  // namespace

// Each call inserts a complete set of new items, so it is meant to run once per menu.
void MainWindowMenuCommands::fillNSMenu(QMenu* pMenu, int nBaseTag) {
  int nTag = nBaseTag;
  int nIndex = 0;
  CDynamicItemWalker walker;
  auto insert = [&](QAction* pAction) {
    // Read afresh each time because the list grows. Position nIndex then holds the first of the
    // menu's original items, and the new one goes before it; a null position appends.
    const QList<QAction*> actions = pMenu->actions();
    pMenu->insertAction(nIndex < actions.size() ? actions[nIndex] : nullptr, pAction);
    nIndex++;
  };
  walker.onBorder = [&] {
    auto* pSep = new QAction(pMenu);
    pSep->setSeparator(true);
    insert(pSep);
  };
  walker.onItem = [&](CTavUIMenuItem* p) {
    auto* pAction = new QAction(Q(p->GetText()), pMenu);
    // Counted up for items and not for separators, in step with executeCommandForMenu. With base
    // 112 the first item gets 113 and the second 114; 152 is already the About item's tag.
    pAction->setProperty("tag", ++nTag);
    pAction->setProperty("selector", QString(kDynamicAction));
    if (auto* pCmd = dynamic_cast<CTavUIMenuCommandItem*>(p)) {
      if (!pCmd->GetKeyEquivalent().IsEmpty())
        pAction->setShortcut(QKeySequence(Q(pCmd->GetKeyEquivalent())));
    }
    insert(pAction);
  };
  CTavUIMenuLevelParser parser(&walker);
  parser.Parse(m_menu);
  // The walker leaves out a trailing border, so the line between the dynamic items and the menu's
  // own is added here, unless nothing was inserted.
  if (nIndex > 0) {
    auto* pSep = new QAction(pMenu);
    pSep->setSeparator(true);
    insert(pSep);
  }
}

void MainWindowMenuCommands::executeCommandForMenu(QMenu* pMenu, int nTag) {
  (void)pMenu;
  // Has to equal the base tag given to fillNSMenu. The walk counts the same items again, so tag
  // 114 finds the second one, as long as the same items are visible as when the menu was filled.
  int nNext = 112;
  CTavUIMenuItem* pFound = nullptr;
  CDynamicItemWalker walker;
  walker.onBorder = [] {};
  walker.onItem = [&](CTavUIMenuItem* p) {
    if (++nNext == nTag && pFound == nullptr) pFound = p;
  };
  CTavUIMenuLevelParser parser(&walker);
  parser.Parse(m_menu);
  // Called after the walk has ended, so a handler that changes the model doesn't disturb the
  // parser.
  if (pFound != nullptr) pFound->InvokeHandler();
}

// --------------------------------------------------------------------------
// The main menu

ExplorerMainMenu::ExplorerMainMenu(ExplorerTablesMainFrame* pFrame) : m_pFrame(pFrame) {
  m_pMainMenu = new QMenu();
  m_pMainMenu->setObjectName("explorer-main-menu");
  for (const CMenuDef& def : MainMenuResource()) {
    QMenu* pSub = m_pMainMenu->addMenu(Q(def.pszTitle));
    // The tag sits on the submenu's action because that is what the main menu's actions() returns
    // and ItemWithTag looks at.
    pSub->menuAction()->setProperty("tag", def.nTag);
    pSub->setObjectName(QString("menu-%1").arg(def.nTag));
    for (const CItemDef& item : def.items) {
      if (item.nTag == 0) {
        pSub->addSeparator();
        continue;
      }
      QAction* pAction = pSub->addAction(Q(item.pszTitle));
      pAction->setProperty("tag", item.nTag);
      pAction->setProperty("selector", QString(item.pszAction));
      if (item.pszKey != nullptr) pAction->setShortcut(QKeySequence(QString(item.pszKey)));
    }
    // Both signals are connected on the submenu instead of on single actions, so they also cover
    // the dynamic items fillNSMenu adds later.
    QObject::connect(pSub, &QMenu::aboutToShow, pSub, [this, pSub] {
      for (QAction* p : pSub->actions())
        if (!p->isSeparator()) p->setEnabled(validateUserInterfaceItem(p));
    });
    QObject::connect(pSub, &QMenu::triggered, pSub, [this](QAction* p) { OnTriggered(p); });
  }
}

// The submenus are children of this menu and go with it, and so do the connections whose lambdas
// hold this object's pointer.
ExplorerMainMenu::~ExplorerMainMenu() { delete m_pMainMenu; }

void ExplorerMainMenu::initMainMenu() {
  // Must come first: the next step reads the model filled here, and the last one looks up commands
  // in the registry to find their titles.
  initMenuCommands();
  fillDynamicItemsInAppMenu();
  setLocalizedMenuTitles();
}

void ExplorerMainMenu::initMenuCommands() {
  // Called for its effect alone: the first call registers the ten tree commands, later ones add
  // nothing.
  AccountTreeMenuCommands::sharedInstance();
  MainWindowMenuCommands::sharedInstance().fillDynamicSetWithMainWindow(m_pFrame);
}

QMenu* ExplorerMainMenu::applicationNsMenu() const {
  QAction* p = ItemWithTag(112);
  return p == nullptr ? nullptr : p->menu();
}

void ExplorerMainMenu::fillDynamicItemsInAppMenu() {
  if (QMenu* pApp = applicationNsMenu())
    MainWindowMenuCommands::sharedInstance().fillNSMenu(pApp, 112);
}

void ExplorerMainMenu::setLocalizedMenuTitles() {
  for (QAction* pItem : m_pMainMenu->actions()) {
    if (pItem->menu() == nullptr) continue;
    localizeMenu(pItem->menu(), TagOf(pItem));
    for (QAction* p : pItem->menu()->actions())
      if (!p->isSeparator()) localizeMenuItem(p);
  }
}

void ExplorerMainMenu::localizeMenu(QMenu* pMenu, int nTag) {
  const auto it = MenuTitleIds().find(nTag);
  if (it == MenuTitleIds().end()) return;
  const CStrW s = ExplorerText(it->second);
  if (s.IsEmpty()) return;
  pMenu->setTitle(Q(s));
  pMenu->menuAction()->setText(Q(s));
}

void ExplorerMainMenu::localizeMenuItem(QAction* pItem) {
  const std::string sAction = ActionOf(pItem);
  // Dynamic items got their text from the settings menu model and are left as they are.
  if (sAction == kDynamicAction) return;
  CStrW sText;
  // The command's id wins over the tag table. Tag 213 has a command and takes id 8307; tag 155 has
  // none, so it takes 408, "Quit %s", which becomes "Quit Zemo Explorer" with the English texts.
  if (CmdBase* pCmd = MenuCommands::sharedInstance().commandWithAction(sAction)) {
    sText = ExplorerText(unsigned(pCmd->localizedStringId));
  } else {
    const int nTag = TagOf(pItem);
    const auto it = MenuTitleIds().find(nTag);
    if (it == MenuTitleIds().end()) return;
    sText = ExplorerText(it->second);
    const CStrW sArg = argStringForTag(nTag);
    if (!sArg.IsEmpty()) sText.Replace(u"%s", sArg.GetRawString());
  }
  if (!sText.IsEmpty()) pItem->setText(Q(sText));
}

CStrW ExplorerMainMenu::argStringForTag(int nTag) const {
  if (nTag == 152 || nTag == 155) return GfUtf8ToUnicode(kExplorerName);
  return CStrW();
}

bool ExplorerMainMenu::validateUserInterfaceItem(QAction* pItem) {
  const std::string sAction = ActionOf(pItem);
  // Neither group has a command in the registry, so the lookup below would disable them.
  if (sAction == kDynamicAction || IsWindowAction(sAction)) return true;
  return redirectMenuItemAction(
      sAction, [](CmdBase* pCmd, const CmdContext& ctx) { return pCmd->isValidInContext(ctx); });
}

bool ExplorerMainMenu::executeCommandWithAction(const std::string& sAction) {
  return redirectMenuItemAction(sAction, [](CmdBase* pCmd, const CmdContext& ctx) {
    pCmd->executeWithContext(ctx);
    return true;
  });
}

template <class Fn>
bool ExplorerMainMenu::redirectMenuItemAction(const std::string& sAction, Fn fn) {
  // The selector is looked up and a new context built on each call, so fn sees the pane and item
  // that are current now. An empty context needs no test here, as tree commands refuse it
  // themselves.
  CmdBase* pCmd = MenuCommands::sharedInstance().commandWithAction(sAction);
  if (pCmd == nullptr) return false;
  CmdContext ctx;
  commandContextWithAction(sAction, ctx);
  return fn(pCmd, ctx);
}

bool ExplorerMainMenu::commandContextWithAction(const std::string& sAction, CmdContext& ctx) {
  ctx = CmdContext();
  if (sAction == "showAboutModeless:") {
    ctx = CmdContext::contextWithWindow(m_pFrame);
    return true;
  }
  // A new tree command has to be listed here as well as registered. Without the entry its context
  // stays empty, so its item stays disabled and running it does nothing.
  static const char* const kTreeActions[] = {
      "onNewFolder:",     "onOpen:", "onGetInfo:", "onRename:",   "onDelete:",
      "onRefreshFolder:", "copy:",   "paste:",     "onDownload:", "onUpload:"};
  for (const char* psz : kTreeActions) {
    if (sAction != psz) continue;
    CAccountTree* pLeft = m_pFrame->Tree(ExplorerTablesMainFrame::enLeft);
    ctx = CmdContext::contextWithTree(
        pLeft->IsActive() ? pLeft : m_pFrame->Tree(ExplorerTablesMainFrame::enRight));
    return true;
  }
  return false;
}

void ExplorerMainMenu::onAppMenuDynamicItemSelected(QAction* pSender) {
  MainWindowMenuCommands::sharedInstance().executeCommandForMenu(applicationNsMenu(),
                                                                 TagOf(pSender));
}

void ExplorerMainMenu::OnTriggered(QAction* pItem) {
  // The enabled state dates from the last time the menu was shown or validated, and the active
  // pane or the focused item may have changed since, so it is checked again.
  if (!validateUserInterfaceItem(pItem)) return;
  const std::string sAction = ActionOf(pItem);
  if (sAction == kDynamicAction) {
    onAppMenuDynamicItemSelected(pItem);
  } else if (sAction == "terminate:") {
    m_pFrame->ExitExplorer();
  } else if (sAction == "performMiniaturize:") {
    if (m_pFrame->GetWindow() != nullptr) m_pFrame->GetWindow()->showMinimized();
  } else if (sAction == "performZoom:") {
    QWidget* p = m_pFrame->GetWindow();
    // Works as a toggle: a maximized window goes back to its normal size, any other is maximized.
    if (p != nullptr) p->isMaximized() ? p->showNormal() : p->showMaximized();
  } else {
    executeCommandWithAction(sAction);
  }
}

QAction* ExplorerMainMenu::ItemWithTag(int nTag) const {
  // Menus are searched in order, each menu's own tag before those of its items. Separators carry
  // no tag property and read as 0, so they are left out among the items.
  for (QAction* p : m_pMainMenu->actions()) {
    if (TagOf(p) == nTag) return p;
    if (p->menu() == nullptr) continue;
    for (QAction* q : p->menu()->actions())
      if (TagOf(q) == nTag && !q->isSeparator()) return q;
  }
  return nullptr;
}

// All dynamic items share one selector, so for that one this returns the topmost of them;
// ItemWithTag can tell them apart.
QAction* ExplorerMainMenu::ItemWithAction(const std::string& sAction) const {
  for (QAction* p : m_pMainMenu->actions()) {
    if (p->menu() == nullptr) continue;
    for (QAction* q : p->menu()->actions())
      if (ActionOf(q) == sAction) return q;
  }
  return nullptr;
}

// Does for all submenus at once what aboutToShow does for one, so the enabled states can be
// brought up to date without opening a menu.
void ExplorerMainMenu::ValidateAll() {
  for (QAction* p : m_pMainMenu->actions()) {
    if (p->menu() == nullptr) continue;
    for (QAction* q : p->menu()->actions())
      if (!q->isSeparator()) q->setEnabled(validateUserInterfaceItem(q));
  }
}
