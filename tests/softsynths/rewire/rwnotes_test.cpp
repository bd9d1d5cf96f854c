// Live MIDI to a ReWire device's port and the notes it leaves held.
#include "softsynths/rewire/rwnotes.h"

#include <gtest/gtest.h>

namespace {

TEST(RwHeldNotes, VelocityZeroNoteOnsAreHeldAndOtherChannelsAllNotesOffDropped) {
  RwDriveInBlock block{};
  DWORD rate = 44100;
  auto* buffer = new KvReWireEventBuffer(&block, &rate);
  ASSERT_EQ(KvReWireEventBuffer_Allocate(buffer, 16), S_OK);
  RwHeldNotes notes;
  const RwPortAddress port{2, 5};
  EXPECT_EQ(notes.Send(buffer, port, 0, 0x643C95), S_OK);  // note-on 60 on channel 5
  EXPECT_EQ(notes.Send(buffer, port, 0, 0x003E95), S_OK);  // note-on 62, velocity 0
  EXPECT_EQ(notes.Send(buffer, port, 0, 0x007BB3), S_OK);  // all notes off on channel 3: dropped
  EXPECT_EQ(notes.Send(buffer, port, 0, 0x403C85), S_OK);  // note-off 60
  ASSERT_EQ(buffer->Count(), 3u);
  EXPECT_EQ(buffer->GetEvent(1)->status, 0x80) << "velocity 0 reaches the device as a note-off";
  EXPECT_EQ(buffer->GetEvent(0)->bus, 2);
  EXPECT_FALSE(notes.Held(60));
  EXPECT_TRUE(notes.Held(62)) << "but the note counts as held";

  buffer->Advance(0);
  notes.AllNotesOff(buffer, port, 0);
  ASSERT_EQ(buffer->Count(), 1u);
  EXPECT_EQ(buffer->GetEvent(0)->status, 0x80);
  EXPECT_EQ(buffer->GetEvent(0)->data1, 62);
  EXPECT_FALSE(notes.Held(62));
  buffer->Release();
}

}  // namespace
