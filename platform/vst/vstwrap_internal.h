// What the VST wrapper module's sources share: the plug-ins found in
// VST_PATH, how one is loaded and described, and the cache kept under the
// registry path the kernel hands the wrapper.
//
// vstwrap_host.cpp loads plug-ins and answers their host callback,
// vstwrap_scan.cpp finds and describes them (in a child process),
// vstwrap_cache.cpp keeps the cache, vstwrap_filter.cpp runs one plug-in
// in an effect chain, vstwrap_list.cpp and vstwrap_module.cpp are the
// wrapper's COM objects, vstwrap_page.cpp its preferences page.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/types.h"
#include "platform/vst/vst2.h"
#include "platform/vst/vstlibrary.h"

// One VST effect as the cache and the list know it.
struct VstPlugInInfo {
  CLSID clsid{};
  std::string path;        // the plug-in library, absolute
  std::u16string name;     // the name shown (a rename replaces it)
  DWORD listFlags = 0;     // the plug-in list's flags of the plug-in
  int32_t uniqueId = 0;
  int32_t inputs = 0;
  int32_t outputs = 0;
  int32_t parameters = 0;
  int32_t effectFlags = 0;
};

// The class id a plug-in library is presented under: made from the
// plug-in's unique id and the library's file name, so a saved chain finds
// it again wherever the library is installed.
CLSID Vst_ClassId(int32_t uniqueId, const std::string& path);

// The library's entry point; the library stays loaded for the process, as
// plug-ins may keep the host callback or threads of their own.
VstEntryPoint Vst_LoadEntry(const std::string& path);
// A new, opened instance of the plug-in, or null; Vst_CloseEffect ends it.
VstEffect* Vst_OpenEffect(VstEntryPoint entry);
void Vst_CloseEffect(VstEffect* effect);
// What an opened instance tells of itself; false for one that is no audio
// effect (a synth, a shell, one without inputs or outputs).
bool Vst_DescribeEffect(VstEffect* effect, const std::string& path, VstPlugInInfo* info);
std::u16string Vst_EffectName(VstEffect* effect, const std::string& path);

// The sample rate and block size an instance was set up with, answered to
// its host callback questions; set before the instance starts.
struct VstHostContext {
  intptr_t sampleRate = 44100;
  intptr_t blockSize = 512;
};

// The cache under HKEY_CURRENT_USER\<cache path>.
HRESULT VstCache_Read(const std::u16string& cachePath, std::vector<VstPlugInInfo>* plugIns);
// Writes one plug-in, keeping a name and flags given to it earlier.
HRESULT VstCache_Write(const std::u16string& cachePath, const VstPlugInInfo& info);
// Drops the plug-ins not in keep.
HRESULT VstCache_Prune(const std::u16string& cachePath, const std::vector<CLSID>& keep);
HRESULT VstCache_SetName(const std::u16string& cachePath, REFCLSID clsid, const std::u16string& name);
HRESULT VstCache_SetFlags(const std::u16string& cachePath, REFCLSID clsid, DWORD flags);
// The scan's marks: "Scanning" names the library a scan is loading, "Scanned"
// says a scan finished, "Refused" lists the libraries that crashed or hung it.
HRESULT VstCache_SetValue(const std::u16string& cachePath, LPCWSTR name, const std::u16string* text, DWORD number);
std::u16string VstCache_Text(const std::u16string& cachePath, LPCWSTR name);
bool VstCache_Has(const std::u16string& cachePath, LPCWSTR name);
HRESULT VstCache_Delete(const std::u16string& cachePath, LPCWSTR name);
void VstCache_Refuse(const std::u16string& cachePath, const std::string& path);
std::vector<std::string> VstCache_Refused(const std::u16string& cachePath);
void VstCache_ClearRefused(const std::u16string& cachePath);

// Scans the libraries in this process (the child's side), skipping the
// refused ones, and rewrites the cache.
void Vst_ScanIntoCache(const std::u16string& cachePath);
// Runs the scan in child processes through RunDLL32.exe, one after another
// while a library takes a child down; E_FAIL when no child could finish.
HRESULT Vst_RescanInChild(const std::u16string& cachePath);
// True once a scan has finished into the cache.
bool Vst_HasScanned(const std::u16string& cachePath);

// Class registrations: the plug-ins become classes this module serves.
HRESULT Vst_RegisterClasses(const std::vector<VstPlugInInfo>& plugIns);
// The library registered for a class id, empty when none.
std::string Vst_RegisteredLibrary(REFCLSID clsid);
std::u16string Vst_ModulePath();

// A new filter over the plug-in library, for the class id it was listed as.
HRESULT Vst_CreateFilter(const std::string& path, REFCLSID clsid, REFIID iid, void** out);

// The wrapper object and its list; the preferences page.
HRESULT Vst_CreateWrapper(REFIID iid, void** out);
struct IKvVstWrapper;
struct IKvVstList;
HRESULT Vst_CreateList(IKvVstWrapper* wrapper, const std::u16string& cachePath, IKvVstList** out);
HRESULT Vst_CreatePage(REFIID iid, void** out);
// Asks the wrapper object behind an interface for its state.
bool Vst_IsWrapper(IUnknown* object);
bool Vst_WrapperCachePath(IUnknown* wrapper, std::u16string* cachePath);
HRESULT Vst_WrapperRescan(IUnknown* wrapper);
