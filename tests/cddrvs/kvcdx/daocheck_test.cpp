// The disc-at-once check: the program's CD markers (a CD record or none at
// byte 40) mapped to PQ items and held to the Red Book, the problem shown
// over the owner.
#include <gtest/gtest.h>

#include <string>

#include "cddrvs/kvcdx/daodlg.h"
#include "platform/msgbox.h"
#include "tarnk/core/containers/list.h"

namespace {

int g_daoCheckBoxes = 0;
std::u16string g_daoCheckText;

int DaoCheckCountBox(HWND, LPCWSTR text, LPCWSTR, UINT) {
  ++g_daoCheckBoxes;
  g_daoCheckText = text;
  return IDOK;
}

constexpr LONGLONG kDaoCheckSecond = 10000000;

}  // namespace

TEST(DaoCheck, MarkersWithAndWithoutCdRecordsAgainstTheRedBook) {
  PLAT_MSGBOX_HOOK previous = Plat_SetMessageBoxHook(DaoCheckCountBox);
  tCDMARKERCD track{KVCDMARK_TRACK, {}}, index{0, {}};
  struct Case {
    const char* name;
    LONGLONG starts[3];       // seconds; -1 ends the list
    tCDMARKERCD* cds[3];
    HRESULT result;
    const char16_t* box;
  } cases[] = {
      {"two tracks", {2, 182, -1}, {&track, &track}, S_OK, u""},
      // A marker without a CD record is no track: the disc burns as one.
      {"a plain marker after", {2, 100, -1}, {&track, nullptr}, S_OK, u""},
      {"an index record", {2, 100, -1}, {&track, &index}, S_OK, u""},
      {"no CD records", {2, 100, -1}, {nullptr, nullptr}, 1, u"The disc has no tracks."},
      {"no markers", {-1}, {}, 1, u"The disc has no tracks."},
      {"first track early", {0, 100, -1}, {&track, &track}, 1, u"The first track must start 2 seconds into the disc."},
      {"a short track", {2, 5, -1}, {&track, &track}, 1, u"Every track must last at least 4 seconds."},
  };
  for (const Case& c : cases) {
    tKVLIST* markers = nullptr;
    ASSERT_EQ(KvList_CreateExZ(&markers, sizeof(void*), 0, 0, 0, 0, 0, 0), S_OK);
    tCDTRACKRECORD records[3] = {};
    for (int i = 0; i < 3 && c.starts[i] >= 0; ++i) {
      records[i].start = c.starts[i] * kDaoCheckSecond;
      records[i].length = 60 * kDaoCheckSecond;
      records[i].cd = c.cds[i];
      KvList_InsertPtr(markers, -1, &records[i]);
    }
    _kvdaoxburntag record{};
    record.markers = markers;
    g_daoCheckBoxes = 0;
    g_daoCheckText.clear();
    EXPECT_EQ(Dao_CheckRecord(reinterpret_cast<HWND>(0x10), &record), c.result) << c.name;
    EXPECT_EQ(g_daoCheckBoxes, c.result == S_OK ? 0 : 1) << c.name;
    EXPECT_EQ(g_daoCheckText, c.box) << c.name;
    // Without an owner the answer is the same and nothing is shown.
    g_daoCheckBoxes = 0;
    EXPECT_EQ(Dao_CheckRecord(nullptr, &record), c.result) << c.name;
    EXPECT_EQ(g_daoCheckBoxes, 0) << c.name;
    KvList_Destroy(markers);
  }
  EXPECT_EQ(Dao_CheckRecord(nullptr, nullptr), E_POINTER);
  Plat_SetMessageBoxHook(previous);
}
