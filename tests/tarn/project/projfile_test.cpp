// The project file: save, load and save again byte for byte, the layout as
// an independent reader sees it, and the reader's edge cases.
#include <cstdlib>
#include <cstring>

#include "tests/tarn/project/projfile_fixture.h"
#include "tarnk/core/errors/kvresult.h"
#include "tests/tarn/tracks/fxfake.h"
#include "tracks/tracktree.h"

namespace projfiletest {
namespace {

// The script is found relative to the test data folder and run with python3, so its idea of the
// format does not depend on the code under test.
std::string RiffWalk() { return tarn_test::DataDir() + "/../tarn/project/riffwalk.py"; }

class ProjFileTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    InstallFakes();
  }
  void TearDown() override {
    RemoveFakes();
    ProjectTest::TearDown();
  }
  // Checks the load's result against the expected one but returns the project in either case. The
  // caller destroys it, also after a load that was meant to fail.
  tKVPROJECT* Load(const std::u16string& path, HRESULT expected = S_OK) {
    tKVPROJECT* p = Project_Create();
    tKVPROJFILEJOB job{};
    // Passes the path on in the job, at most 259 characters. The job starts zeroed, so the copied
    // text needs no terminator of its own.
    for (int i = 0; path[i] && i < 259; ++i) job.path[i] = path[i];
    EXPECT_EQ(LoadFrom(p, path, &job), expected);
    return p;
  }
  tarn_test::TempDir dir;
};

// Saves, loads, checks a few objects by hand, evens out the state that is not part of the file,
// then saves again and compares all bytes. The byte comparison catches fields the hand-written
// checks do not name.
TEST_F(ProjFileTest, SaveLoadSaveIsByteIdentical) {
  const std::u16string first = dir.winPath("song.trn");
  BuildFullProject(project, first);
  // Adding events marks their tracks for the engine's rebuild, as loading does.
  for (LONG i = 0; i < project->tracks->count; ++i) static_cast<tKVTRACK**>(project->tracks->items)[i]->flags &= ~KVTRACKF_CHANGED;
  tKVPROJFILEJOB job{};
  ASSERT_EQ(SaveTo(project, first, &job), S_OK);
  EXPECT_EQ(Job_Manager()->progress, 100);

  tKVPROJECT* loaded = Load(first);
  ASSERT_EQ(Project_GetTrackCount(loaded), 4);
  // Tracks keep the order in which BuildFullProject added them: the loop track is at index 0 and
  // the MIDI track at index 3.
  tKVTRACK* drums = static_cast<tKVTRACK**>(loaded->tracks->items)[0];
  EXPECT_EQ(std::u16string(Track_GetName(drums)), u"Drums");
  EXPECT_EQ(drums->events->count, 3);
  EXPECT_EQ(drums->loop.stretch2.markers->count, 1);
  EXPECT_EQ(Track_GetFxCount(drums), 1);
  EXPECT_EQ(drums->envelopes.envelopes->count, 2);
  EXPECT_EQ(drums->grooveRegions->count, 1);
  EXPECT_NE(static_cast<tKVGROOVEREGION**>(drums->grooveRegions->items)[0]->groove, nullptr);
  EXPECT_EQ(loaded->markers2->count, 1);
  EXPECT_EQ(loaded->tempoMap.events->count, 1);
  EXPECT_NE(Project_GetDefaultGroove(loaded), nullptr);
  EXPECT_NE(loaded->videoMedia, nullptr);
  // InstallFakes offers three references, but just one of them is in use and has a path.
  EXPECT_EQ(Dls().loaded.size(), 1u);
  EXPECT_NE(drums->treeNode, nullptr);
  EXPECT_EQ(loaded->loadedFromEarlier, 0u);
  // The MIDI track's object took back its state and its data of each kind.
  tKVTRACK* midi = static_cast<tKVTRACK**>(loaded->tracks->items)[3];
  ASSERT_NE(midi->midi, nullptr);
  EXPECT_EQ(midifake::Of(midi)->state, (std::vector<BYTE>{9, 8, 7, 6, 5}));
  EXPECT_EQ(midifake::Of(midi)->data[0], std::vector<BYTE>{1});
  EXPECT_EQ(midifake::Of(midi)->data[2], (std::vector<BYTE>{2, 2}));

  const std::u16string second = dir.winPath("again.trn");
  Project_SetDefaultPath(loaded, first.c_str());  // the path the header holds
  // Loaded tracks are marked for the engine's rebuild until the project's
  // length is next computed; that mark is not part of the saved project.
  for (LONG i = 0; i < loaded->tracks->count; ++i) static_cast<tKVTRACK**>(loaded->tracks->items)[i]->flags &= ~KVTRACKF_CHANGED;
  // Event ids are not saved: loaded events take fresh ones, which moves the
  // object counter on by their number.
  loaded->nextObjectId.store(project->nextObjectId.load());
  ASSERT_EQ(SaveTo(loaded, second), S_OK);
  const std::vector<BYTE> a = FileBytes(dir.file("song.trn")), b = FileBytes(dir.file("again.trn"));
  // Equal sizes are required before the loop below, which indexes both files by the length of the
  // first.
  ASSERT_EQ(a.size(), b.size());
  size_t diff = 0;
  while (diff < a.size() && a[diff] == b[diff]) ++diff;
  // For equal files diff runs up to the size; otherwise it stops at the first differing byte,
  // which the message then names.
  EXPECT_EQ(diff, a.size()) << "first difference at byte " << diff;
  Project_Destroy(loaded, 0);
}

// Two projects that name the same file share one media record, yet each
// saves it under the id its own file gave it, and closing one leaves the
// media to the other.
TEST_F(ProjFileTest, TwoProjectsShareAMediaRecordAndKeepTheirOwnIds) {
  // The file is missing, so each project file names its streams: the record
  // takes them once.
  const std::u16string media = dir.winPath("loop.wav");
  // A row of its own, as the program gives every track (a loaded track
  // without one would get one, and the saves below would differ).
  ASSERT_EQ(Track_CreateTreeNodeAt(AddTrack(project, KVSTREAM_AUDIO, 0, media.c_str()), -1), S_OK);
  tKVMEDIA* original = MediaMap_Lookup(&project->mediaMap, media.c_str());
  ASSERT_NE(original, nullptr);
  const std::u16string files[2] = {dir.winPath("a.trn"), dir.winPath("b.trn")};
  const std::string names[2] = {"a.trn", "b.trn"}, again[2] = {"a2.trn", "b2.trn"};
  // The same media record is saved twice under two ids, so the files agree on the path but not on
  // the id. A loader that kept the id in the shared record would fail for one of them.
  const DWORD ids[2] = {3, 7};
  for (int i = 0; i < 2; ++i) {
    Project_SetDefaultPath(project, files[i].c_str());
    ASSERT_EQ(MediaMap_SetId(&project->mediaMap, original, ids[i]), S_OK);
    ASSERT_EQ(SaveTo(project, files[i]), S_OK);
  }
  // The counter is taken while the project still exists. The loaded projects get it back before
  // their saves, as loading moves their own counters on.
  const LONGLONG objects = project->nextObjectId.load();
  Project_Destroy(project, 0);  // the first load makes the record afresh
  project = Project_Create();

  tKVPROJECT* loaded[2] = {Load(files[0]), Load(files[1])};
  tKVMEDIA* shared = MediaMap_Lookup(&loaded[0]->mediaMap, media.c_str());
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(MediaMap_Lookup(&loaded[1]->mediaMap, media.c_str()), shared);
  EXPECT_EQ(shared->streams->count, 1);  // the second file's streams are not added again
  // One use for each loaded project. Closing the first project below brings the count to 1.
  EXPECT_EQ(shared->useCount, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(MediaMap_GetId(&loaded[i]->mediaMap, shared), ids[i]);
    tKVMEDIA* byId = nullptr;
    // The lookup also has to work the other way: id 3 in the first project and id 7 in the second
    // both lead to the same record.
    EXPECT_EQ(MediaPool_FindById(&loaded[i]->mediaMap, ids[i], &byId), S_OK);
    EXPECT_EQ(byId, shared);
    EXPECT_EQ(static_cast<tKVTRACK**>(loaded[i]->tracks->items)[0]->media, shared);
  }
  for (int i = 0; i < 2; ++i) {
    for (LONG t = 0; t < loaded[i]->tracks->count; ++t)
      static_cast<tKVTRACK**>(loaded[i]->tracks->items)[t]->flags &= ~KVTRACKF_CHANGED;
    // Together with clearing the changed flag above, this undoes what loading alters, so the new
    // file can be compared with the first one byte for byte.
    loaded[i]->nextObjectId.store(objects);
    ASSERT_EQ(SaveTo(loaded[i], dir.winPath(again[i])), S_OK);
    EXPECT_EQ(FileBytes(dir.file(again[i])), FileBytes(dir.file(names[i]))) << names[i];
  }
  Project_Destroy(loaded[0], 0);
  EXPECT_EQ(MediaMap_Lookup(&loaded[1]->mediaMap, media.c_str()), shared);
  EXPECT_EQ(shared->useCount, 1);
  Project_Destroy(loaded[1], 0);
  tKVMEDIAMAP* global = MediaPool_Get();
  ASSERT_NE(global, nullptr);
  // With the last project closed nothing uses the record any more, so the global pool must have
  // dropped it.
  EXPECT_EQ(MediaMap_Lookup(global, media.c_str()), nullptr);
}

TEST_F(ProjFileTest, IndependentReaderWalksTheProjectFile) {
  const std::u16string path = dir.winPath("walk.trn");
  BuildFullProject(project, path);
  ASSERT_EQ(SaveTo(project, path), S_OK);
  // The numbers come from BuildFullProject: its selection end, its four tracks, four project
  // markers plus one on the loop track, and the path root, Rhythm, Kit, loop. The script reports a
  // mismatch through its exit status.
  const std::string command = "python3 '" + RiffWalk() + "' trn '" + dir.file("walk.trn") +
                              "' --selection-end 123456 --tracks 4 --markers 5 --tree-depth 4";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(ProjFileTest, IndependentReaderWalksAGrooveFile) {
  tKVGROOVEREC* g = nullptr;
  ASSERT_EQ(Groove_CreateDefault(u"Straight", &g), S_OK);
  for (int i = 0; u"four on the floor"[i]; ++i) g->description[i] = u"four on the floor"[i];
  ASSERT_EQ(Groove_WriteFile(g, dir.winPath("straight.groove").c_str()), S_OK);
  Groove_Free(g);
  // The default groove spans 98304 ticks and has four evenly spaced points, 98304 / 4 = 24576
  // apart, the first at 0.
  const std::string command = "python3 '" + RiffWalk() + "' groove '" + dir.file("straight.groove") +
                              "' --length 98304 --points 0,24576,49152,73728";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(ProjFileTest, EmptyProjectHoldsTheAlwaysWrittenLists) {
  const std::u16string path = dir.winPath("empty.trn");
  // Even without any reference to enumerate, the reference list itself must be in the file, as the
  // check for kPfDlsRefs below shows.
  Dls().refs.clear();
  ASSERT_EQ(SaveTo(project, path), S_OK);
  const std::vector<BYTE> b = FileBytes(dir.file("empty.trn"));
  auto has = [&](KvProjFileId id) {
    const GUID& g = ProjFile_Id(id);
    // Steps of eight bytes are enough: chunks start on multiples of eight, and a list's type
    // follows its header at offset 24, again a multiple of eight.
    for (size_t i = 0; i + 16 <= b.size(); i += 8)
      if (std::memcmp(b.data() + i, &g, 16) == 0) return true;
    return false;
  };
  for (KvProjFileId id : {kPfHeader, kPfMixerList, kPfVideo, kPfTempoMap, kPfDlsRefs}) EXPECT_TRUE(has(id)) << id;
  for (KvProjFileId id : {kPfMediaList, kPfGroovePool, kPfTrackList, kPfMarkers, kPfTempoEvents}) EXPECT_FALSE(has(id)) << id;
}

TEST_F(ProjFileTest, FileIdAndEarlierVersionTests) {
  // 40 bytes: a project file with an empty body, and no header chunk.
  std::string riff(40, '\0');
  std::memcpy(&riff[0], &KVGUID_RIFF64_RIFF, 16);
  // The size is stored low byte first and the rest of the field is zero, so this one byte makes it
  // 40, the length of the whole file.
  riff[16] = 40;
  std::memcpy(&riff[24], &ProjFile_Id(kPfForm), 16);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("forty.trn"), riff));
  HANDLE f = CreateFileW(dir.winPath("forty.trn").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  // Starts at a value the check would not produce here, so the 0 expected below proves that it was
  // written.
  ULONGLONG body = 99;
  EXPECT_TRUE(ProjFile_CheckFileId(f, &body));
  EXPECT_EQ(body, 0u);
  CloseHandle(f);
  // A project file without a header chunk counts as older, yet loading it fails because the header
  // is not found. Files that are no project at all, or do not exist, give 0 further down.
  EXPECT_EQ(ProjFile_IsOlderVersion(dir.winPath("forty.trn").c_str()), 1);
  tKVPROJECT* p = Load(dir.winPath("forty.trn"), KVERR_NOTFOUND);
  Project_Destroy(p, 0);

  ASSERT_EQ(SaveTo(project, dir.winPath("current.trn")), S_OK);
  EXPECT_EQ(ProjFile_IsOlderVersion(dir.winPath("current.trn").c_str()), 0);
  std::string older = tarn_test::ReadFile(dir.file("current.trn"));
  // The offset is the 40-byte file header, the 24-byte chunk header and 4 bytes into the payload.
  // Changing the low byte alone is enough to make the version an earlier one.
  older[40 + 24 + 4] = 4;  // header version 0x10004
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("older.trn"), older));
  EXPECT_EQ(ProjFile_IsOlderVersion(dir.winPath("older.trn").c_str()), 1);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("notes.txt"), "just text"));
  EXPECT_EQ(ProjFile_IsOlderVersion(dir.winPath("notes.txt").c_str()), 0);
  EXPECT_EQ(ProjFile_IsOlderVersion(dir.winPath("absent.trn").c_str()), 0);

  // Zipped projects: the first ".trn" entry decides.
  tKVPROJECT* holder = Project_Create();
  // The version check takes just a path, so the temporary folder for zipped projects is provided
  // through a project made current for the purpose.
  for (int i = 0; dir.winPath()[i]; ++i) holder->tempFolder[i] = dir.winPath()[i];
  Project_SetCurrentRecord(holder);
  const std::string zipCurrent = "cd '" + dir.path() + "' && zip -q cur.trn-zip current.trn notes.txt";
  // The text file comes first here and the older project second, so the check must pass over
  // entries that are not projects before it decides.
  const std::string zipOlder = "cd '" + dir.path() + "' && zip -q old.trn-zip notes.txt older.trn";
  const std::string zipNone = "cd '" + dir.path() + "' && zip -q none.trn-zip notes.txt";
  ASSERT_EQ(std::system(zipCurrent.c_str()), 0);
  ASSERT_EQ(std::system(zipOlder.c_str()), 0);
  ASSERT_EQ(std::system(zipNone.c_str()), 0);
  EXPECT_EQ(ProjFile_IsOlderVersion(dir.winPath("cur.trn-zip").c_str()), 0);
  EXPECT_EQ(ProjFile_IsOlderVersion(dir.winPath("old.trn-zip").c_str()), 1);
  EXPECT_EQ(ProjFile_IsOlderVersion(dir.winPath("none.trn-zip").c_str()), 0);
  // The current record is cleared before its project is destroyed, so it does not keep pointing at
  // freed memory.
  Project_SetCurrentRecord(nullptr);
  Project_Destroy(holder, 0);
}

// Builds a project file from raw chunks.
struct RawFile {
  std::string bytes;
  // Lays down the 40-byte start of a file: the RIFF id, a size that stays zero until Finish, and
  // the form id at offset 24.
  RawFile() {
    bytes.assign(40, '\0');
    std::memcpy(&bytes[0], &KVGUID_RIFF64_RIFF, 16);
    std::memcpy(&bytes[24], &ProjFile_Id(kPfForm), 16);
  }
  // Builds a chunk whose size counts header and padding. "abc" is filled up to 8 bytes and gets
  // the size 32. With pad off the body stays as it is, so "12345" gives the size 29 and a chunk
  // that ends off the eight-byte grid.
  static std::string Chunk(const GUID& id, const std::string& payload, bool pad = true) {
    std::string c(24, '\0');
    std::memcpy(&c[0], &id, 16);
    std::string body = payload;
    if (pad) body.resize((body.size() + 7) & ~size_t{7}, '\0');
    const ULONGLONG size = 24 + (pad ? body.size() : payload.size());
    std::memcpy(&c[16], &size, 8);
    return c + body;
  }
  // A list is a chunk whose body starts with the list type. One 32-byte member gives 24 + 16 + 32
  // = 72. Members have to be finished chunks already, as their bytes are taken as they are.
  static std::string List(KvProjFileId type, const std::string& members) {
    std::string t(16, '\0');
    std::memcpy(&t[0], &ProjFile_Id(type), 16);
    return Chunk(KVGUID_RIFF64_LIST, t + members);
  }
  void Add(const std::string& chunk) { bytes += chunk; }
  // Call this after the last Add, since the size is taken from the bytes gathered so far. A value
  // other than 0 is written instead of the true length, for a file that misstates its own size.
  void Finish(ULONGLONG riffSize = 0) {
    const ULONGLONG size = riffSize ? riffSize : bytes.size();
    std::memcpy(&bytes[16], &size, 8);
  }
};

// Runs a writer on a stream in memory and returns the bytes it wrote. Tests thus get real record
// payloads from the Persist functions and can wrap them in chunks of their own making, in whatever
// order they need.
template <class F>
std::string PayloadOf(F write) {
  IStream* s = nullptr;
  // TRUE ties the memory to the stream, so the Release below frees both.
  CreateStreamOnHGlobal(nullptr, TRUE, &s);
  write(s);
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  ULARGE_INTEGER end;
  // Seeking to the end yields the number of bytes written; the second seek goes back to the start
  // so that Read sees them all.
  s->Seek(zero, STREAM_SEEK_END, &end);
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  std::string out(static_cast<size_t>(end.QuadPart), '\0');
  ULONG n = 0;
  // An empty stream is skipped and returns an empty string.
  if (!out.empty()) s->Read(&out[0], static_cast<ULONG>(out.size()), &n);
  s->Release();
  return out;
}

class ProjFileRawTest : public ProjFileTest {
 protected:
  // Takes a valid header from the fixture's project, so that raw files fail or load because of
  // what a test puts after it.
  std::string Header() {
    return RawFile::Chunk(ProjFile_Id(kPfHeader), PayloadOf([&](IStream* s) { Project_PersistHeader(project, s); }));
  }
  std::string TrackRecord(tKVTRACK* t) {
    return RawFile::Chunk(ProjFile_Id(kPfTrackRecord), PayloadOf([&](IStream* s) { Track_Persist(t, s, FALSE, FALSE); }));
  }
  // Wraps the event record twice, as the format nests it: a list of events holds one list per
  // event, and that one holds the record.
  std::string EventList(tKVEVENT* e) {
    const std::string ev = RawFile::Chunk(ProjFile_Id(kPfEventRecord), PayloadOf([&](IStream* s) { Event_Persist(e, s, TRUE); }));
    return RawFile::List(kPfEventList, RawFile::List(kPfEvent, ev));
  }
  // Writes the bytes as they are, so Finish must have been called before. The counter gives each
  // raw file a name of its own, even when one test loads several.
  tKVPROJECT* LoadRaw(RawFile& f, HRESULT expected) {
    static int n = 0;
    const std::string name = "raw" + std::to_string(++n) + ".trn";
    EXPECT_TRUE(tarn_test::WriteFile(dir.file(name), f.bytes));
    return Load(dir.winPath(name), expected);
  }
};

TEST_F(ProjFileRawTest, HeaderOnlyLoadsAnEmptyProject) {
  RawFile f;
  f.Add(Header());
  f.Finish();
  tKVPROJECT* p = LoadRaw(f, S_OK);
  EXPECT_EQ(Project_GetTrackCount(p), 0);
  EXPECT_EQ(Job_Manager()->progress, 100);
  Project_Destroy(p, 0);
}

// Places a stray chunk and a list of unknown type before a marker list. The marker comes last on
// purpose: it loads only if both were skipped by exactly their size.
TEST_F(ProjFileRawTest, PlainChunksAndUnknownListsAreSkipped) {
  const GUID stray = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  RawFile f;
  f.Add(Header());
  f.Add(RawFile::Chunk(stray, "abc"));
  std::string type(16, '\x55');
  // The unknown list contains a chunk with the track record's id and a useless payload. Were the
  // list entered instead of skipped, the load would trip over it.
  f.Add(RawFile::Chunk(KVGUID_RIFF64_LIST, type + RawFile::Chunk(ProjFile_Id(kPfTrackRecord), "zzzz")));
  // The marker is added to the fixture's project only so that its Persist can supply the payload.
  MarkerList_Add(project->markers, 5, 0, 1, 0, u"m", nullptr);
  f.Add(RawFile::List(kPfMarkers, RawFile::Chunk(ProjFile_Id(kPfMarker),
                                                  PayloadOf([&](IStream* s) {
                                                    static_cast<_kvtarnmarker**>(project->markers->items)[0]->Persist(s, 0);
                                                  }))));
  f.Finish();
  tKVPROJECT* p = LoadRaw(f, S_OK);
  EXPECT_EQ(p->markers->count, 1);
  Project_Destroy(p, 0);
}

TEST_F(ProjFileRawTest, MissingLastPaddingIsAcceptedAndAnOverrunRefused) {
  RawFile f;
  f.Add(Header());
  // Five payload bytes give a size of 29, and the file ends right there. The walk must not demand
  // the three bytes that would round it up to 32.
  f.Add(RawFile::Chunk(ProjFile_Id(kPfHeader), "12345", false));  // a last chunk without its padding
  f.Finish();
  tKVPROJECT* p = LoadRaw(f, S_OK);
  Project_Destroy(p, 0);
  RawFile g;
  g.Add(Header());
  std::string over = RawFile::Chunk(ProjFile_Id(kPfHeader), "12345678");
  // The chunk takes 32 bytes but claims 88, which reaches past the end of the file, whose own size
  // is correct.
  const ULONGLONG claimed = 24 + 64;
  std::memcpy(&over[16], &claimed, 8);
  g.Add(over);
  g.Finish();
  p = LoadRaw(g, E_FAIL);
  Project_Destroy(p, 0);
}

// The first file puts the event list ahead of the track record and must load with its event
// attached. The second leaves the record out altogether: there is no track the events could belong
// to, so the load fails.
TEST_F(ProjFileRawTest, TrackRecordMayFollowItsEventList) {
  tKVTRACK* t = AddTrack(project, KVSTREAM_AUDIO, KVTRACKTYPE_ONESHOT, nullptr);
  AddEvents(project, t, 1);
  tKVEVENT* e = static_cast<tKVEVENT**>(t->events->items)[0];
  RawFile f;
  f.Add(Header());
  f.Add(RawFile::List(kPfTrackList, RawFile::List(kPfTrack, EventList(e) + TrackRecord(t))));
  f.Finish();
  tKVPROJECT* p = LoadRaw(f, S_OK);
  ASSERT_EQ(Project_GetTrackCount(p), 1);
  EXPECT_EQ(static_cast<tKVTRACK**>(p->tracks->items)[0]->events->count, 1);
  Project_Destroy(p, 0);

  RawFile g;
  g.Add(Header());
  g.Add(RawFile::List(kPfTrackList, RawFile::List(kPfTrack, EventList(e))));
  g.Finish();
  p = LoadRaw(g, KVERR_FILEREAD);
  Project_Destroy(p, 0);
}

// A file that holds tracks but no track tree still shows every track: each
// gets a row at the tree's end, in track order.
TEST_F(ProjFileRawTest, TracksTheTreeDoesNotHoldGetRowsInTrackOrder) {
  tKVTRACK* a = AddTrack(project, KVSTREAM_AUDIO, KVTRACKTYPE_ONESHOT, nullptr);
  tKVTRACK* b = AddTrack(project, KVSTREAM_AUDIO, KVTRACKTYPE_ONESHOT, nullptr);
  RawFile f;
  f.Add(Header());
  f.Add(RawFile::List(kPfTrackList, RawFile::List(kPfTrack, TrackRecord(a)) + RawFile::List(kPfTrack, TrackRecord(b))));
  f.Finish();
  tKVPROJECT* p = LoadRaw(f, S_OK);
  ASSERT_EQ(Project_GetTrackCount(p), 2);
  ASSERT_EQ(p->treeRoot->rows->count, 2);
  for (LONG i = 0; i < 2; ++i) {
    tKVTRACK* t = static_cast<tKVTRACK**>(p->tracks->items)[i];
    ASSERT_NE(t->treeNode, nullptr);
    // Checked in both directions: row i of the root is the node of track i, and that node points
    // back to the track.
    EXPECT_EQ(static_cast<tKVTRACKNODE**>(p->treeRoot->rows->items)[i], t->treeNode);
    EXPECT_EQ(t->treeNode->track, t);
  }
  Project_Destroy(p, 0);
}

// Puts the earlier and the later stretch chunks into one track. Each kind carries a different
// value, so data landing in the wrong generation or list shows up at once.
TEST_F(ProjFileRawTest, BothStretchGenerationsFillTheLoopRecord) {
  tKVTRACK* t = AddTrack(project, KVSTREAM_AUDIO, KVTRACKTYPE_LOOP, nullptr);
  std::string block1(28, '\0');
  // The block's first word holds its own length, 28.
  Payload_Put32(reinterpret_cast<BYTE*>(&block1[0]), 0, 28);
  Payload_Put32(reinterpret_cast<BYTE*>(&block1[0]), 16, 2);  // method
  std::string itemA(32, '\0');
  // The two item kinds keep their position at different offsets, 8 in the 32-byte item and 4 in
  // the 12-byte one. The values 777 and 555 read back below show that each was taken from its own
  // place.
  Payload_Put32(reinterpret_cast<BYTE*>(&itemA[0]), 8, 777);
  std::string itemB(12, '\0');
  Payload_Put32(reinterpret_cast<BYTE*>(&itemB[0]), 4, 555);
  tKVSTRETCHINFO2 block2{};
  block2.method = 3;
  const std::string b2 = PayloadOf([&](IStream* s) { StretchBlock2_Persist(&block2, s, FALSE); });
  tKVSTRETCHMARKER point{};
  point.tick = 99;
  const std::string pt = PayloadOf([&](IStream* s) { StretchPoint_Persist(&point, s); });
  RawFile f;
  f.Add(Header());
  f.Add(RawFile::List(
      kPfTrackList,
      RawFile::List(kPfTrack, TrackRecord(t) + RawFile::List(kPfStretch1, RawFile::Chunk(ProjFile_Id(kPfStretch1), block1)) +
                                  RawFile::List(kPfStretch1ListA, RawFile::Chunk(ProjFile_Id(kPfStretch1ItemA), itemA)) +
                                  RawFile::List(kPfStretch1ListB, RawFile::Chunk(ProjFile_Id(kPfStretch1ItemB), itemB)) +
                                  RawFile::List(kPfStretch2, RawFile::Chunk(ProjFile_Id(kPfStretch2), b2)) +
                                  RawFile::List(kPfStretch2Points, RawFile::Chunk(ProjFile_Id(kPfStretch2Point), pt)))));
  f.Finish();
  tKVPROJECT* p = LoadRaw(f, S_OK);
  ASSERT_EQ(Project_GetTrackCount(p), 1);
  const tKVLOOP& loop = static_cast<tKVTRACK**>(p->tracks->items)[0]->loop;
  // The earlier chunks fill loop.stretch, with method 2, while the later ones fill loop.stretch2,
  // with method 3.
  EXPECT_EQ(loop.stretch.method, 2);
  ASSERT_NE(loop.stretch.markers, nullptr);
  EXPECT_EQ(static_cast<tKVLEGACYMARKER*>(loop.stretch.markers->items)[0].position, 777);
  ASSERT_NE(loop.stretch.beats, nullptr);
  EXPECT_EQ(static_cast<tKVLEGACYBEAT*>(loop.stretch.beats->items)[0].position, 555);
  EXPECT_EQ(loop.stretch2.method, 3);
  ASSERT_EQ(loop.stretch2.markers->count, 1);
  EXPECT_EQ(static_cast<tKVSTRETCHMARKER*>(loop.stretch2.markers->items)[0].tick, 99u);
  Project_Destroy(p, 0);
}

// Stretch point and mark lists are walked as every other member list is:
// other chunks and nested lists among the members are passed over, the
// records keep their order, and a member too short for its record, one
// reaching past its list or one whose size is below its header fail the
// load as they always have.
TEST_F(ProjFileRawTest, StretchPointAndMarkListsKeepTheirOrderAndRefuseBadMembers) {
  tKVTRACK* t = AddTrack(project, KVSTREAM_AUDIO, KVTRACKTYPE_LOOP, nullptr);
  auto point = [](UINT64 tick) {
    tKVSTRETCHMARKER m{};
    m.tick = tick;
    return RawFile::Chunk(ProjFile_Id(kPfStretch2Point), PayloadOf([&](IStream* s) { StretchPoint_Persist(&m, s); }));
  };
  tKVTRANSIENT mark{};
  mark.position = 4410;
  const std::string markChunk =
      RawFile::Chunk(ProjFile_Id(kPfStretch2Mark), PayloadOf([&](IStream* s) { StretchMark_Persist(&mark, s); }));
  const std::string other = RawFile::Chunk(ProjFile_Id(kPfMarker), "12345678");
  // Carries a point with tick 7 in a list inside the point list. It must be passed over as a
  // whole, so 7 may not appear among the loaded ticks.
  const std::string nested = RawFile::List(kPfStretch2Points, point(7));
  // Wraps the given members into the point and mark lists of an otherwise valid track, so the
  // expected code depends on those members alone. The caller destroys the returned project.
  auto load = [&](const std::string& points, const std::string& marks, HRESULT expected) {
    RawFile f;
    f.Add(Header());
    f.Add(RawFile::List(kPfTrackList, RawFile::List(kPfTrack, TrackRecord(t) + RawFile::List(kPfStretch2Points, points) +
                                                                  RawFile::List(kPfStretch2Marks, marks))));
    f.Finish();
    return LoadRaw(f, expected);
  };

  tKVPROJECT* p = load(point(10) + other + nested + point(20) + point(30), other + markChunk, S_OK);
  ASSERT_EQ(Project_GetTrackCount(p), 1);
  const tKVSTRETCHINFO2& s2 = static_cast<tKVTRACK**>(p->tracks->items)[0]->loop.stretch2;
  ASSERT_EQ(s2.markers->count, 3);
  // The expected ticks are 10, 20 and 30: the strangers between the first and the second point
  // neither add an entry nor change the order.
  for (LONG i = 0; i < 3; ++i)
    EXPECT_EQ(static_cast<tKVSTRETCHMARKER*>(s2.markers->items)[i].tick, static_cast<UINT64>(10 * (i + 1)));
  ASSERT_EQ(s2.transients->count, 1);
  EXPECT_EQ(static_cast<tKVTRANSIENT*>(s2.transients->items)[0].position, 4410);
  Project_Destroy(p, 0);

  std::string overrun = point(40);
  // The point claims 96 bytes, more than its list has left.
  const ULONGLONG claimed = 24 + 64 + 8;
  std::memcpy(&overrun[16], &claimed, 8);
  std::string belowHeader = point(50);
  // A size of 8 does not even cover the 24-byte header, so no body length can be derived from it.
  // This is reported as a corrupt file, not as a failed read.
  const ULONGLONG tiny = 8;
  std::memcpy(&belowHeader[16], &tiny, 8);
  const struct {
    const char* what;
    std::string points;
    HRESULT expected;
  } bad[] = {
      {"a point shorter than its record", point(10) + RawFile::Chunk(ProjFile_Id(kPfStretch2Point), "short"),
       KVERR_FILEREAD},
      {"a point reaching past its list", point(10) + overrun, E_FAIL},
      {"a size below the header's own", belowHeader, KVERR_FILECORRUPT},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    Project_Destroy(load(c.points, markChunk, c.expected), 0);
  }
}

// Effects are added as b, a, a and so sit at 0, 1 and 2. Envelopes 128 and 129 carry outdated
// indexes for a and are matched in list order to 1 and 2. Envelope 130 names an effect the track
// lacks and is dropped. Envelope 131 points at index 0, where b really is, and stays without a
// search.
TEST_F(ProjFileTest, EnvelopesFollowTheirEffectsInListOrder) {
  const CLSID a{0xA, 0, 0, {}};
  const CLSID b{0xB, 0, 0, {}};
  const CLSID gone{0xC, 0, 0, {}};
  tKVTRACK* t = AddTrack(project, KVSTREAM_AUDIO, KVTRACKTYPE_ONESHOT, nullptr);
  for (const CLSID& c : {b, a, a}) {
    // The class id has to be known to the fake before the track can be given an effect of that
    // class.
    fxfake::Register(c);
    Track_AddFxByClsid(project, t, c);
  }
  const struct {
    DWORD id;
    LONG index;
    CLSID clsid;
  } envs[] = {{128, 5, a}, {129, 6, a}, {130, 2, gone}, {131, 0, b}};
  for (const auto& e : envs) {
    tKVENVPOINT first{};
    tKVENVELOPE* env = nullptr;
    Envelope_Create(&env, e.id, 0, &first);
    env->fxIndex = e.index;
    env->fxClsid = e.clsid;
    EnvEdit_AttachEnvelope(&t->envelopes, env, -1);
  }
  ProjFile_FixEnvelopeEffects(t);
  // The two envelopes of effect a go to its two instances; the missing effect's
  // envelope goes, and every later one that needs a search with it.
  EXPECT_EQ(EnvEdit_FindEnvelope(&t->envelopes, 128)->fxIndex, 1);
  EXPECT_EQ(EnvEdit_FindEnvelope(&t->envelopes, 129)->fxIndex, 2);
  EXPECT_EQ(EnvEdit_FindEnvelope(&t->envelopes, 130), nullptr);
  ASSERT_NE(EnvEdit_FindEnvelope(&t->envelopes, 131), nullptr);  // its index still matches
  EXPECT_EQ(EnvEdit_FindEnvelope(&t->envelopes, 131)->fxIndex, 0);
}

TEST_F(ProjFileRawTest, FoldersNestedPastTheCapAreRefused) {
  // Builds the nesting from the innermost folder outwards: each round wraps what exists so far in
  // one more folder, so depth rounds give depth levels.
  auto nested = [&](int depth) {
    std::string inner;
    for (int d = 0; d < depth; ++d) {
      tKVTRACKNODE* folder = nullptr;
      TrackNode_CreateFolder(project, u"f", &folder);
      std::string payload = PayloadOf([&](IStream* s) { TrackNode_Persist(folder, s, FALSE); });
      // The folder was written while empty, so its child count at offset 12 + 8 = 20 is set by
      // hand: 0 for the innermost folder, 1 for each one around it.
      Payload_Put32(reinterpret_cast<BYTE*>(&payload[0]), 12 + 8, inner.empty() ? 0 : 1);
      // The child list goes inside the folder's own chunk, right after its record, so the outer
      // chunk's size covers all levels below it.
      if (!inner.empty()) payload += RawFile::List(kPfTreeChildren, inner);
      inner = RawFile::Chunk(ProjFile_Id(kPfFolderNode), payload);
      TrackNode_Destroy(folder);
    }
    RawFile f;
    f.Add(Header());
    f.Add(RawFile::List(kPfTreeChildren, inner));
    f.Finish();
    return f;
  };
  // A tree exactly as deep as the cap still loads, which guards against a limit that strikes too
  // early; two levels more must be refused.
  RawFile ok = nested(KVPROJFILE_MAXFOLDERDEPTH);
  tKVPROJECT* p = LoadRaw(ok, S_OK);
  ASSERT_EQ(p->treeRoot->children->count, 1);
  Project_Destroy(p, 0);
  RawFile deep = nested(KVPROJFILE_MAXFOLDERDEPTH + 2);
  p = LoadRaw(deep, KVERR_FILEREAD);
  Project_Destroy(p, 0);
}

TEST_F(ProjFileTest, AFailedWriteIsReported) {
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("ro.trn"), ""));
  // The handle has read access only, so the first write fails. The save has to pass that on as
  // KVERR_FILEWRITE instead of reporting success.
  HANDLE f = CreateFileW(dir.winPath("ro.trn").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CKvChunkStream stream;
  ChunkStream_ConstructOnFile(&stream, f);
  EXPECT_EQ(ProjFile_Save(f, &stream, project, 0, nullptr), KVERR_FILEWRITE);
  CloseHandle(f);
}

TEST_F(ProjFileTest, CancelStopsTheSaveAndTheLoad) {
  const std::u16string path = dir.winPath("cancel.trn");
  BuildFullProject(project, path);
  tKVPROJFILEJOB job{};
  // The flag is set before the work starts, so both directions must notice it by themselves and
  // return the cancel code.
  job.job.flags = KVJOB_CANCELLED;
  EXPECT_EQ(SaveTo(project, path, &job), KVERR_CANCELLED);
  // The cancelled save leaves no complete file, so the project is saved again without the job. The
  // load below can then fail for no other reason than the flag.
  ASSERT_EQ(SaveTo(project, path), S_OK);
  tKVPROJECT* p = Project_Create();
  EXPECT_EQ(LoadFrom(p, path, &job), KVERR_CANCELLED);
  Project_Destroy(p, 0);
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  CKvChunkStream stream;
  ChunkStream_ConstructOnFile(&stream, f);
  // SaveTo passes 0 as the fourth argument; the value 3 must be refused as invalid, even though
  // handle, stream and project are all in order.
  EXPECT_EQ(ProjFile_Save(f, &stream, project, 3, nullptr), E_INVALIDARG);
  CloseHandle(f);
}

// An earlier file's soft-synth reference list: each 1,064-byte reference
// reaches the synthesizer as a collection record (name, GUID, path), its bare
// file name resolved beside the project.
TEST_F(ProjFileRawTest, EarlierDlsReferencesReachTheSynthesizerAsCollectionRecords) {
  std::string ref(KVPROJFILE_DLSOLDREFBYTES, '\0');
  const std::u16string name = u"Strings", file = u"gm.dls";
  // The names are plain ASCII, so only the low byte of each UTF-16 unit is set and the high byte
  // keeps its zero.
  for (size_t i = 0; i < name.size(); ++i) ref[8 + 2 * i] = static_cast<char>(name[i]);
  // The GUID takes the 16 bytes from 520 up to the file name at 536. They count from A0 to AF, so
  // the 0xAF expected at the end of the new record's GUID shows that it moved over whole.
  for (int i = 0; i < 16; ++i) ref[520 + static_cast<size_t>(i)] = static_cast<char>(0xA0 + i);
  for (size_t i = 0; i < file.size(); ++i) ref[536 + 2 * i] = static_cast<char>(file[i]);
  std::string type(16, '\0');
  std::memcpy(&type[0], &ProjFile_Id(kPfSynthRefsOld), 16);
  RawFile f;
  f.Add(Header());
  f.Add(RawFile::Chunk(KVGUID_RIFF64_LIST, type + RawFile::Chunk(g_projFileDlsReferenceOldId, ref)));
  f.Finish();
  Dls().loaded.clear();
  tKVPROJECT* p = LoadRaw(f, S_OK);
  // The list holds one reference, so exactly one converted record may arrive.
  ASSERT_EQ(Dls().loaded.size(), 1u);
  const std::vector<BYTE>& r = Dls().loaded[0];
  EXPECT_EQ(Payload_Get32(r.data(), 0), KVPROJFILE_DLSREFBYTES);
  EXPECT_EQ(r[KVPROJFILE_DLSNAMEOFFSET], 'S');
  EXPECT_EQ(r[KVPROJFILE_DLSGUIDOFFSET + 15], 0xAF);
  std::u16string path;
  // Joins two bytes at a time, low byte first, until both are zero.
  for (size_t i = KVPROJFILE_DLSPATHOFFSET; r[i] || r[i + 1]; i += 2) path += static_cast<char16_t>(r[i] | (r[i + 1] << 8));
  // The folder depends on the temporary directory, so only the last seven characters are compared:
  // a backslash and the six of the file name.
  EXPECT_EQ(path.substr(path.size() - 7), u"\\gm.dls") << "a bare name gets a folder";
  Project_Destroy(p, 0);
}

}  // namespace
}  // namespace projfiletest
