// Records: written into the open step through the memory stream and the
// compressor, applied back, rolled back and moved between the two files.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "tracks/track.h"
#include "project/undo/undofileio.h"
#include "project/undo/undojournal.h"
#include "project/undo/undopayloads.h"
#include "project/undo/undomemstream.h"
#include "project/undo/undostore.h"
#include "tracks/event.h"

namespace {

constexpr DWORD kUndoCompressedBit = 0x80000000u;

std::mutex& UndoKinds_Lock() {
  static std::mutex lock;
  return lock;
}
std::map<DWORD, tKVUNDOKIND>& UndoKinds_Table() {
  static std::map<DWORD, tKVUNDOKIND> table;
  return table;
}

// Kinds whose sub-kind 2 is undone by deleting the object: no payload.
bool UndoRecord_DeletesOnly(const tKVUNDORECORD& r) {
  // Such a record is written with an empty payload, since its header alone names the object to
  // delete.
  if (r.subKind != 2) return false;
  for (DWORD k : {UndoFourCC("med "), UndoFourCC("grv "), UndoFourCC("trak"), UndoFourCC("trkm"), UndoFourCC("tvtk")})
    if (r.fourcc == k) return true;
  return false;
}

// Counts the FOURCC and size words and the pad byte that keeps chunks on even offsets. A 5-byte
// payload gives size 41 and length 8 + 41 + 1 = 50.
DWORD UndoRecord_Length(const tKVUNDORECORD& r) { return 8 + r.size + (r.size & 1); }

bool UndoRecord_EnsureBuffer(tKVUNDOJOURNAL* j, DWORD bytes) {
  if (j->bufferSize >= bytes) return true;
  BYTE* grown = static_cast<BYTE*>(std::realloc(j->buffer, bytes));
  if (!grown) return false;
  j->buffer = grown;
  j->bufferSize = bytes;
  return true;
}

// Copies from the start of the snapshot, whatever its position was. A read that yields no bytes
// ends the copy with S_OK even if it reports failure, because a stream such as UndoMemStream
// answers E_FAIL at its end.
HRESULT UndoRecord_CopySnapshot(IStream* from, IStream* to) {
  LARGE_INTEGER zero{};
  KV_RETURN_IF_FAILED(from->Seek(zero, STREAM_SEEK_SET, nullptr));
  BYTE chunk[4096];
  for (;;) {
    ULONG read = 0;
    const HRESULT hr = from->Read(chunk, sizeof chunk, &read);
    if (FAILED(hr) || !read) return read ? hr : S_OK;
    ULONG written = 0;
    KV_RETURN_IF_FAILED(to->Write(chunk, read, &written));
    if (written != read) return KVERR_FILEWRITE;
  }
}

// Collects the payload in the journal's memory stream, tries to compress it into the work buffer,
// then writes header, payload and pad byte at the end of the open step. The caller's header is
// updated with the sizes that were stored.
HRESULT UndoRecord_Write(tKVUNDOJOURNAL* j, tKVUNDOFILE* file, tKVUNDORECORD* r) {
  const tKVUNDOKIND* kind = UndoKinds_Find(r->fourcc);
  if (!kind) return E_UNEXPECTED;
  // Records follow the step header back to back. With the step at 12, the first record starts at
  // 312, and after a 50-byte record the next starts at 362.
  const ULONGLONG start = file->write + KVUNDO_STEPHEADER + file->openBytes;
  UndoMemStream* mem = j->memory;
  ULARGE_INTEGER zero{};
  // The stream is shared by all records of the journal, so both size and position are cleared;
  // SetSize alone would leave the old position.
  mem->SetSize(zero);
  mem->position = 0;
  if (j->snapshotWriting && j->fxSnapshot &&
      (r->fourcc == UndoFourCC("tkfx") || r->fourcc == UndoFourCC("mxf "))) {
    // A snapshot step keeps the chain's state from before the plug-in edit.
    KV_RETURN_IF_FAILED(UndoRecord_CopySnapshot(j->fxSnapshot, mem));
  } else if (!UndoRecord_DeletesOnly(*r) && kind->write) {
    // The project is locked while its state is read and released before compression and file
    // writes. UndoJournal_MoveStep gets here with the write lock already held, so this lock has to
    // nest inside it.
    ProjectLock projectLock(j->project, ProjectLock::kRead);
    const HRESULT hr = kind->write(j, mem, r);
    projectLock.Unlock();
    KV_RETURN_IF_FAILED(hr);
  }
  const DWORD n = mem->size;
  // Fetched after the writer has run, because writing can move the stream's block.
  const BYTE* payload = mem->buffer;
  DWORD stored = n;
  r->rawSize = n;
  if (n) {
    // The compressor demands 256 bytes of room beyond the input. The limit also keeps the raw size
    // below bit 31, which marks compression.
    if (n > 0x7FFFFFFFu - 256 || !UndoRecord_EnsureBuffer(j, n + 256)) return E_OUTOFMEMORY;
    DWORD packed = 0;
    // A failed or useless compression is no error: the plain payload is stored instead. If 1000
    // bytes pack into 400, size becomes 436 and rawSize 0x800003E8.
    if (SUCCEEDED(UndoStoreCompress(payload, n, j->buffer, j->bufferSize, &packed)) && packed < n) {
      stored = packed;
      payload = j->buffer;
      r->rawSize = n | kUndoCompressedBit;
    }
  }
  r->size = 36 + stored;
  const DWORD length = UndoRecord_Length(*r);
  // Offsets of the files are 32-bit: a journal that would pass them fails.
  if (start + length > 0xFFFFFFFFull - KVUNDO_STEPHEADER) return E_OUTOFMEMORY;
  BYTE header[KVUNDO_RECORDHEADER];
  UndoRecord_Encode(*r, header);
  KV_RETURN_IF_FAILED(UndoIo_WriteAt(file->file, start, header, KVUNDO_RECORDHEADER));
  if (stored) KV_RETURN_IF_FAILED(UndoIo_WriteAt(file->file, start + KVUNDO_RECORDHEADER, payload, stored));
  if (r->size & 1) {
    const BYTE pad = 0;
    KV_RETURN_IF_FAILED(UndoIo_WriteAt(file->file, start + 8 + r->size, &pad, 1));
  }
  // The record counts from here on. After an earlier failure openBytes and the record count are
  // unchanged, so the next record would be written over the partial one.
  file->openBytes += length;
  // The count is a little-endian number at byte 32 of the step header. This changes the copy in
  // memory; the file's header is not written here.
  const DWORD count = file->image[32] | file->image[33] << 8 | file->image[34] << 16 | static_cast<DWORD>(file->image[35]) << 24;
  for (int i = 0; i < 4; ++i) file->image[32 + i] = static_cast<BYTE>((count + 1) >> (8 * i));
  return S_OK;
}

// Applies the record at `at`; answers its length in the step.
HRESULT UndoRecord_Apply(tKVUNDOJOURNAL* j, tKVUNDOFILE* file, ULONGLONG at, const tKVUNDORECORD& r) {
  const tKVUNDOKIND* kind = UndoKinds_Find(r.fourcc);
  if (!kind) return E_UNEXPECTED;
  // The size covers the 36 header bytes after the first two words, so a smaller value would make
  // the subtraction below wrap.
  if (r.size < 36) return KVERR_FILEREAD;
  const DWORD stored = r.size - 36;
  UndoMemStream* mem = j->memory;
  ULARGE_INTEGER size{};
  if (r.rawSize & kUndoCompressedBit) {
    const DWORD raw = r.rawSize & ~kUndoCompressedBit;
    // Every block of at least three stored bytes expands to at most one
    // slice: a damaged header's size is refused before memory is sized from it.
    if (raw > (static_cast<ULONGLONG>(stored) / 3 + 1) * KVUNDOSTORE_SLICE) return KVERR_FILECORRUPT;
    // At least one byte is requested, because realloc with a size of zero may free the buffer and
    // answer null.
    if (!UndoRecord_EnsureBuffer(j, stored ? stored : 1)) return E_OUTOFMEMORY;
    KV_RETURN_IF_FAILED(UndoIo_ReadAt(file->file, at + KVUNDO_RECORDHEADER, j->buffer, stored));
    size.QuadPart = raw;
    // SetSize provides the room, and the payload is then expanded straight into the stream's block
    // without going through Write.
    KV_RETURN_IF_FAILED(mem->SetSize(size));
    DWORD expanded = 0;
    if (FAILED(UndoStoreDecompress(j->buffer, stored, mem->buffer, raw, &expanded)) || expanded != raw) return E_FAIL;
  } else {
    size.QuadPart = stored;
    KV_RETURN_IF_FAILED(mem->SetSize(size));
    if (stored) KV_RETURN_IF_FAILED(UndoIo_ReadAt(file->file, at + KVUNDO_RECORDHEADER, mem->buffer, stored));
  }
  // The bytes were placed directly, so the position may still be left over from the previous
  // record.
  mem->position = 0;
  return kind->apply ? kind->apply(j, mem, r, mem->size) : S_OK;
}

// The newest step's record headers and where each record begins.
HRESULT UndoRecord_LoadHeaders(tKVUNDOFILE* file, std::vector<tKVUNDORECORD>* records,
                               std::vector<ULONGLONG>* offsets) {
  BYTE header[KVUNDO_STEPHEADER];
  KV_RETURN_IF_FAILED(UndoIo_ReadAt(file->file, file->top, header, KVUNDO_STEPHEADER));
  tKVUNDOSTEPINFO info;
  UndoStep_Decode(header, &info);
  // Guards the unsigned subtraction below. For a step at 12 that ends at 362, 50 bytes remain for
  // records.
  if (info.endOffset < file->top + KVUNDO_STEPHEADER) return KVERR_FILEREAD;
  ULONGLONG left = info.endOffset - file->top - KVUNDO_STEPHEADER;
  ULONGLONG at = file->top + KVUNDO_STEPHEADER;
  records->clear();
  offsets->clear();
  for (DWORD i = 0; i < info.records; ++i) {
    BYTE raw[KVUNDO_RECORDHEADER];
    if (left < KVUNDO_RECORDHEADER) return KVERR_FILEREAD;
    KV_RETURN_IF_FAILED(UndoIo_ReadAt(file->file, at, raw, KVUNDO_RECORDHEADER));
    tKVUNDORECORD r;
    UndoRecord_Decode(raw, &r);
    // Computed in 64 bits, unlike UndoRecord_Length: a damaged size of 0xFFFFFFFF would wrap to a
    // length of 8 there, but here it exceeds what is left and is refused.
    const ULONGLONG length = 8ull + r.size + (r.size & 1);
    if (r.size < 36 || length > left) return KVERR_FILEREAD;
    records->push_back(r);
    offsets->push_back(at);
    at += length;
    left -= length;
  }
  return S_OK;
}

// Sub-kinds 1 and 2 swap through 3 - s, and 3 and 4 through 7 - s; others stay as they are. A
// "trak" record of sub-kind 1 therefore moves across as sub-kind 2, which carries no payload, and
// a "midt" of 3 becomes 4.
DWORD UndoRecord_Opposite(const tKVUNDORECORD& r) {
  const DWORD s = r.subKind;
  static const DWORD swap12[] = {UndoFourCC("med "), UndoFourCC("grv "), UndoFourCC("mxrb"), UndoFourCC("mxfc"),
                                 UndoFourCC("mxbe"), UndoFourCC("mide"), UndoFourCC("mxbg"), UndoFourCC("trak"),
                                 UndoFourCC("tvtk"), UndoFourCC("trkm"), UndoFourCC("midt")};
  for (DWORD k : swap12)
    if (r.fourcc == k && (s == 1 || s == 2)) return 3 - s;
  if ((r.fourcc == UndoFourCC("mide") || r.fourcc == UndoFourCC("midt")) && (s == 3 || s == 4)) return 7 - s;
  return s;
}

// What the completion of an undo or redo refreshes for a moved record.
DWORD UndoRecord_UpdateFlags(DWORD fourcc, DWORD stepType, bool fromUndo) {
  struct Entry {
    char fourcc[5];
    DWORD flags;
  };
  static const Entry kFlags[] = {
      {"med ", 0x202000},  {"medp", 0x202000},  {"mxf ", 0x80},       {"mxfl", 0x80},      {"prm ", 0x10},
      {"prml", 0x10},      {"grv ", 0x2000000}, {"grvp", 0x2000000},  {"prja", 0x8},       {"tkdb", 0x40001},
      {"tksi", 0x40001},   {"tksm", 0x40001},   {"mxrb", 0x8800140},  {"mxbe", 0x8800140}, {"tkta", 0x60006},
      {"mxfc", 0x200},     {"tkhd", 0x200004},  {"tmhd", 0x8000},     {"tels", 0x8000},    {"tevt", 0x8000},
      {"mide", 0x200000},  {"midt", 0x200000},  {"mxbg", 0x8000040},  {"mxbl", 0x8000040}, {"mxrg", 0x100},
      {"tkmi", 0x10004},   {"trak", 0x4064006}, {"tvtk", 0x4064006},  {"tkmk", 0x1},       {"mark", 0x1},
      {"cmrk", 0x1},       {"dmrk", 0x1},       {"tmrk", 0x1},        {"tkml", 0x1},       {"mkls", 0x1},
      {"cmls", 0x1},       {"dmls", 0x1},       {"tmls", 0x1},        {"tkfl", 0x400},     {"trkm", 0x214006},
      {"prvm", 0x1000},    {"tklo", 0x64006},   {"tkes", 0x8400000},  {"tkls", 0x2},       {"tkev", 0x2},
      {"grls", 0x1000000}, {"grev", 0x1000000}, {"tkau", 0x400004},   {"tkfx", 0x800},      {"tkmp", 0x10004},
  };
  for (const Entry& e : kFlags) {
    if (UndoFourCC(e.fourcc) != fourcc) continue;
    // Undoing these two step types uses special flags. They contain 0x100000 for tracks and
    // 0x80000 for events, the bits UndoJournal_MoveStep tests before it clears selections.
    if (fromUndo && stepType == 51 && (fourcc == UndoFourCC("trak") || fourcc == UndoFourCC("tvtk"))) return 0x4164006;
    if (fromUndo && stepType == 56 && (fourcc == UndoFourCC("tkls") || fourcc == UndoFourCC("tkev"))) return 0x80002;
    return e.flags;
  }
  return 0;
}

}  // namespace

HRESULT UndoKinds_Register(const tKVUNDOKIND& kind) {
  std::lock_guard<std::mutex> hold(UndoKinds_Lock());
  // A kind registered under a FOURCC already in the table replaces the earlier one.
  UndoKinds_Table()[kind.fourcc] = kind;
  return S_OK;
}

void UndoKinds_Unregister(DWORD fourcc) {
  std::lock_guard<std::mutex> hold(UndoKinds_Lock());
  UndoKinds_Table().erase(fourcc);
}

const tKVUNDOKIND* UndoKinds_Find(DWORD fourcc) {
  {
    // Kinds registered at run time (tests' fakes) come before the built-in ones.
    std::lock_guard<std::mutex> hold(UndoKinds_Lock());
    auto it = UndoKinds_Table().find(fourcc);
    if (it != UndoKinds_Table().end()) return &it->second;
  }
  return UndoPayload_Find(fourcc);
}

HRESULT UndoFile_WriteRecords(tKVUNDOJOURNAL* journal, tKVUNDOFILE* file, tKVUNDORECORD* headers, DWORD count) {
  if (!file->open) return E_FAIL;
  if (!(file->flags & KVUNDOFILE_OPEN)) return KVERR_FILEOPEN;
  // Stops at the first failure; records written before it stay part of the open step.
  for (DWORD i = 0; i < count; ++i) KV_RETURN_IF_FAILED(UndoRecord_Write(journal, file, &headers[i]));
  return S_OK;
}

HRESULT UndoFile_RollBackStep(tKVUNDOJOURNAL* journal, tKVUNDOFILE* file) {
  std::vector<tKVUNDORECORD> records;
  std::vector<ULONGLONG> offsets;
  // The headers are read and checked before the pop begins, so a damaged step is refused while the
  // project is still untouched.
  KV_RETURN_IF_FAILED(UndoRecord_LoadHeaders(file, &records, &offsets));
  KV_RETURN_IF_FAILED(UndoFile_PopBegin(file));
  // Newest first: if one object was recorded twice, its oldest state is applied last and remains.
  // Unlike UndoJournal_MoveStep, nothing is saved to the other file.
  for (size_t i = records.size(); i-- > 0;) KV_RETURN_IF_FAILED(UndoRecord_Apply(journal, file, offsets[i], records[i]));
  return UndoFile_PopEnd(file);
}

HRESULT UndoJournal_PeekUpdates(tKVUNDOJOURNAL* journal, tKVUNDOFILE* side, DWORD* updates) {
  *updates = 0;
  if (!side->steps) return S_OK;
  std::vector<tKVUNDORECORD> records;
  std::vector<ULONGLONG> offsets;
  KV_RETURN_IF_FAILED(UndoRecord_LoadHeaders(side, &records, &offsets));
  tKVUNDOSTEPINFO info;
  // The type comes from the header copy in memory, while the records were read from the file.
  UndoStep_Decode(side->image, &info);
  for (const tKVUNDORECORD& r : records) *updates |= UndoRecord_UpdateFlags(r.fourcc, info.type, side == &journal->undo);
  return S_OK;
}

// Moves the newest step of one file to the other: each object's present state is written to the
// destination and its saved state is put back. An empty source is a success that changes nothing.
HRESULT UndoJournal_MoveStep(tKVUNDOJOURNAL* journal, tKVUNDOFILE* source, tKVUNDOFILE* destination, DWORD* updates) {
  if (updates) *updates = 0;
  if (!source->steps) return S_OK;
  std::vector<tKVUNDORECORD> records;
  std::vector<ULONGLONG> offsets;
  KV_RETURN_IF_FAILED(UndoRecord_LoadHeaders(source, &records, &offsets));
  tKVPROJECT* project = journal->project;
  // Held across the whole move, including the change notice, so the project can't change between
  // saving a state and replacing it.
  ProjectLock projectLock(project, ProjectLock::kWrite);
  tKVUNDOSTEPINFO info;
  UndoStep_Decode(source->image, &info);
  // The flags are gathered before any record is applied, because the selection must be cleared on
  // the objects as they are now.
  DWORD touched = 0;
  for (const tKVUNDORECORD& r : records) touched |= UndoRecord_UpdateFlags(r.fourcc, info.type, source == &journal->undo);
  // Events or tracks the step brings back or takes away must not stay
  // selected under their old identity.
  for (LONG t = 0; (touched & 0x180000u) && project->tracks && t < project->tracks->count; ++t) {
    tKVTRACK* track = static_cast<tKVTRACK**>(project->tracks->items)[t];
    if (touched & 0x100000u) track->flags &= ~KVTRACKF_SELECTED;
    for (LONG e = 0; (touched & 0x80000u) && track->events && e < track->events->count; ++e)
      static_cast<tKVEVENT**>(track->events->items)[e]->flags &= ~KVEVENTF_SELECTED;
  }
  HRESULT hr = UndoFile_BeginStep(destination, info.type, info.number, info.name);
  if (SUCCEEDED(hr)) hr = UndoFile_PopBegin(source);
  // Going backwards also reverses the order in the destination: A, B, C is written as C, B, A.
  // Moving the step back reverses it again, so A is applied first.
  for (size_t i = records.size(); SUCCEEDED(hr) && i-- > 0;) {
    // The destination keeps the object's current state under the opposite
    // sub-kind; then the saved state goes back.
    tKVUNDORECORD opposite = records[i];
    opposite.subKind = UndoRecord_Opposite(records[i]);
    // Must come before the apply; otherwise the destination would save the state just put back and
    // the move couldn't be reversed.
    hr = UndoRecord_Write(journal, destination, &opposite);
    if (SUCCEEDED(hr)) hr = UndoRecord_Apply(journal, source, offsets[i], records[i]);
    if (SUCCEEDED(hr) && updates)
      *updates |= UndoRecord_UpdateFlags(records[i].fourcc, info.type, source == &journal->undo);
  }
  // The destination is completed first, so if closing it fails, the pop of the source is not
  // finished.
  if (SUCCEEDED(hr)) hr = UndoFile_CloseStep(destination);
  if (SUCCEEDED(hr)) hr = UndoFile_PopEnd(source);
  if (SUCCEEDED(hr)) {
    // Signed on purpose of the arithmetic: an undo at 0 gives -1, and the matching redo returns it
    // to 0.
    journal->changeCount += (source == &journal->undo) ? -1 : 1;
    journal->changesNoted = 1;
    UndoJournal_ChangeNotice(journal);
  }
  projectLock.Unlock();
  return hr;
}
