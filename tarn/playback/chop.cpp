// The chop command: the new file's name and loop information, and writing
// the selection as audio or as a Standard MIDI File.
#include "playback/chop.h"

#include <vector>

#include "midi4/midifile.h"
#include "platform/files/file.h"
#include "platform/files/filemove.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/render.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/text/timetext.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tarnk/media/loopchunk.h"
#include "tracks/loopinfo.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"
#include "tracks/track_time.h"

namespace {

// Turns a track selection into a new file. Chop_SelectionToFile has a free name claimed on disk as
// an empty file, lets the installed dialogs change the path, and then writes: MIDI through the
// MIDI track's own save, audio by way of Chop_MakeLoopInfo and Chop_WriteFile, which copies blocks
// from a converting read stream to a renderer's writer. Because the claim leaves a real file
// behind, a chop that is cancelled, fails or goes to another path has to delete it again. The
// dialog table is the only state kept between calls.
constexpr DWORD kChopWriteFrames = 16384;
constexpr LONGLONG kChopQuarter = KVTEMPO_TICKSPERQUARTER;
constexpr int kChopMeasureChars = 32;
// Exclusive bound: the numbers tried are 1 to 9999.
constexpr int kChopMaxNumber = 10000;

tKVCHOPDIALOGS g_chopDialogs{};

// Returns the new length, or -1 when the text does not fit. A negative `at` is handed straight
// back, so a chain of appends can be checked once at its end. `capacity` includes the terminator:
// 4 leaves room for 3 characters.
int Chop_Append(LPWSTR out, int at, int capacity, LPCWSTR text) {
  if (at < 0) return -1;
  for (; *text; ++text) {
    if (at + 1 >= capacity) return -1;
    out[at++] = *text;
  }
  out[at] = 0;
  return at;
}

// The measure text of a position; characters a file name cannot hold
// (':' between measure and beat among them) are replaced.
void Chop_MeasureText(tKVTRACK* track, LONGLONG ticks, LPWSTR out) {
  _kvposfmt fmt{};
  fmt.ticksPerQuarter = static_cast<LONG>(kChopQuarter);
  fmt.beatUnit = 4;
  fmt.beatsPerMeasure = 4;
  if (const KvTarn_TempoMap* map = Track_TempoMap(track)) {
    // The low word holds the beats per measure and the high word the beat unit; 0x00080006 gives 6
    // and 8. A half that is zero leaves the default of 4.
    const DWORD sig = TempoMapGetTimeSigAt(map, ticks, nullptr);
    if (sig & 0xFFFF) fmt.beatsPerMeasure = static_cast<WORD>(sig & 0xFFFF);
    if (sig >> 16) fmt.beatUnit = static_cast<WORD>(sig >> 16);
  }
  KvTicksToText(out, kChopMeasureChars, &fmt, ticks, TRUE, ticks % kChopQuarter == 0, 1);
  for (LPWSTR p = out; *p; ++p)
    if (*p == u':' || *p == u'/' || *p == u'\\') *p = u'.';
}

}  // namespace

HRESULT Chop_MakeFileName(tKVTRACK* track, LONGLONG startTicks, LONGLONG endTicks, LPWSTR out, int capacity) {
  if (!track || !track->media || !out || capacity <= 0) return E_INVALIDARG;
  out[0] = 0;
  WCHAR name[KVCHOP_PATHCHARS];
  int n = Chop_Append(name, 0, KVCHOP_PATHCHARS, KvGetFileNamePtrW(track->media->path));
  WCHAR extension[KVCHOP_PATHCHARS] = {};
  // Searches from the end, so only the last dot splits: "a.b.wav" becomes "a.b" and ".wav". Index
  // 0 is left out, so a name that merely begins with a dot stays whole. Without a dot the
  // extension stays empty.
  for (int i = n - 1; i > 0; --i)
    if (name[i] == u'.') {
      Chop_Append(extension, 0, KVCHOP_PATHCHARS, name + i);
      name[i] = 0;
      break;
    }
  WCHAR base[KVCHOP_PATHCHARS];
  n = Chop_Append(base, 0, KVCHOP_PATHCHARS, name);
  n = Chop_Append(base, n, KVCHOP_PATHCHARS, u" - Chopped");
  if (track->type != KVTRACKTYPE_ONESHOT) {
    WCHAR from[kChopMeasureChars], to[kChopMeasureChars];
    Chop_MeasureText(track, startTicks, from);
    Chop_MeasureText(track, endTicks, to);
    n = Chop_Append(base, n, KVCHOP_PATHCHARS, u" (");
    n = Chop_Append(base, n, KVCHOP_PATHCHARS, from);
    n = Chop_Append(base, n, KVCHOP_PATHCHARS, u" - ");
    n = Chop_Append(base, n, KVCHOP_PATHCHARS, to);
    n = Chop_Append(base, n, KVCHOP_PATHCHARS, u")");
  }
  // One check covers the appends to `base`, since a -1 passes through the later ones.
  if (n < 0) return KVERR_BADFILENAME;
  KvValidateFileName(base, TRUE);

  WCHAR folder[KVCHOP_PATHCHARS];
  Project_GetChopFolder(track->project, folder, KVCHOP_PATHCHARS);
  // Creating the name exclusively claims it: no test-then-create gap in
  // which another chop (or program) takes the same name.
  for (int number = 1; number < kChopMaxNumber; ++number) {
    WCHAR digits[12];
    int d = 0;
    // Digits come out lowest first and are reversed below: 120 is collected as 0, 2, 1.
    for (int v = number; v; v /= 10) digits[d++] = static_cast<WCHAR>(u'0' + v % 10);
    WCHAR numberText[12];
    for (int i = 0; i < d; ++i) numberText[i] = digits[d - 1 - i];
    numberText[d] = 0;
    int k = Chop_Append(out, 0, capacity, folder);
    // The test for `k > 0` guards the look at the last character when the folder is empty or did
    // not fit.
    if (k > 0 && out[k - 1] != u'\\') k = Chop_Append(out, k, capacity, u"\\");
    k = Chop_Append(out, k, capacity, base);
    k = Chop_Append(out, k, capacity, u" ");
    k = Chop_Append(out, k, capacity, numberText);
    k = Chop_Append(out, k, capacity, extension);
    if (k < 0) {
      out[0] = 0;
      return KVERR_BADFILENAME;
    }
    HANDLE h = CreateFileW(out, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return S_OK;
    }
    // Only a name already taken moves on to the next number. Other errors, such as a missing
    // folder, would repeat for each number, so they end the search at once.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
      out[0] = 0;
      return KVERR_FILEOPEN;
    }
  }
  out[0] = 0;
  return KVERR_BADFILENAME;
}

// Starts from a copy of the track's own loop information and takes the first case that fits, so
// the order of the tests matters: too short, whole beats, one-shot source, then tempo-mapped.
void Chop_MakeLoopInfo(tKVTRACK* track, LONGLONG lengthTime, LONGLONG lengthTicks, tKVLOOPINFO* out) {
  *out = track->loop.info;
  // 10000 units of 100 ns make a millisecond, the unit both limits are compared in.
  const LONGLONG ms = lengthTime / 10000;
  const LONGLONG oneShotLimit = ProjPrefs_GetDword(kPrefOneShotLengthLimit);
  const LONGLONG loopLimit = ProjPrefs_GetDword(kPrefLoopLengthLimit);
  auto oneShot = [&] {
    out->flags |= KVLOOP_ONESHOT;
    out->flags &= ~(KVLOOPINFO_STRETCH | KVLOOPINFO_DISKBASED | KVLOOPINFO_BEATSASSTORED);
  };
  if (lengthTicks < kChopQuarter || ms < oneShotLimit) {
    oneShot();
    return;
  }
  // A selection of exactly 8 quarters below the loop limit becomes a loop of 8 beats; one tick
  // more falls through to the cases below.
  if (lengthTicks % kChopQuarter == 0 && ms < loopLimit) {
    out->beats = static_cast<DWORD>(lengthTicks / kChopQuarter);
    out->flags &= ~(KVLOOP_ONESHOT | KVLOOPINFO_STRETCH | KVLOOPINFO_DISKBASED | KVLOOPINFO_BEATSASSTORED);
    return;
  }
  if (track->type == KVTRACKTYPE_ONESHOT && ms < loopLimit) {
    Project_InitDefaultMusicInfo(out);
    const double seconds = lengthTime / 1e7;
    // Estimates the beats by doubling until the tempo reaches at least 75. For 8 seconds and a
    // meter of 4: 4 beats give 30, 8 give 60 and 16 give 120, so 16 is kept.
    DWORD beats = out->meterNumerator ? out->meterNumerator : 4;
    while (seconds > 0 && beats * 60.0 / seconds < 75) beats *= 2;
    out->beats = beats;
    return;
  }
  const double tempo = Track_GetNativeTempo(track);
  // Four beats in 100 ns units: 4 * 60 * 10,000,000 / tempo, rounded. At 120 that is 20,000,000,
  // or 2 seconds; a shorter selection becomes a one-shot.
  const LONGLONG measure = tempo > 0 ? static_cast<LONGLONG>(2.4e9 / tempo + 0.5) : 0;
  // Without a tempo of its own (a loop of no beats) nothing can be tempo-mapped.
  if (tempo <= 0 || lengthTime < measure) {
    oneShot();
    return;
  }
  out->tempo = static_cast<float>(tempo);
  out->flags |= KVLOOPINFO_STRETCH | KVLOOPINFO_DISKBASED | KVLOOPINFO_BEATSASSTORED;
  out->flags &= ~KVLOOP_ONESHOT;
  out->beats = 0;
}

HRESULT Chop_WriteFile(tKVTRACK* track, LONGLONG sourceStart, LONGLONG length, IKvRenderFileClass* renderer,
                       const WAVEFORMATEX* format, const tKVLOOPINFO* loopInfo, LPCWSTR path) {
  if (!renderer || !format || !path) return E_POINTER;
  PlatComPtr<IKvReadAudioStream> stream;
  // A stream that cannot be created ends the call before anything is written to `path`.
  KV_RETURN_IF_FAILED(ChopStream_Create(track, sourceStart, length, format, stream.put()));
  PlatComPtr<IKvWriteFile> writer;
  HRESULT hr = Render_CreateWriter(renderer, path, format, writer.put());
  if (SUCCEEDED(hr)) {
    std::vector<BYTE> block(static_cast<size_t>(kChopWriteFrames) * format->nBlockAlign);
    // Runs until a read gives no frames or something fails. The position advances by the frames
    // actually read, so a short block leaves no gap.
    for (LONGLONG at = 0; SUCCEEDED(hr);) {
      DWORD got = 0;
      const HRESULT read = stream->ReadFrames(at, block.data(), kChopWriteFrames, &got);
      if (FAILED(read)) hr = read;
      if (FAILED(hr) || !got) break;
      hr = writer->WriteFrames(block.data(), got);
      at += got;
    }
    // Finish runs even after a failed copy, but its result counts only when the copy succeeded, so
    // the first error is the one returned.
    const HRESULT finished = writer->Finish();
    // The writer is released before the loop chunk is written to the same path or the file is
    // deleted.
    writer = nullptr;
    if (SUCCEEDED(hr)) hr = finished;
  }
  if (SUCCEEDED(hr) && loopInfo) {
    BYTE record[KVLOOPINFO_BYTES];
    LoopInfo_ToBytes(loopInfo, record);
    hr = KvLoopChunk_Write(path, record);
    if (hr == KVERR_FILEOPEN) hr = S_OK;  // formats without a loop chunk carry none
  }
  if (FAILED(hr)) DeleteFileW(path);
  return hr;
}

// The table is copied, so the caller's need not outlive the call; null removes both dialogs.
void Chop_SetDialogs(const tKVCHOPDIALOGS* dialogs) { g_chopDialogs = dialogs ? *dialogs : tKVCHOPDIALOGS{}; }

HRESULT Chop_SelectionToFile(HWND owner, tKVTRACK* track, LONGLONG start, LONGLONG lengthTime, LONGLONG lengthTicks,
                             LPWSTR outPath, int capacity) {
  if (!track || !outPath || capacity <= 0) return E_INVALIDARG;
  const bool midi = track->streamKind == KVSTREAM_MIDI;
  // For MIDI `start` is already in ticks; for audio it is media time and is converted for the
  // name.
  const LONGLONG startTicks = midi ? start : Track_MediaTimeToTicks(track, start);
  WCHAR path[KVCHOP_PATHCHARS];
  KV_RETURN_IF_FAILED(Chop_MakeFileName(track, startTicks, startTicks + lengthTicks, path, KVCHOP_PATHCHARS));
  // The dialog may overwrite `path`, so the claimed name is kept apart for the cleanup below.
  WCHAR claimed[KVCHOP_PATHCHARS];
  for (int i = 0; i < KVCHOP_PATHCHARS; ++i)
    if (!(claimed[i] = path[i])) break;
  HRESULT hr = S_OK;
  if (midi) {
    // Without a dialog the MIDI file goes to the claimed name. Audio has no such fallback, because
    // the renderer and format come from its dialog.
    hr = g_chopDialogs.askMidiPath ? g_chopDialogs.askMidiPath(owner, path, KVCHOP_PATHCHARS) : S_OK;
    if (hr == S_OK) hr = MidiTrack_SaveToFile(track->midi, path, 0, start, lengthTicks);
  } else {
    PlatComPtr<IKvRenderFileClass> renderer;
    WAVEFORMATEX format{};
    hr = g_chopDialogs.askRender ? g_chopDialogs.askRender(owner, path, KVCHOP_PATHCHARS, renderer.put(), &format)
                                 : E_NOTIMPL;
    if (hr == S_OK) {
      tKVLOOPINFO info{};
      Chop_MakeLoopInfo(track, lengthTime, lengthTicks, &info);
      hr = Chop_WriteFile(track, start + Track_GetLoopLength100ns(track), lengthTime, renderer.get(), &format, &info,
                          path);
    }
  }
  // The name was claimed by an empty file: it goes unless the chop wrote it.
  bool same = true;
  for (int i = 0; same && (claimed[i] || path[i]); ++i) same = claimed[i] == path[i];
  // Tests for S_OK rather than for failure, so a cancelled dialog's S_FALSE removes the empty file
  // as well.
  if (hr != S_OK || !same) DeleteFileW(claimed);
  if (hr != S_OK) return hr;
  int i = 0;
  for (; path[i] && i + 1 < capacity; ++i) outPath[i] = path[i];
  outPath[i] = 0;
  return S_OK;
}
