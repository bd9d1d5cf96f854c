// PQ lists: items kept in start order, their check against the audio CD
// rules, and the TOC they become. Item positions are frames of the
// disc-at-once stream, which starts at 00:00:00 with track 1's 2 s pregap,
// so they map to disc sectors without an offset.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/cd/cdpq.h"
#include "platform/cd/cdtoc.h"
#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "tarnk/core/containers/list.h"

namespace {

// Keeps PQ items in start order, checks them against the audio CD rules and turns them into a TOC.
// The check and the TOC both work on a sorted vector of the list's track pointers, so they do not
// rely on the order in the list. KvPQList_ItemListToTOC does not run the Red Book check; callers
// who want it go through the pqlist calls, where the frame position check passes on to the rule
// check. The CD-TEXT readers at the end are independent of the lists.
constexpr DWORD kPqMinTrackSectors = 4 * kCdSectorsPerSecond;
// 79:59:74, the longest program area a CD-R offers.
constexpr DWORD kPqMaxDiscSectors = 80 * 60 * kCdSectorsPerSecond - 1;

// The slot holds a pointer to the item, not the item itself. The list must not be null and index
// must be in range; the result can be null, which callers test for.
tKVPQITEM* PqItemAt(tKVLIST* list, LONG index) {
  void* p = nullptr;
  memcpy(&p, static_cast<BYTE*>(list->items) + static_cast<size_t>(index) * list->itemSize, sizeof p);
  return static_cast<tKVPQITEM*>(p);
}

std::vector<tKVPQITEM*> PqTracksInOrder(tKVLIST* list) {
  std::vector<tKVPQITEM*> tracks;
  for (LONG i = 0; list && i < list->count; ++i) {
    tKVPQITEM* item = PqItemAt(list, i);
    if (item && item->kind == KVPQ_TRACK) tracks.push_back(item);
  }
  // Tracks with equal starts keep their order in the list.
  std::stable_sort(tracks.begin(), tracks.end(),
                   [](const tKVPQITEM* a, const tKVPQITEM* b) { return a->start < b->start; });
  return tracks;
}

// The furthest end of any item, index items included, with a negative length counted as zero. An
// empty or null list ends at 0.
INT64 PqListEnd(tKVLIST* list) {
  INT64 end = 0;
  for (LONG i = 0; list && i < list->count; ++i) {
    tKVPQITEM* item = PqItemAt(list, i);
    if (item) end = std::max(end, item->start + std::max<INT64>(item->length, 0));
  }
  return end;
}

// Rounds down to the sector that contains the frame.
DWORD PqSectorOf(INT64 frames) { return static_cast<DWORD>(frames / kCdFramesPerSector); }

void PqSay(LPWSTR out, int size, const char* text) {
  if (!out || size <= 0) return;
  int i = 0;
  for (; text[i] && i < size - 1; ++i) out[i] = static_cast<WCHAR>(text[i]);
  out[i] = 0;
}

bool PqIsrcWellFormed(const char* isrc) {
  // The limit of 16 is the size of the isrc field, so an unterminated one is not read past its
  // end.
  size_t n = strnlen(isrc, 16);
  if (n != 12) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = isrc[i];
    bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    if (!alnum || (i >= 5 && !(c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

// New items are index items. A negative start is refused, a negative length becomes zero and a
// null name leaves the name empty.
extern "C" LONG KvPQList_AutoAdjustForAdd(tKVLIST* list, LPCWSTR name, INT64 start, INT64 length, DWORD flags) {
  if (!list || start < 0) return -1;
  tKVPQITEM item{};
  item.kind = KVPQ_INDEX;
  item.start = start;
  item.length = length < 0 ? 0 : length;
  item.flags = flags;
  if (name) lstrcpynW(item.name, name, 64);
  LONG at = 0;
  for (; at < list->count; ++at) {
    tKVPQITEM* other = PqItemAt(list, at);
    if (other && other->start == start) {  // one item per position
      *other = item;
      return at;
    }
    // The first item that starts later marks the insertion point, which keeps the list sorted.
    // This relies on the list being in start order already.
    if (other && other->start > start) break;
  }
  LONG index = -1;
  if (FAILED(KvList_AllocAndInsertItem(list, &item, sizeof item, at, &index))) return -1;
  return index;
}

extern "C" HRESULT KvPQList_ItemListToTOC(_toc* toc, tKVLIST* list) {
  if (!toc || !list) return E_POINTER;
  std::vector<tKVPQITEM*> tracks = PqTracksInOrder(list);
  if (tracks.empty()) return KVCD_E_NOTRACKS;
  if (tracks.size() > kCdMaxTracks) return E_INVALIDARG;
  // Track 1 cannot start inside the disc's 2 s pregap.
  if (PqSectorOf(tracks[0]->start) < kCdFirstTrackPregap) return E_INVALIDARG;
  HRESULT hr = cdrtoc_AllocTrackList(toc, static_cast<DWORD>(tracks.size()));
  if (FAILED(hr)) return hr;
  // Rounds up, so a partly filled last sector still lies before the lead-out: an end at frame 882
  // 001 gives sector 1501, not 1500.
  DWORD leadOut = static_cast<DWORD>((PqListEnd(list) + kCdFramesPerSector - 1) / kCdFramesPerSector);
  for (size_t i = 0; i < tracks.size(); ++i) {
    _track* t = &toc->tracks[i];
    const tKVPQITEM* item = tracks[i];
    // Disc tracks count from 1 whatever the program numbered its items.
    t->number = static_cast<DWORD>(i + 1);
    t->kind = KVCDTRACK_AUDIO;
    t->control = ((item->flags & KVPQF_PREEMPHASIS) ? KVCDCTRL_PREEMPHASIS : 0) |
                 ((item->flags & KVPQF_COPYPERMITTED) ? KVCDCTRL_COPYPERMITTED : 0);
    t->start = PqSectorOf(item->start);
    // Only track 1 has a pregap, from sector 0. Later tracks have none, so the track before runs
    // right up to their start.
    t->pregapStart = i == 0 ? 0 : t->start;
    if (item->flags & KVPQF_ISRC) {
      memcpy(t->isrc, item->isrc, 12);
      t->isrc[12] = 0;
      t->flags |= KVCDTRACKF_ISRC;
    }
    t->bytesPerFrame = kCdAudioSectorBytes;
  }
  for (size_t i = 0; i < tracks.size(); ++i) {
    DWORD end = i + 1 < tracks.size() ? toc->tracks[i + 1].pregapStart : leadOut;
    // Two tracks starting in the same sector would give no length; the test yields 0 here and
    // keeps the unsigned subtraction from wrapping.
    toc->tracks[i].sectors = end > toc->tracks[i].start ? end - toc->tracks[i].start : 0;
  }
  // Index items inside a track become its index points 2, 3...
  for (size_t i = 0; i < tracks.size(); ++i) {
    _track* t = &toc->tracks[i];
    std::vector<DWORD> points;
    for (LONG k = 0; k < list->count; ++k) {
      tKVPQITEM* item = PqItemAt(list, k);
      if (!item || item->kind != KVPQ_INDEX) continue;
      DWORD at = PqSectorOf(item->start);
      // An item in the track's first sector would coincide with index 1, and one at the end
      // belongs to the next track.
      if (at > t->start && at < t->start + t->sectors) points.push_back(at);
    }
    std::sort(points.begin(), points.end());
    // Items at different frames can round down to the same sector, as 117 600 and 117 601 both
    // give 200.
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() > 97) points.resize(97);
    // If this allocation fails, the points are left out but the TOC is still completed and S_OK
    // returned.
    if (!points.empty() && SUCCEEDED(cdrtoc_AllocIndexList(t, static_cast<DWORD>(points.size()))))
      std::copy(points.begin(), points.end(), t->indexes);
  }
  toc->firstTrack = 1;
  toc->lastTrack = static_cast<DWORD>(tracks.size());
  toc->leadOut = leadOut;
  toc->sessions = 1;
  return S_OK;
}

// Stops at the first broken rule. The comma expressions write the message and then answer 0;
// problem may be null, and is empty when the list passes.
extern "C" int pqlist_CheckRedbook(tKVLIST* list, LPWSTR problem, int size) {
  PqSay(problem, size, "");
  std::vector<tKVPQITEM*> tracks = PqTracksInOrder(list);
  if (tracks.empty()) return PqSay(problem, size, "The disc has no tracks."), 0;
  if (tracks.size() > kCdMaxTracks) return PqSay(problem, size, "A disc holds at most 99 tracks."), 0;
  // Exactly frame 88 200 is required here, while KvPQList_ItemListToTOC also accepts a later
  // start.
  if (tracks[0]->start != static_cast<INT64>(kCdFirstTrackPregap) * kCdFramesPerSector)
    return PqSay(problem, size, "The first track must start 2 seconds into the disc."), 0;
  INT64 end = PqListEnd(list);
  for (size_t i = 0; i < tracks.size(); ++i) {
    // The last track is measured to the end of the list, so its item, or another one, must carry a
    // length. The minimum is 300 sectors, or 176 400 frames.
    INT64 next = i + 1 < tracks.size() ? tracks[i + 1]->start : end;
    if (next - tracks[i]->start < static_cast<INT64>(kPqMinTrackSectors) * kCdFramesPerSector)
      return PqSay(problem, size, "Every track must last at least 4 seconds."), 0;
    if ((tracks[i]->flags & KVPQF_ISRC) && !PqIsrcWellFormed(tracks[i]->isrc))
      return PqSay(problem, size, "An ISRC must be 5 letters or digits followed by 7 digits."), 0;
  }
  // end counts from 00:00:00, so the 150 sectors of pregap are added to the program area's limit
  // of 359 999.
  if (end / kCdFramesPerSector > kPqMaxDiscSectors + kCdFirstTrackPregap)
    return PqSay(problem, size, "The disc is longer than 79:59:74."), 0;
  return KVPQ_VALID;
}

extern "C" int pqlist_ValidateAgainstRedbook(HWND owner, tKVLIST* list) {
  WCHAR problem[128];
  int ok = pqlist_CheckRedbook(list, problem, 128);
  if (!ok && owner) MessageBoxW(owner, problem, u"CD", 0x30 /* MB_ICONWARNING */);
  return ok;
}

extern "C" int pqlist_ValidateFramePositions(HWND owner, HKVCD, tKVLIST*, tKVLIST* list, DWORD) {
  // Positions between sector boundaries cannot be written; the caller is told
  // before anything is burned.
  for (LONG i = 0; list && i < list->count; ++i) {
    tKVPQITEM* item = PqItemAt(list, i);
    // Frame 88 200 is 150 whole sectors and passes; 88 201 leaves a remainder of 1 and fails.
    // Without an owner the refusal is silent.
    if (item && item->start % kCdFramesPerSector != 0) {
      if (owner) MessageBoxW(owner, u"A track or index starts between two CD sectors.", u"CD", 0x30);
      return 0;
    }
  }
  return pqlist_ValidateAgainstRedbook(owner, list);
}

extern "C" int cdtext_GetTrackCount(const tKVCDTEXT* text) {
  if (!text || text->size != sizeof(tKVCDTEXT)) return 0;
  // The cap keeps a larger trackCount from leading cdtext_GetItemText past the tracks a disc can
  // have.
  return static_cast<int>(std::min<DWORD>(text->trackCount, kCdMaxTracks));
}

extern "C" HRESULT cdtext_GetItemText(const tKVCDTEXT* text, int track, int item, LPWSTR out, int size) {
  if (!out || size <= 0) return E_POINTER;
  // Cleared before the other checks, so every later failure leaves an empty string.
  out[0] = 0;
  if (!text || text->size != sizeof(tKVCDTEXT)) return E_INVALIDARG;
  if (track < 0 || track > cdtext_GetTrackCount(text)) return E_INVALIDARG;
  const tKVCDTEXTENTRY& entry = text->entries[track];
  const WCHAR* src = item == KVCDTEXT_TITLE ? entry.title : item == KVCDTEXT_PERFORMER ? entry.performer : nullptr;
  if (!src) return E_INVALIDARG;
  int i = 0;
  // Text too long for out is cut to size - 1 characters and still answers S_OK.
  for (; i < KVCDTEXT_CHARS - 1 && src[i] && i < size - 1; ++i) out[i] = src[i];
  out[i] = 0;
  return S_OK;
}
