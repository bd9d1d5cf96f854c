// The text of the file properties page: the file system's rows, the
// reader's streams, the summary, the loop and stretch records, media tags,
// the project link and the plug-in that reads the file. A row whose value
// cannot be had is left out; nothing here reports an error.
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/datefmt.h"
#include "platform/files/findfile.h"
#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/shell/shfileinfo.h"
#include "platform/threads/timeapi.h"
#include "platform/win32.h"
#include "tarnk/browse/fileprops.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/timetext.h"
#include "tarnk/core/text/wintext.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/core/ui/versiontext.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tarnk/media/meta/metainterfaces.h"
#include "tarnk/media/meta/projectlink.h"

namespace {

// Gathering and printing are kept apart. KvFileProps_BuildReport first has PropGather collect the
// reader, its metadata interfaces, the reader class and the project link into one PropSources,
// then passes that to the section functions, which print rows into the edit control in a fixed
// order. PropGeneral comes first and may fill in an empty path from the reader. The root-note and
// loop-kind functions at the end turn fields of the loop record into text and a choice of layout
// for the stream rows.
constexpr int kPropChars = 260;
constexpr int kPropLabelWidth = 20;
constexpr int kPropStatsWidth = 24;
constexpr LONGLONG kPropSecond = 10000000;

inline constexpr IID kPropMediaTagsIid = {0x50FEB89B, 0x8026, 0x4FCC, {0xA2, 0xCC, 0x85, 0x5B, 0xCF, 0x8F, 0xF7, 0x4F}};

LPCWSTR PropS(UINT id) {
  LPCWSTR s = KvGetString(KvKernelLang(), id);
  return s ? s : u"";
}

// Rows go straight into the edit control, one line each.
struct PropReport {
  HWND edit;
  void Row(UINT label, LPCWSTR value, int width = kPropLabelWidth) const {
    WCHAR padded[96];
    KvFormatPropLabel(PropS(label), width, padded, 96);
    // The value goes in as an argument, not as the format, so a percent sign in a file name or tag
    // is printed as it is.
    KvMEditPrintF(edit, u"%s%s", padded, value);
  }
  void Header(UINT id) const { KvMEditPrintF(edit, u"%s", PropS(id)); }
  void End() const { KvMEditPrintF(edit, u""); }
};

// Everything the sections read, gathered once.
struct PropSources {
  WCHAR path[kPropChars] = {};
  IKvMediaFile* reader = nullptr;
  IKvFileIOManager* manager = nullptr;
  PlatComPtr<IKvReadFileClass> readerClass;
  PlatComPtr<IKvReadMeta> meta;
  PlatComPtr<IKvLoopProperties> loop;
  PlatComPtr<IKvEnumMetaStream> blocks;
  // Read as DWORDs by PropWord: word 0 holds the flags, the low byte of word 1 the root note and
  // word 3 the beats; the last four bytes, from offset 20, are a float tempo.
  BYTE loopRecord[24] = {};
  bool loopPresent = false;
  bool tagsPresent = false;
  KVMEDIATAGSINFO tags{};
  _tagKVFIO_linkprojinfo link{};
  int linkFound = 0;
};

DWORD PropWord(const BYTE* p, int index) {
  DWORD v;
  std::memcpy(&v, p + index * 4, 4);
  return v;
}

void PropDateTime(const FILETIME& utc, LPWSTR out, int size) {
  FILETIME local{};
  SYSTEMTIME st{};
  out[0] = 0;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) return;
  WCHAR date[80] = {}, time[40] = {};
  if (!GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_LONGDATE, &st, nullptr, date, 80) ||
      !GetTimeFormatW(LOCALE_SYSTEM_DEFAULT, 0, &st, nullptr, time, 40))
    return;
  KvPrintF(out, size, u"%s, %s", date, time);
}

void PropAttributes(DWORD attributes, LPWSTR out, int size) {
  static constexpr struct {
    DWORD bit;
    UINT text;
  } kNames[] = {{0x1, 48416}, {0x2, 48417}, {0x20, 48418}, {0x4, 48427}, {0x10, 48428}};
  out[0] = 0;
  for (const auto& n : kNames) {
    if (!(attributes & n.bit)) continue;
    // The next name goes at the current end, with a comma only when something stands before it:
    // 0x21 gives the 0x1 name, a comma and the 0x20 name. The table's order, not the bits' value,
    // sets the order of the names.
    const int at = lstrlenW(out);
    KvPrintF(out + at, size - at, at ? u", %s" : u"%s", PropS(n.text));
  }
  // None of the named attributes (0, or the file system's "normal" bit alone).
  if (!out[0]) lstrcpynW(out, PropS(48415), size);
}

// The Name and Folder rows of a path, the folder without its last '\\'.
void PropNameAndFolder(const PropReport& r, LPCWSTR path) {
  r.Row(48426, KvGetFileNamePtrW(path));
  WCHAR folder[kPropChars] = {};
  KvGetPathNameFromFilePath(path, folder, kPropChars);
  for (int n = lstrlenW(folder); n > 0 && folder[n - 1] == u'\\'; --n) folder[n - 1] = 0;
  r.Row(48424, folder);
}

void PropGeneral(const PropReport& r, PropSources& s) {
  r.Header(48498);
  if (!s.path[0] && s.reader) s.reader->GetPath(s.path, kPropChars);
  PropNameAndFolder(r, s.path);
  WCHAR type[kPropChars] = {};
  if (s.readerClass) {
    WCHAR unused[8], extensions[kPropChars];
    s.readerClass->GetDescription(unused, 8, extensions, kPropChars, type, kPropChars);
  } else {
    SHFILEINFOW info{};
    if (SHGetFileInfoW(s.path, 0, &info, sizeof info, SHGFI_TYPENAME)) lstrcpynW(type, info.szTypeName, kPropChars);
  }
  if (type[0]) r.Row(48425, type);
  WIN32_FIND_DATAW found{};
  HANDLE find = s.path[0] ? FindFirstFileW(s.path, &found) : INVALID_HANDLE_VALUE;
  if (find != INVALID_HANDLE_VALUE) {
    FindClose(find);
    const bool folderItem = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 0 give 4294967296 bytes.
    const LONGLONG size = static_cast<LONGLONG>(static_cast<ULONGLONG>(found.nFileSizeHigh) << 32 | found.nFileSizeLow);
    if (!folderItem && size > 0) {
      WCHAR bytes[40] = {}, value[128] = {};
      KvGetByteSizeText2(size, bytes);
      KvPrintF(value, 128, PropS(48492), u"", bytes, size);
      r.Row(48423, value);
    }
    WCHAR when[160];
    PropDateTime(found.ftCreationTime, when, 160);
    if (when[0]) r.Row(48420, when);
    if (!folderItem) {
      PropDateTime(found.ftLastWriteTime, when, 160);
      if (when[0]) r.Row(48421, when);
      PropDateTime(found.ftLastAccessTime, when, 160);
      if (when[0]) r.Row(48422, when);
    }
  }
  const DWORD attributes = s.path[0] ? GetFileAttributesW(s.path) : INVALID_FILE_ATTRIBUTES;
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    WCHAR names[160];
    PropAttributes(attributes, names, 160);
    r.Row(48419, names);
  }
  r.End();
}

// The stream's length in 100-ns units through its stream object.
LONGLONG PropStreamLength(IKvMediaFile* reader, DWORD type, LONG index) {
  KVMEDIAOPENPARAMS params{};
  params.size = KVMEDIAOPEN_BYTES;
  PlatComPtr<IUnknown> object;
  if (FAILED(reader->OpenStream(object.put(), static_cast<LONG>(type), index, 0, 0, &params)) || !object) return -1;
  // Stays -1 when the stream object lacks the interface, and is set back to -1 when GetLength
  // fails, whatever that call wrote. Callers show -1 as a zero duration and compute no tempo from
  // it.
  LONGLONG length = -1;
  PlatComPtr<IKvMediaStream> stream;
  if (SUCCEEDED(object->QueryInterface(IID_IKvMediaStream, stream.putVoid())) && FAILED(stream->GetLength(&length)))
    length = -1;
  return length;
}

void PropDuration(LONGLONG length, LPWSTR out, int size) {
  _kvposfmt fmt{};
  fmt.format = 2;
  KvNanoTimeToTextEx(out, size, &fmt, length < 0 ? 0 : length, 0);
}

// The reader's two texts of a stream behind its value.
void PropStreamTexts(IKvMediaFile* reader, LONG index, bool video, LPWSTR value, int size) {
  WCHAR text[kPropChars] = {};
  int at = lstrlenW(value);
  // Text 2 comes before text 1. A video value can still be empty here, when no frame rate was
  // read, so its comma follows the first text; the other streams put a comma before each text.
  if (SUCCEEDED(reader->GetItemText(text, 128, index, 2)))
    at += KvPrintF(value + at, size - at, video ? u"%s, " : u", %s", text);
  text[0] = 0;
  if (SUCCEEDED(reader->GetItemText(text, kPropChars, index, 1)))
    KvPrintF(value + at, size - at, video ? u"%s" : u", %s", text);
}

void PropLoopValue(const PropSources& s, UINT kindText, UINT tempoText, LPCWSTR duration, double tempo,
                   UINT rootText, LPWSTR value, int size) {
  WCHAR middle[128] = {}, root[32] = {}, rootRow[64] = {};
  const DWORD flags = PropWord(s.loopRecord, 0);
  // The tempo text chooses between two argument lists: a duration with a tempo for 48400, a beat
  // count with a tempo for 48402. Format and arguments must change together, as the string pointer
  // and the int are not interchangeable.
  if (tempoText == 48400 || tempoText == 48399) KvPrintF(middle, 128, PropS(48400), duration, tempo);
  else KvPrintF(middle, 128, PropS(48402), static_cast<int>(PropWord(s.loopRecord, 3)), tempo);
  KvFileProps_RootNoteText(flags, PropWord(s.loopRecord, 1) & 0xFF, root, 32);
  KvPrintF(rootRow, 64, PropS(rootText), root);
  KvPrintF(value, size, u"%s, %s, %s", PropS(kindText), middle, rootRow);
}

void PropAudio(const PropReport& r, const PropSources& s, LONG index, const WAVEFORMATEX* format) {
  const LONGLONG length = PropStreamLength(s.reader, KVMEDIATYPE_AUDIO, index);
  WCHAR duration[64] = {}, value[1024] = {};
  PropDuration(length, duration, 64);
  // Lengths are in 100-ns units, so 40000000 is 4 seconds. With 8 beats the loop case below then
  // works out 8 / 4 * 60 = 120 beats per minute; an unknown or zero length gives 0 instead of a
  // division by zero.
  const double seconds = length > 0 ? static_cast<double>(length) / kPropSecond : 0.0;
  (void)format;
  switch (KvFileProps_AudioLoopKind(s.loopPresent ? s.loopRecord : nullptr)) {
    case KVFILEPROPS_ONESHOT:
      // Both formats take the same two arguments. %.0s consumes the kind text but prints none of
      // it, so a stream without a loop record shows its duration alone.
      KvPrintF(value, 1024, s.loopPresent ? u"%s, %s" : u"%.0s%s", PropS(48410), duration);
      break;
    case KVFILEPROPS_LOOP: {
      const LONG beats = static_cast<LONG>(PropWord(s.loopRecord, 3));
      PropLoopValue(s, 48409, 48402, duration, seconds > 0 ? beats / seconds * 60.0 : 0.0, 48408, value, 1024);
      break;
    }
    case KVFILEPROPS_METERLOOMED: {
      float stored;
      std::memcpy(&stored, s.loopRecord + 20, 4);
      PropLoopValue(s, 48407, 48400, duration, stored, 48408, value, 1024);
      break;
    }
  }
  PropStreamTexts(s.reader, index, false, value, 1024);
  r.Row(48411, value);
}

void PropMidi(const PropReport& r, const PropSources& s, LONG index) {
  const LONGLONG length = PropStreamLength(s.reader, KVMEDIATYPE_MIDI, index);
  WCHAR duration[64] = {}, value[1024] = {};
  PropDuration(length, duration, 64);
  const DWORD flags = s.loopPresent ? PropWord(s.loopRecord, 0) : 0;
  const LONG beats = s.loopPresent ? static_cast<LONG>(PropWord(s.loopRecord, 3)) : 0;
  // The plain form is used without a record, with flag 0x1 set, or when flag 0x4 is clear and
  // there are no beats to compute with. Only flag 0x1 adds the kind text. Flag 0x4 alone with 0
  // beats passes on to the last branch, which then shows a tempo of 0.
  if (!s.loopPresent || (!(flags & 0x4) && beats == 0) || (flags & 0x1)) {
    KvPrintF(value, 1024, s.loopPresent && (flags & 0x1) ? u"%s, %s" : u"%.0s%s", PropS(48404), duration);
  } else if ((flags & 0xC) == 0xC) {
    float stored;
    std::memcpy(&stored, s.loopRecord + 20, 4);
    PropLoopValue(s, 48399, 48400, duration, stored, 48403, value, 1024);
  } else {
    const double seconds = length > 0 ? static_cast<double>(length) / kPropSecond : 0.0;
    PropLoopValue(s, 48401, 48402, duration, seconds > 0 ? beats / seconds * 60.0 : 0.0, 48403, value, 1024);
  }
  PropStreamTexts(s.reader, index, false, value, 1024);
  r.Row(48405, value);
}

void PropVideo(const PropReport& r, const PropSources& s, LONG index) {
  KVMEDIAOPENPARAMS params{};
  params.size = KVMEDIAOPEN_BYTES;
  PlatComPtr<IUnknown> object;
  double rate = 0;
  LONGLONG frames = 0;
  if (SUCCEEDED(s.reader->OpenStream(object.put(), static_cast<LONG>(KVMEDIATYPE_VIDEO), index, 0, 0, &params)) &&
      object) {
    PlatComPtr<IKvReadVideoStream> video;
    if (SUCCEEDED(object->QueryInterface(IID_IKvReadVideoStream, video.putVoid()))) {
      if (FAILED(video->GetFrameRate(&rate))) rate = 0;
      if (FAILED(video->GetFrameCount(&frames))) frames = 0;
    }
    object = nullptr;
  }
  WCHAR value[1024] = {};
  UINT label = 48398;
  if (rate > 0) {
    label = 48396;
    WCHAR duration[64] = {};
    // Frames over rate give seconds: 300 frames at 25 per second are 12 seconds, or 120000000
    // units. The test on the rate above keeps the divisor from being zero.
    PropDuration(static_cast<LONGLONG>(std::llround(frames / rate * kPropSecond)), duration, 64);
    // The readers report no interlace mode: no interlace text is added.
    KvPrintF(value, 1024, PropS(48490), duration, rate, u"");
  }
  PropStreamTexts(s.reader, index, true, value, 1024);
  r.Row(label, value);
}

void PropStreams(const PropReport& r, const PropSources& s) {
  LONG count = 0;
  if (!s.reader || FAILED(s.reader->GetStreamCount(&count)) || count <= 0) return;
  r.Header(48491);
  for (LONG i = 0; i < count; ++i) {
    DWORD type = 0;
    LONG ordinal = 0;
    if (FAILED(s.reader->GetStreamType(i, &type, &ordinal))) continue;
    std::vector<BYTE> format(KVMEDIAOPEN_BYTES, 0);
    KVMEDIASTREAMDESC desc{};
    desc.size = sizeof desc;
    desc.format = format.data();
    desc.formatCapacity = static_cast<DWORD>(format.size());
    if (FAILED(s.reader->GetStreamDescription(&desc, i, 1))) continue;
    switch (type) {
      case KVMEDIATYPE_AUDIO: PropAudio(r, s, i, reinterpret_cast<const WAVEFORMATEX*>(format.data())); break;
      case KVMEDIATYPE_VIDEO: PropVideo(r, s, i); break;
      case KVMEDIATYPE_MIDI: PropMidi(r, s, i); break;
      case KVMEDIATYPE_OTHER: break;
      default: KvMEditPrintF(r.edit, PropS(48413), static_cast<int>(i + 1)); break;
    }
  }
  r.End();
}

bool PropReadAll(IStream* stream, void* buffer, ULONG size) {
  ULONG got = 0;
  // A read can succeed with fewer bytes at the end of a stream, so the count is checked too and a
  // cut-off record is treated as a failure.
  return SUCCEEDED(stream->Read(buffer, size, &got)) && got == size;
}

void PropRewind(IStream* stream) {
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
}

void PropSummary(const PropReport& r, const PropSources& s) {
  static constexpr struct {
    char id[5];
    UINT label;
  } kLabels[] = {{"IART", 48472}, {"ICMT", 48473}, {"ICOP", 48474}, {"ICRD", 48475}, {"IENG", 48476},
                 {"IGNR", 48477}, {"INAM", 48478}, {"ISBJ", 48479}, {"ISRC", 48480}, {"ISFT", 48481},
                 {"TLEN", 48482}, {"TRCK", 48483}, {"TURL", 48484}, {"DISP", 48485}, {"TVER", 48486},
                 {"LOCA", 48487}, {"TORG", 48488}};
  static constexpr const char* kSkipped[] = {"TAPE", "DTIM", "VMAJ", "CMNT", "RATE",
                                             "VMIN", "_tfs", "STAT", "TCOD", "TCDO"};
  PlatComPtr<IStream> stream;
  if (!s.meta || FAILED(s.meta->GetSummaryStream(stream.put())) || !stream) return;
  PropRewind(stream.get());
  BYTE header[12];
  if (!PropReadAll(stream.get(), header, 12)) return;
  // The stream opens with three DWORDs, the last being the item count; each item is again 12
  // bytes, the four-character id and the value's size first, followed by the value.
  const DWORD count = PropWord(header, 2);
  bool printed = false;
  std::vector<WCHAR> text(260, 0);
  for (DWORD i = 0; i < count; ++i) {
    BYTE item[12];
    if (!PropReadAll(stream.get(), item, 12)) break;
    const DWORD bytes = PropWord(item, 1);
    // A value larger than any file could hold ends the walk.
    if (bytes > (1u << 24)) break;
    // One character more than the value needs: 600 bytes ask for 301, 300 of text and a closing
    // zero. The buffer never shrinks, so the whole of it is cleared to remove the longer text of
    // an earlier item.
    if (text.size() < bytes / 2 + 1) text.assign(bytes / 2 + 1, 0);
    std::fill(text.begin(), text.end(), 0);
    if (bytes && !PropReadAll(stream.get(), text.data(), bytes)) break;
    char id[5] = {static_cast<char>(item[0]), static_cast<char>(item[1]), static_cast<char>(item[2]),
                  static_cast<char>(item[3]), 0};
    bool skip = false;
    for (const char* k : kSkipped) skip = skip || std::memcmp(k, id, 4) == 0;
    // Decided only after the value was read, which leaves the stream at the next item; skipping
    // earlier would take value bytes for an item header.
    if (skip) continue;
    UINT label = 48489;
    for (const auto& l : kLabels)
      if (std::memcmp(l.id, id, 4) == 0) label = l.label;
    // The heading waits for the first printable item, so a summary of skipped items alone leaves
    // no empty section.
    if (!printed) r.Header(48395);
    printed = true;
    r.Row(label, text.data());
  }
  if (printed) r.End();
}

// Counts the block of one kind among the enumerator's blocks (0: none).
DWORD PropBlockCount(IKvEnumMetaStream* blocks, const GUID& kind, bool needRecord) {
  if (!blocks) return 0;
  // The same enumerator serves several searches in one report, so each starts from the first
  // block.
  blocks->Reset();
  for (int guard = 0; guard < 256; ++guard) {
    PlatComPtr<IStream> stream;
    if (blocks->Next(stream.put()) != S_OK) break;
    if (!stream) continue;
    PropRewind(stream.get());
    BYTE header[28];
    if (!PropReadAll(stream.get(), header, 28)) continue;
    // The 28 bytes are three DWORDs, the count third, and the block's GUID from offset 12. An
    // empty or foreign block is passed over and the search goes on.
    const DWORD count = PropWord(header, 2);
    if (count == 0 || std::memcmp(header + 12, &kind, 16) != 0) continue;
    if (!needRecord) return count;
    BYTE record[48];
    // With a record asked for, the count is not returned: the block counts as 1 only if its first
    // record reads in full and begins with 28 and 100, else the search goes on.
    if (PropReadAll(stream.get(), record, 48) && PropWord(record, 0) == 28 && PropWord(record, 1) == 100) return 1;
  }
  return 0;
}

void PropLoopSection(const PropReport& r, const PropSources& s) {
  if (!s.loop) return;
  r.Header(48583);
  const auto yesNo = [](bool yes) { return PropS(yes ? 48579 : 48580); };
  r.Row(48584, yesNo(s.loopPresent));
  DWORD stretch[5] = {};
  r.Row(48585, yesNo(s.loop->GetStretchInfo(stretch) == S_OK));
  PlatComPtr<IStream> list;
  DWORD items = 0;
  if (SUCCEEDED(s.loop->GetStretchRecords(list.put())) && list) {
    PropRewind(list.get());
    BYTE header[12];
    if (PropReadAll(list.get(), header, 12)) items = PropWord(header, 2);
  }
  WCHAR number[16];
  KvPrintF(number, 16, u"%d", static_cast<int>(items));
  r.Row(48586, items ? number : PropS(48580));
  r.Row(48587, yesNo(PropBlockCount(s.blocks.get(), KVGUID_META_STRETCHINFO2, true) != 0));
  const UINT counted[2][2] = {{48588, 0}, {48589, 1}};
  for (const auto& c : counted) {
    const DWORD n = PropBlockCount(s.blocks.get(), c[1] ? KVGUID_META_DETECTEDBEATS : KVGUID_META_BEATMARKERS, false);
    KvPrintF(number, 16, u"%d", static_cast<int>(n));
    r.Row(c[0], n ? number : PropS(48580));
  }
  r.End();
}

void PropTags(const PropReport& r, const PropSources& s) {
  r.Header(48590);
  // This section is printed even for a file without tags, which shows the text for no; count and
  // version follow only when PropGather could read them.
  r.Row(48591, PropS(s.tagsPresent ? 48579 : 48580));
  if (s.tagsPresent) {
    WCHAR number[16];
    KvPrintF(number, 16, u"%d", static_cast<int>(s.tags.count));
    r.Row(48593, number);
    KvPrintF(number, 16, u"%d", static_cast<int>(s.tags.version));
    r.Row(48592, number);
  }
  r.End();
}

void PropLink(const PropReport& r, PropSources& s) {
  if (!s.linkFound || ProjectLinkInfo_Validate(&s.link) == KVERR_PROJECTLINKINVALID) return;
  r.Header(48569);
  const DWORD flags = s.link.flags;
  WCHAR text[1024] = {};
  // A project path is printed only when the project is not embedded; with both flags set there is
  // only the row for the embedded kind.
  if ((flags & KVLINK_PROJECTPATH) && !(flags & KVLINK_EMBEDDED)) {
    r.Row(48570, PropS(48571));
    s.link.GetProjectPath(text, 1024);
    r.Row(48573, text);
  } else if ((flags & KVLINK_PROJECTPATH) && (flags & KVLINK_EMBEDDED)) {
    r.Row(48570, PropS(48572));
  }
  if (flags & KVLINK_CREATEDBY) {
    s.link.GetCreator(text, 1024);
    r.Row(48581, text);
  }
  if ((flags & KVLINK_RENDERFORMAT) && s.manager) {
    PlatComPtr<IKvRenderFileClass> renderer;
    if (SUCCEEDED(s.manager->GetRendererClassById(renderer.put(), &s.link.renderFormat)) && renderer) {
      WCHAR unused[8], extensions[kPropChars];
      // The buffer may still hold the project path or creator, so it is emptied; a renderer
      // without a description then prints no row.
      text[0] = 0;
      if (SUCCEEDED(renderer->GetDescription(unused, 8, extensions, kPropChars, text, 1024)) && text[0])
        r.Row(48575, text);
    }
  }
  if (flags & KVLINK_TEMPLATENAME) {
    s.link.GetTemplateName(text, 1024);
    r.Row(48576, text);
  }
  if (flags & KVLINK_TEMPLATEDATA) r.Row(48577, PropS(48578));
  r.End();
}

// The plug-in's file: the registration whose reader class is this one.
bool PropPluginPath(const PropSources& s, LPWSTR out) {
  GUID clsid{};
  if (!s.readerClass || FAILED(s.readerClass->GetClassID(&clsid)) || !s.manager) return false;
  PlatComPtr<IKvFioInfo> info;
  PlatComPtr<IKvFioInfoEnum> list;
  if (FAILED(s.manager->QueryInterface(IID_IKvFioInfo, info.putVoid())) || FAILED(info->GetInfoEnum(list.put())) ||
      !list)
    return false;
  KVFIOPLUGININFO record{};
  record.size = sizeof record;
  ULONG fetched = 0;
  while (list->Next(1, &record, &fetched) == S_OK && fetched == 1) {
    if (std::memcmp(&record.readerClsid, &clsid, sizeof clsid) == 0 && record.path[0]) {
      lstrcpynW(out, record.path, kPropChars);
      return true;
    }
    // Each round starts from an empty record with its size set again, so no field of the last
    // plug-in is carried over.
    record = KVFIOPLUGININFO{};
    record.size = sizeof record;
  }
  return false;
}

void PropPlugin(const PropReport& r, const PropSources& s) {
  WCHAR path[kPropChars] = {};
  // Without a path there is nothing to read a version from, so the whole section is left out; the
  // two version rows below come and go independently.
  if (!PropPluginPath(s, path)) return;
  r.Header(48497);
  PropNameAndFolder(r, path);
  WCHAR value[kPropChars];
  if (SUCCEEDED(KvVersion_GetString(path, u"FileVersion", value, kPropChars))) r.Row(48495, value);
  if (SUCCEEDED(KvVersion_GetString(path, u"CompanyName", value, kPropChars))) r.Row(48496, value);
  r.End();
}

// Readers whose metadata carries no link leave it to the file's own chunks,
// where the program's renders write it.
void PropLinkFromFile(PropSources& s) {
  if (s.linkFound || !s.path[0]) return;
  // Sharing only reads makes the open fail while another handle has the file open for writing; the
  // link then simply counts as not found.
  HANDLE f = CreateFileW(s.path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  // The record is freed before it is overwritten, so nothing the metadata attempt stored in it is
  // lost without release.
  ProjectLinkInfo_Free(&s.link);
  s.link = _tagKVFIO_linkprojinfo{};
  if (FAILED(ProjectLinkRiff_LoadInfo(f, &s.link, &s.linkFound))) s.linkFound = 0;
  CloseHandle(f);
}

void PropGather(PropSources& s, LPCWSTR path, IKvMediaFile* reader, IKvFileIOManager* manager,
                PlatComPtr<IKvMediaFile>& opened) {
  lstrcpynW(s.path, path ? path : u"", kPropChars);
  s.manager = manager;
  s.reader = reader;
  if (!s.reader && manager && s.path[0]) {
    PlatComPtr<IUnknown> object;
    // The interface is stored in the caller's holder, because s.reader is a plain pointer and has
    // to stay valid after this function returns.
    if (SUCCEEDED(manager->OpenReaderForPath(s.path, object.put())) && object &&
        SUCCEEDED(object->QueryInterface(IID_IKvMediaFile, opened.putVoid())))
      s.reader = opened.get();
  }
  if (manager && (s.path[0] || s.reader)) {
    WCHAR readerPath[kPropChars] = {};
    if (!s.path[0] && s.reader) s.reader->GetPath(readerPath, kPropChars);
    LONG position = -1;
    // The given path is preferred and the reader's own is used only without one. A success with a
    // negative position is not a match, so no class is asked for.
    if (SUCCEEDED(manager->FindReaderForPath(s.path[0] ? s.path : readerPath, &position)) && position >= 0)
      manager->GetReaderClass(s.readerClass.put(), position);
  }
  if (!s.reader) {
    PropLinkFromFile(s);
    return;
  }
  PlatComPtr<IUnknown> meta;
  if (FAILED(s.reader->GetMeta(meta.put())) || !meta) return;
  meta->QueryInterface(IID_IKvReadMeta, s.meta.putVoid());
  if (SUCCEEDED(meta->QueryInterface(IID_IKvLoopProperties, s.loop.putVoid())) && s.loop)
    s.loopPresent = s.loop->GetLoopInfo(s.loopRecord) == S_OK;
  meta->QueryInterface(IID_IKvEnumMetaStream, s.blocks.putVoid());
  // A file carries tags only when their information reads.
  PlatComPtr<IKvMediaTags> tags;
  s.tagsPresent = meta->QueryInterface(kPropMediaTagsIid, tags.putVoid()) == S_OK && tags &&
                  tags->GetTagInfo(&s.tags) == S_OK;
  if (s.meta) {
    s.link.renderFormat = GUID{};
    ProjectLinkReadMeta_LoadInfo(s.meta.get(), &s.link, &s.linkFound);
  }
  // Does nothing when the metadata already gave a link, so that one has precedence over the file's
  // chunks.
  PropLinkFromFile(s);
}

}  // namespace

void KvFileProps_RootNoteText(DWORD flags, DWORD note, LPWSTR out, int size) {
  static constexpr const char16_t* kNames[] = {u"C", u"C#", u"D", u"D#", u"E", u"F",
                                               u"F#", u"G", u"G#", u"A", u"A#", u"B"};
  // Flag 0x2 must be set for a root note to count, and note 0 means none even with the flag.
  if (!(flags & 0x2) || note == 0) {
    lstrcpynW(out, PropS(48393), size);
    return;
  }
  if (note > 127) {
    lstrcpynW(out, PropS(48392), size);
    return;
  }
  // German names the B an H.
  WCHAR language[8] = {};
  const bool german = KvLang_GetLangAbbrev(KvKernelLang(), language, 8) && lstrcmpiW(language, u"deu") == 0;
  // Note 71 gives remainder 11 and 71 / 12 - 1 = 4, so B4, or H4 in German; notes 1 to 11 fall in
  // octave -1.
  KvPrintF(out, size, u"%s%d", note % 12 == 11 && german ? u"H" : kNames[note % 12], static_cast<int>(note / 12) - 1);
}

KvFilePropsLoopKind KvFileProps_AudioLoopKind(const BYTE* loopRecord) {
  if (!loopRecord) return KVFILEPROPS_ONESHOT;
  const DWORD flags = PropWord(loopRecord, 0);
  // The order of the tests decides mixed flags. 0x5 stops here as a one-shot, 0x11 passes and
  // becomes the kind with a stored tempo, and 0x18 is a one-shot through the next test. With none
  // of these bits set, 8 beats make a loop and 0 beats a one-shot.
  if ((flags & 0x1) && !(flags & 0x10)) return KVFILEPROPS_ONESHOT;
  if ((flags & 0x8) && !(flags & 0x4)) return KVFILEPROPS_ONESHOT;
  if (flags & 0x14) return KVFILEPROPS_METERLOOMED;
  if (static_cast<LONG>(PropWord(loopRecord, 3)) == 0) return KVFILEPROPS_ONESHOT;
  return KVFILEPROPS_LOOP;
}

void KvFileProps_BuildReport(HWND edit, LPCWSTR path, IKvMediaFile* reader, IKvFileIOManager* manager) {
  if (!edit) return;
  PropSources s;
  // Holds a reader opened by PropGather until the last section is done; a reader given by the
  // caller is not put here and is not released.
  PlatComPtr<IKvMediaFile> opened;
  PropGather(s, path, reader, manager, opened);
  KvMEditPrintF(edit, nullptr);
  SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(102)), 0);
  const PropReport r{edit};
  PropGeneral(r, s);
  PropStreams(r, s);
  PropSummary(r, s);
  PropLoopSection(r, s);
  PropTags(r, s);
  if (s.linkFound) PropLink(r, s);
  PropPlugin(r, s);
  // Frees what the link record holds; it comes after PropLink, which reads the record, and runs
  // whether or not a link was found.
  ProjectLinkInfo_Free(&s.link);
}
