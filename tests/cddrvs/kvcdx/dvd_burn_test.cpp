// DVD folders: the padding read from IFO files by table, DVD-Video titles
// made by ffmpeg and dvdauthor burned to a "stdio:" target and read back by
// lsdvd and isoinfo, and the profile DVD written to a discarding drive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cddrvs/kvcdx/cdx_test_support.h"
#include "cddrvs/kvcdx/dvdburn.h"
#include "cddrvs/kvcdx/kvcdx.h"
#include "platform/threads/clock.h"
#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Stores the highest byte first, as IFO files do: 0x01020304 becomes the bytes 01 02 03 04. The
// string must already reach four bytes past `at`, because indexing does not make it longer.
void DvdTestPut32(std::string& s, size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// An IFO's head and its cell address table at `tableSector` (0: none) with
// cells ending at `lasts`; `endAddress` overrides the table's own.
struct DvdTestIfo {
  bool vmg;
  // The first two are the numbers of last sectors, counted from 0, so a set ending at sector 8 has
  // 9 sectors and an IFO ending at 2 has 3.
  DWORD lastSetSector, lastIfoSector, vobsSector, tableSector;
  std::vector<DWORD> lasts;
  // Negative means the end address is worked out from the number of cells.
  long long endAddress = -1;
  // Zero keeps the natural size; other values set the exact file size, cutting the content short
  // or filling it up with zeros.
  size_t bytes = 0;
  // Lays out the head in the first sector and the table at the start of its own. The fields for
  // the VOBs and the table lie at different offsets in the two kinds of IFO, hence the choices by
  // `vmg`.
  std::string Make() const {
    size_t size = (tableSector + 1) * 2048ull;
    // Built at the larger of the two sizes so that the writes below stay inside the string even
    // when `bytes` asks for a shorter file. The cut therefore has to come last.
    std::string s(size < bytes ? bytes : size, '\0');
    memcpy(s.data(), vmg ? "DVDVIDEO-VMG" : "DVDVIDEO-VTS", 12);
    DvdTestPut32(s, 12, lastSetSector);
    DvdTestPut32(s, 28, lastIfoSector);
    DvdTestPut32(s, vmg ? 192 : 196, vobsSector);
    DvdTestPut32(s, vmg ? 216 : 224, tableSector);
    if (tableSector) {
      size_t at = tableSector * 2048ull;
      s[at + 1] = 1;
      // The end address is that of the table's last byte, counted from its start: 8 bytes of
      // header and 12 for each cell, less one. Three cells give 43.
      DvdTestPut32(s, at + 4, endAddress >= 0 ? static_cast<DWORD>(endAddress) : static_cast<DWORD>(7 + 12 * lasts.size()));
      // The last sector of a cell is the final four bytes of its 12-byte entry.
      for (size_t i = 0; i < lasts.size(); ++i) DvdTestPut32(s, at + 8 + 12 * i + 8, lasts[i]);
    }
    if (bytes) s.resize(bytes);
    return s;
  }
};

TEST(DvdPadding, IfoNumbersGiveThePaddingAndItsPlace) {
  tarn_test::TempDir dir;
  // Padding is the set's size less two IFO copies and the VOBs. Without a menu, 9 - 2 x 3 leaves
  // 3. With cells up to 50 in a set of 100, 100 - 6 - 51 leaves 43; the highest cell counts, not
  // the last listed. For the title set, 200 - 12 - 183 leaves 5, and an empty table counts as one
  // VOB sector: 200 - 12 - 1 is 187. A result of zero or less gives S_FALSE.
  struct Case {
    const char* name;
    DvdTestIfo ifo;
    HRESULT hr;
    DWORD sectors;
    DWORD place;
  } cases[] = {
      {"VMG without menu, set of 2 x IFO + 3", {true, 8, 2, 0, 0, {}}, S_OK, 3, KVDVD_PAD_AFTER_IFO},
      {"VMG filled exactly", {true, 5, 2, 0, 0, {}}, S_FALSE, 0, 0},
      {"VMG smaller than its two IFOs", {true, 3, 2, 0, 0, {}}, S_FALSE, 0, 0},
      {"VMG with menu VOBs", {true, 99, 2, 3, 1, {40, 50, 45}}, S_OK, 43, KVDVD_PAD_AFTER_VOB},
      {"VMG menu filling its set", {true, 56, 2, 3, 1, {50}}, S_FALSE, 0, 0},
      {"VTS leaving 5 sectors", {false, 199, 5, 6, 4, {170, 182}}, S_OK, 5, 0},
      {"VTS whose cells pass its end", {false, 199, 5, 6, 4, {250}}, S_FALSE, 0, 0},
      {"VTS table without entries", {false, 199, 5, 6, 4, {}, 7}, S_OK, 187, 0},
      {"VTS table past the file", {false, 199, 5, 6, 90, {}, 19, 3 * 2048}, KVERR_FILEREAD, 0, 0},
      {"VTS with an absurd cell count", {false, 199, 5, 6, 4, {1}, 0xFFFFFFF0ll}, KVERR_FILEREAD, 0, 0},
      {"VTS head cut short", {false, 199, 5, 6, 4, {1}, -1, 1500}, KVERR_FILEREAD, 0, 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("case.ifo"), c.ifo.Make()));
    // 77 is none of the expected sector counts, so a count left unwritten on success fails the
    // comparison.
    DWORD sectors = 77, place = 77;
    HRESULT hr = c.ifo.vmg ? KvDVD_DeterminePaddingVMG(dir.winPath("case.ifo").c_str(), &sectors, &place)
                           : KvDVD_DeterminePaddingVTS(dir.winPath("case.ifo").c_str(), &sectors);
    EXPECT_EQ(hr, c.hr) << c.name;
    // For S_FALSE and errors just the result code is compared; the numbers in those rows are
    // placeholders.
    if (hr == S_OK) {
      EXPECT_EQ(sectors, c.sectors) << c.name;
      if (c.ifo.vmg) {
        EXPECT_EQ(place, c.place) << c.name;
      }
    }
  }
  DWORD sectors = 0, place = 0;
  // A file that is missing is told apart from one that opens but is too short, which gives
  // KVERR_FILEREAD above.
  EXPECT_EQ(KvDVD_DeterminePaddingVMG(dir.winPath("none.ifo").c_str(), &sectors, &place), KVERR_FILEOPEN);
  EXPECT_EQ(KvDVD_DeterminePaddingVTS(dir.winPath("none.ifo").c_str(), &sectors), KVERR_FILEOPEN);
}

// DVD-Video titles of `seconds` each, a title set apiece, authored into
// `folder`/VIDEO_TS.
void DvdTestAuthor(const tarn_test::TempDir& dir, const std::string& folder, std::initializer_list<const char*> seconds) {
  // Each pass overwrites title.mpg and dvdauthor adds it to the same folder as the next title set,
  // so the order of `seconds` is the order of the titles.
  for (const char* length : seconds) {
    cdx_test::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 -t " +
                  std::string(length) + " -target ntsc-dvd '" + dir.file("title.mpg") + "'");
    cdx_test::Run("VIDEO_FORMAT=NTSC dvdauthor -o '" + dir.file(folder) + "' -t '" + dir.file("title.mpg") + "'");
  }
  // The disc's own menu and table files are made from the title sets already there, so this step
  // has to follow the loop.
  cdx_test::Run("VIDEO_FORMAT=NTSC dvdauthor -o '" + dir.file(folder) + "' -T");
}

// The first sector of each file isoinfo lists, by name.
DWORD DvdTestExtent(const std::string& listing, const std::string& name) {
  // isoinfo prints the extent in brackets before the name, so the search finds the name first and
  // goes back to the opening bracket. Including "]  " and ";1" keeps a name from matching inside a
  // longer one. A file that is not listed gives 0, which the callers test for on the files they
  // measure from.
  size_t at = listing.find("]  " + name + ";1");
  if (at == std::string::npos) return 0;
  size_t open = listing.rfind('[', at);
  return static_cast<DWORD>(std::stoul(listing.substr(open + 1, at - open)));
}

// Burn starts the work and returns; the outcome comes from polling. A start that fails returns its
// own code and leaves `status` as it was. A burn that stops in another phase than finished becomes
// E_FAIL, so its result field is not mistaken for success.
HRESULT DvdTestBurn(IKvDVDBurnFolder* burn, tCDBURNSTATUS* status) {
  HRESULT hr = burn->Burn();
  if (FAILED(hr)) return hr;
  *status = cdx_test::PollUntilFinished(burn);
  return status->phase == KVCDX_PHASE_FINISHED ? status->result : E_FAIL;
}

TEST(DvdBurn, TwoAuthoredTitleSetsBurnedWithTheirPaddingPlayInLsdvd) {
  ASSERT_EQ(KvCdx_Initialize(nullptr, 0, u"TARN", 1033), S_OK);
  tarn_test::TempDir dir;
  // Two sets are needed to see that the padding of the first also moves the start of the second.
  DvdTestAuthor(dir, "dvd", {"2", "1"});
  // The title set's IFO and backup asking for 5 more sectors after its VOBs.
  for (const char* name : {"VTS_01_0.IFO", "VTS_01_0.BUP"}) {
    std::string ifo = tarn_test::ReadFile(dir.file(std::string("dvd/VIDEO_TS/") + name));
    ASSERT_GE(ifo.size(), 2048u) << name;
    // Read highest byte first. The casts to BYTE matter because a plain char may be signed, and a
    // byte of 0x80 or more would then spread ones over the higher bits.
    DWORD last = static_cast<BYTE>(ifo[12]) << 24 | static_cast<BYTE>(ifo[13]) << 16 | static_cast<BYTE>(ifo[14]) << 8 |
                 static_cast<BYTE>(ifo[15]);
    // The set now claims to end 5 sectors later while its VOBs stay the same, so those sectors
    // have to be made up by padding. IFO and backup get the same change to stay alike.
    DvdTestPut32(ifo, 12, last + 5);
    ASSERT_TRUE(tarn_test::WriteFile(dir.file(std::string("dvd/VIDEO_TS/") + name), ifo));
  }
  tKVCDIMAGEDRIVE drive{};
  std::u16string target = dir.winPath("dvd.iso");
  target.copy(drive.stdioTarget, target.size());
  drive.mediaKind = KVCDKIND_DVDR;
  drive.freeSectors = 2295104;
  drive.driveLetter = -1;
  cdx_test::ImageRecorder recorder(drive);
  ASSERT_NE(recorder.get(), nullptr);

  IKvDVDBurnFolder* burn = nullptr;
  ASSERT_EQ(KvDVDGetIKvDVDBurnFolder(&burn), S_OK);
  // Starts at 1 so that the zero expected after the refused call proves the output was cleared.
  UINT64 bytes = 1;
  EXPECT_EQ(burn->GetImageSize(&bytes), KVDVD_E_NOTPREPARED);
  EXPECT_EQ(bytes, 0u);
  DWORD leadIn = 0, writing = 0, closing = 0;
  EXPECT_EQ(burn->GetTimeEstimate(&leadIn, &writing, &closing), KVDVD_E_NOTPREPARED);
  tKVDVDBURNPARAMS params{};
  params.recorder = recorder.get();
  std::u16string(u"Trip").copy(params.volumeLabel, 4);
  // Copying at most DT_PATH_CHARS - 1 characters into the zeroed structure leaves a terminator in
  // place.
  dir.winPath("dvd").copy(params.sourceFolder, DT_PATH_CHARS - 1);
  ASSERT_EQ(burn->Initialize(&params), S_OK);
  // The size is known once Initialize has succeeded, before anything is written; it is compared
  // with the finished image below.
  ASSERT_EQ(burn->GetImageSize(&bytes), S_OK);
  EXPECT_EQ(burn->GetTimeEstimate(&leadIn, &writing, &closing), S_OK);
  EXPECT_GT(writing, 0u);
  tCDBURNSTATUS status{};
  EXPECT_EQ(DvdTestBurn(burn, &status), S_OK);
  burn->Release();
  std::string iso = tarn_test::ReadFile(dir.file("dvd.iso"));
  EXPECT_EQ(iso.size(), bytes) << "no pregap on a DVD";

  std::string listed = cdx_test::Run("lsdvd '" + dir.file("dvd.iso") + "' 2>/dev/null");
  EXPECT_NE(listed.find("Title: 01, Length: 00:00:02.000"), std::string::npos) << listed;
  EXPECT_NE(listed.find("Title: 02, Length: 00:00:01.033"), std::string::npos) << listed;
  // The label was given as "Trip" and reaches the disc in capitals.
  EXPECT_NE(listed.find("Disc Title: TRIP"), std::string::npos) << listed;
  // The sets start where the IFOs say: the VMG's backup 29 sectors after
  // its IFO (26 of padding), the title set's 5 further on than dvdauthor's.
  std::string listing = cdx_test::Run("isoinfo -l -i '" + dir.file("dvd.iso") + "'");
  DWORD vmg = DvdTestExtent(listing, "VIDEO_TS.IFO");
  DWORD vts = DvdTestExtent(listing, "VTS_01_0.IFO");
  ASSERT_NE(vmg, 0u) << listing;
  // IFO of 3 sectors and 26 of padding: the backup starts 29 further on. It takes 3 sectors
  // itself, so the first title set starts at 32.
  EXPECT_EQ(DvdTestExtent(listing, "VIDEO_TS.BUP"), vmg + 29) << listing;
  EXPECT_EQ(vts, vmg + 32) << listing;
  EXPECT_EQ(DvdTestExtent(listing, "VTS_01_1.VOB"), vts + 6) << listing;
  // The encoder's output length varies with the threads it runs on: the
  // VOB's sectors come from the authored file, not from a fixed count.
  const DWORD vob = static_cast<DWORD>(
      (std::filesystem::file_size(dir.file("dvd/VIDEO_TS/VTS_01_1.VOB")) + 2047) / 2048);
  // The title set's IFO takes 6 sectors, then come the VOB rounded up to whole sectors and the 5
  // added above. The backup is 6 sectors again, which gives the start of the second set.
  EXPECT_EQ(DvdTestExtent(listing, "VTS_01_0.BUP"), vts + 6 + vob + 5) << listing;
  EXPECT_EQ(DvdTestExtent(listing, "VTS_02_0.IFO"), vts + 6 + vob + 5 + 6)
      << "the second set follows the first's backup";
}

TEST(DvdBurn, AMenuPaddingFollowsTheMenuVobs) {
  ASSERT_EQ(KvCdx_Initialize(nullptr, 0, u"TARN", 1033), S_OK);
  tarn_test::TempDir dir;
  ASSERT_EQ(system(("mkdir -p '" + dir.file("dvd/VIDEO_TS") + "' '" + dir.file("dvd/AUDIO_TS") + "'").c_str()), 0);
  // A set of 21 sectors: IFO 3, menu VOBs 10 (cells up to their sector 9),
  // 5 of padding, backup 3.
  DvdTestIfo vmg{true, 20, 2, 3, 1, {4, 9}};
  // The table sits in sector 1, so the file would end after 2 sectors; this brings it to the 3
  // that its last IFO sector, 2, promises.
  vmg.bytes = 3 * 2048;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("dvd/VIDEO_TS/VIDEO_TS.IFO"), vmg.Make()));
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("dvd/VIDEO_TS/VIDEO_TS.BUP"), vmg.Make()));
  // Filler instead of video: its length of 10 sectors is what has to agree with the highest cell,
  // 9.
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("dvd/VIDEO_TS/VIDEO_TS.VOB"), std::string(10 * 2048, '\x5A')));
  tKVCDIMAGEDRIVE drive{};
  std::u16string target = dir.winPath("menu.iso");
  target.copy(drive.stdioTarget, target.size());
  drive.mediaKind = KVCDKIND_DVDPLUSR;
  drive.freeSectors = 2295104;
  drive.driveLetter = -1;
  cdx_test::ImageRecorder recorder(drive);
  IKvDVDBurnFolder* burn = nullptr;
  ASSERT_EQ(KvDVDGetIKvDVDBurnFolder(&burn), S_OK);
  tKVDVDBURNPARAMS params{};
  params.recorder = recorder.get();
  dir.winPath("dvd").copy(params.sourceFolder, DT_PATH_CHARS - 1);
  ASSERT_EQ(burn->Initialize(&params), S_OK);
  tCDBURNSTATUS status{};
  EXPECT_EQ(DvdTestBurn(burn, &status), S_OK);
  burn->Release();
  std::string listing = cdx_test::Run("isoinfo -l -i '" + dir.file("menu.iso") + "'");
  DWORD ifo = DvdTestExtent(listing, "VIDEO_TS.IFO");
  ASSERT_NE(ifo, 0u) << listing;
  EXPECT_EQ(DvdTestExtent(listing, "VIDEO_TS.VOB"), ifo + 3) << listing;
  // Unlike the disc without a menu, the padding comes after the VOBs here and not right behind the
  // IFO: 3 + 10 + 5 puts the backup at 18, and its 3 sectors complete the 21.
  EXPECT_EQ(DvdTestExtent(listing, "VIDEO_TS.BUP"), ifo + 3 + 10 + 5) << listing;
  // No volume label was set in the parameters, so the default name is used.
  EXPECT_NE(cdx_test::Run("isoinfo -d -i '" + dir.file("menu.iso") + "'").find("Volume id: UNTITLED"), std::string::npos);
}

TEST(DvdBurn, AFolderPathWithoutRoomForItsFilesIsRefused) {
  ASSERT_EQ(KvCdx_Initialize(nullptr, 0, u"TARN", 1033), S_OK);
  tarn_test::TempDir dir;
  size_t base = dir.winPath("").size();
  // Keeps the unsigned subtraction below from wrapping round when the temporary folder's own path
  // is already long.
  ASSERT_LT(base + 1, 250u);
  std::string deep(250 - base, 'd');
  ASSERT_EQ(system(("mkdir -p '" + dir.file(deep) + "'").c_str()), 0);
  // The file exists, so the refusal cannot come from its absence. A separator and "VIDEO_TS.IFO"
  // add 13 characters to the folder's 250, making 263.
  ASSERT_TRUE(tarn_test::WriteFile(dir.file(deep + "/VIDEO_TS.IFO"), std::string(2048, '\0')));
  ASSERT_EQ(dir.winPath(deep).size(), 250u);
  tKVCDIMAGEDRIVE drive{};
  drive.mediaKind = KVCDKIND_DVDR;
  drive.driveLetter = -1;
  cdx_test::ImageRecorder recorder(drive);
  IKvDVDBurnFolder* burn = nullptr;
  ASSERT_EQ(KvDVDGetIKvDVDBurnFolder(&burn), S_OK);
  tKVDVDBURNPARAMS params{};
  params.recorder = recorder.get();
  dir.winPath(deep).copy(params.sourceFolder, DT_PATH_CHARS - 1);
  EXPECT_EQ(burn->Initialize(&params), KVERR_BADFILENAME);
  UINT64 bytes = 0;
  // A refused Initialize leaves the object unprepared, just as if it had not been called.
  EXPECT_EQ(burn->GetImageSize(&bytes), KVDVD_E_NOTPREPARED);
  burn->Release();
}

// TMPDIR pointed at an empty folder for one test.
class DvdTestTempDir {
 public:
  explicit DvdTestTempDir(const std::string& path) {
    const char* old = std::getenv("TMPDIR");
    // Copied before setenv, which may make the pointer from getenv invalid. The flag tells a
    // variable that was unset from one that was set but empty, so that the destructor can restore
    // either state.
    if (old) old_ = old, hadOld_ = true;
    setenv("TMPDIR", path.c_str(), 1);
  }
  ~DvdTestTempDir() {
    if (hadOld_) setenv("TMPDIR", old_.c_str(), 1);
    else unsetenv("TMPDIR");
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

TEST(DvdProfile, TheProfileDiscChecksItsMediumAndWritesOnlyItsFillText) {
  ASSERT_EQ(KvCdx_Initialize(nullptr, 0, u"TARN", 1033), S_OK);
  tarn_test::TempDir dir;
  ASSERT_EQ(system(("mkdir -p '" + dir.file("temp") + "'").c_str()), 0);
  // Declared after `dir` and so destroyed before it: TMPDIR is put back while the folder it names
  // still exists.
  DvdTestTempDir temp(dir.file("temp"));
  // The limit itself must pass and one sector less must fail. Initialize succeeds in both cases;
  // the medium is refused when the burn is started or run.
  struct Case {
    DWORD freeSectors;
    HRESULT result;
  } cases[] = {{KVDVD_PROFILE_SECTORS, S_OK}, {KVDVD_PROFILE_SECTORS - 1, KVCD_E_NOSPACE}};
  for (const Case& c : cases) {
    tKVCDIMAGEDRIVE drive{};  // no folder: the drive discards what it is given
    drive.mediaKind = KVCDKIND_DVDR;
    drive.freeSectors = c.freeSectors;
    drive.driveLetter = -1;
    cdx_test::ImageRecorder recorder(drive);
    IKvDVDBurnFolder* burn = nullptr;
    ASSERT_EQ(KvProfileDVDGetIKvDVDBurnFolder(&burn), S_OK);
    tKVDVDBURNPARAMS params{};
    params.recorder = recorder.get();
    ASSERT_EQ(burn->Initialize(&params), S_OK);
    UINT64 bytes = 0;
    ASSERT_EQ(burn->GetImageSize(&bytes), S_OK);
    DWORD sectors = static_cast<DWORD>(bytes / 2048);
    EXPECT_GE(sectors, 164279u);
    EXPECT_LT(sectors, KVDVD_PROFILE_SECTORS) << "the medium check is not the image's size";
    tCDBURNSTATUS status{};
    HRESULT hr = DvdTestBurn(burn, &status);
    EXPECT_EQ(hr, c.result) << c.freeSectors;
    if (c.result == S_OK) {
      // The drive's own count and the reported progress must both match the size announced before
      // the burn.
      EXPECT_EQ(recorder.Stats().sectorsWritten, sectors);
      EXPECT_EQ(status.done, sectors);
    }
    burn->Release();
  }
  // With -A the listing includes names that begin with a dot, so hidden leftovers would show as
  // well.
  EXPECT_EQ(cdx_test::Run("ls -A '" + dir.file("temp") + "'"), "") << "nothing made in the temporary folder";
}

// The recorder's write entry of the abort test: the first write asks the
// burn to stop, from the worker's own thread.
KVCDWRITEPROC g_dvdTestWrite = nullptr;
// Set for a single abort: the first write clears it, and later ones are passed straight on.
IKvDVDBurnFolder* g_dvdTestAbortOnWrite = nullptr;

// The abort is requested before the write is passed on, so the block in hand still reaches the
// drive and the burn has to notice the request afterwards.
HRESULT DvdTestAbortingWrite(DWORD request, HKVCD recorder, void* parameters) {
  if (request == KVCDREQ_WRITE && g_dvdTestAbortOnWrite) {
    g_dvdTestAbortOnWrite->Abort();
    g_dvdTestAbortOnWrite = nullptr;
  }
  return g_dvdTestWrite(request, recorder, parameters);
}

TEST(DvdProfileThreads, AnAbortFromTheWorkersOwnThreadEndsTheWriteAsCancelled) {
  ASSERT_EQ(KvCdx_Initialize(nullptr, 0, u"TARN", 1033), S_OK);
  tKVCDIMAGEDRIVE drive{};
  drive.mediaKind = KVCDKIND_DVDR;
  drive.freeSectors = KVDVD_PROFILE_SECTORS;
  drive.driveLetter = -1;
  cdx_test::ImageRecorder recorder(drive);
  IKvDVDBurnFolder* burn = nullptr;
  ASSERT_EQ(KvProfileDVDGetIKvDVDBurnFolder(&burn), S_OK);
  tKVDVDBURNPARAMS params{};
  params.recorder = recorder.get();
  ASSERT_EQ(burn->Initialize(&params), S_OK);
  // The original entry is saved before it is replaced, otherwise the replacement would have
  // nothing to pass requests on to. Both globals are set before the burn starts because the worker
  // reads them.
  g_dvdTestWrite = recorder.get()->write;
  g_dvdTestAbortOnWrite = burn;
  recorder.get()->write = DvdTestAbortingWrite;
  tCDBURNSTATUS status{};
  EXPECT_EQ(DvdTestBurn(burn, &status), KVERR_CANCELLED);
  // 32 sectors of 2048 bytes are one block of 65536 bytes.
  EXPECT_EQ(recorder.Stats().sectorsWritten, 32u) << "the block being written, then no more";
  recorder.get()->write = g_dvdTestWrite;
  burn->Release();
}

// The recorder's write entry of the rate test: each write takes
// `g_dvdTestWriteStepMs` on the manual clock.
PlatManualClock* g_dvdTestClock = nullptr;
// Set anew for each case before its burn starts, since the worker's writes read it.
int64_t g_dvdTestWriteStepMs = 0;

HRESULT DvdTestTimedWrite(DWORD request, HKVCD recorder, void* parameters) {
  // Time moves for write requests alone, so what other requests do adds nothing to the measured
  // write time.
  if (request == KVCDREQ_WRITE) g_dvdTestClock->AdvanceMs(g_dvdTestWriteStepMs);
  return g_dvdTestWrite(request, recorder, parameters);
}

TEST(DvdProfileThreads, TheWriteRateIsTheBlockOverTheAverageWriteTime) {
  ASSERT_EQ(KvCdx_Initialize(nullptr, 0, u"TARN", 1033), S_OK);
  PlatManualClock clock;
  // The clock is shared by the whole process, so the previous one is kept for the end of the test.
  PlatClock* previous = Plat_SetClock(&clock);
  g_dvdTestClock = &clock;
  // A block of 65536 bytes in 4 ms is 65536 x 1000 / 4 = 16384000 bytes per second.
  struct Case {
    int64_t stepMs;
    DWORD rate;
  } cases[] = {
      {0, 0},  // a clock that never moves gives no rate instead of a division by zero
      {4, 65536u * 1000 / 4},
  };
  for (const Case& c : cases) {
    tKVCDIMAGEDRIVE drive{};
    drive.mediaKind = KVCDKIND_DVDR;
    drive.freeSectors = KVDVD_PROFILE_SECTORS;
    drive.driveLetter = -1;
    cdx_test::ImageRecorder recorder(drive);
    IKvDVDBurnFolder* burn = nullptr;
    ASSERT_EQ(KvProfileDVDGetIKvDVDBurnFolder(&burn), S_OK);
    tKVDVDBURNPARAMS params{};
    params.recorder = recorder.get();
    ASSERT_EQ(burn->Initialize(&params), S_OK);
    // Saved again in each round because each recorder is new and brings its own write entry.
    g_dvdTestWrite = recorder.get()->write;
    g_dvdTestWriteStepMs = c.stepMs;
    recorder.get()->write = DvdTestTimedWrite;
    tCDBURNSTATUS status{};
    EXPECT_EQ(DvdTestBurn(burn, &status), S_OK) << c.stepMs;
    EXPECT_EQ(status.writeRate, c.rate) << c.stepMs;
    recorder.get()->write = g_dvdTestWrite;
    burn->Release();
  }
  // The manual clock lives on this function's stack. Both pointers to it are dropped after the
  // last burn object has been released and before the clock itself goes away.
  g_dvdTestClock = nullptr;
  Plat_SetClock(previous);
}

}  // namespace
