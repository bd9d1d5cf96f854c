// The three formats of the WAV, Wave64 and AIFF plug-in: their class ids,
// names and extensions, and the class objects each offers.
#pragma once

#include "platform/types.h"
#include "platform/com/unknown.h"

struct IKvFileInfo;

namespace kvmediafio {

enum Format { kWav, kW64, kAiff, kFormatCount };

inline constexpr CLSID kClasses[kFormatCount] = {
    {0x3B1E6A10, 0x4C2D, 0x4E8F, {0x9A, 0x01, 0x5D, 0x6E, 0x7F, 0x80, 0x91, 0xA1}},
    {0x3B1E6A11, 0x4C2D, 0x4E8F, {0x9A, 0x01, 0x5D, 0x6E, 0x7F, 0x80, 0x91, 0xA1}},
    {0x3B1E6A12, 0x4C2D, 0x4E8F, {0x9A, 0x01, 0x5D, 0x6E, 0x7F, 0x80, 0x91, 0xA1}},
};
inline const char16_t* const kNames[kFormatCount] = {u"Wave", u"Wave64", u"AIFF"};
inline const char16_t* const kExtensions[kFormatCount] = {u"*.wav;*.wave", u"*.w64", u"*.aif;*.aiff;*.aifc"};

// Fresh class objects (one reference).
IUnknown* NewReaderClass(Format format);
IUnknown* NewRendererClass(Format format);

// The file-information object of a file of the format: it hands out the
// writer that rewrites the file's metadata (WAV only).
IKvFileInfo* NewFileInfo(Format format);
// The metadata object of a file: its loop properties.
IUnknown* NewMeta(Format format, LPCWSTR path);

// Whether the format's files can hold samples of this wave format: PCM of
// 8, 16, 24 or 32 bits, and for WAV and Wave64 also 32- or 64-bit float;
// one to six channels; plain or extensible formats.
bool CanWrite(Format format, const WAVEFORMATEX* wave);
// Creates (or empties) the file at path and gives a writer object
// (IKvWriteFile) that takes little-endian frames of the wave format.
HRESULT CreateWriter(Format format, LPCWSTR path, const WAVEFORMATEX* wave, IUnknown** out);

}  // namespace kvmediafio
