// Toolbars in the frame: the band of docked toolbars above the track view,
// their placements kept between showings, customising the main toolbar by
// scripted steps, and the state refresh of the main toolbar's buttons.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/window/menu.h"
#include "platform/window/modal.h"
#include "platform/window/toolbar_customize.h"
#include "shell/commands.h"
#include "shell/dock/dock.h"
#include "shell/dock/dock_layout.h"
#include "shell/toolbar.h"
#include "tracks/envelope.h"
#include "tracks/envelope_shown.h"
#include "shell/standins/neighbours.h"
#include "prefs/prefs.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "platform/unicode.h"
#include "shell_support.h"

namespace {
// Runs toolbars inside a real frame and follows them from command to window to stored value. Each
// test has its own metric store, installed as the program's root after the frame is made, so
// placements and button lists are written there and removed at the end. Commands go to the frame
// as messages, dialogs are answered from a queue filled beforehand, and the main toolbar's state
// comes from a replaceable source. The later tests follow that same state into the envelope and
// edit menus.
constexpr DWORD kTbFrameVersion = 0x0500010A;
const char16_t kTbFrameProduct[] = u"TARN Toolbar Frame Test";

// Screen coordinates are turned into the parent's client coordinates. MapWindowPoints takes
// points, so the rectangle is passed as its two corners.
RECT TbFrameRectIn(HWND window, HWND parent) {
  RECT r{};
  GetWindowRect(window, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Looks for the wrapper among the container's direct children; without a dock window the null
// wrapper is passed on.
HWND TbFrameToolbarOf(tKVDOCKWND* dock) {
  HWND wrapper = dock ? FindWindowExW(dock->container, nullptr, u"TARN.ToolbarWrapper", nullptr) : nullptr;
  return Toolbar_WrapperToolbar(wrapper);
}
}  // namespace

// Holds what the tests share: the frame, a metric store under a product name of its own and a copy
// of the shell modes. The modes are program-wide, so TearDown writes the copy back before the
// frame goes.
class ShellToolbarFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_ = std::make_unique<shell_test::ShellFixture>();
    ASSERT_EQ(KvMetric_Open(&metric_, kTbFrameProduct, kTbFrameVersion, nullptr), S_OK);
    App_State().root = metric_;
    modes_ = Frame_Modes();
  }
  void TearDown() override {
    Plat_ClearModalAnswers();
    Frame_Modes() = modes_;
    fixture_.reset();  // the frame goes first: its toolbars save into the metric
    KvMetric_Close(metric_);
    // The stored values are deleted only after the handle is closed, and the next test then finds
    // no placement or button list left by this one.
    KvMetric_DeleteAll(kTbFrameProduct, kTbFrameVersion);
  }
  void Command(UINT id) { SendMessageW(fixture_->frameWindow(), WM_COMMAND, id, 0); }
  // Answers 0 both for a value that does not exist and for one that cannot be read, so a result of
  // 0 stands for nothing stored.
  DWORD StoredBytes(LONG id) {
    BYTE buffer[1024];
    DWORD got = 0;
    return SUCCEEDED(KvGetMetricBinaryEx(metric_, id, buffer, sizeof buffer, &got)) ? got : 0;
  }
  std::unique_ptr<shell_test::ShellFixture> fixture_;
  HKVMETRIC metric_ = nullptr;
  tKVSHELLMODES modes_{};
};

TEST_F(ShellToolbarFrame, DockedToolbarsTakeABandAboveTheTrackViewAndKeepTheirPlacements) {
  tKVFRAME* frame = fixture_->frame();
  ASSERT_NE(frame, nullptr);
  // With no toolbar docked the band is only its spacing of 3, the height it must return to at the
  // end.
  EXPECT_EQ(frame->bandHeight, 3);
  Command(40430);  // View > Toolbar
  tKVDOCKWND* main = Toolbar_FindShown(101);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(frame->toolbar, main);
  RECT mainRect = TbFrameRectIn(main->container, frame->frameWindow);
  EXPECT_EQ(mainRect.top, KVTB_BAND_TOP);
  EXPECT_EQ(mainRect.left, 0);
  // The band reaches past the toolbar's lower edge, and the track view may not start before the
  // band ends.
  EXPECT_GT(frame->bandHeight, mainRect.bottom);
  EXPECT_GE(TbFrameRectIn(frame->trackViewWindow, frame->frameWindow).top, frame->bandHeight);
  // The main toolbar is as wide as its buttons (and the wrapper's inset).
  SIZE ideal = Toolbar_IdealClientSize(TbFrameToolbarOf(main));
  EXPECT_EQ(mainRect.right - mainRect.left, ideal.cx + main->insets.left + main->insets.right);

  // A second toolbar docks to its right.
  ASSERT_EQ(Toolbar_Show(1), 1);
  // The argument counts from 0 while the ids start at 101, so 1 means toolbar 102. The same call
  // toggles: it opens the toolbar here, closes it next and opens it again after the placement is
  // replaced.
  tKVDOCKWND* transport = Toolbar_FindShown(102);
  ASSERT_NE(transport, nullptr);
  EXPECT_EQ(TbFrameRectIn(transport->container, frame->frameWindow).left, mainRect.right);

  // Closed, it leaves its 72-byte placement; a floating one comes back floating.
  ASSERT_EQ(Toolbar_Show(1), 1);
  EXPECT_EQ(StoredBytes(KVTB_PLACEMENT_METRIC(102)), static_cast<DWORD>(KVDOCK_SLOT_BYTES));
  tKVDOCKSLOTPLACEMENT floating{};
  floating.state = KVDOCK_STATE_FLOATING | KVDOCK_TOOLBAR;
  floating.placement.length = sizeof(WINDOWPLACEMENT);
  floating.placement.showCmd = SW_SHOWNORMAL;
  floating.placement.rcNormalPosition = RECT{100, 120, 400, 170};
  // Written while the toolbar is closed, because closing stores a placement of its own and would
  // overwrite this one.
  ASSERT_EQ(Dock_SavePlacement(metric_, KVTB_PLACEMENT_METRIC(102), floating), S_OK);
  ASSERT_EQ(Toolbar_Show(1), 1);
  transport = Toolbar_FindShown(102);
  ASSERT_NE(transport, nullptr);
  EXPECT_EQ(transport->state & KVDOCK_STATE_MASK, static_cast<DWORD>(KVDOCK_STATE_FLOATING));
  RECT floatRect{};
  GetWindowRect(transport->container, &floatRect);
  EXPECT_EQ(floatRect.left, 100);
  EXPECT_EQ(floatRect.top, 120);
  // A floating toolbar is never narrower than its buttons in one row.
  MINMAXINFO mmi{};
  // The message is sent directly so that the container fills in its smallest tracking size. That
  // size covers the whole window, hence the check for more than the buttons' width.
  SendMessageW(transport->container, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  EXPECT_GT(mmi.ptMinTrackSize.x, Toolbar_IdealClientSize(TbFrameToolbarOf(transport)).cx);

  // Without docked toolbars the band is back to its spacing.
  Command(40430);
  EXPECT_EQ(Toolbar_FindShown(101), nullptr);
  EXPECT_EQ(frame->toolbar, nullptr);
  // The transport toolbar is still shown at this point, but it floats and so adds nothing to the
  // band.
  EXPECT_EQ(frame->bandHeight, 3);
  EXPECT_EQ(StoredBytes(KVTB_PLACEMENT_METRIC(101)), static_cast<DWORD>(KVDOCK_SLOT_BYTES));
}

TEST_F(ShellToolbarFrame, CustomisingTheMainToolbarBackToItsDefaultsRemovesTheStoredValue) {
  Command(40430);
  HWND toolbar = Toolbar_MainToolbar();
  ASSERT_NE(toolbar, nullptr);
  ASSERT_EQ(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0), 26);
  // Kept to show that removing a button makes the toolbar narrower.
  const LONG width = Toolbar_IdealClientSize(toolbar).cx;

  // The answers are queued before the command because the dialog runs inside it. They are used in
  // order: select the first item, remove it, close.
  Plat_PushModalAnswer(PlatModalKind::Dialog, PLAT_TBCUST_SELECT(0));
  Plat_PushModalAnswer(PlatModalKind::Dialog, PLAT_TBCUST_REMOVE);
  Plat_PushModalAnswer(PlatModalKind::Dialog, PLAT_TBCUST_CLOSE);
  Command(40590);  // Options > Customize Toolbar
  EXPECT_EQ(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0), 25);
  // Each item takes 8 bytes, so the 25 left are stored as 200.
  EXPECT_EQ(StoredBytes(KVTB_ITEMS_METRIC(101)), 25u * 8u);
  EXPECT_LT(Toolbar_IdealClientSize(toolbar).cx, width);
  RECT band = TbFrameRectIn(Toolbar_FindShown(101)->container, fixture_->frameWindow());
  EXPECT_EQ(band.right - band.left, Toolbar_IdealClientSize(toolbar).cx + Toolbar_FindShown(101)->insets.left +
                                        Toolbar_FindShown(101)->insets.right)
      << "the band follows the new width";

  Plat_PushModalAnswer(PlatModalKind::Dialog, PLAT_TBCUST_RESET);
  Plat_PushModalAnswer(PlatModalKind::Dialog, PLAT_TBCUST_CLOSE);
  Command(40590);
  EXPECT_EQ(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0), 26);
  EXPECT_EQ(StoredBytes(KVTB_ITEMS_METRIC(101)), 0u) << "the defaults are not stored";
  WCHAR text[64] = {};
  // The button is looked up by its command id, and its text is copied into the buffer given here,
  // which is why both the buffer and its length are set.
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_TEXT;
  info.pszText = text;
  info.cchText = 64;
  SendMessageW(toolbar, TB_GETBUTTONINFOW, 40131, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(std::u16string(text), u"Get Media") << "texts come back with the reset";
}

TEST_F(ShellToolbarFrame, TheStateRefreshFollowsTheProgramsModes) {
  Command(40430);
  HWND toolbar = Toolbar_MainToolbar();
  ASSERT_NE(toolbar, nullptr);
  tKVFRAME* frame = fixture_->frame();
  auto state = [&](int command) { return SendMessageW(toolbar, TB_GETSTATE, static_cast<WPARAM>(command), 0); };
  struct Case {
    const char* what;
    int tool;
    BOOL snapping;
    DWORD snapMask;
    // Both lists are padded with 0, which the loops below skip.
    int checked[3];
    int unchecked[3];
  } cases[] = {
      {"selection tool, snapping to the grid", 4, TRUE, 1, {40224, 40503, 0}, {40220, 0, 0}},
      {"draw tool, no snapping", 0, FALSE, 1, {40220, 0, 0}, {40224, 40503, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Frame_Modes().editTool = c.tool;
    Frame_Modes().snapping = c.snapping;
    Frame_Modes().snapMask = c.snapMask;
    // Sets the pressed state, as a mouse button held down would, so that the refresh runs in the
    // middle of a press. It may change the checked bit but must leave this one alone.
    SendMessageW(toolbar, TB_PRESSBUTTON, 40503, MAKELPARAM(TRUE, 0));
    Frame_ProcessPostedUpdates(frame, 0x4, 0, TRUE);
    for (int command : c.checked) {
      if (!command) continue;
      EXPECT_TRUE(state(command) & TBSTATE_CHECKED) << command;
    }
    for (int command : c.unchecked) {
      if (!command) continue;
      EXPECT_FALSE(state(command) & TBSTATE_CHECKED) << command;
    }
    EXPECT_TRUE(state(40503) & TBSTATE_PRESSED) << "a held button stays held";
    SendMessageW(toolbar, TB_PRESSBUTTON, 40503, MAKELPARAM(FALSE, 0));
  }
  // Updates held under the busy overlay reach the toolbar once it goes.
  Frame_Modes().editTool = 4;
  // The last case left the draw tool chosen and 40224 unchecked, so any change to that button from
  // here on comes from the updates below.
  Frame_ShowBusyOverlay(frame, FALSE);
  Frame_ProcessPostedUpdates(frame, 0x4, 0, FALSE);
  EXPECT_FALSE(state(40224) & TBSTATE_CHECKED);
  Frame_HideBusyOverlay(frame);
  // No new update is asked for, so the button can only change through the one held back under the
  // overlay.
  Frame_ProcessPostedUpdates(frame, 0, 0, FALSE);
  EXPECT_TRUE(state(40224) & TBSTATE_CHECKED);
}

namespace {
// The state source is a plain function without a context argument, so the tests hand over their
// values through this global.
tKVMAINTOOLSTATE g_toolbarFrameViews;
void ToolbarFrameViews(tKVMAINTOOLSTATE* state) { *state = g_toolbarFrameViews; }
// The Show Envelopes submenu and the main toolbar's envelope buttons follow
// which envelopes are shown: Volume and Pan checked apart, the toolbar's
// word carrying the same and bus B's sends.
TEST_F(ShellToolbarFrame, ShowEnvelopesChecksWhatIsShown) {
  // The shown masks are shared by the whole program; they are saved here and put back at the end.
  DWORD maskA = 0, maskB = 0;
  Envelope_GetShownMasks(&maskA, &maskB);
  auto checked = [](HMENU menu, UINT id) { return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED) != 0; };
  const struct {
    BOOL volume, pan, busB;
  } cases[] = {{TRUE, FALSE, FALSE}, {FALSE, TRUE, TRUE}, {FALSE, FALSE, FALSE}};
  for (const auto& c : cases) {
    // Cleared for each case, so an envelope shown by the case before cannot make this one pass.
    Envelope_SetShownMasks(0, 0);
    Envelope_SetShown(KVENV_VOLUME, c.volume);
    Envelope_SetShown(KVENV_PAN, c.pan);
    Envelope_SetShown(5, c.busB);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 41450, u"&Volume");
    AppendMenuW(menu, MF_STRING, 41451, u"&Pan");
    Frame_OnInitMenuPopup(fixture_->frame(), menu);
    EXPECT_EQ(checked(menu, 41450), c.volume != FALSE);
    EXPECT_EQ(checked(menu, 41451), c.pan != FALSE);
    DestroyMenu(menu);
    tKVMAINTOOLSTATE v{};
    MainToolbar_QueryViews(&v);
    // Envelope 5 is bit 5 of the word, 0x20. The second case, pan and bus B, therefore gives 0x22.
    EXPECT_EQ(v.envelopeWord, (c.volume ? 0x1u : 0u) | (c.pan ? 0x2u : 0u) | (c.busB ? 0x20u : 0u));
  }
  Envelope_SetShownMasks(maskA, maskB);
}

// The submenu follows the project it is opened for: one item per audio
// bus and per assignable effects bus, checked by what is shown, none left
// from an earlier opening, and the pan item says keyframes in surround.
TEST_F(ShellToolbarFrame, ShowEnvelopesListsTheProjectsBusesAndEffects) {
  DWORD maskA = 0, maskB = 0;
  Envelope_GetShownMasks(&maskA, &maskB);
  tKVPROJECT* project = Project_Create();
  ASSERT_NE(project, nullptr);
  auto text = [](HMENU menu, UINT id) {
    WCHAR buffer[64] = {};
    GetMenuStringW(menu, id, buffer, 64, MF_BYCOMMAND);
    return std::u16string(buffer);
  };
  auto checked = [](HMENU menu, UINT id) { return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED) != 0; };
  // The same menu serves both openings on purpose, so items left from the first would show in the
  // second.
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 41450, u"&Volume");
  AppendMenuW(menu, MF_STRING, 41451, u"&Pan");
  Envelope_SetShownMasks(0, 0);
  // Envelope 5 belongs to the item 41551 and envelope 65 to 41475; these two alone must be checked
  // below.
  Envelope_SetShown(5, TRUE);   // the send to bus B
  Envelope_SetShown(65, TRUE);  // FX 1
  project->audioConfig.props.busCounts[0] = 3;
  project->audioConfig.props.busCounts[1] = 2;
  project->audioConfig.props.channelCount = 2;
  Frame_PrepareEnvelopeMenu(nullptr, menu, project);
  // Two fixed items, three buses and two effects make 7.
  EXPECT_EQ(GetMenuItemCount(menu), 2 + 3 + 2);
  EXPECT_EQ(text(menu, 41451), u"&Pan");
  EXPECT_EQ(text(menu, 41550), u"Bus A");
  EXPECT_EQ(text(menu, 41552), u"Bus C");
  EXPECT_EQ(text(menu, 41476), u"FX 2");
  EXPECT_FALSE(checked(menu, 41550));
  EXPECT_TRUE(checked(menu, 41551));
  EXPECT_TRUE(checked(menu, 41475));
  EXPECT_FALSE(checked(menu, 41476));
  // Opened again for a surround project with one bus and no effects.
  project->audioConfig.props.busCounts[0] = 1;
  // The shown masks are not touched between the openings: bus B and FX 1 still count as shown, yet
  // their items must go because the project no longer has them.
  project->audioConfig.props.busCounts[1] = 0;
  project->audioConfig.props.channelCount = 6;
  Frame_PrepareEnvelopeMenu(nullptr, menu, project);
  EXPECT_EQ(GetMenuItemCount(menu), 2 + 1);
  EXPECT_EQ(text(menu, 41451), u"Surround &Pan Keyframes");
  EXPECT_EQ(text(menu, 41550), u"Bus A");
  // GetMenuState answers -1 for an id the menu does not hold, so this proves the item removed and
  // not merely greyed. The checked helper would be no use here, since -1 has the checked bit set
  // too.
  EXPECT_EQ(GetMenuState(menu, 41551, MF_BYCOMMAND), static_cast<UINT>(-1));
  EXPECT_EQ(GetMenuState(menu, 41475, MF_BYCOMMAND), static_cast<UINT>(-1));
  DestroyMenu(menu);
  Project_Destroy(project, 0);
  Envelope_SetShownMasks(maskA, maskB);
}

}  // namespace

// The buttons that follow the views, the mixer, MIDI and the time selection.
TEST_F(ShellToolbarFrame, ViewStatesReachTheirButtons) {
  Command(40430);
  HWND toolbar = Toolbar_MainToolbar();
  ASSERT_NE(toolbar, nullptr);
  // Added to the toolbar so that their states can be read back, because asking for a missing
  // button only gives -1.
  const int extra[] = {42949, 40141, 40142, 41551, 41552, 41476, 50429, 40105, 40314, 40541};
  for (int command : extra) {
    TBBUTTON b{};
    b.idCommand = command;
    // They start enabled, so a greyed button in the first check is the refresh's doing.
    b.fsState = TBSTATE_ENABLED;
    b.fsStyle = 0x10;
    SendMessageW(toolbar, TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&b));
  }
  auto state = [&](int command) { return SendMessageW(toolbar, TB_GETSTATE, static_cast<WPARAM>(command), 0); };
  const TOOLBARMAINSOURCE previous = Toolbar_SetMainStateSource(ToolbarFrameViews);
  // Points at the program's current selection, which the test changes in place; the copy on the
  // next line restores it.
  auto* selection = const_cast<tKVCURRENTSELECTION*>(Project_GetCurrentSelection());
  const tKVCURRENTSELECTION savedSelection = *selection;
  tKVPREFS& prefs = g_kvPrefs;
  // Two characters are enough to save, because the copy below writes at most one letter and its
  // terminator.
  WCHAR savedName[2] = {prefs.editor1Name[0], prefs.editor1Name[1]};
  const WCHAR savedName2 = prefs.editor2Name[0];
  lstrcpynW(prefs.editor1Name, u"E", 2);
  prefs.editor2Name[0] = 0;

  // Nothing known: greyed and unchecked.
  g_toolbarFrameViews = tKVMAINTOOLSTATE{};
  // Equal ends make an empty selection. Later only the end moves, to 200, which gives it a length.
  selection->start = selection->end = 100;
  Frame_ProcessPostedUpdates(fixture_->frame(), 0x4, 0, TRUE);
  for (int command : {42949, 40141, 41551, 41476, 50429, 40105})
    EXPECT_FALSE(state(command) & TBSTATE_ENABLED) << command;
  EXPECT_FALSE(state(40314) & TBSTATE_CHECKED);

  g_toolbarFrameViews.eventsSelected = TRUE;
  g_toolbarFrameViews.envelopeWord = 0x20;  // bus B's envelopes shown
  g_toolbarFrameViews.mixerType = 1;
  g_toolbarFrameViews.busPorts3 = 2;  // buses A and B
  g_toolbarFrameViews.busPorts4 = 2;
  g_toolbarFrameViews.realTimeMidi = TRUE;
  g_toolbarFrameViews.realTimeMidiAvailable = TRUE;
  g_toolbarFrameViews.canRender = TRUE;
  g_toolbarFrameViews.loopPlayback = TRUE;
  g_toolbarFrameViews.sync.timecodeChecked = TRUE;
  g_toolbarFrameViews.sync.timecodeEnabled = TRUE;
  selection->end = 200;
  Frame_ProcessPostedUpdates(fixture_->frame(), 0x4, 0, TRUE);
  // From here whole states are compared, not single bits, so a stray checked or pressed bit fails
  // as well.
  EXPECT_EQ(state(42949), TBSTATE_ENABLED);
  EXPECT_EQ(state(40141), TBSTATE_ENABLED) << "the first editor has a name";
  EXPECT_EQ(state(40142), 0) << "the second has none";
  EXPECT_EQ(state(41551), TBSTATE_ENABLED | TBSTATE_CHECKED);
  // With a bus count of 2 only A and B exist, and the state 0 means the button is both greyed and
  // unchecked.
  EXPECT_EQ(state(41552), 0) << "no third bus";
  EXPECT_EQ(state(41476), TBSTATE_ENABLED);
  EXPECT_EQ(state(50429), TBSTATE_ENABLED | TBSTATE_CHECKED);
  EXPECT_EQ(state(40105), TBSTATE_ENABLED);
  EXPECT_EQ(state(40314), TBSTATE_ENABLED | TBSTATE_CHECKED);
  EXPECT_EQ(state(40541), TBSTATE_ENABLED | TBSTATE_CHECKED);

  *selection = savedSelection;
  prefs.editor1Name[0] = savedName[0];
  prefs.editor1Name[1] = savedName[1];
  prefs.editor2Name[0] = savedName2;
  Toolbar_SetMainStateSource(previous);
}

// The Edit popup while the track view has the keys: each edit item greyed
// unless the view's state allows it; with the keys elsewhere nothing changes.
TEST_F(ShellToolbarFrame, TheEditMenuGreysWhatTheTrackViewsSelectionDoesNotAllow) {
  tKVFRAME* frame = fixture_->frame();
  ASSERT_NE(frame->trackViewWindow, nullptr);
  const UINT ids[] = {40203, 40204, 40205, 40206, 40207, 40208, 41114, 41116};
  // Each call builds a new menu with all items enabled, so any greying found later was done by the
  // one prepare call made on it.
  auto popup = [&] {
    HMENU menu = CreatePopupMenu();
    for (UINT id : ids) AppendMenuW(menu, MF_STRING, id, u"item");
    return menu;
  };
  auto greyed = [](HMENU menu, UINT id) { return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) != 0; };
  const TOOLBARMAINSOURCE previous = Toolbar_SetMainStateSource(ToolbarFrameViews);
  g_toolbarFrameViews = tKVMAINTOOLSTATE{};
  // These two are the only things allowed: 40205, 41114 and 41116 must stay usable because of
  // them, while the other five ids are greyed.
  g_toolbarFrameViews.canPaste = TRUE;
  g_toolbarFrameViews.eventsSelected = TRUE;

  // The frame hands its focus to the track view: another window takes it.
  HWND other = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  SetFocus(other);
  ASSERT_EQ(GetFocus(), other);
  HMENU elsewhere = popup();
  // The state source would grey five of the items, so finding none greyed shows that the focus is
  // checked first.
  Frame_PrepareEditMenu(frame, elsewhere, nullptr);
  for (UINT id : ids) EXPECT_FALSE(greyed(elsewhere, id)) << id << " greyed with the keys elsewhere";
  DestroyMenu(elsewhere);
  DestroyWindow(other);

  // The same call on a fresh menu now has to grey items, and the focus is the only thing that has
  // changed.
  SetFocus(frame->trackViewWindow);
  ASSERT_EQ(GetFocus(), frame->trackViewWindow);
  HMENU menu = popup();
  Frame_PrepareEditMenu(frame, menu, nullptr);
  for (UINT id : {40203u, 40204u, 40206u, 40207u, 40208u}) EXPECT_TRUE(greyed(menu, id)) << id;
  for (UINT id : {40205u, 41114u, 41116u}) EXPECT_FALSE(greyed(menu, id)) << id;
  DestroyMenu(menu);
  // The earlier source is put back, so later refreshes no longer read this test's global.
  Toolbar_SetMainStateSource(previous);
}

