// Loop export: the variants of the tempo map, the files of each loop track
// and the job that renders them.
#include "media/loopexport.h"

#include <atomic>
#include <cmath>
#include <iterator>
#include <new>

#include "host/job.h"
#include "host/services.h"
#include "media/loopstream.h"
#include "platform/com/unknown.h"
#include "platform/files/fileattr.h"
#include "platform/files/filemove.h"
#include "platform/msgbox.h"
#include "project/project.h"
#include "project/render.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tarnk/media/loopchunk.h"
#include "tracks/keytext.h"
#include "tracks/loopinfo.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"

namespace {

// Frames requested per read in Loops_RenderFile. Its buffer is this many times nBlockAlign, so
// 16-bit stereo, at 4 bytes a frame, takes 65536 bytes.
constexpr DWORD kLoopExportFrames = 16384;
// Tracks a separate render muted are not exported.
constexpr DWORD kLoopExportSkippedTrack = 0x20000u;

// Null selects LoopExport_DefaultAsk. A replacement must answer with the same codes: IDCANCEL,
// IDNO, KVLOOPEXPORT_YESTOALL, or another value for a plain yes.
KVLOOPEXPORTASK g_loopExportAsk = nullptr;

constexpr UINT kLoopExportAskText = 1008;  // "%s already exists. ... replace it?"
// Yes, Yes to All, No and Cancel with No the default, in the program's own box.
constexpr UINT kLoopExportAskButtons = KVMB_YESYESALLNOCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON3;

int LoopExport_DefaultAsk(LPCWSTR path) {
  WCHAR text[2 * MAX_PATH + 128];
  KvPrintF(text, static_cast<int>(std::size(text)), Host_String(kLoopExportAskText), path);
  const tKVHOSTSERVICES& s = Host_Services();
  // Without a message box service the answer is Cancel, so an existing file is not replaced
  // unasked and the export stops.
  return s.messageBoxCheck ? s.messageBoxCheck(Host_FrameWindow(), text, kLoopExportAskButtons, nullptr, nullptr)
                           : IDCANCEL;
}

// The key's name for file names: the key text the tempo and key bars show.
std::u16string LoopExport_KeyName(DWORD key) {
  WCHAR text[16];
  KeyToText(text, 16, key);
  return text;
}

std::u16string LoopExport_BpmText(DWORD tempo) {
  // The tempo is in microseconds per quarter note, and the rate is rounded to thousandths as an
  // integer. 700000 gives 85714 and so "85.714 BPM"; a tempo of 0 gives "0.000 BPM" without
  // dividing by it.
  const LONGLONG thousandths = tempo ? std::llround(60000000.0 / tempo * 1000.0) : 0;
  std::string digits = std::to_string(thousandths / 1000) + ".";
  // Adding 1000 and dropping the first digit keeps the leading zeros: a remainder of 50 becomes
  // "1050" and then "050".
  const std::string fraction = std::to_string(1000 + thousandths % 1000).substr(1);
  digits += fraction + " BPM";
  return std::u16string(digits.begin(), digits.end());
}

// Only the letters A to Z are folded, so paths that differ in the case of other letters count as
// different.
bool LoopExport_SamePath(LPCWSTR a, LPCWSTR b) {
  for (;; ++a, ++b) {
    WCHAR x = *a, y = *b;
    if (x >= u'A' && x <= u'Z') x = static_cast<WCHAR>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<WCHAR>(y + 32);
    if (x != y) return false;
    if (!x) return true;
  }
}

constexpr UINT kLoopExportJobText = 1851;  // "Saving %s"

struct tKVLOOPEXPORTJOB {
  // This has to stay the first member, because LoopExport_Job casts the tKVJOB pointer straight to
  // the whole structure.
  tKVJOB job;
  std::vector<tKVLOOPEXPORTENTRY>* list;
  IKvRenderFileClass* renderer;
  WAVEFORMATEX format;
  // The file being written, read by the GUI thread for the job's text; the
  // list does not change while the job runs.
  const tKVLOOPEXPORTFILE* current;
};

tKVLOOPEXPORTJOB* LoopExport_Job(tKVJOB* job) { return reinterpret_cast<tKVLOOPEXPORTJOB*>(job); }

int LoopExport_JobText(tKVJOB* job, LPWSTR buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  // The pointer is loaded once into a local, as the worker may move to another file meanwhile.
  // Null, outside the rendering, gives an empty name.
  const tKVLOOPEXPORTFILE* file = std::atomic_ref(LoopExport_Job(job)->current).load();
  const LPCWSTR name = file ? KvGetFileNamePtrW(file->path.c_str()) : u"";
  const int n = KvPrintF(buffer, capacity, Host_String(job->stringId), name);
  return n < 0 ? 0 : n;
}

}  // namespace

// The job calls this with `end` zero to render and with `end` set to clean up. The cleanup pass
// owns the list and the renderer reference, so the rendering pass can return early at any point
// without releasing them.
HRESULT Loops_ExportJob(tKVJOB* job, int end) {
  tKVLOOPEXPORTJOB* j = LoopExport_Job(job);
  if (end) {
    // `current` points into the list, so it is cleared before the list is deleted.
    std::atomic_ref(j->current).store(nullptr);
    delete j->list;
    j->list = nullptr;
    PlatComClear(j->renderer);
    return (job->flags & KVJOB_CANCELLED) ? KVERR_CANCELLED : job->result;
  }
  size_t total = 0, done = 0;
  for (const auto& e : *j->list) total += e.files.size();
  for (const auto& e : *j->list)
    for (const auto& f : e.files) {
      std::atomic_ref(j->current).store(&f);
      // The first failure ends the whole job. Files finished earlier stay on disk; the one that
      // failed is deleted by Loops_RenderFile.
      KV_RETURN_IF_FAILED(Loops_RenderFile(job, e.track, f, j->renderer, &j->format));
      if (job->flags & KVJOB_CANCELLED) return KVERR_CANCELLED;
      ++done;
      // Progress moves by whole files: with three of them it shows 33, 66 and 100.
      Job_SetProgress(job, total ? static_cast<LONG>(done * 100 / total) : 100);
    }
  return S_OK;
}

void Loops_SetOverwriteQuestion(KVLOOPEXPORTASK ask) { g_loopExportAsk = ask; }

void Loops_CollectVariants(tKVPROJECT* project, std::vector<tKVLOOPEXPORTVARIANT>* out, BOOL withKey) {
  out->clear();
  const KvTarn_TempoMap* map = &project->tempoMap;
  DWORD tempo = TempoMapGetTempoAt(map, 0);
  DWORD key = TempoMapGetKeyAt(map, 0);
  // Adds the current tempo and key unless the pair is already listed. Without keys they all become
  // KVLOOPSTREAM_NOKEY, so events that change only the key add nothing. Tempos 500000, 400000 and
  // 500000 again give two variants, " 120.000 BPM" and " 150.000 BPM".
  auto add = [&] {
    const DWORD k = withKey ? key : KVLOOPSTREAM_NOKEY;
    for (const auto& v : *out)
      if (v.tempo == tempo && v.key == k) return;
    std::u16string text = u" " + LoopExport_BpmText(tempo);
    if (withKey && k != KVLOOPSTREAM_NOKEY) text += u" " + LoopExport_KeyName(k);
    out->push_back({tempo, k, text});
  };
  // The state at position 0 is added before the events, so even a map with no events yields one
  // variant.
  add();
  const tKVLIST* events = map->events;
  for (LONG i = 0; events && i < events->count; ++i) {
    const KvTarn_TempoEvent& e = static_cast<const KvTarn_TempoEvent*>(events->items)[i];
    // A zero field means the event leaves that value alone, so the previous one carries over into
    // the new pair.
    if (e.tempo) tempo = e.tempo;
    if (e.key) key = e.key;
    add();
  }
}

HRESULT Loops_BuildFileList(const std::vector<tKVLOOPEXPORTVARIANT>& variants, const std::u16string& basePath,
                            const std::u16string& extension, tKVLOOPEXPORTENTRY* entry, BOOL* overwriteAll) {
  entry->files.clear();
  for (const auto& v : variants) {
    WCHAR path[MAX_PATH];
    std::u16string full = basePath + v.text;
    // The 1 is for the terminating null. This check is what keeps the copy below inside `path`, so
    // it must come before it.
    if (full.size() + extension.size() + 1 > MAX_PATH) return KVERR_BADFILENAME;
    full += extension;
    for (size_t i = 0; i <= full.size(); ++i) path[i] = i < full.size() ? full[i] : 0;
    // Characters a file name cannot hold become valid ones; the folder stays.
    KvValidateFileName(KvGetFileNamePtrW(path), TRUE);
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES && !*overwriteAll) {
      const int answer = (g_loopExportAsk ? g_loopExportAsk : LoopExport_DefaultAsk)(path);
      if (answer == IDCANCEL) {
        entry->files.clear();
        return KVERR_CANCELLED;
      }
      // A refused file is just left out, so an entry can end up with an empty list and still
      // succeed.
      if (answer == IDNO) continue;
      // The flag belongs to the caller and is shared by all tracks, so one such answer silences
      // the question for the rest of the export.
      if (answer == KVLOOPEXPORT_YESTOALL) *overwriteAll = TRUE;
    }
    entry->files.push_back({v.tempo, v.key, path});
  }
  return S_OK;
}

HRESULT Loops_BuildExportList(tKVPROJECT* project, std::vector<tKVLOOPEXPORTENTRY>* list, LPCWSTR targetPath) {
  list->clear();
  if (!project->tracks || !project->tracks->count) return S_OK;
  std::vector<tKVLOOPEXPORTVARIANT> withKey, withoutKey;
  Loops_CollectVariants(project, &withKey, TRUE);
  Loops_CollectVariants(project, &withoutKey, FALSE);
  const std::u16string target(targetPath);
  // Only the folder and the extension of the target are used; the exported files are named after
  // each track's media.
  const size_t nameAt = static_cast<size_t>(KvGetFileNamePtrW(targetPath) - targetPath);
  const std::u16string folder = target.substr(0, nameAt);
  const size_t dot = target.rfind(u'.');
  // A dot before the file name belongs to a folder: in "C:\My.Songs\out" the dot is at 5 and the
  // name starts at 12, so there is no extension.
  const std::u16string extension = dot != std::u16string::npos && dot >= nameAt ? target.substr(dot) : u"";
  BOOL overwriteAll = FALSE;
  for (LONG i = 0; i < project->tracks->count; ++i) {
    tKVTRACK* t = static_cast<tKVTRACK**>(project->tracks->items)[i];
    if (t->type != KVTRACKTYPE_LOOP || !t->media || (t->media->flags & KVMEDIA_OFFLINE) ||
        (t->flags & kLoopExportSkippedTrack))
      continue;
    bool seen = false;
    // Tracks that share a media file would produce the same names, so only the first is exported,
    // and its root flag decides the variants. An entry whose files were all refused still counts,
    // which avoids asking again.
    for (const auto& e : *list) seen = seen || LoopExport_SamePath(e.track->media->path, t->media->path);
    if (seen) continue;
    std::u16string name(KvGetFileNamePtrW(t->media->path));
    const size_t mediaDot = name.rfind(u'.');
    if (mediaDot != std::u16string::npos) name.resize(mediaDot);
    std::u16string base = folder;
    if (!base.empty() && base.back() != u'\\') base += u'\\';
    base += name;
    tKVLOOPEXPORTENTRY entry{t, {}};
    // Only loops with a root note follow the key, so the others get one file per tempo.
    const bool rooted = (t->loop.info.flags & KVLOOPINFO_ROOTSET) != 0;
    const HRESULT hr = Loops_BuildFileList(rooted ? withKey : withoutKey, base, extension, &entry, &overwriteAll);
    if (FAILED(hr)) {
      list->clear();
      return hr;
    }
    list->push_back(std::move(entry));
  }
  return S_OK;
}

HRESULT Loops_RenderFile(tKVJOB* job, tKVTRACK* track, const tKVLOOPEXPORTFILE& file, IKvRenderFileClass* renderer,
                         const WAVEFORMATEX* format) {
  // Failures in these first steps return before the target is touched, so a file already there
  // survives. From the creation of the writer on, a failure deletes it.
  PlatComPtr<IKvReadAudioStream> stream;
  KV_RETURN_IF_FAILED(LoopStream_Create(stream.put()));
  KV_RETURN_IF_FAILED(LoopStream_Init(stream.get(), track, tKVLOOPVARIANT{file.tempo, file.key}));
  KV_RETURN_IF_FAILED(LoopStream_SetOutputFormat(stream.get(), format));
  PlatComPtr<IKvWriteFile> writer;
  HRESULT hr = Render_CreateWriter(renderer, file.path.c_str(), format, writer.put());
  if (SUCCEEDED(hr)) {
    std::vector<BYTE> block(static_cast<size_t>(kLoopExportFrames) * format->nBlockAlign);
    for (LONGLONG at = 0; SUCCEEDED(hr);) {
      if (job && (job->flags & KVJOB_CANCELLED)) {
        hr = KVERR_CANCELLED;
        break;
      }
      DWORD got = 0;
      if (stream->ReadFrames(at, block.data(), kLoopExportFrames, &got) != S_OK || !got) break;
      hr = writer->WriteFrames(block.data(), got);
      at += got;
    }
    // The writer is finished after an error or a cancel too, but the earlier result takes
    // precedence over that of Finish.
    const HRESULT finished = writer->Finish();
    // The writer is let go before the loop chunk is written to the same path or the file is
    // deleted.
    writer = nullptr;
    if (SUCCEEDED(hr)) hr = finished;
  }
  if (SUCCEEDED(hr)) {
    tKVLOOPINFO info = track->loop.info;
    // The audio was rendered in the variant's key, so the copied loop info gets that key as its
    // root. Only the low byte changes: 0x123C with key 0x41 becomes 0x1241. The track's own info
    // is not altered.
    if (file.key != KVLOOPSTREAM_NOKEY && (info.flags & KVLOOPINFO_ROOTSET))
      info.rootNote = (info.rootNote & ~0xFFu) | (file.key & 0xFFu);
    BYTE record[KVLOOPINFO_BYTES];
    LoopInfo_ToBytes(&info, record);
    hr = KvLoopChunk_Write(file.path.c_str(), record);
    if (hr == KVERR_FILEOPEN) hr = S_OK;  // formats without a loop chunk carry none
  }
  if (FAILED(hr)) DeleteFileW(file.path.c_str());
  return hr;
}

HRESULT Loops_QueueExportJob(tKVPROJECT* project, IKvRenderFileClass* renderer, const WAVEFORMATEX* format,
                             LPCWSTR targetPath) {
  if (!project || !renderer || !format || !targetPath) return E_INVALIDARG;
  auto* list = new (std::nothrow) std::vector<tKVLOOPEXPORTENTRY>;
  if (!list) return E_OUTOFMEMORY;
  HRESULT hr = Loops_BuildExportList(project, list, targetPath);
  if (FAILED(hr)) {
    delete list;
    return hr;
  }
  auto* j = reinterpret_cast<tKVLOOPEXPORTJOB*>(Job_Alloc(sizeof(tKVLOOPEXPORTJOB)));
  if (!j) {
    delete list;
    return E_OUTOFMEMORY;
  }
  j->job.run = Loops_ExportJob;
  j->job.text = LoopExport_JobText;
  j->job.stringId = kLoopExportJobText;
  j->list = list;
  j->renderer = renderer;
  PlatComPtr<IKvRenderFileClass> held(renderer);  // the job's reference
  j->format = *format;
  hr = Job_Submit(&j->job);
  if (FAILED(hr)) {
    // The job was not accepted, so its end pass cannot be counted on, and the list, the renderer
    // reference and the job are released here.
    delete list;
    held = nullptr;
    Job_Free(&j->job);
    return hr;
  }
  // The reference now belongs to the job, whose end pass releases it. The job may already be
  // running, so neither `j` nor `list` is used after the submit succeeds.
  held.Detach();
  return hr;
}
