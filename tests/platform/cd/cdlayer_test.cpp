// The CD layer's units, TOC records, PQ lists, Red Book checks and CD-TEXT.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/cd/cdimage_sheets.h"
#include "platform/cd/cdmode2.h"
#include "platform/cd/cdpq.h"
#include "platform/cd/cdsubq.h"
#include "platform/cd/cdtoc.h"
#include "tarnk/core/containers/list.h"

namespace {

// Checks the CD layer with small inputs whose results can be worked out by hand: sector numbers,
// tables of contents, cue sheets, PQ lists, CD-TEXT and raw Mode 2 sectors. Two scales meet here:
// PQ positions count samples at 44100 a second, table positions count sectors at 75 a second, so
// one sector is 588 samples. The PQ tests build their lists through this struct, which creates the
// list, adds tracks and destroys it at the end of the scope. A test that allocates a table's track
// list frees it itself.
struct CdLayerPqList {
  tKVLIST* list = nullptr;
  CdLayerPqList() { EXPECT_EQ(KvList_CreateExZ(&list, sizeof(void*), 0, 0, KVLIST_OWNSITEMS, 0, 0, 0), S_OK); }
  ~CdLayerPqList() { KvList_Destroy(list); }
  // Adds a track item as the program's marker mapping does (numbers from 2).
  void AddTrack(INT64 startFrames, INT64 lengthFrames, DWORD number, const char* isrc = nullptr) {
    LONG index = KvPQList_AutoAdjustForAdd(list, u"Some Name", startFrames, lengthFrames, 0);
    ASSERT_GE(index, 0);
    tKVPQITEM* item = nullptr;
    // A slot holds a pointer to the item, not the item itself, so the pointer is copied out of the
    // raw bytes and the writes below reach the list's own item.
    memcpy(&item, static_cast<BYTE*>(list->items) + index * list->itemSize, sizeof item);
    item->kind = KVPQ_TRACK;
    item->number = number;
    if (isrc) {
      // A full ISRC has 12 characters, so this copy is filled to its limit and strncpy adds no
      // terminator.
      strncpy(item->isrc, isrc, 12);
      item->flags |= KVPQF_ISRC;
    }
  }
};

}  // namespace

TEST(CdLayerUnits, SectorsMsfBcdAndSwaps) {
  // No 2 s offset is applied: sector 0 is 00:00:00. The last row is 79 * 60 * 75 + 57 * 75 + 74 =
  // 359849; frame 74 is the last before the seconds carry.
  struct Case {
    DWORD sector;
    BYTE m, s, f;
    const char16_t* text;
  } cases[] = {{0, 0, 0, 0, u"00:00:00"}, {150, 0, 2, 0, u"00:02:00"}, {4499, 0, 59, 74, u"00:59:74"},
               {359849, 79, 57, 74, u"79:57:74"}};
  for (const Case& c : cases) {
    _cdrmsf msf{};
    cdr_LBAToMSF(c.sector, &msf);
    EXPECT_EQ(msf.minute, c.m);
    EXPECT_EQ(msf.second, c.s);
    EXPECT_EQ(msf.frame, c.f);
    EXPECT_EQ(cdr_MSFToLBA(&msf), c.sector);
    WCHAR text[12];
    cdr_FormatLBA(c.sector, text, 12);
    EXPECT_EQ(std::u16string(text), c.text);
  }
  WCHAR small[4];
  // The result counts the characters that fitted, 3 of the 8, without the terminator.
  EXPECT_EQ(cdr_FormatLBA(150, small, 4), 3);  // cut and terminated
  EXPECT_EQ(std::u16string(small), u"00:");
  EXPECT_EQ(cdr_ToBCD(59), 0x59);
  EXPECT_EQ(cdr_ByteSwap16(0x1234), 0x3412);
  EXPECT_EQ(cdr_ByteSwap32(0x12345678u), 0x78563412u);
}

TEST(CdLayerToc, TrackListsIndexesAndDiscId) {
  _toc toc{};
  ASSERT_EQ(cdrtoc_AllocTrackList(&toc, 2), S_OK);
  EXPECT_EQ(cdrtoc_AllocTrackList(&toc, 100), E_INVALIDARG);  // more than a disc holds
  // A refused count must leave the table usable, so allocating again has to succeed.
  ASSERT_EQ(cdrtoc_AllocTrackList(&toc, 2), S_OK);
  toc.tracks[0] = _track{};
  toc.tracks[0].start = 150;
  toc.tracks[1].pregapStart = 19850;
  toc.tracks[1].start = 20000;
  toc.tracks[1].kind = KVCDTRACK_MODE1;
  toc.leadOut = 40000;
  ASSERT_EQ(cdrtoc_AllocIndexList(&toc.tracks[1], 2), S_OK);
  toc.tracks[1].indexes[0] = 21000;
  toc.tracks[1].indexes[1] = 22000;
  // Indexes 0 and 1 are not stored in the list: they come from pregapStart and start, so the count
  // is 2 + 2 = 4. From 2 on, index n is indexes[n - 2]; index 3 reads indexes[1], and a number
  // past the end gives 0.
  EXPECT_EQ(cdrtrack_GetIndexCount(&toc.tracks[1]), 4u);
  EXPECT_EQ(cdrtrack_GetIndex(&toc.tracks[1], 0), 19850u);
  EXPECT_EQ(cdrtrack_GetIndex(&toc.tracks[1], 3), 22000u);
  EXPECT_EQ(cdrtrack_GetIndex(&toc.tracks[1], 4), 0u);
  // The size follows the track's kind: the cleared track 0 gets the 2352 bytes of audio, Mode 1
  // gets 2048.
  cdrtoc_FillBytesPerFrame(&toc);
  EXPECT_EQ(toc.tracks[0].bytesPerFrame, 2352u);
  EXPECT_EQ(toc.tracks[1].bytesPerFrame, 2048u);
  // Digit sums 2 + (2+6+6) = 16, length 533 - 2 = 531 s, two tracks.
  EXPECT_EQ(kvcddb_DiscID(&toc), 0x10021302u);
  // Lookup counts from 0, so 2 is one past the last track.
  EXPECT_EQ(cdrtoc_GetTrack(&toc, 2), nullptr);
  cdrtoc_FreeTrackList(&toc);
  EXPECT_EQ(cdrtoc_GetTrackCount(&toc), 0u);
  EXPECT_EQ(kvcddb_DiscID(&toc), 0u);
}

// A CUE sheet's INDEX lines are an image's Q channel: the sectors they name
// (positions + 150), and nothing for a sheet that does not tell it plainly.
TEST(CdLayerSubQ, CueSheetIndexesAndWhatTheyCannotTell) {
  // The sheet mixes line ends and letter case, and hides an INDEX inside a quoted title that must
  // not be read as one. Four entries remain: track 1 index 1, then track 2 indexes 0, 1 and 2.
  const std::string good =
      "REM x\nFILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
      "  TRACK 02 AUDIO\n    TITLE \"INDEX 05 00:00:00\"\n    INDEX 00 00:04:00\r\n    index 01 00:06:00\n"
      "    INDEX 02 00:07:10\n";
  std::vector<CdCueIndex> found;
  ASSERT_TRUE(CdCue_ReadIndexes(good.data(), good.size(), &found));
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[1].track, 2u);
  EXPECT_EQ(found[1].index, 0u);
  // 4 s is 4 * 75 = 300 sectors; the last entry, 00:07:10, is 7 * 75 + 10 = 535.
  EXPECT_EQ(found[1].sector, 150u + 300);
  EXPECT_EQ(found[3].sector, 150u + 535);
  // A sector belongs to the last entry at or before it: 449 is still track 1, 450 opens the pause
  // of track 2. Before the first entry nothing is known, while the last entry runs on without end
  // because the sheet gives no length.
  const struct {
    DWORD sector;
    bool known;
    DWORD track, index;
  } at[] = {{149, false, 0, 0}, {150, true, 1, 1}, {449, true, 1, 1}, {450, true, 2, 0},
            {600, true, 2, 1}, {685, true, 2, 2}, {99999, true, 2, 2}};
  for (const auto& a : at) {
    CdSubQ q{};
    EXPECT_EQ(CdCue_QAt(found, a.sector, &q), a.known) << a.sector;
    if (a.known) {
      EXPECT_EQ(q.track * 100 + q.index, a.track * 100 + a.index) << a.sector;
    }
  }
  // One fault refuses the whole sheet, even after good lines, as with the skipped index that
  // follows a valid INDEX 01.
  const char* bad[] = {
      "FILE a BINARY\nFILE b BINARY\n",                                          // positions restart per file
      "TRACK 01 AUDIO\nPREGAP 00:02:00\nINDEX 01 00:00:00\n",                    // sectors the BIN lacks
      "TRACK 01 AUDIO\nINDEX 01 00:00:00\nPOSTGAP 00:02:00\n",
      "TRACK 02 AUDIO\nINDEX 01 00:00:00\n",                                     // not from track 1
      "TRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 03 00:01:00\n",                  // index 2 skipped
      "TRACK 01 AUDIO\nINDEX 02 00:00:00\n",                                     // a track opens at 0 or 1
      "TRACK 01 AUDIO\nINDEX 01 00:05:00\nTRACK 02 AUDIO\nINDEX 01 00:04:00\n",  // going back
      "TRACK 01 AUDIO\nINDEX 01 00:60:00\n",                                     // 60 seconds
      "TRACK 01 AUDIO\nINDEX 01 00:00:75\n",                                     // 75 frames
      "TRACK 01 AUDIO\nINDEX 01 00:00\n",
      "TRACK 01 AUDIO\nINDEX 01 -1:00:00\n",
      "INDEX 01 00:00:00\n",                                                     // no track yet
      "TRACK 100 AUDIO\n",
  };
  for (const char* b : bad) {
    // The vector starts with one entry, so finding it empty afterwards proves that a failure
    // clears old results.
    found.assign(1, CdCueIndex{});
    EXPECT_FALSE(CdCue_ReadIndexes(b, strlen(b), &found)) << b;
    EXPECT_TRUE(found.empty()) << b;
  }
}

// A drive's table without pauses or index points, filled in by the Q of the
// sectors a whole-disc read meets, in the order it meets them.
TEST(CdLayerSubQ, FollowingTheQChannelFillsPausesAndIndexPoints) {
  _toc toc{};
  ASSERT_EQ(cdrtoc_AllocTrackList(&toc, 2), S_OK);
  for (DWORD i = 0; i < 2; ++i) {
    toc.tracks[i].number = i + 1;
    toc.tracks[i].start = i == 0 ? 150 : 600;
    // Equal pregapStart and start mean that no pause is known yet.
    toc.tracks[i].pregapStart = toc.tracks[i].start;
  }
  toc.tracks[0].sectors = 450;
  toc.tracks[1].sectors = 300;
  // Feeds the sectors from `from` up to but not including `to`, so consecutive calls join without
  // a gap or a repeat.
  auto follow = [&](DWORD from, DWORD to, DWORD track, DWORD index) {
    for (DWORD s = from; s < to; ++s) {
      const CdSubQ q{track, index};
      cdrtoc_FollowSubQ(&toc, s, &q);
    }
  };
  follow(150, 450, 1, 1);
  // The first index 0 sector moves the pregapStart of track 2 from 600 to 450, which also cuts
  // track 1 from 450 sectors to 600 - 150 - 150 = 300.
  follow(450, 600, 2, 0);  // a 2 s pause before track 2
  follow(600, 700, 2, 1);
  follow(700, 750, 2, 2);
  follow(750, 760, 2, 4);  // index 3 never seen: 4 is not taken
  follow(760, 800, 2, 3);
  follow(800, 900, 3, 1);  // no such track
  EXPECT_EQ(toc.tracks[0].pregapStart, 150u);
  EXPECT_EQ(toc.tracks[0].indexCount, 0u);
  EXPECT_EQ(toc.tracks[1].pregapStart, 450u);
  EXPECT_EQ(toc.tracks[0].sectors, 300u) << "track 1 ends where the pause begins";
  // Indexes 0 to 3 make 4. Index 3 is kept at 760, where it was first met, although the refused
  // index 4 came earlier, at 750.
  ASSERT_EQ(cdrtrack_GetIndexCount(&toc.tracks[1]), 4u);
  EXPECT_EQ(cdrtrack_GetIndex(&toc.tracks[1], 2), 700u);
  EXPECT_EQ(cdrtrack_GetIndex(&toc.tracks[1], 3), 760u);
  cdrtoc_FollowSubQ(&toc, 100, nullptr);
  cdrtoc_FreeTrackList(&toc);
}

TEST(CdLayerPq, ItemListToTocNumbersDiscTracksFromOne) {
  CdLayerPqList pq;
  // The program numbers its tracks from 2; the disc's count from 1.
  // Positions count from 00:00:00: track 1 after the 2 s pregap.
  pq.AddTrack(2 * 44100, 180 * 44100, 2, "USABC1234567");
  // Starts where the first track ends, at 2 + 180 = 182 s, which is sector 182 * 75 = 13650, the
  // same as 150 + 180 * 75.
  pq.AddTrack(182 * 44100, 60 * 44100, 3);
  _toc toc{};
  ASSERT_EQ(KvPQList_ItemListToTOC(&toc, pq.list), S_OK);
  ASSERT_EQ(cdrtoc_GetTrackCount(&toc), 2u);
  EXPECT_EQ(toc.tracks[0].number, 1u);
  EXPECT_EQ(toc.tracks[1].number, 2u);
  EXPECT_EQ(toc.tracks[0].pregapStart, 0u);
  EXPECT_EQ(toc.tracks[0].start, 150u);
  EXPECT_EQ(toc.tracks[1].start, 150u + 180 * 75);
  EXPECT_EQ(toc.tracks[0].sectors, 180u * 75);
  EXPECT_EQ(toc.leadOut, 150u + 240 * 75);
  EXPECT_STREQ(toc.tracks[0].isrc, "USABC1234567");
  EXPECT_TRUE(toc.tracks[0].flags & KVCDTRACKF_ISRC);
  cdrtoc_FreeTrackList(&toc);

  CdLayerPqList empty;
  EXPECT_EQ(KvPQList_ItemListToTOC(&toc, empty.list), KVCD_E_NOTRACKS);
  // A first track at 0 leaves no room for the 2 s pregap, so the list is refused.
  CdLayerPqList early;
  early.AddTrack(0, 60 * 44100, 2);
  EXPECT_EQ(KvPQList_ItemListToTOC(&toc, early.list), E_INVALIDARG);
}

TEST(CdLayerPq, RedbookRules) {
  // 88200 samples are the 2 s pregap, and adding 588 puts the first track one sector late. In the
  // short track row the first track runs from 2 s to 5 s, which is 3 s.
  struct Case {
    const char* name;
    INT64 secondStart;  // seconds; -1 for one track only
    const char* isrc;
    INT64 firstStart;
    int valid;
  } cases[] = {
      {"valid", 10, "USABC1234567", 88200, KVPQ_VALID},
      {"first track late", 10, nullptr, 88200 + 588, 0},
      {"first track inside the pregap", 10, nullptr, 0, 0},
      {"track under 4 s", 5, nullptr, 88200, 0},
      {"ISRC with letters in the year", 10, "USABC12A4567", 88200, 0},
  };
  for (const Case& c : cases) {
    CdLayerPqList pq;
    // The length makes the first track end exactly where the second starts, so a gap cannot be the
    // reason a row fails.
    pq.AddTrack(c.firstStart, c.secondStart * 44100 - c.firstStart, 2, c.isrc);
    pq.AddTrack(c.secondStart * 44100, 20 * 44100, 3);
    // Left unset on purpose of the check below: the call has to write an empty text even for a
    // valid list.
    WCHAR problem[128];
    EXPECT_EQ(pqlist_CheckRedbook(pq.list, problem, 128), c.valid) << c.name;
    EXPECT_EQ(problem[0] == 0, c.valid == KVPQ_VALID) << c.name;
  }
  CdLayerPqList none;
  EXPECT_EQ(pqlist_ValidateAgainstRedbook(nullptr, none.list), 0);
  CdLayerPqList between;
  between.AddTrack(88200, 10 * 44100, 2);
  // 12 * 44100 / 588 is exactly sector 900, so one more sample falls off the sector grid.
  between.AddTrack(12 * 44100 + 1, 10 * 44100, 3);  // between two sectors
  EXPECT_EQ(pqlist_ValidateFramePositions(nullptr, nullptr, nullptr, between.list, 0), 0);
}

TEST(CdLayerText, ItemsReadBackAndUnsafeCharactersNeverReachTheSheets) {
  tKVCDTEXT text{};
  text.size = sizeof text;
  text.trackCount = 1;
  // These 12 characters include no terminator; it comes from the zeroed struct. Entry 0 is the
  // disc and entry 1 is track 1.
  memcpy(text.entries[0].title, u"Disc \"A\"\\B\x01\x263A", 12 * sizeof(WCHAR));
  memcpy(text.entries[1].performer, u"Ann", 4 * sizeof(WCHAR));
  EXPECT_EQ(cdtext_GetTrackCount(&text), 1);
  WCHAR out[8];
  ASSERT_EQ(cdtext_GetItemText(&text, 1, KVCDTEXT_PERFORMER, out, 8), S_OK);
  EXPECT_EQ(std::u16string(out), u"Ann");
  EXPECT_EQ(cdtext_GetItemText(&text, 2, KVCDTEXT_TITLE, out, 8), E_INVALIDARG);
  EXPECT_EQ(cdtext_GetItemText(&text, 0, 0x85, out, 8), E_INVALIDARG);
  // Double quotes become single ones, the backslash a slash, the control character a space, and
  // the character outside the sheet's set a question mark.
  EXPECT_EQ(CdSheet_Quotable(text.entries[0].title, 80), "Disc 'A'/B ?");

  tKVCDTEXT wrongSize = text;
  // The size field is checked before the contents, so a wrong one reports no tracks although
  // trackCount is still 1.
  wrongSize.size = 12;
  EXPECT_EQ(cdtext_GetTrackCount(&wrongSize), 0);
}

TEST(CdLayerMode2, RawSectorsCarrySyncHeaderAndTheirOwnEdc) {
  BYTE user[2336] = {};
  user[2] = user[6] = 0x08;  // Form 1 data
  for (int i = 8; i < 2056; ++i) user[i] = static_cast<BYTE>(i * 7);
  BYTE raw[2352];
  // The sector already includes the 150 of the pregap: 150 + 75 * 61 + 3 = 4728, which is 63 s and
  // 3 frames. The user bytes follow the 12 sync and 4 header bytes, so they start at raw[16].
  CdMode2_MakeRaw(user, 150 + 75 * 61 + 3, raw);
  EXPECT_EQ(raw[0], 0);
  EXPECT_EQ(raw[1], 0xFF);
  EXPECT_EQ(raw[11], 0);
  EXPECT_EQ(raw[12], 0x01);  // 01:03:03 in BCD
  EXPECT_EQ(raw[13], 0x03);
  EXPECT_EQ(raw[14], 0x03);
  EXPECT_EQ(raw[15], 2);
  // A CRC followed by itself (little-endian) checks to zero.
  EXPECT_EQ(CdMode2_Edc(raw + 16, 0x818 + 4 - 16), 0u);
  // The second copy of this byte, user[6], keeps 0x08, so the first copy alone must choose the
  // form. The checked range then grows from 2060 to 2336 bytes.
  user[2] = 0x20;  // Form 2
  CdMode2_MakeRaw(user, 150, raw);
  EXPECT_EQ(CdMode2_Edc(raw + 16, 0x92C + 4 - 16), 0u);
}
