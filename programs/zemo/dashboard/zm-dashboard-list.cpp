// zm-dashboard-list.cpp: the native list of a servers tab (see
// zm-dashboard-list.h).
#include "programs/zemo/dashboard/zm-dashboard-list.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <map>

#include "portable/sys/tav-log.h"
#include "ui/qt/tav-list-view.h"
#include "ui/qt/tav-ui-native.h"

using CStr = TAV::CStringT<char>;

namespace {

// Keeps the list laid out over its host's whole area.
class CHostFilter : public QObject {
 public:
  explicit CHostFilter(CDashboardListView* p) : m_p(p) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize || e->type() == QEvent::Show || e->type() == QEvent::Paint)
      m_p->Relayout();
    return false;
  }

 private:
  CDashboardListView* m_p;
};

struct CListListener {
  CDashboardListView* pView;
  std::vector<CTavUITreeMVCIter>* pItems;
  void Mouse(CTavUIEvent* pEvent, CTavUITreeMVCIter item, unsigned short nColumn, unsigned short) {
    if (pEvent == nullptr || !pEvent->m_bDown) return;
    for (size_t i = 0; i < pItems->size(); i++) {
      if ((*pItems)[i] != item) continue;
      if (pEvent->m_nMouseButton == 2)
        pView->RightClickRow(static_cast<int>(i), pEvent->m_nX, pEvent->m_nY);
      else
        pView->ClickCell(static_cast<int>(i), nColumn);
    }
  }
  void Resized(int nColumn, int nWidth) { pView->OnColumnResized(nColumn, nWidth); }
};

// The items as shown, and the listener (one per view).
struct CListState {
  std::vector<CTavUITreeMVCIter> items;
  CListListener listener;
};

std::map<const CDashboardListView*, CListState>& States() {
  static std::map<const CDashboardListView*, CListState> m;
  return m;
}

}  // namespace

CDashboardListView::CDashboardListView(CDashboardRowsTab* pTab) : m_pTab(pTab) {
  m_pList = std::make_unique<CTavUIListViewNew>();
  CTavUIListViewColumnBuilder* pColumns = m_pList->Columns();
  const auto& cols = pTab->Columns();
  for (size_t i = 0; i < cols.size(); i++) {
    const QString s = QString::fromUtf8(cols[i].sTitle.GetRawString());
    pColumns->Add((new CTavUIListViewColumn(static_cast<unsigned short>(i)))
                      ->Title(TAV::CStringT<char16_t>(reinterpret_cast<const char16_t*>(s.utf16())))
                      ->Width(cols[i].nWidth)
                      ->Fields()
                      .AddText(0)
                      ->FlexyWidth()
                      ->SingleLine()
                      ->NoWordWrap()
                      ->CenterVert()
                      ->EndFields());
  }
  pColumns->EndColumns();
  m_pList->SetLastColumnFlexy();
  CListState& st = States()[this];
  st.listener = CListListener{this, &st.items};
  m_pList->OnFieldMouseEvent.AddListener(
      new CTavUITreeMVCMethodDelegate<CTavUIListViewNew::FieldMouseEvent, CListListener, void,
                                      CTavUIEvent*, CTavUITreeMVCIter, unsigned short,
                                      unsigned short>(&st.listener, &CListListener::Mouse));
  m_pList->GetTree()->OnColumnResized(&st.listener, &CListListener::Resized);
}

CDashboardListView::~CDashboardListView() {
  if (m_pHost && m_pFilter) m_pHost->removeEventFilter(m_pFilter.get());
  if (m_pPlaceView && m_pFilter) m_pPlaceView->removeEventFilter(m_pFilter.get());
  if (m_bInitialized) {
    m_pList->GetTree()->DetachAllCallbacks();
    m_pList->GetTree()->Uninitialize(true);
  }
  States().erase(this);
}

bool CDashboardListView::Attach(CZemoDashboardDlg* pDlg) {
  m_pDlg = pDlg;
  m_pPlace = pDlg->GetElementById(m_pTab->Id("list"));
  // The list covers the tab's content from its place to the window's
  // edges, over the window's own view.
  m_pHost = pDlg->GetWindow();
  if (m_pHost.isNull() || m_pPlace == nullptr) return false;
  for (ITavUIElement* p = m_pPlace; p != nullptr && m_pPlaceView.isNull();
       p = p->GetParentElement()) {
    if (ITavUIElementNativeInterface* pNative = TavNativeInterface(p))
      m_pPlaceView = pNative->GetView();
  }
  if (!m_pList->GetTree()->Initialize(m_pHost, true)) return false;
  m_bInitialized = true;
  m_pFilter = std::make_unique<CHostFilter>(this);
  m_pHost->installEventFilter(m_pFilter.get());
  if (m_pPlaceView) m_pPlaceView->installEventFilter(m_pFilter.get());
  if (QWidget* p = View()) p->setObjectName(QString::fromUtf8(m_pTab->Id("list").GetRawString()));
  Relayout();
  return true;
}

QWidget* CDashboardListView::View() const {
  if (!m_bInitialized) return nullptr;
  ITavUIElementNativeInterface* p = TavNativeInterface(m_pList->GetTree());
  return p ? p->GetView() : nullptr;
}

void CDashboardListView::Relayout() {
  if (!m_bInitialized || m_pHost.isNull() || m_pPlace == nullptr) return;
  bool bShown = true;  // the place and every element around it
  for (ITavUIElement* p = m_pPlace; p != nullptr && bShown; p = p->GetParentElement())
    bShown = p->IsVisible();
  const TavRect rcScreen = m_pPlace->GetScreenPosition();
  const QPoint at = m_pHost->mapFromGlobal(QPoint(rcScreen.Left(), rcScreen.Top()));
  constexpr int kMargin = 18;
  const TavRect rc(at.x(), at.y(), std::max(at.x(), m_pHost->width() - kMargin),
                   std::max(at.y(), m_pHost->height() - kMargin));
  if (m_bPlaced && bShown == m_bShown && rc.x == m_rcPlaced.x && rc.y == m_rcPlaced.y &&
      rc.width == m_rcPlaced.width && rc.height == m_rcPlaced.height)
    return;
  m_bPlaced = true;
  m_bShown = bShown;
  m_rcPlaced = rc;
  m_pList->GetTree()->UpdateLayout(rc, bShown && rc.Width() > 0 && rc.Height() > 0);
}

CStr CDashboardListView::PlainText(const CStr& sMarkup) {
  static const struct {
    const char* e;
    size_t n;
    char c;
  } kEntities[] = {{"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}};
  const char* p = sMarkup.GetRawString();
  std::string r;
  r.reserve(static_cast<size_t>(sMarkup.GetLength()));
  bool bInTag = false, bPendingBlank = false;
  for (; *p != 0; p++) {
    const char c = *p;
    if (c == '<') {
      // A line break of the markup separates the parts of a one-line row.
      if (strncmp(p, "<br>", 4) == 0 && !r.empty()) r += ";";
      bInTag = bPendingBlank = true;
      continue;
    }
    if (c == '>') {
      bInTag = false;
      continue;
    }
    if (bInTag) continue;
    if (bPendingBlank && !r.empty() && r.back() != ' ') r += ' ';
    bPendingBlank = false;
    if (c == '&') {
      bool bDone = false;
      for (const auto& k : kEntities) {
        if (strncmp(p, k.e, k.n) == 0) {
          r += k.c;
          p += k.n - 1;
          bDone = true;
          break;
        }
      }
      if (bDone) continue;
    }
    r += c;
  }
  while (!r.empty() && r.back() == ' ') r.pop_back();
  size_t nLead = 0;
  while (nLead < r.size() && r[nLead] == ' ') nLead++;
  return CStr(r.c_str() + nLead);
}

CStr CDashboardListView::FirstEvent(const CStr& s) {
  const int n = s.Find("onclick=\"");
  if (n < 0) return CStr();
  const int nStart = n + 9;
  const int nEnd = s.Find('"', nStart);
  return nEnd < 0 ? CStr() : s.Mid(nStart, nEnd - nStart);
}

void CDashboardListView::Sync() {
  CListState& st = States()[this];
  const auto& rows = m_pTab->Rows();
  bool bSame = rows.size() == m_itemIds.size();
  for (size_t i = 0; bSame && i < rows.size(); i++) bSame = rows[i].nItemId == m_itemIds[i];
  if (!bSame) {
    m_pList->ClearAll();
    st.items.clear();
    m_itemIds.clear();
    for (const auto& r : rows) {
      st.items.push_back(m_pList->AddItem());
      m_itemIds.push_back(r.nItemId);
    }
  }
  for (size_t i = 0; i < rows.size(); i++) {
    for (size_t c = 0; c < rows[i].cells.size(); c++) {
      const QString s = QString::fromUtf8(PlainText(rows[i].cells[c]).GetRawString());
      const CTavUIVariant v(TAV::CStringT<char16_t>(reinterpret_cast<const char16_t*>(s.utf16())));
      if (bSame &&
          m_pList->GetItemData(st.items[i], static_cast<unsigned short>(c), 0).GetString() ==
              v.GetString())
        continue;
      m_pList->SetItemData(st.items[i], static_cast<unsigned short>(c), 0, v);
    }
  }
}

void CDashboardListView::ClickCell(int nRow, int nColumn) {
  const auto& rows = m_pTab->Rows();
  if (nRow < 0 || nRow >= static_cast<int>(rows.size())) return;
  m_pTab->SelectRow(nRow);
  const auto& cells = rows[static_cast<size_t>(nRow)].cells;
  if (nColumn < 0 || nColumn >= static_cast<int>(cells.size())) return;
  const CStr sEvent = FirstEvent(cells[static_cast<size_t>(nColumn)]);
  if (sEvent.IsEmpty() || m_pDlg == nullptr) return;
  bool bPass = true;
  m_pDlg->HandleHtmlEvent(sEvent, nullptr, bPass);
}

void CDashboardListView::RightClickRow(int nRow, int nX, int nY) {
  if (nRow < 0 || nRow >= static_cast<int>(m_pTab->Rows().size())) return;
  m_pTab->SelectRow(nRow);
  QWidget* pView = View();
  QPoint at(nX, nY);
  if (pView != nullptr && m_pHost) at = pView->mapTo(m_pHost.data(), at);
  m_pTab->ShowContextMenu(TavPoint(at.x(), at.y()));
}

void CDashboardListView::OnColumnResized(int nColumn, int nWidth) {
  const auto& cols = m_pTab->Columns();
  if (m_pDlg == nullptr || nColumn < 0 || nColumn >= static_cast<int>(cols.size())) return;
  m_pDlg->HandleTableColumnResize(m_pTab->GetTabId(), cols[static_cast<size_t>(nColumn)].sId,
                                  nWidth);
}

// --- the tabs of rows ------------------------------------------------------------

CDashboardRowsTab::~CDashboardRowsTab() = default;

void CDashboardRowsTab::OnWindowDestroying() { m_pListView.reset(); }

void CDashboardRowsTab::OnWindowCreated() {
  m_pListView = std::make_unique<CDashboardListView>(this);
  if (!m_pListView->Attach(m_pDashboard)) {
    g_lf.WriteDateLogFmtA("Dashboard -> no place for the list of tab \"%s\"\n",
                          m_sTabId.GetRawString());
    m_pListView.reset();
    return;
  }
  m_pListView->Sync();
}

void CDashboardRowsTab::SyncList() {
  if (m_pListView) m_pListView->Sync();
}

void CDashboardRowsTab::ApplyState(const CDashboardTabState& state) {
  CZemoDashboardTab::ApplyState(state);
  for (Column& c : m_columns) {
    int32_t n = 0;
    if (!state.TryGetColumnWidth(c.sId.GetRawString(), n)) continue;
    if (n < c.nMinWidth) {
      g_lf.WriteDateLogFmtA(
          "CZemoDashboardTab: ignoring saved width %d for column '%s' in tab '%s'; minimum is %d\n",
          n, c.sId.GetRawString(), m_sTabId.GetRawString(), c.nMinWidth);
      continue;
    }
    c.nWidth = n;
  }
}
