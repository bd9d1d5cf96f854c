// The preference ids and the table name the same settings: every row has
// exactly one id name and every id name one row, so code that reads a
// setting by name cannot miss the table.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "prefs/prefs.h"

namespace {

TEST(PrefIds, NameEveryRowOfTheTableOnce) {
  int count = 0;
  const _kvviewfield* rows = Prefs_Rows(&count);
  std::multiset<LONG> table;
  for (int i = 0; i < count; ++i)
    if (rows[i].id != KVPREFS_SEPARATORID) table.insert(rows[i].id);
  std::multiset<LONG> named;
  std::set<std::string> names;
#define PREFIDS_TEST_COLLECT(name, id) \
  named.insert(id);                    \
  names.insert(#name);
  KV_PREF_IDS(PREFIDS_TEST_COLLECT)
#undef PREFIDS_TEST_COLLECT
  EXPECT_EQ(named, table);
  EXPECT_EQ(names.size(), named.size());
  EXPECT_EQ(std::set<LONG>(table.begin(), table.end()).size(), table.size()) << "an id on two rows";
}

}  // namespace
