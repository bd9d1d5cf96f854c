// Video CD discs: the system files' records and images, the sector map of
// the Mode 2 image read straight from the tree, and whole discs burned to an
// image drive as BIN/CUE and judged by vcd-info.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cddrvs/kvcdx/cdx_test_support.h"
#include "cddrvs/kvcdx/kvcdx.h"
#include "cddrvs/kvcdx/mpegstream.h"
#include "cddrvs/kvcdx/vcdburn.h"
#include "cddrvs/kvcdx/vcdimage.h"
#include "cddrvs/kvcdx/vcdinfo.h"
#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// A short sector starts at the 8-byte subheader. The raw form puts 16 more bytes in front, so data
// that sits at byte 8 here sits at byte 24 in the raw test.
constexpr size_t kVcdTestSector = VCD_SECTOR_SHORT;

// A Video CD stream of `seconds` made by ffmpeg.
std::string VcdTestMovie(const tarn_test::TempDir& dir, const std::string& name, const std::string& target,
                         const std::string& seconds) {
  // The picture size and rate have to match the target: 25 frames with 288 lines for PAL,
  // 30000/1001 with 240 lines for NTSC. The tests rely on this when they expect a PAL flag or the
  // NTSC verdict.
  bool pal = target == "pal-vcd";
  std::string path = dir.file(name);
  cdx_test::Run(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=") + (pal ? "352x288:rate=25" : "352x240:rate=30000/1001") +
                " -f lavfi -i sine=sample_rate=44100 -t " + seconds + " -target " + target + " '" + path + "'");
  return path;
}

// On-disc numbers are big-endian, so the first byte is the high one: bytes 0x01 0x00 give 256. The
// shift binds tighter than the OR, so no parentheses are needed.
DWORD VcdTestBe16(const BYTE* p) { return static_cast<DWORD>(p[0]) << 8 | p[1]; }

// Reads the image from the stream's current position with two consecutive calls. `sectors` must be
// at least 1, because the first piece is sectors / 3 + 1 sectors long and would overrun an empty
// buffer.
std::string VcdTestRead(tagDIR_TREE* tree, DWORD sectors) {
  // Filled with ones, not zeros, so that a sector expected to be zero passes only if the reader
  // really wrote it.
  std::string bytes(static_cast<size_t>(sectors) * kVcdTestSector, '\1');
  DWORD got = 0;
  // In uneven pieces, so extents resume inside themselves.
  DWORD first = static_cast<DWORD>((sectors / 3 + 1) * kVcdTestSector);
  got += tree->Caps.pfnReadImage(tree->pFileSystem, bytes.data(), first);
  // The second call continues where the first ended. Using `got` as the offset and the remainder
  // as the size keeps a short first read from leaving a hole or overrunning the buffer.
  got += tree->Caps.pfnReadImage(tree->pFileSystem, bytes.data() + got, static_cast<DWORD>(bytes.size()) - got);
  EXPECT_EQ(got, bytes.size());
  return bytes;
}

// Points into `image`, so the string must outlive the pointer and stay unchanged. Sectors count
// from the start of the stream, which is not the disc address once a movie begins: the gap before
// it is absent from the short form.
const BYTE* VcdTestSub(const std::string& image, DWORD sector) {
  return reinterpret_cast<const BYTE*>(image.data()) + static_cast<size_t>(sector) * kVcdTestSector;
}
// Skips both 4-byte copies of the subheader; the tests look at the submode in byte 2 of the first
// copy and byte 6 of the second.
const BYTE* VcdTestData(const std::string& image, DWORD sector) { return VcdTestSub(image, sector) + 8; }

// Gives each test a fresh Video CD tree with its fixed folders. Tests add items, call
// KvVcdiPrepare to render the system files' records, then DtPrepareDirTree to lay out the sectors,
// and read the image through the tree's Caps.
class VcdTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KvCdx_Initialize(nullptr, 0, u"TARN", 1033), S_OK);
    ASSERT_EQ(KvVcdiCreateDirectoryTree(&tree_, u"Holiday"), S_OK);
  }
  // The records hang off the tree's entries, so they are freed through pRoot while the tree still
  // exists; destroying the tree comes last.
  void TearDown() override {
    // A failed assertion in SetUp can leave the tree null, and TearDown runs even then.
    if (!tree_) return;
    DtUnprepareDirTree(tree_);
    KvVcdiFreeAllSystemInfo(tree_->pRoot);
    KvCdiDeinitializeFileSystem(tree_);
    DtDestroyDirectoryTree(tree_);
  }
  tagKVVCD_PSD* Psd() { return kvvcdGetPSD_VCD(tree_->pRoot); }
  // Adds a play list without registering it in the LOT; tests that need an entry there append the
  // offset themselves. The offset counts 8-byte units and is the caller's to work out. Items are
  // numbered from 2, the track of the first movie.
  tagKVVCD_DESCRIPTOR* AddPlayList(WORD offset, int items) {
    tagKVVCD_DESCRIPTOR* d = nullptr;
    EXPECT_EQ(Vcd_AddDescriptor(Psd(), KVVCD_PLAY_LIST, &d), S_OK);
    d->offset = offset;
    for (int i = 0; i < items; ++i) Vcd_Append16(d->items, static_cast<WORD>(2 + i));
    return d;
  }
  tagDIR_TREE* tree_ = nullptr;
};

TEST_F(VcdTree, TheTreeHoldsTheFixedFoldersAndNumbersItsItems) {
  tarn_test::TempDir dir;
  std::string movie = VcdTestMovie(dir, "a.mpg", "pal-vcd", "0.3");
  // The expected order is by name, which is how ISO 9660 sorts a directory.
  const char16_t* root[] = {u"CDI", u"EXT", u"MPEGAV", u"SEGMENT", u"VCD"};
  ASSERT_EQ(DtChildCount(tree_->pRoot), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(std::u16string(DtChild(tree_->pRoot, i)->szLongName), root[i]);
  tagDIR_ENTRY* vcd = DtGetLocalDirEntry(tree_->pRoot, u"VCD");
  ASSERT_NE(vcd, nullptr);
  EXPECT_EQ(DtChildCount(vcd), 4);
  auto* ctx = static_cast<VcdContext*>(tree_->pFileSystem);
  EXPECT_EQ(std::u16string(ctx->volumeSetId), u"Holiday Volume Set Name");
  EXPECT_TRUE(ctx->form2332);

  WORD track = 0, item = 0;
  ASSERT_EQ(KvVcdiAddMPEGItem(tree_, dir.winPath("a.mpg").c_str(), 10, FALSE, &track), S_OK);
  // The first movie is track 2 because track 1 holds the file system and the system files.
  EXPECT_EQ(track, 2);
  ASSERT_EQ(KvVcdiAddMPEGItem(tree_, dir.winPath("a.mpg").c_str(), 10, FALSE, &track), S_OK);
  EXPECT_EQ(track, 3);
  // File numbers run one behind track numbers: AVSEQ02.DAT is track 3. Adding the same source
  // twice gives two separate entries.
  EXPECT_NE(DtGetLocalDirEntry(DtGetLocalDirEntry(tree_->pRoot, u"MPEGAV"), u"AVSEQ02.DAT"), nullptr);
  // A 151-sector still takes two segments; the second is marked as a continuation.
  ASSERT_EQ(KvVcdiAddSegmentItem(tree_, dir.winPath("a.mpg").c_str(), 151, 5, 2, &item), S_OK);
  EXPECT_EQ(item, 1);
  tagKVVCD_INFO* info = kvvcdGetVCD_INFO(tree_->pRoot);
  ASSERT_EQ(Vcd_Count(info->segmentContent), 2);
  // The two last arguments share a byte: 5 goes above the low two bits and 2 into them, giving
  // 0x16. The continuation segment repeats that and adds 0x20, giving 0x36.
  EXPECT_EQ(Vcd_Item32(info->segmentContent, 0), 5u << 2 | 2);
  EXPECT_EQ(Vcd_Item32(info->segmentContent, 1), (5u << 2 | 2) | 0x20);
  ASSERT_EQ(Vcd_Count(info->palFlags), 2);
  EXPECT_EQ(Vcd_Item32(info->palFlags, 0), 1u) << "a PAL stream";

  EXPECT_EQ(KvVcdiAddMPEGItem(tree_, dir.winPath("none.mpg").c_str(), 10, FALSE, &track), KVERR_FILEOPEN);
  // Video CD players take 98 movie tracks at most.
  for (int i = 2; i < VCD_MAX_MOVIES; ++i)
    ASSERT_EQ(KvVcdiAddMPEGItem(tree_, dir.winPath("a.mpg").c_str(), 1, FALSE, &track), S_OK);
  // Two movies were there before the loop, which adds the rest up to the limit of 98. Counting
  // from track 2, the last one is track 99, the highest number a CD can have.
  EXPECT_EQ(track, 99);
  EXPECT_EQ(KvVcdiAddMPEGItem(tree_, dir.winPath("a.mpg").c_str(), 1, FALSE, &track), E_INVALIDARG);
  // Two segments are in use already, so 1979 more make 1981, one over the limit of 1980.
  EXPECT_EQ(KvVcdiAddSegmentItem(tree_, dir.winPath("a.mpg").c_str(), 1979 * 150, 1, 0, &item), E_INVALIDARG)
      << "1,981 segments";
  // 1978 more reach 1980 exactly. This also shows that the refused call above used up no segments.
  EXPECT_EQ(KvVcdiAddSegmentItem(tree_, dir.winPath("a.mpg").c_str(), 1978 * 150, 1, 0, &item), S_OK);
}

TEST_F(VcdTree, ItemsTakeTheirPlaceByNameBesideOtherFiles) {
  tarn_test::TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("s.mpg"), std::string(2048, '\0')));
  tagDIR_ENTRY* segment = DtGetLocalDirEntry(tree_->pRoot, u"SEGMENT");
  WORD item = 0;
  ASSERT_EQ(KvVcdiAddSegmentItem(tree_, dir.winPath("s.mpg").c_str(), 1, 1, 0, &item), S_OK);
  // A file that is not an item, with a name that sorts after all items. The items added later have
  // to be inserted before it, which moves it from index 1 to index 3.
  ASSERT_EQ(DtAllocateDirectoryEntry(tree_, segment, u"ZZZ.DAT", u"ZZZ.DAT", dir.winPath("s.mpg").c_str(), 0, 2048, 0,
                                     TRUE, nullptr),
            S_OK);
  ASSERT_EQ(KvVcdiAddSegmentItem(tree_, dir.winPath("s.mpg").c_str(), 1, 1, 0, &item), S_OK);
  ASSERT_EQ(KvVcdiAddSegmentItem(tree_, dir.winPath("s.mpg").c_str(), 1, 1, 0, &item), S_OK);
  std::vector<std::u16string> names;
  for (LONG i = 0; i < DtChildCount(segment); ++i) {
    names.emplace_back(DtChild(segment, i)->szLongName);
    // The stored index must follow the position after each insertion, not the order of adding.
    EXPECT_EQ(DtChild(segment, i)->nIndex, i);
  }
  // Number 0002 is skipped because ZZZ.DAT was already in the folder when the next item got its
  // name.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"ITEM0001.DAT", u"ITEM0003.DAT", u"ITEM0004.DAT", u"ZZZ.DAT"}));
}

TEST_F(VcdTree, SystemFilesRenderTheirRecords) {
  // No lists: the LOT is a zero word and then 0xFFFF, no list id.
  ASSERT_EQ(KvVcdiPrepare(tree_->pRoot), S_OK);
  tagKVVCD_LOT* lot = kvvcdGetLOT_VCD(tree_->pRoot);
  tagKVVCD_INFO* info = kvvcdGetVCD_INFO(tree_->pRoot);
  EXPECT_EQ(VcdTestBe16(lot->image), 0u);
  EXPECT_EQ(VcdTestBe16(lot->image + 2), 0xFFFFu);
  // The table's last word is checked too, so the unused ids must be filled to the end and not just
  // at the start.
  EXPECT_EQ(VcdTestBe16(lot->image + VCD_LOT_BYTES - 2), 0xFFFFu);
  // Bytes 52 and 53 hold the number of registered lists, zero here and 2 after the second
  // KvVcdiPrepare below.
  EXPECT_EQ(VcdTestBe16(info->image + 52), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info->image), 8), "VIDEO_CD");
  EXPECT_EQ(info->image[8], 2);
  // List offsets are stored in units of this many bytes, so offset 256 means byte 2048.
  EXPECT_EQ(info->image[51], 8) << "offset multiplier";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(kvvcdGetENTRIES_INFO(tree_->pRoot)->image), 8), "ENTRYVCD");

  // Lists that total exactly 2048 bytes put the end list into a second block.
  WORD at = 0;
  // A list of 32 bytes is 4 units, hence the step of 4. The 64 lists cover bytes 0 to 2047, and
  // the last one has offset 252.
  for (int i = 0; i < 64; ++i, at += 4) AddPlayList(at, 9);  // 14 + 18 = 32 bytes each
  tagKVVCD_DESCRIPTOR* end = nullptr;
  ASSERT_EQ(Vcd_AddDescriptor(Psd(), KVVCD_END_LIST, &end), S_OK);
  // The LOT's first word belongs to no list, so these two offsets land in words 1 and 2. That is
  // why 256 is looked for at byte 4.
  Vcd_Append32(lot->offsets, 0);
  Vcd_Append32(lot->offsets, 256);
  // Preparing again renders the records anew from the lists added since the first call.
  ASSERT_EQ(KvVcdiPrepare(tree_->pRoot), S_OK);
  EXPECT_EQ(Psd()->capacity, 4096u);
  EXPECT_EQ(Psd()->buffer[2048], 0x1F);
  // 2047 - 31 is 2016, the start of the 64th list (63 * 32). 0x10 marks a play list and 0x1F an
  // end list.
  EXPECT_EQ(Psd()->buffer[2047 - 31], 0x10) << "the last play list ends the first block";
  EXPECT_EQ(info->psdSize, 4096u);
  EXPECT_EQ(VcdTestBe16(info->image + 52), 2u);
  // The PSD size is a 32-bit big-endian field at byte 44; 4096 fits its low half, which starts at
  // byte 46.
  EXPECT_EQ(VcdTestBe16(info->image + 44 + 2), 4096u);
  EXPECT_EQ(VcdTestBe16(lot->image + 4), 256u);
}

TEST_F(VcdTree, LayoutsThatCannotMakeAVideoCdFail) {
  tarn_test::TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("movie.dat"), std::string(4096, '\0')));
  WORD track = 0;
  // Adding the file and rendering the records both succeed. The file is refused only when the
  // layout is made.
  ASSERT_EQ(KvVcdiAddMPEGItem(tree_, dir.winPath("movie.dat").c_str(), 2, TRUE, &track), S_OK);
  ASSERT_EQ(KvVcdiPrepare(tree_->pRoot), S_OK);
  EXPECT_EQ(DtPrepareDirTree(tree_, FALSE, 0), KVERR_FILEREAD) << "a movie not named .mpg";
  tagDIR_ENTRY* movie = DtGetLocalDirEntry(DtGetLocalDirEntry(tree_->pRoot, u"MPEGAV"), u"AVSEQ01.DAT");
  KvVcdiFreeAllSystemInfo(movie);  // its record is the Video CD's, not the tree's
  DtDeleteDirEntry(tree_, movie);
  EXPECT_EQ(DtPrepareDirTree(tree_, FALSE, 0), S_OK);
  // In order: 150 sectors before INFO.VCD, INFO.VCD and ENTRIES.VCD, 32 of LOT.VCD, one of
  // PSD.VCD, then the 150 zero sectors, 335 in all.
  EXPECT_EQ(tree_->dwImageSectors, 150u + 2 + 32 + 1 + 150) << "no movies, no items: track 1 ends in the zero sectors";
  EXPECT_EQ(VcdTestBe16(kvvcdGetENTRIES_INFO(tree_->pRoot)->image + 10), 0u);

  // Directories and path tables reaching sector 75 would run into the
  // system files' places.
  tagDIR_ENTRY* ext = DtGetLocalDirEntry(tree_->pRoot, u"EXT");
  // Each directory needs at least one sector of its own. Sixty of them after the two volume
  // descriptors at 16 and 17 already pass sector 75, even before the path tables and the fixed
  // folders are counted.
  for (int i = 0; i < 60; ++i) {
    std::u16string name = u"F";
    for (char c : std::to_string(i)) name.push_back(static_cast<char16_t>(c));
    ASSERT_EQ(DtAllocateDirectoryEntry(tree_, ext, name.c_str(), name.c_str(), nullptr, 0, 0, DT_ATTR_DIRECTORY, TRUE,
                                       nullptr),
              S_OK);
  }
  EXPECT_EQ(DtPrepareDirTree(tree_, FALSE, 0), E_INVALIDARG);

  DtDeleteDirEntry(tree_, DtGetLocalDirEntry(tree_->pRoot, u"MPEGAV"));
  EXPECT_EQ(DtPrepareDirTree(tree_, FALSE, 0), E_INVALIDARG) << "no MPEGAV";
}

TEST_F(VcdTree, TheRawFormCarriesThePregapsInTheStream) {
  tarn_test::TempDir dir;
  std::string movie = VcdTestMovie(dir, "m.mpg", "ntsc-vcd", "0.5");
  tagKVVCD_VIDEO_TYPE verdict{};
  DWORD packs = 0;
  // The pack count found here is passed on as the movie's length, and each pack becomes one
  // sector.
  ASSERT_EQ(KvVCD_GetFileInfo(dir.winPath("m.mpg").c_str(), &verdict, &packs), S_OK);
  WORD track = 0;
  ASSERT_EQ(KvVcdiAddMPEGItem(tree_, dir.winPath("m.mpg").c_str(), packs, TRUE, &track), S_OK);
  // Set before anything is prepared, because the form decides the sector size, which gaps are in
  // the stream and the start time written into ENTRIES.VCD.
  static_cast<VcdContext*>(tree_->pFileSystem)->form2332 = FALSE;
  ASSERT_EQ(KvVcdiPrepare(tree_->pRoot), S_OK);
  ASSERT_EQ(DtPrepareDirTree(tree_, FALSE, 0), S_OK);
  ASSERT_EQ(tree_->dwImageSectors, 335u);
  // 150 pregap sectors, track 1, 150 counted before the movie, the movie.
  DWORD total = 150 + 335 + 150 + 30 + packs + 45;
  std::string image(static_cast<size_t>(total) * VCD_SECTOR_RAW, '\1');
  ASSERT_EQ(tree_->Caps.pfnReadImage(tree_->pFileSystem, image.data(), static_cast<DWORD>(image.size())), image.size());
  auto raw = [&](DWORD sector) { return image.substr(static_cast<size_t>(sector) * VCD_SECTOR_RAW, VCD_SECTOR_RAW); };
  // Bytes 16 to 19 are the first subheader copy; submode 0x20 marks an empty Form 2 sector. The 16
  // bytes of sync and header in front are left zero in the stream.
  EXPECT_EQ(raw(0).substr(16, 4), std::string("\0\0\x20\0", 4));
  EXPECT_EQ(raw(0).substr(0, 16), std::string(16, '\0'));
  // The first 150 sectors of the stream are the pregap, so sector n of track 1 is found at 150 +
  // n.
  EXPECT_EQ(raw(150 + 16).substr(24, 6), "\1CD001");
  EXPECT_EQ(raw(150 + 150).substr(24, 8), "VIDEO_CD");
  // The movie starts at 335 + 150: MSF 00:08:35.
  std::string entries = raw(150 + 151).substr(24, 16);
  // One entry is the track number and then minute, second and frame, all in BCD. Disc time runs
  // 150 frames ahead of the sector number: 485 + 150 = 635, and with 75 frames a second that is 8
  // seconds and 35 frames.
  EXPECT_EQ(entries.substr(12, 4), std::string("\x02\x00\x08\x35", 4));
  // 150 is the stream's pregap, 485 the movie's start and 30 its front margin, after which the
  // first pack follows.
  EXPECT_EQ(raw(150 + 485 + 30).substr(24, VCD_DATA_BYTES), tarn_test::ReadFile(movie).substr(0, VCD_DATA_BYTES));
  std::string lastPack = raw(150 + 485 + 30 + packs - 1);
  // Bytes 18 and 22 are the submode in the two subheader copies. In the raw form they differ on
  // the last pack, so the second copy must not be assumed equal to the first.
  EXPECT_EQ(static_cast<BYTE>(lastPack[18]), 0x81) << "the first copy marks the movie's end";
  EXPECT_NE(static_cast<BYTE>(lastPack[22]), 0x81);
}

TEST_F(VcdTree, TheImagePutsTheSystemFilesItemsAndMoviesInTheirPlaces) {
  tarn_test::TempDir dir;
  std::string movie = VcdTestMovie(dir, "m.mpg", "ntsc-vcd", "0.5");
  VcdTestMovie(dir, "s.mpg", "ntsc-vcd", "2.5");
  std::string cdi(100000, '\0');
  // i * 7 alone repeats every 256 bytes, which would make all 2048-byte blocks identical. Adding
  // the block number makes neighbouring blocks differ, so a sector put in the wrong place is
  // noticed.
  for (size_t i = 0; i < cdi.size(); ++i) cdi[i] = static_cast<char>(i * 7 + i / 2048);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("cdi.dat"), cdi));
  ASSERT_EQ(DtAllocateDirectoryEntry(tree_, DtGetLocalDirEntry(tree_->pRoot, u"CDI"), u"CDI_TEXT.DAT", u"CDI_TEXT.DAT",
                                     dir.winPath("cdi.dat").c_str(), 0, cdi.size(), 0, TRUE, nullptr),
            S_OK);
  WORD item = 0, track = 0;
  // 150 sectors are exactly one segment. The 2.5-second clip is long enough to fill it, at about
  // 75 packs a second.
  ASSERT_EQ(KvVcdiAddSegmentItem(tree_, dir.winPath("s.mpg").c_str(), 150, 3, 2, &item), S_OK);
  tagKVVCD_VIDEO_TYPE verdict{};
  DWORD packs = 0;
  ASSERT_EQ(KvVCD_GetFileInfo(dir.winPath("m.mpg").c_str(), &verdict, &packs), S_OK);
  ASSERT_EQ(KvVcdiAddMPEGItem(tree_, dir.winPath("m.mpg").c_str(), packs, TRUE, &track), S_OK);
  AddPlayList(0, 1);
  ASSERT_EQ(KvVcdiPrepare(tree_->pRoot), S_OK);
  ASSERT_EQ(DtPrepareDirTree(tree_, FALSE, 0), S_OK);
  // 150 system sectors, INFO, ENTRIES, 32 of LOT, PSD, 49 of the CDI file,
  // the still at 300 for 150, then 150 zero sectors.
  ASSERT_EQ(tree_->dwImageSectors, 600u);
  // The movie's track is its packs with 30 margin sectors in front and 45 behind. The gap between
  // the tracks is not part of the short form, so the movie follows directly at 600.
  DWORD total = 600 + 30 + packs + 45;
  std::string image = VcdTestRead(tree_, total);

  EXPECT_EQ(std::string(reinterpret_cast<const char*>(VcdTestData(image, 16)), 6), "\1CD001");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(VcdTestData(image, 16)) + 1024, 8), "CD-XA001");
  EXPECT_EQ(VcdTestSub(image, 16)[2], 0x09);
  // Bit 0x80 of the submode marks the end of a file. The volume descriptor set is closed at sector
  // 17, whose type byte 255 is the ISO 9660 terminator.
  EXPECT_EQ(VcdTestSub(image, 17)[2], 0x89);
  EXPECT_EQ(VcdTestData(image, 17)[0], 255);
  const BYTE* info = VcdTestData(image, 150);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info), 8), "VIDEO_CD");
  EXPECT_EQ(info[48], 0x00);
  // 300 + 150 = 450 frames, which is 6 seconds exactly. The time is in BCD.
  EXPECT_EQ(info[49], 0x06) << "the still at 300 plays from 00:06:00";
  EXPECT_EQ(info[50], 0x00);
  EXPECT_EQ(info[56], 3 << 2 | 2);
  const BYTE* entries = VcdTestData(image, 151);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(entries), 8), "ENTRYVCD");
  EXPECT_EQ(VcdTestBe16(entries + 10), 1u);
  EXPECT_EQ(entries[12], 0x02);
  EXPECT_EQ(entries[13], 0x00);
  // The movie's disc address counts 152 sectors after track 1 here, against 150 in the raw form:
  // 600 + 152 = 752. Adding the 150 frames of lead gives 902 = 12 * 75 + 2, written in BCD as 0x12
  // 0x02.
  EXPECT_EQ(entries[14], 0x12);
  EXPECT_EQ(entries[15], 0x02) << "sector 752 is 00:12:02";
  // AddPlayList put a list into the PSD but no offset into the LOT, so list id 1 stays unused.
  EXPECT_EQ(VcdTestBe16(VcdTestData(image, 152) + 2), 0xFFFFu) << "no list offsets were registered";
  EXPECT_EQ(VcdTestSub(image, 183)[2], 0x88) << "the LOT's last sector";
  EXPECT_EQ(VcdTestData(image, 184)[0], 0x10) << "PSD.VCD";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(VcdTestData(image, 185)), 2048), cdi.substr(0, 2048));
  // 100000 bytes are 48 full blocks, 98304 bytes, and 1696 more. The 49 sectors run from 185 to
  // 233, and the end-of-file bit is on the last one and not on 232.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(VcdTestData(image, 233)), 1696), cdi.substr(48 * 2048));
  EXPECT_EQ(VcdTestSub(image, 232)[2], 0x08);
  EXPECT_EQ(VcdTestSub(image, 233)[2], 0x88);
  const BYTE* still = VcdTestSub(image, 300);
  EXPECT_EQ(still[0], 1);
  EXPECT_EQ(still[2] & 0x60, 0x60) << "Form 2, real time";
  // The start code of an MPEG pack, so the still's stream is copied from its beginning without a
  // margin.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(still) + 8, 4), std::string("\0\0\1\xBA", 4));
  // The whole sector is compared, subheader included.
  for (DWORD s = 450; s < 600; ++s) ASSERT_EQ(std::string(reinterpret_cast<const char*>(VcdTestSub(image, s)), kVcdTestSector), std::string(kVcdTestSector, '\0')) << s;
  // The movie: margins around its packs, each pack one sector.
  const BYTE* front = VcdTestSub(image, 600);
  EXPECT_EQ(front[0], 1);
  EXPECT_EQ(front[2], 0x60);
  std::string file = tarn_test::ReadFile(movie);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(VcdTestData(image, 630)), VCD_DATA_BYTES), file.substr(0, VCD_DATA_BYTES));
  EXPECT_EQ(VcdTestSub(image, 630)[1], 1);
  // The last margin sector ends the file: 0xE1 is 0x60 with the end-of-file bit 0x80 and the
  // end-of-record bit 0x01. In this form both copies agree, unlike on the last pack of the raw
  // form.
  EXPECT_EQ(VcdTestSub(image, total - 1)[2], 0xE1);
  EXPECT_EQ(VcdTestSub(image, total - 1)[6], 0xE1);

  // Track 1 read as an ISO 9660 volume with XA records.
  std::string iso;
  // Takes 2048 bytes of each sector, the block size isoinfo expects. The longer Form 2 sectors of
  // the still are cut short, which does no harm because just the directory and descriptors are
  // examined.
  for (DWORD s = 0; s < 600; ++s) iso.append(reinterpret_cast<const char*>(VcdTestData(image, s)), 2048);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("track1.iso"), iso));
  std::string listing = cdx_test::Run("isoinfo -l -i '" + dir.file("track1.iso") + "'");
  for (const char* name : {"INFO.VCD;1", "ENTRIES.VCD;1", "LOT.VCD;1", "PSD.VCD;1", "AVSEQ01.DAT;1", "ITEM0001.DAT;1",
                           "CDI_TEXT.DAT;1"})
    EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
  EXPECT_NE(listing.find("[    150 00]  INFO.VCD;1"), std::string::npos) << listing;
  // The directory gives the movie's disc address, which lies beyond the 600 sectors of this
  // volume.
  EXPECT_NE(listing.find("[    752 00]  AVSEQ01.DAT;1"), std::string::npos) << listing;
  std::string described = cdx_test::Run("isoinfo -d -i '" + dir.file("track1.iso") + "'");
  EXPECT_NE(described.find("System id: CD_RTOS_CD_BRIDGE"), std::string::npos) << described;
  EXPECT_NE(described.find("Volume size is: 600"), std::string::npos) << described;

  // The reader starts over at the end: a second pass gives the same bytes.
  EXPECT_EQ(VcdTestRead(tree_, total), image);
}

// What the Video CD burn object builds; the request's image owner is its
// tree.
struct VcdTestBurn {
  // Either pointer may stay null. A test sets one or both, and each holds its own reference that
  // the destructor releases.
  IKvCDBurnVCDBasic* basic = nullptr;
  IKvCDBurnVCDAdvanced* advanced = nullptr;
  // PrepareBurnRequest fills this in, and Tree() and Lists() have nothing to work on before that.
  tCDBURNREQUEST request{};
  tagDIR_TREE* Tree() const { return static_cast<tagDIR_TREE*>(request.imageOwner); }
  // Copies the pointers, not the descriptors, in the order the PSD holds them. They belong to the
  // tree and are good for as long as the burn object lives.
  std::vector<tagKVVCD_DESCRIPTOR*> Lists() const {
    tagKVVCD_PSD* psd = kvvcdGetPSD_VCD(Tree()->pRoot);
    std::vector<tagKVVCD_DESCRIPTOR*> out;
    for (LONG i = 0; i < Vcd_Count(psd->descriptors); ++i)
      out.push_back(static_cast<tagKVVCD_DESCRIPTOR**>(psd->descriptors->items)[i]);
    return out;
  }
  ~VcdTestBurn() {
    if (basic) basic->Release();
    if (advanced) advanced->Release();
  }
};

// Builds a pointer list in the given order; index -1 appends. The list holds just the pointers,
// nulls included, so what they point to must outlive its use. The caller destroys the list.
tKVLIST* VcdTestList(std::initializer_list<const void*> items) {
  tKVLIST* list = nullptr;
  KvList_CreateExZ(&list, sizeof(void*), 0, 0, KVLIST_ANYTHREAD, 0, 0, 0);
  for (const void* item : items) KvList_InsertPtr(list, -1, item);
  return list;
}

TEST(VcdBurnLists, TwoMoviesMakeOnePlayListAndTheEndList) {
  ASSERT_EQ(KvCdx_Initialize(nullptr, 0, u"TARN", 1033), S_OK);
  tarn_test::TempDir dir;
  VcdTestMovie(dir, "one.mpg", "ntsc-vcd", "0.5");
  VcdTestMovie(dir, "two.mpg", "ntsc-vcd", "0.5");
  VcdTestBurn burn;
  ASSERT_EQ(KvCDGetIKvCDBurnVCDBasic(&burn.basic), S_OK);
  tCDBURNSTATUS status{};
  ASSERT_EQ(burn.basic->GetStatus(&status), S_OK);
  EXPECT_EQ(status.phase, static_cast<DWORD>(KVCDX_PHASE_IDLE));
  tKVCDVCDSETTINGS settings{};
  ASSERT_EQ(burn.basic->Initialize(&settings), S_OK);
  // Named strings, because the list keeps their c_str() pointers and temporaries would be gone by
  // the time AddMPEGFiles reads them.
  std::u16string one = dir.winPath("one.mpg"), two = dir.winPath("two.mpg");
  tKVLIST* paths = VcdTestList({one.c_str(), two.c_str()});
  ASSERT_EQ(burn.basic->AddMPEGFiles(paths), S_OK);
  KvList_Destroy(paths);
  ASSERT_EQ(burn.basic->PrepareBurnRequest(&burn.request), S_OK);
  EXPECT_EQ(burn.request.mode, static_cast<DWORD>(KVCDX_MODE_VCD));
  EXPECT_EQ(burn.request.flags & 0xFFFF, KVCDX_REQ_TRACKATONCE);

  auto lists = burn.Lists();
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0]->kind, static_cast<DWORD>(KVVCD_PLAY_LIST));
  EXPECT_EQ(lists[0]->offset, 0);
  EXPECT_EQ(lists[0]->previous, VCD_NO_OFFSET);
  // The 18 bytes round up to 24, the next multiple of 8, which is 3 units. The end list therefore
  // starts at offset 3.
  EXPECT_EQ(lists[0]->next, 3) << "14 + 4 bytes rounded to 24";
  EXPECT_EQ(lists[0]->ret, 0);
  ASSERT_EQ(Vcd_Count(lists[0]->items), 2);
  EXPECT_EQ(Vcd_Item16(lists[0]->items, 0), 2);
  EXPECT_EQ(Vcd_Item16(lists[0]->items, 1), 3);
  EXPECT_EQ(lists[1]->kind, static_cast<DWORD>(KVVCD_END_LIST));
  EXPECT_EQ(lists[1]->offset, 3);
  tagKVVCD_LOT* lot = kvvcdGetLOT_VCD(burn.Tree()->pRoot);
  EXPECT_EQ(VcdTestBe16(lot->image + 2), 0u);
  // The end list is registered as well, as list id 2.
  EXPECT_EQ(VcdTestBe16(lot->image + 4), 3u);
  // The TOC: track 1 then the movies with their margins.
  ASSERT_EQ(burn.request.toc->trackCount, 3u);
  EXPECT_EQ(burn.request.toc->tracks[0].sectors, burn.Tree()->dwImageSectors);
  tagKVVCD_VIDEO_TYPE verdict{};
  DWORD packs = 0;
  ASSERT_EQ(KvVCD_GetFileInfo(one.c_str(), &verdict, &packs), S_OK);
  EXPECT_EQ(verdict, KVVCD_NTSC);
  // 75 is the 30 margin sectors in front and the 45 behind.
  EXPECT_EQ(burn.request.toc->tracks[1].sectors, packs + 75);
}

TEST(VcdBurnLists, AMenuLinksItsPlayListsBackToItself) {
  ASSERT_EQ(KvCdx_Initialize(nullptr, 0, u"TARN", 1033), S_OK);
  tarn_test::TempDir dir;
  VcdTestMovie(dir, "m.mpg", "ntsc-vcd", "0.4");
  tKVVCD_MOVIE movie{KVVCD_ITEM_MOVIE, {}};
  // Copying at most DT_PATH_CHARS - 1 characters into a zeroed array leaves the terminating zero
  // in place.
  dir.winPath("m.mpg").copy(movie.path, DT_PATH_CHARS - 1);
  tKVVCD_PLAYLIST first{}, second{};
  first.kind = second.kind = KVVCD_ITEM_PLAYLIST;
  first.items = VcdTestList({&movie});
  second.items = VcdTestList({&movie});
  tKVVCD_MENU menu{};
  menu.kind = KVVCD_ITEM_MENU;
  menu.background.kind = KVVCD_ITEM_STILL;
  dir.winPath("m.mpg").copy(menu.background.path, DT_PATH_CHARS - 1);
  menu.background.sectors = 10;
  menu.background.ntsc = 1;
  menu.background.picture = 1;
  menu.loopCount = 3;
  menu.jumpTiming = 1;
  menu.defaultTarget = &second;
  menu.selections = VcdTestList({&first, &second});
  // The menu is the sole top-level item; both play lists are reached through its selections.
  tKVLIST* top = VcdTestList({&menu});

  VcdTestBurn burn;
  ASSERT_EQ(KvCDGetIKvCDBurnVCDAdvanced(&burn.advanced), S_OK);
  ASSERT_EQ(burn.advanced->QueryInterface(IID_IKvCDBurnVCDBasic, reinterpret_cast<void**>(&burn.basic)), S_OK);
  // Both interfaces are parts of one object, with the advanced one a single vtable pointer behind
  // the basic one. What is set through one is therefore seen through the other.
  EXPECT_EQ(static_cast<void*>(reinterpret_cast<char*>(burn.basic) + sizeof(void*)), static_cast<void*>(burn.advanced));
  tKVCDVCDSETTINGS settings{};
  ASSERT_EQ(burn.advanced->Initialize(&settings), S_OK);
  ASSERT_EQ(burn.advanced->SetPlaybackControl(top), S_OK);
  ASSERT_EQ(burn.basic->PrepareBurnRequest(&burn.request), S_OK);

  auto lists = burn.Lists();
  ASSERT_EQ(lists.size(), 4u);
  tagKVVCD_DESCRIPTOR *m = lists[0], *p1 = lists[1], *p2 = lists[2], *end = lists[3];
  EXPECT_EQ(m->kind, static_cast<DWORD>(KVVCD_SELECTION_LIST));
  EXPECT_EQ(m->listId, 1);
  EXPECT_EQ(p1->listId, 2);
  EXPECT_EQ(p2->listId, 3);
  // Segment items are numbered from 1000 in play lists and menus, so the first one is 1000, while
  // movies use their track numbers.
  EXPECT_EQ(m->playItem, 1000) << "the background is the first segment item";
  // The low bits are the loop count 3, and jumpTiming sets the bit 0x80.
  EXPECT_EQ(m->loop, 0x83);
  ASSERT_EQ(Vcd_Count(m->items), 2);
  // Selections and links hold the offsets of the lists, not their ids.
  EXPECT_EQ(Vcd_Item16(m->items, 0), p1->offset);
  EXPECT_EQ(Vcd_Item16(m->items, 1), p2->offset);
  EXPECT_EQ(m->defaultOffset, p2->offset);
  EXPECT_EQ(m->timeoutOffset, VCD_NO_OFFSET);
  EXPECT_EQ(m->ret, VCD_NO_OFFSET);
  // The menu goes on to the end list, while its play lists are chained to each other and the last
  // one leads back to the menu.
  EXPECT_EQ(m->next, end->offset);
  EXPECT_EQ(p1->ret, m->offset);
  EXPECT_EQ(p2->ret, m->offset);
  EXPECT_EQ(p1->next, p2->offset);
  EXPECT_EQ(p2->next, m->offset);
  EXPECT_EQ(p2->previous, p1->offset);
  EXPECT_EQ(Vcd_Item16(p1->items, 0), 2);
  EXPECT_EQ(Vcd_Item16(p2->items, 0), 3) << "each play list adds its movie";

  // A null top-level item: nothing after it is built, the end list is.
  VcdTestBurn failing;
  ASSERT_EQ(KvCDGetIKvCDBurnVCDAdvanced(&failing.advanced), S_OK);
  ASSERT_EQ(failing.advanced->Initialize(&settings), S_OK);
  // The play list behind the null would be valid by itself, so its absence from the result shows
  // that building stopped at the null.
  tKVLIST* withNull = VcdTestList({nullptr, &first});
  EXPECT_EQ(failing.advanced->SetPlaybackControl(withNull), E_INVALIDARG);
  ASSERT_EQ(failing.advanced->QueryInterface(IID_IKvCDBurnVCDBasic, reinterpret_cast<void**>(&failing.basic)), S_OK);
  ASSERT_EQ(failing.basic->PrepareBurnRequest(&failing.request), S_OK);
  ASSERT_EQ(failing.Lists().size(), 1u);
  EXPECT_EQ(failing.Lists()[0]->kind, static_cast<DWORD>(KVVCD_END_LIST));
  EXPECT_EQ(Vcd_Count(kvvcdGetLOT_VCD(failing.Tree()->pRoot)->offsets), 1);
  KvList_Destroy(withNull);
  for (tKVLIST* l : {first.items, second.items, menu.selections, top}) KvList_Destroy(l);
}

TEST(VcdBurn, TwoMoviesWithAMenuBurnedToAnImageDriveReadBackThroughVcdInfo) {
  ASSERT_EQ(KvCdx_Initialize(nullptr, 0, u"TARN", 1033), S_OK);
  tarn_test::TempDir dir;
  VcdTestMovie(dir, "first.mpg", "ntsc-vcd", "1");
  VcdTestMovie(dir, "second.mpg", "ntsc-vcd", "1.5");
  VcdTestMovie(dir, "menu.mpg", "ntsc-vcd", "1");
  ASSERT_EQ(system(("mkdir -p '" + dir.file("drive") + "'").c_str()), 0);
  tKVCDIMAGEDRIVE drive{};
  std::u16string folder = dir.winPath("drive");
  folder.copy(drive.folder, folder.size());
  drive.driveLetter = -1;
  // The settings below carry this recorder into the burn, so it is declared at test scope and
  // outlives it.
  cdx_test::ImageRecorder recorder(drive);
  ASSERT_NE(recorder.get(), nullptr);

  tKVVCD_MOVIE first{KVVCD_ITEM_MOVIE, {}}, second{KVVCD_ITEM_MOVIE, {}};
  dir.winPath("first.mpg").copy(first.path, DT_PATH_CHARS - 1);
  dir.winPath("second.mpg").copy(second.path, DT_PATH_CHARS - 1);
  tKVVCD_PLAYLIST one{}, two{};
  one.kind = two.kind = KVVCD_ITEM_PLAYLIST;
  one.items = VcdTestList({&first});
  two.items = VcdTestList({&second});
  tKVVCD_MENU menu{};
  menu.kind = KVVCD_ITEM_MENU;
  menu.background.kind = KVVCD_ITEM_STILL;
  dir.winPath("menu.mpg").copy(menu.background.path, DT_PATH_CHARS - 1);
  menu.background.sectors = 60;
  menu.background.ntsc = 1;
  menu.background.picture = 3;
  menu.background.audio = 2;
  menu.defaultTarget = &one;
  menu.selections = VcdTestList({&one, &two});
  tKVLIST* top = VcdTestList({&menu});

  IKvCDBurnVCDAdvanced* burn = nullptr;
  ASSERT_EQ(KvCDGetIKvCDBurnVCDAdvanced(&burn), S_OK);
  tKVCDVCDSETTINGS settings{};
  settings.recorder = recorder.get();
  // Seven characters without a terminator; the zeroed settings supply it.
  std::u16string(u"Holiday").copy(settings.volumeLabel, 7);
  ASSERT_EQ(burn->Initialize(&settings), S_OK);
  ASSERT_EQ(burn->SetPlaybackControl(top), S_OK);
  ASSERT_EQ(burn->Burn(), S_OK);
  // Burn only starts the work. The status must reach its end before the object is released and the
  // files are read.
  tCDBURNSTATUS status = cdx_test::PollUntilFinished(burn);
  EXPECT_EQ(status.phase, static_cast<DWORD>(KVCDX_PHASE_FINISHED));
  EXPECT_EQ(status.result, S_OK);
  burn->Release();
  for (tKVLIST* l : {one.items, two.items, menu.selections, top}) KvList_Destroy(l);

  std::string cue = dir.file("drive/image.cue");
  std::string out = cdx_test::Run("vcd-info -B --cue-file='" + cue + "' -f -T -E -L -p -I -P");
  EXPECT_NE(out.find("VCD 2.0 detected"), std::string::npos) << out;
  EXPECT_NE(out.find("HOLIDAY"), std::string::npos) << out;
  // Leaving off the first letter catches both "Error" and "error".
  EXPECT_EQ(out.find("rror"), std::string::npos) << out;
  EXPECT_NE(out.find("entries: 2"), std::string::npos) << out;
  // The menu, two play lists and the end list.
  EXPECT_NE(out.find("maximum lid: 4"), std::string::npos) << out;
  // Without a CDI file the system files end at 185, and the next multiple of 75 is 225.
  EXPECT_NE(out.find("SEGMENT[0000]: track# 0, LSN    225"), std::string::npos) << out;
  // vcd-info prints this offset in bytes: 24 for the menu (20 + 2 * 2), then two play lists of 14
  // + 2 = 16, which makes 56.
  EXPECT_NE(out.find("LID[4]: offset = 56"), std::string::npos) << out;
  EXPECT_NE(out.find("selection list descriptor"), std::string::npos) << out;
  EXPECT_NE(out.find("prev: LID[2] @0x0003 | next: LID[1] @0x0000 | return: LID[1] @0x0000"), std::string::npos) << out;
  EXPECT_NE(out.find("end list descriptor"), std::string::npos) << out;
  // Each entry points at the start of its movie's track.
  std::vector<DWORD> entryLsn;
  for (int n = 0; n < 2; ++n) {
    // vcd-info numbers an entry's track one below its number in the table of contents, hence n + 1
    // here and n + 2 below.
    size_t at = out.find("ENTRY[0" + std::to_string(n) + "]: track#  " + std::to_string(n + 1));
    ASSERT_NE(at, std::string::npos) << out;
    at = out.find("LSN", at);
    entryLsn.push_back(static_cast<DWORD>(std::stoul(out.substr(at + 3, 8))));
    std::string msf = out.substr(out.find("(MSF ", at) + 5, 8);
    // Builds the matching line of the track table, with the sector number padded to six digits:
    // 752 becomes 000752.
    EXPECT_NE(out.find(std::to_string(n + 2) + ": " + msf + "  " + std::string(6 - std::to_string(entryLsn[n]).size(), '0') +
                       std::to_string(entryLsn[n])),
              std::string::npos)
        << msf << out;
  }
  // The movies' packs are in the raw sectors after their front margins.
  std::string bin = tarn_test::ReadFile(dir.file("drive/image.bin"));
  ASSERT_EQ(bin.size() % 2352, 0u);
  for (int n = 0; n < 2; ++n) {
    std::string movie = tarn_test::ReadFile(dir.file(n ? "second.mpg" : "first.mpg"));
    // The sector number indexes the BIN file directly, without a correction for gaps, and 30 skips
    // the front margin.
    size_t sector = entryLsn[n] + 30;
    ASSERT_LT(sector * 2352 + 24 + VCD_DATA_BYTES, bin.size());
    EXPECT_EQ(bin.substr(sector * 2352 + 24, VCD_DATA_BYTES), movie.substr(0, VCD_DATA_BYTES)) << n;
    // The sync pattern that opens each raw CD sector; the finished image has it, although the
    // tree's raw stream leaves it zero.
    EXPECT_EQ(bin.substr(sector * 2352, 12), std::string("\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0", 12));
  }
}

TEST(VcdBurnLists, ListOffsetsPointWhereTheListsLandInPsdVcd) {
  ASSERT_EQ(KvCdx_Initialize(nullptr, 0, u"TARN", 1033), S_OK);
  tarn_test::TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("still.mpg"), std::string(4096, '\0')));
  tKVVCD_STILL still{};
  still.kind = KVVCD_ITEM_STILL;
  dir.winPath("still.mpg").copy(still.path, DT_PATH_CHARS - 1);
  still.sectors = 1;
  still.picture = 1;
  // Play lists of three items take 24 bytes: the 86th would cross the first
  // 2048-byte block of PSD.VCD.
  std::vector<tKVVCD_PLAYLIST> lists(90);
  tKVLIST* top = VcdTestList({});
  for (tKVVCD_PLAYLIST& l : lists) {
    l.kind = KVVCD_ITEM_PLAYLIST;
    l.items = VcdTestList({&still, &still, &still});
    KvList_InsertPtr(top, -1, &l);
  }
  VcdTestBurn burn;
  ASSERT_EQ(KvCDGetIKvCDBurnVCDBasic(&burn.basic), S_OK);
  tKVCDVCDSETTINGS settings{};
  ASSERT_EQ(burn.basic->Initialize(&settings), S_OK);
  ASSERT_EQ(burn.basic->QueryInterface(IID_IKvCDBurnVCDAdvanced, reinterpret_cast<void**>(&burn.advanced)), S_OK);
  ASSERT_EQ(burn.advanced->SetPlaybackControl(top), S_OK);
  ASSERT_EQ(burn.basic->PrepareBurnRequest(&burn.request), S_OK);
  tagKVVCD_PSD* psd = kvvcdGetPSD_VCD(burn.Tree()->pRoot);
  EXPECT_EQ(psd->capacity, 4096u);
  // 85 lists of 24 bytes fill 2040 bytes, and the 86th would need 2064. It starts at byte 2048
  // instead, which is unit 256. The offset is written back into the caller's structure.
  EXPECT_EQ(lists[85].listOffset, 256u) << "moved to the second block";
  for (const tKVVCD_PLAYLIST& l : lists) {
    const BYTE* at = psd->buffer + l.listOffset * 8;
    EXPECT_EQ(at[0], 0x10);
    // Bytes 2 and 3 of a list are its id, so this proves that the offset leads to that very list
    // and not just to some play list.
    EXPECT_EQ(VcdTestBe16(at + 2), l.descriptor->listId);
  }
  auto all = burn.Lists();
  EXPECT_EQ(psd->buffer[all.back()->offset * 8], 0x1F) << "the end list";
  for (tKVVCD_PLAYLIST& l : lists) KvList_Destroy(l.items);
  KvList_Destroy(top);
}

TEST(VcdBurnLists, PlaybackControlThePlayersCannotReadIsRefused) {
  ASSERT_EQ(KvCdx_Initialize(nullptr, 0, u"TARN", 1033), S_OK);
  tarn_test::TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("still.mpg"), std::string(4096, '\0')));
  tKVVCD_STILL still{};
  still.kind = KVVCD_ITEM_STILL;
  dir.winPath("still.mpg").copy(still.path, DT_PATH_CHARS - 1);
  still.sectors = 1;
  still.picture = 1;
  // Collects each list made here so that it is destroyed once at the end, even when several items
  // share it.
  std::vector<tKVLIST*> made;
  auto list = [&](std::initializer_list<const void*> items) {
    made.push_back(VcdTestList(items));
    return made.back();
  };
  auto stills = [&](int n) {
    tKVLIST* l = list({});
    for (int i = 0; i < n; ++i) KvList_InsertPtr(l, -1, &still);
    return l;
  };
  // Builds `top` on a fresh object: the results of SetPlaybackControl and
  // of preparing the burn, and the first list's item count as written.
  struct Outcome {
    HRESULT set, prepared;
    int firstCount;
  };
  // Results start as E_FAIL and -1, and these values remain for the steps not reached. The case
  // table relies on that when SetPlaybackControl is expected to fail.
  auto build = [&](tKVLIST* top) {
    VcdTestBurn burn;
    Outcome out{E_FAIL, E_FAIL, -1};
    EXPECT_EQ(KvCDGetIKvCDBurnVCDAdvanced(&burn.advanced), S_OK);
    tKVCDVCDSETTINGS settings{};
    EXPECT_EQ(burn.advanced->Initialize(&settings), S_OK);
    out.set = burn.advanced->SetPlaybackControl(top);
    if (FAILED(out.set)) return out;
    EXPECT_EQ(burn.advanced->QueryInterface(IID_IKvCDBurnVCDBasic, reinterpret_cast<void**>(&burn.basic)), S_OK);
    out.prepared = burn.basic->PrepareBurnRequest(&burn.request);
    tagKVVCD_PSD* psd = kvvcdGetPSD_VCD(burn.Tree()->pRoot);
    // Byte 1 of a play list is its item count.
    if (SUCCEEDED(out.prepared)) out.firstCount = psd->buffer[1];
    return out;
  };

  // A play list counts its items in one byte.
  tKVVCD_PLAYLIST full{KVVCD_ITEM_PLAYLIST, 0, 0, stills(255), 0, nullptr};
  // 256 would wrap to 0 in that byte. SetPlaybackControl still accepts the list, and preparing the
  // burn refuses it.
  tKVVCD_PLAYLIST over{KVVCD_ITEM_PLAYLIST, 0, 0, stills(256), 0, nullptr};
  // A menu reached again from its own selections.
  tKVVCD_MENU outer{}, inner{};
  for (tKVVCD_MENU* m : {&outer, &inner}) {
    m->kind = KVVCD_ITEM_MENU;
    m->background = still;
  }
  tKVVCD_PLAYLIST leaf{KVVCD_ITEM_PLAYLIST, 0, 0, stills(1), 0, nullptr};
  outer.selections = list({&leaf, &inner});
  // Closes the circle from outer to inner and back, which following the selections without a check
  // would never leave.
  inner.selections = list({&outer});
  // Offsets past 0xFFFF units: six long lists, then empty ones.
  tKVLIST* many = list({});
  // A long list takes 14 + 510 = 524 bytes, rounded to 528. Three fit a block, so the six end at
  // byte 3632, unit 454. Empty lists take 2 units each, and 454 + 65400 = 65854 passes 0xFFFF. The
  // empty lists alone would stay below it.
  std::vector<tKVVCD_PLAYLIST> longLists(6), emptyLists(32700);
  tKVLIST* none = list({});
  for (tKVVCD_PLAYLIST& l : longLists) {
    l = {KVVCD_ITEM_PLAYLIST, 0, 0, stills(255), 0, nullptr};
    KvList_InsertPtr(many, -1, &l);
  }
  for (tKVVCD_PLAYLIST& l : emptyLists) {
    l = {KVVCD_ITEM_PLAYLIST, 0, 0, none, 0, nullptr};
    KvList_InsertPtr(many, -1, &l);
  }

  struct Case {
    const char* name;
    tKVLIST* top;
    HRESULT set, prepared;
    int firstCount;
  } cases[] = {
      {"255 items", list({&full}), S_OK, S_OK, 255},
      {"256 items", list({&over}), S_OK, E_INVALIDARG, -1},
      {"a menu among its own selections", list({&outer}), E_INVALIDARG, E_FAIL, -1},
      {"offsets past 0xFFFF", many, E_INVALIDARG, E_FAIL, -1},
  };
  for (const Case& c : cases) {
    Outcome out = build(c.top);
    EXPECT_EQ(out.set, c.set) << c.name;
    EXPECT_EQ(out.prepared, c.prepared) << c.name;
    EXPECT_EQ(out.firstCount, c.firstCount) << c.name;
  }
  for (tKVLIST* l : made) KvList_Destroy(l);
}

}  // namespace
