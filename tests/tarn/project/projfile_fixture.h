// A project holding every kind of chunk the writer produces, the fakes of
// the mixer, MIDI engine and synthesizer code it needs, and file helpers.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tarnk/core/errors/kvresult.h"
#include "tests/tarn/tracks/fxfake.h"
#include "platform/files/file.h"
#include "project/payloads.h"
#include "project/projfile.h"
#include "support/test_env.h"
#include "tarnk/media/riff64.h"
#include "tarnk/media/summary.h"
#include "tests/tarn/project/midi_fake.h"
#include "tests/tarn/project/project_fixture.h"

namespace projfiletest {

// The mixer's own chunks: bytes the fake keeps per project.
inline std::map<tKVPROJECT*, std::vector<BYTE>>& MixerBytes() {
  // The map lives in an inline function, so all sources that include this header share one copy.
  // Entries are keyed by the project's address, which lets a saved and a loaded project keep
  // separate bytes side by side.
  static std::map<tKVPROJECT*, std::vector<BYTE>> bytes;
  return bytes;
}

// Writes one list with two members: the state chunk takes all of the project's bytes, the graph
// chunk repeats the first four. With the bytes 1 to 9 the state holds nine bytes and the graph
// holds 1, 2, 3, 4.
inline HRESULT FakeWriteMixer(HANDLE file, IStream*, tKVPROJECT* p) {
  ULONGLONG list = 0;
  KV_RETURN_IF_FAILED(riff64_PrepareList(file, ProjFile_Id(kPfMixerList), &list));
  std::vector<BYTE>& b = MixerBytes()[p];
  // The graph chunk below takes four bytes from this buffer, so a shorter one is replaced by four
  // zeros. As b is a reference, the map keeps the zeros too. A project without an entry got an
  // empty one from the lookup above and ends up here.
  if (b.size() < 4) b = {0, 0, 0, 0};
  KV_RETURN_IF_FAILED(riff64_WriteChunkToFile(file, ProjFile_Id(kPfMixerState), b.data(), static_cast<DWORD>(b.size())));
  KV_RETURN_IF_FAILED(riff64_WriteChunkToFile(file, ProjFile_Id(kPfMixerGraph), b.data(), 4));
  return riff64_CompleteChunk(file, list);
}

// Reads back only the first member, which FakeWriteMixer makes the state chunk, and stores its
// body under the project being loaded. The graph chunk after it stays unread, so the file position
// is left inside the mixer list on return.
inline HRESULT FakeReadMixer(HANDLE file, tKVPROJFILEJOB*, IStream*, tKVPROJECT* p, ULONGLONG length) {
  ULONGLONG left = length;
  tKVPFMEMBER m{};
  KV_RETURN_IF_FAILED(ProjFile_NextMember(file, &left, &m));
  std::vector<BYTE> b(static_cast<size_t>(m.body));
  DWORD got = 0;
  // An empty body skips the read. ReadFile succeeds with fewer bytes at the end of a file, so the
  // count has to be compared as well to notice a body that was cut off.
  if (!b.empty() && (!ReadFile(file, b.data(), static_cast<DWORD>(b.size()), &got, nullptr) || got != b.size()))
    return KVERR_FILEREAD;
  MixerBytes()[p] = b;
  return S_OK;
}

// Plays the synthesizer's reference list in both directions: a save draws records from refs
// through Enumerate, and a load appends what it hands over to loaded. Tests fill refs before
// saving and inspect loaded afterwards.
struct FakeDls : IKvDlsReferences {
  HRESULT Enumerate(DWORD index, BYTE* record) override {
    // S_FALSE, not an error code, marks the end of the enumeration; an empty refs gives it at
    // index 0.
    if (index >= refs.size()) return S_FALSE;
    std::memcpy(record, refs[index].data(), KVPROJFILE_DLSREFBYTES);
    return S_OK;
  }
  HRESULT Load(const BYTE* record) override {
    // The record carries no length argument, so the caller must pass at least
    // KVPROJFILE_DLSREFBYTES bytes. They are copied, and the test can look at them after the
    // caller's buffer is gone.
    loaded.emplace_back(record, record + KVPROJFILE_DLSREFBYTES);
    return S_OK;
  }
  // Does nothing because the object is a static that FakeCreateDls hands out again and again;
  // deleting it here would break the next caller.
  void Release() override {}
  std::vector<std::vector<BYTE>> refs;
  std::vector<std::vector<BYTE>> loaded;
};
inline FakeDls& Dls() {
  static FakeDls dls;
  return dls;
}
inline HRESULT FakeCreateDls(IKvDlsReferences** out) {
  *out = &Dls();
  return S_OK;
}

inline std::vector<BYTE> DlsRecord(LPCWSTR path, DWORD inUse) {
  std::vector<BYTE> r(KVPROJFILE_DLSREFBYTES, 0);
  Payload_Put32(r.data(), 0, KVPROJFILE_DLSREFBYTES);
  Payload_Put32(r.data(), 4, 0x1234);
  Payload_Put32(r.data(), KVPROJFILE_DLSINUSEOFFSET, inUse);
  // Stores each UTF-16 unit low byte first, so 'C' becomes 43 00. The terminator is not copied:
  // the record started zeroed, and the two bytes after the last character already end the path.
  for (int i = 0; path[i]; ++i) {
    r[KVPROJFILE_DLSPATHOFFSET + 2 * i] = static_cast<BYTE>(path[i]);
    r[KVPROJFILE_DLSPATHOFFSET + 2 * i + 1] = static_cast<BYTE>(path[i] >> 8);
  }
  r[1072] = 0x77;
  return r;
}

// Puts all fakes into a known state for one test. Services not named here stay null from the
// initializer; a test that needs more reads the installed set back, adds to it and sets it again,
// as MidiListsTest does.
inline void InstallFakes() {
  tKVPROJFILESERVICES s{};
  s.writeMixer = FakeWriteMixer;
  s.readMixer = FakeReadMixer;
  s.createDlsReferences = FakeCreateDls;
  ProjFile_SetServices(&s);
  midifake::Install();
  // Only the first record is both in use and has a path; the second is not in use and the third
  // has an empty path. The round-trip test accordingly expects one record in loaded, not three.
  Dls().refs = {DlsRecord(u"C:\\Synths\\gm.dls", 1), DlsRecord(u"C:\\Synths\\unused.dls", 0), DlsRecord(u"", 1)};
  // The fake outlives the test, so records from an earlier load would otherwise be counted in this
  // one.
  Dls().loaded.clear();
}

inline void RemoveFakes() {
  ProjFile_SetServices(nullptr);
  Track_SetMidiFactory(nullptr);
}

// Cuts each UTF-16 unit down to one char, which keeps the text intact only for ASCII.
inline std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

inline HRESULT SaveTo(tKVPROJECT* p, const std::u16string& path, tKVPROJFILEJOB* job = nullptr) {
  // CREATE_ALWAYS empties an existing file, so a shorter save cannot leave the tail of a longer
  // one behind and upset a byte comparison.
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return E_FAIL;
  CKvChunkStream stream;
  ChunkStream_ConstructOnFile(&stream, f);
  const HRESULT hr = ProjFile_Save(f, &stream, p, 0, job);
  // The stream was built on the handle, so it is taken down before the handle closes. The result
  // is held in hr so that both steps also run after a failed save.
  ChunkStream_Destruct(&stream);
  CloseHandle(f);
  return hr;
}

// Loads into a project the caller has already created. The caller still owns that project when the
// load fails and has to destroy it in either case.
inline HRESULT LoadFrom(tKVPROJECT* p, const std::u16string& path, tKVPROJFILEJOB* job = nullptr) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return E_FAIL;
  CKvChunkStream stream;
  ChunkStream_ConstructOnFile(&stream, f);
  const HRESULT hr = ProjFile_Load(f, &stream, p, 0, job);
  ChunkStream_Destruct(&stream);
  CloseHandle(f);
  return hr;
}

// Creates a track, sets its type before Track_Setup runs, and appends it to the project's list, so
// the order of calls is the track order. It makes no tree row; a test that needs one adds it
// itself.
inline tKVTRACK* AddTrack(tKVPROJECT* p, DWORD kind, DWORD type, LPCWSTR mediaPath) {
  tKVTRACK* t = nullptr;
  EXPECT_EQ(Track_Create(p, &t, kind), S_OK);
  t->type = type;
  EXPECT_EQ(Track_Setup(p, t, FALSE), S_OK);
  KvList_InsertPtr(p->tracks, -1, t);
  if (mediaPath) {
    tKVMEDIA* media = nullptr;
    MediaPool_OpenMedia(&p->mediaMap, mediaPath, &media, 1);
    t->media = media;
    // Gives a record without streams one audio stream. A record that already has streams, for
    // instance because another track opened the same path, is left alone and does not get a second
    // one.
    if (media && !media->streams->count) Media_AddStream(media, KVSTREAM_AUDIO, nullptr);
  }
  return t;
}

// Gives each event its own numbers: event 2 is created with 49152, 24576 and 2000 and gets a
// fade-in of 102. Events that were swapped or lost on a load therefore change the bytes of the
// next save.
inline void AddEvents(tKVPROJECT* p, tKVTRACK* t, int n) {
  for (int i = 0; i < n; ++i) {
    tKVEVENT* e = nullptr;
    Event_Create(&e, p, t, i * 24576, 24576, i * 1000);
    e->fade.fadeIn = 100 + i;
    e->fade.fadeOut = 200;
    e->fade.flags = 3;
    e->pitch = 1.0f;
    Track_InsertEvent(t, e);
  }
}

// Every chunk kind of the writer's tree.
inline void BuildFullProject(tKVPROJECT* p, const std::u16string& path) {
  Project_SetDefaultPath(p, path.c_str());
  p->selectionEnd = 123456;
  KvSummary_SetItem(&p->summary, 0x4D414E49u, u"Song title");  // INAM
  // Nine bytes are not a multiple of eight, so this state chunk also exercises the padding between
  // chunks.
  MixerBytes()[p] = {1, 2, 3, 4, 5, 6, 7, 8, 9};

  tKVGROOVEREC* groove = nullptr;
  Groove_CreateDefault(u"Shuffle", &groove);
  for (int i = 0; u"a light shuffle"[i]; ++i) groove->description[i] = u"a light shuffle"[i];
  GroovePool_Insert(&p->groovePool, groove);
  p->defaultGrooveId = groove->id;

  tKVTRACK* loop = AddTrack(p, KVSTREAM_AUDIO, KVTRACKTYPE_LOOP, u"C:\\Media\\drums.wav");
  Track_SetName(p, loop, u"Drums");
  loop->loop.info.flags = 0;
  loop->loop.info.beats = 8;
  // The lists hold their records by value, so the local point and mark can be inserted by address
  // and go out of scope afterwards.
  KvList_CreateExZ(&loop->loop.stretch2.markers, sizeof(tKVSTRETCHMARKER), 16, 16, KVLIST_INPLACE, 0, 0, 0);
  KvList_CreateExZ(&loop->loop.stretch2.transients, sizeof(tKVTRANSIENT), 16, 16, KVLIST_INPLACE, 0, 0, 0);
  tKVSTRETCHMARKER point{};
  point.tick = 6144;
  point.enabled = 1;
  KvList_InsertOne(loop->loop.stretch2.markers, -1, &point);
  tKVTRANSIENT mark{1000, 0.5f, 0};
  KvList_InsertOne(loop->loop.stretch2.transients, -1, &mark);
  fxfake::Register(CLSID{0xABCDEF01, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}});
  Track_AddFxByClsid(p, loop, CLSID{0xABCDEF01, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}});
  AddEvents(p, loop, 3);
  tKVENVPOINT first{0, 0.8f, 1, {}};
  tKVENVELOPE* env = nullptr;
  Envelope_Create(&env, 1, 0, &first);
  tKVENVPOINT second{24576, 0.4f, 0, {}};
  KvList_InsertOne(env->points, -1, &second);
  EnvEdit_AttachEnvelope(&loop->envelopes, env, -1);
  // This envelope belongs to the effect added above: index 0 and the same class id. The loader
  // pairs envelopes with effects by these two values.
  tKVENVELOPE* fxEnv = nullptr;
  Envelope_Create(&fxEnv, 128, 5, &first);
  fxEnv->fxIndex = 0;
  fxEnv->fxClsid = CLSID{0xABCDEF01, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EnvEdit_AttachEnvelope(&loop->envelopes, fxEnv, -1);
  MarkerList_Add(loop->markers, 4096, 0, 1, 0, u"hit", nullptr);
  auto* region = new tKVGROOVEREGION{};
  region->tag = KVGROOVEREGION_TAG;
  region->track = loop;
  region->length = KVGROOVEREGION_TOEND;
  // The region refers to the pool's groove by pointer, which a file cannot hold, so a load has to
  // find the groove again. The round-trip test checks that the loaded pointer is not null.
  region->groove = groove;
  region->word = 3;
  KvList_InsertPtr(loop->grooveRegions, -1, region);

  tKVTRACK* shot = AddTrack(p, KVSTREAM_AUDIO, KVTRACKTYPE_ONESHOT, u"C:\\Media\\hit.wav");
  AddEvents(p, shot, 1);
  tKVTRACK* song = AddTrack(p, KVSTREAM_AUDIO, KVTRACKTYPE_METERLOOMED, u"C:\\Media\\song.wav");
  song->loop.info.flags = 0x14;
  song->loop.info.beats = 1500;
  AddEvents(p, song, 2);
  tKVTRACK* midi = AddTrack(p, KVSTREAM_MIDI, 0, nullptr);
  midifake::Of(midi)->state = {9, 8, 7, 6, 5};
  // Kinds 0, 2 and 3 are present, kind 1 is left out and kind 3 is empty, so both a gap in the
  // kinds and a kind without bytes are covered.
  midifake::Of(midi)->data = {{0, {1}}, {2, {2, 2}}, {3, {}}};
  AddEvents(p, midi, 1);

  // The finished tree has Rhythm, song and midi under the root; Rhythm holds Kit and shot, and Kit
  // holds loop. The path from root to loop has four levels, the depth the independent reader is
  // told to expect.
  tKVTRACKNODE* folder = nullptr;
  TrackNode_CreateFolder(p, u"Rhythm", &folder);
  TrackNode_SetParent(folder, p->treeRoot, -1, TRUE);
  tKVTRACKNODE* inner = nullptr;
  TrackNode_CreateFolder(p, u"Kit", &inner);
  TrackNode_SetParent(inner, folder, -1, TRUE);
  tKVTRACKNODE* node = nullptr;
  TrackNode_CreateTrack(p, loop->id, &node);
  TrackNode_SetParent(node, inner, -1, TRUE);
  TrackNode_CreateTrack(p, shot->id, &node);
  TrackNode_SetParent(node, folder, -1, TRUE);
  TrackNode_CreateTrack(p, song->id, &node);
  TrackNode_SetParent(node, p->treeRoot, -1, TRUE);
  TrackNode_CreateTrack(p, midi->id, &node);
  TrackNode_SetParent(node, p->treeRoot, -1, TRUE);
  // Rows were created from track ids alone, so the tracks are linked to them once the last row is
  // in place.
  TrackTree_RelinkTracks(p->treeRoot);

  // One marker goes into each of the project's four lists. With the "hit" marker on the loop track
  // that makes five, the count the independent reader checks.
  MarkerList_Add(p->markers, 0, 0, 1, 0, u"Intro", u"soft");
  MarkerList_Add(p->markers2, 24576, 98304, 2, KVMARKER_REGION, u"Verse", nullptr);
  MarkerList_Add(p->commandMarkers, 1000, 0, 0, 0, u"cmd", nullptr);
  MarkerList_Add(p->cdMarkers, 0, 0, 1, 0, u"Track 1", nullptr);
  KvTarn_TempoEvent change{};
  change.tick = 98304;
  change.time = 20000000;
  change.tempo = 400000;
  change.key = 64;
  change.timeSignature = 0x00040003;
  KvList_InsertOne(p->tempoMap.events, -1, &change);
  // The event was put straight into the list, so the map has to be recalculated before anything
  // reads it.
  TempoMapRecalc(&p->tempoMap);
  tKVMEDIA* video = nullptr;
  MediaPool_OpenMedia(&p->mediaMap, u"C:\\Media\\clip.avi", &video, 1);
  if (video && !video->streams->count) Media_AddStream(video, KVSTREAM_VIDEO, nullptr);
  p->videoMedia = video;
  p->videoSource.startTicks = 24576;
  p->videoSource.lengthTime = 50000000;
  p->videoSource.mediaOffset = 1000;
}

inline std::vector<BYTE> FileBytes(const std::string& path) {
  const std::string s = tarn_test::ReadFile(path);
  return std::vector<BYTE>(s.begin(), s.end());
}

}  // namespace projfiletest
