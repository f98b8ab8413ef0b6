// explorer-tables-main-frame.h: `ExplorerTablesMainFrame`, the explorer's
// main window: two account-tree panes side by side, each under its own
// address bar, and a toolbar with the one-pane and two-pane switches. One
// pane is active (the one the menu commands act on); the address bar
// follows its tree's folder and focused item; a URL typed into a bar
// navigates that pane; navigation errors are shown in a message box named
// after the pane. The frame asks before it closes while operations run,
// and closes without asking once the shut-down hook says so.
//
//   ExplorerTablesMainFrame frame(ZmGetAccountManager());
//   frame.m_startLocation = ...;           // from "/conn="
//   frame.Create(0);
//   frame.ShowWindow(10);                  // first-time set-up follows
//
// Elements by id (`GetElementById`): "toolbar", "view1tree", "view2tree",
// "menu", "opcopy-ltor", "opmove-ltor", "opcopy-rtol", "opmove-rtol", "left-pane", "right-pane",
// "splitter", "left-url", "right-url", "left-tree", "right-tree".
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "accountui/account-tree-address-bar.h"
#include "accountui/account-tree-buttons.h"
#include "accountui/account-tree.h"
#include "filesys/qz-folder-coords.h"
#include "ui/qt/tav-ui-dialog.h"
#include "ui/qt/tav-ui-splitter.h"
#include "ui/qt/tav-ui-table-pane.h"

class ExplorerMainMenu;

class ExplorerTablesMainFrame : public CTavUIWindowT<ExplorerTablesMainFrame> {
 public:
  using CStr = TAV::CStringT<char>;
  enum EnSide { enLeft = 0, enRight = 1 };
  // The frame's timer of the shut-down poll.
  static constexpr unsigned long kShutDownTimerId = 80001;

  explicit ExplorerTablesMainFrame(IAccountManager* pAccountManager);
  ~ExplorerTablesMainFrame() override;

  // Makes that pane's tree active and the other inactive, then
  // `UpdateAddressBar` for it.
  void ActivatePane(EnSide side);
  // The tree's folder URL (its focused item's URL when that is a folder
  // or file of it) into its pane's address bar.
  void UpdateAddressBar(CAccountTree* pTree);
  // Shows the coordinates' folder in the tree; with names, the first name
  // is appended to the URL and focused in its folder. The listing comes
  // later (the tree's navigation-done event); false when it could not
  // begin.
  bool NavigatePaneTo(CAccountTree* pTree, const QzFolderCoords& coords,
                      const TAV::CTavList<CStr>* pNames);
  void ShowOnePane();
  void ShowTwoPanes();
  bool IsTwoPanes() const { return m_bTwoPanes; }
  // The close question: true when the frame may close.
  bool QueryClose();

  // --- Copy and move between panes
  // Checks the source tree's selection and the destination tree's folder,
  // asks, then starts the copy (`CAccountTreeTask::enOpCopy`) or move
  // (`enOpMove`) as a task of the destination model with its progress
  // window. Refusals are message boxes of the frame; nothing is returned.
  void CopyOrMove(CAccountTree* pSrc, CAccountTree* pDst, int32_t nOp);
  // The confirmation: the selected items' names (at most eight, then how
  // many more) and the destination folder; true for Yes. A move's default
  // answer is No.
  bool ConfirmCopyOrMove(const CStr& sOpName, const TAV::CStringT<char16_t>& sTitle,
                         CAccountTreeModel* pSrcModel, const std::vector<CStr>& selection,
                         const CStr& sDstDisplayUrl, bool bMove);
  // The main menu (made by the first-time set-up; null before).
  ExplorerMainMenu* MainMenu() const { return m_pMainMenu.get(); }
  // The task id of the last copy or move started (0: none).
  int m_nLastOpTaskId = 0;
  // The close question; closes the frame when it allows.
  virtual void ExitExplorer();

  CAccountTree* Tree(EnSide side) { return side == enLeft ? &m_leftTree : &m_rightTree; }
  CAccountTreeModel* Model(EnSide side) { return side == enLeft ? &m_leftModel : &m_rightModel; }
  CAccountTreeAddressBar* AddressBar(EnSide side) {
    return side == enLeft ? &m_leftBar : &m_rightBar;
  }
  // The active tree (null before the first activation).
  CAccountTree* ActiveTree();
  CTavUIElementBase* GetElementById(const char* pszId);
  const std::string& ViewPicture(int nIndex) const { return m_viewPictures[nIndex]; }

  // --- Host hooks (any may be null): the shut-down poll.
  bool (*m_pfnMustShutDown)() = nullptr;
  // Called once the first-time set-up is done: with a start location,
  // once the left pane's navigation to it has ended (done or failed).
  std::function<void()> m_onFirstTimeInitDone;
  // The start location (from "/conn="); an empty URL: none.
  QzFolderConnOptsFileList m_startLocation;

 protected:
  void OnElementsInitialized() override;
  bool OnClose() override;

 private:
  void FirstTimeInit();
  bool OnShutDownPoll();
  // A row of that pane was clicked.
  bool OnLeftFocus() { return m_bRowPicked[enLeft] = true, ActivatePane(enLeft), true; }
  bool OnRightFocus() { return m_bRowPicked[enRight] = true, ActivatePane(enRight), true; }
  void SetOpButtonsVisible(bool bVisible);
  bool OnCurrentItemChanged(CAccountTree* pTree, int nItem);
  bool OnNavigationDone(CAccountTree* pTree, const CStr& sUrl, bool bFlag);
  bool OnNavigationError(CAccountTree* pTree, const CStr& sText);
  bool OnLeftUrl(const CStr& sUrl) { return Go(enLeft, sUrl); }
  bool OnRightUrl(const CStr& sUrl) { return Go(enRight, sUrl); }
  bool Go(EnSide side, const CStr& sUrl);
  // The bar's back button: out of an encrypted or compressed folder, else
  // the parent folder.
  bool OnBack(EnSide side);
  bool OnLeftBack() { return OnBack(enLeft); }
  bool OnRightBack() { return OnBack(enRight); }
  bool OnLeftDecrypt() { return ActivatePane(enLeft), m_leftTree.OnActionDecryptFolder(), true; }
  bool OnRightDecrypt() { return ActivatePane(enRight), m_rightTree.OnActionDecryptFolder(), true; }
  bool OnLeftCompressed() {
    return ActivatePane(enLeft), m_leftTree.OnActionCompressedFolder(), true;
  }
  bool OnRightCompressed() {
    return ActivatePane(enRight), m_rightTree.OnActionCompressedFolder(), true;
  }
  // A tree picked folder coordinates (an encrypted or compressed folder
  // entered): the pane navigates to them.
  bool OnCoordsPicked(EnSide side, QzFolderCoords& coords);
  bool OnLeftCoordsPicked(QzFolderCoords& coords) { return OnCoordsPicked(enLeft, coords); }
  bool OnRightCoordsPicked(QzFolderCoords& coords) { return OnCoordsPicked(enRight, coords); }
  static void FindOverlayFolderOfStart(CAccountTreeModel* pModel, QzFolderCoords& coords);
  bool OnViewOne() { return ShowOnePane(), true; }
  bool OnMenuButton();
  bool OnViewTwo() { return ShowTwoPanes(), true; }
  bool OnCopyLtoR() {
    return CopyOrMove(&m_leftTree, &m_rightTree, CAccountTreeTask::enOpCopy), true;
  }
  bool OnMoveLtoR() {
    return CopyOrMove(&m_leftTree, &m_rightTree, CAccountTreeTask::enOpMove), true;
  }
  bool OnCopyRtoL() {
    return CopyOrMove(&m_rightTree, &m_leftTree, CAccountTreeTask::enOpCopy), true;
  }
  bool OnMoveRtoL() {
    return CopyOrMove(&m_rightTree, &m_leftTree, CAccountTreeTask::enOpMove), true;
  }
  // A copy or move ended: its task's record goes (a window that shows
  // errors stays until it is closed; the model lets it go then).
  bool OnLeftOpError(const TavTermErr& err, const CStr& sErr, int nTaskId);
  bool OnRightOpError(const TavTermErr& err, const CStr& sErr, int nTaskId);
  bool OnOpError(CAccountTreeModel* pModel, int nTaskId);
  // A copy or move succeeded: both panes list their folders again (a move
  // changed the source's too).
  bool OnOpDone(int nTaskId);
  void Relayout();
  // A task of that tree's model ended: every pane that shows the tree's
  // folder lists it again.
  void OnTaskDone(CAccountTree* pTree);

  IAccountManager* m_pAccountManager;  // not owned
  CRefCountingPtr<CTavUITablePane> m_spToolbar;
  CAccountTreeAddressBar m_leftBar;
  CAccountTreeAddressBar m_rightBar;
  CRefCountingPtr<CTavUITablePane> m_spMainPane;
  CRefCountingPtr<CTavUITablePane> m_spLeftBox;
  CRefCountingPtr<CTavUITablePane> m_spRightBox;
  CAccountTreeModel m_leftModel;
  CAccountTreeModel m_rightModel;
  CAccountTree m_leftTree;
  CAccountTree m_rightTree;
  CRefCountingPtr<CTavUISplitter> m_spSplitter;
  std::unique_ptr<CAccountTreeButtonGroup> m_pViewGroup;
  std::unique_ptr<CAccountTreeButtonGroup> m_pOpGroup;  // copy and move
  std::unique_ptr<CAccountTreeButtonGroup> m_pMenuGroup;
  std::unique_ptr<ExplorerMainMenu> m_pMainMenu;
  CTavUIPicture* m_pViewOnePicture = nullptr;  // in the view group
  CTavUIPicture* m_pViewTwoPicture = nullptr;
  std::string m_viewPictures[2];
  bool m_bTwoPanes = true;
  // Whether the user chose a row in the pane since it listed its folder:
  // only then is its selection the destination of a copy or move.
  bool m_bRowPicked[2] = {false, false};
  bool m_bInitialized = false;
  // The start location's navigation is on its way.
  bool m_bStartPending = false;
  void StartLocationEnded(CAccountTree* pTree);
};
