// The list chooser's preview buttons over the real transport: the selected
// item's stream is previewed, items without data preview nothing, and a
// preview the chooser started ends with it.
#include <gtest/gtest.h>

#include <vector>

#include "platform/window/dialog.h"
#include "platform/window/listbox.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "shell/listchooser.h"
#include "tests/tarn/playback/transport_fixture.h"

namespace {

struct PreviewScript {
  tKVMEDIASTREAM* stream = nullptr;
  LONG row = 0;
  std::vector<WORD> commands;  // posted to the dialog once it is filled
  bool sawToolbar = false;
};

LONG_PTR PreviewChooserItems(void* user, UINT operation, LONG index, LPWSTR text) {
  auto* script = static_cast<PreviewScript*>(user);
  switch (operation) {
    case LISTCHOOSER_COUNT: {
      HWND dialog = ListChooser_Window();
      script->sawToolbar = FindWindowExW(dialog, nullptr, u"TARN.ToolbarWrapper", nullptr) != nullptr;
      PostMessageW(GetDlgItem(dialog, LISTCHOOSER_LIST), LB_SETCURSEL, script->row, 0);
      for (WORD id : script->commands) PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
      return 2;
    }
    case LISTCHOOSER_ITEMTEXT:
      text[0] = index ? u'B' : u'A';
      return index == 1 ? 1 : 0;  // the second item has no data
    case LISTCHOOSER_ITEMDATA:
      return reinterpret_cast<LONG_PTR>(script->stream);
    default:
      return 0;
  }
}

class ListChooserPreview : public tarn_test::TransportFixture {
 protected:
  // Whether a preview started while the chooser ran, and whether one still
  // runs after it ended.
  std::pair<bool, bool> Run(DWORD flags, LONG row, std::vector<WORD> commands, bool* sawToolbar = nullptr) {
    mixer_.previewCues.clear();
    PreviewScript script{&stream_, row, std::move(commands)};
    tKVLISTCHOOSER request{nullptr, u"Pick", nullptr, flags, nullptr, PreviewChooserItems, &script, nullptr, nullptr};
    ListChooser_Run(&request);
    if (sawToolbar) *sawToolbar = script.sawToolbar;
    const bool running = PlayCtl_IsPreviewing() != FALSE;
    PlayCtl_StopPreview(0);
    return {!mixer_.previewCues.empty(), running};
  }
};

TEST_F(ListChooserPreview, PreviewsTheSelectedItemsStream) {
  bool toolbar = false;
  // Started, then stopped when the chooser closes.
  EXPECT_EQ(Run(LISTCHOOSER_SINGLE | LISTCHOOSER_PREVIEW, 0, {LISTCHOOSER_PREVIEWPLAY, IDOK}, &toolbar),
            (std::pair<bool, bool>{true, false}));
  EXPECT_TRUE(toolbar);
  // An item without data previews nothing.
  EXPECT_EQ(Run(LISTCHOOSER_SINGLE | LISTCHOOSER_PREVIEW, 1, {LISTCHOOSER_PREVIEWPLAY, IDOK}),
            (std::pair<bool, bool>{false, false}));
  // Without the flag there are no preview buttons to answer.
  EXPECT_EQ(Run(LISTCHOOSER_SINGLE, 0, {LISTCHOOSER_PREVIEWPLAY, IDOK}, &toolbar),
            (std::pair<bool, bool>{false, false}));
  EXPECT_FALSE(toolbar);
}

TEST_F(ListChooserPreview, APreviewStartedElsewhereOutlivesTheChooser) {
  ASSERT_EQ(PlayCtl_StartPreview(&stream_, nullptr, 0, -1, -1, -1, 0, 1.0, 0, 0), S_OK);
  mixer_.previewCues.clear();
  PreviewScript script{&stream_, 1, {IDCANCEL}};
  tKVLISTCHOOSER request{nullptr, u"Pick", nullptr, LISTCHOOSER_SINGLE | LISTCHOOSER_PREVIEW, nullptr,
                         PreviewChooserItems, &script, nullptr, nullptr};
  EXPECT_EQ(ListChooser_Run(&request), 0);
  EXPECT_TRUE(PlayCtl_IsPreviewing());
  PlayCtl_StopPreview(0);
}

}  // namespace
