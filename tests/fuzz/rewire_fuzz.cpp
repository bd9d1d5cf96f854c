// The ReWire host's readers of outside bytes. The first byte chooses, by
// its remainder over 3: 0, a soft-synth output state with its MIDI port
// configuration (as a project keeps it); 1, the shared block of a message
// channel as a device program could leave it, read to the end from both
// sides; 2, a saved device record as the settings could hold it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/rewire/rwchannel.h"
#include "softsynths/rewire/rwportstream.h"
#include "softsynths/rewire/rwsettings.h"

namespace {

void RewireFuzz_Ports(const uint8_t* data, size_t size) {
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return;
  ULONG written = 0;
  stream->Write(data, static_cast<ULONG>(size), &written);
  LARGE_INTEGER zero{};
  stream->Seek(zero, 0, nullptr);
  RwPortConfig config;
  bool found = false;
  RwOutputState_Read(stream, true, &config, &found);
  stream->Release();
}

void RewireFuzz_Channel(const uint8_t* data, size_t size) {
  static RwLink* device = nullptr;
  static RwLink* panel = nullptr;
  if (!device) {
    // A scope of this process's own: named objects outlive a run, and an
    // earlier run's (perhaps of an older layout) must not be met again.
    const std::string scope = "fuzz." + std::to_string(getpid());
    setenv("TARN_REWIRE_SCOPE", scope.c_str(), 0);
    RwChannelRecord records[2] = {{12, RW_MAX_MESSAGE, RW_MAX_MESSAGE}, {12, 100, 300}};
    if (RwLink_Create("FUZZ", 2, records, &device) != RW_OK || RwLink_Connect("FUZZ", &panel) != RW_OK) std::abort();
  }
  uint32_t bytes = 0;
  auto* block = static_cast<uint8_t*>(RwLink_SharedBlock(device, &bytes));
  std::memcpy(block, data, size < bytes ? size : bytes);
  std::vector<uint8_t> buffer(RW_MAX_MESSAGE);
  for (RwLink* reader : {device, panel})
    for (uint32_t channel = 0; channel < 2; ++channel)
      for (int n = 0; n < 64; ++n) {
        uint16_t got = 0;
        if (RwLink_Read(reader, channel, &got, buffer.data()) != RW_OK || got == 0) break;
      }
}

// As stored (any size but a whole record is refused), then padded or cut to
// a whole record: names never come back longer than their fields.
void RewireFuzz_DeviceRecord(const uint8_t* data, size_t size) {
  RwSavedDevice device;
  if (RwDeviceRecord_Decode(data, size, &device) != (size == kRwDeviceRecordBytes)) std::abort();
  uint8_t record[kRwDeviceRecordBytes] = {};
  std::memcpy(record, data, size < sizeof record ? size : sizeof record);
  if (!RwDeviceRecord_Decode(record, sizeof record, &device)) std::abort();
  for (const std::u16string* name : {&device.deviceName, &device.displayName, &device.vendorName})
    if (name->size() > kRwDeviceRecordNameChars) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!size) return 0;
  switch (data[0] % 3) {
    case 0: RewireFuzz_Ports(data + 1, size - 1); break;
    case 1: RewireFuzz_Channel(data + 1, size - 1); break;
    default: RewireFuzz_DeviceRecord(data + 1, size - 1); break;
  }
  return 0;
}
