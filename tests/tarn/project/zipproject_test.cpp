// Media copy into one folder, zipped projects judged by unzip and Python's
// zipfile, and hostile archives that must not write outside their folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/files/folder.h"
#include "platform/unicode.h"
#include "project/mediacopy.h"
#include "project/recent.h"
#include "project/zipproject.h"
#include "shell/openlist.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tests/tarn/project/projsave_fixture.h"

namespace zipprojecttest {
namespace fs = std::filesystem;

// Copies, zips and reopens small projects in a temporary folder and judges the results from
// outside: by the bytes on disk, by unzip and by Python's zipfile. Media come from this function,
// which builds a 16-bit mono WAV whose samples all hold one value, so a renamed copy can still be
// traced to its source. Folder snapshots map relative names to bytes, which lets two folders be
// compared whole. The fixture prepares the folders before a test and puts shared settings back
// after it. The last test feeds the extractor archives whose names or sizes lie.
std::string ZipTest_Wav(int frames, int value) {
  std::string data;
  for (int i = 0; i < frames; ++i) {
    data += static_cast<char>(value & 0xFF);
    data += static_cast<char>((value >> 8) & 0xFF);
  }
  // RIFF numbers are stored low byte first, so the bytes are split by hand and do not depend on
  // the host's order.
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  std::string fmt = le32(16) + std::string{1, 0, 1, 0} + le32(44100) + le32(88200) + std::string{2, 0, 16, 0};
  // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk, 8 for the
  // data header, then the samples. With 64 frames that is 36 + 128 = 164.
  return "RIFF" + le32(static_cast<uint32_t>(4 + 8 + 16 + 8 + data.size())) + "WAVEfmt " + fmt + "data" +
         le32(static_cast<uint32_t>(data.size())) + data;
}

// Keys are relative to the folder, so equal contents in different folders give equal maps. Folders
// themselves are not recorded, so an empty one goes unnoticed.
std::map<std::string, std::string> ZipTest_Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = tarn_test::ReadFile(e.path().string());
  return files;
}

// Zero means the command succeeded. A tool that is not installed also gives a nonzero result, so
// these tests need unzip and python3. Output is thrown away, and callers put paths in single
// quotes.
int ZipTest_Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

class ZipProjectTest : public projsavetest::ProjSaveTest {
 protected:
  void SetUp() override {
    ProjSaveTest::SetUp();
    fs::create_directories(dir.file("tmp"));
    fs::create_directories(dir.file("a"));
    fs::create_directories(dir.file("b"));
    fs::create_directories(dir.file("out"));
    // Zipped projects are unpacked below this folder when they are opened.
    App_SetTempFolder(dir.winPath("tmp").c_str());
    KvErrorHandler_DetailsInit();
  }
  void TearDown() override {
    // These settings are not part of the project, so they are put back here or the next test would
    // start with them.
    KvErrorHandler_DetailsInit();
    Project_SetExtractionFolder(u"");
    Project_SetEmbeddedMedia(FALSE);
    Project_SetCopyMediaChoice(FALSE);
    ProjSaveTest::TearDown();
  }
  // The file is written before the pool opens it, and its bytes are WAV data whatever the
  // extension in rel. Slashes are turned into backslashes so that the pool gets a Windows path.
  // The pointer may be null, which callers that use it check.
  tKVMEDIA* AddMedia(const std::string& rel, int value) {
    tarn_test::WriteFile(dir.file(rel), ZipTest_Wav(64, value));
    std::u16string win = dir.winPath(rel);
    for (char16_t& c : win)
      if (c == u'/') c = u'\\';
    tKVMEDIA* media = nullptr;
    MediaPool_OpenMedia(&project->mediaMap, win.c_str(), &media, 1);
    return media;
  }
};

// Two sources share the name x.wav but hold different samples, so the bytes show which of them was
// renamed.
TEST_F(ZipProjectTest, CopyNumbersSameNamesAndCarriesCompanions) {
  tKVMEDIA* first = AddMedia("a/x.wav", 1);
  tKVMEDIA* second = AddMedia("b/x.wav", 2);
  tKVMEDIA* aif = AddMedia("a/y.aif", 3);
  ASSERT_TRUE(first && second && aif);
  // Peak names: a ".wav" loses its extension, other media keep theirs.
  tarn_test::WriteFile(dir.file("a/x.kvk"), "peaks-a");
  tarn_test::WriteFile(dir.file("a/y.aif.kvk"), "peaks-y");
  ASSERT_EQ(Project_CopyMediaToFolder(project, dir.winPath("out").c_str()), S_OK);
  EXPECT_EQ(ProjJobs_LastResultKind(), 0);
  const auto files = ZipTest_Snapshot(dir.file("out"));
  ASSERT_EQ(files.count("x.wav"), 1u);
  ASSERT_EQ(files.count("x - 1.wav"), 1u);
  EXPECT_EQ(files.at("y.aif.kvk"), "peaks-y");
  // Which source took the plain name depends on the pool's order; the other
  // was renamed with a note, and the peak file followed its own media.
  const bool aFirst = files.at("x.wav") == ZipTest_Wav(64, 1);
  EXPECT_EQ(files.at(aFirst ? "x.kvk" : "x - 1.kvk"), "peaks-a");
  EXPECT_EQ(files.at(aFirst ? "x - 1.wav" : "x.wav"), ZipTest_Wav(64, 2));
  // No temporary name may be left behind once the copy has finished.
  for (const auto& [name, bytes] : files) EXPECT_EQ(name.find(".copying"), std::string::npos) << name;
  // The pool points at the copies.
  EXPECT_TRUE(std::u16string(first->path).find(u"out") != std::u16string::npos);
  EXPECT_TRUE(std::u16string(second->path).find(u"out") != std::u16string::npos);
  EXPECT_NE(std::u16string(first->path), std::u16string(second->path));
  // A second copy into the same folder has nothing to do.
  EXPECT_EQ(Project_CopyMediaToFolder(project, dir.winPath("out").c_str()), S_OK);
  EXPECT_EQ(ZipTest_Snapshot(dir.file("out")).size(), files.size());
}

TEST_F(ZipProjectTest, SoftSynthFilesTravelWithTheMedia) {
  ASSERT_NE(AddMedia("a/x.wav", 1), nullptr);
  fs::create_directories(dir.file("synths"));
  tarn_test::WriteFile(dir.file("synths/piano.dls"), "piano");
  tarn_test::WriteFile(dir.file("synths/idle.dls"), "idle");
  tarn_test::WriteFile(dir.file("out/piano.dls"), "someone else's");
  std::vector<BYTE> builtIn = projfiletest::DlsRecord(dir.winPath("synths/idle.dls").c_str(), 1);
  const GUID collection = {0xF17E8673, 0xC3B4, 0x11D1, {0x87, 0x0B, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
  std::memcpy(builtIn.data() + 536, &collection, sizeof collection);
  projfiletest::Dls().refs = {projfiletest::DlsRecord(dir.winPath("synths/piano.dls").c_str(), 1),
                              projfiletest::DlsRecord(dir.winPath("synths/idle.dls").c_str(), 0), builtIn};
  // "No" to replacing the existing piano.dls: the copy takes a numbered name.
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDNO);
  ASSERT_EQ(Project_CopyMediaToFolder(project, dir.winPath("out").c_str()), S_OK);
  EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::MessageBox), 1);
  const auto files = ZipTest_Snapshot(dir.file("out"));
  ASSERT_EQ(files.count("piano - 1.dls"), 1u);
  EXPECT_EQ(files.at("piano.dls"), "someone else's");
  EXPECT_EQ(files.at("piano - 1.dls"), "piano");
  EXPECT_EQ(files.count("idle.dls"), 0u) << "unused and built-in references stay";
  // The reference now points at the copy.
  ASSERT_EQ(projfiletest::Dls().loaded.size(), 1u);
  WCHAR loaded[260] = {};
  // Copies 259 characters of two bytes each, so the last of the 260 stays zero and ends the
  // string.
  std::memcpy(loaded, projfiletest::Dls().loaded[0].data() + KVPROJFILE_DLSPATHOFFSET, 259 * 2);
  EXPECT_EQ(std::u16string(loaded), dir.winPath("out") + u"\\piano - 1.dls");
}

TEST_F(ZipProjectTest, NothingToCopyAndTargetNames) {
  tKVCOPYMEDIAJOB job{};
  job.project = project;
  EXPECT_EQ(CopyMedia_Job(&job.job, 0), KVCOPY_S_NOMEDIA);
  // The number goes before the last dot, so a.b.wav with 1 becomes a.b - 1.wav; without a dot it
  // goes at the end, and 0 adds nothing.
  struct Case {
    LPCWSTR name;
    int number;
    LPCWSTR expected;
  } cases[] = {{u"x.wav", 0, u"F\\x.wav"}, {u"x.wav", 2, u"F\\x - 2.wav"}, {u"noext", 1, u"F\\noext - 1"},
               {u"a.b.wav", 1, u"F\\a.b - 1.wav"}};
  for (const Case& c : cases) {
    WCHAR out[64];
    ASSERT_EQ(CopyMedia_MakeTargetName(u"F\\", c.name, out, c.number, 64), S_OK);
    EXPECT_EQ(std::u16string(out), std::u16string(c.expected));
  }
  WCHAR tiny[6];
  // The full name takes 15 characters and a terminator, so a buffer of 6 must give an error and
  // not a shortened path.
  EXPECT_EQ(CopyMedia_MakeTargetName(u"F\\", u"long-name.wav", tiny, 0, 6), E_INVALIDARG);
  // Folders compare as the file system does: case matters, separators not.
  EXPECT_TRUE(CopyMedia_SameFolder(dir.winPath("a").c_str(), (dir.winPath("a") + u"\\").c_str()));
  EXPECT_FALSE(CopyMedia_SameFolder(dir.winPath("a").c_str(), dir.winPath("b").c_str()));
}

TEST_F(ZipProjectTest, ZippedProjectPassesOutsideToolsAndOpensTwice) {
  AddMedia("a/loop.wav", 7);
  tarn_test::WriteFile(dir.file("a/loop.kvk"), "peak");
  tarn_test::WriteFile(dir.file("a/loop.wav.kvl"), "side");
  Project_SetCurrent(project);
  const std::u16string zip = dir.winPath("out/song.trn-zip");
  // Static because the hook is a lambda without captures and could not reach an ordinary local. It
  // is cleared below since it outlives a single run of the test.
  static std::vector<std::u16string> recent;
  recent.clear();
  Project_SetRecentListHook([](LPCWSTR path) { recent.emplace_back(path); });
  ASSERT_EQ(Project_SaveZipped(project, zip.c_str(), -1, TRUE, 0), S_OK);
  // The zip, not the project file inside it, joins the recent list.
  EXPECT_EQ(recent, std::vector<std::u16string>{zip});
  const std::string zipFile = dir.file("out/song.trn-zip");
  ASSERT_TRUE(fs::exists(zipFile));
  // The name with an underscore added must be gone after a successful save.
  EXPECT_FALSE(fs::exists(zipFile + "_"));
  EXPECT_EQ(project->zipped, 1u);
  EXPECT_EQ(ZipTest_Run("unzip -t '" + zipFile + "'"), 0);
  const std::string list = dir.file("names.txt");
  // testzip reads each entry and returns None when all checksums match. The sorted names go to a
  // file because the command's own output is discarded.
  ASSERT_EQ(ZipTest_Run("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                        "assert z.testzip() is None; open(sys.argv[2],'w').write('\\n'.join(sorted(z.namelist())))\" '" +
                        zipFile + "' '" + list + "'"),
            0);
  // The names carry no folder part, and the peak and side files travel with their media.
  EXPECT_EQ(tarn_test::ReadFile(list), "loop.kvk\nloop.wav\nloop.wav.kvl\nsong.trn");

  // Opening it twice extracts into folders numbered 1 and 2, each with the
  // same tracks and media bytes. Replacing the first project removes its
  // folder, so its files are kept before the second open.
  Project_SetCurrent(nullptr);
  std::map<std::string, std::string> snapshots[2];
  for (int n = 0; n < 2; ++n) {
    ASSERT_EQ(File_OpenPath(zip.c_str(), 0, 0), S_OK);
    tKVPROJECT* opened = Project_GetCurrent();
    ASSERT_NE(opened, nullptr);
    ASSERT_NE(opened, project);
    EXPECT_EQ(std::u16string(opened->zipPath), zip);
    EXPECT_EQ(opened->zipped, 1u);
    EXPECT_EQ(MediaPool_GetCount(&opened->mediaMap), 1);
    const std::string folder = dir.file("tmp/song.trn-zip " + std::to_string(n + 1));
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    snapshots[n] = ZipTest_Snapshot(folder);
    EXPECT_EQ(std::u16string(opened->tempFolder), dir.winPath("tmp") + u"\\song.trn-zip " + char16_t(u'1' + n) + u"\\");
    // Clears the change mark, so the project does not count as unsaved when it is replaced or
    // destroyed.
    Project_SetChangedSinceSave(opened, 0);
  }
  EXPECT_EQ(snapshots[0], snapshots[1]);
  // Each open listed the zip again; the extracted file never.
  Project_SetRecentListHook(nullptr);
  // One entry comes from the save and two from the opens.
  EXPECT_EQ(recent, std::vector<std::u16string>(3, zip));
  EXPECT_EQ(snapshots[0].at("loop.wav"), ZipTest_Wav(64, 7));
  EXPECT_EQ(snapshots[0].at("loop.kvk"), "peak");
  // Project_SetCurrent hands back the project it replaces, and that one is destroyed here.
  Project_Destroy(Project_SetCurrent(nullptr), 0);
}

// Archives built by Python's zipfile: none may write outside the folder.
TEST_F(ZipProjectTest, HostileArchivesAreRefused) {
  // Zip stores an entry's unpacked size twice, at offset 22 of the local header and 24 of the
  // central one. For liar.zip the script changes both to 16, while the data still unpacks to 4096
  // bytes.
  const char* script = R"PY(
import sys, zipfile, struct
out = sys.argv[1]
def one(name, entries):
    with zipfile.ZipFile(out + '/' + name, 'w', zipfile.ZIP_DEFLATED) as z:
        for n, data in entries:
            zi = zipfile.ZipInfo(n)
            zi.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(zi, data)
one('dotdot.zip', [('ok.txt', b'a'), ('../evil.txt', b'x')])
one('deep.zip', [('sub/../../evil.txt', b'x')])
one('absolute.zip', [('/tmp/evil-abs.txt', b'x')])
one('drive.zip', [('C:/evil.txt', b'x')])
one('unc.zip', [('\\\\server\\share\\evil.txt', b'x')])
one('backslash.zip', [('..\\evil.txt', b'x')])
one('bomb.zip', [('bomb.bin', b'\0' * (1 << 20))])
# An entry whose bytes are larger than its declared size.
data = b'y' * 4096
with zipfile.ZipFile(out + '/liar.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('liar.bin', data)
raw = bytearray(open(out + '/liar.zip', 'rb').read())
for sig in (b'PK\x03\x04', b'PK\x01\x02'):
    at = raw.find(sig)
    off = 22 if sig == b'PK\x03\x04' else 24
    struct.pack_into('<I', raw, at + off, 16)
open(out + '/liar.zip', 'wb').write(bytes(raw))
)PY";
  tarn_test::WriteFile(dir.file("make.py"), script);
  fs::create_directories(dir.file("z"));
  ASSERT_EQ(ZipTest_Run("python3 '" + dir.file("make.py") + "' '" + dir.file("z") + "'"), 0);
  const struct {
    const char* name;
    bool refused;
  } cases[] = {{"dotdot.zip", true}, {"deep.zip", true},     {"absolute.zip", true}, {"drive.zip", true},
               {"unc.zip", true},    {"backslash.zip", true}, {"liar.zip", true},     {"bomb.zip", false}};
  for (const auto& c : cases) {
    // Each archive gets its own folder directly under the test's root, so a name that climbs one
    // level would land in that root, where the checks below look.
    const std::string folder = dir.file(std::string("x-") + c.name);
    fs::create_directories(folder);
    const HRESULT hr = ZipProject_StartExtract(dir.winPath(std::string("z/") + c.name).c_str(),
                                               (dir.winPath(std::string("x-") + c.name) + u"\\").c_str());
    // A refusal may show in the returned code or in the result of the job, so either one counts.
    const bool failed = FAILED(hr) || ProjJobs_LastResultKind() != 0;
    EXPECT_EQ(failed, c.refused) << c.name;
    EXPECT_FALSE(fs::exists(dir.file("evil.txt"))) << c.name;
    EXPECT_FALSE(fs::exists(dir.file("z/evil.txt"))) << c.name;
    EXPECT_FALSE(fs::exists("/tmp/evil-abs.txt")) << c.name;
  }
  // A bomb within the ratio limit extracts in full, never past its size.
  EXPECT_EQ(fs::file_size(dir.file("x-bomb.zip/bomb.bin")), 1u << 20);
  // The name checks on their own.
  const struct {
    // A single dot is allowed because it stays in place, while a/../../b ends one level above the
    // base. Rooted names, drive names and the empty name are refused too.
    LPCWSTR name;
    bool ok;
  } names[] = {{u"a.wav", true},         {u"sub/a.wav", true},  {u"sub\\a.wav", true}, {u"..", false},
               {u"a/../../b", false},    {u"/etc/x", false},    {u"\\x", false},       {u"C:x", false},
               {u"\\\\srv\\s\\x", false}, {u"a/./b.wav", true}, {u"", false}};
  for (const auto& n : names) {
    std::u16string target;
    EXPECT_EQ(SUCCEEDED(ZipProject_EntryTarget(u"Z:\\base\\", n.name, &target)), n.ok)
        << std::u16string(n.name).size();
  }
}

}  // namespace zipprojecttest
