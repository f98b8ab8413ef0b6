// explorer-tables-main-frame.cpp: the explorer's two-pane main window.
#include "programs/zemo-explorer/explorer-tables-main-frame.h"

#include "accountui/account-tree-dialogs.h"
#include "accountui/account-tree-utils.h"
#include "portable/core/tav-string-util.h"
#include "ui/qt/tav-gui-util.h"
#include "ui/qt/tav-list-view.h"
#include "ui/qt/tav-ui-static.h"
#include "ui/markup/tav-html.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

// Text for the markup, with the characters that would start markup as entities.
CStr MarkupText(const CStr& s) {
  return SimpleDOM::HtmlEscapeForOutput(s);
}

CStr RemoveTailSlash(CStr s) {
  if (s.GetLength() > 1 && s[s.GetLength() - 1] == '/') s = s.Left(s.GetLength() - 1);
  return s;
}

}  // namespace

ExplorerTablesMainFrame::ExplorerTablesMainFrame(IAccountManager* pAccountManager)
    : m_pAccountManager(pAccountManager) {
  SetInitialSizeMin(1200, 768);
  InitTimer(true, kShutDownTimerId, 1000, false,
            new CTavSimpleEventHandlerT<ExplorerTablesMainFrame>(
                this, &ExplorerTablesMainFrame::OnShutDownPoll));
  SetWindowTitle(u"Zemo Explorer");
  m_leftModel.Init(pAccountManager, nullptr);
  m_rightModel.Init(pAccountManager, nullptr);
  m_leftTree.Init(&m_leftModel);
  m_rightTree.Init(&m_rightModel);

  // The toolbar: the view switches.
  m_pViewGroup.reset(new CAccountTreeButtonGroup(24, 12));
  m_pViewGroup->AddButton("view1tree", u"One Pane", true, false, this,
                          &ExplorerTablesMainFrame::OnViewOne, &m_pViewOnePicture);
  m_pViewGroup->AddButton("view2tree", u"Two Panes", true, false, this,
                          &ExplorerTablesMainFrame::OnViewTwo, &m_pViewTwoPicture);
  m_viewPictures[0] = "view1tree";
  m_viewPictures[1] = "view2tree-active";

  // The address bars.
  m_leftBar.m_spOnGo = new CTav1ArgEventHandlerT<ExplorerTablesMainFrame, const CStr&>(
      this, &ExplorerTablesMainFrame::OnLeftUrl);
  m_rightBar.m_spOnGo = new CTav1ArgEventHandlerT<ExplorerTablesMainFrame, const CStr&>(
      this, &ExplorerTablesMainFrame::OnRightUrl);
  m_leftBar.m_spOnBack = new CTavSimpleEventHandlerT<ExplorerTablesMainFrame>(
      this, &ExplorerTablesMainFrame::OnLeftBack);
  m_rightBar.m_spOnBack = new CTavSimpleEventHandlerT<ExplorerTablesMainFrame>(
      this, &ExplorerTablesMainFrame::OnRightBack);

  m_spToolbar = new CTavUITablePane;
  m_spToolbar->Layout().Add(m_pViewGroup->GetElement())->CenterVert()->AddFlexySpace()->EndLayout();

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
    pTree->GetModel()->m_onTaskDone = [this, pTree](const CAccountTreeTask&) { OnTaskDone(pTree); };
  }
}

ExplorerTablesMainFrame::~ExplorerTablesMainFrame() {
  KillTimer(kShutDownTimerId, true);
  m_leftModel.m_onTaskDone = nullptr;
  m_rightModel.m_onTaskDone = nullptr;
  m_leftModel.StopTasks(true);
  m_rightModel.StopTasks(true);
}

void ExplorerTablesMainFrame::OnElementsInitialized() {
  CTavUIWindowT<ExplorerTablesMainFrame>::OnElementsInitialized();
  if (!m_bInitialized) {
    m_bInitialized = true;
    FirstTimeInit();
    if (m_onFirstTimeInitDone) m_onFirstTimeInitDone();
  }
}

void ExplorerTablesMainFrame::FirstTimeInit() {
  ShowOnePane();
  ActivatePane(enLeft);
  QzFolderCoords coords = m_startLocation.m_fc;
  if (!coords.sAcctKeyA.IsEmpty() && m_pAccountManager != nullptr) {
    TavTermErr err;
    CStr sErr;
    if (!m_pAccountManager->ResolveConnAM(coords, err, sErr)) {
      OnNavigationError(&m_leftTree, "Cannot Resolve FC: " + sErr);
      return;
    }
  }
  if (coords.conn.m_sUrlA.IsEmpty()) {
    m_leftTree.SelectExpandLocalFileSys();
    UpdateAddressBar(&m_leftTree);
  } else
    NavigatePaneTo(&m_leftTree, coords, &m_startLocation.items);
}

bool ExplorerTablesMainFrame::OnShutDownPoll() {
  if (m_pfnMustShutDown == nullptr || !m_pfnMustShutDown()) return true;
  m_leftModel.StopTasks(false);
  m_rightModel.StopTasks(false);
  KillTimer(kShutDownTimerId, true);
  Close();
  return true;
}

CAccountTree* ExplorerTablesMainFrame::ActiveTree() {
  if (m_leftTree.IsActive()) return &m_leftTree;
  if (m_rightTree.IsActive()) return &m_rightTree;
  return nullptr;
}

void ExplorerTablesMainFrame::ActivatePane(EnSide side) {
  Tree(side)->SetActive(true);
  Tree(side == enLeft ? enRight : enLeft)->SetActive(false);
  UpdateAddressBar(Tree(side));
}

void ExplorerTablesMainFrame::UpdateAddressBar(CAccountTree* pTree) {
  CAccountTreeAddressBar& bar = pTree == &m_leftTree ? m_leftBar : m_rightBar;
  CStr sUrl = pTree->GetCurrentURL();
  const int nItem = pTree->GetCurrentItem();
  if (sUrl.IsEmpty() && nItem >= 0) sUrl = pTree->GetModel()->GetURL(nItem);
  if (!sUrl.IsEmpty()) bar.SetUrl(sUrl);
}

bool ExplorerTablesMainFrame::NavigatePaneTo(CAccountTree* pTree, const QzFolderCoords& coordsIn,
                                             const TAV::CTavList<CStr>* pNames) {
  QzFolderCoords coords = coordsIn;
  bool bName = false;
  if (pNames != nullptr && !pNames->IsEmpty()) {
    coords.conn.m_sUrlA = RemoveTailSlash(coords.conn.m_sUrlA) + "/" + pNames->GetHead();
    bName = true;
  }
  return pTree->NavigateTo(coords, bName);
}

bool ExplorerTablesMainFrame::Go(EnSide side, const CStr& sUrl) {
  ActivatePane(side);
  return Tree(side)->NavigateToURL(sUrl);
}

bool ExplorerTablesMainFrame::OnCurrentItemChanged(CAccountTree* pTree, int) {
  if (pTree->IsActive()) UpdateAddressBar(pTree);
  return true;
}

bool ExplorerTablesMainFrame::OnNavigationDone(CAccountTree* pTree, const CStr&, bool) {
  UpdateAddressBar(pTree);
  return true;
}

bool ExplorerTablesMainFrame::OnNavigationError(CAccountTree* pTree, const CStr& sText) {
  const CStr sTitle =
      pTree == &m_leftTree ? "Left Tree navigation error" : "Right Tree navigation error";
  CAccountTreeUtils::ShowErrorMessage(GetHandle(), sTitle, sText);
  return true;
}

void ExplorerTablesMainFrame::OnTaskDone(CAccountTree* pTree) {
  const CStr sUrl = pTree->GetCurrentURL();
  if (sUrl.IsEmpty()) return;
  for (CAccountTree* p : {&m_leftTree, &m_rightTree})
    if (p->GetCurrentURL() == sUrl) p->OnActionRefresh();
}

void ExplorerTablesMainFrame::Relayout() {
  if (ContentView() != nullptr) ContentView()->onLayoutChanged();
}

void ExplorerTablesMainFrame::ShowOnePane() {
  if (!m_bTwoPanes) return;
  m_bTwoPanes = false;
  m_leftTree.ShowDetails(true);
  m_spRightBox->SetVisible(false);
  m_spSplitter->SetVisible(false);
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
  m_viewPictures[0] = "view1tree";
  m_viewPictures[1] = "view2tree-active";
  TavSetIcon(m_viewPictures[0].c_str(), 24, m_pViewOnePicture);
  TavSetIcon(m_viewPictures[1].c_str(), 24, m_pViewTwoPicture);
  Relayout();
  if (m_rightTree.GetCurrentURL().IsEmpty() && m_rightModel.GetItemCount() == 0)
    m_rightTree.SelectExpandLocalFileSys();
}

bool ExplorerTablesMainFrame::QueryClose() {
  std::vector<CAccountTreeModel::CTaskEntry> tasks, right;
  m_leftModel.GetTaskList(tasks);
  m_rightModel.GetTaskList(right);
  tasks.insert(tasks.end(), right.begin(), right.end());
  CStr sList;
  for (const CAccountTreeModel::CTaskEntry& t : tasks) {
    // Running tasks are listed.
    if ((t.m_nFlags & 1) == 0) continue;
    sList += "<div>" + MarkupText(t.m_sDesc) + "</div>";
  }
  if (sList.IsEmpty()) {
    m_leftModel.StopTasks(false);
    m_rightModel.StopTasks(false);
    return true;
  }
  CConfirmDialog dlg("properties", u"Operations in progress",
                     u"Stop the operations in progress and close?", sList);
  if (dlg.DoModal(GetHandle()) != 6) return false;
  m_leftModel.StopTasks(false);
  m_rightModel.StopTasks(false);
  return true;
}

bool ExplorerTablesMainFrame::OnClose() { return QueryClose(); }

void ExplorerTablesMainFrame::ExitExplorer() {
  if (QueryClose()) Close();
}

CTavUIElementBase* ExplorerTablesMainFrame::GetElementById(const char* pszId) {
  const std::string s(pszId);
  ITavUIElement* p = nullptr;
  if (s == "toolbar")
    p = m_spToolbar;
  else if (s == "view1tree")
    p = m_pViewGroup->GetButton(0);
  else if (s == "view2tree")
    p = m_pViewGroup->GetButton(1);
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
