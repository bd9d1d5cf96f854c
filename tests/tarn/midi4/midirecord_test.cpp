// MIDI input and recording: the input callback's messages, the engine's
// input queue and a recording saved as a MIDI file that mido reads back.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/services.h"
#include "midi4/midienginelink.h"
#include "midi4/midirecord.h"
#include "midi4/midistream.h"
#include "platform/sound/midi_devices.h"
#include "platform/sound/virtual_sound.h"
#include "platform/threads/clock.h"
#include "platform/threads/thread.h"
#include "tarnk/devices/midiinput.h"
#include "tarnk/engine/midiinbuffer.h"
#include "tarnk/devices/devicemanager.h"
#include "tarnk/devices/driverlist.h"
#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/mixer.h"
#include "tarnk/engine/playconfig.h"
#include "platform/files/pathmap.h"
#include "support/step_clock.h"
#include "tests/support/test_env.h"
#include "tests/tarn/midi4/engine_fixture.h"
#include "tests/tarn/tarnk/engine/graph_fakes.h"
#include "tests/tarn/tarnk/engine/midiports_fixture.h"

namespace {

using kvengine::KvMidiInBuffer;

constexpr LONG kRecordTestPort = 1;
// Positions are counted in units of 100 ns, so this is one second.
constexpr LONGLONG kRecordTestSecond = 10000000;
constexpr LONGLONG kRecordTestQuarter = 24576;  // ticks of half a second at 120 BPM

// Stands in for the host's port check: 0 means the port is the one chosen for recording, 1 that it
// is not.
LONG RecordTest_Port(tKVPROJECT*, LONG port) { return port == kRecordTestPort ? 0 : 1; }
BOOL RecordTest_Yes() { return TRUE; }
LPCWSTR RecordTest_String(UINT) { return u"New Track"; }

// The input callback takes a 64-bit position as two 32-bit halves. Going through ULONGLONG keeps
// sign bits out of the high half. For example, 5,000,000,000 splits into low 0x2A05F200 and high
// 1.
DWORD_PTR RecordTest_Low(LONGLONG v) { return static_cast<DWORD_PTR>(static_cast<ULONGLONG>(v) & 0xFFFFFFFFu); }
DWORD_PTR RecordTest_High(LONGLONG v) { return static_cast<DWORD_PTR>(static_cast<ULONGLONG>(v) >> 32); }

// Builds the long argument list of the input callback from the few values a test varies. The last
// one, a12, carries the address of the file path when a recording is finished.
LONG RecordTest_Send(CKvMidiEngine* engine, DWORD message, DWORD_PTR data = 0, DWORD_PTR length = 0,
                     LONG port = kRecordTestPort, LONGLONG position = 0, DWORD_PTR a12 = 0) {
  return MidiEngine_HandleInput(engine, message, data, length, static_cast<DWORD>(port), RecordTest_Low(position),
                                RecordTest_High(position), 0, a12);
}

// Returns what the command prints and ignores its exit status; a command that cannot be started
// gives an empty string. Callers add 2>&1 so that a script's error text shows up in the failed
// comparison.
std::string RecordTest_Run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

class MidiRecordTest : public miditest::MidiEngineTest {
 protected:
  void SetUp() override {
    MidiEngineTest::SetUp();
    UseProject();  // 120 BPM: a second is two quarters
    // The current services are kept for TearDown, and a copy is changed so that those not named
    // here go on working. The string service supplies the name "New Track" that the saved files
    // carry.
    saved_ = Host_Services();
    tKVHOSTSERVICES services = saved_;
    services.string = RecordTest_String;
    services.recordIsOpen = RecordTest_Yes;
    services.recordIsArmed = RecordTest_Yes;
    services.recordCheckMidiPort = RecordTest_Port;
    Host_SetServices(&services);
  }
  void TearDown() override {
    // The services are restored before the base fixture is torn down, the reverse of the order in
    // SetUp.
    Host_SetServices(&saved_);
    MidiEngineTest::TearDown();
  }
  tKVHOSTSERVICES saved_{};
  // The input queue's record at `index`, a long one with its bytes.
  std::vector<BYTE> Queued(LONG index) {
    // The zeroed 64 bytes hold the longest record used here, a 28-byte header plus 11 bytes of
    // sysex. A failed read gives an empty vector, which the tests take as the end of the queue.
    std::vector<BYTE> record(64, 0);
    if (MidiEngineLink_ReadInput(engine_->inputQueue, index, record.data(), record.size()) != S_OK) return {};
    return record;
  }
};

TEST(MidiRecordPack, ShortMessagesPackByLength) {
  const BYTE bytes[4] = {0x90, 69, 100, 7};
  struct Case {
    // Lengths of 1 to 3 pack the first byte lowest: 0x90, 69 and 100 give 0x644590. A length of 0
    // or 4 is no short message and packs to 0, which callers can tell from a real one because a
    // status byte is never 0.
    DWORD count;
    DWORD packed;
  } const cases[] = {{1, 0x90}, {2, 0x4590}, {3, 0x644590}, {4, 0}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(MidiRecord_PackShort(bytes, c.count), c.packed) << c.count;
}

TEST_F(MidiRecordTest, MessagesOutsideTheInputRangeAreNotHandled) {
  // 34 and 53 lie just outside the handled messages, and the result 1 is S_FALSE. The two calls
  // after them are handled, and the engine ends up in the prepared state.
  EXPECT_EQ(RecordTest_Send(engine_, 34), 1);
  EXPECT_EQ(RecordTest_Send(engine_, 53), 1);
  EXPECT_EQ(RecordTest_Send(engine_, 36), S_OK);
  EXPECT_EQ(RecordTest_Send(engine_, 35), S_OK);
  EXPECT_EQ(engine_->inputState, kMidiInStatePrepared);
}

TEST_F(MidiRecordTest, SingleMessagesGoIntoTheInputQueue) {
  // A program change has no second data byte: data 2 packs as zero.
  const BYTE program[2] = {0xC0, 5};
  // Sent on port 0, which is not the port chosen for recording: the input queue takes messages
  // whether or not a recording would.
  ASSERT_EQ(RecordTest_Send(engine_, kMidiInShort, reinterpret_cast<DWORD_PTR>(program), 2, 0, kRecordTestSecond),
            S_OK);
  const BYTE sysex[11] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  ASSERT_EQ(RecordTest_Send(engine_, kMidiInSysex, reinterpret_cast<DWORD_PTR>(sysex), sizeof sysex, 0,
                            2 * kRecordTestSecond),
            S_OK);
  const std::vector<BYTE> first = Queued(0);
  ASSERT_FALSE(first.empty());
  const auto* e = reinterpret_cast<const tKVMIDIEVENT*>(first.data());
  EXPECT_EQ(e->message, 0x05C0u);
  // One second at 120 BPM is two quarters, so the position is stored as tick 49152.
  EXPECT_EQ(e->time, 2 * kRecordTestQuarter);
  const std::vector<BYTE> second = Queued(1);
  ASSERT_FALSE(second.empty());
  e = reinterpret_cast<const tKVMIDIEVENT*>(second.data());
  // A long record has the byte count in its message word, combined with the long flag, and the
  // bytes themselves begin at offset 28.
  EXPECT_EQ(e->message, KVMIDIMSG_LONG | 11u);
  EXPECT_EQ(std::vector<BYTE>(second.begin() + 28, second.begin() + 39), std::vector<BYTE>(sysex, sysex + 11));
  // A message of no known length is dropped.
  const BYTE four[4] = {0x90, 60, 1, 2};
  EXPECT_EQ(RecordTest_Send(engine_, kMidiInShort, reinterpret_cast<DWORD_PTR>(four), 4), S_FALSE);
  // The dropped message must not leave a half-filled record behind: the queue still ends after
  // two.
  EXPECT_TRUE(Queued(2).empty());
}

TEST_F(MidiRecordTest, ARecordingOfTheSelectedPortIsSavedAsAMidiFile) {
  tarn_test::TempDir dir;
  const std::u16string path = dir.winPath("take.mid");
  // Only the port chosen in the record dialog records.
  ASSERT_EQ(RecordTest_Send(engine_, kMidiInStart, 0, 0, 0, kRecordTestSecond), S_OK);
  // Starting on a port the dialog did not choose reports success but begins nothing, so the result
  // alone does not tell whether a recording runs; recordPort does.
  EXPECT_EQ(engine_->recordPort, -1);
  ASSERT_EQ(RecordTest_Send(engine_, kMidiInStart, 0, 0, kRecordTestPort, kRecordTestSecond), S_OK);
  // The recording begins at one second, and the ticks in the file are counted from there.
  ASSERT_EQ(engine_->recordPort, kRecordTestPort);

  KvMidiInBuffer buffer;
  const BYTE sysex[11] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  const BYTE four[4] = {0x90, 60, 1, 2};
  const BYTE program[2] = {0xC0, 19};
  // Half a second lies before the start at one second. The event is kept and moved to tick 0
  // instead of getting a negative time.
  ASSERT_EQ(buffer.PackStructured(kRecordTestSecond / 2, 0, 0x6407B0), S_OK);  // before the start: at 0
  // 1.5 s is half a second into the take, which is one quarter or tick 24576.
  ASSERT_EQ(buffer.PackStructured(3 * kRecordTestSecond / 2, 0, 0x644590), S_OK);  // A4
  // 1.75 s is three quarters of a second into the take: 1.5 quarters, tick 36864. Two bytes are a
  // complete program change.
  ASSERT_EQ(buffer.PackUnstructured(7 * kRecordTestSecond / 4, 0, 2, program), S_OK);
  ASSERT_EQ(buffer.PackUnstructured(2 * kRecordTestSecond, 0, sizeof sysex, sysex), S_OK);
  ASSERT_EQ(buffer.PackUnstructured(21 * kRecordTestSecond / 10, 0, sizeof four, four), S_OK);  // ignored
  // A note-off at 2.5 s, 1.5 s into the take, is tick 73728. The A4 therefore sounds for one
  // second in the saved file.
  ASSERT_EQ(buffer.PackStructured(5 * kRecordTestSecond / 2, 0, 0x004580), S_OK);
  // Another port's events are not recorded.
  EXPECT_EQ(engine_->RecordFromReader(0, &buffer), S_FALSE);
  ASSERT_EQ(RecordTest_Send(engine_, kMidiInPlayReader, reinterpret_cast<DWORD_PTR>(&buffer)), S_OK);
  // Finishing writes the file to the path passed in the last argument, then releases the port and
  // the stream, so a new recording can begin.
  ASSERT_EQ(RecordTest_Send(engine_, kMidiInFinish, 0, 0, kRecordTestPort, 0,
                            reinterpret_cast<DWORD_PTR>(path.c_str())),
            S_OK);
  EXPECT_EQ(engine_->recordPort, -1);
  EXPECT_EQ(engine_->recordStream, nullptr);

  const std::string read =
      RecordTest_Run(tarn_test::PythonCommand() + " " + tarn_test::DataDir() +
                     "/../tarn/midi4/record_check.py " + dir.file("take.mid") + " 2>&1");
  // The division equals the project's ticks per quarter, so file times can be compared with
  // project ticks directly. Track 0 holds just its name; the take is in track 1. The four-byte
  // message is absent.
  EXPECT_EQ(read,
            "type 1 division 24576 tracks 2\n"
            "0 name New Track\n"
            "1 name New Track\n"
            "1 0 [176, 7, 100]\n"
            "1 24576 [144, 69, 100]\n"
            "1 36864 [192, 19]\n"
            "1 49152 [240, 65, 16, 66, 18, 64, 0, 127, 0, 65, 247]\n"
            "1 73728 [128, 69, 0]\n");

  // timidity plays the take with the GM SoundFont: the held A4 sounds at 440 Hz
  // (heard before the system-exclusive reset one second into the take).
  const std::string wav = dir.file("take.wav");
  RecordTest_Run("timidity --preserve-silence -x 'soundfont /usr/share/sounds/sf2/FluidR3_GM.sf2' -Ow -s 44100 -o " +
                 wav + " " + dir.file("take.mid") + " >/dev/null 2>&1");
  // The pitch is measured from 0.6 to 0.95 s, after the note's start at 0.5 s and before the sysex
  // at 1 s.
  const std::string peak = RecordTest_Run(tarn_test::PythonCommand() + " " + tarn_test::DataDir() +
                                          "/../tarn/midi4/record_pitch.py " + wav + " 0.6 0.95 2>&1");
  const double hz = std::atof(peak.c_str());
  // atof gives 0 for text that is not a number, so an error message from the script stops the test
  // here, before the logarithm.
  ASSERT_GT(hz, 0.0) << peak;
  // The difference in cents: 1200 to the octave. Ten cents around 440 Hz allow roughly 437.5 to
  // 442.5 Hz.
  EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), 0.0, 10.0) << hz << " Hz";
}

TEST_F(MidiRecordTest, TheRecordStartFollowsTheArmedDialog) {
  ASSERT_EQ(RecordTest_Send(engine_, kMidiInSetStart, 0, 0, kRecordTestPort, 3 * kRecordTestSecond), S_OK);
  EXPECT_EQ(engine_->recordStart, 3 * kRecordTestSecond);
  // Starts from the saved services, so the fixture's other replacements are gone too. A null
  // recordIsArmed counts as not armed.
  tKVHOSTSERVICES disarmed = saved_;
  disarmed.recordIsArmed = nullptr;
  Host_SetServices(&disarmed);
  ASSERT_EQ(RecordTest_Send(engine_, kMidiInSetStart, 0, 0, kRecordTestPort, 3 * kRecordTestSecond), S_OK);
  // The call still returns S_OK, but the start given earlier is cleared to -1 rather than kept.
  EXPECT_EQ(engine_->recordStart, -1);
  EXPECT_EQ(engine_->recordWord3, 1u);
}

// A take played into the platform's virtual MIDI loopback: the program's
// input port over the loopback's input, the engine's input callback as its
// client, recording from the moment the transport's line starts.
class MidiRecordLoopback : public MidiRecordTest {
 protected:
  void SetUp() override {
    MidiRecordTest::SetUp();
    // The manual clock goes in before the sound devices and the port exist, so their times come
    // from the steps the test makes.
    Plat_SetClock(&clock_);
    PlatVirtualSoundConfig config;
    PlatVirtualMidi out;
    out.name = u"Loop Out";
    // Index into midiIn: what is sent to this output arrives at the first input, "Loop In".
    out.loopTo = 0;
    config.midiOut.push_back(out);
    PlatVirtualMidi in;
    in.name = u"Loop In";
    config.midiIn.push_back(in);
    sound_ = Plat_InstallVirtualSound(std::move(config));
    device_ = new kvdevices::CKvMMEMIDIIn(0);
    ASSERT_EQ(device_->Init(), S_OK);
    port_ = new kvengine::CKvMIDIInputPort(nullptr, device_, 0);
    port_->SetPortNumber(kRecordTestPort);  // as the mixer numbers its input ports
    // The port calls the same callback the other tests call directly, so the messages go through
    // the engine's real input path.
    port_->SetClient(&MidiEngine_InputCallback, nullptr);
    ASSERT_EQ(port_->SetActive(TRUE), S_OK);
    // The port is opened and armed before its long buffers are added, then input is started and
    // listening begins. TearDown undoes this in reverse.
    ASSERT_EQ(port_->Open(), S_OK);
    ASSERT_EQ(port_->Arm(), S_OK);  // the record dialog has this port: a take begins
    ASSERT_EQ(port_->AddLongBuffers(), S_OK);
    ASSERT_EQ(port_->StartInput(), S_OK);
    ASSERT_EQ(port_->Listen(), S_OK);
    ASSERT_EQ(midiOutOpen(&out_, 0, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  }
  // An assertion that fails in SetUp leaves later members null, hence the checks. The port is
  // released before the device it reads from, and the backend and the clock are reset last, once
  // nothing of this fixture uses them.
  void TearDown() override {
    if (out_) midiOutClose(out_);
    if (port_) {
      port_->StopListening();
      port_->StopInput();
      port_->Disarm();
      port_->Close();
      port_->Release();
    }
    if (device_) device_->Release();
    Plat_SetSoundBackend(nullptr);
    Plat_SetClock(nullptr);
    MidiRecordTest::TearDown();
  }
  // Sends bytes into the loopback, delivered at this manual time.
  void Play(std::initializer_list<BYTE> bytes) {
    const std::vector<BYTE> b(bytes);
    // Sysex needs a prepared header with its own buffer; the rest fits in one packed word.
    if (b[0] == 0xF0) {
      std::vector<char> data(b.begin(), b.end());
      MIDIHDR h{};
      // The header points into the vector, so the vector must live until the header has been
      // unprepared.
      h.lpData = data.data();
      h.dwBufferLength = h.dwBytesRecorded = static_cast<DWORD>(data.size());
      ASSERT_EQ(midiOutPrepareHeader(out_, &h, sizeof h), static_cast<MMRESULT>(MMSYSERR_NOERROR));
      ASSERT_EQ(midiOutLongMsg(out_, &h, sizeof h), static_cast<MMRESULT>(MMSYSERR_NOERROR));
      midiOutUnprepareHeader(out_, &h, sizeof h);
    } else {
      DWORD packed = 0;
      // The first byte goes lowest: {0x90, 69, 100} becomes 0x644590 and {0xC0, 19} becomes
      // 0x13C0.
      for (size_t i = 0; i < b.size(); ++i) packed |= static_cast<DWORD>(b[i]) << (8 * i);
      ASSERT_EQ(midiOutShortMsg(out_, packed), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    }
    // Drained before returning, so that the caller's next clock step does not move the time of
    // this message.
    Plat_MidiInDrain(device_->Handle());
  }
  // Events in the take's track (its name first); moves the port's 10 ms
  // dispatcher until `n` are there.
  LONG Recorded() {
    // The port's threads add to the stream under this lock, and finishing a take drops the stream,
    // so it must be held while the pointers are followed.
    PlatCriticalSectionLock hold(&engine_->inputLock);
    CKvMidiStream* stream = CKvMidiStream::From(engine_->recordStream.get());
    tKVMIDIBLOCK* block = nullptr;
    // -1 means there is no take or no events in its track yet, so waiting for any count of zero or
    // more goes on.
    if (!stream || stream->GetBlock(1, &block) != S_OK || !block || !block->events) return -1;
    return block->events->count;
  }
  bool RecordedReach(LONG n) {
    // Stepping also moves the time that a later message would get, so this belongs after the last
    // Play of a take.
    return tarn_test::StepClockUntil(clock_, 50, 10, [&] { return Recorded() >= n; });
  }

  PlatManualClock clock_;
  std::shared_ptr<PlatVirtualSound> sound_;
  kvdevices::CKvMMEMIDIIn* device_ = nullptr;
  kvengine::CKvMIDIInputPort* port_ = nullptr;
  HMIDIOUT out_ = nullptr;
};

TEST_F(MidiRecordLoopback, ATakePlayedIntoTheLoopbackIsSavedAtItsTicks) {
  tarn_test::TempDir dir;
  const std::u16string path = dir.winPath("loop.mid");
  // No start is sent in this test: arming the port in SetUp has already begun the take.
  ASSERT_EQ(engine_->recordPort, kRecordTestPort);
  ASSERT_EQ(port_->PrepareRecording(0, 0, 0, 0), S_OK);
  // The transport's line starts at 3 s; the take counts from there.
  ASSERT_EQ(port_->Start(3 * kRecordTestSecond, 0, nullptr), S_OK);
  // The steps are what set the ticks: 500, 750, 1000 and 1500 ms after the start become 24576,
  // 36864, 49152 and 73728.
  clock_.AdvanceMs(500);
  Play({0x90, 69, 100});  // A4 a quarter in
  clock_.AdvanceMs(250);
  Play({0xC0, 19});
  clock_.AdvanceMs(250);
  Play({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
  clock_.AdvanceMs(500);
  Play({0x80, 69, 0});
  // Five events are the track's name and the four messages. Stopping before they have all arrived
  // would save a shorter take.
  ASSERT_TRUE(RecordedReach(5)) << Recorded();
  // The path in the last argument reaches the engine through the port's callback and makes it save
  // and end the take.
  ASSERT_EQ(port_->Stop(0, 0, 0, reinterpret_cast<DWORD_PTR>(path.c_str())), S_OK);
  EXPECT_EQ(engine_->recordPort, -1);

  const std::string read =
      RecordTest_Run(tarn_test::PythonCommand() + " " + tarn_test::DataDir() +
                     "/../tarn/midi4/record_check.py " + dir.file("loop.mid") + " 2>&1");
  // The start at 3 s has been taken off: the first note is at tick 24576, not at 3.5 s into the
  // project.
  EXPECT_EQ(read,
            "type 1 division 24576 tracks 2\n"
            "0 name New Track\n"
            "1 name New Track\n"
            "1 24576 [144, 69, 100]\n"
            "1 36864 [192, 19]\n"
            "1 49152 [240, 65, 16, 66, 18, 64, 0, 127, 0, 65, 247]\n"
            "1 73728 [128, 69, 0]\n");
}

// The same take through the mixer the program runs: its MIDI input port
// over the loopback, opened, armed, prepared, started and stopped by the
// mixer's play steps, the engine's input callback in the play
// configuration, and the take saved where the record start asked. The
// device's thread, the port's dispatcher and the test's steps meet here.
class MidiRecordMixerThreads : public MidiRecordTest {
 protected:
  void SetUp() override {
    MidiRecordTest::SetUp();
    Plat_SetClock(&clock_);
    PlatVirtualSoundConfig config;
    PlatVirtualWave speakers;
    speakers.name = u"Speakers";
    config.waveOut.push_back(speakers);
    PlatVirtualMidi out;
    out.name = u"Loop Out";
    // Sends to this output come back at input 0.
    out.loopTo = 0;
    config.midiOut.push_back(out);
    PlatVirtualMidi in;
    in.name = u"Loop In";
    config.midiIn.push_back(in);
    sound_ = Plat_InstallVirtualSound(std::move(config));
    // Both driver folders are pointed at an empty directory, so drivers present on the machine
    // cannot change which devices the mixer offers.
    const std::u16string empty = Plat_LinuxToWinPath(empty_.path());
    KvDevices_SetDriverFolderForTests(empty.c_str());
    KvDevices_SetMIDIDriverFolderForTests(empty.c_str());
    ASSERT_EQ(KvDevices_CreateDeviceManager(IID_IKvDeviceManager, manager_.putVoid()), S_OK);
    // The program's mixer flags as its start-up hands them to the devices:
    // the mapper's bit cleared, the MIDI devices' bit kept.
    ASSERT_EQ(manager_->Init((0x10000u | 3u | 0x1300u | 0x800u | 0x51000u) & ~0x100u), S_OK);
    PlatComPtr<IMixerDriverModel> model;
    ASSERT_EQ(manager_->GetDriverModel(1, nullptr, model.put()), S_OK);
    ASSERT_EQ(model->CreateMixer(mixer_.put(), KVMIXER_STEREO, 2, 0), S_OK);
    PlatComPtr<IEnumMIDIMixerOut> walk;
    ASSERT_EQ(mixer_->EnumMixerMIDIOut(walk.put()), S_OK);
    ASSERT_EQ(walk->Next(1, input_.put(), nullptr), S_OK);
    WCHAR name[32] = {};
    input_->GetName(name, 32);
    // The first port of the enumeration has to be the loopback's input; the name is checked
    // because the rest of the fixture relies on it.
    ASSERT_EQ(std::u16string(name), u"Loop In");
    input_->SetPortNumber(kRecordTestPort);
    ASSERT_EQ(input_->SetActive(TRUE), S_OK);
    PlatComPtr<IKvMIDIInput> device;
    ASSERT_EQ(input_->QueryDeviceInterface(IID_IKvMIDIInput, device.putVoid()), S_OK);
    // A borrowed pointer, kept for draining. The reference taken here ends with SetUp, so device_
    // must not be used after the mixer and its port are gone.
    device_ = static_cast<kvdevices::CKvMMEMIDIIn*>(device.get());
    play_.mixingFormat = graph_test::FloatFormat(2);
    play_.outputFormat = play_.mixingFormat;
    play_.bufferTime = 200000;
    play_.source = &graph_test::TrackClient::Callback;
    play_.sourceContext = &tracks_;
    // The mixer gets the engine's input callback from the play configuration, where the field is
    // an untyped pointer. In the loopback fixture the port was given it directly.
    play_.midiEvent = reinterpret_cast<void*>(&MidiEngine_InputCallback);
    client_ = PlatComPtr<midiports_test::MidiPortsClient>::Adopt(new midiports_test::MidiPortsClient);
    // The play has to be prepared before the engine streams start; TearDown stops the streams
    // before it unprepares.
    ASSERT_TRUE(SUCCEEDED(mixer_->PreparePlay(client_.get(), &play_)));
    ASSERT_EQ(mixer_->StartEngineStreams(), S_OK);
    ASSERT_EQ(midiOutOpen(&out_, 0, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  }
  void TearDown() override {
    if (out_) midiOutClose(out_);
    // The port is let go before its mixer, and the mixer before the client and the device manager
    // it was made with. The driver folders, backend and clock are reset after them.
    input_ = nullptr;
    if (mixer_) {
      mixer_->StopEngineStreams();
      mixer_->UnpreparePlay();
    }
    mixer_ = nullptr;
    client_ = nullptr;
    manager_ = nullptr;
    KvDevices_SetMIDIDriverFolderForTests(nullptr);
    KvDevices_SetDriverFolderForTests(nullptr);
    Plat_SetSoundBackend(nullptr);
    Plat_SetClock(nullptr);
    // Clears a path that a test set but no recording used, so it does not carry over.
    MidiEngine_SetTakePath(nullptr);
    MidiRecordTest::TearDown();
  }
  void Play(DWORD message) {
    ASSERT_EQ(midiOutShortMsg(out_, message), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    Plat_MidiInDrain(device_->Handle());
  }
  // Takes its bytes by value because the MIDI header wants a writable buffer, which has to stay
  // alive until the header is unprepared.
  void PlayLong(std::vector<char> data) {
    MIDIHDR h{};
    h.lpData = data.data();
    h.dwBufferLength = h.dwBytesRecorded = static_cast<DWORD>(data.size());
    ASSERT_EQ(midiOutPrepareHeader(out_, &h, sizeof h), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    ASSERT_EQ(midiOutLongMsg(out_, &h, sizeof h), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    midiOutUnprepareHeader(out_, &h, sizeof h);
    Plat_MidiInDrain(device_->Handle());
  }
  LONG Recorded() {
    // The device's thread and the port's dispatcher work on the take while the test looks at it;
    // without the lock the stream could change or go away during the read.
    PlatCriticalSectionLock hold(&engine_->inputLock);
    CKvMidiStream* stream = CKvMidiStream::From(engine_->recordStream.get());
    tKVMIDIBLOCK* block = nullptr;
    if (!stream || stream->GetBlock(1, &block) != S_OK || !block || !block->events) return -1;
    return block->events->count;
  }
  bool RecordedReach(LONG n) {
    return tarn_test::StepClockUntil(clock_, 50, 10, [&] { return Recorded() >= n; });
  }

  // The fake clock and backend live in this fixture, which is why TearDown uninstalls them before
  // the members are destroyed.
  PlatManualClock clock_;
  std::shared_ptr<PlatVirtualSound> sound_;
  tarn_test::TempDir empty_;
  PlatComPtr<IKvDeviceManager> manager_;
  PlatComPtr<IKVMixer> mixer_;
  PlatComPtr<IKVMixerMIDIOut> input_;
  kvdevices::CKvMMEMIDIIn* device_ = nullptr;
  PlatComPtr<midiports_test::MidiPortsClient> client_;
  graph_test::TrackClient tracks_;
  tMIXERPLAYCONFIG play_{};
  HMIDIOUT out_ = nullptr;
};

TEST_F(MidiRecordMixerThreads, TheMixersStepsRecordATakeAndSaveItWhereTheStartAsked) {
  tarn_test::TempDir dir;
  // StopPorts takes no path, so it has to be given to the engine before the streams start.
  ASSERT_EQ(MidiEngine_SetTakePath(dir.winPath("take.mid").c_str()), S_OK);
  // The streams arm the port: the record dialog has it, a take begins.
  ASSERT_TRUE(SUCCEEDED(mixer_->StartPlayStreams()));
  ASSERT_EQ(engine_->recordPort, kRecordTestPort);
  // The ports are cued and then started at the same position. That position becomes the engine's
  // recordStart, from which the ticks of the take are counted.
  ASSERT_EQ(mixer_->CuePorts(3 * kRecordTestSecond, 1), S_OK);
  ASSERT_EQ(mixer_->StartPorts(3 * kRecordTestSecond, 1), S_OK);
  EXPECT_EQ(engine_->recordStart, 3 * kRecordTestSecond);
  clock_.AdvanceMs(500);
  Play(0x644590);  // A4 a quarter in
  clock_.AdvanceMs(250);
  Play(0x13C0);  // a program change: two bytes
  clock_.AdvanceMs(250);
  PlayLong({'\xF0', 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, '\xF7'});
  clock_.AdvanceMs(500);
  Play(0x004580);
  ASSERT_TRUE(RecordedReach(5)) << Recorded();
  // The transport's stop finishes the take.
  ASSERT_EQ(mixer_->StopPorts(), S_OK);
  EXPECT_EQ(engine_->recordPort, -1);
  ASSERT_TRUE(SUCCEEDED(mixer_->StopPlayStreams()));

  const std::string read =
      RecordTest_Run(tarn_test::PythonCommand() + " " + tarn_test::DataDir() +
                     "/../tarn/midi4/record_check.py " + dir.file("take.mid") + " 2>&1");
  // The ticks match the take recorded through the port alone, so passing through the mixer adds no
  // shift.
  EXPECT_EQ(read,
            "type 1 division 24576 tracks 2\n"
            "0 name New Track\n"
            "1 name New Track\n"
            "1 24576 [144, 69, 100]\n"
            "1 36864 [192, 19]\n"
            "1 49152 [240, 65, 16, 66, 18, 64, 0, 127, 0, 65, 247]\n"
            "1 73728 [128, 69, 0]\n");
}

// The take path serves one record start: a play after it, the dialog still
// waiting on the port, drops what arrived and leaves the take as it was.
TEST_F(MidiRecordMixerThreads, APlayAfterATakeLeavesTheTakeAlone) {
  tarn_test::TempDir dir;
  ASSERT_EQ(MidiEngine_SetTakePath(dir.winPath("take.mid").c_str()), S_OK);
  // One complete play with a single message. An assertion that fails in here ends the lambda, not
  // the test around it.
  auto run = [&](DWORD message) {
    ASSERT_TRUE(SUCCEEDED(mixer_->StartPlayStreams()));
    ASSERT_EQ(mixer_->CuePorts(0, 1), S_OK);
    ASSERT_EQ(mixer_->StartPorts(0, 1), S_OK);
    clock_.AdvanceMs(500);
    Play(message);
    ASSERT_TRUE(RecordedReach(1));
    ASSERT_EQ(mixer_->StopPorts(), S_OK);
    ASSERT_TRUE(SUCCEEDED(mixer_->StopPlayStreams()));
  };
  run(0x644590);
  const std::string take = tarn_test::ReadFile(dir.file("take.mid"));
  ASSERT_FALSE(take.empty());
  // The path has been used up by the first take, so the second run has nowhere to save.
  EXPECT_EQ(engine_->takePath[0], 0);
  // The same note on the next channel, 0x91 instead of 0x90: if this run were saved over the
  // first, the file's bytes would differ.
  run(0x644591);
  EXPECT_EQ(tarn_test::ReadFile(dir.file("take.mid")), take);
  EXPECT_EQ(engine_->recordPort, -1);
  EXPECT_EQ(engine_->recordStream, nullptr);
}

TEST_F(MidiRecordTest, ATakePathTooLongForAFileIsRefused) {
  const std::u16string longPath(300, u'a');
  // The refusal stores nothing, and a null path is accepted as a way to clear the stored one.
  EXPECT_EQ(MidiEngine_SetTakePath(longPath.c_str()), E_INVALIDARG);
  EXPECT_EQ(MidiEngine_SetTakePath(nullptr), S_OK);
  EXPECT_EQ(engine_->takePath[0], 0);
}

// Adds nothing to the fixture, but gives the threaded test a suite name by which a test filter can
// select it.
class MidiRecordThreads : public MidiRecordTest {};

TEST_F(MidiRecordThreads, InputArrivesWhileTheGuiThreadBeginsAndSavesARecording) {
  tarn_test::TempDir dir;
  const std::u16string path = dir.winPath("take.mid");
  constexpr int kMessages = 200;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  auto input = [&](LONG port) {
    const BYTE note[3] = {0x90, 69, 100};
    // Each round sends one short and one long message, so records of both sizes go into the queue
    // from two threads at once.
    const BYTE sysex[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    // Each thread reports in and then spins until go is set, so that neither has finished sending
    // before the other begins.
    ++ready;
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < kMessages; ++i) {
      RecordTest_Send(engine_, kMidiInShort, reinterpret_cast<DWORD_PTR>(note), 3, port, i * 1000);
      RecordTest_Send(engine_, kMidiInSysex, reinterpret_cast<DWORD_PTR>(sysex), sizeof sysex, port, i * 1000);
    }
  };
  std::thread first(input, 0), second(input, kRecordTestPort);
  while (ready.load() < 2) std::this_thread::yield();
  go = true;
  KvMidiInBuffer buffer;
  ASSERT_EQ(buffer.PackStructured(kRecordTestSecond, 0, 0x644590), S_OK);
  // Begins the recording while both threads may be sending, one of them on the same port.
  ASSERT_EQ(RecordTest_Send(engine_, kMidiInStart, 0, 0, kRecordTestPort, 0), S_OK);
  // The port's own events are recorded (without handing the queue on, which empties it).
  EXPECT_EQ(engine_->RecordFromReader(kRecordTestPort, &buffer), S_OK);
  // The finish does not wait for the threads: messages may still arrive while the file is saved
  // and the stream released.
  EXPECT_EQ(RecordTest_Send(engine_, kMidiInFinish, 0, 0, kRecordTestPort, 0,
                            reinterpret_cast<DWORD_PTR>(path.c_str())),
            S_OK);
  // Both threads must be done before the queue is counted, or records still on their way would be
  // missing.
  first.join();
  second.join();
  EXPECT_EQ(engine_->recordPort, -1);
  EXPECT_FALSE(tarn_test::ReadFile(dir.file("take.mid")).empty());
  // Every message of both inputs is in the queue.
  LONG queued = 0;
  while (!Queued(queued).empty()) ++queued;
  // Two threads, 200 rounds and two messages a round make 800. Fewer would mean that simultaneous
  // writers lost records or that the recording emptied the queue.
  EXPECT_EQ(queued, 4 * kMessages);
}

}  // namespace
