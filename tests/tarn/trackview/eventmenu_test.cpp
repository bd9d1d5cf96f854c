// The event area's context menu over a real project (which popup a request
// gets, and the chosen command running with the place the menu was opened
// on), the envelope and fade submenus it carries, crossfades of selected
// overlaps, groove files, effect packages and plug-ins dropped on a track,
// and the Zoom band's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mixer/fxview.h"
#include "mixer/trackfxpackage.h"
#include "platform/window/menu.h"
#include "prefs/prefs.h"
#include "project/groovepool.h"
#include "project/project.h"
#include "project/tracklist_items.h"
#include "project/projprefs.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "shell/openlist.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/fxhost/pluginlist.h"
#include "tests/support/test_env.h"
#include "tests/tarn/tracks/fxfake.h"
#include "tracks/event.h"
#include "tracks/groove_region.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "tracks/trackfx.h"
#include "trackview/eventarea.h"
#include "trackview/timebars.h"
#include "trackview/trackdrop.h"
#include "trackview/tracklist.h"
#include "trackview/trackview_commands.h"
#include "trackview/trackview_evedits.h"

namespace {

// The program's popups stood in by what a test needs: the last popup asked
// for, and the command the "user" picks.
struct EvMenuTestMenus {
  UINT menuId = 0;
  int position = -1;
  // The fake popup hands this id back as the user's choice; 0 stands for a menu closed without
  // choosing.
  UINT pick = 0;
  std::vector<UINT> shown;  // the items of the popup as shown
};
EvMenuTestMenus g_evMenuTest;

// Builds the same small popup whatever is asked for, and records the menu id and position so a
// test can check which popup the request led to. The caller owns the returned menu: either
// EvMenuTest_Show destroys it or the test does.
HMENU EvMenuTest_Load(UINT menuId, int position) {
  g_evMenuTest.menuId = menuId;
  g_evMenuTest.position = position;
  HMENU menu = CreatePopupMenu();
  HMENU envelopes = CreatePopupMenu();
  AppendMenuW(envelopes, MF_STRING, 41650, u"&Volume");
  AppendMenuW(envelopes, MF_STRING, 41651, u"&Pan");
  for (UINT id : {40204u, 41116u, 50774u, 50850u, 41101u, 50767u}) AppendMenuW(menu, MF_STRING, id, u"item");
  // Attaching the submenu passes it to the parent, so one DestroyMenu on the parent frees both.
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(envelopes), u"Insert/Remove &Envelope");
  return menu;
}

// Takes the place of the modal popup: notes the item ids, destroys the menu and returns the preset
// pick at once. The ids have to be read before DestroyMenu, since the handle is dead afterwards.
UINT EvMenuTest_Show(tKVTRACKVIEW*, HMENU popup, POINT) {
  g_evMenuTest.shown.clear();
  // Only the top level is read. GetMenuItemID gives -1 for an entry that opens a submenu, so the
  // envelope popup appears here as 0xFFFFFFFF and its own items do not appear.
  for (int i = 0; i < GetMenuItemCount(popup); ++i) g_evMenuTest.shown.push_back(GetMenuItemID(popup, i));
  DestroyMenu(popup);
  return g_evMenuTest.pick;
}

int g_evMenuBoxes = 0;
std::u16string g_evMenuBoxText;
// Answers a message box without opening a window, which would otherwise wait for a click. A null
// text is kept as an empty string because a std::u16string cannot be built from a null pointer.
int CALLBACK EvMenuTest_Box(LPVOID, HWND, LPCWSTR text, LPCWSTR, UINT) {
  ++g_evMenuBoxes;
  g_evMenuBoxText = text ? text : u"";
  return IDOK;
}

// Gives each test a fresh project with two audio tracks and a view set up by hand, without a
// window. Popups go to the fakes above, and the undo journal lies in a temporary directory that
// outlives the project, since TearDown runs before the members are destroyed.
struct EventMenuTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVPROJECT* project = nullptr;
  tKVTRACK* first = nullptr;
  tKVTRACK* second = nullptr;
  // A member and not a local of SetUp, because its address stays registered for the whole test.
  tKVRULERSERVICES services{};
  tarn_test::TempDir dir;

  void SetUp() override {
    ProjPrefs_Reset();
    g_evMenuTest = {};
    services.loadPopupAt = EvMenuTest_Load;
    services.showPopup = EvMenuTest_Show;
    Ruler_SetServices(&services);
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    // The project's journal is replaced by one in the test's own directory; Steps and Undo read
    // and move this one.
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    ASSERT_EQ(Project_AddTrackAt(&first, project, KVSTREAM_AUDIO, -1, u"A"), S_OK);
    ASSERT_EQ(Project_AddTrackAt(&second, project, KVSTREAM_AUDIO, -1, u"B"), S_OK);
    first->height = second->height = 40;
    TrackView_InitData(&view, nullptr);
    view.project = project;
    view.paneRecords[0].rect = RECT{0, 0, 400, 100};
    view.paneRecords[0].ops = g_kvTvEventTools[0];
    // 400 pixels for 40,000 units of time make 100 units a pixel, so an event of 10,000 is about
    // 100 pixels wide.
    view.mapWidth = 400;
    view.visibleLength = 40'000;
    view.vExtent = view.mapHeight = 100;
    view.projectEnd = 1'000'000;
    view.focusPane = KVTV_PANE_EVENTS;
    // Rows are laid out from the project's tracks and their heights, so this comes after both are
    // set. A test that adds a track or changes a height itself has to lay out again.
    TrackView_LayoutRows(&view);
  }
  void TearDown() override {
    // The registered pointer leads into this fixture, so it is cleared before the fixture goes
    // away.
    Ruler_SetServices(nullptr);
    Project_Destroy(project, 0);
  }
  // Tests compare this count before and after an action: one more means the whole action is a
  // single undo step, no change means nothing was recorded.
  DWORD Steps() { return UndoFile_GetStepCount(&Project_GetUndoManager(project)->undo); }
  // Moves one step from the undo file to the redo file. A failed ASSERT here leaves only this
  // helper, and the calling test carries on.
  void Undo() {
    tKVUNDOJOURNAL* j = Project_GetUndoManager(project);
    ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr), S_OK);
  }
  // Creates an event from start to start + length and selects it, unless the last argument is
  // false. Tests that check the selection itself pass false.
  tKVEVENT* Add(tKVTRACK* track, LONGLONG start, LONGLONG length, bool select = true) {
    tKVEVENT* e = nullptr;
    EXPECT_EQ(Event_CreateSimple(&e, project, track, start, length), S_OK);
    if (select) TrackView_SelectEvent(&view, e);
    return e;
  }
  // Fills in the hit record as if the mouse were over the given place. The event index is always
  // 0, so the event passed should be the first on its track; no track gives row -1.
  void Hit(tKVTRACK* track, tKVEVENT* event) {
    view.hit = tKVTVHITINFO{};
    view.hit.rowIndex = track == first ? 0 : track == second ? 1 : -1;
    view.hit.track = track;
    view.hit.row = track ? track->treeNode : nullptr;
    view.hit.event = event;
    view.hit.eventIndex = event ? 0 : -1;
  }
};

TEST_F(EventMenuTest, ThePopupIsForWhatLiesUnderTheMouseOrForTheSelectionFromTheKeyboard) {
  tKVEVENT* a = Add(first, 0, 10'000, false);
  tKVEVENT* b = Add(second, 5'000, 10'000, false);
  // With the mouse flag set, the popup is chosen from the hit record alone.
  view.menuByMouse = TRUE;
  Hit(first, a);
  EXPECT_EQ(TrackView_EventMenuPopup(&view), 2) << "an event";
  Hit(second, nullptr);
  EXPECT_EQ(TrackView_EventMenuPopup(&view), 3) << "a track's empty part";
  Hit(nullptr, nullptr);
  EXPECT_EQ(TrackView_EventMenuPopup(&view), 1) << "below the rows";

  // From the keyboard: the first selected event, else the focus track's row.
  view.menuByMouse = FALSE;
  TrackView_SelectEvent(&view, b);
  EXPECT_EQ(TrackView_EventMenuPopup(&view), 2);
  // The last hit was empty, so the event, track and row found here were filled in by the keyboard
  // request itself. The chosen command then has a place to act on, just as with the mouse.
  EXPECT_EQ(view.hit.event, b);
  EXPECT_EQ(view.hit.track, second);
  EXPECT_EQ(view.hit.rowIndex, 1);
  TrackView_DeselectAllEvents(&view);
  view.focusTrack = 0;
  EXPECT_EQ(TrackView_EventMenuPopup(&view), 3);
  EXPECT_EQ(view.hit.track, first);
  EXPECT_EQ(view.hit.event, nullptr);
}

TEST_F(EventMenuTest, TheChosenCommandActsWhereTheMenuWasOpened) {
  tKVEVENT* a = Add(first, 0, 10'000, false);
  tKVEVENT* b1 = Add(second, 0, 10'000, false);
  tKVEVENT* b2 = Add(second, 20'000, 10'000, false);
  view.menuByMouse = TRUE;
  view.focusTrack = 0;  // the focus is elsewhere: the menu's track counts
  Hit(second, nullptr);
  g_evMenuTest.pick = 50774;  // Select All on Track
  // The call returns the picked command after running it; the selection flags below show that it
  // ran on the second track and left the first alone.
  EXPECT_EQ(TrackView_EventContextMenu(&view), 50774u);
  EXPECT_EQ(g_evMenuTest.menuId, 125u);
  EXPECT_EQ(g_evMenuTest.position, 3);
  EXPECT_FALSE(a->flags & KVEVENTF_SELECTED);
  EXPECT_TRUE(b1->flags & KVEVENTF_SELECTED);
  EXPECT_TRUE(b2->flags & KVEVENTF_SELECTED);

  // Over an event in its middle: no fade edge there, so no Fade Type.
  Hit(first, a);
  // Time 5,000 is the middle of the event from 0 to 10,000, about 50 pixels from either edge.
  view.mouseDown = POINT{TrackView_XAtTime(&view, 5'000), 10};
  g_evMenuTest.pick = 0;
  EXPECT_EQ(TrackView_EventContextMenu(&view), 0u);
  EXPECT_EQ(g_evMenuTest.position, 2);
  const std::vector<UINT>& shown = g_evMenuTest.shown;
  EXPECT_EQ(std::count(shown.begin(), shown.end(), 50850u), 0) << "Fade Type away from the edges";
  // An unrelated item is still there, so the missing Fade Type was taken out on its own and not
  // with the rest of the menu.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), 41101u), 1);
}

TEST_F(EventMenuTest, AMidiTrackLosesTheEnvelopeItemsAndAnAudioTrackKeepsThem) {
  tKVEVENT* a = Add(first, 0, 10'000);
  // TrackView_InitEventMenu is called directly here, so the edit track and event are set by hand.
  view.editTrack = first;
  view.editEvent = a;
  // Looks through the menu and one level of submenus, which is where the envelope items are.
  auto has = [](HMENU menu, UINT id) {
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      if (GetMenuItemID(menu, i) == id) return true;
      if (HMENU sub = GetSubMenu(menu, i))
        for (int j = 0; j < GetMenuItemCount(sub); ++j)
          if (GetMenuItemID(sub, j) == id) return true;
    }
    return false;
  };
  HMENU menu = EvMenuTest_Load(125, 2);
  TrackView_InitEventMenu(&view, 0, menu, 3);
  EXPECT_TRUE(has(menu, 41650));
  // Counted after the menu was initialized, so items removed for other reasons are missing from
  // both counts and the difference comes from the MIDI track alone.
  const int audioItems = GetMenuItemCount(menu);
  DestroyMenu(menu);

  first->midi = reinterpret_cast<decltype(first->midi)>(1);  // only its presence is read
  menu = EvMenuTest_Load(125, 2);
  TrackView_InitEventMenu(&view, 0, menu, 3);
  // The made-up pointer must be gone before TearDown destroys the project, which could otherwise
  // follow it.
  first->midi = nullptr;
  EXPECT_FALSE(has(menu, 41650));
  EXPECT_FALSE(has(menu, 41651));
  EXPECT_EQ(GetMenuItemCount(menu), audioItems - 1) << "the emptied envelope popup goes too";
  DestroyMenu(menu);
}

// a covers 0 to 10,000 and b 6,000 to 16,000, so they share 6,000 to 10,000 and each gets a fade
// of 4,000 on the side facing the other. The second pair, 30,000 to 32,000 within 28,000 to
// 38,000, has no such end-to-start overlap and gets no fades.
TEST_F(EventMenuTest, CrossfadesTurnOverlapsIntoMatchingFadesAsOneStep) {
  tKVEVENT* a = Add(first, 0, 10'000);
  tKVEVENT* b = Add(second, 6'000, 10'000);
  tKVEVENT* inside = Add(second, 30'000, 2'000);
  tKVEVENT* around = Add(first, 28'000, 10'000);
  const DWORD steps = Steps();
  TrackView_ExecuteCommand(&view, view.panes[KVTV_PANE_EVENTS], 50705, nullptr);
  EXPECT_EQ(a->fade.fadeOut, 4'000);
  EXPECT_EQ(b->fade.fadeIn, 4'000);
  EXPECT_EQ(a->fade.fadeIn, 0);
  EXPECT_EQ(b->fade.fadeOut, 0);
  EXPECT_EQ(inside->fade.fadeIn, 0) << "an event inside another is left alone";
  EXPECT_EQ(around->fade.fadeOut, 0);
  EXPECT_EQ(Steps(), steps + 1);
  // Both fades were set in one step, so a single undo has to clear both.
  Undo();
  EXPECT_EQ(a->fade.fadeOut, 0);
  EXPECT_EQ(b->fade.fadeIn, 0);

  // Events of one track only: nothing to crossfade, no step.
  TrackView_DeselectAllEvents(&view);
  TrackView_SelectEvent(&view, a);
  TrackView_SelectEvent(&view, around);
  const DWORD again = Steps();
  EXPECT_FALSE(TrackView_CrossfadeSelected(&view));
  EXPECT_EQ(Steps(), again);
}

TEST_F(EventMenuTest, AGrooveDropIsRefusedOnMeterloomedTracksAndAppliesAsOneStep) {
  tKVGROOVEREC* g = nullptr;
  ASSERT_EQ(Groove_CreateDefault(u"Swing", &g), S_OK);
  const std::u16string path = dir.winPath("Swing.groove");
  ASSERT_EQ(Groove_WriteFile(g, path.c_str()), S_OK);
  // The groove in memory is no longer needed: the drop gets only the file's path and has to read
  // the groove from disk.
  Groove_Free(g);
  tKVLIST* files = nullptr;
  ASSERT_EQ(OpenList_AddEx(&files, path.c_str(), 0, 0, -1, 0, 0, KVOPEN_KIND_GROOVE, 0, FALSE), S_OK);

  second->type = KVTRACKTYPE_METERLOOMED;
  tKVDROPGROOVE onMeterloomed{second, 0, FALSE};
  EXPECT_EQ(TrackView_DropGroove(&view, files, &onMeterloomed, KVTVDROP_OVER), KVTVDROP_REFUSE);
  // A drop returns how many grooves it applied, so a refused track gives 0 even when the drop is
  // forced past the refusal.
  EXPECT_EQ(TrackView_DropGroove(&view, files, &onMeterloomed, KVTVDROP_DROP), 0);
  tKVDROPGROOVE nowhere{nullptr, 0, FALSE};
  EXPECT_EQ(TrackView_DropGroove(&view, files, &nowhere, KVTVDROP_OVER), KVTVDROP_REFUSE);

  // Over the track list the groove covers the whole track.
  tKVDROPGROOVE onList{first, 50'000, TRUE};
  EXPECT_EQ(TrackView_DropGroove(&view, files, &onList, KVTVDROP_OVER), KVTVDROP_ACCEPT);
  const DWORD steps = Steps();
  EXPECT_EQ(TrackView_DropGroove(&view, files, &onList, KVTVDROP_DROP), 1);
  EXPECT_EQ(Steps(), steps + 1);
  ASSERT_NE(first->grooveRegions, nullptr);
  ASSERT_EQ(first->grooveRegions->count, 1);
  const tKVGROOVEREGION* r = static_cast<tKVGROOVEREGION**>(first->grooveRegions->items)[0];
  // The drop was made at 50,000, yet the region starts at 0, because the track list flag makes the
  // time irrelevant.
  EXPECT_EQ(r->start, 0);
  ASSERT_NE(r->groove, nullptr);
  EXPECT_EQ(std::u16string(r->groove->name), u"Swing");
  EXPECT_EQ(project->groovePool.count, 1);
  Undo();
  // Undo may leave either no region list or an empty one; both mean that no groove is left.
  EXPECT_TRUE(!first->grooveRegions || first->grooveRegions->count == 0);
  OpenList_Destroy(files);
}

TEST_F(EventMenuTest, PlugInsDroppedOnATrackThatFailAllEndInOneErrorBoxAndNoStep) {
  // Class ids no module serves: each fails to load.
  const tKVPLUGINDRAG items[] = {
      {KVPLUGINDRAG_PLUGIN, 0, KVPLUGIN_TRACK, {0x1234567, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}}, u"Gone %s%n"},
      {KVPLUGINDRAG_PLUGIN, KVPLUGINDRAGF_FOLDER, 0, {}, u"A folder"},
      {KVPLUGINDRAG_PLUGIN, 0, KVPLUGIN_TRACK, {0x7654321, 3, 4, {8, 7, 6, 5, 4, 3, 2, 1}}, u"Missing"},
  };
  // The first entry carries the track flag, so the list as a whole is accepted over an audio track
  // even though a folder sits between the two plug-ins.
  const tKVPLUGINDRAGLIST list{3, items};
  // A MIDI track and no track refuse; a plug-in without the track interface
  // first refuses too.
  second->midi = reinterpret_cast<decltype(second->midi)>(1);
  EXPECT_EQ(TrackView_DropPlugIns(&view, &list, second, KVTVDROP_OVER), KVTVDROP_REFUSE);
  // Cleared at once so that nothing later, least of all the project's destruction, follows the
  // made-up pointer.
  second->midi = nullptr;
  EXPECT_EQ(TrackView_DropPlugIns(&view, &list, nullptr, KVTVDROP_OVER), KVTVDROP_REFUSE);
  const tKVPLUGINDRAG plain[] = {{KVPLUGINDRAG_PLUGIN, 0, 0, {}, u"Bus only"}};
  const tKVPLUGINDRAGLIST plainList{1, plain};
  EXPECT_EQ(TrackView_DropPlugIns(&view, &plainList, first, KVTVDROP_OVER), KVTVDROP_REFUSE);

  EXPECT_EQ(TrackView_DropPlugIns(&view, &list, first, KVTVDROP_OVER), KVTVDROP_ACCEPT);
  g_evMenuBoxes = 0;
  KvMsgBoxSetAppData(nullptr, nullptr, u"Tarn Test");
  // The hook is in place only around the drop, so the count and the text belong to that drop
  // alone.
  KvMsgBoxSetHook(EvMenuTest_Box, nullptr);
  const DWORD steps = Steps();
  EXPECT_EQ(TrackView_DropPlugIns(&view, &list, first, KVTVDROP_DROP), 0);
  KvMsgBoxSetHook(nullptr, nullptr);
  EXPECT_EQ(g_evMenuBoxes, 1) << "one box for both failures";
  // Each name is a detail's argument: "%s%n" in one stays text.
  EXPECT_NE(g_evMenuBoxText.find(u"Gone %s%n"), std::u16string::npos) << std::string(g_evMenuBoxText.begin(), g_evMenuBoxText.end());
  EXPECT_NE(g_evMenuBoxText.find(u"Missing"), std::u16string::npos);
  EXPECT_EQ(Steps(), steps) << "nothing added: the step is rolled back";
  // Zero or a negative count both pass as a track without effects.
  EXPECT_LE(Track_GetFxCount(first), 0);
}

TEST_F(EventMenuTest, APackageIsRefusedOnAMidiTrackAndWithoutTrackPlugIns) {
  tKVTRACK* midi = nullptr;
  ASSERT_EQ(Project_AddTrackAt(&midi, project, KVSTREAM_MIDI, -1, u"M"), S_OK);
  tKVFXPACKAGE forTracks{};
  lstrcpynW(forTracks.name, u"Low Pass", KVGRAPH_USER_NAME_CHARS);
  forTracks.value2 = KVFXPACKAGE_TRACKUSE;
  // A copy that differs only in the use flag, so the different answers on the same audio track can
  // come from nothing else.
  tKVFXPACKAGE busOnly = forTracks;
  busOnly.value2 = 0;
  struct Case {
    const char* what;
    const tKVFXPACKAGE* package;
    tKVTRACK* track;
    LRESULT over;
  } const cases[] = {
      {"a MIDI track", &forTracks, midi, KVTVDROP_REFUSE},
      {"no track", &forTracks, nullptr, KVTVDROP_REFUSE},
      {"no package", nullptr, first, KVTVDROP_REFUSE},
      {"plug-ins that do not run on tracks", &busOnly, first, KVTVDROP_REFUSE},
      {"an audio track", &forTracks, first, KVTVDROP_ACCEPT},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TrackView_DropPackage(&view, c.package, c.track, KVTVDROP_OVER), c.over) << c.what;

  // Dropped anyway on the MIDI track (of the current project): nothing is
  // asked, loaded or recorded.
  tKVPROJECT* was = Project_GetCurrent();
  Project_SetCurrentRecord(project);
  g_evMenuBoxes = 0;
  KvMsgBoxSetAppData(nullptr, nullptr, u"Tarn Test");
  KvMsgBoxSetHook(EvMenuTest_Box, nullptr);
  const DWORD steps = Steps();
  EXPECT_EQ(TrackView_DropPackage(&view, &forTracks, midi, KVTVDROP_DROP), 0);
  KvMsgBoxSetHook(nullptr, nullptr);
  // The current project is global, so the earlier one is put back before the checks and before
  // this project is destroyed.
  Project_SetCurrentRecord(was);
  EXPECT_EQ(g_evMenuBoxes, 0);
  EXPECT_EQ(Steps(), steps);
  EXPECT_LE(Track_GetFxCount(midi), 0);
}

// A chain holding its limit takes no more plug-ins: refused over it, and a
// drop adds nothing; with one place free the same plug-in goes in.
TEST_F(EventMenuTest, PlugInsAreRefusedOnAFullChainAndTakenWithRoomForThem) {
  const CLSID gain{0x6F3B0001u, 0x11, 0x22, {1, 2, 3, 4, 5, 6, 7, 8}};
  // The class id has to be registered first, because the loop below adds the plug-in by that id
  // until the chain is full.
  fxfake::Register(gain);
  for (int i = 0; i < KVFX_MAXENTRIES; ++i) ASSERT_EQ(Track_AddFxByClsid(project, first, gain), S_OK);
  const tKVPLUGINDRAG items[] = {{KVPLUGINDRAG_PLUGIN, 0, KVPLUGIN_TRACK, gain, u"Gain"}};
  const tKVPLUGINDRAGLIST list{1, items};
  EXPECT_EQ(TrackView_DropPlugIns(&view, &list, first, KVTVDROP_OVER), KVTVDROP_REFUSE);
  // Read after the chain was filled, so the adds of the setup do not count.
  DWORD steps = Steps();
  EXPECT_EQ(TrackView_DropPlugIns(&view, &list, first, KVTVDROP_DROP), 0);
  EXPECT_EQ(Track_GetFxCount(first), KVFX_MAXENTRIES);
  EXPECT_EQ(Steps(), steps);

  ASSERT_EQ(Track_RemoveFx(project, first, 0), S_OK);
  EXPECT_EQ(TrackView_DropPlugIns(&view, &list, first, KVTVDROP_OVER), KVTVDROP_ACCEPT);
  EXPECT_EQ(TrackView_DropPlugIns(&view, &list, first, KVTVDROP_DROP), 1);
  EXPECT_EQ(Track_GetFxCount(first), KVFX_MAXENTRIES);
  // Counted from before the removal above, so the one new step is the drop's; the direct removal
  // records none.
  EXPECT_EQ(Steps(), steps + 1);
  Undo();
  // Undo takes back the dropped plug-in only, which leaves the chain one short of its limit.
  EXPECT_EQ(Track_GetFxCount(first), KVFX_MAXENTRIES - 1);
}

TEST_F(EventMenuTest, AChopperSelectionDroppedOnItsTrackIsOneEventOverWhatItCovers) {
  Add(first, 0, 10'000, false);
  // The preferences are global to the program, so the old value is kept here and restored right
  // after the drop.
  const BOOL was = g_kvPrefs.noQuickfadesOnChopperEvents;
  g_kvPrefs.noQuickfadesOnChopperEvents = TRUE;
  // The selection starts 500 into the track and is 4,000 long.
  const tKVCHOPPERDROP item{first, 500, 4'000};
  // Over the track list (a new track): not taken, nothing changes.
  DWORD steps = Steps();
  EXPECT_EQ(TrackView_DropChopperSelection(&view, &item, 2'000, 8), E_NOTIMPL);
  EXPECT_EQ(Steps(), steps);
  ASSERT_EQ(TrackView_DropChopperSelection(&view, &item, 2'000, 3), S_OK);
  g_kvPrefs.noQuickfadesOnChopperEvents = was;
  EXPECT_EQ(Steps(), steps + 1);
  std::vector<std::pair<LONGLONG, LONGLONG>> spans;
  const tKVEVENT* dropped = nullptr;
  for (LONG i = 0; i < first->events->count; ++i) {
    const tKVEVENT* e = static_cast<tKVEVENT**>(first->events->items)[i];
    spans.emplace_back(e->start, Event_GetEnd(e));
    if (e->start == 2'000) dropped = e;
  }
  // Dropped at 2,000, the 4,000 long selection covers 2,000 to 6,000. The event from 0 to 10,000
  // is cut there, leaving a piece on each side and no overlap.
  EXPECT_EQ(spans, (std::vector<std::pair<LONGLONG, LONGLONG>>{{0, 2'000}, {2'000, 6'000}, {6'000, 10'000}}));
  ASSERT_NE(dropped, nullptr);
  EXPECT_EQ(dropped->mediaOffset, 500);
  EXPECT_TRUE(dropped->flags & KVEVENTF_NOEDGEFADES) << "quick fades off, as the preference asks";
  Undo();
  // One undo removes the dropped event and joins the two pieces into the original event again.
  ASSERT_EQ(first->events->count, 1);
  EXPECT_EQ(Event_GetEnd(static_cast<tKVEVENT**>(first->events->items)[0]), 10'000);
}

TEST_F(EventMenuTest, ZoomingToRowsSharesThePageAmongThem) {
  tKVTRACK* third = nullptr;
  ASSERT_EQ(Project_AddTrackAt(&third, project, KVSTREAM_AUDIO, -1, u"C"), S_OK);
  third->height = 40;
  TrackView_LayoutRows(&view);
  const int page = TrackList_PageHeight(&view);
  // The rows are given in reverse order, 2 then 1, and still mean the range 1 to 2. Two rows share
  // the page, so each gets half of its height.
  TrackList_ZoomToRows(&view, 2, 1);
  EXPECT_EQ(first->height, 40u) << "rows outside the range keep their height";
  EXPECT_EQ(static_cast<int>(second->height), page / 2);
  EXPECT_EQ(static_cast<int>(third->height), page / 2);
  TrackList_ZoomToRows(&view, 5, 9);  // past the rows: nothing
  EXPECT_EQ(static_cast<int>(second->height), page / 2);
}

}  // namespace
