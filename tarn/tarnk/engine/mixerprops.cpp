// The reader of stored mixer properties.
#include "tarnk/engine/mixerprops.h"

#include <cstring>

namespace {

DWORD MixerPropsWord(const BYTE* bytes, int index) {
  const BYTE* p = bytes + index * 4;
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

// Reads exactly `size` bytes; a stream that gives fewer is a short read.
HRESULT MixerPropsRead(IStream* stream, BYTE* bytes, ULONG size) {
  ULONG got = 0;
  const HRESULT hr = stream->Read(bytes, size, &got);
  if (FAILED(hr)) return hr;
  return got < size ? KVERR_FILEREAD : S_OK;
}

// Port slots the stored forms fill, in their stored order.
constexpr int kMixerPropsSlots[] = {27, 29, 30, 31};

}  // namespace

HRESULT _tmixerprops::Create(IStream* stream, int, _tmixerprops* destination) {
  if (!stream || !destination) return E_POINTER;
  LARGE_INTEGER zero{};
  ULARGE_INTEGER start{};
  KV_RETURN_IF_FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &start));

  BYTE bytes[KVMIXERPROPS_TAGGED_SIZE];
  KV_RETURN_IF_FAILED(MixerPropsRead(stream, bytes, 4));
  const bool tagged = MixerPropsWord(bytes, 0) == KVMIXERPROPS_TAG;
  if (tagged) {
    KV_RETURN_IF_FAILED(MixerPropsRead(stream, bytes + 4, KVMIXERPROPS_TAGGED_SIZE - 4));
  } else {
    LARGE_INTEGER back{};
    back.QuadPart = static_cast<LONGLONG>(start.QuadPart);
    KV_RETURN_IF_FAILED(stream->Seek(back, STREAM_SEEK_SET, nullptr));
    KV_RETURN_IF_FAILED(MixerPropsRead(stream, bytes, KVMIXERPROPS_UNTAGGED_SIZE));
  }

  // The untagged form has no tag and no flag word: its fields start one
  // word earlier and skip the flags.
  const int first = tagged ? 1 : 0;
  destination->mixerType = MixerPropsWord(bytes, first);
  destination->driverModel = MixerPropsWord(bytes, first + 1);
  destination->midiDriverModel = MixerPropsWord(bytes, first + 2);
  destination->flags = tagged ? MixerPropsWord(bytes, first + 3) : 0;
  const int rest = tagged ? first + 4 : first + 3;
  destination->busCounts[0] = MixerPropsWord(bytes, rest);
  for (int i = 0; i < 4; ++i)
    destination->busPorts[kMixerPropsSlots[i]] = static_cast<LONG>(MixerPropsWord(bytes, rest + 1 + i));
  return S_OK;
}

HRESULT _tmixerprops::Persist(IStream*, int) { return S_OK; }

HRESULT KvMixerProps_UsableValues(const _tmixerprops* props, EMIXERTYPE* mixerType, DWORD* busCount) {
  if (!props) return E_POINTER;
  if (busCount)
    *busCount = props->busCounts[0] > KVMIXERPROPS_MAXBUSES ? KVMIXERPROPS_MAXBUSES : props->busCounts[0];
  if (props->mixerType != KVMIXER_STEREO && props->mixerType != KVMIXER_SURROUND) return E_INVALIDARG;
  if (mixerType) *mixerType = props->mixerType;
  return S_OK;
}
