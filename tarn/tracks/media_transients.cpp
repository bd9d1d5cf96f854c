// The run's record of transients per media file. Detection depends on the
// samples (the file as it was last written, read in one format), the frame
// count and the beat count (which set its smoothing and merging), so those
// make the key; the result is the transient list exactly as detection left
// it, so a loop built from the record cuts the same fade segments.
#include "tracks/media_transients.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/loops/analysis.h"
#include "tracks/media_analysis_store.h"

namespace {

struct TransientKey {
  std::u16string path;
  DWORD timeLow, timeHigh;
  INT64 frames;
  DWORD rate;
  WORD channels, bits, tag;
  DWORD beats;
  bool operator<(const TransientKey& o) const {
    return std::tie(path, timeLow, timeHigh, frames, rate, channels, bits, tag, beats) <
           std::tie(o.path, o.timeLow, o.timeHigh, o.frames, o.rate, o.channels, o.bits, o.tag, o.beats);
  }
};

struct TransientEntry {
  bool ready = false;  // false while a thread analyses the file
  std::vector<tKVTRANSIENT> transients;
};

struct TransientRecord {
  std::mutex lock;
  std::condition_variable finished;
  std::map<TransientKey, TransientEntry> entries;
};

TransientRecord& Record() {
  static TransientRecord record;
  return record;
}

TransientKey KeyOf(const tKVMEDIA* media, const tKVLOOP* loop) {
  const WAVEFORMATEX& f = loop->format;
  return {std::u16string(media->path), media->fileTime.dwLowDateTime, media->fileTime.dwHighDateTime,
          static_cast<INT64>(loop_GetFrameCount(loop)), f.nSamplesPerSec, f.nChannels, f.wBitsPerSample,
          f.wFormatTag, loop->info.beats};
}

HRESULT CopyIn(tKVLOOP* loop, const std::vector<tKVTRANSIENT>& transients) {
  KV_RETURN_IF_FAILED(loop_CreateTransientList(loop));
  for (const tKVTRANSIENT& t : transients) KV_RETURN_IF_FAILED(KvList_InsertOne(loop->stretch2.transients, -1, &t));
  return S_OK;
}

std::vector<tKVTRANSIENT> CopyOut(const tKVLIST* list) {
  const auto* t = static_cast<const tKVTRANSIENT*>(list->items);
  return std::vector<tKVTRANSIENT>(t, t + list->count);
}

// The transients from the record, waiting while another thread finds them;
// false (and the key claimed for this caller) when they must be detected.
bool TakeRecorded(const TransientKey& key, tKVLOOP* loop, HRESULT* hr) {
  TransientRecord& r = Record();
  std::unique_lock<std::mutex> held(r.lock);
  for (;;) {
    auto it = r.entries.find(key);
    if (it == r.entries.end()) {
      r.entries.emplace(key, TransientEntry{});
      return false;
    }
    if (it->second.ready) {
      const std::vector<tKVTRANSIENT> copy = it->second.transients;
      held.unlock();
      *hr = CopyIn(loop, copy);
      return true;
    }
    // The first caller's analysis ends in a result or in its claim's removal.
    r.finished.wait(held);
  }
}

void Settle(const TransientKey& key, const tKVLOOP* loop, bool keep) {
  TransientRecord& r = Record();
  {
    std::lock_guard<std::mutex> held(r.lock);
    auto it = r.entries.find(key);
    if (it != r.entries.end()) {
      if (keep) {
        it->second.transients = CopyOut(loop->stretch2.transients);
        it->second.ready = true;
      } else {
        r.entries.erase(it);
      }
    }
  }
  r.finished.notify_all();
}

// The disk store's key for the loop's file, false when the file cannot be
// asked for its size and time (the store is then not used).
bool StoreKeyOf(const tKVMEDIA* media, const tKVLOOP* loop, tKVANALYSISKEY* key) {
  if (!MediaAnalysisStore_StatFile(media->path, &key->fileSize, &key->fileTime)) return false;
  const WAVEFORMATEX& f = loop->format;
  key->path = media->path;
  key->contentHash = MediaAnalysisStore_HashAudio(*loop->audio, loop->audioBytes);
  key->frames = static_cast<INT64>(loop_GetFrameCount(loop));
  key->rate = f.nSamplesPerSec;
  key->channels = f.nChannels;
  key->bits = f.wBitsPerSample;
  key->tag = f.wFormatTag;
  key->beats = loop->info.beats;
  return true;
}

// Detection for a claimed key: the disk store's entry when it has one, else
// the analysis, stored for the next run when it succeeded.
HRESULT DetectOrLoad(const tKVMEDIA* media, tKVLOOP* loop, KVLOOPPROGRESSPROC progress, void* context,
                     HRESULT* detected) {
  KV_RETURN_IF_FAILED(loop_CreateTransientList(loop));
  tKVANALYSISKEY storeKey{};
  const bool stored = StoreKeyOf(media, loop, &storeKey);
  std::vector<tKVTRANSIENT> found;
  if (stored && MediaAnalysisStore_Load(storeKey, &found) == S_OK) {
    *detected = CopyIn(loop, found);
    return *detected;
  }
  *detected = autoreg_DetectTransients(loop, 0, static_cast<INT32>(loop_GetFrameCount(loop)), progress, context);
  // A store that cannot be written costs the next run an analysis, nothing more.
  if (stored && SUCCEEDED(*detected)) MediaAnalysisStore_Save(storeKey, CopyOut(loop->stretch2.transients));
  return S_OK;
}

}  // namespace

HRESULT MediaTransients_CreateFadeSegments(const tKVMEDIA* media, tKVLOOP* loop, KVLOOPPROGRESSPROC progress,
                                           void* context) {
  if (!media || !loop || !loop_NeedsTransientDetection(loop)) return loop_CreateFadeSegments2(loop, progress, context);
  const TransientKey key = KeyOf(media, loop);
  HRESULT hr = S_OK;
  if (!TakeRecorded(key, loop, &hr)) {
    // A cancelled or failed analysis is not kept: the next open tries again.
    HRESULT detected = E_FAIL;
    hr = DetectOrLoad(media, loop, progress, context, &detected);
    Settle(key, loop, SUCCEEDED(hr) && SUCCEEDED(detected));
  }
  if (FAILED(hr)) return hr;
  // As the loop layer builds a loop without transients: markers rebuilt from
  // the transients now in place.
  return autoreg_CreateFadeSegments2(loop, KVAUTOREG_REBUILD, progress, context);
}

LONG MediaTransients_Count() {
  TransientRecord& r = Record();
  std::lock_guard<std::mutex> held(r.lock);
  return static_cast<LONG>(r.entries.size());
}

void MediaTransients_Clear() {
  TransientRecord& r = Record();
  std::lock_guard<std::mutex> held(r.lock);
  r.entries.clear();
}
