// Program (.fxp) and bank (.fxb) files: big-endian interchange records of
// one program or all of them, as parameters or as the plug-in's own chunk.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/files/pathmap.h"
#include "platform/lasterror.h"
#include "platform/unicode.h"
#include "softsynths/vstsynths/vstidevice.h"
#include "softsynths/vstsynths/vstiguard.h"
#include "tarnk/core/errors/kvresult.h"

namespace kvvsti {
namespace {

// Turns the plug-in's state into big-endian program and bank records and back, and moves those
// records between memory and disk. Saving goes from the file methods through WriteProgram or
// WriteBank into a byte vector, and the disk is touched only once that vector is complete. Loading
// reads the file whole, checks tags, plug-in id and version, and then hands the content to the
// plug-in. A bank without a chunk is a row of program records, so the same program code serves
// both kinds, with a running offset stepping from one record to the next.
constexpr size_t kVstiFxProgramHead = 56;
// 28 bytes of fields, then zeros up to 156, where the first program record or the chunk's size
// begins.
constexpr size_t kVstiFxBankHead = 156;
constexpr size_t kVstiFxNameBytes = 28;
// Program and bank files are far smaller; a bigger one is refused unread.
constexpr std::streamoff kVstiFxMostBytes = 64 << 20;

uint32_t VstiFxGet(const unsigned char* p) {
  // The first byte is widened before its shift: as an int, 0x80 shifted by 24 would run into the
  // sign bit. The bytes 00 00 01 02 give 258.
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

uint32_t VstiFxSwap(uint32_t v) { return __builtin_bswap32(v); }

void VstiFxPut(std::vector<unsigned char>* out, uint32_t v) {
  // Shifts of 24, 16, 8 and 0 put the highest byte first whatever the machine's own order: 258
  // goes out as 00 00 01 02.
  for (int i = 3; i >= 0; --i) out->push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void VstiFxPutTag(std::vector<unsigned char>* out, const char* tag) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<unsigned char>(tag[i]));
}

// A four-character tag, read in either byte order.
bool VstiFxIsTag(const unsigned char* p, const char* tag) {
  return std::memcmp(p, tag, 4) == 0 || (p[0] == tag[3] && p[1] == tag[2] && p[2] == tag[1] && p[3] == tag[0]);
}

bool VstiFxReadFile(const char16_t* path, std::vector<unsigned char>* out) {
  std::string file;
  if (!path || !Plat_WinToLinuxPath(path, &file) || file.empty()) return false;
  // Opened at its end, so tellg gives the size before anything is read; the reading then needs the
  // seek back to 0.
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0 || size > kVstiFxMostBytes) return false;
  out->resize(static_cast<size_t>(size));
  in.seekg(0);
  // An empty file counts as read, and its missing head is left for the parsers to refuse. A short
  // read fails.
  return size == 0 || static_cast<bool>(in.read(reinterpret_cast<char*>(out->data()), size));
}

// Written beside the file and renamed over it: a failed save leaves the
// old file whole.
HRESULT VstiFxWriteFile(const char16_t* path, const std::vector<unsigned char>& bytes) {
  std::string file;
  if (!path || !Plat_WinToLinuxPath(path, &file) || file.empty()) return E_INVALIDARG;
  const std::string aside = file + ".saving";
  FILE* f = std::fopen(aside.c_str(), "wb");
  if (!f) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The close stands first so that it runs even after a short write, and because buffered bytes
  // may fail to reach the disk only there. The rename is tried only when both went well; on each
  // failure the side file is removed.
  if (std::fclose(f) != 0 || !ok || std::rename(aside.c_str(), file.c_str()) != 0) {
    ::unlink(aside.c_str());
    return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  }
  return S_OK;
}

}  // namespace

// Index 1 asks for the current program and 0 for the whole bank. The plug-in owns the memory it
// points data at, so the bytes are copied out at once. On false, out is empty.
bool CKvVstiDevice::GetChunk(int32_t index, std::vector<unsigned char>* out) {
  out->clear();
  void* data = nullptr;
  const intptr_t size = VstiDispatch(kVstEffGetChunk, index, 0, &data, 0.0f);
  // Tested before the resize, so a wild size from the plug-in never becomes an allocation.
  if (size <= 0 || !data || size > kVstiFxMostBytes) return false;
  out->resize(static_cast<size_t>(size));
  // The plug-in's memory is read inside the guard: a wrong size faults here.
  if (!VstiGuard([&] { std::memcpy(out->data(), data, out->size()); })) {
    MarkFaulted();
    out->clear();
    return false;
  }
  return true;
}

// Appends one record to out, which may already hold a bank head and earlier programs. The record
// is built in a local vector first, so a failed one leaves out as it was.
HRESULT CKvVstiDevice::WriteProgram(std::vector<unsigned char>* out) {
  if (!out) return E_POINTER;
  if (!effect_) return E_UNEXPECTED;
  const bool chunked = (effect_->flags & kVstFlagProgramChunks) != 0;
  std::vector<unsigned char> chunk;
  if (chunked && !GetChunk(1, &chunk)) return S_FALSE;
  char name[128] = {};
  VstiDispatch(kVstEffGetProgramName, 0, 0, name, 0.0f);
  // The name field has 28 bytes, so the name is cut to 27 characters and a terminator.
  name[kVstiFxNameBytes - 1] = 0;
  std::vector<unsigned char> bytes;
  VstiFxPutTag(&bytes, "CcnK");
  // This field and the one after the next tag are written as 0; the readers here do not look at
  // them.
  VstiFxPut(&bytes, 0);
  VstiFxPutTag(&bytes, chunked ? "FPCh" : "FxCk");
  VstiFxPut(&bytes, 0);
  VstiFxPut(&bytes, static_cast<uint32_t>(effect_->uniqueId));
  VstiFxPut(&bytes, static_cast<uint32_t>(effect_->version));
  const int32_t params = effect_->numParams < 0 ? 0 : effect_->numParams;
  VstiFxPut(&bytes, chunked ? 1u : static_cast<uint32_t>(params));
  bytes.insert(bytes.end(), name, name + kVstiFxNameBytes);
  if (chunked) {
    VstiFxPut(&bytes, static_cast<uint32_t>(chunk.size()));
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
  } else {
    for (int32_t i = 0; i < params; ++i) {
      const float v = VstiGetParameter(i);
      // A fault can come in the middle of the parameters; the half-built record is then dropped.
      if (flags_ & kVstiFaulted) return KVERR_EXCEPTION;
      uint32_t bits;
      // The bits are copied, not converted: 1.0 is stored as 3F 80 00 00.
      std::memcpy(&bits, &v, 4);
      VstiFxPut(&bytes, bits);
    }
  }
  out->insert(out->end(), bytes.begin(), bytes.end());
  return S_OK;
}

// One program record at *offset; *offset moves past it.
static HRESULT VstiFxCheck(const unsigned char* d, const VstEffect* e) {
  const uint32_t version = VstiFxGet(d + 20);
  if (VstiFxGet(d + 16) != static_cast<uint32_t>(e->uniqueId)) return KVS_PRESETSNOTLOADED;
  // The id must match as big-endian, but the version may also have its bytes turned round: for
  // plug-in version 1, both 00 00 00 01 and 01 00 00 00 pass.
  if (version != static_cast<uint32_t>(e->version) && VstiFxSwap(version) != static_cast<uint32_t>(e->version))
    return KVS_PRESETSNOTLOADED;
  return S_OK;
}

// Serves a single program, which passes a throwaway offset, and each step of a bank, which carries
// the offset on. *offset stays put until the payload has been measured, so a refused record does
// not move it.
static HRESULT VstiReadProgramAt(CKvVstiDevice* device, const unsigned char* data, size_t size, size_t* offset) {
  VstEffect* e = device->Effect();
  if (!e) return E_UNEXPECTED;
  const size_t at = *offset;
  // The position is compared first: size - at is unsigned and would wrap to a huge number if at
  // lay beyond the end.
  if (at > size || size - at < kVstiFxProgramHead) return KVS_PRESETSNOTLOADED;
  const unsigned char* d = data + at;
  const size_t left = size - at;
  if (!VstiFxIsTag(d, "CcnK")) return KVS_PRESETSNOTLOADED;
  const bool chunked = VstiFxIsTag(d + 8, "FPCh");
  if (!chunked && !VstiFxIsTag(d + 8, "FxCk")) return KVS_PRESETSNOTLOADED;
  const HRESULT checked = VstiFxCheck(d, e);
  if (checked != S_OK) return checked;
  // One byte more than the field, so a name that fills all 28 bytes still ends in a zero.
  char name[kVstiFxNameBytes + 1] = {};
  std::memcpy(name, d + 28, kVstiFxNameBytes);
  const std::u16string wide = Plat_FromAnsi(name);
  device->VstiSetString(kVstEffSetProgramName, wide.c_str(), 128);
  device->VstiDispatch(kVstEffGetProgram, 0, 0, nullptr, 0.0f);
  if (chunked) {
    if (left < kVstiFxProgramHead + 4) return KVS_PRESETSNOTLOADED;
    // With 100 bytes left and a stated size of 500, 40 are taken, since head and size field use
    // 60. The check above keeps left - 60 from wrapping.
    uint64_t chunkSize = VstiFxGet(d + 56);
    // The stated size never reaches past the file.
    if (chunkSize > left - 60) chunkSize = left - 60;
    *offset = at + 60 + chunkSize;
    std::vector<unsigned char> chunk(d + 60, d + 60 + chunkSize);
    device->VstiDispatch(kVstEffSetChunk, 1, static_cast<intptr_t>(chunk.size()), chunk.data(), 0.0f);
    device->RefreshPage(1);
    return S_OK;
  }
  const uint64_t stated = VstiFxGet(d + 24);
  // Say 100 parameters are stated and 256 bytes are left: inFile is (256 - 56) / 4 = 50, so
  // present is 50 and *offset moves by 256. If the plug-in has 40 parameters, 40 are set, but the
  // offset still passes all 50, or a bank's next record would be read from the wrong place.
  const uint64_t inFile = (left - kVstiFxProgramHead) / 4;
  const uint64_t present = stated < inFile ? stated : inFile;
  *offset = at + kVstiFxProgramHead + 4 * present;
  // Only the parameters both the plug-in and the file have are set.
  uint64_t n = present;
  if (e->numParams >= 0 && n > static_cast<uint64_t>(e->numParams)) n = static_cast<uint64_t>(e->numParams);
  if (!stated) return E_OUTOFMEMORY;
  for (uint64_t i = 0; i < n; ++i) {
    const uint32_t bits = VstiFxGet(d + kVstiFxProgramHead + 4 * i);
    float v;
    std::memcpy(&v, &bits, 4);
    // A refused parameter ends the setting, yet the record counts as read: *offset is past it
    // already, and a bank goes on with its next program.
    if (device->VstiSetParameter(static_cast<int32_t>(i), v) != S_OK) break;
  }
  return S_OK;
}

HRESULT CKvVstiDevice::ReadProgram(const unsigned char* data, size_t size) {
  size_t offset = 0;
  return data ? VstiReadProgramAt(this, data, size, &offset) : E_POINTER;
}

HRESULT CKvVstiDevice::WriteBank(std::vector<unsigned char>* out) {
  if (!out) return E_POINTER;
  if (!effect_) return E_UNEXPECTED;
  const bool chunked = (effect_->flags & kVstFlagProgramChunks) != 0;
  std::vector<unsigned char> bytes;
  VstiFxPutTag(&bytes, "CcnK");
  VstiFxPut(&bytes, 0);
  VstiFxPutTag(&bytes, chunked ? "FBCh" : "FxBk");
  VstiFxPut(&bytes, 0);
  VstiFxPut(&bytes, static_cast<uint32_t>(effect_->uniqueId));
  VstiFxPut(&bytes, static_cast<uint32_t>(effect_->version));
  const int32_t programs = effect_->numPrograms < 0 ? 0 : effect_->numPrograms;
  VstiFxPut(&bytes, static_cast<uint32_t>(programs));
  // The fields so far take 28 bytes; the rest of the head is zeros.
  bytes.resize(kVstiFxBankHead, 0);
  HRESULT hr = S_OK;
  if (chunked) {
    std::vector<unsigned char> chunk;
    if (!GetChunk(0, &chunk)) return S_FALSE;
    VstiFxPut(&bytes, static_cast<uint32_t>(chunk.size()));
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
  } else {
    for (int32_t i = 0; i < programs && hr == S_OK; ++i) {
      // WriteProgram stores whichever program is current, so each one is selected first.
      VstiDispatch(kVstEffSetProgram, 0, i, nullptr, 0.0f);
      // WriteProgram gives up on a fault mark, so one left from before is cleared here.
      ClearFaulted();
      hr = WriteProgram(&bytes);
    }
  }
  // After an error the programs finished so far are still appended; SaveBankFile looks at the
  // result and writes nothing.
  out->insert(out->end(), bytes.begin(), bytes.end());
  return hr;
}

HRESULT CKvVstiDevice::ReadBank(const unsigned char* data, size_t size) {
  if (!data) return E_POINTER;
  if (!effect_) return E_UNEXPECTED;
  if (size < kVstiFxBankHead || !VstiFxIsTag(data, "CcnK")) return KVS_PRESETSNOTLOADED;
  const bool chunked = VstiFxIsTag(data + 8, "FBCh");
  if (!chunked && !VstiFxIsTag(data + 8, "FxBk")) return KVS_PRESETSNOTLOADED;
  const HRESULT checked = VstiFxCheck(data, effect_);
  if (checked != S_OK) return checked;
  if (chunked) {
    if (size < kVstiFxBankHead + 4) return KVS_PRESETSNOTLOADED;
    uint64_t chunkSize = VstiFxGet(data + kVstiFxBankHead);
    // 160 is the head plus the size field. The check above guarantees that many bytes, so the
    // subtraction cannot wrap.
    if (chunkSize > size - 160) chunkSize = size - 160;
    std::vector<unsigned char> chunk(data + 160, data + 160 + chunkSize);
    VstiDispatch(kVstEffSetChunk, 0, static_cast<intptr_t>(chunk.size()), chunk.data(), 0.0f);
    RefreshPage(1);
    return S_OK;
  }
  const uint32_t programs = VstiFxGet(data + 24);
  if (!programs) return KVS_PRESETSNOTLOADED;
  size_t offset = kVstiFxBankHead;
  HRESULT hr = S_OK;
  for (uint32_t i = 0; i < programs && hr == S_OK; ++i) {
    // Programs the plug-in does not have are passed over.
    if (effect_->numPrograms >= 0 && i >= static_cast<uint32_t>(effect_->numPrograms)) break;
    VstiDispatch(kVstEffSetProgram, 0, static_cast<intptr_t>(i), nullptr, 0.0f);
    // Chunk records differ in length, so each start is known only from the record before it. The
    // first bad record ends the load, and the programs before it stay changed.
    hr = VstiReadProgramAt(this, data, size, &offset);
  }
  return hr;
}

HRESULT CKvVstiDevice::SaveProgramFile(const char16_t* path) {
  std::vector<unsigned char> bytes;
  const HRESULT hr = WriteProgram(&bytes);
  // A result other than S_OK, such as S_FALSE for a missing chunk, is handed back before the path
  // is touched, so a file already there stays.
  return hr == S_OK ? VstiFxWriteFile(path, bytes) : hr;
}

HRESULT CKvVstiDevice::LoadProgramFile(const char16_t* path) {
  std::vector<unsigned char> bytes;
  if (!VstiFxReadFile(path, &bytes)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  return ReadProgram(bytes.data(), bytes.size());
}

HRESULT CKvVstiDevice::SaveBankFile(const char16_t* path) {
  std::vector<unsigned char> bytes;
  const HRESULT hr = WriteBank(&bytes);
  return hr == S_OK ? VstiFxWriteFile(path, bytes) : hr;
}

HRESULT CKvVstiDevice::LoadBankFile(const char16_t* path) {
  std::vector<unsigned char> bytes;
  if (!VstiFxReadFile(path, &bytes)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  return ReadBank(bytes.data(), bytes.size());
}

}  // namespace kvvsti
