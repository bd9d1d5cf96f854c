// The MIDI engine object over the engine host's fake MIDI ports: its
// interfaces and sub-objects, the port lists and their queues, look-ups by
// name, the track restart request, the metronome words, the AutoThru echo
// and the host time service in a client's pulses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/enginecalls.h"
#include "midi4/autothru.h"
#include "tests/tarn/midi4/engine_fixture.h"
#include "midi4/hosttime.h"
#include "midi4/midiengine.h"
#include "midi4/midiplugin.h"
#include "midi4/midistream.h"
#include "midi4/midisyncout.h"
#include "midi4/miditrack.h"
#include "playback/enginehost.h"
#include "playback/midiports.h"
#include "prefs/prefs.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/softsynths.h"
#include "tracks/track.h"
#include "tarnk/engine/midiportenum.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"

namespace {

using miditest::MidiEngineTest;
using miditest::EngOut;

// The engine answers for the sync interface through QueryInterface, but the object it hands out is
// separate: its own IUnknown differs, and it knows no way back to the engine.
TEST_F(MidiEngineTest, SyncOutputAnswersForItselfAndNotBackForTheEngine) {
  IUnknown* sync = nullptr;
  ASSERT_EQ(engine_->QueryInterface(IID_IKvMidiSync, reinterpret_cast<void**>(&sync)), S_OK);
  IUnknown* engineUnknown = nullptr;
  ASSERT_EQ(engine_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&engineUnknown)), S_OK);
  IUnknown* syncUnknown = nullptr;
  ASSERT_EQ(sync->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&syncUnknown)), S_OK);
  // By COM's identity rule one object gives the same IUnknown pointer for each query, so two
  // different pointers here mean two objects.
  EXPECT_NE(syncUnknown, engineUnknown);
  // Starts as a non-null value, so the null check after the refused query shows that the query
  // itself cleared it.
  void* back = reinterpret_cast<void*>(1);
  EXPECT_EQ(sync->QueryInterface(IID_IKVMidiEngine, &back), E_NOINTERFACE);
  EXPECT_EQ(back, nullptr);
  // Three queries succeeded and each handed over a reference. The refused one gave none, so back
  // is left out.
  for (IUnknown* p : {sync, engineUnknown, syncUnknown}) p->Release();

  // The host time service only for its own IID.
  void* time = nullptr;
  ASSERT_EQ(engine_->GetHostTime(IID_IKVHostTime, &time), S_OK);
  // The reference goes back at once, but time keeps its old value. The null check after the next,
  // refused request therefore shows that GetHostTime clears the pointer when it fails.
  static_cast<IUnknown*>(time)->Release();
  EXPECT_EQ(engine_->GetHostTime(IID_IKVMidiEngine, &time), E_NOINTERFACE);
  EXPECT_EQ(time, nullptr);
  const IID other = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  EXPECT_EQ(engine_->QueryInterface(other, &time), E_NOINTERFACE);
}

TEST_F(MidiEngineTest, NewEngineHasItsDefaultsAndAnswersEmptyLists) {
  BYTE channel = 0, note = 0;
  EXPECT_EQ(engine_->GetMetronome(), 0);
  engine_->GetMetronomeNote(&channel, &note);
  // Channels count from 0 here, so 9 is MIDI channel 10, the percussion channel of General MIDI.
  EXPECT_EQ(channel, 9);
  EXPECT_EQ(note, 77);
  // -1 stands for no click worked out yet; SetMetronome puts the same value back when the
  // metronome goes from or to off.
  EXPECT_EQ(engine_->metronome.nextClick, -1);
  EXPECT_EQ(engine_->metronome.notesOffValue, 127);
  EXPECT_EQ(engine_->metronome.sendNotesOff, 1);
  EXPECT_EQ(engine_->recordPort, -1);

  // Switching on from off, or off, forgets the next click; a change
  // between two on values keeps it.
  engine_->SetMetronome(1);
  // 4096 is planted by hand so that keeping and resetting can be told apart: going from 1 to 2
  // must leave it, and going from 2 to 0 must replace it with -1.
  engine_->metronome.nextClick = 4096;
  engine_->SetMetronome(2);
  EXPECT_EQ(engine_->metronome.nextClick, 4096);
  engine_->SetMetronome(0);
  EXPECT_EQ(engine_->metronome.nextClick, -1);
  engine_->SetMetronomeNote(3, 60);
  engine_->GetMetronomeNote(&channel, &note);
  EXPECT_EQ(channel, 3);
  EXPECT_EQ(note, 60);

  // The fixture's ports do not show up in the engine until EnumPorts is called, so both lists are
  // empty here and index 0 already lies outside them.
  EXPECT_EQ(engine_->GetInputCount(), 0);
  EXPECT_EQ(engine_->GetOutputCount(), 0);
  EXPECT_EQ(engine_->GetInput(0), nullptr);
  EXPECT_EQ(engine_->GetOutput(0), nullptr);
  EXPECT_EQ(engine_->Unimplemented18(0, 0, 0), E_NOTIMPL);
  EXPECT_EQ(engine_->Unimplemented19(0, 0), E_NOTIMPL);
  // S_FALSE is a success code meaning there was nothing to do, so callers that test with SUCCEEDED
  // carry on. The two calls above fail outright with E_NOTIMPL.
  EXPECT_EQ(engine_->BroadcastPluginCommand(0), S_FALSE);
  EXPECT_EQ(engine_->ApplyTrackBlobs(), S_FALSE);
  EXPECT_EQ(engine_->EndTrackEdit(), S_FALSE);
  EXPECT_EQ(engine_->AddDeferredItem(7), S_OK);
  ASSERT_EQ(engine_->deferredItems->count, 1);
  // The list holds the DWORD values themselves and not pointers to them, hence the cast of its
  // item block.
  EXPECT_EQ(static_cast<DWORD*>(engine_->deferredItems->items)[0], 7u);

  IKVMidiStream* stream = nullptr;
  ASSERT_EQ(engine_->CreateEventStream(&stream), S_OK);
  ASSERT_NE(stream, nullptr);
  stream->Release();
}

TEST_F(MidiEngineTest, EnumPortsIndexesBothListsAndQueuesOnlyInputsWithoutOne) {
  ASSERT_EQ(engine_->EnumPorts(), S_OK);
  // Kept from the first listing and compared after the second, where inA_ already has a queue and
  // must not be given another.
  IKvZUVAEventQueue* keysQueue = MidiEngine_InputQueueOf(&inA_);
  ASSERT_NE(keysQueue, nullptr);
  // Listed again afresh: no duplicates, and an input keeps the queue it has.
  ASSERT_EQ(engine_->EnumPorts(), S_OK);
  EXPECT_EQ(MidiEngine_InputQueueOf(&inA_), keysQueue);
  EXPECT_NE(MidiEngine_InputQueueOf(&inB_), nullptr);
  EXPECT_EQ(engine_->GetOutputCount(), 2);
  EXPECT_EQ(engine_->GetInputCount(), 2);
  // Outputs are listed as IKvSynthPort and inputs as IKVMixerMIDIOut. The casts name the interface
  // whose address the list holds.
  EXPECT_EQ(engine_->GetOutput(0), static_cast<IKvSynthPort*>(&synthA_));
  EXPECT_EQ(engine_->GetOutput(1), static_cast<IKvSynthPort*>(&synthB_));
  EXPECT_EQ(engine_->GetInput(1), static_cast<IKVMixerMIDIOut*>(&inB_));
  // The second port listed carries its zero-based place in the list, in index for an output and in
  // number for an input.
  EXPECT_EQ(synthB_.index, 1);
  EXPECT_EQ(inB_.number, 1u);
  // With two ports in each list, 2 is the first index past the end. Bad indexes give null and no
  // error code, so callers have to test the pointer.
  for (LONG bad : {-1, 2, 100}) {
    EXPECT_EQ(engine_->GetOutput(bad), nullptr) << bad;
    EXPECT_EQ(engine_->GetInput(bad), nullptr) << bad;
  }

  // Undoes EnumPorts: both lists are emptied and the inputs lose the queues that the listing gave
  // them.
  ASSERT_EQ(engine_->ReleasePorts(), S_OK);
  EXPECT_EQ(engine_->GetOutputCount(), 0);
  EXPECT_EQ(engine_->GetInputCount(), 0);
  EXPECT_EQ(MidiEngine_InputQueueOf(&inA_), nullptr);
  EXPECT_EQ(inA_.pair[0], 0u);  // the emptied entry list went with the queue
}

TEST_F(MidiEngineTest, FindsPortsByTheirExactNames) {
  // The near misses cover another case, a mere prefix, a trailing space and an empty name, so
  // neither a case-blind nor a prefix comparison would pass.
  struct Case {
    const char16_t* name;
    bool found;
  } cases[] = {
      {u"Synth B", true}, {u"synth b", false}, {u"Synth", false}, {u"Synth B ", false}, {u"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(engine_->FindOutputByName(c.name) == static_cast<IKvSynthPort*>(&synthB_), c.found)
        << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
  // Inputs have a look-up of their own, with the same exact, case-sensitive match. A null name is
  // accepted by the output look-up and finds nothing.
  EXPECT_EQ(engine_->FindPortByName(u"Pads In"), static_cast<IKVMixerMIDIOut*>(&inB_));
  EXPECT_EQ(engine_->FindPortByName(u"PADS IN"), nullptr);
  EXPECT_EQ(engine_->FindOutputByName(nullptr), nullptr);
}

TEST_F(MidiEngineTest, TrackRestartNeedsAProjectAndChoosesChaseFromTheRecord) {
  IKVMidiTrack* midi = nullptr;
  ASSERT_EQ(engine_->CreateTrack(&midi, 0), S_OK);
  // Creating the track also enters it in the engine's own list, which gives back the same
  // interface pointer.
  EXPECT_EQ(engine_->TrackCount(), 1);
  EXPECT_EQ(engine_->TrackAt(0), midi);
  tKVTRACK track{};
  track.midi = midi;
  // 0x280000 is 0x200000 and 0x080000 together, the two bits that a restart request consumes. The
  // solo bit is added to show that unrelated flags survive.
  track.flags = 0x280000 | KVTRACKF_SOLO;
  DWORD mask = 0;
  GUID value{};
  // Without a project nothing changes.
  EXPECT_EQ(engine_->RequestTrackRestart(&track), S_FALSE);
  EXPECT_EQ(track.flags, 0x280000u | KVTRACKF_SOLO);
  midi->GetOutputMask(&mask, &value);
  EXPECT_EQ(mask, 0u);

  UseProject();
  // Bit 0x200000 selects the second restart mask. Bit 0x080000, or neither bit, selects the first.
  struct Case {
    DWORD flags;
    DWORD mask;
  } cases[] = {{0x200000, KVMIDIOUTMASK_RESTART2}, {0x080000, KVMIDIOUTMASK_RESTART1}, {0, KVMIDIOUTMASK_RESTART1}};
  for (const Case& c : cases) {
    // Clears the output mask before each row. Otherwise the RESTART2 bit of the first row could
    // still be set when the second expects RESTART1 alone.
    midi->SetOutputMask(0xFFFFFFFFu, FALSE, nullptr);
    track.flags = c.flags | KVTRACKF_SOLO;
    EXPECT_EQ(engine_->RequestTrackRestart(&track), S_OK);
    midi->GetOutputMask(&mask, &value);
    EXPECT_EQ(mask, c.mask) << c.flags;
    // The request has used up its bits in the record, and just the solo flag is left.
    EXPECT_EQ(track.flags, KVTRACKF_SOLO) << c.flags;
  }
  midi->Release();
}

TEST_F(MidiEngineTest, SoloSilencesOtherEnabledTracksAndMuteComesBackAfter) {
  IKVMidiTrack* midi[4] = {};
  tKVTRACK records[4] = {};
  // Record and track must point at each other: the engine's solo pass works on its tracks, while
  // the disabled flag sits in the record that SetTrack ties to them.
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(engine_->CreateTrack(&midi[i], 0), S_OK);
    records[i].midi = midi[i];
    midi[i]->SetTrack(&records[i]);
  }
  auto* soloed = CKvMidiTrack::From(midi[0]);
  auto* muted = CKvMidiTrack::From(midi[1]);
  auto* plain = CKvMidiTrack::From(midi[2]);
  auto* disabled = CKvMidiTrack::From(midi[3]);
  // 0x100000 is the flag that marks a track's record as disabled.
  records[3].flags = 0x100000;
  muted->SetMute(5, TRUE);
  soloed->SetSolo(2, TRUE);  // silences its own other channels
  engine_->ApplySolo();
  // Bit n stands for channel n, so 0xFFFB is all sixteen channels but channel 2, the soloed one.
  // ApplySolo must leave a soloing track's own mask like this.
  EXPECT_EQ(soloed->SilencedMask(), 0xFFFB);  // kept as it was
  EXPECT_EQ(muted->SilencedMask(), 0xFFFF);
  EXPECT_EQ(plain->SilencedMask(), 0xFFFF);
  EXPECT_EQ(disabled->SilencedMask(), 0);  // a disabled track takes no part

  // Without solo each gets its own mutes back.
  soloed->SetSolo(2, FALSE);
  engine_->ApplySolo();
  EXPECT_EQ(soloed->SilencedMask(), 0);
  // The track's own mute of channel 5 was kept apart from the silence that solo laid over it, so
  // bit 5 alone returns and not 0xFFFF or 0.
  EXPECT_EQ(muted->SilencedMask(), 1u << 5);
  EXPECT_EQ(plain->SilencedMask(), 0);

  // A disabled track's solo silences no one.
  disabled->SetSolo(-1, TRUE);
  engine_->ApplySolo();
  EXPECT_EQ(plain->SilencedMask(), 0);
  for (IKVMidiTrack* t : midi) {
    // The records live on this test's stack, so each track has to forget its record before the
    // test returns.
    t->SetTrack(nullptr);
    t->Release();
  }
}

TEST_F(MidiEngineTest, InstalledEngineTakesTheOwnersEditedStreamForItsPreview) {
  IKVMidiTrack* owner = nullptr;
  IKVMidiTrack* other = nullptr;
  ASSERT_EQ(engine_->CreateTrack(&owner, 0), S_OK);
  ASSERT_EQ(engine_->CreateTrack(&other, 0), S_OK);
  // This table of functions is how a track reaches the installed engine, without holding a pointer
  // to the engine object. It is null while no engine is installed.
  const tKVMIDIENGINEHOOKS* hooks = MidiTrack_EngineHooks();
  ASSERT_NE(hooks, nullptr);
  EXPECT_EQ(hooks->previewingTrack(), nullptr);
  CKvMidiStream* data = nullptr;
  ASSERT_EQ(CKvMidiStream::CreateEmpty(&data), S_OK);
  ASSERT_EQ(CKvMidiTrack::From(owner)->SetStream(data, FALSE), S_OK);
  data->Release();
  // Set directly instead of through Play, so the hooks are tried without starting a preview.
  engine_->previewOwner = owner;
  EXPECT_EQ(hooks->previewingTrack(), owner);
  hooks->setPreviewStream(other);  // not the owner: nothing taken
  EXPECT_EQ(engine_->previewStream, nullptr);
  hooks->setPreviewStream(owner);
  EXPECT_NE(engine_->previewStream, nullptr);
  // Taking the owner's stream also asks for the preview to restart, so that the edit is heard.
  EXPECT_EQ(engine_->previewRestart, 1);
  engine_->previewOwner = nullptr;

  // Without an engine a track's edits reach none.
  engine_->AddRef();
  // The reference taken just above holds engine_ while it is not installed, and it is given back
  // after the engine is installed again.
  MidiEngine_Install(nullptr);
  EXPECT_EQ(MidiTrack_EngineHooks(), nullptr);
  MidiEngine_Install(engine_);
  EXPECT_EQ(MidiTrack_EngineHooks(), hooks);
  engine_->Release();
  owner->Release();
  other->Release();
}

TEST_F(MidiEngineTest, ATracksPlayNamesItThePreviewOwnerUntilItStops) {
  IKVMidiTrack* a = nullptr;
  IKVMidiTrack* b = nullptr;
  ASSERT_EQ(engine_->CreateTrack(&a, 0), S_OK);
  ASSERT_EQ(engine_->CreateTrack(&b, 0), S_OK);
  // Both tracks look up output 0 before they are played.
  for (IKVMidiTrack* t : {a, b}) CKvMidiTrack::From(t)->LookupPort(0);
  const tKVMIDIENGINEHOOKS* hooks = MidiTrack_EngineHooks();
  DWORD state = 0;
  // The transport's preview is not there to start: the track previews all the same.
  ASSERT_TRUE(SUCCEEDED(a->Play(KVPLUGPLAY_PLAYING)));
  EXPECT_EQ(hooks->previewingTrack(), a);
  a->GetPlayState(&state);
  // Compared under the mask because other state bits may be set as well. After the takeover below,
  // the whole word has to be 0.
  EXPECT_EQ(state & KVPLUGPLAY_PLAYING, KVPLUGPLAY_PLAYING);
  EXPECT_DOUBLE_EQ(hooks->fixedBpm(), 120.0) << "the preview's tempo while a track previews";
  // Another track's preview takes over; the first one's play state drops.
  ASSERT_TRUE(SUCCEEDED(b->Play(KVPLUGPLAY_PLAYING)));
  EXPECT_EQ(hooks->previewingTrack(), b);
  a->GetPlayState(&state);
  EXPECT_EQ(state, 0u);
  // Only the owner's own stop lets it go.
  a->Play(0);
  // Track a lost the preview when b started, so its late stop must not end the preview that b now
  // owns.
  EXPECT_EQ(hooks->previewingTrack(), b);
  b->Play(0);
  EXPECT_EQ(hooks->previewingTrack(), nullptr);
  a->Release();
  b->Release();
}

TEST_F(MidiEngineTest, MenuSwitchFlipsTheMetronomeAndAnswersWithoutAnEngine) {
  // The switch is the metronome word seen as on or off. It is read and toggled here with a null
  // argument and acts on the installed engine.
  EXPECT_FALSE(Project_GetMidiEngineSwitch(nullptr));
  EXPECT_EQ(Project_ToggleMidiEngineSwitch(nullptr), S_OK);
  EXPECT_TRUE(Project_GetMidiEngineSwitch(nullptr));
  EXPECT_EQ(engine_->GetMetronome(), 1);
  // The toggle writes 0 for any nonzero word and does not flip a bit: 7 becomes 0, not 6.
  engine_->SetMetronome(7);  // any nonzero word is on; the toggle turns it off
  EXPECT_TRUE(Project_GetMidiEngineSwitch(nullptr));
  EXPECT_EQ(Project_ToggleMidiEngineSwitch(nullptr), S_OK);
  EXPECT_EQ(engine_->GetMetronome(), 0);

  engine_->AddRef();
  MidiEngine_Install(nullptr);
  EXPECT_FALSE(Project_GetMidiEngineSwitch(nullptr));
  // With no engine installed the toggle still counts as a success, but S_FALSE tells that nothing
  // was switched.
  EXPECT_EQ(Project_ToggleMidiEngineSwitch(nullptr), S_FALSE);
  MidiEngine_Install(engine_);
  engine_->Release();
}

TEST_F(MidiEngineTest, AttachTrackStreamsHandsOnlyAttachedMediaItsStream) {
  UseProject();
  IKVMidiTrack* midi = nullptr;
  ASSERT_EQ(engine_->CreateTrack(&midi, 0), S_OK);
  IKVMidiStream* data = nullptr;
  ASSERT_EQ(MidiStreamCreateEmpty(&data), S_OK);
  // Builds by hand the chain that AttachTrackStreams follows: the project's track list, a track
  // record, its media, the media's stream list and the MIDI stream object in it.
  tKVMEDIASTREAM stream{};
  stream.kind = KVMEDIASTREAM_MIDI;
  stream.object = data;
  tKVMEDIA media{};
  ASSERT_EQ(KvList_CreateExZ(&media.streams, sizeof(void*), 1, 1, KVLIST_ANYTHREAD, 0, 0, 0), S_OK);
  ASSERT_EQ(KvList_InsertPtr(media.streams, -1, &stream), S_OK);
  tKVTRACK track{};
  track.midi = midi;
  track.media = &media;
  if (!project_->tracks) {
    ASSERT_EQ(KvList_CreateExZ(&project_->tracks, sizeof(void*), 4, 4, KVLIST_ANYTHREAD, 0, 0, 0), S_OK);
  }
  // The new record's place is remembered so that the clean-up takes out this entry and no other.
  const LONG at = project_->tracks->count;
  ASSERT_EQ(KvList_InsertPtr(project_->tracks, -1, &track), S_OK);

  // Flag 0x80 makes the media attached, but 0x20 beside it prevents that. The row that attaches
  // stands last because nothing takes the stream off the track again, and a later row would still
  // find it.
  struct Case {
    DWORD flags;
    bool attached;
  } cases[] = {{0x20 | 0x80, false}, {0x10, false}, {0, false}, {0x80, true}};
  for (const Case& c : cases) {
    media.flags = c.flags;
    EXPECT_EQ(engine_->AttachTrackStreams(), S_OK);
    IKVMidiStream* held = nullptr;
    EXPECT_EQ(midi->GetStream(&held, FALSE) == S_OK && held, c.attached) << c.flags;
    if (held) held->Release();
  }

  // The track record, the media and the stream record are stack objects, so the project's list
  // must let go of its pointer before they disappear.
  KvList_DeleteList(project_->tracks, at, 1, FALSE);
  KvList_Destroy(media.streams);
  midi->Release();
  data->Release();
}

TEST_F(MidiEngineTest, ReleasingSegmentsLetsGoOfWhatEachHolds) {
  tKVTRACK track{};
  EXPECT_EQ(engine_->ReleaseTrackSegments(&track), S_FALSE);  // no list yet
  tKVLIST* list = nullptr;
  // In-place storage with the segment's size means that the list holds copies of the segments and
  // not pointers to them. That is why the result is read from the list's items further down and
  // not from held.
  ASSERT_EQ(KvList_CreateExZ(&list, sizeof(KvMidiEngineSegment), 4, 4, KVLIST_ANYTHREAD | KVLIST_INPLACE, 0, 0, 0),
            S_OK);
  EngOut sink{u"sink"}, stream{u"stream"};
  KvMidiEngineSegment held{};
  held.sink = static_cast<IKvSynthPort*>(&sink);
  held.stream = static_cast<IKvSynthPort*>(&stream);
  sink.AddRef();
  stream.AddRef();  // the segment's references
  KvMidiEngineSegment gap{};
  // An empty segment goes in first, so the release has to cope with null pointers and still go on
  // to the filled one at index 1.
  ASSERT_EQ(KvList_InsertOne(list, -1, &gap), S_OK);
  ASSERT_EQ(KvList_InsertOne(list, -1, &held), S_OK);
  MidiEngine_SetTrackSegments(&track, list);
  EXPECT_EQ(engine_->ReleaseTrackSegments(&track), S_OK);
  const auto* items = static_cast<KvMidiEngineSegment*>(list->items);
  EXPECT_EQ(items[1].sink, nullptr);
  EXPECT_EQ(items[1].stream, nullptr);
  // AddRef returns the new count. The object starts at 1, went to 2 for the segment and back to 1
  // on release, so this call must give 2.
  EXPECT_EQ(sink.AddRef(), 2u);  // back to the stack object's own count
  // The track is parted from the list before the list is destroyed, so nothing is left referring
  // to freed memory.
  MidiEngine_SetTrackSegments(&track, nullptr);
  KvList_Destroy(list);
}

TEST_F(MidiEngineTest, AutoThruEchoesToTargetsAndEndsItsNotesWhenOneGoes) {
  IKvSynthPort* thru = MidiEngine_GetThruPort();
  ASSERT_NE(thru, nullptr);
  WCHAR name[16] = {};
  thru->GetName(name, 16);
  EXPECT_EQ(std::u16string(name), u"AutoThru");
  // Five characters hold four letters and the terminating zero, so a name that does not fit is cut
  // and still ends properly.
  WCHAR shortName[5] = {};
  thru->GetName(shortName, 5);
  EXPECT_EQ(std::u16string(shortName), u"Auto");
  GUID id{};
  thru->GetDeviceId(&id);
  EXPECT_EQ(id, GUID_KvMidiThruPort);

  EXPECT_EQ(MidiEngine_AddPort(&synthA_), S_OK);
  EXPECT_EQ(MidiEngine_AddPort(&synthB_), S_OK);
  // A port that is already a target is not added twice, or it would get each echoed note twice.
  EXPECT_EQ(MidiEngine_AddPort(&synthA_), S_FALSE);
  EXPECT_EQ(engine_->thruTargets->count, 2);

  // A short message packs the status in the low byte, then key and velocity: 0x90, 60 and 100 make
  // 0x00643C90.
  const DWORD noteOnC4 = 0x90 | 60 << 8 | 100 << 16;
  EXPECT_EQ(thru->SendShortMessage(5, noteOnC4), S_OK);
  EXPECT_EQ(synthA_.Messages(), std::vector<DWORD>{noteOnC4});
  EXPECT_EQ(synthB_.Messages(), std::vector<DWORD>{noteOnC4});
  EXPECT_EQ(synthA_.shorts[0].time, 5);

  // Removing one target ends the sounding note on what remains, and the
  // removed output is silenced on every channel.
  synthA_.shorts.clear();
  synthB_.shorts.clear();
  // The answer is S_FALSE for a listed port as well as for one not listed, so the messages sent
  // are what shows the removal.
  EXPECT_EQ(MidiEngine_RemovePort(&synthB_), S_FALSE);
  // The open note 60 on channel 0 is ended with a plain note-off of velocity 0.
  EXPECT_EQ(synthA_.Messages(), std::vector<DWORD>{0x80u | 60 << 8});
  ASSERT_EQ(synthB_.shorts.size(), 17u);  // the note-off, then All Notes Off on 16 channels
  // Entry 0 is the note-off and entries 1 to 16 are controller 123 on channels 0 to 15, so the
  // last one has status 0xBF.
  EXPECT_EQ(synthB_.shorts[16].message, 0xBFu | 123 << 8);
  EXPECT_EQ(MidiEngine_RemovePort(&synthB_), S_FALSE);  // not listed any more

  // A disabled port forwards nothing.
  auto* port = static_cast<CKvMidiThruPort*>(thru);
  port->SetThruDisabled(TRUE);
  synthA_.shorts.clear();
  EXPECT_EQ(thru->SendShortMessage(0, noteOnC4), S_FALSE);
  EXPECT_TRUE(synthA_.shorts.empty());
  port->SetThruDisabled(FALSE);

  // A target that stops answering ends the forwarding for the targets after it.
  ASSERT_EQ(MidiEngine_AddPort(&synthB_), S_OK);
  // synthB_ was added again and now stands after synthA_ in the target list, which is the order
  // the next step depends on.
  synthB_.shorts.clear();
  synthA_.answers = false;
  EXPECT_EQ(thru->SendShortMessage(0, 0x91 | 62 << 8 | 1 << 16), S_OK);
  EXPECT_TRUE(synthB_.shorts.empty());
  // The port notes the key as sounding even though the forwarding broke off, so that a later reset
  // can still end it.
  EXPECT_TRUE(port->IsNoteSounding(1, 62));
  synthA_.answers = true;

  EXPECT_EQ(MidiEngine_ResetPorts(), S_FALSE);
  EXPECT_EQ(engine_->thruTargets->count, 0);
  EXPECT_FALSE(port->IsNoteSounding(1, 62));
  thru->Release();
}

TEST_F(MidiEngineTest, SilencingWithoutAnOutputWalksTheEngineHostsOutputs) {
  // With no output named, each of the host's two outputs gets one message per channel, 16 in all.
  EXPECT_EQ(MidiEngine_SilenceOutputs(nullptr, nullptr), S_OK);
  EXPECT_EQ(synthA_.shorts.size(), 16u);
  EXPECT_EQ(synthB_.shorts.size(), 16u);
  synthA_.answers = false;
  EXPECT_EQ(MidiEngine_SilenceOutputs(nullptr, &synthA_), S_FALSE);
}

// The host time service in a client's resolution, on a project at 120 BPM
// with a tempo change at bar 3 and a loop over bar 2.
class HostTimeTest : public MidiEngineTest {
 protected:
  void SetUp() override {
    MidiEngineTest::SetUp();
    UseProject();
    map_ = Project_GetTempoMap(project_);
    // Tempo is in microseconds per quarter note: 60,000,000 / 500,000 is 120 BPM, and the 250,000
    // set below is 240 BPM.
    ASSERT_EQ(TempoMapInit(map_, 500000, KVTEMPO_NOKEY, KVTEMPO_TIMESIG(4, 4)), S_OK);
    ASSERT_EQ(TempoMapSetEvent(map_, 2 * kBar, 500000, 0, 0), S_OK);   // the same tempo: no change
    ASSERT_EQ(TempoMapSetEvent(map_, 3 * kBar, 250000, 0, KVTEMPO_TIMESIG(3, 4)), S_OK);
    // The events are all in place before the map is recalculated, and the tests convert times only
    // after that.
    ASSERT_EQ(TempoMapRecalc(map_), S_OK);
    ASSERT_EQ(engine_->GetHostTime(IID_IKVHostTime, reinterpret_cast<void**>(&time_)), S_OK);
    host_ = static_cast<CKvHostTime*>(time_);
  }
  void TearDown() override {
    time_->Release();
    // A test may have installed a view that lived on its stack, so the service must drop the
    // pointer here.
    HostTime_SetTrackView(nullptr);
    MidiEngineTest::TearDown();
  }

  static constexpr LONGLONG kBar = 4 * 24576;
  // Times are in units of 100 nanoseconds, ten million to the second.
  static constexpr LONGLONG kSecond = 10000000;
  KvTarn_TempoMap* map_ = nullptr;
  IKVHostTime* time_ = nullptr;
  CKvHostTime* host_ = nullptr;
};

TEST_F(HostTimeTest, ConvertsTimesToPulsesAcrossTempoChanges) {
  // At 120 BPM a second is two quarters, so 2 s at 96 pulses per quarter is 4 * 96 = 384. Six
  // seconds are 12 quarters, or 1152. From there the tempo is 240 BPM, and the seventh second adds
  // four quarters, another 384.
  struct Case {
    LONG ppq;
    LONGLONG time;
    LONGLONG pulses;
  } cases[] = {
      {24576, 0, 0},
      {24576, kSecond / 2, 24576},  // a quarter at 120 BPM converts to itself
      {96, 2 * kSecond, 384},      // bar 2
      {96, 6 * kSecond, 3 * 384},  // bar 3, where the tempo doubles
      {96, 7 * kSecond, 3 * 384 + 384},
      {960, kSecond / 4, 480},
  };
  for (const Case& c : cases) {
    LONGLONG pulses = -1, back = -1;
    ASSERT_EQ(host_->TimeToPulses(c.ppq, c.time, &pulses), S_OK);
    EXPECT_EQ(pulses, c.pulses) << c.ppq << " " << c.time;
    ASSERT_EQ(host_->PulsesToTime(c.ppq, c.pulses, &back), S_OK);
    EXPECT_EQ(back, c.time) << c.ppq << " " << c.pulses;
  }
  // The proxy's four-word form reaches the same operation.
  LONGLONG pulses = 0;
  // The generic call takes plain words, so the address of the result is passed as one of them.
  EXPECT_EQ(time_->Call1(96, 2 * kSecond, reinterpret_cast<DWORD_PTR>(&pulses), 0), S_OK);
  EXPECT_EQ(pulses, 384);
  LONG ppq = 0;
  EXPECT_EQ(time_->Call7(reinterpret_cast<DWORD_PTR>(&ppq), 0, 0, 0), S_OK);
  // The service reports the program's own resolution, 24576 ticks per quarter.
  EXPECT_EQ(ppq, 24576);
  EXPECT_EQ(host_->TimeToPulses(0, 0, &pulses), E_INVALIDARG);
}

TEST_F(HostTimeTest, TempoAndSignatureNameTheirNextRealChange) {
  double bpm = 0;
  LONGLONG next = 0;
  ASSERT_EQ(host_->GetTempo(96, 0, &bpm, &next), S_OK);
  EXPECT_DOUBLE_EQ(bpm, 120.0);
  // The next change is given in the client's pulses, here 1152, and not in the program's ticks. -1
  // means that no change follows.
  EXPECT_EQ(next, 3 * 384);  // the equal tempo at bar 2 is passed over
  ASSERT_EQ(host_->GetTempo(96, 3 * 384, &bpm, &next), S_OK);
  EXPECT_DOUBLE_EQ(bpm, 240.0);
  EXPECT_EQ(next, -1);
  LONG numerator = 0, denominator = 0;
  ASSERT_EQ(host_->GetTimeSignature(96, 384, &numerator, &denominator, &next), S_OK);
  EXPECT_EQ(numerator, 4);
  EXPECT_EQ(denominator, 4);
  EXPECT_EQ(next, 3 * 384);

  // One tempo in the whole project: no next change.
  ASSERT_EQ(TempoMapInit(map_, 600000, KVTEMPO_NOKEY, KVTEMPO_TIMESIG(4, 4)), S_OK);
  ASSERT_EQ(TempoMapRecalc(map_), S_OK);
  ASSERT_EQ(host_->GetTempo(96, 0, &bpm, &next), S_OK);
  // 60,000,000 / 600,000 is 100 BPM. Initializing the map again has also removed the earlier
  // change events.
  EXPECT_DOUBLE_EQ(bpm, 100.0);
  EXPECT_EQ(next, -1);

  Project_SetCurrent(nullptr);
  EXPECT_EQ(host_->GetTempo(96, 0, &bpm, &next), S_FALSE);
  // The current project is put back before the fixture's TearDown runs.
  Project_SetCurrent(project_);
}

TEST_F(HostTimeTest, LoopComesFromTheViewOrTheTransportBlock) {
  // Without a view: the transport block of the last play message.
  _tag_looppoint block{};
  // Two seconds at 120 BPM are four quarters, so start and length are one bar each. GetLoop
  // returns an end and not a length: 384 + 384 = 768.
  block.startTime = 2 * kSecond;  // bar 2
  block.lengthTime = 2 * kSecond;
  block.looping = 1;
  engine_->SetHostTransportInfo(&block);
  LONGLONG start = 0, end = 0;
  LONG on = 0;
  ASSERT_EQ(host_->GetLoop(96, &start, &end, &on), S_OK);
  EXPECT_EQ(start, 384);
  EXPECT_EQ(end, 768);
  EXPECT_EQ(on, 1);

  // With a view: its loop region and cursor, in ticks.
  static LONGLONG cursor = 0;
  // The lambdas below capture nothing, so what they read or change has to be static.
  static int toggles = 0;
  tKVHOSTTIMEVIEW view{};
  view.getCursorPos = [](void*) { return cursor; };
  view.setCursorPos = [](void*, LONGLONG ticks, int) { cursor = ticks; };
  view.getLoopRegion = [](void*, LONGLONG* s, LONGLONG* l) {
    *s = kBar;
    *l = kBar / 2;
  };
  view.isLoopOn = [](void*) { return FALSE; };
  view.scrollIntoView = [](void*, LONGLONG, LONGLONG) {};
  view.toggleLoop = [](void*) { ++toggles; };
  HostTime_SetTrackView(&view);
  ASSERT_EQ(host_->GetLoop(96, &start, &end, &on), S_OK);
  EXPECT_EQ(start, 384);
  // The view takes precedence over the transport block set above: its region is half a bar long,
  // 192 pulses, and its loop is off.
  EXPECT_EQ(end, 384 + 192);
  EXPECT_EQ(on, 0);
  EXPECT_EQ(host_->SetPosition(96, 192), S_OK);
  // One pulse at 96 per quarter is 24576 / 96 = 256 ticks, so 192 pulses put the cursor at 49,152.
  EXPECT_EQ(cursor, kBar / 2);
  LONGLONG pulses = 0;
  EXPECT_EQ(host_->GetPosition(96, &pulses), S_OK);
  EXPECT_EQ(pulses, 192);
  LONG want = 1;
  // The view can only toggle its loop, so the wanted state is compared with the current one, and
  // the toggle is called because they differ.
  EXPECT_EQ(host_->SetLoop(96, 0, 384, &want), S_FALSE);
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(host_->SetLoop(96, 384, 0, &want), S_FALSE);  // an empty range changes nothing
  EXPECT_EQ(toggles, 1);
}

TEST_F(HostTimeTest, NotificationsKeepWhatTheyPostAndRefuseUnknownKinds) {
  // The value is stored for PostedPosition even though the answer is S_FALSE.
  EXPECT_EQ(host_->Notify(5, 12345), S_FALSE);
  EXPECT_EQ(host_->PostedPosition(), 12345);
  EXPECT_EQ(host_->Notify(0, 0), S_OK);
  EXPECT_EQ(host_->Notify(9, 0), S_FALSE);
  // Kind 5 is not a component notice: the object keeps its count.
  EngOut object{u"x"};
  object.AddRef();  // the stack object's count never reaches 0
  EXPECT_EQ(time_->NotifyObject(0, 0, 5, &object), S_FALSE);
  EXPECT_EQ(time_->NotifyObject(0, 0, 2, nullptr), S_FALSE);
  // The count was 1 and then 2 before the calls. A result of 3 shows that neither call added or
  // dropped a reference.
  EXPECT_EQ(object.AddRef(), 3u);
}

// A track record of version 400 (no output identifier) naming its port; no events.
std::vector<BYTE> EngineTest_Record400(const std::u16string& port) {
  std::vector<BYTE> body;
  // Writes a word with its low byte first, the order the record uses throughout.
  auto put32 = [&](DWORD v) {
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<BYTE>(v >> (8 * i)));
  };
  put32(1);  // output kind
  // The port name fills a fixed field of 261 UTF-16 units, or 522 bytes, with zeros after its end.
  for (size_t i = 0; i < 261; ++i) {
    const char16_t c = i < port.size() ? port[i] : 0;
    body.push_back(static_cast<BYTE>(c));
    body.push_back(static_cast<BYTE>(c >> 8));
  }
  for (int i = 0; i < 4 + 16; ++i) put32(0);  // sinks, masks, transposes
  put32(127);                                 // key
  body.resize(body.size() + kKvMidiChannelSettingsBytes, 0);
  std::vector<BYTE> record;
  // The record opens with two words, the version 400 joined with a flag bit and the size of the
  // body that follows.
  const DWORD head[2] = {400 | 0x10000000u, static_cast<DWORD>(body.size())};
  for (DWORD w : head)
    for (int i = 0; i < 4; ++i) record.push_back(static_cast<BYTE>(w >> (8 * i)));
  record.insert(record.end(), body.begin(), body.end());
  return record;
}

TEST_F(MidiEngineTest, AnOlderTrackRecordFindsItsPortByName) {
  struct Case {
    std::u16string name;
    LONG port;
  } const cases[] = {{u"Synth B", 1}, {u"Synth A", 0}, {u"Gone Synth", 0}};
  // A name that is not found falls back to port 0, the same answer as for Synth A. The row for
  // Synth B is the one that proves the look-up by name.
  for (const Case& c : cases) {
    const std::vector<BYTE> record = EngineTest_Record400(c.name);
    PlatComPtr<IStream> s;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.put()), S_OK);
    ASSERT_EQ(s->Write(record.data(), static_cast<ULONG>(record.size()), nullptr), S_OK);
    LARGE_INTEGER zero{};
    // Writing left the stream's position at its end, and the load reads from the current position.
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    PlatComPtr<IKVMidiTrack> track;
    ASSERT_EQ(engine_->CreateTrack(track.put(), 0), S_OK);
    ASSERT_EQ(MidiTrack_Load(track.get(), s.get()), S_OK);
    EXPECT_EQ(MidiTrack_GetPortIndex(track.get()), c.port) << std::string(c.name.begin(), c.name.end());
    // The engine keeps created tracks in its list, so each row takes its own out again before the
    // next begins.
    engine_->RemoveTrack(track.get());
  }
}

}  // namespace
