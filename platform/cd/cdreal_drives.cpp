// Real drives: found through libcdio, their TOC read through libcdio.
// Writing to them is not offered yet: their capability word has no write
// bits, so the burn dialogs never list them.
#include <cdio/cdio.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/cd/cdlayer_internal.h"
#include "platform/unicode.h"

namespace {

std::mutex g_realLock;
std::vector<std::string> g_realPaths;  // by address word 0

void RealWide(const char* src, WCHAR* out, size_t size) {
  size_t i = 0;
  for (; src && src[i] && i + 1 < size; ++i) out[i] = static_cast<unsigned char>(src[i]);
  out[i] = 0;
}

class RealDrive final : public CdDrive {
 public:
  explicit RealDrive(std::string path) : path_(std::move(path)) {}
  HRESULT GetCaps(cdrcaps_tag* caps) override {
    DWORD size = caps->size;
    memset(caps, 0, sizeof *caps);
    caps->size = size;
    caps->dataRate = kCdSectorsPerSecond * kCdAudioSectorBytes;
    caps->mechanism = KVCDMECH_EJECT | KVCDMECH_LOAD;
    return S_OK;
  }
  HRESULT GetMedia(_mediainfo* info) override {
    memset(info, 0, sizeof *info);
    CdIo_t* cdio = cdio_open(path_.c_str(), DRIVER_DEVICE);
    if (!cdio) return S_OK;
    if (cdio_get_num_tracks(cdio) != CDIO_INVALID_TRACK) {
      info->flags = KVCDMEDIA_PRESENT | KVCDMEDIA_CLOSED | KVCDMEDIA_NOTEMPTY;
      info->kind = KVCDKIND_CDROM;
    }
    cdio_destroy(cdio);
    return S_OK;
  }
  HRESULT Eject(DWORD eject) override {
    if (!eject) return S_OK;
    return cdio_eject_media_drive(path_.c_str()) == DRIVER_OP_SUCCESS ? S_OK : E_FAIL;
  }
  DWORD ProcessTimeMs(DWORD which) override { return which == 0 ? 3000 : 10000; }
  HRESULT Write(DWORD, HKVCD, void*) override { return KVCD_E_NOTSUPPORTED; }
  HRESULT CloseSession(HKVCD, const tCDRPARAMS_CLOSESESSION*) override { return KVCD_E_NOTSUPPORTED; }
  HRESULT Erase(HKVCD, tCDRPARAMS_ERASE*) override { return KVCD_E_NOTSUPPORTED; }
  std::string ReadablePath() override { return path_; }
  DWORD IoSize() override { return 65536; }
  bool IsSimulator() override { return false; }

 private:
  std::string path_;
};

}  // namespace

HRESULT CdReal_Find(CdAddDeviceProc add, void* context, int firstAddress) {
  std::lock_guard<std::mutex> guard(g_realLock);
  g_realPaths.clear();
  HRESULT result = S_OK;
  char** devices = cdio_get_devices(DRIVER_DEVICE);
  for (char** d = devices; d && *d; ++d) {
    // A node this user may not open is reported once, as a notice.
    int fd = open(*d, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
      result = KVCD_S_NODRIVEACCESS;
      continue;
    }
    close(fd);
    tPARAMETERS_DEVDES device{};
    device.id.address[0] = firstAddress + static_cast<INT32>(g_realPaths.size());
    cdio_hwinfo_t info{};
    CdIo_t* cdio = cdio_open(*d, DRIVER_DEVICE);
    if (cdio && cdio_get_hwinfo(cdio, &info)) {
      RealWide(info.psz_vendor, device.id.identA, 160);
      RealWide(info.psz_model, device.id.identB, 80);
      RealWide(info.psz_revision, device.id.identC, 80);
    }
    if (cdio) cdio_destroy(cdio);
    RealWide(*d, device.displayName, 86);
    RealWide(*d, device.devicePath, 260);
    device.capabilities = KVCDDEV_CAN_READ;
    device.kind = KVCDDEV_KIND_REAL;
    device.driveLetter = -1;
    g_realPaths.push_back(*d);
    add(context, &device);
  }
  cdio_free_device_list(devices);
  return result;
}

CdDrive* CdReal_Open(const tCDR_DEVICEID* device) {
  std::lock_guard<std::mutex> guard(g_realLock);
  if (device->address[0] < 0 || static_cast<size_t>(device->address[0]) >= g_realPaths.size()) return nullptr;
  return new (std::nothrow) RealDrive(g_realPaths[static_cast<size_t>(device->address[0])]);
}
