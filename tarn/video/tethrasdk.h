// The portable disc device component as the device export calls it: an
// outside COM component registered on the system, its classes created by
// class id. Only the operations the export uses are declared, in the order
// of the component's interface tables. Lists and blocks the component hands
// out are the caller's to free with CoTaskMemFree.
#pragma once

#include "platform/com/unknown.h"
#include "platform/gdi/gdidefs.h"
#include "platform/types.h"

inline constexpr CLSID CLSID_TethraManager = {0x557B0D0A, 0xD4E5, 0x4014, {0x8E, 0xC6, 0x54, 0x59, 0xA8, 0x24, 0x85, 0xEE}};
inline constexpr IID IID_ITethraManager = {0xF5169DB4, 0x1A58, 0x475C, {0x86, 0x94, 0xF0, 0x8B, 0xE3, 0xE4, 0xFA, 0x20}};
inline constexpr IID IID_ITethraTrack = {0x32FAF96F, 0x51C1, 0x49DA, {0x8B, 0xC6, 0xF2, 0xFC, 0x40, 0x6C, 0x71, 0x24}};
inline constexpr CLSID CLSID_TethraConverter = {0x787EB924, 0xDF0E, 0x4E88, {0x83, 0x10, 0x78, 0x30, 0x54, 0x19, 0xC7, 0x0C}};
inline constexpr IID IID_ITethraConverter = {0x1748719B, 0x3FFD, 0x4B33, {0xB7, 0x0E, 0xB5, 0xF8, 0xBA, 0xA9, 0x75, 0x77}};
inline constexpr IID IID_ITethraInputWriter = {0xA8714548, 0x5A3D, 0x4614, {0xA7, 0x01, 0xFD, 0xFA, 0x37, 0x2B, 0xDB, 0x57}};
inline constexpr IID IID_ITethraMetadata = {0x4BC42157, 0xE3F9, 0x4DDF, {0x8A, 0x46, 0xF1, 0x40, 0x09, 0xD1, 0x40, 0x78}};
// The export object's own interface, under both of its ids, and its event sink.
inline constexpr IID IID_ITethraExportHost = {0x342BB6BD, 0x9ACB, 0x41B4, {0x9B, 0x08, 0x2B, 0x7F, 0x88, 0xEE, 0x9F, 0xE6}};
inline constexpr IID IID_ITethraExportHost2 = {0x3D9B3B34, 0xE68B, 0x48C8, {0x91, 0xFA, 0xE7, 0x87, 0x27, 0xC2, 0xB7, 0xC2}};
inline constexpr IID IID_ITethraEventSink = {0xDAD9D464, 0x30D2, 0x4E91, {0x9A, 0x05, 0x06, 0x49, 0x43, 0x4B, 0xC1, 0x1F}};

// Arguments the export passes.
#define TETHRA_SDK_VERSION 2305u
#define TETHRA_MANAGER_MODE 3u
#define TETHRA_DEVICE_KIND 4u             // a device of the Tethra family
#define TETHRA_INPUT_KIND 11u
#define TETHRA_FORMAT_FLAGS 65552u        // the input format record's and the transfer record's flags
#define TETHRA_TRANSFER_BLOCK 2048u
#define TETHRA_FORMAT_BLOCK_BYTES 14u
#define TETHRA_METADATA_WRITE 2u
#define TETHRA_VALUE_STRING 1u
#define TETHRA_E_BUSY static_cast<HRESULT>(0x80040B05u)  // transfer mode refused: the device is busy

// Codes of the export object's callbacks.
#define TETHRA_QUERY_PROGRESS 4097u
#define TETHRA_QUERY_ABORT 4099u
#define TETHRA_QUERY_STATUS 4100u
#define TETHRA_QUERY_TEXT 4101u
#define TETHRA_VALUE_OUTPUT_NAME 4675u
// Events of the sink.
#define TETHRA_EVENT_BEGIN 1u
#define TETHRA_EVENT_PROGRESS 2u
#define TETHRA_EVENT_DONE 4u
// Metadata attributes.
#define TETHRA_ATTR_TITLE 4615u
#define TETHRA_ATTR_GENRE 4616u
#define TETHRA_ATTR_COMMENT 4619u
#define TETHRA_ATTR_ARTIST 4624u

struct TETHRADEVICEINFO {
  WORD size;
  WORD kind;  // TETHRA_DEVICE_KIND for the family
  LPWSTR name;
  LPWSTR maker;
  LPWSTR serial;
};

struct TETHRAFILEINFO {
  DWORD size;
  DWORD length;  // seconds of sound
};

struct TETHRAINPUTFORMAT {
  DWORD flags;  // TETHRA_FORMAT_FLAGS
  WAVEFORMATEX format;
};

struct TETHRATRANSFER {
  DWORD size;   // sizeof(TETHRATRANSFER)
  DWORD flags;  // TETHRA_FORMAT_FLAGS
  LPCWSTR path;
  LPCWSTR title;
  LPCWSTR artist;
  LPCWSTR genre;
  LPCWSTR comment;
  DWORD blockSize;  // TETHRA_TRANSFER_BLOCK
};

struct ITethraTrack : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetFormatBlock(const BYTE* block, DWORD size) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFormatBlock(BYTE** block, DWORD* size) = 0;
};
PLAT_INTERFACE(ITethraTrack, IID_ITethraTrack, IUnknown);

struct ITethraManager : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Initialize(DWORD version, DWORD mode, DWORD a, DWORD b, DWORD c) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterSink(REFIID iid, IUnknown* sink) = 0;
  virtual HRESULT STDMETHODCALLTYPE ListDevices(DWORD* count, DWORD** devices) = 0;
  virtual HRESULT STDMETHODCALLTYPE SelectDevice(DWORD device) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceInfo(TETHRADEVICEINFO** info) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsWriteProtected(DWORD* flag) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsMediumPresent(DWORD* flag) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetUp(DWORD value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTrack(REFIID iid, void** track) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTrackCount(DWORD* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsBusy(DWORD* flag) = 0;
  virtual HRESULT STDMETHODCALLTYPE ListFormats(DWORD* count, DWORD** formats) = 0;
  virtual HRESULT STDMETHODCALLTYPE ListBitRates(DWORD format, DWORD* count, DWORD** rates) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFileInfo(DWORD kind, LPCWSTR path, TETHRAFILEINFO* info) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFreeTime(double* seconds) = 0;
  virtual HRESULT STDMETHODCALLTYPE BeginTransferMode() = 0;
  virtual HRESULT STDMETHODCALLTYPE EndTransferMode() = 0;
  virtual HRESULT STDMETHODCALLTYPE Abort() = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE StartTransfer(DWORD kind, const TETHRATRANSFER* transfer) = 0;
};
PLAT_INTERFACE(ITethraManager, IID_ITethraManager, IUnknown);

struct ITethraInputWriter : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Attach(IUnknown* host) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOutputFolder(LPCWSTR folder) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBitRate(DWORD bitsPerSecond) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBufferSize(DWORD* bytes) = 0;
  virtual HRESULT STDMETHODCALLTYPE Start() = 0;
  virtual HRESULT STDMETHODCALLTYPE Write(DWORD bytes, const BYTE* buffer, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Finish(DWORD flags) = 0;
};
PLAT_INTERFACE(ITethraInputWriter, IID_ITethraInputWriter, IUnknown);

struct ITethraMetadata : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Open(LPCWSTR path, DWORD mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAttribute(DWORD id, DWORD type, LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Commit() = 0;
};
PLAT_INTERFACE(ITethraMetadata, IID_ITethraMetadata, IUnknown);

struct ITethraConverter : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Initialize(DWORD version) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterHost(IUnknown* host) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateInputWriter(DWORD kind, LPCWSTR name, DWORD count,
                                                      const TETHRAINPUTFORMAT* format, REFIID iid,
                                                      void** writer) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenMetadata(LPCWSTR path, REFIID iid, void** metadata) = 0;
};
PLAT_INTERFACE(ITethraConverter, IID_ITethraConverter, IUnknown);

// What the export object answers the component.
struct ITethraExportHost : IUnknown {
  // 1 for the codes the export takes part in, else 0.
  virtual LONG STDMETHODCALLTYPE Query(DWORD code, LONG value) = 0;
  // A string value (CoTaskMemAlloc'd, the caller's) for a code the export
  // answers; E_INVALIDARG for the others.
  virtual HRESULT STDMETHODCALLTYPE GetValue(DWORD code, DWORD* type, LPWSTR* value) = 0;
};
PLAT_INTERFACE(ITethraExportHost, IID_ITethraExportHost, IUnknown);

struct ITethraEventSink : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnEvent(DWORD event, LONG value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved() = 0;
};
PLAT_INTERFACE(ITethraEventSink, IID_ITethraEventSink, IUnknown);
