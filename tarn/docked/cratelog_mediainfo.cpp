// Media information for the media database: the file's kind, its summary
// texts and numbers, its custom properties, its streams and its loop
// information, each handed to the component's property sink.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "docked/cratelog_meta.h"
#include "docked/cratelog_services.h"
#include "midi4/midifile.h"
#include "platform/files/file.h"
#include "platform/unicode.h"
#include "project/projfile.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/fileio/mediaedit.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tarnk/media/summary.h"
#include "tracks/keytext.h"
#include "tracks/loopinfo_media.h"

namespace {

// Gathers what the media database shows about one file and hands it to the component's property
// sink. Cratelog_ReadMediaInfo first sorts out projects, zip archives and CD tracks by
// Cratelog_ProjectKind, then opens the file as MIDI or through the file-format manager.
// CratelogInfo_Read sends the type, collects the stream figures in one CratelogStreams and passes
// them on to the metadata and loop steps. The tables near the top tie property ids to summary tags
// and reader classes to type ids, and the lookup functions search the same tables.
constexpr DWORD CratelogInfo_Fcc(const char (&t)[5]) {
  // Each character passes through BYTE first, so one above 127 cannot sign-extend over the other
  // three bytes.
  return static_cast<DWORD>(static_cast<BYTE>(t[0])) | (static_cast<DWORD>(static_cast<BYTE>(t[1])) << 8) |
         (static_cast<DWORD>(static_cast<BYTE>(t[2])) << 16) | (static_cast<DWORD>(static_cast<BYTE>(t[3])) << 24);
}

// The summary tags that become text properties.
struct CratelogTextTag {
  LONG id;
  // The first letter sits in the lowest byte: "ICMT" is 49 43 4D 54 in a file and 0x544D4349 here.
  DWORD tag;
};
constexpr CratelogTextTag kCratelogTextTags[] = {
    {KVCRATELOG_PROP_COMMENT, CratelogInfo_Fcc("ICMT")},  {KVCRATELOG_PROP_COPYRIGHT, CratelogInfo_Fcc("ICOP")},
    {KVCRATELOG_PROP_ENGINEER, CratelogInfo_Fcc("IENG")}, {KVCRATELOG_PROP_ARCHIVAL, CratelogInfo_Fcc("IARL")},
    {KVCRATELOG_PROP_ARTIST, CratelogInfo_Fcc("IART")},   {KVCRATELOG_PROP_COMMISSIONED, CratelogInfo_Fcc("ICMS")},
    {KVCRATELOG_PROP_GENRE, CratelogInfo_Fcc("IGNR")},    {KVCRATELOG_PROP_KEYWORDS, CratelogInfo_Fcc("IKEY")},
    {KVCRATELOG_PROP_SUBJECT, CratelogInfo_Fcc("ISBJ")},  {KVCRATELOG_PROP_TITLE, CratelogInfo_Fcc("INAM")},
    {KVCRATELOG_PROP_ISRC, CratelogInfo_Fcc("ISRC")},     {KVCRATELOG_PROP_COMPOSER, CratelogInfo_Fcc("TCOM")},
    {KVCRATELOG_PROP_CREATED, CratelogInfo_Fcc("ICRD")},
};
// The tags read as decimal numbers.
constexpr CratelogTextTag kCratelogNumberTags[] = {{KVCRATELOG_PROP_RATING, CratelogInfo_Fcc("MRAT")},
                                                   {KVCRATELOG_PROP_TRACK, CratelogInfo_Fcc("TRCK")},
                                                   {KVCRATELOG_PROP_PARTOFSET, CratelogInfo_Fcc("TPOS")}};
constexpr DWORD kCratelogLengthTag = CratelogInfo_Fcc("TLEN");
// Texts go to the component up to this many characters.
constexpr size_t kCratelogMaxText = 1024;
// Summary lengths are in milliseconds and the sink takes 100-ns units: 1 ms is 10,000 of them.
constexpr LONGLONG kCratelogUnitsPerMs = 10000;

// Reader classes and the file type ids they stand for; the first match wins.
struct CratelogClassType {
  GUID clsid;
  // Several classes may share a type, as four do for 5. No entry uses 0, which
  // Cratelog_FileTypeFromClass returns for an unknown class.
  LONG type;
};
constexpr CratelogClassType kCratelogClassTypes[] = {
    {{0xEA9D287B, 0xC85A, 0x11D3, {0xBB, 0x3A, 0x00, 0x50, 0xDA, 0x1A, 0x5B, 0x06}}, 1},
    {{0x0A30C422, 0xB91B, 0x11D3, {0xA4, 0x84, 0x00, 0x10, 0x5A, 0x24, 0xAA, 0x37}}, 2},
    {{0x605F1174, 0x83E4, 0x4420, {0x85, 0xA1, 0xB5, 0xA4, 0xDC, 0x1E, 0xA0, 0x28}}, 3},
    {{0xD40B9A2F, 0xF4FD, 0x4D5E, {0x85, 0xEE, 0x6D, 0x7B, 0x8E, 0x1D, 0x8C, 0x2B}}, 4},
    {{0x84E18C6E, 0x6C5B, 0x4FEB, {0x9E, 0x8B, 0xF2, 0x64, 0x76, 0x26, 0x5B, 0xCE}}, 5},
    {{0x52EEE45F, 0xD508, 0x11D3, {0x8A, 0xC5, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x56}}, 5},
    {{0x7758F348, 0x13FE, 0x4970, {0xA9, 0x4A, 0x8C, 0x82, 0xBC, 0xFA, 0x5D, 0x65}}, 5},
    {{0xC1FE13C2, 0xF794, 0x44DB, {0x95, 0x99, 0x8D, 0xCC, 0x7D, 0x90, 0xFA, 0x03}}, 5},
    {{0x69C3D5CC, 0x0173, 0x4857, {0xAD, 0x4E, 0xF4, 0x66, 0xA8, 0xAD, 0x34, 0x2C}}, 7},
    {{0x3CBBA9C2, 0x75AD, 0x11D3, {0xA4, 0x83, 0x00, 0x10, 0x5A, 0x24, 0xAA, 0x37}}, 8},
    {{0x253F0437, 0xEE13, 0x4D1E, {0xBD, 0xC8, 0x98, 0xB7, 0xFF, 0x9B, 0x96, 0x43}}, 9},
    {{0x30E0399A, 0x8D63, 0x11D3, {0xBB, 0x2C, 0x00, 0x50, 0xDA, 0x1A, 0x5B, 0x06}}, 10},
    {{0x8FB93B65, 0x6F65, 0x45CC, {0xAC, 0xF5, 0x71, 0xA5, 0x8F, 0x8F, 0x8A, 0xE0}}, 10},
    {{0x6C048BA1, 0x649C, 0x11D4, {0xAA, 0xF6, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}}, 11},
    {{0xB2EFA632, 0xA335, 0x4182, {0x82, 0xF0, 0x85, 0xEA, 0x77, 0x1C, 0x63, 0x60}}, 12},
    {{0xCA2B0780, 0xE954, 0x11D3, {0xA9, 0xA8, 0x00, 0xA0, 0x4B, 0x07, 0x03, 0x0C}}, 13},
    {{0x9EEB9CE0, 0xF43D, 0x11D3, {0xA5, 0x70, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}}, 14},
    {{0x3EBDD681, 0xEEBB, 0x11D3, {0xA5, 0x70, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}}, 16},
    {{0x899D6EB4, 0xB309, 0x11D3, {0x8A, 0xBB, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}}, 17},
    {{0xBB3DA7C0, 0xF505, 0x11D3, {0xA0, 0xB7, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}}, 18},
    {{0xB7409F7E, 0x9EC1, 0x11D3, {0xBB, 0x2E, 0x00, 0x50, 0xDA, 0x1A, 0x5B, 0x06}}, 12},
    {{0x0A248CED, 0xFBD8, 0x4503, {0x83, 0xC3, 0xA3, 0x7F, 0x9B, 0xF4, 0x68, 0x1A}}, 12},
    {{0x6ABF421F, 0xE4A3, 0x462A, {0x91, 0xC8, 0xE6, 0xC4, 0x5F, 0x28, 0x9B, 0x46}}, 21},
    {{0x372FDC19, 0x3E1A, 0x403B, {0xBC, 0x8A, 0xBA, 0xAE, 0xDC, 0x31, 0x8C, 0x3A}}, 22},
    {{0x05D0C422, 0xB91B, 0x11D3, {0xA4, 0x84, 0x00, 0x10, 0x5A, 0x24, 0xAA, 0x37}}, 20},
};

// Loop information flags.
constexpr DWORD kCratelogLoopOneShot = 0x01;
// Without this flag the root byte of the loop record is ignored and the note is reported as "NP".
constexpr DWORD kCratelogLoopRootSet = 0x02;
constexpr DWORD kCratelogLoopBit4 = 0x04;
constexpr DWORD kCratelogLoopBit8 = 0x08;
constexpr DWORD kCratelogLoopTempoStored = 0x10;

constexpr DWORD kCratelogZipMagic = 0x04034B50u;     // "PK\3\4"
constexpr DWORD kCratelogZipOldMagic = 0x30304B50u;  // "PK00"

// What the reader's streams tell, gathered in one pass.
struct CratelogStreams {
  // At most one of moving and still is set, because the first video stream settles it.
  bool audio = false, moving = false, still = false, midi = false;
  WAVEFORMATEX wave{};
  LONGLONG audioFrames = 0;
  // -1 means no figure was found. A count of 0 is a real value and is sent to the sink.
  LONG midiBeats = -1;
  double midiTempo = -1;
  LONGLONG length = 0;  // the longest stream, 100-ns units
};

// Upper-case ASCII letters are lowered in the path but not in the suffix, so the suffix must be
// given in lower case: "TRACK01.CDA" matches u".cda".
bool CratelogInfo_EndsWith(LPCWSTR path, LPCWSTR suffix) {
  const size_t n = std::char_traits<char16_t>::length(path), m = std::char_traits<char16_t>::length(suffix);
  // A path shorter than the suffix is turned away here, since n - m below would wrap round.
  if (n < m) return false;
  for (size_t i = 0; i < m; ++i) {
    char16_t a = path[n - m + i], b = suffix[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
    if (a != b) return false;
  }
  return true;
}

// The leading number of a text (digits with an optional sign, and for
// doubles a fraction); false without one.
bool CratelogInfo_Number(LPCWSTR text, double* out) {
  std::string ascii;
  // The text is cut at the first space and at 64 characters, so "120.5 BPM" is parsed as "120.5".
  // A null text gives an empty string and ends as false.
  for (; text && *text && *text != u' ' && ascii.size() < 64; ++text)
    ascii += *text < 128 ? static_cast<char>(*text) : '?';
  char* end = nullptr;
  const double v = std::strtod(ascii.c_str(), &end);
  // strtod leaves end at the start when it converted nothing, which tells "no number" from a
  // genuine 0.
  if (end == ascii.c_str()) return false;
  *out = v;
  return true;
}

// Reads the leading whole number and ignores what follows, so a track text of "3/12" gives 3. Null
// is accepted and gives false, which lets CratelogInfo_Metadata pass in an absent item without
// testing it first. The output is left untouched on failure.
bool CratelogInfo_Integer(LPCWSTR text, LONGLONG* out) {
  std::string ascii;
  // A character outside ASCII becomes '?', which ends the number instead of being narrowed into
  // some other character.
  for (; text && *text && ascii.size() < 32; ++text) ascii += *text < 128 ? static_cast<char>(*text) : '?';
  char* end = nullptr;
  const long long v = std::strtoll(ascii.c_str(), &end, 10);
  if (end == ascii.c_str()) return false;
  *out = v;
  return true;
}

void CratelogInfo_SetText(ICratelogPropertySink* sink, LONG id, LPCWSTR text) {
  // Longer texts are cut at the limit, not refused.
  const size_t n = std::min(std::char_traits<char16_t>::length(text), kCratelogMaxText);
  BSTR value = SysAllocStringLen(text, static_cast<UINT>(n));
  if (!value) return;
  sink->SetText(id, value);
  // The string belongs to this function, as a COM in-parameter belongs to its caller, so it is
  // freed once the sink has returned.
  SysFreeString(value);
}

// Finds the manager's reader for the path and turns its class id into a type id. A missing
// manager, a failed step, or a position still at -1 gives 0, the unknown type.
LONG CratelogInfo_TypeOfReader(IKvFileIOManager* manager, LPCWSTR path) {
  LONG position = -1;
  PlatComPtr<IKvReadFileClass> readerClass;
  GUID clsid{};
  if (!manager || FAILED(manager->FindReaderForPath(path, &position)) || position < 0 ||
      FAILED(manager->GetReaderClass(readerClass.put(), position)) || !readerClass ||
      FAILED(readerClass->GetClassID(&clsid)))
    return 0;
  return Cratelog_FileTypeFromClass(clsid);
}

// One stream opened for its figures; null when it cannot be.
PlatComPtr<IUnknown> CratelogInfo_OpenStream(IKvMediaFile* reader, DWORD type, LONG index) {
  KVMEDIAOPENPARAMS params{};
  // The structure carries its own size, so it must be set before the call.
  params.size = KVMEDIAOPEN_BYTES;
  PlatComPtr<IUnknown> object;
  // A failed open clears the object, and callers test for null before querying it.
  if (FAILED(reader->OpenStream(object.put(), static_cast<LONG>(type), index, 0, 0, &params))) object = nullptr;
  return object;
}

void CratelogInfo_Audio(IKvMediaFile* reader, LONG index, IUnknown* object, CratelogStreams* s) {
  // The buffer is far larger than a WAVEFORMATEX because a format may carry extra bytes after it;
  // just the leading part is kept.
  std::vector<BYTE> format(KVMEDIAOPEN_BYTES, 0);
  KVMEDIASTREAMDESC desc{};
  desc.size = sizeof desc;
  desc.format = format.data();
  desc.formatCapacity = static_cast<DWORD>(format.size());
  // The first 16 bytes of the format run through wBitsPerSample, the last field used later. With
  // fewer, the wave record stays zeroed and rate, channels and bits are sent as 0.
  if (SUCCEEDED(reader->GetStreamDescription(&desc, index, 1)) && desc.formatSize >= 16)
    std::memcpy(&s->wave, format.data(), std::min<size_t>(desc.formatSize, sizeof s->wave));
  PlatComPtr<IKvReadAudioStream> audio;
  if (object && SUCCEEDED(object->QueryInterface(IID_IKvReadAudioStream, audio.putVoid())))
    audio->GetFrameLength(&s->audioFrames);
}

void CratelogInfo_Video(IUnknown* object, CratelogStreams* s) {
  double rate = 0;
  PlatComPtr<IKvReadVideoStream> video;
  if (object && SUCCEEDED(object->QueryInterface(IID_IKvReadVideoStream, video.putVoid()))) video->GetFrameRate(&rate);
  // A frame rate marks moving video. A rate of 0, which also remains when the stream gave no
  // answer, counts as a still.
  if (rate != 0) s->moving = true;
  else s->still = true;
}

void CratelogInfo_Midi(IKvMediaFile* reader, LONG index, CratelogStreams* s) {
  WCHAR text[64] = {};
  // The length as measures and beats, "a.b": a × 4 + b beats.
  if (SUCCEEDED(reader->GetItemText(text, 64, index, 1))) {
    LONGLONG measures = 0, beats = 0;
    LPCWSTR point = text;
    while (*point && *point != u'.') ++point;
    // Both halves must be numbers: "12.3" gives 12 × 4 + 3 = 51 beats, while "12" without a point
    // leaves the count at -1. The first parse stops at the point by itself.
    if (CratelogInfo_Integer(text, &measures) && *point && CratelogInfo_Integer(point + 1, &beats))
      s->midiBeats = static_cast<LONG>(measures * 4 + beats);
  }
  double tempo = 0;
  // The buffer is reused, so it is parsed only after this second request has succeeded.
  if (SUCCEEDED(reader->GetItemText(text, 64, index, 3)) && CratelogInfo_Number(text, &tempo)) s->midiTempo = tempo;
}

// Walks the streams once. Details come from the first stream of each kind, while the length is the
// longest over the streams that answer. A failure to count them returns the defaults: no kinds,
// length 0.
CratelogStreams CratelogInfo_Streams(IKvMediaFile* reader) {
  CratelogStreams s;
  LONG count = 0;
  if (FAILED(reader->GetStreamCount(&count))) return s;
  for (LONG i = 0; i < count; ++i) {
    DWORD type = 0;
    LONG ordinal = 0;
    // A stream that cannot be asked about ends the walk.
    if (FAILED(reader->GetStreamType(i, &type, &ordinal))) break;
    // The object lives for one round of the loop and is released before the next stream is opened.
    PlatComPtr<IUnknown> object = CratelogInfo_OpenStream(reader, type, i);
    PlatComPtr<IKvMediaStream> stream;
    LONGLONG length = 0;
    if (object && SUCCEEDED(object->QueryInterface(IID_IKvMediaStream, stream.putVoid())) &&
        SUCCEEDED(stream->GetLength(&length)) && length > s.length)
      s.length = length;
    // The flag is set before the details are read, so a later audio stream cannot overwrite the
    // first one's format and frame count.
    if (type == KVMEDIATYPE_AUDIO && !s.audio) {
      s.audio = true;
      CratelogInfo_Audio(reader, i, object.get(), &s);
    } else if (type == KVMEDIATYPE_VIDEO && !s.moving && !s.still) {
      CratelogInfo_Video(object.get(), &s);
    } else if (type == KVMEDIATYPE_MIDI && !s.midi) {
      s.midi = true;
      CratelogInfo_Midi(reader, i, &s);
    }
  }
  return s;
}

// One summary item's text through the reader's metadata, up to the longest
// text the component takes; null when the item is absent or empty.
LPCWSTR CratelogInfo_ItemText(IKvReadMeta* meta, DWORD tag, WCHAR (&text)[kCratelogMaxText + 1]) {
  text[0] = 0;
  // Just S_OK counts: a success code such as S_FALSE is treated as absent. The capacity passed
  // includes the terminator, so a text of the full 1024 characters fits.
  if (!meta || meta->GetItemText(tag, text, static_cast<int>(kCratelogMaxText + 1)) != S_OK || !text[0]) return nullptr;
  return text;
}

// Summary texts and numbers, the length, then the custom properties.
void CratelogInfo_Metadata(IUnknown* metaObject, const CratelogStreams& s, ICratelogPropertySink* sink) {
  PlatComPtr<IKvReadMeta> meta;
  // The result is not tested here because CratelogInfo_ItemText returns null for a null interface,
  // and the loops below then send no item.
  metaObject->QueryInterface(IID_IKvReadMeta, meta.putVoid());
  // One buffer serves every item, so a returned text is valid only until the next request and is
  // sent on at once.
  WCHAR text[kCratelogMaxText + 1];
  for (const CratelogTextTag& t : kCratelogTextTags)
    if (LPCWSTR item = CratelogInfo_ItemText(meta.get(), t.tag, text)) CratelogInfo_SetText(sink, t.id, item);
  for (const CratelogTextTag& t : kCratelogNumberTags) {
    LONGLONG n = 0;
    // An item without a leading number is left out instead of being sent as 0.
    if (CratelogInfo_Integer(CratelogInfo_ItemText(meta.get(), t.tag, text), &n)) sink->SetInt64(t.id, n);
  }
  LONGLONG ms = 0;
  // A stored length wins over the measured one: 180000 ms becomes 1,800,000,000 units. Without it
  // the longest stream's length is sent, already in those units.
  if (CratelogInfo_Integer(CratelogInfo_ItemText(meta.get(), kCratelogLengthTag, text), &ms))
    sink->SetInt64(KVCRATELOG_PROP_LENGTH, ms * kCratelogUnitsPerMs);
  else
    sink->SetInt64(KVCRATELOG_PROP_LENGTH, s.length);
  meta = nullptr;

  PlatComPtr<IKvMediaTags> tags;
  KVMEDIATAGSINFO info{};
  PlatComPtr<IStream> stream;
  std::vector<BYTE> bytes;
  // S_OK is required exactly, since CCratelogMeta::GetTagInfo answers S_FALSE when it holds no
  // records. The count comes from this call because the tag stream itself does not carry one.
  if (SUCCEEDED(metaObject->QueryInterface(IID_IKvMediaTags, tags.putVoid())) && tags->GetTagInfo(&info) == S_OK &&
      SUCCEEDED(tags->GetTagStream(stream.put())) && stream &&
      SUCCEEDED(LoopInfo_ReadStreamBytes(stream.get(), &bytes)))
    Cratelog_ReadCustomProperties(bytes.data(), bytes.size(), info.count, sink);
}

// Sends the file type first, then what the metadata and the streams tell. A part that cannot be
// read is left out and the rest still goes to the sink, so the result is S_OK either way.
HRESULT CratelogInfo_Read(IKvFileIOManager* manager, IKvMediaFile* reader, bool midi, LPCWSTR path,
                          ICratelogPropertySink* sink) {
  // A MIDI file was opened without the manager, so its type is given directly instead of being
  // looked up by reader class.
  sink->SetLong(KVCRATELOG_PROP_FILETYPE, midi ? KVCRATELOG_TYPE_MIDI : CratelogInfo_TypeOfReader(manager, path));
  const CratelogStreams s = CratelogInfo_Streams(reader);
  PlatComPtr<IUnknown> metaObject;
  if (SUCCEEDED(reader->GetMeta(metaObject.put())) && metaObject) CratelogInfo_Metadata(metaObject.get(), s, sink);
  if (s.audio) {
    sink->SetInt64(KVCRATELOG_PROP_SAMPLERATE, s.wave.nSamplesPerSec);
    sink->SetInt64(KVCRATELOG_PROP_CHANNELS, s.wave.nChannels);
    sink->SetInt64(KVCRATELOG_PROP_BITS, s.wave.wBitsPerSample);
    PlatComPtr<IKvLoopProperties> loop;
    // The size matches the 24-byte record that Cratelog_LoopProperties takes apart.
    BYTE record[24];
    if (metaObject && SUCCEEDED(metaObject->QueryInterface(IID_IKvLoopProperties, loop.putVoid())) &&
        loop->GetLoopInfo(record) == S_OK)
      Cratelog_LoopProperties(record, s.audioFrames, s.wave.nSamplesPerSec, sink);
  }
  if (s.midi) {
    // The test lets 0 through and holds back the -1 that means nothing was read.
    if (s.midiBeats >= 0) sink->SetInt64(KVCRATELOG_PROP_BEATS, s.midiBeats);
    if (s.midiTempo >= 0) sink->SetDouble(KVCRATELOG_PROP_TEMPO, s.midiTempo);
  }
  // The four flags are sent for each file that reaches this point, with an explicit false for a
  // kind that is absent.
  sink->SetBool(KVCRATELOG_PROP_AUDIO, s.audio ? VARIANT_TRUE : VARIANT_FALSE);
  sink->SetBool(KVCRATELOG_PROP_MOVINGVIDEO, s.moving ? VARIANT_TRUE : VARIANT_FALSE);
  sink->SetBool(KVCRATELOG_PROP_STILLVIDEO, s.still ? VARIANT_TRUE : VARIANT_FALSE);
  sink->SetBool(KVCRATELOG_PROP_MIDI, s.midi ? VARIANT_TRUE : VARIANT_FALSE);
  PlatComPtr<IKvFioMediaObject> media;
  LONGLONG bytesPerSecond = 0;
  if (SUCCEEDED(reader->QueryInterface(IID_IKvFioMediaObject, media.putVoid())) &&
      SUCCEEDED(media->GetByteRate(&bytesPerSecond)))
    sink->SetInt64(KVCRATELOG_PROP_BITRATE, bytesPerSecond * 8);
  return S_OK;
}

}  // namespace

// Tells the files that need no media reader by their first bytes, or for CD tracks by their name.
// 0 means the file is something else or could not be opened, and Cratelog_ReadMediaInfo then goes
// on to the readers.
LONG Cratelog_ProjectKind(LPCWSTR path) {
  if (!path) return 0;
  // Sharing for writing is allowed, so a file that another handle has open for writing can still
  // be looked at.
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  BYTE head[12] = {};
  DWORD got = 0;
  // After a failed read the count is forced to 0, so none of the byte tests below run on a partly
  // filled buffer.
  if (!ReadFile(file, head, sizeof head, &got, nullptr)) got = 0;
  LONG kind = 0;
  const DWORD magic = got >= 4 ? kvmedia::Le32(head) : 0;
  // The read above moved the file pointer, so it goes back to the start before the project check
  // reads from the same handle.
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 && ProjFile_CheckFileId(file, nullptr))
    kind = KVCRATELOG_TYPE_PROJECT;
  else if (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "TARN", 4) == 0)
    kind = KVCRATELOG_TYPE_PROJECT;
  else if (magic == kCratelogZipMagic || magic == kCratelogZipOldMagic)
    kind = KVCRATELOG_TYPE_ZIP;
  else if (CratelogInfo_EndsWith(path, u".cda"))
    kind = KVCRATELOG_TYPE_CDTRACK;
  CloseHandle(file);
  return kind;
}

// Gives the summary tag for a text property id. 0 means the id is not in the table and must not be
// used as a tag.
DWORD Cratelog_TextTag(LONG id) {
  for (const CratelogTextTag& t : kCratelogTextTags)
    if (t.id == id) return t.tag;
  return 0;
}

// The same lookup for the properties kept as decimal numbers; an id from the text table gives 0
// here.
DWORD Cratelog_NumberTag(LONG id) {
  for (const CratelogTextTag& t : kCratelogNumberTags)
    if (t.id == id) return t.tag;
  return 0;
}

LONG Cratelog_FileTypeFromClass(const GUID& clsid) {
  for (const CratelogClassType& c : kCratelogClassTypes)
    if (c.clsid == clsid) return c.type;
  return 0;
}

// Turns the loop record into loop kind, tempo, beats and root note. The fields used are the flags
// at byte 0, the root note at 4, the beat count at 12 and a stored tempo, a 32-bit float, at 20.
void Cratelog_LoopProperties(const BYTE record[24], LONGLONG frames, DWORD sampleRate, ICratelogPropertySink* sink) {
  const DWORD flags = kvmedia::Le32(record);
  const DWORD root = record[4];
  const LONG beats = static_cast<LONG>(kvmedia::Le32(record + 12));
  float storedTempo = 0;
  const DWORD tempoBits = kvmedia::Le32(record + 20);
  // The tempo's bits are copied into the float, since a cast would convert the integer's value
  // instead.
  std::memcpy(&storedTempo, &tempoBits, 4);
  LONG kind = 1;
  // One-shot decides first, and of the other two bits 0x04 outranks 0x08: flags 0x08 give 3, 0x0C
  // give 2, and neither gives 1.
  if ((flags & kCratelogLoopOneShot) || ((flags & kCratelogLoopBit8) && !(flags & kCratelogLoopBit4))) kind = 3;
  else if (flags & kCratelogLoopBit4) kind = 2;
  sink->SetLong(KVCRATELOG_PROP_LOOPKIND, kind);
  // A stored tempo is sent as it stands, without beats. Otherwise the tempo is worked out, except
  // for a one-shot, which gets neither figure.
  if (flags & kCratelogLoopTempoStored) {
    sink->SetDouble(KVCRATELOG_PROP_TEMPO, storedTempo);
  } else if (!(flags & kCratelogLoopOneShot)) {
    sink->SetInt64(KVCRATELOG_PROP_BEATS, beats);
    // A zero sample rate gives 0 seconds, and the next line then sends tempo 0 instead of dividing
    // by it.
    const double seconds = sampleRate ? static_cast<double>(frames) / sampleRate : 0.0;
    // 192,000 frames at 48,000 Hz last 4 seconds, so 8 beats give 8 / 4 × 60 = 120 beats a minute.
    sink->SetDouble(KVCRATELOG_PROP_TEMPO, seconds > 0 ? beats / seconds * 60.0 : 0.0);
  }
  WCHAR note[32] = u"NP";
  const DWORD withOctave = 1;
  // "NP" stands unless a root is set and can be put into words; after a failed conversion it is
  // copied in again over whatever the buffer holds.
  if ((flags & kCratelogLoopRootSet) && FAILED(NoteToText(note, 32, root, &withOctave, FALSE)))
    lstrcpynW(note, u"NP", 32);
  BSTR text = SysAllocString(note);
  if (text) sink->SetText(KVCRATELOG_PROP_ROOTNOTE, text);
  // SysFreeString accepts null, so a failed allocation needs no branch of its own.
  SysFreeString(text);
}

// Fails for a missing path or sink. A file that no reader can open is still an answer: type 0 with
// S_OK.
HRESULT Cratelog_ReadMediaInfo(IKvFileIOManager* manager, LPCWSTR path, ICratelogPropertySink* sink) {
  if (!path || !sink) return E_INVALIDARG;
  // For these kinds the type is the sole property sent, and no reader is opened.
  if (const LONG kind = Cratelog_ProjectKind(path)) {
    sink->SetLong(KVCRATELOG_PROP_FILETYPE, kind);
    return S_OK;
  }
  PlatComPtr<IKvMediaFile> reader;
  // MIDI is tried before the manager, and a success code without a reader does not count.
  bool midi = SUCCEEDED(MidiFile_Open(path, reader.put(), TRUE, TRUE)) && reader;
  if (!midi) {
    // Whatever the failed attempt left is dropped, so the test further down sees just the
    // manager's reader.
    reader = nullptr;
    PlatComPtr<IUnknown> object;
    if (manager && SUCCEEDED(manager->OpenReaderForPath(path, object.put())) && object)
      object->QueryInterface(IID_IKvMediaFile, reader.putVoid());
  }
  if (!reader) {
    sink->SetLong(KVCRATELOG_PROP_FILETYPE, 0);
    return S_OK;
  }
  const HRESULT hr = CratelogInfo_Read(manager, reader.get(), midi, path, sink);
  // CratelogInfo_Read keeps its streams and metadata in local pointers, so they are gone before
  // the reader is closed.
  reader->Close();
  return hr;
}
