// Drops on the track view: which part of the view takes a drop, and the
// track a dropped file's stream gets: named after the file, at the row
// under the drop, one undoable step.
#include "trackview/trackdrop.h"

#include <gtest/gtest.h>

#include "project/tracklist_items.h"
#include "tests/tarn/mixer/mixstate_fixture.h"
#include "tracks/tracktree.h"
#include "trackview/eventarea.h"

namespace {

// The hit value carries the pane in its high 16 bits and the code within that pane in the low 16,
// so the same events pane gives zone 2, 3 or 1 by its code alone. Zone 0 is expected for the
// scroll bar and bus panes.
TEST(TrackDropZone, ThePaneUnderTheDropDecidesTheZone) {
  tKVTRACKVIEW view{};
  struct Case {
    int pane;
    DWORD code;
    DWORD zone;
  } cases[] = {
      {KVTV_PANE_EVENTS, KVTVHIT_ROW, 2},    {KVTV_PANE_EVENTS, KVTVHIT_BODY, 3},
      {KVTV_PANE_EVENTS, KVTVHIT_START, 3},  {KVTV_PANE_EVENTS, KVTVHIT_NOTHING, 1},
      {KVTV_PANE_TRACKLIST, 1, 8},           {KVTV_PANE_MARKERS, 0, 11},
      {KVTV_PANE_RULER1, 0, 11},             {KVTV_PANE_TEMPO, 0, 11},
      {KVTV_PANE_HSCROLL, 0, 0},             {KVTV_PANE_BUSES, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TrackView_DropZone(&view, (static_cast<DWORD>(c.pane) << 16) | c.code), c.zone) << c.pane << " " << c.code;
}

class TrackDropTest : public MixStateTest {
 protected:
  void SetUp() override {
    MixStateTest::SetUp();
    // Index -1 appends, so the rows start in the order listed here: Drums 0, Bell 1, Chords 2.
    for (LPCWSTR name : {u"Drums", u"Bell", u"Chords"}) {
      tKVTRACK* t = nullptr;
      ASSERT_EQ(Project_AddTrackAt(&t, project, KVSTREAM_AUDIO, -1, name), S_OK);
    }
  }
  // Reads the top level of the track tree, not the project's track list, so the order checked is
  // that of the tree's nodes. A node without a track shows as "?", and a missing root or child
  // list gives an empty result.
  std::vector<std::u16string> Names() const {
    std::vector<std::u16string> out;
    tKVTRACKNODE* root = project->treeRoot;
    for (LONG i = 0; root && root->children && i < root->children->count; ++i) {
      const tKVTRACKNODE* n = static_cast<tKVTRACKNODE**>(root->children->items)[i];
      out.push_back(n->track ? Track_GetName(n->track) : u"?");
    }
    return out;
  }
};

TEST_F(TrackDropTest, ADroppedTrackTakesTheRowUnderTheDropAsOneStep) {
  const DWORD before = Steps();
  tKVTRACKNODE* node = nullptr;
  // Row 1 is counted from zero, so the new track lands between Drums and Bell. Only the last
  // extension is cut from the name: "drums.loop.wav" leaves "drums.loop".
  ASSERT_EQ(TrackView_AddDroppedTrack(nullptr, project, KVSTREAM_AUDIO, u"C:\\Loops\\drums.loop.wav", nullptr, 1, &node),
            S_OK);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Drums", u"drums.loop", u"Bell", u"Chords"}));
  // Track numbers count from one, so row 1 holds number 2.
  EXPECT_EQ(node->track->number, 2u);
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(NewestKind(), 48u);
  Move(true);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Drums", u"Bell", u"Chords"}));

  // Beyond the rows it goes last; a video stream gets no track.
  ASSERT_EQ(TrackView_AddDroppedTrack(nullptr, project, KVSTREAM_AUDIO, u"/x/song.wav", nullptr, 9, &node), S_OK);
  EXPECT_EQ(Names().back(), u"song");
  // node still holds the song's node here, so the null below shows that a refused drop clears it.
  EXPECT_EQ(TrackView_AddDroppedTrack(nullptr, project, KVSTREAM_VIDEO, u"/x/film.avi", nullptr, 0, &node), E_FAIL);
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(Names().size(), 4u);
}

}  // namespace
