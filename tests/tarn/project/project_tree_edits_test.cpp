// Track tree edits as undo steps: a folder deleted with its tracks and put
// back whole, several tracks duplicated in one step, a new folder placed
// after the focus row. The project's saved bytes judge "put back".
#include "project/project_tree_edits.h"
#include "project/project_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/modal.h"
#include "project/tracklist.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "support/test_env.h"
#include "tests/tarn/project/project_fixture.h"
#include "tests/tarn/project/projfile_fixture.h"
#include "tracks/event.h"

namespace {

// Runs edits of the track tree and checks that undo brings back the same project. A typical test
// builds tracks and folders with the fixture's helpers, clears the undo history so that the setup
// leaves no steps, keeps the saved bytes, makes the edit, moves one step back and compares the
// bytes again. Selection comes from a callback installed by the fixture: tracks answer with their
// own flag, while a folder counts as selected only when this pointer names it. The mute and solo
// tests set flags directly and expect no undo step.
const tKVTRACKNODE* g_treeEditSelectedFolder = nullptr;

// A folder node has no track, so the track pointer is tested before its flags are read.
BOOL TreeEditTest_Selected(const tKVTRACKNODE* node) {
  if (node == g_treeEditSelectedFolder) return TRUE;
  return node->track && (node->track->flags & KVTRACKF_SELECTED) ? TRUE : FALSE;
}

// Supplies a project whose undo journal lives in a temporary folder, helpers that build the tree,
// and the two tools of every undo check: Saved for the project's bytes and Move for one step back
// or forward. SetUp runs the base first because the journal needs the project, and removes the
// existing journal before creating its own. TearDown takes out the selection callback and the
// fakes before the base cleans up. The selection pointer is cleared there too, since it would
// otherwise outlive the node it names.
class TreeEditsTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    projfiletest::InstallFakes();
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    j = Project_GetUndoManager(project);
    TrackTree_SetSelectionQuery(TreeEditTest_Selected);
  }
  void TearDown() override {
    TrackTree_SetSelectionQuery(nullptr);
    g_treeEditSelectedFolder = nullptr;
    projfiletest::RemoveFakes();
    Plat_ClearModalAnswers();
    ProjectTest::TearDown();
  }
  std::string Saved() {
    // Creating objects advances this counter, so it is set to a fixed value before each save;
    // otherwise two equal projects could differ in their bytes. This changes the live project as
    // well: ids handed out after a call continue from 1000.
    project->nextObjectId = 1000;
    const std::u16string path = dir.winPath() + u"\\state.prj";
    EXPECT_EQ(projfiletest::SaveTo(project, path), S_OK);
    // Each call writes over the same file, so earlier states survive only as the returned strings.
    return tarn_test::ReadFile(dir.file("state.prj"));
  }
  // Appends an audio track with one event of a quarter note, so that a restored track has content
  // to compare, and then gives it a node at the end of the parent.
  tKVTRACK* Track(LPCWSTR name, tKVTRACKNODE* parent) {
    tKVTRACK* t = nullptr;
    EXPECT_EQ(Project_CreateTrackAt(&t, project, KVSTREAM_AUDIO, -1, name), S_OK);
    EXPECT_EQ(Track_Setup(project, t, FALSE), S_OK);
    tKVEVENT* e = nullptr;
    EXPECT_EQ(Event_Create(&e, project, t, 0, 24576, 0), S_OK);
    EXPECT_EQ(Track_CreateTreeNode(t, parent, -1), S_OK);
    return t;
  }
  tKVTRACKNODE* Folder(LPCWSTR name) {
    tKVTRACKNODE* f = nullptr;
    EXPECT_EQ(TrackNode_CreateFolder(project, name, &f), S_OK);
    EXPECT_EQ(TrackNode_SetParent(f, project->treeRoot, -1, TRUE), S_OK);
    return f;
  }
  // Names in the order of the project's track list, which is separate from the order of nodes in
  // the tree.
  std::vector<std::u16string> Names() {
    std::vector<std::u16string> out;
    for (LONG i = 0; i < project->tracks->count; ++i)
      out.push_back(Track_GetName(static_cast<tKVTRACK**>(project->tracks->items)[i]));
    return out;
  }
  void Move(bool undo) {
    // The step is taken from one file and its counterpart goes to the other, so undo and redo
    // differ only in which file comes first. A failed assertion here ends this helper but not the
    // test that called it.
    ASSERT_EQ(UndoJournal_MoveStep(j, undo ? &j->undo : &j->redo, undo ? &j->redo : &j->undo, nullptr), S_OK);
  }
  tarn_test::TempDir dir;
  tKVUNDOJOURNAL* j = nullptr;
};

TEST_F(TreeEditsTest, AFolderIsDeletedWithItsTracksAndRestoredInOneStep) {
  Track(u"Drums", project->treeRoot);
  tKVTRACKNODE* folder = Folder(u"Keys");
  Track(u"Piano", folder);
  Track(u"Organ", folder);
  Track(u"Bass", project->treeRoot);
  // Building the tree may leave steps behind; without them the count of 1 below speaks for the
  // deletion alone.
  Undo_ClearHistory(j);
  const std::string before = Saved();
  // Only the folder is selected. Piano and Organ carry no selection flag, so they can go only
  // because their folder goes.
  g_treeEditSelectedFolder = folder;
  ASSERT_EQ(Project_DeleteTracks(project, nullptr), S_OK);
  g_treeEditSelectedFolder = nullptr;
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Drums", u"Bass"}));
  // Drums and Bass remain under the root; the folder's own node has gone as well.
  EXPECT_EQ(project->treeRoot->children->count, 2);
  EXPECT_EQ(UndoFile_GetStepCount(&j->undo), 1u);
  const std::string after = Saved();
  Move(true);
  // The two tracks return between Drums and Bass, not at the end of the list.
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Drums", u"Piano", u"Organ", u"Bass"}));
  EXPECT_EQ(Saved(), before);
  // Redo must reach the same bytes as the first deletion did.
  Move(false);
  EXPECT_EQ(Saved(), after);
}

TEST_F(TreeEditsTest, OneUnselectedTrackOrTheSelectedOnes) {
  tKVTRACK* a = Track(u"A", project->treeRoot);
  tKVTRACK* b = Track(u"B", project->treeRoot);
  tKVTRACK* c = Track(u"C", project->treeRoot);
  Undo_ClearHistory(j);
  // Saved while nothing is selected, which is why the selection is cleared again before the final
  // comparison.
  const std::string before = Saved();
  a->flags |= KVTRACKF_SELECTED;
  c->flags |= KVTRACKF_SELECTED;
  ASSERT_EQ(Project_DeleteTracks(project, b), S_OK);  // not selected: B alone
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"A", u"C"}));
  ASSERT_EQ(Project_DeleteTracks(project, a), S_OK);  // selected: every selected one
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(project->treeRoot->children->count, 0);
  // Each deletion was a step of its own, so it takes two moves to bring back all three tracks.
  Move(true);
  Move(true);
  a->flags &= ~KVTRACKF_SELECTED;
  c->flags &= ~KVTRACKF_SELECTED;
  // The restored tracks may come back selected, as they were when deleted, so the flag is cleared
  // on whatever the list now holds.
  for (LONG i = 0; i < project->tracks->count; ++i)
    static_cast<tKVTRACK**>(project->tracks->items)[i]->flags &= ~KVTRACKF_SELECTED;
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"A", u"B", u"C"}));
  EXPECT_EQ(Saved(), before);
}

TEST_F(TreeEditsTest, ThreeDuplicatesInOneStep) {
  tKVTRACKNODE* folder = Folder(u"Band");
  tKVTRACK* a = Track(u"A", folder);
  tKVTRACK* b = Track(u"B", project->treeRoot);
  tKVTRACK* c = Track(u"C", folder);
  Undo_ClearHistory(j);
  const std::string before = Saved();
  // The selection covers two parents, so each copy has to be placed under the parent of its own
  // original.
  for (tKVTRACK* t : {a, b, c}) t->flags |= KVTRACKF_SELECTED;
  ASSERT_EQ(Project_DuplicateSelectedTracks(project, a->treeNode), S_OK);
  EXPECT_EQ(UndoFile_GetStepCount(&j->undo), 1u);
  WCHAR name[KVUNDO_NAMECHARS] = {};
  UndoFile_GetStepName(&j->undo, 0, name, KVUNDO_NAMECHARS);
  EXPECT_EQ(std::u16string(name), u"Duplicate Track");
  // The folder now holds A, Copy of A, C, Copy of C, which puts the copies at 1 and 3. The root
  // holds Band, B, Copy of B, with the copy at 2.
  ASSERT_EQ(folder->children->count, 4);
  auto nameAt = [](tKVTRACKNODE* parent, LONG i) {
    return std::u16string(Track_GetName(static_cast<tKVTRACKNODE**>(parent->children->items)[i]->track));
  };
  EXPECT_EQ(nameAt(folder, 1), u"Copy of A");
  EXPECT_EQ(nameAt(folder, 3), u"Copy of C");
  EXPECT_EQ(nameAt(project->treeRoot, 2), u"Copy of B");
  for (LONG i = 0; i < project->tracks->count; ++i) {
    tKVTRACK* t = static_cast<tKVTRACK**>(project->tracks->items)[i];
    // The originals stay selected and the copies are not.
    EXPECT_EQ((t->flags & KVTRACKF_SELECTED) != 0, t == a || t == b || t == c) << i;
  }
  // The saved state was taken without a selection, so it is cleared before the undo and the
  // comparison.
  for (tKVTRACK* t : {a, b, c}) t->flags &= ~KVTRACKF_SELECTED;
  Move(true);
  EXPECT_EQ(project->tracks->count, 3);
  EXPECT_EQ(Saved(), before);
}

TEST_F(TreeEditsTest, NewFolderAfterTheFocusRow) {
  tKVTRACKNODE* folder = Folder(u"Band");
  tKVTRACK* a = Track(u"A", folder);
  tKVTRACK* b = Track(u"B", folder);
  struct Case {
    const char* name;
    tKVTRACKNODE* focus;
    tKVTRACKNODE* parent;
    // The expected place among the parent's children; -1 stands for the last one.
    LONG index;
  } cases[] = {
      {"after a row followed by one of its folder", a->treeNode, folder, 1},
      {"the folder's last row: at its end", b->treeNode, folder, -1},
      {"no focus: the root's end", nullptr, project->treeRoot, -1},
  };
  for (const Case& c : cases) {
    // Every round ends with an undo, so each case starts from the same tree and its focus node is
    // still in place.
    Undo_ClearHistory(j);
    const std::string before = Saved();
    tKVTRACKNODE* made = nullptr;
    ASSERT_EQ(Project_MakeFolderTrack(project, c.focus, &made), S_OK) << c.name;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->parent, c.parent) << c.name;
    const LONG count = c.parent->children->count;
    // With focus on A the folder becomes A, Folder, B, so the new one is at 1. With focus on B it
    // is the last of three, at 2.
    EXPECT_EQ(static_cast<tKVTRACKNODE**>(c.parent->children->items)[c.index < 0 ? count - 1 : c.index], made)
        << c.name;
    EXPECT_EQ(std::u16string(made->name), u"Folder");
    // The new folder is examined before this point because the undo takes it out of the tree.
    Move(true);
    EXPECT_EQ(Saved(), before) << c.name;
  }
}

}  // namespace

namespace {

// Mute and solo of nodes: the selected ones together, Ctrl alone.
TEST_F(TreeEditsTest, MuteAndSoloOfTheSelectedNodesAndExclusiveToggles) {
  tKVTRACK* a = Track(u"A", project->treeRoot);
  tKVTRACK* b = Track(u"B", project->treeRoot);
  tKVTRACK* c = Track(u"C", project->treeRoot);
  Undo_ClearHistory(j);
  a->flags |= KVTRACKF_SELECTED;
  c->flags |= KVTRACKF_SELECTED;
  // A is selected, so the change reaches C as well, while the unselected B stays as it was.
  Project_SetNodesMuted(project, a->treeNode, TRUE);
  EXPECT_TRUE(a->flags & KVTRACKF_MUTE);
  EXPECT_FALSE(b->flags & KVTRACKF_MUTE);
  EXPECT_TRUE(c->flags & KVTRACKF_MUTE);
  Project_ToggleNodeMute(project, b->treeNode, FALSE);  // not selected: alone
  EXPECT_TRUE(b->flags & KVTRACKF_MUTE);
  EXPECT_TRUE(a->flags & KVTRACKF_MUTE);
  // Solo everywhere, then Ctrl on a soloed track clears solo on every track.
  for (tKVTRACK* t : {a, b, c}) t->flags |= KVTRACKF_SOLO;
  // TRUE asks for the exclusive form. B is soloed at this point, so the call clears solo
  // everywhere instead of leaving B soloed alone.
  Project_ToggleNodeSolo(project, b->treeNode, TRUE);
  for (tKVTRACK* t : {a, b, c}) EXPECT_FALSE(t->flags & KVTRACKF_SOLO) << t->index;
  // Ctrl on an unsoloed track solos it alone.
  a->flags |= KVTRACKF_SOLO;
  Project_ToggleNodeSolo(project, c->treeNode, TRUE);
  EXPECT_FALSE(a->flags & KVTRACKF_SOLO);
  EXPECT_TRUE(c->flags & KVTRACKF_SOLO);
  EXPECT_EQ(UndoFile_GetStepCount(&j->undo), 0u) << "mute and solo make no step";
  for (tKVTRACK* t : {a, b, c}) t->flags &= ~(KVTRACKF_SELECTED | KVTRACKF_SOLO | KVTRACKF_MUTE);
}

// The silenced state over nested folders. Tree: F1 { F2 { T1 }, T2 }, T3.
TEST_F(TreeEditsTest, SilencedStateFollowsFoldersMutesAndSolos) {
  // The cases follow one rule: the nearest mute or solo, looking from the track up through its
  // folders, decides. A track with neither on its way up is silent as soon as anything is soloed.
  // With F1 soloed and F2 muted, T1 meets the mute of F2 first and is silent, T2 meets the solo of
  // F1 and plays, and T3 meets nothing and is silenced by the solo.
  tKVTRACKNODE* f1 = Folder(u"F1");
  tKVTRACKNODE* f2 = nullptr;
  ASSERT_EQ(TrackNode_CreateFolder(project, u"F2", &f2), S_OK);
  ASSERT_EQ(TrackNode_SetParent(f2, f1, -1, TRUE), S_OK);
  tKVTRACK* t1 = Track(u"T1", f2);
  tKVTRACK* t2 = Track(u"T2", f1);
  tKVTRACK* t3 = Track(u"T3", project->treeRoot);
  struct Case {
    const char* what;
    DWORD f1, f2, t1, t2, t3;  // 'm' muted, 's' soloed, 0 neither
    bool s1, s2, s3;           // expected silenced T1, T2, T3
  } const cases[] = {
      {"nothing set", 0, 0, 0, 0, 0, false, false, false},
      {"a solo silences the rest", 0, 0, 0, 0, 's', true, true, false},
      {"muted folder silences inside", 'm', 0, 0, 0, 0, true, true, false},
      {"soloed track in a muted folder plays", 'm', 0, 's', 0, 0, false, true, true},
      {"soloed folder inside a muted folder plays", 'm', 's', 0, 0, 0, false, true, true},
      {"muted folder inside a soloed folder is silent", 's', 'm', 0, 0, 0, true, false, true},
      {"muted track stays silent", 0, 0, 'm', 0, 0, true, false, false},
  };
  // Writes both states every time, so nothing from the previous case remains. At most one of the
  // two is switched on.
  auto apply = [](tKVTRACKNODE* n, DWORD st) {
    TrackNode_SetState(n, KVTRACKF_MUTE, st == 'm');
    TrackNode_SetState(n, KVTRACKF_SOLO, st == 's');
  };
  for (const Case& c : cases) {
    apply(f1, c.f1);
    apply(f2, c.f2);
    apply(t1->treeNode, c.t1);
    apply(t2->treeNode, c.t2);
    apply(t3->treeNode, c.t3);
    // Runs once after all five nodes are set, because a solo on one node also changes the result
    // for tracks elsewhere in the tree.
    Project_UpdateEffectiveMutes(project);
    EXPECT_EQ(TrackNode_IsSilenced(t1->treeNode), c.s1) << c.what;
    EXPECT_EQ(TrackNode_IsSilenced(t2->treeNode), c.s2) << c.what;
    EXPECT_EQ(TrackNode_IsSilenced(t3->treeNode), c.s3) << c.what;
    EXPECT_EQ((t1->flags & 0x20000u) != 0, c.s1) << c.what << ": playback reads the track flag";
  }
  // Nothing changed since the last pass: the update says so.
  EXPECT_FALSE(Project_UpdateEffectiveMutes(project));
}

// A folder keeps mute and solo in its flags, one excluding the other; the
// state travels with the saved tree.
TEST_F(TreeEditsTest, FolderMuteAndSoloAreStoredAndExclusive) {
  tKVTRACKNODE* f = Folder(u"F");
  Track(u"A", f);
  Project_ToggleNodeMute(project, f, FALSE);
  EXPECT_EQ(f->flags & (KVFOLDERF_MUTED | KVFOLDERF_SOLOED), KVFOLDERF_MUTED);
  // Soloing must also clear the mute set just before; both bits are compared together to show it.
  Project_ToggleNodeSolo(project, f, FALSE);
  EXPECT_EQ(f->flags & (KVFOLDERF_MUTED | KVFOLDERF_SOLOED), KVFOLDERF_SOLOED);
  const std::string soloed = Saved();
  TrackNode_SetState(f, KVTRACKF_SOLO, FALSE);
  EXPECT_NE(Saved(), soloed) << "the folder state is part of the saved tree";
  // A selected folder takes the state of a selected track's toggle.
  f->flags |= KVFOLDERF_SELECTED;
  // Without the test's callback the folder's own selected flag counts. The callback would ignore
  // that flag, as it knows a folder only by the pointer.
  TrackTree_SetSelectionQuery(nullptr);
  tKVTRACK* b = Track(u"B", project->treeRoot);
  b->flags |= KVTRACKF_SELECTED;
  // The call names only the track, and the folder is muted because it is selected too.
  Project_SetNodesMuted(project, b->treeNode, TRUE);
  EXPECT_TRUE(f->flags & KVFOLDERF_MUTED);
  b->flags &= ~KVTRACKF_SELECTED;
}

}  // namespace
