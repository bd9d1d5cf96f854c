// Converting a parsed older project into the current model: tempo, header,
// tracks with their media and regions, markers and summary. Embedded audio
// is written out as WAVE files into the project's temporary folder.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/files/file.h"
#include "platform/files/fileinfo.h"
#include "platform/files/filemove.h"
#include "platform/unicode.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/projold.h"
#include "project/projsave.h"
#include "project/track.h"
#include "project/zipproject.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/media/summary.h"
#include "tracks/event.h"
#include "tracks/loopinfo_media.h"
#include "tracks/marker.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"

namespace {

constexpr float kOldPitchLimit = 24.0f;
// Older files never held more than this; larger files are not read whole.
constexpr LONGLONG kOldMaxFileBytes = 1LL << 30;

void OldConv_Put32(std::string& s, DWORD v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}

void OldConv_Chunk(std::string& out, const char* id, const BYTE* base, size_t at, size_t size) {
  out.append(id, 4);
  OldConv_Put32(out, static_cast<DWORD>(size));
  out.append(reinterpret_cast<const char*>(base + at), size);
  if (size & 1) out += '\0';
}

// The embedded file as a RIFF "WAVE" file beside the project.
HRESULT OldConv_ExtractWave(const BYTE* bytes, const tKVOLDWAVE& w, const std::u16string& target) {
  std::string out = "RIFF";
  OldConv_Put32(out, 0);
  out += "WAVE";
  OldConv_Chunk(out, "fmt ", bytes, w.fmt, w.fmtSize);
  OldConv_Chunk(out, "data", bytes, w.data, w.dataSize);
  if (w.loopSize) OldConv_Chunk(out, "tarn", bytes, w.loop, w.loopSize);
  if (w.stretchSize) OldConv_Chunk(out, "strc", bytes, w.stretch, w.stretchSize);
  if (w.infoSize) out.append(reinterpret_cast<const char*>(bytes + w.info), w.infoSize + (w.infoSize & 1));
  const DWORD riff = static_cast<DWORD>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>(riff >> (8 * i));
  HANDLE f = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return KVPROJOLD_E_NOROOM;
  DWORD written = 0;
  const BOOL ok = WriteFile(f, out.data(), static_cast<DWORD>(out.size()), &written, nullptr) && written == out.size();
  CloseHandle(f);
  if (!ok) DeleteFileW(target.c_str());
  return ok ? S_OK : KVPROJOLD_E_NOROOM;
}

std::u16string OldConv_FolderOf(const std::u16string& path) {
  const size_t cut = path.find_last_of(u"\\/");
  return cut == std::u16string::npos ? std::u16string() : path.substr(0, cut + 1);
}

DWORD OldConv_Colour(LONG c) {
  switch (c) {
    case 0: return 4;
    case 1: return 1;
    case 3: return 2;
    case 4: return 3;
    default: return 0;
  }
}

HRESULT OldConv_Track(const BYTE* bytes, const tKVOLDPROJECT* r, const tKVOLDTRACK& o, tKVPROJECT* p,
                      const std::u16string& folder, size_t* waveIndex, BOOL* pitchClamped) {
  tKVTRACK* t = nullptr;
  KV_RETURN_IF_FAILED(Track_Create(p, &t, KVSTREAM_AUDIO));
  HRESULT hr = KvList_InsertPtr(p->tracks, -1, t);
  if (FAILED(hr)) return hr;
  std::u16string path = folder + std::u16string(KvGetFileNamePtrW(o.path.c_str()));
  if (o.kind != 3 && *waveIndex < r->waves.size() && p->tempFolder[0]) {
    // The file's own name for it, kept inside the temporary folder.
    std::u16string target;
    hr = ZipProject_EntryTarget(p->tempFolder, KvGetFileNamePtrW(o.path.c_str()), &target);
    if (SUCCEEDED(hr)) hr = OldConv_ExtractWave(bytes, r->waves[(*waveIndex)++], target);
    if (FAILED(hr)) return hr;
    path = target;
  }
  if (!o.name.empty()) Track_SetName(p, t, o.name.substr(0, 63).c_str());
  t->colour = OldConv_Colour(o.colour);
  t->pitch = static_cast<float>(o.pitch);
  if (o.flags & 2)
    Track_SetFlags(t, KVTRACKF_SOLO, KVTRACKF_SOLO);
  else if (o.flags & 1)
    Track_SetFlags(t, KVTRACKF_MUTE, KVTRACKF_MUTE);
  tKVMEDIA* media = nullptr;
  if (!o.path.empty()) MediaPool_OpenMedia(&p->mediaMap, path.c_str(), &media, 1);
  const DWORD type = o.kind == 1 ? KVTRACKTYPE_LOOP : KVTRACKTYPE_ONESHOT;
  if (media) {
    Track_SetMedia(t, media, type, FALSE, FALSE);
    MediaPool_ReleaseMedia(&p->mediaMap, media);  // the track holds its own use
  }
  for (const tKVOLDREGION& g : o.regions) {
    const LONGLONG start = static_cast<LONGLONG>(g.start) * KVPROJOLD_TICKS;
    const LONGLONG length = std::max<LONGLONG>(0, static_cast<LONGLONG>(g.end - static_cast<LONGLONG>(g.start)) * KVPROJOLD_TICKS);
    tKVEVENT* e = nullptr;
    hr = Event_CreateSimple(&e, p, t, start, length);
    if (FAILED(hr)) return hr;
    Event_SetLength(e, length);
    const float pitch = std::clamp(static_cast<float>(g.pitch), -kOldPitchLimit, kOldPitchLimit);
    if (pitch != static_cast<float>(g.pitch) && pitchClamped) *pitchClamped = TRUE;
    Event_SetPitchRaw(e, pitch);
  }
  return S_OK;
}

}  // namespace

double ProjOld_PanToMixValue(float pan) {
  // The ends would take the logarithm of 0.
  const double p = std::clamp(static_cast<double>(pan), -0.999999, 0.999999);
  if (p > 0) return -0.2 * std::log10(1 - p);
  if (p < 0) return 0.2 * std::log10(1 + p);
  return 0;
}

HRESULT ProjOld_Convert(const BYTE* bytes, size_t, const tKVOLDPROJECT* r, tKVPROJECT* p, LPCWSTR filePath,
                        BOOL* pitchClamped) {
  if (!bytes || !r || !p) return E_INVALIDARG;
  HRESULT hr = S_OK;
  // Tempo.
  KvTarn_TempoMap* map = Project_GetTempoMap(p);
  hr = TempoMapInit(map, r->tempo ? r->tempo : 500000, r->key, 0x00040004);
  for (const tKVOLDTEMPO& e : r->tempoMap) {
    if (FAILED(hr)) break;
    hr = TempoMapSetEvent(map, static_cast<LONGLONG>(e.position) * KVPROJOLD_TICKS, e.tempo, e.key, 0x00040004);
  }
  // Header.
  tKVTIMESETTINGS* time = Project_GetTimeSettings(p);
  if (r->sampleRate) time->sampleRate = r->sampleRate;
  if (r->timeSignature) time->timeSignature = r->timeSignature;
  for (const auto& [id, text] : r->summary) KvSummary_SetItem(&p->summary, id, text.c_str());
  // Tracks.
  const std::u16string file = filePath ? filePath : u"";
  const std::u16string folder = OldConv_FolderOf(file);
  if (!r->waves.empty() && !p->tempFolder[0]) Project_CreateTempFolder(p, filePath);
  size_t waveIndex = 0;
  for (const tKVOLDTRACK& o : r->tracks) {
    hr = OldConv_Track(bytes, r, o, p, folder, &waveIndex, pitchClamped);
    if (FAILED(hr)) break;
  }
  // Markers and the selection.
  for (const tKVOLDMARKER& m : r->markers) {
    const LONGLONG pos = static_cast<LONGLONG>(m.position) * KVPROJOLD_TICKS;
    const LONGLONG end = static_cast<LONGLONG>(m.end) * KVPROJOLD_TICKS;
    hr = MarkerList_Add(Project_GetMarkerList(p), pos, std::max<LONGLONG>(0, end - pos), 0, m.kind & KVMARKER_REGION,
                        m.name.c_str(), nullptr);
    if (FAILED(hr)) break;
  }
  const LONGLONG selEnd = r->selectionEnd ? static_cast<LONGLONG>(r->selectionEnd) * KVPROJOLD_TICKS : KVPROJOLD_DEFAULTEND;
  Project_SetSelectionRange(p, static_cast<LONGLONG>(r->selectionStart) * KVPROJOLD_TICKS, selEnd);
  return hr;
}

HRESULT ProjOld_Load(LPCWSTR path, tKVPROJECT* project, BOOL* pitchClamped) {
  if (!path || !project) return E_INVALIDARG;
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return static_cast<HRESULT>(0x8004E007u);
  LARGE_INTEGER size{};
  std::vector<BYTE> bytes;
  HRESULT hr = GetFileSizeEx(f, &size) && size.QuadPart <= kOldMaxFileBytes ? S_OK : KVPROJOLD_E_FORMAT;
  if (SUCCEEDED(hr)) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!bytes.empty() && (!ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) || got != bytes.size()))
      hr = KVPROJOLD_E_SHORT;
  }
  CloseHandle(f);
  if (FAILED(hr)) return hr;
  tKVOLDPROJECT record;
  hr = ProjOld_Parse(bytes.data(), bytes.size(), &record);
  if (FAILED(hr)) return hr;
  const HRESULT converted = ProjOld_Convert(bytes.data(), bytes.size(), &record, project, path, pitchClamped);
  return FAILED(converted) ? converted : hr;
}

HRESULT Project_OpenOlder(LPCWSTR path) {
  if (!Project_QuerySave(1)) return KVPROJ_E_CANCELLED;
  tKVPROJECT* p = Project_Create();
  if (!p) return E_OUTOFMEMORY;
  Project_CreateTempFolder(p, path);
  BOOL clamped = FALSE;
  const HRESULT hr = ProjOld_Load(path, p, &clamped);
  if (FAILED(hr)) {
    Project_Destroy(p, 1);
    return hr;
  }
  p->untitled = 0;
  lstrcpynW(p->filePath, path, KVPROJECT_PATHCHARS);
  Project_SetCurrent(p);
  return hr;
}
