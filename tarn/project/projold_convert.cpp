// Converting a parsed older project into the current model: tempo, header,
// tracks with their media and regions, markers and summary. Embedded audio
// is written out as WAVE files into the project's temporary folder.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/file.h"
#include "platform/files/fileinfo.h"
#include "platform/files/filemove.h"
#include "platform/unicode.h"
#include "project/buses.h"
#include "project/mediacopy.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/projold.h"
#include "project/projold_mixer.h"
#include "project/recent.h"
#include "host/services.h"
#include "project/projsave.h"
#include "tracks/track.h"
#include "project/zipproject.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/media/summary.h"
#include "tracks/envelope.h"
#include "tracks/event.h"
#include "tracks/loopinfo.h"
#include "tracks/loopinfo_media.h"
#include "tracks/marker.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"

namespace {

// Turns the record of an older project into a live one. Project_OpenOlder makes an empty project
// with its temporary folder, ProjOld_Load reads the whole file into memory and has it parsed, and
// ProjOld_Convert then adds tempo, header, tracks, buses and markers. The file's bytes stay alive
// until conversion ends, because embedded waves are held in the record only as offsets into them.
// Those waves are handed out in track order through one index shared by the track calls. The new
// project becomes the current one only after the load has succeeded.
constexpr float kOldPitchLimit = 24.0f;
constexpr DWORD kOldRegionFlag = 0x80000000u;     // copied into the event's flag below
constexpr DWORD kOldEventFlag = KVEVENTF_NOEDGEFADES;
constexpr DWORD kOldFxEnvelopeBase = 63;  // an effect envelope kind k has id k + 63
// Older files never held more than this; larger files are not read whole.
constexpr LONGLONG kOldMaxFileBytes = 1LL << 30;

// Least significant byte first, as RIFF sizes are stored: 0x210 gives the bytes 10 02 00 00.
void OldConv_Put32(std::string& s, DWORD v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}

// The size field counts the payload alone, not the pad byte that keeps the next chunk on an even
// offset. A payload of 5 bytes is written with size 5 and takes 8 + 5 + 1 = 14 bytes.
void OldConv_Chunk(std::string& out, const char* id, const BYTE* base, size_t at, size_t size) {
  out.append(id, 4);
  OldConv_Put32(out, static_cast<DWORD>(size));
  out.append(reinterpret_cast<const char*>(base + at), size);
  if (size & 1) out += '\0';
}

// The embedded file as a RIFF "WAVE" file beside the project.
HRESULT OldConv_ExtractWave(const BYTE* bytes, const tKVOLDWAVE& w, const std::u16string& target) {
  std::string out = "RIFF";
  // Placeholder, overwritten below once the total length is known.
  OldConv_Put32(out, 0);
  out += "WAVE";
  OldConv_Chunk(out, "fmt ", bytes, w.fmt, w.fmtSize);
  OldConv_Chunk(out, "data", bytes, w.data, w.dataSize);
  if (w.loopSize) OldConv_Chunk(out, "tarn", bytes, w.loop, w.loopSize);
  if (w.stretchSize) OldConv_Chunk(out, "strc", bytes, w.stretch, w.stretchSize);
  // Copied raw rather than through OldConv_Chunk, because Old_ParseWaves made this range start at
  // the LIST header itself.
  if (w.infoSize) out.append(reinterpret_cast<const char*>(bytes + w.info), w.infoSize + (w.infoSize & 1));
  // A RIFF size leaves out its own eight bytes of id and size.
  const DWORD riff = static_cast<DWORD>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>(riff >> (8 * i));
  HANDLE f = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return KVPROJOLD_E_NOROOM;
  DWORD written = 0;
  // A short write, as on a full disk, counts as a failure too.
  const BOOL ok = WriteFile(f, out.data(), static_cast<DWORD>(out.size()), &written, nullptr) && written == out.size();
  CloseHandle(f);
  // Comes after CloseHandle, since the file was opened without sharing and could not be deleted
  // while still open.
  if (!ok) DeleteFileW(target.c_str());
  return ok ? S_OK : KVPROJOLD_E_NOROOM;
}

// The separator stays on the result, so a file name can be appended directly: "a\b\c.x" gives
// "a\b\". A bare file name gives an empty folder.
std::u16string OldConv_FolderOf(const std::u16string& path) {
  const size_t cut = path.find_last_of(u"\\/");
  return cut == std::u16string::npos ? std::u16string() : path.substr(0, cut + 1);
}

// Values not listed become 0, among them 2 and the -1 that Old_ParseTrackHeader sets for the
// 548-byte header.
DWORD OldConv_Colour(LONG c) {
  switch (c) {
    case 0: return 4;
    case 1: return 1;
    case 3: return 2;
    case 4: return 3;
    default: return 0;
  }
}

// The "strc" chunk's stretch data replaces the loop's first stretch block.
void OldConv_SetStretch(const tKVOLDTRACK& o, tKVSTRETCHINFO* to) {
  // Must come before the copy, which overwrites the block and with it what is needed to release
  // the old contents.
  loop_FreeStretchInfo(to);
  // The words are taken as they stand in the chunk. The two lists are created after this, so the
  // copy cannot disturb them.
  std::memcpy(to, o.stretchWords, sizeof o.stretchWords);
  constexpr DWORD kStretchListFlags = KVLIST_ANYTHREAD | KVLIST_INPLACE;
  if (SUCCEEDED(KvList_CreateExZ(&to->beats, sizeof(tKVLEGACYBEAT), 16, 16, kStretchListFlags, 0, 0, 0)))
    KvList_InsertList(to->beats, -1, o.beats.data(), static_cast<LONG>(o.beats.size()));
  if (SUCCEEDED(KvList_CreateExZ(&to->markers, sizeof(tKVLEGACYMARKER), 16, 16, kStretchListFlags, 0, 0, 0)))
    KvList_InsertList(to->markers, -1, o.stretchMarkers.data(), static_cast<LONG>(o.stretchMarkers.size()));
}

// A point at `tick` with its value and curve, replacing one already there.
void OldConv_PutPoint(tKVENVELOPESET* set, tKVENVELOPE* env, LONGLONG tick, float value, LONG curve) {
  // The insert takes no curve, so the scan below finds the point at `tick` and sets both fields,
  // whether the point is new or was there before.
  Envelope_InsertPoint(set, env, tick, value, TRUE);
  auto* points = static_cast<tKVENVPOINT*>(env->points->items);
  for (LONG i = 0; i < env->points->count; ++i)
    if (points[i].position == tick) {
      points[i].value = value;
      points[i].curve = curve;
    }
}

// A region envelope becomes points of the track's envelope inside the
// event, closed back to the default just after the event's end.
void OldConv_Envelope(tKVTRACK* t, const tKVOLDENVELOPE& o, LONGLONG start, LONGLONG end) {
  // `def` is the neutral value that opens and closes the region's stretch of the envelope: 0 for
  // pan, 1 for volume and the effect kinds.
  float min = 0, max = 2, def = 1;
  DWORD id = o.kind;
  if (o.kind == KVENV_PAN) {
    min = -1;
    def = 0;
  } else if (o.kind != KVENV_VOLUME) {
    // Kinds beyond the effect parameters name no envelope.
    if (o.kind > KVENV_LASTPARAM - kOldFxEnvelopeBase) return;
    // The limit was tested with the base subtracted from it, so a huge kind from the file cannot
    // wrap this addition round to a valid id.
    id = o.kind + kOldFxEnvelopeBase;
  }
  tKVENVELOPESET* set = &t->envelopes;
  // Envelopes belong to the track, so regions with the same kind add their points to one envelope
  // and only the first creates it.
  tKVENVELOPE* env = EnvEdit_FindEnvelope(set, id);
  if (!env) {
    if (FAILED(Envelope_Create(&env, min, max, def, id, 0, nullptr))) return;
    if (FAILED(EnvEdit_AddEnvelope(set, env, -1))) {
      // The set did not take the envelope, so it is still ours to release.
      Envelope_Destroy(env);
      return;
    }
  }
  if (!env->points) return;
  constexpr LONG kCurve = KVENVCURVE_LINEAR;
  OldConv_PutPoint(set, env, start, def, kCurve);
  LONGLONG last = start;
  float lastValue = def;
  for (const tKVOLDENVPOINT& q : o.points) {
    // Each point lands at least one tick after the one before. With start 1000, a point at
    // position 0 moves to 1001 and leaves the opening default at 1000 intact. Old points that
    // share a position end up one tick apart instead of replacing each other.
    const LONGLONG tick = std::max(start + static_cast<LONGLONG>(q.position) * KVPROJOLD_TICKS, last + 1);
    OldConv_PutPoint(set, env, tick, q.value, static_cast<LONG>(q.curve));
    last = tick;
    lastValue = q.value;
  }
  // With end 5000 and the last point at 4000, the last value is held up to 4998 and the default
  // returns at 4999, so a following event that starts at 5000 begins from the default. A last
  // point beyond end - 2 is closed where it lies.
  const LONGLONG close = std::max(end - 2, last);
  OldConv_PutPoint(set, env, close, lastValue, kCurve);
  OldConv_PutPoint(set, env, close + 1, def, kCurve);
}

// The effect-bus items in index order (a missing index gets a bus of its
// own with default gains) after the main bus, as the mixer's pending states.
HRESULT OldConv_Buses(const tKVOLDPROJECT* r, tKVAUDIOCONFIG* config) {
  // Goes first, because the main bus record below takes its port from the defaults this sets.
  ProjOldMixer_ResetStereo(config);
  std::vector<tKVOLDBUSRECORD> records(1);
  records[0].kind = KVBUS_MAIN;
  records[0].port = config->props.mainBusPorts[0];
  // Stays at -1 without any buses, so the loop does not run and the effect bus count becomes 0.
  LONG highest = -1;
  for (const tKVOLDBUS& b : r->buses) highest = std::max(highest, static_cast<LONG>(b.index));
  // Indexes 0 and 2 in the file give three records, with 1 as the default one, and a count of 3.
  // Old_ParseBus bounds the index, which also bounds this loop.
  for (LONG i = 0; i <= highest; ++i) {
    tKVOLDBUSRECORD bus;
    bus.kind = KVBUS_EFFECT;
    bus.index = bus.port = i;
    for (const tKVOLDBUS& b : r->buses) {
      // The scan does not stop at the first match, so of several items with one index the last
      // wins.
      if (static_cast<LONG>(b.index) != i) continue;
      bus.name = b.name;
      // The file's gains go into the second pair; the first pair keeps its 1.0.
      bus.gains[2] = b.gains[0];
      bus.gains[3] = b.gains[1];
      bus.mute = (b.flags & 1) != 0;
      bus.solo = (b.flags & 2) != 0;
      bus.hasChain = true;
      bus.chain = b.chain;
    }
    config->fxBusPorts[i] = i;
    records.push_back(std::move(bus));
  }
  config->props.busCounts[1] = static_cast<DWORD>(highest + 1);
  return ProjOldMixer_StoreRecords(records, config);
}

// Builds one track in a fixed order: media first, since its rate and frame count are needed by the
// stretch check and the region offsets, then loop data, mixer values and events. A failed wave
// extraction or event creation ends it, but media that cannot be opened does not: the track is
// kept without it.
HRESULT OldConv_Track(const BYTE* bytes, const tKVOLDPROJECT* r, const tKVOLDTRACK& o, tKVPROJECT* p,
                      const std::u16string& folder, size_t* waveIndex, BOOL* pitchClamped) {
  tKVTRACK* t = nullptr;
  KV_RETURN_IF_FAILED(Track_Create(p, &t, KVSTREAM_AUDIO));
  HRESULT hr = KvList_InsertPtr(p->tracks, -1, t);
  if (FAILED(hr)) return hr;
  // Only the file name of the stored path is used, so media is looked for beside the project,
  // wherever that now lies.
  std::u16string path = folder + std::u16string(KvGetFileNamePtrW(o.path.c_str()));
  // Waves are matched by order, not by name. A track of kind 3 takes none and leaves the index
  // alone, so the next track still gets the right wave.
  if (o.kind != 3 && *waveIndex < r->waves.size() && p->tempFolder[0]) {
    // The file's own name for it, kept inside the temporary folder.
    std::u16string target;
    hr = ZipProject_EntryTarget(p->tempFolder, KvGetFileNamePtrW(o.path.c_str()), &target);
    if (SUCCEEDED(hr)) hr = OldConv_ExtractWave(bytes, r->waves[(*waveIndex)++], target);
    if (FAILED(hr)) return hr;
    path = target;
  }
  // Names are cut to 63 characters.
  if (!o.name.empty()) Track_SetName(p, t, o.name.substr(0, 63).c_str());
  t->colour = OldConv_Colour(o.colour);
  t->pitch = static_cast<float>(o.pitch);
  // Solo wins when both bits are set: flags 3 gives a track that is soloed but not muted.
  if (o.flags & 2)
    Track_SetFlags(t, KVTRACKF_SOLO, KVTRACKF_SOLO);
  else if (o.flags & 1)
    Track_SetFlags(t, KVTRACKF_MUTE, KVTRACKF_MUTE);
  tKVMEDIA* media = nullptr;
  if (!o.path.empty()) {
    // A file on a CD-ROM is used through a local copy; the disc's path is
    // kept as the media's source.
    WCHAR local[KVMEDIA_PATHCHARS];
    // Only S_OK counts as a copy made; with any other answer the original path is opened.
    const bool copied = Media_CopyFromCdRom(path.c_str(), local, KVMEDIA_PATHCHARS) == S_OK;
    MediaPool_OpenMedia(&p->mediaMap, copied ? local : path.c_str(), &media, 1);
    if (media && copied) Media_SetSourcePath(media, path.c_str());
  }
  tKVLOOPINFO info{};
  if (o.hasLoopInfo) {
    LoopInfo_FromBytes(o.loopInfo, &info);
    LoopInfo_Normalize(&info, -1, -1, 0);
  }
  // Kind 1 is a loop whatever the loop info says. Otherwise the loop info decides, and without it
  // the track is a one-shot.
  DWORD type = KVTRACKTYPE_ONESHOT;
  if (o.kind == 1)
    type = KVTRACKTYPE_LOOP;
  else if (o.hasLoopInfo)
    type = LoopInfo_TrackType(&info);
  // Both stay 0 when the media is missing, which skips the stretch check and selects the project's
  // rate for offsets.
  DWORD rate = 0;
  LONGLONG frames = 0;
  if (media) {
    Track_SetMedia(t, media, type, FALSE, FALSE);
    MediaPool_ReleaseMedia(&p->mediaMap, media);  // the track holds its own use
    // At least 16 bytes of format are needed before the rate at bytes 4 to 7 may be read.
    if (const tKVMEDIASTREAM* s = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0); s && s->formatBytes >= 16) {
      // The format block as the reader reported it: the rate at byte 4.
      std::memcpy(&rate, s->format + 4, sizeof rate);
      // Without a frame count, it is worked out from the length in units of 100 ns: 20000000 at
      // 44100 gives 88200 frames.
      frames = s->audio.frames ? s->audio.frames : s->length * static_cast<LONGLONG>(rate) / 10000000;
    }
  }
  if (o.hasLoopInfo) {
    // Set after Track_SetMedia, so that the file's values stand over any that call leaves there.
    t->loop.info = info;
    if (type == KVTRACKTYPE_METERLOOMED) {
      // Clears bit 0 and sets bits 2 to 4: flags 0x03 become 0x1E.
      t->loop.info.flags = (t->loop.info.flags & ~1u) | 0x1C;
      t->loop.info.beats = 0;
      t->flags |= KVTRACKF_KEEPPITCH;
    }
    if (o.hasStretch && type == KVTRACKTYPE_LOOP) OldConv_SetStretch(o, &t->loop.stretch);
    // Without a rate there is no frame count to check against. The count is capped because the
    // call takes 32 bits.
    if (rate && type == KVTRACKTYPE_LOOP && t->loop.stretch.beats)
      loop_ValidateStretchInfo(&t->loop.stretch, static_cast<INT32>(std::min<LONGLONG>(frames, INT32_MAX)));
  }
  for (const auto& [bus, level] : o.sends) {
    // The parser passes send numbers on unchecked, and this one indexes a fixed array. A send
    // beyond it is dropped without failing the track.
    if (bus > KVPROJOLD_MAXBUS) continue;
    tKVBUSSLOT& slot = t->mixer.sends[bus];
    // Bits 0 and 2 are cleared and bit 1 is set; other bits keep their state.
    slot.flags = (slot.flags & ~0x5u) | 0x2u;
    // The level's bits are copied as they are, not converted to an integer.
    std::memcpy(&slot.words[0], &level, sizeof level);
  }
  if (o.hasGain) {
    t->mixer.volume = o.volume;
    t->mixer.mix[0] = static_cast<float>(ProjOld_PanToMixValue(o.pan));
  }
  // Offsets count frames of the media. A media that is missing now gives no
  // rate: the project's own rate, which its media shared when it was saved,
  // keeps the offset where it was rather than at the media's start.
  const DWORD offsetRate = rate ? rate : r->sampleRate;
  for (const tKVOLDREGION& g : o.regions) {
    const LONGLONG start = static_cast<LONGLONG>(g.start) * KVPROJOLD_TICKS;
    // Subtracted in 64 bits, so extreme positions cannot overflow. A region that ends before it
    // starts gets length 0.
    const LONGLONG length = std::max<LONGLONG>(0, static_cast<LONGLONG>(g.end - static_cast<LONGLONG>(g.start)) * KVPROJOLD_TICKS);
    tKVEVENT* e = nullptr;
    hr = Event_CreateSimple(&e, p, t, start, length);
    if (FAILED(hr)) return hr;
    Event_SetLength(e, length);
    // Frames to units of 100 ns: 22050 frames at 44100 give 5000000. With no rate from either
    // source the offset is 0.
    e->mediaOffset = offsetRate ? std::llround(static_cast<double>(g.offsetFrames) / offsetRate * 10000000.0) : 0;
    if (g.flags & kOldRegionFlag) e->flags |= kOldEventFlag;
    const float pitch = std::clamp(static_cast<float>(g.pitch), -kOldPitchLimit, kOldPitchLimit);
    // Only ever set to TRUE, so the caller must clear it first. A pitch of 30 becomes 24 and is
    // reported; 24 itself is not.
    if (pitch != static_cast<float>(g.pitch) && pitchClamped) *pitchClamped = TRUE;
    Event_SetPitchRaw(e, pitch);
    for (const tKVOLDENVELOPE& env : g.envelopes) OldConv_Envelope(t, env, start, start + length);
  }
  return S_OK;
}

}  // namespace

// Logarithmic and symmetric about 0: 0.5 gives about 0.06 and -0.5 about -0.06. The clamp limits
// full left and right to about -1.2 and 1.2.
double ProjOld_PanToMixValue(float pan) {
  // The ends would take the logarithm of 0.
  const double p = std::clamp(static_cast<double>(pan), -0.999999, 0.999999);
  if (p > 0) return -0.2 * std::log10(1 - p);
  if (p < 0) return 0.2 * std::log10(1 + p);
  return 0;
}

// `bytes` must be the buffer that ProjOld_Parse filled `r` from, as the wave offsets point into
// it. Nothing already added is taken back on a failure, so the caller has to discard the project.
HRESULT ProjOld_Convert(const BYTE* bytes, size_t, const tKVOLDPROJECT* r, tKVPROJECT* p, LPCWSTR filePath,
                        BOOL* pitchClamped) {
  if (!bytes || !r || !p) return E_INVALIDARG;
  HRESULT hr = S_OK;
  // Tempo.
  KvTarn_TempoMap* map = Project_GetTempoMap(p);
  // A tempo of 0 is replaced by 500000. The map's own events are then laid over this start.
  hr = TempoMapInit(map, r->tempo ? r->tempo : 500000, r->key, 0x00040004);
  for (const tKVOLDTEMPO& e : r->tempoMap) {
    if (FAILED(hr)) break;
    hr = TempoMapSetEvent(map, static_cast<LONGLONG>(e.position) * KVPROJOLD_TICKS, e.tempo, e.key, 0x00040004);
  }
  // Header.
  tKVTIMESETTINGS* time = Project_GetTimeSettings(p);
  // A zero here and in the next line means the file gives no value, and the project keeps its own.
  if (r->sampleRate) time->sampleRate = r->sampleRate;
  if (r->timeSignature) time->timeSignature = r->timeSignature;
  for (const auto& [id, text] : r->summary) KvSummary_SetItem(&p->summary, id, text.c_str());
  // Tracks.
  const std::u16string file = filePath ? filePath : u"";
  const std::u16string folder = OldConv_FolderOf(file);
  // Covers callers that pass a project without a folder. If there is still none afterwards,
  // OldConv_Track uses the files beside the project instead.
  if (!r->waves.empty() && !p->tempFolder[0]) Project_CreateTempFolder(p, filePath);
  size_t waveIndex = 0;
  for (const tKVOLDTRACK& o : r->tracks) {
    hr = OldConv_Track(bytes, r, o, p, folder, &waveIndex, pitchClamped);
    if (FAILED(hr)) break;
  }
  // Effect buses.
  const HRESULT buses = OldConv_Buses(r, &p->audioConfig);
  if (FAILED(buses)) hr = buses;
  // Markers and the selection.
  for (const tKVOLDMARKER& m : r->markers) {
    const LONGLONG pos = static_cast<LONGLONG>(m.position) * KVPROJOLD_TICKS;
    const LONGLONG end = static_cast<LONGLONG>(m.end) * KVPROJOLD_TICKS;
    // An end before the position gives length 0, and only the region bit of the old kind is passed
    // on.
    hr = MarkerList_Add(Project_GetMarkerList(p), pos, std::max<LONGLONG>(0, end - pos), 0, m.kind & KVMARKER_REGION,
                        m.name.c_str(), nullptr);
    if (FAILED(hr)) break;
  }
  // An end of 0 stands for no stored selection end.
  const LONGLONG selEnd = r->selectionEnd ? static_cast<LONGLONG>(r->selectionEnd) * KVPROJOLD_TICKS : KVPROJOLD_DEFAULTEND;
  Project_SetSelectionRange(p, static_cast<LONGLONG>(r->selectionStart) * KVPROJOLD_TICKS, selEnd);
  return hr;
}

// Answers E_FAIL for another format or a file under 12 bytes, and the system's error when seeking
// or reading fails. The file position is left behind the header, so a caller that reads on must
// rewind.
HRESULT ProjOld_CheckFileId(HANDLE file, DWORD* size) {
  if (size) *size = 0;
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return HRESULT_FROM_WIN32(GetLastError());
  BYTE header[12] = {};
  DWORD got = 0;
  if (!ReadFile(file, header, sizeof header, &got, nullptr)) return HRESULT_FROM_WIN32(GetLastError());
  if (got != sizeof header || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "TARN", 4) != 0)
    return E_FAIL;
  // The top byte is widened before its shift, as 0x80 and above would otherwise reach the sign bit
  // of an int.
  if (size) *size = static_cast<DWORD>(header[4] | header[5] << 8 | header[6] << 16) | static_cast<DWORD>(header[7]) << 24;
  return S_OK;
}

HRESULT ProjOld_Load(LPCWSTR path, tKVPROJECT* project, BOOL* pitchClamped) {
  if (!path || !project) return E_INVALIDARG;
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  LARGE_INTEGER size{};
  std::vector<BYTE> bytes;
  // The limit is tested before the buffer is sized and also keeps the byte count within the DWORD
  // that ReadFile takes.
  HRESULT hr = GetFileSizeEx(f, &size) && size.QuadPart <= kOldMaxFileBytes ? S_OK : KVERR_FILECORRUPT;
  // Another form is no older project; a failed read keeps its own code.
  if (SUCCEEDED(hr)) {
    hr = ProjOld_CheckFileId(f, nullptr);
    if (hr == E_FAIL) hr = KVERR_FILECORRUPT;
    // The check has moved the file position, and the full read below must start at byte 0.
    if (SUCCEEDED(hr) && SetFilePointer(f, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) hr = KVERR_FILEREAD;
  }
  if (SUCCEEDED(hr)) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!bytes.empty() && (!ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) || got != bytes.size()))
      hr = KVERR_FILEREAD;
  }
  CloseHandle(f);
  if (FAILED(hr)) return hr;
  tKVOLDPROJECT record;
  hr = ProjOld_Parse(bytes.data(), bytes.size(), &record);
  if (FAILED(hr)) return hr;
  const HRESULT converted = ProjOld_Convert(bytes.data(), bytes.size(), &record, project, path, pitchClamped);
  // On success the parser's code is returned, so a KVS_RECOVERED from a damaged end still reaches
  // the caller.
  return FAILED(converted) ? converted : hr;
}

HRESULT Project_OpenOlder(LPCWSTR path) {
  // Asked before anything is created, so cancelling leaves the current project untouched.
  if (!Project_QuerySave(1)) return KVERR_CANCELLED;
  tKVPROJECT* p = Project_Create();
  if (!p) return E_OUTOFMEMORY;
  // Must exist before the load, which writes the embedded waves into it.
  Project_CreateTempFolder(p, path);
  BOOL clamped = FALSE;
  const HRESULT hr = ProjOld_Load(path, p, &clamped);
  if (FAILED(hr)) {
    // The new project was never made current, so the one that was open remains.
    Project_Destroy(p, 1);
    return hr;
  }
  p->untitled = 0;
  lstrcpynW(p->filePath, path, KVPROJECT_PATHCHARS);
  Project_SetCurrent(p);
  if (!Host_HasMode(APPMODE_NOWINDOW)) Project_AddToRecentList(path);
  return hr;
}
