// Groove warps: where a loop event's media is pushed and pulled by the
// groove regions under it, as the loop renderer reads it (pairs of
// breakpoints, each a media position and its shift in frames).
#pragma once

#include "platform/types.h"
#include "tarnk/core/containers/list.h"

struct tKVTRACK;
struct tKVEVENT;

#define KVWARP_OPENS 0x2u
#define KVWARP_CLOSES 0x4u  // the span after the entry is not warped

// Appends one entry; kind 0 none, 1 opens, 2 closes.
HRESULT GrooveWarp_AddEntry(tKVLIST* list, LONGLONG position, LONGLONG length, DWORD kind);
// Mirrors the entries about the warp length, for reversed events.
HRESULT GrooveWarp_Reverse(tKVLIST* list, LONGLONG warpLength);
// The warp of the track's groove regions from origin tick o to the end
// tick, positions in media frames; S_FALSE when the track has no regions.
HRESULT Event_BuildGrooveWarp(tKVLIST* list, const tKVTRACK* track, LONGLONG origin, LONGLONG end,
                              double framesPerTick);
// A new (or emptied) warp list of the event.
HRESULT Event_ResetGrooveWarp(tKVEVENT* event);
void Event_FreeGrooveWarp(tKVEVENT* event);
// The checksum of an event's warp (0 without one), so that the engine sees
// a changed warp.
DWORD Event_GrooveWarpChecksum(const tKVEVENT* event);
