// Real drives: found and read through libcdio, written and erased through
// libburn, which holds the drive while it is open.
#include <cdio/cdio.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/cd/cdlayer_internal.h"
#include "platform/cd/cdtoc.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Lists the machine's optical drives and drives one of them as a CdDrive. CdReal_Find rebuilds the
// path list under this lock, and CdReal_Open looks a path up in it by address word 0, so a search
// has to come before an open. A RealDrive tries to hold its device through libburn from
// construction on; while it has no hold, capabilities and media come from the plain libcdio view.
// Writing runs as one open request, then write requests, then a close, all around a single burn
// session.
std::mutex g_realLock;
std::vector<std::string> g_realPaths;  // by address word 0

// Copies at most size - 1 characters and always terminates, so size, counted in WCHARs, must be at
// least 1; 80 keeps 79. A null source gives an empty string. The unsigned char cast stops bytes
// above 127 from sign-extending.
void RealWide(const char* src, WCHAR* out, size_t size) {
  size_t i = 0;
  for (; src && src[i] && i + 1 < size; ++i) out[i] = static_cast<unsigned char>(src[i]);
  out[i] = 0;
}

// The phase is stored before the callback runs, so a callback that looks at the recorder finds the
// new value.
void RealPhase(HKVCD recorder, DWORD code) {
  recorder->phase = code;
  if (recorder->phaseProc) recorder->phaseProc(recorder->phaseContext, code);
}

class RealDrive final : public CdDrive {
 public:
  explicit RealDrive(std::string path) : path_(std::move(path)), held_(CdBurn_Grab(path_)) {}
  ~RealDrive() override {
    // A session still open here was never closed by its writer, so it ends with the same flag a
    // failed close request passes. It has to end before the hold on the drive is released.
    if (session_) CdBurn_End(session_, true);
    CdBurn_Release(held_);
  }

  HRESULT GetCaps(cdrcaps_tag* caps) override {
    // The caller's size field must survive the memset, so it is saved and put back.
    DWORD size = caps->size;
    memset(caps, 0, sizeof *caps);
    caps->size = size;
    caps->dataRate = kCdSectorsPerSecond * kCdAudioSectorBytes;
    caps->mechanism = KVCDMECH_EJECT | KVCDMECH_LOAD;
    // libcdio reads the catalogue, ISRC codes and subchannel of any drive it opens.
    caps->readFeatures = KVCDREADCAP_CATALOG | KVCDREADCAP_ISRC | KVCDREADCAP_SUBCODE;
    return held_ ? CdBurn_Caps(held_, caps) : S_OK;
  }

  HRESULT GetMedia(_mediainfo* info) override {
    memset(info, 0, sizeof *info);
    if (held_) return CdBurn_Media(held_, info);
    CdLayer_QuietCdio();
    CdIo_t* cdio = cdio_open(path_.c_str(), DRIVER_DEVICE);
    // A drive that cannot be opened is no error here: the zeroed info says that no disc is
    // present.
    if (!cdio) return S_OK;
    if (cdio_get_num_tracks(cdio) != CDIO_INVALID_TRACK) {
      // Without libburn's view, a disc with a readable track count is described as closed and not
      // empty, so as one that is not offered for writing.
      info->flags = KVCDMEDIA_PRESENT | KVCDMEDIA_CLOSED | KVCDMEDIA_NOTEMPTY;
      info->kind = KVCDKIND_CDROM;
    }
    cdio_destroy(cdio);
    return S_OK;
  }

  HRESULT Eject(DWORD eject) override {
    // libburn holds the tray while it has the drive: let go, move the tray,
    // and take the drive again after a load.
    CdBurn_Release(held_);
    held_ = nullptr;
    // After an eject held_ stays null, and GetCaps and GetMedia use their libcdio answers until a
    // load grabs the drive again.
    if (eject) return cdio_eject_media_drive(path_.c_str()) == DRIVER_OP_SUCCESS ? S_OK : E_FAIL;
    held_ = CdBurn_Grab(path_);
    return S_OK;
  }

  DWORD ProcessTimeMs(DWORD which) override { return which == 0 ? 3000 : 10000; }

  HRESULT Write(DWORD request, HKVCD recorder, void* parameters) override {
    switch (request) {
      case KVCDREQ_OPEN: {
        const auto* open = static_cast<const tKVCDOPENREQ*>(parameters);
        // One session at a time: a second open before the close is refused, and the running
        // session is left as it was.
        if (!open || session_) return E_INVALIDARG;
        skip_ = CdStreamSkip{};
        // The length of the first track's pause, which Trim takes off the front of the stream:
        // start 150 and pregapStart 0 give 150.
        if (open->toc && cdrtoc_GetTrackCount(open->toc))
          skip_.skip = open->toc->tracks[0].start - open->toc->tracks[0].pregapStart;
        HRESULT hr = S_OK;
        session_ = CdBurn_BeginOn(held_, open, recorder->testWrite != FALSE, recorder->speed, &hr);
        if (!session_) return hr;
        sawWrite_ = false;
        RealPhase(recorder, KVCDPHASE_LEADIN);
        return S_OK;
      }
      case KVCDREQ_WRITE: {
        const auto* write = static_cast<const tKVCDWRITEREQ*>(parameters);
        if (!session_ || !write) return E_UNEXPECTED;
        // The tracks phase is announced once, with the first block of a session; the open request
        // resets the mark.
        if (!sawWrite_) {
          sawWrite_ = true;
          RealPhase(recorder, KVCDPHASE_TRACKS);
        }
        const BYTE* data = static_cast<const BYTE*>(write->data);
        DWORD frames = write->frames;
        // Trim may move data and lower frames, so the byte count below must be worked out after
        // it.
        skip_.Trim(&data, &frames, write->bytesPerFrame);
        return CdBurn_Write(session_, data, static_cast<size_t>(frames) * write->bytesPerFrame);
      }
      case KVCDREQ_CLOSE: {
        const auto* close = static_cast<const tKVCDCLOSEREQ*>(parameters);
        if (!session_) return E_UNEXPECTED;
        RealPhase(recorder, KVCDPHASE_LEADOUT);
        // A missing close request counts as success. The pointer is cleared whatever the result,
        // so the destructor does not end the session again and a new open can follow.
        HRESULT hr = CdBurn_End(session_, close && FAILED(close->result));
        session_ = nullptr;
        return hr;
      }
      default:
        return E_INVALIDARG;
    }
  }

  // Whole-disc and data writes close their session as they end.
  HRESULT CloseSession(HKVCD, const tCDRPARAMS_CLOSESESSION* params) override {
    if (!params) return E_POINTER;
    // The sink gets its full range and Finish on the caller's thread, before this call returns.
    if (params->sink) {
      params->sink->SetRange(100);
      params->sink->SetPosition(100);
      params->sink->Finish(S_OK);
    }
    return S_OK;
  }

  HRESULT Erase(HKVCD, tCDRPARAMS_ERASE* params) override {
    if (!params) return E_POINTER;
    return CdBurn_Erase(held_, params);
  }

  std::string ReadablePath() override { return path_; }
  DWORD IoSize() override { return 65536; }
  bool IsSimulator() override { return false; }

 private:
  // Must stay declared before held_: members initialise in this order, and the constructor grabs
  // the drive by path_ after moving its argument there.
  std::string path_;
  CdBurnDrive* held_;
  CdBurnSession* session_ = nullptr;
  CdStreamSkip skip_;
  bool sawWrite_ = false;
};

// The drive letter whose folder (TARN_DRIVE_X, see platform/files/pathmap.h)
// is where the device's disc is mounted; -1 when none is.
INT32 RealDriveLetter(const char* device) {
  char resolved[PATH_MAX];
  // Both sides are resolved through symbolic links, so a link such as /dev/cdrom matches a mount
  // table that names the device node.
  std::string node = realpath(device, resolved) ? resolved : device;
  FILE* mounts = fopen("/proc/self/mounts", "re");
  if (!mounts) return -1;
  std::string mountPoint;
  char line[1024];
  while (mountPoint.empty() && fgets(line, sizeof line, mounts)) {
    char source[512], target[512];
    // The widths of 511 leave room for the terminator in the 512-byte buffers.
    if (sscanf(line, "%511s %511s", source, target) != 2) continue;
    std::string from = realpath(source, resolved) ? resolved : source;
    if (from == node) mountPoint = target;
  }
  fclose(mounts);
  for (INT32 letter = 0; !mountPoint.empty() && letter < 25; ++letter) {
    char name[] = "TARN_DRIVE_A";
    // Position 11 is the last letter of the name: letter 3 asks for TARN_DRIVE_D.
    name[11] = static_cast<char>('A' + letter);
    const char* folder = getenv(name);
    if (folder && realpath(folder, resolved) && mountPoint == resolved) return letter;
  }
  return -1;
}

}  // namespace

HRESULT CdReal_CheckAccess() {
  HRESULT result = S_OK;
  char** devices = cdio_get_devices(DRIVER_DEVICE);
  for (char** d = devices; d && *d; ++d) {
    // O_NONBLOCK lets the node open with no disc in the drive. Only a refused permission changes
    // the result; other failures are passed over.
    int fd = open(*d, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) result = KVS_NODRIVEACCESS;
    if (fd >= 0) close(fd);
  }
  cdio_free_device_list(devices);
  return result;
}

HRESULT CdReal_Find(CdAddDeviceProc add, void* context, int firstAddress) {
  // Held for the whole search, the add callbacks included. The mutex is not recursive, so a
  // callback must not call CdReal_Find or CdReal_Open.
  std::lock_guard<std::mutex> guard(g_realLock);
  g_realPaths.clear();
  HRESULT result = S_OK;
  char** devices = cdio_get_devices(DRIVER_DEVICE);
  for (char** d = devices; d && *d; ++d) {
    // A node this user may not open is reported once, as a notice.
    int fd = open(*d, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == EACCES) result = KVS_NODRIVEACCESS;
      continue;
    }
    close(fd);
    tPARAMETERS_DEVDES device{};
    // Skipped nodes use up no address: if the second of three is refused, the third gets 1. With
    // firstAddress 0, as cdr_AutoFindDevices passes, this is the path's index in g_realPaths.
    device.id.address[0] = firstAddress + static_cast<INT32>(g_realPaths.size());
    cdio_hwinfo_t info{};
    CdLayer_QuietCdio();
    CdIo_t* cdio = cdio_open(*d, DRIVER_DEVICE);
    if (cdio && cdio_get_hwinfo(cdio, &info)) {
      RealWide(info.psz_vendor, device.id.identA, 160);
      RealWide(info.psz_model, device.id.identB, 80);
      RealWide(info.psz_revision, device.id.identC, 80);
    }
    if (cdio) cdio_destroy(cdio);
    RealWide(*d, device.displayName, 86);
    RealWide(*d, device.devicePath, 260);
    device.capabilities = CdBurn_Capabilities(*d);
    if (device.capabilities & KVCDDEV_CAN_READ) device.capabilities |= KVCDDEV_CAN_READSUBCODES;
    device.kind = KVCDDEV_KIND_REAL;
    device.driveLetter = RealDriveLetter(*d);
    g_realPaths.push_back(*d);
    add(context, &device);
  }
  cdio_free_device_list(devices);
  return result;
}

CdDrive* CdReal_Open(const tCDR_DEVICEID* device) {
  std::lock_guard<std::mutex> guard(g_realLock);
  if (device->address[0] < 0 || static_cast<size_t>(device->address[0]) >= g_realPaths.size()) return nullptr;
  // The drive takes its own copy of the path, so a later search that rebuilds the list does not
  // disturb it. The caller owns the drive; null also stands for no memory.
  return new (std::nothrow) RealDrive(g_realPaths[static_cast<size_t>(device->address[0])]);
}
