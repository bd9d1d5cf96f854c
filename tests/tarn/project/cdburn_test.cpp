// The disc-at-once burn: tracks from the CD markers, the request's layout,
// and the audio stream drained by a stand-in burner into a WAV judged by sox.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "project/cdburn.h"
#include "project/projprefs.h"
#include "project/undo/undo.h"
#include "tarnk/media/summary.h"
#include "platform/unicode.h"
#include "support/test_env.h"
#include "tarnk/core/containers/list.h"
#include "tests/tarn/project/project_fixture.h"
#include "tracks/marker.h"

namespace cdburntest {

constexpr LONGLONG kSecond = KVCDTIME_UNITS;

// The project's audio: each second of project time has its own level.
struct CdTest_Render {
  static HRESULT Open(tKVPROJECT*, LONGLONG start, LONGLONG, void** context) {
    *context = new LONGLONG(start);
    return S_OK;
  }
  static HRESULT Read(void* context, LONGLONG frame, void* buffer, DWORD frames, DWORD* read) {
    const LONGLONG start = *static_cast<LONGLONG*>(context);
    auto* out = static_cast<int16_t*>(buffer);
    for (DWORD i = 0; i < frames; ++i) {
      const LONGLONG t = start + (frame + i) * kSecond / KVCD_RATE;
      const int16_t level = static_cast<int16_t>(1000 * (1 + t / kSecond));
      out[2 * i] = out[2 * i + 1] = level;
    }
    *read = frames;
    return S_OK;
  }
  static void Close(tKVPROJECT*, void* context) { delete static_cast<LONGLONG*>(context); }
};

// The CD library's stand-in: keeps the request's tracks and drains the
// audio into a WAV file.
struct CdTest_Burner {
  static std::string& Path() {
    static std::string path;
    return path;
  }
  static std::vector<tCDTRACKRECORD>& Tracks() {
    static std::vector<tCDTRACKRECORD> tracks;
    return tracks;
  }
  static tKVCDTEXT& Text() {
    static tKVCDTEXT text;
    return text;
  }
  static tCDDISCCATALOG& Catalog() {
    static tCDDISCCATALOG catalog;
    return catalog;
  }
  static HRESULT Dialog(HWND, _kvdaoxburntag* r) {
    Tracks().clear();
    for (LONG i = 0; i < r->markers->count; ++i) Tracks().push_back(*static_cast<tCDTRACKRECORD**>(r->markers->items)[i]);
    Catalog() = r->catalog;
    // Held to the Red Book, "Write CD Text" offered, and every marker a track.
    EXPECT_EQ(r->daoFlags, KVDAOX_FLAG_VALIDATE | KVDAOX_FLAG_CDTEXT);
    for (LONG i = 0; i < r->markers->count; ++i) {
      const tCDTRACKRECORD* m = static_cast<tCDTRACKRECORD**>(r->markers->items)[i];
      EXPECT_TRUE(m->cd && (m->cd->flags & KVCDMARK_TRACK) && !m->cd->isrc[0]) << i;
    }
    Text() = r->extra ? *r->extra : tKVCDTEXT{};
    EXPECT_NE(r->imagePath, nullptr);
    const WAVEFORMATEX* f = r->audio->GetFormat();
    EXPECT_EQ(f->nSamplesPerSec, 44100u);
    EXPECT_EQ(f->nBlockAlign, 4);
    std::string data;
    std::vector<BYTE> buffer(4 * 4096);
    for (;;) {
      DWORD got = 0;
      if (FAILED(r->audio->Read(buffer.data(), 4096, &got)) || got == 0) break;
      data.append(reinterpret_cast<const char*>(buffer.data()), got * 4);
    }
    EXPECT_EQ(static_cast<LONGLONG>(data.size() / 4), r->audio->GetLength());
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    const std::string wav = "RIFF" + le32(static_cast<uint32_t>(36 + data.size())) + "WAVEfmt " + le32(16) +
                            std::string{1, 0, 2, 0} + le32(44100) + le32(176400) + std::string{4, 0, 16, 0} + "data" +
                            le32(static_cast<uint32_t>(data.size())) + data;
    tarn_test::WriteFile(Path(), wav);
    r->writeSpeed = 8;  // the user's choice, kept for the next burn
    return S_OK;
  }
};

// The largest absolute sample in [from, from + length) seconds, as sox sees it.
double CdTest_SoxMax(const std::string& wav, double from, double length) {
  const std::string cmd = "sox '" + wav + "' -n trim " + std::to_string(from) + " " + std::to_string(length) +
                          " stat 2>&1 | grep 'Maximum amplitude'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char line[256] = {};
  const bool got = fgets(line, sizeof line, p) != nullptr;
  pclose(p);
  if (!got) return -1;
  double v = -1;
  std::sscanf(std::strchr(line, ':') + 1, "%lf", &v);
  return v;
}

class CdBurnTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    static const tKVDAORENDER render = {CdTest_Render::Open, CdTest_Render::Read, CdTest_Render::Close};
    CdBurn_SetRender(&render);
    CdBurn_SetDialog(CdTest_Burner::Dialog);
    CdTest_Burner::Path() = dir.file("disc.wav");
  }
  void TearDown() override {
    CdBurn_SetRender(nullptr);
    CdBurn_SetDialog(nullptr);
    TempFile_DeletePending();
    ProjectTest::TearDown();
  }
  void Marker(LONGLONG time, LPCWSTR name = u"") {
    MarkerList_Add(Project_GetCdTrackMarkerList(project), time, 0, 0, KVMARKER_ABSOLUTETIME, name, nullptr);
  }
  tarn_test::TempDir dir;
};

TEST_F(CdBurnTest, RequestLayoutMatchesTheCdLibrary) {
  EXPECT_EQ(offsetof(_kvdaoxburntag, recorder), 8u);
  EXPECT_EQ(offsetof(_kvdaoxburntag, writeSpeed), 660u);
  EXPECT_EQ(offsetof(tCDTRACKRECORD, flags), 32u);
  EXPECT_EQ(offsetof(tCDTRACKRECORD, word48), 48u);
  // No markers: nothing to burn.
  EXPECT_EQ(CdBurn_BurnProjectDao(nullptr, project, 0), 1);
}

TEST_F(CdBurnTest, TracksFromMarkersWithPauseAndClamping) {
  project->lengthTime = 3 * kSecond;
  Marker(0);
  Marker(kSecond);
  Marker(kSecond + 10);     // closer than a CD frame: a track of length 0
  Marker(5 * kSecond);      // past the project's end: clamped, never negative
  tKVLIST* tracks = nullptr;
  LONGLONG first = 0, total = 0, pause = 0;
  ASSERT_EQ(CdBurn_BuildTracks(project, &tracks, &first, &total, &pause), S_OK);
  EXPECT_EQ(pause, 2 * kSecond);
  EXPECT_EQ(total, 3 * kSecond);
  const struct {
    LONGLONG start, length;
  } expected[] = {{2 * kSecond + 1, kSecond}, {3 * kSecond + 1, 0}, {3 * kSecond + 1, 2 * kSecond}, {5 * kSecond + 1, 0}};
  ASSERT_EQ(tracks->count, 4);
  for (LONG i = 0; i < 4; ++i) {
    const tCDTRACKRECORD* r = static_cast<tCDTRACKRECORD**>(tracks->items)[i];
    EXPECT_EQ(r->start, expected[i].start) << i;
    EXPECT_EQ(r->length, expected[i].length) << i;
    EXPECT_GE(r->length, 0) << i;
    EXPECT_EQ(r->flags, 1u);
  }
  CdBurn_FreeTracks(tracks);
  EXPECT_EQ(CdTime_RoundToFrame(kSecond / 75 / 2 + 1), kSecond / 75);
}

TEST_F(CdBurnTest, BurnStreamDrainedToWavShowsPauseAndTrackStarts) {
  // The first marker 1 s in: the audio before it is not burned.
  project->lengthTime = 3 * kSecond;
  Marker(kSecond, u"Intro");
  Marker(2 * kSecond, u"Outro");
  lstrcpynW(Project_GetCatalogNumber(project), u"0123456789012345", 260);
  KvSummary_SetItem(Project_GetSummaryInfo(project), 'I' | 'N' << 8 | 'A' << 16 | 'M' << 24, u"Disc");
  KvSummary_SetItem(Project_GetSummaryInfo(project), 'I' | 'A' << 8 | 'R' << 16 | 'T' << 24, u"Band");
  ASSERT_EQ(CdBurn_BurnProjectDao(nullptr, project, 0), S_OK);
  ASSERT_EQ(CdTest_Burner::Tracks().size(), 2u);
  EXPECT_EQ(CdTest_Burner::Tracks()[0].start, 2 * kSecond + 1);
  EXPECT_EQ(CdTest_Burner::Tracks()[1].start, 3 * kSecond + 1);
  EXPECT_EQ(std::u16string(CdTest_Burner::Catalog().number), u"0123456789012");  // cut to 13
  // CD-TEXT: the summary's title and artist, the markers' names.
  const tKVCDTEXT& text = CdTest_Burner::Text();
  EXPECT_EQ(text.size, sizeof(tKVCDTEXT));
  EXPECT_EQ(text.trackCount, 2u);
  EXPECT_EQ(std::u16string(text.entries[0].title), u"Disc");
  EXPECT_EQ(std::u16string(text.entries[0].performer), u"Band");
  EXPECT_EQ(std::u16string(text.entries[1].title), u"Intro");
  EXPECT_EQ(std::u16string(text.entries[2].title), u"Outro");
  const std::string wav = dir.file("disc.wav");
  // Two seconds of silence, then project second 1 (level 2000), then 2 (3000).
  EXPECT_EQ(CdTest_SoxMax(wav, 0.0, 1.99), 0.0);
  EXPECT_NEAR(CdTest_SoxMax(wav, 2.01, 0.98), 2000.0 / 32768, 1e-3);
  EXPECT_NEAR(CdTest_SoxMax(wav, 3.01, 0.98), 3000.0 / 32768, 1e-3);
}

TEST_F(CdBurnTest, DiscImageIsDeletedWhenTheProjectChanges) {
  ProjPrefs_SetString(kPrefTempFilesRoot, dir.winPath("").c_str());
  project->lengthTime = kSecond;
  Marker(0);
  ASSERT_EQ(CdBurn_BurnProjectDao(nullptr, project, 0), S_OK);
  // The CD library writes its image at the path the request named.
  tarn_test::WriteFile(dir.file("daotemp.dat"), "image");
  // An edit makes the image stale: it goes, and the next burn renders anew.
  Undo_NoteSaved(project, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("daotemp.dat")));
  EXPECT_EQ(TempFile_DeletePending(), 1) << "nothing left pending";
  // So does a save after the next burn.
  ASSERT_EQ(CdBurn_BurnProjectDao(nullptr, project, 0), S_OK);
  tarn_test::WriteFile(dir.file("daotemp.dat"), "image");
  Undo_NoteSaved(project, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("daotemp.dat")));
}

}  // namespace cdburntest
