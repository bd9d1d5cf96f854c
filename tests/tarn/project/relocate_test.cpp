// Finding media whose project moved.
#include <string>

#include "platform/files/fileattr.h"
#include "tests/tarn/project/projfile_fixture.h"

namespace projfiletest {
namespace {

// Makes real files in a temporary folder and checks how media is found when its stored path no
// longer holds. Make writes a one-byte file and hands back its Windows-style path, so the tests
// compare the same kind of string the project code works on. The first test calls Media_LocateFile
// directly, once for each kind of candidate. The second goes through a save and a load, with the
// project's media kept beside the project in a folder other than the stored one.
class RelocateTest : public ProjectTest {
 protected:
  std::u16string Make(const std::string& name) {
    EXPECT_TRUE(tarn_test::WriteFile(dir.file(name), "x"));
    return dir.winPath(name);
  }
  tarn_test::TempDir dir;
};

TEST_F(RelocateTest, LocateTriesItsCandidatesInOrder) {
  // The folders gone and old/sub are not made, so stored paths into them must miss. The quotes
  // keep a folder name with spaces in one piece.
  ASSERT_EQ(std::system(("mkdir -p '" + dir.file("old") + "' '" + dir.file("new/sub") + "' '" + dir.file("hint") + "' '" +
                         dir.file("proj") + "'")
                            .c_str()),
            0);
  const std::u16string here = Make("old/here.wav");
  Make("proj/byproject.wav");
  Make("new/sub/moved.wav");
  Make("hint/byhint.wav");
  const std::u16string project = dir.winPath("proj/song.trn");
  const std::u16string oldBase = dir.winPath("old") + u"\\";
  const std::u16string newBase = dir.winPath("new") + u"\\";
  const std::u16string hint = dir.winPath("hint/other.wav");
  // Each existing file lies in just one candidate place, so the path that comes back tells which
  // candidate matched. For example old\sub\moved.wav begins with oldBase, and swapping that for
  // newBase gives new\sub\moved.wav, while gone\byhint.wav keeps only its file name, looked up in
  // the folder of the hint.
  const struct {
    std::u16string stored;
    std::u16string expected;
    HRESULT result;
  } cases[] = {
      {here, here, S_OK},
      {dir.winPath("gone/byproject.wav"), dir.winPath("proj/byproject.wav"), S_OK},
      {dir.winPath("old/sub/moved.wav"), dir.winPath("new/sub/moved.wav"), S_OK},
      {dir.winPath("gone/byhint.wav"), dir.winPath("hint/byhint.wav"), S_OK},
      {u"byproject.wav", dir.winPath("proj/byproject.wav"), S_OK},
      {dir.winPath("gone/nowhere.wav"), dir.winPath("gone/nowhere.wav"), KVS_MEDIAMISSING},
  };
  // Each file its own time, so a probe of the wrong candidate shows.
  ASSERT_EQ(std::system(("touch -d '2001-01-01' '" + dir.file("old/here.wav") + "' && touch -d '2002-02-02' '" +
                         dir.file("proj/byproject.wav") + "' && touch -d '2003-03-03' '" +
                         dir.file("new/sub/moved.wav") + "'")
                            .c_str()),
            0);
  for (const auto& c : cases) {
    for (const bool probing : {false, true}) {
      WCHAR path[260];
      // The buffer is both input and result, so it is filled again for each pass; the loop runs
      // one past the last character to write the closing zero.
      for (size_t i = 0; i <= c.stored.size(); ++i) path[i] = i < c.stored.size() ? c.stored[i] : 0;
      PlatFileProbe found{};
      EXPECT_EQ(Media_LocateFile(path, project.c_str(), oldBase.c_str(), newBase.c_str(), hint.c_str(),
                                 probing ? &found : nullptr),
                c.result)
          << Narrow(c.stored);
      EXPECT_EQ(std::u16string(path), c.expected) << Narrow(c.stored);
      if (!probing || c.result != S_OK) continue;
      // The probe handed on is the one of the file found.
      PlatFileProbe expected{};
      ASSERT_TRUE(Plat_ProbeFile(c.expected.c_str(), &expected));
      EXPECT_TRUE(found.readable) << Narrow(c.stored);
      // byhint.wav keeps the time it was made, which also differs from the three set dates.
      EXPECT_EQ(found.lastWrite.dwLowDateTime, expected.lastWrite.dwLowDateTime) << Narrow(c.stored);
      EXPECT_EQ(found.lastWrite.dwHighDateTime, expected.lastWrite.dwHighDateTime) << Narrow(c.stored);
    }
  }
}

TEST_F(RelocateTest, LoadFindsMediaUnderTheProjectsNewFolder) {
  ASSERT_EQ(std::system(("mkdir -p '" + dir.file("a/proj") + "' '" + dir.file("b/proj/media") + "'").c_str()), 0);
  const std::u16string oldPath = dir.winPath("a/proj/song.trn");
  Project_SetDefaultPath(project, oldPath.c_str());
  // Nothing is made at this path, so the load has to find kick.wav elsewhere.
  AddTrack(project, KVSTREAM_AUDIO, KVTRACKTYPE_ONESHOT, (dir.winPath("a/proj/media") + u"\\kick.wav").c_str());
  const std::u16string newPath = dir.winPath("b/proj/song.trn");
  ASSERT_EQ(SaveTo(project, newPath), S_OK);
  Make("b/proj/media/kick.wav");
  tKVPROJECT* moved = Project_Create();
  tKVPROJFILEJOB job{};
  // The job starts zeroed, which leaves the copied path terminated.
  for (size_t i = 0; i < newPath.size(); ++i) job.path[i] = newPath[i];
  ASSERT_EQ(LoadFrom(moved, newPath, &job), S_OK);
  ASSERT_EQ(Project_GetTrackCount(moved), 1);
  const tKVTRACK* t = static_cast<tKVTRACK**>(moved->tracks->items)[0];
  ASSERT_NE(t->media, nullptr);
  EXPECT_EQ(std::u16string(t->media->path), dir.winPath("b/proj/media") + u"\\kick.wav");
  EXPECT_EQ(std::u16string(moved->filePath), newPath);
  Project_Destroy(moved, 0);
}

}  // namespace
}  // namespace projfiletest
