// The burn drive kept in the preferences: a stored drive is kept even when
// it is not attached, else the first drive that can burn is stored, and
// with none the identity stays empty.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/cdprefs.h"
#include "platform/unicode.h"
#include "prefs/prefs.h"
#include "tarnk/core/containers/list.h"

namespace {

// Runs the CdPrefs functions without hardware by feeding them made-up drive descriptions. This
// helper puts the host number plus one in the second address slot and 0 in the third, so host 2
// must come back as 2, 3 and 0, and swapped fields would show. CdPrefsTestList turns such
// descriptions into the pointer list that CdPrefs_DefaultBurnDrive walks. The tests work on their
// own copies of g_kvPrefsDefaults, so they do not depend on one another.
tPARAMETERS_DEVDES CdPrefsTest_Drive(int host, const char16_t* vendor, DWORD capabilities) {
  tPARAMETERS_DEVDES d{};
  d.id.address[0] = host;
  d.id.address[1] = host + 1;
  d.id.address[2] = 0;
  lstrcpynW(d.id.identA, vendor, 160);
  lstrcpynW(d.id.identB, u"Writer", 80);
  lstrcpynW(d.id.identC, u"1.0", 80);
  d.capabilities = capabilities;
  return d;
}

// A recorder list as the CD layer hands it: pointers to descriptions.
struct CdPrefsTestList {
  explicit CdPrefsTestList(std::vector<tPARAMETERS_DEVDES> d) : drives(std::move(d)) {}
  std::vector<tPARAMETERS_DEVDES> drives;
  std::vector<tPARAMETERS_DEVDES*> slots;
  tKVLIST list{};
  // The returned list points into this object: its items are the slots, and the slots point at the
  // drives. It is valid only while the object lives and neither vector is resized.
  tKVLIST* Make() {
    slots.clear();
    for (auto& d : drives) slots.push_back(&d);
    list.count = static_cast<LONG>(slots.size());
    list.itemSize = sizeof(void*);
    list.items = slots.data();
    return &list;
  }
};

std::u16string CdPrefsTest_Text(const WCHAR* text) { return std::u16string(text); }

TEST(CdPrefs, TheDefaultDriveIsTheFirstThatBurnsAndAStoredOneIsKept) {
  const DWORD burns = KVCDDEV_CAN_READ | KVCDDEV_CAN_AUDIOTAO;
  struct Case {
    const char* what;
    std::vector<tPARAMETERS_DEVDES> drives;
    LONG storedHost;  // -1: nothing stored
    // The expected return value: TRUE only when a drive was newly picked from the list, so keeping
    // a stored drive also gives FALSE.
    BOOL chosen;
    const char16_t* vendor;  // stored afterwards
  };
  const Case cases[] = {
      {"the first burner after a reader", {CdPrefsTest_Drive(1, u"Reader", KVCDDEV_CAN_READ),
                                           CdPrefsTest_Drive(2, u"Burner", burns),
                                           CdPrefsTest_Drive(3, u"Second", burns)},
       -1, TRUE, u"Burner"},
      {"no drive burns", {CdPrefsTest_Drive(1, u"Reader", KVCDDEV_CAN_READ)}, -1, FALSE, u""},
      {"an empty list", {}, -1, FALSE, u""},
      {"a stored drive no longer attached", {CdPrefsTest_Drive(2, u"Burner", burns)}, 7, FALSE, u"Gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto prefs = std::make_unique<tKVPREFS>(g_kvPrefsDefaults);
    if (c.storedHost != -1) {
      // Host 7 is stored while the list holds only host 2, so the name "Gone" surviving proves the
      // burner did not replace it.
      tPARAMETERS_DEVDES gone = CdPrefsTest_Drive(c.storedHost, u"Gone", burns);
      CdPrefs_StoreDrive(prefs.get(), &gone.id);
    }
    CdPrefsTestList list{c.drives};
    EXPECT_EQ(CdPrefs_DefaultBurnDrive(prefs.get(), list.Make()), c.chosen);
    EXPECT_EQ(CdPrefsTest_Text(prefs->burnDriveVendor), c.vendor);
    if (c.chosen) {
      // These numbers are fixed, so a case that expects a choice must have its burner at host 2.
      EXPECT_EQ(prefs->burnDriveHost, 2);
      EXPECT_EQ(prefs->burnDriveTarget, 3);
      EXPECT_EQ(prefs->burnDriveLun, 0);
      EXPECT_EQ(CdPrefsTest_Text(prefs->burnDriveProduct), u"Writer");
    } else if (c.storedHost == -1) {
      EXPECT_EQ(prefs->burnDriveHost, -1);
      EXPECT_EQ(prefs->burnDriveLun, -1);
    } else {
      EXPECT_EQ(prefs->burnDriveHost, c.storedHost);
    }
  }
}

TEST(CdPrefs, OneMissingNumberMeansNoDriveIsStored) {
  auto prefs = std::make_unique<tKVPREFS>(g_kvPrefsDefaults);
  prefs->burnDriveHost = 4;
  // Host and target alone do not count as a stored drive; were they enough, host 4 would stay and
  // the call would return FALSE.
  prefs->burnDriveTarget = 4;  // the unit is still -1
  CdPrefsTestList list{{CdPrefsTest_Drive(2, u"Burner", KVCDDEV_CAN_AUDIOTAO)}};
  EXPECT_TRUE(CdPrefs_DefaultBurnDrive(prefs.get(), list.Make()));
  EXPECT_EQ(prefs->burnDriveHost, 2);
}

TEST(CdPrefs, AnEmptySlotEndsTheWalk) {
  auto prefs = std::make_unique<tKVPREFS>(g_kvPrefsDefaults);
  CdPrefsTestList list{{CdPrefsTest_Drive(1, u"Reader", KVCDDEV_CAN_READ),
                        CdPrefsTest_Drive(2, u"Burner", KVCDDEV_CAN_AUDIOTAO)}};
  tKVLIST* made = list.Make();
  // The slot is cleared after Make, which would refill it; the list shares this storage and sees
  // the null. The burner in the second slot is then never reached.
  list.slots[0] = nullptr;
  EXPECT_FALSE(CdPrefs_DefaultBurnDrive(prefs.get(), made));
  EXPECT_EQ(prefs->burnDriveHost, -1);
}

TEST(CdPrefs, SelectingOutsideTheListEmptiesTheIdentity) {
  auto prefs = std::make_unique<tKVPREFS>(g_kvPrefsDefaults);
  tPARAMETERS_DEVDES d = CdPrefsTest_Drive(5, u"Burner", KVCDDEV_CAN_AUDIOTAO);
  CdPrefs_StoreDrive(prefs.get(), &d.id);
  const tCDR_DEVICEID back = CdPrefs_StoredDrive(prefs.get());
  // The second address number is host 5 plus one, which shows that the target made the round trip.
  EXPECT_EQ(back.address[1], 6);
  EXPECT_EQ(CdPrefsTest_Text(back.identC), u"1.0");
  // No recorder list exists before the CD layer starts.
  CdPrefs_SelectDrive(prefs.get(), 0);
  // The drive stored above must be wiped, numbers and texts alike, rather than left as it was.
  EXPECT_EQ(prefs->burnDriveHost, -1);
  EXPECT_EQ(prefs->burnDriveTarget, -1);
  EXPECT_EQ(prefs->burnDriveLun, -1);
  EXPECT_EQ(CdPrefsTest_Text(prefs->burnDriveVendor), u"");
  EXPECT_EQ(CdPrefsTest_Text(prefs->burnDriveRevision), u"");
}

}  // namespace
