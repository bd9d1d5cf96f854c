/*
 * Moves a synth's identity from its device into a record that owns its texts, and supplies the
 * device references and memory streams used around it. A record must be zeroed or filled before
 * its first clearing, since clearing frees whatever its text pointers hold.
 */
#include "project/synthinfo.h"

#include <cstring>

#include "platform/com/taskmem.h"
#include "platform/com/unknown.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/engine/isoftsynth.h"

IKvSoftSynthDevice* BusState_SynthDevice(IKVMixerIn* bus) {
  PlatComPtr<IUnknown> unknown;
  if (!bus || FAILED(bus->GetSoftSynthDevice(unknown.put())) || !unknown) return nullptr;
  IKvSoftSynthDevice* device = nullptr;
  unknown->QueryInterface(IID_IKvSoftSynthDevice, reinterpret_cast<void**>(&device));
  return device;
}

void BusState_ClearSynthInfo(tKVSYNTHINFO* info) {
  for (LPWSTR& text : info->strings) {
    CoTaskMemFree(text);
    text = nullptr;
  }
  std::memset(info, 0, sizeof *info);
  info->size = 92;
}

HRESULT BusState_ReadSynthInfo(IKvSoftSynthDevice* device, DWORD mask, tKVSYNTHINFO* info) {
  KvSynthDeviceInfo got{};
  got.mask = mask;
  // A failure returns before the record is touched, so its earlier contents stay valid.
  KV_RETURN_IF_FAILED(device->GetDeviceInfo(&got));
  if (mask) {
    // New strings replace the stored ones; without a request they stay.
    for (int k = 0; k < 4; ++k) {
      CoTaskMemFree(info->strings[k]);
      info->strings[k] = got.texts[k];
    }
    // The mask is rebuilt from the texts that really arrived, not from those requested: with only
    // the first and third present it becomes 1 + 4 = 5.
    info->mask = 0;
    for (int k = 0; k < 4; ++k)
      if (info->strings[k]) info->mask |= 1u << k;
  } else {
    // Texts handed over without being asked for are still ours to free.
    for (LPWSTR text : got.texts) CoTaskMemFree(text);
  }
  info->size = 92;
  info->status = got.kind;
  info->identity[0] = got.id1;
  info->identity[1] = static_cast<DWORD>(got.id2);
  info->extraOutputs = got.extraOutputs;
  info->isExtraOutput = got.isExtraOutput;
  info->outputNumber = got.outputNumber;
  info->owner = got.owner;
  return S_OK;
}

// TRUE ties the memory block to the stream, so the last release frees both.
HRESULT BusState_NewStream(IStream** out) { return CreateStreamOnHGlobal(nullptr, TRUE, out); }

void BusState_Rewind(IStream* stream) {
  LARGE_INTEGER zero{};
  if (stream) stream->Seek(zero, STREAM_SEEK_SET, nullptr);
}
