// ISO 9660 images: the sector map of small trees read byte by byte, and a
// data disc burned to a libburn "stdio:" target judged by isoinfo, xorriso
// and pycdlib.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cddrvs/kvcdx/cdx_test_support.h"
#include "cddrvs/kvcdx/databurn.h"
#include "cddrvs/kvcdx/iso9660.h"
#include "cddrvs/kvcdx/kvcdx.h"
#include "support/test_env.h"

namespace {

// The positions below count in sectors of this size: byte 158 of sector 16 is byte 16 * 2048 + 158
// = 32926 of the volume.
constexpr size_t kIsoImgSector = 2048;

// Reads the whole stream through the file system's read callback, as a burn would take it. The
// sector count must include the pregap if the tree was prepared with one.
std::string IsoImgRead(tagDIR_TREE* tree, DWORD sectors) {
  // Filled with ones, so that zeros found later were really written by the reader.
  std::string bytes(static_cast<size_t>(sectors) * kIsoImgSector, '\1');
  DWORD got = 0;
  // In two pieces, so a section resumes inside itself.
  DWORD first = static_cast<DWORD>(bytes.size() / 2 + 1000);
  got += tree->Caps.pfnReadImage(tree->pFileSystem, bytes.data(), first);
  // Goes on at the count returned so far, so the two pieces join without a gap.
  got += tree->Caps.pfnReadImage(tree->pFileSystem, bytes.data() + got, static_cast<DWORD>(bytes.size()) - got);
  EXPECT_EQ(got, bytes.size());
  return bytes;
}

std::string IsoImgSector(const std::string& image, DWORD sector) { return image.substr(sector * kIsoImgSector, kIsoImgSector); }

// An empty string passes too.
bool IsoImgZero(const std::string& bytes) { return bytes.find_first_not_of('\0') == std::string::npos; }

// Low byte first. ISO 9660 stores its 32-bit numbers twice, little-endian half first, so the
// offset is simply the start of the field. The BYTE casts keep characters above 127 from being
// sign-extended, and the DWORD cast keeps the shift by 24 out of the sign bit.
DWORD IsoImgLe32(const std::string& s, size_t at) {
  return static_cast<BYTE>(s[at]) | static_cast<BYTE>(s[at + 1]) << 8 | static_cast<BYTE>(s[at + 2]) << 16 |
         static_cast<DWORD>(static_cast<BYTE>(s[at + 3])) << 24;
}

// Holds a directory tree that a test binds to ISO 9660, fills, prepares and reads. Prepare fixes
// the layout, so entries have to be added before it.
class Iso9660Image : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KvCdx_Initialize(nullptr, 0, u"TARN", 1033), S_OK);
    ASSERT_EQ(DtCreateDirectoryTree(&tree_), S_OK);
  }
  // The file system is taken off before the tree it hangs on is destroyed.
  void TearDown() override { Unbind(); DtDestroyDirectoryTree(tree_); }
  void Bind(DWORD mode) {
    tagFILE_SYSTEM_CAPS caps{};
    ASSERT_EQ(ISO9660_GetFileSystemCaps(&caps), S_OK);
    ASSERT_EQ(KvCdiInitializeFileSystem(&caps, FILE_SYSTEM_ISO9660, tree_, nullptr), S_OK);
    // Comes after the initialization, which is what gives the tree its pFileSystem.
    ASSERT_EQ(ISO9660_SetNamingMode(tree_->pFileSystem, mode), S_OK);
  }
  // Does nothing when no file system is bound, so a test may unbind by itself and TearDown can
  // still call this. The layout is dropped before the file system that made it.
  void Unbind() {
    if (!tree_->pFileSystem) return;
    DtUnprepareDirTree(tree_);
    KvCdiDeinitializeFileSystem(tree_);
  }
  tagDIR_TREE* tree_ = nullptr;
};

// The short layout is the primary descriptor in 16, the terminator in 17, path tables from 18 and
// the root in 20. Joliet adds a second descriptor in 17, which moves the terminator to 18 and the
// tables to 19, and a second root in 24 after the one in 23. What follows is zeros up to 300
// sectors.
TEST_F(Iso9660Image, AnEmptyTreeGivesThreeHundredSectorsInTheirPlaces) {
  struct Case {
    DWORD mode;
    BOOL noPregap;
    DWORD pregap;
    DWORD terminator;
    DWORD pathL;
    DWORD root;
  } cases[] = {
      {ISO_NAMES_SHORT, TRUE, 0, 17, 18, 20},
      {ISO_NAMES_SHORT, FALSE, 150, 17, 18, 20},
      {ISO_NAMES_JOLIET, TRUE, 0, 18, 19, 23},
  };
  for (const Case& c : cases) {
    Bind(c.mode);
    ASSERT_EQ(DtPrepareDirTree(tree_, c.noPregap, 0), S_OK);
    // The pregap is not part of this count, so the read below adds it.
    EXPECT_EQ(tree_->dwImageSectors, 300u);
    std::string image = IsoImgRead(tree_, 300 + c.pregap);
    // Sector numbers in the volume start after the pregap, so it is cut off before any are looked
    // up.
    std::string volume = image.substr(c.pregap * kIsoImgSector);
    EXPECT_TRUE(IsoImgZero(image.substr(0, (c.pregap + 16) * kIsoImgSector)));
    std::string pvd = IsoImgSector(volume, 16);
    EXPECT_EQ(pvd.substr(0, 7), std::string("\1CD001\1", 7));
    EXPECT_EQ(IsoImgLe32(pvd, 80), 300u);
    EXPECT_EQ(IsoImgLe32(pvd, 140), c.pathL);
    EXPECT_EQ(IsoImgLe32(pvd, 158), c.root) << "root extent";
    // The root's record has 8 fixed bytes, 1 byte of name and 1 of padding.
    EXPECT_EQ(IsoImgLe32(pvd, 132), 10u) << "one path-table record";
    if (c.mode == ISO_NAMES_JOLIET) {
      std::string svd = IsoImgSector(volume, 17);
      EXPECT_EQ(svd.substr(0, 7), std::string("\2CD001\1", 7));
      // The escape sequence by which a reader recognizes Joliet names in this descriptor.
      EXPECT_EQ(svd.substr(88, 3), "%/@");
      EXPECT_EQ(IsoImgLe32(svd, 158), c.root + 1);
    }
    // The literal is split because a hex escape takes in every hex digit after it, and the C and D
    // of CD001 are hex digits.
    EXPECT_EQ(IsoImgSector(volume, c.terminator).substr(0, 7), std::string("\xFF" "CD001\1", 7));
    std::string pathL = IsoImgSector(volume, c.pathL);
    // Name length 1, no extended attributes, the extent in four bytes, parent 1 in two, then the
    // name byte 0 and its padding. The explicit lengths keep the embedded zeros.
    EXPECT_EQ(pathL.substr(0, 10), std::string("\1\0", 2) + std::string(1, static_cast<char>(c.root)) +
                                       std::string("\0\0\0\1\0\0\0", 7));
    std::string root = IsoImgSector(volume, c.root);
    // The root holds the entries for itself and its parent, each 33 fixed bytes plus a one-byte
    // name: 0 for itself, 1 for the parent. The second starts at 34 and the sector is zero from 68
    // on.
    EXPECT_EQ(root[0], 34);
    EXPECT_EQ(root[34], 34);
    EXPECT_EQ(root[33], 0);
    EXPECT_EQ(root[34 + 33], 1);
    EXPECT_TRUE(IsoImgZero(root.substr(68)));
    EXPECT_TRUE(IsoImgZero(volume.substr((c.root + (c.mode == ISO_NAMES_JOLIET ? 2 : 1)) * kIsoImgSector)));
    // The stream starts over: a second read gives the same bytes.
    EXPECT_TRUE(IsoImgRead(tree_, 300 + c.pregap) == image);
    Unbind();
  }
}

// 3000 bytes take two sectors, 21 and 22, right after the root. The last 4096 - 3000 = 1096 bytes
// must be zero.
TEST_F(Iso9660Image, AFileEndsWithZerosInItsLastSector) {
  tarn_test::TempDir dir;
  std::string data(3000, '\0');
  // Letters rather than zeros, so the data cannot be mistaken for the padding.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("f.bin"), data));
  Bind(ISO_NAMES_SHORT);
  ASSERT_EQ(DtAllocateDirectoryEntry(tree_, tree_->pRoot, nullptr, u"f.bin", dir.winPath("f.bin").c_str(), 0, 3000, 0,
                                     FALSE, nullptr),
            S_OK);
  tagDIR_ENTRY* big = nullptr;
  // 2^32 bytes is one more than a 32-bit size can hold. The entry is refused and the output
  // pointer stays null.
  EXPECT_EQ(DtAllocateDirectoryEntry(tree_, tree_->pRoot, nullptr, u"huge", u"x", 0, 0x100000000ull, 0, FALSE, &big),
            E_INVALIDARG);
  EXPECT_EQ(big, nullptr);
  ASSERT_EQ(DtPrepareDirTree(tree_, TRUE, 0), S_OK);
  std::string image = IsoImgRead(tree_, tree_->dwImageSectors);
  std::string root = IsoImgSector(image, 20);
  // The file's record follows the two 34-byte ones, at 68. Within it the extent is at 2, the size
  // at 10, the name length at 32 and the name at 33.
  EXPECT_EQ(std::string(&root[68 + 33], root[68 + 32]), "F.BIN;1");
  DWORD extent = IsoImgLe32(root, 68 + 2);
  EXPECT_EQ(IsoImgLe32(root, 68 + 10), 3000u);
  EXPECT_EQ(extent, 21u);
  EXPECT_TRUE(image.substr(extent * kIsoImgSector, 3000) == data);
  EXPECT_TRUE(IsoImgZero(image.substr(extent * kIsoImgSector + 3000, 2 * kIsoImgSector - 3000)));
}

// The layout fixes each file's size when the tree is prepared. 3010 and 2990 bytes still take two
// sectors like 3000, so the change must be noticed by the size itself and not by the sector count.
// New bytes of the same length are accepted and are what the image gets.
TEST_F(Iso9660Image, ASmallFileThatChangedSizeSinceTheLayoutStopsTheImage) {
  tarn_test::TempDir dir;
  const std::string a(3000, 'a'), b(3000, 'b');
  struct Case {
    const char* name;
    std::string aNow;
    bool whole;
  } cases[] = {
      {"unchanged size, new bytes", std::string(3000, 'A'), true},
      {"grown", std::string(3010, 'a'), false},
      {"shrunk", std::string(2990, 'a'), false},
  };
  for (const Case& c : cases) {
    // Written anew for each case, because the case before left a.bin changed.
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("a.bin"), a));
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("b.bin"), b));
    Bind(ISO_NAMES_SHORT);
    for (std::string name : {"a.bin", "b.bin"}) {
      std::u16string wide(name.begin(), name.end());
      ASSERT_EQ(DtAllocateDirectoryEntry(tree_, tree_->pRoot, nullptr, wide.c_str(), dir.winPath(name).c_str(), 0, 3000,
                                         0, FALSE, nullptr),
                S_OK);
    }
    ASSERT_EQ(DtPrepareDirTree(tree_, TRUE, 0), S_OK);
    // Changed after the layout and before the read, the gap this test is about.
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("a.bin"), c.aNow));
    std::string image(static_cast<size_t>(tree_->dwImageSectors) * kIsoImgSector, '\1');
    DWORD got = tree_->Caps.pfnReadImage(tree_->pFileSystem, image.data(), static_cast<DWORD>(image.size()));
    EXPECT_EQ(got == image.size(), c.whole) << c.name;
    if (c.whole) {
      // a.bin then b.bin, each in two sectors after the root's.
      EXPECT_TRUE(image.substr(21 * kIsoImgSector, 3000) == c.aNow) << c.name;
      EXPECT_TRUE(image.substr(23 * kIsoImgSector, 3000) == b) << c.name;
    } else {
      // Sector 21 is where a.bin starts, so at most 21 * 2048 = 43008 bytes come out.
      EXPECT_LE(got, 21u * kIsoImgSector) << c.name << ": nothing of a.bin is handed out";
    }
    Unbind();
    DtDestroyDirectoryTree(tree_);
    // A fresh tree for the next case, which adds the same two names again. TearDown destroys the
    // last one.
    ASSERT_EQ(DtCreateDirectoryTree(&tree_), S_OK);
  }
}

// Moves an entry between folders after its ISO 9660 side exists. That side must still point back
// to the entry, and the layout must list the file under B.
TEST_F(Iso9660Image, AFileMovedWhileBoundIsLaidOutInItsNewFolder) {
  tarn_test::TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("m.bin"), "moved bytes"));
  Bind(ISO_NAMES_JOLIET);
  tagDIR_ENTRY* a = nullptr;
  tagDIR_ENTRY* b = nullptr;
  tagDIR_ENTRY* f = nullptr;
  ASSERT_EQ(DtAllocateDirectoryEntry(tree_, tree_->pRoot, nullptr, u"A", nullptr, 0, 0, DT_ATTR_DIRECTORY, FALSE, &a), S_OK);
  ASSERT_EQ(DtAllocateDirectoryEntry(tree_, tree_->pRoot, nullptr, u"B", nullptr, 0, 0, DT_ATTR_DIRECTORY, FALSE, &b), S_OK);
  ASSERT_EQ(DtAllocateDirectoryEntry(tree_, a, nullptr, u"moved file.bin", dir.winPath("m.bin").c_str(), 0, 11, 0,
                                     FALSE, &f),
            S_OK);
  ASSERT_EQ(DtReparentDirEntry(tree_, b, u"ROOT\\B", f, u"ROOT\\A\\moved file.bin"), S_OK);
  ASSERT_NE(IsoEntryOf(f), nullptr);
  EXPECT_EQ(IsoEntryOf(f)->entry, f);
  ASSERT_EQ(DtPrepareDirTree(tree_, TRUE, 0), S_OK);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("moved.iso"), IsoImgRead(tree_, tree_->dwImageSectors)));
  std::string listing = cdx_test::Run("isoinfo -l -J -i '" + dir.file("moved.iso") + "'");
  size_t inB = listing.find("Directory listing of /B/");
  ASSERT_NE(inB, std::string::npos) << listing;
  EXPECT_NE(listing.find("moved file.bin", inB), std::string::npos) << listing;
  // Compares the first mention anywhere with the first one after B's heading; a mention before
  // that heading would make them differ.
  EXPECT_EQ(listing.find("moved file.bin"), listing.find("moved file.bin", inB)) << "not left in A";
}

// The fixture of the burn: nested folders, long names, names equal in
// different folders, a hidden file, a 3000-byte file, a file read through
// the stream, a folder whose records fill two sectors and two entries of
// one source.
struct IsoImgFixture {
  const char* source;
  const char* discPath;
  size_t size;
};
const IsoImgFixture kIsoImgFiles[] = {
    {"a.txt", "a.txt", 3000},
    {"a.txt", "Copy of a.txt", 3000},
    {"deep.txt", "Nested/Deeper/Deepest/a.txt", 11},
    {"one.txt", "Nested/Long file name for Joliet number one.txt", 100},
    {"two.txt", "Nested/Long file name for Joliet number two.txt", 101},
    {".hidden", ".hidden", 10},
    {"big.bin", "Nested/big.bin", 300000},
    {"empty.txt", "empty.txt", 0},
};
// In the Joliet tree a name like "many file 10.dat;1" takes 33 + 36 bytes, padded to 70, so fifty
// records run past one 2048-byte sector.
constexpr int kIsoImgManyFiles = 50;

// Bytes that depend on nothing but the name and size, so writing a.txt twice for its two disc
// entries leaves the same file. The standard hash may differ between libraries, which does no harm
// because the bytes are compared within one run.
std::string IsoImgContent(const std::string& name, size_t size) {
  std::string bytes(size, '\0');
  unsigned state = static_cast<unsigned>(std::hash<std::string>()(name));
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  return bytes;
}

// Burns the fixture through the public burn object and then judges the result with other programs:
// isoinfo for the volume and sizes, xorriso for the paths, pycdlib for the contents.
TEST(Iso9660Burn, ADataDiscToAStdioTargetReadsBackThroughOutsideTools) {
  ASSERT_EQ(KvCdx_Initialize(nullptr, 0, u"TARN", 1033), S_OK);
  tarn_test::TempDir dir;
  ASSERT_EQ(system(("mkdir -p '" + dir.file("src") + "'").c_str()), 0);
  std::vector<std::pair<std::string, std::string>> expected;  // disc path, bytes
  tKVCDIMAGEDRIVE drive{};
  std::u16string target = dir.winPath("disc.iso");
  target.copy(drive.stdioTarget, target.size());
  drive.driveLetter = -1;
  cdx_test::ImageRecorder recorder(drive);
  ASSERT_NE(recorder.get(), nullptr);

  IKvCDBurnDataBasic* burn = nullptr;
  ASSERT_EQ(KvCDGetIKvCDBurnDataBasic2(&burn), S_OK);
  tKVCDDATASETTINGS settings{};
  settings.recorder = recorder.get();
  settings.fileSystem = KVCDDATA_ISO9660_JOLIET;
  std::u16string(u"My disc").copy(settings.volumeLabel, 7);
  ASSERT_EQ(burn->Initialize(&settings), S_OK);
  // Writes the source, adds it and then notes it in expected, whose order is that of the calls.
  // The pycdlib check below depends on that order. The sources stay on disk for the burn to read.
  auto add = [&](const std::string& source, const std::string& discPath, const std::string& bytes) {
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("src/" + source), bytes));
    // Disc paths start at the root with a backslash, so Nested/big.bin becomes \Nested\big.bin.
    std::u16string disc = u"\\";
    for (char c : discPath) disc.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
    ASSERT_EQ(burn->AddFile(dir.winPath("src/" + source).c_str(), disc.c_str()), S_OK);
    expected.emplace_back(discPath, bytes);
  };
  for (const IsoImgFixture& f : kIsoImgFiles) add(f.source, f.discPath, IsoImgContent(f.source, f.size));
  for (int i = 0; i < kIsoImgManyFiles; ++i) {
    std::string name = "many file " + std::to_string(i) + ".dat";
    add(name, "Many/" + name, IsoImgContent(name, 1 + i));
  }
  ASSERT_EQ(burn->BurnTrackAtOnce(), S_OK);
  // The burn call returns before the disc is done, so the status is polled before the image is
  // opened.
  tCDBURNSTATUS status = cdx_test::PollUntilFinished(burn);
  EXPECT_EQ(status.phase, static_cast<DWORD>(KVCDX_PHASE_FINISHED));
  EXPECT_EQ(status.result, S_OK);
  burn->Release();
  std::string iso = dir.file("disc.iso");

  std::string info = cdx_test::Run("isoinfo -d -i '" + iso + "'");
  EXPECT_NE(info.find("Volume id: MY_DISC"), std::string::npos) << info;
  EXPECT_NE(info.find("Joliet"), std::string::npos) << info;
  std::string listing = cdx_test::Run("isoinfo -l -J -i '" + iso + "'");
  for (const auto& [path, bytes] : expected) {
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    // Some line ending in the name shows the size (names repeat in folders).
    bool listed = false;
    // The "]  " before the name keeps a.txt from matching the end of "Copy of a.txt". A match with
    // the wrong size does not end the search: a.txt is listed with 3000 bytes in the root and with
    // 11 in Deepest.
    for (size_t at = listing.find("]  " + name + ";1 \n"); at != std::string::npos && !listed;
         at = listing.find("]  " + name + ";1 \n", at + 1)) {
      size_t lineStart = listing.rfind('\n', at) + 1;
      // The spaces around the number keep 11 from matching inside 110.
      listed = listing.substr(lineStart, at - lineStart).find(" " + std::to_string(bytes.size()) + " ") !=
               std::string::npos;
    }
    EXPECT_TRUE(listed) << path << "\n" << listing;
  }
  // "stdio:" because xorriso refuses a plain path under /dev (CI's temporary
  // folder is /dev/shm) as a drive address.
  std::string found =
      cdx_test::Run("xorriso -abort_on NEVER -indev 'stdio:" + iso + "' -find / -type f 2>/dev/null");
  for (const auto& [path, bytes] : expected) EXPECT_NE(found.find("'/" + path + "'"), std::string::npos) << path << found;

  // pycdlib reads every file back through the Joliet names (which carry
  // their version, as xorriso's listing above shows it stripped).
  std::string script = "import pycdlib, sys, io\niso = pycdlib.PyCdlib()\niso.open(sys.argv[1])\nbad = 0\n";
  // Arguments from the third on come in pairs of disc path and source file.
  script += "for disc, src in zip(sys.argv[2::2], sys.argv[3::2]):\n";
  script += "    out = io.BytesIO()\n    iso.get_file_from_iso_fp(out, joliet_path=disc + ';1')\n";
  script += "    if out.getvalue() != open(src, 'rb').read():\n        print('differs', disc); bad += 1\n";
  script += "print('checked', len(sys.argv[2::2]), 'bad', bad)\n";
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("check.py"), script));
  std::string command = tarn_test::PythonCommand() + " '" + dir.file("check.py") + "' '" + iso + "'";
  for (size_t i = 0; i < expected.size(); ++i) {
    // The first entries take their source name from the table, where it can differ from the disc
    // name. The rest drop the five characters of "Many/", which leaves the source's own name.
    std::string source = i < std::size(kIsoImgFiles) ? kIsoImgFiles[i].source : expected[i].first.substr(5);
    command += " '/" + expected[i].first + "' '" + dir.file("src/" + source) + "'";
  }
  // Both numbers count: 8 + 50 files must be checked and none differ, so a script that stops early
  // fails too.
  EXPECT_NE(cdx_test::Run(command).find("checked " + std::to_string(expected.size()) + " bad 0"), std::string::npos)
      << cdx_test::Run(command);
}

}  // namespace
