// The video devices: outputs that drive a program's renderer in step with
// the transport, inputs standing for the system's capture devices, the hub
// that owns both and the group through which the transport reaches the hub.
#pragma once

#include "tarnk/devices/ivideo.h"
#include "tarnk/kvapi.h"

namespace kvdevices {

inline constexpr DWORD kVideoOpen = 0x1;
inline constexpr DWORD kVideoPlaying = 0x2;
inline constexpr DWORD kVideoCued = 0x4;
inline constexpr ULONG kVideoOutputCount = 3;
inline constexpr ULONG kVideoInputLimit = 20;

// Each maker returns an object with one reference, or null when memory runs
// out.
KVAPI IKvVideoOutput* NewVideoOutput(ULONG index);
KVAPI IKvVideoInput* NewVideoInput(ULONG index, LPCWSTR name);
// A hub with its outputs and the inputs the system device enumerator lists
// (none when it lists none or cannot be made).
KVAPI IKvVideoDeviceHub* NewVideoDeviceHub();
// The device's open, playing and cued bits (kVideo*); 0 for another object.
KVAPI DWORD VideoDeviceFlags(IUnknown* device);
// Tells every listener of a device: kind 0 opened, 1 closed, 2 to 5 the
// device's own notices with the values given.
KVAPI void VideoDeviceNotify(IUnknown* device, DWORD kind, DWORD_PTR a, DWORD_PTR b, DWORD_PTR c);

// The group's class factory: IUnknown or IKvVideoDeviceGroup, else
// E_NOINTERFACE. The group has one member hub (none when it cannot be made).
KVAPI HRESULT CreateVideoDeviceGroup(REFIID iid, void** out);
// A group over the given hubs (referenced); for tests and hosts with hubs
// of their own.
KVAPI IKvVideoDeviceGroup* NewVideoDeviceGroup(IKvVideoDeviceHub* const* members, ULONG count);

}  // namespace kvdevices
