// Finding menu items by id and copying one beside the neighbours it has in
// its own menu: first, after its predecessor, before its successor (not one
// place earlier), or at the end.
#include "dialogs/menucopy.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

HMENU MenuCopyTest_Make(std::initializer_list<UINT> ids) {
  HMENU menu = CreatePopupMenu();
  for (UINT id : ids) AppendMenuW(menu, MF_STRING, id, u"item");
  return menu;
}

std::vector<UINT> MenuCopyTest_Ids(HMENU menu) {
  std::vector<UINT> ids;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) ids.push_back(GetMenuItemID(menu, i));
  return ids;
}

TEST(MenuCopy, FindsByIdAndCopiesBesideTheSameNeighbours) {
  HMENU source = MenuCopyTest_Make({10, 20, 30, 40});
  EXPECT_EQ(Menu_FindItemPos(source, 30), 2);
  EXPECT_EQ(Menu_FindItemPos(source, 99), -1);
  EXPECT_EQ(Menu_FindItemPos(source, static_cast<UINT>(-1)), -1);
  struct Case {
    UINT id;
    std::initializer_list<UINT> target;
    std::vector<UINT> after;
  };
  const Case cases[] = {
      {10, {5, 6}, {10, 5, 6}},           // first in the source: first
      {30, {1, 20, 2}, {1, 20, 30, 2}},   // after its predecessor
      {30, {1, 2, 40, 3}, {1, 2, 30, 40, 3}},  // right before its successor
      {40, {7, 8}, {7, 8, 40}},           // no neighbour: at the end
  };
  for (const Case& c : cases) {
    HMENU target = MenuCopyTest_Make(c.target);
    EXPECT_TRUE(Menu_CopyItem(c.id, target, source));
    EXPECT_EQ(MenuCopyTest_Ids(target), c.after) << c.id;
    DestroyMenu(target);
  }
  HMENU target = MenuCopyTest_Make({1});
  EXPECT_FALSE(Menu_CopyItem(99, target, source));
  EXPECT_EQ(GetMenuItemCount(target), 1);
  DestroyMenu(target);
  DestroyMenu(source);
}

}  // namespace
