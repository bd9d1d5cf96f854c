// The buses of older files as the bus model's pending state records: a u32
// count, then one record per bus, held by the audio configuration.
#include <algorithm>

#include "platform/com/stream.h"
#include "playback/mixerstate.h"
#include "playback/mixerstate_internal.h"
#include "project/buses.h"
#include "project/payload_io.h"
#include "project/projold_mixer.h"

namespace {

constexpr size_t kNameChars = KVBUSSTATE_NAMECHARS;

// Cuts the name to kNameChars - 1 characters so that the terminator still fits; an empty name
// leaves just the terminator.
void OldMix_CopyName(WCHAR* to, const std::u16string& from) {
  const size_t n = std::min(from.size(), kNameChars - 1);
  std::copy_n(from.data(), n, to);
  to[n] = 0;
}

HRESULT OldMix_WriteRecord(const tKVOLDBUSRECORD& r, IStream* out) {
  tKVBUSSTATE* st = ProjectMixerState_New();
  if (!st) return E_OUTOFMEMORY;
  st->busType = r.kind;
  // An audio bus with index 1 gets busIndex 0, while the other kinds keep their index.
  // ProjectMixerState_Read derives busIndex by the same rule.
  st->busIndex = r.kind == static_cast<LONG>(KVBUS_AUDIO) ? r.index - 1 : r.index;
  st->ownIndex = r.index;
  st->routing = r.port;
  OldMix_CopyName(st->outputName, r.outputName);
  OldMix_CopyName(st->name, r.name);
  OldMix_CopyName(st->label, r.label);
  st->faderGain[0] = r.gains[0];
  st->faderGain[1] = r.gains[1];
  st->frontGain[0] = r.gains[2];
  st->frontGain[1] = r.gains[3];
  st->mute = r.mute;
  st->solo = r.solo;
  BusState_NewBusSettings(st->settings);
  HRESULT hr = S_OK;
  if (r.hasChain) {
    // The chain travels as its memory image: a u32 length, then the bytes.
    hr = BusState_NewStream(&st->fxChainStream);
    if (SUCCEEDED(hr)) hr = Stream_WriteU32(st->fxChainStream, static_cast<DWORD>(r.chain.size()));
    if (SUCCEEDED(hr) && !r.chain.empty())
      hr = Stream_WriteAll(st->fxChainStream, r.chain.data(), static_cast<DWORD>(r.chain.size()));
    if (SUCCEEDED(hr)) BusState_Rewind(st->fxChainStream);
    // This marker stands in the count field instead of a number of effects. It is the lowest value
    // StateIo_ReadBody accepts there.
    st->fxCount = KVBUSSTATE_CHAINIMAGE;
  }
  // Skipped when building the chain stream failed, yet the delete below still runs, so the
  // temporary record goes away on both paths.
  if (SUCCEEDED(hr)) hr = ProjectMixerState_Write(st, out, FALSE, FALSE);
  ProjectMixerState_Delete(st, 1);
  return hr;
}

}  // namespace

HRESULT MixerState_StoreOldRecords(const std::vector<tKVOLDBUSRECORD>& records, tKVAUDIOCONFIG* config) {
  if (!config) return E_INVALIDARG;
  IStream* pending = nullptr;
  KV_RETURN_IF_FAILED(BusState_NewStream(&pending));
  HRESULT hr = Stream_WriteU32(pending, static_cast<DWORD>(records.size()));
  for (size_t i = 0; SUCCEEDED(hr) && i < records.size(); ++i) hr = OldMix_WriteRecord(records[i], pending);
  // A failed write does not return early: the stream and the result are handed over together, and
  // nothing here releases the stream itself.
  return BusState_InstallPending(pending, hr, config);
}
