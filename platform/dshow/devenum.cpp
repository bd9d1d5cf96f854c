// The system device enumerator over the V4L2 capture devices.
#include "platform/dshow/devenum.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>

#include "platform/com/classfactory.h"
#include "platform/com/comclasses.h"
#include "platform/unicode.h"

namespace {

std::mutex& OverrideLock() {
  static std::mutex m;
  return m;
}
// Unset means the system is asked; a list that is set but empty means no devices. OverrideLock
// must be held while this is used.
std::optional<std::vector<std::u16string>>& Override() {
  static std::optional<std::vector<std::u16string>> names;
  return names;
}

class DevicePropertyBag final : public PlatComObject<IPropertyBag> {
 public:
  explicit DevicePropertyBag(std::u16string name) : name_(std::move(name)) {}
  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    if (!name || !value) return E_POINTER;
    // The name is compared exactly, case included.
    if (std::u16string_view(name) != u"FriendlyName") return E_INVALIDARG;
    // A caller that asks for a type other than a string (or none) is refused.
    if (value->vt != VT_EMPTY && value->vt != VT_BSTR) return E_FAIL;
    // The string becomes the caller's to free. The VARIANT is changed only once the allocation has
    // succeeded.
    const BSTR s = SysAllocStringLen(name_.data(), static_cast<UINT>(name_.size()));
    if (!s) return E_OUTOFMEMORY;
    value->vt = VT_BSTR;
    value->bstrVal = s;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR, VARIANT*) override { return E_FAIL; }

 private:
  std::u16string name_;
};

// Carries only the device's name, so binding it never opens the device node.
class DeviceMoniker final : public PlatComObject<IMoniker> {
 public:
  explicit DeviceMoniker(std::u16string name) : name_(std::move(name)) {}
  HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx*, IMoniker*, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto* bag = new (std::nothrow) DevicePropertyBag(name_);
    if (!bag) return E_OUTOFMEMORY;
    const HRESULT hr = bag->QueryInterface(iid, out);
    // QueryInterface took a reference of its own for the caller. Dropping the creation reference
    // leaves that one alone, or destroys the bag when the interface was refused.
    bag->Release();
    return hr;
  }

 private:
  std::u16string name_;
};

// Walks a fixed list of names taken when it was made; devices plugged in later appear only in a
// new enumerator.
class MonikerWalk final : public PlatComObject<IEnumMoniker> {
 public:
  explicit MonikerWalk(std::vector<std::u16string> names) : names_(std::move(names)) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IMoniker** items, ULONG* fetched) override {
    if (!items) return E_POINTER;
    // Asking for 3 with 2 left gives two monikers, a fetched count of 2 and S_FALSE. A failed
    // allocation ends the loop the same way, with position_ still on the device not handed out.
    ULONG n = 0;
    while (n < count && position_ < names_.size()) {
      auto* m = new (std::nothrow) DeviceMoniker(names_[position_]);
      if (!m) break;
      // The creation reference passes to the caller, who releases each moniker.
      items[n++] = m;
      ++position_;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    const size_t left = names_.size() - position_;
    // Clamped so that position_ never passes the end, which keeps the subtraction above from
    // wrapping. Skipping 5 with 2 left stops at the end and answers S_FALSE.
    position_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumMoniker** out) override {
    if (!out) return E_POINTER;
    auto* copy = new (std::nothrow) MonikerWalk(names_);
    if (!copy) return E_OUTOFMEMORY;
    // The copy goes on from the same place, then moves independently.
    copy->position_ = position_;
    *out = copy;
    return S_OK;
  }

 private:
  std::vector<std::u16string> names_;
  size_t position_ = 0;
};

class SystemDeviceEnum final : public PlatComObject<ICreateDevEnum> {
 public:
  HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID category, IEnumMoniker** out, DWORD) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // S_FALSE counts as success to SUCCEEDED, so callers must test for S_OK or look at the
    // pointer, which is null here.
    if (category != CLSID_VideoInputDeviceCategory) return S_FALSE;
    std::vector<std::u16string> names = Plat_ListVideoCaptureDevices();
    if (names.empty()) return S_FALSE;
    auto* walk = new (std::nothrow) MonikerWalk(std::move(names));
    if (!walk) return E_OUTOFMEMORY;
    *out = walk;
    return S_OK;
  }
};

// The card name of a device node that captures video, if it does.
std::optional<std::u16string> CaptureName(const std::string& path) {
  // The node is opened only to be queried; O_NONBLOCK keeps the open from waiting on the device.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  v4l2_capability caps{};
  const int r = ioctl(fd, VIDIOC_QUERYCAP, &caps);
  close(fd);
  if (r != 0) return std::nullopt;
  // capabilities covers the whole device, device_caps just this node. Without the choice, a
  // camera's metadata node could be listed as a second camera.
  const uint32_t c = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
  if (!(c & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE))) return std::nullopt;
  const char* card = reinterpret_cast<const char*>(caps.card);
  // strnlen bounds the read should the fixed-size card field have no terminator.
  return Plat_FromUtf8(std::string(card, strnlen(card, sizeof caps.card)));
}

// The comma expression runs the registration during static initialization and leaves true as the
// value.
const bool kDevEnumClassAdded =
    (Plat_AddBuiltInClass(CLSID_SystemDeviceEnum, PlatCreateObject<SystemDeviceEnum>), true);

}  // namespace

std::vector<std::u16string> Plat_ListVideoCaptureDevices() {
  {
    std::lock_guard<std::mutex> hold(OverrideLock());
    if (Override()) return *Override();
  }
  std::vector<std::string> nodes;
  std::error_code ec;
  // With the error_code, a /dev that cannot be opened gives an empty walk instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
    const std::string name = entry.path().filename().string();
    // Takes "video0" and "video12", but not "video" alone or a name with anything but digits after
    // it.
    if (name.rfind("video", 0) == 0 && name.size() > 5 &&
        std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      nodes.push_back(entry.path().string());
  }
  // video2 before video10.
  std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
    // The paths differ only in their digits, so the shorter one has the smaller number and equal
    // lengths compare as text.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  std::vector<std::u16string> names;
  for (const std::string& node : nodes)
    if (auto n = CaptureName(node)) names.push_back(std::move(*n));
  (void)kDevEnumClassAdded;
  return names;
}

// The list is copied, so it need not outlive the call.
void Plat_SetVideoCaptureDevicesForTests(const std::vector<std::u16string>* names) {
  std::lock_guard<std::mutex> hold(OverrideLock());
  if (names)
    Override() = *names;
  else
    Override().reset();
}
