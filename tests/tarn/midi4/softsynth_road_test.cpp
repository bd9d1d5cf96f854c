// The whole road of a MIDI track's note to a soft synth's audio: the
// fixture instrument, loaded by the driver manager, plays on a soft-synth
// bus of a real mixer whose MIDI player is the MIDI engine's callback; a
// track previews, or a project's track plays, through that synth's port,
// and when the bus renders a block the note's level appears from the
// note's own frame on.
#include <gtest/gtest.h>

#include <vector>

#include "midi4/midiengine.h"
#include "midi4/midiplaycb.h"
#include "midi4/miditrack_factory.h"
#include "playback/enginehost.h"
#include "playback/midiports.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/tracklist.h"
#include "tracks/track.h"
#include "tracks/event.h"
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
  // The release of the preview's sources frees the player it opened: the
  // port frees its entry list, not the entries, so none may be left on it.
  EXPECT_EQ(MidiPort_FindEntryOfKind(port, kKvMidiPortPlayerKind), nullptr);
}

// The play road: the same instrument, a project's MIDI track with one clip
// routed to the synth's port, the port's preroll locating the track and its
// render pulling the note through the port player.
TEST_F(SoftSynthRoad, APlayingTracksNoteSoundsFromItsFrame) {
  ASSERT_EQ(synths.Load(0x10 | 0x400), S_OK);
  PlatComPtr<IKvSoftSynthDevice> tone = synths.Open(0);
  ASSERT_TRUE(tone);
  // The instance GUID its owner gives it names the port to the tracks.
  DWORD instance[4] = {0x5EED0001, 2, 3, 4};
  ASSERT_EQ(tone->SetPortSettings(instance), S_OK);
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

  // The engine host lists the synth among its MIDI outputs.
  EngineHost_Create()->SetMixer(mixer_.get());
  const BYTE on[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  Engine_SetMidiPortFlags(on, 8, nullptr, 0);
  ASSERT_EQ(EngineHost_BuildMidiPorts(), S_OK);
  LONG index = -1;
  for (LONG i = 0; i < Engine_GetMidiOutCount(); ++i)
    if (Engine_GetMidiOut(i) == static_cast<IKvSynthPort*>(port)) index = i;
  ASSERT_GE(index, 0);

  MidiTrack_InstallFactory();
  project = Project_Create();
  ASSERT_NE(project, nullptr);
  Project_SetCurrent(project);
  tKVTRACK* track = nullptr;
  ASSERT_EQ(Project_CreateTrackAt(&track, project, KVSTREAM_MIDI, -1, u"Keys"), S_OK);
  ASSERT_EQ(Track_InitMidi(project, track, 0), S_OK);
  ASSERT_NE(track->midi, nullptr);
  miditest::Stream data;
  data.Insert(1, miditest::Short(kNoteTick, 0x90, kKey, 100, 24576));
  ASSERT_EQ(track->midi->SetStream(data.get(), TRUE), S_OK);
  ASSERT_EQ(CKvMidiTrack::From(track->midi)->LookupPort(index), S_OK);
  tKVEVENT* clip = nullptr;
  ASSERT_EQ(Event_CreateSimple(&clip, project, track, 0, 16 * 24576), S_OK);
  ASSERT_EQ(Track_InsertEvent(track, clip), S_OK);

  ASSERT_EQ(port->OpenDevice(), S_OK);
  ASSERT_EQ(port->Prepare(), S_OK);
  ASSERT_NE(MidiPlay_FindPlayer(port), nullptr);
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

  port->Stop();
  port->PlayEnded();
  port->Unprepare();
  port->CloseDevice();
  EXPECT_EQ(MidiPlay_FindPlayer(port), nullptr) << "the port's close takes its player";
  Project_SetCurrent(nullptr);
  Project_Destroy(project, 0);
  project = nullptr;
  EngineHost_ReleaseMidiPorts();
  Engine_SetMidiPortFlags(nullptr, 0, nullptr, 0);
  EngineHost_Get()->SetMixer(nullptr);
  EngineHost_Destroy();
  MidiTrack_RemoveFactory();
}

}  // namespace
