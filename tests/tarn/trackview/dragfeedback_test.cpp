// The drag feedback list's item lookup: the count bounds it (unsigned),
// left-out items are never handed out, later items still are.
#include <gtest/gtest.h>

#include "trackview/dragfeedback.h"

namespace {

TEST(DragFeedbackTest, ItemsAreFoundByIndexBelowTheCountUnlessLeftOut) {
  tKVDRAGFEEDBACK list[4] = {};
  list[0].count = 3;
  list[1].flags = KVDRAGFEEDBACK_LEFTOUT;
  list[2].row = 7;
  list[3].row = 9;
  struct Case {
    DWORD index;
    const tKVDRAGFEEDBACK* item;
  } const cases[] = {
      {0, nullptr},  // the first item is left out
      {1, &list[2]},
      {2, &list[3]},
      {3, nullptr},  // the count itself
      {0xFFFFFFFFu, nullptr},  // -1 read as unsigned
  };
  for (const Case& c : cases) EXPECT_EQ(DragFeedback_GetItem(list, c.index), c.item) << c.index;
  list[0].count = 0;
  EXPECT_EQ(DragFeedback_GetItem(list, 1), nullptr);
  EXPECT_EQ(DragFeedback_GetItem(nullptr, 0), nullptr);
}

}  // namespace
