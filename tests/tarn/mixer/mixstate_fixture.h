// A project with an undo history, audio tracks, and a main track view whose
// cursor the mix-state setters edit at.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "mixer/mixstate.h"
#include "project/tracklist.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "support/test_env.h"
#include "tests/tarn/project/project_fixture.h"
#include "tracks/envelope.h"
#include "tracks/track.h"
#include "trackview/trackview.h"

// Gives each mix-state test a fresh undo journal in a temporary directory and a main track view,
// so the setters have a history to write steps into and a cursor to edit at. A test builds tracks
// and envelopes with the helpers, calls a setter, then reads the step count and the newest step's
// kind. Move carries one step between the undo and redo files, so values can be checked on both
// sides of a change.
class MixStateTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    // A journal the project already has goes first, so the one made here, in dir, is the one the
    // setters write to.
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    j = Project_GetUndoManager(project);
    view = std::make_unique<tKVTRACKVIEW>();
    TrackView_InitData(view.get(), nullptr);
    TrackView_SetMain(view.get());
  }
  void TearDown() override {
    // The view belongs to this fixture and dies with it, so the main-view pointer must be cleared
    // or it would dangle into the next test.
    TrackView_SetMain(nullptr);
    ProjectTest::TearDown();
  }
  tKVTRACK* Track(LPCWSTR name) {
    tKVTRACK* t = nullptr;
    EXPECT_EQ(Project_CreateTrackAt(&t, project, KVSTREAM_AUDIO, -1, name), S_OK);
    return t;
  }
  // Envelope `id` on a set with points at the ticks, all of one value.
  static tKVENVELOPE* AddEnvelope(tKVENVELOPESET* set, DWORD id, const std::vector<std::pair<LONGLONG, float>>& pts) {
    float min = 0, max = 0, def = 0;
    Envelope_RangeOf(id, &min, &max, &def);
    std::vector<tKVENVPOINT> points;
    for (auto [tick, value] : pts) points.push_back(tKVENVPOINT{tick, value, KVENVCURVE_LINEAR});
    tKVENVELOPE* e = nullptr;
    EXPECT_EQ(Envelope_Create(&e, min, max, def, id, static_cast<LONG>(points.size()), points.data()), S_OK);
    EXPECT_EQ(EnvEdit_AddEnvelope(set, e, -1), S_OK);
    return e;
  }
  // Keyframes at the ticks: x (stored reversed), y and smoothness.
  static void AddKeyframes(tKVENVELOPESET* set, const std::vector<LONGLONG>& ticks, float x, float y) {
    std::vector<std::pair<LONGLONG, float>> xs, ys, ss;
    for (LONGLONG t : ticks) {
      // The pan envelope holds x negated: 0.5 is stored as -0.5.
      xs.push_back({t, -x});
      ys.push_back({t, y});
      ss.push_back({t, 1.0f});
    }
    AddEnvelope(set, KVENV_PAN, xs);
    AddEnvelope(set, KVENV_FRONTREAR, ys);
    AddEnvelope(set, KVENV_CENTRE, ss);
  }
  static LONG Points(tKVENVELOPESET* set, DWORD id) {
    tKVENVELOPE* e = EnvEdit_FindEnvelope(set, id);
    // -1 means there is no such envelope, which keeps it apart from one with no points.
    return e ? e->points->count : -1;
  }
  DWORD Steps() const { return UndoFile_GetStepCount(&j->undo); }
  DWORD NewestKind() const {
    DWORD type = 0;
    return SUCCEEDED(Undo_GetCurrentStep(project, &type)) ? type : 0;
  }
  void Move(bool undo) {
    // The step leaves the first file and its counterpart goes to the second, so redo is the same
    // call with the files swapped. A failed ASSERT only returns from Move; the calling test
    // carries on.
    ASSERT_EQ(UndoJournal_MoveStep(j, undo ? &j->undo : &j->redo, undo ? &j->redo : &j->undo, nullptr), S_OK);
  }

  tarn_test::TempDir dir;
  tKVUNDOJOURNAL* j = nullptr;
  std::unique_ptr<tKVTRACKVIEW> view;
};
