// The files a project's soft synths refer to (their sample collections)
// travel with the media: collected with the same questions, copied with the
// same renaming rule, and the references re-pointed at the copies.
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/files/fileattr.h"
#include "platform/files/filemove.h"
#include "platform/unicode.h"
#include "project/mediacopy.h"
#include "project/payload_io.h"
#include "project/projfile.h"
#include "project/projsave.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/files/paths.h"

namespace {

// The synthesizer's built-in collection is never a file to copy.
constexpr GUID kRefBuiltInCollection = {0xF17E8673, 0xC3B4, 0x11D1, {0x87, 0x0B, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
// Byte offsets into the 1,080-byte record. A reference travels only when the 32-bit word at 8 is
// zero, and the GUID at 536 is what Ref_Travels compares with the built-in collection.
constexpr size_t kRefWordAt8 = 8, kRefKindAt = 536;

// Reads the path as UTF-16, low byte first, up to the first zero. The limit of 259 characters
// keeps a field without a terminator from running into the bytes behind it.
std::u16string Ref_Path(const BYTE* r) {
  std::u16string p;
  for (size_t i = 0; i < 259; ++i) {
    const char16_t c = static_cast<char16_t>(r[KVPROJFILE_DLSPATHOFFSET + 2 * i] | (r[KVPROJFILE_DLSPATHOFFSET + 2 * i + 1] << 8));
    if (!c) break;
    p += c;
  }
  return p;
}

// Clearing all 520 bytes (260 characters) first removes the rest of a longer old path. Writing at
// most 259 characters then leaves a terminator in place, as Ref_Path expects.
void Ref_SetPath(BYTE* r, const std::u16string& path) {
  std::memset(r + KVPROJFILE_DLSPATHOFFSET, 0, 520);
  for (size_t i = 0; i < path.size() && i < 259; ++i) {
    r[KVPROJFILE_DLSPATHOFFSET + 2 * i] = static_cast<BYTE>(path[i]);
    r[KVPROJFILE_DLSPATHOFFSET + 2 * i + 1] = static_cast<BYTE>(path[i] >> 8);
  }
}

bool Ref_Exists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The trailing separator stays, to match the job's folder: "C:\a\b.dls" gives "C:\a\". A bare file
// name gives an empty string.
std::u16string Ref_FolderOf(const std::u16string& p) {
  const size_t cut = p.find_last_of(u"\\/");
  return cut == std::u16string::npos ? std::u16string() : p.substr(0, cut + 1);
}

// Every reference the synthesizer hands out; false without a synthesizer.
HRESULT Ref_Enumerate(std::vector<std::vector<BYTE>>* out, IKvDlsReferences** keep) {
  out->clear();
  const tKVPROJFILESERVICES& services = ProjFile_Services();
  // S_FALSE still passes as success: collecting goes on with an empty list, while
  // CopyMedia_ListReferencedFiles accepts nothing but S_OK.
  if (!services.createDlsReferences) return S_FALSE;
  PlatComPtr<IKvDlsReferences> refs;
  KV_RETURN_IF_FAILED(services.createDlsReferences(refs.put()));
  if (!refs) return S_FALSE;
  for (DWORD i = 0;; ++i) {
    std::vector<BYTE> r(KVCOPY_REFBYTES, 0);
    // The record's size goes into its first four bytes before the call, and the buffer is fresh
    // and zeroed for each index.
    Payload_Put32(r.data(), 0, KVCOPY_REFBYTES);
    if (refs->Enumerate(i, r.data()) != S_OK) break;
    out->push_back(std::move(r));
  }
  if (keep) *keep = refs.Detach();
  return S_OK;
}

// A reference that names a file the project uses.
bool Ref_Travels(const std::vector<BYTE>& r) {
  GUID kind;
  // Copied out because a byte buffer promises no alignment for a GUID.
  std::memcpy(&kind, r.data() + kRefKindAt, sizeof kind);
  return !(kind == kRefBuiltInCollection) && !Ref_Path(r.data()).empty() && Payload_Get32(r.data(), kRefWordAt8) == 0 &&
         Payload_Get32(r.data(), KVPROJFILE_DLSINUSEOFFSET) != 0;
}

}  // namespace

// Adds an item for each travelling reference, with the answer to its replace question. A source
// that is missing or already in the folder is listed too, without a question;
// CopyMedia_CopyReferencedFiles repeats both tests and skips it.
HRESULT CopyMedia_CollectReferencedFiles(tKVCOPYMEDIAJOB* job) {
  if (!job) return E_INVALIDARG;
  std::vector<std::vector<BYTE>> all;
  const HRESULT listed = Ref_Enumerate(&all, nullptr);
  if (FAILED(listed)) return listed;
  // The copying step reads `items` as a plain array of tKVCOPYREFERENCE, so the records have to
  // lie in the list itself.
  constexpr DWORD kRefListFlags = KVLIST_ANYTHREAD | KVLIST_INPLACE;
  if (!job->references)
    KV_RETURN_IF_FAILED(KvList_CreateExZ(&job->references, sizeof(tKVCOPYREFERENCE), 4, 4, kRefListFlags, 0, 0, 0));
  // Both live across the loop, so one answer "to all" settles the later files as well.
  bool yesToAll = false, noToAll = false;
  for (const std::vector<BYTE>& r : all) {
    if (!Ref_Travels(r)) continue;
    tKVCOPYREFERENCE item{};
    std::memcpy(item.record, r.data(), KVCOPY_REFBYTES);
    const std::u16string source = Ref_Path(r.data());
    if (!CopyMedia_SameFolder(Ref_FolderOf(source).c_str(), job->folder) && Ref_Exists(source)) {
      const std::u16string target = std::u16string(job->folder) + KvGetFileNamePtrW(source.c_str());
      if (Ref_Exists(target)) {
        // The target counts as in use when a reference the synth does not
        // use right now names it.
        bool inUse = false;
        for (const std::vector<BYTE>& other : all)
          if (Payload_Get32(other.data(), KVPROJFILE_DLSINUSEOFFSET) == 0 &&
              lstrcmpiW(Ref_Path(other.data()).c_str(), target.c_str()) == 0)
            inUse = true;
        const HRESULT answer = CopyMedia_Ask(target, inUse, &yesToAll, &noToAll);
        if (FAILED(answer)) return answer;
        // An in-use target is not overwritten whatever the answer. With overwrite 0 the copy runs
        // into the existing file and takes a numbered name.
        item.overwrite = answer == 1 && !inUse ? 1u : 0u;
      }
    }
    KV_RETURN_IF_FAILED(KvList_InsertOne(job->references, -1, &item));
  }
  return S_OK;
}

// Works on the list CopyMedia_CollectReferencedFiles filled; without a list or a synthesizer there
// is nothing to do and the result is S_OK. An error stops the loop, and references handled before
// it stay re-pointed.
HRESULT CopyMedia_CopyReferencedFiles(tKVCOPYMEDIAJOB* job) {
  if (!job) return E_INVALIDARG;
  if (!job->references || !job->references->count) return S_OK;
  const tKVPROJFILESERVICES& services = ProjFile_Services();
  PlatComPtr<IKvDlsReferences> refs;
  if (!services.createDlsReferences) return S_OK;
  KV_RETURN_IF_FAILED(services.createDlsReferences(refs.put()));
  if (!refs) return S_OK;
  HRESULT hr = S_OK;
  auto* items = static_cast<tKVCOPYREFERENCE*>(job->references->items);
  for (LONG i = 0; SUCCEEDED(hr) && i < job->references->count; ++i) {
    // Cancelling takes effect between two files, not within a copy.
    if (job->job.flags & KVJOB_CANCELLED) {
      hr = KVERR_CANCELLED;
      break;
    }
    tKVCOPYREFERENCE& item = items[i];
    const std::u16string source = Ref_Path(item.record);
    if (CopyMedia_SameFolder(Ref_FolderOf(source).c_str(), job->folder) || !Ref_Exists(source)) continue;
    LPCWSTR name = KvGetFileNamePtrW(source.c_str());
    WCHAR target[260];
    hr = CopyMedia_MakeTargetName(job->folder, name, target, 0, 260);
    if (FAILED(hr)) break;
    hr = CopyMedia_CopyAside(source, target, item.overwrite != 0);
    bool renamed = false;
    // With "drums.dls" taken it tries "drums - 1.dls", then "drums - 2.dls", until a name is free
    // or another error comes. These tries pass false for overwrite: the user's consent covered the
    // plain name alone.
    for (int n = 1; hr == KVERR_FILEEXISTS; ++n) {
      hr = CopyMedia_MakeTargetName(job->folder, name, target, n, 260);
      if (SUCCEEDED(hr)) hr = CopyMedia_CopyAside(source, target, false);
      renamed = true;
    }
    if (FAILED(hr)) break;
    if (renamed)
      KvErrorHandler_DetailsAddString(KVS_FILERENAMED,
                                      u"Media file %s was renamed to %s to avoid destroying existing file.",
                                      source.c_str(), target);
    // The record changes after the copy has succeeded, so a failed copy leaves the reference at
    // its original file. The other fields go back to the synthesizer as they were read.
    Ref_SetPath(item.record, target);
    hr = refs->Load(item.record);
  }
  return hr;
}

void CopyMedia_ListReferencedFiles(std::vector<std::u16string>* out) {
  out->clear();
  std::vector<std::vector<BYTE>> all;
  // S_FALSE and errors both leave the list empty; the caller gets no error code.
  if (Ref_Enumerate(&all, nullptr) != S_OK) return;
  for (const std::vector<BYTE>& r : all)
    if (Ref_Travels(r) && Ref_Exists(Ref_Path(r.data()))) out->push_back(Ref_Path(r.data()));
}
