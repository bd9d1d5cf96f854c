// The three formats of the WAV, Wave64 and AIFF plug-in: their class ids,
// names and extensions, and the class objects each offers.
#pragma once

#include "platform/types.h"
#include "platform/com/unknown.h"

struct IKvFileInfo;
struct IStream;

namespace kvmediafio {

enum Format { kWav, kW64, kAiff, kFormatCount };

// The ids under which the program expects its basic loop formats: Export
// Loops offers the writers of exactly these classes (with two more), and the
// manager puts the Wave class at the front of its reader and writer lists.
inline constexpr CLSID kClasses[kFormatCount] = {
    {0xBB9E52AD, 0xA6A5, 0x11D3, {0x8C, 0xCB, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}},
    {0x5D9E52AD, 0xA6A5, 0x11D3, {0x8C, 0xCB, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}},
    {0xA90D17B8, 0xA8E4, 0x11D3, {0x8C, 0xCE, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}},
};
inline const char16_t* const kNames[kFormatCount] = {u"Wave", u"Wave64", u"AIFF"};
inline const char16_t* const kExtensions[kFormatCount] = {u"*.wav;*.wave", u"*.w64", u"*.aif;*.aiff;*.aifc"};

// Fresh class objects (one reference).
IUnknown* NewReaderClass(Format format);
IUnknown* NewRendererClass(Format format);

// The file-information object of a file of the format: it hands out the
// writer that rewrites the file's metadata.
IKvFileInfo* NewFileInfo(Format format);
// The metadata object of a file: its loop properties and its markers.
IUnknown* NewMeta(Format format, LPCWSTR path);
// A WAV or Wave64 file's markers and regions as a markers stream of the
// older layout (null when it has none, and for AIFF files).
HRESULT ReadMarkersStream(Format format, LPCWSTR path, IStream** out);
// The text of a summary item of the file (a WAV file's INFO list), cut to
// the buffer: S_OK, or KVERR_NOTFOUND with an empty buffer.
HRESULT ReadItemText(Format format, LPCWSTR path, DWORD id, LPWSTR buffer, int capacity);

// Whether the format's files can hold samples of this wave format: PCM of
// 8, 16, 24 or 32 bits, and for WAV and Wave64 also 32- or 64-bit float;
// one to six channels; plain or extensible formats.
bool CanWrite(Format format, const WAVEFORMATEX* wave);
// Creates (or empties) the file at path and gives a writer object
// (IKvWriteFile) that takes little-endian frames of the wave format.
HRESULT CreateWriter(Format format, LPCWSTR path, const WAVEFORMATEX* wave, IUnknown** out);

}  // namespace kvmediafio
