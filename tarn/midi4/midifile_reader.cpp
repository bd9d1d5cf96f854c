// The MIDI file reader: a MIDI file opened as media. It reads and parses the
// whole file, keeps its tracks as the blocks of a stream of file data, and
// hands out block readers over them as the file's MIDI streams.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "midi4/midiblockreader.h"
#include "midi4/midifile.h"
#include "platform/files/file.h"
#include "platform/files/fileinfo.h"
#include "platform/threads/handle.h"
#include "host/services.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/timetext.h"
#include "tarnk/media/fileio/mediaread.h"

namespace {

// Opening runs in one go: the path is stored, the file is loaded whole, the MIDI part of it is
// located and parsed into info_, and the tracks are put into data_ as blocks. From then on the
// interface calls answer from these two members, so the file handle may already be closed. flags_
// decides whether item texts can be had, and data_ whether there are streams; a failed open
// empties info_ and data_ again. The header probes at the end need no reader and look at a file's
// first bytes.
constexpr UINT kStringTypeTracks = 2222;
constexpr UINT kStringBpm = 2223;
constexpr size_t kPathUnits = 260;
// Larger files are not MIDI files anyone made; they are refused before memory is taken for them.
constexpr LONGLONG kLargestFile = 256ll << 20;

// The MIDI format record of a stream's description.
#pragma pack(push, 1)
struct MidiFormatRecord {
  DWORD format;
  WORD a;
  WORD b;
  DWORD tempo;
  DWORD division;
};
#pragma pack(pop)
// The record is copied as raw bytes into the caller's format buffer and its size is reported as
// formatSize, so the packed layout must stay 4 + 2 + 2 + 4 + 4 bytes.
static_assert(sizeof(MidiFormatRecord) == 16);

class CKvMidiFileReader final : public PlatComObject<IKvMediaFile> {
 public:
  CKvMidiFileReader(BOOL keepOpen, BOOL merge) : keepOpen_(keepOpen), merge_(merge) {}

  // Refused with S_FALSE while a handle is open, so path_ keeps naming the open file. Longer paths
  // are cut at 259 units, and a null path leaves path_ empty.
  HRESULT SetPath(LPCWSTR path) {
    if (file_ != INVALID_HANDLE_VALUE) return S_FALSE;
    path_.clear();
    for (size_t i = 0; path && path[i] && i < kPathUnits - 1; ++i) path_.push_back(path[i]);
    return S_OK;
  }

  HRESULT Open() {
    if (flags_ & KVMIDIFILEF_PARSED) FreeData();
    // Cleared before the read, because ReadAndParse adds the RMID and reset bits as it goes; the
    // success branch below therefore ORs its bits in and keeps those.
    flags_ = 0;
    HRESULT hr = ReadAndParse();
    if (SUCCEEDED(hr)) {
      flags_ |= KVMIDIFILEF_PARSED | KVMIDIFILEF_VALID;
    } else {
      flags_ &= ~(KVMIDIFILEF_PARSED | KVMIDIFILEF_VALID);
      // BuildData can fail with part of the tracks inserted; dropping data_ makes the stream count
      // 0 rather than showing half a file.
      FreeData();
      CloseFile();
    }
    // Streams are served from memory, so the handle isn't needed to play. With keepOpen it stays,
    // and its read-only sharing keeps others from opening the file for writing until Close.
    if (!keepOpen_) CloseFile();
    return hr;
  }

  // IKvMediaFile
  HRESULT STDMETHODCALLTYPE GetFileInfo(IKvFileInfo** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  // Kinds: 1 the length in bars, beats and ticks, 2 the type and track count, 3 the first tempo.
  HRESULT STDMETHODCALLTYPE GetItemText(LPWSTR buffer, int capacity, LONG, DWORD kind) override {
    if (!buffer || capacity <= 0) return E_POINTER;
    buffer[0] = 0;
    if (!(flags_ & KVMIDIFILEF_PARSED)) return KVERR_NOTENABLED;
    switch (kind) {
      case 1: {
        // Bars are counted in 4/4 whatever time signature the file holds, matching info_.length,
        // which the parse rounds up to such bars: an end at 5 quarters gives (5 + 3) / 4 = 2 bars.
        _kvposfmt fmt{};
        fmt.ticksPerQuarter = static_cast<LONG>(KVTEMPO_TICKSPERQUARTER);
        fmt.beatUnit = 4;
        fmt.beatsPerMeasure = 4;
        KvTicksToText(buffer, capacity, &fmt, info_.length, FALSE, FALSE, 1);
        return S_OK;
      }
      case 2:
        // This is the track count the header states, which can differ from the number of blocks: a
        // format 0 file is split by channel, and empty later tracks of a format 1 file are
        // dropped.
        KvPrintF(buffer, capacity, Host_String(kStringTypeTracks), static_cast<int>(info_.format),
                 static_cast<int>(info_.headerTracks));
        return S_OK;
      case 3: {
        // Microseconds per minute over microseconds per quarter, kept to three decimals: 500,000
        // gives 120, and 666,667 gives 89.99996, shown as 90. The tempo is never 0, since the
        // parse skips zero tempos and falls back to the default.
        const double bpm = std::round(60000000.0 / info_.tempo * 1000.0) / 1000.0;
        KvPrintF(buffer, capacity, Host_String(kStringBpm), bpm);
        return S_OK;
      }
      default: return E_INVALIDARG;
    }
  }
  // Lets go of the handle but leaves the parsed data, so item texts and streams still work and
  // NeedsReopen still answers 0.
  HRESULT STDMETHODCALLTYPE Close() override {
    CloseFile();
    flags_ &= ~KVMIDIFILEF_VALID;
    return S_OK;
  }
  DWORD STDMETHODCALLTYPE NeedsReopen() override { return (flags_ & KVMIDIFILEF_PARSED) ? 0u : 1u; }
  HRESULT STDMETHODCALLTYPE Reopen(DWORD, DWORD) override { return Open(); }
  HRESULT STDMETHODCALLTYPE GetPath(LPWSTR buffer, int capacity) override {
    if (!buffer || capacity <= 0) return E_INVALIDARG;
    // Equality fails too, because the terminator needs a unit: a path of 10 units takes a buffer
    // of 11.
    if (static_cast<size_t>(capacity) <= path_.size()) return KVERR_BUFFERTOOSMALL;
    std::copy(path_.begin(), path_.end(), buffer);
    buffer[path_.size()] = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = StreamCount();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamDescription(KVMEDIASTREAMDESC* desc, LONG stream, DWORD) override {
    if (!desc) return E_POINTER;
    if (stream < 0 || stream >= StreamCount()) return E_UNEXPECTED;
    const MidiFormatRecord record{info_.format, 4, 4, info_.tempo, info_.division};
    // Set before the buffer is looked at, so a caller without a large enough buffer still learns
    // the size to provide.
    desc->formatSize = sizeof record;
    if (desc->format && desc->formatCapacity >= sizeof record) std::memcpy(desc->format, &record, sizeof record);
    // The loop-information block: a MIDI stream is a loop of its own length.
    const DWORD loop[5] = {20, 0, 1, 0x8000003Cu, 0};
    std::memset(desc->loop, 0, sizeof desc->loop);
    std::memcpy(desc->loop, loop, sizeof loop);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamType(LONG stream, DWORD* type, LONG* ordinal) override {
    if (stream < 0 || stream >= StreamCount()) return E_UNEXPECTED;
    if (type) *type = KVMEDIATYPE_MIDI;
    if (ordinal) *ordinal = stream;
    return S_OK;
  }
  // With nothing but MIDI streams here, the ordinal within the type and the stream number are the
  // same.
  HRESULT STDMETHODCALLTYPE FindStream(LONG ordinal, DWORD type, LONG* stream) override {
    if (type != KVMEDIATYPE_MIDI || ordinal < 0 || ordinal >= StreamCount()) return E_UNEXPECTED;
    if (stream) *stream = ordinal;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenStream(IUnknown** out, LONG type, LONG stream, DWORD, DWORD,
                                       const KVMEDIAOPENPARAMS*) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!data_) return KVERR_NOTENABLED;
    if (type != static_cast<LONG>(KVMEDIATYPE_MIDI) || stream < 0 || stream >= StreamCount()) return E_UNEXPECTED;
    IKVMidiStream* reader = nullptr;
    // With merge the stream count is at most 1, so just stream 0 gets this far, and -1 asks for
    // all tracks together instead of that one block.
    KV_RETURN_IF_FAILED(CKvMidiBlockReader::Create(static_cast<IKvMediaFile*>(this), data_.get(), merge_ ? -1 : stream,
                                                   info_.format, &reader));
    *out = reader;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PrepareStream(LONG, DWORD, DWORD, const KVMEDIAOPENPARAMS*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetMeta(IUnknown** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  ~CKvMidiFileReader() {
    FreeData();
    CloseFile();
  }

  // One merged stream, or one per parsed track.
  LONG StreamCount() const {
    if (!data_) return 0;
    // A format 0 file whose header states 0 tracks still parses, but offers no stream when merged.
    if (merge_) return info_.headerTracks ? 1 : 0;
    return data_->GetBlockCount();
  }

  // Resetting the handle makes a second call harmless; a failed Open without keepOpen calls this
  // twice.
  void CloseFile() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }

  void FreeData() {
    data_ = nullptr;
    info_ = MidiFileData{};
  }

  // Early returns leave the handle and any partial data in place; Open cleans up after them.
  HRESULT ReadAndParse() {
    std::u16string path = path_;
    file_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) return KVERR_NOTFOUND;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_, &size)) return KVERR_FILEREAD;
    // The limit also keeps the size within the DWORD that ReadFile takes below.
    if (size.QuadPart > kLargestFile) return KVERR_MIDIFILEDAMAGED;
    std::vector<BYTE> bytes;
    try {
      bytes.resize(static_cast<size_t>(size.QuadPart));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    DWORD got = 0;
    if (!bytes.empty() && (!ReadFile(file_, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) ||
                           got != bytes.size()))
      return KVERR_FILEREAD;
    size_t offset = 0;
    DWORD length = 0;
    KV_RETURN_IF_FAILED(MidiFile_Locate(bytes.data(), bytes.size(), &offset, &length));
    // A plain file starts at offset 0, while a RIFF data chunk's bytes can't begin before 20 (12
    // bytes of file head, 8 of chunk head).
    if (offset) flags_ |= KVMIDIFILEF_RMID;
    // MidiFile_Locate passes on the chunk's own claim: in a 100-byte file with data at 20, a claim
    // of 90 exceeds the 80 bytes left. The offset never exceeds the size, so the subtraction can't
    // wrap.
    if (length > bytes.size() - offset) return KVERR_FILEREAD;
    // 14 bytes are the "MThd" chunk head and its 6 bytes of data. A shorter piece that begins with
    // "MThd" counts as a read error, anything else as not MIDI.
    if (length < 14) return length >= 4 && !std::memcmp(bytes.data() + offset, "MThd", 4) ? KVERR_FILEREAD
                                                                                          : KVERR_FILECORRUPT;
    KV_RETURN_IF_FAILED(MidiFile_Parse(bytes.data() + offset, length, &info_));
    flags_ |= info_.flags;
    return BuildData();
  }

  // The tracks become the blocks of the file data; their event bytes are let go.
  HRESULT BuildData() {
    KV_RETURN_IF_FAILED(CKvMidiStream::CreateFileData(data_.put()));
    for (MidiFileTrack& t : info_.tracks) {
      tKVMIDIBLOCK templ{};
      templ.identifier = t.number;
      // One unit is left over so that the zeroed template ends the name.
      const size_t n = std::min<size_t>(t.name.size(), kKvMidiBlockNameUnits - 1);
      std::copy(t.name.begin(), t.name.begin() + static_cast<std::ptrdiff_t>(n), templ.name);
      templ.channel = t.channel;
      templ.highestNote = t.highestNote;
      templ.lowestNote = t.lowestNote;
      // The track's own end in ticks, not rounded; the length in whole bars is set for the file as
      // a whole below.
      templ.length = t.end;
      templ.start = t.start;
      LONG position = -1;
      KV_RETURN_IF_FAILED(data_->InsertBlock(&position, &templ));
      tKVMIDIBLOCK* block = nullptr;
      data_->GetBlock(position, &block);
      for (size_t i = 0; i < t.offsets.size(); ++i) {
        // Inserting at the current count appends, which keeps the time order the parse already
        // produced.
        LONG at = block->events->count;
        KV_RETURN_IF_FAILED(data_->InsertEvent(&at, block, &t.Event(i)));
      }
      // Cleared together, since the offsets point into the bytes; Event() must not be called on
      // these tracks afterwards. Freeing per track also limits how long both forms are in memory.
      t.bytes = {};
      t.offsets = {};
    }
    data_->SetFileLength(info_.length);
    return S_OK;
  }

  HANDLE file_ = INVALID_HANDLE_VALUE;
  BOOL keepOpen_;
  BOOL merge_;
  DWORD flags_ = 0;
  std::u16string path_;
  MidiFileData info_;
  PlatComPtr<CKvMidiStream> data_;
};

}  // namespace

HRESULT MidiFile_Open(LPCWSTR path, IKvMediaFile** out, BOOL keepOpen, BOOL merge) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto reader = PlatComPtr<CKvMidiFileReader>::Adopt(new (std::nothrow) CKvMidiFileReader(keepOpen, merge));
  if (!reader) return E_OUTOFMEMORY;
  reader->SetPath(path);
  HRESULT hr = reader->Open();
  // For a caller choosing among file types, bytes that hold no MIDI file are an unsupported
  // format; damage found inside a MIDI file keeps its own code.
  if (hr == KVERR_FILECORRUPT) hr = KVERR_UNSUPPORTEDFORMAT;
  if (FAILED(hr)) return hr;
  *out = reader.Detach();
  return S_OK;
}

namespace {

// The first bytes of a file; false when it cannot be opened.
bool ReadHead(LPCWSTR path, BYTE* head, DWORD size, DWORD* got) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  *got = 0;
  // A failed read counts as zero bytes of an opened file, so CheckMidiFileHeader answers 1 for it,
  // but 0 when the open itself fails.
  if (!ReadFile(h, head, size, got, nullptr)) *got = 0;
  CloseHandle(h);
  return true;
}

}  // namespace

LONG CheckMidiFileHeader(LPCWSTR path) {
  BYTE head[8] = {};
  DWORD got = 0;
  if (!ReadHead(path, head, sizeof head, &got)) return 0;
  // All 8 bytes must be there: a 6-byte file beginning with "MThd" gives 1 here, though
  // MidiFile_IsMidiFile accepts it.
  return got == sizeof head && !std::memcmp(head, "MThd", 4) ? 0 : 1;
}

bool MidiFile_IsMidiFile(LPCWSTR path) {
  BYTE head[12] = {};
  DWORD got = 0;
  if (!path || !ReadHead(path, head, sizeof head, &got)) return false;
  if (got >= 4 && !std::memcmp(head, "MThd", 4)) return true;
  // Bytes 4 to 7 hold the RIFF size and are not checked.
  return got == sizeof head && !std::memcmp(head, "RIFF", 4) && !std::memcmp(head + 8, "RMID", 4);
}
