// The recent-folder list: slot 100 holds its length, slots 1000.. its
// entries. Adding shifts the entries down one slot until the new path's old
// place (or an empty slot) is reached, so a folder is never listed twice.
#include "dialogs/recentfolders.h"

#include <string>

#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/files/pathmap.h"
#include "platform/window/combobox.h"
#include "tarnk/core/settings/metric.h"

namespace {

constexpr DWORD kMruVersion = 0x05000109;
constexpr int kMruPathChars = 260;

// The Linux path a folder names, without a closing '/'; the text itself
// when it names none.
std::string Mru_Key(LPCWSTR path) {
  std::string linux;
  std::u16string text(path ? path : u"");
  if (!Plat_WinToLinuxPath(text, &linux)) linux.assign(text.begin(), text.end());
  while (linux.size() > 1 && linux.back() == '/') linux.pop_back();
  return linux;
}

struct MruList {
  HKVMETRIC metric = nullptr;
  DWORD length = 0;
  explicit MruList(LPCWSTR name) {
    if (FAILED(KvMetric_Open(&metric, u"TARN Pro", kMruVersion, name))) metric = nullptr;
    if (metric)
      length = KvGetMetricEx(metric, KVMRU_LENGTH_SLOT, 0, KVMRU_MAX_LENGTH, KVMRU_DEFAULT_LENGTH);
  }
  ~MruList() {
    if (metric) KvMetric_Close(metric);
  }
  MruList(const MruList&) = delete;
  MruList& operator=(const MruList&) = delete;
  std::u16string Read(DWORD index) const {
    WCHAR text[kMruPathChars] = {};
    KvGetMetricStringEx(metric, static_cast<LONG>(KVMRU_FIRST_SLOT + index), text, kMruPathChars, u"", TRUE);
    return text;
  }
};

}  // namespace

BOOL Mru_SamePath(LPCWSTR a, LPCWSTR b) { return Mru_Key(a) == Mru_Key(b) ? TRUE : FALSE; }

int KvAddMRUNames(LPCWSTR listName, LPCWSTR path) {
  MruList list(listName);
  if (!list.metric) return 0;
  std::u16string carry(path ? path : u"");
  if (carry.size() > kMruPathChars - 1) carry.resize(kMruPathChars - 1);
  for (DWORD i = 0; i < list.length; ++i) {
    const std::u16string old = list.Read(i);
    KvSetMetricString(list.metric, static_cast<LONG>(KVMRU_FIRST_SLOT + i), carry.c_str());
    if (old.empty() || Mru_SamePath(old.c_str(), path)) break;
    carry = old;
  }
  return 1;
}

void Mru_FillCombo(LPCWSTR listName, HWND combo) {
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  MruList list(listName);
  if (!list.metric) return;
  for (DWORD i = 0; i < list.length; ++i) {
    const std::u16string entry = list.Read(i);
    if (!entry.empty()) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
  }
}

void Mru_AddFolder(HWND combo, LPCWSTR listName, LPCWSTR path) {
  const DWORD attributes = path ? GetFileAttributesW(path) : INVALID_FILE_ATTRIBUTES;
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  KvAddMRUNames(listName, path);
  Mru_FillCombo(listName, combo);
}
