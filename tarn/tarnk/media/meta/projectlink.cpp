/*
 * Fills a project link record from either of two sources: the top-level chunks of a RIFF file, or
 * an interface that hands out each item as a stream. Both routes set an item's flag after its
 * value has been stored, and one table of flags and members lets the freeing and validating code
 * walk the buffers. The RIFF route clears the record, insists on version, path and command line,
 * and frees the buffers again on failure. The stream route gathers what it can into a record the
 * caller has cleared, then leaves the verdict to ProjectLinkInfo_Validate.
 */
#include "tarnk/media/meta/projectlink.h"

#include <cstring>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/riff.h"

using namespace kvmedia;

namespace {

// Ties a flag bit to the member it stands for, so a loop can reach the buffer as info->*item.
struct ItemSlot {
  DWORD bit;
  tKVFIO_LINKITEM _tagKVFIO_linkprojinfo::*item;
};

// The render format is absent because it is a GUID inside the record, with no block to free. A new
// buffer member needs a row here, or ProjectLinkInfo_Free would leak it and
// ProjectLinkInfo_Validate would not check it.
const ItemSlot kBuffers[] = {
    {KVLINK_PROJECTPATH, &_tagKVFIO_linkprojinfo::projectPath},
    {KVLINK_COMMANDLINE, &_tagKVFIO_linkprojinfo::commandLine},
    {KVLINK_TEMPLATENAME, &_tagKVFIO_linkprojinfo::templateName},
    {KVLINK_TEMPLATEDATA, &_tagKVFIO_linkprojinfo::templateData},
    {KVLINK_TEMPLATEDATA2, &_tagKVFIO_linkprojinfo::templateData2},
    {KVLINK_CREATEDBY, &_tagKVFIO_linkprojinfo::createdBy},
    {KVLINK_WINDOWCLASS, &_tagKVFIO_linkprojinfo::windowClass},
    {KVLINK_EMBEDDED, &_tagKVFIO_linkprojinfo::embedded},
};

// Finds the first top-level chunk with the id; the file then stands at its
// body.
bool Find(HANDLE h, DWORD bodySize, DWORD id, DWORD* size) {
  // Offset 12 is the first chunk after the RIFF id, size and form type. Starting there on each
  // call makes the order of chunks in the file irrelevant.
  if (!SeekTo(h, 12)) return false;
  LONG r = ClampLong(bodySize);
  return riff_FindChunkHeader(h, id, size, &r) == 0;
}

// Reads a chunk body into a new block; a size beyond the file is refused
// before anything is allocated.
HRESULT ReadInto(HANDLE h, DWORD size, tKVFIO_LINKITEM* item) {
  if (size > BytesLeft(h)) return KVERR_FILEREAD;
  void* p = KvGlobalAllocPtr(size);
  if (!p) return E_OUTOFMEMORY;
  if (!ReadAll(h, p, size)) {
    // The item is assigned only after a complete read, so ProjectLinkInfo_Free would never see
    // this block; it has to be released here.
    KvGlobalFreePtr(p);
    return KVERR_FILEREAD;
  }
  item->data = p;
  item->size = size;
  return S_OK;
}

HRESULT LoadRiff(HANDLE h, DWORD body, _tagKVFIO_linkprojinfo* info) {
  DWORD size = 0;
  if (!Find(h, body, Fcc("splv"), &size) || size != 4) return KVERR_FILECORRUPT;
  BYTE v[4];
  if (!ReadAll(h, v, 4)) return KVERR_FILEREAD;
  // The version is little-endian: the bytes 00 01 00 01 give 0x01000100.
  if (Le32(v) != 0x01000100u && Le32(v) != 0x01000000u) return KVERR_UNSUPPORTEDVERSION;
  // A UTF-16 terminator alone takes 2 bytes, so a path of size 2 is empty and refused, while the
  // command line below may be that short.
  if (!Find(h, body, Fcc("splp"), &size) || size <= 2) return KVERR_FILECORRUPT;
  KV_RETURN_IF_FAILED(ReadInto(h, size, &info->projectPath));
  info->flags |= KVLINK_PROJECTPATH;
  if (!Find(h, body, Fcc("spcl"), &size) || size < 2) return KVERR_FILECORRUPT;
  HRESULT hr = ReadInto(h, size, &info->commandLine);
  KV_RETURN_IF_FAILED(hr);
  info->flags |= KVLINK_COMMANDLINE;
  // The render format is optional: a missing chunk, or one that is not 16 bytes, just leaves the
  // flag clear.
  if (Find(h, body, Fcc("sprg"), &size) && size == 16) {
    BYTE g[16];
    if (!ReadAll(h, g, 16)) return KVERR_FILEREAD;
    std::memcpy(&info->renderFormat, g, 16);
    info->flags |= KVLINK_RENDERFORMAT;
  }
  const struct {
    const char* id;
    DWORD bit;
    tKVFIO_LINKITEM _tagKVFIO_linkprojinfo::*item;
  } optional[] = {
      {"srtn", KVLINK_TEMPLATENAME, &_tagKVFIO_linkprojinfo::templateName},
      {"srtd", KVLINK_TEMPLATEDATA, &_tagKVFIO_linkprojinfo::templateData},
      {"srat", KVLINK_TEMPLATEDATA2, &_tagKVFIO_linkprojinfo::templateData2},
      {"spca", KVLINK_CREATEDBY, &_tagKVFIO_linkprojinfo::createdBy},
      {"spcc", KVLINK_WINDOWCLASS, &_tagKVFIO_linkprojinfo::windowClass},
      {"spem", KVLINK_EMBEDDED, &_tagKVFIO_linkprojinfo::embedded},
  };
  // Row order matters: "srtd" must come before "srat", whose test looks at the flag the earlier
  // row sets.
  for (const auto& o : optional) {
    // The second part of the template data counts only with the first.
    if (o.bit == KVLINK_TEMPLATEDATA2 && !(info->flags & KVLINK_TEMPLATEDATA)) continue;
    // Packs the first character into the low byte, so "srtn" becomes 0x6E747273. Going through
    // BYTE keeps a negative char from spreading its sign into the upper bytes.
    const DWORD id = static_cast<DWORD>(static_cast<BYTE>(o.id[0])) |
                     (static_cast<DWORD>(static_cast<BYTE>(o.id[1])) << 8) |
                     (static_cast<DWORD>(static_cast<BYTE>(o.id[2])) << 16) |
                     (static_cast<DWORD>(static_cast<BYTE>(o.id[3])) << 24);
    // An empty chunk counts as absent, but a chunk that is present and cannot be read fails the
    // whole load.
    if (!Find(h, body, id, &size) || size == 0) continue;
    KV_RETURN_IF_FAILED(ReadInto(h, size, &(info->*o.item)));
    info->flags |= o.bit;
  }
  return S_OK;
}

// The getters share this signature, which lets one table drive them all.
typedef HRESULT (STDMETHODCALLTYPE IKvReadProjLink::*LinkSlot)(IStream**);

// Reads a whole item stream (positioned at its end) into a new block.
HRESULT ReadStream(IStream* s, tKVFIO_LINKITEM* item, GUID* guid, bool* exact16) {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  ULARGE_INTEGER end;
  end.QuadPart = 0;
  // The current position is taken as the length, which is why the stream must arrive at its end.
  // Lengths of 4 GiB and more are refused because an item's size is a DWORD.
  if (FAILED(s->Seek(zero, STREAM_SEEK_CUR, &end)) || end.QuadPart >= 0x100000000ull) return KVERR_STREAMREAD;
  const DWORD length = static_cast<DWORD>(end.QuadPart);
  if (FAILED(s->Seek(zero, STREAM_SEEK_SET, nullptr))) return KVERR_STREAMREAD;
  // A GUID goes into a fixed field instead of a block. A 10-byte stream gives ten bytes and six
  // zeros with exact16 false; of a longer one the first 16 bytes are taken, again with exact16
  // false.
  if (guid) {
    BYTE g[16] = {};
    const ULONG want = length < 16 ? length : 16;
    ULONG got = 0;
    if (want && (FAILED(s->Read(g, want, &got)) || got != want)) return KVERR_STREAMREAD;
    std::memcpy(guid, g, 16);
    *exact16 = length == 16;
    return S_OK;
  }
  // An empty stream succeeds with a null item. The caller still sets the flag, so validation later
  // rejects the record.
  if (length == 0) {
    item->data = nullptr;
    item->size = 0;
    return S_OK;
  }
  void* p = KvGlobalAllocPtr(length);
  if (!p) return E_OUTOFMEMORY;
  ULONG got = 0;
  // A stream may report success and deliver fewer bytes, hence the check of got as well.
  if (FAILED(s->Read(p, length, &got)) || got != length) {
    KvGlobalFreePtr(p);
    return KVERR_STREAMREAD;
  }
  item->data = p;
  item->size = length;
  return S_OK;
}

// Queries the getters in table order. KVERR_NOTFOUND or a null stream skips an item; another
// failure ends the loop quietly, keeping what was loaded so far.
void FillFromLink(IKvReadProjLink* link, _tagKVFIO_linkprojinfo* info) {
  const struct {
    LinkSlot slot;
    DWORD bit;
    tKVFIO_LINKITEM _tagKVFIO_linkprojinfo::*item;
  } order[] = {
      {&IKvReadProjLink::GetProjectPath, KVLINK_PROJECTPATH, &_tagKVFIO_linkprojinfo::projectPath},
      {&IKvReadProjLink::GetCommandLine, KVLINK_COMMANDLINE, &_tagKVFIO_linkprojinfo::commandLine},
      {&IKvReadProjLink::GetRenderFormat, KVLINK_RENDERFORMAT, nullptr},
      {&IKvReadProjLink::GetTemplateName, KVLINK_TEMPLATENAME, &_tagKVFIO_linkprojinfo::templateName},
      {&IKvReadProjLink::GetTemplateData, KVLINK_TEMPLATEDATA, &_tagKVFIO_linkprojinfo::templateData},
      {&IKvReadProjLink::GetTemplateData2, KVLINK_TEMPLATEDATA2, &_tagKVFIO_linkprojinfo::templateData2},
      {&IKvReadProjLink::GetCreatedBy, KVLINK_CREATEDBY, &_tagKVFIO_linkprojinfo::createdBy},
      {&IKvReadProjLink::GetWindowClass, KVLINK_WINDOWCLASS, &_tagKVFIO_linkprojinfo::windowClass},
      {&IKvReadProjLink::GetEmbeddedProject, KVLINK_EMBEDDED, &_tagKVFIO_linkprojinfo::embedded},
  };
  for (const auto& o : order) {
    PlatComPtr<IStream> s;
    const HRESULT hr = (link->*o.slot)(s.put());
    if (hr == KVERR_NOTFOUND) continue;
    if (FAILED(hr)) return;
    if (!s) continue;
    tKVFIO_LINKITEM item = {nullptr, 0};
    bool exact16 = false;
    const HRESULT rd =
        o.item ? ReadStream(s.get(), &item, nullptr, nullptr) : ReadStream(s.get(), nullptr, &info->renderFormat, &exact16);
    s = nullptr;
    if (rd != S_OK) return;
    if (o.item) {
      info->*o.item = item;
      info->flags |= o.bit;
    } else if (exact16) {
      // With a stream of another length renderFormat has been overwritten but stays unflagged, so
      // readers must test the flag first.
      info->flags |= o.bit;
    }
  }
}

}  // namespace

extern "C" {

// Zeroes the record without freeing: buffers still held would be lost, so a filled record goes
// through ProjectLinkInfo_Free first.
void ProjectLinkInfo_Clear(_tagKVFIO_linkprojinfo* info) {
  if (info) std::memset(info, 0, sizeof *info);
}

// Hands over every buffer pointer whatever its flag says, so the record must have been cleared or
// filled beforehand. The render format and its flag stay as they are.
void ProjectLinkInfo_Free(_tagKVFIO_linkprojinfo* info) {
  if (!info) return;
  for (const ItemSlot& b : kBuffers) {
    tKVFIO_LINKITEM& it = info->*b.item;
    KvGlobalFreePtr(it.data);
    it.data = nullptr;
    it.size = 0;
    info->flags &= ~b.bit;
  }
}

// Flags 0x3 with both buffers filled give S_OK; flags 0x83 with an empty embedded item give
// KVERR_PROJECTLINKINVALID.
HRESULT ProjectLinkInfo_Validate(const _tagKVFIO_linkprojinfo* info) {
  if (!info) return KVERR_PROJECTLINKINVALID;
  auto usable = [&](const tKVFIO_LINKITEM& it) { return it.data && it.size; };
  if ((info->flags & (KVLINK_PROJECTPATH | KVLINK_COMMANDLINE)) != (KVLINK_PROJECTPATH | KVLINK_COMMANDLINE) ||
      !usable(info->projectPath) || !usable(info->commandLine))
    return KVERR_PROJECTLINKINVALID;
  for (const ItemSlot& b : kBuffers)
    if ((info->flags & b.bit) && !usable(info->*b.item)) return KVERR_PROJECTLINKINVALID;
  // Only the template name and the embedded project are examined for data without a flag, and such
  // data gives S_FALSE, not a failure.
  const bool strayName = !(info->flags & KVLINK_TEMPLATENAME) && (info->templateName.data || info->templateName.size);
  const bool strayProject = !(info->flags & KVLINK_EMBEDDED) && (info->embedded.data || info->embedded.size);
  return strayName || strayProject ? S_FALSE : S_OK;
}

HRESULT ProjectLinkRiff_LoadInfo(HANDLE file, _tagKVFIO_linkprojinfo* info, int* found) {
  if (!info || !found) return E_INVALIDARG;
  *found = 0;
  if (!SeekTo(file, 0)) return KVERR_FILEREAD;
  DWORD body = 0;
  KV_RETURN_IF_FAILED(riff_ReadFileID(file, &body, nullptr));
  // Cleared only once the RIFF header has been accepted, so a file of another kind leaves the
  // record untouched. Earlier buffers are not freed here.
  ProjectLinkInfo_Clear(info);
  HRESULT hr = LoadRiff(file, body, info);
  if (hr != S_OK) {
    ProjectLinkInfo_Free(info);
    return hr;
  }
  *found = 1;
  return S_OK;
}

HRESULT ProjectLinkReadMeta_LoadInfo(IKvReadMeta* meta, _tagKVFIO_linkprojinfo* info, int* found) {
  if (!meta || !info || !found) return E_INVALIDARG;
  *found = 0;
  PlatComPtr<IKvReadProjLink> link;
  const HRESULT qi = meta->QueryInterface(IID_IKvReadProjLink, link.putVoid());
  KV_RETURN_IF_FAILED(qi);
  // A successful query without an interface returns that success with *found at 0, so callers must
  // look at found as well as the result.
  if (!link) return qi;
  FillFromLink(link.get(), info);
  link = nullptr;
  const HRESULT v = ProjectLinkInfo_Validate(info);
  // S_FALSE still counts as found. On failure the buffers already loaded stay in the record, and
  // the caller has to free them.
  if (v == S_OK || v == S_FALSE) *found = 1;
  return v;
}

}  // extern "C"
