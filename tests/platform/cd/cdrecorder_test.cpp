// Recorders: the device search with image drives from the registry, the
// checks of the recorder calls, speeds, and the error box.
#include <gtest/gtest.h>

#include <string>

#include "platform/cd/cdimagedrive.h"
#include "platform/cd/cdrecorder.h"
#include "platform/cd/cdui.h"
#include "platform/msgbox.h"
#include "platform/registry/registry.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Runs the recorder calls against an image drive described in the registry, so no real hardware is
// needed, and checks which failures open an error box. The drive test writes the key, initialises
// the layer, searches, opens the drive and queries it, then undoes these steps. The error box test
// swaps in a message box hook that records its calls in the two globals here, which are reset
// before each case.
int g_cdRecBoxes = 0;
std::u16string g_cdRecLastBox;

// Answers IDOK at once and opens no window, so the test cannot hang waiting for a click.
int CdRecCountBox(HWND, LPCWSTR text, LPCWSTR, UINT) {
  ++g_cdRecBoxes;
  g_cdRecLastBox = text;
  return IDOK;
}

// The slots hold pointers, itemSize bytes apart. The device still belongs to the list, so it must
// not be used after cdr_KillAutoFindDevices.
tPARAMETERS_DEVDES* CdRecDevice(tKVLIST* list, LONG index) {
  tPARAMETERS_DEVDES* device = nullptr;
  memcpy(&device, static_cast<BYTE*>(list->items) + static_cast<size_t>(index) * list->itemSize, sizeof device);
  return device;
}

}  // namespace

TEST(CdRecorder, RegistryImageDrivesAreFoundAndOpened) {
  HKEY key = nullptr;
  std::u16string sub = std::u16string(KVCDIMAGE_KEY) + u"\\0";
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
  const std::u16string name = u"Image One", folder = u"Z:\\tmp";
  // Registry sizes are in bytes and include the terminator: 9 characters give (9 + 1) * 2 = 20.
  RegSetValueExW(key, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()), (name.size() + 1) * 2);
  RegSetValueExW(key, u"Folder", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()), (folder.size() + 1) * 2);
  DWORD caps = KVCDDEV_CAN_WRITECD | KVCDDEV_CAN_AUDIODAO;
  RegSetValueExW(key, u"Capabilities", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&caps), sizeof caps);
  RegCloseKey(key);

  EXPECT_TRUE(SUCCEEDED(KvCdi_Initialize(nullptr, 0, u"TARN", 1033)));
  tKVLIST* list = nullptr;
  ASSERT_TRUE(SUCCEEDED(cdr_AutoFindDevices(&list, 2)));
  ASSERT_GE(list->count, 1);
  tPARAMETERS_DEVDES* device = CdRecDevice(list, 0);
  EXPECT_EQ(std::u16string(device->displayName), name);
  EXPECT_EQ(device->capabilities, caps);
  HKVCD recorder = nullptr;
  ASSERT_EQ(cdr_Open(&device->id, &recorder), S_OK);
  EXPECT_FALSE(cdr_IsSimulator(&recorder->description));
  cdrcaps_tag wrong{};
  // The caller states the struct's size, and one that does not match is refused.
  wrong.size = 400;
  EXPECT_EQ(cdr_GetDeviceCaps(recorder, &wrong), E_INVALIDARG);
  cdrcaps_tag rec{};
  rec.size = KVCDCAPS_SIZE;
  ASSERT_EQ(cdr_GetDeviceCaps(recorder, &rec), S_OK);
  // Speeds bound down to one the recorder offers; 0 asks for the fastest.
  struct Case {
    // This needs at least two speeds, sorted from fastest to slowest. A request above the fastest
    // is cut to it, one just over the second falls to the second, and 1 rises to the slowest.
    DWORD asked, bound;
  } speeds[] = {{0, rec.writeSpeeds[0]}, {100000, rec.writeSpeeds[0]}, {rec.writeSpeeds[1] + 1, rec.writeSpeeds[1]},
                {1, rec.writeSpeeds[rec.writeSpeedCount - 1]}};
  for (const Case& c : speeds) EXPECT_EQ(cdr_BoundBurnSpeed(recorder, c.asked), c.bound) << c.asked;
  // 7056 * 1000 / 176400 = 40; two zeros give 1 instead of a division by zero.
  EXPECT_FLOAT_EQ(cdr_DataRateToSpeedIndex(176400, 7056), 40.0f);  // kB/s against bytes a second
  EXPECT_FLOAT_EQ(cdr_DataRateToSpeedIndex(0, 0), 1.0f);
  _mediainfo media{};
  ASSERT_EQ(cdr_GetMediaInfo(recorder, &media), S_OK);
  EXPECT_EQ(media.flags & (KVCDMEDIA_PRESENT | KVCDMEDIA_BLANK), KVCDMEDIA_PRESENT | KVCDMEDIA_BLANK);
  EXPECT_EQ(media.freeSectors, 80u * 60 * 75);
  cdr_Close(recorder);
  cdr_KillAutoFindDevices(list);
  KvCdi_Terminate();
  // Removes the drive again so that later searches do not find it.
  RegDeleteTreeW(HKEY_CURRENT_USER, KVCDIMAGE_KEY);

  tCDR_DEVICEID none{};
  none.address[0] = -1;
  // `recorder` still holds the closed handle, so the null check below proves that a failed open
  // clears it.
  EXPECT_EQ(cdr_Open(&none, &recorder), E_INVALIDARG);
  EXPECT_EQ(recorder, nullptr);
}

TEST(CdRecorder, ErrorBoxStaysSilentForCancelAndToldFailures) {
  PLAT_MSGBOX_HOOK previous = Plat_SetMessageBoxHook(CdRecCountBox);
  g_cdRecBoxes = 0;
  // The box text is the caller's prefix, a colon and the message; a code without a message of its
  // own is shown in hex. The code comes back unchanged whether or not a box was shown.
  struct Case {
    HRESULT code;
    int boxes;
    const char16_t* text;
  } cases[] = {{S_OK, 0, u""},
               {KVERR_CANCELLED, 0, u""},
               {KVCD_E_REPORTED, 0, u""},
               {KVCD_E_NOSPACE, 1, u"Burning: There is not enough free space on the disc."},
               {static_cast<HRESULT>(0x80001234u), 1, u"Burning: Error 0x80001234."}};
  for (const Case& c : cases) {
    g_cdRecBoxes = 0;
    g_cdRecLastBox.clear();
    EXPECT_EQ(KvCDUI_CD_ShowErrorBox(nullptr, c.code, nullptr, u"Burning"), c.code);
    EXPECT_EQ(g_cdRecBoxes, c.boxes) << std::hex << c.code;
    EXPECT_EQ(g_cdRecLastBox, c.text);
  }
  // The hook is global, so the previous one has to go back for other tests.
  Plat_SetMessageBoxHook(previous);
}
