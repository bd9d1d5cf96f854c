// The project's bus list: names, indexes, order, lookups and port slots.
#include <algorithm>
#include <string>
#include <vector>

#include "project/buses.h"

namespace {

// Orders, names and finds a project's buses and reads their port slots. Project_NameAndSortBuses
// puts the list in a fixed order of types and gives the buses their names and indexes. The lookups
// by type then work out a list position from the bus counts in the configuration, so they are
// right only while the list is sorted and agrees with those counts. Project_GetBusSlot goes the
// other way, from a bus's stored index to its entry in the port tables.
const _tmixerprops& BusList_Props(tKVPROJECT* p) { return p->audioConfig.props; }
DWORD BusList_Audio(tKVPROJECT* p) { return BusList_Props(p).busCounts[0]; }
DWORD BusList_Effects(tKVPROJECT* p) { return BusList_Props(p).busCounts[1]; }
DWORD BusList_Synths(tKVPROJECT* p) { return BusList_Props(p).busCounts[2]; }

int BusList_Rank(EBUSTYPE type) {
  switch (type) {
    case KVBUS_PREVIEW: return 0;
    case KVBUS_MAIN: return 1;
    case KVBUS_AUDIO: return 2;
    case KVBUS_EFFECT: return 3;
    case KVBUS_SYNTH: return 4;
    // Other types sort behind the known ones, where they cannot shift the positions the lookups
    // compute.
    default: return 5;
  }
}

std::u16string BusList_Number(DWORD n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// 'A' to 'Z' for the first 26 audio buses, then 'a', 'b', ...
char16_t BusList_Letter(DWORD position) {
  // Position 25 gives 'Z', 26 gives 'a' and 27 gives 'b'.
  return position < 26 ? static_cast<char16_t>(u'A' + position) : static_cast<char16_t>(u'a' + (position - 26));
}

}  // namespace

tKVLIST* Project_GetBusList(tKVPROJECT* p) { return p ? p->audioConfig.buses : nullptr; }

LONG Project_GetBusListCount(tKVPROJECT* p) {
  tKVLIST* list = Project_GetBusList(p);
  return list ? list->count : 0;
}

IKVMixerIn* Project_GetBus(tKVPROJECT* p, LONG n) {
  tKVLIST* list = Project_GetBusList(p);
  // The typed lookups rely on this check: if the counts promise more buses than the list holds,
  // the caller gets null.
  if (!list || n < 0 || n >= list->count) return nullptr;
  return static_cast<IKVMixerIn**>(list->items)[n];
}

IKVMixerIn* Project_GetPreviewBus(tKVPROJECT* p) { return Project_GetBus(p, 0); }
IKVMixerIn* Project_GetMainBus(tKVPROJECT* p) { return Project_GetBusListCount(p) < 2 ? nullptr : Project_GetBus(p, 1); }

IKVMixerIn* Project_GetAudioBus(tKVPROJECT* p, LONG n) {
  // The 2 skips the preview and main buses: with 3 audio buses, n = 2 is list position 4.
  return (n < 0 || static_cast<DWORD>(n) >= BusList_Audio(p)) ? nullptr : Project_GetBus(p, n + 2);
}

IKVMixerIn* Project_GetFxBus(tKVPROJECT* p, LONG n) {
  if (n < 0 || static_cast<DWORD>(n) >= BusList_Effects(p)) return nullptr;
  // Effect buses follow the audio buses, so with 3 audio buses the first effect bus is at position
  // 5.
  return Project_GetBus(p, static_cast<LONG>(BusList_Audio(p)) + n + 2);
}

IKVMixerIn* Project_GetSoftSynthBus(tKVPROJECT* p, LONG n) {
  if (n < 0 || static_cast<DWORD>(n) >= BusList_Synths(p)) return nullptr;
  // With 3 audio and 2 effect buses the first soft synth is at position 7.
  return Project_GetBus(p, static_cast<LONG>(BusList_Audio(p) + BusList_Effects(p)) + n + 2);
}

// `n` is the index Bus_GetIndex reports. Audio buses count from 1 there, hence n - 1; an audio
// index of 0 becomes -1 and yields null. The main bus ignores `n`, and a preview bus is not found
// this way.
IKVMixerIn* Project_GetBusByType(tKVPROJECT* p, EBUSTYPE type, LONG n) {
  switch (type) {
    case KVBUS_MAIN: return Project_GetMainBus(p);
    case KVBUS_AUDIO: return Project_GetAudioBus(p, n - 1);
    case KVBUS_EFFECT: return Project_GetFxBus(p, n);
    case KVBUS_SYNTH: return Project_GetSoftSynthBus(p, n);
    default: return nullptr;
  }
}

IKVMixerIn* Project_GetBusForIndex(tKVPROJECT* p, LONG n) {
  // One numbering for both types: 0 is the main bus, 1 the first audio bus.
  return n == 0 ? Project_GetMainBus(p) : Project_GetAudioBus(p, n - 1);
}

BOOL Project_ContainsBus(tKVPROJECT* p, IKVMixerIn* bus) {
  for (LONG i = 0; bus && i < Project_GetBusListCount(p); ++i)
    if (Project_GetBus(p, i) == bus) return TRUE;
  return FALSE;
}

// A null bus gives -1, the same answer as the preview bus.
LONG Bus_GetIndex(IKVMixerIn* bus) { return bus ? static_cast<LONG>(bus->GetUserValue()) : -1; }

BOOL Bus_IsUserBus(IKVMixerIn* bus) {
  if (!bus) return FALSE;
  const EBUSTYPE type = bus->GetBusType();
  return (type == KVBUS_MAIN || type == KVBUS_PREVIEW) ? FALSE : TRUE;
}

BOOL Bus_HasFxChain(IKVMixerIn* bus) {
  DWORD plugIns = 0;
  // Only S_OK counts; another success code such as S_FALSE is taken as no chain.
  return bus && bus->GetEffectChainTail(&plugIns) == S_OK && plugIns != 0;
}

HRESULT Project_NameAndSortBuses(tKVPROJECT* p) {
  tKVLIST* list = Project_GetBusList(p);
  if (!list) return S_OK;
  auto** items = static_cast<IKVMixerIn**>(list->items);
  // Buses of one type keep their order; types go preview, main, audio, effect, synth.
  std::stable_sort(items, items + list->count, [](IKVMixerIn* a, IKVMixerIn* b) {
    return BusList_Rank(a->GetBusType()) < BusList_Rank(b->GetBusType());
  });
  DWORD audio = 0, effect = 0, synth = 0;
  for (LONG i = 0; i < list->count; ++i) {
    IKVMixerIn* bus = items[i];
    std::u16string name;
    LONG index = 0;
    switch (bus->GetBusType()) {
      case KVBUS_MAIN: {
        const EMIXERTYPE mixer = BusList_Props(p).mixerType;
        name = mixer == KVMIXER_STEREO ? u"Master" : mixer == KVMIXER_SURROUND ? u"Surround Master" : u"Unknown Master";
        break;
      }
      case KVBUS_AUDIO:
        name = std::u16string(u"Bus ") + BusList_Letter(audio);
        // Counted up before use, so "Bus A" gets index 1 and 0 stays free for the main bus.
        // Effects and synths count up after use: "FX 1" has index 0.
        index = static_cast<LONG>(++audio);
        break;
      case KVBUS_EFFECT:
        name = u"FX " + BusList_Number(effect + 1);
        index = static_cast<LONG>(effect++);
        break;
      case KVBUS_SYNTH:
        name = u"Synth " + BusList_Number(synth + 1);
        index = static_cast<LONG>(synth++);
        break;
      case KVBUS_PREVIEW:
        name = u"Preview";
        index = -1;
        break;
      // Skips the two calls below, so a bus of another type keeps its name and user value.
      default: continue;
    }
    bus->SetName(name.c_str());
    // Widened with its sign, so the preview bus's -1 reads back as -1 from the pointer-sized
    // value.
    bus->SetUserValue(static_cast<DWORD_PTR>(static_cast<LONG_PTR>(index)));
  }
  return S_OK;
}

LONG Project_GetMainSlot(tKVPROJECT* p, DWORD channel) {
  // Two channels share a port: channels 4 and 5 both read mainBusPorts[2]. In a project with 2
  // channels, channel 2 is already out of range.
  return channel < BusList_Props(p).channelCount ? BusList_Props(p).mainBusPorts[channel / 2] : -1;
}

LONG Project_GetMainSlotForSpeakers(tKVPROJECT* p, DWORD mask) {
  // Each pair owns two mask bits: 1 and 2, 4 and 8, 16 and 32. One bit or both select the pair; a
  // mask of 0 or one that mixes pairs, such as 5, gives -1.
  int pair = -1;
  if (mask >= 1 && mask <= 3) pair = 0;
  if (mask == 4 || mask == 8 || mask == 12) pair = 1;
  if (mask == 16 || mask == 32 || mask == 48) pair = 2;
  return pair < 0 ? -1 : BusList_Props(p).mainBusPorts[pair];
}

LONG Project_GetAudioBusSlot(tKVPROJECT* p, DWORD index) {
  // The count is checked as well as the table size, since entries past the count may hold old
  // ports.
  return (index < BusList_Audio(p) && index < KVMIXERPROPS_PORTSLOTS) ? BusList_Props(p).busPorts[index] : -1;
}
LONG Project_GetFxBusSlot(tKVPROJECT* p, DWORD index) {
  return (index < BusList_Effects(p) && index < KVAUDIOCONFIG_FXBUSSLOTS) ? p->audioConfig.fxBusPorts[index] : -1;
}
LONG Project_GetSoftSynthSlot(tKVPROJECT* p, DWORD index) {
  return (index < BusList_Synths(p) && index < KVAUDIOCONFIG_SYNTHSLOTS) ? p->audioConfig.synthPorts[index] : -1;
}
LONG Project_GetPreviewSlot(tKVPROJECT* p) { return p->audioConfig.previewPort; }

LONG Project_GetBusSlot(tKVPROJECT* p, IKVMixerIn* bus) {
  if (!bus) return -1;
  const LONG index = Bus_GetIndex(bus);
  switch (bus->GetBusType()) {
    // Channel 0 stands for the whole bus, so a surround main bus answers with the port of its
    // first pair.
    case KVBUS_MAIN: return Project_GetMainSlot(p, 0);
    // Audio indexes start at 1 but the table at 0: the bus with index 1 reads busPorts[0].
    case KVBUS_AUDIO: return index >= 1 ? Project_GetAudioBusSlot(p, static_cast<DWORD>(index - 1)) : -1;
    case KVBUS_EFFECT: return index >= 0 ? Project_GetFxBusSlot(p, static_cast<DWORD>(index)) : -1;
    case KVBUS_SYNTH: return index >= 0 ? Project_GetSoftSynthSlot(p, static_cast<DWORD>(index)) : -1;
    case KVBUS_PREVIEW: return Project_GetPreviewSlot(p);
    default: return -1;
  }
}
