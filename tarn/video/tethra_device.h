// The export's own objects: the job's progress, the project's mix as 16-bit
// stereo PCM at 44,100 Hz, and the export object that holds the device
// component's interfaces and answers its callbacks.
#pragma once

#include <atomic>
#include <string>

#include "host/job.h"
#include "platform/com/unknown.h"
#include "platform/types.h"
#include "video/tethra.h"
#include "video/tethrasdk.h"

struct tKVPROJECT;
struct IKvReadAudioStream;

// The export job: the track's texts sit right after the header, where the
// job manager looks for the name it shows.
struct tKVTETHRAJOB {
  tKVJOB job;
  tKVTETHRAMETA meta;
  HRESULT* result;       // the command's, written when the work ends
  tKVPROJECT* project;   // ours: the project the command exports
};

// The job's progress as the export reports it: a position is a percent.
class CKvJobProgress {
 public:
  explicit CKvJobProgress(tKVJOB* job) : job_(job) {}
  void SetTotal(ULONGLONG total);
  // The job keeps its own text; the export's texts are not shown.
  void SetText(UINT) {}
  void SetTotalKeep(ULONGLONG total);
  void SetPosition(ULONGLONG percent);
  // KVERR_CANCELLED once the job's cancel bit is set.
  HRESULT QueryCancel() const;

 private:
  tKVJOB* job_;
  ULONGLONG total_ = 0;
  ULONGLONG position_ = 0;
};

// The project's whole mix in the device's input format.
class TethraPcmSource {
 public:
  TethraPcmSource(tKVPROJECT* project, LONGLONG length);
  ~TethraPcmSource();
  TethraPcmSource(const TethraPcmSource&) = delete;
  TethraPcmSource& operator=(const TethraPcmSource&) = delete;

  const WAVEFORMATEX& Format() const { return format_; }
  LONGLONG Frames() const { return frames_; }
  // E_FAIL for a project of no length.
  HRESULT Open();
  // Up to `frames` frames at the read position; fewer (silence past the
  // stream's end is filled in) only at the project's end.
  HRESULT Read(BYTE* buffer, DWORD frames, DWORD* read);
  void Close();

 private:
  tKVPROJECT* project_;
  LONGLONG length_;
  LONGLONG frames_;
  WAVEFORMATEX format_{};
  IKvReadAudioStream* stream_ = nullptr;
  bool engine_ = false;
  BOOL effectsSkipped_ = FALSE;
  LONGLONG position_ = 0;
};

// The export object: what the device component sees of the export (its
// callbacks and the event sink) and what the job holds of the component.
class CKvDeviceExport final : public PlatComObject<ITethraExportHost, ITethraEventSink> {
 public:
  explicit CKvDeviceExport(CKvJobProgress* progress);

  LONG STDMETHODCALLTYPE Query(DWORD code, LONG value) override;
  HRESULT STDMETHODCALLTYPE GetValue(DWORD code, DWORD* type, LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE OnEvent(DWORD event, LONG value) override;
  HRESULT STDMETHODCALLTYPE Reserved() override { return S_OK; }

  // 1 when a format of the device offers 132,000 bits per second, 0 when
  // none does or the list fails; the failure of a format's rate list.
  HRESULT SupportsExportRate();
  BOOL IsWriteProtected();

  // The transfer's end: the failure it reported, S_OK, or S_FALSE while it runs.
  HRESULT TransferResult() const { return transferResult_.load(); }
  void ResetTransfer() { transferResult_.store(S_FALSE); }

  CKvJobProgress* progress;
  HANDLE doneEvent = nullptr;
  PlatComPtr<ITethraManager> manager;
  PlatComPtr<ITethraTrack> track;
  PlatComPtr<ITethraConverter> converter;
  PlatComPtr<ITethraInputWriter> writer;
  std::u16string tempFolder, tempName, tempPath;
  std::u16string title, artist, genre, comment;

 private:
  ~CKvDeviceExport() override;
  // The component asks for the export's own interface under either of its ids.
  HRESULT QueryOther(REFIID iid, void** out) override;

  std::atomic<HRESULT> transferResult_{S_FALSE};
  std::atomic<LONG> progressCode_{0};
};

// The job's work on its thread: the result, also written to the command's
// variable.
HRESULT TethraExport_RunOnThread(tKVJOB* job);

// The rate the device converts at.
#define KVTETHRA_BITRATE 132000u
