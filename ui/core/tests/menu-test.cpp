// Menu model: items' states, sections kept right under insertion and
// removal, the iterator and parser sequences, and the structure builder
// (including its misuse: a chain never runs through null).
#include "ui/core/tav-ui-menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/assert-capture.h"

namespace {

// Counts live CTestCommand objects, submenus too since CTestSubmenu derives from it. The
// constructor adds one and the destructor takes one away, so a test can compare the count with the
// items it expects to be owned. An item leaked by one test would upset the exact counts in later
// tests of the same process.
int g_nItemsAlive = 0;

// A command item with a check state and a handler, as the menus above
// this folder make them.
class CTestCommand : public CTavUIMenuItem {
 public:
  CTestCommand() { ++g_nItemsAlive; }
  ~CTestCommand() override { --g_nItemsAlive; }
  bool IsChecked() const override { return m_bChecked; }
  void SetChecked(bool b) override { m_bChecked = b; }

 private:
  bool m_bChecked = false;
};

// The nested level is a plain member, so it is destroyed together with the submenu item.
class CTestSubmenu : public CTestCommand {
 public:
  bool HasSubmenu() const override { return true; }
  CTavUIMenuLevel* Submenu() override { return &m_level; }
  CTavUIMenuLevel m_level;
};

class CTestFactory : public ITavUIMenuItemFactory {
 public:
  ITavUIMenuItem* CreateCommand() override { return new CTestCommand; }
  ITavUIMenuItem* CreateSubmenu() override {
    auto* p = new CTestSubmenu;
    // The nested level gets the same factory, because a chain that descends with Structure() makes
    // its items there and a level without a factory makes none. The level is given a plain
    // pointer, so the tests declare the factory before the level and it is destroyed after it.
    p->m_level.SetItemFactory(this);
    return p;
  }
};

class CTestImage : public CTavUIImage {
 public:
  // The counter belongs to the caller and must outlive the image, because the destructor writes to
  // it.
  explicit CTestImage(int* pnAlive) : m_pnAlive(pnAlive) { ++*m_pnAlive; }
  ~CTestImage() override { --*m_pnAlive; }
  int* m_pnAlive;
};

// Each unit is cut down to one char, which is enough for the ASCII names used here but would
// garble other text.
std::string Narrow(const TAV::CStringT<char16_t>& s) {
  std::string r;
  for (int i = 0; i < s.GetLength(); ++i) r += char(s[i]);
  return r;
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Six items named 0..5, section A over 0-2 and B over 3-5.
class MenuLevelTest : public ::testing::Test {
 public:
  void SetUp() override {
    for (int i = 0; i < 6; ++i) level.AddItem(Named(std::to_string(i)));
    // The arguments are a start index and a count, so (0, 3) covers items 0-2. Zero means success;
    // AddSectionWithItemsResults below shows the other answers.
    ASSERT_EQ(level.AddSectionWithItems(0, 3), 0);
    ASSERT_EQ(level.AddSectionWithItems(3, 3), 0);
  }
  // Returns an item that the caller owns until a level or section takes it.
  ITavUIMenuItem* Named(const std::string& sName) {
    auto* p = new CTestCommand;
    p->SetText(Wide(sName).c_str());
    return p;
  }
  // "0-2 3-5": each section's start and end.
  std::string Sections() {
    std::string r;
    // An empty section has its end one below its start. It prints as "6-5" when it starts at 6,
    // and as "0--1" when it starts at 0 and ends at -1.
    for (uint64_t p = 0; p < level.GetSectionCount(); ++p) {
      if (!r.empty()) r += ' ';
      r += std::to_string(level.GetSectionAt(p)->GetStartItemIndex()) + "-" +
           std::to_string(level.GetSectionAt(p)->GetEndItemIndex());
    }
    return r;
  }
  std::string Items() {
    std::string r;
    for (uint64_t i = 0; i < level.GetItemCount(); ++i) r += Narrow(level.GetItemAt(i)->GetText());
    return r;
  }
  CTavUIMenuLevel level;
};

TEST_F(MenuLevelTest, SectionsFollowInsertionAndRemoval) {
  struct Case {
    const char* pszLabel;
    // A plain function pointer, so the lambdas in the table cannot capture anything and reach the
    // level through the fixture they are passed.
    void (*pfnChange)(MenuLevelTest&);
    const char* pszSections;
    const char* pszItems;
  } cases[] = {
      {"insert at 1 joins A", [](MenuLevelTest& t) { t.level.InsertItemAt(1, t.Named("n")); },
       "0-3 4-6", "0n12345"},
      {"insert at B's start goes before B",
       [](MenuLevelTest& t) { t.level.InsertItemAt(3, t.Named("n")); }, "0-2 4-6", "012n345"},
      {"insert at the end joins nothing",
       [](MenuLevelTest& t) { t.level.InsertItemAt(6, t.Named("n")); }, "0-2 3-5", "012345n"},
      {"AddItem on A", [](MenuLevelTest& t) { t.level.GetSectionAt(0)->AddItem(t.Named("n")); },
       "0-3 4-6", "012n345"},
      {"remove B's first item", [](MenuLevelTest& t) { t.level.RemoveItemAt(3); }, "0-2 3-4",
       "01245"},
      {"remove inside A", [](MenuLevelTest& t) { t.level.RemoveItemAt(1); }, "0-1 2-4", "02345"},
      {"RemoveAllItems on A", [](MenuLevelTest& t) { t.level.GetSectionAt(0)->RemoveAllItems(); },
       "0--1 0-2", "345"},
      {"RemoveAllItems on the level, then AddItem on A",
       [](MenuLevelTest& t) {
         // Both sections survive this as empty ones. Adding "n" through A then gives A the range
         // 0-0 and moves B's start to 1 while its end is 0, hence "1-0".
         t.level.RemoveAllItems();
         t.level.GetSectionAt(0)->AddItem(t.Named("n"));
       },
       "0-0 1-0", "n"},
      {"AddSection at the end", [](MenuLevelTest& t) { t.level.AddSection(); }, "0-2 3-5 6-5",
       "012345"},
      {"RemoveSectionAt beyond the list", [](MenuLevelTest& t) { t.level.RemoveSectionAt(5); },
       "0-2 3-5", "012345"},
  };
  for (const Case& c : cases) {
    TearDown();
    // The level is already filled, by the framework's own SetUp or by the case before. Unless
    // items and sections both go, the ranges that SetUp asks for would overlap the old sections
    // and its checks for 0 would fail.
    level.Clear();
    SetUp();
    c.pfnChange(*this);
    EXPECT_EQ(Sections(), c.pszSections) << c.pszLabel;
    EXPECT_EQ(Items(), c.pszItems) << c.pszLabel;
    // Shows ownership: removed items have been deleted and inserted ones are held once. For
    // "remove inside A" both sides are 5.
    EXPECT_EQ(g_nItemsAlive, int(level.GetItemCount())) << c.pszLabel;
  }
}

TEST_F(MenuLevelTest, AddSectionWithItemsResults) {
  // With six items the last index is 5, so a range starting at 6 is refused with 1.
  EXPECT_EQ(level.AddSectionWithItems(6, 1), 1);
  // The range 2-3 touches A at 2 and B at 3. An overlap is refused with 2 and leaves the sections
  // as they were.
  EXPECT_EQ(level.AddSectionWithItems(2, 2), 2);
  // Only the section goes; items 3-5 stay in the level without one, which frees 4-5 for the next
  // call.
  level.RemoveSectionAt(1);
  EXPECT_EQ(level.AddSectionWithItems(4, 2), 0);
  EXPECT_EQ(Sections(), "0-2 4-5");
  // The new section lands between the two others: sections are kept in order of their items, not
  // in order of creation.
  EXPECT_EQ(level.AddSectionWithItems(3, 1), 0);
  EXPECT_EQ(Sections(), "0-2 3-3 4-5");
  EXPECT_EQ(Items(), "012345");
}

TEST_F(MenuLevelTest, EmptySectionHoldsNoIndex) {
  level.Clear();
  for (int i = 0; i < 3; ++i) level.AddItem(Named(std::to_string(i)));
  ITavUIMenuSection* pEmpty = level.AddSection();  // empty at 3
  ASSERT_EQ(level.AddSectionWithItems(0, 1), 0);
  EXPECT_EQ(Sections(), "0-0 3-2");
  // The section starts at 3 but ends at 2, so its own start index is not inside it.
  EXPECT_FALSE(pEmpty->ContainsItemWithIndex(3));
  // The answer is an index in the section list, not an item index. For item 1 it is section 1, the
  // empty one; for item 3 not even the section that starts there qualifies, so the answer is -1.
  EXPECT_EQ(level.FindNearestSectionByItemIndex(1), 1);  // the empty one counts as after 1
  EXPECT_EQ(level.FindNearestSectionByItemIndex(3), -1);
}

TEST_F(MenuLevelTest, FindItemSeesTheContainersOwnItems) {
  struct CPick {
    bool IsFour(ITavUIMenuItem* p) { return Narrow(p->GetText()) == sWanted; }
    std::string sWanted = "4";
  } pick;
  // The counted pointer keeps one filter alive over all the calls below. The filter calls into
  // pick itself, so changing sWanted later changes what the same filter accepts.
  CRefCountingPtr<ITavUIMenuItemFilter> spFilter(
      new CTav1ArgEventHandlerT<CPick, ITavUIMenuItem*>(&pick, &CPick::IsFour));
  // Item "4" lies in B's range 3-5, so B has a match and A, with 0-2, has none.
  EXPECT_EQ(level.FindItem(spFilter), level.GetItemAt(4));
  EXPECT_TRUE(level.GetSectionAt(1)->HasItemsIf(spFilter));
  EXPECT_FALSE(level.GetSectionAt(0)->HasItemsIf(spFilter));
  pick.sWanted = "none";
  EXPECT_EQ(level.FindItem(spFilter), nullptr);
}

TEST_F(MenuLevelTest, BadIndexesRaiseAndChangeNothing) {
  EXPECT_THROW(level.GetItemAt(6), TAV::CTavInvalidArgException);
  EXPECT_THROW(level.RemoveItemAt(6), TAV::CTavInvalidArgException);
  ITavUIMenuItem* pItem = Named("n");
  // Inserting accepts one index more than reading or removing does: 6 would append, so 7 is the
  // first bad one.
  EXPECT_THROW(level.InsertItemAt(7, pItem), TAV::CTavInvalidArgException);
  delete pItem;  // not taken
  EXPECT_EQ(Sections(), "0-2 3-5");
  EXPECT_EQ(Items(), "012345");
}

TEST(MenuItem, StatesAndDelegates) {
  CTavUIMenuItem item;
  EXPECT_TRUE(item.IsVisible());
  EXPECT_TRUE(item.IsEnabled());
  EXPECT_FALSE(item.IsChecked());
  EXPECT_FALSE(item.HasSubmenu());
  EXPECT_EQ(item.Submenu(), nullptr);
  EXPECT_FALSE(item.InvokeHandler());

  item.SetVisible(false);
  EXPECT_FALSE(item.IsVisible());
  // A null function brings back the default answer, visible, even after SetVisible(false).
  item.SetVisibilityFunc(nullptr);
  EXPECT_TRUE(item.IsVisible());
  item.SetDisabled();
  EXPECT_FALSE(item.IsEnabled());
  item.SetEnabled(true);
  EXPECT_TRUE(item.IsEnabled());

  // A computed answer is asked at every call.
  struct CFlip {
    // True on odd calls and false on even ones, so the two equal questions below must get
    // different answers. An item that kept the first answer would fail the second check.
    bool Answer() { return (++nCalls % 2) == 1; }
    int nCalls = 0;
  } flip;
  item.SetVisibilityFunc(new CTavSimpleEventHandlerT<CFlip>(&flip, &CFlip::Answer));
  EXPECT_TRUE(item.IsVisible());
  EXPECT_FALSE(item.IsVisible());
  EXPECT_EQ(flip.nCalls, 2);

  // The plain item keeps no check state, handler or key.
  item.SetChecked(true);
  item.SetKeyEquivalent(u"q");
  item.SetEventModifierFlags(1);
  EXPECT_FALSE(item.IsChecked());

  item.SetText(u"");
  EXPECT_EQ(item.GetText().GetLength(), 0);
}

TEST(MenuItem, ImagesAreOwned) {
  // Declared outside the block because the images still write to it when the item is destroyed at
  // the block's end.
  int nAlive = 0;
  {
    CTavUIMenuItem item;
    item.SetIconImage(new CTestImage(&nAlive));
    CTestImage* pSecond = new CTestImage(&nAlive);
    // Setting a new image deletes the old one: two were alive, one remains.
    item.SetIconImage(pSecond);
    EXPECT_EQ(nAlive, 1);
    EXPECT_EQ(item.GetIconImage(), pSecond);
    TAV::CTavAutoPtr<CTavUIImage> sp(new CTestImage(&nAlive));
    // Takes the image out of the smart pointer, which is left null, and deletes the one before it.
    // From here on pSecond points to a deleted object and must not be used.
    item.SetIconImage(sp);
    EXPECT_EQ(static_cast<CTavUIImage*>(sp), nullptr);
    EXPECT_EQ(nAlive, 1);
  }
  EXPECT_EQ(nAlive, 0);
}

// Records what the parser reports: "c0", "s1", "|" for a border.
class CRecorder : public CTavUIMenuLevelParser::IElementHandlers {
 public:
  void OnSectionBorder() override { events.push_back("|"); }
  bool OnSubmenu(CTavUIMenuItem* p) override { return Note("s", p); }
  bool OnCommand(CTavUIMenuItem* p) override { return Note("c", p); }
  // Returns true for the items to keep, despite its name, as the item filter expects. The default
  // "-" matches no item name here, so it keeps them all.
  bool Reject(ITavUIMenuItem* p) { return Narrow(p->GetText()) != sRejected; }

  std::vector<std::string> events;
  std::string sRejected = "-";
  std::string sStopAt = "-";

 private:
  // The event is stored before the stop name is compared, so the item that stops the parser still
  // appears in the list. With sStopAt "1" the result is c0, c1.
  bool Note(const char* pszKind, CTavUIMenuItem* p) {
    const std::string sName = Narrow(p->GetText());
    events.push_back(pszKind + sName);
    return sName != sStopAt;
  }
};

// Items 0-1 in A, 2 in no section, 3-4 in B.
void BuildFiveItems(CTavUIMenuLevel& level) {
  for (int i = 0; i < 5; ++i) {
    auto* p = new CTestCommand;
    p->SetText(Wide(std::to_string(i)).c_str());
    level.AddItem(p);
  }
  level.AddSectionWithItems(0, 2);
  level.AddSectionWithItems(3, 2);
}

// A border is reported between two accepted items whose sections differ, where having no section
// counts as different too. Item 2 thus has a border on each side. Once it is filtered out, items 1
// and 3 become neighbours and share a single border.
TEST(MenuParser, Sequences) {
  struct Case {
    const char* pszLabel;
    const char* pszRejected;
    const char* pszStopAt;
    std::vector<std::string> expected;
  } cases[] = {
      {"no filter", "-", "-", {"c0", "c1", "|", "c2", "|", "c3", "c4"}},
      {"item 2 filtered out", "2", "-", {"c0", "c1", "|", "c3", "c4"}},
      {"item 0 filtered out: no border first", "0", "-", {"c1", "|", "c2", "|", "c3", "c4"}},
      {"handler stops at the second item", "-", "1", {"c0", "c1"}},
  };
  for (const Case& c : cases) {
    CTavUIMenuLevel level;
    BuildFiveItems(level);
    CRecorder rec;
    rec.sRejected = c.pszRejected;
    rec.sStopAt = c.pszStopAt;
    CTavUIMenuLevelParser parser(&rec);
    // The filter is installed in every case; under "no filter" the rejected name is "-", so it
    // lets everything through.
    parser.SetItemFilterFunc(
        new CTav1ArgEventHandlerT<CRecorder, ITavUIMenuItem*>(&rec, &CRecorder::Reject));
    parser.Parse(level);
    EXPECT_EQ(rec.events, c.expected) << c.pszLabel;
  }
}

TEST(MenuIterator, FilterAndRestart) {
  CTavUIMenuLevel level;
  BuildFiveItems(level);
  CRecorder rec;
  CTavUIMenuLevelIterator it(level);
  ++it;
  ++it;
  EXPECT_EQ(Narrow(it.GetItem()->GetText()), "2");
  EXPECT_EQ(it.GetSection(), nullptr);
  rec.sRejected = "0";
  // Setting a filter starts the iteration again: the iterator stood on item 2 and now stands on
  // "1", the first accepted item.
  it.SetItemFilterFunc(
      new CTav1ArgEventHandlerT<CRecorder, ITavUIMenuItem*>(&rec, &CRecorder::Reject));
  EXPECT_EQ(Narrow(it.GetItem()->GetText()), "1");
  // The index counts accepted items only. Item "1" is at place 1 in the level but is the first one
  // the filter lets through, so its index is 0.
  EXPECT_EQ(it.GetItemIndex(), 0u);
  EXPECT_EQ(it.GetSection(), level.GetSectionAt(0));

  // Everything rejected: at the end at once, and the parser reports nothing.
  struct CNone {
    bool No(ITavUIMenuItem*) { return false; }
  } none;
  it.SetItemFilterFunc(new CTav1ArgEventHandlerT<CNone, ITavUIMenuItem*>(&none, &CNone::No));
  EXPECT_TRUE(it.AtEnd());
  EXPECT_TRUE(!it);
  // The iterator reports nothing to the recorder, so its list is still empty here and stays so
  // only if the parser is silent.
  CTavUIMenuLevelParser parser(&rec);
  parser.SetItemFilterFunc(new CTav1ArgEventHandlerT<CNone, ITavUIMenuItem*>(&none, &CNone::No));
  parser.Parse(level);
  EXPECT_TRUE(rec.events.empty());
}

// Parses one level without a filter. A submenu shows up only as its own "s" entry; its nested
// level has to be parsed by a separate call.
std::vector<std::string> ParseAll(CTavUIMenuLevel& level) {
  CRecorder rec;
  CTavUIMenuLevelParser parser(&rec);
  parser.Parse(level);
  return rec.events;
}

TEST(MenuBuilder, BuildsSectionsAndSubmenus) {
  CTestFactory factory;
  CTavUIMenuLevel level;
  level.SetItemFactory(&factory);
  ITavUIMenuItem* pSub = nullptr;
  // The first Section() stays empty because another follows at once, and it adds no border of its
  // own: one "|" stands between cx and ca. After EndStructure() the submenu is the current item
  // again, so the last Text() renames it from "m" to "M".
  level.Structure()
      ->Command()->Text(u"x")
      ->Section()->Section()->Command()->Text(u"a")
      ->Section()->Command()->Text(u"b")
      ->Submenu(&pSub)->Text(u"m")->Structure()
          ->Command()->Text(u"in")
      ->EndStructure()
      ->Text(u"M");
  EXPECT_EQ(ParseAll(level), (std::vector<std::string>{"cx", "|", "ca", "|", "cb", "sM"}));
  ASSERT_NE(pSub, nullptr);
  EXPECT_EQ(ParseAll(*pSub->Submenu()), std::vector<std::string>{"cin"});
  EXPECT_EQ(level.GetSectionCount(), 3u);
  EXPECT_FALSE(level.GetSectionAt(0)->HasItems());

  // Building again gives the second description only.
  level.Structure()->Command()->Text(u"only")->Checked(true);
  EXPECT_EQ(ParseAll(level), std::vector<std::string>{"conly"});
  EXPECT_TRUE(level.GetItemAt(0)->IsChecked());
  EXPECT_EQ(g_nItemsAlive, 1);
}

TEST(MenuBuilder, SectionStructureRebuildsOneSection) {
  CTestFactory factory;
  CTavUIMenuLevel level;
  level.SetItemFactory(&factory);
  ITavUIMenuSection* pFirst = nullptr;
  level.Structure()
      ->Section(&pFirst)->Command()->Text(u"a")->Command()->Text(u"b")
      ->Section()->Command()->Text(u"c");
  // Making a builder on a filled level changes nothing; only the Structure and SectionStructure
  // calls empty what they are about to rebuild.
  CTavUIMenuStructureBuilder builder(&level);
  // Empties this one section, dropping "a" and "b", and fills it again. The section object itself
  // is kept, so pFirst stays valid, and the following section keeps "c".
  builder.SectionStructure(level.GetSectionAt(0))->Command()->Text(u"n");
  EXPECT_EQ(ParseAll(level), (std::vector<std::string>{"cn", "|", "cc"}));
  EXPECT_EQ(builder.GetCurrentSectionContainer(), pFirst);
}

TEST(MenuBuilder, MisuseIsSoftAndKeepsTheChain) {
  // Collects the soft assertions raised below, so that the end of the test can check their
  // expressions and order.
  zemo::test::CAssertCapture capture;
  CTestFactory factory;
  CTavUIMenuLevel level;
  level.SetItemFactory(&factory);
  level.Structure()->Section()->Command()->Text(u"a");
  CTavUIMenuStructureBuilder builder(&level);
  // A section builder cannot open sections: the chain goes on in its section.
  CTavUIMenuStructureBuilder* p =
      builder.SectionStructure(level.GetSectionAt(0))->Section()->Command()->Text(u"b");
  EXPECT_EQ(p, &builder);
  EXPECT_EQ(level.GetSectionCount(), 1u);
  EXPECT_EQ(ParseAll(level), std::vector<std::string>{"cb"});

  // Describing without an item, and descending into a command.
  CTavUIMenuLevel bare;
  bare.SetItemFactory(&factory);
  CTavUIMenuStructureBuilder* pTop = bare.Structure();
  // Three describing calls with no current item: each raises one assertion, changes nothing and
  // returns the same builder.
  EXPECT_EQ(pTop->Text(u"nothing")->Visible(false)->Image(static_cast<CTavUIImage*>(nullptr)),
            pTop);
  // A command has no submenu to descend into, so Structure() raises an assertion and the chain
  // stays on this level.
  EXPECT_EQ(pTop->Command()->Text(u"c")->Structure(), pTop);
  EXPECT_EQ(ParseAll(bare), std::vector<std::string>{"cc"});

  // No factory: nothing is made, and the item before is left alone.
  bare.SetItemFactory(nullptr);
  // The builder asks for the factory when it makes an item, so the change takes effect on a
  // builder already in use. The failed Command() also leaves no current item; otherwise Text()
  // would rename "c" to "lost".
  EXPECT_EQ(pTop->Command()->Text(u"lost"), pTop);
  EXPECT_EQ(ParseAll(bare), std::vector<std::string>{"cc"});

  // In order: Section() in a section builder; Text, Visible and Image without an item; Structure()
  // on a command; Command() without a factory; and the Text() after it.
  EXPECT_EQ(capture.Exprs(),
            (std::vector<std::string>{"FALSE", "m_pCurrentItem", "m_pCurrentItem",
                                      "m_pCurrentItem", "m_pCurrentItem->HasSubmenu()",
                                      "pFactory", "m_pCurrentItem"}));
  for (int nLevel : capture.Levels()) EXPECT_EQ(nLevel, 0);
}

}  // namespace
