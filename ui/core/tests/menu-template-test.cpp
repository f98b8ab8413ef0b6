// The numbered menu: command ids from the start id on (submenus too),
// lookups in both directions, removed items finding nothing, and the
// command item's check state and handlers.
#include "ui/core/tav-ui-menu-template.h"

#include <gtest/gtest.h>

namespace {

struct CCalls {
  int n = 0;
  ITavUIMenuItem* pLast = nullptr;
  void Run() { n++; }
  void RunItem(ITavUIMenuItem* p) {
    n++;
    pLast = p;
  }
  bool True() { return true; }
};

TEST(MenuTemplate, CommandsAreNumberedAcrossSubmenus) {
  CTavUIMenuT<> menu;
  ITavUIMenuItem *pOpen = nullptr, *pRecent = nullptr, *pA = nullptr, *pQuit = nullptr;
  menu.Structure()
      ->Section()
      ->Command(&pOpen)
      ->Text(u"Open")
      ->Submenu(&pRecent)
      ->Text(u"Recent")
      ->Structure()
      ->Command(&pA)
      ->Text(u"a.txt")
      ->EndStructure()
      ->Section()
      ->Command(&pQuit)
      ->Text(u"Quit");
  EXPECT_EQ(menu.GetStartItemId(), 1u);
  EXPECT_EQ(menu.GetIdForItem(pOpen), 1u);
  EXPECT_EQ(menu.GetIdForItem(pA), 2u);
  EXPECT_EQ(menu.GetIdForItem(pQuit), 3u);
  EXPECT_EQ(menu.GetIdForItem(pRecent), 0u);  // submenus carry no id
  EXPECT_EQ(menu.GetItemByID(2), pA);
  EXPECT_EQ(menu.GetItemByID(0), nullptr);
  EXPECT_EQ(menu.GetItemByID(4), nullptr);
  EXPECT_TRUE(pRecent->HasSubmenu());
  // A removed item's id finds nothing; ids are not given again.
  menu.RemoveItemAt(0);
  EXPECT_EQ(menu.GetItemByID(1), nullptr);
  ITavUIMenuItem* pNew = menu.CreateCommand();
  EXPECT_EQ(menu.GetIdForItem(pNew), 4u);
  EXPECT_EQ(menu.GetItemByID(4), nullptr);  // made, not yet in the menu
  menu.AddItem(pNew);
  EXPECT_EQ(menu.GetItemByID(4), pNew);
}

TEST(MenuTemplate, StartIdMovesTheNumbers) {
  CTavUIMenuT<> menu;
  menu.SetStartItemId(100);
  ITavUIMenuItem* p = nullptr;
  menu.Structure()->Command(&p)->Text(u"x");
  EXPECT_EQ(menu.GetIdForItem(p), 100u);
  EXPECT_EQ(menu.GetItemByID(99), nullptr);
  EXPECT_EQ(menu.GetItemByID(100), p);
}

TEST(MenuTemplate, CommandItemStateAndHandlers) {
  CCalls calls;
  CTavUIMenuCommandItem item;
  EXPECT_FALSE(item.InvokeHandler());
  EXPECT_FALSE(item.IsChecked());
  item.SetChecked(true);
  EXPECT_TRUE(item.IsChecked());
  item.SetHandler(new CTavSimpleEventHandlerNoRetT<CCalls>(&calls, &CCalls::Run));
  EXPECT_TRUE(item.InvokeHandler());
  EXPECT_EQ(calls.n, 1);
  item.SetHandler(new CTav1ArgHandlerNoRetT<CCalls, ITavUIMenuItem*>(&calls, &CCalls::RunItem));
  EXPECT_TRUE(item.InvokeHandler());
  EXPECT_EQ(calls.n, 2);
  EXPECT_EQ(calls.pLast, &item);
  item.SetChecked(false);
  item.SetCheckingFunc(new CTavSimpleEventHandlerT<CCalls>(&calls, &CCalls::True));
  EXPECT_TRUE(item.IsChecked());
}

}  // namespace
