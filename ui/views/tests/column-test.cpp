// Column tests: defaults and setters, preparing and measuring cells, cell
// events, and the type-ahead index: word-prefix queries, updates from
// model events, collapsed branches and changes the model did not send.
#include <gtest/gtest.h>

#include "testsupport/assert-capture.h"
#include "ui/views/tav-tree-mvc-column.h"
#include "ui/views/tests/views-test-support.h"

using zemo::test::AddItem;
using zemo::test::CAssertCapture;
using zemo::test::NewStore;
using Iter = CTavUITreeMVCIter;

namespace {

// A renderer that remembers what it was given and answers a fixed size.
class CProbeRenderer : public CTavUITreeMVCRendererT<CProbeRenderer> {
 public:
  void SetCellValue(const TAV::CStringT<char>& s) override { sValue = s; }
  // The marker text tells a cell that was reset from one that was given an empty string; the base
  // class still does its own reset.
  void Reset() override {
    sValue = "(reset)";
    CTavUITreeMVCRenderer::Reset();
  }
  // Records the width the column offers and sets only the height, so a test can read back what
  // MeasureCell passed in.
  bool GetCellPreferredSize(TavSize& size) override {
    nWidthAsked = size.Width();
    size.height = 30;
    return true;
  }
  std::string sValue;
  int nWidthAsked = 0;
};

// The two handlers answer differently, true for mouse and false for keyboard, so a test can see
// that the column hands on the controller's own answer.
class CProbeController : public CTavReferenceCountingT<CProbeController, CTavUITreeMVCController> {
 public:
  bool OnMouseEvent(CTavUIEvent* pEvent) override {
    Note(pEvent, "mouse");
    return true;
  }
  bool OnKeyboardEvent(CTavUIEvent* pEvent) override {
    Note(pEvent, "key");
    return false;
  }
  void Note(CTavUIEvent* pEvent, const char* pszKind) {
    sKind = pszKind;
    // The cast holds only for events that come through PassEventToController, which puts an
    // EventData in place of the caller's extra data for the call. The fields are copied because
    // the test reads them afterwards.
    auto* pData = static_cast<EventData*>(pEvent->m_pExtraData);
    nColumn = pData->nModelColumn;
    item = pData->item;
    point = pData->point;
  }
  std::string sKind;
  int nColumn = 0;
  Iter item;
  TavPoint point;
};

// Returns the ids in the order the results yield them. The callers compare whole vectors, with
// expected ids listed in insertion order, so a changed order fails as well as a missing item.
std::vector<uint64_t> Found(CTavUITreeMVCSearchIndex* pIndex, const char16_t* pszQuery) {
  std::vector<uint64_t> ids;
  CTavUITreeMVCSearchResults results;
  const bool bAny = pIndex->Find(TAV::CStringT<char16_t>(pszQuery), results);
  for (__POSITION* pos = results.GetHeadPosition(); pos != nullptr;) {
    ids.push_back(results.GetNextKey(pos).m_nId);
  }
  EXPECT_EQ(bAny, !ids.empty());
  return ids;
}

}  // namespace

TEST(Column, DefaultsAndSetters) {
  CRefCountingPtr<CTavUITreeMVCColumn> sp(new CTavUITreeMVCColumn);
  EXPECT_EQ(sp->GetID(), 0);
  EXPECT_EQ(sp->GetModelColumn(), -1);
  EXPECT_EQ(sp->GetSearchColumn(), -1);
  EXPECT_EQ(sp->GetProgressModelColumn(), -1);
  EXPECT_EQ(sp->GetEffectiveWidth(), -1);
  EXPECT_EQ(sp->GetMinResizeWidth(), 0);
  EXPECT_NE(dynamic_cast<CTavUITreeMVCTextRenderer*>(sp->GetHeaderRenderer()), nullptr);
  EXPECT_NE(dynamic_cast<CTavUITreeMVCTextRenderer*>(sp->GetBinRenderer()), nullptr);
  EXPECT_EQ(sp->GetSearchIndex(), nullptr);

  // ModelIndex sets the search column too, so the order of the calls matters: search 5 then model
  // 3 ends with both at 3, while model 3 then search 5 keeps 5 for searching.
  struct Case {
    const char* name;
    std::function<void(CTavUITreeMVCColumn*)> set;
    int nModel, nSearch;
  } cases[] = {
      {"model index", [](CTavUITreeMVCColumn* p) { p->ModelIndex(3); }, 3, 3},
      {"model then search", [](CTavUITreeMVCColumn* p) { p->ModelIndex(3)->ModelSearchIndex(5); },
       3, 5},
      {"search then model", [](CTavUITreeMVCColumn* p) { p->ModelSearchIndex(5)->ModelIndex(3); },
       3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRefCountingPtr<CTavUITreeMVCColumn> spCol(new CTavUITreeMVCColumn);
    c.set(spCol);
    EXPECT_EQ(spCol->GetModelColumn(), c.nModel);
    EXPECT_EQ(spCol->GetSearchColumn(), c.nSearch);
  }

  // The column keeps what it was given, and a null renderer is refused.
  int nData = 0;
  auto* pHeader = new CProbeRenderer;
  sp->ID(7)
      ->Title(u"Name")
      ->MinResizeWidth(40)
      ->ProgressBar(2)
      ->ProgressBarMarginVert(3)
      ->HeaderRenderer(pHeader)
      ->DataFuncWithCustomData([](const CTavUITreeMVCColumn&, CTavUITreeMVCRenderer*,
                                  CTavUITreeMVCModel*, const Iter&) {},
                               &nData);
  sp->SetEffectiveWidth(120);
  {
    // The capture covers just the two refused calls, one report each. The checks on
    // GetHeaderRenderer and GetBinRenderer below then show that the column still has its
    // renderers.
    CAssertCapture capture;
    sp->HeaderRenderer(nullptr)->BinRenderer(nullptr);
    EXPECT_EQ(capture.Reports().size(), 2u);
  }
  EXPECT_EQ(sp->GetID(), 7);
  EXPECT_EQ(sp->GetTitle(), TAV::CStringT<char16_t>(u"Name"));
  EXPECT_EQ(sp->GetMinResizeWidth(), 40);
  EXPECT_EQ(sp->GetProgressModelColumn(), 2);
  EXPECT_EQ(sp->GetProgreessBarMarginVert(), 3);
  EXPECT_EQ(sp->GetEffectiveWidth(), 120);
  EXPECT_EQ(sp->GetHeaderRenderer(), pHeader);
  EXPECT_NE(sp->GetBinRenderer(), nullptr);
  EXPECT_EQ(sp->GetDataFuncData(), &nData);
  // One property call styles both renderers.
  sp->SetProperty(EnTavUIStyleId::PaddingLeft, CTavUIVariant(4));
  ASSERT_NE(sp->GetHeaderRenderer()->GetProperty(EnTavUIStyleId::PaddingLeft), nullptr);
  EXPECT_EQ(sp->GetBinRenderer()->GetProperty(EnTavUIStyleId::PaddingLeft)->GetInt(), 4);
}

TEST(Column, PrepareAndMeasure) {
  auto spStore = NewStore(2);
  Iter item = AddItem(spStore, Iter(), "zero");
  spStore->SetValue(item, 1, "one");
  // The item's row is "zero", "one". Column 5 is therefore out of range, which resets the cell and
  // reports once, while -1 resets it silently. A data function replaces the model's value in body
  // cells only, so the header case still shows "zero".
  struct Case {
    const char* name;
    int nModelColumn;
    bool bDataFunc;
    bool bHeader;
    std::string sBody;
    size_t nReports;
  } cases[] = {
      {"model value", 1, false, false, "one", 0},
      {"no model column", -1, false, false, "(reset)", 0},
      {"column out of range", 5, false, false, "(reset)", 1},
      {"data function", 0, true, false, "from data", 0},
      {"header ignores the data function", 0, true, true, "zero", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRefCountingPtr<CTavUITreeMVCColumn> sp(new CTavUITreeMVCColumn);
    auto* pHeader = new CProbeRenderer;
    auto* pBody = new CProbeRenderer;
    sp->ModelIndex(c.nModelColumn)->HeaderRenderer(pHeader)->BinRenderer(pBody);
    if (c.bDataFunc) {
      sp->DataFunc([](const CTavUITreeMVCColumn&, CTavUITreeMVCRenderer* p, CTavUITreeMVCModel*,
                      const Iter&) { p->SetCellValue("from data"); });
    }
    CAssertCapture capture;
    sp->PrepareRenderer(c.bHeader, spStore, item,
                        kTavTreeMVCStateSelected | kTavTreeMVCStateOddRow);
    CProbeRenderer* pPrepared = c.bHeader ? pHeader : pBody;
    EXPECT_EQ(pPrepared->sValue, c.sBody);
    EXPECT_TRUE(pPrepared->m_bSelected && pPrepared->m_bOddRow && !pPrepared->m_bFocused);
    EXPECT_EQ(capture.Reports().size(), c.nReports);
  }
  // The indent comes off a positive width: 200 - 40 asks for 160. Widths of -1 and 0 ask for -1,
  // not for a negative difference such as 0 - 40.
  struct WidthCase {
    int nEffective, nIndent, nAsked;
  } widths[] = {{-1, 40, -1}, {0, 40, -1}, {200, 40, 160}};
  for (const WidthCase& w : widths) {
    SCOPED_TRACE(w.nEffective);
    CRefCountingPtr<CTavUITreeMVCColumn> sp(new CTavUITreeMVCColumn);
    auto* pBody = new CProbeRenderer;
    sp->ModelIndex(0)->BinRenderer(pBody);
    sp->SetEffectiveWidth(w.nEffective);
    TavSize size;
    EXPECT_TRUE(sp->MeasureCell(false, spStore, item, w.nIndent, size));
    EXPECT_EQ(pBody->nWidthAsked, w.nAsked);
    EXPECT_EQ(size.Height(), 30);
  }
  CAssertCapture capture;
  CRefCountingPtr<CTavUITreeMVCColumn> sp(new CTavUITreeMVCColumn);
  sp->PrepareRenderer(false, nullptr, item, 0);
  EXPECT_EQ(capture.Reports().size(), 1u);
}

TEST(Column, EventsGoToTheRenderersController) {
  auto spStore = NewStore(2);
  Iter item = AddItem(spStore, Iter(), "a");
  CRefCountingPtr<CTavUITreeMVCColumn> sp(new CTavUITreeMVCColumn);
  auto* pController = new CProbeController;
  sp->ModelIndex(1);
  sp->GetBinRenderer()->SetController(pController);
  // Code 4 reaches the mouse handler and 5 the keyboard handler. Code 7 reaches neither, so the
  // result is false, the kind stays empty and one report is made.
  struct Case {
    int nCode;
    bool bResult;
    std::string sKind;
    size_t nReports;
  } cases[] = {{4, true, "mouse", 0}, {5, false, "key", 0}, {7, false, "", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nCode);
    // All cases share the controller; without this, code 7 would still see "key" from the case
    // before.
    pController->sKind.clear();
    CTavUIEvent event;
    event.m_nEventCode = c.nCode;
    int nMine = 0;
    event.m_pExtraData = &nMine;
    CAssertCapture capture;
    EXPECT_EQ(sp->PassEventToController(false, &event, spStore, item, TavSize(50, 20),
                                        TavPoint(3, 4), true, false),
              c.bResult);
    EXPECT_EQ(pController->sKind, c.sKind);
    EXPECT_EQ(event.m_pExtraData, &nMine);  // restored after the call
    EXPECT_EQ(capture.Reports().size(), c.nReports);
  }
  // Code 7 called no handler, so these values are the ones code 5 left.
  EXPECT_EQ(pController->nColumn, 1);
  EXPECT_EQ(pController->item, item);
  EXPECT_EQ(pController->point.X(), 3);
  EXPECT_TRUE(sp->GetBinRenderer()->m_bFocused);
  // A renderer without a controller.
  sp->GetHeaderRenderer()->SetController(nullptr);
  CTavUIEvent event;
  event.m_nEventCode = 4;
  CAssertCapture capture;
  EXPECT_FALSE(
      sp->PassEventToController(true, &event, spStore, item, TavSize(), TavPoint(), false, false));
  EXPECT_EQ(capture.Reports().size(), 1u);
}

TEST(SearchIndex, WordPrefixQueries) {
  auto spStore = NewStore();
  Iter apple = AddItem(spStore, Iter(), "Red Apple");
  Iter wine = AddItem(spStore, Iter(), "red wine");
  // A row of spaces has no words, so no query finds it, not even a blank one.
  Iter blank = AddItem(spStore, Iter(), "   ");
  (void)blank;
  CRefCountingPtr<CTavUITreeMVCColumn> sp(new CTavUITreeMVCColumn);
  sp->ModelIndex(0);
  CTavUITreeMVCSearchIndex* pIndex = sp->CreateSearchIndex(spStore);
  ASSERT_NE(pIndex, nullptr);
  const std::vector<uint64_t> both = {apple.m_nId, wine.m_nId};
  // Case is ignored and a query word matches only from the start of a word, so "app" finds Apple
  // and "ple" finds nothing. Several query words are alternatives: "apple wine" finds both rows,
  // and the unknown "xyz" does not hide Apple. A query without words finds nothing.
  struct Case {
    const char16_t* query;
    std::vector<uint64_t> found;
  } cases[] = {
      {u"re", both},
      {u"app", {apple.m_nId}},
      {u"wi", {wine.m_nId}},
      {u"ple", {}},
      {u"APPLE", {apple.m_nId}},
      {u"apple wine", both},
      {u"", {}},
      {u"   ", {}},
      {u"  wine  ", {wine.m_nId}},
      {u"redx", {}},
      {u"xyz apple", {apple.m_nId}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GfUnicodeToUtf8(TAV::CStringT<char16_t>(c.query)).GetRawString());
    EXPECT_EQ(Found(pIndex, c.query), c.found);
  }
}

// Items in branches no view shows are found: the index reads the whole
// model, and changes the model made without events make it build anew.
TEST(SearchIndex, CollapsedBranchesAndSilentChanges) {
  auto spStore = NewStore();
  // None of these items has a reference, so the insertions under folder and deep raise the store's
  // unsent count instead of sending events.
  Iter folder = AddItem(spStore, Iter(), "folder");
  Iter deep = AddItem(spStore, folder, "deep report");
  Iter deeper = AddItem(spStore, deep, "deeper notes");
  CRefCountingPtr<CTavUITreeMVCColumn> sp(new CTavUITreeMVCColumn);
  sp->ModelIndex(0);
  CTavUITreeMVCSearchIndex* pIndex = sp->GetCurrentSearchIndex(spStore);
  EXPECT_EQ(Found(pIndex, u"dee"), (std::vector<uint64_t>{deep.m_nId, deeper.m_nId}));
  EXPECT_TRUE(pIndex->IsCurrent(spStore));
  EXPECT_EQ(sp->GetCurrentSearchIndex(spStore), pIndex);  // kept while current

  // Under the collapsed folder no event is sent: the index notices.
  Iter late = AddItem(spStore, deep, "late report");
  EXPECT_FALSE(pIndex->IsCurrent(spStore));
  // The pointer is fetched again, since the call may return another index object.
  pIndex = sp->GetCurrentSearchIndex(spStore);
  EXPECT_EQ(Found(pIndex, u"report"), (std::vector<uint64_t>{deep.m_nId, late.m_nId}));

  // Renamed without an event, then removed with one: the removal takes the
  // item out under the words it was indexed with.
  spStore->SetValue(late, 0, "renamed");
  // No listener is connected here, so the event is passed by hand. It comes before Remove because
  // the store, too, sends ItemRemoved while the item can still be looked up.
  sp->UpdateSearchIndex(spStore, CTavUITreeMVCModel::ItemRemoved, late);
  spStore->Remove(late);
  EXPECT_EQ(Found(pIndex, u"report"), (std::vector<uint64_t>{deep.m_nId}));
  EXPECT_EQ(pIndex->GetIndexedText(late), nullptr);
}

// The index follows the events of shown items.
TEST(SearchIndex, FollowsModelEvents) {
  auto spStore = NewStore();
  Iter a = AddItem(spStore, Iter(), "alpha one");
  CRefCountingPtr<CTavUITreeMVCColumn> sp(new CTavUITreeMVCColumn);
  sp->ModelIndex(0);
  CTavUITreeMVCSearchIndex* pIndex = sp->CreateSearchIndex(spStore);
  zemo::test::CRecordingListener listener;
  listener.onEvent = [&] {
    const auto& e = listener.heard.back();
    sp->UpdateSearchIndex(spStore, static_cast<CTavUITreeMVCModel::ModelEvent>(e.nEvent),
                          Iter(nullptr, e.nItem));
  };
  spStore->AddListenerView(&listener);
  // Stands in for a view row: with a count of 0 the store would send no ValueChanged, and the
  // index would keep "alpha one".
  spStore->AddItemRef(a);
  spStore->SetValue(a, 0, "beta two");
  EXPECT_TRUE(Found(pIndex, u"alpha").empty());
  EXPECT_EQ(Found(pIndex, u"two"), std::vector<uint64_t>{a.m_nId});
  // The top-level insertion is sent although b has no reference yet; the row is empty, so its
  // words arrive only with the ValueChanged below.
  Iter b = AddItem(spStore, Iter(), "");
  spStore->AddItemRef(b);
  spStore->SetValue(b, 0, "beta three");
  EXPECT_EQ(Found(pIndex, u"beta"), (std::vector<uint64_t>{a.m_nId, b.m_nId}));
  spStore->RemoveItemRef(a);
  spStore->Remove(a);
  EXPECT_EQ(Found(pIndex, u"beta"), std::vector<uint64_t>{b.m_nId});
  // The listener is a local declared after the store and is destroyed first, so it is taken off
  // while it still exists.
  spStore->RemoveListenerView(&listener);
  sp->DeleteSearchIndex();
  EXPECT_EQ(sp->GetSearchIndex(), nullptr);

  // Each of the three refusals below returns null and reports once.
  CAssertCapture capture;
  CRefCountingPtr<CTavUITreeMVCColumn> spBad(new CTavUITreeMVCColumn);
  EXPECT_EQ(spBad->CreateSearchIndex(spStore), nullptr);  // no search column
  spBad->ModelIndex(4);
  EXPECT_EQ(spBad->CreateSearchIndex(spStore), nullptr);  // out of range
  EXPECT_EQ(spBad->CreateSearchIndex(nullptr), nullptr);
  EXPECT_EQ(capture.Reports().size(), 3u);
}

// Many distinct characters after one prefix: a node holds any number of
// children.
TEST(SearchIndex, WideNodes) {
  auto spStore = NewStore();
  std::vector<Iter> items;
  // The characters run from 0x3400 to 0xD03F, below the surrogates at 0xD800, so each is one valid
  // UTF-16 unit. A count above 41984 would cross into them.
  for (char16_t ch = 0x3400; ch < 0x3400 + 40000; ch++) {
    char16_t text[] = {u'x', ch, 0};
    items.push_back(AddItem(spStore, Iter(), GfUnicodeToUtf8(TAV::CStringT<char16_t>(text))));
  }
  CTavUITreeMVCSearchIndex index;
  index.Build(spStore, 0);
  char16_t last[] = {u'x', static_cast<char16_t>(0x3400 + 39999), 0};
  // The last item must be found alone among 40000 that share a prefix, and "x" by itself must
  // gather them all.
  EXPECT_EQ(Found(&index, last), std::vector<uint64_t>{items.back().m_nId});
  CTavUITreeMVCSearchResults results;
  index.Find(u"x", results);
  EXPECT_EQ(results.GetCount(), 40000u);
}
