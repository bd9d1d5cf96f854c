// The disc-at-once burn of the project: tracks from the CD track markers,
// the audio stream the CD library reads while it writes the image, and the
// settings kept from one burn to the next.
#include "project/cdburn.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "host/engine.h"
#include "platform/com/unknown.h"
#include "platform/files/fileattr.h"
#include "platform/files/filemove.h"
#include "platform/memory.h"
#include "platform/modules/module.h"
#include "platform/unicode.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/projsave.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/text/format.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tarnk/media/summary.h"
#include "tracks/marker.h"
#include "tracks/tempomap.h"
#include "video/cdglue.h"

namespace {

// The summary's "INAM" and "IART" items: the disc's CD-TEXT title and performer.
constexpr DWORD kCdBurnSummaryTitle = 'I' | 'N' << 8 | 'A' << 16 | 'M' << 24;
constexpr DWORD kCdBurnSummaryArtist = 'I' | 'A' << 8 | 'R' << 16 | 'T' << 24;

HRESULT CdBurn_LibraryDialog(HWND owner, _kvdaoxburntag* request) { return KvDAOX_Dialog(owner, request); }
KVDAODIALOGPROC g_daoDialog = CdBurn_LibraryDialog;

// Kept between burns of one program run.
struct CdBurnKept {
  tCDR_DEVICEID recorder;
  DWORD writeSpeed;
  DWORD burnMode;
  DWORD options;
};
CdBurnKept g_cdKept = {{{-1, 0, 0}, {}, {}, {}}, 65535, 0, 0};
// Empty means no image is pending. The path outlives the burn, so a later burn can find the same
// image again and TempFile_DeletePending can remove it.
WCHAR g_pendingImage[MAX_PATH];

// The engine renders the project's mix at CD format.
struct EngineDaoContext {
  PlatComPtr<IKvReadAudioStream> source;
};

// `start` and `length` come in as 100 ns times, while the render call takes a start and an end.
// The context is handed out only when both the source and the engine's buses are ready; if the
// second step fails, deleting the context also releases the source it holds.
HRESULT CdBurn_EngineOpen(tKVPROJECT* project, LONGLONG start, LONGLONG length, void** context) {
  const WAVEFORMATEX format = KvCdx_AudioFormat();
  auto* c = new (std::nothrow) EngineDaoContext{};
  if (!c) return E_OUTOFMEMORY;
  HRESULT hr =
      Project_RenderSourceCall(project, c->source.put(), -1, 0x10000003u, start, start + length, &format, 0, 0);
  if (SUCCEEDED(hr)) hr = Project_PrepareEngineBuses(project, &format, start, length, -1);
  if (FAILED(hr)) {
    delete c;
    return hr;
  }
  *context = c;
  return S_OK;
}

HRESULT CdBurn_EngineRead(void* context, LONGLONG frame, void* buffer, DWORD frames, DWORD* read) {
  auto* c = static_cast<EngineDaoContext*>(context);
  return c->source->ReadFrames(frame, buffer, frames, read);
}

void CdBurn_EngineClose(tKVPROJECT* project, void* context) {
  delete static_cast<EngineDaoContext*>(context);  // lets the source go
  Project_EngineHostCall(project, -1);
}

const tKVDAORENDER kEngineRender = {CdBurn_EngineOpen, CdBurn_EngineRead, CdBurn_EngineClose};
tKVDAORENDER g_daoRender = kEngineRender;

// Converts a 100 ns time to sample frames, rounded to the nearest: 20000000 (2 s) gives (20000000
// * 44100 + 5000000) / 10000000 = 88200. Adding the half rounds correctly for times of 0 and up
// only.
LONGLONG CdBurn_Frames(LONGLONG time) { return (time * KVCD_RATE + KVCDTIME_UNITS / 2) / KVCDTIME_UNITS; }

// The whole disc as one stream: the lead-in pause as silence, then the
// project from the first marker.
class CdDaoStream final : public PlatComObject<IKvCDDiscAudioSource> {
 public:
  CdDaoStream(tKVPROJECT* project, LONGLONG start, LONGLONG length, LONGLONG pause)
      : project_(project), start_(start), length_(length), pause_(pause), format_(KvCdx_AudioFormat()) {}
  // The burner asks nothing of the stream by interface.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  // The render must be closed before the object goes, since context_ is the one handle to it here.
  void OnLastRelease() override {
    Close();
    delete this;
  }
  // Closing first lets the stream be opened again from the top without leaking the earlier render
  // context. The frame counts are fixed here, and Read relies on them.
  HRESULT STDMETHODCALLTYPE Open() override {
    Close();
    HRESULT hr = g_daoRender.open ? g_daoRender.open(project_, start_, length_, &context_) : E_UNEXPECTED;
    // A null context is what marks the stream as closed: Read then refuses, and Close does not
    // call the render's close for an open that failed.
    if (FAILED(hr)) context_ = nullptr;
    frame_ = 0;
    pauseFrames_ = CdBurn_Frames(pause_);
    lengthFrames_ = CdBurn_Frames(length_);
    return hr;
  }
  // One call may cover the end of the pause and the start of the audio. With a pause of 88200
  // frames and 1000 frames asked at 88000, the first 200 are silence and the other 800 are read
  // from audio frame 0. Past the end of the audio the call succeeds with 0 frames read.
  HRESULT STDMETHODCALLTYPE Read(void* buffer, DWORD frames, DWORD* read) override {
    if (read) *read = 0;
    if (!context_) return E_UNEXPECTED;
    if (!buffer) return E_POINTER;
    auto* out = static_cast<BYTE*>(buffer);
    DWORD done = 0;
    if (frame_ < pauseFrames_) {
      const DWORD silent = static_cast<DWORD>(std::min<LONGLONG>(frames, pauseFrames_ - frame_));
      // A frame is 4 bytes: two channels of 16 bits.
      std::memset(out, 0, static_cast<size_t>(silent) * 4);
      done = silent;
      frame_ += silent;
    }
    // Taken after the silence has moved frame_ on, so the audio begins at 0 as soon as the pause
    // is used up. While the pause still fills the whole request this is negative or 0, but then
    // `done` equals `frames` and the render is not asked.
    const LONGLONG audioAt = frame_ - pauseFrames_;
    const LONGLONG audioLeft = lengthFrames_ - audioAt;
    if (done < frames && audioLeft > 0) {
      const DWORD want = static_cast<DWORD>(std::min<LONGLONG>(frames - done, audioLeft));
      DWORD got = 0;
      const HRESULT hr = g_daoRender.read(context_, audioAt, out + static_cast<size_t>(done) * 4, want, &got);
      if (FAILED(hr)) return hr;
      done += got;
      // Moves on by what was delivered, not by what was wanted, so after a short read the next
      // call continues at the first missing frame.
      frame_ += got;
    }
    if (read) *read = done;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    if (context_ && g_daoRender.close) g_daoRender.close(project_, context_);
    context_ = nullptr;
    return S_OK;
  }
  const WAVEFORMATEX* STDMETHODCALLTYPE GetFormat() override { return &format_; }
  // Worked out from the times rather than from the counts Open stores, so it is right before Open
  // too. Pause and audio are rounded separately, as in Open, to match what Read serves.
  LONGLONG STDMETHODCALLTYPE GetLength() override { return CdBurn_Frames(pause_) + CdBurn_Frames(length_); }
  HRESULT STDMETHODCALLTYPE GetDiscInfo(tCDSOURCENOTICE* notice) override {
    if (notice) std::memset(notice, 0, sizeof *notice);
    return S_OK;
  }

 private:
  tKVPROJECT* project_;
  LONGLONG start_, length_, pause_;
  LONGLONG frame_ = 0, pauseFrames_ = 0, lengthFrames_ = 0;
  void* context_ = nullptr;
  WAVEFORMATEX format_;
};

// A marker's position is either a time already or musical ticks, which the project's tempo map
// turns into time.
LONGLONG CdBurn_MarkerTime(tKVPROJECT* project, const _kvtarnmarker* m) {
  if (m->flags & KVMARKER_ABSOLUTETIME) return m->position;
  return TempoMapTicksToTime(Project_GetTempoMap(project), m->position);
}

}  // namespace

void CdBurn_SetDialog(KVDAODIALOGPROC dialog) { g_daoDialog = dialog ? dialog : CdBurn_LibraryDialog; }
// The table is copied, so the caller's need not outlive the call. The stream goes through
// g_daoRender at each step: a change while a stream is open would hand one render's context to
// another's functions.
void CdBurn_SetRender(const tKVDAORENDER* render) { g_daoRender = render ? *render : kEngineRender; }

LONGLONG CdTime_RoundToFrame(LONGLONG time) {
  const LONGLONG frames = (time * 75 + (time >= 0 ? KVCDTIME_UNITS / 2 : -KVCDTIME_UNITS / 2)) / KVCDTIME_UNITS;
  return frames * KVCDTIME_UNITS / 75;
}

// Each record owns its `cd` part, and the list holds just pointers, so all three levels are freed
// here, innermost first. A null list is accepted.
void CdBurn_FreeTracks(tKVLIST* tracks) {
  for (LONG i = 0; tracks && i < tracks->count; ++i) {
    tCDTRACKRECORD* r = static_cast<tCDTRACKRECORD**>(tracks->items)[i];
    if (r) delete r->cd;
    delete r;
  }
  if (tracks) KvList_Destroy(tracks);
}

// Turns markers into abutting tracks. Markers at 0 s and 10 s in a 30 s project give starts 0 and
// 10 s and lengths 10 s and 20 s; the 2 s pause then moves the starts to 20000001 and 120000001
// units, while the lengths and *totalOut stay without the pause.
HRESULT CdBurn_BuildTracks(tKVPROJECT* project, tKVLIST** tracks, LONGLONG* firstOut, LONGLONG* totalOut,
                           LONGLONG* pauseOut) {
  if (!project || !tracks) return E_INVALIDARG;
  *tracks = nullptr;
  tKVLIST* markers = Project_GetCdTrackMarkerList(project);
  // 1 is a success code to FAILED and SUCCEEDED, so callers must compare with S_OK before they use
  // the list.
  if (!markers || markers->count == 0) return 1;
  auto at = [&](LONG i) { return static_cast<const _kvtarnmarker* const*>(markers->items)[i]; };
  const LONGLONG end = CdTime_RoundToFrame(Project_GetLengthTime(project));
  // A marker past the project's end counts as at the end: no track may run
  // backwards.
  auto timeOf = [&](LONG i) { return std::min(CdBurn_MarkerTime(project, at(i)), end); };
  const LONGLONG first = CdTime_RoundToFrame(timeOf(0));
  const LONGLONG total = std::max<LONGLONG>(0, end - first);
  KV_RETURN_IF_FAILED(KvList_CreateExZ(tracks, sizeof(void*), markers->count, 8, 0, 0, 0, 0));
  for (LONG i = 0; i < markers->count; ++i) {
    auto* r = new (std::nothrow) tCDTRACKRECORD{};
    // Every marker starts a track; the project keeps no ISRC.
    if (r) r->cd = new (std::nothrow) tCDMARKERCD{KVCDMARK_TRACK, {}};
    // This record is not in the list yet and must be freed by hand; CdBurn_FreeTracks then takes
    // the ones inserted before it.
    if (!r || !r->cd || FAILED(KvList_InsertPtr(*tracks, -1, r))) {
      if (r) delete r->cd;
      delete r;
      CdBurn_FreeTracks(*tracks);
      *tracks = nullptr;
      return E_OUTOFMEMORY;
    }
    // Starts count from the first marker, because the audio stream also begins there and not at
    // the project's start.
    r->start = std::max<LONGLONG>(0, CdTime_RoundToFrame(timeOf(i) - first));
    const LONGLONG next =
        i + 1 < markers->count ? std::max<LONGLONG>(0, CdTime_RoundToFrame(timeOf(i + 1) - first)) : total;
    // A track runs to the next marker's start and the last one to the end of the range. A next
    // marker that lies earlier gives length 0 instead of a negative one.
    r->length = std::max<LONGLONG>(0, next - r->start);
    r->flags = 1;
  }
  // The lead-in pause: the first track must start 2 seconds in.
  auto* firstRecord = static_cast<tCDTRACKRECORD**>((*tracks)->items)[0];
  const LONGLONG pause = firstRecord->start < KVCD_PAUSE ? KVCD_PAUSE - firstRecord->start : 0;
  // The extra unit makes up for the fraction CdTime_RoundToFrame drops. Frame 8 is stored as
  // 1066666, and 1066666 * 75 / 10000000 truncates to 7; with 1066667 it gives 8 again.
  for (LONG i = 0; i < (*tracks)->count; ++i) static_cast<tCDTRACKRECORD**>((*tracks)->items)[i]->start += pause + 1;
  if (firstOut) *firstOut = first;
  if (totalOut) *totalOut = total;
  if (pauseOut) *pauseOut = pause;
  return S_OK;
}

// Uses the given folder only if it exists and is a directory, otherwise the folder of the running
// program. The path is only composed; no file is created here.
HRESULT CdBurn_TempImagePath(LPCWSTR tempFolder, LPWSTR out, int size) {
  if (!out || size <= 0) return E_INVALIDARG;
  WCHAR folder[MAX_PATH] = {};
  const DWORD attributes = tempFolder && tempFolder[0] ? GetFileAttributesW(tempFolder) : INVALID_FILE_ATTRIBUTES;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    lstrcpynW(folder, tempFolder, MAX_PATH - 1);
  } else {
    GetModuleFileNameW(nullptr, folder, MAX_PATH);
    // `cut` ends up just after the last separator, so cutting there removes the program's name and
    // keeps the slash. That is why the format below has to look for one.
    LPWSTR cut = folder;
    for (LPWSTR p = folder; *p; ++p)
      if (*p == u'\\' || *p == u'/') cut = p + 1;
    *cut = 0;
  }
  const int n = lstrlenW(folder);
  const bool slash = n > 0 && (folder[n - 1] == u'\\' || folder[n - 1] == u'/');
  const int written = KvPrintF(out, size, slash ? u"%sdaotemp.dat" : u"%s\\daotemp.dat", folder);
  // A count that reaches size - 1 is refused as well, so a path that may have been cut is not
  // reported as good.
  return written > 0 && written < size - 1 ? S_OK : E_INVALIDARG;
}

// The path is forgotten even when the delete fails, so the next burn composes a new one.
HRESULT TempFile_DeletePending() {
  const bool had = g_pendingImage[0] && GetFileAttributesW(g_pendingImage) != INVALID_FILE_ATTRIBUTES &&
                   DeleteFileW(g_pendingImage);
  g_pendingImage[0] = 0;
  return had ? S_OK : 1;
}

// Entry 0 is for the disc and entry i + 1 for marker i, with markers past kCdMaxTracks left out.
// Clearing the block first leaves absent texts empty, and lstrcpynW cuts long ones and still ends
// them with a null.
HRESULT CdBurn_BuildCdText(tKVPROJECT* project, tKVCDTEXT* text) {
  if (!project || !text) return E_INVALIDARG;
  std::memset(text, 0, sizeof *text);
  text->size = sizeof *text;
  const _summarylisttag* summary = Project_GetSummaryInfo(project);
  if (LPCWSTR title = KvSummary_GetItemText(summary, kCdBurnSummaryTitle))
    lstrcpynW(text->entries[0].title, title, KVCDTEXT_CHARS);
  if (LPCWSTR artist = KvSummary_GetItemText(summary, kCdBurnSummaryArtist))
    lstrcpynW(text->entries[0].performer, artist, KVCDTEXT_CHARS);
  tKVLIST* markers = Project_GetCdTrackMarkerList(project);
  const LONG count = markers ? std::min<LONG>(markers->count, static_cast<LONG>(kCdMaxTracks)) : 0;
  for (LONG i = 0; i < count; ++i) {
    const auto* m = static_cast<const _kvtarnmarker* const*>(markers->items)[i];
    lstrcpynW(text->entries[i + 1].title, m->name, KVCDTEXT_CHARS);
  }
  text->trackCount = static_cast<DWORD>(count);
  return S_OK;
}

// Builds the tracks, opens the stream over the same range and pause, and only then shows the
// dialog. The request merely points at the stream, the tracks and the CD-TEXT, so all three must
// live until the dialog returns.
HRESULT CdBurn_BurnProjectDao(HWND owner, tKVPROJECT* project, DWORD) {
  if (!project) return E_INVALIDARG;
  tKVLIST* tracks = nullptr;
  LONGLONG first = 0, total = 0, pause = 0;
  HRESULT hr = CdBurn_BuildTracks(project, &tracks, &first, &total, &pause);
  if (hr != S_OK) return hr;
  _kvdaoxburntag request{};
  // The catalog field holds 13 characters; a longer text is cut.
  lstrcpynW(request.catalog.number, Project_GetCatalogNumber(project), 14);
  request.catalog.firstTrack = 1;
  auto* cdText = new (std::nothrow) tKVCDTEXT;
  auto stream =
      PlatComPtr<CdDaoStream>::Adopt(cdText ? new (std::nothrow) CdDaoStream(project, first, total, pause) : nullptr);
  // The stream is not made when the CD-TEXT allocation failed, so this one test covers both.
  hr = stream ? CdBurn_BuildCdText(project, cdText) : E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) hr = stream->Open();
  if (SUCCEEDED(hr)) {
    // A pending image still on disk keeps its path, even if the temp folder preference has changed
    // since.
    if (!g_pendingImage[0] || GetFileAttributesW(g_pendingImage) == INVALID_FILE_ATTRIBUTES) {
      WCHAR temp[MAX_PATH] = {};
      ProjPrefs_GetString(kPrefTempFilesRoot, temp, MAX_PATH);
      CdBurn_TempImagePath(temp, g_pendingImage, MAX_PATH);
    }
    request.recorders = CdGlue_Recorders();
    request.recorder = g_cdKept.recorder;
    request.writeSpeed = g_cdKept.writeSpeed;
    request.burnMode = g_cdKept.burnMode;
    request.options = g_cdKept.options;
    request.audio = stream.get();
    request.markers = tracks;
    request.extra = cdText;
    // Markers held to the Red Book, and "Write CD Text" offered.
    request.daoFlags = KVDAOX_FLAG_VALIDATE | KVDAOX_FLAG_CDTEXT;
    request.imagePath = g_pendingImage;
    Project_BusyEnter();
    g_daoDialog(owner, &request);
    Project_BusyLeave();
    // The dialog writes its choices into the request; they are kept whatever it returned, and `hr`
    // stays the result of preparing the stream.
    g_cdKept.recorder = request.recorder;
    g_cdKept.writeSpeed = request.writeSpeed;
    g_cdKept.burnMode = request.burnMode;
    g_cdKept.options = request.options;
  }
  // Reached on failures too: each of the three releases copes with null.
  stream = nullptr;
  delete cdText;
  CdBurn_FreeTracks(tracks);
  return hr;
}

HRESULT CdBurn_BurnProject(HWND owner) { return CdBurn_BurnProjectDao(owner, Project_GetCurrent(), 0); }

HRESULT CdBurn_DiscAtOnce(HWND owner) { return CdBurn_BurnProject(owner); }
