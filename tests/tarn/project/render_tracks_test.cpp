// Tracks rendered separately: each track alone, named by number, and a
// second run renders every track again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/unicode.h"
#include "project/render.h"
#include "tracks/track.h"
#include "tarnk/core/containers/list.h"
#include "tests/tarn/project/project_fixture.h"

namespace rendertrackstest {

// Checks that rendering tracks separately calls the renderer once for each audio track, with that
// track the only one heard. The fixture installs RenderTracks_Fake as the track renderer. It
// renders nothing and records the output path and the tracks that the current solo and mute flags
// would let through. The records gather in one shared list behind RenderTracks_Calls, which is
// emptied in SetUp and again before each run.
struct RenderTracks_Call {
  std::u16string path;
  std::vector<DWORD> audible;  // indexes of tracks the mix would hear
};

std::vector<RenderTracks_Call>& RenderTracks_Calls() {
  static std::vector<RenderTracks_Call> calls;
  return calls;
}

tKVPROJECT* g_renderTracksProject;

HRESULT RenderTracks_Fake(tKVPROJECT* project, tKVRENDERDESC* desc) {
  RenderTracks_Call call{desc->outputPath, {}};
  // Solo has to be known over all tracks before any one is judged, because one soloed track
  // silences those without solo.
  bool anySolo = false;
  for (LONG i = 0; i < project->tracks->count; ++i)
    anySolo |= (static_cast<tKVTRACK**>(project->tracks->items)[i]->flags & KVTRACKF_SOLO) != 0;
  for (LONG i = 0; i < project->tracks->count; ++i) {
    const DWORD f = static_cast<tKVTRACK**>(project->tracks->items)[i]->flags;
    // Mute wins over solo: a track with both flags is not heard.
    if (!(f & KVTRACKF_MUTE) && (!anySolo || (f & KVTRACKF_SOLO))) call.audible.push_back(static_cast<DWORD>(i));
  }
  RenderTracks_Calls().push_back(call);
  return S_OK;
}

class RenderTracksTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    RenderTracks_Calls().clear();
    Render_SetTrackRenderer(RenderTracks_Fake);
  }
  void TearDown() override {
    Render_SetTrackRenderer(nullptr);
    ProjectTest::TearDown();
  }
  tKVTRACK* AddTrack(DWORD kind, DWORD flags = 0) {
    tKVTRACK* t = nullptr;
    EXPECT_EQ(Track_Create(project, &t, kind), S_OK);
    t->flags |= flags;
    KvList_InsertPtr(project->tracks, -1, t);
    return t;
  }
};

TEST_F(RenderTracksTest, EveryTrackAloneTwiceOver) {
  // A muted track must still get its own file, and a soloed one must not shut out the others.
  const DWORD before[] = {0, KVTRACKF_MUTE, KVTRACKF_SOLO, 0};
  std::vector<tKVTRACK*> tracks;
  for (DWORD f : before) tracks.push_back(AddTrack(KVSTREAM_AUDIO, f));
  AddTrack(KVSTREAM_MIDI);  // nothing of its own in the mix
  tKVRENDERDESC templ{};
  lstrcpynW(templ.outputPath, u"Z:\\out\\mix.wav", 260);
  // The second run fails if the first left a flag behind that hides a track.
  for (int run = 0; run < 2; ++run) {
    RenderTracks_Calls().clear();
    ASSERT_EQ(Render_TracksSeparately(project, &templ), S_OK);
    ASSERT_EQ(RenderTracks_Calls().size(), 4u) << "run " << run;
    for (DWORD i = 0; i < 4; ++i) {
      const RenderTracks_Call& c = RenderTracks_Calls()[i];
      EXPECT_EQ(c.audible, std::vector<DWORD>{i}) << "run " << run << " track " << i;
      WCHAR expected[32];
      lstrcpynW(expected, u"Z:\\out\\Track 0", 32);
      // The new closing zero goes in first, since lstrlenW on the next line still needs the old
      // one to find the place for the digit. For i = 2 the name ends in Track 03.
      expected[lstrlenW(expected) + 1] = 0;
      expected[lstrlenW(expected)] = static_cast<WCHAR>(u'1' + i);
      EXPECT_EQ(c.path, std::u16string(expected) + u".wav");
    }
    // The states of before come back, the render mark included.
    for (size_t i = 0; i < tracks.size(); ++i) EXPECT_EQ(tracks[i]->flags & (KVTRACKF_SOLO | KVTRACKF_MUTE | KVTRACK_RENDERMUTED), before[i]) << i;
  }
}

}  // namespace rendertrackstest
