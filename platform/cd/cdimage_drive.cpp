// Image drives: the drive list, the medium each one holds, and the recorder
// that writes a BIN with its CUE and TOC files (or hands data to libburn).
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/cd/cdimage_sheets.h"
#include "platform/cd/cdlayer_internal.h"
#include "platform/cd/cdmode2.h"
#include "platform/cd/cdtoc.h"
#include "platform/files/pathmap.h"
#include "platform/threads/clock.h"
#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "platform/threads/timeapi.h"
#include "platform/unicode.h"
#include "platform/window/devicechange.h"

namespace {

// Emulates CD recorders with state in memory and files in a folder. KvCdImage_AddDrive puts a
// description in the list, CdImage_Open wraps that drive in an ImgDrive, and a write runs through
// Open, WriteSectors and Close: Open plans the tracks and opens the target, WriteSectors appends
// the sectors, and Close adds the tracks to the session and writes the sheets. What the medium
// holds lives in ImgDriveState, shared by the recorders open on the same drive and guarded by its
// lock. CloseSession can finish on a thread of its own, which KvCdImage_RemoveAll waits for before
// it empties the list.
constexpr DWORD kImgDefaultFreeSectors = 80 * 60 * kCdSectorsPerSecond;
constexpr DWORD kImgDefaultIoSize = 65536;
constexpr DWORD kImgSingleSpeedBytes = kCdSectorsPerSecond * kCdAudioSectorBytes;  // 176 400
constexpr DWORD kImgLeadInMs = 12000;
constexpr DWORD kImgLeadOutMs = 3000;
constexpr DWORD kImgRunOutSectors = 2;

// `cfg` is filled before the drive enters the list and not written after that, so it is read
// without the lock. Once the drive is listed, the medium and its counters are read and changed
// under `lock`.
struct ImgDriveState {
  // A manual-reset event, unset at first: once KvCdImage_EndStall sets it, it stays set, and later
  // stalled opens of this drive pass without waiting.
  ImgDriveState() : stallEnd(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~ImgDriveState() {
    if (stallEnd) CloseHandle(stallEnd);
  }
  tKVCDIMAGEDRIVE cfg{};
  HANDLE stallEnd;  // set by KvCdImage_EndStall
  std::mutex lock;
  // The medium.
  bool discIn = true;
  INT64 loadedAtMs = 0;
  bool closed = false;
  bool notEmpty = false;
  DWORD usedSectors = 0;
  tKVCDIMAGESTATS stats{};
  // The session being written.
  CdSheet sheet;
  tKVCDTEXT text{};
  bool haveText = false;
  // The write in progress.
  FILE* bin = nullptr;
  // OpenTarget sets `bin` or `burn`, or neither for a test write or a discarding drive;
  // WriteSectors then counts the sectors and drops their data.
  CdBurnSession* burn = nullptr;
  bool test = false;
  bool discAtOnce = false;
  BYTE writeType = KVCDWRITE_AUDIO;
  CdStreamSkip skip;       // track 1's pregap is not stored
  DWORD streamSector = 0;  // sectors of the stream received so far
  DWORD firstSector = 0;   // disc sector of the stream's first sector
  bool sawWrite = false;
  std::vector<CdSheetTrack> pending;
  INT64 eraseEndMs = 0;    // an erase in progress until then
};

std::mutex g_imgListLock;
// Shared with the open recorders and close threads, so dropping the list
// never pulls a drive from under them.
std::vector<std::shared_ptr<ImgDriveState>> g_imgDrives;

// The copy of the shared pointer keeps the drive alive after the list lock is released. An index
// outside the list gives null, which the callers test.
std::shared_ptr<ImgDriveState> ImgAt(int index) {
  std::lock_guard<std::mutex> guard(g_imgListLock);
  if (index < 0 || index >= static_cast<int>(g_imgDrives.size())) return nullptr;
  return g_imgDrives[static_cast<size_t>(index)];
}

// A plain file name: no folders, no drive, not empty.
std::string ImgBaseName(const tKVCDIMAGEDRIVE& cfg) {
  // The name becomes part of a path and of the sheets, so a slash, a colon, a quote, a question
  // mark or a space makes the whole name fall back to "image".
  std::string name = CdSheet_Quotable(cfg.imageName, 63);
  bool plain = !name.empty() && name != "." && name != "..";
  for (char c : name) plain = plain && c != '/' && c != ':' && c != '\'' && c != '?' && c != ' ';
  return plain ? name : "image";
}

// Tells the windows a disc went in or came out, as the system does for a real drive.
void ImgNoticeMedium(const tKVCDIMAGEDRIVE& cfg, bool in) {
  // One bit per drive letter, A being bit 0: letter 3 gives 8. A number outside 0 to 25 gives an
  // empty mask.
  const DWORD unit = cfg.driveLetter >= 0 && cfg.driveLetter < 26 ? 1u << cfg.driveLetter : 0u;
  Plat_DeviceNotices_Volume(in ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, unit, DBTF_MEDIA);
}

std::string ImgFolder(const tKVCDIMAGEDRIVE& cfg) { return cfg.folder[0] ? Plat_LinuxPathOf(cfg.folder) : std::string(); }

void ImgPhase(HKVCD recorder, DWORD code) {
  recorder->phase = code;
  if (recorder->phaseProc) recorder->phaseProc(recorder->phaseContext, code);
}

HRESULT ImgFileError() { return errno == ENOSPC ? KVCD_E_NOSPACE : KVCD_E_WRITEFAILED; }

bool ImgWriteText(const std::string& path, const std::string& text) {
  std::string temp = path + ".part";
  FILE* f = fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  // Buffered bytes may reach the disk as late as fclose, so its result counts too. It stands first
  // in the expression so that the file is closed even after a short write.
  ok = fclose(f) == 0 && ok;
  // Renamed into place so a reader never sees half a sheet.
  return ok && rename(temp.c_str(), path.c_str()) == 0;
}

CdSheetTrack ImgSheetTrack(const _track& t) {
  CdSheetTrack s;
  s.number = t.number;
  s.kind = t.kind ? t.kind : KVCDTRACK_AUDIO;
  s.control = t.control;
  s.pregapStart = t.pregapStart;
  s.start = t.start;
  s.sectors = t.sectors;
  if (t.flags & KVCDTRACKF_ISRC) s.isrc.assign(t.isrc, strnlen(t.isrc, 12));
  for (DWORD i = 0; i < t.indexCount && t.indexes; ++i) s.indexes.push_back(t.indexes[i]);
  return s;
}

HRESULT ImgWriteSheets(ImgDriveState* s_) {
  std::string folder = ImgFolder(s_->cfg);
  // Without a folder or tracks, or when the data went to the stdio target instead of a BIN, there
  // is nothing to describe, and that counts as success. Both callers hold the drive's lock.
  if (folder.empty() || s_->sheet.tracks.empty() || (s_->writeType == KVCDWRITE_DATA && s_->cfg.stdioTarget[0])) return S_OK;
  s_->sheet.text = s_->haveText ? &s_->text : nullptr;
  std::string base = folder + "/" + ImgBaseName(s_->cfg);
  if (!ImgWriteText(base + ".cue", CdSheet_CueText(s_->sheet))) return ImgFileError();
  if (!ImgWriteText(base + ".toc", CdSheet_TocText(s_->sheet))) return ImgFileError();
  return S_OK;
}

// Closes the session; the close thread's work.
HRESULT ImgFinishSession(ImgDriveState* s_) {
  std::lock_guard<std::mutex> guard(s_->lock);
  s_->closed = true;
  s_->notEmpty = true;
  ++s_->stats.sessionsClosed;
  return ImgWriteSheets(s_);
}

class ImgDrive final : public CdDrive {
 public:
  explicit ImgDrive(std::shared_ptr<ImgDriveState> state) : state_(std::move(state)), s_(state_.get()) {}
  // A recorder dropped between Open and Close still has its BIN or burn session open; it is ended
  // here as failed, and the pending tracks do not enter the sheet.
  ~ImgDrive() override { AbandonWrite(); }

  HRESULT GetCaps(cdrcaps_tag* caps) override {
    // The clearing below would wipe the size the caller filled in, so it is put back.
    DWORD size = caps->size;
    memset(caps, 0, sizeof *caps);
    caps->size = size;
    caps->readSpeedMax = 52 * kImgSingleSpeedBytes / 1000;
    caps->writeSpeedMax = caps->readSpeedMax;
    static const DWORD kImgSpeeds[] = {52, 48, 40, 32, 24, 16, 8, 4};
    caps->writeSpeedCount = sizeof kImgSpeeds / sizeof kImgSpeeds[0];
    // Speeds are given in kB/s: factor 8 gives 8 × 176,400 / 1000 = 1411, factor 52 gives 9172.
    for (DWORD i = 0; i < caps->writeSpeedCount; ++i) caps->writeSpeeds[i] = kImgSpeeds[i] * kImgSingleSpeedBytes / 1000;
    caps->mechanism = KVCDMECH_EJECT | KVCDMECH_LOAD | KVCDMECH_ERASE;
    // What the drive reads follows its description's capability word.
    const DWORD can = s_->cfg.capabilities ? s_->cfg.capabilities : KVCDDEV_CAN_READSUBCODES;
    caps->readFeatures = (can & KVCDDEV_CAN_READCATALOG ? KVCDREADCAP_CATALOG : 0) |
                         (can & KVCDDEV_CAN_READISRC ? KVCDREADCAP_ISRC : 0) |
                         (can & KVCDDEV_CAN_READSUBCODE ? KVCDREADCAP_SUBCODE : 0);
    caps->writeFeatures = KVCDWRITE_CATALOG | KVCDWRITE_UNDERRUNPROOF | KVCDWRITE_CANDATA;
    caps->leadInMs = kImgLeadInMs;
    caps->leadOutMs = kImgLeadOutMs;
    caps->dataRate = kImgSingleSpeedBytes;
    return S_OK;
  }

  HRESULT GetMedia(_mediainfo* info) override {
    std::lock_guard<std::mutex> guard(s_->lock);
    memset(info, 0, sizeof *info);
    const tKVCDIMAGEDRIVE& cfg = s_->cfg;
    // For `readyAfterMs` after loading, the drive answers as if it were empty: S_OK with the info
    // left zeroed. Callers must look at KVCDMEDIA_PRESENT, not at the result.
    bool ready = Plat_NowMs() >= s_->loadedAtMs + cfg.readyAfterMs;
    if (!s_->discIn || !ready || (cfg.failures & KVCDIMAGE_FAIL_NODISC)) return S_OK;
    info->kind = cfg.mediaKind ? cfg.mediaKind : KVCDKIND_CDR;
    // A closed medium also counts as written, so a simulated closed disc is not reported as blank
    // even if no track was stored.
    bool closed = s_->closed || (cfg.failures & KVCDIMAGE_FAIL_CLOSED);
    bool notEmpty = s_->notEmpty || closed;
    info->flags = KVCDMEDIA_PRESENT | (closed ? KVCDMEDIA_CLOSED : 0) |
                  (notEmpty ? KVCDMEDIA_NOTEMPTY : KVCDMEDIA_BLANKKNOWN | KVCDMEDIA_BLANK) |
                  (info->kind == KVCDKIND_CDRW || info->kind == KVCDKIND_DVDRW || info->kind == KVCDKIND_DVDPLUSRW
                       ? KVCDMEDIA_REWRITABLE
                       : 0);
    info->sessions = notEmpty ? 1 : 0;
    info->tracks = static_cast<DWORD>(s_->sheet.tracks.size());
    info->capacity = cfg.freeSectors ? cfg.freeSectors : kImgDefaultFreeSectors;
    info->usedSectors = s_->usedSectors;
    info->lastRecorded = s_->usedSectors;
    // Compared before subtracting, since the unsigned difference would wrap if more were used than
    // the capacity. With the default 360,000 sectors (80 minutes at 75 a second) and 10,000 used,
    // 350,000 are free.
    info->freeSectors = (cfg.failures & KVCDIMAGE_FAIL_NOSPACE) || closed || s_->usedSectors >= info->capacity
                            ? 0
                            : info->capacity - s_->usedSectors;
    return S_OK;
  }

  HRESULT Eject(DWORD eject) override {
    bool swapped = false;
    {
      std::lock_guard<std::mutex> guard(s_->lock);
      // Worked out before `discIn` changes: true when ejecting with a disc in or loading with
      // none. A repeated eject or load is still counted but sends no notice.
      swapped = s_->discIn != !eject;
      if (eject) {
        s_->discIn = false;
        ++s_->stats.ejects;
      } else {
        if (!s_->discIn) s_->loadedAtMs = Plat_NowMs();
        s_->discIn = true;
        ++s_->stats.loads;
      }
    }
    // Sent after the lock is released, so that a receiver which queries this drive does not
    // deadlock.
    if (swapped) ImgNoticeMedium(s_->cfg, !eject);
    return S_OK;
  }

  DWORD ProcessTimeMs(DWORD which) override {
    if (which == 0) return s_->cfg.ejectMs ? s_->cfg.ejectMs : 2000;
    return s_->cfg.loadMs ? s_->cfg.loadMs : 4000;
  }

  HRESULT Write(DWORD request, HKVCD recorder, void* parameters) override {
    switch (request) {
      case KVCDREQ_OPEN: return Open(recorder, static_cast<const tKVCDOPENREQ*>(parameters));
      case KVCDREQ_WRITE: return WriteSectors(recorder, static_cast<const tKVCDWRITEREQ*>(parameters));
      case KVCDREQ_CLOSE: return Close(recorder, static_cast<const tKVCDCLOSEREQ*>(parameters));
      default: return E_INVALIDARG;
    }
  }

  HRESULT CloseSession(HKVCD recorder, const tCDRPARAMS_CLOSESESSION* params) override;

  // The image is blanked at once when the erase starts; its duration is played out through
  // `eraseEndMs`, which later calls compare with the clock to report `busy`. An estimate call
  // leaves `busy` at 0.
  HRESULT Erase(HKVCD, tCDRPARAMS_ERASE* params) override {
    if (!params) return E_POINTER;
    DWORD estimate = params->quick ? 60000 : 600000;
    params->estimateMs = estimate;
    params->busy = 0;
    std::lock_guard<std::mutex> guard(s_->lock);
    if (params->operation == KVCDERASE_START) {
      if (!s_->discIn) return KVCD_E_NOTREADY;
      if (s_->cfg.failures & KVCDIMAGE_FAIL_WRITEAT) return KVCD_E_WRITEFAILED;
      // The erased disc's image is that of a blank disc: a CUE sheet naming
      // an empty BIN, no tracks, so readers of the image see it blank.
      std::string folder = ImgFolder(s_->cfg);
      if (!folder.empty()) {
        std::string base = folder + "/" + ImgBaseName(s_->cfg);
        remove((base + ".toc").c_str());
        CdSheet blank;
        blank.binName = ImgBaseName(s_->cfg) + ".bin";
        FILE* bin = fopen((base + ".bin").c_str(), "wb");
        const bool emptied = bin && fclose(bin) == 0;
        if (!emptied || !ImgWriteText(base + ".cue", CdSheet_CueText(blank))) return ImgFileError();
      }
      s_->closed = s_->notEmpty = false;
      s_->usedSectors = 0;
      s_->sheet.tracks.clear();
      s_->eraseEndMs = Plat_NowMs() + s_->cfg.eraseMs;
    }
    if (params->operation != KVCDERASE_ESTIMATE) params->busy = Plat_NowMs() < s_->eraseEndMs ? 1 : 0;
    return S_OK;
  }

  std::string ReadablePath() override {
    std::string folder = ImgFolder(s_->cfg);
    return folder.empty() ? std::string() : folder + "/" + ImgBaseName(s_->cfg) + ".cue";
  }

  DWORD IoSize() override { return s_->cfg.ioSize ? s_->cfg.ioSize : kImgDefaultIoSize; }
  bool IsSimulator() override { return s_->cfg.folder[0] == 0 && s_->cfg.stdioTarget[0] == 0; }

 private:
  HRESULT Open(HKVCD recorder, const tKVCDOPENREQ* open) {
    if (!open || (!open->toc && !open->track)) return E_INVALIDARG;
    // Waits before taking the lock, so GetMedia, Eject and the statistics still answer during the
    // stall. A `stallMs` of 0 waits until KvCdImage_EndStall.
    if (s_->cfg.failures & KVCDIMAGE_FAIL_STALL) WaitForSingleObject(s_->stallEnd, s_->cfg.stallMs ? s_->cfg.stallMs : INFINITE);
    std::lock_guard<std::mutex> guard(s_->lock);
    ++s_->stats.opens;
    DWORD capacity = s_->cfg.freeSectors ? s_->cfg.freeSectors : kImgDefaultFreeSectors;
    if ((s_->cfg.failures & KVCDIMAGE_FAIL_NOSPACE) || s_->usedSectors + open->frames > capacity) return KVCD_E_NOSPACE;
    s_->test = recorder->testWrite != FALSE;
    s_->discAtOnce = open->toc != nullptr;
    s_->writeType = open->writeType;
    s_->streamSector = 0;
    s_->sawWrite = false;
    s_->pending.clear();
    // Disc at once replaces the session; track at once starts one if no track is there yet, and
    // otherwise the new track joins those in the sheet.
    bool freshSession = s_->discAtOnce || s_->sheet.tracks.empty();
    if (freshSession) {
      s_->sheet = CdSheet();
      s_->sheet.binName = ImgBaseName(s_->cfg) + ".bin";
    }
    if (s_->discAtOnce) {
      const _toc* toc = open->toc;
      for (DWORD i = 0; i < cdrtoc_GetTrackCount(toc); ++i) s_->pending.push_back(ImgSheetTrack(toc->tracks[i]));
      if (s_->pending.empty()) return KVCD_E_NOTRACKS;
      // The stream starts at the first track's pregap, but the BIN starts at the track itself.
      // With pregapStart 0 and start 150, the skip covers 150 sectors and the sheet's origin is
      // 150.
      s_->firstSector = s_->pending.front().pregapStart;
      s_->skip = CdStreamSkip{s_->pending.front().start - s_->pending.front().pregapStart, 0};
      s_->sheet.origin = s_->pending.front().start;
      if (toc->catalogFlag) s_->sheet.catalog.assign(toc->catalog, strnlen(toc->catalog, 13));
    } else {
      // One track appended after the last, each after a 2 s pregap of
      // silence the BIN holds (the first one's is the disc's own, before it).
      // A data track written track at once ends in two run-out sectors that
      // come before the next track's pregap.
      CdSheetTrack t = ImgSheetTrack(*open->track);
      const bool first = s_->sheet.tracks.empty();
      const DWORD runOut = !first && s_->sheet.tracks.back().kind != KVCDTRACK_AUDIO ? kImgRunOutSectors : 0;
      // With a 150-sector pregap, a first track of 1000 frames covers 150 to 1150. A second one
      // gets pregapStart 1150 and start 1300, or 1302 if the first was data.
      DWORD end = first ? 0 : s_->sheet.tracks.back().start + s_->sheet.tracks.back().sectors;
      DWORD at = first ? kCdFirstTrackPregap : end + runOut + kCdFirstTrackPregap;
      t.number = static_cast<DWORD>(s_->sheet.tracks.size() + 1);
      t.start = at;
      t.pregapStart = first ? 0 : end;
      t.sectors = open->frames;
      t.indexes.clear();
      s_->pending.push_back(t);
      s_->firstSector = at;
      s_->skip = CdStreamSkip{};
    }
    s_->haveText = false;
    if (open->extra) {
      const auto* text = static_cast<const tKVCDTEXT*>(open->extra);
      if (text->size == sizeof(tKVCDTEXT)) {
        s_->text = *text;
        s_->haveText = true;
      }
    }
    s_->sheet.text = s_->haveText ? &s_->text : nullptr;
    HRESULT hr = OpenTarget(recorder, open, freshSession);
    if (FAILED(hr)) return hr;
    ImgPhase(recorder, KVCDPHASE_LEADIN);
    return S_OK;
  }

  HRESULT OpenTarget(HKVCD recorder, const tKVCDOPENREQ* open, bool freshSession) {
    if (s_->test) return S_OK;
    if (s_->writeType == KVCDWRITE_DATA && s_->cfg.stdioTarget[0]) {
      std::string target = "stdio:" + Plat_LinuxPathOf(s_->cfg.stdioTarget);
      HRESULT hr = S_OK;
      s_->burn = CdBurn_Begin(target, open, false, recorder->speed, &hr);
      return s_->burn ? S_OK : hr;
    }
    std::string folder = ImgFolder(s_->cfg);
    if (folder.empty()) return S_OK;  // discarding drive
    std::string path = folder + "/" + s_->sheet.binName;
    s_->bin = fopen(path.c_str(), freshSession ? "wb" : "ab");
    if (!s_->bin) return ImgFileError();
    if (!s_->discAtOnce && !freshSession) {
      static const BYTE kImgSilentSector[kCdAudioSectorBytes] = {};
      const CdSheetTrack& next = s_->pending.front();
      // Fills the BIN up to the new track's start, run-out included, so that file positions keep
      // step with disc sectors: from 1150 to 1300 that is 150 sectors of zeros.
      for (DWORD i = next.pregapStart; i < next.start; ++i)
        if (fwrite(kImgSilentSector, 1, sizeof kImgSilentSector, s_->bin) != sizeof kImgSilentSector) return ImgFileError();
    }
    return S_OK;
  }

  HRESULT WriteSectors(HKVCD recorder, const tKVCDWRITEREQ* write) {
    if (!write || (!write->data && write->frames)) return E_POINTER;
    // The phase is reported once per write, with the first sectors, and before the lock is taken,
    // so the callback may query the drive.
    if (!s_->sawWrite) {
      s_->sawWrite = true;
      ImgPhase(recorder, KVCDPHASE_TRACKS);
    }
    std::lock_guard<std::mutex> guard(s_->lock);
    DWORD first = s_->firstSector + s_->streamSector;
    // Fails the write that would go past `failSector`: with 500, a write of 27 sectors from 473
    // still passes, since it ends at 500, and one from 474 fails. The test comes before the
    // counters move, so the failed sectors are not counted.
    if ((s_->cfg.failures & KVCDIMAGE_FAIL_WRITEAT) && first + write->frames > s_->cfg.failSector)
      return KVCD_E_WRITEFAILED;
    s_->streamSector += write->frames;
    s_->stats.sectorsWritten += write->frames;
    if (s_->test) return S_OK;
    const BYTE* data = static_cast<const BYTE*>(write->data);
    DWORD frames = write->frames;
    s_->skip.Trim(&data, &frames, write->bytesPerFrame);
    // Moves on by the frames Trim dropped, so that MODE2 sectors are built with their true disc
    // position. If a write of 200 frames from sector 0 loses the 150 of the pregap, 50 remain and
    // `first` is 150.
    first += write->frames - frames;
    if (s_->burn) return CdBurn_Write(s_->burn, data, static_cast<size_t>(frames) * write->bytesPerFrame);
    if (!s_->bin) return S_OK;
    if (s_->writeType == KVCDWRITE_MODE2) {
      BYTE raw[kCdAudioSectorBytes];
      for (DWORD i = 0; i < frames; ++i) {
        CdMode2_MakeRaw(data + static_cast<size_t>(i) * write->bytesPerFrame, first + i, raw);
        if (fwrite(raw, 1, sizeof raw, s_->bin) != sizeof raw) return ImgFileError();
      }
      return S_OK;
    }
    size_t bytes = static_cast<size_t>(frames) * write->bytesPerFrame;
    if (fwrite(data, 1, bytes, s_->bin) != bytes) return ImgFileError();
    return S_OK;
  }

  HRESULT Close(HKVCD recorder, const tKVCDCLOSEREQ* close) {
    ImgPhase(recorder, KVCDPHASE_LEADOUT);
    bool failed = close && FAILED(close->result);
    std::lock_guard<std::mutex> guard(s_->lock);
    ++s_->stats.closes;
    HRESULT hr = S_OK;
    if (s_->burn) {
      hr = CdBurn_End(s_->burn, failed);
      s_->burn = nullptr;
    }
    if (s_->bin) {
      if (fclose(s_->bin) != 0 && SUCCEEDED(hr)) hr = ImgFileError();
      s_->bin = nullptr;
    }
    // After a failed or test write the planned tracks stay in `pending`, which the next Open
    // clears; no sheet is written and the used sectors do not grow.
    if (failed || FAILED(hr) || s_->test) return hr;
    for (CdSheetTrack& t : s_->pending) {
      // What was written decides the kind, whatever the track record said, so the sheets match the
      // sectors in the BIN.
      if (s_->writeType == KVCDWRITE_DATA) t.kind = KVCDTRACK_MODE1;
      if (s_->writeType == KVCDWRITE_MODE2) t.kind = KVCDTRACK_MODE2;
      s_->sheet.tracks.push_back(t);
    }
    s_->pending.clear();
    s_->usedSectors += s_->streamSector;
    // An appended track also takes up its pregap, which was not part of the stream: 1000 frames
    // behind a 150-sector pregap use 1150. The first track's pregap is not counted.
    if (!s_->discAtOnce && s_->sheet.tracks.size() > 1)
      s_->usedSectors += s_->sheet.tracks.back().start - s_->sheet.tracks.back().pregapStart;
    s_->notEmpty = true;
    // A disc-at-once write closes the disc itself.
    if (s_->discAtOnce) s_->closed = true;
    return ImgWriteSheets(s_);
  }

  void AbandonWrite() {
    std::lock_guard<std::mutex> guard(s_->lock);
    if (s_->burn) CdBurn_End(s_->burn, true);
    s_->burn = nullptr;
    if (s_->bin) fclose(s_->bin);
    s_->bin = nullptr;
  }

  // Declared before `s_`, since members are initialised in this order and `s_` is taken from it.
  // It keeps the drive alive when the list is emptied while a recorder is open.
  std::shared_ptr<ImgDriveState> state_;
  ImgDriveState* s_;
};

// Close threads still running; dropping the drives waits for them, so none
// outlives the drives' owner (a test, or the process's end).
std::mutex g_imgCloseLock;
std::condition_variable g_imgCloseDone;
int g_imgClosing = 0;

// One reference to the drive and one to the sink, held for the thread; ImgCloseThread gives both
// back.
struct ImgCloseJob {
  std::shared_ptr<ImgDriveState> drive;
  IKvCdProgressSink* sink;
};

DWORD WINAPI ImgCloseThread(LPVOID parameter) {
  std::unique_ptr<ImgCloseJob> job(static_cast<ImgCloseJob*>(parameter));
  job->sink->SetRange(100);
  job->sink->SetPosition(0);
  HRESULT hr = ImgFinishSession(job->drive.get());
  job->sink->SetPosition(100);
  job->sink->Finish(hr);
  job->sink->Release();
  // The drive reference goes before the count drops, so that once KvCdImage_RemoveAll sees 0, no
  // close thread still holds a drive.
  job.reset();
  std::lock_guard<std::mutex> guard(g_imgCloseLock);
  --g_imgClosing;
  g_imgCloseDone.notify_all();
  return 0;
}

HRESULT ImgDrive::CloseSession(HKVCD recorder, const tCDRPARAMS_CLOSESESSION* params) {
  if (!params) return E_POINTER;
  if (recorder->testWrite) return S_OK;
  // Without a sink the session is closed within this call and its result returned. With one, S_OK
  // means merely that the thread started; the outcome goes to the sink's Finish.
  if (!params->sink) return ImgFinishSession(s_);
  auto* job = new (std::nothrow) ImgCloseJob{state_, params->sink};
  if (!job) return E_OUTOFMEMORY;
  // Taken before the thread exists, as is the count below, since the thread may release its
  // reference and lower the count before CreateThread returns.
  params->sink->AddRef();
  {
    std::lock_guard<std::mutex> guard(g_imgCloseLock);
    ++g_imgClosing;
  }
  HANDLE thread = CreateThread(nullptr, 0, ImgCloseThread, job, 0, nullptr);
  if (!thread) {
    {
      std::lock_guard<std::mutex> guard(g_imgCloseLock);
      --g_imgClosing;
    }
    params->sink->Release();
    delete job;
    return E_OUTOFMEMORY;
  }
  CloseHandle(thread);
  return S_OK;
}

}  // namespace

int CdImage_Count() {
  std::lock_guard<std::mutex> guard(g_imgListLock);
  return static_cast<int>(g_imgDrives.size());
}

bool CdImage_Describe(int index, tPARAMETERS_DEVDES* out) {
  std::shared_ptr<ImgDriveState> s = ImgAt(index);
  if (!s || !out) return false;
  memset(out, 0, sizeof *out);
  out->id.address[0] = index;
  out->id.address[1] = kCdImageBus;
  out->id.address[2] = kCdImageAddressTag;
  lstrcpynW(out->id.identA, u"TARN", 160);
  lstrcpynW(out->id.identB, s->cfg.name[0] ? s->cfg.name : u"Image Recorder", 80);
  lstrcpynW(out->id.identC, u"1.0", 80);
  lstrcpynW(out->displayName, s->cfg.name[0] ? s->cfg.name : u"Image Recorder", 86);
  out->capabilities = s->cfg.capabilities ? s->cfg.capabilities
                                          : KVCDDEV_CAN_READ | KVCDDEV_CAN_READSUBCODES | KVCDDEV_CAN_WRITECD |
                                                KVCDDEV_CAN_ERASE |
                                                KVCDDEV_CAN_AUDIOTAO | KVCDDEV_CAN_AUDIODAO;
  out->kind = KVCDDEV_KIND_IMAGE;
  out->driveLetter = s->cfg.driveLetter;
  return true;
}

CdDrive* CdImage_Open(int index) {
  std::shared_ptr<ImgDriveState> s = ImgAt(index);
  return s ? new (std::nothrow) ImgDrive(std::move(s)) : nullptr;
}

extern "C" int KvCdImage_AddDrive(const tKVCDIMAGEDRIVE* drive) {
  if (!drive) return -1;
  auto state = std::make_shared<ImgDriveState>();
  state->cfg = *drive;
  // The last element of each string is forced to zero, so a description that fills an array
  // completely is still terminated.
  state->cfg.name[63] = state->cfg.folder[259] = state->cfg.imageName[63] = state->cfg.stdioTarget[259] = 0;
  state->loadedAtMs = Plat_NowMs();
  std::lock_guard<std::mutex> guard(g_imgListLock);
  g_imgDrives.push_back(std::move(state));
  return static_cast<int>(g_imgDrives.size()) - 1;
}

extern "C" void KvCdImage_RemoveAll() {
  {
    std::unique_lock<std::mutex> closing(g_imgCloseLock);
    // The wait ends after 30 seconds even if a thread hangs, for example in its sink; such a
    // thread keeps its drive through the reference in its job.
    g_imgCloseDone.wait_for(closing, std::chrono::seconds(30), [] { return g_imgClosing == 0; });
  }
  std::lock_guard<std::mutex> guard(g_imgListLock);
  g_imgDrives.clear();
}

extern "C" BOOL KvCdImage_GetStats(int index, tKVCDIMAGESTATS* stats) {
  std::shared_ptr<ImgDriveState> s = ImgAt(index);
  if (!s || !stats) return FALSE;
  std::lock_guard<std::mutex> guard(s->lock);
  *stats = s->stats;
  return TRUE;
}

extern "C" BOOL KvCdImage_EndStall(int index) {
  std::shared_ptr<ImgDriveState> s = ImgAt(index);
  return s && s->stallEnd ? SetEvent(s->stallEnd) : FALSE;
}

extern "C" BOOL KvCdImage_InsertBlank(int index) {
  std::shared_ptr<ImgDriveState> s = ImgAt(index);
  if (!s) return FALSE;
  bool wasIn = false;
  {
    std::lock_guard<std::mutex> guard(s->lock);
    wasIn = s->discIn;
    s->discIn = true;
    s->loadedAtMs = Plat_NowMs();
    // Resets the medium in memory; the files in the image folder remain until a write or an erase
    // replaces them.
    s->closed = s->notEmpty = false;
    s->usedSectors = 0;
    s->sheet = CdSheet();
  }
  // A disc swapped for another leaves first, as a real one would.
  if (wasIn) ImgNoticeMedium(s->cfg, false);
  ImgNoticeMedium(s->cfg, true);
  return TRUE;
}
