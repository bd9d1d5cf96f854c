// The V4L2 video hardware driver: every video output node (/dev/videoN
// answering V4L2's output capability) present when the driver loads is a
// device; one that goes away reads as not connected until it is back. Frames
// are written to the node as XBGR32 at the project video's size.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/unicode.h"
#include "plugins/videodrivers/kvv4l2/v4l2frame.h"
#include "video/videodevices.h"

namespace {

// Lists the output nodes once, describes them by index, and makes device objects that send
// pictures to them. KvVideoDriver_QueryDeviceInfo puts a node number in the caller's 16-byte area
// and KvVideoDriver_CreateInstance reads it back, so making an instance does not need the list. A
// device remembers a frame size, agrees it with the node in Configure, and then SendFrame packs
// and writes pictures of exactly that size. The list is filled under g_v4l2Lock; a device's
// descriptor, size and packing buffer are guarded by its own lock_.
constexpr int kV4l2Nodes = 64;  // /dev/video0 .. /dev/video63
// Device GUIDs: this one with the node number added to its first word.
constexpr GUID kV4l2GuidBase = {0x4B563400, 0x6C32, 0x4E1A, {0x9D, 0x3C, 0x57, 0x61, 0x0F, 0x2E, 0x88, 0xB4}};

std::string V4l2Path(int node) { return "/dev/video" + std::to_string(node); }

// A signal can interrupt the request before it is done; EINTR therefore repeats it instead of
// counting as a failure.
int V4l2Ioctl(int fd, unsigned long request, void* argument) {
  int r;
  do {
    r = ioctl(fd, request, argument);
  } while (r < 0 && errno == EINTR);
  return r;
}

// The node's card name when it takes video output; empty otherwise.
std::string V4l2OutputCard(int node) {
  const int fd = open(V4l2Path(node).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  v4l2_capability caps{};
  std::string card;
  if (V4l2Ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0) {
    // With V4L2_CAP_DEVICE_CAPS set, capabilities covers the whole hardware and device_caps just
    // the opened node. Testing the former would also list the capture node of a card that has both
    // kinds.
    const __u32 what = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    if (what & V4L2_CAP_VIDEO_OUTPUT) {
      // strnlen stops at the field's end, should the name fill it without a terminator.
      card.assign(reinterpret_cast<const char*>(caps.card), strnlen(reinterpret_cast<const char*>(caps.card),
                                                                     sizeof caps.card));
      // Callers read an empty string as "no output node", so a nameless card needs some text.
      if (card.empty()) card = "Video Output";
    }
  }
  close(fd);
  return card;
}

struct V4l2Node {
  int node;
  std::string card;
};

std::mutex g_v4l2Lock;
bool g_v4l2Listed = false;
std::vector<V4l2Node> g_v4l2Nodes;

// The flag is set before the scan, so even a scan that finds nothing is not repeated. The returned
// reference is used after the lock is released, which holds only while the list stays unchanged
// once filled; this also keeps device indexes stable.
const std::vector<V4l2Node>& V4l2Nodes() {
  std::lock_guard<std::mutex> hold(g_v4l2Lock);
  if (!g_v4l2Listed) {
    g_v4l2Listed = true;
    for (int n = 0; n < kV4l2Nodes; ++n) {
      std::string card = V4l2OutputCard(n);
      if (!card.empty()) g_v4l2Nodes.push_back(V4l2Node{n, std::move(card)});
    }
  }
  return g_v4l2Nodes;
}

class V4l2Device final : public PlatComObject<IKvVideoOutDevice> {
 public:
  explicit V4l2Device(int node) : node_(node) {}
  ~V4l2Device() override { Close(); }

  HRESULT STDMETHODCALLTYPE SetFormat(const SIZE* frameSize, double) override {
    if (frameSize == nullptr || frameSize->cx <= 0 || frameSize->cy <= 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(lock_);
    size_ = *frameSize;
    // A closed device just keeps the size, for an Open whose header gives none.
    return fd_ >= 0 ? Configure() : S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFrameBuffer(tKVDEVICEFRAMEBUFFER*, DWORD* value) override {
    if (value) *value = 0;
    return E_NOTIMPL;  // frames are written, never decoded into the device
  }
  HRESULT STDMETHODCALLTYPE SendFrame(const BITMAPINFOHEADER* header, const void* pixels, BOOL, double,
                                      BOOL) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (fd_ < 0) return E_FAIL;
    // Nothing is scaled: a picture of another size than size_ fails here.
    if (!kvv4l2::PackFrame(header, pixels, size_.cx, size_.cy, &packed_)) return E_FAIL;
    size_t done = 0;
    // write may take fewer bytes than offered, so the loop goes on from the first byte not yet
    // taken.
    while (done < packed_.size()) {
      const ssize_t n = write(fd_, packed_.data() + done, packed_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return S_FALSE;  // the reader is behind: this frame is dropped
      // A count of zero must end the loop too, or it would spin without progress.
      if (n <= 0) return E_FAIL;
      done += size_t(n);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Probe() override { return V4l2OutputCard(node_).empty() ? S_FALSE : S_OK; }
  HRESULT STDMETHODCALLTYPE Open(const BITMAPINFOHEADER* header) override {
    std::lock_guard<std::mutex> hold(lock_);
    // A header without dimensions leaves the earlier size in force. The sign of the height tells
    // only the row order, so 1920 x -1080 is stored as 1920 x 1080.
    if (header != nullptr && header->biWidth > 0 && header->biHeight != 0)
      size_ = SIZE{header->biWidth, header->biHeight < 0 ? -header->biHeight : header->biHeight};
    if (size_.cx <= 0 || size_.cy <= 0) return E_INVALIDARG;
    // An open descriptor is reused and merely configured again. O_NONBLOCK makes write return
    // EAGAIN instead of holding up the caller.
    if (fd_ < 0) fd_ = open(V4l2Path(node_).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return E_FAIL;
    const HRESULT hr = Configure();
    // Close would lock the mutex this method already holds, and std::mutex is not recursive.
    if (FAILED(hr)) CloseLocked();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    std::lock_guard<std::mutex> hold(lock_);
    CloseLocked();
    return S_OK;
  }
  LONG STDMETHODCALLTYPE GetPageCount() override { return 0; }
  HRESULT STDMETHODCALLTYPE Reserved11() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreatePage(LONG, IPropertyPage** page, DWORD) override {
    if (page) *page = nullptr;
    return E_NOTIMPL;
  }
  DWORD STDMETHODCALLTYPE GetSettingsSize() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetSettings(BYTE**) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetSettings(const BYTE*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DefaultAll() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE QueryValue(DWORD* value, DWORD* word) override {
    if (value) *value = 0;  // no frames of latency the driver knows of
    if (word) *word = 0;
    return S_OK;
  }

 private:
  // The node takes XBGR32 at the frame size, or the device refuses the
  // format (the list then closes it and tries again with the next frame).
  HRESULT Configure() {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    f.fmt.pix.width = __u32(size_.cx);
    f.fmt.pix.height = __u32(size_.cy);
    f.fmt.pix.pixelformat = V4L2_PIX_FMT_XBGR32;
    f.fmt.pix.field = V4L2_FIELD_NONE;
    f.fmt.pix.bytesperline = __u32(size_.cx) * 4;
    f.fmt.pix.sizeimage = f.fmt.pix.bytesperline * __u32(size_.cy);
    f.fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
    if (V4l2Ioctl(fd_, VIDIOC_S_FMT, &f) != 0) return E_FAIL;
    // VIDIOC_S_FMT may succeed and still change the values to what the driver supports, so the
    // answer is compared with the request. At 1920 pixels the line must be 7680 bytes, or 0 for
    // unstated; a longer one is refused because PackFrame leaves no gap between rows.
    const bool taken = f.fmt.pix.pixelformat == V4L2_PIX_FMT_XBGR32 && f.fmt.pix.width == __u32(size_.cx) &&
                       f.fmt.pix.height == __u32(size_.cy) &&
                       (f.fmt.pix.bytesperline == 0 || f.fmt.pix.bytesperline == __u32(size_.cx) * 4);
    return taken ? S_OK : E_FAIL;
  }
  // The caller holds lock_. Resetting fd_ to -1 makes a second call harmless, as when the
  // destructor follows an explicit Close.
  void CloseLocked() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  const int node_;
  std::mutex lock_;
  int fd_ = -1;
  SIZE size_{};
  std::vector<BYTE> packed_;
};

}  // namespace

extern "C" PLATAPI BYTE KvVideoDriver_SetParentMetric(void*) { return 1; }
extern "C" PLATAPI void KvVideoDriver_ResetLangID(DWORD) {}
extern "C" PLATAPI LONG KvVideoDriver_GetDeviceCount() { return LONG(V4l2Nodes().size()); }

extern "C" PLATAPI HRESULT KvVideoDriver_QueryDeviceInfo(BYTE area[16], GUID* guid, DWORD* flags, LPWSTR name,
                                                          int length, LONG index) {
  const std::vector<V4l2Node>& nodes = V4l2Nodes();
  if (area == nullptr || guid == nullptr || flags == nullptr || name == nullptr || length <= 0 || index < 0 ||
      size_t(index) >= nodes.size())
    return E_INVALIDARG;
  const V4l2Node& n = nodes[size_t(index)];
  // Only the first four bytes of the area are written; CreateInstance reads the same four.
  std::memcpy(area, &n.node, sizeof n.node);
  *guid = kV4l2GuidBase;
  // Node 3 gives 0x4B563403. Node numbers stay below 64, so each node has its own GUID, the same
  // one for as long as its number stays.
  guid->Data1 += DWORD(n.node);
  *flags = KVVIDEODEV_HOTPLUG;
  const std::u16string text = Plat_FromUtf8(n.card + " (" + V4l2Path(n.node) + ")");
  // One character is kept back for the terminator; longer names are cut.
  const size_t count = std::min(text.size(), size_t(length - 1));
  std::memcpy(name, text.data(), count * sizeof(char16_t));
  name[count] = 0;
  return S_OK;
}

extern "C" PLATAPI HRESULT KvVideoDriver_CreateInstance(IKvVideoOutDevice** out, const BYTE area[16], LONG) {
  if (out == nullptr || area == nullptr) return E_POINTER;
  int node = 0;
  std::memcpy(&node, area, sizeof node);
  // Only the range is checked. A node that has gone away still gets an instance, and Probe or Open
  // reports its absence.
  if (node < 0 || node >= kV4l2Nodes) return E_INVALIDARG;
  *out = new (std::nothrow) V4l2Device(node);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}
