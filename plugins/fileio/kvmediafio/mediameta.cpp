// The metadata side of the WAV, Wave64 and AIFF plug-in: the loop
// properties of a file (its "tarn" chunk), a WAV file's markers and
// regions, its file-information
// object, and the writer whose sink rewrites a file's loop information or
// writes a whole file from an audio source.
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/files/filemove.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/mediaread.h"
#include "platform/files/file.h"
#include "platform/unicode.h"
#include "tarnk/media/loopchunk.h"
#include "tarnk/media/riff.h"
#include "tarnk/media/summary.h"
#include "tarnk/media/meta/markerread.h"
#include "tarnk/media/meta/metafiles.h"
#include "tarnk/media/meta/metainterfaces.h"
#include "plugins/fileio/kvmediafio/mediaformats.h"

namespace kvmediafio {
namespace {

// "INFO" as its four bytes read little-endian.
constexpr DWORD kInfoList = 0x4F464E49u;

// Metadata of one file, held as a format and a path with no open handle, so data is read from the
// path at each call and follows later edits. The kinds it does not offer come back from None as
// S_OK with a null stream: callers must test the pointer, not the result. The path must not be
// null, since a string is built from it.
class LoopMeta final : public PlatComObject<IKvReadMeta, IKvLoopProperties, IKvMediaTags> {
 public:
  LoopMeta(Format format, LPCWSTR path) : format_(format), path_(path) {}

  HRESULT STDMETHODCALLTYPE GetMarkersStream(IStream** out) override {
    return ReadMarkersStream(format_, path_.c_str(), out);
  }
  HRESULT STDMETHODCALLTYPE GetKind2Stream(IStream** out) override { return None(out); }
  HRESULT STDMETHODCALLTYPE Reserved5(IStream** out) override { return None(out); }
  HRESULT STDMETHODCALLTYPE GetItemText(DWORD id, LPWSTR buffer, int capacity) override {
    return ReadItemText(format_, path_.c_str(), id, buffer, capacity);
  }
  HRESULT STDMETHODCALLTYPE GetSummaryStream(IStream** out) override { return None(out); }

  HRESULT STDMETHODCALLTYPE GetLoopInfo(BYTE record[24]) override {
    if (!record) return E_POINTER;
    return KvLoopChunk_Read(path_.c_str(), record);
  }
  // S_FALSE with zeroed fields says that these formats carry no stretch data.
  HRESULT STDMETHODCALLTYPE GetStretchInfo(DWORD fields[5]) override {
    if (fields) std::memset(fields, 0, 5 * sizeof(DWORD));
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetStretchRecords(IStream** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

  // The media database's custom properties a WAV file carries.
  HRESULT STDMETHODCALLTYPE GetTagStream(IStream** out) override {
    if (!out) return E_POINTER;
    KVMEDIATAGSINFO info{};
    // The S_FALSE that ReadTags gives for a file without tags turns into S_OK here, while
    // GetTagInfo passes it on unchanged.
    const HRESULT hr = ReadTags(&info, out);
    return hr == S_FALSE ? S_OK : hr;
  }
  HRESULT STDMETHODCALLTYPE GetTagInfo(KVMEDIATAGSINFO* info) override {
    if (!info) return E_POINTER;
    // ReadTags needs somewhere to put the stream even when only the info is wanted; this local
    // pointer releases it on return.
    PlatComPtr<IStream> records;
    return ReadTags(info, records.put());
  }

 private:
  static HRESULT None(IStream** out) {
    if (out) *out = nullptr;
    return S_OK;
  }
  // Clears both outputs before the format is looked at, so neither pointer may be null and Wave64
  // and AIFF callers get empty results with S_FALSE.
  HRESULT ReadTags(KVMEDIATAGSINFO* info, IStream** out) {
    *info = KVMEDIATAGSINFO{};
    *out = nullptr;
    return format_ == kWav ? KvFMMeta_ReadMediaTags(path_.c_str(), info, out) : S_FALSE;
  }
  Format format_;
  std::u16string path_;
};

// Saves in one of two ways: Render builds a whole file from an audio source, WriteMetadata changes
// only the loop record of the file already at path_. Both need a path; Render also needs AddSource
// first, and WriteMetadata needs SetMetaSource. Close drops both sources but keeps the path.
class LoopSink final : public PlatComObject<IKvRenderSink> {
 public:
  LoopSink(Format format, LPCWSTR path) : format_(format), path_(path ? path : u"") {}

  HRESULT STDMETHODCALLTYPE Close() override {
    Drop();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOutputPath(LPCWSTR path) override {
    if (!path || !*path) return E_INVALIDARG;
    path_ = path;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddSource(IKvReadAudioStream* source, DWORD) override {
    if (!source) return E_POINTER;
    if (source_) return E_UNEXPECTED;  // one audio source per file
    source_ = PlatComPtr<IKvReadAudioStream>(source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMetaSource(IKvMetaWriterSource* source) override {
    meta_ = PlatComPtr<IKvMetaWriterSource>(source);
    return S_OK;
  }
  // Writes the whole file beside the target and renames it over the target
  // when every frame and the metadata are in.
  HRESULT STDMETHODCALLTYPE Render(IUnknown*) override {
    if (!source_ || path_.empty()) return E_UNEXPECTED;
    // The source fills this block with a format of varying length, so it is larger than
    // WAVEFORMATEX and aligned for the cast below. A plain format takes 18 bytes and an extensible
    // one 40.
    alignas(8) BYTE block[64] = {};
    DWORD needed = 0;
    KV_RETURN_IF_FAILED(source_->GetFormat(reinterpret_cast<WAVEFORMATEX*>(block), sizeof block, &needed, nullptr,
                                           0, nullptr));
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(block);
    // The buffer size below is a multiple of nBlockAlign, so zero would leave no room for a frame.
    if (!wave->nBlockAlign) return KVERR_UNSUPPORTEDMEDIATYPE;
    const std::u16string temp = path_ + u".tarnsave";
    IUnknown* made = nullptr;
    HRESULT hr = CreateWriter(format_, temp.c_str(), wave, &made);
    KV_RETURN_IF_FAILED(hr);
    auto writer = PlatComPtr<IKvWriteFile>::Adopt(static_cast<IKvWriteFile*>(made));
    // Room for 8192 frames: 32768 bytes for 16-bit stereo, whose frames are 4 bytes.
    std::vector<BYTE> buffer(8192u * wave->nBlockAlign);
    // The position counts frames, not bytes. A source of 20000 frames gives 8192, 8192 and 3616,
    // and the next read, at 20000, returns none with a success code and ends the loop.
    for (LONGLONG at = 0;;) {
      DWORD got = 0;
      hr = source_->ReadFrames(at, buffer.data(), 8192, &got);
      if (FAILED(hr) && hr != KVERR_ENDOFSTREAM) break;
      if (got) hr = writer->WriteFrames(buffer.data(), got);
      if (FAILED(hr)) break;
      at += got;
      if (!got || hr == S_FALSE) {
        hr = S_OK;
        break;
      }
    }
    // Finish runs after a failed copy too, but its result counts only when the copy succeeded, so
    // the first error is the one returned.
    const HRESULT finished = writer->Finish();
    // The writer is released before the temporary file is opened again for the loop record,
    // renamed or deleted, so that it holds nothing open by then.
    writer = nullptr;
    if (SUCCEEDED(hr)) hr = finished;
    // The record goes into the temporary file, so the target is replaced once, with audio and loop
    // data together.
    if (SUCCEEDED(hr) && meta_) hr = WriteLoopRecord(temp.c_str());
    if (SUCCEEDED(hr) && !MoveFileExW(temp.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING)) hr = KVERR_FILEWRITE;
    // After any failure the temporary file is removed.
    if (FAILED(hr)) DeleteFileW(temp.c_str());
    return hr;
  }
  HRESULT STDMETHODCALLTYPE WriteMetadata(DWORD) override {
    if (path_.empty() || !meta_) return E_UNEXPECTED;
    return WriteLoopRecord(path_.c_str());
  }

 private:
  ~LoopSink() override { Drop(); }
  void Drop() {
    source_ = nullptr;
    meta_ = nullptr;
  }
  // The chunk writer itself writes aside and renames.
  HRESULT WriteLoopRecord(LPCWSTR path) {
    BYTE record[KVLOOPCHUNK_BYTES];
    const HRESULT hr = meta_->GetLoopRecord(record);
    KV_RETURN_IF_FAILED(hr);
    // A success code other than S_OK means the source has no loop record to give; the file is then
    // left as it is and the call still succeeds.
    if (hr != S_OK) return S_OK;
    return KvLoopChunk_Write(path, record);
  }

  Format format_;
  std::u16string path_;
  PlatComPtr<IKvReadAudioStream> source_;
  PlatComPtr<IKvMetaWriterSource> meta_;
};

class LoopWriter final : public PlatComObject<IKvRenderWriter> {
 public:
  explicit LoopWriter(Format format) : format_(format) {}
  // A null path is accepted here: the sink starts with an empty one, and SetOutputPath must supply
  // it before Render or WriteMetadata.
  HRESULT STDMETHODCALLTYPE OpenSink(IKvRenderSink** out, LPCWSTR path, DWORD, DWORD) override {
    if (!out) return E_POINTER;
    *out = new LoopSink(format_, path);
    return S_OK;
  }

 private:
  Format format_;
};

// First link of the saving chain: the file information gives a LoopWriter, which gives a LoopSink,
// each passing the format on.
class LoopFileInfo final : public PlatComObject<IKvFileInfo> {
 public:
  explicit LoopFileInfo(Format format) : format_(format) {}
  HRESULT STDMETHODCALLTYPE GetWriter(IKvRenderWriter** out) override {
    if (!out) return E_POINTER;
    *out = new LoopWriter(format_);
    return S_OK;
  }

 private:
  Format format_;
};

}  // namespace

HRESULT ReadMarkersStream(Format format, LPCWSTR path, IStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // AIFF markers are a sampler's loop points, not read as markers.
  if (format == kAiff) return S_OK;
  const HRESULT hr = KvFMMeta_ReadMarkers(path, out);
  // A file without markers is no error: S_FALSE becomes S_OK, and the stream pointer tells the
  // caller whether there are any.
  return hr == S_FALSE ? S_OK : hr;
}

HRESULT ReadItemText(Format format, LPCWSTR path, DWORD id, LPWSTR buffer, int capacity) {
  if (!buffer || capacity <= 0) return E_INVALIDARG;
  // Emptied before anything can fail, so the error returns below leave a valid empty string.
  buffer[0] = 0;
  // Wave64 and AIFF files keep no INFO list.
  if (format != kWav) return KVERR_NOTFOUND;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  _summarylisttag summary{0, nullptr};
  DWORD size = 0;
  HRESULT hr = S_OK;
  // A file that is no RIFF form, or has no list, has no summary.
  if (riff_FindListChunkFromStart(file, kInfoList, &size) == S_OK) {
    // The search leaves the file at the list and gives its size, which tells the loader how much
    // there is to read.
    const LONG remaining = static_cast<LONG>(size);
    hr = KvSummary_Load(file, &summary, &remaining);
  }
  CloseHandle(file);
  const LPCWSTR text = hr == S_OK ? KvSummary_GetItemText(&summary, id) : nullptr;
  // The text belongs to the summary and must be copied before KvSummary_Free. A capacity of 8
  // keeps at most 7 characters and the terminating null.
  if (text) lstrcpynW(buffer, text, capacity);
  KvSummary_Free(&summary);
  if (FAILED(hr)) return hr;
  return text ? S_OK : KVERR_NOTFOUND;
}

IKvFileInfo* NewFileInfo(Format format) { return new LoopFileInfo(format); }
// LoopMeta has several interfaces, each with its own IUnknown base, so the cast names the one to
// return.
IUnknown* NewMeta(Format format, LPCWSTR path) { return static_cast<IKvReadMeta*>(new LoopMeta(format, path)); }

}  // namespace kvmediafio
