// A MIDI take recorded through the whole program side on a virtual device
// set and the manual clock: the engine started as the program starts it,
// the virtual input in use, the record dialog's choice answered by the
// services, the transport's record start and stop; mido reads the take.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <string>

#include "host/services.h"
#include "midi4/midiengine.h"
#include "midi4/midistream.h"
#include "platform/files/pathmap.h"
#include "platform/sound/midi_devices.h"
#include "platform/sound/virtual_sound.h"
#include "platform/threads/clock.h"
#include "platform/threads/thread.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "playback/enginehost.h"
#include "playback/playctl.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "support/step_clock.h"
#include "support/test_env.h"
#include "tarnk/devices/driverlist.h"
#include "tarnk/devices/midiinput.h"
#include "tarnk/engine/engine.h"
#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/midiportenum.h"

namespace {

// Records a MIDI take through the program's own engine and checks the saved file against what was
// played. The fixture installs a virtual sound backend whose MIDI output loops into its one input,
// runs everything on a manual clock, and replaces three host services so that recording may start
// on port 0. Messages are played with the clock moved on between them; the test waits until the
// recorded block holds them, stops, and lets Python and timidity read the file. The clock,
// devices, services and current project must be in place before Engine_Startup, and they are taken
// away only after Engine_Shutdown.
constexpr LONG kTakePort = 0;
// One second counted in units of 100 ns. The record start is given twice this, while the last
// message is played at 1.5 seconds.
constexpr int64_t kTakeSecond = 10000000;

LONG Take_Port(tKVPROJECT*, LONG port) { return port == kTakePort ? 0 : 1; }
BOOL Take_Yes() { return TRUE; }

// Collects what the command prints; if the pipe cannot be opened the result is an empty string.
// The exit status is dropped, so a failing command shows up only through its text, which is why
// the Python calls add 2>&1.
std::string Take_Run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

class MidiTakeTransportThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    Plat_SetClock(&clock_);
    ProjPrefs_Reset();
    PlatVirtualSoundConfig config;
    PlatVirtualWave speakers;
    speakers.name = u"Speakers";
    config.waveOut.push_back(speakers);
    PlatVirtualMidi out;
    out.name = u"Loop Out";
    // An index into config.midiIn: what is sent to Loop Out arrives at Loop In, the single entry
    // there.
    out.loopTo = 0;
    config.midiOut.push_back(out);
    PlatVirtualMidi in;
    in.name = u"Loop In";
    config.midiIn.push_back(in);
    sound_ = Plat_InstallVirtualSound(config);
    KvDevices_SetDriverFolderForTests(Plat_LinuxToWinPath(empty_.path()).c_str());
    frame_ = CreateWindowExW(0, u"Static", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // The whole table is copied and three entries are replaced, so the other services keep
    // working; TearDown puts saved_ back.
    saved_ = Host_Services();
    tKVHOSTSERVICES services = saved_;
    services.recordIsOpen = Take_Yes;
    services.recordIsArmed = Take_Yes;
    services.recordCheckMidiPort = Take_Port;
    Host_SetServices(&services);
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
    Project_SetCurrent(project_);  // 120 BPM: a second is two quarters
    ProjPrefs_SetDword(kPrefMixerDriverModel, KVDRV_CLASSICWAVE);
    ASSERT_EQ(Engine_Startup(0x30000000u, 0x10000u | 3u | 0x1300u, frame_), S_OK);
  }
  // Runs also when an ASSERT ended SetUp or the test early, hence the null checks. The MIDI output
  // is closed and the input released while the engine is still up, and the project stops being
  // current before it is destroyed.
  void TearDown() override {
    if (out_) midiOutClose(out_);
    input_ = nullptr;
    Engine_Shutdown();
    Project_SetCurrent(nullptr);
    if (project_) Project_Destroy(project_, 0);
    Host_SetServices(&saved_);
    DestroyWindow(frame_);
    KvDevices_SetDriverFolderForTests(nullptr);
    Plat_SetSoundBackend(nullptr);
    Plat_SetClock(nullptr);
    ProjPrefs_Reset();
  }
  // The program's mixer's input over the loopback, switched on.
  void UseInput() {
    PlatComPtr<IEnumMIDIMixerOut> walk;
    ASSERT_EQ(EngineHost_Get()->Mixer()->EnumMixerMIDIOut(walk.put()), S_OK);
    ASSERT_EQ(walk->Next(1, input_.put(), nullptr), S_OK);
    WCHAR name[32] = {};
    input_->GetName(name, 32);
    ASSERT_EQ(std::u16string(name), u"Loop In");
    // The port Take_Port answers 0 for, and the one the engine must report as recordPort once
    // recording runs.
    input_->SetPortNumber(kTakePort);
    ASSERT_EQ(input_->SetActive(TRUE), S_OK);
    PlatComPtr<IKvMIDIInput> device;
    ASSERT_EQ(input_->QueryDeviceInterface(IID_IKvMIDIInput, device.putVoid()), S_OK);
    // An unchecked cast that holds only while the loopback input is a CKvMMEMIDIIn. device_ is a
    // borrowed pointer: the local reference ends with this function, so use it only while the
    // input is open.
    device_ = static_cast<kvdevices::CKvMMEMIDIIn*>(device.get());
    ASSERT_EQ(midiOutOpen(&out_, 0, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  }
  // A short message carries its status in the low byte: 0x644590 is status 0x90, note 0x45 = 69,
  // velocity 0x64 = 100. The input is drained before returning, so the message belongs to the
  // clock time at which it was played.
  void Play(DWORD message) {
    ASSERT_EQ(midiOutShortMsg(out_, message), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    Plat_MidiInDrain(device_->Handle());
  }
  void PlayLong(std::vector<char> data) {
    MIDIHDR h{};
    h.lpData = data.data();
    h.dwBufferLength = h.dwBytesRecorded = static_cast<DWORD>(data.size());
    ASSERT_EQ(midiOutPrepareHeader(out_, &h, sizeof h), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    ASSERT_EQ(midiOutLongMsg(out_, &h, sizeof h), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    midiOutUnprepareHeader(out_, &h, sizeof h);
    Plat_MidiInDrain(device_->Handle());
  }
  // Counts the events of the recorded block under the engine's input lock, or gives -1 while there
  // is no stream, block or event list. The -1 is below every count waited for, so RecordedReach
  // just goes on stepping.
  LONG Recorded() {
    CKvMidiEngine* engine = MidiEngine_Get();
    PlatCriticalSectionLock hold(&engine->inputLock);
    CKvMidiStream* stream = CKvMidiStream::From(engine->recordStream.get());
    tKVMIDIBLOCK* block = nullptr;
    if (!stream || stream->GetBlock(1, &block) != S_OK || !block || !block->events) return -1;
    return block->events->count;
  }
  bool RecordedReach(LONG n) {
    return tarn_test::StepClockUntil(clock_, 50, 10, [&] { return Recorded() >= n; });
  }

  PlatManualClock clock_{0};
  std::shared_ptr<PlatVirtualSound> sound_;
  tarn_test::TempDir empty_, dir_;
  HWND frame_ = nullptr;
  tKVHOSTSERVICES saved_{};
  tKVPROJECT* project_ = nullptr;
  PlatComPtr<IKVMixerMIDIOut> input_;
  kvdevices::CKvMMEMIDIIn* device_ = nullptr;
  HMIDIOUT out_ = nullptr;
};

TEST_F(MidiTakeTransportThreads, RecordStartAndStopSaveTheTakeAtItsTicks) {
  UseInput();
  const std::u16string path = dir_.winPath("take.mid");
  ASSERT_EQ(PlayCtl_StartRecord(project_, path.c_str(), 0, 2 * kTakeSecond, -1, -1, -1, 1, 0, 0, TRUE, 0), S_OK);
  ASSERT_TRUE(PlayCtl_IsRecording());
  ASSERT_EQ(MidiEngine_Get()->recordPort, kTakePort);
  // At 500 ms and 24,576 ticks a quarter, the messages at 500, 750, 1000 and 1500 ms must land on
  // ticks 24,576, 36,864, 49,152 and 73,728.
  clock_.AdvanceMs(500);
  Play(0x644590);  // A4 a quarter into the take
  clock_.AdvanceMs(250);
  Play(0x13C0);  // a program change: two bytes
  clock_.AdvanceMs(250);
  // The first and last bytes are character literals because 0xF0 and 0xF7 would not fit a signed
  // char without narrowing, which a braced list forbids.
  PlayLong({'\xF0', 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, '\xF7'});
  clock_.AdvanceMs(500);
  Play(0x004580);
  // The take's block starts with its name event: four played events make five.
  ASSERT_TRUE(RecordedReach(5)) << Recorded();
  ASSERT_EQ(PlayCtl_StopRecord(project_, FALSE, 0, FALSE), S_OK);
  EXPECT_FALSE(PlayCtl_IsRecording());
  EXPECT_EQ(MidiEngine_Get()->recordPort, -1);

  const std::string read =
      Take_Run(tarn_test::PythonCommand() + " " + tarn_test::DataDir() + "/../tarn/midi4/record_check.py " +
               dir_.file("take.mid") + " 2>&1");
  EXPECT_EQ(read,
            "type 1 division 24576 tracks 2\n"
            "0 name New Track\n"
            "1 name New Track\n"
            "1 24576 [144, 69, 100]\n"
            "1 36864 [192, 19]\n"
            "1 49152 [240, 65, 16, 66, 18, 64, 0, 127, 0, 65, 247]\n"
            "1 73728 [128, 69, 0]\n");

  // timidity plays the take with the GM SoundFont: the held A4 sounds at
  // 440 Hz (heard before the system-exclusive reset one second in).
  const std::string wav = dir_.file("take.wav");
  Take_Run("timidity --preserve-silence -x 'soundfont /usr/share/sounds/sf2/FluidR3_GM.sf2' -Ow -s 44100 -o " + wav +
           " " + dir_.file("take.mid") + " >/dev/null 2>&1");
  // The window from 0.6 to 0.95 seconds lies between the note's start at 0.5 and the
  // system-exclusive message at 1.0.
  const std::string peak = Take_Run(tarn_test::PythonCommand() + " " + tarn_test::DataDir() +
                                    "/../tarn/midi4/record_pitch.py " + wav + " 0.6 0.95 2>&1");
  // Text that does not begin with a number gives 0, so an error from timidity or the script fails
  // the next line and is printed there.
  const double hz = std::atof(peak.c_str());
  ASSERT_GT(hz, 0.0) << peak;
  // The difference in cents, 1200 to the octave: 10 cents allow about 437.5 to 442.5 Hz.
  EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), 0.0, 10.0) << hz << " Hz";
}

}  // namespace
