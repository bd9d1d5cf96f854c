// Metadata written into WAV, AIFF and Wave64 files and side files: the
// chunk bytes, what libsndfile reports of markers, regions, loops and
// instruments, and the routing between media and side files.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/meta/metachunks.h"
#include "tarnk/media/meta/metafiles.h"
#include "tarnk/media/riff.h"
#include "tarnk/media/riff64.h"
#include "tarnk/media/waveheader.h"
#include "tests/tarn/tarnk/media/meta/meta_test_util.h"

using namespace mediatest;
using kvmedia::Fcc;

namespace {

// A short 16-bit stereo WAV made with our header functions.
void MakeWav(const Scratch& s, DWORD frames = 48000) {
  const WAVEFORMATEX f = Pcm(2, 44100, 16);
  ASSERT_EQ(KvInitializeWav(s.win().c_str(), &f, CREATE_ALWAYS), 0);
  // The samples are appended behind the header just created: 2 channels of 16 bits make 4 bytes a
  // frame.
  s.put(s.bytes() + std::string(frames * 4, '\0'));
  File h(s.win());
  // The header was made before there were any samples, so it is written again with the real data
  // size.
  ASSERT_EQ(KvInsertWavHeader(h.get(), &f, frames * 4, 46), 0);
}

// The body of the first top-level chunk with the id, or "" when absent.
std::string ChunkBody(const std::string& file, const char* id) {
  // Starts behind "RIFF", the size and the form type, and steps from chunk to chunk, so an id
  // inside a LIST is not found. An odd size is followed by a pad byte: a body of 3 advances 12. An
  // empty chunk and a missing one both give "".
  for (size_t at = 12; at + 8 <= file.size();) {
    const uint32_t size = GetLe32(file, at + 4);
    if (file.compare(at, 4, id) == 0) return file.substr(at + 8, size);
    at += 8 + size + (size & 1);
  }
  return "";
}

std::string SndfileInfo(const std::string& path) {
  return Shell("sndfile-info " + Quote(path) + " 2>&1");
}

TEST(MetaChunks, MarkersAndRegionsAsLibsndfileReportsThem) {
  Scratch s;
  s.name = "m.wav";
  MakeWav(s);
  ItemList markers(KVGUID_META_MARKERS);
  // Has neither a name nor a length, so it gets a cue point but no entry in the "adtl" list.
  markers.Add(MarkerItem(1, 1000, -1, u""));
  markers.Add(MarkerItem(2, 2000, 44100, u"Verse"));
  FakeMeta* meta = new FakeMeta;
  meta->lists = {&markers};
  ASSERT_EQ(KvFMMeta_openAndWriteMetaStreamEx(s.win().c_str(), 0, 44100, meta, KVFIO_META_MARKERS, 0), 0);
  const std::string b = s.bytes();
  // The RIFF size must have grown with the chunks added; it leaves out its own 8-byte header.
  EXPECT_EQ(GetLe32(b, 4), b.size() - 8);
  const std::string cue = ChunkBody(b, "cue ");
  // The count, then 24 bytes for each of the two cue points.
  ASSERT_EQ(cue.size(), 4u + 48);
  EXPECT_EQ(GetLe32(cue, 0), 2u);
  // Skips the count, the first cue point and the second one's id to reach its position.
  EXPECT_EQ(GetLe32(cue, 4 + 24 + 4), 2000u);
  // Both positions fit in 32 bits, so the chunk for larger ones is not written.
  EXPECT_EQ(ChunkBody(b, "kv01"), "");
  const std::string list = ChunkBody(b, "LIST");
  EXPECT_EQ(list.substr(0, 4), "adtl");
  // The "ltxt" entry starts behind "adtl" and takes 8 + 20 bytes, which puts "labl" at 4 + 28 = 32
  // and its text, behind header and cue id, at 44.
  EXPECT_EQ(list.substr(4, 4), "ltxt");
  EXPECT_EQ(list.substr(32, 4), "labl");
  EXPECT_EQ(GetLe32(list, 36), 10u);  // cue id + "Verse" + NUL
  EXPECT_EQ(list.substr(44, 6), std::string("Verse\0", 6));
  EXPECT_EQ(GetLe32(list, 12), 2u);      // the region's cue id
  EXPECT_EQ(GetLe32(list, 16), 44100u);  // and its length
  if (HaveTool("sndfile-info")) {
    const std::string info = SndfileInfo(s.path());
    EXPECT_NE(info.find("cue  : 52"), std::string::npos) << info;
    EXPECT_NE(info.find("Count : 2"), std::string::npos) << info;
    EXPECT_NE(info.find("Cue ID :  1  Pos :  1000"), std::string::npos) << info;
    EXPECT_NE(info.find("Cue ID :  2  Pos :  2000"), std::string::npos) << info;
    // libsndfile logs an "adtl" list only up to its first "ltxt"; the
    // labels after it are checked in the bytes above.
    EXPECT_NE(info.find("ltxt : 20"), std::string::npos) << info;
    // Matches both "Error" and "error".
    EXPECT_EQ(info.find("rror"), std::string::npos) << info;
  }
  if (HaveTool("soxi")) {
    EXPECT_EQ(Shell("soxi -s " + Quote(s.path())), "48000\n");  // the samples are untouched
  }
  // Rewriting replaces the chunks rather than adding a second set.
  ASSERT_EQ(KvFMMeta_openAndWriteMetaStreamEx(s.win().c_str(), 0, 44100, meta, KVFIO_META_MARKERS, 0), 0);
  EXPECT_EQ(s.bytes(), b);
  meta->Release();
}

TEST(MetaChunks, MarkersBeyond32BitsGoToKv01) {
  Scratch s;
  MakeWav(s, 10);
  ItemList markers(KVGUID_META_MARKERS);
  markers.Add(MarkerItem(1, 5, -1, u"ab"));
  // 1 << 32 is the first position that 32 bits cannot hold.
  markers.Add(MarkerItem(2, 1ll << 32, -1, u""));
  FakeMeta* meta = new FakeMeta;
  meta->lists = {&markers};
  ASSERT_EQ(KvFMMeta_WriteMetaStreamEx(s.win().c_str(), 0, 44100, meta, KVFIO_META_MARKERS), 0);
  const std::string b = s.bytes();
  // Only the marker at 5 fits in a cue point; kv01 below carries both, so a reader of kv01 needs
  // no other chunk for positions.
  EXPECT_EQ(GetLe32(ChunkBody(b, "cue "), 0), 1u);
  const std::string kv01 = ChunkBody(b, "kv01");
  ASSERT_FALSE(kv01.empty());
  EXPECT_EQ(GetLe32(kv01, 0), 2u);
  // An entry has 32 fixed bytes with the name size at 24, and the name follows them.
  EXPECT_EQ(GetLe32(kv01, 4 + 24), 6u);  // "ab" with its terminator
  // The second entry starts behind the count, the first entry and its 6 name bytes, at 4 + 32 + 6
  // = 42; its position is 8 bytes further in.
  EXPECT_EQ(GetLe64(kv01, 4 + 32 + 6 + 8), 1ull << 32);
  EXPECT_EQ(GetLe32(kv01, 4 + 32 + 6 + 24), 2u);  // no name: 2 zero bytes
  meta->Release();
}

TEST(MetaChunks, SamplerLoopsAsLibsndfileReportsThem) {
  Scratch s;
  s.name = "s.wav";
  MakeWav(s);
  ItemList sampler(KVGUID_META_SAMPLER);
  // The middle loop starts beyond 32 bits and is left out of the chunk, while the loops on either
  // side of it are kept.
  sampler.Add(SamplerItem(60, {{1000, 500}, {1ll << 32, 10}, {4000, 100}}));
  FakeMeta* meta = new FakeMeta;
  meta->lists = {&sampler};
  ASSERT_EQ(KvFMMeta_openAndWriteMetaStreamEx(s.win().c_str(), 0, 44100, meta, KVFIO_META_SAMPLER, 0), 0);
  const std::string smpl = ChunkBody(s.bytes(), "smpl");
  // 36 fixed bytes and 24 for each of the two loops that remain.
  ASSERT_EQ(smpl.size(), 36u + 48);
  EXPECT_EQ(GetLe32(smpl, 28), 2u);
  EXPECT_EQ(GetLe32(smpl, 36 + 8), 1000u);
  // The end stored in "smpl" is the last frame played, so it is start + length - 1: 1000 + 500 -
  // 1.
  EXPECT_EQ(GetLe32(smpl, 36 + 12), 1499u);
  if (HaveTool("sndfile-info")) {
    const std::string info = SndfileInfo(s.path());
    EXPECT_NE(info.find("smpl"), std::string::npos) << info;
    EXPECT_NE(info.find("Loop Count"), std::string::npos) << info;
    EXPECT_NE(info.find("Loop Count   : 2"), std::string::npos) << info;
    EXPECT_NE(info.find("Start :  1000  End :  1499"), std::string::npos) << info;
    EXPECT_NE(info.find("Start :  4000  End :  4099"), std::string::npos) << info;
    EXPECT_NE(info.find("Midi Note    : 60"), std::string::npos) << info;
  }
  meta->Release();
}

TEST(MetaChunks, AiffInstrumentAndMarkersAsLibsndfileReportsThem) {
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  tarn_test::TempDir dir;
  Shell("sox -D -n -r 44100 -c 1 -b 16 " + Quote(dir.file("a.aiff")) + " synth 0.1 sine 440 2>/dev/null");
  ItemList sampler(KVGUID_META_SAMPLER);
  sampler.Add(SamplerItem(64, {{1000, 500}}));
  FakeMeta* meta = new FakeMeta;
  meta->lists = {&sampler};
  ASSERT_EQ(KvFMMeta_openAndWriteMetaStreamEx(dir.winPath("a.aiff").c_str(), 0, 44100, meta,
                                              KVFIO_META_AIFF_INSTRUMENT, 0),
            0);
  const std::string b = tarn_test::ReadFile(dir.file("a.aiff"));
  // AIFF sizes are big-endian, unlike those of the WAV tests above.
  EXPECT_EQ(GetBe32(b, 4), b.size() - 8);
  const size_t inst = b.find("INST");
  ASSERT_NE(inst, std::string::npos);
  // The base note is the first byte of the INST body, right behind the 8-byte header.
  EXPECT_EQ(static_cast<uint8_t>(b[inst + 8]), 64);
  // The loop holds a play mode and two marker ids, not positions: markers 1 and 2 in the MARK
  // chunk say where it begins and ends.
  EXPECT_EQ(b.substr(inst + 16, 6), std::string("\0\1\0\1\0\2", 6));  // sustain loop {1, 1, 2}
  // The release loop, which stays unused.
  EXPECT_EQ(b.substr(inst + 22, 6), std::string(6, '\0'));
  const size_t mark = b.find("MARK");
  ASSERT_NE(mark, std::string::npos);
  // 2 bytes for the count and 16 for each of two markers. The first has an id of 2, a position of
  // 4 and "beg loop" in 10, with its count byte and a pad byte.
  EXPECT_EQ(GetBe32(b, mark + 4), 34u);
  if (HaveTool("sndfile-info")) {
    const std::string info = SndfileInfo(dir.file("a.aiff"));
    EXPECT_NE(info.find("INST"), std::string::npos) << info;
    EXPECT_NE(info.find("beg loop"), std::string::npos) << info;
    // The end marker lies at 1000 + 500, just behind the last frame, where "smpl" would store
    // 1499.
    EXPECT_NE(info.find("1500"), std::string::npos) << info;
    EXPECT_EQ(info.find("rror"), std::string::npos) << info;
  }
  // Written again, the old chunks are replaced.
  ASSERT_EQ(KvFMMeta_openAndWriteMetaStreamEx(dir.winPath("a.aiff").c_str(), 0, 44100, meta,
                                              KVFIO_META_AIFF_INSTRUMENT, 0),
            0);
  EXPECT_EQ(tarn_test::ReadFile(dir.file("a.aiff")), b);
  meta->Release();
}

TEST(MetaFiles, SideFilesAreCreatedBoundAndReplaced) {
  Scratch s;
  s.name = "take.mp3";
  // Not a RIFF file, so its metadata can only go into a side file.
  s.put("not a riff file");
  ItemList markers(KVGUID_META_MARKERS);
  markers.Add(MarkerItem(1, 10, -1, u"x"));
  FakeMeta* meta = new FakeMeta;
  meta->lists = {&markers};
  ASSERT_EQ(KvFMMeta_WriteMetaStream(s.win().c_str(), 1, 44100, meta), 0);
  EXPECT_EQ(s.bytes(), "not a riff file");  // the media file is not opened
  const std::string side = tarn_test::ReadFile(s.path() + ".kvl");
  ASSERT_GE(side.size(), 12u);
  EXPECT_EQ(side.substr(8, 4), "KVPL");
  EXPECT_EQ(GetLe32(side, 4), side.size() - 8);
  // The side file is bound to its media file by name alone, without the folder and with a
  // terminating zero.
  EXPECT_EQ(ChunkBody(side, "KVPI"), std::string("take.mp3\0", 9));
  // KVPI comes behind the metadata. Were there no cue chunk, find would give npos, the largest
  // value, and this would fail too.
  EXPECT_TRUE(side.rfind("KVPI") > side.find("cue "));
  const std::u16string sidePath = s.dir.winPath("take.mp3.kvl");
  EXPECT_TRUE(KvFMMeta_IsMetaFile(s.win().c_str(), sidePath.c_str()));
  EXPECT_FALSE(KvFMMeta_IsMetaFile(s.dir.winPath("TAKE.mp3").c_str(), sidePath.c_str()));  // case counts

  // Nothing of the kinds: the side file goes; one naming another file stays.
  tarn_test::WriteFile(s.dir.file("take.kvl"), Riff("KVPL", Chunk("KVPI", std::string("other.wav\0", 10))));
  FakeMeta* empty = new FakeMeta;
  ASSERT_EQ(KvFMMeta_WriteMetaStream(s.win().c_str(), 1, 44100, empty), 0);
  EXPECT_EQ(tarn_test::ReadFile(s.path() + ".kvl"), "");
  // "take.kvl" is also a side file name for take.mp3, but its KVPI names other.wav, so it must not
  // be deleted.
  EXPECT_NE(tarn_test::ReadFile(s.dir.file("take.kvl")), "");

  // Rebinding to a new name.
  ASSERT_EQ(KvFMMeta_WriteMetaStream(s.win().c_str(), 1, 44100, meta), 0);
  // Only the name stored inside changes; the side file keeps its own path, so it is still looked
  // up under sidePath.
  ASSERT_EQ(KvFMMeta_ChangeAttachedFilename(sidePath.c_str(), s.dir.winPath("final.mp3").c_str()), 0);
  EXPECT_TRUE(KvFMMeta_IsMetaFile(s.dir.winPath("final.mp3").c_str(), sidePath.c_str()));
  EXPECT_FALSE(KvFMMeta_IsMetaFile(s.win().c_str(), sidePath.c_str()));
  empty->Release();
  meta->Release();
}

TEST(MetaFiles, UpdatesMoveKindsBetweenSideAndMediaFile) {
  Scratch s;
  s.name = "u.wav";
  MakeWav(s, 10);
  ItemList markers(KVGUID_META_MARKERS);
  markers.Add(MarkerItem(1, 3, -1, u""));
  FakeMeta* meta = new FakeMeta;
  meta->lists = {&markers};
  // With 1 as the second argument the markers go into the side file, and the WAV file itself has
  // none.
  ASSERT_EQ(KvFMMeta_UpdateMetaStreamEx(s.win().c_str(), 1, 44100, meta, KVFIO_META_MARKERS), 0);
  EXPECT_FALSE(ChunkBody(tarn_test::ReadFile(s.path() + ".kvl"), "cue ").empty());
  EXPECT_EQ(KvFMMeta_LookForMarkers(s.win().c_str()), KVERR_NOTFOUND);
  ASSERT_EQ(KvFMMeta_UpdateMetaStream2(s.win().c_str(), 44100, meta, KVFIO_META_MARKERS, 0), 0);
  // ChunkBody gives "" whether the side file has lost the chunk or is gone altogether, so either
  // outcome passes.
  EXPECT_EQ(ChunkBody(tarn_test::ReadFile(s.path() + ".kvl"), "cue "), "");  // moved out of the side file
  EXPECT_EQ(KvFMMeta_LookForMarkers(s.win().c_str()), S_OK);
  // A stream of no markers removes them.
  ItemList none(KVGUID_META_MARKERS);
  FakeMeta* cleared = new FakeMeta;
  // This object does offer a markers stream, only with no items in it, which tells the writer to
  // delete the existing chunks.
  cleared->lists = {&none};
  ASSERT_EQ(KvFMMeta_UpdateMetaStream2(s.win().c_str(), 44100, cleared, KVFIO_META_MARKERS, 0), 0);
  EXPECT_EQ(KvFMMeta_LookForMarkers(s.win().c_str()), KVERR_NOTFOUND);
  cleared->Release();
  meta->Release();
}

TEST(MetaFiles, NamesAndHelpers) {
  WCHAR out[260];
  ASSERT_EQ(KvFMMeta_CreateMetaName(u"song", out, 260, 0), S_OK);
  EXPECT_EQ(std::u16string(out), u"song.kvl");
  // "song.kvl" is 8 characters and needs a ninth place for its terminator.
  EXPECT_EQ(KvFMMeta_CreateMetaName(u"song", out, 8, 0), E_INVALIDARG);
  ASSERT_EQ(KvFMMeta_CreateMetaName(u"C:\\a.b\\take.mp3", out, 260, 0), S_OK);
  EXPECT_EQ(std::u16string(out), u"C:\\a.b\\take.kvl");
  // The dot belongs to the folder "a.b", so there is no extension to replace and ".kvl" is added
  // at the end.
  ASSERT_EQ(KvFMMeta_CreateMetaName(u"C:\\a.b\\take", out, 260, 0), S_OK);
  EXPECT_EQ(std::u16string(out), u"C:\\a.b\\take.kvl");
  // With 1 as the last argument the old extension stays and ".kvl" is added behind it.
  ASSERT_EQ(KvFMMeta_CreateMetaName(u"take.mp3", out, 260, 1), S_OK);
  EXPECT_EQ(std::u16string(out), u"take.mp3.kvl");
  // Times count units of 100 ns, so 10000000 is one second, or 44100 samples.
  EXPECT_EQ(KvNanoToSamples(10000000, 44100), 44100);
  EXPECT_EQ(KvNanoToSamples(-1, 44100), 0);
  EXPECT_EQ(KvFMMeta_KindFromGuid(KVGUID_META_SAMPLER), KVFIO_META_SAMPLER);
  // A GUID that stands for no metadata kind gives 0, which has no kind bit set.
  EXPECT_EQ(KvFMMeta_KindFromGuid(KVGUID_RIFF64_LIST), 0u);
  Scratch s;
  s.put(Riff("WAVE", List("INFO", Chunk("cue ", "abcd"))));
  EXPECT_EQ(KvFMMeta_LookForMarkers(s.win().c_str()), KVERR_NOTFOUND);  // only inside a list
}

TEST(MetaFiles, OlderLayoutMarkersAndSummary) {
  Scratch s;
  MakeWav(s, 10);
  FakeMeta* meta = new FakeMeta;
  std::string m;
  Le32(m, 0);
  Le32(m, 0);
  // The third number of the 12-byte header is the record count; one 28-byte record follows, with
  // no name.
  Le32(m, 1);
  Le32(m, 0);
  Le64(m, 10000000);  // 1 s
  Le64(m, 0);
  Le32(m, 0);
  Le32(m, 0);
  meta->oldMarkers = m;
  std::string sum;
  Le32(sum, 0);
  Le32(sum, 0);
  Le32(sum, 1);
  Le32(sum, 0);
  Le32(sum, Fcc("INAM"));
  Le32(sum, 6);
  // "hi" and its terminator in UTF-16, 6 bytes. The INFO list stores one byte a character instead,
  // as checked at the end.
  sum += std::string("h\0i\0\0\0", 6);
  meta->oldSummary = sum;
  ASSERT_EQ(KvFMMeta_openAndWriteMetaStreamEx(s.win().c_str(), 0, 48000, meta, 0x5, 0), 0);
  const std::string b = s.bytes();
  const std::string cue = ChunkBody(b, "cue ");
  ASSERT_EQ(cue.size(), 28u);
  // The older record holds no such id; the writer numbers the cue points itself, from 1.
  EXPECT_EQ(GetLe32(cue, 4), 1u);
  // One second in 100 ns units becomes a frame position at the rate passed in, 48000.
  EXPECT_EQ(GetLe32(cue, 8), 48000u);
  const size_t info = b.find("INFO");
  ASSERT_NE(info, std::string::npos);
  EXPECT_EQ(b.substr(info + 4, 4), "INAM");
  EXPECT_EQ(b.substr(info + 12, 4), std::string("hi\0\0", 4));
  meta->Release();
}

TEST(MetaChunks64, Wave64ChunksKeepFullPositions) {
  Scratch s;
  s.name = "w.w64";
  const WAVEFORMATEX f = Pcm(1, 44100, 16);
  ASSERT_EQ(KvInitializeWav64(s.win().c_str(), &f, CREATE_ALWAYS), 0);
  ItemList markers(KVGUID_META_MARKERS);
  markers.Add(MarkerItem(7, (1ll << 32) + 5, -1, u""));
  ItemList scot(KVGUID_META_SCOT);
  scot.Add("0123456789abc");
  FakeMeta* meta = new FakeMeta;
  meta->lists = {&markers, &scot};
  ASSERT_EQ(KvFMMeta64_openAndWriteMetaStream(s.win().c_str(), 0, 44100, meta, KVFIO_META_MARKERS | KVFIO_META_SCOT, 0),
            0);
  const std::string b = s.bytes();
  // A Wave64 size counts the whole file including its header, so nothing is subtracted as it is
  // for RIFF.
  EXPECT_EQ(GetLe64(b, 16), b.size());
  // The first added chunk follows the 40-byte file header, the format chunk of 24 + 18 bytes
  // padded to 48, and the 24-byte header of the empty data chunk.
  ASSERT_EQ(b.substr(112, 16), GuidBytes(KVGUID_META_MARKERS));
  // Behind the 24-byte chunk header and the 4-byte count, the position lies 8 bytes into the
  // entry.
  EXPECT_EQ(GetLe64(b, 112 + 24 + 4 + 8), (1ull << 32) + 5);
  const size_t scotAt = b.find(GuidBytes(KVGUID_META_SCOT));
  ASSERT_NE(scotAt, std::string::npos);
  // The size includes the chunk's own 24-byte header: 24 + 13 + 3 = 40, a multiple of 8.
  EXPECT_EQ(GetLe64(b, scotAt + 16), 40u);  // 13 bytes and 3 pad bytes
  EXPECT_EQ(b.substr(scotAt + 24 + 13, 3), std::string(3, '\0'));
  File h(s.win(), false);
  ULONGLONG size = 0;
  LONGLONG r = 0;
  // The search has to step over the markers chunk first, so it also checks that chunk's size.
  EXPECT_EQ(riff64_FindChunkHeaderInRIFF(h.get(), KVGUID_META_SCOT, &size, &r), 0);
  meta->Release();
}

TEST(MetaFiles, AFailedWriteLeavesTheMediaFileAsItWas) {
  Scratch s;
  MakeWav(s, 10);
  std::string b = s.bytes();
  // Offset 4 is the RIFF size field; little-endian, these bytes are 0x0FFFFFF0.
  b.replace(4, 4, std::string("\xF0\xFF\xFF\x0F", 4));  // a form that claims far more than the file
  s.put(b);
  ItemList markers(KVGUID_META_MARKERS);
  markers.Add(MarkerItem(1, 1, -1, u""));
  FakeMeta* meta = new FakeMeta;
  meta->lists = {&markers};
  // Any result but S_OK will do; what matters is that the file keeps its bytes and no temporary
  // file is left beside it.
  EXPECT_NE(KvFMMeta_openAndWriteMetaStreamEx(s.win().c_str(), 1, 44100, meta, KVFIO_META_MARKERS, 0), S_OK);
  EXPECT_EQ(s.bytes(), b);
  EXPECT_EQ(tarn_test::ReadFile(s.path() + ".kvtmp"), "");
  meta->Release();
}

}  // namespace
