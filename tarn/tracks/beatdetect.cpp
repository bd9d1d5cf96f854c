// The onset scanner and the detect job.
#include "tracks/beatdetect.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "host/job.h"
#include "platform/com/unknown.h"
#include "project/projsave.h"
#include "tarnk/dsp/filters/shelf.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/media.h"

namespace {

// Source bytes read per refill; 16-bit stereo at 4 bytes a frame gives 6144 frames.
constexpr DWORD kBeatCacheSourceBytes = 24576;
constexpr double kBeatFullScale = 2147483648.0;
constexpr LONG kBeatRisePercent = 120;
constexpr LONG kBeatJumpFactor = 1000;
constexpr WORD kBeatFloatTag = 3;

// Held for a whole scan: the sample cache below is the process's one.
std::mutex g_beatScanLock;

// Holds one run of frames starting at first. It does not record which source they came from, so it
// must be emptied before another source is scanned. The initial -1 and 0 make the first lookup
// miss.
struct BeatCache {
  std::vector<float> samples;  // interleaved floats of the cached frames
  LONG first = -1;
  LONG count = 0;
};
BeatCache g_beatCache;

// One channel's state, carried from window to window: the filter history y1 and y2, the previous
// window's level and peak, and the last onset.
struct tKVBEATSCAN {
  LONG prevLevel, level;
  LONG reference, lastOnset;
  int channel;
  LONG windowStart, windowLength, end, lookAhead;
  LONG floor, onsets;
  LONG peak, prevPeak;
  double y1, y2, c1, c2, gain;
};

// Reads single samples through the shared cache, so g_beatScanLock must be held. The first read
// error sticks in error; later refills are skipped and uncached frames read as 0.
class BeatSampler {
 public:
  explicit BeatSampler(tKVMETERCTX* c) : c_(c) {}
  HRESULT error = S_OK;
  // The sample of a channel times 2^31, held at full scale.
  LONG At(LONG frame, int channel) {
    // A miss loads a block starting at the wanted frame, so forward reads refill once a block,
    // while a step back before first refills too.
    if (frame < g_beatCache.first || frame >= g_beatCache.first + g_beatCache.count) Fill(frame);
    // Still missing after a refill means end of stream or a failed read, both taken as silence.
    if (frame < g_beatCache.first || frame >= g_beatCache.first + g_beatCache.count) return 0;
    const double v = g_beatCache.samples[static_cast<size_t>(frame - g_beatCache.first) * c_->format.nChannels +
                                         static_cast<size_t>(channel)] *
                     kBeatFullScale;
    // Clamped before the cast, since 1.0 scales to 2147483648, one more than a LONG holds.
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return static_cast<LONG>(-2147483647 - 1);
    return static_cast<LONG>(v);
  }

 private:
  void Fill(LONG frame) {
    const WAVEFORMATEX& f = c_->format;
    const DWORD frames = f.nBlockAlign ? kBeatCacheSourceBytes / f.nBlockAlign : 0;
    g_beatCache.first = frame;
    // Emptied first, so a failure below leaves no stale frames behind.
    g_beatCache.count = 0;
    if (!frames || FAILED(error)) return;
    std::vector<BYTE> raw(static_cast<size_t>(frames) * f.nBlockAlign);
    DWORD got = 0;
    const HRESULT hr = c_->read->ReadFrames(frame, raw.data(), frames, &got);
    // End of stream is not an error; the frames that did arrive are kept.
    if (FAILED(hr) && hr != KVERR_ENDOFSTREAM) {
      error = hr;
      return;
    }
    WAVEFORMATEX floats{};
    floats.wFormatTag = kBeatFloatTag;
    floats.nChannels = f.nChannels;
    floats.nSamplesPerSec = f.nSamplesPerSec;
    floats.wBitsPerSample = 32;
    floats.nBlockAlign = static_cast<WORD>(4 * f.nChannels);
    floats.nAvgBytesPerSec = floats.nBlockAlign * f.nSamplesPerSec;
    g_beatCache.samples.assign(static_cast<size_t>(got) * f.nChannels, 0.0f);
    if (got) KvAudio_Copy(&floats, g_beatCache.samples.data(), &f, raw.data(), static_cast<LONG>(got), 1.0f);
    g_beatCache.count = static_cast<LONG>(got);
  }
  tKVMETERCTX* c_;
};

LONG BeatLevel(double v) {
  const double a = std::fabs(v);
  return a >= 2147483647.0 ? 2147483647 : static_cast<LONG>(a);
}

// One window after `position`: the raw peak, the filtered signal's second
// difference and its largest magnitude. Answers the position after it.
LONG BeatDetect_Window(BeatSampler& s, LONG position, tKVBEATSCAN* sc) {
  sc->windowStart = position;
  sc->peak = 0;
  sc->level = 0;
  LONG p = position;
  // The position advances before each read, so a window covers position + 1 up to position +
  // windowLength, and windows join without overlap.
  for (LONG i = 0; i < sc->windowLength && p < sc->end; ++i) {
    ++p;
    const LONG x = s.At(p, sc->channel);
    // The most negative LONG has no positive counterpart, so it is mapped to the maximum.
    const LONG ax = x == static_cast<LONG>(-2147483647 - 1) ? 2147483647 : std::labs(x);
    if (ax > sc->peak) sc->peak = ax;
    // Two-pole recursion on the last two outputs. Each sample must pass through once and in order,
    // or the history no longer matches the signal.
    double y = x * sc->gain + sc->c1 * sc->y1 - sc->c2 * sc->y2;
    // Cuts off the decaying tail so that silence settles at exact zero.
    if (std::fabs(y) < 1e-8) y = 0;
    // The second difference ignores steady slopes and reacts to bends: outputs 100, 200, 300 give
    // 0, while 0, 0, 100 gives 100.
    const double d = y + sc->y2 - 2 * sc->y1;
    sc->y2 = sc->y1;
    sc->y1 = y;
    const LONG level = BeatLevel(d);
    if (level > sc->level) sc->level = level;
  }
  return p;
}

// Largest magnitude from the window's start through the look-ahead span, so an attack still rising
// when its window ends is judged by its later peak.
LONG BeatDetect_PeakAhead(BeatSampler& s, const tKVBEATSCAN* sc) {
  LONG peak = sc->peak;
  for (LONG p = sc->windowStart; p < sc->windowStart + sc->lookAhead && p < sc->end; ++p) {
    const LONG ax = BeatLevel(static_cast<double>(s.At(p, sc->channel)));
    if (ax > peak) peak = ax;
  }
  return peak;
}

// Judges the window just measured against the one before it, adds a beat if it qualifies, then
// makes this window the previous one. It rereads samples from windowStart, so it must follow
// BeatDetect_Window for the same channel.
HRESULT BeatDetect_Decide(tKVMETERCTX* c, BeatSampler& s, LONG position, tKVBEATSCAN* sc, LONG gap) {
  tKVLIST* beats = c->beats;
  bool jump = false;
  // Integer division, so the ratio must reach 1001: from a previous peak of 2000, a peak of
  // 2002000 is a jump and 2001999 is not. The zero test prevents a division by zero.
  if (sc->prevPeak != 0 && sc->peak / sc->prevPeak > kBeatJumpFactor) {
    jump = true;
    if (beats->count > 0) {
      const tKVBEAT* last = static_cast<const tKVBEAT*>(beats->items) + (beats->count - 1);
      // A jump takes the place of a beat less than the gap before this window, rather than being
      // held back by it.
      if (sc->windowStart - last->frame < gap) {
        KvList_DeleteList(beats, beats->count - 1, 1, FALSE);
        --sc->onsets;
      }
    }
  }
  // Without a jump, a window starting within the gap after the last onset cannot give a beat.
  const bool held = !jump && sc->windowStart - sc->lastOnset < gap;
  // The product is taken in 64 bits because a large level times 120 overflows a LONG. After a
  // level of 1000, 1201 qualifies and 1200 does not.
  if (!held && static_cast<LONGLONG>(sc->level) > static_cast<LONGLONG>(sc->prevLevel) * kBeatRisePercent / 100) {
    // The beat is placed at the last zero or sign change met before the walk stops, or at the
    // window's start if there is none, rather than at the loud sample itself.
    LONG crossing = sc->windowStart;
    LONG before = s.At(sc->windowStart, sc->channel);
    const double limit = jump ? static_cast<double>(sc->prevPeak) : sc->prevPeak * 1.2;
    for (LONG p = sc->windowStart + 1; p <= position; ++p) {
      const LONG x = s.At(p, sc->channel);
      if (x == 0 || (x > 0) != (before > 0)) crossing = p;
      before = x;
      const double ax = std::fabs(static_cast<double>(x));
      if (jump ? ax == limit : ax > limit) break;
    }
    sc->reference = sc->level;
    // The look-ahead peak replaces the window's own and becomes prevPeak below, so the next window
    // is compared with the full height of the attack.
    sc->peak = BeatDetect_PeakAhead(s, sc);
    // Too quiet a candidate leaves lastOnset alone and so does not hold back the next one.
    if (sc->peak > sc->floor) {
      sc->lastOnset = crossing;
      ++sc->onsets;
      // The beat's strength is the rise in level: 3000 after 1000 gives 3.0. A previous level of
      // zero gives a fixed 10.
      tKVBEAT beat{crossing, sc->prevLevel ? static_cast<float>(sc->level) / sc->prevLevel : 10.0f, sc->reference};
      KV_RETURN_IF_FAILED(KvList_InsertOne(beats, -1, &beat));
    }
  }
  if (sc->level > sc->reference) sc->reference = sc->level;
  sc->prevLevel = sc->level;
  sc->prevPeak = sc->peak;
  return S_OK;
}

void BeatDetect_InitScan(tKVBEATSCAN* sc, int channel, LONG start, LONG count, DWORD rate) {
  *sc = tKVBEATSCAN{};
  sc->channel = channel;
  sc->lastOnset = start;
  // Windows read up to and including end, so this keeps them inside the range: start 0 and count
  // 1000 end at frame 998.
  sc->end = start + count - 2;
  // 25 ms windows and a 100 ms look-ahead: 1102 and 4410 frames at 44100 Hz.
  sc->windowLength = static_cast<LONG>(rate * 25 / 1000);
  sc->lookAhead = static_cast<LONG>(rate * 100 / 1000);
  sc->floor = KVBEAT_FLOOR;
  tKVIIR_FIND_COEFFS find{};
  // Frequency as a fraction of the sample rate, capped at 0.2: about 0.0227 at 44100 Hz, while
  // 4000 Hz would give 0.25 and is capped.
  find.frequency = 1000.0 / rate < 0.2 ? 1000.0 / rate : 0.2;
  find.gain = 0;
  find.q = 0.3;
  tKVIIR_SHELF_COEFFS coeffs{};
  KvIIR_FindHiShelfCutCoeffs(&coeffs, &find);
  sc->c1 = coeffs.c1;
  sc->c2 = coeffs.c2;
  sc->gain = coeffs.lowPassGain;
}

bool BeatDetect_Cancelled(const tKVJOB* job) { return job && (job->flags & KVJOB_CANCELLED); }

}  // namespace

// Walks the range window by window and adds beats to the context's list. A range of two frames or
// fewer leaves no window to measure and answers S_FALSE.
HRESULT BeatDetect_Scan(tKVMETERCTX* c, LONG start, LONG count, tKVJOB* job) {
  if (!c || !c->read || count <= 2) return S_FALSE;
  std::lock_guard<std::mutex> hold(g_beatScanLock);
  // An existing list is kept, so a further scan adds to the beats already there.
  if (!c->beats) KV_RETURN_IF_FAILED(KvList_CreateExZ(&c->beats, sizeof(tKVBEAT), 64, 64, KVLIST_LOCKED | KVLIST_INPLACE, 0, 0, 0));
  const DWORD rate = c->format.nSamplesPerSec;
  // With any channel count other than two, channel 0 alone is scanned.
  const bool stereo = c->format.nChannels == 2;
  const LONG gap = static_cast<LONG>(rate / 100);
  BeatSampler s(c);
  tKVBEATSCAN left, right;
  BeatDetect_InitScan(&left, 0, start, count, rate);
  BeatDetect_InitScan(&right, 1, start, count, rate);
  // The first window just supplies the levels and peaks to compare with; it cannot produce a beat
  // itself.
  LONG position = BeatDetect_Window(s, start, &left);
  if (stereo) BeatDetect_Window(s, start, &right);
  left.prevLevel = left.level;
  left.prevPeak = left.peak;
  right.prevLevel = right.level;
  right.prevPeak = right.peak;
  int lastProgress = -1;
  while (position < left.end && SUCCEEDED(s.error)) {
    if (job) {
      // Multiplied in 64 bits, as a long range times 100 would overflow. Progress is sent when the
      // whole percent changes.
      const int progress = static_cast<int>(static_cast<LONGLONG>(position - start) * 100 / count);
      if (progress != lastProgress) Job_SetProgress(job, lastProgress = progress);
    }
    // Cancelling keeps the beats found so far and is not reported as an error.
    if (BeatDetect_Cancelled(job)) break;
    const LONG next = BeatDetect_Window(s, position, &left);
    if (stereo) {
      BeatDetect_Window(s, position, &right);
      // Both channels share the latest onset, so the minimum gap holds across them.
      const LONG later = left.lastOnset > right.lastOnset ? left.lastOnset : right.lastOnset;
      left.lastOnset = right.lastOnset = later;
    }
    KV_RETURN_IF_FAILED(BeatDetect_Decide(c, s, next, &left, gap));
    if (stereo) {
      // The left result is handed over before the right is judged, so an onset heard in both
      // channels is not normally added twice.
      right.lastOnset = left.lastOnset;
      right.onsets = left.onsets;
      KV_RETURN_IF_FAILED(BeatDetect_Decide(c, s, next, &right, gap));
      left.lastOnset = right.lastOnset;
      left.onsets = right.onsets;
    }
    position = next;
  }
  // A failed read ends the loop and comes back here; beats added before it stay in the list.
  return s.error;
}

void BeatDetect_FreeCache() {
  // Waits for a running scan to end. The lock is not recursive, so a scan must not call this
  // itself.
  std::lock_guard<std::mutex> hold(g_beatScanLock);
  g_beatCache = BeatCache{};
}

namespace {

struct tKVBEATJOB {
  // Must stay first, because BeatDetect_JobRun casts the tKVJOB pointer back to this struct.
  tKVJOB job;
  tKVMETERCTX* context;
  LONG start;
  LONG count;
};

const WCHAR kBeatDetectText[] = u"Detecting Beats";
const WCHAR kBeatDetectErrorText[] = u"Error Detecting Beats";

int BeatDetect_JobText(tKVJOB* job, LPWSTR buffer, int capacity) {
  LPCWSTR text = FAILED(job->result) ? kBeatDetectErrorText : kBeatDetectText;
  int n = 0;
  // Truncates to leave room for the terminator and returns the length without it; a capacity of 0
  // writes nothing.
  for (; text[n] && n + 1 < capacity; ++n) buffer[n] = text[n];
  if (capacity > 0) buffer[n] = 0;
  return n;
}

HRESULT BeatDetect_JobRun(tKVJOB* job, int phase) {
  auto* j = reinterpret_cast<tKVBEATJOB*>(job);
  // Phase 0 does the scan; any other phase is the finish, which drops the holds taken by
  // BeatDetect_SubmitJob.
  if (phase == 0) return BeatDetect_Scan(j->context, j->start, j->count, job);
  // The finish: the cache goes, and the media's use and busy count with it.
  BeatDetect_FreeCache();
  BeatDetect_ReleaseJobHold(j->context);
  return job->result;
}

}  // namespace

// Points the context at the media's first audio stream. Without media, the caller must have set
// read, format and frames already. The reader is borrowed here; BeatDetect_SubmitJob adds the
// reference.
HRESULT BeatDetect_BindStream(tKVMETERCTX* c) {
  tKVMEDIA* media = c->media;
  if (media) {
    if (media->flags & KVMEDIA_OFFLINE) return E_FAIL;
    tKVMEDIASTREAM* stream = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0);
    if (!stream || !stream->audio.read || !stream->audio.format) return E_FAIL;
    c->read = stream->audio.read;
    c->format = *stream->audio.format;
    c->frames = stream->audio.frames;
  }
  return c->read ? S_OK : E_FAIL;
}

HRESULT BeatDetect_SubmitJob(tKVMETERCTX* c, tKVJOB* job) {
  // The job holds a use of the media and its stream, and keeps the program
  // busy (no autosave walks the media meanwhile), until its finish.
  Project_BusyEnter();
  // The holds are taken before submission, so the finish has them to drop however soon it runs.
  ++c->jobs;
  if (c->media) {
    MediaPool_AddUse(MediaPool_Get(), c->media);
    c->read->AddRef();
  }
  const HRESULT hr = Job_Submit(job);
  if (FAILED(hr)) {
    // A refused job gets its holds undone here and is freed.
    BeatDetect_ReleaseJobHold(c);
    Job_Free(job);
  }
  return hr;
}

void BeatDetect_ReleaseJobHold(tKVMETERCTX* c) {
  Project_BusyLeave();
  --c->jobs;
  // Without media no reference was taken, so the caller's reader stays in place. Otherwise the
  // reader goes before the media it came from, and each call must match one set of holds.
  if (!c->media) return;
  PlatComClear(c->read);
  MediaPool_ReleaseMedia(MediaPool_Get(), c->media);
}

HRESULT BeatDetect_StartDetect(tKVMETERCTX* c, LONG start, LONG count) {
  // A bad range answers 1, which SUCCEEDED accepts, so callers must compare with S_OK to know that
  // a job started.
  if (!c || start < 0 || count <= 0) return 1;
  KV_RETURN_IF_FAILED(BeatDetect_BindStream(c));
  // Checked after binding, which is what sets the frame count for media.
  if (start >= c->frames) return 1;
  // Trims the range to the stream: start 900 and count 500 in 1000 frames leaves 100.
  if (count > c->frames - start) count = static_cast<LONG>(c->frames - start);
  auto* j = reinterpret_cast<tKVBEATJOB*>(Job_Alloc(sizeof(tKVBEATJOB)));
  // No hold has been taken yet, so there is nothing to undo.
  if (!j) return E_OUTOFMEMORY;
  j->job.run = BeatDetect_JobRun;
  j->job.text = BeatDetect_JobText;
  // The job keeps a plain pointer, so the context must outlive it.
  j->context = c;
  j->start = start;
  j->count = count;
  return BeatDetect_SubmitJob(c, &j->job);
}
