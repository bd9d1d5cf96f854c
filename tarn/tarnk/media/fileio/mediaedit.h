// What a media object opened through an editor plug-in (the manager's
// IKvFioEditFile) tells of the file as a whole: the class of its stream's
// format, which kinds of streams it holds and its byte rate.
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"

inline constexpr IID IID_IKvFioMediaObject = {0x5E2B7C11, 0x93A4, 0x4F0D, {0xA8, 0x61, 0x2C, 0x47, 0xD0, 0x9B, 0x13, 0x6E}};

// Stream flags of a media object.
#define KVFIOMEDIA_AUDIO 0x1u
#define KVFIOMEDIA_VIDEO 0x2u

struct IKvFioMediaObject : IUnknown {
  // The class id of the format of the object's stream.
  virtual HRESULT STDMETHODCALLTYPE GetFormatClassId(GUID* clsid) = 0;
  // KVFIOMEDIA_* bits.
  virtual HRESULT STDMETHODCALLTYPE GetStreamFlags(DWORD* flags) = 0;
  // The file's average bytes per second.
  virtual HRESULT STDMETHODCALLTYPE GetByteRate(LONGLONG* bytesPerSecond) = 0;
};
PLAT_INTERFACE(IKvFioMediaObject, IID_IKvFioMediaObject, IUnknown);
