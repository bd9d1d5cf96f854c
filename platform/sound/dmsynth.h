// The music object's software synthesizer (on FluidSynth) and its loader:
// one user-mode synthesizer port, the synthesizer behind it that renders
// on demand into a sink its owner supplies, and instrument collections
// opened from DLS or SoundFont files or, for the General MIDI set, by GUID.
#pragma once

#include "platform/com/stream.h"
#include "platform/sound/directmusic.h"

// Port capabilities (308 bytes).
struct DMUS_PORTCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  GUID guidPort;
  DWORD dwClass;
  DWORD dwType;
  DWORD dwMemorySize;
  DWORD dwMaxChannelGroups;
  DWORD dwMaxVoices;
  DWORD dwMaxAudioChannels;
  DWORD dwEffectFlags;
  WCHAR wszDescription[128];
};
// Fifty-two bytes of fixed fields and 128 WCHARs of 2 bytes make 308. A 4-byte character type
// would give 564 and break the layout callers fill.
static_assert(sizeof(DMUS_PORTCAPS) == 308);

#define DMUS_PC_DLS 0x00000001u
#define DMUS_PC_SOFTWARESYNTH 0x00000004u
#define DMUS_PC_GMINHARDWARE 0x00000010u
#define DMUS_PC_OUTPUTCLASS 1u
#define DMUS_PORT_USER_MODE_SYNTH 1u

// Port parameters (36 bytes).
struct DMUS_PORTPARAMS8 {
  // CreatePort also accepts 32 here, which ends before dwFeatures, so code reading that last field
  // has to check for 36 first.
  DWORD dwSize;
  DWORD dwValidParams;
  DWORD dwVoices;
  DWORD dwChannelGroups;
  DWORD dwAudioChannels;
  DWORD dwSampleRate;
  DWORD dwEffectFlags;
  BOOL fShare;
  DWORD dwFeatures;
};
static_assert(sizeof(DMUS_PORTPARAMS8) == 36);
typedef DMUS_PORTPARAMS8 DMUS_PORTPARAMS;

// Bits of dwValidParams: each marks the field of the same name as set by the caller, and a field
// without its bit carries no request.
#define DMUS_PORTPARAMS_VOICES 0x01u
#define DMUS_PORTPARAMS_CHANNELGROUPS 0x02u
#define DMUS_PORTPARAMS_AUDIOCHANNELS 0x04u
#define DMUS_PORTPARAMS_SAMPLERATE 0x08u
#define DMUS_PORTPARAMS_EFFECTS 0x20u
#define DMUS_PORTPARAMS_SHARE 0x40u

// Passed as an array with its count to DownloadInstrument, to name the notes an instrument is
// needed for.
struct DMUS_NOTERANGE {
  DWORD dwLowNote;
  DWORD dwHighNote;
};

// Object description of the loader.
struct DMUS_OBJECTDESC {
  DWORD dwSize;
  // Tells which other fields hold something. GetObject consults the class, file name and object
  // GUID, and GetDescriptor sets the bits for what it fills in.
  DWORD dwValidData;
  GUID guidObject;
  GUID guidClass;
  FILETIME ftDate;
  DWORD vVersion[2];
  // 64 WCHARs with the terminator, so the loader cuts a collection's name to 63.
  WCHAR wszName[64];
  WCHAR wszCategory[64];
  // The caller may fill all 260 WCHARs; GetObject copies the field and adds a terminator of its
  // own before using it.
  WCHAR wszFileName[260];
  // GetObject does not read the memory and stream fields: a descriptor that offers nothing else
  // ends in DMUS_E_LOADER_OBJECTNOTFOUND.
  LONGLONG llMemLength;
  LPBYTE pbMemData;
  IStream* pStream;
};

#define DMUS_OBJ_OBJECT 0x0001u
#define DMUS_OBJ_CLASS 0x0002u
#define DMUS_OBJ_NAME 0x0004u
// Either this bit or DMUS_OBJ_FULLPATH makes GetObject take wszFileName, and both are handled the
// same way.
#define DMUS_OBJ_FILENAME 0x0010u
#define DMUS_OBJ_FULLPATH 0x0020u

// Loader results: the not-found family.
#define DMUS_E_LOADER_NOCLASSID static_cast<HRESULT>(0x88781180u)
// The name cannot be turned into a Linux path. This comes before any look at the disk, whereas
// DMUS_E_LOADER_FAILEDOPEN means nothing is there or it is not a regular file.
#define DMUS_E_LOADER_BADPATH static_cast<HRESULT>(0x88781181u)
#define DMUS_E_LOADER_FAILEDOPEN static_cast<HRESULT>(0x88781182u)
// Given when the probe child does not end with 0 or when the synthesizer library cannot load the
// file in this process.
#define DMUS_E_LOADER_FORMATNOTSUPPORTED static_cast<HRESULT>(0x88781183u)
#define DMUS_E_LOADER_FAILEDCREATE static_cast<HRESULT>(0x88781184u)
// The descriptor names neither a file nor the General MIDI GUID.
#define DMUS_E_LOADER_OBJECTNOTFOUND static_cast<HRESULT>(0x88781185u)
#define DMUS_E_LOADER_NOFILENAME static_cast<HRESULT>(0x88781186u)
#define DMUS_E_SYNTHNOTCONFIGURED static_cast<HRESULT>(0x88781150u)
#define DMUS_E_NOSYNTHSINK static_cast<HRESULT>(0x8878113Bu)
// GetInstrument gives this when no preset has the patch. EnumInstrument instead ends with S_FALSE,
// which is not a failure.
#define DMUS_E_INVALIDPATCH static_cast<HRESULT>(0x88781113u)

// Registered with the built-in classes, so creating an object of this class leads to
// Plat_CreateDirectMusicLoader.
inline constexpr CLSID CLSID_DirectMusicLoader = {
    0xD2AC2892, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
// The one class GetObject accepts when a descriptor states a class; any other gives
// DMUS_E_LOADER_NOCLASSID.
inline constexpr CLSID CLSID_DirectMusicCollection = {
    0x480FF4B0, 0x28B2, 0x11D1, {0xBE, 0xF7, 0x00, 0xC0, 0x4F, 0xBF, 0x8F, 0xEF}};
// The General MIDI collection's object GUID.
inline constexpr GUID GUID_DefaultGMCollection = {
    0xF17E8673, 0xC3B4, 0x11D1, {0x87, 0x0B, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
inline constexpr GUID GUID_DMUS_PROP_SetSynthSink = {
    0x0A3A5BA5, 0x37B6, 0x11D2, {0xB9, 0xF9, 0x00, 0x00, 0xF8, 0x75, 0xAC, 0x12}};
// The class of cached collections, for ClearCache.
inline constexpr GUID GUID_DirectMusicAllTypes = {
    0xD2AC2893, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};

// Callers ask QueryInterface for these values, so they are part of the binary contract and must
// not change. PLAT_INTERFACE pairs each with its interface and base below.
inline constexpr IID IID_IDirectMusicPort = {0x08F2D8C9, 0x37C2, 0x11D2, {0xB9, 0xF9, 0x00, 0x00, 0xF8, 0x75, 0xAC, 0x12}};
inline constexpr IID IID_IDirectMusicSynth = {0x09823661, 0x5C85, 0x11D2, {0xAF, 0xA6, 0x00, 0xAA, 0x00, 0x24, 0xD8, 0xB6}};
inline constexpr IID IID_IDirectMusicSynthSink = {
    0x09823663, 0x5C85, 0x11D2, {0xAF, 0xA6, 0x00, 0xAA, 0x00, 0x24, 0xD8, 0xB6}};
inline constexpr IID IID_IKsControl = {0x28F54685, 0x06FD, 0x11D2, {0xB2, 0x7A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr IID IID_IDirectMusicLoader8 = {
    0x19E7C08C, 0x0A44, 0x4E6A, {0xA1, 0x16, 0x59, 0x5A, 0x7C, 0xD5, 0xDE, 0x8C}};
inline constexpr IID IID_IDirectMusicCollection = {
    0xD2AC287C, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
inline constexpr IID IID_IDirectMusicObject = {
    0xD2AC28B5, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
inline constexpr IID IID_IDirectMusicInstrument = {
    0xD2AC287D, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
inline constexpr IID IID_IDirectMusicDownloadedInstrument = {
    0xD2AC287E, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};

// Names a property by the GUID of its set and a number within the set; Flags tells whether it is
// being read or written.
struct KSPROPERTY {
  GUID Set;
  ULONG Id;
  ULONG Flags;
};
#define KSPROPERTY_TYPE_GET 0x00000001u
#define KSPROPERTY_TYPE_SET 0x00000002u

// As in the other COM interfaces here, the order of the methods is the layout of the function
// table. Moving or inserting one would make existing callers reach the wrong method.
struct IKsControl : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE KsProperty(KSPROPERTY* property, ULONG propertyLength, void* data,
                                               ULONG dataLength, ULONG* returned) = 0;
  virtual HRESULT STDMETHODCALLTYPE KsMethod(KSPROPERTY* method, ULONG methodLength, void* data, ULONG dataLength,
                                             ULONG* returned) = 0;
  virtual HRESULT STDMETHODCALLTYPE KsEvent(KSPROPERTY* event, ULONG eventLength, void* data, ULONG dataLength,
                                            ULONG* returned) = 0;
};
PLAT_INTERFACE(IKsControl, IID_IKsControl, IUnknown);

struct IDirectMusicInstrument : IUnknown {
  // Gives the number the instrument answers to, which SetPatch may have changed since the
  // collection made it.
  virtual HRESULT STDMETHODCALLTYPE GetPatch(DWORD* patch) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPatch(DWORD patch) = 0;
};
PLAT_INTERFACE(IDirectMusicInstrument, IID_IDirectMusicInstrument, IUnknown);

// Adds no methods: it is a token for one download, received from DownloadInstrument and given back
// to UnloadInstrument.
struct IDirectMusicDownloadedInstrument : IUnknown {};
PLAT_INTERFACE(IDirectMusicDownloadedInstrument, IID_IDirectMusicDownloadedInstrument, IUnknown);

struct IDirectMusicCollection : IUnknown {
  // Search by the full patch number; a caller that does not know the numbers gets them from
  // EnumInstrument by counting the index up from 0.
  virtual HRESULT STDMETHODCALLTYPE GetInstrument(DWORD patch, IDirectMusicInstrument** out) = 0;
  // S_FALSE past the last instrument.
  virtual HRESULT STDMETHODCALLTYPE EnumInstrument(DWORD index, DWORD* patch, LPWSTR name, DWORD nameLength) = 0;
};
PLAT_INTERFACE(IDirectMusicCollection, IID_IDirectMusicCollection, IUnknown);

// The side of a loaded object that describes it; a collection offers it next to
// IDirectMusicCollection, and the loader takes it to release an object.
struct IDirectMusicObject : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDescriptor(DMUS_OBJECTDESC* desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDescriptor(DMUS_OBJECTDESC* desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE ParseDescriptor(IStream* stream, DMUS_OBJECTDESC* desc) = 0;
};
PLAT_INTERFACE(IDirectMusicObject, IID_IDirectMusicObject, IUnknown);

struct IDirectMusicLoader8 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetObject(DMUS_OBJECTDESC* desc, REFIID iid, void** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSearchDirectory(REFGUID cls, LPCWSTR path, BOOL clear) = 0;
  virtual HRESULT STDMETHODCALLTYPE ScanDirectory(REFGUID cls, LPCWSTR extension, LPCWSTR cacheFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE CacheObject(IDirectMusicObject* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReleaseObject(IDirectMusicObject* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearCache(REFGUID cls) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnableCache(REFGUID cls, BOOL enable) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumObject(REFGUID cls, DWORD index, DMUS_OBJECTDESC* desc) = 0;
  virtual void STDMETHODCALLTYPE CollectGarbage() = 0;
  // Takes whichever interface the caller holds and returns S_FALSE if the loader has no such
  // object cached.
  virtual HRESULT STDMETHODCALLTYPE ReleaseObjectByUnknown(IUnknown* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE LoadObjectFromFile(REFGUID cls, REFIID iid, LPCWSTR path, void** out) = 0;
};
PLAT_INTERFACE(IDirectMusicLoader8, IID_IDirectMusicLoader8, IUnknown);

// Declared ahead because the two interfaces refer to each other: the sink's Init takes a
// synthesizer, and the synthesizer's SetSynthSink takes a sink.
struct IDirectMusicSynth;

// What a synthesizer renders into: its owner's clock and timing.
struct IDirectMusicSynthSink : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Init(IDirectMusicSynth* synth) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMasterClock(IUnknown* clock) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLatencyClock(IUnknown** clock) = 0;
  virtual HRESULT STDMETHODCALLTYPE Activate(BOOL enable) = 0;
  // Reference times count units of 100 ns, so at 44100 Hz a span of 22050 samples is 5,000,000
  // units. RefTimeToSample is the inverse.
  virtual HRESULT STDMETHODCALLTYPE SampleToRefTime(LONGLONG sample, REFERENCE_TIME* time) = 0;
  virtual HRESULT STDMETHODCALLTYPE RefTimeToSample(REFERENCE_TIME time, LONGLONG* sample) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDirectSound(IUnknown* sound, IUnknown* buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesiredBufferSize(LPDWORD frames) = 0;
};
PLAT_INTERFACE(IDirectMusicSynthSink, IID_IDirectMusicSynthSink, IUnknown);

// The software synthesizer. Render writes `frames` frames of the format
// GetFormat gives (32-bit float, interleaved) at the sample position;
// events reach it through PlayBuffer with their reference times.
struct IDirectMusicSynth : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Open(DMUS_PORTPARAMS* params) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetNumChannelGroups(DWORD groups) = 0;
  virtual HRESULT STDMETHODCALLTYPE Download(HANDLE* handle, void* data, LPBOOL free) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unload(HANDLE handle, HRESULT (*callback)(HANDLE, HANDLE), HANDLE user) = 0;
  // The arguments correspond to a music buffer's GetStartTime, GetRawBufferPtr and GetUsedBytes.
  // An event's time is the start plus its delta: a start of 1000 and a delta of 500 mean 1500.
  virtual HRESULT STDMETHODCALLTYPE PlayBuffer(REFERENCE_TIME start, LPBYTE buffer, DWORD used) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRunningStats(void* stats) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPortCaps(DMUS_PORTCAPS* caps) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMasterClock(IUnknown* clock) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLatencyClock(IUnknown** clock) = 0;
  virtual HRESULT STDMETHODCALLTYPE Activate(BOOL enable) = 0;
  // The sink relates reference times to sample positions, which is what links the events of
  // PlayBuffer to the positions given to Render.
  virtual HRESULT STDMETHODCALLTYPE SetSynthSink(IDirectMusicSynthSink* sink) = 0;
  virtual HRESULT STDMETHODCALLTYPE Render(void* buffer, DWORD frames, LONGLONG position) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetChannelPriority(DWORD group, DWORD channel, DWORD priority) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetChannelPriority(DWORD group, DWORD channel, LPDWORD priority) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX* format, LPDWORD size) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAppend(DWORD* append) = 0;
};
PLAT_INTERFACE(IDirectMusicSynth, IID_IDirectMusicSynth, IUnknown);

struct IDirectMusicPort : IUnknown {
  // Takes the buffer object, whereas the synthesizer's method of the same name takes the raw bytes
  // with their start time.
  virtual HRESULT STDMETHODCALLTYPE PlayBuffer(LPDIRECTMUSICBUFFER buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetReadNotificationHandle(HANDLE event) = 0;
  virtual HRESULT STDMETHODCALLTYPE Read(LPDIRECTMUSICBUFFER buffer) = 0;
  // ranges points to rangeCount entries. The object stored in out is what UnloadInstrument needs
  // later, so the caller has to keep it.
  virtual HRESULT STDMETHODCALLTYPE DownloadInstrument(IDirectMusicInstrument* instrument,
                                                       IDirectMusicDownloadedInstrument** out,
                                                       DMUS_NOTERANGE* ranges, DWORD rangeCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnloadInstrument(IDirectMusicDownloadedInstrument* instrument) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLatencyClock(IUnknown** clock) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRunningStats(void* stats) = 0;
  virtual HRESULT STDMETHODCALLTYPE Compact() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCaps(DMUS_PORTCAPS* caps) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeviceIoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                                                    LPDWORD returned, void* overlapped) = 0;
  // A channel group is 16 MIDI channels, so two groups give 32. Events choose theirs by the
  // dwChannelGroup in their header.
  virtual HRESULT STDMETHODCALLTYPE SetNumChannelGroups(DWORD groups) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNumChannelGroups(LPDWORD groups) = 0;
  virtual HRESULT STDMETHODCALLTYPE Activate(BOOL enable) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetChannelPriority(DWORD group, DWORD channel, DWORD priority) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetChannelPriority(DWORD group, DWORD channel, LPDWORD priority) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDirectSound(IUnknown* sound, IUnknown* buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX* format, LPDWORD formatSize, LPDWORD bufferSize) = 0;
};
PLAT_INTERFACE(IDirectMusicPort, IID_IDirectMusicPort, IUnknown);
// Another name for the same type, so both spellings share one function table and one interface id.
typedef IDirectMusicPort IDirectMusicPort8;

// The software synthesizer port's GUID and capabilities.
inline constexpr GUID GUID_PlatSoftwareSynthPort = {
    0x58C2B4D0, 0x46E7, 0x11D1, {0x89, 0xAC, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};
// EnumPort checks dwSize before it calls this, so a direct caller should likewise pass a complete
// structure.
PLATAPI void Plat_DirectMusicSynthCaps(DMUS_PORTCAPS* caps);
// params may be null, as CreatePort passes its own pointer straight on. CreatePort also hands out
// whatever is stored here along with the result, so a failing call has to leave it null.
PLATAPI HRESULT Plat_CreateDirectMusicSynthPort(const DMUS_PORTPARAMS8* params, IDirectMusicPort** out);
// Each call makes a loader with an empty cache of its own; the preset listings underneath are
// shared by the whole process.
PLATAPI HRESULT Plat_CreateDirectMusicLoader(REFIID iid, void** out);

// The file the General MIDI collection opens (a SoundFont or DLS file);
// null or empty goes back to the installed General MIDI SoundFont.
PLATAPI void Plat_SetGMCollectionPath(LPCWSTR path);
