/*
 * Converts window placements and whole dock layouts to and from fixed blocks of bytes, and keeps
 * those blocks as binary metrics. Saving fills a block from the struct and stores it; loading
 * reads the block, checks its exact size and then decodes it. A layout that cannot be read is
 * replaced by a built default, while a single placement that cannot be read leaves the caller's
 * slot alone. The offsets below are the stored format, so the writing and reading functions have
 * to change together.
 */
#include "shell/dock/dock_layout.h"

#include <algorithm>
#include <cstring>

#include "platform/registry/registry.h"

namespace {

constexpr int kFramePlacementOffset = 0;
constexpr int kDockSizeOffset = 44;
constexpr int kMinimizedOffset = 48;
constexpr int kSideOffset = 52;
constexpr int kApplyOffset = 56;
constexpr int kGroupsOffset = 60;
// Ten rectangles of 16 bytes fill 60 to 219. The fields of a slot take 24 + 44 = 68 bytes, so slot
// 1 starts at 228 at the earliest, clear of them.
constexpr int kSlotsOffset = 160;
constexpr int kPlacementBytes = 44;
// Slot 0's bytes are the rectangles of groups 7-10 and never a placement.
constexpr int kFirstStoredSlot = 1;

// Written byte by byte, so the order does not depend on the machine and p needs no alignment:
// 0x12345678 becomes 78 56 34 12.
void PutU32(BYTE* p, uint32_t v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
  p[2] = static_cast<BYTE>(v >> 16);
  p[3] = static_cast<BYTE>(v >> 24);
}
uint32_t GetU32(const BYTE* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void PutI32(BYTE* p, int32_t v) { PutU32(p, static_cast<uint32_t>(v)); }
int32_t GetI32(const BYTE* p) { return static_cast<int32_t>(GetU32(p)); }

void PutRect(BYTE* p, const RECT& r) {
  PutI32(p, r.left);
  PutI32(p + 4, r.top);
  PutI32(p + 8, r.right);
  PutI32(p + 12, r.bottom);
}
RECT GetRect(const BYTE* p) { return RECT{GetI32(p), GetI32(p + 4), GetI32(p + 8), GetI32(p + 12)}; }

void PutPlacement(BYTE* p, const WINDOWPLACEMENT& wp) {
  PutU32(p, wp.length);
  PutU32(p + 4, wp.flags);
  PutU32(p + 8, wp.showCmd);
  PutI32(p + 12, wp.ptMinPosition.x);
  PutI32(p + 16, wp.ptMinPosition.y);
  PutI32(p + 20, wp.ptMaxPosition.x);
  PutI32(p + 24, wp.ptMaxPosition.y);
  PutRect(p + 28, wp.rcNormalPosition);
}

// A placement of another length is dropped: nothing saved.
WINDOWPLACEMENT GetPlacement(const BYTE* p) {
  WINDOWPLACEMENT wp{};
  if (GetU32(p) != kPlacementBytes) return wp;
  wp.length = kPlacementBytes;
  wp.flags = GetU32(p + 4);
  wp.showCmd = GetU32(p + 8);
  wp.ptMinPosition = POINT{GetI32(p + 12), GetI32(p + 16)};
  wp.ptMaxPosition = POINT{GetI32(p + 20), GetI32(p + 24)};
  wp.rcNormalPosition = GetRect(p + 28);
  return wp;
}

// The group number of a dock position beyond the ten groups goes back to
// the main dock area.
DWORD CheckedDockPosition(DWORD position) {
  DWORD group = position >> 16;
  // 0x000B0003 names group 11, so its high word is dropped, along with the in-group bit if that is
  // set; group 10 passes unchanged.
  if (group > KVDOCK_GROUPS) return position & 0xFFFFu & ~static_cast<DWORD>(KVDOCK_POS_IN_GROUP);
  return position;
}

struct DefaultSize {
  int slot, width, height;
};
constexpr DefaultSize kDefaultSizes[] = {{11, 446, 151}, {8, 430, 320}, {4, 400, 340}};

// A single instance shared by all callers of Dock_LiveLayout; the load and save functions touch it
// only when it is passed to them.
tKVDOCKLAYOUT g_liveLayout;

}  // namespace

tKVDOCKLAYOUT& Dock_LiveLayout() { return g_liveLayout; }

void Dock_SlotToBytes(const tKVDOCKSLOTPLACEMENT& s, BYTE out[KVDOCK_SLOT_BYTES]) {
  std::memset(out, 0, KVDOCK_SLOT_BYTES);
  PutU32(out, s.commandId);
  PutU32(out + 4, s.state);
  PutU32(out + 8, s.dockPosition);
  PutU32(out + 12, s.groupSlot);
  PutI32(out + 16, s.dockedWidth);
  PutI32(out + 20, s.dockedHeight);
  PutPlacement(out + 24, s.placement);
}

BOOL Dock_SlotFromBytes(const BYTE* p, DWORD size, tKVDOCKSLOTPLACEMENT* s) {
  if (!p || size != KVDOCK_SLOT_BYTES) return FALSE;
  s->commandId = GetU32(p);
  s->state = GetU32(p + 4);
  s->dockPosition = CheckedDockPosition(GetU32(p + 8));
  s->groupSlot = GetU32(p + 12) & 0xFFFFu;  // column and tab fields only
  s->dockedWidth = GetI32(p + 16);
  s->dockedHeight = GetI32(p + 20);
  s->placement = GetPlacement(p + 24);
  return TRUE;
}

void Dock_LayoutToBytes(const tKVDOCKLAYOUT& l, BYTE out[KVDOCK_LAYOUT_BYTES]) {
  // The array from Dock_StoreLayout is uninitialised, so bytes that no field covers are zeroed
  // first.
  std::memset(out, 0, KVDOCK_LAYOUT_BYTES);
  PutPlacement(out + kFramePlacementOffset, l.frame);
  PutI32(out + kDockSizeOffset, l.dockSize);
  PutU32(out + kMinimizedOffset, l.dockMinimized ? 1 : 0);
  PutU32(out + kSideOffset, l.dockOnSide ? 1 : 0);
  PutU32(out + kApplyOffset, l.applyPlacement ? 1 : 0);
  for (int g = 0; g < KVDOCK_GROUPS; ++g) PutRect(out + kGroupsOffset + g * 16, l.groups[g]);
  // Starting at slot 0 would overwrite the group rectangles written just above.
  for (int s = kFirstStoredSlot; s < KVDOCK_FIXED_SLOTS; ++s)
    Dock_SlotToBytes(l.slots[s], out + kSlotsOffset + s * KVDOCK_SLOT_BYTES);
}

BOOL Dock_LayoutFromBytes(const BYTE* p, DWORD size, tKVDOCKLAYOUT* l) {
  // Checked before l is reset, so a refused block leaves the caller's layout as it was.
  if (!p || size != KVDOCK_LAYOUT_BYTES) return FALSE;
  *l = tKVDOCKLAYOUT{};
  l->frame = GetPlacement(p + kFramePlacementOffset);
  l->dockSize = GetI32(p + kDockSizeOffset);
  l->dockMinimized = GetU32(p + kMinimizedOffset) != 0;
  l->dockOnSide = GetU32(p + kSideOffset) != 0;
  l->applyPlacement = GetU32(p + kApplyOffset) != 0;
  for (int g = 0; g < KVDOCK_GROUPS; ++g) l->groups[g] = GetRect(p + kGroupsOffset + g * 16);
  for (int s = kFirstStoredSlot; s < KVDOCK_FIXED_SLOTS; ++s)
    Dock_SlotFromBytes(p + kSlotsOffset + s * KVDOCK_SLOT_BYTES, KVDOCK_SLOT_BYTES, &l->slots[s]);
  return TRUE;
}

void Dock_BuildDefaultLayout(tKVDOCKLAYOUT* l, const WINDOWPLACEMENT* framePlacement, int dockSize, BOOL onSide) {
  *l = tKVDOCKLAYOUT{};
  if (framePlacement) l->frame = *framePlacement;
  l->dockSize = dockSize;
  l->dockOnSide = onSide;
  for (int s = kFirstStoredSlot; s < KVDOCK_FIXED_SLOTS; ++s) {
    tKVDOCKSLOTPLACEMENT& slot = l->slots[s];
    slot.state = KVDOCK_STATE_GROUP;
    slot.dockPosition = 0;  // the main dock area
    // Every stored slot becomes a tab of column 0 in the main area: slot 1 is tab 0 and shown,
    // slot 5 is tab 4.
    slot.groupSlot = Dock_MakeSlot(0, static_cast<DWORD>(s - kFirstStoredSlot), s == kFirstStoredSlot);
    slot.dockedWidth = 500;
    slot.dockedHeight = 300;
    for (const DefaultSize& d : kDefaultSizes) {
      if (d.slot == s) {
        slot.dockedWidth = d.width;
        slot.dockedHeight = d.height;
      }
    }
    slot.placement.length = sizeof(WINDOWPLACEMENT);
    slot.placement.showCmd = SW_SHOWNORMAL;
    slot.placement.rcNormalPosition = RECT{40, 20, 440, 220};
  }
}

// Windows outside groups come first in slot order, then tabs by group, column and tab. Left
// columns have to open first because Dock_GroupInsert limits a column to one past the last: a
// window saved in column 1 would land in column 0 if it were opened into an empty group.
std::vector<UINT> Dock_OpenOrder(const tKVDOCKLAYOUT& l) {
  std::vector<UINT> order;
  struct Tab {
    DWORD group, position;
    UINT command;
  };
  std::vector<Tab> tabs;
  for (int s = kFirstStoredSlot; s < KVDOCK_FIXED_SLOTS; ++s) {
    const tKVDOCKSLOTPLACEMENT& slot = l.slots[s];
    if (!slot.commandId) continue;
    // Column 1, tab 2 gives 66 and sorts after column 0, tab 5, which gives 5. This holds as long
    // as tab numbers stay under 64.
    if ((slot.state & KVDOCK_STATE_MASK) == KVDOCK_STATE_GROUP)
      tabs.push_back({slot.dockPosition >> 16, Dock_SlotColumn(slot.groupSlot) * 64 + Dock_SlotTab(slot.groupSlot),
                      slot.commandId});
    else
      order.push_back(slot.commandId);
  }
  std::stable_sort(tabs.begin(), tabs.end(), [](const Tab& a, const Tab& b) {
    return a.group != b.group ? a.group < b.group : a.position < b.position;
  });
  for (const Tab& t : tabs) order.push_back(t.command);
  return order;
}

void Dock_LoadLayout(HKVMETRIC metric, tKVDOCKLAYOUT* layout, const WINDOWPLACEMENT* framePlacement, int dockSize) {
  // The four spare bytes leave room for a stored value that is slightly too long, which the exact
  // size test in Dock_LayoutFromBytes then refuses.
  BYTE bytes[KVDOCK_LAYOUT_BYTES + 4];
  DWORD got = 0;
  HRESULT hr = KvGetMetricBinaryEx(metric, KVDOCK_LAYOUT_METRIC, bytes, sizeof bytes, &got);
  if (FAILED(hr) || !Dock_LayoutFromBytes(bytes, got, layout))
    Dock_BuildDefaultLayout(layout, framePlacement, dockSize, FALSE);
}

HRESULT Dock_StoreLayout(HKVMETRIC metric, LONG metricId, const tKVDOCKLAYOUT& layout) {
  BYTE bytes[KVDOCK_LAYOUT_BYTES];
  Dock_LayoutToBytes(layout, bytes);
  return KvSetMetricBinary(metric, metricId, bytes, KVDOCK_LAYOUT_BYTES);
}

HRESULT Dock_SaveNamedLayout(HKVMETRIC metric, int n, const tKVDOCKLAYOUT& layout) {
  if (n < 0 || n >= KVDOCK_NAMED_LAYOUTS) return E_UNEXPECTED;
  tKVDOCKLAYOUT named = layout;
  named.applyPlacement = TRUE;
  return Dock_StoreLayout(metric, KVDOCK_NAMED_LAYOUT_METRIC + n, named);
}

HRESULT Dock_LoadNamedLayout(HKVMETRIC metric, int n, tKVDOCKLAYOUT* layout, const WINDOWPLACEMENT* framePlacement,
                             int dockSize) {
  if (n < 0 || n >= KVDOCK_NAMED_LAYOUTS) return E_UNEXPECTED;
  BYTE bytes[KVDOCK_LAYOUT_BYTES + 4];
  DWORD got = 0;
  HRESULT hr = KvGetMetricBinaryEx(metric, KVDOCK_NAMED_LAYOUT_METRIC + n, bytes, sizeof bytes, &got);
  // A missing or unreadable value still ends in S_OK with the default layout, so the result does
  // not tell the caller which one it got. The stored value is deleted.
  if (FAILED(hr) || !Dock_LayoutFromBytes(bytes, got, layout)) {
    Dock_BuildDefaultLayout(layout, framePlacement, dockSize, FALSE);
    KvDeleteMetric(metric, KVDOCK_NAMED_LAYOUT_METRIC + n, REG_BINARY);
  }
  return S_OK;
}

HRESULT Dock_SavePlacement(HKVMETRIC metric, LONG metricId, const tKVDOCKSLOTPLACEMENT& slot) {
  BYTE bytes[KVDOCK_SLOT_BYTES];
  Dock_SlotToBytes(slot, bytes);
  return KvSetMetricBinary(metric, metricId, bytes, KVDOCK_SLOT_BYTES);
}

HRESULT Dock_LoadPlacement(HKVMETRIC metric, LONG metricId, tKVDOCKSLOTPLACEMENT* slot) {
  BYTE bytes[KVDOCK_SLOT_BYTES + 4];
  DWORD got = 0;
  // Read before *slot is overwritten: the toolbar bits come from the caller's slot and not from
  // the stored one, so slot must be filled in beforehand.
  DWORD toolbarBits = slot->state & (KVDOCK_TOOLBAR | KVDOCK_TOOLBAR_ALLOWED);
  HRESULT hr = KvGetMetricBinaryEx(metric, metricId, bytes, sizeof bytes, &got);
  tKVDOCKSLOTPLACEMENT read{};
  // 1 is a success code as an HRESULT, so callers must compare with S_OK; FAILED would not notice
  // it. The slot is unchanged then.
  if (FAILED(hr) || !Dock_SlotFromBytes(bytes, got, &read)) return 1;
  *slot = read;
  slot->state = (slot->state & ~static_cast<DWORD>(KVDOCK_TOOLBAR | KVDOCK_TOOLBAR_ALLOWED)) | toolbarBits;
  return S_OK;
}
