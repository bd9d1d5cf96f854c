// The properties report of a MIDI file, read by the program's own MIDI
// reader as the Explorer's Properties hands it to the sheet: a file made by
// mido shows its MIDI stream with the reader's texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <cstring>

#include "midi4/midifile.h"
#include "project/render.h"
#include "platform/window.h"
#include "support/test_env.h"
#include "tarnk/browse/fileprops.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tarnk/media/loopchunk.h"
#include "tarnk/media/meta/projectlink.h"
#include "tests/tarn/tracks/media_fixture.h"

namespace {

using S = std::u16string;

// A one-track file is written by a Python script, opened as a reader and passed to the report
// builder, which fills an edit control. The control's text is then searched for fragments rather
// than compared whole, so rows this test does not name may change freely.
TEST(ExplorerProperties, AMidoFileShowsItsMidiStream) {
  tarn_test::TempDir dir;
  // The note lasts 1920 ticks at 480 per beat, so four beats, or two seconds at 500000
  // microseconds per beat. mido writes format 1 by default, which with the single track gives the
  // "Type 1, 1 Tracks" looked for below.
  const std::string script =
      "import mido,sys\n"
      "m=mido.MidiFile(ticks_per_beat=480)\n"
      "t=mido.MidiTrack(); m.tracks.append(t)\n"
      "t.append(mido.MetaMessage('set_tempo',tempo=500000))\n"
      "t.append(mido.Message('note_on',note=60,velocity=100,time=0))\n"
      "t.append(mido.Message('note_off',note=60,velocity=0,time=1920))\n"
      "m.save(sys.argv[1])\n";
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("make.py"), script));
  // The exit status is not looked at: a missing Python or mido shows up in the next assertion,
  // when there is no MIDI file to recognize.
  std::system((tarn_test::PythonCommand() + " '" + dir.file("make.py") + "' '" + dir.file("bar.mid") + "'").c_str());
  const S path = dir.winPath("bar.mid");
  ASSERT_TRUE(MidiFile_IsMidiFile(path.c_str())) << "mido made no MIDI file";
  IKvMediaFile* reader = nullptr;
  ASSERT_EQ(MidiFile_Open(path.c_str(), &reader, FALSE, TRUE), S_OK);
  // The control is never shown; it only collects the report. ES_MULTILINE lets it hold the line
  // breaks that the searches below rely on.
  HWND edit = CreateWindowExW(0, u"EDIT", u"", WS_POPUP | ES_MULTILINE, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                              nullptr);
  KvFileProps_BuildReport(edit, path.c_str(), reader, nullptr);
  // The reader is needed only while the report is built; the text now lives in the control.
  reader->Release();
  const int n = GetWindowTextLengthW(edit);
  // One unit more than the length, because GetWindowTextW also writes a terminator; the resize
  // below drops it again so that searches see only the text.
  S text(static_cast<size_t>(n) + 1, u'\0');
  GetWindowTextW(edit, text.data(), n + 1);
  DestroyWindow(edit);
  text.resize(static_cast<size_t>(n));
  // The length follows the current project's tempo (none here); the
  // reader's own texts follow it.
  EXPECT_NE(text.find(u"Streams\r\n    MIDI:          "), S::npos) << std::string(text.begin(), text.end());
  // The search starts at the comma so that the length printed before it stays unchecked.
  EXPECT_NE(text.find(u", Type 1, 1 Tracks"), S::npos) << std::string(text.begin(), text.end());
  EXPECT_NE(text.find(u"    Name:          bar.mid\r\n"), S::npos);
}

}  // namespace

namespace {

// A rendered loop as the program writes one: loop information and a link to
// its project. The report reads both back through the format plug-in; rows
// whose values depend on the machine (folder, times, the plug-in's place)
// are compared by their labels alone.
class ExplorerPropertiesReport : public tarn_test::MediaReaderTest {};

TEST_F(ExplorerPropertiesReport, ALinkedLoopReadsBackSectionBySection) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  // Four seconds of 8000 two-byte samples make 64000 bytes, or 62.5 KB before headers and the
  // chunks added below. That is why the expected size stops at "62.".
  const S path = Sox("take.wav", "-r 8000 -c 1 -b 16", "synth 4 sine 440");
  // Zeroed first, since only offsets 0, 4 and 12 are filled; the bytes between and after them must
  // not be random.
  BYTE record[KVLOOPCHUNK_BYTES] = {};
  // MIDI note 69 is A4, the root note the report must name.
  const DWORD flags = 0x2, root = 69;
  // Eight beats over the four-second take give 8 * 60 / 4 = 120 BPM, the tempo expected in the
  // Audio row.
  const LONG beats = 8;
  std::memcpy(record, &flags, 4);
  std::memcpy(record + 4, &root, 4);
  std::memcpy(record + 12, &beats, 4);
  ASSERT_EQ(KvLoopChunk_Write(path.c_str(), record), S_OK);
  _tagKVFIO_linkprojinfo link{};
  ASSERT_EQ(ProjectLink_SetString(u"C:\\Songs\\demo.trn", &link.projectPath.data, &link.projectPath.size), S_OK);
  ASSERT_EQ(ProjectLink_SetString(u"/openproj \"%s\"", &link.commandLine.data, &link.commandLine.size), S_OK);
  ASSERT_EQ(ProjectLink_SetString(u"Halvern TARN", &link.createdBy.data, &link.createdBy.size), S_OK);
  ASSERT_EQ(ProjectLink_SetString(u"CD quality", &link.templateName.data, &link.templateName.size), S_OK);
  // One flag for each of the four strings set above; a string added here needs its flag too.
  link.flags = KVLINK_PROJECTPATH | KVLINK_COMMANDLINE | KVLINK_CREATEDBY | KVLINK_TEMPLATENAME;
  ASSERT_EQ(Render_WriteProjectLink(path.c_str(), &link), S_OK);
  ProjectLinkInfo_Free(&link);
  HWND edit = CreateWindowExW(0, u"EDIT", u"", WS_POPUP | ES_MULTILINE, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                              nullptr);
  // No reader this time: the file-I/O manager is passed instead, so the report has to find a
  // reader for the path itself.
  KvFileProps_BuildReport(edit, path.c_str(), nullptr, Media_GetFileIOManager());
  const int n = GetWindowTextLengthW(edit);
  S text(static_cast<size_t>(n) + 1, u'\0');
  GetWindowTextW(edit, text.data(), n + 1);
  DestroyWindow(edit);
  text.resize(static_cast<size_t>(n));
  std::vector<S> lines;
  // Splits at CRLF and keeps blank lines: "a\r\n\r\nb" gives "a", "" and "b". A break at the very
  // end adds no extra line, because the next start then equals the size.
  for (size_t at = 0, br; at < text.size(); at = br + 2) {
    br = text.find(u"\r\n", at);
    // A last line without a break runs to the end of the text; the step of two then passes the
    // size and ends the loop.
    if (br == S::npos) br = text.size();
    S line = text.substr(at, br - at);
    // Machine-dependent values: the label is kept.
    for (const char16_t* label : {u"    Folder:", u"    Created:", u"    Modified:", u"    Accessed:", u"    Type:"})
      if (line.rfind(label, 0) == 0) line = label;
    // Cuts whatever follows the root note. The comma is sought from "Root note" on, since "Loop, 8
    // beats" has an earlier one; if either search fails, npos keeps the whole line.
    if (line.rfind(u"    Audio:", 0) == 0) line = line.substr(0, line.find(u", ", line.find(u"Root note")));
    lines.push_back(line);
  }
  const std::vector<S> golden = {
      u"General",
      u"    Name:          take.wav",
      u"    Folder:",
      u"    Type:",
      u"    Size:          62.",
      u"    Created:",
      u"    Modified:",
      u"    Accessed:",
      u"    Attributes:    Normal",
      u"",
      u"Streams",
      u"    Audio:         Loop, 8 beats at 120.0 BPM, Root note: A4",
      u"",
      u"TARN information",
      u"    TARN chunk:    yes",
      u"    Stretch chunk: no",
      u"    Stretch list:  no",
      u"    Stretch info2: no",
      u"    Beat markers:  no",
      u"    Detected beats:no",
      u"",
      u"Cratelog",
      u"    Media tags:    no",
      u"",
      u"Project link",
      u"    Open project:  by reference",
      u"    Project path:  C:\\Songs\\demo.trn",
      u"    Created by:    Halvern TARN",
      u"    Template name: CD quality",
      u"",
  };
  // Must stop the test when lines are missing, as the loop indexes both lists. Extra lines after
  // the expected ones are allowed.
  ASSERT_GE(lines.size(), golden.size()) << std::string(text.begin(), text.end());
  for (size_t i = 0; i < golden.size(); ++i) {
    // Only the start of the size is compared, so its decimals may shift with the size of the
    // written chunks.
    if (golden[i].rfind(u"    Size:", 0) == 0) {
      EXPECT_EQ(lines[i].rfind(golden[i], 0), 0u) << i << ": " << std::string(lines[i].begin(), lines[i].end());
      continue;
    }
    EXPECT_EQ(lines[i], golden[i]) << i << ": " << std::string(lines[i].begin(), lines[i].end());
  }
}

TEST_F(ExplorerPropertiesReport, AWaveWithMediaTagsCountsThem) {
  // Builds the string from a list of four chars, so zero bytes are kept: 16 becomes 10 00 00 00.
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  // A silent 8 kHz mono wave whose tags chunk says version 1, two records.
  const std::string fmt("\x01\x00\x01\x00\x40\x1F\x00\x00\x80\x3E\x00\x00\x02\x00\x10\x00", 16);
  // Starts at "WAVE" because a RIFF size leaves out the eight bytes before the form type; here it
  // comes to 72. The tags chunk is just three 32-bit fields, with the version first and the count
  // last. No records follow, so the reported count can only come from that field.
  const std::string body = "WAVEfmt " + le32(16) + fmt + "data" + le32(16) + std::string(16, '\0') + "kvtg" +
                           le32(12) + le32(1) + le32(0) + le32(2);
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("tagged.wav"), "RIFF" + le32(static_cast<uint32_t>(body.size())) + body));
  HWND edit = CreateWindowExW(0, u"EDIT", u"", WS_POPUP | ES_MULTILINE, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                              nullptr);
  KvFileProps_BuildReport(edit, dir_.winPath("tagged.wav").c_str(), nullptr, Media_GetFileIOManager());
  const int n = GetWindowTextLengthW(edit);
  S text(static_cast<size_t>(n) + 1, u'\0');
  GetWindowTextW(edit, text.data(), n + 1);
  DestroyWindow(edit);
  text.resize(static_cast<size_t>(n));
  // One search across the rows also fixes their order: the count comes before the version, the
  // reverse of their order in the chunk.
  EXPECT_NE(text.find(u"Cratelog\r\n    Media tags:    yes\r\n    Count:         2\r\n    Version:       1\r\n"),
            S::npos)
      << std::string(text.begin(), text.end());
}

}  // namespace
