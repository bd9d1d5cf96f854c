/*
 * Drives a single MIDI track through its settings, data, plug-ins and saved form, and checks what
 * comes back. A case usually builds a `Track` from the fixture header, changes it through the
 * interface (`t->`) and reads the outcome there or from the implementation behind it (`t.obj()`).
 * The persistence cases save into a memory stream, rewind it, load it into a second track and
 * compare settings, bytes or the stream position. Plug-in cases that load records run under a
 * fixture that starts COM and registers the transposer class first. Malformed input is checked by
 * its result code and, in several cases, by where the stream is left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "midi4/miditrack.h"
#include "platform/com/com.h"
#include "midi4/miditrack_factory.h"
#include "project/trackdefaults.h"
#include "tracks/track.h"
#include "tests/tarn/midi4/midi_fixture.h"
#include "tests/tarn/midi4/midi_track_fixture.h"
#include "tests/tarn/midi4/transposer_plugin.h"

using namespace miditest;

namespace {

TEST(MidiTrack, NewTrackHasNeutralSettings) {
  Track t;
  // 127 stands for "no key", so such a track takes no part in key following.
  EXPECT_EQ(t->GetKey(), 127);
  for (LONG c = 0; c < 16; ++c) {
    EXPECT_EQ(t->GetTranspose(c), 0);
    EXPECT_EQ(t.obj()->LastVolume(c), 100);
    EXPECT_EQ(t.obj()->LastPan(c), 64);
  }
  // The OR of the three masks is zero only if each one is zero, so a single check covers solo,
  // mute and the derived silenced mask.
  EXPECT_EQ(t.obj()->SoloMask() | t.obj()->MuteMask() | t.obj()->SilencedMask(), 0);
  EXPECT_TRUE(t->IsLooping());
  EXPECT_FALSE(MidiTrack_HasData(t.get()));
  void* synth = nullptr;
  EXPECT_EQ(t->QueryInterface(IID_IKvSoftSynthDeviceOfTrack, &synth), E_NOINTERFACE);
  IUnknown* app = nullptr;
  ASSERT_EQ(t->QueryInterface(IID_IKvMidiPluginApp, reinterpret_cast<void**>(&app)), S_OK);
  // QueryInterface handed over a reference, which is given back here. From this point `app` is
  // just a place whose address is passed to Reserved19.
  app->Release();
  IKVMidiStream* none = nullptr;
  // A track without data answers S_FALSE, a success code, so a caller that tests only for failure
  // would go on with no stream.
  EXPECT_EQ(t->GetStream(&none, FALSE), S_FALSE);
  EXPECT_EQ(t->GetTempo(), 120.0);
  // The fixed answers of the table, in order.
  EXPECT_EQ(t->GetSendLevel(0), 0.0f);
  EXPECT_EQ(t->SetSendLevel(1.0f, 0), S_FALSE);
  EXPECT_EQ(t->Reserved78(), S_OK);
  EXPECT_EQ(t->Reserved79(), S_FALSE);
  EXPECT_EQ(t->Reserved19(1, &app), E_NOTIMPL);
  EXPECT_EQ(t->Reserved19(7, &app), E_FAIL);
  // The same first argument gave E_NOTIMPL above; with a null pointer the answer is E_POINTER, so
  // the pointer check wins over the answer chosen by the number.
  EXPECT_EQ(t->Reserved19(1, nullptr), E_POINTER);
}

TEST(MidiTrack, ANewTrackGetsTheTrackDefaultsMidiPlugIns) {
  {
    // Made before any defaults are applied, and destroyed with this scope, so it shows that the
    // plug-ins found below come from the defaults and not from construction as such.
    Track none;
    EXPECT_EQ(none.obj()->PluginCount(), 0);
  }
  // The factory defaults: three classes and an empty fourth.
  tKVTRACK midiTrack{};
  // The defaults are applied for a track record of the MIDI kind.
  midiTrack.streamKind = KVSTREAM_MIDI;
  TrackDefaults_Apply(&midiTrack, KVTRACKDEFAULTS_CHOSE_RESTORE);
  Track t;
  // Reset straight after construction, ahead of the assertions: a failing ASSERT leaves the
  // function at once and would otherwise leave the defaults in place for later tests. The new
  // track keeps its three plug-ins, so it does not depend on the defaults once made.
  Project_ResetTrackDefaults();
  ASSERT_EQ(t.obj()->PluginCount(), 3);
  const CLSID expected[3] = {{0x1E63636E, 0xD32C, 0x494A, {0xB6, 0x55, 0x3A, 0x75, 0x68, 0x56, 0xBA, 0xF4}},
                             {0xA85BEC19, 0xEC21, 0x4DB8, {0xB9, 0x2B, 0x4E, 0x86, 0x8B, 0x72, 0x52, 0x26}},
                             {0x983AA8E1, 0xA1BB, 0x4E79, {0x84, 0xEE, 0xA6, 0xAB, 0x03, 0x4A, 0x11, 0x74}}};
  // Position, `order` and class must agree: the chain is built in the sequence of the defaults,
  // and the empty fourth entry adds nothing to the count.
  for (LONG i = 0; i < 3; ++i) {
    _zuvareginfo* r = nullptr;
    ASSERT_EQ(t->GetPlugin(i, &r), S_OK);
    EXPECT_EQ(r->clsid, expected[i]) << i;
    EXPECT_EQ(r->kind, 3u) << i;
    EXPECT_EQ(r->order, i) << i;
    EXPECT_EQ(r->flags & ZUVAREG_PAGESONLY, 0u) << i;
  }
}

TEST(MidiTrack, TempoComesFromTheFirstTempoEventOfTheFirstBlock) {
  struct Case {
    std::vector<BYTE> meta;
    double bpm;
  };
  // After FF 51 come three big-endian bytes of microseconds per quarter note, with no length byte
  // between. 07 A1 20 is 500,000, and 60,000,000 / 500,000 = 120. 07 00 00 is 458,752, which gives
  // 130.7896 and is expected as 130.79, so the result is rounded to two decimals. The last row is
  // a different meta event and leaves the default of 120.
  const Case cases[] = {{{0xFF, 0x51, 0x07, 0xA1, 0x20}, 120.0},
                        {{0xFF, 0x51, 0x09, 0x27, 0xC0}, 100.0},
                        {{0xFF, 0x51, 0x0F, 0x42, 0x40}, 60.0},
                        {{0xFF, 0x51, 0x07, 0x00, 0x00}, 130.79},
                        {{0xFF, 0x51, 0x00, 0x00, 0x00}, 120.0},  // zero: no tempo
                        {{0xFF, 0x03, 0x41}, 120.0}};
  for (const Case& c : cases) {
    Track t;
    // Block 0 is where the track looks for its tempo, hence the insert index 0 here while notes
    // elsewhere go to block 1.
    t.Attach([&](Stream& s) { s.Insert(0, Long(0, c.meta)); });
    EXPECT_DOUBLE_EQ(t->GetTempo(), c.bpm);
  }
}

TEST(MidiTrack, WorkingStreamIsAFilteredLoopingCloneOfTheData) {
  Track t;
  Stream data;
  data.Insert(1, Short(0, 0x92, 60, 1, 1));
  // Turned off on the source so that the checks below can tell the two streams apart: the clone
  // loops, the source keeps its own setting.
  data->SetLoop(FALSE, nullptr, nullptr);
  ASSERT_EQ(t->SetStream(data.get(), TRUE), S_OK);
  EXPECT_TRUE(MidiTrack_HasData(t.get()));
  EXPECT_FALSE(t->IsLooping());
  // The mask has one bit per channel found in the data: status 0x92 has low nibble 2, so bit 2 is
  // set.
  EXPECT_EQ(t.obj()->StreamChannelMask(), 1u << 2);
  IKVMidiStream* working = nullptr;
  ASSERT_EQ(t->GetStream(&working, FALSE), S_OK);
  EXPECT_NE(CKvMidiStream::From(working), data.get());
  EXPECT_FALSE(working->IsLoopOff());  // switched on for the track
  EXPECT_TRUE(data->IsLoopOff());
  working->Release();
  // The track's filter word refuses channel 3 (index 2).
  DWORD word = 1u << (16 + 2);
  // The filter word is the first four bytes of the channel settings, and its upper half holds the
  // refused channels: bit 16 + 2 = 18 refuses index 2. Writing it here bypasses every setter, so
  // the calls that follow must pick up the new word by themselves.
  BYTE* settings = const_cast<BYTE*>(t.obj()->ChannelSettings());
  std::memcpy(settings, &word, 4);
  IKVMidiStream* reader = nullptr;
  ASSERT_EQ(t->GetStream(&reader, TRUE), S_OK);
  reader->Seek(0, KVMIDIREAD_ALL);
  CKvMidiStream* w = nullptr;
  ASSERT_EQ(t->GetStream(&working, FALSE), S_OK);
  w = CKvMidiStream::From(working);
  // The reference goes back while `w` stays in use; that works because the track still holds its
  // working stream, and `w` must not be touched after SetStream(nullptr) below.
  working->Release();
  w->Seek(0, KVMIDIREAD_ALL);
  EXPECT_TRUE(ReadAll(w, 2).empty());
  reader->Release();
  ASSERT_EQ(t->SetStream(nullptr, FALSE), S_OK);
  EXPECT_FALSE(MidiTrack_HasData(t.get()));
}

TEST(MidiTrack, SoloAndMuteSilenceChannels) {
  Track t;
  // Soloing silences the other channels: the solo mask is 0x0001 and its 16-bit complement is
  // 0xFFFE. With no solo at all nothing is silenced on that account, which is why clearing it
  // returns the mask to 0.
  ASSERT_EQ(t->SetSolo(0, TRUE), S_OK);
  EXPECT_EQ(t.obj()->SilencedMask(), 0xFFFE);
  EXPECT_FALSE(t->IsNotSoloed(0));
  EXPECT_TRUE(t->IsNotSoloed(1));
  // Channel -1 asks about the track as a whole and is false once some channel is soloed; 16 lies
  // past the last channel and answers TRUE whatever the mask holds.
  EXPECT_FALSE(t->IsNotSoloed(-1));
  EXPECT_TRUE(t->IsNotSoloed(16));
  ASSERT_EQ(t->SetSolo(0, FALSE), S_OK);
  EXPECT_EQ(t.obj()->SilencedMask(), 0);
  t->SetMute(3, TRUE);
  EXPECT_EQ(t.obj()->SilencedMask(), 1u << 3);
  // The silenced mask is the mutes ORed with the complement of the solos: 0x0008 | 0xFFF7 =
  // 0xFFFF. Taking the mute away leaves 0xFFF7, in which channel 3 sounds again.
  t->SetSolo(3, TRUE);  // soloed and muted: still silenced
  EXPECT_EQ(t.obj()->SilencedMask(), 0xFFFF);
  t->SetMute(3, FALSE);
  EXPECT_EQ(t.obj()->SilencedMask(), 0xFFF7);
  t->SetSolo(-1, FALSE);
  EXPECT_EQ(t.obj()->SilencedMask(), 0);
}

TEST(MidiTrack, TransposeSparesTheDrumChannelAndTrimsSetTheSendFlag) {
  Track t;
  t->SetTranspose(-1, 5);
  for (LONG c = 0; c < 16; ++c) EXPECT_EQ(t->GetTranspose(c), c == 9 ? 0 : 5) << c;
  // Index 9 is the drum channel. It is skipped when -1 addresses the whole track, and naming it
  // directly changes nothing either.
  t->SetTranspose(9, 3);
  EXPECT_EQ(t->GetTranspose(9), 0);
  t->SetTranspose(2, -7);
  EXPECT_EQ(t->GetTranspose(2), -7);
  // Still 5 after channel 2 went to -7: a change to that one channel does not show in the value
  // read for -1.
  EXPECT_EQ(t->GetTranspose(-1), 5);
  t->SetVolumeTrim(0.5f, -1);
  t->SetPanTrim(-0.25f, 4);
  // A channel number out of range reads the trim set for the whole track, while a pan trim set on
  // channel 4 does not leak into channel 5.
  EXPECT_EQ(t->GetVolumeTrim(99), 0.5f);
  EXPECT_EQ(t->GetPanTrim(4), -0.25f);
  EXPECT_EQ(t->GetPanTrim(5), 0.0f);
  // Byte 172 of the settings is the flag that a trim change raises, so that volume and pan get
  // sent to the output.
  EXPECT_EQ(t.obj()->ChannelSettings()[172], 1);
}

TEST(MidiTrack, RecordRoundTripsSettingsAndEvents) {
  Track t;
  t.Attach([](Stream& s) { s.Insert(1, Short(24576, 0x90, 64, 90, 100)); });
  t->SetKey(60);
  t->SetTranspose(1, 4);
  t->SetMute(2, TRUE);
  t->SetVolumeTrim(-0.5f, 3);
  Mem m;
  ASSERT_EQ(t->Save(m.get(), FALSE, FALSE), S_OK);
  const std::vector<BYTE> bytes = m.Bytes();
  // The head is eight bytes: the version, 500, then the length of what follows, which is why 8 is
  // taken off the total.
  EXPECT_EQ(U32(bytes, 0), 500u);
  EXPECT_EQ(U32(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(U32(bytes, 8), 6u);  // no output
  EXPECT_EQ(bytes[12], 'U');     // "Unknown"
  Track back;
  m.Rewind();
  ASSERT_EQ(MidiTrack_Load(back.get(), m.get()), S_OK);
  // The load must stop exactly at the record's end, or whatever is stored behind it would be read
  // from the wrong place.
  EXPECT_EQ(m.Pos(), bytes.size());
  EXPECT_EQ(back->GetKey(), 60);
  EXPECT_EQ(back->GetTranspose(1), 4);
  EXPECT_FALSE(back->IsNotMuted(2));
  EXPECT_EQ(back->GetVolumeTrim(3), -0.5f);
  ASSERT_TRUE(MidiTrack_HasData(back.get()));
  Mem again;
  back->Save(again.get(), FALSE, FALSE);
  // Saving the loaded track must give the same bytes, which also covers fields and events that the
  // getters above do not look at.
  EXPECT_EQ(again.Bytes(), bytes);
}

TEST(MidiTrack, RecordVersionsDecideWhatIsApplied) {
  Track src;
  src.Attach([](Stream& s) { s.Insert(1, Short(0, 0xB0)); });
  src->SetKey(62);
  Mem noEvents;
  ASSERT_EQ(src->Save(noEvents.get(), FALSE, TRUE), S_OK);
  // 0x1F4 is 500, the usual version, and the bit 0x10000000 on top marks a record saved without
  // its events.
  EXPECT_EQ(U32(noEvents.Bytes(), 0), 0x100001F4u);

  Track t;  // no events in the record: the data stays as it is
  // Two events here against one in the source make the outcome visible: a count of 2 further down
  // means the load left this data alone.
  t.Attach([](Stream& s) {
    s.Insert(1, Short(0, 0xC0));
    s.Insert(1, Short(1, 0xC1));
  });
  noEvents.Rewind();
  ASSERT_EQ(MidiTrack_Load(t.get(), noEvents.get()), S_OK);
  EXPECT_EQ(t->GetKey(), 62);
  IKVMidiStream* w = nullptr;
  t->GetStream(&w, FALSE);
  tKVMIDIBLOCK* b = nullptr;
  CKvMidiStream::From(w)->GetBlock(1, &b);
  EXPECT_EQ(b->events->count, 2);
  w->Release();

  // Version 101 with four bytes of content is accepted but not applied: the key stays 62, and the
  // content is skipped, leaving the position at 8 + 4 = 12.
  Mem old(std::vector<BYTE>{101, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4});
  ASSERT_EQ(MidiTrack_Load(t.get(), old.get()), S_OK);
  EXPECT_EQ(t->GetKey(), 62);
  EXPECT_EQ(old.Pos(), 12u);

  Mem unknown(std::vector<BYTE>{102, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(MidiTrack_Load(t.get(), unknown.get()), KVERR_UNSUPPORTEDVERSION);
  EXPECT_EQ(unknown.Pos(), 0u);  // left in the stream untouched
  // 0xF4, 1 is version 500. It announces ten bytes and two are there, so the read itself fails.
  // The next record has its four bytes complete, but they are too few for a version 500 record,
  // and that counts as corruption.
  Mem cut(std::vector<BYTE>{0xF4, 1, 0, 0, 10, 0, 0, 0, 6, 0});
  EXPECT_EQ(MidiTrack_Load(t.get(), cut.get()), KVERR_FILEREAD);
  Mem tiny(std::vector<BYTE>{0xF4, 1, 0, 0, 4, 0, 0, 0, 6, 0, 0, 0});
  EXPECT_EQ(MidiTrack_Load(t.get(), tiny.get()), KVERR_FILECORRUPT);
}

void TrackTest_Put32(BYTE* b, DWORD v) {
  // Writes the low byte first regardless of the host: 1096, or 0x448, becomes 48 04 00 00.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<BYTE>(v >> (8 * i));
}

// A plug-in section of one record with `state` behind it.
std::vector<BYTE> PluginSectionWith(DWORD recordSize, ULONGLONG stateLength, std::vector<BYTE> state) {
  // The record is always 1096 bytes long; `recordSize` only fills its first field, so a caller can
  // claim a size that does not match the bytes.
  std::vector<BYTE> record(1096, 0);
  TrackTest_Put32(record.data(), recordSize);
  record[4] = 1;  // a class identifier
  TrackTest_Put32(record.data() + 20, 0x12);
  // The state's length is a 64-bit little-endian number in the record's last eight bytes, 1088 to
  // 1095.
  for (int i = 0; i < 8; ++i) record[1088 + i] = static_cast<BYTE>(stateLength >> (8 * i));
  std::vector<BYTE> body(4, 0);
  TrackTest_Put32(body.data(), 1);
  body.insert(body.end(), record.begin(), record.end());
  body.insert(body.end(), state.begin(), state.end());
  // The section head is version 0 and the body's length. For a state of four bytes the body is 4 +
  // 1096 + 4 = 1104 bytes: item count, record, state.
  std::vector<BYTE> section(8, 0);
  TrackTest_Put32(section.data() + 4, static_cast<DWORD>(body.size()));
  section.insert(section.end(), body.begin(), body.end());
  return section;
}

TEST(MidiTrack, PluginSectionsAreBoundedByTheirBytes) {
  Track t;
  DWORD bytes = 0;
  Mem empty;
  ASSERT_EQ(t->SavePlugins(empty.get(), 2, &bytes), S_OK);
  EXPECT_EQ(empty.Bytes(), (std::vector<BYTE>{0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(bytes, 12u);
  // Plug-in kind 2 can be saved but kind 1 is refused.
  EXPECT_EQ(t->SavePlugins(empty.get(), 1, &bytes), E_UNEXPECTED);
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    HRESULT hr;
  };
  // These rows each break one field. A length with fewer bytes behind it is a read error, while
  // one that is implausible or contradicts the section is corruption: five bytes of state where
  // four remain, or 2^63, which would be negative as a signed number.
  const Case bad[] = {
      {"version 1", {1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}, KVERR_UNSUPPORTEDVERSION},
      {"no item count", {0, 0, 0, 0, 2, 0, 0, 0, 0, 0}, KVERR_FILECORRUPT},
      {"2 GB section", {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0}, KVERR_FILECORRUPT},
      {"section past the stream", {0, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0}, KVERR_FILEREAD},
      {"more items than bytes", {0, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, KVERR_FILECORRUPT},
      {"record of another size", PluginSectionWith(1000, 0, {}), KVERR_FILECORRUPT},
      {"state past the section", PluginSectionWith(1096, 5, {1, 2, 3, 4}), KVERR_FILECORRUPT},
      {"state of 2^63 bytes", PluginSectionWith(1096, 1ull << 63, {1}), KVERR_FILECORRUPT},
  };
  for (const Case& c : bad) {
    Mem m(c.bytes);
    EXPECT_EQ(t->LoadPlugins(m.get(), 0), c.hr) << c.what;
    EXPECT_EQ(m.Pos(), 0u) << c.what;  // put back where the section began
  }
  // The same builder with a state length that fits, which shows that the rows above fail for the
  // field they changed and not for the layout.
  Mem good(PluginSectionWith(1096, 4, {1, 2, 3, 4}));
  EXPECT_EQ(t->LoadPlugins(good.get(), 3), S_OK);
}

class MidiTrackPlugins : public ::testing::Test {
 protected:
  void SetUp() override {
    // Records read back carry no creation function: the host makes their
    // plug-ins by class through COM.
    CoInitializeEx(nullptr, 0);
    MidiTest_RegisterTransposerClass();
    record_ = MidiTest_TransposerRecord();
    record_.type = 0x12;  // a plug-in of the track's own chain: saved in section 3
  }
  // Tracks are locals of the test bodies, so they and their plug-ins are gone before COM is closed
  // here.
  void TearDown() override { CoUninitialize(); }
  _zuvareginfo record_{};
};

TEST_F(MidiTrackPlugins, APlugInAddedWhileRunningIsSavedWithItsStateAndComesBack) {
  Track t;
  t.Attach([](Stream& s) { s.Insert(1, Short(3, 0x93, 60, 100, 10)); });
  ASSERT_EQ(t->AddPlugin(&record_), S_OK);
  _zuvareginfo* added = nullptr;
  ASSERT_EQ(t->GetPlugin(0, &added), S_OK);
  ASSERT_TRUE(MidiTest_SetTransposerSteps(t.get(), added, 5));
  Mem first, second;
  ASSERT_EQ(t->Save(first.get(), TRUE, FALSE), S_OK);
  // Nothing changed in between, so saving must neither disturb the plug-in nor write anything that
  // differs from one save to the next.
  ASSERT_EQ(t->Save(second.get(), TRUE, FALSE), S_OK);
  EXPECT_EQ(first.Bytes(), second.Bytes()) << "a second save without changes differs";

  Track back;
  first.Rewind();
  ASSERT_EQ(MidiTrack_Load(back.get(), first.get()), S_OK);
  _zuvareginfo* loaded = nullptr;
  ASSERT_EQ(back->GetPlugin(0, &loaded), S_OK);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->clsid, record_.clsid);
  EXPECT_EQ(loaded->kind, 3u);
  EXPECT_EQ(MidiTest_TransposerSteps(back.get(), loaded), 5);
  EXPECT_TRUE(MidiTrack_HasData(back.get()));
  Mem again;
  ASSERT_EQ(back->Save(again.get(), TRUE, FALSE), S_OK);
  EXPECT_EQ(again.Bytes(), first.Bytes());
}

// A project keeps the record and each kind's plug-in section apart, and
// reads the sections after the record is applied: the plug-ins join the
// track, with their states, when the track is then applied again.
TEST_F(MidiTrackPlugins, PlugInSectionsReadAfterTheRecordJoinOnTheNextApply) {
  Track t;
  t.Attach([](Stream& s) { s.Insert(1, Short(3, 0x93, 60, 100, 10)); });
  ASSERT_EQ(t->AddPlugin(&record_), S_OK);
  _zuvareginfo* added = nullptr;
  ASSERT_EQ(t->GetPlugin(0, &added), S_OK);
  ASSERT_TRUE(MidiTest_SetTransposerSteps(t.get(), added, 6));
  Mem record, section;
  // FALSE as the second argument leaves the plug-ins out of the record; they travel in the
  // separate section 3 saved next.
  ASSERT_EQ(t->Save(record.get(), FALSE, FALSE), S_OK);
  ASSERT_EQ(t->SavePlugins(section.get(), 3, nullptr), S_OK);

  Track back;
  record.Rewind();
  ASSERT_EQ(MidiTrack_Load(back.get(), record.get()), S_OK);
  EXPECT_EQ(back->ApplyBlob(), S_FALSE) << "nothing waits yet";
  section.Rewind();
  ASSERT_EQ(back->LoadPlugins(section.get(), 3), S_OK);
  EXPECT_EQ(back.obj()->PluginCount(), 0) << "read, not yet applied";
  ASSERT_EQ(back->ApplyBlob(), S_OK);
  ASSERT_EQ(back.obj()->PluginCount(), 1);
  _zuvareginfo* loaded = nullptr;
  ASSERT_EQ(back->GetPlugin(0, &loaded), S_OK);
  EXPECT_EQ(loaded->clsid, record_.clsid);
  EXPECT_EQ(MidiTest_TransposerSteps(back.get(), loaded), 6);
  // The waiting section is used up by the first apply. If it stayed, a second apply would have
  // something to do again.
  EXPECT_EQ(back->ApplyBlob(), S_FALSE) << "applied once";
  EXPECT_EQ(back.obj()->PluginCount(), 1);
}

TEST_F(MidiTrackPlugins, APlugInTheTrackAlreadyRunsGetsItsSavedState) {
  Track t;
  t.Attach([](Stream& s) { s.Insert(1, Short(3, 0x93, 60, 100, 10)); });
  ASSERT_EQ(t->AddPlugin(&record_), S_OK);
  _zuvareginfo* added = nullptr;
  ASSERT_EQ(t->GetPlugin(0, &added), S_OK);
  ASSERT_TRUE(MidiTest_SetTransposerSteps(t.get(), added, 4));
  Mem saved;
  ASSERT_EQ(t->Save(saved.get(), TRUE, FALSE), S_OK);

  // A track that starts with the same plug-in (as a default one) keeps one
  // instance, which takes the saved steps.
  Track back;
  // The plug-in is running before the load, so the saved record has to be matched to it; adding it
  // blindly would make the count 2.
  ASSERT_EQ(back->AddPlugin(&record_), S_OK);
  saved.Rewind();
  ASSERT_EQ(MidiTrack_Load(back.get(), saved.get()), S_OK);
  ASSERT_EQ(back.obj()->PluginCount(), 1);
  _zuvareginfo* only = nullptr;
  ASSERT_EQ(back->GetPlugin(0, &only), S_OK);
  EXPECT_EQ(MidiTest_TransposerSteps(back.get(), only), 4);
}

TEST_F(MidiTrackPlugins, KeptStatesRestoreThePlugIns) {
  Track t;
  ASSERT_EQ(t->AddPlugin(&record_), S_OK);
  _zuvareginfo* added = nullptr;
  ASSERT_EQ(t->GetPlugin(0, &added), S_OK);
  ASSERT_TRUE(MidiTest_SetTransposerSteps(t.get(), added, 9));
  ASSERT_EQ(t->SavePluginStates(), S_OK);
  // Moves away from the kept value, so that reading 9 afterwards can only come from the restore.
  ASSERT_TRUE(MidiTest_SetTransposerSteps(t.get(), added, 2));
  ASSERT_EQ(t->RestorePluginStates(), S_OK);
  EXPECT_EQ(MidiTest_TransposerSteps(t.get(), added), 9);
}

TEST_F(MidiTrackPlugins, DamagedRecordsFailCleanly) {
  // Seeded mutations of a saved record with a plug-in: every load ends with
  // a result, never beyond the bytes (the sanitizer build checks).
  Track t;
  t.Attach([](Stream& s) { s.Insert(1, Short(3, 0x93, 60, 100, 10)); });
  ASSERT_EQ(t->AddPlugin(&record_), S_OK);
  Mem saved;
  ASSERT_EQ(t->Save(saved.get(), TRUE, FALSE), S_OK);
  const std::vector<BYTE> good = saved.Bytes();
  // A fixed seed makes the sequence the same on every run, so a failing mutation can be
  // reproduced.
  std::mt19937 random(74);
  for (int i = 0; i < 48; ++i) {
    std::vector<BYTE> bad = good;
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int f = 0; f < flips; ++f) {
      // Mostly the header, the section counts and the plug-in record.
      const size_t span = random() % 2 ? std::min<size_t>(bad.size(), 9500) : bad.size();
      // The XOR value lies between 1 and 255, never 0, so each step really alters the byte it
      // picks.
      bad[random() % span] ^= static_cast<BYTE>(1 + random() % 255);
    }
    Mem m(bad);
    // A fresh track per round keeps one damaged load from influencing the next. The result is
    // ignored because some changed bytes still leave a loadable record.
    Track back;
    (void)MidiTrack_Load(back.get(), m.get());
  }
}

TEST(MidiTrack, OutputMaskAndLoopRaiseThePendingFlag) {
  Track t;
  DWORD mask = 0;
  GUID value{};
  EXPECT_EQ(t->GetOutputMask(&mask, &value), S_FALSE);
  const GUID moved = {1, 2, 3, {4}};
  // TRUE adds the bits and stores the GUID with them. Clearing the same bits with FALSE makes the
  // answer S_FALSE again and the stored value all zero.
  t->SetOutputMask(KVMIDIOUTMASK_MOVED | KVMIDIOUTMASK_SINKS, TRUE, &moved);
  EXPECT_EQ(t->GetOutputMask(&mask, &value), S_OK);
  EXPECT_EQ(mask, KVMIDIOUTMASK_MOVED | KVMIDIOUTMASK_SINKS);
  EXPECT_EQ(value, moved);
  t->SetOutputMask(KVMIDIOUTMASK_MOVED | KVMIDIOUTMASK_SINKS, FALSE, nullptr);
  EXPECT_EQ(t->GetOutputMask(&mask, &value), S_FALSE);
  EXPECT_EQ(value, GUID{});
  // An empty callback still attaches a stream, which gives SetLoop below something to act on.
  t.Attach([](Stream&) {});
  const LONGLONG start = 24576, length = 49152;
  t->SetLoop(TRUE, &start, &length);
  EXPECT_EQ(t->GetLoopStart(), 24576);
  EXPECT_EQ(t->GetOutputMask(&mask, nullptr), S_OK);
}

TEST(MidiTrack, FactoryMakesRealObjectsForTheProjectModel) {
  MidiTrack_InstallFactory();
  IKvMidiEventStream* es = nullptr;
  ASSERT_EQ(Track_NewMidiEventStream(&es), S_OK);
  ASSERT_NE(CKvMidiStream::From(es), nullptr);
  Mem m;
  ASSERT_EQ(es->Persist(m.get(), TRUE), S_OK);
  EXPECT_EQ(U32(m.Bytes(), 0), 2u);
  es->Release();
  // Creation works only while the factory is installed; taking it out here also keeps it from
  // reaching later tests.
  MidiTrack_RemoveFactory();
  EXPECT_EQ(Track_NewMidiEventStream(&es), E_UNEXPECTED);
}

}  // namespace
