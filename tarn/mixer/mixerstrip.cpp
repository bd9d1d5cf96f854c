// Mixer strips as bus nodes of kind 2: the record, its channel groups and
// width, and the 20 bytes the project keeps for it.
#include "mixer/mixerstrip.h"

#include <algorithm>
#include <new>

#include "platform/unicode.h"
#include "playback/mixerstate.h"
#include "project/payload_io.h"

namespace {

struct StripGroupRow {
  DWORD mask;
  LONG channels;
  const char16_t* name;
};

constexpr StripGroupRow kStripRear{0x30, 2, u"Rear"};
constexpr StripGroupRow kStripCenter{0x4, 1, u"Center"};
constexpr StripGroupRow kStripLfe{0x8, 1, u"LFE"};
constexpr StripGroupRow kStripRearCenter{0x10000, 1, u"Rear Center"};

// The groups beside the front pair, by output channel count (3 to 7).
struct StripGroupSet {
  // How many of the rows are in use; the rest stay zeroed and MixerStrip_SetupGroups does not read
  // them.
  LONG count;
  StripGroupRow rows[KVMIXSTRIP_MAXGROUPS];
};
// Indexed by channel count less 3, so the order of the entries matters. The channels of a set plus
// the front pair add up to its count: six channels take entry 3, where 2 (Rear) + 1 (Center) + 1
// (LFE) + 2 in front makes 6.
constexpr StripGroupSet kStripGroupSets[] = {
    {1, {kStripCenter}},
    {1, {StripGroupRow{0x30, 2, u"Rear"}}},
    {2, {kStripRear, kStripCenter}},
    {3, {kStripRear, kStripCenter, kStripLfe}},
    {4, {kStripRear, kStripCenter, kStripRearCenter, kStripLfe}},
};
constexpr DWORD kStripFirstGroupedChannels = 3;

// The cast holds because node is the first member of tKVMIXERSTRIP; the delete matches the new in
// Strip_New.
void Strip_Destroy(tKVBUSATTACHMENT* node) { delete reinterpret_cast<tKVMIXERSTRIP*>(node); }

constexpr tKVBUSATTACHMENTOPS kStripOps{nullptr, nullptr, Strip_Destroy};

tKVMIXERSTRIP* Strip_New(IKVMixerIn* bus) {
  // The braces zero the whole record, so flags, saved words and groups start empty.
  auto* strip = new (std::nothrow) tKVMIXERSTRIP{};
  if (!strip) return nullptr;
  strip->node.ops = &kStripOps;
  strip->node.kind = KVMIXSTRIP_NODEKIND;
  strip->node.bus = bus;
  strip->busType = bus ? bus->GetBusType() : 0;
  if (strip->busType == KVBUS_PREVIEW)
    lstrcpynW(strip->name, u"Preview", KVMIXSTRIP_NAMECHARS);
  else if (bus && FAILED(bus->GetName(strip->name, KVMIXSTRIP_NAMECHARS)))
    strip->name[0] = 0;
  return strip;
}

HRESULT Strip_Save(tKVBUSATTACHMENT* node, IStream* stream) {
  const auto* strip = reinterpret_cast<tKVMIXERSTRIP*>(node);
  // Five words of 4 bytes make the 20 saved bytes, in the order Strip_Load reads them back.
  for (DWORD word : strip->saved) KV_RETURN_IF_FAILED(Stream_WriteU32(stream, word));
  return S_OK;
}

HRESULT Strip_Load(IStream* stream, IKVMixerIn* bus, tKVBUSATTACHMENT** out) {
  *out = nullptr;
  DWORD saved[5] = {};
  // All five words are read before anything is allocated, so a short stream leaves nothing to free
  // and *out stays null.
  for (DWORD& word : saved) KV_RETURN_IF_FAILED(Stream_ReadU32(stream, &word));
  tKVMIXERSTRIP* strip = Strip_New(bus);
  if (!strip) return E_OUTOFMEMORY;
  std::copy(saved, saved + 5, strip->saved);
  *out = &strip->node;
  return S_OK;
}

constexpr tKVBUSNODEKIND kStripNodeKind{Strip_Save, Strip_Load, nullptr, nullptr};

}  // namespace

tKVMIXERSTRIP* MixerStrip_Get(IKVMixerIn* bus, BOOL create) {
  if (!bus) return nullptr;
  if (tKVBUSATTACHMENT* node = Bus_FindAttachment(bus, KVMIXSTRIP_NODEKIND))
    return reinterpret_cast<tKVMIXERSTRIP*>(node);
  if (!create) return nullptr;
  tKVMIXERSTRIP* strip = Strip_New(bus);
  if (strip && FAILED(Bus_AddAttachment(bus, &strip->node))) {
    // A strip that was not attached still belongs to this function.
    delete strip;
    return nullptr;
  }
  return strip;
}

void MixerStrip_SetupGroups(tKVMIXERSTRIP* strip, DWORD mixerType, DWORD channels) {
  strip->mixerType = mixerType;
  strip->groupCount = 0;
  // groupCount is already 0 here, so this return and the next leave a strip without groups.
  if (strip->busType != KVBUS_MAIN || mixerType != KVMIXER_SURROUND) return;
  if (channels < kStripFirstGroupedChannels || channels >= kStripFirstGroupedChannels + std::size(kStripGroupSets))
    return;
  const StripGroupSet& set = kStripGroupSets[channels - kStripFirstGroupedChannels];
  for (LONG i = 0; i < set.count; ++i) {
    tKVSTRIPGROUP& g = strip->groups[i];
    // Rebuilding a row overwrites the whole record, so the lock state is carried over by slot.
    const BOOL unlocked = g.unlocked;
    g = tKVSTRIPGROUP{set.rows[i].mask, set.rows[i].channels, unlocked, {}};
    lstrcpynW(g.name, set.rows[i].name, 32);
  }
  strip->groupCount = set.count;
}

LONG MixerStrip_Width(const tKVMIXERSTRIP* strip, const tKVSTRIPMETRICS& m, BOOL previewShown) {
  const LONG least = 4 * m.glyphWidth + 22;
  const LONG single = m.faderWidth + 2 * m.meterMargin + m.meterWidth + 6;
  switch (strip->busType) {
    case KVBUS_PREVIEW: return previewShown ? single : 0;
    case KVBUS_EFFECT: return std::max(4 * m.meterMargin + 2 * m.meterWidth + 2 * m.faderWidth + 6, least);
    case KVBUS_MAIN:
      if (strip->mixerType == KVMIXER_SURROUND) {
        // With fader 23, margin 2 and meter 10 the output part is 23 + 4 + 10 + 2 = 39. A
        // two-channel group adds 4 + 23 + 10 = 37 and a one-channel group, with its half-width
        // meter, 4 + 23 + 5 = 32. Six channels then give 39 + 37 + 32 + 32 = 140.
        LONG width = m.faderWidth + 2 * m.meterMargin + m.meterWidth + 2;
        for (LONG i = 0; i < strip->groupCount; ++i)
          width += 2 * m.meterMargin + m.faderWidth + (strip->groups[i].channels == 1 ? m.meterWidth / 2 : m.meterWidth);
        return std::max(width, least);
      }
      return std::max(single, least);
    default: return std::max(single, least);
  }
}

void MixerStrip_InstallNodeKind() { BusNode_SetKind(KVMIXSTRIP_NODEKIND, &kStripNodeKind); }

void MixerStrip_UninstallNodeKind() { BusNode_SetKind(KVMIXSTRIP_NODEKIND, nullptr); }
