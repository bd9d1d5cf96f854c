// Chopping a MIDI track: the range becomes a Standard MIDI File in the
// render folder, read back by mido.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "playback/chop.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "support/test_env.h"
#include "tests/tarn/media/test_audio_stream.h"
#include "tests/tarn/midi4/midi_track_fixture.h"
#include "tracks/media.h"
#include "tracks/track.h"

namespace {

// Builds a MIDI track by hand, chops one range of it twice and checks what lands in a temporary
// folder. The two callbacks stand in for the path dialog: the first accepts the offered path with
// S_OK, the second cancels with S_FALSE. The cancelled run goes first, while the folder is still
// empty, so a leftover file would show in its listing.
HRESULT ChopMidiTestKeepPath(HWND, LPWSTR, int) { return S_OK; }
HRESULT ChopMidiTestCancel(HWND, LPWSTR, int) { return S_FALSE; }

TEST(ChopMidi, TheRangeIsWrittenAsAStandardMidiFile) {
  constexpr LONGLONG quarter = 24576;
  tarn_test::TempDir dir;
  ProjPrefs_Reset();
  tKVPROJECT* project = Project_Create();
  ASSERT_NE(project, nullptr);
  Folders_SetChop(dir.winPath().c_str());
  tKVMEDIA* media = nullptr;
  Media_Create(u"C:\\Midi\\Groove.mid", &media);
  ASSERT_NE(media, nullptr);
  miditest::Track midi;
  midi.Attach([](miditest::Stream& s) {
    // Note 48 ends at tick 12288, before the range starts at 24576; note 60 starts at 49152,
    // inside it; note 62 starts at 122880, past even 4 * quarter.
    s.Insert(1, miditest::Short(0, 0x90, 48, 90, static_cast<DWORD>(quarter / 2)));
    s.Insert(1, miditest::Short(static_cast<DWORD>(2 * quarter), 0x90, 60, 100, static_cast<DWORD>(quarter / 2)));
    s.Insert(1, miditest::Short(static_cast<DWORD>(5 * quarter), 0x90, 62, 100, static_cast<DWORD>(quarter / 2)));
  });
  tKVTRACK track{};
  track.project = project;
  track.media = media;
  track.streamKind = KVSTREAM_MIDI;
  track.midi = midi.get();

  tKVCHOPDIALOGS dialogs{ChopMidiTestCancel, nullptr};
  Chop_SetDialogs(&dialogs);
  WCHAR path[KVCHOP_PATHCHARS] = {};
  EXPECT_EQ(Chop_SelectionToFile(nullptr, &track, quarter, 0, 3 * quarter, path, KVCHOP_PATHCHARS), S_FALSE);
  EXPECT_EQ(tarn_test::TestCommandOutput("ls '" + dir.path() + "'"), "") << "a cancelled chop leaves no file";

  dialogs.askMidiPath = ChopMidiTestKeepPath;
  // Set again after the change, so the test holds whether the pointer or a copy is kept.
  Chop_SetDialogs(&dialogs);
  ASSERT_EQ(Chop_SelectionToFile(nullptr, &track, quarter, 0, 3 * quarter, path, KVCHOP_PATHCHARS), S_OK);
  Chop_SetDialogs(nullptr);
  const std::u16string written(path);
  // Without a backslash, npos + 1 wraps to 0 and the whole path is taken.
  const std::string name(written.begin() + static_cast<std::ptrdiff_t>(written.rfind(u'\\') + 1), written.end());
  EXPECT_EQ(name.rfind("Groove - Chopped (", 0), 0u) << name;
  // A note_on of velocity 0 is a note-off in MIDI, so the script leaves it out.
  const std::string script =
      "import mido,sys\n"
      "m=mido.MidiFile(sys.argv[1])\n"
      "print(sorted(x.note for t in m.tracks for x in t if x.type=='note_on' and x.velocity>0))\n";
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("notes.py"), script));
  EXPECT_EQ(tarn_test::TestCommandOutput(tarn_test::PythonCommand() + " '" + dir.file("notes.py") + "' '" + dir.path() + "/" + name +
                            "'"),
            "[60]\n")
      << "only the note inside the range";
  Media_Destroy(media);
  Project_Destroy(project, 0);
  ProjPrefs_Reset();
}

}  // namespace
