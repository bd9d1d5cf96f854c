// The services object the media database component reads and writes media
// information through. The component may call it from its own threads: the
// object is free-threaded and runs every operation under its own lock, on
// its own file-format manager.
#pragma once

#include <mutex>

#include "docked/cratelog_component.h"
#include "tarnk/media/fileio/fiointerfaces.h"

class CCratelogServices final : public PlatComObject<ICratelogServices> {
 public:
  // Makes the object's file-format manager.
  HRESULT Setup();

  HRESULT STDMETHODCALLTYPE GetFileFilters(SAFEARRAY** patterns, SAFEARRAY** descriptions) override;
  HRESULT STDMETHODCALLTYPE GetMediaInfo(BSTR path, ICratelogPropertySink* sink, LONG* result) override;
  HRESULT STDMETHODCALLTYPE SetMediaInfo(BSTR path, ICratelogPropertySource* source, SAFEARRAY* ids,
                                         LONG* result) override;

  // The manager loads one plug-in anew; 0 without a manager.
  LONG RefreshFioPlugin(const GUID* plugin, BOOL renderers);

 private:
  // The manager's plug-in objects hold the manager: it is told to let go.
  ~CCratelogServices() override;
  // IMarshal, through the free-threaded marshaler made on first request.
  HRESULT QueryOther(REFIID iid, void** out) override;

  // Recursive, as a critical section is: a sink may call back in.
  std::recursive_mutex lock_;
  PlatComPtr<IKvFileIOManager> manager_;
  PlatComPtr<IUnknown> marshaler_;
};

// The operations themselves, on a manager (callers hold the object's lock).
// Each answers the real result.
HRESULT Cratelog_BuildFileFilters(IKvFileIOManager* manager, SAFEARRAY** patterns, SAFEARRAY** descriptions);
HRESULT Cratelog_ReadMediaInfo(IKvFileIOManager* manager, LPCWSTR path, ICratelogPropertySink* sink);
HRESULT Cratelog_WriteMediaInfo(IKvFileIOManager* manager, LPCWSTR path, ICratelogPropertySource* source,
                                SAFEARRAY* ids);

// The steps of reading: a project (24), zip archive (25) or CD track (26)
// from the file's first bytes and name, 0 for anything else or a file that
// does not open; the file type of a reader class (0 when not listed); the
// loop properties of 24 bytes of loop information over an audio stream of
// `frames` frames.
LONG Cratelog_ProjectKind(LPCWSTR path);
// The summary tag of a text property (2 to 11, 35 to 37) or of a number
// property kept as text (23, 32, 33); 0 for other ids.
DWORD Cratelog_TextTag(LONG id);
DWORD Cratelog_NumberTag(LONG id);
LONG Cratelog_FileTypeFromClass(const GUID& clsid);
void Cratelog_LoopProperties(const BYTE record[24], LONGLONG frames, DWORD sampleRate, ICratelogPropertySink* sink);
