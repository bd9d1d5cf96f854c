// The peak object's state and the steps its operations share. Internal.
#pragma once

#include <atomic>

#include "tarnk/loops/peaks/peak.h"

namespace kvpeak {

class PeakObject final : public PlatComObject<IKvAudioPeak> {
 public:
  // Only the peak interface is answered, not IUnknown.
  HRESULT QueryInterface(REFIID riid, void** out) override;
  // Made in a global block: the last reference frees that block.
  void OnLastRelease() override;
  // IKvAudioPeak
  HRESULT IsValid() override;
  HRESULT GetPeakFileName(LPWSTR name, int size) override;
  HRESULT Build(DWORD flags, CKvAudioPeakProgress* progress) override;
  HRESULT UpdateRange(const void* samples, LONGLONG position, LONG frames, KVSAMPLETYPE type) override;
  HRESULT SetLength(LONGLONG length) override;
  HRESULT Prepare(DWORD flag) override;
  HRESULT GetSource(CKvAudioPeakStreamReader** source) override;
  HRESULT GetHeader(void* buffer, DWORD size) override;
  HRESULT SetKeepOpen(BOOL keep, BOOL openNow) override;
  HRESULT GetInfo(KVSAMPLETYPE* sampleType, LONG* samplesPerPeak, KVSAMPLETYPE* peakType,
                  LONG* overviewSamplesPerPeak, KVSAMPLETYPE* overviewPeakType) override;
  HRESULT GetPeaks16(LONGLONG position, LONGLONG frames, void* buffer, LONG peaks, LONG* delivered) override;
  HRESULT GetPeaks(LONGLONG position, LONGLONG frames, KVSAMPLETYPE peakType, void* buffer, LONG peaks,
                   LONG* delivered) override;
  HRESULT GetPeaksStep(LONGLONG position, LONGLONG framesPerPeak, KVSAMPLETYPE peakType, void* buffer, LONG peaks,
                       LONG* delivered) override;
  HRESULT ReadSamples(LONGLONG position, KVSAMPLETYPE type, void* buffer, DWORD frames, DWORD* framesRead) override;
  HRESULT Flush() override;

  // State, in this order.
  DWORD flags = 0;
  bool memoryMode = false;
  bool overviewBuilt = false;
  bool readOnly = false, shareWrite = false, temporary = false, tempFallback = false, hidden = false;
  bool keepOpen = true, mapOnRead = true;
  bool ownsSource = false;
  CKvAudioPeakStreamReader* source = nullptr;
  WCHAR fileName[MAX_PATH]{};
  WCHAR tempFolder[MAX_PATH]{};
  LONG samplesPerPeak = KVPEAK_DEFAULT_SPP;
  LONG overviewRequest = -1;
  LONG overviewEntries = 0;
  LONG overviewSpp = 0;
  signed char* overview = nullptr;
  HANDLE file = INVALID_HANDLE_VALUE;
  tKVPEAKHEADER header{};
  HANDLE mapping = nullptr;
  const BYTE* view = nullptr;
  ULONGLONG mappedSize = 0;
  const BYTE* firstEntry = nullptr;
  LONGLONG mappedEntries = 0;
  bool dirty = false;
  bool trusted = false;     // the header in memory belongs to a file that fits its media
  bool nameIsTemp = false;   // fileName is a temporary name
  bool ownTempFile = false;  // this object created the file at fileName
  KVSAMPLETYPE pendingType = 0;
  LONG pendingChannels = 0;
  LONGLONG pendingIndex = -1;
  BYTE pendingPairs[128]{};

  ~PeakObject() override;

  // Peak file (peakfile.cpp).
  HRESULT ComputeName();  // S_OK, S_FALSE (no temporary name) or a failure
  HRESULT OpenFile();     // S_OK, 1 (absent or short) or a failure
  HRESULT CreateFile(bool bits16);
  HRESULT FinishHeader();
  HRESULT ResizeFile(LONGLONG length);
  HRESULT WriteAt(ULONGLONG offset, const void* data, DWORD bytes);
  void CloseFile(bool force);
  void ReleaseMapping();
  bool MapFile();
  void DeleteTemporaryFile();
  DWORD EntrySize() const;
  DWORD MediaDate(bool utc);

  // Building (peakbuild.cpp).
  HRESULT Fill(DWORD buildFlags, CKvAudioPeakProgress* progress);
  HRESULT BuildOverview(LONG spp, bool force);

  // Queries (peakquery.cpp).
  HRESULT PeaksFromOverview(LONGLONG p, LONGLONG l, KVSAMPLETYPE type, void* buffer, LONG k, LONG* delivered);
  HRESULT PeaksFromFile(LONGLONG p, LONGLONG l, KVSAMPLETYPE type, void* buffer, LONG k, LONG* delivered);
  HRESULT PeaksFromAudio(LONGLONG p, LONGLONG l, KVSAMPLETYPE type, void* buffer, LONG k, LONG* delivered);
  HRESULT StepFromEntries(const void* entries, LONGLONG entryCount, LONGLONG spp, KVSAMPLETYPE storeType,
                          LONGLONG p, LONGLONG t, KVSAMPLETYPE type, void* buffer, LONG k, LONG* delivered);
  HRESULT StepFromAudio(LONGLONG a, LONGLONG t, KVSAMPLETYPE type, void* buffer, LONG k, LONG* delivered);
  // Reads frames from the source converted to type (source open already).
  HRESULT ReadConverted(LONGLONG position, KVSAMPLETYPE type, void* buffer, DWORD frames, DWORD* framesRead);
};

}  // namespace kvpeak
