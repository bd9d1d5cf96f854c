// Buses of older files as pending mixer state records. The earlier mixer
// list is read from its bytes: every count and length is checked against
// the chunk that holds it before it is used.
#include "project/projold_mixer.h"

#include <algorithm>
#include <cstring>

#include "host/engine.h"
#include "project/buses.h"
#include "project/payload_io.h"

namespace {

constexpr GUID kEarlierProps = {0x220D2BE2, 0x7FD3, 0x11D2, {0x87, 0x18, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
constexpr GUID kEarlierLayout = {0xFF4AAA40, 0x61F9, 0x11D2, {0x86, 0xF5, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
constexpr GUID kEarlierFxBus = {0x983C103C, 0x6D07, 0x11D2, {0x87, 0x03, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
constexpr GUID kLayoutKind = {0x93C8DF69, 0x6277, 0x4551, {0x8A, 0x89, 0x70, 0x74, 0xFE, 0xD0, 0x85, 0xDE}};
constexpr GUID kDetailsA = {0x76FD27D2, 0xFAE6, 0x45FE, {0xBA, 0x34, 0x62, 0xF3, 0x62, 0x0C, 0x58, 0xED}};
constexpr GUID kDetailsB = {0xEC29E8F0, 0x346C, 0x468F, {0x96, 0x2E, 0x6F, 0xB2, 0x51, 0x83, 0xCD, 0x6A}};
constexpr DWORD kPropsTag = 4096;
constexpr DWORD kDeviceNames = 0x10000;
constexpr size_t kNameChars = 260;

// A bounded cursor over outside bytes; a read past the end clears `ok`.
struct OldMixCursor {
  const BYTE* p;
  size_t size;
  size_t at = 0;
  bool ok = true;
  bool Need(size_t n) {
    // A block size smaller than what was already read leaves `at` past the end.
    if (!ok || at > size || n > size - at) ok = false;
    return ok;
  }
  DWORD U32() {
    if (!Need(4)) return 0;
    const BYTE* b = p + at;
    at += 4;
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<DWORD>(b[3]) << 24);
  }
  double F64() {
    if (!Need(8)) return 0;
    ULONGLONG v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[at + i];
    at += 8;
    double d;
    std::memcpy(&d, &v, 8);
    return d;
  }
  GUID Guid() {
    GUID g{};
    if (!Need(16)) return g;
    g.Data1 = U32();
    g.Data2 = static_cast<WORD>(p[at] | (p[at + 1] << 8));
    g.Data3 = static_cast<WORD>(p[at + 2] | (p[at + 3] << 8));
    std::memcpy(g.Data4, p + at + 4, 8);
    at += 12;
    return g;
  }
  void Skip(size_t n) {
    if (Need(n)) at += n;
  }
  // A terminated UTF-16 text; what passes the name field's size is dropped.
  std::u16string Text() {
    std::u16string t;
    for (;;) {
      if (!Need(2)) return t;
      const char16_t c = static_cast<char16_t>(p[at] | (p[at + 1] << 8));
      at += 2;
      if (!c) return t;
      if (t.size() < kNameChars - 1) t += c;
    }
  }
  // `chars` characters at `offset`, cut at a terminator; nothing outside.
  std::u16string TextAt(size_t offset, size_t chars) const {
    std::u16string t;
    for (size_t i = 0; i < chars && offset + 2 * i + 2 <= size; ++i) {
      const char16_t c = static_cast<char16_t>(p[offset + 2 * i] | (p[offset + 2 * i + 1] << 8));
      if (!c) break;
      t += c;
    }
    return t;
  }
};

}  // namespace

void ProjOldMixer_ResetStereo(tKVAUDIOCONFIG* c) {
  tKVAUDIOCONFIG defaults;
  AudioConfig_SetDefaults(&defaults);
  c->props = defaults.props;
  std::memcpy(c->fxBusPorts, defaults.fxBusPorts, sizeof c->fxBusPorts);
  std::memcpy(c->synthPorts, defaults.synthPorts, sizeof c->synthPorts);
  c->previewPort = defaults.previewPort;
  c->props.mixerType = KVMIXER_STEREO;
  c->props.channelCount = 2;
}

namespace {

// One bus entry of the layout block.
bool OldMix_ReadBusEntry(OldMixCursor& c, bool main, bool deviceNames, tKVOLDBUSRECORD* r) {
  if (main) r->outputName = c.Text();
  r->gains[0] = c.F64();
  r->gains[1] = c.F64();
  c.Skip(12);  // pan and routing words
  r->name = c.Text();
  r->label = c.Text();
  c.U32();  // the entry's own index
  c.Skip(c.U32());
  if (deviceNames && r->port >= 0) r->outputName = c.Text();
  c.U32();
  const DWORD chain = c.U32();
  if (!c.Need(chain)) return false;
  r->hasChain = chain != 0;
  r->chain.assign(c.p + c.at, c.p + c.at + chain);
  c.at += chain;
  return c.ok;
}

// The layout block: S_OK with the main and audio bus records, S_FALSE when
// the block is to be ignored.
HRESULT OldMix_ReadLayout(const BYTE* p, size_t size, LONG defaultPort, std::vector<tKVOLDBUSRECORD>* out) {
  OldMixCursor c{p, size};
  const DWORD blockSize = c.U32();
  if (!c.ok || blockSize == 0 || blockSize > size) return S_FALSE;
  c.size = blockSize;
  if (!(c.Guid() == kEarlierLayout)) return c.ok ? S_FALSE : KVERR_FILEREAD;
  if (!(c.Guid() == kLayoutKind)) return c.ok ? E_NOTIMPL : KVERR_FILEREAD;
  const DWORD flags = c.U32();
  c.Skip(12);  // mixer type and two words
  const DWORD buses = c.U32();
  const DWORD ids = c.U32();
  if (!c.ok || buses == 0 || buses - 1 > KVBUS_MAXAUDIO || ids == 0 || ids - 1 > KVMIXERPROPS_PORTSLOTS)
    return KVERR_FILEREAD;
  const LONG mainPort = static_cast<LONG>(c.U32());
  std::vector<LONG> ports(ids - 1);
  for (LONG& port : ports) port = static_cast<LONG>(c.U32());
  c.U32();
  const bool names = (flags & kDeviceNames) != 0;
  tKVOLDBUSRECORD main;
  main.kind = KVBUS_MAIN;
  main.port = mainPort;
  if (!OldMix_ReadBusEntry(c, true, names, &main)) return KVERR_FILEREAD;
  // The main bus plays on the default output device.
  main.port = defaultPort;
  main.outputName.clear();
  out->push_back(std::move(main));
  for (DWORD i = 0; i + 1 < buses; ++i) {
    tKVOLDBUSRECORD bus;
    bus.kind = KVBUS_AUDIO;
    bus.index = static_cast<LONG>(i + 1);
    bus.port = i < ports.size() ? ports[i] : KVAUDIOCONFIG_NOPORT;
    if (!OldMix_ReadBusEntry(c, false, names, &bus)) return KVERR_FILEREAD;
    if (bus.port >= 0) {
      bus.port = defaultPort;
      bus.outputName.clear();
    }
    out->push_back(std::move(bus));
  }
  return S_OK;
}

// One effect bus chunk into a kind-4 record.
HRESULT OldMix_ReadFxBus(const BYTE* p, size_t size, tKVOLDBUSRECORD* r) {
  OldMixCursor c{p, size};
  const DWORD index = c.U32();
  const DWORD chain = c.U32();
  if (!c.Need(chain)) return KVERR_FILEREAD;
  if (index >= KVBUS_MAXEFFECT) return KVERR_FILEREAD;
  r->kind = KVBUS_EFFECT;
  r->index = static_cast<LONG>(index);
  r->port = static_cast<LONG>(index);
  r->hasChain = chain != 0;
  r->chain.assign(p + c.at, p + c.at + chain);
  c.at += chain;
  const DWORD nameBytes = c.U32();
  if (!c.Need(nameBytes)) return KVERR_FILEREAD;
  r->name = c.TextAt(c.at, std::min<size_t>(nameBytes / 2, kNameChars - 1));
  c.at += nameBytes;
  const DWORD detailBytes = c.U32();
  if (!c.Need(detailBytes)) return KVERR_FILEREAD;
  OldMixCursor d{p + c.at, detailBytes};
  const GUID kind = d.Guid();
  size_t nameAt = 68, labelAt = 68 + 2 * kNameChars;
  if (kind == kDetailsA || kind == kLayoutKind) {
    nameAt = 52;
    labelAt = 0;  // right after the name
  } else if (kind == kDetailsB) {
    nameAt = 100;
    labelAt = 100 + 2 * kNameChars;
  } else {
    OldMixCursor g{p + c.at, detailBytes};
    r->gains[0] = g.F64();
    r->gains[1] = g.F64();
    if (!g.ok) r->gains[0] = r->gains[1] = 1.0;
  }
  const std::u16string detailName = d.TextAt(nameAt, kNameChars - 1);
  if (r->name.empty()) r->name = detailName;
  if (!labelAt) labelAt = nameAt + 2 * (detailName.size() + 1);
  r->label = d.TextAt(labelAt, kNameChars - 1);
  return S_OK;
}

}  // namespace

HRESULT ProjOldMixer_StoreRecords(const std::vector<tKVOLDBUSRECORD>& records, tKVAUDIOCONFIG* config) {
  if (!config) return E_INVALIDARG;
  // The records are the bus model's own (playback/mixerstate_oldmix.cpp).
  return HostEngine_StoreOldBusRecords(records, config);
}

HRESULT ProjOldMixer_ImportEarlier(const BYTE* bytes, size_t size, tKVAUDIOCONFIG* config) {
  if (!bytes || !config) return E_INVALIDARG;
  std::vector<tKVOLDBUSRECORD> records;
  std::vector<tKVOLDBUSRECORD> fxTable;
  size_t fxSlots = 0;
  bool layoutRead = false;
  HRESULT hr = S_OK;
  size_t at = 0;
  while (size - at >= 24) {
    OldMixCursor head{bytes + at, 24};
    const GUID id = head.Guid();
    ULONGLONG whole = head.U32();
    whole |= static_cast<ULONGLONG>(head.U32()) << 32;
    if (whole < 24 || whole - 24 > size - at - 24) return KVERR_FILEREAD;
    const BYTE* body = bytes + at + 24;
    const size_t bodySize = static_cast<size_t>(whole - 24);
    if (id == kEarlierProps) {
      OldMixCursor c{body, bodySize};
      // Three words (four after the tag 4096 of the tagged form, as the
      // kernel's reader takes it), audio bus count + 1, effect bus count,
      // a word, rate and bits.
      DWORD w[9] = {};
      const bool tagged = c.U32() == kPropsTag;
      if (!tagged) c.at = 0;
      for (int i = 0; i < 9; ++i)
        if (tagged || i != 3) w[i] = c.U32();
      if (!c.ok) return KVERR_FILEREAD;
      const DWORD audio = w[4] ? w[4] - 1 : 0, fx = w[5];
      if (audio > KVBUS_MAXAUDIO || fx > KVBUS_MAXEFFECT) return KVERR_FILEREAD;
      ProjOldMixer_ResetStereo(config);
      config->props.busCounts[0] = audio;
      config->props.busCounts[1] = fx;
      config->props.sampleRate = w[7];
      config->props.bitsPerSample = w[8];
      fxSlots = fx;
    } else if (id == kEarlierLayout && !layoutRead) {
      layoutRead = true;
      hr = OldMix_ReadLayout(body, bodySize, config->previewPort, &records);
      if (FAILED(hr)) return hr;
    } else if (id == kEarlierFxBus && fxTable.size() < fxSlots) {
      tKVOLDBUSRECORD r;
      KV_RETURN_IF_FAILED(OldMix_ReadFxBus(body, bodySize, &r));
      fxTable.push_back(std::move(r));
    }
    at += 24 + static_cast<size_t>(std::min<ULONGLONG>((whole - 24 + 7) & ~7ull, size - at - 24));
  }
  DWORD audioBuses = 0;
  for (const tKVOLDBUSRECORD& r : records) {
    if (r.kind != static_cast<LONG>(KVBUS_AUDIO)) continue;
    config->props.busPorts[r.index - 1] = r.port;
    ++audioBuses;
  }
  if (!records.empty()) config->props.busCounts[0] = audioBuses;
  for (tKVOLDBUSRECORD& r : fxTable) {
    if (!r.hasChain) continue;  // a bus without chain data gets no record
    config->fxBusPorts[r.index] = r.index;
    records.push_back(std::move(r));
  }
  hr = ProjOldMixer_StoreRecords(records, config);
  return FAILED(hr) ? KVERR_FILEREAD : S_OK;
}
