// The host program's requests and queries as a host may send them: any
// property set, size and bytes, then the GUI thread's handlers acting on
// what was stored. Nothing is read or written outside the data the call
// declares, and the handlers cope with any values.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "playback/enginehost.h"
#include "playback/rewiremode.h"
#include "project/projcurrent.h"
#include "project/project.h"

namespace {

const GUID kReWireFuzzSets[] = {KVREWIRE_PLAYSTATE, KVREWIRE_TEMPO, KVREWIRE_SIGNATURE, KVREWIRE_LOOP,
                                KVREWIRE_POSITION, GUID{1, 2, 3, {4}}};

void ReWireFuzzSetUp() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  tarn_fuzz::ScratchDir();
  CEngineHost* host = EngineHost_Create();
  host->deviceActive = 1;
  EngineHost_SetDriverModelRecord(kReWireDriverModel, u"Host link");
  Project_SetCurrent(Project_Create());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReWireFuzzSetUp();
  if (size < 10) return 0;
  const GUID& set = kReWireFuzzSets[data[0] % 6];
  const WPARAM flags = data[1];
  DWORD id, index;
  std::memcpy(&id, data + 2, 4);
  std::memcpy(&index, data + 6, 4);
  // The payload sits in a block of exactly its size so a read past it shows.
  std::vector<uint8_t> payload(data + 10, data + size);
  const DWORD declared = static_cast<DWORD>(payload.size());
  EngineHost_SetProperty(set, id, index, declared, payload.empty() ? nullptr : payload.data());
  std::vector<uint8_t> answer(payload);
  EngineHost_GetProperty(set, id, index, declared, answer.empty() ? nullptr : answer.data());
  const tKVREWIREREQUESTS* r = ReWire_Requests();
  ReWire_OnStartRequest(flags, reinterpret_cast<LPARAM>(&r->start));
  ReWire_OnPositionRequest(flags, reinterpret_cast<LPARAM>(&r->loop));
  ReWire_OnPositionRequest(flags & ~0x06u, reinterpret_cast<LPARAM>(&r->position));
  ReWire_OnTempoRequest(flags, reinterpret_cast<LPARAM>(r->tempo));
  ReWire_OnSignatureRequest(flags, reinterpret_cast<LPARAM>(r->signature));
  return 0;
}
