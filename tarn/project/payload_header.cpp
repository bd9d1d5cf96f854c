// The project header: time settings, folders, selection and the words
// every project file begins with.
#include "project/payload_checks.h"
#include "project/payloads.h"
#include "project/projprefs.h"

namespace {

// Writes and reads the header that opens a project file: a fixed part with a size, a version and
// the project's settings, then eight texts whose byte lengths stand in the fixed part. Writing
// always uses the current 144-byte form. Reading also accepts five shorter sizes and takes a field
// only if it lies inside the size found. One table of texts serves both directions and so fixes
// their order in the stream.
constexpr LONGLONG kHeaderOlderSelectionEnd = 196608;
constexpr DWORD kHeaderOldestVersion = 0x00010000u;
const DWORD kHeaderSizes[] = {144, 136, 112, 104, 96, 80};
// The last field, the reserved word at 140, ends the fixed part.
static_assert(140 + 4 == KVHEADER_BYTES, "the header is 144 bytes");

// Ties a text buffer of the project to the place of its byte length in the fixed part.
struct HeaderText {
  size_t lengthAt;
  LPWSTR text;  // KVPROJECT_PATHCHARS characters
  bool folder;  // read only from current versions
};

// The texts in the order they follow the fixed part.
void Header_Texts(tKVPROJECT* p, HeaderText (&t)[8]) {
  t[0] = {56, p->filePath, false};
  t[1] = {60, p->folders[kFolderRecord], false};
  t[2] = {112, p->folders[kFolderMixToNew], true};
  t[3] = {116, p->folders[kFolderChop], true};
  t[4] = {120, p->folders[kFolderMidi], true};
  t[5] = {124, p->folders[kFolderCdExtract], true};
  t[6] = {128, p->folders[kFolderRender], true};
  t[7] = {132, p->catalogNumber, false};
}

bool Header_SizeKnown(DWORD size) {
  for (DWORD s : kHeaderSizes)
    if (s == size) return true;
  return false;
}

void Header_PutTime(BYTE* b, const tKVTIMESETTINGS& t) {
  Payload_Put32(b, 8, t.timeFormat);
  Payload_Put32(b, 12, t.sampleRate);
  Payload_PutF64(b, 16, t.frameRate);
  Payload_PutF64(b, 24, t.tempo);
  Payload_Put64(b, 32, static_cast<ULONGLONG>(t.rulerOffset));
  Payload_Put32(b, 40, t.timeSignature);
  Payload_Put32(b, 44, t.ticksPerQuarter);
}

void Header_GetTime(const BYTE* b, tKVTIMESETTINGS& t) {
  t.timeFormat = Payload_Get32(b, 8);
  t.sampleRate = Payload_Get32(b, 12);
  t.frameRate = Payload_GetF64(b, 16);
  t.tempo = Payload_GetF64(b, 24);
  t.rulerOffset = Payload_GetI64(b, 32);
  t.timeSignature = Payload_Get32(b, 40);
  // A stored low half of 0 is replaced by 4 and the high half is kept, so 0x00030000 becomes
  // 0x00030004.
  if ((t.timeSignature & 0xFFFF) == 0) t.timeSignature |= 4;
  t.ticksPerQuarter = Payload_Get32(b, 44);
}

}  // namespace

HRESULT Project_PersistHeader(tKVPROJECT* p, IStream* stream) {
  BYTE b[KVHEADER_BYTES] = {};
  Payload_Put32(b, 0, KVHEADER_BYTES);
  Payload_Put32(b, 4, KVHEADER_VERSION);
  Header_PutTime(b, p->timeSettings);
  Payload_Put64(b, 64, static_cast<ULONGLONG>(p->nextObjectId.load()));
  Payload_Put32(b, 72, p->mixOption);
  Payload_Put64(b, 80, static_cast<ULONGLONG>(p->selectionStart));
  Payload_Put64(b, 88, static_cast<ULONGLONG>(p->selectionEnd));
  for (int i = 0; i < 3; ++i) Payload_Put32(b, 96 + 4 * i, p->projectWords[i]);
  Payload_Put32(b, 136, p->defaultGrooveId);
  HeaderText texts[8];
  Header_Texts(p, texts);
  // The lengths must be in the buffer before the fixed part is written, since the texts come after
  // it. The loop below reads them back from there.
  for (const HeaderText& t : texts) Payload_Put32(b, t.lengthAt, Payload_TextBytes(t.text, KVPROJECT_PATHCHARS));
  KV_RETURN_IF_FAILED(Stream_WriteAll(stream, b, KVHEADER_BYTES));
  for (const HeaderText& t : texts)
    KV_RETURN_IF_FAILED(Stream_WriteWideString(stream, t.text, Payload_Get32(b, t.lengthAt)));
  return S_OK;
}

// Settings may already have changed when a failure is returned, because the defaults go in before
// the values are checked and the texts are read last.
HRESULT Project_CreateHeader(IStream* stream, BOOL, tKVPROJECT* p, DWORD* isOlder) {
  // Set to 1 first, so it stays 1 on each early failure and is cleared only for the current
  // version.
  if (isOlder) *isOlder = 1;
  BYTE b[KVHEADER_BYTES] = {};
  // Size and version are read alone, because the size decides how much more belongs to the fixed
  // part.
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, 8));
  const DWORD size = Payload_Get32(b, 0);
  const DWORD version = Payload_Get32(b, 4);
  // An unknown size with a higher version is reported as a newer file. With another version it is
  // a bad size.
  if (!Header_SizeKnown(size)) return version > KVHEADER_VERSION ? KVERR_NEWERVERSION : KVPAYLOAD_BADSIZE;
  if (version < kHeaderOldestVersion) return KVPAYLOAD_BADVERSION;
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b + 8, size - 8));
  const bool current = version == KVHEADER_VERSION;
  if (isOlder && current) *isOlder = 0;

  // What an older, shorter header lacks keeps its default.
  p->mixOption = ProjPrefs_GetDword(kPrefMixOption);
  p->projectWords[0] = ProjPrefs_GetDword(kPrefProjectWord1);
  p->projectWords[1] = ProjPrefs_GetDword(kPrefProjectWord2);
  p->projectWords[2] = ProjPrefs_GetDword(kPrefProjectWord3);
  p->selectionStart = 0;
  p->selectionEnd = kHeaderOlderSelectionEnd;
  p->defaultGrooveId = 0;

  // The time display divides by the frame rate and the tempo.
  if (!Payload_Finite(Payload_GetF64(b, 16)) || !Payload_Finite(Payload_GetF64(b, 24))) return KVERR_FILECORRUPT;
  Header_GetTime(b, p->timeSettings);
  p->nextObjectId = Payload_GetI64(b, 64);
  // Each test asks whether the end of the field fits: the selection ends at 96, so an 80-byte
  // header keeps the default one.
  if (size >= 80) p->mixOption = Payload_Get32(b, 72);
  if (size >= 96) {
    p->selectionStart = Payload_GetI64(b, 80);
    p->selectionEnd = Payload_GetI64(b, 88);
  }
  // The words end at 100, 104 and 108. A 104-byte header supplies the first two, and the third
  // keeps its preference value.
  for (int i = 0; i < 3; ++i)
    if (size >= 100 + 4u * i) p->projectWords[i] = Payload_Get32(b, 96 + 4 * i);
  if (size >= 140) p->defaultGrooveId = Payload_Get32(b, 136);

  HeaderText texts[8];
  Header_Texts(p, texts);
  for (const HeaderText& t : texts) {
    // A header too short to hold the length has no such text in the stream either, so nothing is
    // skipped and the buffer is left alone.
    if (t.lengthAt + 4 > size) continue;
    const DWORD bytes = Payload_Get32(b, t.lengthAt);
    if (t.folder && !current) {
      // An older file's folder is not used, but its bytes must still be passed over, or the next
      // text would start in the wrong place.
      KV_RETURN_IF_FAILED(Stream_Skip(stream, bytes));
      continue;
    }
    KV_RETURN_IF_FAILED(Stream_ReadWideString(stream, t.text, KVPROJECT_PATHCHARS, bytes));
  }
  if (!current) Project_LoadGrooveFolder(p);
  return S_OK;
}
