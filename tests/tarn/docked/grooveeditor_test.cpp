// The Groove Editor's length and the Groove Pool's rename on a real project
// without windows: shortening drops the points past the end and pulls back
// the ones whose moved place lies past it; a run of changes to one groove
// is one undo step, a change to another groove a step of its own; typed
// lengths are clamped; a rename is refused when the name exists in any
// case, and otherwise moves the groove and the regions using it in one
// step that undoes; grooves exported and imported again.
#include <gtest/gtest.h>

#include <vector>

#include "docked/groovepool.h"
#include "platform/window/modal.h"
#include "project/groovepool.h"
#include "project/groovepool_edits.h"
#include "project/project.h"
#include "project/tracklist.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "shell/openlist.h"
#include "support/test_env.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/loops/loop.h"
#include "tests/tarn/project/project_fixture.h"
#include "tracks/groove_region.h"
#include "tracks/track.h"

namespace {

constexpr LONGLONG kBeat = 24576;

int g_grooveEdBoxes = 0;
int CALLBACK GrooveEd_Box(LPVOID, HWND, LPCWSTR, LPCWSTR, UINT) {
  ++g_grooveEdBoxes;
  return IDOK;
}

class GrooveEditorTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    j = Project_GetUndoManager(project);
    g_grooveEdBoxes = 0;
    ASSERT_TRUE(KvMsgBoxSetAppData(nullptr, nullptr, u"Tarn Test"));
    ASSERT_TRUE(KvMsgBoxSetHook(GrooveEd_Box, nullptr));
  }
  void TearDown() override {
    KvMsgBoxSetHook(nullptr, nullptr);
    Plat_ClearModalAnswers();
    ProjectTest::TearDown();
  }
  tKVGROOVEREC* New() {
    tKVGROOVEREC* g = nullptr;
    EXPECT_EQ(GroovePool_NewGroove(project, &g), S_OK);
    return g;
  }
  // Replaces the groove's points with points at these beats, each moved by `shift` beats.
  void SetPoints(tKVGROOVEREC* g, const std::vector<double>& beats, double shift) {
    KvList_DeleteList(g->points, 0, -1, FALSE);
    for (double b : beats) {
      tKVGROOVEPOINT p{};
      p.tick = static_cast<UINT64>(b * kBeat);
      p.tickShift = static_cast<INT64>(shift * kBeat);
      p.weight = 1.0f;
      KvList_InsertOne(g->points, -1, &p);
    }
  }
  std::vector<std::pair<LONGLONG, LONGLONG>> Points(const tKVGROOVEREC* g) {
    std::vector<std::pair<LONGLONG, LONGLONG>> out;
    const auto* p = static_cast<const tKVGROOVEPOINT*>(g->points->items);
    for (LONG i = 0; i < g->points->count; ++i) out.emplace_back(static_cast<LONGLONG>(p[i].tick), p[i].tickShift);
    return out;
  }
  DWORD Steps() { return UndoFile_GetStepCount(&j->undo); }
  const tKVGROOVEREC* Named(LPCWSTR name) {
    static const tKVGROOVEREC none{};
    tKVGROOVEPOOLENTRY* entry = GroovePool_Lookup(&project->groovePool, name);
    return entry && entry->groove ? entry->groove : &none;
  }
  tarn_test::TempDir dir;
  tKVUNDOJOURNAL* j = nullptr;
};

TEST_F(GrooveEditorTest, ShorteningDropsPointsPastTheEndAndPullsBackTheRest) {
  tKVGROOVEREC* g = New();
  g->length = 8 * kBeat;
  SetPoints(g, {2, 3, 5}, 0.5);
  ASSERT_EQ(GrooveEditor_SetLengthOf(project, g, 4 * kBeat), S_OK);
  EXPECT_EQ(g->length, 4 * kBeat);
  using P = std::pair<LONGLONG, LONGLONG>;
  EXPECT_EQ(Points(g), (std::vector<P>{{2 * kBeat, kBeat / 2}, {3 * kBeat, kBeat / 2}}));
  // Moved by one and a half beats, the 3-beat point would land past 4.
  g->length = 8 * kBeat;
  SetPoints(g, {2, 3, 5}, 1.5);
  ASSERT_EQ(GrooveEditor_SetLengthOf(project, g, 4 * kBeat), S_OK);
  EXPECT_EQ(Points(g), (std::vector<P>{{2 * kBeat, 3 * kBeat / 2}, {3 * kBeat, kBeat}}));
  // Lengthening keeps every point; the same length changes nothing.
  ASSERT_EQ(GrooveEditor_SetLengthOf(project, g, 16 * kBeat), S_OK);
  EXPECT_EQ(g->points->count, 2);
  EXPECT_EQ(GrooveEditor_SetLengthOf(project, g, 16 * kBeat), S_FALSE);
  EXPECT_EQ(GrooveEditor_SetLengthOf(nullptr, g, kBeat), S_FALSE);
}

TEST_F(GrooveEditorTest, ARunOfChangesToOneGrooveIsOneStep) {
  tKVGROOVEREC* a = New();
  tKVGROOVEREC* b = New();
  const DWORD before = Steps();
  for (int beats : {5, 6, 7}) ASSERT_EQ(GrooveEditor_SetLengthOf(project, a, beats * kBeat), S_OK);
  EXPECT_EQ(Steps(), before + 1);
  // Another groove's change is a step of its own, so undoing it leaves a alone.
  ASSERT_EQ(GrooveEditor_SetLengthOf(project, b, 9 * kBeat), S_OK);
  EXPECT_EQ(Steps(), before + 2);
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr), S_OK);
  EXPECT_EQ(Named(u"New Groove (1)")->length, 4 * kBeat);
  EXPECT_EQ(Named(u"New Groove")->length, 7 * kBeat);
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr), S_OK);
  EXPECT_EQ(Named(u"New Groove")->length, 4 * kBeat) << "the whole run undone at once";
}

TEST_F(GrooveEditorTest, TypedBeatsAreClamped) {
  const struct {
    LONG typed, kept;
  } cases[] = {{5000, 2048}, {-3, 0}, {16, 16}, {2048, 2048}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(GrooveEditor_ClampBeats(c.typed), c.kept) << c.typed;
}

TEST_F(GrooveEditorTest, RenameRefusesAnExistingNameInAnyCaseAndMovesTheRegions) {
  tKVGROOVEREC* a = New();
  New();
  tKVTRACK* t = nullptr;
  ASSERT_EQ(Project_CreateTrackAt(&t, project, KVSTREAM_AUDIO, -1, u"T"), S_OK);
  tKVGROOVEREGION* region = nullptr;
  ASSERT_EQ(Track_AddGrooveRegion(&region, project, t, 0, kBeat, a, FALSE), S_OK);
  const DWORD before = Steps();
  tKVGROOVEREC* renamed = nullptr;
  EXPECT_EQ(GroovePool_RenameGroove(project, a, u"new groove (1)", &renamed), 1);
  EXPECT_EQ(GroovePool_RenameGroove(project, a, u"NEW GROOVE", &renamed), 1) << "a case-only change";
  EXPECT_EQ(g_grooveEdBoxes, 2);
  EXPECT_EQ(Steps(), before);
  EXPECT_EQ(renamed, nullptr);
  ASSERT_EQ(GroovePool_RenameGroove(project, a, u"Swing", &renamed), 0);
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_NE(GroovePool_Lookup(&project->groovePool, u"Swing"), nullptr);
  EXPECT_EQ(GroovePool_Lookup(&project->groovePool, u"New Groove"), nullptr);
  tKVGROOVEREGION* now = static_cast<tKVGROOVEREGION**>(t->grooveRegions->items)[0];
  EXPECT_EQ(now->groove, renamed);
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr), S_OK);
  EXPECT_NE(GroovePool_Lookup(&project->groovePool, u"New Groove"), nullptr);
  EXPECT_EQ(GroovePool_Lookup(&project->groovePool, u"Swing"), nullptr);
}

}  // namespace

namespace {

// Grooves through files: one written and imported under another name comes
// back with its length and points; a file named like a groove of the pool
// replaces that groove's data in place when the user agrees, keeping its id,
// and leaves it alone when the user declines.
class GrooveImportTest : public GrooveEditorTest {
 protected:
  void SetUp() override {
    GrooveEditorTest::SetUp();
    was = Project_GetCurrent();
    Project_SetCurrentRecord(project);
  }
  void TearDown() override {
    Project_SetCurrentRecord(was);
    GrooveEditorTest::TearDown();
  }
  HRESULT Import(const std::u16string& path) {
    tKVLIST* list = nullptr;
    EXPECT_EQ(OpenList_Add(&list, path.c_str(), nullptr), S_OK);
    const HRESULT hr = GroovePool_OpenFiles(list, FALSE);
    KvList_Destroy(list);
    return hr;
  }
  tKVPROJECT* was = nullptr;
};

TEST_F(GrooveImportTest, ExportedGroovesComeBackAndASameNamedFileReplacesInPlace) {
  tKVGROOVEREC* g = New();
  g->length = 8 * kBeat;
  SetPoints(g, {1, 3}, 0.25);
  const std::u16string swing = dir.winPath("Swing.groove");
  ASSERT_EQ(Groove_WriteFile(g, swing.c_str()), S_OK);
  const DWORD before = Steps();
  ASSERT_EQ(Import(swing), S_OK);
  EXPECT_EQ(Steps(), before + 1);
  const tKVGROOVEREC* back = Named(u"Swing");
  ASSERT_NE(back->id, 0u);
  EXPECT_EQ(back->length, 8 * kBeat);
  EXPECT_EQ(Points(back), Points(g));
  // The same file again: asked, Yes keeps the groove and its id.
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDYES);
  const DWORD id = back->id;
  g->length = 12 * kBeat;
  ASSERT_EQ(Groove_WriteFile(g, swing.c_str()), S_OK);
  ASSERT_EQ(Import(swing), S_OK);
  EXPECT_EQ(Named(u"Swing")->id, id);
  EXPECT_EQ(Named(u"Swing")->length, 12 * kBeat);
  EXPECT_EQ(project->groovePool.count, 2);
  // Declined: nothing changes.
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDNO);
  g->length = 16 * kBeat;
  ASSERT_EQ(Groove_WriteFile(g, swing.c_str()), S_OK);
  ASSERT_EQ(Import(swing), S_OK);
  EXPECT_EQ(Named(u"Swing")->length, 12 * kBeat);
  EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::MessageBox), 2);
}

TEST_F(GrooveImportTest, OnlyListsOfMediaAndGroovesAreTaken) {
  // Kinds as the open list classifies: media, audio, audio with video and
  // grooves are taken; MIDI (11) or video alone (4) spoil the whole list.
  struct Case {
    std::vector<DWORD> kinds;
    BOOL taken;
  };
  const Case cases[] = {{{3, 20}, TRUE}, {{2, 5}, TRUE}, {{3, 11}, FALSE}, {{4}, FALSE}, {{}, FALSE}};
  for (const Case& c : cases) {
    tKVLIST* list = nullptr;
    for (DWORD kind : c.kinds)
      ASSERT_EQ(OpenList_AddEx(&list, u"Z:\\none.wav", 0, 0, -1, 0, 0, kind, 0, TRUE), S_OK);
    EXPECT_EQ(GroovePool_AcceptsList(list), c.taken) << c.kinds.size();
    if (list) KvList_Destroy(list);
  }
}

}  // namespace
