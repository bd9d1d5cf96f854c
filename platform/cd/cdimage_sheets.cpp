// CUE sheet and cdrdao TOC file of an image.
#include "platform/cd/cdimage_sheets.h"

#include <cstdio>

namespace {

// Builds the CUE sheet and the cdrdao TOC as strings from one CdSheet, without touching a file.
// Both writers walk the tracks in order and turn disc sectors into BIN positions by subtracting
// sheet.origin; the arithmetic is unsigned, so a position before the origin would wrap. The CUE
// gives absolute index positions, while the TOC gives each track a start and a length in the BIN
// with its pregap included.
std::string SheetMsf(DWORD sectors) {
  char text[16];
  snprintf(text, sizeof text, "%02u:%02u:%02u", sectors / (60 * kCdSectorsPerSecond),
           (sectors / kCdSectorsPerSecond) % 60, sectors % kCdSectorsPerSecond);
  return text;
}

const char* SheetCueMode(DWORD kind) {
  switch (kind) {
    case KVCDTRACK_MODE1: return "MODE1/2048";
    case KVCDTRACK_MODE2: return "MODE2/2352";
    default: return "AUDIO";
  }
}

DWORD SheetBytesPerSector(DWORD kind) { return kind == KVCDTRACK_MODE1 ? kCdDataSectorBytes : kCdAudioSectorBytes; }

// Byte offset of a disc sector in the BIN (tracks may differ in sector size).
unsigned long long SheetByteOffset(const CdSheet& sheet, DWORD sector) {
  unsigned long long bytes = 0;
  for (const CdSheetTrack& t : sheet.tracks) {
    DWORD from = t.number == sheet.tracks.front().number ? sheet.origin : t.pregapStart;
    DWORD to = t.start + t.sectors;
    // Tracks must be in ascending order, as the sum stops at the first one starting at or after
    // the sector. With origin 150, track 1 of 1000 Mode 1 sectors and track 2 from 1150, asking
    // for sector 1150 adds 1000 * kCdDataSectorBytes and stops at track 2.
    if (sector <= from) break;
    DWORD upto = sector < to ? sector : to;
    bytes += static_cast<unsigned long long>(upto - from) * SheetBytesPerSector(t.kind);
  }
  return bytes;
}

// Entry 0 is the disc and 1 to trackCount are its tracks. An entry past the count, or a text block
// whose size field does not match, gives an empty string.
std::string SheetTextOf(const CdSheet& sheet, size_t entry, bool title) {
  if (!sheet.text || sheet.text->size != sizeof(tKVCDTEXT) || entry > sheet.text->trackCount) return {};
  const tKVCDTEXTENTRY& e = sheet.text->entries[entry];
  return CdSheet_Quotable(title ? e.title : e.performer, KVCDTEXT_CHARS - 1);
}

bool SheetHasText(const CdSheet& sheet) { return sheet.text && sheet.text->size == sizeof(tKVCDTEXT); }

}  // namespace

// Writes one byte per WCHAR, so a surrogate pair becomes two question marks. Stops at the
// terminator or after max units, whichever comes first; null gives an empty string.
std::string CdSheet_Quotable(const WCHAR* text, size_t max) {
  std::string out;
  for (size_t i = 0; text && i < max && text[i]; ++i) {
    WCHAR c = text[i];
    if (c == u'"') out += '\'';
    else if (c == u'\\') out += '/';
    else if (c < 0x20 || c == 0x7F) out += ' ';
    else if (c < 0x100) out += static_cast<char>(c);
    else out += '?';
  }
  return out;
}

std::string CdSheet_CueText(const CdSheet& sheet) {
  std::string out = "REM Disc image written by TARN\n";
  if (!sheet.catalog.empty()) out += "CATALOG " + sheet.catalog + "\n";
  if (SheetHasText(sheet)) {
    out += "PERFORMER \"" + SheetTextOf(sheet, 0, false) + "\"\n";
    out += "TITLE \"" + SheetTextOf(sheet, 0, true) + "\"\n";
  }
  out += "FILE \"" + sheet.binName + "\" BINARY\n";
  for (size_t i = 0; i < sheet.tracks.size(); ++i) {
    const CdSheetTrack& t = sheet.tracks[i];
    char head[64];
    snprintf(head, sizeof head, "  TRACK %02u %s\n", t.number, SheetCueMode(t.kind));
    out += head;
    if (SheetHasText(sheet) && t.number <= sheet.text->trackCount) {
      out += "    TITLE \"" + SheetTextOf(sheet, t.number, true) + "\"\n";
      out += "    PERFORMER \"" + SheetTextOf(sheet, t.number, false) + "\"\n";
    }
    if (t.kind == KVCDTRACK_AUDIO && (t.control & (KVCDCTRL_PREEMPHASIS | KVCDCTRL_COPYPERMITTED))) {
      out += "    FLAGS";
      if (t.control & KVCDCTRL_COPYPERMITTED) out += " DCP";
      if (t.control & KVCDCTRL_PREEMPHASIS) out += " PRE";
      out += "\n";
    }
    if (!t.isrc.empty()) out += "    ISRC " + t.isrc + "\n";
    // Track 1's pregap lies before the BIN, so it gets no INDEX 00: a pregapStart of 0 minus an
    // origin of 150 would wrap to a huge position.
    bool pregapInFile = i > 0 && t.pregapStart < t.start;
    if (pregapInFile) out += "    INDEX 00 " + SheetMsf(t.pregapStart - sheet.origin) + "\n";
    out += "    INDEX 01 " + SheetMsf(t.start - sheet.origin) + "\n";
    for (size_t k = 0; k < t.indexes.size(); ++k) {
      char index[32];
      // Entry 0 of indexes is index point 2, because 00 and 01 are written above.
      snprintf(index, sizeof index, "    INDEX %02zu ", k + 2);
      out += index + SheetMsf(t.indexes[k] - sheet.origin) + "\n";
    }
  }
  return out;
}

std::string CdSheet_TocText(const CdSheet& sheet) {
  bool anyMode2 = false, anyData = false;
  for (const CdSheetTrack& t : sheet.tracks) {
    anyMode2 |= t.kind == KVCDTRACK_MODE2;
    anyData |= t.kind == KVCDTRACK_MODE1;
  }
  // One Mode 2 track is enough to make the disc CD_ROM_XA, even beside Mode 1 tracks.
  std::string out = anyMode2 ? "CD_ROM_XA\n" : anyData ? "CD_ROM\n" : "CD_DA\n";
  out += "// Disc image written by TARN. Audio samples in the BIN are little-endian:\n// write them with --swap.\n";
  if (!sheet.catalog.empty()) out += "CATALOG \"" + sheet.catalog + "\"\n";
  if (SheetHasText(sheet)) {
    // Language 0 is English by default; libcdio reads no language map.
    out += "CD_TEXT {\n  LANGUAGE 0 {\n";
    out += "    TITLE \"" + SheetTextOf(sheet, 0, true) + "\"\n";
    out += "    PERFORMER \"" + SheetTextOf(sheet, 0, false) + "\"\n  }\n}\n";
  }
  for (size_t i = 0; i < sheet.tracks.size(); ++i) {
    const CdSheetTrack& t = sheet.tracks[i];
    out += "\n";
    out += t.kind == KVCDTRACK_MODE1 ? "TRACK MODE1\n" : t.kind == KVCDTRACK_MODE2 ? "TRACK MODE2_RAW\n" : "TRACK AUDIO\n";
    if (t.kind == KVCDTRACK_AUDIO) {
      out += (t.control & KVCDCTRL_COPYPERMITTED) ? "COPY\n" : "NO COPY\n";
      out += (t.control & KVCDCTRL_PREEMPHASIS) ? "PRE_EMPHASIS\n" : "NO PRE_EMPHASIS\n";
      out += "TWO_CHANNEL_AUDIO\n";
    }
    if (!t.isrc.empty()) out += "ISRC \"" + t.isrc + "\"\n";
    if (SheetHasText(sheet) && t.number <= sheet.text->trackCount) {
      out += "CD_TEXT {\n  LANGUAGE 0 {\n";
      out += "    TITLE \"" + SheetTextOf(sheet, t.number, true) + "\"\n";
      out += "    PERFORMER \"" + SheetTextOf(sheet, t.number, false) + "\"\n  }\n}\n";
    }
    // Later tracks begin at their pregap, and START then marks where index 1 falls. With
    // pregapStart 1000, start 1150 and 3000 sectors, the length is 3150 sectors (00:42:00) and
    // START is 00:02:00.
    DWORD from = i == 0 ? t.start : t.pregapStart;
    DWORD pregap = t.start - from;
    DWORD length = t.sectors + pregap;
    char file[96];
    if (t.kind == KVCDTRACK_AUDIO) {
      snprintf(file, sizeof file, " %s %s\n", SheetMsf(from - sheet.origin).c_str(), SheetMsf(length).c_str());
      out += "FILE \"" + sheet.binName + "\"" + file;
    } else {
      // Data tracks are placed by byte offset, since earlier tracks may use another sector size
      // and a time would not give the position.
      snprintf(file, sizeof file, " #%llu %s\n", SheetByteOffset(sheet, from), SheetMsf(length).c_str());
      out += "DATAFILE \"" + sheet.binName + "\"" + file;
    }
    if (pregap > 0) out += "START " + SheetMsf(pregap) + "\n";
    // Index points here count from the track's own index 1, unlike the CUE sheet, where they count
    // from the BIN's start.
    for (DWORD index : t.indexes) out += "INDEX " + SheetMsf(index - t.start) + "\n";
  }
  return out;
}
