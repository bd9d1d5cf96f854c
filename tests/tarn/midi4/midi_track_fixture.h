// A MIDI track object held for a test.
#pragma once

#include "midi4/miditrack.h"
#include "tests/tarn/midi4/midi_fixture.h"

namespace miditest {

class Track {
 public:
  Track() { EXPECT_EQ(MidiTrackCreate(&t_), S_OK); }
  ~Track() {
    if (t_) t_->Release();
  }
  IKVMidiTrack* operator->() const { return t_; }
  IKVMidiTrack* get() const { return t_; }
  CKvMidiTrack* obj() const { return CKvMidiTrack::From(t_); }
  // Attaches a new stream that the callback fills, and returns the track's working stream.
  template <class Fill>
  CKvMidiStream* Attach(Fill fill) const {
    Stream s;
    fill(s);
    EXPECT_EQ(t_->SetStream(s.get(), TRUE), S_OK);
    IKVMidiStream* working = nullptr;
    t_->GetStream(&working, FALSE);
    CKvMidiStream* w = CKvMidiStream::From(working);
    working->Release();
    return w;
  }

 private:
  IKVMidiTrack* t_ = nullptr;
};

}  // namespace miditest
