/*
 * Saves the media behind a track, audio or MIDI, in place or as a new file, and reads changed
 * media back from disk. A save under a new name writes the file first, opens it through a media
 * map, binds the track to it and then gives up its own use of the media. An in-place save closes
 * the media around the replacement of its file and reopens it afterwards. The save entry points
 * suspend the transport for their whole run, and the project's write lock is held only around the
 * steps that open or rebind media. S_FALSE from a save means that the user declined, not that
 * something failed.
 */
#include "dialogs/trackmedia.h"

#include <string>

#include "dialogs/mediasavedlg.h"
#include "host/job.h"
#include "host/services.h"
#include "media/peakjob.h"
#include "media/proxy_media.h"
#include "midi4/midifile.h"
#include "midi4/miditrack.h"
#include "platform/files/fileattr.h"
#include "platform/files/fileinfo.h"
#include "platform/files/filemove.h"
#include "platform/com/unknown.h"
#include "platform/unicode.h"
#include "playback/playctl.h"
#include "playback/suspend.h"
#include "playback/trackgraph.h"
#include "project/mediamarkers.h"
#include "project/metasource.h"
#include "project/projcurrent.h"
#include "project/projlock.h"
#include "project/project.h"
#include "project/track_units.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/loops/loop.h"
#include "tarnk/media/meta/metafiles.h"
#include "tracks/loopinfo.h"
#include "tracks/media.h"
#include "tracks/media_open.h"
#include "tracks/track.h"

namespace {

constexpr UINT kTrackMediaAskReadOnly = 2644;
constexpr UINT kTrackMediaAskLegacyStretch = 3826;
constexpr UINT kTrackMediaMidiFilter = 2209;
constexpr DWORD kTrackMediaMidiSaveFlags = 1;  // format 1
constexpr DWORD kTrackMediaUpdateMediaChanged = 0x4000000u;
// Appended to the full target path, so the temporary copy lies in the target's folder and a plain
// rename can put it in place.
constexpr WCHAR kTrackMediaCopyAside[] = u".tarncopy";

// Suspends the transport (and cancels the reader's outstanding reads) for
// the scope when it runs; a suspended transport is always resumed.
class TransportGuard {
 public:
  // With previewOnly set, only a running preview is suspended; otherwise any busy transport is.
  explicit TransportGuard(BOOL previewOnly) {
    const BOOL running = previewOnly ? PlayCtl_IsPreviewing() : PlayCtl_IsBusy();
    if (running && SUCCEEDED(PlayCtl_Suspend())) {
      AudioReader_CancelAll();
      // Set only when this guard's own suspend succeeded, so a guard that stopped nothing resumes
      // nothing when it goes out of scope.
      suspended_ = true;
    }
  }
  ~TransportGuard() {
    if (suspended_) PlayCtl_ResumeTransport(0);
  }
  // A copy would resume the transport a second time.
  TransportGuard(const TransportGuard&) = delete;
  TransportGuard& operator=(const TransportGuard&) = delete;

 private:
  bool suspended_ = false;
};

HWND TrackMedia_Owner() { return Host_FrameWindow(); }

// The questions name the program through their "$(AppName)" token.
int TrackMedia_Ask(UINT id, UINT flags) {
  WCHAR question[1024];
  KvExpandTokens(question, 1024, App_String(id));
  return KvMessageBox(TrackMedia_Owner(), question, nullptr, flags);
}

// Keeps the trailing separator: "C:\a\b.wav" gives "C:\a\". A bare file name gives ".", the
// current directory.
std::u16string TrackMedia_FolderOf(LPCWSTR path) {
  std::u16string p(path);
  const size_t slash = p.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string(u".") : p.substr(0, slash + 1);
}

// Gives 0 for media without an audio stream, such as a MIDI file.
DWORD TrackMedia_SampleRate(tKVMEDIA* media) {
  const tKVMEDIASTREAM* s = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0);
  return s ? reinterpret_cast<const WAVEFORMATEX*>(s->format)->nSamplesPerSec : 0;
}

bool TrackMedia_StreamUsable(const tKVMEDIASTREAM* s) {
  return s && !(s->flags & (KVMEDIASTREAMF_UNAVAILABLE | KVMEDIASTREAMF_ERROR));
}

// One kind of metadata written into the closed media's file.
HRESULT TrackMedia_WriteMeta(tKVMEDIA* media, CKvMetaSource* source, DWORD kinds) {
  // Read while the media is still open, since the stream it comes from belongs to the open media.
  const DWORD rate = TrackMedia_SampleRate(media);
  KV_RETURN_IF_FAILED(Media_Close(media, FALSE));
  const HRESULT hr = KvFMMeta_UpdateMetaStream2(media->path, rate, MetaSource_Meta(source), kinds, 0);
  // The media is reopened even when the write failed, so that it does not stay closed. The write's
  // error is reported ahead of one from reopening.
  const HRESULT reopened = Media_Reopen(media);
  return FAILED(hr) ? hr : reopened;
}

// The same file, or the media's own proxy file.
bool TrackMedia_IsOwnFile(tKVMEDIA* media, LPCWSTR path) {
  // The comparison ignores case, as Windows file names do.
  if (lstrcmpiW(path, media->path) == 0) return true;
  WCHAR proxies[KVMEDIA_MAXPROXIES][260];
  const int count = Media_GetCurrentProxyPaths(media, proxies, KVMEDIA_MAXPROXIES);
  for (int i = 0; i < count; ++i)
    if (lstrcmpiW(path, proxies[i]) == 0) return true;
  return false;
}

// The track rebuilt from a media; a MIDI track also takes the media's
// events, which binding alone leaves as they were.
HRESULT TrackMedia_Rebind(tKVTRACK* track, tKVMEDIA* media) {
  KV_RETURN_IF_FAILED(Track_ReplaceMedia(track, media, TRUE));
  if (track->streamKind != KVSTREAM_MIDI || !track->midi) return S_OK;
  const HRESULT hr = MidiTrack_SetMediaData(track->midi, media);
  // S_FALSE would pass a SUCCEEDED test, so it is turned into a real error: the media did not
  // supply the events the track needs.
  return hr == S_FALSE ? KVERR_UNSUPPORTEDMEDIATYPE : hr;
}

// Save As of audio media: the copy first, then its metadata, then the switch.
HRESULT TrackMedia_SaveCopy(tKVTRACK* track, LPCWSTR path, BOOL legacy) {
  tKVMEDIA* media = track->media;
  // Copying a file onto itself (or onto its proxy) would destroy what it reads.
  if (TrackMedia_IsOwnFile(media, path)) return E_INVALIDARG;
  KV_RETURN_IF_FAILED(TrackMedia_CopyBeside(media->path, path));
  tKVPROJECT* project = track->project ? track->project : Project_GetCurrent();
  // The same map must be used for the release below. Without any project the general pool takes
  // its place.
  tKVMEDIAMAP* map = project ? Project_GetMediaMap(project) : MediaPool_Get();
  tKVMEDIA* copy = nullptr;
  HRESULT hr;
  {
    // The lock covers only the opening; the metadata writes that follow run without it.
    ProjectLock lock(project, ProjectLock::kWrite);
    hr = MediaPool_OpenMedia(map, path, &copy, 0);
  }
  if (FAILED(hr)) return hr;
  Media_SaveTrackMarkers(copy, track);
  // Only audio tracks carry stretch data here; for other kinds the result of opening stands.
  if (track->streamKind == KVSTREAM_AUDIO) hr = Media_SaveStretchInfo(copy, &track->loop, legacy);
  // The switch comes last. If the stretch data could not be saved, the track keeps its old media
  // and the new file stays on disk.
  if (SUCCEEDED(hr)) hr = TrackMedia_Rebind(track, copy);
  MediaPool_ReleaseMedia(map, copy);  // the track holds its own use
  return hr;
}

}  // namespace

LPCWSTR TrackMedia_Target(const tKVMEDIA* media) { return media ? media->path : u""; }

// Asks both the media's own writable flag and the file system. Track_SaveMidi uses only the file
// test, because it does not depend on the reader that opened the file.
BOOL TrackMedia_TargetWritable(const tKVMEDIA* media) {
  return media && media->writable && TrackMedia_FileWritable(media->path);
}

BOOL TrackMedia_FileWritable(LPCWSTR path) {
  if (!path || !path[0]) return FALSE;
  // A missing file counts as not writable, as does one marked read-only.
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY)) return FALSE;
  // Metadata is written beside the file and renamed over it.
  return Folder_IsWritable(TrackMedia_FolderOf(path).c_str());
}

// Copies to a temporary name, checks the length and then renames over the target, so a failure at
// any of these steps leaves an existing target as it was. The temporary file is deleted on
// failure.
HRESULT TrackMedia_CopyBeside(LPCWSTR source, LPCWSTR target) {
  const std::u16string aside = std::u16string(target) + kTrackMediaCopyAside;
  auto sizeOf = [](LPCWSTR path) -> LONGLONG {
    // Sharing for reading and writing lets a file be measured while another handle has it open.
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER size{};
    const BOOL ok = GetFileSizeEx(f, &size);
    CloseHandle(f);
    return ok ? size.QuadPart : -1;
  };
  HRESULT hr = CopyFileW(source, aside.c_str(), FALSE) ? S_OK : KVERR_FILEWRITE;
  // CopyFileW carries the attributes over. A read-only source would otherwise give a read-only
  // target that refuses the metadata, and the clean-up below could not delete the copy.
  if (SUCCEEDED(hr)) SetFileAttributesW(aside.c_str(), FILE_ATTRIBUTE_NORMAL);
  // A short copy (a full disk) never takes the target's place.
  if (SUCCEEDED(hr) && sizeOf(aside.c_str()) != sizeOf(source)) hr = KVERR_FILEWRITE;
  if (SUCCEEDED(hr) && !MoveFileExW(aside.c_str(), target, MOVEFILE_REPLACE_EXISTING)) hr = KVERR_FILEWRITE;
  if (FAILED(hr)) DeleteFileW(aside.c_str());
  return hr;
}

// Stores the loop info in the media, then writes a stretch record into its file. With legacy set,
// the older form of the stretch data is exported and written alongside the current one. The media
// is closed and reopened on the way, so stream pointers obtained earlier should be looked up
// again.
HRESULT Media_SaveStretchInfo(tKVMEDIA* media, const tKVLOOP* loop, BOOL legacy) {
  if (!media || !loop) return E_INVALIDARG;
  KV_RETURN_IF_FAILED(Media_SaveLoopInfo(media, &loop->info));
  tKVSTRETCHINFO older{};
  if (legacy) KV_RETURN_IF_FAILED(loop_ExportStretchInfo2(const_cast<tKVLOOP*>(loop), &older, &loop->stretch2));
  CKvMetaSource* source = nullptr;
  HRESULT hr = MetaSource_Create(&source);
  BYTE record[KVLOOPINFO_BYTES];
  LoopInfo_ToBytes(&loop->info, record);
  if (SUCCEEDED(hr)) hr = MetaSource_SetLoopInfo(source, record, legacy ? &older : nullptr, &loop->stretch2);
  if (SUCCEEDED(hr)) hr = TrackMedia_WriteMeta(media, source, KVFIO_META_STRETCHINFO2);
  MetaSource_Release(source);
  // The source was given the address of this data, so it is freed only after the write and the
  // source's release.
  if (legacy) loop_FreeStretchInfo(&older);
  return hr;
}

void Media_SaveTrackMarkers(tKVMEDIA* media, tKVTRACK* track) {
  // Media that cannot take markers is skipped silently. The function returns nothing, so callers
  // cannot tell a skip from a save.
  if (!media || !track || !track->markers || (media->flags & KVMEDIA_OFFLINE) || !media->writable) return;
  const DWORD kind = track->streamKind == KVSTREAM_MIDI ? KVMEDIASTREAM_MIDI : KVMEDIASTREAM_AUDIO;
  if (!TrackMedia_StreamUsable(Media_FindStreamN(media, kind, 0))) return;
  TransportGuard guard(TRUE);
  // Failures reach the error box there; the rest of a save goes on.
  Media_SaveMarkers(media, track->markers);
  // Offline media was turned away at the top, so the flag seen here was set during the save, and
  // reopening brings the media back.
  if (media->flags & KVMEDIA_OFFLINE) Media_Reopen(media);
}

// Opens the file through the general pool, not the project's own map, and saves nothing from the
// old media. The local use is released whether or not the track accepted the file.
HRESULT Track_ReplaceMediaWithFile(tKVTRACK* track, LPCWSTR path) {
  if (!track || !path) return E_INVALIDARG;
  tKVMEDIAMAP* pool = MediaPool_Get();
  tKVMEDIA* media = nullptr;
  KV_RETURN_IF_FAILED(MediaPool_OpenMedia(pool, path, &media, 0));
  const HRESULT hr = TrackMedia_Rebind(track, media);
  MediaPool_ReleaseMedia(pool, media);
  return hr;
}

// An in-place save of an unwritable file offers Save As instead. The legacy question comes only
// after a target is settled, so a user who backs out of the file dialog does not see it.
HRESULT Track_SaveMedia(tKVTRACK* track, BOOL saveAs) {
  if (!track || !track->media) return E_INVALIDARG;
  WCHAR path[KVFILEDLG_MAXNAMECHARS + 1] = {};
  // The track's name is the suggestion shown by the file dialog; an in-place save replaces it with
  // the media's path.
  lstrcpynW(path, Track_GetName(track), KVFILEDLG_MAXNAMECHARS + 1);
  // Declared before the dialogs, so playback stays suspended while they are open and resumes on
  // every return below.
  TransportGuard guard(FALSE);
  bool chosen = false;
  if (!saveAs) {
    if (TrackMedia_TargetWritable(track->media)) {
      lstrcpynW(path, TrackMedia_Target(track->media), KVFILEDLG_MAXNAMECHARS + 1);
      chosen = true;
    } else if (TrackMedia_Ask(kTrackMediaAskReadOnly, MB_YESNO | MB_ICONQUESTION) == IDYES) {
      saveAs = TRUE;
    } else {
      return S_FALSE;
    }
  }
  if (saveAs) chosen = MediaSaveDlg_SaveAsNewFile(track, TrackMedia_Owner(), path, nullptr, nullptr) != 0;
  if (!chosen) return S_FALSE;
  const BOOL legacy = TrackMedia_Ask(kTrackMediaAskLegacyStretch, MB_YESNO | MB_ICONQUESTION) == IDYES;
  // Choosing the media's current file in the dialog ends in E_INVALIDARG from TrackMedia_SaveCopy,
  // whereas Track_SaveMidi treats that choice as a plain save.
  if (saveAs) return TrackMedia_SaveCopy(track, path, legacy);
  Media_SaveTrackMarkers(track->media, track);
  return Media_SaveStretchInfo(track->media, &track->loop, legacy);
}

HRESULT Track_SaveMidi(HWND owner, tKVTRACK* track, BOOL saveAs) {
  if (!track || !track->media) return E_INVALIDARG;
  if (track->streamKind != KVSTREAM_MIDI) return E_UNEXPECTED;
  TransportGuard guard(FALSE);
  tKVMEDIA* media = track->media;
  WCHAR path[KVFILEDLG_MAXNAMECHARS + 1] = {};
  if (saveAs) {
    lstrcpynW(path, media->path, KVFILEDLG_MAXNAMECHARS + 1);
    if (!MediaSaveDlg_SaveAsNewFile(track, owner ? owner : TrackMedia_Owner(), path, App_String(kTrackMediaMidiFilter), nullptr))
      return S_FALSE;
    // Choosing the current file again becomes an in-place save, which writes, closes and reopens
    // the media instead of opening a second one.
    if (lstrcmpW(path, TrackMedia_Target(media)) == 0) saveAs = FALSE;
  }
  // MIDI files are written by the program's own writer, whatever the reader.
  if (!saveAs && !TrackMedia_FileWritable(TrackMedia_Target(media))) {
    if (TrackMedia_Ask(kTrackMediaAskReadOnly, MB_YESNO | MB_ICONQUESTION) != IDYES) return S_FALSE;
    if (!MediaSaveDlg_SaveAsNewFile(track, owner ? owner : TrackMedia_Owner(), path, nullptr, nullptr)) return S_FALSE;
    // The dialog was offered because the target is not writable. Only a different path makes this
    // a save to a new file.
    saveAs = lstrcmpW(path, TrackMedia_Target(media)) != 0;
  }
  auto midi = PlatComPtr<IKVMidiTrack>::Adopt(Track_GetMidiObject(track));
  if (!midi) return E_UNEXPECTED;
  if (saveAs) {
    // The file has to exist in full before the map opens it below; a failed write returns with the
    // track still bound to its old media.
    KV_RETURN_IF_FAILED(MidiTrack_SaveToFile(midi.get(), path, kTrackMediaMidiSaveFlags, -1, 0));
    tKVPROJECT* project = track->project ? track->project : Project_GetCurrent();
    tKVMEDIAMAP* map = project ? Project_GetMediaMap(project) : MediaPool_Get();
    tKVMEDIA* saved = nullptr;
    HRESULT hr;
    {
      ProjectLock lock(project, ProjectLock::kWrite);
      hr = MediaPool_OpenMedia(map, path, &saved, 0);
    }
    if (FAILED(hr)) return hr;
    // Rebinding also loads the events from the new file into the track, which replacing the media
    // alone would not do.
    hr = TrackMedia_Rebind(track, saved);
    MediaPool_ReleaseMedia(map, saved);
    return hr;
  }
  // The track's events may still be the file's own data: they are written
  // (beside the target, renamed over it) while the media is open, and the
  // media then reads the new file.
  const HRESULT hr = MidiTrack_SaveToFile(midi.get(), TrackMedia_Target(media), kTrackMediaMidiSaveFlags, -1, 0);
  if (FAILED(hr)) return hr;
  KV_RETURN_IF_FAILED(Media_Close(media, FALSE));
  return Media_Reopen(media);
}

// MIDI media is closed, reopened and rebound in one stretch under the transport guard and the
// write lock. Audio media first gets its proxy built, and is reopened only if its stream is
// usable; otherwise the track is just bound again to the media as it stands.
HRESULT Track_RefreshMedia(tKVTRACK* track) {
  if (!track || !track->media) return E_INVALIDARG;
  tKVMEDIA* media = track->media;
  tKVPROJECT* project = track->project ? track->project : Project_GetCurrent();
  HRESULT hr = S_OK;
  if (track->streamKind == KVSTREAM_MIDI) {
    TransportGuard guard(FALSE);
    ProjectLock lock(project, ProjectLock::kWrite);
    Media_Close(media, FALSE);
    hr = Media_Reopen(media);
    if (SUCCEEDED(hr)) hr = TrackMedia_Rebind(track, media);
  } else {
    Media_BuildAudioProxy(project, media, TRUE);
    tKVMEDIASTREAM* stream = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0);
    if (TrackMedia_StreamUsable(stream)) {
      // A peak builder still reading the old file finishes first.
      if (Job_IsBusy()) Job_WaitAll();
      Media_Close(media, FALSE);
      hr = Media_Reopen(media);  // a changed file gets its streams read again
      // Reopening may read the streams anew, so the pointer found before the close must not be
      // used for the peaks.
      stream = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0);
      if (SUCCEEDED(hr) && TrackMedia_StreamUsable(stream)) MediaStream_BuildPeaks(stream);
    }
    if (SUCCEEDED(hr)) hr = Track_ReplaceMedia(track, media, TRUE);
  }
  // The project is marked as changed even when the refresh failed, since the media may already
  // have been closed or reopened by then.
  if (project) Project_SetDirty(project, kTrackMediaUpdateMediaChanged);
  return hr;
}
