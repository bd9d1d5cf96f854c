// The drive and speed lists of the burn dialogs.
#include "cddrvs/kvcdx/recorderpickers.h"

#include <cstring>

#include "platform/cd/cdrecorder.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/text/format.h"

namespace {

// The list stores pointers to the recorders, itemSize bytes apart. A null list, an index out of
// range or a null entry gives null.
const tPARAMETERS_DEVDES* PickerItem(tKVLIST* recorders, LONG index) {
  if (!recorders || index < 0 || index >= recorders->count) return nullptr;
  void* p = nullptr;
  memcpy(&p, static_cast<BYTE*>(recorders->items) + static_cast<size_t>(index) * recorders->itemSize, sizeof p);
  return static_cast<const tPARAMETERS_DEVDES*>(p);
}

// Compares the three identity strings and leaves the address out, so a recorder is still
// recognised when its address has changed.
bool PickerSameRecorder(const tCDR_DEVICEID& a, const tCDR_DEVICEID& b) {
  return lstrcmpW(a.identA, b.identA) == 0 && lstrcmpW(a.identB, b.identB) == 0 && lstrcmpW(a.identC, b.identC) == 0;
}

LRESULT PickerAdd(HWND combo, LPCWSTR text, LONG_PTR data) {
  // The combo box reports the row it used, or a negative value on failure, when there is no row to
  // attach data to.
  LRESULT row = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  if (row >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(row), data);
  return row;
}

}  // namespace

// Turns a row's data back into a recorder's id. The -1 of the "none" row, or a stale index, gives
// a block whose first address field is -1.
tCDR_DEVICEID RecorderList_Block(tKVLIST* recorders, LONG_PTR itemData) {
  tCDR_DEVICEID id{};
  id.address[0] = -1;
  // The range is tested before narrowing to LONG; a 64-bit value of 0x100000000 would otherwise
  // become index 0.
  const tPARAMETERS_DEVDES* item = itemData >= 0 && itemData <= 0x7FFFFFFF ? PickerItem(recorders, static_cast<LONG>(itemData)) : nullptr;
  if (item) id = item->id;
  return id;
}

// Each recorder row carries its list index as data, because skipped recorders make row and index
// differ. If index 0 of three lacks the capability, rows 1 and 2 hold indexes 1 and 2.
void RecorderList_Fill(HWND dialog, int id, tKVLIST* recorders, const tCDR_DEVICEID* current, DWORD capability,
                       LPCWSTR noneText) {
  HWND combo = GetDlgItem(dialog, id);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  PickerAdd(combo, noneText, -1);
  LONG match = -1;
  for (LONG i = 0; recorders && i < recorders->count; ++i) {
    const tPARAMETERS_DEVDES* item = PickerItem(recorders, i);
    if (!item) continue;
    // Matched before the capability test. A current recorder that is then left out has no row, and
    // the default selection stays.
    if (match < 0 && current && PickerSameRecorder(item->id, *current)) match = i;
    // One shared bit is enough when the mask has several; a mask of 0 would leave out every
    // recorder.
    if (!(item->capabilities & capability)) continue;
    WCHAR text[128];
    if (item->id.address[1] < 0)
      lstrcpynW(text, item->displayName, 87);
    else
      KvPrintF(text, 128, u"%s (%d,%d)", item->displayName, item->id.address[1], item->id.address[2]);
    PickerAdd(combo, text, i);
  }
  const LRESULT rows = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  // Defaults to the first recorder, or to the "none" row when it is alone.
  LRESULT select = rows > 1 ? 1 : 0;
  for (LRESULT row = 1; match >= 0 && row < rows; ++row)
    if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(row), 0) == match) select = row;
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
}

HKVCD RecorderList_OpenSelected(HWND dialog, int id, tKVLIST* recorders, tCDR_DEVICEID* out) {
  HWND combo = GetDlgItem(dialog, id);
  const LRESULT row = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  const LONG_PTR data = row >= 0 ? SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(row), 0) : -1;
  tCDR_DEVICEID block = RecorderList_Block(recorders, data);
  // Filled in even when opening fails, so the caller still learns which recorder was chosen.
  if (out) *out = block;
  HKVCD recorder = nullptr;
  if (FAILED(cdr_Open(&block, &recorder))) recorder = nullptr;
  return recorder;
}

namespace {

// Selects the first row whose rate equals the stored one. Without a match it takes the last row,
// which the callers fill with the maximum entry.
void SpeedList_SelectStored(HWND combo, DWORD stored) {
  const LRESULT rows = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  LRESULT select = rows - 1;
  for (LRESULT row = 0; row < rows; ++row)
    if (static_cast<DWORD>(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(row), 0)) == stored) {
      select = row;
      break;
    }
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
}

// A speed's row: its multiple of the base rate, the rate as its data.
void PickerAddRate(HWND combo, DWORD baseRate, DWORD rate) {
  WCHAR text[32];
  KvPrintF(text, 32, u"%0.1fx", static_cast<double>(cdr_DataRateToSpeedIndex(baseRate, rate)));
  PickerAdd(combo, text, static_cast<LONG_PTR>(rate));
}

// The list emptied and enabled with a recorder; null without one.
HWND PickerReset(HWND dialog, int id, HKVCD recorder) {
  HWND combo = GetDlgItem(dialog, id);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  // Without a recorder the list stays empty and disabled, and SpeedList_Selected then answers
  // 65535.
  EnableWindow(combo, recorder != nullptr);
  return recorder ? combo : nullptr;
}

}  // namespace

void SpeedList_Fill(HWND dialog, int id, HKVCD recorder, DWORD stored, LPCWSTR maxText) {
  HWND combo = PickerReset(dialog, id, recorder);
  if (!combo) return;
  cdrcaps_tag caps{};
  // The size is filled in before the call, with the other fields zero.
  caps.size = KVCDCAPS_SIZE;
  if (FAILED(cdr_GetDeviceCaps(recorder, &caps))) return;
  // Takes 14 speeds at most, whatever count the device reports.
  const DWORD count = caps.writeSpeedCount < 14 ? caps.writeSpeedCount : 14;
  for (DWORD i = 0; i < count; ++i) PickerAddRate(combo, caps.dataRate, caps.writeSpeeds[i]);
  PickerAdd(combo, maxText, 65535);
  SpeedList_SelectStored(combo, stored);
}

// Differs from SpeedList_Fill when the capabilities can't be read: the maximum row is still added
// and selected.
void ReadSpeedList_Fill(HWND dialog, int id, HKVCD recorder, DWORD stored, LPCWSTR maxText) {
  HWND combo = PickerReset(dialog, id, recorder);
  if (!combo) return;
  cdrcaps_tag caps{};
  caps.size = KVCDCAPS_SIZE;
  if (SUCCEEDED(cdr_GetDeviceCaps(recorder, &caps))) {
    // The read speeds: a count at byte 272 and their rates from byte 276.
    const auto* bytes = reinterpret_cast<const BYTE*>(&caps);
    WORD count = 0;
    memcpy(&count, bytes + 272, 2);
    // Entry i ends at byte 276 + 4 * (i + 1), which must lie within the structure: the first needs
    // 280 bytes, the second 284. A count too large for it is cut off there.
    for (WORD i = 0; i < count && 276 + 4u * (i + 1) <= KVCDCAPS_SIZE; ++i) {
      DWORD rate = 0;
      memcpy(&rate, bytes + 276 + 4 * i, 4);
      PickerAddRate(combo, caps.dataRate, rate);
    }
  }
  PickerAdd(combo, maxText, 65535);
  SpeedList_SelectStored(combo, stored);
}

DWORD SpeedList_Selected(HWND dialog, int id) {
  HWND combo = GetDlgItem(dialog, id);
  const LRESULT row = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  // With nothing selected the answer is the same 65535 that the maximum row carries.
  return row >= 0 ? static_cast<DWORD>(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(row), 0)) : 65535;
}
