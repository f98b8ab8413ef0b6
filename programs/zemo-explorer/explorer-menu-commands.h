// explorer-menu-commands.h: the explorer's main menu and its commands.
//
// The main menu is the explorer's menu resource (`kExplorerMainMenu`:
// menus and items with their tags, action selectors and titles), shown as
// the pop-up of the toolbar's "menu" button (Linux has no menu bar over
// all programs). Items whose action is one of the explorer's command
// selectors are served by command objects of one process-wide registry
// (`MenuCommands`), validated and executed against a context: the active
// account-tree pane ("accountTreeContext") or the main window
// ("mainWindowContext"). The application menu (tag 112) also receives the
// dynamic items of the explorer's settings menu (`CZmDataForExplorer::
// FillSettingsMenu`), all but its exit item, tagged 113, 114, ... in order.
//
//   ExplorerMainMenu menu(&frame);
//   menu.initMainMenu();                  // commands, dynamic items, titles
//   menu.executeCommandWithAction("onDelete:");  // in the active pane
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string.h"
#include "ui/core/tav-ui-menu-template.h"

class CAccountTree;
class CAccountTreeModel;
class CTavFormDialog;
class ExplorerTablesMainFrame;
class QAction;
class QMenu;

// The text of a localized id, the explorer's English one when the
// language file has none (empty for an id the explorer does not know).
TAV::CStringT<char16_t> ExplorerText(unsigned nId);

// Facts about the active tree's focused item.
class AccountTreeProps {
 public:
  using CStr = TAV::CStringT<char>;
  // A folder of the tree: the folder the tree shows, or an item of it.
  struct CFolderIter {
    bool bShownFolder = false;
    int nItem = -1;
  };
  static std::shared_ptr<AccountTreeProps> propsWithTree(CAccountTree* pTree);

  CAccountTree* accountTree() const { return m_pTree; }
  // The item kind of the focused item; 0 when nothing is focused.
  int32_t itemType() const { return m_nItemType; }
  // No without a focused item; for a file its folder (no when it has
  // none), otherwise the focused item.
  bool getFolderIter(CFolderIter& folder) const;
  bool canCreateFolder() const;
  bool canUpload() const;
  bool isFilled() const;
  bool canMove() const;
  bool isDisk() const;
  bool isPrimaryAccount() const;
  int checkboxMode() const;
  bool singleFolderMode() const;
  bool browseDialogMode() const;
  CStr url() const;

 private:
  // Whether files can be written into that folder of the tree.
  bool IsWritableFolder(const CFolderIter& folder) const;

  CAccountTree* m_pTree = nullptr;
  CAccountTreeModel* m_pModel = nullptr;
  bool m_bFocused = false;
  bool m_bHasParent = false;
  int m_nItem = -1;
  int32_t m_nItemType = 0;
};

class MainWindowProps {
 public:
  static std::shared_ptr<MainWindowProps> propsWithWindow(ExplorerTablesMainFrame* pFrame);
  ExplorerTablesMainFrame* mainWindow = nullptr;
};

// What a command runs against: the keys "accountTreeContext" and
// "mainWindowContext".
struct CmdContext {
  static CmdContext contextWithTree(CAccountTree* pTree);
  static CmdContext contextWithWindow(ExplorerTablesMainFrame* pFrame);
  std::shared_ptr<AccountTreeProps> accountTreeContext;
  std::shared_ptr<MainWindowProps> mainWindowContext;
};

// One menu command: its action selector and its title's localized id.
class CmdBase {
 public:
  CmdBase(const std::string& sAction, int nTitleId)
      : menuAction(sAction), localizedStringId(nTitleId) {}
  virtual ~CmdBase() = default;
  virtual void executeWithContext(const CmdContext&) {}
  virtual bool isValidInContext(const CmdContext&) { return false; }
  virtual void onCloseMainWindow() {}

  const std::string menuAction;
  const int localizedStringId;
};

// A command that acts on an account tree.
class AccountTreeCmdBase : public CmdBase {
 public:
  using CmdBase::CmdBase;
  void executeWithContext(const CmdContext& ctx) override;
  bool isValidInContext(const CmdContext& ctx) override;
  virtual void executeWithTreeContext(AccountTreeProps&) {}
  virtual bool isValidInTreeContext(AccountTreeProps&) { return false; }
};

// A command that acts on the main window; always valid.
class MainWindowCmdBase : public CmdBase {
 public:
  using CmdBase::CmdBase;
  void executeWithContext(const CmdContext& ctx) override;
  bool isValidInContext(const CmdContext&) override { return true; }
  virtual void executeWithWindowContext(MainWindowProps&) {}
};

// The process-wide registry of commands.
class MenuCommands {
 public:
  static MenuCommands& sharedInstance();
  void addCommand(std::unique_ptr<CmdBase> spCmd);
  // The first registered command of that selector, or null.
  CmdBase* commandWithAction(const std::string& sAction) const;
  // Told to every command.
  void onCloseMainWindow();

 private:
  std::vector<std::unique_ptr<CmdBase>> m_commands;
};

// Creates and registers the ten account-tree commands, once per process.
class AccountTreeMenuCommands {
 public:
  static AccountTreeMenuCommands& sharedInstance();

 private:
  AccountTreeMenuCommands();
};

// The About window of the application menu: modeless, no parent; a new
// one replaces the previous.
class AboutCommand : public MainWindowCmdBase {
 public:
  AboutCommand();
  ~AboutCommand() override;
  void executeWithWindowContext(MainWindowProps& props) override;
  void onCloseMainWindow() override;
  CTavFormDialog* aboutWindow() const { return m_pAboutWindow.get(); }

 private:
  std::unique_ptr<CTavFormDialog> m_pAboutWindow;
};

// The About command and the application menu's dynamic items, once per
// process.
class MainWindowMenuCommands {
 public:
  static MainWindowMenuCommands& sharedInstance();
  // Fills the dynamic menu model with the settings menu of the frame
  // (once; later calls do nothing).
  void fillDynamicSetWithMainWindow(ExplorerTablesMainFrame* pFrame);
  // Inserts the model's command items (not the exit item) from the top of
  // `pMenu`, tagged nBaseTag + 1, + 2, ...; a separator at each section
  // border. Their action is `onAppMenuDynamicItemSelected:`.
  void fillNSMenu(QMenu* pMenu, int nBaseTag);
  // Runs the handler of the model item whose menu item carries `nTag`;
  // nothing for a tag no item has.
  void executeCommandForMenu(QMenu* pMenu, int nTag);
  CTavUIMenuT<>& Model() { return m_menu; }

 private:
  MainWindowMenuCommands();
  CTavUIMenuT<> m_menu;
  bool m_bFilled = false;
};

// The main menu of the frame and the delegate's menu methods.
class ExplorerMainMenu {
 public:
  using CStrW = TAV::CStringT<char16_t>;
  explicit ExplorerMainMenu(ExplorerTablesMainFrame* pFrame);
  ~ExplorerMainMenu();

  // `initMenuCommands`, `fillDynamicItemsInAppMenu`, `setLocalizedMenuTitles`.
  void initMainMenu();
  void initMenuCommands();
  void fillDynamicItemsInAppMenu();
  // The submenu of the item tagged 112, or null.
  QMenu* applicationNsMenu() const;
  void setLocalizedMenuTitles();
  void localizeMenu(QMenu* pMenu, int nTag);
  void localizeMenuItem(QAction* pItem);
  CStrW argStringForTag(int nTag) const;
  // Whether the item is enabled: dynamic items always; others when their
  // command is valid in its context (none: disabled). Items the window
  // serves itself (minimize, zoom) are always enabled.
  bool validateUserInterfaceItem(QAction* pItem);
  // Runs the command of the selector in its context; false when there is
  // no command.
  bool executeCommandWithAction(const std::string& sAction);
  // The context of a selector: the main window for the About command, the
  // active tree (the left one when it is active, else the right) for the
  // ten tree commands; empty for anything else.
  bool commandContextWithAction(const std::string& sAction, CmdContext& ctx);
  void onAppMenuDynamicItemSelected(QAction* pSender);

  // The menu (built by the constructor; the toolbar's "menu" button shows it).
  QMenu* MainMenu() const { return m_pMainMenu; }
  // The item of a tag, or null.
  QAction* ItemWithTag(int nTag) const;
  // The first item of a selector, or null.
  QAction* ItemWithAction(const std::string& sAction) const;
  // Validates every item of the menu and its submenus.
  void ValidateAll();

 private:
  template <class Fn>
  bool redirectMenuItemAction(const std::string& sAction, Fn fn);
  void OnTriggered(QAction* pItem);

  ExplorerTablesMainFrame* m_pFrame;  // not owned
  QMenu* m_pMainMenu = nullptr;       // owned
};
