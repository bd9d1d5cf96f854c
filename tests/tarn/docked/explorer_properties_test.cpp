// The properties report of a MIDI file, read by the program's own MIDI
// reader as the Explorer's Properties hands it to the sheet: a file made by
// mido shows its MIDI stream with the reader's texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "midi4/midifile.h"
#include "platform/window.h"
#include "support/test_env.h"
#include "tarnk/browse/fileprops.h"
#include "tarnk/media/fileio/mediaread.h"

namespace {

using S = std::u16string;

TEST(ExplorerProperties, AMidoFileShowsItsMidiStream) {
  tarn_test::TempDir dir;
  const std::string script =
      "import mido,sys\n"
      "m=mido.MidiFile(ticks_per_beat=480)\n"
      "t=mido.MidiTrack(); m.tracks.append(t)\n"
      "t.append(mido.MetaMessage('set_tempo',tempo=500000))\n"
      "t.append(mido.Message('note_on',note=60,velocity=100,time=0))\n"
      "t.append(mido.Message('note_off',note=60,velocity=0,time=1920))\n"
      "m.save(sys.argv[1])\n";
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("make.py"), script));
  std::system((tarn_test::PythonCommand() + " '" + dir.file("make.py") + "' '" + dir.file("bar.mid") + "'").c_str());
  const S path = dir.winPath("bar.mid");
  ASSERT_TRUE(MidiFile_IsMidiFile(path.c_str())) << "mido made no MIDI file";
  IKvMediaFile* reader = nullptr;
  ASSERT_EQ(MidiFile_Open(path.c_str(), &reader, FALSE, TRUE), S_OK);
  HWND edit = CreateWindowExW(0, u"EDIT", u"", WS_POPUP | ES_MULTILINE, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                              nullptr);
  KvFileProps_BuildReport(edit, path.c_str(), reader, nullptr);
  reader->Release();
  const int n = GetWindowTextLengthW(edit);
  S text(static_cast<size_t>(n) + 1, u'\0');
  GetWindowTextW(edit, text.data(), n + 1);
  DestroyWindow(edit);
  text.resize(static_cast<size_t>(n));
  // The length follows the current project's tempo (none here); the
  // reader's own texts follow it.
  EXPECT_NE(text.find(u"Streams\r\n    MIDI:          "), S::npos) << std::string(text.begin(), text.end());
  EXPECT_NE(text.find(u", Type 1, 1 Tracks"), S::npos) << std::string(text.begin(), text.end());
  EXPECT_NE(text.find(u"    Name:          bar.mid\r\n"), S::npos);
}

}  // namespace
