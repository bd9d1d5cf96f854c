// The audio configuration payload and the project file's mixer list.
#include "playback/mixerchunks.h"

#include <cstring>
#include <vector>

#include "platform/com/unknown.h"
#include "playback/audioconfigapply.h"
#include "playback/busmodel.h"
#include "playback/mixerstate.h"
#include "playback/mixerstate_internal.h"
#include "project/buses.h"
#include "project/chunkstream.h"
#include "project/payload_io.h"
#include "project/projfile.h"
#include "project/projold_mixer.h"
#include "platform/files/file.h"
#include "tarnk/media/riff64.h"

namespace {

// Turns the mixer's audio configuration into a byte payload and back, and stores it with the bus
// states as one list in the project file. Writing lays out a fixed record, then either appends
// states to the same payload or gives each bus its own chunk; sizes and counts are left as zero
// and filled in once known. Reading checks the record before the configuration takes any of it,
// and does not touch live buses: the states are copied into a memory stream that begins with their
// count and is left with the configuration as pending state. A list that begins with the
// properties chunk goes whole to the earlier-mixer import instead.
constexpr DWORD kChunkSmallestState = KVBUSSTATE_HEADERBYTES + 4;

// Record field offsets (from the record-size word).
constexpr size_t kCfgMixerType = 4, kCfgChannels = 8, kCfgDriver = 12, kCfgName = 16, kCfgMidi = 536,
                 kCfgMidiSetting = 540, kCfgCounts = 544, kCfgMain = 556, kCfgAudio = 596, kCfgFx = 724,
                 kCfgSynth = 1236, kCfgPreview = 1748, kCfgFormat = 1752;
// Each offset is the previous one plus its field's size: the name at 16 holds 260 two-byte units
// and ends at 536, the effect routes at 724 hold 128 words and end at 1236. The assertion sees
// only the last three words, so a wrong offset in the middle still compiles.
static_assert(kCfgFormat + 12 == KVAUDIOCONFIG_RECORDBYTES, "the configuration record is 1,764 bytes");

// Places every field by offset instead of copying the structure, so the file layout does not
// depend on how the compiler lays out tKVAUDIOCONFIG. Chunks_GetRecord must mirror any change made
// here.
void Chunks_PutRecord(BYTE* b, const tKVAUDIOCONFIG* c) {
  const _tmixerprops& p = c->props;
  Payload_Put32(b, 0, KVAUDIOCONFIG_RECORDBYTES);
  Payload_Put32(b, kCfgMixerType, p.mixerType);
  Payload_Put32(b, kCfgChannels, p.channelCount);
  Payload_Put32(b, kCfgDriver, p.driverModel);
  for (int i = 0; i < 260; ++i) {
    // The last of the 260 units is written as zero whatever the array holds, so the stored name is
    // always terminated.
    const WCHAR ch = i < 259 ? p.driverModelName[i] : 0;
    b[kCfgName + 2 * i] = static_cast<BYTE>(ch & 0xFF);
    b[kCfgName + 2 * i + 1] = static_cast<BYTE>(ch >> 8);
  }
  Payload_Put32(b, kCfgMidi, p.midiDriverModel);
  Payload_Put32(b, kCfgMidiSetting, p.flags);
  for (int i = 0; i < 3; ++i) Payload_Put32(b, kCfgCounts + 4 * i, p.busCounts[i]);
  for (int i = 0; i < 10; ++i) Payload_Put32(b, kCfgMain + 4 * i, static_cast<DWORD>(p.mainBusPorts[i]));
  for (int i = 0; i < 32; ++i) Payload_Put32(b, kCfgAudio + 4 * i, static_cast<DWORD>(p.busPorts[i]));
  for (int i = 0; i < 128; ++i) Payload_Put32(b, kCfgFx + 4 * i, static_cast<DWORD>(c->fxBusPorts[i]));
  for (int i = 0; i < 128; ++i) Payload_Put32(b, kCfgSynth + 4 * i, static_cast<DWORD>(c->synthPorts[i]));
  Payload_Put32(b, kCfgPreview, static_cast<DWORD>(c->previewPort));
  Payload_Put32(b, kCfgFormat, p.formatTag);
  Payload_Put32(b, kCfgFormat + 4, p.sampleRate);
  Payload_Put32(b, kCfgFormat + 8, p.bitsPerSample);
}

// Counts outside what a project can hold are refused before they index
// anything.
HRESULT Chunks_GetRecord(const BYTE* b, tKVAUDIOCONFIG* c) {
  // The record's own first word must give its exact length; a longer or shorter record is refused,
  // not read in part.
  if (Payload_Get32(b, 0) != KVAUDIOCONFIG_RECORDBYTES) return KVERR_FILEREAD;
  const DWORD channels = Payload_Get32(b, kCfgChannels);
  const DWORD audio = Payload_Get32(b, kCfgCounts), fx = Payload_Get32(b, kCfgCounts + 4),
              synth = Payload_Get32(b, kCfgCounts + 8);
  if ((channels != 2 && channels != 6) || audio > KVBUS_MAXAUDIO || fx > KVBUS_MAXEFFECT || synth > KVBUS_MAXSYNTH)
    return KVERR_FILEREAD;
  // Nothing in the configuration changes before this point, so a refused record leaves it as it
  // was.
  _tmixerprops& p = c->props;
  p.mixerType = Payload_Get32(b, kCfgMixerType);
  p.channelCount = channels;
  p.driverModel = Payload_Get32(b, kCfgDriver);
  for (int i = 0; i < 260; ++i)
    p.driverModelName[i] = static_cast<WCHAR>(b[kCfgName + 2 * i] | (b[kCfgName + 2 * i + 1] << 8));
  // The file's last unit is overwritten because the bytes read need not contain a terminator.
  p.driverModelName[259] = 0;
  p.midiDriverModel = Payload_Get32(b, kCfgMidi);
  p.flags = Payload_Get32(b, kCfgMidiSetting);
  p.busCounts[0] = audio;
  p.busCounts[1] = fx;
  p.busCounts[2] = synth;
  for (int i = 0; i < 10; ++i) p.mainBusPorts[i] = Payload_GetI32(b, kCfgMain + 4 * i);
  for (int i = 0; i < 32; ++i) p.busPorts[i] = Payload_GetI32(b, kCfgAudio + 4 * i);
  for (int i = 0; i < 128; ++i) {
    const LONG fxRoute = Payload_GetI32(b, kCfgFx + 4 * i), synthRoute = Payload_GetI32(b, kCfgSynth + 4 * i);
    // Negative effect and synth routes become 0, while main, audio and preview routes keep their
    // sign.
    c->fxBusPorts[i] = fxRoute < 0 ? 0 : fxRoute;
    c->synthPorts[i] = synthRoute < 0 ? 0 : synthRoute;
  }
  c->previewPort = Payload_GetI32(b, kCfgPreview);
  p.formatTag = Payload_Get32(b, kCfgFormat);
  p.sampleRate = Payload_Get32(b, kCfgFormat + 4);
  p.bitsPerSample = Payload_Get32(b, kCfgFormat + 8);
  return S_OK;
}

HRESULT Chunks_Seek(IStream* s, ULONGLONG at) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(at);
  return s->Seek(to, STREAM_SEEK_SET, nullptr);
}

// The routing slot a bus of the list has in `config`.
LONG Chunks_Slot(const tKVAUDIOCONFIG* c, IKVMixerIn* bus) {
  const LONG index = Bus_GetIndex(bus);
  switch (bus->GetBusType()) {
    // Audio buses count from 1, so index 1 reads slot 0 and index 32 reads slot 31; effect and
    // synth buses index their slots directly. An index outside the table falls back to a fixed
    // route instead of reading past the array.
    case KVBUS_AUDIO: return index >= 1 && index <= 32 ? c->props.busPorts[index - 1] : kBusRouteMain;
    case KVBUS_EFFECT: return index >= 0 && index < KVAUDIOCONFIG_FXBUSSLOTS ? c->fxBusPorts[index] : 0;
    case KVBUS_SYNTH: return index >= 0 && index < KVAUDIOCONFIG_SYNTHSLOTS ? c->synthPorts[index] : 0;
    case KVBUS_PREVIEW: return c->previewPort;
    default: return 0;
  }
}

HRESULT Chunks_CaptureBus(tKVBUSSTATE* state, const tKVAUDIOCONFIG* c, IKVMixerIn* bus, BOOL abbreviated) {
  // The main bus has no single slot: its capture takes the whole table of main ports and the
  // channel count.
  if (bus->GetBusType() == KVBUS_MAIN)
    return ProjectMixerState_CaptureMain(state, c->props.channelCount, c->props.mainBusPorts, bus);
  return ProjectMixerState_Capture(state, static_cast<LONG>(bus->GetBusType()), Bus_GetIndex(bus), Chunks_Slot(c, bus),
                                   abbreviated, bus);
}

// Captures the bus into a temporary state and writes that, so the stream gets nothing when the
// capture fails. The state is deleted on success and failure alike.
HRESULT Chunks_WriteBus(IStream* s, const tKVAUDIOCONFIG* c, IKVMixerIn* bus, BOOL withSends, BOOL abbreviated) {
  tKVBUSSTATE* state = ProjectMixerState_New();
  if (!state) return E_OUTOFMEMORY;
  HRESULT hr = Chunks_CaptureBus(state, c, bus, abbreviated);
  if (SUCCEEDED(hr)) hr = ProjectMixerState_Write(state, s, withSends, abbreviated);
  ProjectMixerState_Delete(state, 1);
  return hr;
}

// Resets what the file describes; the live lists and streams stay.
void Chunks_ResetConfig(tKVAUDIOCONFIG* c) {
  tKVAUDIOCONFIG defaults;
  AudioConfig_SetDefaults(&defaults);
  // Only these members are copied back; assigning the whole structure would also replace the bus
  // list and the pending stream.
  c->props = defaults.props;
  std::memcpy(c->fxBusPorts, defaults.fxBusPorts, sizeof c->fxBusPorts);
  std::memcpy(c->synthPorts, defaults.synthPorts, sizeof c->synthPorts);
  c->previewPort = defaults.previewPort;
}

// The payload of a member chunk through the bounded chunk stream.
template <class Reader>
HRESULT Chunks_ReadMember(HANDLE file, IStream* stream, const tKVPFMEMBER& m, Reader reader) {
  // The cast is unchecked: the stream passed in must be the file's CKvChunkStream.
  auto* chunk = static_cast<CKvChunkStream*>(stream);
  ChunkStream_SetBounds(chunk, 0, 0, 0, 0);
  KV_RETURN_IF_FAILED(ChunkStream_SetBounds(chunk, 1, 1, m.start, m.body));
  const HRESULT hr = reader(stream);
  // The bounds are lifted even when the reader fails, and the file returns to the member's start,
  // so the caller goes on from the same position however much the reader consumed.
  ChunkStream_SetBounds(chunk, 0, 0, 0, 0);
  riff64_RestoreLocation(file, m.start);
  return hr;
}

// The mixer list of earlier files (properties first): read whole, within
// a bound, and handed to the earlier-mixer import.
HRESULT Chunks_ImportEarlier(HANDLE file, const tKVPFMEMBER& first, ULONGLONG listSize, tKVAUDIOCONFIG* c) {
  constexpr ULONGLONG kEarlierListLimit = 64ull << 20;
  // The size limit, 67,108,864 bytes, comes before the allocation and also keeps the size within
  // the DWORD that ReadFile takes. A start below 24 would wrap round in the unsigned subtraction
  // that follows.
  if (listSize > kEarlierListLimit || first.start < 24) return KVERR_FILEREAD;
  std::vector<BYTE> bytes(static_cast<size_t>(listSize));
  KV_RETURN_IF_FAILED(riff64_RestoreLocation(file, first.start - 24));
  DWORD got = 0;
  if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) || got != bytes.size())
    return KVERR_FILEREAD;
  return ProjOldMixer_ImportEarlier(bytes.data(), bytes.size(), c);
}

}  // namespace

LONG AudioConfig_LastRemovedIndex(const tKVAUDIOCONFIG* c) { return c->busShiftFrom; }
DWORD AudioConfig_LastRemovedType(const tKVAUDIOCONFIG* c) { return c->words[0]; }
void AudioConfig_NoteRemoved(tKVAUDIOCONFIG* c, LONG index, DWORD type) {
  c->busShiftFrom = index;
  // AudioConfig_WriteStream reads this type to choose which bus states it writes.
  c->words[0] = type;
}

// Writes the version word, a size word, the record and, with states, a count followed by one state
// per bus. The stream must be seekable, since size and count are filled in afterwards. An error
// returns at once and leaves those words at zero.
HRESULT AudioConfig_WriteStream(tKVAUDIOCONFIG* c, IStream* s, BOOL withStates, BOOL abbreviated) {
  if (!c || !s) return E_INVALIDARG;
  // The high bit records `abbreviated`, not `withStates`: an abbreviated payload starts with
  // 0x80000005. Whether states follow shows only in the size.
  KV_RETURN_IF_FAILED(
      Stream_WriteU32(s, KVAUDIOCONFIG_PAYLOADVERSION | (abbreviated ? KVAUDIOCONFIG_WITHSTATES : 0u)));
  ULONGLONG sizeAt = 0;
  KV_RETURN_IF_FAILED(Stream_GetPosition(s, &sizeAt));
  KV_RETURN_IF_FAILED(Stream_WriteU32(s, 0));
  BYTE record[KVAUDIOCONFIG_RECORDBYTES] = {};
  Chunks_PutRecord(record, c);
  KV_RETURN_IF_FAILED(Stream_WriteAll(s, record, sizeof record));
  const DWORD lastType = AudioConfig_LastRemovedType(c);
  if (withStates && lastType != KVBUS_MAIN) {
    // A noted audio, effect or synth type limits the states to buses of that type; KVBUS_MAIN has
    // already left out the count and the states altogether, and other values set no filter.
    const DWORD filter = (lastType == KVBUS_AUDIO || lastType == KVBUS_EFFECT || lastType == KVBUS_SYNTH) ? lastType : 0;
    ULONGLONG countAt = 0;
    KV_RETURN_IF_FAILED(Stream_GetPosition(s, &countAt));
    KV_RETURN_IF_FAILED(Stream_WriteU32(s, 0));
    DWORD count = 0;
    tKVLIST* list = c->buses;
    for (LONG i = 0; list && i < list->count; ++i) {
      IKVMixerIn* bus = static_cast<IKVMixerIn**>(list->items)[i];
      if (!bus || (filter && bus->GetBusType() != filter)) continue;
      KV_RETURN_IF_FAILED(Chunks_WriteBus(s, c, bus, TRUE, abbreviated));
      ++count;
    }
    // The type is cleared once the states are written, so the filter serves one write; the index
    // is kept.
    AudioConfig_NoteRemoved(c, AudioConfig_LastRemovedIndex(c), 0);
    // The count names the records actually written.
    ULONGLONG end = 0;
    KV_RETURN_IF_FAILED(Stream_GetPosition(s, &end));
    KV_RETURN_IF_FAILED(Chunks_Seek(s, countAt));
    KV_RETURN_IF_FAILED(Stream_WriteU32(s, count));
    KV_RETURN_IF_FAILED(Chunks_Seek(s, end));
  }
  ULONGLONG end = 0;
  KV_RETURN_IF_FAILED(Stream_GetPosition(s, &end));
  KV_RETURN_IF_FAILED(Chunks_Seek(s, sizeAt));
  // The size leaves out the version word and itself. With the payload at position 0 and no states,
  // sizeAt is 4 and end is 1,772, which gives 1,764.
  KV_RETURN_IF_FAILED(Stream_WriteU32(s, static_cast<DWORD>(end - sizeAt - 4)));
  return Chunks_Seek(s, end);
}

// Reads what AudioConfig_WriteStream wrote. The record is applied before the states are looked at,
// so a failure among the states leaves the new record in place.
HRESULT AudioConfig_ReadStream(IStream* s, BOOL withStates, tKVAUDIOCONFIG* c) {
  if (!s || !c) return E_INVALIDARG;
  ULONGLONG start = 0;
  KV_RETURN_IF_FAILED(Stream_GetPosition(s, &start));
  DWORD version = 0, size = 0;
  KV_RETURN_IF_FAILED(Stream_ReadU32(s, &version));
  if ((version & ~KVAUDIOCONFIG_WITHSTATES) != KVAUDIOCONFIG_PAYLOADVERSION) {
    // An unknown version puts the stream back where it was, so the caller can try the same bytes
    // another way.
    Chunks_Seek(s, start);
    return KVERR_UNSUPPORTEDVERSION;
  }
  KV_RETURN_IF_FAILED(Stream_ReadU32(s, &size));
  if (size < KVAUDIOCONFIG_RECORDBYTES) return KVERR_FILEREAD;
  BYTE record[KVAUDIOCONFIG_RECORDBYTES];
  KV_RETURN_IF_FAILED(Stream_ReadAll(s, record, sizeof record));
  KV_RETURN_IF_FAILED(Chunks_GetRecord(record, c));
  const DWORD after = size - KVAUDIOCONFIG_RECORDBYTES;
  // A payload with no room for a count is complete with its record alone. A size of 1,768 leaves 4
  // bytes, which hold the count and no state, so only a count of 0 passes.
  if (!withStates || after < 4) return S_OK;
  DWORD count = 0;
  KV_RETURN_IF_FAILED(Stream_ReadU32(s, &count));
  if (!count) return S_OK;
  // Each record takes at least its header and size word.
  if (count > (after - 4) / kChunkSmallestState) return KVERR_FILEREAD;
  // The old pending state goes only once the new count has passed; if a state then fails to read,
  // the configuration is left with none.
  PlatComClear(c->pendingState);
  PlatComPtr<IStream> pending;
  HRESULT hr = BusState_NewStream(pending.put());
  if (FAILED(hr)) return hr;
  hr = Stream_WriteU32(pending.get(), count);
  for (DWORD i = 0; SUCCEEDED(hr) && i < count; ++i) {
    tKVBUSSTATE* state = ProjectMixerState_New();
    if (!state) {
      hr = E_OUTOFMEMORY;
      break;
    }
    // Each state is parsed and written again instead of copied as bytes, so a damaged one is found
    // here and not when the pending state is used.
    hr = ProjectMixerState_Read(s, TRUE, state);
    if (SUCCEEDED(hr))
      hr = ProjectMixerState_Write(state, pending.get(), TRUE, (version & KVAUDIOCONFIG_WITHSTATES) != 0);
    ProjectMixerState_Delete(state, 1);
  }
  if (FAILED(hr)) return hr;
  BusState_Rewind(pending.get());
  // Detach hands the stream's reference to the configuration, which owns it from here.
  c->pendingState = pending.Detach();
  return S_OK;
}

HRESULT ProjFile_WriteMixer(HANDLE file, IStream* stream, tKVPROJECT* project) {
  ULONGLONG list = 0;
  KV_RETURN_IF_FAILED(riff64_PrepareList(file, ProjFile_Id(kPfMixerList), &list));
  tKVAUDIOCONFIG* c = &project->audioConfig;
  ULONGLONG at = 0;
  KV_RETURN_IF_FAILED(riff64_PrepareChunk(file, ProjFile_Id(kPfMixerState), &at));
  // Without states the payload is the record and its two leading words; the buses follow in chunks
  // of their own.
  KV_RETURN_IF_FAILED(AudioConfig_WriteStream(c, stream, FALSE, FALSE));
  KV_RETURN_IF_FAILED(riff64_CompleteChunk(file, at));
  for (LONG i = 0; c->buses && i < c->buses->count; ++i) {
    IKVMixerIn* bus = static_cast<IKVMixerIn**>(c->buses->items)[i];
    if (!bus) continue;
    // A bus that cannot be captured or written ends the list; what was
    // written stays readable.
    if (FAILED(riff64_PrepareChunk(file, ProjFile_Id(kPfMixerGraph), &at))) break;
    const HRESULT hr = Chunks_WriteBus(stream, c, bus, FALSE, FALSE);
    // The chunk is completed first, even when the bus failed to write, so the list around it can
    // still be closed properly.
    if (FAILED(riff64_CompleteChunk(file, at)) || FAILED(hr)) break;
  }
  return riff64_CompleteChunk(file, list);
}

HRESULT ProjFile_ReadMixer(HANDLE file, tKVPROJFILEJOB*, IStream* stream, tKVPROJECT* project, ULONGLONG listSize) {
  // The size comes from the file, so an empty or absurdly large list is refused before any member
  // is read.
  if (!listSize || listSize > (1ull << 62)) return KVERR_FILEREAD;
  tKVAUDIOCONFIG* c = &project->audioConfig;
  ULONGLONG left = listSize;
  tKVPFMEMBER first{};
  if (FAILED(ProjFile_NextMember(file, &left, &first))) return KVERR_FILEREAD;
  // Defaults go in before either format is read, so values of the previous project do not survive
  // where the file gives none.
  Chunks_ResetConfig(c);
  if (first.id == ProjFile_Id(kPfMixerProps)) return Chunks_ImportEarlier(file, first, listSize, c);
  if (first.id != ProjFile_Id(kPfMixerState)) return KVERR_FILEREAD;
  KV_RETURN_IF_FAILED(
      Chunks_ReadMember(file, stream, first, [&](IStream* s) { return AudioConfig_ReadStream(s, FALSE, c); }));
  AudioConfig_AdoptEngineDevice(c);
  KV_RETURN_IF_FAILED(ProjFile_SkipMember(file, first));
  IStream* pending = nullptr;
  KV_RETURN_IF_FAILED(BusState_NewStream(&pending));
  DWORD count = 0;
  // Holds the place of the count, which is known only after the loop.
  HRESULT hr = Stream_WriteU32(pending, 0);
  while (SUCCEEDED(hr) && left >= 24) {
    tKVPFMEMBER m{};
    // A member that cannot be read ends the loop without setting hr, so the states gathered so far
    // are kept; only running out of memory or a failure on the pending stream itself is an error.
    if (FAILED(ProjFile_NextMember(file, &left, &m))) break;
    if (!m.isList && m.id == ProjFile_Id(kPfMixerGraph)) {
      tKVBUSSTATE* state = ProjectMixerState_New();
      if (!state) {
        hr = E_OUTOFMEMORY;
        break;
      }
      HRESULT read =
          Chunks_ReadMember(file, stream, m, [&](IStream* s) { return ProjectMixerState_Read(s, FALSE, state); });
      if (SUCCEEDED(read)) read = ProjectMixerState_Write(state, pending, FALSE, FALSE);
      ProjectMixerState_Delete(state, 1);
      if (FAILED(read)) break;
      // Counts only states copied in full. If the third of five fails, the count is 2, and
      // anything the third left in the stream lies beyond what the count covers.
      ++count;
    }
    if (FAILED(ProjFile_SkipMember(file, m))) break;
  }
  if (SUCCEEDED(hr)) hr = Chunks_Seek(pending, 0);
  if (SUCCEEDED(hr)) hr = Stream_WriteU32(pending, count);
  // The stream is handed over together with hr, on failure too, and is not released here.
  return BusState_InstallPending(pending, hr, c);
}
