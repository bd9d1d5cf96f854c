// Real recorders through libburn: grabbing one, its capabilities and medium,
// and erasing.
#include <libburn.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <new>

#include "platform/cd/cdburn_internal.h"

using namespace burn;

// Opens a recorder by address through libburn, reports its abilities and its disc, and starts and
// polls erasing. CdBurn_Grab initializes the library on first use and returns a handle holding
// libburn's drive list and the drive taken from it; the caller gives it back through
// CdBurn_Release. CdBurn_Capabilities makes that whole round by itself, while the caps, media and
// erase calls work on a handle grabbed earlier and accept null as "no drive".
struct CdBurnDrive {
  burn_drive_info* info = nullptr;
  burn_drive* drive = nullptr;
};

namespace {

// 75 sectors a second of 2352 bytes each: 176400 bytes per second.
constexpr DWORD kBurnSingleSpeed = 75 * 2352;

DWORD BurnKindOfProfile(int profile) {
  switch (profile) {
    case 0x08: return KVCDKIND_CDROM;
    case 0x09: return KVCDKIND_CDR;
    case 0x0A: return KVCDKIND_CDRW;
    case 0x10: return KVCDKIND_DVDROM;
    // Three profiles share this branch: 0x11 gives KVCDKIND_DVDR, 0x15 and 0x16 give
    // KVCDKIND_DVDRDL.
    case 0x11: case 0x15: case 0x16: return profile == 0x11 ? KVCDKIND_DVDR : KVCDKIND_DVDRDL;
    case 0x12: return KVCDKIND_DVDRAM;
    case 0x13: case 0x14: return KVCDKIND_DVDRW;
    case 0x1A: return KVCDKIND_DVDPLUSRW;
    case 0x1B: return KVCDKIND_DVDPLUSR;
    case 0x2B: return KVCDKIND_DVDRDL;
    default: return KVCDKIND_NONE;
  }
}

}  // namespace

bool CdBurn_Start() {
  static std::once_flag once;
  static bool started = false;
  // Concurrent first callers wait here for the single initialization. A failed start is remembered
  // in `started` and not tried again.
  std::call_once(once, [] {
    started = burn_initialize() == 1;
    if (started) burn_msgs_set_severities(const_cast<char*>("NEVER"), const_cast<char*>("FATAL"),
                                          const_cast<char*>("libburn: "));
  });
  return started;
}

burn_drive* CdBurn_DriveOf(CdBurnDrive* held) { return held ? held->drive : nullptr; }

void CdBurn_WaitIdle(burn_drive* drive) {
  while (burn_drive_get_status(drive, nullptr) != BURN_DRIVE_IDLE) usleep(2000);
}

CdBurnDrive* CdBurn_Grab(const std::string& address) {
  if (!CdBurn_Start()) return nullptr;
  auto* held = new (std::nothrow) CdBurnDrive;
  if (!held) return nullptr;
  // The final 1 asks libburn to load the tray. The list must be non-null as well, because its
  // first entry is read next.
  if (burn_drive_scan_and_grab(&held->info, const_cast<char*>(address.c_str()), 1) != 1 || !held->info) {
    delete held;
    return nullptr;
  }
  held->drive = held->info[0].drive;
  return held;
}

void CdBurn_Release(CdBurnDrive* held) {
  if (!held) return;
  // The drive is released before the list that describes it is freed; the 0 means no eject.
  if (held->drive) burn_drive_release(held->drive, 0);
  if (held->info) burn_drive_info_free(held->info);
  delete held;
}

DWORD CdBurn_Capabilities(const std::string& devicePath) {
  CdBurnDrive* held = CdBurn_Grab(devicePath);
  // A drive that cannot be grabbed is still reported as able to read, without any writing ability.
  if (!held) return KVCDDEV_CAN_READ;
  const burn_drive_info& info = held->info[0];
  DWORD caps = KVCDDEV_CAN_READ;
  if (info.write_cdr) caps |= KVCDDEV_CAN_WRITECD;
  if (info.write_dvdr || info.write_dvdram) caps |= KVCDDEV_CAN_WRITEDVD;
  if (info.write_cdrw) caps |= KVCDDEV_CAN_ERASE;
  // Whole discs only: a session left open track by track cannot be closed later.
  if (info.write_cdr && info.sao_block_types) caps |= KVCDDEV_CAN_AUDIODAO;
  CdBurn_Release(held);
  return caps;
}

HRESULT CdBurn_Caps(CdBurnDrive* held, cdrcaps_tag* caps) {
  if (!held) return KVCD_E_NOTREADY;
  const burn_drive_info& info = held->info[0];
  caps->readSpeedMax = static_cast<DWORD>(burn_drive_get_read_speed(held->drive));
  caps->writeSpeedMax = static_cast<DWORD>(burn_drive_get_write_speed(held->drive));
  burn_speed_descriptor* list = nullptr;
  if (burn_drive_get_speedlist(held->drive, &list) > 0) {
    // Entries are appended after the current count, so the caller passes `caps` with
    // writeSpeedCount at 0; the list stops at 14.
    for (burn_speed_descriptor* d = list; d && caps->writeSpeedCount < 14; d = d->next)
      if (d->write_speed > 0) caps->writeSpeeds[caps->writeSpeedCount++] = static_cast<DWORD>(d->write_speed);
    burn_drive_free_speedlist(&list);
  }
  // Without a usable speed list the current write speed becomes the single entry, unless it is 0.
  if (caps->writeSpeedCount == 0 && caps->writeSpeedMax) caps->writeSpeeds[caps->writeSpeedCount++] = caps->writeSpeedMax;
  caps->mechanism = KVCDMECH_EJECT | KVCDMECH_LOAD | (info.write_cdrw ? KVCDMECH_ERASE : 0);
  caps->writeFeatures = KVCDWRITE_CATALOG | KVCDWRITE_UNDERRUNPROOF | KVCDWRITE_CANDATA;
  caps->leadInMs = 12000;
  caps->leadOutMs = 3000;
  caps->dataRate = kBurnSingleSpeed;
  return S_OK;
}

HRESULT CdBurn_Media(CdBurnDrive* held, _mediainfo* info) {
  if (!held) return S_OK;  // no disc can be seen
  enum burn_disc_status status = burn_disc_get_status(held->drive);
  // `info` is left untouched here, so "no disc" shows only if the caller cleared it beforehand.
  if (status == BURN_DISC_EMPTY || status == BURN_DISC_UNREADY) return S_OK;
  int profile = 0;
  char name[80];
  burn_disc_get_profile(held->drive, &profile, name);
  info->kind = BurnKindOfProfile(profile);
  info->flags = KVCDMEDIA_PRESENT;
  if (status == BURN_DISC_BLANK) info->flags |= KVCDMEDIA_BLANKKNOWN | KVCDMEDIA_BLANK;
  else info->flags |= KVCDMEDIA_NOTEMPTY;
  if (status == BURN_DISC_FULL) info->flags |= KVCDMEDIA_CLOSED;
  if (burn_disc_erasable(held->drive)) info->flags |= KVCDMEDIA_REWRITABLE;
  off_t space = burn_disc_available_space(held->drive, nullptr);
  // A negative or zero answer becomes 0 before the cast, which would otherwise turn it into a huge
  // unsigned count.
  info->freeSectors = space > 0 ? static_cast<DWORD>(space / kCdDataSectorBytes) : 0;
  info->capacity = info->freeSectors;
  return S_OK;
}

HRESULT CdBurn_Erase(CdBurnDrive* held, tCDRPARAMS_ERASE* params) {
  if (!held) return KVCD_E_NOTREADY;
  // One minute for a quick erase, twenty for a full one, in milliseconds; set for every operation,
  // polls included.
  params->estimateMs = params->quick ? 60000 : 1200000;
  switch (params->operation) {
    case KVCDERASE_START:
      if (!burn_disc_erasable(held->drive)) return KVCD_E_NOTSUPPORTED;
      // The erase runs on libburn's thread and this call returns at once, so the handle must stay
      // grabbed until KVCDERASE_POLL reports busy as 0.
      burn_disc_erase(held->drive, params->quick ? 1 : 0);
      params->busy = 1;
      return S_OK;
    case KVCDERASE_POLL:
      params->busy = burn_drive_get_status(held->drive, nullptr) != BURN_DRIVE_IDLE ? 1 : 0;
      return S_OK;
    default:
      params->busy = 0;
      return S_OK;
  }
}
