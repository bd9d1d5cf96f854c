// The device export's work on the job thread: the component and the device
// opened, the project converted into a temporary file and tagged, the file
// sent to the device. Each stage turns its failures into the export's own
// codes; the component is closed and the temporary file removed whatever
// happened.
#include <atomic>
#include <string>
#include <vector>

#include "host/appglobals.h"
#include "host/job.h"
#include "platform/com/com.h"
#include "platform/com/comclasses.h"
#include "platform/com/taskmem.h"
#include "platform/files/file.h"
#include "platform/files/filemove.h"
#include "platform/files/tempfile.h"
#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "platform/threads/process.h"
#include "platform/threads/wait.h"
#include "platform/window/message.h"
#include "platform/window/winuser.h"
#include "project/project.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/format.h"
#include "video/tethra_device.h"

namespace {

// TethraExport_Work runs the export as Open, Convert and Send, each only if the one before
// succeeded, and then TethraExport_End in every case once the export object exists. That object
// carries the state from stage to stage: the component's interfaces, the track's texts, the
// temporary file's names and the event that ends the wait. Each stage is a pair: a Parts function
// that returns at the first failure, and a wrapper that reduces the codes to those the user can be
// told about. Because End cleans up from what the object holds, the Parts functions can leave at
// any step.
constexpr DWORD kTethraManagerReserved = 0;
constexpr DWORD kTethraSetUp = 0;
constexpr DWORD kTethraMaxTracks = 256;
constexpr DWORD kTethraFileInfoKind = 1;
constexpr DWORD kTethraTransferKind = 1;
constexpr DWORD kTethraInputCount = 1;
constexpr DWORD kTethraWriteFlags = 1;
constexpr DWORD kTethraFinishFlags = 1;
constexpr DWORD kTethraWaitSliceMs = 250;
constexpr ULONGLONG kTethraPercent = 100;
constexpr UINT kTethraConvertingText = 3778;  // "Converting %s"
constexpr UINT kTethraSendingText = 3779;     // "Sending Track to Device"
constexpr WCHAR kTethraInputName[] = u"PCM Memory";
constexpr WCHAR kTethraTempStem[] = u"GlintcastTempFile";
constexpr int kTethraTempAttempts = 1000;
// The format block the device's track takes before a transfer.
constexpr BYTE kTethraFormatBlock[TETHRA_FORMAT_BLOCK_BYTES] = {0, 24, 0, 8, 0, 70, 240, 3, 1, 3, 43, 255, 0, 1};

template <class T>
HRESULT TethraCreate(const CLSID& clsid, PlatComPtr<T>& out) {
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(out.put()));
}

// The first device of the family, selected.
HRESULT TethraExport_SelectDevice(ITethraManager* manager) {
  DWORD count = 0;
  DWORD* devices = nullptr;
  KV_RETURN_IF_FAILED(manager->ListDevices(&count, &devices));
  HRESULT hr = E_FAIL;
  // E_FAIL doubles as "not found yet". A device that cannot be selected or described is passed
  // over, and the loop stops at the first match, which leaves that device selected in the manager.
  for (DWORD i = 0; i < count && hr == E_FAIL; ++i) {
    TETHRADEVICEINFO* info = nullptr;
    if (FAILED(manager->SelectDevice(devices[i])) || FAILED(manager->GetDeviceInfo(&info)) || !info) continue;
    if (info->kind == TETHRA_DEVICE_KIND) hr = S_OK;
    // The info record and its three strings are separate allocations, so each is freed on its own,
    // whether or not the device matches.
    CoTaskMemFree(info->name);
    CoTaskMemFree(info->maker);
    CoTaskMemFree(info->serial);
    CoTaskMemFree(info);
  }
  CoTaskMemFree(devices);
  return hr;
}

// The component and the device, up to the checks that the device can take
// a track now. Failures without a code of their own are communication's.
HRESULT TethraExport_OpenParts(CKvDeviceExport* e) {
  KV_RETURN_IF_FAILED(TethraCreate(CLSID_TethraManager, e->manager));
  KV_RETURN_IF_FAILED(e->manager->Initialize(TETHRA_SDK_VERSION, TETHRA_MANAGER_MODE, kTethraManagerReserved,
                                             kTethraManagerReserved, kTethraManagerReserved));
  // The export object has two callback interfaces; the cast picks the one that matches the id
  // being registered.
  KV_RETURN_IF_FAILED(e->manager->RegisterSink(IID_ITethraEventSink, static_cast<ITethraEventSink*>(e)));
  KV_RETURN_IF_FAILED(TethraCreate(CLSID_TethraConverter, e->converter));
  KV_RETURN_IF_FAILED(e->converter->Initialize(TETHRA_SDK_VERSION));
  KV_RETURN_IF_FAILED(TethraExport_SelectDevice(e->manager.get()));
  // Write protection and a missing medium end the stage at once, before the device is set up; the
  // checks further down only note their code and go on.
  if (e->IsWriteProtected()) return KVERR_TETHRAWRITEPROTECTED;
  DWORD present = 0;
  KV_RETURN_IF_FAILED(e->manager->IsMediumPresent(&present));
  if (!present) return KVERR_TETHRANOMEDIA;
  KV_RETURN_IF_FAILED(e->manager->SetUp(kTethraSetUp));
  KV_RETURN_IF_FAILED(e->converter->RegisterHost(static_cast<ITethraExportHost*>(e)));
  KV_RETURN_IF_FAILED(e->manager->GetTrack(IID_ITethraTrack, e->track.putVoid()));
  // Catches a call that reports success but hands back no object.
  if (!e->track) return E_NOINTERFACE;
  // A manual-reset event, initially not set: it stays set after the transfer's end until
  // TethraExport_SendParts resets it.
  e->doneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!e->doneEvent) return E_OUTOFMEMORY;
  // Tested in this order; the last that applies is the one reported.
  HRESULT hr = S_OK;
  DWORD tracks = 0, busy = 0;
  KV_RETURN_IF_FAILED(e->manager->GetTrackCount(&tracks));
  // A later finding overwrites this one: a device with 256 tracks that is also busy is reported as
  // busy, and one that lacks the rate as well as KVERR_TETHRALP2.
  if (tracks >= kTethraMaxTracks) hr = KVERR_TETHRATOOMANYTRACKS;
  KV_RETURN_IF_FAILED(e->manager->IsBusy(&busy));
  if (busy) hr = KVERR_TETHRABUSY;
  const HRESULT rate = e->SupportsExportRate();
  // A rate list that fails says nothing about the rate: communication failed.
  KV_RETURN_IF_FAILED(rate);
  if (rate == 0) hr = KVERR_TETHRALP2;
  return hr;
}

HRESULT TethraExport_Open(CKvDeviceExport* e, const tKVTETHRAMETA& meta) {
  // The export object keeps its own copies, because the tags and the transfer record later point
  // into these strings.
  e->title = meta.title;
  e->artist = meta.artist;
  e->genre = meta.genre;
  e->comment = meta.comment;
  const HRESULT hr = TethraExport_OpenParts(e);
  switch (hr) {
    case S_OK:
    case KVERR_TETHRATOOMANYTRACKS:
    case KVERR_TETHRAWRITEPROTECTED:
    case KVERR_TETHRANOMEDIA:
    case KVERR_TETHRABUSY:
    case KVERR_TETHRALP2: return hr;
    // All other codes end here, failures to create the component or the event included.
    default: return KVERR_TETHRACOMMUNICATION;
  }
}

// The program's temporary folder, closed by a backslash.
std::u16string TethraExport_TempFolder() {
  std::u16string folder = App_GetTempFolder();
  // An empty program folder is replaced by the system's temporary folder. The closing backslash
  // matters because the file name is appended directly.
  if (folder.empty()) {
    WCHAR system[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, system);
    folder = system;
  }
  if (!folder.empty() && folder.back() != u'\\') folder += u'\\';
  return folder;
}

// A name of its own in the temporary folder, made exclusively: two exports
// (two programs) never convert into one file.
HRESULT TethraExport_ReserveTempFile(CKvDeviceExport* e) {
  static std::atomic<DWORD> counter{0};
  e->tempFolder = TethraExport_TempFolder();
  // The process id fills the upper bits and the counter the lower ones: process 0x1234 with
  // counter 5 gives 01234005. Names that still coincide are settled by CREATE_NEW below.
  const DWORD seed = GetCurrentProcessId() << 12;
  for (int attempt = 0; attempt < kTethraTempAttempts; ++attempt) {
    WCHAR name[64];
    KvPrintF(name, 64, u"%s%08X.vqx", kTethraTempStem, seed + counter.fetch_add(1));
    const std::u16string path = e->tempFolder + name;
    // CREATE_NEW fails if the file exists, so creating it is what claims the name. The handle is
    // closed at once, and the empty file stays behind to hold the name.
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      CloseHandle(f);
      e->tempName = name;
      e->tempPath = path;
      return S_OK;
    }
    // Only a name already taken is worth another attempt; other errors, such as a missing folder,
    // would just repeat.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return E_FAIL;
  }
  return E_FAIL;
}

// The project's mix through the component's input writer; the writer is
// finished and the source closed however the loop ends.
HRESULT TethraExport_WritePcm(CKvDeviceExport* e, TethraPcmSource& source) {
  DWORD bufferBytes = 0;
  KV_RETURN_IF_FAILED(e->writer->SetOutputFolder(e->tempFolder.c_str()));
  KV_RETURN_IF_FAILED(e->writer->SetBitRate(KVTETHRA_BITRATE));
  KV_RETURN_IF_FAILED(e->writer->GetBufferSize(&bufferBytes));
  const DWORD block = source.Format().nBlockAlign;
  // Rounds the component's buffer down to whole frames, but to at least one: 10 bytes give 2
  // frames of 4 bytes, and 3 bytes give 1. With zero frames the first Read would return nothing
  // and end the loop.
  const DWORD bufferFrames = bufferBytes / block ? bufferBytes / block : 1;
  std::vector<BYTE> buffer(static_cast<size_t>(bufferFrames) * block);
  // The last early return. From here on errors are kept in hr, so that Finish and Close below are
  // reached.
  KV_RETURN_IF_FAILED(source.Open());
  HRESULT hr = e->writer->Start();
  e->progress->SetTotal(kTethraPercent);
  e->progress->SetText(kTethraConvertingText);
  LONGLONG done = 0;
  while (SUCCEEDED(hr) && done < source.Frames()) {
    // Asked once per buffer, so a cancel takes effect before the next block is read.
    hr = e->progress->QueryCancel();
    if (FAILED(hr)) break;
    DWORD read = 0;
    hr = source.Read(buffer.data(), bufferFrames, &read);
    if (FAILED(hr) || read == 0) break;
    hr = e->writer->Write(read * block, buffer.data(), kTethraWriteFlags);
    done += read;
    // The frame count becomes a percent: 441,000 of 882,000 frames is 50. The division relies on
    // Frames() being above zero, which TethraExport_ConvertParts checks first.
    e->progress->SetPosition(static_cast<ULONGLONG>(done) * kTethraPercent / static_cast<ULONGLONG>(source.Frames()));
  }
  const HRESULT finished = e->writer->Finish(kTethraFinishFlags);
  source.Close();
  // An error from the loop takes precedence over the one from Finish, so a cancel is still
  // reported as a cancel.
  return SUCCEEDED(hr) ? finished : hr;
}

HRESULT TethraExport_Tag(CKvDeviceExport* e) {
  PlatComPtr<ITethraMetadata> meta;
  KV_RETURN_IF_FAILED(e->converter->OpenMetadata(e->tempPath.c_str(), IID_ITethraMetadata, meta.putVoid()));
  if (!meta) return E_NOINTERFACE;
  // The file is tagged after the writer has finished it. A failure on the way returns without
  // Commit, and TethraExport_Convert reports it as a failed conversion.
  KV_RETURN_IF_FAILED(meta->Open(e->tempPath.c_str(), TETHRA_METADATA_WRITE));
  KV_RETURN_IF_FAILED(meta->SetAttribute(TETHRA_ATTR_TITLE, TETHRA_VALUE_STRING, e->title.c_str()));
  KV_RETURN_IF_FAILED(meta->SetAttribute(TETHRA_ATTR_GENRE, TETHRA_VALUE_STRING, e->genre.c_str()));
  KV_RETURN_IF_FAILED(meta->SetAttribute(TETHRA_ATTR_ARTIST, TETHRA_VALUE_STRING, e->artist.c_str()));
  KV_RETURN_IF_FAILED(meta->SetAttribute(TETHRA_ATTR_COMMENT, TETHRA_VALUE_STRING, e->comment.c_str()));
  return meta->Commit();
}

HRESULT TethraExport_ConvertParts(CKvDeviceExport* e, tKVPROJECT* project) {
  // Without a project the length is 0, and the frame check below ends the stage. The source closes
  // itself on any return.
  TethraPcmSource source(project, project ? Project_GetLengthTime(project) : 0);
  const TETHRAINPUTFORMAT format{TETHRA_FORMAT_FLAGS, source.Format()};
  KV_RETURN_IF_FAILED(e->converter->CreateInputWriter(TETHRA_INPUT_KIND, kTethraInputName, kTethraInputCount, &format,
                                                      IID_ITethraInputWriter, e->writer.putVoid()));
  if (!e->writer) return E_NOINTERFACE;
  KV_RETURN_IF_FAILED(e->writer->Attach(static_cast<ITethraExportHost*>(e)));
  // Has to come before TethraExport_WritePcm, which passes tempFolder to the writer and starts it;
  // tempName is also what GetValue answers when the component asks for the output name.
  KV_RETURN_IF_FAILED(TethraExport_ReserveTempFile(e));
  if (source.Frames() <= 0) return E_FAIL;
  KV_RETURN_IF_FAILED(TethraExport_WritePcm(e, source));
  return TethraExport_Tag(e);
}

HRESULT TethraExport_Convert(CKvDeviceExport* e, tKVPROJECT* project) {
  const HRESULT hr = TethraExport_ConvertParts(e, project);
  // A cancel keeps its code, because the failure message is skipped for that code only.
  if (hr == KVERR_CANCELLED || SUCCEEDED(hr)) return hr;
  return KVERR_TETHRACONVERT;
}

// Waits for the transfer's end in slices, hearing a cancel between them.
HRESULT TethraExport_WaitForTransfer(CKvDeviceExport* e) {
  for (;;) {
    // Tested before each wait, so a cancel is normally noticed within about 250 ms. The component
    // is told to abort before the wait is given up.
    if (e->progress->QueryCancel() == KVERR_CANCELLED) {
      e->manager->Abort();
      return KVERR_CANCELLED;
    }
    // Messages waiting for this thread are dispatched between the slices, since windows owned by a
    // thread get their posted messages only while it pumps them.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    // TransferResult is read only after the event, by which time OnEvent has stored the outcome.
    if (WaitForSingleObject(e->doneEvent, kTethraWaitSliceMs) == WAIT_OBJECT_0) return e->TransferResult();
  }
}

HRESULT TethraExport_SendParts(CKvDeviceExport* e) {
  e->progress->SetText(kTethraSendingText);
  e->progress->SetPosition(0);
  TETHRAFILEINFO info{sizeof(TETHRAFILEINFO), 0};
  double freeSeconds = 0;
  KV_RETURN_IF_FAILED(e->manager->GetFileInfo(kTethraFileInfoKind, e->tempPath.c_str(), &info));
  KV_RETURN_IF_FAILED(e->manager->GetFreeTime(&freeSeconds));
  // Both sides are compared as whole numbers: 180.9 free against a length of 180 fits, while 179.9
  // counts as 179 and is reported as full.
  if (static_cast<LONGLONG>(freeSeconds) < static_cast<LONGLONG>(info.length)) return KVERR_TETHRAFULL;
  // The record lives in this function and its texts in the export object, so the pointers stay
  // valid through the wait at the end.
  const TETHRATRANSFER transfer{sizeof(TETHRATRANSFER), TETHRA_FORMAT_FLAGS, e->tempPath.c_str(), e->title.c_str(),
                                e->artist.c_str(),       e->genre.c_str(),    e->comment.c_str(), TETHRA_TRANSFER_BLOCK};
  const HRESULT mode = e->manager->BeginTransferMode();
  // Singled out before the general test, so that a busy device keeps its own message and is not
  // reported as a failed transfer.
  if (mode == TETHRA_E_BUSY) return KVERR_TETHRABUSY;
  KV_RETURN_IF_FAILED(mode);
  KV_RETURN_IF_FAILED(e->track->SetFormatBlock(kTethraFormatBlock, TETHRA_FORMAT_BLOCK_BYTES));
  BYTE* back = nullptr;
  DWORD backSize = 0;
  const HRESULT read = e->track->GetFormatBlock(&back, &backSize);
  // Only the outcome of reading the block back matters. The copy is freed before that outcome is
  // tested, so no path leaks it; CoTaskMemFree accepts null.
  CoTaskMemFree(back);
  KV_RETURN_IF_FAILED(read);
  // Event and result must be cleared before the transfer starts. Its end may be reported at any
  // time after that, and clearing later could erase the report and leave the wait without an end.
  ResetEvent(e->doneEvent);
  e->ResetTransfer();
  KV_RETURN_IF_FAILED(e->manager->StartTransfer(kTethraTransferKind, &transfer));
  return TethraExport_WaitForTransfer(e);
}

HRESULT TethraExport_Send(CKvDeviceExport* e) {
  const HRESULT hr = TethraExport_SendParts(e);
  // Cancelled, full and busy have meanings of their own for the user; the remaining failures
  // become KVERR_TETHRATRANSFER.
  if (SUCCEEDED(hr) || hr == KVERR_CANCELLED || hr == KVERR_TETHRAFULL || hr == KVERR_TETHRABUSY) return hr;
  return KVERR_TETHRATRANSFER;
}

// Whatever happened: transfer mode ended, the component closed and let go
// of, the temporary file removed.
void TethraExport_End(CKvDeviceExport* e) {
  // The manager is null when its creation failed, and there is then nothing to close.
  if (e->manager) {
    e->manager->EndTransferMode();
    e->manager->Close();
  }
  // The objects obtained from the component are released before the manager, and all of them
  // before the file is deleted, since Windows refuses to delete a file held open without delete
  // sharing.
  e->writer = nullptr;
  e->track = nullptr;
  e->converter = nullptr;
  e->manager = nullptr;
  // tempPath is set only once the file has been created, so an export that failed earlier deletes
  // nothing.
  if (!e->tempPath.empty()) DeleteFileW(e->tempPath.c_str());
}

HRESULT TethraExport_Work(tKVTETHRAJOB* r) {
  // Declared before e, and so destroyed after this function's reference to e is gone: e keeps a
  // plain pointer to it.
  CKvJobProgress progress(&r->job);
  auto e = PlatComPtr<CKvDeviceExport>::Adopt(new (std::nothrow) CKvDeviceExport(&progress));
  if (!e) return E_OUTOFMEMORY;
  HRESULT hr = TethraExport_Open(e.get(), r->meta);
  if (SUCCEEDED(hr)) hr = TethraExport_Convert(e.get(), r->project);
  if (SUCCEEDED(hr)) hr = TethraExport_Send(e.get());
  TethraExport_End(e.get());
  return hr;
}

}  // namespace

HRESULT TethraExport_RunOnThread(tKVJOB* job) {
  // The cast holds because the job header is the first member of tKVTETHRAJOB.
  auto* r = reinterpret_cast<tKVTETHRAJOB*>(job);
  const HRESULT hr = TethraExport_Work(r);
  // Points at a local variable of Tethra_ExportCommand, which stays in Job_WaitAll before it reads
  // the value.
  if (r->result) *r->result = hr;
  return hr;
}
