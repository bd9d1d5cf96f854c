// The instrument's state inside a project: the current program, the
// plug-in's bank (its chunk, or every program's parameters) and the port
// settings, little-endian.
#include <cfenv>
#include <cstring>

#include "platform/com/stream.h"
#include "platform/unicode.h"
#include "softsynths/vstsynths/vstidevice.h"
#include "tarnk/core/errors/kvresult.h"

namespace kvvsti {
namespace {

// Saves and restores a plug-in's state through an IStream. SaveState builds the whole record in
// memory with VstiStBuildBlock, patches in its size and writes it with one call; LoadState reads
// the header, lets ReadStateBlock apply the bank, then finds the port settings from the size. The
// block starts with the plug-in's id, so another plug-in's data is left unapplied. Going through
// the programs switches the plug-in's current one, so SaveState and LoadState both select the
// wanted program afterwards. WriteStateBlock and ReadStateBlock handle the bank alone.
constexpr uint32_t kVstiStVersion = 5;
constexpr uint32_t kVstiStConstant = 4;
// Six words follow the first size word: the size again, two zeros, program count, chunk size and
// flags, 24 bytes together.
constexpr uint32_t kVstiStBlockHead = 24;
// Seven words here: size, a zero, name length, program, parameter count, pair bytes and flags, 28
// bytes together.
constexpr uint32_t kVstiStProgramHead = 28;
constexpr uint32_t kVstiStChunkFlag = 32;
// Bounds a damaged record cannot pass: names, parameters, chunks.
constexpr uint32_t kVstiStMostNameUnits = 4096;
// Keeps 8 * params at 524288 or less, so the size check in ReadStateBlock cannot wrap.
constexpr uint32_t kVstiStMostParams = 1 << 16;
constexpr uint32_t kVstiStMostChunk = 64u << 20;

void VstiStPut(std::vector<unsigned char>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void VstiStPatch(std::vector<unsigned char>* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// A stream may deliver fewer bytes than asked without failing, so a short read is turned into an
// error here.
HRESULT VstiStRead(IStream* s, void* to, ULONG bytes) {
  ULONG got = 0;
  const HRESULT hr = s->Read(to, bytes, &got);
  if (FAILED(hr)) return hr;
  return got == bytes ? S_OK : STG_E_READFAULT;
}

HRESULT VstiStRead32(IStream* s, uint32_t* v) {
  unsigned char b[4];
  const HRESULT hr = VstiStRead(s, b, 4);
  *v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return hr;
}

ULONGLONG VstiStTell(IStream* s) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER at{};
  s->Seek(zero, STREAM_SEEK_CUR, &at);
  return at.QuadPart;
}

void VstiStSeek(IStream* s, ULONGLONG to) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(to);
  s->Seek(at, STREAM_SEEK_SET, nullptr);
}

HRESULT VstiStWriteAll(IStream* s, const std::vector<unsigned char>& bytes) {
  ULONG written = 0;
  const HRESULT hr = s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  return written == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
}

}  // namespace

// The state block, built in memory: with a fault in the middle of the
// programs the count says how many were written, so the block stays
// readable.
static HRESULT VstiStBuildBlock(CKvVstiDevice* d, std::vector<unsigned char>* out) {
  VstEffect* e = d->Effect();
  VstiStPut(out, static_cast<uint32_t>(e->uniqueId));
  const bool chunked = (e->flags & kVstFlagProgramChunks) != 0;
  std::vector<unsigned char> chunk;
  if (chunked && !d->GetChunk(0, &chunk)) return S_FALSE;
  VstiStPut(out, kVstiStBlockHead);
  VstiStPut(out, kVstiStBlockHead);
  VstiStPut(out, 0);
  VstiStPut(out, 0);
  // An index into the whole vector, not into the block: SaveState passes one that already holds
  // its 16-byte header.
  const size_t countAt = out->size();
  const uint32_t programs = e->numPrograms > 0 ? static_cast<uint32_t>(e->numPrograms) : 0;
  VstiStPut(out, programs);
  VstiStPut(out, static_cast<uint32_t>(chunk.size()));
  VstiStPut(out, static_cast<uint32_t>(e->flags));
  if (chunked) {
    out->insert(out->end(), chunk.begin(), chunk.end());
    return S_OK;
  }
  const uint32_t params = e->numParams > 0 ? static_cast<uint32_t>(e->numParams) : 0;
  for (uint32_t i = 0; i < programs; ++i) {
    d->VstiDispatch(kVstEffSetProgram, 0, static_cast<intptr_t>(i), nullptr, 0.0f);
    const uint32_t current = static_cast<uint32_t>(d->VstiDispatch(kVstEffGetProgram, 0, 0, nullptr, 0.0f));
    char16_t name[128] = {};
    d->VstiGetString(kVstEffGetProgramName, name, 128);
    std::vector<unsigned char> record;
    // Counts the terminator too: "Pad" is stored as four units.
    uint32_t nameUnits = 1;
    while (name[nameUnits - 1]) ++nameUnits;
    VstiStPut(&record, static_cast<uint32_t>(e->uniqueId));
    VstiStPut(&record, kVstiStProgramHead);
    VstiStPut(&record, kVstiStProgramHead);
    VstiStPut(&record, 0);
    VstiStPut(&record, nameUnits);
    VstiStPut(&record, current);
    VstiStPut(&record, params);
    VstiStPut(&record, 8 * params);
    VstiStPut(&record, static_cast<uint32_t>(e->flags));
    for (uint32_t c = 0; c < nameUnits; ++c) {
      record.push_back(static_cast<unsigned char>(name[c] & 0xFF));
      record.push_back(static_cast<unsigned char>(name[c] >> 8));
    }
    for (uint32_t p = 0; p < params; ++p) {
      const float v = d->VstiGetParameter(static_cast<int32_t>(p));
      uint32_t bits;
      std::memcpy(&bits, &v, 4);
      VstiStPut(&record, p);
      VstiStPut(&record, bits);
    }
    // Checked before the record is appended: a fault at i = 2 drops that half-made program and
    // sets the count to 2, matching the two records already in the block.
    if (d->Flags() & kVstiFaulted) {
      VstiStPatch(out, countAt, i);
      return S_OK;
    }
    out->insert(out->end(), record.begin(), record.end());
  }
  return S_OK;
}

HRESULT CKvVstiDevice::WriteStateBlock(IStream* stream) {
  if (!stream) return E_POINTER;
  if (!effect_) return E_UNEXPECTED;
  std::vector<unsigned char> block;
  const HRESULT built = VstiStBuildBlock(this, &block);
  const HRESULT hr = VstiStWriteAll(stream, block);
  return FAILED(hr) ? hr : built;
}

HRESULT CKvVstiDevice::SaveState(IStream* stream) {
  if (!stream) return E_POINTER;
  if (!effect_) return E_UNEXPECTED;
  std::vector<unsigned char> record;
  VstiStPut(&record, kVstiStVersion);
  VstiStPut(&record, 0);
  VstiStPut(&record, kVstiStConstant);
  // Read before the block is built, since building it can step through the programs; the dispatch
  // after it puts this one back.
  const intptr_t program = VstiDispatch(kVstEffGetProgram, 0, 0, nullptr, 0.0f);
  VstiStPut(&record, static_cast<uint32_t>(program));
  VstiStBuildBlock(this, &record);
  VstiDispatch(kVstEffSetProgram, 0, program, nullptr, 0.0f);
  for (DWORD w : portSettings_) VstiStPut(&record, w);
  // The size leaves out the version and size words. With a 100-byte chunk and four settings the
  // record is 16 + 32 + 100 + 16 = 164 bytes, so 156 is stored.
  VstiStPatch(&record, 4, static_cast<uint32_t>(record.size() - 8));
  return VstiStWriteAll(stream, record);
}

HRESULT CKvVstiDevice::ReadStateBlock(IStream* s) {
  if (!s) return E_POINTER;
  if (!effect_) return E_UNEXPECTED;
  uint32_t id = 0, headSize = 0;
  HRESULT hr = VstiStRead32(s, &id);
  if (FAILED(hr)) return hr;
  // Stops after the id, with the rest of the block unread; LoadState steps over it by the size.
  if (id != static_cast<uint32_t>(effect_->uniqueId)) return KVS_NOTHINGDONE;
  if (FAILED(hr = VstiStRead32(s, &headSize))) return hr;
  if (headSize != kVstiStBlockHead) return E_UNEXPECTED;
  uint32_t head[6];
  for (uint32_t& w : head)
    if (FAILED(hr = VstiStRead32(s, &w))) return hr;
  const uint32_t programs = head[3], chunkSize = head[4], flags = head[5];
  if (flags & kVstiStChunkFlag) {
    if (!chunkSize || chunkSize > kVstiStMostChunk) return E_UNEXPECTED;
    std::vector<unsigned char> chunk(chunkSize);
    if (FAILED(hr = VstiStRead(s, chunk.data(), chunkSize))) return hr;
    VstiDispatch(kVstEffSetChunk, 0, static_cast<intptr_t>(chunkSize), chunk.data(), 0.0f);
    return S_OK;
  }
  const uint32_t have = effect_->numPrograms > 0 ? static_cast<uint32_t>(effect_->numPrograms) : 0;
  for (uint32_t i = 0; i < programs; ++i) {
    uint32_t rid = 0, rhead = 0, h[7];
    // From here on damage ends the loading with S_OK, so programs already applied stay and
    // LoadState goes on to the port settings.
    if (VstiStRead32(s, &rid) != S_OK || rid != static_cast<uint32_t>(effect_->uniqueId)) return S_OK;
    if (VstiStRead32(s, &rhead) != S_OK || rhead != kVstiStProgramHead) return S_OK;
    bool ok = true;
    for (uint32_t& w : h) ok = ok && VstiStRead32(s, &w) == S_OK;
    const uint32_t nameUnits = h[2], params = h[4];
    // The bounds come before the allocations, and the pair bytes must agree with the parameter
    // count.
    if (!ok || nameUnits > kVstiStMostNameUnits || params > kVstiStMostParams || h[5] != 8 * params) return S_OK;
    std::vector<unsigned char> name(static_cast<size_t>(nameUnits) * 2);
    std::vector<unsigned char> pairs(static_cast<size_t>(params) * 8);
    if ((!name.empty() && VstiStRead(s, name.data(), static_cast<ULONG>(name.size())) != S_OK) ||
        (!pairs.empty() && VstiStRead(s, pairs.data(), static_cast<ULONG>(pairs.size())) != S_OK))
      return S_OK;
    // A program the plug-in does not have is read past, not applied.
    if (i >= have) continue;
    std::u16string text;
    // The whole name has been read already, so cutting it at 128 units leaves the stream at the
    // right place.
    for (uint32_t c = 0; c < nameUnits && c < 128; ++c) {
      const char16_t u = static_cast<char16_t>(name[2 * c] | (name[2 * c + 1] << 8));
      if (!u) break;
      text.push_back(u);
    }
    VstiDispatch(kVstEffSetProgram, 0, static_cast<intptr_t>(i), nullptr, 0.0f);
    VstiSetString(kVstEffSetProgramName, text.c_str(), 24);
    for (uint32_t p = 0; p < params; ++p) {
      uint32_t index, bits;
      std::memcpy(&index, &pairs[8 * p], 4);
      std::memcpy(&bits, &pairs[8 * p + 4], 4);
      float v;
      std::memcpy(&v, &bits, 4);
      // Indices the plug-in does not have are left out, and so are values it
      // already holds: setting one can move more than the value (an
      // instrument may recompute its tuning from it, and not as it started).
      if (index < static_cast<uint32_t>(effect_->numParams > 0 ? effect_->numParams : 0) &&
          VstiGetParameter(static_cast<int32_t>(index)) != v)
        VstiSetParameter(static_cast<int32_t>(index), v);
    }
  }
  return S_OK;
}

// Applies a record and leaves the stream behind it; on failure the stream goes back to where it
// started. The bank's own result is returned when nothing fails, so a skipped foreign block shows
// as KVS_NOTHINGDONE.
HRESULT CKvVstiDevice::LoadState(IStream* s) {
  if (!s) return E_POINTER;
  const ULONGLONG start = VstiStTell(s);
  uint32_t version = 0, size = 0, constant = 0, program = 0;
  HRESULT hr = VstiStRead32(s, &version);
  if (FAILED(hr)) {
    VstiStSeek(s, start);
    return hr;
  }
  // Version 4 records end with the bank; version 5 adds the port settings.
  if (version != 4 && version != 5) {
    VstiStSeek(s, start);
    return KVERR_UNSUPPORTEDVERSION;
  }
  if (FAILED(hr = VstiStRead32(s, &size)) || FAILED(hr = VstiStRead32(s, &constant)) ||
      FAILED(hr = VstiStRead32(s, &program))) {
    VstiStSeek(s, start);
    return hr;
  }
  const HRESULT block = effect_ ? ReadStateBlock(s) : E_UNEXPECTED;
  // Comes after the bank, since applying separate programs leaves the last one selected.
  if (effect_) VstiDispatch(kVstEffSetProgram, 0, static_cast<intptr_t>(program), nullptr, 0.0f);
  hr = FAILED(block) ? block : S_OK;
  // Constant, program and settings need 4 + 4 + 16 bytes, so a smaller size has no room for the
  // settings.
  if (version == 5 && SUCCEEDED(hr) && size >= 24) {
    // The port settings close the record; reached through the size even
    // when the block was another plug-in's and was not read through.
    VstiStSeek(s, start + 8 + size - 16);
    // For a 164-byte record with size 156 the seek went to 8 + 156 - 16 = 148, just past the
    // 32-byte block head and the 100-byte chunk.
    DWORD settings[4];
    hr = VstiStRead(s, settings, 16);
    if (hr == S_OK) SetPortSettings(settings);
  } else if (SUCCEEDED(hr)) {
    VstiStSeek(s, start + 8 + size);
  }
  // The plug-in's code ran on this thread and may have changed rounding or exception masks; the
  // default environment is put back.
  std::fesetenv(FE_DFL_ENV);
  if (FAILED(hr)) VstiStSeek(s, start);
  RefreshPage(1);
  return FAILED(hr) ? hr : block;
}

}  // namespace kvvsti
