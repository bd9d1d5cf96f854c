// The drive and speed lists over image drives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cddrvs/kvcdx/recorderpickers.h"
#include "platform/cd/cdimagedrive.h"
#include "platform/cd/cdrecorder.h"
#include "platform/window/combobox.h"
#include "platform/window/message.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "tarnk/core/containers/list.h"

namespace {

// A parent window with the two lists.
struct PickerTestWindow {
  PickerTestWindow() {
    parent = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    // Id 1000 is the drive list and 1001 the speed list; the tests reach both through these ids on
    // the parent, so the two must stay distinct.
    for (int id : {1000, 1001})
      CreateWindowExW(0, WC_COMBOBOXW, u"", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 200, 100, parent,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  ~PickerTestWindow() { DestroyWindow(parent); }
  std::u16string Selected(int id) const {
    HWND combo = GetDlgItem(parent, id);
    LRESULT row = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    WCHAR text[128] = {};
    // With nothing selected CB_GETCURSEL answers -1; the text is then not fetched and an empty
    // string is returned. CB_GETLBTEXT takes no buffer size, so a row must fit in 127 characters
    // and its terminator.
    if (row >= 0) SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
    return text;
  }
  LRESULT Rows(int id) const { return SendMessageW(GetDlgItem(parent, id), CB_GETCOUNT, 0, 0); }
  HWND parent;
};

int PickerTestAdd(const char16_t* name, DWORD capabilities) {
  tKVCDIMAGEDRIVE drive{};
  memcpy(drive.name, name, (std::char_traits<char16_t>::length(name) + 1) * sizeof(WCHAR));
  drive.capabilities = capabilities;
  drive.driveLetter = -1;
  return KvCdImage_AddDrive(&drive);
}

}  // namespace

TEST(RecorderPickers, DriveListChoosesTheRecordsRecorderOrTheFirstListed) {
  // Image drives are registered process-wide, so any left by another test would shift the indexes
  // and row counts below.
  KvCdImage_RemoveAll();
  const DWORD tao = KVCDDEV_CAN_WRITECD | KVCDDEV_CAN_AUDIOTAO;
  PickerTestAdd(u"Writer", tao);
  PickerTestAdd(u"Reader", KVCDDEV_CAN_READ);        // no track-at-once: never listed
  PickerTestAdd(u"Writer", tao);                     // same identity as the first
  PickerTestAdd(u"Second", tao | KVCDDEV_CAN_AUDIODAO);
  tKVLIST* recorders = nullptr;
  ASSERT_EQ(cdr_AutoFindDevices(&recorders, 2), S_OK);
  // Indexes follow the order of adding: 0 and 2 are the two Writers, 1 the Reader, 3 Second.
  auto identity = [&](LONG index) { return RecorderList_Block(recorders, index); };

  PickerTestWindow w;
  // The rows are the capable drives and "(None)": three with track-at-once make 4, one with
  // disc-at-once makes 2. The numbers in a row's text are address[1] and address[2], 0x100 and
  // 0x494D4744 in decimal, so the two Writers read alike.
  struct Case {
    const char* name;
    tCDR_DEVICEID current;
    DWORD capability;
    const char16_t* selected;
    LONG rows;
  } cases[] = {
      {"the record's recorder", identity(3), KVCDDEV_CAN_AUDIOTAO, u"Second (256,1229801284)", 4},
      {"same identity twice: the first", identity(2), KVCDDEV_CAN_AUDIOTAO, u"Writer (256,1229801284)", 4},
      {"named but not capable: the first listed", identity(1), KVCDDEV_CAN_AUDIOTAO, u"Writer (256,1229801284)", 4},
      {"gone: the first listed", RecorderList_Block(nullptr, -1), KVCDDEV_CAN_AUDIOTAO, u"Writer (256,1229801284)", 4},
      {"disc-at-once list", identity(0), KVCDDEV_CAN_AUDIODAO, u"Second (256,1229801284)", 2},
  };
  // Each pass fills the same combo box, so the counts also show that a fill drops the earlier
  // rows: the second case has 4, not 8.
  for (const Case& c : cases) {
    RecorderList_Fill(w.parent, 1000, recorders, &c.current, c.capability, u"(None)");
    EXPECT_EQ(w.Rows(1000), c.rows) << c.name;
    EXPECT_EQ(w.Selected(1000), c.selected) << c.name;
  }

  // The selection read back becomes the record's recorder and opens.
  tCDR_DEVICEID chosen{};
  // The last case left the disc-at-once list in the box; this brings back the track-at-once list
  // with Second selected.
  RecorderList_Fill(w.parent, 1000, recorders, &cases[0].current, KVCDDEV_CAN_AUDIOTAO, u"(None)");
  HKVCD recorder = RecorderList_OpenSelected(w.parent, 1000, recorders, &chosen);
  ASSERT_NE(recorder, nullptr);
  EXPECT_EQ(std::u16string(chosen.identB), u"Second");
  SpeedList_Fill(w.parent, 1001, recorder, 12345, u"Max");
  EXPECT_EQ(w.Rows(1001), 9);
  EXPECT_EQ(w.Selected(1001), u"Max");  // a speed the recorder does not offer
  EXPECT_EQ(SpeedList_Selected(w.parent, 1001), 65535u);
  // Speeds are in units of 1000 bytes per second and single speed is 176,400 bytes per second, so
  // 16x is 2,822 after integer division.
  SpeedList_Fill(w.parent, 1001, recorder, 16 * 176400 / 1000, u"Max");
  EXPECT_EQ(w.Selected(1001), u"16.0x");
  cdr_Close(recorder);

  // No recorders: "(None)" alone, which opens nothing; no speeds.
  RecorderList_Fill(w.parent, 1000, nullptr, &chosen, KVCDDEV_CAN_AUDIOTAO, u"(None)");
  EXPECT_EQ(w.Rows(1000), 1);
  EXPECT_EQ(w.Selected(1000), u"(None)");
  EXPECT_EQ(RecorderList_OpenSelected(w.parent, 1000, nullptr, &chosen), nullptr);
  // The record still named Second before this call, so -1 shows that choosing "(None)" overwrites
  // it.
  EXPECT_EQ(chosen.address[0], -1);
  // The box still holds the nine rows from before; a null recorder has to empty it as well as
  // disable it.
  SpeedList_Fill(w.parent, 1001, nullptr, 65535, u"Max");
  EXPECT_EQ(w.Rows(1001), 0);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(w.parent, 1001)));
  cdr_KillAutoFindDevices(recorders);
  KvCdImage_RemoveAll();
}
