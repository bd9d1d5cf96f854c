// SHFileOperationW: the trash and its records, copies and moves with and
// without collisions, name mappings, and names that look like options.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/lasterror.h"
#include "platform/shell/fileop.h"
#include "platform/shell/trash.h"
#include "platform/threads/clock.h"
#include "support/test_env.h"

namespace {

// Runs SHFileOperationW on real files in a temporary folder, then checks the disk, the return
// code, and the aborted flag and name mappings handed back. The fixture redirects the trash with
// XDG_DATA_HOME and fixes the time zone and clock, so the date in a trash record is predictable.
// Tests turn Linux paths into name lists with List, pass them through Run and look at the outcome.
// Exists uses lstat, so a symbolic link counts as itself, even a dangling one. Steps within a test
// build on each other: what one call leaves behind decides the names the next one gets.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A double-NUL-terminated list of Windows-form names.
std::u16string List(const std::vector<std::string>& linuxPaths) {
  std::u16string out;
  for (const std::string& p : linuxPaths) {
    out += Plat_LinuxToWinPath(p);
    // One NUL ends each name and a further one ends the list, so two names give A, NUL, B, NUL,
    // NUL.
    out += u'\0';
  }
  out += u'\0';
  return out;
}

// Puts a variable back as it was when the object was made. The optional keeps "not set" apart from
// "set to nothing", and the name is held by pointer, so it must outlive the object.
class SavedEnv {
 public:
  explicit SavedEnv(const char* name) : name_(name) {
    // Copied at once, because a later setenv may invalidate the pointer getenv returned.
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~SavedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
    // The C library caches the zone, so a restored TZ takes effect for local times only after this
    // call.
    tzset();
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A private XDG_DATA_HOME in UTC, at 2024-03-05 06:07:08 on a manual clock.
class FileOpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the path is chosen here. The folder must not exist yet, since one test creates it with
    // mkdir and expects that to succeed.
    data_ = dir_.file("data home");
    setenv("XDG_DATA_HOME", data_.c_str(), 1);
    setenv("TZ", "UTC0", 1);
    tzset();
    previous_ = Plat_SetClock(&clock_);
  }
  // Runs before the members are destroyed, so the global clock never points at a dead clock_.
  void TearDown() override { Plat_SetClock(previous_); }

  // Fills a zeroed structure and returns the call's own result. The copy in out still points at
  // the caller's list strings, often temporaries, so afterwards only the aborted flag and the
  // mappings may be read from it.
  int Run(UINT func, const std::u16string& from, const std::u16string& to, FILEOP_FLAGS flags,
          SHFILEOPSTRUCTW* out = nullptr) {
    SHFILEOPSTRUCTW op{};
    op.wFunc = func;
    op.pFrom = from.c_str();
    // An empty destination becomes a null pTo, as the deletes want it.
    op.pTo = to.empty() ? nullptr : to.c_str();
    op.fFlags = flags;
    const int result = SHFileOperationW(&op);
    if (out) *out = op;
    return result;
  }

  // Built before SetUp changes the environment, so they hold the outer values and bring them back
  // after TearDown.
  SavedEnv savedData_{"XDG_DATA_HOME"}, savedTz_{"TZ"};
  tarn_test::TempDir dir_;
  std::string data_;
  // 2024-03-05 06:07:08 UTC.
  PlatManualClock clock_{0, kPlatUnixEpochAsFileTime + 1709618828LL * 10000000LL};
  PlatClock* previous_ = nullptr;
};

TEST_F(FileOpTest, DeleteWithUndoMovesToTheTrashWithItsRecord) {
  // The leading dash, spaces, non-ASCII letter and percent sign show that the name is not read as
  // options, stays literal in the trash and is encoded only in the record.
  const std::string file = dir_.file("-rf take 1 ü%.wav");
  ASSERT_TRUE(tarn_test::WriteFile(file, "RIFF one"));
  ASSERT_EQ(Run(FO_DELETE, List({file}), u"", FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT), 0);
  EXPECT_FALSE(Exists(file));
  const std::string trash = data_ + "/Trash";
  EXPECT_EQ(tarn_test::ReadFile(trash + "/files/-rf take 1 ü%.wav"), "RIFF one");
  // In the record a space becomes %20, the two UTF-8 bytes of ü become %C3%BC and the percent sign
  // itself %25.
  EXPECT_EQ(tarn_test::ReadFile(trash + "/info/-rf take 1 ü%.wav.trashinfo"),
            "[Trash Info]\nPath=" + Plat_TrashPathEncode(dir_.path()) +
                "/-rf%20take%201%20%C3%BC%25.wav\nDeletionDate=2024-03-05T06:07:08\n");
  struct stat st;
  ASSERT_EQ(stat((trash + "/files").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A second item of the same name takes a free name in both folders; a
  // folder goes whole.
  ASSERT_TRUE(tarn_test::WriteFile(file, "RIFF two"));
  ASSERT_EQ(mkdir(dir_.file("loops").c_str(), 0755), 0);
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("loops/a.wav"), "a"));
  ASSERT_EQ(Run(FO_DELETE, List({file, dir_.file("loops")}), u"", FOF_ALLOWUNDO), 0);
  // The number goes in before the extension, and the file and its record share the new name so
  // that they still pair up.
  EXPECT_EQ(tarn_test::ReadFile(trash + "/files/-rf take 1 ü%.2.wav"), "RIFF two");
  // The record's Path keeps the original name without the .2, so it still says where the item came
  // from.
  EXPECT_NE(tarn_test::ReadFile(trash + "/info/-rf take 1 ü%.2.wav.trashinfo").find("%C3%BC%25.wav\n"),
            std::string::npos);
  EXPECT_EQ(tarn_test::ReadFile(trash + "/files/loops/a.wav"), "a");
  EXPECT_TRUE(Exists(trash + "/info/loops.trashinfo"));
}

TEST_F(FileOpTest, AFailedTrashLeavesTheItemWhereItWas) {
  // The trash cannot be made: a file stands where its folder would be.
  ASSERT_EQ(mkdir(data_.c_str(), 0700), 0);
  ASSERT_TRUE(tarn_test::WriteFile(data_ + "/Trash", "not a folder"));
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("keep.wav"), "k"));
  EXPECT_NE(Run(FO_DELETE, List({dir_.file("keep.wav")}), u"", FOF_ALLOWUNDO | FOF_NOCONFIRMATION), 0);
  // A failed move to the trash must not turn into a permanent delete.
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("keep.wav")), "k");
}

TEST_F(FileOpTest, DeleteWithoutUndoRemovesForGoodAndMissingItemsFail) {
  ASSERT_EQ(mkdir(dir_.file("take").c_str(), 0755), 0);
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("take/x.wav"), "x"));
  // This link points at the folder that holds everything, so a recursive delete that followed it
  // would empty the whole temporary directory.
  ASSERT_EQ(symlink(dir_.path().c_str(), dir_.file("take/up").c_str()), 0);
  ASSERT_EQ(Run(FO_DELETE, List({dir_.file("take")}), u"", FOF_NOCONFIRMATION), 0);
  EXPECT_FALSE(Exists(dir_.file("take")));
  EXPECT_TRUE(Exists(dir_.path()));  // the link was removed, not followed
  // Without FOF_ALLOWUNDO the trash is not even created.
  EXPECT_FALSE(Exists(data_ + "/Trash"));
  EXPECT_EQ(Run(FO_DELETE, List({dir_.file("gone.wav")}), u"", FOF_ALLOWUNDO), ERROR_FILE_NOT_FOUND);
  // The first name is already empty, so the list holds nothing; that is an error and not a
  // successful delete of no items.
  EXPECT_EQ(Run(FO_DELETE, u"\0\0", u"", 0), ERROR_INVALID_PARAMETER);
}

TEST_F(FileOpTest, CopyAndMoveHandleCollisionsByTheFlags) {
  const std::string out = dir_.file("out");
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("a.wav"), "new a"));
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("b.wav"), "new b"));
  ASSERT_TRUE(tarn_test::WriteFile(out + "/a.wav", "old a"));

  struct Case {
    FILEOP_FLAGS flags;
    const char* kept;      // contents of out/a.wav afterwards
    bool aborted;
    const char* renamed;   // where the new a.wav went, if elsewhere
  };
  // The order matters, because all cases share one out folder. With no flags the collision skips
  // a.wav and sets the aborted flag. The second case makes "Copy of a.wav", so the third has to
  // move on to "Copy (2)". The overwriting case comes last, as it destroys the "old a" the others
  // expect.
  const Case cases[] = {
      {0, "old a", true, nullptr},
      {FOF_RENAMEONCOLLISION | FOF_WANTMAPPINGHANDLE, "old a", false, "Copy of a.wav"},
      {FOF_RENAMEONCOLLISION, "old a", false, "Copy (2) of a.wav"},
      {FOF_NOCONFIRMATION, "new a", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // Removes the previous round's copy, so b.wav never collides and must arrive in every case,
    // even after a.wav was skipped.
    unlink((out + "/b.wav").c_str());
    SHFILEOPSTRUCTW op{};
    // The result is 0 even when an item was skipped; only the aborted flag tells.
    EXPECT_EQ(Run(FO_COPY, List({dir_.file("a.wav"), dir_.file("b.wav")}), List({out}), c.flags, &op), 0);
    EXPECT_EQ(tarn_test::ReadFile(out + "/a.wav"), c.kept);
    EXPECT_EQ(tarn_test::ReadFile(out + "/b.wav"), "new b");
    EXPECT_EQ(op.fAnyOperationsAborted, c.aborted ? TRUE : FALSE);
    if (c.renamed) {
      EXPECT_EQ(tarn_test::ReadFile(out + "/" + c.renamed), "new a");
    }
    if (c.flags & FOF_WANTMAPPINGHANDLE) {
      auto* mappings = static_cast<SHNAMEMAPPINGHANDLEW*>(op.hNameMappings);
      ASSERT_NE(mappings, nullptr);
      // Two files were copied but only the renamed one is listed.
      ASSERT_EQ(mappings->uNumberOfMappings, 1u);
      EXPECT_EQ(std::u16string(mappings->lpSHNameMapping[0].pszOldPath), Plat_LinuxToWinPath(dir_.file("a.wav")));
      EXPECT_EQ(std::u16string(mappings->lpSHNameMapping[0].pszNewPath),
                Plat_LinuxToWinPath(out + "/Copy of a.wav"));
      // The length leaves out the terminating NUL.
      EXPECT_EQ(mappings->lpSHNameMapping[0].cchNewPath,
                static_cast<int>(Plat_LinuxToWinPath(out + "/Copy of a.wav").size()));
      // The mappings belong to the caller once the call returns.
      SHFreeNameMappings(mappings);
    }
  }
  EXPECT_TRUE(Exists(dir_.file("a.wav")));

  // A move with a collision renames and leaves nothing behind.
  SHFILEOPSTRUCTW op{};
  ASSERT_EQ(Run(FO_MOVE, List({dir_.file("a.wav")}), List({out}), FOF_RENAMEONCOLLISION | FOF_WANTMAPPINGHANDLE, &op),
            0);
  EXPECT_FALSE(Exists(dir_.file("a.wav")));
  // The cases above left the plain and the (2) copies, so 3 is the first free number.
  EXPECT_EQ(tarn_test::ReadFile(out + "/Copy (3) of a.wav"), "new a");
  SHFreeNameMappings(op.hNameMappings);

  // Without any collision there are no mappings to free.
  ASSERT_EQ(Run(FO_MOVE, List({dir_.file("b.wav")}), List({dir_.file("moved b.wav")}), FOF_WANTMAPPINGHANDLE, &op), 0);
  EXPECT_EQ(op.hNameMappings, nullptr);
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("moved b.wav")), "new b");
}

TEST_F(FileOpTest, FoldersCopyWholeAndNeverIntoThemselves) {
  ASSERT_EQ(mkdir(dir_.file("song").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir_.file("song/audio").c_str(), 0755), 0);
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("song/audio/1.wav"), "1"));
  // The target backup does not exist, so song is copied as backup itself; the file lands in
  // backup/audio and not in backup/song/audio.
  ASSERT_EQ(Run(FO_COPY, List({dir_.file("song")}), List({dir_.file("backup")}), FOF_NOCONFIRMATION), 0);
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("backup/audio/1.wav")), "1");
  // The target lies inside the source, where a copy could go on descending into its own output, so
  // it is refused.
  EXPECT_EQ(Run(FO_COPY, List({dir_.file("song")}), List({dir_.file("song/audio")}), 0), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(Exists(dir_.file("song/audio/song")));
}

TEST_F(FileOpTest, ALinkToAFolderTakesWhatIsCopiedIntoIt) {
  ASSERT_EQ(mkdir(dir_.file("loops").c_str(), 0755), 0);
  ASSERT_EQ(symlink(dir_.file("loops").c_str(), dir_.file("linked").c_str()), 0);
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("a.wav"), "a"));
  // If the link were taken for an existing item, the rename flag would produce "Copy of linked"
  // next to it.
  ASSERT_EQ(Run(FO_COPY, List({dir_.file("a.wav")}), List({dir_.file("linked")}), FOF_RENAMEONCOLLISION), 0);
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("loops/a.wav")), "a");
  EXPECT_FALSE(Exists(dir_.file("Copy of linked")));
}

TEST_F(FileOpTest, RenameKeepsTheFolderAndRefusesAnExistingName) {
  const std::string dash = dir_.file("-e touch pwned; x.wav");
  ASSERT_TRUE(tarn_test::WriteFile(dash, "x"));
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("taken.wav"), "t"));
  ASSERT_EQ(Run(FO_RENAME, List({dash}), List({dir_.file("--help $(id).wav")}), FOF_NOCONFIRMATION), 0);
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("--help $(id).wav")), "x");
  // FOF_NOCONFIRMATION lets a copy overwrite, but it does not let a rename do so.
  EXPECT_EQ(Run(FO_RENAME, List({dir_.file("--help $(id).wav")}), List({dir_.file("taken.wav")}), FOF_NOCONFIRMATION),
            ERROR_ALREADY_EXISTS);
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("taken.wav")), "t");
  // Had a shell run the old name, touch would have left this file here or in the working
  // directory, so both places are checked.
  EXPECT_FALSE(Exists(dir_.file("pwned")));
  EXPECT_FALSE(Exists("pwned"));
  // A folder is never renamed over another, not even an empty one.
  ASSERT_EQ(mkdir(dir_.file("takes").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir_.file("empty").c_str(), 0755), 0);
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("takes/1.wav"), "1"));
  // The system's rename silently replaces an empty folder, so the refusal has to come from a check
  // of its own.
  EXPECT_EQ(Run(FO_RENAME, List({dir_.file("takes")}), List({dir_.file("empty")}), FOF_NOCONFIRMATION),
            ERROR_ALREADY_EXISTS);
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("takes/1.wav")), "1");
  EXPECT_TRUE(Exists(dir_.file("empty")));
}

}  // namespace
