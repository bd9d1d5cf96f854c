// A project with tracks of each type for the timeline tests; the project is
// current while a test runs.
#pragma once

#include <gtest/gtest.h>

#include "project/project.h"
#include "project/projprefs.h"
#include "tracks/track.h"
#include "tracks/event.h"

namespace tarn_test {

constexpr LONGLONG kQuarter = 24576;

class TimelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    previous = Project_GetCurrent();
    Project_SetCurrentRecord(project);
  }
  void TearDown() override {
    Project_SetCurrentRecord(previous);
    Project_Destroy(project, 0);
    ProjPrefs_Reset();
  }
  // A loop of `beats` quarters lasting `length` (100 ns), a one-shot of
  // `length`, or a MIDI track.
  tKVTRACK* MakeTrack(DWORD kind, DWORD type, DWORD beats = 4, LONGLONG length = 20000000) {
    tKVTRACK* t = nullptr;
    EXPECT_EQ(Track_Create(project, &t, kind), S_OK);
    EXPECT_EQ(Track_Setup(project, t, FALSE), S_OK);
    KvList_InsertPtr(project->tracks, -1, t);
    t->type = type;
    t->loop.info.beats = beats;
    t->loop.info.meterNumerator = 4;
    t->loop.info.meterDenominator = 4;
    t->loop.info.tempo = 120.0f;
    t->mediaLength = length;
    return t;
  }
  tKVEVENT* Add(tKVTRACK* t, LONGLONG start, LONGLONG length, LONGLONG offset = 0) {
    tKVEVENT* e = nullptr;
    EXPECT_EQ(Event_Create(&e, project, t, start, length, offset), S_OK);
    return e;
  }
  static tKVEVENT* At(tKVTRACK* t, LONG i) { return static_cast<tKVEVENT**>(t->events->items)[i]; }

  tKVPROJECT* project = nullptr;
  tKVPROJECT* previous = nullptr;
};

}  // namespace tarn_test
