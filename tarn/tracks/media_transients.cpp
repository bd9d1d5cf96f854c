// The run's record of transients per media file. Detection depends on the
// samples (the file as it was last written, read in one format), the frame
// count and the beat count (which set its smoothing and merging), so those
// make the key; the result is the transient list exactly as detection left
// it, so a loop built from the record cuts the same fade segments.
#include "tracks/media_transients.h"

#include <algorithm>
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
// asked for its size, time and bytes (the store is then not used). It is
// made from the file and its stream, not from audio in memory, so that an
// open can ask it before reading any audio.
bool MediaTransients_StoreKeyOf(const tKVMEDIA* media, const tKVLOOP* loop, tKVANALYSISKEY* key) {
  const tKVMEDIASTREAM* stream = Media_FindStreamN(const_cast<tKVMEDIA*>(media), KVMEDIASTREAM_AUDIO, 0);
  if (!stream || !stream->audio.format) return false;
  if (!MediaAnalysisStore_StatFile(media->path, &key->fileSize, &key->fileTime)) return false;
  if (!MediaAnalysisStore_HashFile(media->path, key->fileSize, &key->contentHash)) return false;
  const WAVEFORMATEX& f = *stream->audio.format;
  const tKVSTRETCHINFO2& s2 = loop->stretch2;
  key->path = media->path;
  key->frames = stream->audio.frames;
  key->rate = f.nSamplesPerSec;
  key->channels = f.nChannels;
  key->bits = f.wBitsPerSample;
  key->tag = f.wFormatTag;
  key->beats = loop->info.beats;
  const DWORD settings[KVANALYSIS_SETTINGS] = {static_cast<DWORD>(s2.method), static_cast<DWORD>(s2.tightness),
                                               static_cast<DWORD>(s2.spacing),  s2.sensitivity,
                                               s2.ticksPerQuarter,               s2.flags,
                                               loop->info.meterDenominator};
  std::copy(settings, settings + KVANALYSIS_SETTINGS, key->settings);
  return true;
}

// The loop's lists replaced by a stored analysis.
HRESULT MediaTransients_PutStored(tKVLOOP* loop, const tKVANALYSIS& analysis) {
  KV_RETURN_IF_FAILED(CopyIn(loop, analysis.transients));
  tKVSTRETCHINFO2& s2 = loop->stretch2;
  KvList_Destroy(s2.markers);
  s2.markers = nullptr;
  KV_RETURN_IF_FAILED(KvList_CreateExZ(&s2.markers, sizeof(tKVSTRETCHMARKER), -1, 16,
                                       KVLIST_ANYTHREAD | KVLIST_INPLACE, 0, 0, 0));
  if (analysis.markers.empty()) return S_OK;
  return KvList_InsertList(s2.markers, 0, analysis.markers.data(), static_cast<LONG>(analysis.markers.size()));
}

template <typename T>
std::vector<T> MediaTransients_ListItems(const tKVLIST* list) {
  if (!list) return {};
  const auto* t = static_cast<const T*>(list->items);
  return std::vector<T>(t, t + list->count);
}

}  // namespace

HRESULT MediaTransients_CreateFadeSegments(const tKVMEDIA* media, tKVLOOP* loop, KVLOOPPROGRESSPROC progress,
                                           void* context) {
  if (!media || !loop || !loop_NeedsTransientDetection(loop)) return loop_CreateFadeSegments2(loop, progress, context);
  const TransientKey key = KeyOf(media, loop);
  HRESULT hr = S_OK;
  if (TakeRecorded(key, loop, &hr)) {
    if (FAILED(hr)) return hr;
    // As the loop layer builds a loop without transients: markers rebuilt
    // from the transients now in place.
    return autoreg_CreateFadeSegments2(loop, KVAUTOREG_REBUILD, progress, context);
  }
  tKVANALYSISKEY storeKey{};
  const bool stored = MediaTransients_StoreKeyOf(media, loop, &storeKey);
  tKVANALYSIS analysis;
  if (stored && MediaAnalysisStore_Load(storeKey, &analysis) == S_OK) {
    hr = MediaTransients_PutStored(loop, analysis);
    Settle(key, loop, SUCCEEDED(hr));
    KV_RETURN_IF_FAILED(hr);
    // The stored markers were built from these transients with these
    // settings: the segments are cut from them as they stand. Should they
    // not cut, the loop is analysed afresh, as a loop whose stored lists
    // fail is.
    hr = autoreg_CreateFadeSegments2(loop, 0, progress, context);
    if (FAILED(hr)) hr = autoreg_CreateFadeSegments2(loop, KVAUTOREG_REDETECT, progress, context);
    return hr;
  }
  hr = loop_CreateTransientList(loop);
  // A cancelled or failed analysis is not kept: the next open tries again.
  HRESULT detected = hr;
  if (SUCCEEDED(hr))
    detected = autoreg_DetectTransients(loop, 0, static_cast<INT32>(loop_GetFrameCount(loop)), progress, context);
  Settle(key, loop, SUCCEEDED(detected));
  if (FAILED(hr)) return hr;
  hr = autoreg_CreateFadeSegments2(loop, KVAUTOREG_REBUILD, progress, context);
  // A store that cannot be written costs the next run an analysis, nothing more.
  if (stored && SUCCEEDED(hr) && SUCCEEDED(detected))
    MediaAnalysisStore_Save(storeKey, {CopyOut(loop->stretch2.transients),
                                       MediaTransients_ListItems<tKVSTRETCHMARKER>(loop->stretch2.markers)});
  return hr;
}

BOOL MediaTransients_TakeStored(const tKVMEDIA* media, tKVLOOP* loop) {
  if (!media || !loop || !loop_NeedsTransientDetection(loop)) return FALSE;
  tKVANALYSISKEY storeKey{};
  tKVANALYSIS analysis;
  if (!MediaTransients_StoreKeyOf(media, loop, &storeKey) || MediaAnalysisStore_Load(storeKey, &analysis) != S_OK)
    return FALSE;
  return SUCCEEDED(MediaTransients_PutStored(loop, analysis)) ? TRUE : FALSE;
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
