// The peak object: the waveform summary of one audio stream, kept in a peak
// file (".kvk", magic "KVPK") beside the media or in a temporary folder, with
// an optional coarse overview in memory, built with progress and cancel and
// queried at any resolution.
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/kvapi.h"
#include "tarnk/loops/peaks/peaksource.h"

// Creation flags.
#define KVPEAK_READONLY 0x1u
#define KVPEAK_TEMPORARY 0x2u
#define KVPEAK_TEMPFALLBACK 0x4u
#define KVPEAK_SHAREWRITE 0x10u
#define KVPEAK_HIDDEN 0x20u
#define KVPEAK_OWNSOURCE 0x40u  // a given source becomes the peak object's, destroyed with it (or on failure)
#define KVPEAK_MEMORY 0x80000000u

// Build flags.
#define KVPEAKBUILD_16BIT 0x1u
#define KVPEAKBUILD_FRAMES 0x2u
#define KVPEAKBUILD_UPGRADE 0x20000000u
#define KVPEAKBUILD_FALLBACK 0x40000000u
#define KVPEAKBUILD_FORCE 0x80000000u

// Build found a valid peak file and left it as it was.

#define KVPEAK_MAGIC 0x4B50564Bu  // "KVPK" read as a little-endian word
#define KVPEAK_HEADER_SIZE 64u
#define KVPEAK_MIN_SPP 64
#define KVPEAK_MAX_SPP 0x1000000
#define KVPEAK_DEFAULT_SPP 256
#define KVPEAK_FALLBACK_SPP 0x200000

// The peak file's header as held in memory; on disk it is written field by
// field, little-endian, 64 bytes.
#pragma pack(push, 4)
struct tKVPEAKHEADER {
  DWORD magic;
  DWORD version;
  DWORD headerSize;
  DWORD dateLocal;  // DOS time << 16 | DOS date; 0 while a build is under way
  DWORD bits;       // 8 or 16
  DWORD channels;
  DWORD samplesPerPeak;
  LONGLONG length;  // frames
  DWORD dateUtc;
  DWORD reserved[6];
};
#pragma pack(pop)
static_assert(sizeof(tKVPEAKHEADER) == 64, "the peak header is 64 bytes");

// Progress of a build, called on the building thread. Begin and Step answer
// nonzero to go on; End is called once at the end of every fill that had a
// sink.
class CKvAudioPeakProgress {
 public:
  virtual void Reserved() {}
  virtual int Begin(LPCWSTR mediaName, ULONGLONG total) = 0;
  virtual int Step(ULONGLONG done) = 0;
  virtual void End(HRESULT result) = 0;

 protected:
  ~CKvAudioPeakProgress() = default;
};

// {36AB925F-079A-11D2-8F84-0000B4529B0E}
inline constexpr IID IID_IKvAudioPeak = {0x36AB925F, 0x079A, 0x11D2, {0x8F, 0x84, 0x00, 0x00, 0xB4, 0x52, 0x9B, 0x0E}};

// Peak buffers hold, per peak and per channel, the minimum then the maximum,
// in the peak type: 49 (signed 8-bit), 17 or 0 (signed 16-bit), 32 (float).
struct IKvAudioPeak : IUnknown {
  // 1 when the open peak file fits its media, else 0.
  virtual HRESULT IsValid() = 0;
  virtual HRESULT GetPeakFileName(LPWSTR name, int size) = 0;
  virtual HRESULT Build(DWORD flags, CKvAudioPeakProgress* progress) = 0;
  virtual HRESULT UpdateRange(const void* samples, LONGLONG position, LONG frames, KVSAMPLETYPE type) = 0;
  virtual HRESULT SetLength(LONGLONG length) = 0;
  virtual HRESULT Prepare(DWORD flag) = 0;
  virtual HRESULT GetSource(CKvAudioPeakStreamReader** source) = 0;
  virtual HRESULT GetHeader(void* buffer, DWORD size) = 0;
  virtual HRESULT SetKeepOpen(BOOL keep, BOOL openNow) = 0;
  virtual HRESULT GetInfo(KVSAMPLETYPE* sampleType, LONG* samplesPerPeak, KVSAMPLETYPE* peakType,
                          LONG* overviewSamplesPerPeak, KVSAMPLETYPE* overviewPeakType) = 0;
  virtual HRESULT GetPeaks16(LONGLONG position, LONGLONG frames, void* buffer, LONG peaks, LONG* delivered) = 0;
  virtual HRESULT GetPeaks(LONGLONG position, LONGLONG frames, KVSAMPLETYPE peakType, void* buffer, LONG peaks,
                           LONG* delivered) = 0;
  virtual HRESULT GetPeaksStep(LONGLONG position, LONGLONG framesPerPeak, KVSAMPLETYPE peakType, void* buffer,
                               LONG peaks, LONG* delivered) = 0;
  virtual HRESULT ReadSamples(LONGLONG position, KVSAMPLETYPE type, void* buffer, DWORD frames, DWORD* framesRead) = 0;
  virtual HRESULT Flush() = 0;
};
PLAT_INTERFACE(IKvAudioPeak, IID_IKvAudioPeak, IUnknown);

extern "C" {
// S_OK: valid peaks exist; 1: peaks must be built; a failure leaves *peak NULL.
KVAPI HRESULT KvAudioPeak_CreateInstance(IKvAudioPeak** peak, CKvAudioPeakStreamReader* source, LPCWSTR mediaName,
                                         LPCWSTR tempFolder, LONG samplesPerPeak, LONG overviewSamplesPerPeak,
                                         DWORD flags);
KVAPI HRESULT KvAudioPeak_CreateMemoryInstance(IKvAudioPeak** peak, CKvAudioPeakStreamReader* source,
                                               const WAVEFORMATEX* format, const void* samples, LONGLONG length,
                                               LONG samplesPerPeak, DWORD flags);
KVAPI HRESULT KvAudioPeak_HandleMediaRename(IKvAudioPeak* peak, LPCWSTR newMediaName, DWORD unused);
}

namespace kvpeak {
// The header's 64 bytes as stored, and back.
void HeaderToBytes(const tKVPEAKHEADER& h, BYTE out[64]);
void HeaderFromBytes(const BYTE in[64], tKVPEAKHEADER* h);
}  // namespace kvpeak
