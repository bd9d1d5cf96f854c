// The check of a file the user wants to publish as it is: the media-file
// route through an editor's media object, else the reader route, and the
// message that tells the user why a file was refused.
#include "video/publish_filecheck.h"

#include <algorithm>

#include "host/services.h"
#include "platform/com/unknown.h"
#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "project/render.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/mediaedit.h"
#include "tarnk/media/fileio/mediaread.h"
#include "video/publish_host.h"
#include "video/publish_restrictions.h"

namespace {

constexpr UINT kCheckStringFormat = 1823;   // "File is not the proper format for publishing."
constexpr UINT kCheckStringHigh = 1824;     // too high, a range of kbps
constexpr UINT kCheckStringHighOne = 1825;  // too high, one rate
constexpr UINT kCheckStringLow = 1826;      // too low, a range of kbps
constexpr UINT kCheckStringLowOne = 1827;   // too low, one rate

// A reader's estimate may undershoot: a file this close under the site's
// lowest rate still passes.
constexpr LONGLONG kCheckMediaSlackBits = 10000;
constexpr LONGLONG kCheckAudioSlackBits = 5000;
constexpr LONGLONG kCheckBitsPerByte = 8;
constexpr LONGLONG kCheckTicksPerSecond = 10000000;

// Audio-only files of these container classes are judged as their audio
// classes.
constexpr GUID kCheckVideoContainerA = {0xE16FEA10, 0x2108, 0x11D4, {0x8B, 0x1C, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x56}};
constexpr GUID kCheckAudioClassA = {0x644D409E, 0x325D, 0x11D4, {0x8B, 0x2F, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x56}};
constexpr GUID kCheckVideoContainerB = {0x41363A02, 0x0F80, 0x467E, {0x9A, 0xDC, 0xE2, 0xE9, 0xE9, 0x87, 0x0C, 0xA4}};
constexpr GUID kCheckAudioClassB = {0x00C9022A, 0xE4BE, 0x4348, {0xBB, 0xC5, 0x7F, 0x4C, 0x8E, 0x06, 0x9B, 0x10}};
// This class reports its 64 kbps files a little above 80,000 bytes a second.
constexpr GUID kCheckRoundedClass = {0x30E0399D, 0x8D63, 0x11D3, {0xBB, 0x2C, 0x00, 0x50, 0xDA, 0x1A, 0x5B, 0x06}};
constexpr LONGLONG kCheckRoundedLow = 10000, kCheckRoundedHigh = 11000, kCheckRoundedBits = 65536;

// The bounds against the rate: too high, then too low (the later finding stands).
void Check_Judge(LONGLONG bits, LONGLONG maxBits, LONGLONG minBits, LONGLONG slack, tKVPUBLISHFILECHECK* out) {
  if (maxBits && bits > maxBits) out->code = KVPUBLISH_CHECK_TOOHIGH;
  if (minBits && bits + slack < minBits) out->code = KVPUBLISH_CHECK_TOOLOW;
  out->maxBitrate = static_cast<LONG>(maxBits / kPublishBitsPerKbps);
  out->minBitrate = static_cast<LONG>(minBits / kPublishBitsPerKbps);
  out->bitrate = static_cast<LONG>(bits / kPublishBitsPerKbps);
}

// Bounds the format entry left open come from the kind's section.
void Check_SectionBounds(LONG kind, LONGLONG* maxBits, LONGLONG* minBits) {
  if (!*maxBits) *maxBits = PublishRestrictions_MediaMaxBitrate(kind) * kPublishBitsPerKbps;
  if (!*minBits) *minBits = PublishRestrictions_MediaMinBitrate(kind) * kPublishBitsPerKbps;
}

// The longest stream of the file, in 100 ns.
LONGLONG Check_Length(IKvMediaFile* file, LONG stream, DWORD type) {
  KVMEDIAOPENPARAMS params{};
  params.size = KVMEDIAOPEN_BYTES;
  PlatComPtr<IUnknown> object;
  if (FAILED(file->OpenStream(object.put(), static_cast<LONG>(type), stream, 0, 0, &params)) || !object) return 0;
  PlatComPtr<IKvMediaStream> media;
  LONGLONG length = 0;
  if (FAILED(object->QueryInterface(IID_IKvMediaStream, media.putVoid())) || FAILED(media->GetLength(&length)))
    return 0;
  return length;
}

LONGLONG Check_FileBytes(LPCWSTR path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return 0;
  return static_cast<LONGLONG>((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

void Check_Tell(HWND owner, const tKVPUBLISHFILECHECK& r) {
  WCHAR site[MAX_PATH] = {};
  PublishHost_GetSiteName(PublishHost_Get(), site);
  const UINT flags = MB_ICONEXCLAMATION;
  switch (r.code) {
    case KVPUBLISH_CHECK_FORMAT: KvMsgBox(owner, flags, u"%s", Host_String(kCheckStringFormat)); return;
    case KVPUBLISH_CHECK_TOOHIGH:
      if (r.maxBitrate == r.minBitrate) KvMsgBox(owner, flags, Host_String(kCheckStringHighOne), site, r.maxBitrate);
      else KvMsgBox(owner, flags, Host_String(kCheckStringHigh), site, r.minBitrate, r.maxBitrate);
      return;
    case KVPUBLISH_CHECK_TOOLOW:
      if (r.maxBitrate == r.minBitrate) KvMsgBox(owner, flags, Host_String(kCheckStringLowOne), site, r.minBitrate);
      else KvMsgBox(owner, flags, Host_String(kCheckStringLow), site, r.minBitrate, r.maxBitrate);
      return;
    default: return;
  }
}

}  // namespace

void PublishCheck_MediaObject(IKvFioMediaObject* object, tKVPUBLISHFILECHECK* out) {
  *out = tKVPUBLISHFILECHECK{};
  GUID format{};
  // A stream whose format is not told is not judged.
  if (FAILED(object->GetFormatClassId(&format))) return;
  DWORD flags = 0;
  const bool audioOnly = SUCCEEDED(object->GetStreamFlags(&flags)) && (flags & KVFIOMEDIA_AUDIO) &&
                         !(flags & KVFIOMEDIA_VIDEO);
  if (audioOnly && Publish_SameClass(format, kCheckVideoContainerA)) format = kCheckAudioClassA;
  if (audioOnly && Publish_SameClass(format, kCheckVideoContainerB)) format = kCheckAudioClassB;
  tKVPUBLISHFORMATENTRY entry{};
  if (!PublishRestrictions_AcceptsClass(&format, KVPUBLISH_ID_RENDERER, &entry)) {
    out->code = KVPUBLISH_CHECK_FORMAT;
    return;
  }
  LONGLONG byteRate = 0;
  if (FAILED(object->GetByteRate(&byteRate)) || byteRate < 1 || FAILED(object->GetStreamFlags(&flags))) {
    out->code = KVPUBLISH_CHECK_FORMAT;
    return;
  }
  LONGLONG bits = byteRate * kCheckBitsPerByte;
  if (Publish_SameClass(format, kCheckRoundedClass) && byteRate > kCheckRoundedLow && byteRate < kCheckRoundedHigh)
    bits = kCheckRoundedBits;
  LONGLONG maxBits = entry.maxBitrate * kPublishBitsPerKbps;
  LONGLONG minBits = entry.minBitrate * kPublishBitsPerKbps;
  Check_SectionBounds((flags & KVFIOMEDIA_VIDEO) ? KVPUBLISH_KIND_VIDEO : KVPUBLISH_KIND_AUDIO, &maxBits, &minBits);
  Check_Judge(bits, maxBits, minBits, kCheckMediaSlackBits, out);
}

void PublishCheck_AudioFacts(const tKVPUBLISHFILEFACTS& facts, tKVPUBLISHFILECHECK* out) {
  *out = tKVPUBLISHFILECHECK{};
  LONGLONG maxBits = 0, minBits = 0;
  if (SUCCEEDED(facts.classResult)) {
    tKVPUBLISHFORMATENTRY entry{};
    if (PublishRestrictions_AcceptsClass(&facts.formatClass, KVPUBLISH_ID_READER, &entry)) {
      maxBits = entry.maxBitrate * kPublishBitsPerKbps;
      minBits = entry.minBitrate * kPublishBitsPerKbps;
    } else {
      out->code = KVPUBLISH_CHECK_FORMAT;
    }
  }
  // A refused format is still judged by its rate: a later finding replaces
  // the earlier code.
  if (facts.byteRate <= 0) return;
  Check_SectionBounds(facts.video ? KVPUBLISH_KIND_VIDEO : KVPUBLISH_KIND_AUDIO, &maxBits, &minBits);
  Check_Judge(facts.byteRate * kCheckBitsPerByte, maxBits, minBits, kCheckAudioSlackBits, out);
}

HRESULT PublishCheck_ReadFacts(LPCWSTR path, tKVPUBLISHFILEFACTS* out) {
  *out = tKVPUBLISHFILEFACTS{};
  out->classResult = E_FAIL;
  IKvFileIOManager* manager = Render_GetFileIOManager();
  if (!manager || !path) return E_UNEXPECTED;
  WCHAR cut[MAX_PATH];
  lstrcpynW(cut, path, MAX_PATH);
  PlatComPtr<IUnknown> opened;
  HRESULT hr = manager->OpenReaderForPath(cut, opened.put());
  if (FAILED(hr) || !opened) return FAILED(hr) ? hr : E_FAIL;
  // The class that opened it: found by the file's header as the opening
  // found it, else by its name.
  LONG position = -1;
  PlatComPtr<IKvReadFileClass> reader;
  out->classResult = E_FAIL;
  HANDLE file = CreateFileW(cut, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    out->classResult = manager->FindReaderForOpenFile(file, cut, &position);
    CloseHandle(file);
  }
  if (FAILED(out->classResult)) out->classResult = manager->FindReaderForPath(cut, &position);
  if (SUCCEEDED(out->classResult)) out->classResult = manager->GetReaderClass(reader.put(), position);
  if (SUCCEEDED(out->classResult)) out->classResult = reader ? reader->GetClassID(&out->formatClass) : E_FAIL;
  // The file's average rate: its bytes over its longest stream.
  PlatComPtr<IKvMediaFile> media;
  LONG streams = 0;
  if (SUCCEEDED(opened->QueryInterface(IID_IKvMediaFile, media.putVoid())) && SUCCEEDED(media->GetStreamCount(&streams))) {
    LONGLONG length = 0;
    for (LONG s = 0; s < streams; ++s) {
      DWORD type = 0;
      LONG ordinal = 0;
      if (FAILED(media->GetStreamType(s, &type, &ordinal))) continue;
      if (type & KVMEDIATYPE_VIDEO) out->video = TRUE;
      if (type & (KVMEDIATYPE_AUDIO | KVMEDIATYPE_VIDEO))
        length = std::max(length, Check_Length(media.get(), s, type & KVMEDIATYPE_VIDEO ? KVMEDIATYPE_VIDEO : KVMEDIATYPE_AUDIO));
    }
    const LONGLONG bytes = Check_FileBytes(cut);
    if (length > 0 && bytes > 0) out->byteRate = bytes * kCheckTicksPerSecond / length;
  }
  return S_OK;
}

LONG PublishWizard_CheckMediaFile(LPCWSTR path, tKVPUBLISHFILECHECK* out) {
  if (!out) return 0;
  *out = tKVPUBLISHFILECHECK{};
  out->code = KVPUBLISH_CHECK_NOMEDIAROUTE;
  IKvFileIOManager* manager = Render_GetFileIOManager();
  PlatComPtr<IKvFioEditFile> editor;
  if (!manager || !path || FAILED(manager->QueryInterface(IID_IKvFioEditFile, editor.putVoid())) || !editor) return 0;
  WCHAR cut[MAX_PATH];
  lstrcpynW(cut, path, MAX_PATH);
  PlatComPtr<IUnknown> opened;
  PlatComPtr<IKvFioMediaObject> media;
  // A media object that cannot say what it holds leaves the file to the
  // reader route, as an editor that does not open it does.
  if (FAILED(editor->OpenEditor(cut, opened.put(), 0, 0)) || !opened ||
      FAILED(opened->QueryInterface(IID_IKvFioMediaObject, media.putVoid())) || !media)
    return 0;
  PublishCheck_MediaObject(media.get(), out);
  return out->code == KVPUBLISH_CHECK_ACCEPTED ? 1 : 0;
}

LONG PublishWizard_CheckAudioFile(LPCWSTR path, tKVPUBLISHFILECHECK* out) {
  if (!out) return 0;
  tKVPUBLISHFILEFACTS facts;
  if (FAILED(PublishCheck_ReadFacts(path, &facts))) {
    *out = tKVPUBLISHFILECHECK{};
    out->code = KVPUBLISH_CHECK_FORMAT;
    return 0;
  }
  PublishCheck_AudioFacts(facts, out);
  return out->code == KVPUBLISH_CHECK_ACCEPTED ? 1 : 0;
}

LONG PublishWizard_CheckFile(HWND owner, LPCWSTR path) {
  tKVPUBLISHFILECHECK record{};
  PublishWizard_CheckMediaFile(path, &record);
  if (record.code == KVPUBLISH_CHECK_NOMEDIAROUTE) PublishWizard_CheckAudioFile(path, &record);
  if (record.code == KVPUBLISH_CHECK_ACCEPTED) return 1;
  Check_Tell(owner, record);
  return 0;
}
