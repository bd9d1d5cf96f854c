// Waveform queries: each answered from the cheapest store fine enough for it
// (the memory overview, the peak file, or the audio through the source).
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/win32.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/startup/scratch.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/loops/peaks/peakkernels.h"
#include "tarnk/loops/peaks/peakobject.h"
#include "tarnk/loops/peaks/peakresample.h"

namespace kvpeak {
namespace {

// Answers waveform queries with a minimum and maximum per channel and peak. GetPeaks divides a
// range into a number of peaks, GetPeaksStep takes a fixed number of frames per peak; both use the
// overview if its entries are no longer than one peak, else the peak file on the same condition,
// else the audio. Stored entries are combined and converted to the requested type, while longer
// runs of audio go through an emitter whose state and phase carry over from one read to the next.
// ReadSamples delivers plain samples and also serves peaks of a single frame.
constexpr DWORD kQueryReadBytes = 0x18000;

bool IsQueryType(KVSAMPLETYPE t) {
  return t == 0 || t == KVSAMPLETYPE_PCM16 || t == KVSAMPLETYPE_FLOAT32 || t == KVSAMPLETYPE_PCM8S;
}

double RoundHalfUp(double x) { return std::floor(x + 0.5); }

// Opens the source for the length of a scope.
class SourceOpen {
 public:
  explicit SourceOpen(CKvAudioPeakStreamReader* s) : s_(s), hr_(s->Open()) {}
  // Close is called only when Open succeeded, which keeps the two balanced on every return path of
  // the scope.
  ~SourceOpen() {
    if (SUCCEEDED(hr_)) s_->Close();
  }
  SourceOpen(const SourceOpen&) = delete;
  SourceOpen& operator=(const SourceOpen&) = delete;
  HRESULT result() const { return hr_; }

 private:
  CKvAudioPeakStreamReader* s_;
  HRESULT hr_;
};

}  // namespace

HRESULT PeakObject::GetPeaks16(LONGLONG position, LONGLONG frames, void* buffer, LONG peaks, LONG* delivered) {
  return GetPeaks(position, frames, KVSAMPLETYPE_PCM16, buffer, peaks, delivered);
}

HRESULT PeakObject::GetPeaks(LONGLONG p, LONGLONG l, KVSAMPLETYPE type, void* buffer, LONG k, LONG* delivered) {
  LONG dummy;
  if (!delivered) delivered = &dummy;
  *delivered = 0;
  if (!source) return E_FAIL;
  if (k == 0) return S_OK;
  if (!IsQueryType(type)) return E_UNEXPECTED;
  if (k < 0 || p < 0 || !buffer) return E_INVALIDARG;
  // Truncated frames per peak: l = 1000 and k = 3 give 333. Stored entries of 256 frames are fine
  // enough for that; with entries of 512 the query goes on to the next store.
  const LONGLONG fpp = l / k;
  if (overview && overviewSpp > 0 && fpp >= overviewSpp) return PeaksFromOverview(p, l, type, buffer, k, delivered);
  if (!memoryMode && header.samplesPerPeak > 0 && fpp >= static_cast<LONGLONG>(header.samplesPerPeak))
    return PeaksFromFile(p, l, type, buffer, k, delivered);
  return PeaksFromAudio(p, l, type, buffer, k, delivered);
}

HRESULT PeakObject::PeaksFromOverview(LONGLONG p, LONGLONG l, KVSAMPLETYPE type, void* buffer, LONG k,
                                      LONG* delivered) {
  const LONGLONG V = overviewSpp, E = overviewEntries;
  const LONG C = static_cast<LONG>(header.channels);
  LONGLONG first = p / V;
  const LONGLONG last = (p + l) / V;
  LONGLONG n = last - first;
  if (n < 1) return E_FAIL;
  if (first >= E) first = E - 1;
  LONGLONG peaks = k;
  // The range runs past the last entry, so the peak count shrinks in proportion. With V = 256, E =
  // 100, p = 25088, l = 1024 and k = 2, first is 98, last 102 and n 4; two entries remain, so
  // peaks = 2 * 2 / 4 = 1 and n becomes 2.
  if (last > E) {
    peaks = k * (E - first) / n;
    n = E - first;
    if (n < 1) return E_FAIL;
  }
  const signed char* src = overview + static_cast<size_t>(first) * C * 2;
  LONGLONG made;
  if (peaks == n) {
    std::memcpy(buffer, src, static_cast<size_t>(n) * C * 2);
    made = n;
  } else {
    // Never more peaks than asked for, whatever the accumulator makes.
    std::vector<signed char> tmp(static_cast<size_t>(n) * C * 2);
    // n and peaks serve as frames per peak and frames per entry, since only their ratio counts:
    // for n = 6 and peaks = 2 an entry is 2 long and a peak 6, so three entries go into each peak.
    made = DecimateZeroAnchored(KVSAMPLETYPE_PCM8S, tmp.data(), n, peaks, 0, src, n, C);
    if (made > peaks) made = peaks;
    std::memcpy(buffer, tmp.data(), static_cast<size_t>(made) * C * 2);
  }
  // The bytes already lie at the start of buffer and are converted there, which relies on
  // ConvertPeakValues working in place. Each peak has C pairs of two values.
  ConvertPeakValues(type, buffer, KVSAMPLETYPE_PCM8S, buffer, static_cast<LONG>(made * C * 2));
  *delivered = static_cast<LONG>(made);
  return S_OK;
}

HRESULT PeakObject::PeaksFromFile(LONGLONG p, LONGLONG l, KVSAMPLETYPE type, void* buffer, LONG k, LONG* delivered) {
  if (OpenFile() != S_OK) return E_FAIL;
  if (!trusted) {
    CloseFile(false);
    return E_FAIL;
  }
  HRESULT hr = Prepare(0);
  KV_RETURN_IF_FAILED(hr);
  if (header.length == -1) return S_FALSE;
  const LONGLONG S = header.samplesPerPeak;
  const LONG C = static_cast<LONG>(header.channels);
  const KVSAMPLETYPE stored = header.bits == 16 ? KVSAMPLETYPE_PCM16 : KVSAMPLETYPE_PCM8S;
  const DWORD entry = EntrySize();
  LONG done = 0;
  // Maps peak i to the entries from e0 up to but not including e1, clipped to those present. With
  // p = 0, l = 1000, k = 3 and S = 100 the ranges are 0 to 3, 3 to 6 and 6 to 10. Both edges come
  // from the same formula, so neighbours meet without gap or overlap.
  auto range = [&](LONG i, LONGLONG* e0, LONGLONG* e1, LONGLONG entries) {
    const double a = static_cast<double>(p) + std::trunc(static_cast<double>(i) * static_cast<double>(l) / k);
    const double b = static_cast<double>(p) + std::trunc(static_cast<double>(i + 1) * static_cast<double>(l) / k);
    *e0 = static_cast<LONGLONG>(a) / S;
    *e1 = static_cast<LONGLONG>(b) / S;
    if (*e1 > entries) *e1 = entries;
  };
  if (MapFile()) {
    for (LONG i = 0; i < k; ++i) {
      LONGLONG e0, e1;
      range(i, &e0, &e1, mappedEntries);
      if (e1 - e0 < 1) break;
      CombineEntries(type, buffer, i * C, stored, firstEntry + static_cast<size_t>(e0) * entry,
                     static_cast<LONG>(e1 - e0), C);
      ++done;
    }
  } else {
    // No mapping: read the entries through this thread's scratch block.
    DWORD size = 0;
    BYTE* scratch = static_cast<BYTE*>(KvKernel_GetThreadScratchBuffer(&size));
    // Whole entries per read. A zero entry size gives 0 here as well, so the test below also
    // guards the later division by entry.
    const DWORD perChunk = entry ? size / entry : 0;
    if (!scratch || perChunk == 0) {
      CloseFile(false);
      return E_OUTOFMEMORY;
    }
    LARGE_INTEGER fileSize{};
    GetFileSizeEx(file, &fileSize);
    const LONGLONG entries = fileSize.QuadPart > static_cast<LONGLONG>(header.headerSize)
                                 ? (fileSize.QuadPart - header.headerSize) / entry
                                 : 0;
    // A peak wider than one chunk is built in steps: the first chunk is reduced into acc, later
    // ones into part and then merged. Both stay in the stored type, so conversion happens once per
    // peak.
    std::vector<BYTE> acc(entry), part(entry);
    for (LONG i = 0; i < k; ++i) {
      LONGLONG e0, e1;
      range(i, &e0, &e1, entries);
      if (e1 - e0 < 1) break;
      LARGE_INTEGER to;
      to.QuadPart = header.headerSize + e0 * static_cast<LONGLONG>(entry);
      if (!SetFilePointerEx(file, to, nullptr, FILE_BEGIN)) break;
      bool any = false, stop = false;
      for (LONGLONG left = e1 - e0; left > 0;) {
        const DWORD want = static_cast<DWORD>(left < perChunk ? left : perChunk);
        DWORD got = 0;
        if (!ReadFile(file, scratch, want * entry, &got, nullptr) || got < entry) {
          stop = true;
          break;
        }
        const LONG have = static_cast<LONG>(got / entry);
        CombineEntries(stored, any ? part.data() : acc.data(), 0, stored, scratch, have, C);
        if (any) MergePairs(stored, acc.data(), part.data(), C);
        any = true;
        left -= have;
      }
      if (!any) break;
      ConvertPeakValues(type, static_cast<BYTE*>(buffer) + static_cast<size_t>(i) * C * 2 * PeakValueSize(type),
                        stored, acc.data(), C * 2);
      ++done;
      // A peak cut short by a failed read is still delivered from the entries it got, but no
      // further one is started.
      if (stop) break;
    }
  }
  *delivered = done;
  ReleaseMapping();
  CloseFile(false);
  return S_OK;
}

HRESULT PeakObject::PeaksFromAudio(LONGLONG p, LONGLONG l, KVSAMPLETYPE type, void* buffer, LONG k, LONG* delivered) {
  const LONG C = static_cast<LONG>(header.channels);
  *delivered = 0;
  if (C == 0) return S_OK;
  if (l <= 0 || k < 1) return E_INVALIDARG;
  const WAVEFORMATEX* f = source->GetFormat();
  if (C > 32 || C != f->nChannels) return E_FAIL;
  // Frames per peak in units of 1/16384 frame. l = 1000 and k = 6 give 2730666.67, rounded to
  // 2730667. The step must fit a LONG, so 131072 or more frames per peak end in E_FAIL.
  const double stepD = RoundHalfUp(static_cast<double>(l) * 16384.0 / k);
  if (stepD >= 2147483648.0) return E_FAIL;
  const LONG step = static_cast<LONG>(stepD);
  const KVSAMPLETYPE st = KvAudio_GetSampleType(f);
  KVSAMPLETYPE work = st;
  WAVEFORMATEX workFormat = *f;
  // These layouts are first turned into the plain PCM type of the same bit width. The sample size
  // does not change, so the conversion can run in place in scratch and nBlockAlign still gives the
  // read size.
  const bool convert = st == KVSAMPLETYPE_PCM8S || (st >= KVSAMPLETYPE_PCM16BE && st <= KVSAMPLETYPE_PCM32BE);
  if (convert) {
    workFormat.wFormatTag = WAVE_FORMAT_PCM;
    workFormat.cbSize = 0;
    work = KvAudio_GetSampleType(&workFormat);
  }
  KVPEAKMINMAXFUNC emit = KvAudioPeak_GetMinMaxFunction(type, work);
  if (!emit) return E_UNEXPECTED;
  DWORD size = 0;
  BYTE* scratch = static_cast<BYTE*>(KvKernel_GetThreadScratchBuffer(&size));
  if (!scratch) return E_OUTOFMEMORY;
  const DWORD align = f->nBlockAlign;
  const DWORD perRead = align ? size / align : 0;
  if (perRead == 0) return E_FAIL;
  SourceOpen open(source);
  if (FAILED(open.result())) return open.result();
  const int vs = PeakValueSize(type);
  HRESULT hr = S_OK;
  LONGLONG pos = p, remaining = l;
  LONG done = 0;
  std::vector<BYTE> state(static_cast<size_t>(C) * MinMaxPairSize(work));
  auto* st8 = reinterpret_cast<tKVAUDIOPEAK_SAMPLESMINMAX*>(state.data());
  KvAudioPeak_InitMinMaxArray(work, C, st8);
  LONG phase = 0;
  const LONG frameBytes = C * KvAudio_BytesFromSampleType(work);
  while (done < k && remaining > 0) {
    const DWORD n = remaining < perRead ? static_cast<DWORD>(remaining) : perRead;
    DWORD got = 0;
    hr = source->Read(pos, remaining < 0x10000000 ? static_cast<DWORD>(remaining) : 0x10000000u, scratch, n, &got);
    if (hr != S_OK || got < 1) break;
    if (got > n) got = n;
    if (convert) KvAudio_Copy(&workFormat, scratch, f, scratch, static_cast<LONG>(got), 1.0f);
    pos += got;
    remaining -= got;
    // With more frames than peaks the audio is reduced. Otherwise each frame becomes its own peak
    // and nothing is stretched, so l = 3 and k = 10 deliver 3 peaks.
    if (l > k) {
      const BYTE* q = scratch;
      LONG left = static_cast<LONG>(got);
      while (done < k && emit(buffer, done * C, step, &q, &left, &phase, C, st8)) ++done;
      // The step is rounded: when the range is all read, the last peak closes
      // with the frames it has instead of being dropped.
      if (remaining == 0 && done < k && phase > 0) {
        // Six peaks at step 2730667 need 16384002 units, but 1000 frames hold only 16384000, so
        // the sixth stays open. With no frames left and phase set to step, the emitter closes it
        // from the state alone.
        q = scratch + static_cast<size_t>(got) * frameBytes;
        left = 0;
        phase = step;
        if (emit(buffer, done * C, step, &q, &left, &phase, C, st8)) ++done;
      }
    } else {
      LONG take = static_cast<LONG>(got);
      if (take > k - done) take = k - done;
      SamplesAsPeaks(type, static_cast<BYTE*>(buffer) + static_cast<size_t>(done) * C * 2 * vs, work, scratch,
                     take * C);
      done += take;
    }
  }
  *delivered = done;
  return hr;
}

HRESULT PeakObject::GetPeaksStep(LONGLONG p, LONGLONG t, KVSAMPLETYPE type, void* buffer, LONG k, LONG* delivered) {
  LONG dummy;
  if (!delivered) delivered = &dummy;
  *delivered = 0;
  if (k == 0) return S_OK;
  if (t <= 0 || k < 0 || p < 0 || !buffer) return E_INVALIDARG;
  if (!source) return E_FAIL;
  if (!IsQueryType(type)) return E_UNEXPECTED;
  // The file and audio branches count steps from frame 0: p = 1000 and t = 300 start at 900, so
  // overlapping queries with the same t share their peak boundaries.
  const LONGLONG aligned = p - p % t;
  if (overview && overviewSpp > 0 && t >= overviewSpp) {
    StepFromEntries(overview, overviewEntries, overviewSpp, KVSAMPLETYPE_PCM8S, p, t, type, buffer, k, delivered);
    return S_OK;
  }
  if (!memoryMode && header.samplesPerPeak > 0 && t >= static_cast<LONGLONG>(header.samplesPerPeak)) {
    HRESULT hr = OpenFile();
    KV_RETURN_IF_FAILED(hr);
    if (hr != S_OK || !trusted) {
      CloseFile(false);
      return E_FAIL;
    }
    KV_RETURN_IF_FAILED(Prepare(0));
    if (header.length == -1) return S_FALSE;
    hr = S_OK;
    if (MapFile())
      hr = StepFromEntries(firstEntry, mappedEntries, header.samplesPerPeak,
                           header.bits == 16 ? KVSAMPLETYPE_PCM16 : KVSAMPLETYPE_PCM8S, aligned, t, type, buffer, k,
                           delivered);
    ReleaseMapping();
    CloseFile(false);
    return hr;
  }
  return StepFromAudio(aligned, t, type, buffer, k, delivered);
}

HRESULT PeakObject::StepFromEntries(const void* entries, LONGLONG E, LONGLONG S, KVSAMPLETYPE storeType, LONGLONG p,
                                    LONGLONG t, KVSAMPLETYPE type, void* buffer, LONG k, LONG* delivered) {
  const LONG C = static_cast<LONG>(header.channels);
  if (C < 1 || S < 1) return E_INVALIDARG;
  // Rounds the start down and the end up to whole entries. With S = 256, t = 1024, p = 1024 and k
  // = 3, first is 4, last is 4351 / 256 = 16 and n is 12.
  const LONGLONG first = p / S;
  const LONGLONG last = (p + t * k + S - 1) / S;
  LONGLONG n = last - first;
  if (n < 0) return E_INVALIDARG;
  LONGLONG peaks = k;
  if (last > E) {
    n = E - first;
    if (n < 1) return E_INVALIDARG;
    // Counts the peaks the remaining frames can fill, the last perhaps only in part. In the same
    // example with E = 10, 2560 - 1024 = 1536 frames remain, and rounding up gives 2 peaks.
    peaks = (S * E - p + t - 1) / t;
  }
  if (peaks < 1) return S_FALSE;
  if (peaks > k) peaks = k;
  const int vs = PeakValueSize(storeType);
  const BYTE* src = static_cast<const BYTE*>(entries) + static_cast<size_t>(first) * C * 2 * vs;
  std::vector<BYTE> tmp;
  LONGLONG made;
  const void* from;
  if (peaks == n) {
    from = src;
    made = n;
  } else {
    tmp.resize(static_cast<size_t>(n) * C * 2 * vs);
    // The offset tells how far into its peak the first entry starts: S = 256, t = 1024 and p =
    // 1500 give first = 5, and 1280 % 1024 = 256.
    made = DecimateZeroAnchored(storeType, tmp.data(), t, S, (first * S) % t, src, n, C);
    if (made < 0) return E_UNEXPECTED;
    if (made > peaks) made = peaks;
    from = tmp.data();
  }
  HRESULT hr = ConvertPeakValues(type, buffer, storeType, from, static_cast<LONG>(made * C * 2));
  if (FAILED(hr)) return E_UNEXPECTED;
  *delivered = static_cast<LONG>(made);
  return S_OK;
}

HRESULT PeakObject::StepFromAudio(LONGLONG a, LONGLONG t, KVSAMPLETYPE type, void* buffer, LONG k, LONG* delivered) {
  if (t <= 0 || k < 0) return E_INVALIDARG;
  const double stepD = static_cast<double>(t) * 16384.0;
  if (stepD >= 2147483648.0) return E_FAIL;
  const LONG C = static_cast<LONG>(header.channels);
  const WAVEFORMATEX* f = source->GetFormat();
  if (C == 0) return S_OK;
  if (C > 32 || C != f->nChannels) return E_FAIL;
  // With one frame per peak, samples are read into the front of buffer as single values and
  // ExpandToPairs spreads them in place: 100 stereo frames give 200 values, then 200 pairs.
  // ReadSamples opens the source itself, so this comes before SourceOpen.
  if (t == 1) {
    DWORD got = 0;
    HRESULT hr = ReadSamples(a, NormalPeakType(type), buffer, static_cast<DWORD>(k), &got);
    if (got > static_cast<DWORD>(k)) got = static_cast<DWORD>(k);
    ExpandToPairs(type, buffer, static_cast<LONG>(got) * C);
    *delivered = static_cast<LONG>(got);
    return hr;
  }
  const KVSAMPLETYPE st = KvAudio_GetSampleType(f);
  KVSAMPLETYPE work = st;
  KVPEAKMINMAXFUNC emit = KvAudioPeak_GetMinMaxFunction(type, st);
  KVCOPYFUNC convert = nullptr;
  // Without an emitter for the source's own type, the samples are converted to the peak type first
  // and that type's emitter is used.
  if (!emit) {
    work = NormalPeakType(type);
    convert = KvAudio_GetCopyFunction2(work, st);
    emit = KvAudioPeak_GetMinMaxFunction(type, work);
    if (!convert || !emit) return E_INVALIDARG;
  }
  const DWORD align = f->nBlockAlign;
  const DWORD workFrame = static_cast<DWORD>(C * KvAudio_BytesFromSampleType(work));
  // The block holds the frames both before and after the conversion in place, so the wider frame
  // decides how many fit.
  const DWORD widest = align > workFrame ? align : workFrame;
  const DWORD perRead = widest ? kQueryReadBytes / widest : 0;
  if (perRead == 0) return E_FAIL;
  SourceOpen open(source);
  if (FAILED(open.result())) return open.result();
  std::vector<BYTE> block(kQueryReadBytes);
  std::vector<BYTE> state(static_cast<size_t>(C) * MinMaxPairSize(work));
  auto* st8 = reinterpret_cast<tKVAUDIOPEAK_SAMPLESMINMAX*>(state.data());
  KvAudioPeak_InitMinMaxArray(work, C, st8);
  const LONG step = static_cast<LONG>(stepD);
  // t is whole, so k peaks take exactly t * k frames without rounding. If the source ends earlier,
  // a partly filled last peak is not delivered.
  LONGLONG pos = a, remaining = t * k;
  LONG phase = 0, done = 0;
  HRESULT hr = S_OK;
  while (done < k && remaining > 0) {
    const DWORD n = remaining < perRead ? static_cast<DWORD>(remaining) : perRead;
    DWORD got = 0;
    hr = source->Read(pos, remaining < 0x10000000 ? static_cast<DWORD>(remaining) : 0x10000000u, block.data(), n,
                      &got);
    if (FAILED(hr) || got < 1) break;
    if (got > n) got = n;
    if (convert) convert(block.data(), block.data(), static_cast<LONG>(got) * C, 1.0f);
    const BYTE* q = block.data();
    LONG left = static_cast<LONG>(got);
    while (done < k && emit(buffer, done * C, step, &q, &left, &phase, C, st8)) ++done;
    pos += got;
    remaining -= got;
  }
  *delivered = done;
  return hr;
}

// Tries three ways in turn: a direct read when the types match, the source's own ReadAs, and a
// local conversion only if ReadAs answers E_NOTIMPL. got must not be null.
HRESULT PeakObject::ReadConverted(LONGLONG position, KVSAMPLETYPE type, void* buffer, DWORD frames, DWORD* got) {
  *got = 0;
  const WAVEFORMATEX* f = source->GetFormat();
  const KVSAMPLETYPE st = KvAudio_GetSampleType(f);
  if (type == st) return source->Read(position, frames, buffer, frames, got);
  WAVEFORMATEX wanted{};
  wanted.wFormatTag = KvAudio_FormatTagFromSampleType(type);
  wanted.nChannels = f->nChannels;
  wanted.nSamplesPerSec = f->nSamplesPerSec;
  wanted.wBitsPerSample = KvAudio_BitsFromSampleType(type);
  wanted.nBlockAlign = static_cast<WORD>(wanted.wBitsPerSample / 8 * wanted.nChannels);
  wanted.nAvgBytesPerSec = wanted.nBlockAlign * wanted.nSamplesPerSec;
  HRESULT hr = source->ReadAs(position, frames, buffer, frames, got, &wanted);
  if (hr != E_NOTIMPL) return hr;
  *got = 0;
  KVCOPYFUNC convert = KvAudio_GetCopyFunction2(type, st);
  if (!convert || f->nBlockAlign == 0) return E_INVALIDARG;
  const LONG C = f->nChannels;
  const DWORD targetFrame = static_cast<DWORD>(C * KvAudio_BytesFromSampleType(type));
  const DWORD sourceFrame = f->nBlockAlign;
  // Raw frames no wider than the target fit the caller's buffer and are converted there. Wider
  // ones would overrun it: 10 frames of 6 bytes need 60 bytes, while a target of 4 bytes per frame
  // offers 40. Those go through block.
  if (targetFrame >= sourceFrame) {
    hr = source->Read(position, frames, buffer, frames, got);
    if (*got > frames) *got = frames;
    if (*got) convert(buffer, buffer, static_cast<LONG>(*got) * C, 1.0f);
    return hr;
  }
  std::vector<BYTE> block(kQueryReadBytes);
  const DWORD per = kQueryReadBytes / sourceFrame;
  if (per == 0) return E_FAIL;
  BYTE* out = static_cast<BYTE*>(buffer);
  hr = S_OK;
  while (frames > 0) {
    DWORD n = frames < per ? frames : per, g = 0;
    hr = source->Read(position, frames, block.data(), n, &g);
    // A failure ends the loop and its code is returned, while got still counts the frames
    // converted before it.
    if (FAILED(hr) || g == 0) break;
    if (g > n) g = n;
    convert(out, block.data(), static_cast<LONG>(g) * C, 1.0f);
    out += static_cast<size_t>(g) * targetFrame;
    position += g;
    frames -= g;
    *got += g;
  }
  return hr;
}

HRESULT PeakObject::ReadSamples(LONGLONG position, KVSAMPLETYPE type, void* buffer, DWORD frames, DWORD* framesRead) {
  DWORD dummy;
  if (!framesRead) framesRead = &dummy;
  *framesRead = 0;
  if (!source || !buffer) return E_FAIL;
  SourceOpen open(source);
  if (FAILED(open.result())) return open.result();
  return ReadConverted(position, type, buffer, frames, framesRead);
}

}  // namespace kvpeak
