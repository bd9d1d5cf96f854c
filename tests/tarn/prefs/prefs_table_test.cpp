// The descriptor table as a whole: its shape, and that the record's fields
// follow it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "prefs/prefs.h"

namespace {

// Pins down the descriptor table that loading, saving and lookups depend on. One pass over the
// rows sets separators aside, counts the others by name and type, and collects the ids with the
// KVPF_KEEP and KVPF_FILEIO flags. Adding, removing or retyping a row changes these totals, so the
// expected numbers have to be updated with the table. The later tests check ids, field order,
// lookup by id and factory values against the same rows.
TEST(PrefsTable, CountsByTypeAndFlags) {
  int count = 0;
  const _kvviewfield* rows = Prefs_Rows(&count);
  ASSERT_EQ(count, 534);
  int named = 0, separators = 0, unnamed = 0, signed64 = 0, fileIoBools = 0, keptBools = 0;
  std::map<DWORD, int> byType;
  std::set<LONG> kept, fileIo;
  for (int i = 0; i < count; ++i) {
    const _kvviewfield& r = rows[i];
    EXPECT_EQ(r.reserved, 0u);
    if (r.id == KVPREFS_SEPARATORID) {
      ++separators;
      // A separator has an empty name rather than a null one. It is skipped afterwards, so it does
      // not appear in the type counts.
      EXPECT_TRUE(r.name && !r.name[0]) << i;
      continue;
    }
    if (!r.name) ++unnamed;
    else if (r.name[0]) ++named;
    // The mask strips flag bits such as KVPF_KEEP, so flagged and plain rows of one type are
    // counted together.
    const DWORD type = r.typeFlags & KVPF_TYPEMASK;
    ++byType[type];
    if (type == KVPT_SIGNED && r.size == 8) ++signed64;
    if (r.typeFlags & KVPF_KEEP) kept.insert(r.id);
    if (r.typeFlags & KVPF_FILEIO) fileIo.insert(r.id);
    if (type == KVPT_BOOL && (r.typeFlags & KVPF_FILEIO)) ++fileIoBools;
    if (type == KVPT_BOOL && (r.typeFlags & KVPF_KEEP)) ++keptBools;
    // Widths follow the type: the registry form depends on them.
    switch (type) {
      case KVPT_BOOL: case KVPT_UNSIGNED: case KVPT_HEX: case KVPT_FLOAT: EXPECT_EQ(r.size, 4u) << r.id; break;
      case KVPT_DOUBLE: case KVPT_INT64: EXPECT_EQ(r.size, 8u) << r.id; break;
      case KVPT_SIGNED: EXPECT_TRUE(r.size == 4 || r.size == 8) << r.id; break;
      // Text is UTF-16, so its byte size is even, and four bytes are the least that hold one
      // character and a terminator.
      case KVPT_TEXT: EXPECT_TRUE(r.size >= 4 && r.size % 2 == 0) << r.id; break;
      default: break;
    }
  }
  // The three groups add up to the table: 336 + 26 + 172 = 534. A stored row with an empty name
  // would fall into none of them.
  EXPECT_EQ(named, 336);
  EXPECT_EQ(separators, 26);
  EXPECT_EQ(unnamed, 172);
  // These counts add up to 508, which is the 534 rows less the 26 separators.
  EXPECT_EQ(byType, (std::map<DWORD, int>{{KVPT_RAW, 2}, {KVPT_TEXT, 72}, {KVPT_SIGNED, 98}, {KVPT_UNSIGNED, 80},
                                          {KVPT_HEX, 22}, {KVPT_BOOL, 197}, {KVPT_FLOAT, 18}, {KVPT_DOUBLE, 3},
                                          {KVPT_INT64, 16}}));
  EXPECT_EQ(signed64, 6);
  // Twelve matches the size of the fileIo set below, so each row with that flag is a BOOL.
  EXPECT_EQ(fileIoBools, 12);
  EXPECT_EQ(keptBools, 1);
  EXPECT_EQ(kept, (std::set<LONG>{10000, 10005, 10102, 10103, 10463, 10535}));
  EXPECT_EQ(fileIo, (std::set<LONG>{10242, 10493, 10494, 10496, 10497, 10498, 10499, 10500, 10506, 10507, 10523, 10571}));
}

TEST(PrefsTable, IdsAreUniqueAndFieldsFollowTheTable) {
  int count = 0;
  const _kvviewfield* rows = Prefs_Rows(&count);
  // Stops the test before rows[1] or rows[count - 1] could be read from a table that is too short.
  ASSERT_GT(count, 2);
  EXPECT_EQ(rows[0].id, 10000);
  EXPECT_EQ(rows[0].typeFlags, KVPT_HEX | KVPF_KEEP);
  EXPECT_EQ(std::u16string(rows[1].name), u"Reset all settings on startup");
  // The last row is 10570 although 10571 is also in the table, so row order is not id order and a
  // search must not assume it.
  EXPECT_EQ(rows[count - 1].id, 10570);
  std::set<LONG> ids;
  DWORD lastField = 0;
  for (int i = 0; i < count; ++i) {
    if (rows[i].id == KVPREFS_SEPARATORID) continue;
    EXPECT_GE(rows[i].id, KVPREFS_FIRSTID);
    EXPECT_LE(rows[i].id, KVPREFS_LASTID);
    EXPECT_TRUE(ids.insert(rows[i].id).second) << "id " << rows[i].id << " twice";
    // The comparison is strict, so two rows cannot share a field. As lastField starts at 0, the
    // first row's field must also lie beyond offset 0.
    EXPECT_GT(rows[i].field, lastField) << rows[i].id;  // the record keeps the table's order
    lastField = rows[i].field;
  }
}

// Every id, stored or not, and the ones just outside the range, finds the
// row the table holds for it, or none.
TEST(PrefsTable, FindRowAnswersTheTablesRowForEveryId) {
  int count = 0;
  const _kvviewfield* rows = Prefs_Rows(&count);
  int found = 0;
  // The loop starts two ids below the range and runs one past the separator id. The plain scan
  // serves as the reference, and ids outside the range expect null.
  for (LONG id = KVPREFS_FIRSTID - 2; id <= KVPREFS_SEPARATORID + 1; ++id) {
    const _kvviewfield* expected = nullptr;
    if (id >= KVPREFS_FIRSTID && id <= KVPREFS_LASTID)
      for (int i = 0; i < count && !expected; ++i)
        if (rows[i].id == id) expected = &rows[i];
    // The pointers are compared, so the lookup must return the table's own row and not an equal
    // copy.
    EXPECT_EQ(Prefs_FindRow(id), expected) << "id " << id;
    if (expected) ++found;
  }
  int stored = 0;
  for (int i = 0; i < count; ++i) stored += rows[i].id != KVPREFS_SEPARATORID;
  // Equal totals mean no stored row is out of reach; two rows sharing an id would leave found one
  // short.
  EXPECT_EQ(found, stored);
  EXPECT_EQ(Prefs_FindRow(0), nullptr);
  EXPECT_EQ(Prefs_FindRow(-1), nullptr);
}

TEST(PrefsTable, NamedSettingsHaveTheirOwnRowsAndFactoryValues) {
  struct Case {
    const char16_t* name;
    double factory;
  } cases[] = {{u"MTC Input Device", -1},
               {u"MTC Output Device", -1},
               {u"Metronome Active", 0},
               {u"Metronome Use Internal sounds", 1},
               {u"Min Usable X Frame Size", 426},
               {u"Min Usable Y Frame Size", 320},
               {u"Video Preview Show Toolbar", 1},
               {u"Video Preview Show Statusbar", 0},
               {u"Video Preview Stretch Mode", 1},
               {u"Video Preview Background", 0}};
  int count = 0;
  const _kvviewfield* rows = Prefs_Rows(&count);
  std::set<LONG> seen;
  for (const Case& c : cases) {
    const _kvviewfield* row = nullptr;
    for (int i = 0; i < count; ++i)
      if (rows[i].name && std::u16string(rows[i].name) == c.name) row = &rows[i];
    ASSERT_NE(row, nullptr);
    // Two names that led to the same row would fail here.
    EXPECT_TRUE(seen.insert(row->id).second);
    LONG v = 0;
    // The field is reached through its row, and four bytes are copied into a signed LONG, so the
    // -1 of the MTC devices stays negative.
    std::memcpy(&v, Prefs_FieldOf(&g_kvPrefsDefaults, row), 4);
    EXPECT_EQ(v, c.factory);
  }
  // Ties the id constants to the rows that were found by name above.
  EXPECT_EQ(Prefs_FindRow(kPrefMetronomeActive)->name, std::u16string(u"Metronome Active"));
  EXPECT_EQ(Prefs_FindRow(kPrefMinUsableXFrameSize)->name, std::u16string(u"Min Usable X Frame Size"));
  EXPECT_EQ(std::u16string(g_kvPrefsDefaults.externalMonitorDeviceGUID), u"00000000-0000-0000-0000-000000000000");
  // The media database switch has no name; it is on until the user turns it off.
  LONG database = 0;
  std::memcpy(&database, Prefs_FieldOf(&g_kvPrefsDefaults, Prefs_FindRow(kPrefCratelog)), 4);
  EXPECT_EQ(database, 1);
}

}  // namespace
