// Interfaces between the file-format manager and its plug-ins: the manager's
// own interfaces, the class objects a plug-in offers for each kind (reader,
// renderer, editor, net reader), the folder plug-in's module object, and the
// reader and writer objects through which media is read and written.
#pragma once

#include "platform/com/proppage.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

// Plug-in kinds (Access bits).
#define KVFIO_ACCESS_READER 0x10u
// These bits are not the KVFIO_KIND_ indices 0 to 3. KindOf in the format list translates them,
// for example 0x20 to index 1 and 0x100 to index 3, so a new kind needs a bit, an index and a case
// there.
#define KVFIO_ACCESS_RENDERER 0x20u
#define KVFIO_ACCESS_EDITOR 0x40u
#define KVFIO_ACCESS_NETREADER 0x100u

// Separate bits, so a flags word of 3 carries both; test them with a mask and not for equality.
#define KVFIO_FLAG_LOADATSTART 0x1u
#define KVFIO_FLAG_NOFORCEDLOAD 0x2u


// Interface ids are the contract between separately built modules: QueryInterface finds an
// interface by this value alone. Changing a value cuts off plug-ins built with the old one, and
// changing an interface's methods under the same value makes them call the wrong slots. Several
// ids here differ in the first field alone, such as 0x39D2F261 to 0x39D2F264.
inline constexpr IID IID_IKvFileIOManager = {0x39D2F261, 0x7655, 0x11D3, {0xA4, 0x83, 0x00, 0x10, 0x5A, 0x24, 0xAA, 0x37}};
inline constexpr IID IID_IKvRenderFileClass = {0x39D2F262, 0x7655, 0x11D3, {0xA4, 0x83, 0x00, 0x10, 0x5A, 0x24, 0xAA, 0x37}};
inline constexpr IID IID_IKvReadFileClass = {0x39D2F263, 0x7655, 0x11D3, {0xA4, 0x83, 0x00, 0x10, 0x5A, 0x24, 0xAA, 0x37}};
inline constexpr IID IID_IKvFioKindEnum = {0x39D2F264, 0x7655, 0x11D3, {0xA4, 0x83, 0x00, 0x10, 0x5A, 0x24, 0xAA, 0x37}};
inline constexpr IID IID_IKvEditFileClass = {0x4366B8A3, 0xE230, 0x11D4, {0xB2, 0x6A, 0x00, 0xA0, 0xD2, 0x18, 0x83, 0x87}};
inline constexpr IID IID_IKvNetReadFileClass = {0x3404280C, 0x5838, 0x11D4, {0xBB, 0x62, 0x00, 0x50, 0xDA, 0x1A, 0x5B, 0x06}};
inline constexpr IID IID_IKvFioStreamInfo = {0x1D68CD81, 0x8946, 0x11D3, {0xA4, 0x83, 0x00, 0x10, 0x5A, 0x24, 0xAA, 0x37}};
inline constexpr IID IID_IKvFioPrefs = {0xB89ED2E1, 0xD8AB, 0x11D3, {0xA4, 0x84, 0x00, 0x10, 0x5A, 0x24, 0xAA, 0x37}};
inline constexpr IID IID_IKvFioInfo = {0xE0399841, 0xAA55, 0x11D4, {0xB2, 0x6A, 0x00, 0xA0, 0xD2, 0x18, 0x83, 0x87}};
inline constexpr IID IID_IKvFioInfoEnum = {0xE0399842, 0xAA55, 0x11D4, {0xB2, 0x6A, 0x00, 0xA0, 0xD2, 0x18, 0x83, 0x87}};
inline constexpr IID IID_IKvFioNetOpen = {0x7D091D55, 0xA00D, 0x490C, {0x88, 0x5C, 0xDF, 0xB7, 0x6F, 0x1D, 0x7C, 0xD0}};
inline constexpr IID IID_IKvFioReaderSetup = {0x69D52281, 0x5D8B, 0x11D4, {0xB2, 0x6A, 0x00, 0xA0, 0xD2, 0x18, 0x83, 0x87}};
inline constexpr IID IID_IKvFioTemplates = {0x0EC75FC1, 0x7DCA, 0x11D4, {0xB2, 0x6A, 0x00, 0xA0, 0xD2, 0x18, 0x83, 0x87}};
inline constexpr IID IID_IKvRenderTemplates = {0x0EC75FC2, 0x7DCA, 0x11D4, {0xB2, 0x6A, 0x00, 0xA0, 0xD2, 0x18, 0x83, 0x87}};
inline constexpr IID IID_IKvTemplateQuery = {0x0EC75FC3, 0x7DCA, 0x11D4, {0xB2, 0x6A, 0x00, 0xA0, 0xD2, 0x18, 0x83, 0x87}};
inline constexpr IID IID_IKvRenderChannelMode = {0xB6681D03, 0x2F0F, 0x4BB4, {0xAD, 0x3A, 0x7B, 0x5A, 0xAA, 0x9A, 0x2A, 0xD2}};
inline constexpr IID IID_IKvFioEditFile = {0xFB6A2981, 0xE304, 0x11D4, {0xB2, 0x6A, 0x00, 0xA0, 0xD2, 0x18, 0x83, 0x87}};
inline constexpr IID IID_IKvFioReaderSearch = {0x2829E516, 0x9C0E, 0x43AB, {0xBC, 0x4E, 0xDD, 0x04, 0xB7, 0xE3, 0x2D, 0x19}};
inline constexpr IID IID_IKvFioRendererByName = {0xC388B524, 0x35CC, 0x4875, {0x91, 0xD8, 0xC0, 0xA4, 0x77, 0xFF, 0x60, 0xBE}};
inline constexpr IID IID_IKvFioOpen = {0xF29BD415, 0xDE69, 0x4478, {0xA0, 0x55, 0x21, 0x3D, 0xD7, 0x42, 0xD7, 0x09}};
inline constexpr IID IID_IKvFioOpen2 = {0xB38ABA2C, 0x6D18, 0x49DD, {0x9D, 0x56, 0x7C, 0x4D, 0x83, 0x13, 0x13, 0x6C}};
inline constexpr IID IID_IKvFioFormatList = {0xCB2A936A, 0xA771, 0x4950, {0x8D, 0x41, 0x2D, 0x9B, 0xF6, 0x49, 0x84, 0xA7}};
inline constexpr IID IID_IKvFioClaim = {0xE769409F, 0x5CE7, 0x459F, {0x8F, 0x30, 0x4A, 0xF5, 0xA1, 0x64, 0xE0, 0x2A}};
// A class id, not an interface id: it names the object to create, while IID_IKvFioModule names the
// interface to ask of it.
inline constexpr CLSID CLSID_KvFioModule = {0xF6E48972, 0x515B, 0x4A5E, {0xB3, 0x16, 0xA4, 0x6A, 0x03, 0xC9, 0xC3, 0xC0}};
inline constexpr IID IID_IKvFioModule = {0x404E18A7, 0xC288, 0x4499, {0x8E, 0x42, 0x33, 0xFE, 0xCF, 0xA1, 0x64, 0x2C}};
inline constexpr IID IID_IKvFioModulePreload = {0x48F1F5D6, 0x33A2, 0x4900, {0x83, 0x9F, 0x18, 0x5D, 0x3E, 0xD5, 0x28, 0x8B}};
// Reader and writer objects of our own plug-ins.
inline constexpr IID IID_IKvReadFile = {0x6C0F3A51, 0x2B7E, 0x4D18, {0x9A, 0x61, 0x3E, 0x52, 0x0B, 0x7D, 0x41, 0xC2}};
inline constexpr IID IID_IKvWriteFile = {0x6C0F3A52, 0x2B7E, 0x4D18, {0x9A, 0x61, 0x3E, 0x52, 0x0B, 0x7D, 0x41, 0xC2}};

// Probe-by-path readers.
inline constexpr CLSID CLSID_KvFioPathProbeReader = {0x97D2FCE6, 0xD25F, 0x11D4, {0xB2, 0x6A, 0x00, 0xA0, 0xD2, 0x18, 0x83, 0x87}};
inline constexpr CLSID CLSID_KvFioPathOnlyReader = {0xBFD5DB7F, 0xE73B, 0x41F9, {0xAF, 0x05, 0x61, 0x7C, 0x1D, 0x2E, 0x4A, 0x09}};

#pragma pack(push, 1)
// Plug-in information record handed out by the information enumerator.
struct KVFIOPLUGININFO {
  DWORD size;  // the caller sets 624
  DWORD reserved;
  GUID clsid;
  GUID readerClsid;
  GUID rendererClsid;
  WCHAR path[260];
  GUID editorClsid;
  GUID netReaderClsid;
  BYTE zero[16];
};
#pragma pack(pop)
// Guards the packed layout: 4 + 4 + 3 * 16 = 56 bytes before the path, 520 for the path, then 3 *
// 16 = 48, which makes 624. A new or widened field breaks the size that callers put into the
// record.
static_assert(sizeof(KVFIOPLUGININFO) == 624);

// Not packed, unlike the record above: the 18 format bytes are followed by 2 bytes of padding, so
// word sits at offset 20. fullFormat and extra point to separate blocks, and a plain struct
// assignment would share them between two owners.
struct KVFIOAUDIOPART {
  BYTE baseFormat[18];  // WAVEFORMATEX without extra bytes
  DWORD word;
  WAVEFORMATEX* fullFormat;
  BYTE words[32];
  DWORD extraSize;
  BYTE* extra;
};

// The layout depends on the pointer width. With 64-bit pointers header1, word1 and words1 take 8 +
// 4 + 64 = 76 bytes and header2 starts at 80; with 32-bit pointers it starts at 72. Raw bytes of
// this struct therefore cannot be exchanged between the two.
struct KVFIOVIDEOPART {
  BITMAPINFOHEADER* header1;
  DWORD word1;
  BYTE words1[64];
  BITMAPINFOHEADER* header2;
  DWORD word2;
  BYTE words2[64];
  DWORD extraSize;
  BYTE* extra;
};

// The five leading words take 20 bytes and the two texts 1040, so the pointers start at 1060 in a
// 32-bit build, for 1068 bytes in all, and at 1064 in a 64-bit build, for 1080. The audio and
// video parts are separate blocks that must be copied and freed along with the record;
// IKvFioStreamInfo offers calls for that.
struct KVFIOSTREAMINFO {
  DWORD size;
  DWORD version;
  DWORD word;
  DWORD reserved[2];
  WCHAR name[260];
  WCHAR description[260];
  KVFIOAUDIOPART* audio;
  KVFIOVIDEOPART* video;
};

// Declared ahead because the plug-in interfaces take a manager pointer before the manager
// interface is defined.
struct IKvFileIOManager;

// A property page of a renderer (or of a template page provider) in the
// template editor: an OLE property page that also hears the editor's context
// words and when the template under it changed.
inline constexpr IID IID_IKvTemplatePage = {0x7B3C61A1, 0x4E0D, 0x4C52, {0x8B, 0x2F, 0x61, 0x0A, 0x9D, 0x33, 0xE4, 0x01}};
struct IKvTemplatePage : IPropertyPage {
  // EditTemplate of the manager takes five words under the same names, w1 to w5.
  virtual HRESULT STDMETHODCALLTYPE SetEditContext(DWORD w1, DWORD w2, DWORD w3, DWORD w4, DWORD w5) = 0;
  virtual HRESULT STDMETHODCALLTYPE TemplateChanged() = 0;
};
// The base named here is IPropertyPage and not IUnknown as for the other interfaces, since the two
// methods above follow the inherited property page methods.
PLAT_INTERFACE(IKvTemplatePage, IID_IKvTemplatePage, IPropertyPage);

// ---- Plug-in side ------------------------------------------------------

struct IKvReadFileClass : IUnknown {
  // The order of methods is part of the binary contract. IUnknown fills slots 0 to 2, so this is
  // slot 3; a method inserted or moved shifts the later ones, and a plug-in built with the old
  // order would run the wrong function without any error from the compiler.
  virtual HRESULT STDMETHODCALLTYPE SetPosition(DWORD position) = 0;
  virtual DWORD STDMETHODCALLTYPE GetPosition() = 0;
  // If a class object takes a reference on the manager while the manager holds one on it, the two
  // form a cycle that reference counting alone cannot end; one side then has to let go explicitly.
  virtual HRESULT STDMETHODCALLTYPE SetManager(IKvFileIOManager* manager) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClassID(GUID* clsid) = 0;
  // Check length before comparing a signature: telling a RIFF WAVE file by its header needs 12
  // bytes, and a short file may not have them. Reading through the handle moves its file position,
  // which other users of the same handle share.
  virtual HRESULT STDMETHODCALLTYPE TestHeader(HANDLE file, const BYTE* header, DWORD length, DWORD reserved) = 0;
  // Gets neither a handle nor header bytes, so a class that needs the content to decide has to
  // open the path itself.
  virtual HRESULT STDMETHODCALLTYPE TestPath(LPCWSTR path) = 0;
  // The reader object owns the file handle once Open succeeds.
  virtual HRESULT STDMETHODCALLTYPE Open(IUnknown** reader, HANDLE file, LPCWSTR path, DWORD mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR unused, int unusedLength, LPWSTR extensions,
                                                   int extensionsLength, LPWSTR dialogName, int dialogNameLength) = 0;
};
PLAT_INTERFACE(IKvReadFileClass, IID_IKvReadFileClass, IUnknown);

// CreateWriter has no parameter for a template or settings, so what SelectBuiltIn, LoadSettings or
// SetStreamInfo chose can reach it through the object's own state alone. Users who share one class
// object share that state too, so choose the settings right before creating the writer.
struct IKvRenderFileClass : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetPosition(DWORD position) = 0;
  virtual DWORD STDMETHODCALLTYPE GetPosition() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetManager(IKvFileIOManager* manager) = 0;
  // Makes a writer object (IKvWriteFile) for a new file in this format.
  virtual HRESULT STDMETHODCALLTYPE CreateWriter(IUnknown** writer, LPCWSTR path, const WAVEFORMATEX* format) = 0;
  // This is slot 7, while the reader class has GetClassID in slot 6, because CreateWriter comes
  // first here. The two interfaces begin alike but cannot stand in for each other.
  virtual HRESULT STDMETHODCALLTYPE GetClassID(GUID* clsid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMediaFlags(DWORD* flags) = 0;
  // Gives the range for the index of the calls below: with a count of 3 the valid indices are 0 to
  // 2.
  virtual HRESULT STDMETHODCALLTYPE GetBuiltInCount(DWORD* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBuiltInName(DWORD index, LPWSTR buffer, int length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBuiltInDescription(DWORD index, LPWSTR buffer, int length) = 0;
  virtual HRESULT STDMETHODCALLTYPE SelectBuiltIn(DWORD index) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBuiltInWord(DWORD index, DWORD* word) = 0;
  // Writes at the stream's current position and leaves the position behind the data. To read the
  // same stream back with LoadSettings, the caller first has to seek to where the settings began.
  virtual HRESULT STDMETHODCALLTYPE SaveSettings(IStream* stream, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE LoadSettings(IStream* stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE ShowSettingsDialog(HWND window, LPARAM argument) = 0;
  // The renderer's own query; the manager passes its result through.
  virtual HRESULT STDMETHODCALLTYPE Query() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetStreamInfo(const KVFIOSTREAMINFO* info) = 0;
  // Hands out a record through a double pointer, while SetStreamInfo takes one from the caller.
  // Give the record back through FreeStreamInfo of the same renderer, which knows how it was
  // allocated.
  virtual HRESULT STDMETHODCALLTYPE GetStreamInfo(KVFIOSTREAMINFO** info) = 0;
  virtual HRESULT STDMETHODCALLTYPE RestoreStreamInfo(const KVFIOSTREAMINFO* info) = 0;
  virtual HRESULT STDMETHODCALLTYPE FreeStreamInfo(KVFIOSTREAMINFO* info) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR unused, int unusedLength, LPWSTR extensions,
                                                   int extensionsLength, LPWSTR dialogName, int dialogNameLength) = 0;
  // The renderer's own pages for the template editor; 0 or less: none (the
  // editor then shows the renderer's settings dialog instead).
  virtual LONG STDMETHODCALLTYPE GetPropertyPageCount() = 0;
  // The count is signed and the index is not. Test the count for 0 or less before converting it,
  // or -1 would turn into 4294967295 pages.
  virtual HRESULT STDMETHODCALLTYPE GetPropertyPage(DWORD index, IKvTemplatePage** page) = 0;
};
PLAT_INTERFACE(IKvRenderFileClass, IID_IKvRenderFileClass, IUnknown);

struct IKvEditFileClass : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetPosition(DWORD position) = 0;
  // Fills the slot that GetPosition has in the reader and renderer classes, so SetManager stays in
  // slot 5 in all three.
  virtual HRESULT STDMETHODCALLTYPE Reserved() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetManager(IKvFileIOManager* manager) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClassID(GUID* clsid) = 0;
  virtual HRESULT STDMETHODCALLTYPE TestHeader(HANDLE file, const BYTE* header, DWORD length, DWORD reserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE TestPath(LPCWSTR path) = 0;
  // Takes a path with access and share words where the reader class takes an open handle, so
  // opening the file is left to the editor.
  virtual HRESULT STDMETHODCALLTYPE Open(IUnknown** editor, LPCWSTR path, DWORD access, DWORD share) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR unused, int unusedLength, LPWSTR extensions,
                                                   int extensionsLength, LPWSTR dialogName, int dialogNameLength) = 0;
};
PLAT_INTERFACE(IKvEditFileClass, IID_IKvEditFileClass, IUnknown);

struct IKvNetReadFileClass : IUnknown {
  // Open has no status parameter, so a sink has to be set before it to hear about that opening.
  // This interface has no position or manager calls, and slot 3 has another meaning than in the
  // file classes.
  virtual HRESULT STDMETHODCALLTYPE SetStatusSink(IUnknown* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE Open(IUnknown** object, LPCWSTR text, DWORD callerWord) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClassID(GUID* clsid) = 0;
  // Has an extra pair for schemes between the extensions and the dialog name: eight arguments
  // against six in the other kinds. Code shared by the kinds cannot call it through the same
  // signature.
  virtual HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR unused, int unusedLength, LPWSTR extensions,
                                                   int extensionsLength, LPWSTR schemes, int schemesLength,
                                                   LPWSTR dialogName, int dialogNameLength) = 0;
};
PLAT_INTERFACE(IKvNetReadFileClass, IID_IKvNetReadFileClass, IUnknown);

struct IKvFioClaim : IUnknown {
  // The answer travels in the HRESULT alone. S_OK and S_FALSE both pass SUCCEEDED, so it matters
  // which test a caller makes.
  virtual HRESULT STDMETHODCALLTYPE Claims(LPCWSTR path) = 0;
};
PLAT_INTERFACE(IKvFioClaim, IID_IKvFioClaim, IUnknown);

// Answered by the manager and, optionally, by reader classes.
struct IKvFioReaderSetup : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetSetupWord(DWORD word) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSetupWord(DWORD* word) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenPath(LPCWSTR path) = 0;
  // Holds its slot and its argument count. On 32-bit x86 a stdcall function removes its own
  // arguments, here six words and the object pointer, 28 bytes; a different count would leave the
  // caller's stack unbalanced.
  virtual HRESULT STDMETHODCALLTYPE SetupReserved6(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR,
                                                   DWORD_PTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetupReserved7(DWORD_PTR) = 0;
};
PLAT_INTERFACE(IKvFioReaderSetup, IID_IKvFioReaderSetup, IUnknown);

struct IKvRenderTemplates : IUnknown {
  // Fills a record that the caller supplies, unlike GetStreamInfo of the renderer class, which
  // hands out one of its own.
  virtual HRESULT STDMETHODCALLTYPE GetBuiltInTemplate(KVFIOSTREAMINFO* info, DWORD index) = 0;
};
PLAT_INTERFACE(IKvRenderTemplates, IID_IKvRenderTemplates, IUnknown);

struct IKvTemplateQuery : IUnknown {
  // The three extra arguments are as wide as a pointer, so they can carry either numbers or
  // addresses in 32-bit and 64-bit builds.
  virtual HRESULT STDMETHODCALLTYPE Query1(KVFIOSTREAMINFO* info, DWORD_PTR a, DWORD_PTR b, DWORD_PTR c) = 0;
  virtual HRESULT STDMETHODCALLTYPE Query2(KVFIOSTREAMINFO* info, DWORD_PTR a, DWORD_PTR b, DWORD_PTR c) = 0;
};
PLAT_INTERFACE(IKvTemplateQuery, IID_IKvTemplateQuery, IUnknown);

struct IKvRenderChannelMode : IUnknown {
  // Returns the mode itself and not an HRESULT, so SUCCEEDED and FAILED say nothing about the
  // result.
  virtual DWORD STDMETHODCALLTYPE GetChannelMode(DWORD templateIndex) = 0;
};
PLAT_INTERFACE(IKvRenderChannelMode, IID_IKvRenderChannelMode, IUnknown);

// A renderer's hooks around a render: before the request is built (it may
// change the 260-character path; nonzero stops the render) and after each
// file was written.
inline constexpr IID IID_IKvRenderHooks = {0x90E4C591, 0xDB0F, 0x4E05, {0x9A, 0x67, 0xB5, 0x20, 0xB2, 0x1A, 0x94, 0x02}};
struct IKvRenderHooks : IUnknown {
  // Any nonzero result stops the render, so S_FALSE stops it as well although it passes SUCCEEDED.
  // A changed path must fit 259 characters and the terminator.
  virtual HRESULT STDMETHODCALLTYPE BeforeRender(HWND window, LPWSTR path) = 0;
  virtual HRESULT STDMETHODCALLTYPE AfterFile(HWND window, LPCWSTR path) = 0;
};
PLAT_INTERFACE(IKvRenderHooks, IID_IKvRenderHooks, IUnknown);

// Module object of a DLL in the plug-ins folder.
struct IKvFioModule : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Init(LPCWSTR applicationId, DWORD word1, DWORD word2) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClassCount(DWORD* count) = 0;
  // One class may offer several kinds at once: an access word of 0x30 has both the reader and the
  // renderer bit. The index runs from 0 to one less than the count from GetClassCount.
  virtual HRESULT STDMETHODCALLTYPE GetClassInfo(DWORD index, GUID* clsid, LPWSTR name, int nameLength,
                                                 DWORD* access, DWORD* streamType, DWORD* appLevel, DWORD* unused1,
                                                 DWORD* unused2, DWORD* unused3, DWORD* unused4, DWORD* flags) = 0;
};
PLAT_INTERFACE(IKvFioModule, IID_IKvFioModule, IUnknown);

// Lengths here count characters, while GetFilterString of the format list counts bytes: a buffer
// of 260 characters is 260 here and 520 there.
struct IKvFioModulePreload : IUnknown {
  // length: in, the buffer's characters; out, the characters needed.
  virtual HRESULT STDMETHODCALLTYPE GetPreloadModules(DWORD index, LPWSTR buffer, DWORD* length) = 0;
};
PLAT_INTERFACE(IKvFioModulePreload, IID_IKvFioModulePreload, IUnknown);

// Reader object of a media file.
struct IKvReadFile : IUnknown {
  // Copies the whole format (18 bytes plus its extra bytes) when it fits;
  // *needed receives its size.
  virtual HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX* buffer, DWORD size, DWORD* needed) = 0;
  // The length is 64 bits wide because a 32-bit frame count ends after about 24.8 hours at 48000
  // Hz. ReadFrames takes a 64-bit start but a 32-bit count, so long files are read in blocks. For
  // PCM, the buffer needs frames times nBlockAlign bytes, such as 4096 for 1024 frames of 16-bit
  // stereo.
  virtual HRESULT STDMETHODCALLTYPE GetLength(ULONGLONG* frames) = 0;
  // Frames as stored in the file (little-endian for WAV and Wave64; AIFF
  // samples are handed out little-endian too).
  virtual HRESULT STDMETHODCALLTYPE ReadFrames(ULONGLONG start, void* buffer, DWORD frames, DWORD* read) = 0;
};
PLAT_INTERFACE(IKvReadFile, IID_IKvReadFile, IUnknown);

struct IKvWriteFile : IUnknown {
  // Has no start position, so blocks follow one another in the order of the calls. The count is in
  // frames, not bytes, and Finish has to come after the last block.
  virtual HRESULT STDMETHODCALLTYPE WriteFrames(const void* data, DWORD frames) = 0;
  // Completes the headers and closes the file.
  virtual HRESULT STDMETHODCALLTYPE Finish() = 0;
};
PLAT_INTERFACE(IKvWriteFile, IID_IKvWriteFile, IUnknown);

// A writer that also carries pictures: the video streams are added before
// the first audio frames (numbered from 0) and the writer pulls their frames
// in step with the audio it is given, on the writing thread.
inline constexpr IID IID_IKvWriteFileVideo = {0x6C0F3A53, 0x2B7E, 0x4D18, {0x9A, 0x61, 0x3E, 0x52, 0x0B, 0x7D, 0x41, 0xC2}};
// The name is enough here, because the stream is passed by pointer and none of its methods are
// called.
struct IKvReadVideoStream;
struct IKvWriteFileVideo : IUnknown {
  // The interface derives from IUnknown and not from IKvWriteFile, so get it from the writer with
  // QueryInterface and treat a refusal as a writer without pictures. Indices start at 0.
  virtual HRESULT STDMETHODCALLTYPE AddVideoStream(IKvReadVideoStream* stream, DWORD index) = 0;
};
PLAT_INTERFACE(IKvWriteFileVideo, IID_IKvWriteFileVideo, IUnknown);

// ---- Manager side ------------------------------------------------------

struct IKvFioKindEnum : IUnknown {
  // By the convention of COM enumerators, S_FALSE means fewer items than asked for, with the
  // number in *fetched, and the caller releases the pointers it received.
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IUnknown** items, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IKvFioKindEnum** out) = 0;
  // Keeps GetCount in its slot; the five arguments matter for the stack in 32-bit builds.
  virtual HRESULT STDMETHODCALLTYPE Reserved(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) = 0;
  virtual ULONG STDMETHODCALLTYPE GetCount() = 0;
};
PLAT_INTERFACE(IKvFioKindEnum, IID_IKvFioKindEnum, IUnknown);

struct IKvFioInfoEnum : IUnknown {
  // The records lie back to back at 624 bytes each, so room for 10 takes 6240 bytes. Set the size
  // field of the records before the call. They hold plain values and texts, so there is nothing to
  // release afterwards.
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, KVFIOPLUGININFO* records, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IKvFioInfoEnum** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindByClassId(const GUID* clsid, KVFIOPLUGININFO* record) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved(DWORD_PTR) = 0;
  virtual ULONG STDMETHODCALLTYPE GetCount() = 0;
};
PLAT_INTERFACE(IKvFioInfoEnum, IID_IKvFioInfoEnum, IUnknown);

// Creation record of the manager: eighteen 32-bit words on the system it
// was made for; pointers are native here.
struct KVFIOCREATERECORD {
  DWORD reserved0;
  DWORD appLevelMask;
  DWORD reserved2[3];
  LPCWSTR applicationId;
  DWORD creationWord1;
  DWORD creationWord2;
  LPCWSTR applicationKey;
  LPCWSTR baseFolder;
  // Points to an array whose length is classIdCount, so the two fields have to be set together.
  const GUID* classIds;
  DWORD classIdCount;
  DWORD listMode;
  DWORD reserved13[6];
};

// A caller's addition to the template editor: pages of its own and a block
// of its own data kept per template name.
inline constexpr IID IID_IKvTemplatePageProvider = {0x7B3C61A2, 0x4E0D, 0x4C52, {0x8B, 0x2F, 0x61, 0x0A, 0x9D, 0x33, 0xE4, 0x02}};
struct IKvTemplatePageProvider : IUnknown {
  // size: in, the buffer's bytes; out, the bytes copied. Fails (< 0) when no
  // data is kept for the name.
  virtual HRESULT STDMETHODCALLTYPE LoadTemplateData(IKvRenderFileClass* renderer, LPCWSTR name, void* buffer,
                                                     DWORD* size) = 0;
  // Takes the size by value, while LoadTemplateData takes a pointer and reports the bytes copied
  // through it.
  virtual HRESULT STDMETHODCALLTYPE StoreTemplateData(IKvRenderFileClass* renderer, LPCWSTR name, const void* buffer,
                                                      DWORD size) = 0;
  virtual HRESULT STDMETHODCALLTYPE DropTemplateData(IKvRenderFileClass* renderer, LPCWSTR name) = 0;
  // Takes the renderer, so the count can differ from one renderer to the next; ask again when the
  // renderer changes.
  virtual LONG STDMETHODCALLTYPE GetPageCount(IKvRenderFileClass* renderer) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPage(IKvRenderFileClass* renderer, DWORD index, IKvTemplatePage** page) = 0;
  // The data the provider's pages edit; a null buffer asks only the size.
  virtual HRESULT STDMETHODCALLTYPE GetData(void* buffer, DWORD* size) = 0;
  // Counterpart of GetData. To save and restore the edited block, ask GetData for the size with a
  // null buffer, fetch the data, and pass the same bytes back here.
  virtual HRESULT STDMETHODCALLTYPE SetData(const void* buffer, DWORD size) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDefaultData(void* buffer, DWORD* size) = 0;
};
PLAT_INTERFACE(IKvTemplatePageProvider, IID_IKvTemplatePageProvider, IUnknown);

struct IKvFileIOManager : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetReaderEnum(IKvFioKindEnum** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRendererEnum(IKvFioKindEnum** out) = 0;
  virtual ULONG STDMETHODCALLTYPE GetReaderCount() = 0;
  virtual ULONG STDMETHODCALLTYPE GetRendererCount() = 0;
  // Takes a new list mode and nothing else; the application id, folder and class ids have no other
  // way in than the record given to Initialise.
  virtual HRESULT STDMETHODCALLTYPE Reinitialise(DWORD listMode) = 0;
  virtual HRESULT STDMETHODCALLTYPE Uninitialise() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAppLevelMask(DWORD* mask) = 0;
  // First half of a lookup in two steps: the position found here is what GetReaderClass takes. A
  // position is a place in a list and not an identity, so keep the class id when a choice has to
  // be stored.
  virtual HRESULT STDMETHODCALLTYPE FindReaderForOpenFile(HANDLE file, LPCWSTR path, LONG* position) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindReaderForPath(LPCWSTR path, LONG* position) = 0;
  // By the COM rule for returned interfaces the pointer carries a reference, which the caller
  // releases.
  virtual HRESULT STDMETHODCALLTYPE GetReaderClass(IKvReadFileClass** out, LONG position) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRendererClass(IKvRenderFileClass** out, LONG position) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetReaderClassById(IKvReadFileClass** out, const GUID* clsid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRendererClassById(IKvRenderFileClass** out, const GUID* clsid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDefaultReaderClass(IKvReadFileClass** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDefaultReaderClass(IKvReadFileClass* reader) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDefaultRendererClass(IKvRenderFileClass** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDefaultRendererClass(IKvRenderFileClass* renderer) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetReaderClassByExtension(IKvReadFileClass** out, LPCWSTR extension) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRendererClassByExtension(IKvRenderFileClass** out, LPCWSTR extension) = 0;
  // The reader comes back as IUnknown; ask it for IKvReadFile before reading frames, and release
  // both pointers when done.
  virtual HRESULT STDMETHODCALLTYPE OpenReaderForPath(LPCWSTR path, IUnknown** reader) = 0;
  // The result is the renderer's own answer and can be a success code other than S_OK.
  virtual HRESULT STDMETHODCALLTYPE RendererQuery(IKvRenderFileClass* renderer) = 0;
  virtual HRESULT STDMETHODCALLTYPE LoadTemplate(IKvRenderFileClass* renderer, LPCWSTR name, IStream* stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE SelectTemplateByName(IKvRenderFileClass* renderer, LPCWSTR name,
                                                         DWORD_PTR extra) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteTemplate(IKvRenderFileClass* renderer, LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveTemplate(IKvRenderFileClass* renderer, IStream* stream, DWORD_PTR ignored) = 0;
  virtual HRESULT STDMETHODCALLTYPE TemplateNotImpl() = 0;
  // The byte pointers come without lengths, so caller and manager must agree on the block sizes.
  // KVFIOAUDIOPART keeps its base format in 18 bytes and its words in 32; KVFIOVIDEOPART keeps
  // blocks of 64.
  virtual HRESULT STDMETHODCALLTYPE SetRendererFormat(LONG renderer, const BYTE* audioBase, DWORD audioWord,
                                                      const BYTE* audioWords, const BITMAPINFOHEADER* picture,
                                                      DWORD videoWord, const BYTE* videoWords, DWORD_PTR ignored) = 0;
  // The renderer is given as a LONG here, as for GetRendererClass, while LoadTemplate,
  // SaveTemplate and DeleteTemplate take the class object. The count bounds the template index of
  // the calls that follow: 5 templates have indices 0 to 4.
  virtual HRESULT STDMETHODCALLTYPE GetTemplateCount(LONG renderer, DWORD* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE SelectTemplateByIndex(LONG renderer, DWORD index) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTemplateName(LONG renderer, DWORD index, LPWSTR buffer, int length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTemplateDescription(LONG renderer, DWORD index, LPWSTR buffer,
                                                           int length) = 0;
  // templateIndex is a pointer, so the editor can report a different template from the one it was
  // started with; read it again after the call.
  virtual HRESULT STDMETHODCALLTYPE EditTemplate(LONG renderer, HWND window, DWORD* templateIndex, DWORD w1,
                                                 DWORD w2, DWORD w3, DWORD w4, DWORD w5, DWORD ignored1,
                                                 DWORD ignored2, IKvTemplatePageProvider* provider) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTemplateWord(LONG renderer, DWORD index, DWORD* word) = 0;
  // Returns a DWORD, so a failure cannot be recognised with FAILED. The code selects what is asked
  // for, and size must match the buffer given for it.
  virtual DWORD STDMETHODCALLTYPE GetTemplateProperty(LONG renderer, DWORD index, DWORD code, void* buffer,
                                                      DWORD size) = 0;
  // name is writable here, unlike the constant names of the other template calls, so pass a real
  // buffer and not a string literal.
  virtual HRESULT STDMETHODCALLTYPE DeleteUntitledTemplates(LONG renderer, LPWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTemplateFolderByIndex(LONG renderer, LPWSTR buffer, int length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTemplateFolder(IKvRenderFileClass* renderer, LPWSTR buffer, int length) = 0;
  virtual HRESULT STDMETHODCALLTYPE Destroy(DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Initialise(const KVFIOCREATERECORD* record) = 0;
};
PLAT_INTERFACE(IKvFileIOManager, IID_IKvFileIOManager, IUnknown);

struct IKvFioStreamInfo : IUnknown {
  // Create goes with Free for whole records, and Alloc with FreeBlock for single blocks. Mixing
  // the pairs would lose the nested audio and video parts or free them by the wrong route.
  virtual HRESULT STDMETHODCALLTYPE Create(KVFIOSTREAMINFO** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE Free(KVFIOSTREAMINFO* info) = 0;
  // Needed because assigning the struct copies the audio and video pointers and not their blocks;
  // freeing both records would then free the same blocks twice.
  virtual HRESULT STDMETHODCALLTYPE Copy(KVFIOSTREAMINFO* destination, const KVFIOSTREAMINFO* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(KVFIOSTREAMINFO* info, IStream* stream, DWORD expectedVersion) = 0;
  virtual HRESULT STDMETHODCALLTYPE Save(const KVFIOSTREAMINFO* info, IStream* stream) = 0;
  // Flags come before the size, in the order GlobalAlloc uses. Both are DWORD, so swapped
  // arguments compile without a warning. Failure has to be read from the pointer, as there is no
  // HRESULT.
  virtual void* STDMETHODCALLTYPE Alloc(DWORD flags, DWORD size) = 0;
  virtual HRESULT STDMETHODCALLTYPE FreeBlock(void* block) = 0;
};
PLAT_INTERFACE(IKvFioStreamInfo, IID_IKvFioStreamInfo, IUnknown);

struct IKvFioPrefs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE DoesMetricExist(LONG id, DWORD type) = 0;
  // The result has no room for an error, so a missing value cannot be told from a stored one. Ask
  // DoesMetricExist first, or use GetMetricEx with a default.
  virtual DWORD STDMETHODCALLTYPE GetMetric(LONG id) = 0;
  // The order is minimum, maximum, default, all of type DWORD, so the compiler does not notice a
  // swap. A call for a percentage that starts at 50 would pass 0, 100, 50.
  virtual DWORD STDMETHODCALLTYPE GetMetricEx(LONG id, DWORD minimum, DWORD maximum, DWORD def) = 0;
  virtual BOOL STDMETHODCALLTYPE GetMetricBool(LONG id, BOOL def) = 0;
  virtual DWORD STDMETHODCALLTYPE GetMetricBinary(LONG id, void* buffer, DWORD size) = 0;
  virtual int STDMETHODCALLTYPE GetMetricString(LONG id, LPWSTR buffer, int length) = 0;
  virtual int STDMETHODCALLTYPE GetMetricStringEx(LONG id, LPWSTR buffer, int length, LPCWSTR def, BOOL flag) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMetric(LONG id, DWORD value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMetricBinary(LONG id, const void* data, DWORD size) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMetricString(LONG id, LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteMetric(LONG id, DWORD type) = 0;
};
PLAT_INTERFACE(IKvFioPrefs, IID_IKvFioPrefs, IUnknown);

struct IKvFioInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE IsInstalled(const GUID* clsid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInfoEnum(IKvFioInfoEnum** out) = 0;
  // Set record->size to 624 before the call, as for the records of the enumerator.
  virtual HRESULT STDMETHODCALLTYPE GetInfo(const GUID* clsid, KVFIOPLUGININFO* record) = 0;
};
PLAT_INTERFACE(IKvFioInfo, IID_IKvFioInfo, IUnknown);

struct IKvFioNetOpen : IUnknown {
  // Returns a BOOL and not an HRESULT: FALSE is 0, the same value as S_OK, so SUCCEEDED would take
  // a "no" for a "yes". The same holds for the extension test below.
  virtual BOOL STDMETHODCALLTYPE HasNetReaderForScheme(LPCWSTR text) = 0;
  virtual BOOL STDMETHODCALLTYPE HasNetReaderForExtension(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenNetResource(LPCWSTR text, IUnknown** out, IUnknown* status,
                                                    DWORD callerWord) = 0;
};
PLAT_INTERFACE(IKvFioNetOpen, IID_IKvFioNetOpen, IUnknown);

struct IKvFioTemplates : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTemplate(IKvRenderFileClass* renderer, DWORD index, KVFIOSTREAMINFO* info) = 0;
  // Turns a template name into the index that GetTemplate takes. Look the index up again after
  // templates were added or deleted, as the places of the others may have moved.
  virtual HRESULT STDMETHODCALLTYPE FindTemplateIndex(IKvRenderFileClass* renderer, LPCWSTR name, DWORD* index) = 0;
  // Takes an index where Query1 of IKvTemplateQuery takes a stream information record; the three
  // trailing arguments agree.
  virtual HRESULT STDMETHODCALLTYPE TemplateQuery1(IUnknown* object, DWORD index, DWORD_PTR a, DWORD_PTR b,
                                                   DWORD_PTR c) = 0;
  virtual HRESULT STDMETHODCALLTYPE TemplateQuery2(IUnknown* object, DWORD index, DWORD_PTR a, DWORD_PTR b,
                                                   DWORD_PTR c) = 0;
};
PLAT_INTERFACE(IKvFioTemplates, IID_IKvFioTemplates, IUnknown);

struct IKvFioEditFile : IUnknown {
  // The output pointer comes second here but first in Open of the editor class, where the path
  // follows it.
  virtual HRESULT STDMETHODCALLTYPE OpenEditor(LPCWSTR path, IUnknown** out, DWORD access, DWORD share) = 0;
};
PLAT_INTERFACE(IKvFioEditFile, IID_IKvFioEditFile, IUnknown);

struct IKvFioReaderSearch : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OpenReaderForFile(LPCWSTR path, IUnknown** reader) = 0;
  // Gives the class object, from which a reader still has to be opened; OpenReaderForFile gives
  // the reader itself.
  virtual HRESULT STDMETHODCALLTYPE FindReaderClassForFile(LPCWSTR path, IKvReadFileClass** out) = 0;
};
PLAT_INTERFACE(IKvFioReaderSearch, IID_IKvFioReaderSearch, IUnknown);

struct IKvFioRendererByName : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetRendererClassByDialogName(IKvRenderFileClass** out, LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE RendererByNameReserved(DWORD_PTR, DWORD_PTR) = 0;
};
PLAT_INTERFACE(IKvFioRendererByName, IID_IKvFioRendererByName, IUnknown);

struct IKvFioOpen : IUnknown {
  // Path first and output second, the reverse of the class lookups of the manager.
  virtual HRESULT STDMETHODCALLTYPE OpenReader(LPCWSTR path, IUnknown** reader) = 0;
  virtual HRESULT STDMETHODCALLTYPE AnyReaderClaims(LPCWSTR path) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCreationFlag(DWORD* flag) = 0;
};
PLAT_INTERFACE(IKvFioOpen, IID_IKvFioOpen, IUnknown);

// Item record handed out by the format list's GetItem.
#pragma pack(push, 1)
struct KVFIOFORMATITEM {
  GUID clsid;
  WCHAR description[260];
  WCHAR patterns[260];
  // For items made by Collect this is the position of the plug-in's kind; for items added by hand
  // it is whatever the caller passed.
  DWORD word0;
  DWORD word4;
  BYTE zero[16];
};
#pragma pack(pop)
// The packed sum is 16 + 520 + 520 + 4 + 4 + 16 = 1080 bytes. The two texts have fixed room for
// 260 characters, while the list itself can hold longer pattern texts.
static_assert(sizeof(KVFIOFORMATITEM) == 1080);

struct IKvFioFormatList : IUnknown {
  // kind is an Access bit such as 0x10 and not a KVFIO_KIND_ index: passing 0 for the reader adds
  // nothing and still returns S_OK. Repeated calls add to the list, so Clear it first to start
  // afresh.
  virtual HRESULT STDMETHODCALLTYPE Collect(const GUID* filter, DWORD filterCount, DWORD kind, DWORD flags) = 0;
  // Set this and SetRequiredKind before Collect; neither removes items that are already in the
  // list. A mask or kind of 0 lifts the restriction.
  virtual HRESULT STDMETHODCALLTYPE SetStreamTypeFilter(BOOL exact, DWORD mask) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetRequiredKind(DWORD kind) = 0;
  // Chooses what GetFilterString returns: with FALSE pairs of description and patterns, with TRUE
  // just the combined patterns as separate strings.
  virtual HRESULT STDMETHODCALLTYPE SetPatternMode(BOOL flag) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddItem(LPCWSTR patterns, LPCWSTR description, DWORD word0, LONG index,
                                            DWORD word4, const GUID* clsid) = 0;
  // Joins the patterns of the items present at the time of the call, so an "all formats" line has
  // to be added after Collect. Later items are not merged into it.
  virtual HRESULT STDMETHODCALLTYPE AddCombinedItem(LPCWSTR description, DWORD word0, LONG index, DWORD word4,
                                                    const GUID* clsid) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddCombinedItemFiltered(LPCWSTR description, DWORD word0, LONG index,
                                                            DWORD word4, const GUID* clsid, const GUID* filter,
                                                            DWORD filterCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE Sort(BOOL descending) = 0;
  // size is in bytes both ways, while positionCount counts array elements. Call with a null buffer
  // first to learn the size, then with a buffer of that many bytes.
  virtual HRESULT STDMETHODCALLTYPE GetFilterString(LPWSTR buffer, DWORD* size, DWORD* positions,
                                                    DWORD* positionCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFilterStringFiltered(LPWSTR buffer, DWORD* size, DWORD* positions,
                                                            DWORD* positionCount, const GUID* filter,
                                                            DWORD filterCount, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetWords(DWORD a, DWORD b) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItem(LONG index, KVFIOFORMATITEM* record) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindItem(LONG* index, const GUID* clsid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCount(LONG* count) = 0;
  // Flag 1 deletes the object whatever its reference count, so a holder of a reference should call
  // Release instead.
  virtual HRESULT STDMETHODCALLTYPE Destroy(DWORD flags) = 0;
};
PLAT_INTERFACE(IKvFioFormatList, IID_IKvFioFormatList, IUnknown);

extern "C" {
// Creates the file-format manager, serialised with other processes by a
// named mutex for the application key.
KVAPI HRESULT KvFileIO_CreateFileIOManagerKeyedEx(IKvFileIOManager** out, const GUID* classIds,
                                                  DWORD classIdCount, DWORD listMode, DWORD appLevelMask,
                                                  LPCWSTR applicationId, DWORD creationWord1, LPCWSTR baseFolder,
                                                  LPCWSTR applicationKey);
// Makes the manager load one plug-in's reader class (renderers 0) or
// renderer class (1) anew; KVERR_NOTFOUND when it has no such plug-in.
KVAPI HRESULT KvRefreshFioSpike(IKvFileIOManager* manager, const GUID* plugin, DWORD renderers);
}
