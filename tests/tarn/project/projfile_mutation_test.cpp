// Damaged files: every load of a truncated, bit-flipped or size-grown
// project or groove file ends with a code or a project, never a crash.
#include <random>

#include "tests/tarn/project/projfile_fixture.h"

namespace projfiletest {
namespace {

// Offsets of every chunk's size field in a 64-bit RIFF file.
std::vector<size_t> MutationSizeFields(const std::string& b, size_t start, size_t end) {
  // Walks the chunks between start and end and notes where each size lies, 16 bytes into its
  // chunk. Lists are walked recursively, so fields at every nesting level are found.
  std::vector<size_t> fields;
  size_t at = start;
  while (at + 24 <= end) {
    ULONGLONG size = 0;
    std::memcpy(&size, &b[at + 16], 8);
    fields.push_back(at + 16);
    // A size below the header's 24 bytes would stall the walk or run it backwards into the same
    // header, and one past the end would leave the range. The field itself has been noted by then.
    if (size < 24 || at + size > end) break;
    if (std::memcmp(&b[at], &KVGUID_RIFF64_LIST, 16) == 0) {
      // Members of a list start after the 24-byte header and the 16-byte list type, hence 40.
      const auto inner = MutationSizeFields(b, at + 40, at + size);
      fields.insert(fields.end(), inner.begin(), inner.end());
    }
    at += size;
  }
  return fields;
}

// Picks one kind of damage at random: cut the file short, flip one to four bits, or overwrite one
// size field. Neither the file nor the list of fields may be empty, as both are used as a modulus.
std::string Mutate(const std::string& good, std::mt19937& rng, const std::vector<size_t>& sizes) {
  std::string bad = good;
  switch (rng() % 3) {
    case 0:
      bad.resize(rng() % good.size());
      break;
    case 1:
      for (int flips = 1 + rng() % 4; flips > 0; --flips) bad[rng() % bad.size()] ^= static_cast<char>(1u << (rng() % 8));
      break;
    default: {
      const size_t field = sizes[rng() % sizes.size()];
      ULONGLONG size = 0;
      std::memcpy(&size, &bad[field], 8);
      // From slightly too large to absurd: a size of 32 may become 40 or 64, or reach ~0 - 7,
      // where adding it to a file position would wrap around.
      const ULONGLONG grown[] = {size + 8, size + 64 * (1 + rng() % 64), size * 2, 0xFFFFFFFFull, ~0ull - 7};
      size = grown[rng() % 5];
      std::memcpy(&bad[field], &size, 8);
      break;
    }
  }
  return bad;
}

class ProjFileMutation : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    InstallFakes();
  }
  void TearDown() override {
    RemoveFakes();
    ProjectTest::TearDown();
  }
  tarn_test::TempDir dir;
};

TEST_F(ProjFileMutation, DamagedProjectFilesEndWithACodeOrAProject) {
  const std::u16string path = dir.winPath("small.trn");
  BuildFullProject(project, path);
  ASSERT_EQ(SaveTo(project, path), S_OK);
  const std::string good = tarn_test::ReadFile(dir.file("small.trn"));
  // The walk starts at 40, past the file's own header and form id, so the size of the whole file
  // is not among the damaged fields.
  const std::vector<size_t> sizes = MutationSizeFields(good, 40, good.size());
  ASSERT_GT(sizes.size(), 50u);
  // The fixed seed yields the same damage on each run, so a failing round can be repeated.
  std::mt19937 rng(20261213);
  int loaded = 0;
  for (int i = 0; i < 120; ++i) {
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("bad.trn"), Mutate(good, rng, sizes)));
    tKVPROJECT* p = Project_Create();
    ASSERT_NE(p, nullptr);
    if (SUCCEEDED(LoadFrom(p, dir.winPath("bad.trn")))) ++loaded;
    // The project is destroyed after failed loads too, which also exercises the cleanup of a
    // half-loaded project.
    Project_Destroy(p, 0);
  }
  EXPECT_GT(loaded, 0);  // some damage is harmless
  EXPECT_LT(loaded, 120);
}

TEST_F(ProjFileMutation, DamagedGrooveFilesEndWithACode) {
  tKVGROOVEREC* g = nullptr;
  ASSERT_EQ(Groove_CreateDefault(u"Base", &g), S_OK);
  for (int i = 0; u"text"[i]; ++i) g->description[i] = u"text"[i];
  ASSERT_EQ(Groove_WriteFile(g, dir.winPath("base.groove").c_str()), S_OK);
  Groove_Free(g);
  const std::string good = tarn_test::ReadFile(dir.file("base.groove"));
  const std::vector<size_t> sizes = MutationSizeFields(good, 40, good.size());
  std::mt19937 rng(1213);
  for (int i = 0; i < 120; ++i) {
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("bad.groove"), Mutate(good, rng, sizes)));
    tKVGROOVEREC* back = nullptr;
    // The result is deliberately not checked, since either outcome is acceptable; the round passes
    // when loading and freeing both return.
    Groove_Create(dir.winPath("bad.groove").c_str(), &back, nullptr);
    Groove_Free(back);
  }
}

}  // namespace
}  // namespace projfiletest
