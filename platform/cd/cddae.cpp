// Digital audio from discs and images: libcdio reads the sectors, and
// cdio-paranoia corrects jitter and retries at the higher levels.
#include "platform/cd/cddae.h"

#include <cdio/cdio.h>
#include <cdio/mmc_ll_cmds.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/cd/cdlayer_internal.h"
#include "platform/cd/cdrecorder.h"
#include "platform/cd/cdsubq.h"
#include "platform/cd/cdui.h"
#include "platform/threads/interlocked.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"

// One open stretch: the disc, paranoia over it at levels above 0, and the
// part of the last sector not handed out yet.
class CdDaeSource {
 public:
  // Taken down in reverse order of building: paranoia works on drive_, and drive_ works on cdio_.
  // The "no_free_cdio" close leaves cdio_ for the last line, so it is destroyed once.
  ~CdDaeSource() {
    if (paranoia_) cdio_paranoia_free(paranoia_);
    if (drive_) cdio_cddap_close_no_free_cdio(drive_);
    if (cdio_) cdio_destroy(cdio_);
  }

  // Level 0 reads sectors straight from libcdio; levels 1 to 3 put paranoia on top. On failure the
  // members made so far stay set, and the destructor frees them.
  HRESULT Open(const std::string& path, bool image, unsigned level, DWORD start, DWORD sectors, DWORD speed) {
    CdLayer_QuietCdio();
    cdio_ = image ? cdio_open_cue(path.c_str()) : cdio_open(path.c_str(), DRIVER_DEVICE);
    if (!cdio_) return KVCD_E_NOTREADY;
    image_ = image;
    // Divides down to a multiple of single speed: 7056 / 176 gives 40. Both 0 and 65535 leave the
    // drive's speed as it is.
    if (speed && speed != 65535) cdio_set_speed(cdio_, static_cast<int>(speed / 176));
    // libcdio counts from track 1's index 1, 150 sectors after 00:00:00.
    if (start < kCdFirstTrackPregap) return E_INVALIDARG;
    next_ = static_cast<lsn_t>(start - kCdFirstTrackPregap);
    // `end_` is exclusive: start 1150 with 75 sectors reads sectors 1000 to 1074 in libcdio's
    // count.
    end_ = next_ + static_cast<lsn_t>(sectors);
    if (level == 0) return S_OK;
    drive_ = cdio_cddap_identify_cdio(cdio_, CDDA_MESSAGE_FORGETIT, nullptr);
    if (!drive_ || cdio_cddap_open(drive_) != 0) return KVCD_E_NOTREADY;
    paranoia_ = cdio_paranoia_init(drive_);
    if (!paranoia_) return E_OUTOFMEMORY;
    // Minimal checks overlaps only; partial skips what it cannot fix; full never skips.
    int mode = level == 1 ? PARANOIA_MODE_OVERLAP
               : level == 2 ? (PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP)
                            : PARANOIA_MODE_FULL;
    cdio_paranoia_modeset(paranoia_, mode);
    // Paranoia keeps its own position and moves on by one sector per read, so it has to start
    // level with next_.
    cdio_paranoia_seek(paranoia_, next_, SEEK_SET);
    return S_OK;
  }

  // From now on each sector read notes its Q position into `toc`: an
  // image's from the INDEX lines of its CUE sheet, a drive's read with it.
  void Follow(_toc* toc, const std::string& path, bool image) {
    // The table is borrowed and must outlive the reading. Sectors read before this call are not
    // noted, so it belongs between Open and the first Read.
    follow_ = toc;
    cueFollowed_ = false;
    if (!image) return;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return;
    std::vector<char> text;
    char chunk[4096];
    // A CUE sheet is a few kilobytes; a file far larger is not one.
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() < (1u << 20);)
      text.insert(text.end(), chunk, chunk + n);
    fclose(f);
    cueFollowed_ = CdCue_ReadIndexes(text.data(), text.size(), &cue_);
  }

  // Serves any byte count from whole sectors. With 2352-byte sectors, a request for 4000 takes one
  // sector and 1648 bytes of the next, leaving held_ at 704; the next call resumes at offset 2352
  // - 704 = 1648.
  HRESULT Read(BYTE* out, DWORD bytes, DWORD* got) {
    *got = 0;
    while (*got < bytes) {
      if (held_ == 0) {
        // The end of the stretch is not an error: the call returns S_OK with a short count, and 0
        // once nothing is left.
        if (next_ >= end_) break;
        HRESULT hr = ReadSector();
        // Bytes already copied are delivered first. next_ has not moved, so the following call
        // tries the failed sector again and returns the error if it fails with nothing copied.
        if (FAILED(hr)) return *got ? S_OK : hr;
      }
      DWORD n = bytes - *got < held_ ? bytes - *got : held_;
      memcpy(out + *got, sector_ + (kCdAudioSectorBytes - held_), n);
      held_ -= n;
      *got += n;
    }
    return S_OK;
  }

 private:
  HRESULT ReadSector() {
    if (paranoia_) {
      // The returned buffer belongs to paranoia and is reused by later reads, hence the copy. The
      // 5 limits the retries.
      int16_t* data = cdio_paranoia_read_limited(paranoia_, nullptr, 5);
      if (!data) return KVERR_FILEREAD;
      memcpy(sector_, data, kCdAudioSectorBytes);
    } else if (cdio_read_audio_sectors(cdio_, sector_, next_, 1) != DRIVER_OP_SUCCESS) {
      return KVERR_FILEREAD;
    }
    // Runs before next_ advances, so the position noted is that of the sector just read.
    if (follow_) FollowSector(next_);
    ++next_;
    held_ = kCdAudioSectorBytes;
    return S_OK;
  }

  void FollowSector(lsn_t lsn) {
    // Back to the count the table uses, the reverse of the subtraction in Open.
    const DWORD sector = static_cast<DWORD>(lsn) + kCdFirstTrackPregap;
    CdSubQ q{};
    if (cueFollowed_) {
      if (CdCue_QAt(cue_, sector, &q)) cdrtoc_FollowSubQ(follow_, sector, &q);
      return;
    }
    // An image whose CUE sheet could not be read has no other source of positions, so nothing is
    // noted for it.
    if (!cdio_ || image_) return;
    // Formatted Q (16 bytes): ADR 1 carries the position, track and index in BCD.
    BYTE formatted[16] = {};
    // Asks for 16 bytes of sub-channel data and no audio. A failure is dropped quietly, because
    // the audio itself has already been read.
    if (mmc_read_cd(cdio_, formatted, lsn, 0, false, false, 0, false, false, 0, 2, sizeof formatted, 1) !=
        DRIVER_OP_SUCCESS)
      return;
    if ((formatted[0] & 0x0F) != 1) return;
    // Each half byte is one decimal digit: 0x12 gives 1 * 10 + 2 = 12.
    auto bcd = [](BYTE b) { return static_cast<DWORD>((b >> 4) * 10 + (b & 0x0F)); };
    q.track = bcd(formatted[1]);
    q.index = bcd(formatted[2]);
    cdrtoc_FollowSubQ(follow_, sector, &q);
  }

  CdIo_t* cdio_ = nullptr;
  bool image_ = false;
  _toc* follow_ = nullptr;
  bool cueFollowed_ = false;
  std::vector<CdCueIndex> cue_;
  cdrom_drive_t* drive_ = nullptr;
  cdrom_paranoia_t* paranoia_ = nullptr;
  lsn_t next_ = 0;
  lsn_t end_ = 0;
  BYTE sector_[kCdAudioSectorBytes];
  // Unread bytes at the tail of sector_; 0 makes the next Read fetch a sector.
  DWORD held_ = 0;
};

// Levels above 3 count as 3, the strictest mode Open knows.
CKvReadAudio::CKvReadAudio(unsigned level) : level_(level > 3 ? 3 : level) {}

CKvReadAudio::~CKvReadAudio() { Stop(); }

HRESULT CKvReadAudio::Initialize() { return S_OK; }

HRESULT CKvReadAudio::Start(const cdreadaudiotag* request) {
  // A second Start drops the earlier stretch, even when the new request is then refused.
  Stop();
  if (!request || !request->drive || !request->drive->impl) return E_INVALIDARG;
  auto* drive = static_cast<CdDrive*>(request->drive->impl);
  std::string path = drive->ReadablePath();
  if (path.empty()) return KVCD_E_NOTREADY;
  source_ = new (std::nothrow) CdDaeSource;
  if (!source_) return E_OUTOFMEMORY;
  // Kept for FollowSubchannel, which may have to open the CUE sheet by the same path.
  path_ = path;
  image_ = request->drive->description.kind == KVCDDEV_KIND_IMAGE;
  HRESULT hr = source_->Open(path, image_, level_, request->start, request->sectors, request->speed);
  // Leaves source_ null after a failed open, so later calls answer E_UNEXPECTED and never touch a
  // half-open source.
  if (FAILED(hr)) Stop();
  return hr;
}

HRESULT CKvReadAudio::FollowSubchannel(_toc* toc) {
  if (!source_) return E_UNEXPECTED;
  source_->Follow(toc, path_, image_);
  return S_OK;
}

HRESULT CKvReadAudio::Read(void* buffer, DWORD bytes, DWORD* got) {
  if (!got) return E_POINTER;
  *got = 0;
  if (!source_) return E_UNEXPECTED;
  return source_->Read(static_cast<BYTE*>(buffer), bytes, got);
}

HRESULT CKvReadAudio::Stop() {
  delete source_;
  source_ = nullptr;
  return S_OK;
}

namespace {

// One extraction job: Prepare picks the drive, Start opens the item's stretch, Read delivers
// frames, and Stop drops the reader but keeps the drive, so Start can follow again.
class DaeExtraction final : public IKVCDDAE {
 public:
  HRESULT QueryInterface(const void*, void** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  ULONG AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG Release() override {
    // The count is kept in a local because the object may be gone by the return.
    LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT Prepare(const _kvdaexitem* item, tKVLIST* recorders, _toc* toc) override {
    if (!item) return E_POINTER;
    item_ = *item;
    toc_ = toc;
    // The last description whose address words match the item's.
    tCDR_DEVICEID id{};
    // Without a match the first address word stays -1, and cdr_Open's answer to that id becomes
    // the result.
    id.address[0] = -1;
    for (LONG i = 0; recorders && i < recorders->count; ++i) {
      tPARAMETERS_DEVDES* d = nullptr;
      // The list stores pointers to descriptions, itemSize bytes apart; the copy avoids assuming
      // how they are aligned.
      memcpy(&d, static_cast<BYTE*>(recorders->items) + static_cast<size_t>(i) * recorders->itemSize, sizeof d);
      if (d && d->id.address[0] == item->address0 && d->id.address[1] == item->address1 &&
          d->id.address[2] == item->address2)
        id = d->id;
    }
    if (drive_) cdr_Close(drive_);
    drive_ = nullptr;
    return cdr_Open(&id, &drive_);
  }

  HRESULT Start() override {
    if (!drive_) return E_UNEXPECTED;
    // An item speed of 0 is sent as 65535, which the source takes as "leave the speed alone".
    cdreadaudiotag request{0, drive_, item_.start, item_.sectors, item_.speed ? item_.speed : 65535, 0, 0};
    reader_.Stop();
    reader_ = CKvReadAudioHolder(item_.level);
    if (!reader_.get()) return E_OUTOFMEMORY;
    HRESULT hr = reader_.get()->Start(&request);
    // A whole disc read collects the pauses and index points into the table.
    if (SUCCEEDED(hr) && toc_ && item_.kind == kDaeKindWholeDisc) reader_.get()->FollowSubchannel(toc_);
    return hr;
  }

  HRESULT Read(void* buffer, DWORD frames, DWORD* got) override {
    if (!got) return E_POINTER;
    *got = 0;
    if (!reader_.get()) return E_UNEXPECTED;
    DWORD bytes = 0;
    // A frame is 4 bytes, two 16-bit samples, so 588 frames ask for 2352 bytes.
    HRESULT hr = reader_.get()->Read(buffer, frames * 4, &bytes);
    *got = bytes / 4;
    return hr;
  }

  HRESULT Stop() override {
    reader_.Stop();
    return S_OK;
  }

  INT64 GetLength() override { return static_cast<INT64>(item_.sectors) * kCdFramesPerSector; }

  HRESULT ReportError(HWND owner, HRESULT result) override {
    return KvCDUI_CD_ShowErrorBox(owner, result, drive_, u"Reading audio");
  }

  ~DaeExtraction() {
    reader_.Stop();
    if (drive_) cdr_Close(drive_);
  }

 private:
  // The reader, made again for each start with the item's level.
  class CKvReadAudioHolder {
   public:
    CKvReadAudioHolder() = default;
    explicit CKvReadAudioHolder(unsigned level) : reader_(new (std::nothrow) CKvReadAudio(level)) {}
    CKvReadAudioHolder& operator=(CKvReadAudioHolder&& other) noexcept {
      // Swapping hands the old reader to the temporary, whose destructor deletes it.
      std::swap(reader_, other.reader_);
      return *this;
    }
    ~CKvReadAudioHolder() { delete reader_; }
    CKvReadAudio* get() const { return reader_; }
    void Stop() {
      delete reader_;
      reader_ = nullptr;
    }

   private:
    CKvReadAudio* reader_ = nullptr;
  };

  static constexpr DWORD kDaeKindWholeDisc = 2;
  // Starts at 1: that reference belongs to the caller of KvDAE_GetIKVCDDAE, who ends it with
  // Release.
  volatile LONG refs_ = 1;
  _kvdaexitem item_{};
  _toc* toc_ = nullptr;
  HKVCD drive_ = nullptr;
  CKvReadAudioHolder reader_;
};

}  // namespace

extern "C" HRESULT KvDAE_GetIKVCDDAE(IKVCDDAE** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) DaeExtraction;
  return *out ? S_OK : E_OUTOFMEMORY;
}
