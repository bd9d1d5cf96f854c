// Stream information records: made, copied, freed and serialised by the
// manager, so that records crossing into plug-ins keep one allocator.
#include <cstring>

#include "platform/memory.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/media/fileio/fiomanager.h"

namespace {

// Zero-filled blocks matter here: the pointers inside a new record or part start as null, so Free
// can run on one that was only partly filled.
constexpr UINT kBlockFlags = 0x42;  // GMEM_MOVEABLE | GMEM_ZEROINIT

// Returns the locked pointer and not the handle; FreeBlockPtr finds the handle again. A size of 0
// becomes 1 because a movable block of 0 bytes is created discarded and cannot be locked.
void* NewBlock(SIZE_T size) {
  HGLOBAL h = GlobalAlloc(kBlockFlags, size ? size : 1);
  return h ? GlobalLock(h) : nullptr;
}

// Takes only pointers that came from GlobalAlloc, since GlobalHandle has to find their handle. The
// pointer is taken by reference and set to null, so freeing the same field twice does nothing.
template <class T>
void FreeBlockPtr(T*& p) {
  if (p) {
    HGLOBAL h = GlobalHandle(p);
    GlobalUnlock(h);
    GlobalFree(h);
  }
  p = nullptr;
}

// Bytes of a full format block: PCM and float formats carry no extra bytes.
DWORD FormatBlockSize(const WAVEFORMATEX* f) {
  if (!f) return 0;
  if (f->wFormatTag == WAVE_FORMAT_PCM || f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return 18;
  return 18u + f->cbSize;
}
// Bytes that may be read from a source format. A PCM format can be the 16-byte form without
// cbSize, so only 16 bytes are taken, although FormatBlockSize reserves 18 and the zeroed block
// supplies cbSize 0. Another tag with cbSize 22 gives 40 for both.
DWORD FormatCopySize(const WAVEFORMATEX* f) {
  if (!f) return 0;
  return (f->wFormatTag == WAVE_FORMAT_PCM || f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) ? 16 : 18u + f->cbSize;
}

// In 64 bits: a damaged header's sizes must not wrap to a small block.
uint64_t HeaderBlockSize(const BITMAPINFOHEADER* h) {
  if (!h) return 0;
  // With biSize 40, compression 3 gives 40 + 12 = 52 and ignores biClrUsed. Another compression
  // value with 256 used colours gives 40 + 4 * 256 = 1064.
  if (h->biCompression == 3) return uint64_t{h->biSize} + 12;
  return uint64_t{h->biSize} + 4 * uint64_t{h->biClrUsed};
}

// Releases the blocks inside the part but keeps the part itself, which stays usable and empty. To
// remove it altogether, the caller also frees the part pointer, in that order.
void FreeAudio(KVFIOAUDIOPART* a) {
  if (!a) return;
  FreeBlockPtr(a->fullFormat);
  FreeBlockPtr(a->extra);
  a->extraSize = 0;
}

void FreeVideo(KVFIOVIDEOPART* v) {
  if (!v) return;
  FreeBlockPtr(v->header1);
  FreeBlockPtr(v->header2);
  FreeBlockPtr(v->extra);
  v->extraSize = 0;
}

// Copies `size` bytes into *block, reusing it when it is large enough.
bool CopyExtra(BYTE*& block, DWORD& blockSize, const BYTE* data, DWORD size) {
  if (!data || !size) {
    FreeBlockPtr(block);
    blockSize = 0;
    return true;
  }
  // blockSize records the bytes in use, not the capacity. After 100 bytes are replaced by 40, a
  // later copy of 80 allocates again although the old block would still hold it.
  if (!block || blockSize < size) {
    FreeBlockPtr(block);
    block = static_cast<BYTE*>(NewBlock(size));
    if (!block) return false;
  }
  std::memcpy(block, data, size);
  blockSize = size;
  return true;
}

HRESULT Write(IStream* s, const void* data, ULONG size) {
  if (size) s->Write(data, size, nullptr);
  return S_OK;
}

// A short read counts as a failure, because IStream may report success at the end of the stream
// with fewer bytes than asked.
bool Read(IStream* s, void* data, ULONG size) {
  if (!size) return true;
  ULONG got = 0;
  return SUCCEEDED(s->Read(data, size, &got)) && got == size;
}

}  // namespace

HRESULT CKvFileIOManager::Create(KVFIOSTREAMINFO** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* info = static_cast<KVFIOSTREAMINFO*>(NewBlock(sizeof(KVFIOSTREAMINFO)));
  auto* audio = static_cast<KVFIOAUDIOPART*>(NewBlock(sizeof(KVFIOAUDIOPART)));
  auto* video = static_cast<KVFIOVIDEOPART*>(NewBlock(sizeof(KVFIOVIDEOPART)));
  // The three allocations are tested together, so one branch can free whichever of them succeeded;
  // FreeBlockPtr accepts the null ones.
  if (!info || !audio || !video) {
    FreeBlockPtr(info);
    FreeBlockPtr(audio);
    FreeBlockPtr(video);
    return E_OUTOFMEMORY;
  }
  info->size = sizeof(KVFIOSTREAMINFO);
  info->audio = audio;
  info->video = video;
  *out = info;
  return S_OK;
}

// Inner blocks go first, then the parts, then the record, because each level holds the only
// pointers to the next. A null part is accepted at each step.
HRESULT CKvFileIOManager::Free(KVFIOSTREAMINFO* info) {
  if (!info) return S_OK;
  FreeAudio(info->audio);
  FreeBlockPtr(info->audio);
  FreeVideo(info->video);
  FreeBlockPtr(info->video);
  FreeBlockPtr(info);
  return S_OK;
}

void* CKvFileIOManager::Alloc(DWORD flags, DWORD size) {
  HGLOBAL h = GlobalAlloc(flags, size);
  return h ? GlobalLock(h) : nullptr;
}

// Only the local copy of the pointer is cleared; the caller's own pointer must not be used
// afterwards.
HRESULT CKvFileIOManager::FreeBlock(void* block) {
  FreeBlockPtr(block);
  return S_OK;
}

// Deep copy that reuses the parts d already has, so these must be null or come from this manager.
// d and s must be different records, since a block of d is freed before its counterpart in s is
// copied. After a failure d is partly changed and still belongs to the caller.
HRESULT CKvFileIOManager::Copy(KVFIOSTREAMINFO* d, const KVFIOSTREAMINFO* s) {
  if (!d || !s) return E_INVALIDARG;
  d->size = sizeof(KVFIOSTREAMINFO);
  d->version = s->version;
  d->word = s->word;
  KvStrCopyN(d->name, s->name, 260);
  KvStrCopyN(d->description, s->description, 260);
  if (s->audio) {
    if (!d->audio && !(d->audio = static_cast<KVFIOAUDIOPART*>(NewBlock(sizeof(KVFIOAUDIOPART)))))
      return E_OUTOFMEMORY;
    KVFIOAUDIOPART* da = d->audio;
    const KVFIOAUDIOPART* sa = s->audio;
    std::memcpy(da->baseFormat, sa->baseFormat, 18);
    da->word = sa->word;
    // No capacity is stored beside the format, so the old block cannot be tested for reuse and is
    // replaced each time.
    FreeBlockPtr(da->fullFormat);
    if (sa->fullFormat) {
      da->fullFormat = static_cast<WAVEFORMATEX*>(NewBlock(FormatBlockSize(sa->fullFormat)));
      if (!da->fullFormat) return E_OUTOFMEMORY;
      std::memcpy(da->fullFormat, sa->fullFormat, FormatCopySize(sa->fullFormat));
    }
    std::memcpy(da->words, sa->words, 32);
    if (!CopyExtra(da->extra, da->extraSize, sa->extra, sa->extraSize)) return E_OUTOFMEMORY;
  } else if (d->audio) {
    // A null part means that the stream does not exist, so a part missing in the source must
    // disappear from the destination too.
    FreeAudio(d->audio);
    FreeBlockPtr(d->audio);
  }
  if (s->video) {
    if (!d->video && !(d->video = static_cast<KVFIOVIDEOPART*>(NewBlock(sizeof(KVFIOVIDEOPART))))) {
      FreeAudio(d->audio);
      return E_OUTOFMEMORY;
    }
    KVFIOVIDEOPART* dv = d->video;
    const KVFIOVIDEOPART* sv = s->video;
    auto copyHeader = [&](BITMAPINFOHEADER*& dst, const BITMAPINFOHEADER* src) -> HRESULT {
      FreeBlockPtr(dst);
      if (!src) return S_OK;
      // Loaded headers were checked against their block, so this fits.
      DWORD size = static_cast<DWORD>(HeaderBlockSize(src));
      if (!size) return E_INVALIDARG;
      dst = static_cast<BITMAPINFOHEADER*>(NewBlock(size));
      if (!dst) return E_OUTOFMEMORY;
      std::memcpy(dst, src, size);
      return S_OK;
    };
    HRESULT hr = copyHeader(dv->header1, sv->header1);
    if (SUCCEEDED(hr)) hr = copyHeader(dv->header2, sv->header2);
    if (FAILED(hr)) {
      FreeAudio(d->audio);
      return hr;
    }
    dv->word1 = sv->word1;
    std::memcpy(dv->words1, sv->words1, 64);
    dv->word2 = sv->word2;
    std::memcpy(dv->words2, sv->words2, 64);
    if (!CopyExtra(dv->extra, dv->extraSize, sv->extra, sv->extraSize)) {
      FreeAudio(d->audio);
      return E_OUTOFMEMORY;
    }
  } else if (d->video) {
    FreeVideo(d->video);
    FreeBlockPtr(d->video);
  }
  return S_OK;
}

// The field order is a file format: size at 0, version at 4, name at 8, description at 8 + 520 =
// 528. The template functions read the version, name and description straight from these offsets,
// so Load and they must change together with it.
HRESULT CKvFileIOManager::Save(const KVFIOSTREAMINFO* info, IStream* s) {
  if (!info || !s) return E_POINTER;
  if ((info->version >> 24) > 1) return KVERR_FILECORRUPT;
  DWORD size = 1068;
  Write(s, &size, 4);
  Write(s, &info->version, 4);
  Write(s, info->name, 520);
  Write(s, info->description, 520);
  DWORD flag = info->audio ? 1 : 0;
  Write(s, &flag, 4);
  if (const KVFIOAUDIOPART* a = info->audio) {
    Write(s, a->baseFormat, 18);
    Write(s, &a->word, 4);
    DWORD f = FormatBlockSize(a->fullFormat);
    Write(s, &f, 4);
    if (f) {
      // PCM and float formats are saved with an extra-size field of 0.
      BYTE block[18 + 65535] = {};
      // The array fits the largest format there can be, as cbSize has 16 bits.
      std::memcpy(block, a->fullFormat, FormatCopySize(a->fullFormat));
      Write(s, block, f);
    }
    Write(s, a->words, 32);
    DWORD e = a->extra ? a->extraSize : 0;
    Write(s, &e, 4);
    Write(s, a->extra, e);
  }
  flag = info->video ? 1 : 0;
  Write(s, &flag, 4);
  if (const KVFIOVIDEOPART* v = info->video) {
    for (int i = 0; i < 2; ++i) {
      const BITMAPINFOHEADER* h = i ? v->header2 : v->header1;
      DWORD b = static_cast<DWORD>(HeaderBlockSize(h));
      // Both headers are required once there is a video part. The record is already partly written
      // at this point, so the caller has to discard the stream's content on failure.
      if (!b) return E_UNEXPECTED;
      Write(s, &b, 4);
      Write(s, h, b);
      Write(s, i ? &v->word2 : &v->word1, 4);
      Write(s, i ? v->words2 : v->words1, 64);
    }
    DWORD e = v->extra ? v->extraSize : 0;
    Write(s, &e, 4);
    Write(s, v->extra, e);
  }
  return S_OK;
}

HRESULT CKvFileIOManager::Load(KVFIOSTREAMINFO* info, IStream* s, DWORD expectedVersion) {
  if (!info || !s) return E_POINTER;
  if (!Read(s, &info->size, 4) || !Read(s, &info->version, 4)) return KVERR_FILEREAD;
  DWORD top = info->version >> 24;
  // Only the top byte of the version decides. An expected 0x1000000 accepts top bytes 0 and 1,
  // while an expected top byte of 0 accepts only 0.
  if (top > (expectedVersion >> 24) || top > 1) return KVERR_FILECORRUPT;
  if (!Read(s, info->name, 520) || !Read(s, info->description, 520)) return KVERR_FILEREAD;
  // The 520 bytes are 260 characters that may lack a terminator in a damaged record.
  info->name[259] = info->description[259] = 0;
  // A size read from the stream is bounded so that a damaged record cannot
  // ask for an absurd block.
  constexpr DWORD kMaxBlock = 16u << 20;
  // A block whose read fails stays attached to its field, so the record still owns it and either
  // fail or a later Free releases it.
  auto readBlock = [&](auto*& block, DWORD size) -> HRESULT {
    FreeBlockPtr(block);
    if (!size) return S_OK;
    if (size > kMaxBlock) return KVERR_FILECORRUPT;
    block = static_cast<std::remove_reference_t<decltype(block)>>(NewBlock(size));
    if (!block) return E_OUTOFMEMORY;
    return Read(s, block, size) ? S_OK : KVERR_FILEREAD;
  };
  auto fail = [&](HRESULT hr) {
    FreeAudio(info->audio);
    return hr;
  };
  DWORD flag = 0;
  if (!Read(s, &flag, 4)) return KVERR_FILEREAD;
  if (flag == 1) {
    if (!info->audio && !(info->audio = static_cast<KVFIOAUDIOPART*>(NewBlock(sizeof(KVFIOAUDIOPART)))))
      return E_OUTOFMEMORY;
    KVFIOAUDIOPART* a = info->audio;
    DWORD f = 0;
    if (!Read(s, a->baseFormat, 18) || !Read(s, &a->word, 4) || !Read(s, &f, 4)) return fail(KVERR_FILEREAD);
    // Fewer than 18 bytes would not contain cbSize, which is read next.
    if (f && f < 18) return fail(KVERR_FILECORRUPT);
    HRESULT hr = readBlock(a->fullFormat, f);
    if (FAILED(hr)) return fail(hr);
    // Cuts cbSize down to what was really read. A block of 40 bytes claiming cbSize 100 would need
    // 118, so cbSize becomes 40 - 18 = 22.
    if (a->fullFormat && FormatBlockSize(a->fullFormat) > f) a->fullFormat->cbSize = static_cast<WORD>(f - 18);
    DWORD e = 0;
    if (!Read(s, a->words, 32) || !Read(s, &e, 4)) return fail(KVERR_FILEREAD);
    if (e > kMaxBlock) return fail(KVERR_FILECORRUPT);
    if (!e || !a->extra || a->extraSize < e) {
      hr = readBlock(a->extra, e);
      if (FAILED(hr)) return fail(hr);
    } else if (!Read(s, a->extra, e)) {
      return fail(KVERR_FILEREAD);
    }
    a->extraSize = e;
  } else if (info->audio) {
    FreeAudio(info->audio);
    FreeBlockPtr(info->audio);
  }
  if (!Read(s, &flag, 4)) return fail(KVERR_FILEREAD);
  // Any value but 1 means no video; the record then ends here with success.
  if (flag != 1) {
    if (info->video) {
      FreeVideo(info->video);
      FreeBlockPtr(info->video);
    }
    return S_OK;
  }
  if (!info->video && !(info->video = static_cast<KVFIOVIDEOPART*>(NewBlock(sizeof(KVFIOVIDEOPART)))))
    return fail(E_OUTOFMEMORY);
  KVFIOVIDEOPART* v = info->video;
  for (int i = 0; i < 2; ++i) {
    DWORD b = 0;
    if (!Read(s, &b, 4)) return fail(KVERR_FILEREAD);
    if (!b) return fail(E_UNEXPECTED);
    // The fields used by HeaderBlockSize must lie inside the block. A 40-byte block passes this
    // test but fails the later one if its header claims 256 colours, which need 1064 bytes.
    if (b < sizeof(BITMAPINFOHEADER)) return fail(KVERR_FILECORRUPT);
    BITMAPINFOHEADER*& h = i ? v->header2 : v->header1;
    HRESULT hr = readBlock(h, b);
    if (FAILED(hr)) return fail(hr);
    // The header's own sizes must stay within the block read.
    if (HeaderBlockSize(h) > b) return fail(KVERR_FILECORRUPT);
    if (!Read(s, i ? &v->word2 : &v->word1, 4) || !Read(s, i ? v->words2 : v->words1, 64))
      return fail(KVERR_FILEREAD);
  }
  DWORD e = 0;
  if (!Read(s, &e, 4)) return fail(KVERR_FILEREAD);
  HRESULT hr = readBlock(v->extra, e);
  if (FAILED(hr)) return fail(hr);
  v->extraSize = e;
  return S_OK;
}
