// Writes the demonstration project: a two-bar drum loop, a one-shot and a
// 40 s tempo-mapped piece, generated here and written through the program's
// own media and loop-record writers, on three tracks of a project with a
// tempo change, saved by the program's project writer.
//
// Usage: tarndemo <output folder> [--cd | --long | --surround | --surround-keys |
// --surround-bus]; with --cd the project also holds three named CD track
// markers, a catalogue number and a summary title and artist; with --long a
// last bell rings after an hour, so that a render of the project takes a
// while; --surround makes it a 5.1 mix, --surround-keys also gives Drums four
// pan keyframes, and --surround-bus plays Drums through an audio bus.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/registry/registry_store.h"
#include "platform/unicode.h"
#include "playback/busmodel.h"
#include "project/buses.h"
#include "project/payloads.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/projsave.h"
#include "project/render.h"
#include "project/tracklist.h"
#include "project/tracklist_items.h"
#include "host/job.h"
#include "mixer/surroundkeys.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tarnk/media/summary.h"
#include "tracks/envelope.h"
#include "tracks/event.h"
#include "tracks/loopinfo.h"
#include "tracks/loopinfo_media.h"
#include "tracks/marker.h"
#include "tracks/media.h"
#include "tracks/media_open.h"
#include "tracks/tempomap.h"

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
constexpr LONGLONG kQuarter = KVTEMPO_TICKSPERQUARTER;
constexpr LONGLONG kBar = 4 * kQuarter;

// Stereo float samples, written as 16-bit PCM.
struct Demo_Audio {
  std::vector<float> left, right;
  explicit Demo_Audio(size_t frames) : left(frames), right(frames) {}
  void Add(size_t at, float l, float r) {
    if (at < left.size()) left[at] += l, right[at] += r;
  }
};

// A fixed-seed noise source, so that every build writes the same files.
struct Demo_Noise {
  uint32_t state = 0x2545F491u;
  float Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(state) / 2147483648.0f - 1.0f;
  }
};

void Demo_Kick(Demo_Audio& a, size_t at) {
  double phase = 0;
  for (size_t i = 0; i < kRate / 4; ++i) {
    const double t = static_cast<double>(i) / kRate;
    phase += 2 * kPi * (45 + 110 * std::exp(-t * 30)) / kRate;
    const float v = static_cast<float>(0.3 * std::sin(phase) * std::exp(-t * 9));
    a.Add(at + i, v, v);
  }
}

void Demo_Snare(Demo_Audio& a, size_t at, Demo_Noise& n) {
  for (size_t i = 0; i < kRate / 5; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double body = 0.12 * std::sin(2 * kPi * 190 * t) * std::exp(-t * 25);
    const float v = static_cast<float>(body + 0.15 * n.Next() * std::exp(-t * 18));
    a.Add(at + i, v, v * 0.9f);
  }
}

void Demo_Hat(Demo_Audio& a, size_t at, Demo_Noise& n, float level) {
  float last = 0;
  for (size_t i = 0; i < kRate / 20; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const float x = n.Next();
    const float v = static_cast<float>((x - last) * 0.3 * level * std::exp(-t * 80));
    last = x;
    a.Add(at + i, v * 0.8f, v);
  }
}

// Two bars of 4/4 at 120 BPM.
Demo_Audio Demo_DrumLoop() {
  const size_t beat = kRate / 2;
  Demo_Audio a(8 * beat);
  Demo_Noise n;
  for (size_t b = 0; b < 8; ++b) {
    if (b % 2 == 0) Demo_Kick(a, b * beat);
    else Demo_Snare(a, b * beat, n);
    Demo_Hat(a, b * beat, n, 0.5f);
    Demo_Hat(a, b * beat + beat / 2, n, 0.3f);
  }
  Demo_Kick(a, 7 * beat + beat / 2);
  return a;
}

// A bell-like strike of 0.4 s.
Demo_Audio Demo_OneShot() {
  Demo_Audio a(kRate * 2 / 5);
  for (size_t i = 0; i < a.left.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double v = (0.25 * std::sin(2 * kPi * 880 * t) + 0.12 * std::sin(2 * kPi * 2217 * t)) * std::exp(-t * 8);
    a.Add(i, static_cast<float>(v * 0.7), static_cast<float>(v));
  }
  return a;
}

// 40 s of chords at 120 BPM, one chord per bar.
Demo_Audio Demo_Piece() {
  Demo_Audio a(static_cast<size_t>(kRate) * 40);
  static const double kChords[4][3] = {{220.0, 277.18, 329.63}, {196.0, 246.94, 293.66},
                                       {174.61, 220.0, 261.63}, {196.0, 246.94, 311.13}};
  const size_t bar = kRate * 2;
  for (size_t i = 0; i < a.left.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const size_t b = i / bar;
    const double inBar = static_cast<double>(i % bar) / kRate;
    const double env = std::min(1.0, inBar * 20) * std::exp(-inBar * 0.8);
    double v = 0;
    for (double f : kChords[b % 4]) v += std::sin(2 * kPi * f * t);
    a.Add(i, static_cast<float>(0.12 * v * env), static_cast<float>(0.12 * v * env * 0.95));
  }
  return a;
}

HRESULT Demo_WriteWave(const std::u16string& path, const Demo_Audio& audio) {
  IKvRenderFileClass* renderer = nullptr;
  KV_RETURN_IF_FAILED(Render_FindRendererForPath(path.c_str(), &renderer));
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = kRate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = kRate * 4;
  PlatComPtr<IKvWriteFile> writer;
  HRESULT hr = Render_CreateWriter(renderer, path.c_str(), &format, writer.put());
  renderer->Release();
  KV_RETURN_IF_FAILED(hr);
  std::vector<int16_t> pcm(audio.left.size() * 2);
  for (size_t i = 0; i < audio.left.size(); ++i) {
    pcm[2 * i] = static_cast<int16_t>(std::lround(std::clamp(audio.left[i], -1.0f, 1.0f) * 32767.0f));
    pcm[2 * i + 1] = static_cast<int16_t>(std::lround(std::clamp(audio.right[i], -1.0f, 1.0f) * 32767.0f));
  }
  hr = writer->WriteFrames(pcm.data(), static_cast<DWORD>(audio.left.size()));
  const HRESULT finished = writer->Finish();
  return FAILED(hr) ? hr : finished;
}

HRESULT Demo_WriteLoopRecord(const std::u16string& path, DWORD flags, DWORD beats) {
  tKVLOOPINFO info{};
  LoopInfo_InitDefaults(&info);
  info.flags = flags;
  info.beats = beats;
  info.meterNumerator = 4;
  info.meterDenominator = 4;
  info.tempo = 120.0f;
  return LoopChunk_Write(path.c_str(), &info);
}

// A track of `type` on the media of `path` with events [start, start + length) in ticks.
HRESULT Demo_AddTrack(tKVPROJECT* p, const std::u16string& path, DWORD type, LPCWSTR name,
                      const std::vector<std::pair<LONGLONG, LONGLONG>>& events) {
  tKVTRACK* track = nullptr;
  // With its row in the track tree, as the program adds tracks.
  KV_RETURN_IF_FAILED(Project_AddTrackAt(&track, p, KVSTREAM_AUDIO, -1, name));
  KV_RETURN_IF_FAILED(Track_Setup(p, track, FALSE));
  tKVMEDIA* media = nullptr;
  KV_RETURN_IF_FAILED(MediaPool_OpenMedia(&p->mediaMap, path.c_str(), &media, 0));
  HRESULT hr = Track_SetMedia(track, media, type, TRUE, TRUE);
  MediaPool_ReleaseMedia(&p->mediaMap, media);  // the track holds its own use
  KV_RETURN_IF_FAILED(hr);
  for (const auto& [start, length] : events) {
    tKVEVENT* e = nullptr;
    KV_RETURN_IF_FAILED(Event_Create(&e, p, track, start, length, 0));
  }
  return S_OK;
}

int Demo_Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "tarndemo: %s failed (0x%08X)\n", what, static_cast<unsigned>(hr));
  return 1;
}

}  // namespace

// The disc the project makes when burned at once: three CD tracks named
// for CD-TEXT, a catalogue number, and the summary's title and artist.
HRESULT Demo_AddCdLayout(tKVPROJECT* p) {
  tKVLIST* markers = Project_GetCdTrackMarkerList(p);
  const struct {
    LONGLONG at;
    const char16_t* name;
  } tracks[] = {{0, u"Intro"}, {4 * kBar, u"Groove"}, {12 * kBar, u"Outro"}};
  for (const auto& t : tracks) KV_RETURN_IF_FAILED(MarkerList_Add(markers, t.at, 0, 0, 0, t.name, nullptr));
  lstrcpynW(Project_GetCatalogNumber(p), u"0724384960650", 14);
  KV_RETURN_IF_FAILED(KvSummary_SetItem(Project_GetSummaryInfo(p), 'I' | 'N' << 8 | 'A' << 16 | 'M' << 24, u"Demo Disc"));
  return KvSummary_SetItem(Project_GetSummaryInfo(p), 'I' | 'A' << 8 | 'R' << 16 | 'T' << 24, u"Tarn Players");
}

// Drums swept left to right and back: keyframes at bars 0, 4, 8 and 12.
HRESULT Demo_AddPanKeyframes(tKVTRACK* drums) {
  tKVENVELOPESET* set = &drums->envelopes;
  float min = 0, max = 0, def = 0;
  Envelope_RangeOf(KVENV_PAN, &min, &max, &def);
  tKVENVELOPE* x = nullptr;
  KV_RETURN_IF_FAILED(Envelope_Create(&x, min, max, def, KVENV_PAN, 0, nullptr));
  if (EnvEdit_AddEnvelope(set, x, -1) != S_OK) {
    Envelope_Destroy(x);
    return E_FAIL;
  }
  // Envelope 1 holds x with its sign reversed.
  const float at[4] = {0.5f, -0.5f, 0.5f, 0.0f};
  // The first replaces the value of the point a new envelope starts with.
  for (int i = 0; i < 4; ++i)
    if (Envelope_InsertPoint(set, x, i * 4 * kBar, at[i], TRUE) < 0 && i > 0) return E_FAIL;
  SurroundKeys_Complete(drums->project, set, 0.0f);
  return S_OK;
}

int main(int argc, char** argv) {
  const bool cdLayout = argc == 3 && std::string(argv[2]) == "--cd";
  const bool longer = argc == 3 && std::string(argv[2]) == "--long";
  const bool keyframes = argc == 3 && std::string(argv[2]) == "--surround-keys";
  const bool throughBus = argc == 3 && std::string(argv[2]) == "--surround-bus";
  const bool surround = keyframes || throughBus || (argc == 3 && std::string(argv[2]) == "--surround");
  if (argc != 2 && !cdLayout && !longer && !surround) {
    std::fprintf(stderr,
                 "usage: tarndemo <output folder> [--cd | --long | --surround | --surround-keys | --surround-bus]\n");
    return 2;
  }
  const std::filesystem::path out = std::filesystem::absolute(argv[1]);
  std::error_code ec;
  std::filesystem::create_directories(out / "registry", ec);
  // The build's own settings, never the user's.
  Plat_RegistrySetFolder((out / "registry").c_str());
  auto win = [&](const char* name) { return Plat_LinuxToWinPath((out / name).string()); };

  IKvFileIOManager* manager = nullptr;
  HRESULT hr = KvFileIO_CreateFileIOManagerKeyedEx(&manager, nullptr, 0, 0, 0x100010, u"TARN", 0, nullptr, u"TARN");
  if (FAILED(hr) || !manager) return Demo_Fail("the file-format manager", hr);
  Render_SetFileIOManager(manager);
  Media_SetFileIOManager(manager);
  manager->Release();

  const std::u16string loop = win("drums.wav"), shot = win("bell.wav"), piece = win("chords.wav");
  if (FAILED(hr = Demo_WriteWave(loop, Demo_DrumLoop()))) return Demo_Fail("drums.wav", hr);
  if (FAILED(hr = Demo_WriteLoopRecord(loop, 0, 8))) return Demo_Fail("the loop record of drums.wav", hr);
  if (FAILED(hr = Demo_WriteWave(shot, Demo_OneShot()))) return Demo_Fail("bell.wav", hr);
  if (FAILED(hr = Demo_WriteLoopRecord(shot, KVLOOP_ONESHOT, 0))) return Demo_Fail("the loop record of bell.wav", hr);
  if (FAILED(hr = Demo_WriteWave(piece, Demo_Piece()))) return Demo_Fail("chords.wav", hr);
  if (FAILED(hr = Demo_WriteLoopRecord(piece, KVLOOPINFO_STRETCH, 80)))
    return Demo_Fail("the loop record of chords.wav", hr);

  // The project file's mixer list is the bus model's to write.
  BusModel_Install();
  tKVPROJECT* p = Project_Create();
  if (!p) return Demo_Fail("the project", E_OUTOFMEMORY);
  Project_InitAudioConfig(&p->audioConfig);
  // A 5.1 mix: every track starts in the room's centre.
  if (surround) {
    p->audioConfig.props.mixerType = static_cast<EMIXERTYPE>(2);
    p->audioConfig.props.channelCount = 6;
  }
  // 120 BPM for eight bars, then 140.
  TempoMapSetEvent(&p->tempoMap, 8 * kBar, 60000000u / 140u, 0, 0);
  TempoMapRecalc(&p->tempoMap);
  hr = Demo_AddTrack(p, loop, KVTRACKTYPE_LOOP, u"Drums", {{0, 16 * kBar}});
  if (SUCCEEDED(hr))
    hr = Demo_AddTrack(p, shot, KVTRACKTYPE_ONESHOT, u"Bell",
                       {{0, kQuarter}, {4 * kBar, kQuarter}, {8 * kBar, kQuarter}, {12 * kBar, kQuarter}});
  if (SUCCEEDED(hr)) hr = Demo_AddTrack(p, piece, KVTRACKTYPE_STRETCH, u"Chords", {{0, 20 * kBar}});
  if (SUCCEEDED(hr) && cdLayout) hr = Demo_AddCdLayout(p);
  if (SUCCEEDED(hr) && keyframes) hr = Demo_AddPanKeyframes(static_cast<tKVTRACK**>(Project_GetTrackList(p)->items)[0]);
  // Bus A, made by the program from the audio configuration when it opens
  // the project, routed to the main bus; Drums plays into it.
  if (SUCCEEDED(hr) && throughBus) {
    p->audioConfig.props.busCounts[0] = 1;
    p->audioConfig.props.busPorts[0] = static_cast<LONG>(0x80000000u);
    static_cast<tKVTRACK**>(Project_GetTrackList(p)->items)[0]->mixer.outputBus = 1;
  }
  if (SUCCEEDED(hr) && longer) {
    // Bar 2100 at 140 BPM lies past the first hour.
    tKVTRACK* bell = static_cast<tKVTRACK**>(Project_GetTrackList(p)->items)[1];
    tKVEVENT* e = nullptr;
    hr = Event_Create(&e, p, bell, 2100 * kBar, kQuarter, 0);
  }
  // The length is kept for the current project only.
  Project_SetCurrent(p);
  if (SUCCEEDED(hr)) hr = Project_UpdateLength(p, TRUE);
  const std::u16string project = win("demo.trn");
  if (SUCCEEDED(hr)) {
    p->untitled = 0;
    Project_SetDefaultPath(p, project.c_str());
    hr = Project_SaveNow(p, project.c_str());
  }
  Project_SetCurrent(nullptr);
  Project_Destroy(p, 1);
  BusModel_Uninstall();
  Render_SetFileIOManager(nullptr);
  Media_SetFileIOManager(nullptr);
  if (FAILED(hr)) return Demo_Fail("demo.trn", hr);
  return 0;
}
