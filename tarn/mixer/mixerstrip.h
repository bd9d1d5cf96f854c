// A mixer strip: the mixer's column for one bus, kept as the bus's node of
// kind 2 so that it lives, saves and loads with the bus. This holds the
// strip's model: its channel groups, its width, the 20 bytes saved with the
// project, how a fader position reaches the bus's gains, how a drag on one
// selected strip moves the others in one undo step, and which level queries
// feed its meters.
//
// Files: mixerstrip.cpp (record, groups, width, node), mixerstrip_faders.cpp
// (positions, group moves, meter queries).
#pragma once

#include <vector>

#include "platform/types.h"
#include "project/buses.h"

struct tKVPROJECT;

#define KVMIXSTRIP_NODEKIND 2u
#define KVMIXSTRIP_NAMECHARS 128
#define KVMIXSTRIP_MAXGROUPS 4
#define KVMIXSTRIP_SAVEDBYTES 20u

// Saved strip flags (word 3 of the saved block).
#define KVSTRIPF_SELECTED 0x1u
#define KVSTRIPF_OUTUNLOCKED 0x2u
#define KVSTRIPF_INUNLOCKED 0x4u

// State flags.
#define KVSTRIPS_RELAYOUT 0x1u
#define KVSTRIPS_SINGLETHUMB 0x2u
#define KVSTRIPS_HASFX 0x8u
#define KVSTRIPS_FOCUS 0x40u
#define KVSTRIPS_ANCHOR 0x80u
#define KVSTRIPS_VISIBLE 0x100u
#define KVSTRIPS_INSINGLETHUMB 0x200u

// Fader range in tenths of a dB.
#define KVSTRIP_FADERMIN (-720)
#define KVSTRIP_FADERMAX 120

// Channel group of a surround main bus (the front pair is the strip's own fader).
struct tKVSTRIPGROUP {
  DWORD mask;
  LONG channels;  // 1 or 2
  BOOL unlocked;
  WCHAR name[32];
};

struct tKVMIXERSTRIP {
  tKVBUSATTACHMENT node;  // kind 2 on its bus
  EBUSTYPE busType;
  DWORD mixerType;
  DWORD flags;  // KVSTRIPS_*
  DWORD saved[5];  // word 3: KVSTRIPF_*
  WCHAR name[KVMIXSTRIP_NAMECHARS];
  LONG width;
  LONG groupCount;
  tKVSTRIPGROUP groups[KVMIXSTRIP_MAXGROUPS];
  LONG start[2];  // this strip's positions when a group move began
};

// Sizes the strip's width comes from.
struct tKVSTRIPMETRICS {
  LONG glyphWidth;   // GW
  LONG faderWidth;   // FW
  LONG meterWidth;   // MW
  LONG meterMargin;  // MM
};

// The strip node of a bus, made (and attached) when missing when `create`.
tKVMIXERSTRIP* MixerStrip_Get(IKVMixerIn* bus, BOOL create);
// Channel groups for a mixer type and output channel count (main bus only).
void MixerStrip_SetupGroups(tKVMIXERSTRIP* strip, DWORD mixerType, DWORD channels);
// The strip's width without its 1-pixel gap; the preview strip is 0 wide
// when it is hidden.
LONG MixerStrip_Width(const tKVMIXERSTRIP* strip, const tKVSTRIPMETRICS& m, BOOL previewShown);
// Installs the strip node's save and load with the bus model.
void MixerStrip_InstallNodeKind();
void MixerStrip_UninstallNodeKind();

// Fader positions. Left and right to the bus's pair (channel group or -1);
// FALSE when the bus already held them.
BOOL MixerStrip_ApplyPositions(tKVPROJECT* project, tKVMIXERSTRIP* strip, LONG left, LONG right, LONG group);
// The bus's pair for a selector as positions.
void MixerStrip_ReadPositions(tKVMIXERSTRIP* strip, DWORD selector, LONG* left, LONG* right);

// A drag on one strip's output fader while others are selected.
struct tKVGROUPMOVE {
  BOOL active;
  tKVMIXERSTRIP* dragged;
  LONG start[2];
  DWORD movedThumbs;  // bit 0 left, bit 1 right
  std::vector<tKVMIXERSTRIP*> selected;
  BOOL unrecorded;  // no undo step taken yet
  LONG channelGroup;  // the dragged fader's channel group, -1 the output pair
};
// Remembers where the drag starts and which strips follow it. Its first real
// move records every bus it may change in one undo step, folded into the
// newest step of the same bus's level changes.
void MixerGroupMove_Begin(tKVGROUPMOVE* move, tKVPROJECT* project, tKVMIXERSTRIP* dragged,
                          const std::vector<tKVMIXERSTRIP*>& strips, LONG left, LONG right, DWORD movedThumbs,
                          LONG channelGroup = -1);
// The dragged fader moved to (left, right): it and the other selected strips follow.
void MixerGroupMove_Apply(tKVGROUPMOVE* move, tKVPROJECT* project, LONG left, LONG right);
void MixerGroupMove_End(tKVGROUPMOVE* move);

// One level query of a strip's meters: the selector asked, the meter that
// takes its levels (a channel group's index, -1 the output meter) and how
// many, and the one-channel group that takes the second level (-2 none).
struct tKVMETERQUERY {
  DWORD selector;
  LONG meter;
  LONG levels;
  LONG partner;
};
// The queries that feed the output meter and the channel groups' meters:
// a one-channel group shares its query only with a one-channel group right
// after it, so no query asks for more levels than meters take.
LONG MixerStrip_MeterQueries(const tKVMIXERSTRIP* strip, tKVMETERQUERY* out, LONG capacity);
