// UDF images: the sector map of one file, compressed Unicode, a tree read
// back by udfinfo and 7-Zip, and the extents of a file past the 30-bit
// length of one allocation descriptor, checked as its image streams by.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cddrvs/kvcdx/cdx_test_support.h"
#include "cddrvs/kvcdx/kvcdx.h"
#include "cddrvs/kvcdx/udf.h"
#include "platform/unicode.h"
#include "support/test_env.h"

namespace {

constexpr size_t kUdfTestSector = 2048;

// Reads a 32-bit number stored lowest byte first. Each char goes through BYTE so that values from
// 0x80 up are not sign-extended, and the top byte is widened before its shift so that it cannot
// run into an int's sign bit.
DWORD UdfTestLe32(const std::string& s, size_t at) {
  return static_cast<BYTE>(s[at]) | static_cast<BYTE>(s[at + 1]) << 8 | static_cast<BYTE>(s[at + 2]) << 16 |
         static_cast<DWORD>(static_cast<BYTE>(s[at + 3])) << 24;
}
// The first two bytes of a UDF descriptor, lowest first, give its kind. The tests use it to tell
// what lies in a sector.
WORD UdfTestTag(const std::string& image, DWORD sector) {
  return static_cast<WORD>(static_cast<BYTE>(image[sector * kUdfTestSector]) |
                           static_cast<BYTE>(image[sector * kUdfTestSector + 1]) << 8);
}

// Gives each test an empty tree tied to the UDF file system. A test then sets mode and label, adds
// entries, calls DtPrepareDirTree to fix the layout and reads the image. Mode and label have to
// come before the layout, which depends on them.
class UdfImage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KvCdx_Initialize(nullptr, 0, u"TARN", 1033), S_OK);
    ASSERT_EQ(DtCreateDirectoryTree(&tree_), S_OK);
    tagFILE_SYSTEM_CAPS caps{};
    ASSERT_EQ(UDF_GetFileSystemCaps(&caps), S_OK);
    ASSERT_EQ(KvCdiInitializeFileSystem(&caps, FILE_SYSTEM_UDF, tree_, nullptr), S_OK);
  }
  // Undoes the steps in reverse: first the layout, then the file system's own data, then the tree
  // that both hang on.
  void TearDown() override {
    DtUnprepareDirTree(tree_);
    KvCdiDeinitializeFileSystem(tree_);
    DtDestroyDirectoryTree(tree_);
  }
  // Reads `sectors` sectors (all of the image when 0).
  std::string Read(DWORD sectors = 0) {
    if (!sectors) sectors = tree_->dwImageSectors;
    // Filled with ones, so a sector the reader skipped is not taken for one of zeros.
    std::string bytes(static_cast<size_t>(sectors) * kUdfTestSector, '\1');
    // The image is a stream: each call goes on where the last one stopped, and after the end it
    // starts over. A test that has read just a part must prepare the tree again to get back to the
    // start.
    DWORD got = tree_->Caps.pfnReadImage(tree_->pFileSystem, bytes.data(), static_cast<DWORD>(bytes.size()));
    EXPECT_EQ(got, bytes.size());
    return bytes;
  }
  tagDIR_TREE* tree_ = nullptr;
};

TEST(UdfUnicode, CompressedUnicodeCarriesItsLengthAndRefusesUnknownForms) {
  BYTE field[32] = {};
  // One byte for the form and one for each character make 4. The literal below is split because a
  // hex escape would otherwise take in the letters A, B and C.
  EXPECT_EQ(UDF_CompressUnicode(8, u"ABC", field, 32), 4u);
  EXPECT_EQ(memcmp(field, "\x08" "ABC", 4), 0);
  // The field's last byte holds the number of bytes used.
  EXPECT_EQ(field[31], 4);
  BYTE wide[32] = {};
  // In the 16-bit form each character takes two bytes, high byte first: 1 + 3 * 2 = 7.
  EXPECT_EQ(UDF_CompressUnicode(16, u"ABC", wide, 32), 7u);
  EXPECT_EQ(memcmp(wide, "\x10\0A\0B\0C", 7), 0);
  // Filled with letters so that the comparison below also shows the terminator being written.
  WCHAR out[8] = u"zzzzzzz";
  EXPECT_EQ(UDF_UncompressUnicode(wide, 7, out, 8), 3u);
  EXPECT_EQ(std::u16string(out), u"ABC");
  BYTE bad[4] = {9, 'A', 0, 0};
  WCHAR untouched[4] = u"xyz";
  // 9 is neither of the two forms. The answer is all ones and the output buffer stays as it was.
  EXPECT_EQ(UDF_UncompressUnicode(bad, 2, untouched, 4), 0xFFFFFFFFu);
  EXPECT_EQ(std::u16string(untouched), u"xyz");
}

TEST_F(UdfImage, OneFileGivesTheSectorMapOfAPlainVolume) {
  tarn_test::TempDir dir;
  std::string data(5000, 'u');
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("f.bin"), data));
  ASSERT_EQ(DtAllocateDirectoryEntry(tree_, tree_->pRoot, nullptr, u"f.bin", dir.winPath("f.bin").c_str(), 0, 5000, 0,
                                     FALSE, nullptr),
            S_OK);
  ASSERT_EQ(DtPrepareDirTree(tree_, TRUE, 0), S_OK);
  // The data starts at sector 262, 5,000 bytes take 3 sectors, and the closing anchor at 265 is
  // the last: 266 in all.
  ASSERT_EQ(tree_->dwImageSectors, 266u);
  std::string image = Read();
  EXPECT_TRUE(image.substr(0, 16 * kUdfTestSector).find_first_not_of('\0') == std::string::npos);
  // The explicit length of 7 is needed because these strings begin with a zero byte.
  EXPECT_EQ(image.substr(16 * kUdfTestSector, 7), std::string("\0BEA01\1", 7));
  EXPECT_EQ(image.substr(17 * kUdfTestSector, 7), std::string("\0NSR02\1", 7));
  EXPECT_EQ(image.substr(18 * kUdfTestSector, 7), std::string("\0TEA01\1", 7));
  // Where each descriptor must lie. Sectors 32 to 37 are the volume's main sequence, the copy
  // starts at 48, and the anchors (tag 2) are at 256 and in the last sector. The partition begins
  // at 257. Its file entries (tag 261) are the root's at 259 and the file's at 261.
  struct Placed {
    DWORD sector;
    WORD tag;
  } placed[] = {{32, 1},  {33, 4},  {34, 5},  {35, 6},  {36, 7},  {37, 8},  {48, 1},  {53, 8},  {64, 9},
                {65, 8},  {256, 2}, {257, 256}, {258, 8}, {259, 261}, {260, 257}, {261, 261}, {265, 2}};
  for (const Placed& p : placed) EXPECT_EQ(UdfTestTag(image, p.sector), p.tag) << p.sector;
  // Sectors 257 to 264, which is everything between the two anchors.
  EXPECT_EQ(UdfTestLe32(image, 34 * kUdfTestSector + 192), 8u) << "partition length";
  EXPECT_EQ(image.substr(262 * kUdfTestSector, 5000), data);
  // The file fills 5,000 of the 6,144 bytes in its three sectors, and the other 1,144 must be
  // zero.
  EXPECT_TRUE(image.substr(262 * kUdfTestSector + 5000, 3 * kUdfTestSector - 5000).find_first_not_of('\0') ==
              std::string::npos);
  EXPECT_TRUE(Read() == image) << "a second read gives the same bytes";
}

TEST_F(UdfImage, ASourceThatShrankSinceTheLayoutEndsTheImageShort) {
  tarn_test::TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("f.bin"), std::string(5000, 'u')));
  ASSERT_EQ(DtAllocateDirectoryEntry(tree_, tree_->pRoot, nullptr, u"f.bin", dir.winPath("f.bin").c_str(), 0, 5000, 0,
                                     FALSE, nullptr),
            S_OK);
  ASSERT_EQ(DtPrepareDirTree(tree_, TRUE, 0), S_OK);
  // The layout has already set aside three sectors for 5,000 bytes when the file is cut to 100.
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("f.bin"), std::string(100, 'u')));
  // Read would report the short count as a failure, so the image function is called directly here.
  std::string bytes(static_cast<size_t>(tree_->dwImageSectors) * kUdfTestSector, '\1');
  DWORD got = tree_->Caps.pfnReadImage(tree_->pFileSystem, bytes.data(), static_cast<DWORD>(bytes.size()));
  // The shortfall shows in the count returned, 262 whole sectors or 536,576 bytes. The 100 bytes
  // that could still be read are not delivered.
  EXPECT_EQ(got, 262u * kUdfTestSector) << "the image stops where the file's data begins";
}

// A folder, a file at the root, a long name with blanks and an empty file;
// each file's source has the file's name in `dir`.
struct UdfTestFile {
  // Applies to the place on the disc. The source files all lie side by side in the test's folder.
  bool inFolder;
  const char* name;
  size_t size;
};
constexpr UdfTestFile kUdfTestFiles[] = {
    {false, "top.txt", 5000}, {true, "A long name, with spaces.dat", 70000}, {true, "empty", 0}};

// Builds the shared tree on disk and in memory. An ASSERT in here leaves just this function, and
// the calling test goes on with the tree as far as it got.
void UdfTestBuildTree(tagDIR_TREE* tree, tarn_test::TempDir& dir) {
  tagDIR_ENTRY* folder = nullptr;
  ASSERT_EQ(DtAllocateDirectoryEntry(tree, tree->pRoot, nullptr, u"A folder", nullptr, 0, 0, DT_ATTR_DIRECTORY, FALSE,
                                     &folder),
            S_OK);
  for (const UdfTestFile& f : kUdfTestFiles) {
    std::string bytes(f.size, '\0');
    // The size is part of the pattern, so the two files with data differ from their first byte and
    // a mix-up would show.
    for (size_t i = 0; i < f.size; ++i) bytes[i] = static_cast<char>(i * 7 + f.size);
    ASSERT_TRUE(tarn_test::WriteFile(dir.file(f.name), bytes));
    std::u16string name(f.name, f.name + strlen(f.name));
    ASSERT_EQ(DtAllocateDirectoryEntry(tree, f.inFolder ? folder : tree->pRoot, nullptr, name.c_str(),
                                       dir.winPath(f.name).c_str(), 0, f.size, 0, FALSE, nullptr),
              S_OK);
  }
}

// udfinfo takes the volume and 7-Zip's UDF reader extracts every file.
void UdfTestCheckUdfSide(tarn_test::TempDir& dir, const std::string& image) {
  // The two directories udfinfo should count are the root and "A folder".
  std::string info = cdx_test::Run("udfinfo '" + dir.file(image) + "'");
  EXPECT_NE(info.find("label=Udf disc"), std::string::npos) << info;
  EXPECT_NE(info.find("numfiles=3"), std::string::npos) << info;
  EXPECT_NE(info.find("numdirs=2"), std::string::npos) << info;
  // The type is forced to UDF. A bridge image also holds an ISO 9660 volume, and its UDF side is
  // the one to be read here.
  cdx_test::Run("cd '" + dir.path() + "' && mkdir out && cd out && 7zz x -tudf -y ../" + image);
  for (const UdfTestFile& f : kUdfTestFiles) {
    std::string path = dir.file(std::string("out/") + (f.inFolder ? "A folder/" : "") + f.name);
    EXPECT_TRUE(tarn_test::ReadFile(path) == tarn_test::ReadFile(dir.file(f.name))) << path;
  }
}

TEST_F(UdfImage, ATreeReadsBackThroughUdfinfoAnd7Zip) {
  tarn_test::TempDir dir;
  ASSERT_EQ(UDF_SetVolumeLabel(tree_->pFileSystem, u"Udf disc"), S_OK);
  UdfTestBuildTree(tree_, dir);
  ASSERT_EQ(DtPrepareDirTree(tree_, TRUE, 0), S_OK);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("disc.udf"), Read()));
  UdfTestCheckUdfSide(dir, "disc.udf");
}

TEST_F(UdfImage, ABridgeVolumeReadsTheSameThroughItsUdfAndIsoSides) {
  tarn_test::TempDir dir;
  ASSERT_EQ(UDF_SetVolumeLabel(tree_->pFileSystem, u"Udf disc"), S_OK);
  // The mode goes straight into the file system's context, ahead of DtPrepareDirTree, which lays
  // the volume out by it.
  auto* ctx = static_cast<UdfContext*>(tree_->pFileSystem);
  ctx->dwUdfMode = UDF_MODE_BRIDGE;
  ctx->dwCgmsFlags = 0x5;  // copy once, with its byte in every record
  UdfTestBuildTree(tree_, dir);
  ASSERT_EQ(DtPrepareDirTree(tree_, TRUE, 0), S_OK);
  std::string image = Read();
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("bridge.iso"), image));

  // The ISO 9660 descriptor and terminator come first, the UDF recognition
  // sequence after them; the path tables open the space after the anchor.
  EXPECT_EQ(image.substr(16 * kUdfTestSector, 7), std::string("\1CD001\1", 7));
  EXPECT_EQ(image.substr(17 * kUdfTestSector, 7), std::string("\xFF" "CD001\1", 7));
  EXPECT_EQ(image.substr(18 * kUdfTestSector, 7), std::string("\0BEA01\1", 7));
  EXPECT_EQ(image.substr(20 * kUdfTestSector, 7), std::string("\0TEA01\1", 7));
  EXPECT_EQ(UdfTestLe32(image, 16 * kUdfTestSector + 80), tree_->dwImageSectors) << "volume space size";
  // The root's directory record starts at byte 156 of the descriptor, and its extent is 2 bytes
  // into it.
  DWORD rootExtent = UdfTestLe32(image, 16 * kUdfTestSector + 156 + 2);
  EXPECT_EQ(rootExtent, 259u) << "root after the M and L tables";
  // The two tables hold the same number in opposite byte order: 259 is 0x0103, so 01 03 here and
  // 03 01 in the L table at sector 258.
  EXPECT_EQ(image.substr(257 * kUdfTestSector + 2, 4), std::string("\0\0\x01\x03", 4)) << "M table, big-endian";
  EXPECT_EQ(UdfTestLe32(image, 258 * kUdfTestSector + 2), 259u) << "L table";
  // "." of the root: 40 bytes with the copy-management byte after its 34.
  EXPECT_EQ(static_cast<BYTE>(image[rootExtent * kUdfTestSector]), 40u);
  EXPECT_EQ(static_cast<BYTE>(image[rootExtent * kUdfTestSector + 34]), 0xA0u);
  // The partition follows the two bridge directories; its first file entry
  // (the root's) carries the two extended attributes, 316 bytes in all.
  DWORD partition = UdfTestLe32(image, 34 * kUdfTestSector + 188);
  // The root's ISO directory is at 259 and the one of "A folder" at 260, so 261 is the next free
  // sector.
  EXPECT_EQ(partition, 261u);
  // As in a plain volume, the file set descriptor and its terminator come first in the partition,
  // then the root's entry.
  DWORD rootEntry = partition + 2;
  EXPECT_EQ(UdfTestTag(image, rootEntry), 261);
  // The attributes take 132 bytes. With 176 bytes before them and one 8-byte allocation descriptor
  // after them that makes 316, and the CRC leaves out the 16-byte tag: 300.
  EXPECT_EQ(UdfTestLe32(image, rootEntry * kUdfTestSector + 168), 132u);
  // The CRC length is 16 bits wide, so the upper half of the number read here belongs to the next
  // field and is masked off.
  EXPECT_EQ(UdfTestLe32(image, rootEntry * kUdfTestSector + 10) & 0xFFFF, 300u) << "CRC length of a 316-byte entry";
  // 262 is 0x0106, and its low byte comes first.
  EXPECT_EQ(image[rootEntry * kUdfTestSector + 176], '\x06') << "extended attribute header tag 262";

  UdfTestCheckUdfSide(dir, "bridge.iso");
  std::string listing = cdx_test::Run("isoinfo -l -i '" + dir.file("bridge.iso") + "'");
  for (const UdfTestFile& f : kUdfTestFiles) {
    EXPECT_NE(listing.find(std::to_string(f.size) + " "), std::string::npos) << f.name << listing;
    EXPECT_NE(listing.find(std::string(f.name) + ";1"), std::string::npos) << f.name << listing;
  }
  // The script takes the image and then pairs of disc path and source path. It compares each pair
  // and ends with a line of totals. An exception would leave that line out, so the check on it
  // covers a failed run too.
  std::string script = "import pycdlib, sys, io\niso = pycdlib.PyCdlib()\niso.open(sys.argv[1])\nbad = 0\n";
  script += "for disc, src in zip(sys.argv[2::2], sys.argv[3::2]):\n";
  script += "    out = io.BytesIO()\n    iso.get_file_from_iso_fp(out, iso_path=disc)\n";
  script += "    if out.getvalue() != open(src, 'rb').read():\n        print('differs', disc); bad += 1\n";
  script += "print('checked', len(sys.argv[2::2]), 'bad', bad)\n";
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("check.py"), script));
  std::string command = tarn_test::PythonCommand() + " '" + dir.file("check.py") + "' '" + dir.file("bridge.iso") + "'";
  for (const UdfTestFile& f : kUdfTestFiles)
    command += std::string(" '/") + (f.inFolder ? "A folder/" : "") + f.name + ";1' '" + dir.file(f.name) + "'";
  std::string checked = cdx_test::Run(command + " 2>&1");
  EXPECT_NE(checked.find("checked 3 bad 0"), std::string::npos) << checked;
}

TEST_F(UdfImage, DvdVideoFilesAreLaidOutInThePlayersOrder) {
  tarn_test::TempDir dir;
  // Set before any entry is added, because the children are checked for the player's order before
  // the tree is even prepared.
  static_cast<UdfContext*>(tree_->pFileSystem)->dwUdfMode = UDF_MODE_DVDVIDEO;
  tagDIR_ENTRY* videoTs = nullptr;
  ASSERT_EQ(DtAllocateDirectoryEntry(tree_, tree_->pRoot, nullptr, u"VIDEO_TS", nullptr, 0, 0, DT_ATTR_DIRECTORY, TRUE,
                                     &videoTs),
            S_OK);
  ASSERT_EQ(DtAllocateDirectoryEntry(tree_, tree_->pRoot, nullptr, u"AUDIO_TS", nullptr, 0, 0, DT_ATTR_DIRECTORY, TRUE,
                                     nullptr),
            S_OK);
  // Mixed up on purpose, with two names in lower case, so that neither the order of adding nor a
  // comparison by case gives the expected result.
  const char16_t* const added[] = {u"VTS_01_1.VOB", u"vts_01_0.ifo", u"VIDEO_TS.BUP", u"VTS_01_0.BUP",
                                   u"VIDEO_TS.IFO", u"VTS_01_0.VOB", u"README.TXT",   u"VTS_02_0.IFO"};
  for (const char16_t* name : added) {
    std::string file = Plat_ToUtf8(name);
    // Each file holds its own name, so the image shows which file lies in which sector.
    ASSERT_TRUE(tarn_test::WriteFile(dir.file(file), file));
    ASSERT_EQ(DtAllocateDirectoryEntry(tree_, videoTs, nullptr, name, dir.winPath(file).c_str(), 0, file.size(), 0,
                                       TRUE, nullptr),
              S_OK);
  }
  // Added second but now first, so the root's folders are sorted as well.
  EXPECT_EQ(Plat_ToUtf8(DtChild(tree_->pRoot, 0)->szLongName), "AUDIO_TS");
  // The VIDEO_TS files come first, then each title set with its IFO, its VOBs in number order and
  // its BUP. Files of no such kind go last.
  const char* const expected[] = {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "vts_01_0.ifo", "VTS_01_0.VOB",
                                  "VTS_01_1.VOB", "VTS_01_0.BUP", "VTS_02_0.IFO", "README.TXT"};
  ASSERT_EQ(DtChildCount(videoTs), 8);
  for (LONG i = 0; i < 8; ++i) {
    EXPECT_EQ(Plat_ToUtf8(DtChild(videoTs, i)->szLongName), expected[i]) << i;
    // The stored index has to follow the sorting and match the place in the list.
    EXPECT_EQ(DtChild(videoTs, i)->nIndex, i);
  }
  ASSERT_EQ(DtPrepareDirTree(tree_, TRUE, 0), S_OK);
  std::string image = Read();
  // The data follows that order, one sector each.
  DWORD first = tree_->dwImageSectors - 1 - 8;
  // The last sector is the closing anchor, and the eight one-sector files lie directly before it.
  for (LONG i = 0; i < 8; ++i)
    EXPECT_EQ(image.substr((first + i) * kUdfTestSector, strlen(expected[i])), expected[i]) << i;

  // Other modes leave the order of adding alone.
  auto* ctx = static_cast<UdfContext*>(tree_->pFileSystem);
  ctx->dwUdfMode = UDF_MODE_BRIDGE;
  tagDIR_ENTRY* z = nullptr;
  ASSERT_EQ(DtAllocateDirectoryEntry(tree_, tree_->pRoot, nullptr, u"A", nullptr, 0, 0, DT_ATTR_DIRECTORY, TRUE, &z),
            S_OK);
  // In this mode the sort reports success and moves nothing: "A" stays third, although it would
  // come before AUDIO_TS by name.
  EXPECT_EQ(UDF_SortDirEntry(ctx, tree_->pRoot), S_OK);
  EXPECT_EQ(Plat_ToUtf8(DtChild(tree_->pRoot, 2)->szLongName), "A");
}

TEST_F(UdfImage, AFileBeyondOneExtentGetsSeveralThatCoverItExactly) {
  tarn_test::TempDir dir;
  const UINT64 size = 3ull << 29;  // 1.5 GiB, sparse
  std::string path = dir.file("sparse.bin");
  // One byte is written and the file then stretched to its full length, so the disk holds next to
  // nothing and the gap reads as zeros.
  ASSERT_TRUE(tarn_test::WriteFile(path, "s"));
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
  // Marks at the start, across the first extent's end and at the end, so
  // the stream shows each piece in its place.
  const std::pair<UINT64, std::string> marks[] = {
      {0, "s"}, {UDF_MAX_EXTENT - 4, "edge|mark"}, {size - 8, "last8byt"}};
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // The middle mark is 9 bytes long and starts 4 before the limit, so 4 bytes belong to the first
  // extent and 5 to the second. An extent that starts at the wrong block would tear it apart.
  for (const auto& [at, text] : marks)
    ASSERT_EQ(pwrite(fd, text.data(), text.size(), static_cast<off_t>(at)), static_cast<ssize_t>(text.size()));
  close(fd);
  ASSERT_EQ(DtAllocateDirectoryEntry(tree_, tree_->pRoot, nullptr, u"sparse.bin", dir.winPath("sparse.bin").c_str(), 0,
                                     size, 0, FALSE, nullptr),
            S_OK);
  ASSERT_EQ(DtPrepareDirTree(tree_, TRUE, 0), S_OK);
  // Only the metadata streams by: the file's entry is at partition block 4.
  std::string head = Read(262);
  // The partition starts at sector 257, so its block 4 is sector 261.
  std::string entry = head.substr(261 * kUdfTestSector, kUdfTestSector);
  DWORD adBytes = UdfTestLe32(entry, 172);
  // Two descriptors of 8 bytes, each a length and a start block. There are no extended attributes
  // here, so they begin at byte 176.
  ASSERT_EQ(adBytes, 16u);
  UINT64 covered = 0;
  DWORD expectedBlock = UdfTestLe32(entry, 176 + 4);
  for (DWORD at = 176; at < 176 + adBytes; at += 8) {
    DWORD length = UdfTestLe32(entry, at);
    EXPECT_LE(length, UDF_MAX_EXTENT);
    // Each extent must begin at the block where the one before it ended. Together with the sum of
    // the lengths this rules out gaps, overlaps and a wrong end.
    EXPECT_EQ(UdfTestLe32(entry, at + 4), expectedBlock);
    expectedBlock += length / kUdfTestSector;
    covered += length;
  }
  EXPECT_EQ(covered, size);
  // 257 sectors before the partition, 5 blocks of metadata, 786,432 sectors of data and the
  // anchor: 786,695.
  EXPECT_EQ(tree_->dwImageSectors, 257u + 5 + size / kUdfTestSector + 1);

  // The whole image streams by in pieces and is checked as it goes, never
  // held: the file's bytes from the partition's block onwards (257 + block),
  // zeros except the marks, then the closing anchor.
  ASSERT_EQ(DtUnprepareDirTree(tree_), S_OK);
  ASSERT_EQ(DtPrepareDirTree(tree_, TRUE, 0), S_OK);
  const UINT64 dataAt = (257ull + UdfTestLe32(entry, 176 + 4)) * kUdfTestSector;
  const UINT64 anchorAt = (static_cast<UINT64>(tree_->dwImageSectors) - 1) * kUdfTestSector;
  const UINT64 total = anchorAt + kUdfTestSector;
  const size_t pieceBytes = 8u << 20;
  std::vector<char> piece(pieceBytes);
  const std::vector<char> zeros(pieceBytes, '\0');
  UINT64 streamed = 0;
  int marksSeen = 0;
  bool zerosHold = true;
  std::string anchor;
  while (streamed < total) {
    // The total is not a multiple of 8 MiB, so the last piece is shorter.
    DWORD want = static_cast<DWORD>(std::min<UINT64>(pieceBytes, total - streamed));
    DWORD got = tree_->Caps.pfnReadImage(tree_->pFileSystem, piece.data(), want);
    ASSERT_EQ(got, want) << "at " << streamed;
    // Each mark lies within one piece here: check it, then blank it.
    for (const auto& [at, text] : marks) {
      UINT64 where = dataAt + at;
      // A mark is counted when it lies wholly inside this piece, so the later count of 3 also
      // shows that none fell across a border unnoticed.
      if (where >= streamed && where + text.size() <= streamed + got) {
        EXPECT_EQ(std::string(piece.data() + (where - streamed), text.size()), text) << at;
        // Blanked after the check, so that the comparison with zeros below can cover the whole
        // stretch.
        memset(piece.data() + (where - streamed), 0, text.size());
        ++marksSeen;
      }
    }
    // The part of this piece that belongs to the file. Metadata before it and the anchor after it
    // are not zero and are left out. A piece without file data gives an empty range, which the
    // next test passes over.
    UINT64 from = std::max(streamed, dataAt), to = std::min(streamed + got, anchorAt);
    if (from < to && memcmp(piece.data() + (from - streamed), zeros.data(), to - from) != 0) zerosHold = false;
    // The last piece ends with the anchor sector, which is kept because the buffer is all that
    // remains of the image.
    if (streamed + got == total) anchor.assign(piece.data() + (got - kUdfTestSector), kUdfTestSector);
    streamed += got;
  }
  EXPECT_EQ(marksSeen, 3);
  EXPECT_TRUE(zerosHold) << "only the marks are not zero in the file's data and its last sector's rest";
  EXPECT_EQ(UdfTestTag(anchor, 0), 2) << "the closing anchor";
}

}  // namespace
