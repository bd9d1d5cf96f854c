// The burn drive's identity in the preferences record.
#include "dialogs/cdprefs.h"

#include "platform/unicode.h"
#include "prefs/prefs.h"
#include "tarnk/core/containers/list.h"
#include "video/cdglue.h"

namespace {

constexpr int kCdPrefsTextChars = 80;

// Gives null for a missing list, an index outside 0..count-1 or an empty slot, so callers need
// only one null test.
const tPARAMETERS_DEVDES* CdPrefs_Entry(tKVLIST* list, LONG index) {
  if (!list || !list->items || index < 0 || index >= list->count) return nullptr;
  return static_cast<const tPARAMETERS_DEVDES* const*>(list->items)[index];
}

}  // namespace

// Null writes -1 to all three address numbers and clears the texts, the state
// CdPrefs_DefaultBurnDrive reads as no drive stored. Each text keeps at most 79 characters plus
// its terminator.
void CdPrefs_StoreDrive(tKVPREFS* prefs, const tCDR_DEVICEID* id) {
  if (!prefs) return;
  prefs->burnDriveHost = id ? id->address[0] : -1;
  prefs->burnDriveTarget = id ? id->address[1] : -1;
  prefs->burnDriveLun = id ? id->address[2] : -1;
  lstrcpynW(prefs->burnDriveVendor, id ? id->identA : u"", kCdPrefsTextChars);
  lstrcpynW(prefs->burnDriveProduct, id ? id->identB : u"", kCdPrefsTextChars);
  lstrcpynW(prefs->burnDriveRevision, id ? id->identC : u"", kCdPrefsTextChars);
}

// The caller must pass a real record: unlike CdPrefs_StoreDrive, this does not test for null.
tCDR_DEVICEID CdPrefs_StoredDrive(const tKVPREFS* prefs) {
  tCDR_DEVICEID id{};
  id.address[0] = prefs->burnDriveHost;
  id.address[1] = prefs->burnDriveTarget;
  id.address[2] = prefs->burnDriveLun;
  lstrcpynW(id.identA, prefs->burnDriveVendor, kCdPrefsTextChars);
  lstrcpynW(id.identB, prefs->burnDriveProduct, kCdPrefsTextChars);
  lstrcpynW(id.identC, prefs->burnDriveRevision, kCdPrefsTextChars);
  return id;
}

void CdPrefs_SelectDrive(tKVPREFS* prefs, LONG index) {
  const tPARAMETERS_DEVDES* entry = CdPrefs_Entry(CdGlue_Recorders(), index);
  CdPrefs_StoreDrive(prefs, entry ? &entry->id : nullptr);
}

BOOL CdPrefs_DefaultBurnDrive(tKVPREFS* prefs, tKVLIST* recorders) {
  if (!prefs) return FALSE;
  // One address number of -1 is enough to count as not stored: 1, 0, -1 lets a default be chosen,
  // while 1, 0, 0 is left alone.
  const bool stored = prefs->burnDriveHost != -1 && prefs->burnDriveTarget != -1 && prefs->burnDriveLun != -1;
  if (stored || !recorders || recorders->count <= 0) return FALSE;
  for (LONG i = 0; i < recorders->count; ++i) {
    const tPARAMETERS_DEVDES* entry = CdPrefs_Entry(recorders, i);
    if (!entry) break;  // the list ends at an empty slot
    // List order decides: the search stops at the first recorder with this capability.
    if (entry->capabilities & KVCDDEV_CAN_AUDIOTAO) {
      CdPrefs_StoreDrive(prefs, &entry->id);
      return TRUE;
    }
  }
  return FALSE;
}
