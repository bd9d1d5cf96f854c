// The engine's flat API: start-up and shutdown of the transport and the
// device manager, the current mixer, and the Mixer_ and MIDIMixer_ families
// that forward to the current mixer or the device manager.
//
// engine_entry.cpp holds start-up and the current mixer, mixer_forwarders.cpp
// the forwarders, engine_notify.cpp the notification function that sits
// between the transport and the program's callback.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/devices/idrivers.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/itransport.h"
#include "tarnk/engine/mixerprefs.h"
#include "tarnk/engine/mixerprops.h"
#include "tarnk/engine/transport_flat.h"
#include "tarnk/kvapi.h"

struct IKVMixerOut;

// Start-up and shutdown.
KVAPI HRESULT Transport_Init(KVTRANSPORTCALLBACK callback, DWORD_PTR context, DWORD transportFlags,
                             DWORD mixerFlags, HKVMETRIC metric);
KVAPI HRESULT Transport_Cleanup();
KVAPI HRESULT Transport_SetAppGUIThreadID(DWORD threadId);
KVAPI HRESULT Transport_SetClientContext(KVTRANSPORTCALLBACK callback, DWORD_PTR context);
KVAPI HRESULT Transport_QueryInternalInterface(REFIID iid, void** out);
KVAPI HRESULT Mixer_Init(DWORD flags, HKVMETRIC metric);
KVAPI HRESULT Mixer_QueryAudioInterface(REFIID iid, void** out);
KVAPI HRESULT Mixer_SetActive(IKVMixer* mixer);

// Entry points kept for older callers: no effect.
KVAPI HRESULT Mixer_SetActive(_tmixerprops*, int, int, int, int, int);
KVAPI HRESULT Mixer_SetConfiguration(_tmixerprops*);
KVAPI HRESULT Mixer_UpdateConfiguration(_tmixerprops*, int, int);
KVAPI HRESULT Mixer_TestMixerSettings(_tmixerprops*);
KVAPI HRESULT Mixer_TestRouting(DWORD*, DWORD);
KVAPI HRESULT Mixer_TestArmedRecordPorts(_tmixerprops*);
KVAPI HRESULT Mixer_TestPreviewPortAssignment(DWORD);
KVAPI HRESULT Mixer_TestPreviewPortSettings(WAVEFORMATEX*);
KVAPI HRESULT Mixer_UpdateAll();
KVAPI void Mixer_DummbyCall();

// Forwarders to the current mixer.
KVAPI HRESULT Mixer_GetName(LPWSTR name, DWORD capacity);
KVAPI HRESULT Mixer_GetConfiguration(EMIXERTYPE* type, DWORD* channels, DWORD* channelPairs, DWORD* subBuses,
                                     DWORD* fxBuses);
KVAPI HRESULT Mixer_GetDriverModelandName(AUDIODRVMODEL* model, LPWSTR name, DWORD capacity);
KVAPI EMIXERTYPE Mixer_GetMixerType(IKVMixer* mixer);
KVAPI BOOL Mixer_IsSurroundType(IKVMixer* mixer);
KVAPI LONG Mixer_NumBusTypePorts(EBUSTYPE type);
KVAPI LONG Mixer_GetNumHardwareBuses(IKVMixer* mixer);
KVAPI LONG Mixer_GetNumMainBuses();
KVAPI LONG Mixer_GetNumSubBuses();
KVAPI HRESULT Mixer_GetOutDevice(IKVMixerOut** out, EBUSTYPE type, DWORD index);
KVAPI HRESULT Mixer_EnumHardwareBus(IKVMixerIn** out, LONG index);
KVAPI HRESULT Mixer_GetPreviewPort(LONG& port);
KVAPI void Mixer_FlushAll();
KVAPI void Mixer_FlushBus(DWORD bus, int64_t from, int64_t to);
KVAPI HRESULT Mixer_GetMainBusRouting(DWORD* routes, DWORD* count);
KVAPI HRESULT Mixer_AssignMetronomePort(IKVMixer* ignored, DWORD pair);
KVAPI HRESULT Mixer_SetMetronomeOnPreview(int on);
KVAPI HRESULT Mixer_GetMetronomeOnPreview();
KVAPI HRESULT Mixer_SetMetronomeMute(int mute);
KVAPI HRESULT Mixer_GetMetronomeMute();
KVAPI HRESULT Mixer_SetMetronomeGain(double* gain);
KVAPI HRESULT Mixer_GetMetronomeGain(double* gain);
KVAPI HRESULT Mixer_GetOutputDevicePeak(DWORD device, float* peaks, int* clip);
KVAPI HRESULT Mixer_GetOutputDeviceRange(DWORD device, LONG* min, LONG* max);
KVAPI HRESULT Mixer_SetOutputDeviceGain(DWORD device, LONG* gain);
KVAPI HRESULT Mixer_GetOutputDeviceGain(DWORD device, LONG* gain);
KVAPI HRESULT Mixer_EnableRecordInput(DWORD device, BOOL on);
KVAPI HRESULT Mixer_GetCirbufFillRatios(double* ratios, DWORD* count);
KVAPI HRESULT Mixer_CreateBusRenderStream2(IKvReadAudioStream** out, DWORD bus, DWORD flags, int64_t start,
                                           int64_t end, KVMIXERCALLBACK callback, WAVEFORMATEX* format,
                                           DWORD_PTR context, int64_t user);
KVAPI BOOL Mixer_IsPlayPrepared();
KVAPI HRESULT Mixer_MIDISetInputThru(DWORD port);
KVAPI HRESULT Mixer_SetPref(DWORD id, void* value);
KVAPI HRESULT Mixer_GetPref(DWORD id, void* value);

// Forwarders to the device manager.
KVAPI HRESULT Mixer_EnumDriverModels(IEnumDriverModel** out);
KVAPI HRESULT Mixer_GetDriverModel(AUDIODRVMODEL model, LPCWSTR name, IMixerDriverModel** out);
KVAPI HRESULT MIDIMixer_EnumMixerMIDIIn(IEnumMIDIMixerIn** out);
KVAPI HRESULT MIDIMixer_EnumMixerMIDIOut(IEnumMIDIMixerOut** out);
KVAPI HRESULT MIDIMixer_GetActiveMIDIPorts(EMIDIDRVMODEL model, int input, int* states, LONG* count);
KVAPI HRESULT MIDIMixer_SetActiveMIDIPorts(EMIDIDRVMODEL model, int input, int* const states, LONG count);
// Active ports of the model among the ports the sequencer sends into (In)
// and the ports that deliver MIDI to it (Out); 0 without a mixer.
KVAPI LONG MIDIMixer_NumInPorts(EMIDIDRVMODEL model);
KVAPI LONG MIDIMixer_NumOutPorts(EMIDIDRVMODEL model);
// The name (and model) of the index-th active port the sequencer sends
// into; S_FALSE when there is none.
KVAPI HRESULT MIDIMixer_GetOutPortName(LONG index, LPWSTR name, DWORD capacity);
KVAPI HRESULT MIDIMixer_GetOutPortProps(LONG index, EMIDIDRVMODEL* model, LPWSTR name, DWORD capacity);
// The record monitor started, and stopped and started again (the stop's result).
KVAPI HRESULT Mixer_StartRecMonitor(DWORD unused);
KVAPI HRESULT Mixer_StopRecMonitor(DWORD unused);
#include "tarnk/engine/busflat.h"
