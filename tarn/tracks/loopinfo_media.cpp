// Loop information of a media's file read through its reader: the record,
// the stretch records and the GUID-tagged stretch lists; the track type a
// media suggests, and binding a track to a media.
#include <cstring>
#include <vector>

#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/unicode.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "tracks/track.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tarnk/media/meta/metainterfaces.h"
#include "tracks/loopinfo.h"
#include "tracks/loopinfo_media.h"
#include "tracks/media.h"
#include "tracks/marker.h"
#include "tracks/media_open.h"

namespace {

// Stretch records are 32 bytes after a 12-byte header.
constexpr size_t kStretchHeader = 12;
constexpr size_t kStretchRecord = 32;
constexpr DWORD kStretchBeat = 2;
// Metadata streams handed out by readers are read whole; a list this large
// is no loop's.
constexpr ULONGLONG kMaxMetaStream = 16ull << 20;

// A reader may lack a feature altogether; both codes mean that, and the loading functions turn
// them into an empty result and not an error.
bool IsMissingInterface(HRESULT hr) { return hr == E_NOINTERFACE || hr == E_NOTIMPL; }

// A list is made at the first record that needs one, so a null list means that no such record was
// read.
HRESULT EnsureList(tKVLIST** list, DWORD itemSize) {
  if (*list) return S_OK;
  return KvList_CreateExZ(list, itemSize, 16, 16, KVLIST_ANYTHREAD | KVLIST_INPLACE, 0, 0, 0);
}

// The loop record a sink writes into the file.
class LoopRecordSource final : public PlatComObject<IKvMetaWriterSource> {
 public:
  explicit LoopRecordSource(const tKVLOOPINFO& info) { LoopInfo_ToBytes(&info, record_); }
  HRESULT STDMETHODCALLTYPE GetLoopRecord(BYTE record[24]) override {
    if (!record) return E_POINTER;
    std::memcpy(record, record_, KVLOOPINFO_BYTES);
    return S_OK;
  }

 private:
  BYTE record_[KVLOOPINFO_BYTES];
};

// Gets the writer and path, opens a sink on that path, hands it the record and has it write the
// metadata. Must run while the media is closed, as Media_SaveLoopInfoThroughReader arranges; each
// step runs only if the ones before it succeeded.
HRESULT LoopInfo_WriteThroughSink(tKVMEDIA* media, const tKVLOOPINFO* info) {
  WCHAR path[KVMEDIA_PATHCHARS];
  PlatComPtr<IKvRenderWriter> writer;
  HRESULT hr = Media_GetFileWriter(media, writer.put(), path, KVMEDIA_PATHCHARS);
  PlatComPtr<IKvRenderSink> sink;
  if (SUCCEEDED(hr)) hr = writer->OpenSink(sink.put(), path, 0, 0);
  writer = nullptr;
  if (SUCCEEDED(hr)) {
    auto source = PlatComPtr<LoopRecordSource>::Adopt(new LoopRecordSource(*info));
    hr = sink->SetMetaSource(source.get());
    source = nullptr;
    if (SUCCEEDED(hr)) hr = sink->WriteMetadata(0);
    // Outside the success test, so an opened sink is closed even when the record was refused or
    // the write failed.
    sink->Close();
  }
  return hr;
}

}  // namespace

// Opens a reader of its own just to ask for the file's path and for the writer of its format. The
// writer is set to null first, so a failure before GetWriter leaves it null; a reader that hands
// out no file information gives E_NOINTERFACE.
HRESULT Media_GetFileWriter(tKVMEDIA* media, IKvRenderWriter** writer, LPWSTR path, int capacity) {
  if (!writer) return E_POINTER;
  *writer = nullptr;
  if (!media || !path || capacity < 1) return E_INVALIDARG;
  path[0] = 0;
  PlatComPtr<IKvMediaFile> reader;
  KV_RETURN_IF_FAILED(Media_OpenReader(media, reader.put()));
  PlatComPtr<IKvFileInfo> fileInfo;
  HRESULT hr = reader->GetPath(path, capacity);
  if (SUCCEEDED(hr)) hr = reader->GetFileInfo(fileInfo.put());
  if (SUCCEEDED(hr)) hr = fileInfo ? fileInfo->GetWriter(writer) : E_NOINTERFACE;
  return hr;
}

// Closes, writes and reopens, then reads the record back, so the stream holds what the file's
// writer really stored and not just what was asked for. A media that cannot be closed is not
// written at all.
HRESULT Media_SaveLoopInfoThroughReader(tKVMEDIA* media, const tKVLOOPINFO* info) {
  if (!media || !info) return E_INVALIDARG;
  if (!Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0)) return S_OK;
  KV_RETURN_IF_FAILED(Media_Close(media, FALSE));
  const HRESULT hr = LoopInfo_WriteThroughSink(media, info);
  // Done before hr is looked at, since returning early would leave the media closed; the write's
  // error is then reported ahead of the reopening's.
  const HRESULT reopened = Media_Reopen(media);
  KV_RETURN_IF_FAILED(hr);
  KV_RETURN_IF_FAILED(reopened);
  return Media_LoadLoopInfo(media);
}

HRESULT LoopInfo_ReadStreamBytes(IStream* stream, std::vector<BYTE>* out) {
  out->clear();
  if (!stream) return E_POINTER;
  LARGE_INTEGER zero{};
  KV_RETURN_IF_FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr));
  BYTE chunk[4096];
  for (;;) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(chunk, sizeof chunk, &got);
    if (FAILED(hr)) return hr;
    out->insert(out->end(), chunk, chunk + got);
    if (out->size() > kMaxMetaStream) return KVERR_FILEREAD;
    // A short read is taken as the end: 10000 bytes arrive as 4096, 4096 and 1808, while 8192 need
    // a third read that gives 0.
    if (got < sizeof chunk) return S_OK;
  }
}

HRESULT LoopInfo_ReadStretchRecords(const BYTE* data, size_t size, tKVSTRETCHINFO* info) {
  if (size < kStretchHeader) return KVERR_FILEREAD;
  const DWORD count = kvmedia::Le32(data + 8);
  const BYTE* at = data + kStretchHeader;
  // A 100-byte stream leaves 88 bytes after the header, room for 2 whole records, so a count of 5
  // is cut to 2.
  const size_t whole = (size - kStretchHeader) / kStretchRecord;
  // Records past the end of the stream cannot be read: they are skipped.
  const size_t n = count < whole ? count : whole;
  for (size_t i = 0; i < n; ++i, at += kStretchRecord) {
    const DWORD kind = kvmedia::Le32(at);
    if (kind == kStretchBeat) {
      KV_RETURN_IF_FAILED(EnsureList(&info->beats, sizeof(tKVLEGACYBEAT)));
      tKVLEGACYBEAT beat;
      beat.position = static_cast<INT32>(kvmedia::Le32(at + 8));
      const DWORD strength = kvmedia::Le32(at + 24);
      std::memcpy(&beat.strength, &strength, 4);
      KV_RETURN_IF_FAILED(KvList_InsertOne(info->beats, -1, &beat));
    } else {
      KV_RETURN_IF_FAILED(EnsureList(&info->markers, sizeof(tKVLEGACYMARKER)));
      tKVLEGACYMARKER marker{};
      // Both halves are read unsigned, so a set top bit in the low half does not spread into the
      // high one.
      marker.position = static_cast<INT64>(kvmedia::Le32(at + 8)) | (static_cast<INT64>(kvmedia::Le32(at + 12)) << 32);
      marker.type = 2;
      marker.placed = static_cast<INT32>(kvmedia::Le32(at + 16));
      marker.kind = kind;
      KV_RETURN_IF_FAILED(KvList_InsertOne(info->markers, -1, &marker));
    }
  }
  return S_OK;
}

// Reads in two independent parts: the loop properties (record, then stretch information, then its
// records, each asked for only when the one before was there) and the tagged lists. The presence
// flags are cleared before anything can fail, so afterwards they tell only of what this call
// found; callers test them before using the data.
HRESULT Media_LoadLoopInfo(tKVMEDIA* media) {
  if (!media) return E_INVALIDARG;
  tKVMEDIASTREAM* s = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0);
  if (!s) return E_FAIL;
  s->audio.loopInfoPresent = 0;
  s->audio.stretchPresent = 0;
  s->audio.stretch2Present = 0;
  PlatComPtr<IKvMediaFile> reader;
  KV_RETURN_IF_FAILED(Media_OpenReader(media, reader.put()));
  PlatComPtr<IUnknown> meta;
  HRESULT hr = reader->GetMeta(meta.put());
  reader = nullptr;
  if (IsMissingInterface(hr) || (SUCCEEDED(hr) && !meta)) return S_OK;
  KV_RETURN_IF_FAILED(hr);
  PlatComPtr<IKvLoopProperties> loop;
  hr = meta->QueryInterface(IID_IKvLoopProperties, loop.putVoid());
  if (SUCCEEDED(hr)) {
    BYTE record[KVLOOPINFO_BYTES];
    hr = loop->GetLoopInfo(record);
    if (hr == S_OK) {
      LoopInfo_FromBytes(record, &s->audio.loopInfo);
      s->audio.loopInfoPresent = 1;
      DWORD fields[5];
      hr = loop->GetStretchInfo(fields);
      if (hr == S_OK) {
        // An earlier load may have left lists here; they are freed before the zeroing drops the
        // pointers to them.
        loop_FreeStretchInfo(&s->audio.stretch);
        s->audio.stretch = tKVSTRETCHINFO{};
        s->audio.stretch.reserved[0] = fields[0];
        s->audio.stretch.reserved[1] = fields[1];
        s->audio.stretch.method = static_cast<INT32>(fields[2]);
        s->audio.stretch.sensitivity = static_cast<INT32>(fields[3]);
        s->audio.stretch.spacing = static_cast<INT32>(fields[4]);
        s->audio.stretchPresent = 1;
        PlatComPtr<IStream> records;
        hr = loop->GetStretchRecords(records.put());
        if (SUCCEEDED(hr) && records) {
          std::vector<BYTE> bytes;
          hr = LoopInfo_ReadStreamBytes(records.get(), &bytes);
          if (SUCCEEDED(hr)) hr = LoopInfo_ReadStretchRecords(bytes.data(), bytes.size(), &s->audio.stretch);
        }
      }
    }
    // S_FALSE means that a part is absent, which is no error. A real failure stays in hr while the
    // tagged lists are still read.
    if (SUCCEEDED(hr) || IsMissingInterface(hr)) hr = S_OK;
    loop = nullptr;
  } else if (IsMissingInterface(hr)) {
    hr = S_OK;
  }
  PlatComPtr<IKvEnumMetaStream> lists;
  HRESULT listed = meta->QueryInterface(IID_IKvEnumMetaStream, lists.putVoid());
  if (SUCCEEDED(listed)) {
    listed = lists->Reset();
    PlatComPtr<IStream> list;
    while (SUCCEEDED(listed) && lists->Next(list.put()) == S_OK) {
      if (!list) continue;
      std::vector<BYTE> bytes;
      listed = LoopInfo_ReadStreamBytes(list.get(), &bytes);
      list = nullptr;
      if (SUCCEEDED(listed))
        listed = LoopInfo_ReadTaggedList(bytes.data(), bytes.size(), &s->audio.stretch2, &s->audio.stretch2Present);
    }
  }
  meta = nullptr;
  // When both parts fail, the error of the loop properties is the one returned.
  if (SUCCEEDED(hr) && FAILED(listed) && !IsMissingInterface(listed)) hr = listed;
  return hr;
}

// Video, or audio without a known rate, makes a one-shot. Otherwise the length picks the type: if
// the limits were 500 and 30000 ms, a length of 500 would be a one-shot, 501 a loop and 30000 a
// stretch.
DWORD Media_GuessTypeFromLength(tKVMEDIA* media) {
  if (!media || Media_FindStreamN(media, KVMEDIASTREAM_VIDEO, 0)) return KVTRACKTYPE_ONESHOT;
  const tKVMEDIASTREAM* s = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0);
  if (!s || !s->audio.format || !s->audio.format->nSamplesPerSec) return KVTRACKTYPE_ONESHOT;
  // Widened before multiplying, since a 32-bit product would wrap at about 4.3 million frames,
  // some 97 seconds at 44100 Hz.
  const ULONGLONG ms = static_cast<ULONGLONG>(s->audio.frames < 0 ? 0 : s->audio.frames) * 1000u /
                       s->audio.format->nSamplesPerSec;
  if (ms >= ProjPrefs_GetDword(kPrefLoopLengthLimit)) return KVTRACKTYPE_STRETCH;
  if (ms > ProjPrefs_GetDword(kPrefOneShotLengthLimit)) return KVTRACKTYPE_LOOP;
  return KVTRACKTYPE_ONESHOT;
}

DWORD Media_GetLoopType(tKVMEDIA* media, BOOL* fromLength) {
  if (fromLength) *fromLength = FALSE;
  if (!media) return KVTRACKTYPE_ONESHOT;
  tKVMEDIASTREAM* s = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0);
  if (s) {
    // The result is not needed: the load clears the presence flag first, so one that fails before
    // finding a record falls through to the guess by length.
    Media_LoadLoopInfo(media);
    if (s->audio.loopInfoPresent) return LoopInfo_TrackType(&s->audio.loopInfo);
    if (fromLength) *fromLength = TRUE;
    return Media_GuessTypeFromLength(media);
  }
  // MIDI files ask for their own type through the MIDI read interface,
  // which the MIDI subsystem brings; until then they are loops.
  if (Media_FindStreamN(media, KVMEDIASTREAM_MIDI, 0)) return KVTRACKTYPE_LOOP;
  return KVTRACKTYPE_ONESHOT;
}

// The list is emptied before the reader is even checked, so on failure no markers of a former file
// remain. A reader without metadata or markers gives S_OK and an empty list, at whichever step
// that shows.
HRESULT Media_ReadMarkers(IKvMediaFile* reader, tKVLIST* markers, BOOL all) {
  if (!markers) return E_INVALIDARG;
  MarkerList_Clear(markers);
  if (!reader) return E_POINTER;
  PlatComPtr<IUnknown> object;
  HRESULT hr = reader->GetMeta(object.put());
  if (FAILED(hr) || !object) return IsMissingInterface(hr) ? S_OK : hr;
  PlatComPtr<IKvReadMeta> meta;
  hr = object->QueryInterface(IID_IKvReadMeta, meta.putVoid());
  object = nullptr;
  if (FAILED(hr)) return IsMissingInterface(hr) ? S_OK : hr;
  PlatComPtr<IStream> stream;
  hr = meta->GetMarkersStream(stream.put());
  meta = nullptr;
  if (FAILED(hr) || !stream) return IsMissingInterface(hr) ? S_OK : hr;
  std::vector<BYTE> bytes;
  hr = LoopInfo_ReadStreamBytes(stream.get(), &bytes);
  stream = nullptr;
  KV_RETURN_IF_FAILED(hr);
  return MediaMarkers_Parse(bytes.data(), bytes.size(), markers, all);
}

HRESULT MediaMarkers_Parse(const BYTE* data, size_t size, tKVLIST* markers, BOOL all) {
  // No bytes at all means no markers; 1 to 11 bytes is a cut-off header.
  if (size < 12) return size ? KVERR_FILEREAD : S_OK;
  const DWORD count = kvmedia::Le32(data + 8);
  size_t at = 12;
  for (DWORD i = 0; i < count; ++i) {
    // The offset never passes size, so the subtraction cannot wrap. Records added before a damaged
    // one stay in the list.
    if (size - at < 28) return KVERR_FILEREAD;
    const BYTE* h = data + at;
    const LONGLONG position = static_cast<LONGLONG>(kvmedia::Le64(h + 4));
    const LONGLONG length = static_cast<LONGLONG>(kvmedia::Le64(h + 12));
    const DWORD region = kvmedia::Le32(h + 20);
    const DWORD textBytes = kvmedia::Le32(h + 24);
    at += 28;
    if (textBytes > size - at || textBytes > KVMARKER_MAXTEXTBYTES) return KVERR_FILEREAD;
    const BYTE* text = data + at;
    at += textBytes;
    if (region == 0 && !all) continue;
    // The UTF-16 name up to its first terminator.
    std::vector<WCHAR> wide;
    for (DWORD k = 0; k + 1 < textBytes; k += 2) {
      const WCHAR c = static_cast<WCHAR>(kvmedia::Le16(text + k));
      if (!c) break;
      wide.push_back(c);
    }
    wide.push_back(0);
    // Counted over stored records, skipped ones included: the first ten get 1 to 10 and later ones
    // 0. If record 0 is skipped, record 1 still gets number 2.
    const DWORD number = i < 10 ? i + 1 : 0;
    KV_RETURN_IF_FAILED(MarkerList_Add(markers, position, region ? (length > 0 ? length : 0) : 0, number,
                                       region ? KVMARKER_REGION : 0, wide.data(), nullptr));
  }
  return S_OK;
}

HRESULT Track_SetMedia(tKVTRACK* track, tKVMEDIA* media, DWORD trackType, BOOL reload, BOOL readMarkers) {
  if (!track) return E_INVALIDARG;
  tKVMEDIA* previous = track->media;
  tKVMEDIAMAP* pool = track->project ? &track->project->mediaMap : nullptr;
  track->media = media;
  // The new media gains its use here and the old one loses its own at the end, once the track has
  // let go of it; setting the same media again changes neither count.
  if (media && media != previous && pool) MediaPool_AddUse(pool, media);
  HRESULT hr = S_OK;
  const DWORD kind = track->streamKind == KVSTREAM_AUDIO ? KVMEDIASTREAM_AUDIO : KVMEDIASTREAM_MIDI;
  // An offline or null media gives no stream, so the track keeps its earlier length and loop
  // record.
  tKVMEDIASTREAM* s = media && !(media->flags & KVMEDIA_OFFLINE) ? Media_FindStreamN(media, kind, 0) : nullptr;
  if (s) {
    // Compared before the new length is stored, or a change could never be seen.
    const bool changed = s->length != track->mediaLength;
    track->mediaLength = s->length;
    if ((reload || changed) && track->streamKind == KVSTREAM_AUDIO) hr = Track_BuildLoopRecord(s, trackType, &track->loop);
    if (readMarkers && track->markers) {
      PlatComPtr<IKvMediaFile> reader;
      if (SUCCEEDED(Media_OpenReader(media, reader.put()))) {
        Media_ReadMarkers(reader.get(), track->markers, TRUE);
      }
    }
  }
  // The type is stored even when hr is a failure.
  track->type = trackType;
  Track_FreeGdiObjects(track);
  if (previous && previous != media && pool) MediaPool_ReleaseMedia(pool, previous);
  return hr;
}

void Project_ResetLoopData(tKVPROJECT* project) {
  if (!project || !project->tracks) return;
  for (LONG i = 0; i < project->tracks->count; ++i) {
    tKVTRACK* t = static_cast<tKVTRACK**>(project->tracks->items)[i];
    if (t->type == KVTRACKTYPE_LOOP) loop_ResetDataPointers(&t->loop);
    Track_FreeGdiObjects(t);
  }
}
