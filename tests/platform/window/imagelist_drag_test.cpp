// The drag image: drawn over the locked window at the hot spot, moved and
// hidden with the pixels under it put back, one drag at a time.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/imagelist.h"
#include "platform/win32.h"
#include "support/test_env.h"
#include "list_support.h"
#include "win_support.h"

using namespace win_test;

namespace {

// A white window and a list of one green image of 8 x 8.
class DragImage : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = MakeTop(20, 20, 120, 100, WS_POPUP | WS_VISIBLE);
    UpdateWindow(top_);
    list_ = list_test::SolidImageList(8, {RGB(0, 255, 0)});
  }
  void TearDown() override {
    ImageList_EndDrag();
    ImageList_Destroy(list_);
    Reset();
  }
  std::string At(int x, int y) {
    const std::string name = "shot" + std::to_string(shots_++) + ".png";
    if (!Plat_SaveWindowPng(top_, dir_.winPath(name).c_str())) return "no shot";
    return PixelOfPng(dir_.file(name), x, y);
  }

  HWND top_ = nullptr;
  HIMAGELIST list_ = nullptr;
  tarn_test::TempDir dir_;
  int shots_ = 0;
};

TEST_F(DragImage, EntersMovesHidesAndLeavesWithThePixelsUnderItPutBack) {
  const std::string white = "255,255,255", green = "0,255,0";
  ASSERT_TRUE(ImageList_BeginDrag(list_, 0, 2, 2));
  EXPECT_FALSE(ImageList_BeginDrag(list_, 0, 0, 0));  // one drag at a time
  ASSERT_TRUE(ImageList_DragEnter(top_, 20, 20));  // the image's corner at (18, 18)
  EXPECT_EQ(At(18, 18), green);
  EXPECT_EQ(At(25, 25), green);
  EXPECT_EQ(At(17, 17), white);
  ASSERT_TRUE(ImageList_DragMove(60, 50));
  EXPECT_EQ(At(20, 20), white);
  EXPECT_EQ(At(60, 50), green);
  ASSERT_TRUE(ImageList_DragShowNolock(FALSE));
  EXPECT_EQ(At(60, 50), white);
  ImageList_DragMove(30, 30);  // hidden: moves without drawing
  EXPECT_EQ(At(30, 30), white);
  ImageList_DragShowNolock(TRUE);
  EXPECT_EQ(At(30, 30), green);
  ASSERT_TRUE(ImageList_DragLeave(top_));
  EXPECT_EQ(At(30, 30), white);
  ImageList_EndDrag();
  EXPECT_FALSE(ImageList_DragMove(1, 1));
  EXPECT_FALSE(ImageList_BeginDrag(list_, 3, 0, 0));  // no such image
}

}  // namespace
