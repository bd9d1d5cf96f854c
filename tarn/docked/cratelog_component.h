// The media database component and the program's objects it is handed: the
// interfaces both sides call, the property ids of media information and the
// custom-property descriptor. The component is an outside module; this
// header is all it shares with the program.
#pragma once

#include "dialogs/cratelog_notify.h"
#include "platform/com/safearray.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/types.h"
#include "platform/window.h"

inline constexpr IID IID_ICratelog = {0xEF474DB5, 0x807D, 0x4EA7, {0x9A, 0x54, 0x9C, 0x41, 0xD9, 0x1C, 0xEA, 0x49}};
inline constexpr IID IID_ICratelogServices = {0x2CD5F3E9, 0x665B, 0x46F7, {0x8B, 0x88, 0xAD, 0x8F, 0xF0, 0x9F, 0x80, 0xE6}};
inline constexpr IID IID_ICratelogImplementor = {0x7C4D8A98, 0x5270, 0x4CF8, {0xAE, 0x65, 0xDE, 0x20, 0x77, 0xA0, 0x66, 0x6D}};
inline constexpr IID IID_ICratelogPlayer = {0xADBEEA3B, 0xB210, 0x44AB, {0x87, 0x27, 0xAA, 0x00, 0x59, 0xB5, 0x19, 0x1C}};
inline constexpr IID IID_ICratelogPlayerNotify = {0x2440281A, 0x0AD4, 0x41A4, {0xB1, 0x35, 0x05, 0x6F, 0xD2, 0x36, 0xA4, 0xCB}};
inline constexpr IID IID_ICratelogPropertySink = {0x52A7DB16, 0x9AEF, 0x4FD8, {0x95, 0x5D, 0x9E, 0x10, 0xDD, 0x78, 0x07, 0x40}};
inline constexpr IID IID_ICratelogPropertySource = {0x889A53A2, 0x0B86, 0x4BAF, {0xBA, 0xC8, 0x11, 0xBD, 0xF1, 0x6A, 0xBE, 0x7C}};

// Media information property ids.
enum : LONG {
  KVCRATELOG_PROP_COMMENT = 2,
  KVCRATELOG_PROP_COPYRIGHT = 3,
  KVCRATELOG_PROP_ENGINEER = 4,
  KVCRATELOG_PROP_ARCHIVAL = 5,
  KVCRATELOG_PROP_ARTIST = 6,
  KVCRATELOG_PROP_COMMISSIONED = 7,
  KVCRATELOG_PROP_GENRE = 8,
  KVCRATELOG_PROP_KEYWORDS = 9,
  KVCRATELOG_PROP_SUBJECT = 10,
  KVCRATELOG_PROP_TITLE = 11,
  KVCRATELOG_PROP_FILETYPE = 12,     // 32-bit
  KVCRATELOG_PROP_MOVINGVIDEO = 16,  // boolean
  KVCRATELOG_PROP_BITRATE = 17,      // 64-bit: the reader's bytes per second × 8
  KVCRATELOG_PROP_AUDIO = 18,        // boolean
  KVCRATELOG_PROP_SAMPLERATE = 19,   // 64-bit
  KVCRATELOG_PROP_CHANNELS = 20,     // 64-bit
  KVCRATELOG_PROP_BITS = 21,         // 64-bit
  KVCRATELOG_PROP_MIDI = 22,         // boolean
  KVCRATELOG_PROP_RATING = 23,       // 64-bit
  KVCRATELOG_PROP_STILLVIDEO = 24,   // boolean
  KVCRATELOG_PROP_LOOPKIND = 28,     // 32-bit
  KVCRATELOG_PROP_BEATS = 29,        // 64-bit
  KVCRATELOG_PROP_TEMPO = 30,        // double
  KVCRATELOG_PROP_ROOTNOTE = 31,     // text
  KVCRATELOG_PROP_TRACK = 32,        // 64-bit
  KVCRATELOG_PROP_PARTOFSET = 33,    // 64-bit
  KVCRATELOG_PROP_LENGTH = 34,       // 64-bit, 100-ns units
  KVCRATELOG_PROP_ISRC = 35,
  KVCRATELOG_PROP_COMPOSER = 36,
  KVCRATELOG_PROP_CREATED = 37,
};

// File type ids beyond those of the reader classes.
enum : LONG {
  KVCRATELOG_TYPE_MIDI = 23,
  KVCRATELOG_TYPE_PROJECT = 24,
  KVCRATELOG_TYPE_ZIP = 25,
  KVCRATELOG_TYPE_CDTRACK = 26,
};

// Value types of a custom property.
enum : LONG {
  KVCRATELOG_VALUE_TEXT = 1,
  KVCRATELOG_VALUE_BOOL = 2,
  KVCRATELOG_VALUE_DATE = 3,
  KVCRATELOG_VALUE_REAL = 4,
  KVCRATELOG_VALUE_INTEGER = 5,
  KVCRATELOG_VALUE_SHORT = 6,
  KVCRATELOG_VALUE_NONE = 7,
};

// A custom property as the component describes it. The words' meaning is
// the component's own; the program stores them as they are.
struct KVCRATELOGPROPERTY {
  BSTR name;
  LONG words1to4[4];
  LONG valueType;
  LONG word5;
  VARIANT_BOOL flag;
  LONG words6to9[4];
  VARIANT value;  // VT_EMPTY: no value
};

// Where media information goes (the component's). Texts stay the caller's.
struct ICratelogPropertySink : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetText(LONG id, BSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLong(LONG id, LONG value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBool(LONG id, VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetInt64(LONG id, LONGLONG value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDouble(LONG id, double value) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddCustomProperty(const KVCRATELOGPROPERTY* property) = 0;
};
PLAT_INTERFACE(ICratelogPropertySink, IID_ICratelogPropertySink, IUnknown);

// Where metadata to write comes from (the component's). What it hands out
// (a text, a descriptor's name and value) becomes the caller's to free.
struct ICratelogPropertySource : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetText(LONG id, BSTR* text, VARIANT_BOOL* present) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNumber(LONG id, LONG* value, VARIANT_BOOL* present) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCustomPropertyCount(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCustomProperty(LONG index, KVCRATELOGPROPERTY* property) = 0;
};
PLAT_INTERFACE(ICratelogPropertySource, IID_ICratelogPropertySource, IUnknown);

// The program's services: file formats, media information and metadata.
// Free-threaded. The sink and source references passed in are taken over
// and released; the real result of the reading or writing goes to *result,
// the call itself answers S_OK.
struct ICratelogServices : IUnknown {
  // Two one-dimensional string arrays, an element per file type: its
  // patterns and its description.
  virtual HRESULT STDMETHODCALLTYPE GetFileFilters(SAFEARRAY** patterns, SAFEARRAY** descriptions) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMediaInfo(BSTR path, ICratelogPropertySink* sink, LONG* result) = 0;
  // ids: a one-dimensional array of 32-bit property ids.
  virtual HRESULT STDMETHODCALLTYPE SetMediaInfo(BSTR path, ICratelogPropertySource* source, SAFEARRAY* ids,
                                                 LONG* result) = 0;
};
PLAT_INTERFACE(ICratelogServices, IID_ICratelogServices, IUnknown);

// Adding media to the project.
struct ICratelogImplementor : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddMedia(BSTR path, LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved() = 0;
};
PLAT_INTERFACE(ICratelogImplementor, IID_ICratelogImplementor, IUnknown);

// Previewing files with the program's preview player.
struct ICratelogPlayer : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Play(BSTR path, VARIANT_BOOL loop, VARIANT_BOOL* playing) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop(VARIANT_BOOL* stopped) = 0;
};
PLAT_INTERFACE(ICratelogPlayer, IID_ICratelogPlayer, IUnknown);

// The component's side of the player: the play state changed.
struct ICratelogPlayerNotify : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE PlayStateChanged(VARIANT_BOOL state) = 0;
};
PLAT_INTERFACE(ICratelogPlayerNotify, IID_ICratelogPlayerNotify, IUnknown);

// The component's main interface.
struct ICratelog : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Initialize(LONG one, VARIANT_BOOL reset, LONG language) = 0;
  virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMainWindow(HWND frame) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterPlayer(ICratelogPlayer* player, ICratelogPlayerNotify** notify) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHostServices(ICratelogServices* services) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEventSink(IKvCratelogSink** sink) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterImplementor(ICratelogImplementor* implementor, IUnknown** uiObject) = 0;
  // A window the program makes a child of its docked window.
  virtual HRESULT STDMETHODCALLTYPE CreateWindow(HWND* window) = 0;
  virtual LONG STDMETHODCALLTYPE WindowClosed() = 0;
  virtual HRESULT STDMETHODCALLTYPE CanClose(VARIANT_BOOL* canClose) = 0;
};
PLAT_INTERFACE(ICratelog, IID_ICratelog, IUnknown);

// Where the component is registered: the key under HKEY_LOCAL_MACHINE and
// its two values.
#define KVCRATELOG_REGKEY u"SOFTWARE\\Halvern Media Software\\Shared Information\\Cratelog"
#define KVCRATELOG_REGASSEMBLY u"AssemblyName"
#define KVCRATELOG_REGCLASS u"ClassName"
