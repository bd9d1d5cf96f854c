// Following the Q sub-channel: an image's from its CUE sheet, and what a
// sector's Q says noted into a table of contents.
#include "platform/cd/cdsubq.h"

#include <algorithm>
#include <cstring>

#include "platform/cd/cdtoc.h"

namespace {

// The next word of a line (spaces and tabs between words).
bool CueWord(const char*& at, const char* end, const char** word, size_t* length) {
  while (at < end && (*at == ' ' || *at == '\t')) ++at;
  // The cursor then stands at the line's end, so further calls on the same line fail too.
  if (at >= end) return false;
  *word = at;
  while (at < end && *at != ' ' && *at != '\t') ++at;
  *length = static_cast<size_t>(at - *word);
  return true;
}

// Clearing bit 0x20 folds lower case to upper: 'f' (0x66) becomes 'F' (0x46). The keyword itself
// must therefore be given in capital letters.
bool CueIs(const char* word, size_t length, const char* keyword) {
  const size_t n = strlen(keyword);
  if (length != n) return false;
  for (size_t i = 0; i < n; ++i)
    if ((word[i] & ~0x20) != keyword[i]) return false;
  return true;
}

// Up to `digits` decimal digits, at least one, nothing else.
bool CueNumber(const char* word, size_t length, size_t digits, DWORD* value) {
  // The digit limit also keeps the sum below from overflowing; callers ask for 3 digits at most.
  if (length == 0 || length > digits) return false;
  DWORD v = 0;
  for (size_t i = 0; i < length; ++i) {
    if (word[i] < '0' || word[i] > '9') return false;
    v = v * 10 + static_cast<DWORD>(word[i] - '0');
  }
  *value = v;
  return true;
}

// "mm:ss:ff" as sectors.
bool CueMsf(const char* word, size_t length, DWORD* sectors) {
  const char* colon1 = static_cast<const char*>(memchr(word, ':', length));
  if (!colon1) return false;
  const char* rest = colon1 + 1;
  const size_t restLength = length - static_cast<size_t>(rest - word);
  const char* colon2 = static_cast<const char*>(memchr(rest, ':', restLength));
  if (!colon2) return false;
  DWORD m = 0, s = 0, f = 0;
  // Minutes may have three digits, seconds stay below 60, and a third colon fails as a non-digit.
  // "02:10:30" gives (2 * 60 + 10) * 75 + 30 = 9780.
  if (!CueNumber(word, static_cast<size_t>(colon1 - word), 3, &m) ||
      !CueNumber(rest, static_cast<size_t>(colon2 - rest), 2, &s) ||
      !CueNumber(colon2 + 1, restLength - static_cast<size_t>(colon2 + 1 - rest), 2, &f) || s >= 60 ||
      f >= kCdSectorsPerSecond)
    return false;
  *sectors = (m * 60 + s) * kCdSectorsPerSecond + f;
  return true;
}

// Grows a track's index list to `count` points, keeping those it had.
bool CdSubQ_GrowIndexes(_track* track, DWORD count) {
  // Allocating a list replaces the one the track had, so its points are copied out first. The new
  // slots at the end are left for the caller to fill.
  std::vector<DWORD> kept(track->indexes, track->indexes + track->indexCount);
  if (FAILED(cdrtoc_AllocIndexList(track, count))) {
    // If the larger list cannot be had, one of the old size is tried, to put the old points back.
    if (!kept.empty() && SUCCEEDED(cdrtoc_AllocIndexList(track, static_cast<DWORD>(kept.size()))))
      std::copy(kept.begin(), kept.end(), track->indexes);
    return false;
  }
  std::copy(kept.begin(), kept.end(), track->indexes);
  return true;
}

}  // namespace

bool CdCue_ReadIndexes(const char* text, size_t size, std::vector<CdCueIndex>* out) {
  out->clear();
  if (!text) return false;
  // Lines are gathered here and moved to the caller only when the whole sheet passes, so a failure
  // leaves the output empty.
  std::vector<CdCueIndex> found;
  const char* at = text;
  const char* end = text + size;
  int files = 0;
  DWORD track = 0;
  bool ok = true;
  while (ok && at < end) {
    const char* lineEnd = at;
    while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r') ++lineEnd;
    const char* word = nullptr;
    size_t length = 0;
    if (CueWord(at, lineEnd, &word, &length)) {
      if (CueIs(word, length, "FILE")) {
        ok = ++files == 1;
      } else if (CueIs(word, length, "PREGAP") || CueIs(word, length, "POSTGAP")) {
        ok = false;
      } else if (CueIs(word, length, "TRACK")) {
        DWORD number = 0;
        // With track starting at 0, the first TRACK must be 1 and each later one the next number.
        ok = CueWord(at, lineEnd, &word, &length) && CueNumber(word, length, 2, &number) && number == track + 1 &&
             number <= kCdMaxTracks;
        track = number;
      } else if (CueIs(word, length, "INDEX")) {
        DWORD index = 0, position = 0;
        ok = track > 0 && CueWord(at, lineEnd, &word, &length) && CueNumber(word, length, 2, &index) &&
             CueWord(at, lineEnd, &word, &length) && CueMsf(word, length, &position);
        // Two lines may share a sector, but none may lie before the last. The first INDEX of the
        // sheet has no line to compare with and only has to be 0 or 1.
        if (ok && !found.empty()) {
          const CdCueIndex& last = found.back();
          const bool sameTrack = last.track == track;
          // In one track the numbers climb by one from 0 or 1; a new track starts at 0 or 1.
          ok = (sameTrack ? index == last.index + 1 : index <= 1) && position + kCdFirstTrackPregap >= last.sector;
        } else if (ok) {
          ok = index <= 1;
        }
        // An INDEX at 03:20:00 is position 15000 and is kept as sector 15150.
        if (ok) found.push_back(CdCueIndex{track, index, position + kCdFirstTrackPregap});
      }
    }
    // Words left over on a line are dropped, and any run of CR and LF counts as one line end, so
    // blank lines vanish.
    at = lineEnd;
    while (at < end && (*at == '\n' || *at == '\r')) ++at;
  }
  if (!ok) return false;
  *out = std::move(found);
  return true;
}

bool CdCue_QAt(const std::vector<CdCueIndex>& indexes, DWORD sector, CdSubQ* q) {
  // The search needs the lines sorted by sector, which CdCue_ReadIndexes ensures. It finds the
  // first line past the sector, and the one before it holds the sector: with lines at 150, 15150
  // and 15300, sector 15200 belongs to the second. Of lines at the same sector the last wins.
  auto after = std::upper_bound(indexes.begin(), indexes.end(), sector,
                                [](DWORD s, const CdCueIndex& i) { return s < i.sector; });
  if (after == indexes.begin()) return false;
  const CdCueIndex& in = *(after - 1);
  q->track = in.track;
  q->index = in.index;
  return true;
}

extern "C" void cdrtoc_FollowSubQ(_toc* toc, DWORD sector, const CdSubQ* q) {
  if (!q) return;
  const DWORD count = cdrtoc_GetTrackCount(toc);
  for (DWORD i = 0; i < count; ++i) {
    _track* t = &toc->tracks[i];
    if (t->number != q->track) continue;
    // Index 1 matches neither branch: the track's start is already in the table and is not moved.
    if (q->index == 0) {
      // The pause lies before the track's start; its first sector read is where it begins.
      if (sector < t->start && (t->pregapStart >= t->start || sector < t->pregapStart)) {
        // The earliest pause sector seen wins, so repeated or later sectors change nothing. The
        // track before is cut to match: start 150 and a pause at 15150 leave it 15000 sectors.
        t->pregapStart = sector;
        if (i > 0 && sector > toc->tracks[i - 1].start) toc->tracks[i - 1].sectors = sector - toc->tracks[i - 1].start;
      }
    } else if (q->index >= 2 && q->index <= 99 && sector > t->start) {
      // Index 2 goes to slot 0. With one point held, index 4 is passed over until index 3 has been
      // noted.
      const DWORD slot = q->index - 2;
      // Index points in order only: a list without gaps.
      if (slot < t->indexCount) {
        if (sector < t->indexes[slot]) t->indexes[slot] = sector;
      } else if (slot == t->indexCount && CdSubQ_GrowIndexes(t, slot + 1)) {
        t->indexes[slot] = sector;
      }
    }
    return;
  }
}
