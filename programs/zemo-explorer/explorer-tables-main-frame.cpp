// explorer-tables-main-frame.cpp: the explorer's two-pane main window.
#include "programs/zemo-explorer/explorer-tables-main-frame.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QWidget>

#include "accountui/account-tree-actions.h"
#include "accountui/account-tree-dialogs.h"
#include "accountui/account-tree-utils.h"
#include "accountui/explorer-op-dialog.h"
#include "filesys/qz-async-task.h"
#include "filesys/qz-fs-url.h"
#include "filesys/qz-server-account.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-path.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo-explorer/explorer-menu-commands.h"
#include "programs/zemo-explorer/explorer-shell.h"
#include "ui/markup/tav-html.h"
#include "ui/qt/tav-gui-util.h"
#include "ui/qt/tav-list-view.h"
#include "ui/qt/tav-ui-static.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

// Text for the markup, with the characters that would start markup as entities.
CStr MarkupText(const CStr& s) { return SimpleDOM::HtmlEscapeForOutput(s); }

CStr RemoveTailSlash(CStr s) {
  if (s.GetLength() > 1 && s[s.GetLength() - 1] == '/') s = s.Left(s.GetLength() - 1);
  return s;
}

}  // namespace

namespace {

// A folder URL compared without its trailing slashes ("file:///" stays).
CStr FolderUrlKey(CStr s) {
  while (s.GetLength() > 1 && s[s.GetLength() - 1] == '/' && s.Right(3) != CStr("://"))
    s = s.Left(s.GetLength() - 1);
  return s;
}

// The model's item whose path in its file system is `sPath`, -1 when none.
int ItemOfPath(CAccountTreeModel* pModel, const CStr& sPath) {
  // A linear scan for the exact text of the path. A path the model has not listed gives -1, so
  // callers have to be ready for that.
  for (size_t i = 0; i < pModel->GetItemCount(); i++)
    if (pModel->GetItem(int(i))->m_sPath == sPath) return int(i);
  return -1;
}

// "/a/b" gives "/a". For "/a" the last slash is at 0, and for a text without a slash the search
// gives -1; both cases yield the root "/". A trailing slash is not skipped: "/a/b/" gives "/a/b".
CStr ParentPath(const CStr& sPath) {
  const int n = sPath.ReverseFind('/');
  return n <= 0 ? CStr("/") : sPath.Left(n);
}

}  // namespace

ExplorerTablesMainFrame::ExplorerTablesMainFrame(IAccountManager* pAccountManager)
    : m_pAccountManager(pAccountManager) {
  SetInitialSizeMin(1200, 768);
  // The timer drives OnShutDownPoll, which lets code outside the window request its closing
  // through m_pfnMustShutDown. The destructor stops it before anything else, since the handler
  // holds a bare pointer to this frame.
  InitTimer(true, kShutDownTimerId, 1000, false,
            new CTavSimpleEventHandlerT<ExplorerTablesMainFrame>(
                this, &ExplorerTablesMainFrame::OnShutDownPoll));
  SetWindowTitle(u"Zemo Explorer");
  // The models are initialised before the trees that are given their addresses. Each tree keeps
  // working on its own model, so the two panes have separate items and task lists.
  m_leftModel.Init(pAccountManager, nullptr);
  m_rightModel.Init(pAccountManager, nullptr);
  m_leftTree.Init(&m_leftModel);
  m_rightTree.Init(&m_rightModel);

  // The toolbar: the view switches.
  m_pViewGroup.reset(new CAccountTreeButtonGroup(24, 12));
  // The order of the AddButton calls fixes the indexes that GetElementById uses: 0 is one pane, 1
  // is two panes. The picture pointers filled in here are what ShowOnePane and ShowTwoPanes later
  // give a new icon.
  m_pViewGroup->AddButton("view1tree", u"One Pane", true, false, this,
                          &ExplorerTablesMainFrame::OnViewOne, &m_pViewOnePicture);
  m_pViewGroup->AddButton("view2tree", u"Two Panes", true, false, this,
                          &ExplorerTablesMainFrame::OnViewTwo, &m_pViewTwoPicture);
  // These names have to match the state of the panes; both view methods rewrite the pair when they
  // switch, so that one name ends in "-active".
  m_viewPictures[0] = "view1tree";
  m_viewPictures[1] = "view2tree-active";
  // The main menu's button.
  m_pMenuGroup.reset(new CAccountTreeButtonGroup(24, 12));
  m_pMenuGroup->AddButton("menu", u"", true, false, this, &ExplorerTablesMainFrame::OnMenuButton,
                          nullptr);
  // The copy and move buttons (two-pane view only).
  m_pOpGroup.reset(new CAccountTreeButtonGroup(24, 12));
  const CStrW sCopy = ExplorerText(8303), sMove = ExplorerText(8320);
  // Here too the order matters: copy right, move right, copy left, move left are buttons 0 to 3
  // for GetElementById and SetOpButtonsVisible.
  m_pOpGroup->AddButton("opcopy-ltor", (sCopy + u" \u2192").GetRawString(), true, false, this,
                        &ExplorerTablesMainFrame::OnCopyLtoR, nullptr);
  m_pOpGroup->AddButton("opmove-ltor", (sMove + u" \u2192").GetRawString(), true, false, this,
                        &ExplorerTablesMainFrame::OnMoveLtoR, nullptr);
  m_pOpGroup->AddButton("opcopy-rtol", (u"\u2190 " + sCopy).GetRawString(), true, false, this,
                        &ExplorerTablesMainFrame::OnCopyRtoL, nullptr);
  m_pOpGroup->AddButton("opmove-rtol", (u"\u2190 " + sMove).GetRawString(), true, false, this,
                        &ExplorerTablesMainFrame::OnMoveRtoL, nullptr);

  // The address bars.
  m_leftBar.m_spOnGo = new CTav1ArgEventHandlerT<ExplorerTablesMainFrame, const CStr&>(
      this, &ExplorerTablesMainFrame::OnLeftUrl);
  m_rightBar.m_spOnGo = new CTav1ArgEventHandlerT<ExplorerTablesMainFrame, const CStr&>(
      this, &ExplorerTablesMainFrame::OnRightUrl);
  m_leftBar.m_spOnBack = new CTavSimpleEventHandlerT<ExplorerTablesMainFrame>(
      this, &ExplorerTablesMainFrame::OnLeftBack);
  m_rightBar.m_spOnBack = new CTavSimpleEventHandlerT<ExplorerTablesMainFrame>(
      this, &ExplorerTablesMainFrame::OnRightBack);
  m_leftBar.m_spOnDecrypt = new CTavSimpleEventHandlerT<ExplorerTablesMainFrame>(
      this, &ExplorerTablesMainFrame::OnLeftDecrypt);
  m_rightBar.m_spOnDecrypt = new CTavSimpleEventHandlerT<ExplorerTablesMainFrame>(
      this, &ExplorerTablesMainFrame::OnRightDecrypt);
  m_leftBar.m_spOnCompressedMode = new CTavSimpleEventHandlerT<ExplorerTablesMainFrame>(
      this, &ExplorerTablesMainFrame::OnLeftCompressed);
  m_rightBar.m_spOnCompressedMode = new CTavSimpleEventHandlerT<ExplorerTablesMainFrame>(
      this, &ExplorerTablesMainFrame::OnRightCompressed);
  // The bars get their handlers before the trees learn of them, so a tree never works with a bar
  // whose buttons lead nowhere.
  m_leftTree.SetAddressBar(&m_leftBar);
  m_rightTree.SetAddressBar(&m_rightBar);
  m_leftTree.m_spOnFolderCoordsPicked =
      new CTav1ArgEventHandlerT<ExplorerTablesMainFrame, QzFolderCoords&>(
          this, &ExplorerTablesMainFrame::OnLeftCoordsPicked);
  m_rightTree.m_spOnFolderCoordsPicked =
      new CTav1ArgEventHandlerT<ExplorerTablesMainFrame, QzFolderCoords&>(
          this, &ExplorerTablesMainFrame::OnRightCoordsPicked);

  // The flexible spaces on both sides of the copy and move group share the free width, which holds
  // the group between the view switches and the right edge.
  m_spToolbar = new CTavUITablePane;
  m_spToolbar->Layout()
      .Add(m_pMenuGroup->GetElement())
      ->CenterVert()
      ->Add(m_pViewGroup->GetElement())
      ->CenterVert()
      ->AddFlexySpace()
      ->Add(m_pOpGroup->GetElement())
      ->CenterVert()
      ->AddFlexySpace()
      ->EndLayout();

  // Both pane boxes use the same margins and rows, the bar above and the list below taking the
  // remaining height, so the two sides line up when they are shown together.
  const int nMargin = 6;
  m_spLeftBox = new CTavUITablePane;
  m_spLeftBox->Layout()
      .Add(m_leftBar.GetElement())
      ->FlexyWidth()
      ->Padding(nMargin, nMargin, nMargin, 0)
      ->EndRow()
      ->Add(m_leftTree.GetElement())
      ->FlexyWidth()
      ->FlexyHeight()
      ->Padding(nMargin, 4, nMargin, nMargin)
      ->EndLayout();
  m_spRightBox = new CTavUITablePane;
  m_spRightBox->Layout()
      .Add(m_rightBar.GetElement())
      ->FlexyWidth()
      ->Padding(nMargin, nMargin, nMargin, 0)
      ->EndRow()
      ->Add(m_rightTree.GetElement())
      ->FlexyWidth()
      ->FlexyHeight()
      ->Padding(nMargin, 4, nMargin, nMargin)
      ->EndLayout();
  // Kept as a member because the one-pane view has to hide it together with the right box.
  m_spSplitter = CAccountTreeUtils::CreateSplitter(true);

  m_spMainPane = new CTavUITablePane;
  m_spMainPane->Layout()
      .Add(m_spLeftBox)
      ->FlexyWidth()
      ->FlexyHeight()
      ->Add(m_spSplitter)
      ->FlexyHeight()
      ->Add(m_spRightBox)
      ->FlexyWidth()
      ->FlexyHeight()
      ->EndLayout();
  // The marker row of the product's dialogs.
  CRefCountingPtr<CTavUIStatic> spMarker(new CTavUIStatic(u"_Zemo_Dialog_220373_"));
  spMarker->SetProperty(1, CTavUIVariant(0));
  // Hidden here and given the size 0 by 0 in the layout below, the marker belongs to the content
  // without taking room in it.
  spMarker->SetVisible(false);
  content()
      ->Layout()
      .Add(m_spToolbar)
      ->FlexyWidth()
      ->EndRow()
      ->Add(m_spMainPane)
      ->FlexyWidth()
      ->FlexyHeight()
      ->EndRow()
      ->Add(spMarker)
      ->Size(0, 0)
      ->EndLayout();

  CRefCountingPtr<CAccountTree::FocusEvent> spLeftFocus(
      new CTavSimpleEventHandlerT<ExplorerTablesMainFrame>(this,
                                                           &ExplorerTablesMainFrame::OnLeftFocus));
  m_leftTree.m_spOnFocus = spLeftFocus;
  m_rightTree.m_spOnFocus = new CTavSimpleEventHandlerT<ExplorerTablesMainFrame>(
      this, &ExplorerTablesMainFrame::OnRightFocus);
  // Both trees share these handlers, which receive the tree as an argument. The frame tells the
  // sides apart by comparing that pointer with the address of m_leftTree, and whatever is not the
  // left tree counts as the right one.
  for (CAccountTree* pTree : {&m_leftTree, &m_rightTree}) {
    pTree->m_spOnCurrentItemChanged =
        new CTav2ArgsEventHandlerT<ExplorerTablesMainFrame, CAccountTree*, int>(
            this, &ExplorerTablesMainFrame::OnCurrentItemChanged);
    pTree->m_spOnNavigationDone =
        new CTav3ArgsEventHandlerT<ExplorerTablesMainFrame, CAccountTree*, const CStr&, bool>(
            this, &ExplorerTablesMainFrame::OnNavigationDone);
    pTree->m_spOnNavigationError =
        new CTav2ArgsEventHandlerT<ExplorerTablesMainFrame, CAccountTree*, const CStr&>(
            this, &ExplorerTablesMainFrame::OnNavigationError);
    pTree->SetCheckboxMode(0);
    // Several rows may be chosen (Ctrl or Shift with a click) for a copy or move.
    pTree->GetElement();
    pTree->GetListView()->GetTree()->SetMultiSelect(true);
    // The callback captures the frame and the tree as bare pointers, so it must be removed before
    // either is destroyed; the destructor does that before it stops the tasks.
    pTree->GetModel()->m_onTaskDone = [this, pTree](const CAccountTreeTask&) { OnTaskDone(pTree); };
  }
}

// The order matters: first the timer and the outside references to this frame go, then the task
// callbacks, and the tasks are stopped last. A task that ends during the stop can then no longer
// reach OnTaskDone in a frame that is being torn down.
ExplorerTablesMainFrame::~ExplorerTablesMainFrame() {
  KillTimer(kShutDownTimerId, true);
  MenuCommands::sharedInstance().onCloseMainWindow();
  // The pointer is cleared only if it still names this frame, so that destroying one frame does
  // not disconnect another that has been registered since.
  if (g_zmDataForExplorer.m_pMainFrame == this) g_zmDataForExplorer.m_pMainFrame = nullptr;
  m_leftModel.m_onTaskDone = nullptr;
  m_rightModel.m_onTaskDone = nullptr;
  m_leftModel.StopTasks(true);
  m_rightModel.StopTasks(true);
}

void ExplorerTablesMainFrame::OnElementsInitialized() {
  CTavUIWindowT<ExplorerTablesMainFrame>::OnElementsInitialized();
  // The flag is set before the work, so a repeated call of this event neither builds the menu
  // again nor opens the start location twice. The done callback runs here, or later from
  // StartLocationEnded when a listing is still under way, but not from both.
  if (!m_bInitialized) {
    m_bInitialized = true;
    FirstTimeInit();
    // With a start location, once its listing has come (or failed).
    if (!m_bStartPending && m_onFirstTimeInitDone) m_onFirstTimeInitDone();
  }
}

void ExplorerTablesMainFrame::FirstTimeInit() {
  m_pMainMenu.reset(new ExplorerMainMenu(this));
  m_pMainMenu->initMainMenu();
  // The items' shortcuts work in the whole window.
  if (GetWindow() != nullptr) {
    for (QAction* pMenu : m_pMainMenu->MainMenu()->actions())
      if (pMenu->menu() != nullptr) GetWindow()->addActions(pMenu->menu()->actions());
  }
  // The view and the active pane are settled before the start location opens, because the
  // navigation below always goes to the left pane.
  ShowOnePane();
  ActivatePane(enLeft);
  // A copy, because resolving fills in the connection; m_startLocation keeps what was given, and
  // OnBack still takes the account key from it.
  QzFolderCoords coords = m_startLocation.m_fc;
  if (!coords.sAcctKeyA.IsEmpty() && m_pAccountManager != nullptr) {
    TavTermErr err;
    CStr sErr;
    // Coordinates with an account key need their connection looked up first. On failure the error
    // is shown and no folder is opened; m_bStartPending is not set, so OnElementsInitialized still
    // reports the start as finished.
    if (!m_pAccountManager->ResolveConnAM(coords, err, sErr)) {
      OnNavigationError(&m_leftTree, "Cannot Resolve FC: " + sErr);
      return;
    }
  }
  if (coords.conn.m_sUrlA.IsEmpty()) {
    m_leftTree.SelectExpandLocalFileSys();
    UpdateAddressBar(&m_leftTree);
  } else {
    // Both conditions are needed. A refused navigation will not report an end, and an accepted one
    // may already have ended by the time the call returns; waiting in either case would hold back
    // the done callback for good.
    m_bStartPending =
        NavigatePaneTo(&m_leftTree, coords, &m_startLocation.items) && m_leftTree.IsNavigating();
  }
}

void ExplorerTablesMainFrame::StartLocationEnded(CAccountTree* pTree) {
  // Ends of navigation in the right pane, ends after the start-up, and calls made while the left
  // tree is still busy are ignored.
  if (!m_bStartPending || pTree != &m_leftTree || m_leftTree.IsNavigating()) return;
  // Cleared before the callback, so that a navigation started from inside it cannot report the
  // start a second time.
  m_bStartPending = false;
  if (m_onFirstTimeInitDone) m_onFirstTimeInitDone();
}

bool ExplorerTablesMainFrame::OnShutDownPoll() {
  // Without a predicate, or while it answers false, the poll does nothing and leaves the timer in
  // place.
  if (m_pfnMustShutDown == nullptr || !m_pfnMustShutDown()) return true;
  // The tasks are told to stop before the window closes, and the timer is removed so that the
  // predicate is not asked again while the closing is under way.
  m_leftModel.StopTasks(false);
  m_rightModel.StopTasks(false);
  KillTimer(kShutDownTimerId, true);
  Close();
  return true;
}

// Gives null when neither pane is active, so callers must test the result.
CAccountTree* ExplorerTablesMainFrame::ActiveTree() {
  if (m_leftTree.IsActive()) return &m_leftTree;
  if (m_rightTree.IsActive()) return &m_rightTree;
  return nullptr;
}

void ExplorerTablesMainFrame::ActivatePane(EnSide side) {
  // Exactly one pane is meant to be active. Changing the flags through this method keeps the pair
  // consistent and brings the bar of the newly active side up to date.
  Tree(side)->SetActive(true);
  Tree(side == enLeft ? enRight : enLeft)->SetActive(false);
  UpdateAddressBar(Tree(side));
}

void ExplorerTablesMainFrame::UpdateAddressBar(CAccountTree* pTree) {
  CAccountTreeAddressBar& bar = pTree == &m_leftTree ? m_leftBar : m_rightBar;
  CStr sUrl = pTree->GetCurrentURL();
  const int nItem = pTree->GetCurrentItem();
  // A tree that shows no folder of its own yet falls back to the URL of its current row. If that
  // is empty as well, the bar keeps its text.
  if (sUrl.IsEmpty() && nItem >= 0) sUrl = pTree->GetModel()->GetURL(nItem);
  if (!sUrl.IsEmpty()) bar.SetUrl(sUrl);
  // Packs the visibility of the bar's three buttons into bits, so one comparison notices any
  // change: buttons 0 and 2 visible give 1 + 4 = 5.
  auto shown = [&bar] {
    int n = 0;
    for (int i = 0; i < 3; i++) n |= bar.Buttons()->IsButtonVisible(i) ? 1 << i : 0;
    return n;
  };
  // Taken before the update on purpose; the layout is redone only if the set of buttons differs
  // afterwards.
  const int nBefore = shown();
  pTree->UpdateAddressBarExtras(pTree->GetModel()->GetSingleModeType());
  // Buttons that came or went take their place in the bar.
  if (shown() != nBefore) Relayout();
}

// The folder of the start location's account whose synced options select
// an overlay: from the coordinates' bookmark key up through its parents.
void ExplorerTablesMainFrame::FindOverlayFolderOfStart(CAccountTreeModel* pModel,
                                                       QzFolderCoords& coords) {
  IAccountManager* pAm = pModel->GetAccountManager();
  if (pAm == nullptr || coords.sAcctKeyA.IsEmpty()) return;
  QzServerAccount acct;
  TavTermErr err;
  CStr sErr;
  // An account that cannot be found is no error here: the coordinates stay as they are and the
  // navigation goes on with them.
  if (!pAm->GetServerAccountByKey(coords.sAcctKeyA, acct, err, sErr)) return;
  CStr sAcctUrl, sKey;
  QzDeComposeUrlIntoServerAcctPlusBmkKey(coords.conn.m_sUrlA, coords.conn.m_sUserIdA, sAcctUrl,
                                         sKey);
  // Tries the key itself and then its parents, so the nearest folder with an overlay wins.
  // "/a/b/c" is followed by "/a/b" and "/a"; then the last slash is at 0, the key becomes empty
  // and the walk ends.
  while (!sKey.IsEmpty()) {
    const QzFolderOptionsSynced* pOpts = nullptr;
    if (auto* pPair = acct.m_mapBookmarks.Lookup(sKey)) pOpts = &pPair->m_value;
    if (pOpts != nullptr && QzGetAdapterFSType(pOpts->m_Opts) != 0) {
      // The URL is moved up to the folder that carries the overlay, because single-folder mode has
      // to start there and not somewhere inside it. Without a match the URL is left alone.
      QzComposeUrlOfServerAcctPlusBmkKey(sAcctUrl, sKey, coords.conn.m_sUrlA);
      return;
    }
    const int n = sKey.ReverseFind('/');
    sKey = n > 0 ? sKey.Left(n) : CStr();
  }
}

bool ExplorerTablesMainFrame::NavigatePaneTo(CAccountTree* pTree, const QzFolderCoords& coordsIn,
                                             const TAV::CTavList<CStr>* pNames) {
  // Works on a copy, since the overlay search and the appended name both change the URL.
  QzFolderCoords coords = coordsIn;
  const int nOverlay = QzGetAdapterFSType(coords.opts);
  if (nOverlay != 0) {
    // An encrypted or compressed folder: the pane shows that one folder.
    if (pNames != nullptr) FindOverlayFolderOfStart(pTree->GetModel(), coords);
    // The model is switched before the name is appended, so that it receives the folder and not an
    // item in it. If the navigation fails later, OnNavigationError takes the model out of this
    // mode again.
    if (!pTree->GetModel()->SwitchToSingleFolder(coords)) {
      TAV_SOFTASSERT(false);
      return false;
    }
  }
  // Only the first name of the list is used. With the folder ".../docs/" and the name "a.txt" the
  // target becomes ".../docs/a.txt", and `bName` tells the tree that the last part names an item.
  bool bName = false;
  if (pNames != nullptr && !pNames->IsEmpty()) {
    coords.conn.m_sUrlA = RemoveTailSlash(coords.conn.m_sUrlA) + "/" + pNames->GetHead();
    bName = true;
  }
  // Remembers where OnBack should return to. Plain folders and other overlay types set nothing
  // here, and OnBack then uses the tree's current coordinates.
  if (nOverlay == 1 || nOverlay == 2) pTree->SetSingleFolderReturnCoodrs(coords);
  return pTree->NavigateTo(coords, bName);
}

bool ExplorerTablesMainFrame::OnBack(EnSide side) {
  CAccountTree* pTree = Tree(side);
  CAccountTreeModel* pModel = pTree->GetModel();
  // Outside single-folder mode the back button simply goes up one folder; the rest of the method
  // deals with leaving an overlay.
  if (!pModel->IsSingleFolderMode()) return pTree->NavigateUp();
  // Out of the encrypted or compressed folder: the folder as its own file
  // system keeps it (its stored names), once it is not busy.
  if (pTree->IsNavigating() || pTree->GetFileSys() == nullptr) return false;
  // Copied before the model is reset and the tree's coordinates are cleared further down, as both
  // would take away the information needed to go back.
  QzFolderCoords coords = pTree->GetSingleFolderReturnCoords();
  if (coords.conn.m_sUrlA.IsEmpty()) coords = pTree->GetCoords();
  if (coords.sAcctKeyA.IsEmpty()) coords.sAcctKeyA = m_startLocation.m_fc.sAcctKeyA;
  // With the compression and encryption options left set, the navigation at the end would enter
  // the overlay again instead of leaving it.
  coords.opts.nCompressType = 0;
  coords.opts.bEncryptBodies = false;
  coords.opts.bEncryptPaths = false;
  // The tree is initialised anew on the emptied model and its coordinates are dropped, so nothing
  // from the overlay remains when the folder is listed through its own file system.
  pModel->Reset();
  pTree->Init(pModel);
  pTree->ClearCoords();
  UpdateAddressBar(pTree);
  return NavigatePaneTo(pTree, coords, nullptr);
}

bool ExplorerTablesMainFrame::OnCoordsPicked(EnSide side, QzFolderCoords& coords) {
  // The pane is made active first, so that the bar and the keyboard commands belong to the side
  // whose folder is about to change.
  ActivatePane(side);
  return NavigatePaneTo(Tree(side), coords, nullptr);
}

bool ExplorerTablesMainFrame::Go(EnSide side, const CStr& sUrl) {
  ActivatePane(side);
  return Tree(side)->NavigateToURL(sUrl);
}

bool ExplorerTablesMainFrame::OnCurrentItemChanged(CAccountTree* pTree, int) {
  // CopyOrMove reads this flag to decide whether a row in the destination pane counts as the
  // chosen folder. Listing a folder resets it in OnNavigationDone.
  m_bRowPicked[pTree == &m_leftTree ? enLeft : enRight] = true;
  // The bar follows the row only in the active pane; the other bar keeps its URL until its pane is
  // activated or navigates.
  if (pTree->IsActive()) UpdateAddressBar(pTree);
  return true;
}

bool ExplorerTablesMainFrame::OnNavigationDone(CAccountTree* pTree, const CStr&, bool) {
  // The row focused by the listing is no choice of the user's.
  m_bRowPicked[pTree == &m_leftTree ? enLeft : enRight] = false;
  // The bar is brought up to date before the start is reported as ended, so a done callback finds
  // the left pane complete.
  UpdateAddressBar(pTree);
  StartLocationEnded(pTree);
  return true;
}

bool ExplorerTablesMainFrame::OnNavigationError(CAccountTree* pTree, const CStr& sText) {
  const CStr sTitle =
      pTree == &m_leftTree ? "Left Tree navigation error" : "Right Tree navigation error";
  // The start-up's end first: the message box waits for its answer.
  StartLocationEnded(pTree);
  // An overlay that could not be entered: the pane keeps what it showed.
  CAccountTreeModel* pModel = pTree->GetModel();
  // NavigatePaneTo switches the model before it navigates. Single-folder mode combined with
  // coordinates that name no overlay therefore means that the entry failed. If the pane was
  // already inside an overlay, its coordinates say so and the mode stays.
  if (pModel->IsSingleFolderMode() && QzGetAdapterFSType(pTree->GetCoords().opts) == 0)
    pModel->LeaveSingleFolder();
  CAccountTreeUtils::ShowErrorMessage(GetHandle(), sTitle, sText);
  return true;
}

void ExplorerTablesMainFrame::OnTaskDone(CAccountTree* pTree) {
  // Both panes may show the same folder, so the URL is compared with each of them and a task
  // finished in one also refreshes the other. A pane without a URL has nothing to reload.
  const CStr sUrl = pTree->GetCurrentURL();
  if (sUrl.IsEmpty()) return;
  for (CAccountTree* p : {&m_leftTree, &m_rightTree})
    if (p->GetCurrentURL() == sUrl) p->OnActionRefresh();
}

void ExplorerTablesMainFrame::Relayout() {
  if (ContentView() != nullptr) ContentView()->onLayoutChanged();
}

void ExplorerTablesMainFrame::ShowOnePane() {
  // A repeated click on the active view does nothing, which also spares a needless layout pass.
  if (!m_bTwoPanes) return;
  m_bTwoPanes = false;
  m_leftTree.ShowDetails(true);
  m_spRightBox->SetVisible(false);
  m_spSplitter->SetVisible(false);
  SetOpButtonsVisible(false);
  // The stored names and the icons are changed together, so m_viewPictures always tells which
  // picture each button shows.
  m_viewPictures[0] = "view1tree-active";
  m_viewPictures[1] = "view2tree";
  TavSetIcon(m_viewPictures[0].c_str(), 24, m_pViewOnePicture);
  TavSetIcon(m_viewPictures[1].c_str(), 24, m_pViewTwoPicture);
  Relayout();
  UpdateAddressBar(&m_leftTree);
}

void ExplorerTablesMainFrame::ShowTwoPanes() {
  if (m_bTwoPanes) return;
  m_bTwoPanes = true;
  m_spRightBox->SetVisible(true);
  m_spSplitter->SetVisible(true);
  SetOpButtonsVisible(true);
  m_viewPictures[0] = "view1tree";
  m_viewPictures[1] = "view2tree-active";
  TavSetIcon(m_viewPictures[0].c_str(), 24, m_pViewOnePicture);
  TavSetIcon(m_viewPictures[1].c_str(), 24, m_pViewTwoPicture);
  Relayout();
  // The right pane gets its first content when it is first needed. Later switches keep the folder
  // it showed before, because its URL or its items are then no longer empty.
  if (m_rightTree.GetCurrentURL().IsEmpty() && m_rightModel.GetItemCount() == 0)
    m_rightTree.SelectExpandLocalFileSys();
}

void ExplorerTablesMainFrame::SetOpButtonsVisible(bool bVisible) {
  // The group and its four buttons are switched together; the loop's limit has to follow the
  // number of buttons added in the constructor.
  m_pOpGroup->GetElement()->SetVisible(bVisible);
  for (int i = 0; i < 4; i++) m_pOpGroup->SetButtonVisible(i, bVisible);
}

bool ExplorerTablesMainFrame::QueryClose() {
  // Each pane has its own model with its own tasks, so the two lists are joined to ask one
  // question for the whole window.
  std::vector<CAccountTreeModel::CTaskEntry> tasks, right;
  m_leftModel.GetTaskList(tasks);
  m_rightModel.GetTaskList(right);
  tasks.insert(tasks.end(), right.begin(), right.end());
  CStr sList;
  for (const CAccountTreeModel::CTaskEntry& t : tasks) {
    // Running tasks are listed.
    if ((t.m_nFlags & 1) == 0) continue;
    // The list is handed to the dialog as markup, so a description containing "<" or "&" has to be
    // escaped to appear as text.
    sList += "<div>" + MarkupText(t.m_sDesc) + "</div>";
  }
  // With nothing running there is no question to ask, but the models are still told to stop before
  // the window goes.
  if (sList.IsEmpty()) {
    m_leftModel.StopTasks(false);
    m_rightModel.StopTasks(false);
    return true;
  }
  CConfirmDialog dlg("properties", u"Operations in progress",
                     u"Stop the operations in progress and close?", sList);
  // Every answer except 6 keeps the window open and leaves the operations running.
  if (dlg.DoModal(GetHandle()) != 6) return false;
  m_leftModel.StopTasks(false);
  m_rightModel.StopTasks(false);
  return true;
}

bool ExplorerTablesMainFrame::OnClose() {
  // A refusal in QueryClose ends the closing here, before the menu commands are told that the main
  // window is gone. The destructor tells them as well, so that call must bear being repeated.
  if (!QueryClose()) return false;
  MenuCommands::sharedInstance().onCloseMainWindow();
  return true;
}

bool ExplorerTablesMainFrame::OnMenuButton() {
  // The menu does not exist until FirstTimeInit has run, so an early click is accepted and
  // ignored.
  if (!m_pMainMenu) return true;
  // The items are validated right before the menu appears, because their state depends on the
  // active pane and its selection at that moment.
  m_pMainMenu->ValidateAll();
  QWidget* pButton =
      m_pMenuGroup->GetButton(0) != nullptr ? m_pMenuGroup->GetButton(0)->GetView() : nullptr;
  // Opens at the lower left corner of the button, or at the mouse pointer if the button has no
  // widget.
  const QPoint at =
      pButton != nullptr ? pButton->mapToGlobal(QPoint(0, pButton->height())) : QCursor::pos();
  m_pMainMenu->MainMenu()->popup(at);
  return true;
}

void ExplorerTablesMainFrame::ExitExplorer() {
  // When the user declines, neither the window nor the running tasks are touched.
  if (QueryClose()) Close();
}

CTavUIElementBase* ExplorerTablesMainFrame::GetElementById(const char* pszId) {
  // `pszId` must not be null, as a std::string is made from it. An unknown id leaves `p` null, and
  // the cast at the end passes null on to the caller.
  const std::string s(pszId);
  ITavUIElement* p = nullptr;
  if (s == "toolbar")
    p = m_spToolbar;
  else if (s == "menu")
    p = m_pMenuGroup->GetButton(0);
  else if (s == "view1tree")
    p = m_pViewGroup->GetButton(0);
  else if (s == "view2tree")
    p = m_pViewGroup->GetButton(1);
  else if (s == "opcopy-ltor")
    p = m_pOpGroup->GetButton(0);
  else if (s == "opmove-ltor")
    p = m_pOpGroup->GetButton(1);
  else if (s == "opcopy-rtol")
    p = m_pOpGroup->GetButton(2);
  else if (s == "opmove-rtol")
    p = m_pOpGroup->GetButton(3);
  else if (s == "left-pane")
    p = m_spLeftBox;
  else if (s == "right-pane")
    p = m_spRightBox;
  else if (s == "splitter")
    p = m_spSplitter;
  else if (s == "left-url")
    p = m_leftBar.Edit();
  else if (s == "right-url")
    p = m_rightBar.Edit();
  else if (s == "left-tree")
    p = m_leftTree.GetElement();
  else if (s == "right-tree")
    p = m_rightTree.GetElement();
  return dynamic_cast<CTavUIElementBase*>(p);
}

// --------------------------------------------------------------------------
// Copy and move between panes

void ExplorerTablesMainFrame::CopyOrMove(CAccountTree* pSrc, CAccountTree* pDst, int32_t nOp) {
  const bool bMove = nOp == CAccountTreeTask::enOpMove;
  const bool bLeftToRight = pSrc == &m_leftTree;
  CAccountTreeModel* pSrcModel = pSrc->GetModel();
  CAccountTreeModel* pDstModel = pDst->GetModel();
  // 1. The source items: files and folders only (accounts do nothing).
  std::vector<CStr> selection;
  // Nothing selected, or a source pane without a file system, ends the command without a message.
  pSrc->ComputeEffectiveSelection(selection);
  if (selection.empty() || pSrc->GetFileSys() == nullptr) return;
  for (const CStr& sPath : selection) {
    // One item of another type stops the whole operation; the files and folders selected next to
    // it are not copied on their own.
    const int32_t nType = pSrcModel->GetItemType(ItemOfPath(pSrcModel, sPath));
    if (nType != CAccountTreeModel::enItemFolder && nType != CAccountTreeModel::enItemFile) return;
  }
  // 2. What is moved must be deletable.
  if (bMove) {
    // This check comes before any look at the destination, since a move removes the source items
    // and one protected item is enough to refuse it.
    CStr sOffending;
    if (!pSrc->IsSafeToDelete(selection, sOffending)) {
      CAccountTreeUtils::ShowErrorMessage(
          GetHandle(), "Cannot delete items",
          "These files or folders can NOT be moved or deleted:\n" + sOffending);
      return;
    }
  }
  // 3. and 4. The destination folder: the one folder selected there (a
  // file gives its folder), else the folder the pane shows.
  const CStr sDstSide = bLeftToRight ? "Right" : "Left";
  const CStr sWrongKind =
      "For destination please select Folder on Server, not the Server itself and not Server "
      "Account";
  // Stays empty unless the user picked a row, so the row that a listing focuses by itself is not
  // mistaken for a destination.
  TAV::CTavList<CTavUITreeMVCIter> rows;
  if (pDst->GetListView() != nullptr && m_bRowPicked[bLeftToRight ? enRight : enLeft])
    pDst->GetListView()->GetSelectedItems(rows);
  std::vector<CStr> dstSelection;
  int nDstItem = -1;
  if (rows.GetCount() > 0) {
    pDst->ComputeEffectiveSelection(dstSelection);
    // Several rows and a row of the wrong kind get different messages: the rows are counted first,
    // and only a single row that yields no usable path is reported as the wrong kind.
    if (rows.GetCount() != 1) {
      CAccountTreeUtils::ShowErrorMessage(
          GetHandle(), "Bad selection",
          CStr().Format("Please select single destination folder on %s", sDstSide.GetRawString()));
      return;
    }
    if (dstSelection.size() != 1) {
      CAccountTreeUtils::ShowErrorMessage(GetHandle(), "Bad selection", sWrongKind);
      return;
    }
    // A path the model does not list gives -1, and the folder shown in the pane is then used as if
    // no row were picked.
    nDstItem = ItemOfPath(pDstModel, dstSelection[0]);
  }
  if (pDst->GetFileSys() == nullptr) {
    CAccountTreeUtils::ShowErrorMessage(GetHandle(), "Bad selection", sWrongKind);
    return;
  }
  // The default when no row was picked. A picked folder replaces it with its own path, and a
  // picked file with its parent, so "/a/b.txt" leads to "/a".
  CStr sDstDir = pDst->GetFolder();
  if (nDstItem >= 0) {
    const int32_t nType = pDstModel->GetItemType(nDstItem);
    if (nType == CAccountTreeModel::enItemFolder)
      sDstDir = pDstModel->GetItem(nDstItem)->m_sPath;
    else if (nType == CAccountTreeModel::enItemFile)
      sDstDir = ParentPath(pDstModel->GetItem(nDstItem)->m_sPath);
    else {
      CAccountTreeUtils::ShowErrorMessage(GetHandle(), "Bad selection", sWrongKind);
      return;
    }
  }
  // An empty folder text means the top of the file system here, and the URL and the job below need
  // a real path.
  if (sDstDir.IsEmpty()) sDstDir = "/";
  // 5. The accounts of both sides.
  const QzFolderCoords& srcCoords = pSrc->GetCoords();
  const QzFolderCoords& dstCoords = pDst->GetCoords();
  if (srcCoords.conn.m_sUrlA.IsEmpty()) {
    TAV_SOFTASSERT(false);
    CAccountTreeUtils::ShowErrorMessage(GetHandle(), "Error", "Cannot get source account");
    return;
  }
  if (dstCoords.conn.m_sUrlA.IsEmpty()) {
    TAV_SOFTASSERT(false);
    CAccountTreeUtils::ShowErrorMessage(GetHandle(), "Error", "Cannot get destination account");
    return;
  }
  // 6. Within one account: never into the folder the item is in, and a
  // folder is never moved into itself or below it. The account is the
  // key; connections without one compare by server and account.
  const CStr sSrcKey = srcCoords.sAcctKeyA, sDstKey = dstCoords.sAcctKeyA;
  // If one side has a key and the other has none, the keys differ and the accounts count as
  // different. Equal keys alone are not enough; the connections have to match too.
  const bool bSameAccount =
      (!sSrcKey.IsEmpty() || !sDstKey.IsEmpty())
          ? sSrcKey == sDstKey && QzCompareConns(QzAccountServerOfConn(srcCoords.conn),
                                                 QzAccountServerOfConn(dstCoords.conn), true)
          : QzCompareConns(QzAccountServerOfConn(srcCoords.conn),
                           QzAccountServerOfConn(dstCoords.conn), true);
  QzFileSys* pSrcFs = pSrc->GetFileSys();
  QzFileSys* pDstFs = pDst->GetFileSys();
  // The two sides may be different file system objects, so folders are compared by URL, with
  // trailing slashes removed, and not by path.
  const CStr sDstUrl = FolderUrlKey(pDstFs->GetUrl(sDstDir));
  if (bSameAccount) {
    for (const CStr& sPath : selection) {
      const CStr sItemUrl = FolderUrlKey(pSrcFs->GetUrl(sPath));
      const int nItem = ItemOfPath(pSrcModel, sPath);
      const CStr sName = pSrcModel->GetColumnValue(nItem, CAccountTreeModel::enColDisplayName);
      // With "/a/b" selected and "/a" as destination, the parent of the item equals the
      // destination and the operation is refused, for copies as well as moves.
      if (FolderUrlKey(pSrcFs->GetUrl(ParentPath(sPath))) == sDstUrl) {
        CAccountTreeUtils::ShowErrorMessage(
            GetHandle(), "Error",
            CStr().Format("Cannot copy/move item '%s' to itself", sName.GetRawString()));
        return;
      }
      // Moving "/a" to "/a/b" would remove the folder it is being written into. A copy passes this
      // test, as its source stays in place.
      if (bMove && TavIsSubPathA(sItemUrl, sDstUrl)) {
        CAccountTreeUtils::ShowErrorMessage(
            GetHandle(), "Error",
            CStr().Format("Cannot move item '%s' to its own subfolder", sName.GetRawString()));
        return;
      }
    }
  }
  // 7. The question.
  const CStr sOpName = CStr(bMove ? "opmove" : "opcopy") + (bLeftToRight ? "-ltor" : "-rtol");
  const CStrW sTitle = bMove ? ExplorerText(8320) : ExplorerText(8303);
  if (!ConfirmCopyOrMove(sOpName, sTitle, pSrcModel, selection, pDstFs->GetDisplayUrl(sDstDir),
                         bMove))
    return;
  // 8. to 11. The task with its progress window.
  auto* pDlg = new CExplorerOpDialog(sOpName, sTitle);
  // The job gets its own list of the selected paths, so later changes of the selection in the
  // source pane do not affect it.
  QzFolderConnOptsFileList src;
  src.m_fc = srcCoords;
  for (const CStr& sPath : selection) src.items.AddTail(sPath);
  auto* pJob = new CCopyMoveTask(src, dstCoords, sDstDir);
  pJob->m_bMove = bMove;
  CAccountTreeModel::TaskPtr spTask;
  // The task is entered in the destination's model, which is therefore the one to search whenever
  // its id is looked up.
  const int nId = pDstModel->InsertTask(pJob, pDlg, nOp, spTask);
  if (!spTask) {
    CAccountTreeUtils::ShowErrorMessage(GetHandle(), "cannot start task", "No task for the job");
    return;
  }
  if (CAccountTreeTask* pTask = pDstModel->LookupTask(nId))
    pTask->m_sTargetItem = pDstFs->GetUrl(sDstDir);
  m_nLastOpTaskId = nId;
  // Both end callbacks are attached before the task is started below, so that even a task that
  // ends at once is noticed.
  spTask->NextOnMain(new CGenericGUICallbackAction<ExplorerTablesMainFrame, int>(
      this, &ExplorerTablesMainFrame::OnOpDone, nId));
  // The error handler is chosen by the destination pane because OnOpError must look in the model
  // that holds the task.
  spTask->OnErrorOnMain(new CErrorGUICallbackAction<ExplorerTablesMainFrame, int>(
      this,
      pDst == &m_leftTree ? &ExplorerTablesMainFrame::OnLeftOpError
                          : &ExplorerTablesMainFrame::OnRightOpError,
      nId));
  pDst->StartTaskWithDialog(true, spTask, pDlg);
}

bool ExplorerTablesMainFrame::ConfirmCopyOrMove(const CStr& sOpName, const CStrW& sTitle,
                                                CAccountTreeModel* pSrcModel,
                                                const std::vector<CStr>& selection,
                                                const CStr& sDstDisplayUrl, bool bMove) {
  // Limits the height of the dialog: of ten selected items eight are listed by name, and the line
  // below them reports the other 2.
  const size_t kShown = 8;
  CStr sExtra = "<div id='pItems' cellwidth='flexy' style='text-align: left; min-width: 360px;'>";
  for (size_t i = 0; i < selection.size() && i < kShown; i++) {
    const CStr sName = pSrcModel->GetColumnValue(ItemOfPath(pSrcModel, selection[i]),
                                                 CAccountTreeModel::enColDisplayName);
    sExtra += "<div>" + MarkupText(sName + "  ") + "</div>";
  }
  if (selection.size() > kShown) {
    CStrW sMore = ExplorerText(8947);
    CStr sLine;
    // The translated text serves as the format string, so it must take exactly one int. The cast
    // makes the size_t difference match that placeholder.
    sLine.Format(GfUnicodeToUtf8(sMore).GetRawString(), int(selection.size() - kShown));
    sExtra += "<div id='pMore'>" + MarkupText(sLine) + "</div>";
  }
  sExtra +=
      "</div><div id='pTarget' cellwidth='flexy' style='font-size: 15px; padding-top: 10px; "
      "min-width: 360px;'>" +
      MarkupText(GfUnicodeToUtf8(ExplorerText(8936)) + " " + sDstDisplayUrl + "?") + "</div>";
  CConfirmDialog dlg(sOpName, sTitle + u" item(s)", u"Do you want to " + sTitle, sExtra);
  // A move removes the source items, so pressing Enter without reading must not start it.
  if (bMove) dlg.SetDefaultNoButton();
  return dlg.DoModal(GetHandle()) == 6;
}

bool ExplorerTablesMainFrame::OnOpError(CAccountTreeModel* pModel, int nTaskId) {
  // The task is found by its id and not through a kept pointer, because its record can be gone by
  // the time this callback runs.
  CAccountTreeTask* pTask = pModel->LookupTask(nTaskId);
  // The model's own end step runs first and may have let the record go.
  if (pTask == nullptr) return true;
  // A window that lists the errors stays; the model lets the record go
  // once it closes.
  if (pTask->m_pProgress == nullptr || pTask->m_pProgress->IsGuiGone()) pModel->RemoveTask(nTaskId);
  // The panes are refreshed after a failure too, since part of the items may have been copied or
  // moved before the error.
  OnOpDone(nTaskId);
  return true;
}

// Serves tasks whose destination is the left pane, so the record is looked up in the left model;
// the right-hand twin does the same with its own.
bool ExplorerTablesMainFrame::OnLeftOpError(const TavTermErr&, const CStr& sErr, int nTaskId) {
  g_lf.WriteDateLogFmtA("Left copy/move task %d failed: %s\n", nTaskId, sErr.GetRawString());
  return OnOpError(&m_leftModel, nTaskId);
}

bool ExplorerTablesMainFrame::OnRightOpError(const TavTermErr&, const CStr& sErr, int nTaskId) {
  g_lf.WriteDateLogFmtA("Right copy/move task %d failed: %s\n", nTaskId, sErr.GetRawString());
  return OnOpError(&m_rightModel, nTaskId);
}

bool ExplorerTablesMainFrame::OnOpDone(int) {
  // Both panes are reloaded: a move changes the source as well as the destination. A pane without
  // a file system has nothing to list and is skipped.
  for (CAccountTree* p : {&m_leftTree, &m_rightTree})
    if (p->GetFileSys() != nullptr) p->OnActionRefresh();
  return true;
}
