// The whole road of a MIDI track's note to a soft synth's audio: the
// fixture instrument, loaded by the driver manager, plays on a soft-synth
// bus of a real mixer whose MIDI player is the MIDI engine's callback; the
// track previews through that synth's port, and when the bus renders a
// block the note's level appears from the note's own frame on.
#include <gtest/gtest.h>

#include <vector>

#include "midi4/midiengine.h"
#include "midi4/midiplaycb.h"
#include "tarnk/engine/graphports.h"
#include "tarnk/engine/synthport.h"
#include "tests/tarn/midi4/midi_track_fixture.h"
#include "tests/tarn/tarnk/devices/softsynth_loader.h"
#include "tests/tarn/tarnk/engine/graph_fakes.h"
#include "tests/tarn/tarnk/engine/midiports_fixture.h"

namespace {

constexpr DWORD kRate = 48000;
constexpr DWORD kFrames = 2048;
// A sixteenth of a quarter at 120 BPM: 312,500 x 100 ns, frame 1,500 at 48 kHz.
constexpr DWORD kNoteTick = 1536;
constexpr DWORD kNoteFrame = 1500;
constexpr BYTE kKey = 60;

class SoftSynthRoad : public midiports_test::MixerMidiPorts {
 protected:
  void TearDown() override {
    if (mixer_) mixer_->UnpreparePlay();
    MidiEngine_Install(nullptr);
    midiports_test::MixerMidiPorts::TearDown();
  }
  softsynth_test::LoadedSynths synths;
  tKVPROJECT* project = nullptr;  // the callback's context points here; a preview needs none
};

TEST_F(SoftSynthRoad, APreviewedTracksNoteSoundsFromItsFrame) {
  ASSERT_EQ(synths.Load(0x10 | 0x400), S_OK);
  PlatComPtr<IKvSoftSynthDevice> tone = synths.Open(0);
  ASSERT_TRUE(tone);
  Start({}, 0x2);
  auto client = PlatComPtr<midiports_test::MidiPortsClient>::Adopt(new midiports_test::MidiPortsClient);
  tMIXERPLAYCONFIG config{};
  config.mixingFormat = graph_test::FloatFormat(2);
  config.outputFormat = config.mixingFormat;
  config.bufferTime = 1000000;
  config.midiPlayer = reinterpret_cast<void*>(&MidiEngine_PlayCallback);
  config.midiPlayerContext = &project;
  ASSERT_TRUE(SUCCEEDED(mixer_->PreparePlay(client.get(), &config)));
  IKVMidiEngine* made = nullptr;
  ASSERT_EQ(MidiEngineCreate(&made), S_OK);
  MidiEngine_Install(made);
  made->Release();

  PlatComPtr<IKVMixerIn> bus;
  ASSERT_EQ(mixer_->AddSoftSynth(tone.get(), 0, bus.put()), S_OK);
  auto* mixer = static_cast<kvengine::Mixer*>(mixer_.get());
  auto* port = static_cast<kvengine::CKvSynthPort*>(mixer->FindMIDIPortByDevice(tone.get()));
  ASSERT_NE(port, nullptr);
  ASSERT_EQ(mixer_->SetSynthRouting(port), S_OK);

  miditest::Track track;
  track.Attach([](miditest::Stream& s) { s.Insert(1, miditest::Short(kNoteTick, 0x90, kKey, 100, 24576)); });
  ASSERT_EQ(MidiEngine_Get()->BeginPreview(track.get(), 0, 0, 0), S_OK);

  ASSERT_EQ(port->OpenDevice(), S_OK);
  ASSERT_EQ(port->Prepare(), S_OK);
  ASSERT_NE(MidiPlay_FindPlayer(port), nullptr) << "the preview port has the engine's player";
  ASSERT_EQ(port->PlayStarted(), S_OK);
  ASSERT_EQ(port->Preroll(0), S_OK);
  ASSERT_EQ(port->Start(0), S_OK);
  WAVEFORMATEX format = graph_test::FloatFormat(2, kRate);
  ASSERT_EQ(tone->PrepareAudio(&format, kFrames), S_OK);
  std::vector<float> block(2 * kFrames, -1.0f);
  auto* synthBus = static_cast<kvengine::CKvMixerBus*>(bus.get());
  EXPECT_EQ(synthBus->RenderSynth(reinterpret_cast<BYTE*>(block.data()), 0, kFrames, nullptr),
            static_cast<LONG>(kFrames));
  EXPECT_EQ(block[2 * (kNoteFrame - 1)], 0.0f);
  EXPECT_EQ(block[2 * kNoteFrame], kKey / 128.0f);
  EXPECT_EQ(block[2 * (kFrames - 1) + 1], kKey / 128.0f);

  // The preview's stop ends the note.
  ASSERT_EQ(port->Stop(), S_OK);
  port->PlayEnded();
  port->Unprepare();
  port->CloseDevice();
  // The preview port keeps its player for the next preview; the port frees
  // its entry list, not the entries, so the test lets it go first.
  EXPECT_EQ(MidiPort_RemoveEntryOfKind(port, kKvMidiPortPlayerKind), S_OK);
}

}  // namespace
