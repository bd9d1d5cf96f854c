// Sample types: the one number every kernel dispatcher reduces a wave format
// to, and the small helpers around it.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

typedef INT32 KVSAMPLETYPE;

enum : INT32 {
  KVSAMPLETYPE_UNKNOWN = 0,
  KVSAMPLETYPE_PCM8 = 16,    // unsigned, 128 is silence
  KVSAMPLETYPE_PCM16 = 17,
  KVSAMPLETYPE_PCM24 = 18,   // packed in three bytes
  KVSAMPLETYPE_PCM32 = 19,
  KVSAMPLETYPE_FLOAT32 = 32,
  KVSAMPLETYPE_FLOAT64 = 33,
  KVSAMPLETYPE_PCM24IN32 = 48,  // sign-extended 24-bit value in a 32-bit word
  KVSAMPLETYPE_PCM8S = 49,      // signed 8-bit, no offset
  KVSAMPLETYPE_PCM16BE = 64,
  KVSAMPLETYPE_PCM24BE = 65,
  KVSAMPLETYPE_PCM32BE = 66,
  KVSAMPLETYPE_WORD16 = 128,  // 16-bit sample in a 32-bit word
  KVSAMPLETYPE_WORD24 = 129,  // 24-bit sample in a 32-bit word
};

// Private wave format tags for the less common kinds.
#define WAVE_FORMAT_KV_PCM24IN32 0xFE00
#define WAVE_FORMAT_KV_PCM8S 0xFE01
#define WAVE_FORMAT_KV_PCMBE 0xFE02
#define WAVE_FORMAT_KV_WORD32 0xFE03

extern "C" {
KVAPI KVSAMPLETYPE KvAudio_GetSampleType(const WAVEFORMATEX* format);
KVAPI WORD KvAudio_FormatTagFromSampleType(KVSAMPLETYPE type);
KVAPI WORD KvAudio_BitsFromSampleType(KVSAMPLETYPE type);
KVAPI WORD KvAudio_BytesFromSampleType(KVSAMPLETYPE type);
KVAPI double KvAudio_GetNormalizeFactor(int bitsPerSample);
KVAPI BOOL KvAudio_IsEqualFormat(const WAVEFORMATEX* a, const WAVEFORMATEX* b);
KVAPI HRESULT KvAudio_FillSilence(const WAVEFORMATEX* format, void* buffer, DWORD frames);

// One real sample to integer PCM: truncated toward zero, then limited.
KVAPI SHORT KvAudio_DoubleToPcm16(double x);
KVAPI signed char KvAudio_DoubleToPcm8(double x);

// 1 when the first frames hold sound, 0 when silent (or nothing to test),
// E_FAIL for a format tag it does not know.
KVAPI HRESULT KvAudio_HasSound(const WAVEFORMATEX* format, const void* frames, DWORD count);
}
