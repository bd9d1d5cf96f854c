// Building the peak file and the overview, and keeping the file up to date
// when samples are rewritten.
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/win32.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/language/langimages.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/loops/peaks/peakkernels.h"
#include "tarnk/loops/peaks/peakobject.h"

namespace kvpeak {
namespace {

// Turns a stream's samples into stored minimum/maximum entries and keeps them current. Build first
// looks for a peak file that still fits, otherwise has CreateFile lay out a new one and Fill
// stream the source through a min/max kernel into it, then derives the in-memory overview through
// GetPeaks. UpdateRange recomputes just the entries touched by rewritten samples, reading the
// source for the parts of those entries the caller did not pass. Both paths share the header, the
// file handle and the dirty flag, and both end in FinishHeader, which must come after the entries
// are written because it stamps the file as matching its media.
constexpr DWORD kChunkBytes = 0x20000;
// Reads and writes are batched separately. For 16-bit stereo a read holds 0x18000 / 4 = 24576
// frames, and a chunk of 0x20000 bytes holds 16384 entries of 8 bytes.
constexpr DWORD kReadBytes = 0x18000;

bool IsBigEndianPcm(KVSAMPLETYPE t) { return t >= KVSAMPLETYPE_PCM16BE && t <= KVSAMPLETYPE_PCM32BE; }

// The same format as little-endian integer PCM (tag 1).
KVSAMPLETYPE PlainPcmType(const WAVEFORMATEX* f) {
  // Only the tag and the extra size change, so the result keeps the sample width of the original
  // format.
  WAVEFORMATEX w = *f;
  w.wFormatTag = WAVE_FORMAT_PCM;
  w.cbSize = 0;
  return KvAudio_GetSampleType(&w);
}

// The wait cursor while a build without a progress display runs; the
// cursor it replaced comes back when the build ends, however it ends.
class WaitCursor {
 public:
  explicit WaitCursor(bool wanted) {
    // With wanted false nothing is set, and the destructor leaves the cursor alone.
    if (!wanted) return;
    HCURSOR wait = KvLoadCursor(nullptr, IDC_WAIT);
    if (wait) {
      // SetCursor returns null when no cursor was shown, so previous_ cannot tell whether there is
      // something to restore; set_ records that.
      previous_ = SetCursor(wait);
      set_ = true;
    }
  }
  ~WaitCursor() {
    if (set_) SetCursor(previous_);
  }
  // A copy would restore the cursor a second time, possibly after someone else has changed it.
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  HCURSOR previous_ = nullptr;
  bool set_ = false;
};

}  // namespace

// Returns KVS_PEAKSVALID when an existing file is kept, otherwise the result of creating and
// filling. A failure to build the overview is not reported, since the peaks themselves are usable
// without it.
HRESULT PeakObject::Build(DWORD buildFlags, CKvAudioPeakProgress* progress) {
  HRESULT hr = S_OK;
  bool valid = false;
  if (!source) return E_FAIL;
  if (!(buildFlags & KVPEAKBUILD_FORCE)) {
    HRESULT o = OpenFile();
    if (o == S_OK) {
      const bool fits = IsValid() == 1;
      // An 8-bit file is rebuilt as 16-bit only when both flags are given; asking for 16 bits
      // alone accepts the 8-bit file.
      const bool upgrade = header.bits == 8 && (buildFlags & KVPEAKBUILD_16BIT) && (buildFlags & KVPEAKBUILD_UPGRADE);
      if (fits && !upgrade) {
        valid = true;
        trusted = true;
        hr = KVS_PEAKSVALID;
      } else {
        // Closed even when the object keeps its file open, because CreateFile would otherwise
        // write through the handle that is already there.
        CloseFile(true);
      }
    }
  }
  // Lives until Build returns, so the cursor also covers the overview step.
  const WaitCursor cursor(!valid && !progress && !memoryMode);
  if (!valid) {
    trusted = false;
    hr = CreateFile((buildFlags & KVPEAKBUILD_16BIT) != 0);
    if (SUCCEEDED(hr) && !memoryMode) {
      hr = Fill(buildFlags, progress);
      if (FAILED(hr)) {
        CloseFile(true);
        // A file under a temporary name is deleted only if this object created it; a name beside
        // the media is deleted in any case. The handle has to be closed first.
        if (fileName[0] && (!nameIsTemp || ownTempFile)) DeleteFileW(fileName);
        ownTempFile = false;
        if (hr == KVERR_CANCELLED && (buildFlags & KVPEAKBUILD_FALLBACK)) {
          // Nothing is retried here. The coarser setting is what CreateFile will copy into the
          // header on the next Build.
          samplesPerPeak = KVPEAK_FALLBACK_SPP;
          header.samplesPerPeak = KVPEAK_FALLBACK_SPP;
        }
      }
    }
    if (SUCCEEDED(hr)) trusted = true;
  }
  if (SUCCEEDED(hr) && overviewRequest >= 0) {
    LONG v = overviewRequest;
    // A request outside the allowed range, 0 included, selects the default. The result is then
    // raised to the file's own resolution, as an overview finer than its entries would gain
    // nothing: with 4096 frames per entry, a request of 0 gives 2048 and then 4096.
    if (v < KVPEAK_MIN_SPP || v > KVPEAK_MAX_SPP) v = memoryMode ? 256 : 2048;
    if (static_cast<LONG>(header.samplesPerPeak) > v) v = static_cast<LONG>(header.samplesPerPeak);
    BuildOverview(v, (buildFlags & KVPEAKBUILD_FORCE) != 0);
  }
  CloseFile(false);
  return hr;
}

// Streams the whole source once, front to back. The kernel state, phase and inChunk carry an
// unfinished entry from one read to the next, so entry borders need not line up with read borders.
HRESULT PeakObject::Fill(DWORD buildFlags, CKvAudioPeakProgress* progress) {
  // CreateFile can succeed without a file when no temporary one could be made; that case is
  // reported here.
  if (file == INVALID_HANDLE_VALUE || memoryMode) return KVERR_FILEOPEN;
  KV_RETURN_IF_FAILED(source->Open());
  const WAVEFORMATEX* f = source->GetFormat();
  const DWORD align = f->nBlockAlign;
  const KVSAMPLETYPE st = KvAudio_GetSampleType(f);
  const LONGLONG L = source->GetLength();
  const LONG C = static_cast<LONG>(header.channels);
  const LONGLONG S = header.samplesPerPeak;
  const KVSAMPLETYPE pt = header.bits == 16 ? KVSAMPLETYPE_PCM16 : KVSAMPLETYPE_PCM8S;
  const LONGLONG N = (L + S - 1) / S;
  // The step is frames per entry in units of 1/16384 frame, spread evenly over the stream. For L =
  // 1000 and S = 256, N is 4 and the step is 4096000, or 250 frames, so the last entry is as full
  // as the others.
  const double stepD = N > 0 ? std::floor(static_cast<double>(L) * 16384.0 / static_cast<double>(N) + 0.5) : 0.0;
  const DWORD entry = EntrySize();
  // The step has to fit a LONG, which keeps the average entry below 131072 frames. An entry larger
  // than a chunk could never be buffered.
  if (stepD > 2147483647.0 || align == 0 || C < 1 || C != f->nChannels || entry == 0 || entry > kChunkBytes) {
    source->Close();
    return align == 0 ? KVERR_FILEOPEN : E_FAIL;
  }
  const LONG step = static_cast<LONG>(stepD);

  KVPEAKMINMAXFUNC emit = KvAudioPeak_GetMinMaxFunction(pt, st);
  KVCOPYFUNC convert = nullptr;
  KVSAMPLETYPE work = st;
  // Without a kernel for the source type the samples are converted first: big-endian PCM to its
  // little-endian form, other types straight to the peak type.
  if (!emit) {
    work = IsBigEndianPcm(st) ? PlainPcmType(f) : pt;
    convert = KvAudio_GetCopyFunction2(work, st);
    emit = KvAudioPeak_GetMinMaxFunction(pt, work);
    if (!convert || !emit) {
      source->Close();
      return E_INVALIDARG;
    }
  }
  std::vector<BYTE> chunk(kChunkBytes), block(kReadBytes);
  // One running minimum/maximum pair per channel, in the type the kernel reads, which may differ
  // from the stored type.
  std::vector<BYTE> state(static_cast<size_t>(C) * MinMaxPairSize(work));
  const DWORD framesPerRead = kReadBytes / align;
  if (framesPerRead == 0) {
    source->Close();
    return E_FAIL;
  }
  const LONG chunkEntries = static_cast<LONG>(kChunkBytes / entry);
  auto* st8 = reinterpret_cast<tKVAUDIOPEAK_SAMPLESMINMAX*>(state.data());

  HRESULT hr = S_OK;
  if (progress) {
    WCHAR name[MAX_PATH]{};
    source->GetFileName(name, MAX_PATH, 1);
    // A refused Begin skips the read loop but still reaches End and Close below.
    if (!progress->Begin(name, (buildFlags & KVPEAKBUILD_FRAMES) ? static_cast<ULONGLONG>(L) : 10000))
      hr = KVERR_CANCELLED;
  }
  dirty = true;
  header.length = 0;
  KvAudioPeak_InitMinMaxArray(work, C, st8);
  LONGLONG position = 0, remaining = L, entriesDone = 0;
  ULONGLONG written = 0;
  LONG phase = 0, inChunk = 0;
  const LONG frameBytesWork = C * KvAudio_BytesFromSampleType(work);
  // Appends the buffered entries after those already written; inChunk returns to 0 so the buffer
  // is refilled from its start.
  auto writeChunk = [&]() -> HRESULT {
    if (inChunk == 0) return S_OK;
    HRESULT w = WriteAt(header.headerSize + written, chunk.data(), static_cast<DWORD>(inChunk) * entry);
    written += static_cast<ULONGLONG>(inChunk) * entry;
    inChunk = 0;
    return w;
  };
  while (SUCCEEDED(hr) && remaining > 0) {
    const DWORD n = remaining < framesPerRead ? static_cast<DWORD>(remaining) : framesPerRead;
    DWORD got = 0;
    const DWORD hint = remaining < 0x10000000 ? static_cast<DWORD>(remaining) : 0x10000000u;
    HRESULT r = source->Read(position, hint, block.data(), n, &got);
    // Keeps the offsets computed from got inside block, whatever the source reports.
    if (got > n) got = n;
    // A source with no more data there, also one that says S_OK yet gives
    // nothing, is padded with silence so the file still covers the stream.
    if (r == S_FALSE || r == KVPEAKSOURCE_NOMOREDATA || (r == S_OK && got == 0)) {
      KvAudio_FillSilence(f, block.data() + static_cast<size_t>(got) * align, n - got);
      // Counting the padding as read makes remaining shrink, so the loop ends even if the source
      // is shorter than its stated length.
      got = n;
      r = S_OK;
    } else if (FAILED(r)) {
      hr = r;
      break;
    }
    position += got;
    remaining -= got;
    // Converts in place and counts samples, not frames, hence the factor C.
    if (convert) convert(block.data(), block.data(), static_cast<LONG>(got) * C, 1.0f);
    const BYTE* p = block.data();
    LONG left = static_cast<LONG>(got);
    // The kernel returns nonzero for each entry it completes and advances p, left and phase; zero
    // means it needs more frames. The output index counts pairs, so it moves by C per entry.
    while (entriesDone < N && emit(chunk.data(), inChunk * C, step, &p, &left, &phase, C, st8)) {
      ++entriesDone;
      if (++inChunk == chunkEntries) {
        hr = writeChunk();
        if (FAILED(hr)) break;
      }
    }
    if (SUCCEEDED(hr) && remaining == 0) {
      // Rounding of the step can leave the last entry a fraction of a frame
      // short: close it with the frames it has rather than leave it empty.
      if (entriesDone < N && phase > 0 && frameBytesWork > 0) {
        p = block.data() + static_cast<size_t>(got) * frameBytesWork;
        left = 0;
        phase = step;
        if (emit(chunk.data(), inChunk * C, step, &p, &left, &phase, C, st8)) {
          ++entriesDone;
          ++inChunk;
        }
      }
      hr = writeChunk();
    }
    if (SUCCEEDED(hr) && progress) {
      // Without the frames flag progress runs from 0 to 10000 whatever the length, matching the
      // total given to Begin.
      ULONGLONG done = (buildFlags & KVPEAKBUILD_FRAMES)
                           ? static_cast<ULONGLONG>(position)
                           : static_cast<ULONGLONG>(std::floor(static_cast<double>(position) * 10000.0 /
                                                               static_cast<double>(L) + 0.5));
      if (!progress->Step(done)) hr = KVERR_CANCELLED;
    }
  }
  if (progress) progress->End(hr);
  source->Close();
  // The length was zeroed for the duration of the fill and must be back before FinishHeader writes
  // it. On failure the dates on disk stay at the zeros CreateFile wrote.
  header.length = L;
  if (SUCCEEDED(hr)) hr = FinishHeader();
  return hr;
}

// Fills a block of signed 8-bit pairs covering the whole stream. The entry count is L / v rounded
// down: 1000000 frames at 2048 give 488 entries, or 1952 bytes in stereo. Streams shorter than v
// get no overview and still succeed.
HRESULT PeakObject::BuildOverview(LONG v, bool force) {
  const LONGLONG L = source ? source->GetLength() : 0;
  const LONG C = static_cast<LONG>(header.channels);
  if (L <= 0 || v <= 0 || C < 1) return S_OK;
  const LONGLONG entries = L / v;
  if (entries > 0x20000) return E_INVALIDARG;
  if (entries < 1) return S_OK;
  signed char* block = nullptr;
  if (overview && overviewSpp == v && overviewEntries == entries) {
    if (!force) return S_OK;
    // Same size, so a forced rebuild reuses the memory instead of allocating again.
    block = overview;
  } else if (overview) {
    KvGlobalFreePtr(overview);
  }
  // Cleared before GetPeaks runs, so the query sees no overview while its block is being filled.
  // The fields are set again only once at least one peak has arrived; otherwise the block is
  // freed.
  overview = nullptr;
  overviewBuilt = false;
  if (!block) block = static_cast<signed char*>(KvGlobalAllocPtr(static_cast<DWORD>(C * entries * 2)));
  if (!block) return E_OUTOFMEMORY;
  LONG got = 0;
  HRESULT hr = GetPeaks(0, L, KVSAMPLETYPE_PCM8S, block, static_cast<LONG>(entries), &got);
  if (got >= 1) {
    overview = block;
    overviewEntries = static_cast<LONG>(entries);
    overviewSpp = v;
    overviewBuilt = true;
  } else {
    KvGlobalFreePtr(block);
  }
  return hr;
}

// Recomputes the entries overlapping P to P + F and writes them over the old ones. The caller's
// samples supply the range itself; the source supplies the frames before and after it within the
// first and last entries.
HRESULT PeakObject::UpdateRange(const void* samples, LONGLONG P, LONG F, KVSAMPLETYPE type) {
  if (F == 0) return S_OK;
  if (header.magic != KVPEAK_MAGIC || header.channels == 0 || header.samplesPerPeak == 0 ||
      header.samplesPerPeak > KVPEAK_MAX_SPP || (header.bits != 8 && header.bits != 16))
    return E_UNEXPECTED;
  if (!source || memoryMode || !samples || F < 0 || P < 0) return E_INVALIDARG;
  const WAVEFORMATEX* f = source->GetFormat();
  const LONG C = static_cast<LONG>(header.channels);
  if (C != f->nChannels) return E_UNEXPECTED;
  if (type == 0) type = KvAudio_GetSampleType(f);
  const LONGLONG S = header.samplesPerPeak;
  const KVSAMPLETYPE pt = header.bits == 16 ? KVSAMPLETYPE_PCM16 : KVSAMPLETYPE_PCM8S;
  KVPEAKMINMAXFUNC emit = KvAudioPeak_GetMinMaxFunction(pt, type);
  if (!emit) return E_INVALIDARG;
  // Example with S = 256, P = 1000, F = 500: e0 is 3, start is 768, end is 1500 and eEnd is 6, so
  // entries 3, 4 and 5 are recomputed.
  const LONGLONG e0 = P / S, start = e0 * S;
  const LONGLONG end = P + F, eEnd = (end + S - 1) / S;
  const LONGLONG count = eEnd - e0;
  const DWORD entry = EntrySize();
  // The step must fit a LONG, so S may be at most 131071.
  if (S * 16384 > 0x7FFFFFFF) return E_FAIL;
  const LONG step = static_cast<LONG>(S * 16384);
  const LONG frameBytes = C * KvAudio_BytesFromSampleType(type);
  std::vector<BYTE> out(static_cast<size_t>(count) * entry);
  std::vector<BYTE> state(static_cast<size_t>(C) * MinMaxPairSize(type));
  auto* st8 = reinterpret_cast<tKVAUDIOPEAK_SAMPLESMINMAX*>(state.data());
  KvAudioPeak_InitMinMaxArray(type, C, st8);
  LONG phase = 0;
  HRESULT hr = S_OK;

  // Frames of the source folded into the state without closing a peak.
  auto foldFromSource = [&](LONGLONG from, LONGLONG frames) -> HRESULT {
    if (frames <= 0) return S_OK;
    KV_RETURN_IF_FAILED(source->Open());
    std::vector<BYTE> buf(kReadBytes);
    const DWORD per = kReadBytes / static_cast<DWORD>(frameBytes);
    LONG ph = 0;
    HRESULT r = S_OK;
    while (frames > 0 && SUCCEEDED(r)) {
      DWORD n = frames < per ? static_cast<DWORD>(frames) : per, got = 0;
      r = ReadConverted(from, type, buf.data(), n, &got);
      if (FAILED(r) || got == 0) break;
      const BYTE* p = buf.data();
      LONG left = static_cast<LONG>(got);
      // A step longer than the run keeps the peak open.
      emit(out.data(), 0, 0x7FFFFFFF, &p, &left, &ph, C, st8);
      from += got;
      frames -= got;
    }
    source->Close();
    return FAILED(r) ? r : S_OK;
  };

  // Like a built entry, each entry also holds the last frame of the one
  // before it.
  const LONGLONG overlap = e0 > 0 ? 1 : 0;
  if (P > start || overlap) {
    // The state of the integer and float widths is laid out like peak pairs,
    // so an entry this object left unfinished can resume without the source.
    const bool primable = type == KVSAMPLETYPE_PCM8S || type == KVSAMPLETYPE_PCM16 || type == KVSAMPLETYPE_PCM32 ||
                          type == KVSAMPLETYPE_FLOAT32;
    if (!(primable && pendingIndex == e0 && pendingType == pt && pendingChannels == C &&
          KvAudioPeak_PrimeMinMaxArray(type, C, st8, pt, pendingPairs) >= 0)) {
      // The state starts over before the source is read, so no values from a declined resume
      // remain in it.
      KvAudioPeak_InitMinMaxArray(type, C, st8);
      KV_RETURN_IF_FAILED(foldFromSource(start - overlap, P - start + overlap));
    }
    // Tells the kernel how much of the first entry is already covered: in the example 232 frames,
    // or 3801088.
    phase = static_cast<LONG>((P - start) * 16384);
  }
  const BYTE* p = static_cast<const BYTE*>(samples);
  LONG left = F;
  LONGLONG made = 0;
  while (made < count && emit(out.data(), static_cast<LONG>(made) * C, step, &p, &left, &phase, C, st8)) ++made;
  pendingIndex = -1;
  if (made < count && phase > 0) {
    // The range ends inside an entry: close it with the frames it has, keep
    // it for a call that continues here, then add the rest of the entry from
    // the source.
    phase = step;
    emit(out.data(), static_cast<LONG>(made) * C, step, &p, &left, &phase, C, st8);
    BYTE* last = out.data() + static_cast<size_t>(made) * entry;
    if (entry <= sizeof pendingPairs) {
      // Saved before the tail is merged in, so the pairs cover only what came before the end of
      // this range and a following call can build on them.
      std::memcpy(pendingPairs, last, entry);
      pendingType = pt;
      pendingChannels = C;
      pendingIndex = e0 + made;
    }
    const LONGLONG entryEnd = (e0 + made + 1) * S;
    // The last entry of a stream may be partial, so the tail stops at the source's length.
    const LONGLONG stop = entryEnd < source->GetLength() ? entryEnd : source->GetLength();
    if (stop > end) {
      // The tail is measured from a fresh state and merged as finished pairs. In the example
      // frames 1500 to 1535 complete entry 5.
      KvAudioPeak_InitMinMaxArray(type, C, st8);
      KV_RETURN_IF_FAILED(foldFromSource(end, stop - end));
      std::vector<BYTE> rest(entry);
      StateToPeaks(pt, rest.data(), type, st8, C);
      MergePairs(pt, last, rest.data(), C);
    }
    ++made;
  }
  // The view and its entry count describe the file as it was when mapped, so they are dropped
  // before the file changes.
  ReleaseMapping();
  hr = OpenFile();
  if (hr != S_OK) return FAILED(hr) ? hr : KVERR_FILEOPEN;
  hr = WriteAt(header.headerSize + static_cast<ULONGLONG>(e0) * entry, out.data(), static_cast<DWORD>(made) * entry);
  if (FAILED(hr)) {
    CloseFile(false);
    return hr;
  }
  // The overview was computed from the old entries. It is dropped here, not recomputed.
  if (overview) KvGlobalFreePtr(overview);
  overview = nullptr;
  overviewBuilt = false;
  dirty = true;
  // Has to follow OpenFile, which replaces the header with the one on disk when the file was
  // closed.
  if (end > header.length) header.length = end;
  hr = FinishHeader();
  CloseFile(false);
  return hr;
}

}  // namespace kvpeak
