// What MIDI plug-ins and the program's track see of a MIDI plug-in host: the
// plug-in's own interfaces, the five facades through which it reaches its
// track, the interface the track (the client) offers the host, and the host.
// Plug-ins built outside the kernel include this header; they call the host
// only through these vtables.
#pragma once

#include "platform/com/connpoint.h"
#include "platform/com/persist.h"
#include "platform/com/proppage.h"
#include "tarnk/fxhost/midi/eventqueue.h"
#include "tarnk/fxhost/midi/zuvareg.h"

// Fixes the binary contract between the host, its track and separately built plug-ins: interface
// ids, vtable order and the records passed across. SetClient gives the host a track, AddPlugIn
// builds a chain, and Connect hands each plug-in the host and the site facade. Events then run
// from ProcessEvents through the plug-ins' Process, while a plug-in's own requests travel through
// a facade to a numbered client slot. Methods are found by position, so adding, removing or
// reordering one, or changing an id or signature, breaks binaries already built.
inline constexpr IID IID_IZUVAHost = {0x1A9C00D8, 0xC850, 0x4861, {0x91, 0xAB, 0x0C, 0x15, 0x34, 0xF8, 0x40, 0x3E}};
inline constexpr IID IID_INUVPlugIn = {0x0958ECA1, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
inline constexpr IID IID_INUVHostExtras = {0x0958ECA2, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
inline constexpr IID IID_INUVEventProcessor = {0x0958ECA3, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
inline constexpr IID IID_INUVNotifySink2 = {0x0958ECA6, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
inline constexpr IID IID_INUVHostSite = {0x0958ECA7, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
inline constexpr IID IID_INUVHostServices = {0x0958ECA8, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
inline constexpr IID IID_INUVHostLookup = {0x0958ECA9, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
inline constexpr IID IID_INUVHostContext = {0x0958ECAA, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
inline constexpr IID IID_INUVNotifySink = {0x0958ECAB, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
inline constexpr IID IID_INUVPageFactory = {0x3A1343A0, 0x449F, 0x4C71, {0x9B, 0x70, 0x14, 0x21, 0x1D, 0x7E, 0x91, 0x87}};
inline constexpr IID IID_IZUVAClient = {0xC0F3C22F, 0xD7C0, 0x486F, {0xA9, 0x11, 0xAC, 0x5D, 0x08, 0x14, 0x6A, 0x73}};

// Notification ids of FireNotify records and the host context's parameter sets.
inline constexpr GUID KVZUVA_PARAM_SET0 = {0x9DD48DD0, 0x9F3F, 0x4E80, {0xBC, 0xB5, 0x44, 0x82, 0xA5, 0xB5, 0x24, 0x0A}};
// The context facade ties each id to one exact size in bytes: SET1 and SET2 take 12, SET5 24, SET6
// 16 and SET7 4, while SET0 above takes 16. An id outside these six goes to the client's general
// pair with its size unchecked.
inline constexpr GUID KVZUVA_PARAM_SET1 = {0x9DD48DD1, 0x9F3F, 0x4E80, {0xBC, 0xB5, 0x44, 0x82, 0xA5, 0xB5, 0x24, 0x0A}};
inline constexpr GUID KVZUVA_PARAM_SET2 = {0x9DD48DD2, 0x9F3F, 0x4E80, {0xBC, 0xB5, 0x44, 0x82, 0xA5, 0xB5, 0x24, 0x0A}};
inline constexpr GUID KVZUVA_PARAM_SET5 = {0x9DD48DD5, 0x9F3F, 0x4E80, {0xBC, 0xB5, 0x44, 0x82, 0xA5, 0xB5, 0x24, 0x0A}};
inline constexpr GUID KVZUVA_PARAM_SET6 = {0x9DD48DD6, 0x9F3F, 0x4E80, {0xBC, 0xB5, 0x44, 0x82, 0xA5, 0xB5, 0x24, 0x0A}};
inline constexpr GUID KVZUVA_PARAM_SET7 = {0x9DD48DD7, 0x9F3F, 0x4E80, {0xBC, 0xB5, 0x44, 0x82, 0xA5, 0xB5, 0x24, 0x0A}};

// Counts of characters, not bytes, with the ending zero included: 260 leaves 259 for a text and
// 256 leaves 255 for a label.
#define KVZUVA_TEXT_CHARS 260
#define KVZUVA_LABEL_CHARS 256

struct IZUVAHost;
struct INUVHostSite;

// The arguments the facades pass through untouched are pointer-sized words.
typedef DWORD_PTR ZUVAARG;

// The interface AddPlugIn demands of an object. The host may connect the same object again after a
// Disconnect, when its client changes.
struct INUVPlugIn : IUnknown {
  // The host passes 1 and 0 for the two middle arguments. cookie arrives holding the host's select
  // mask and may be overwritten; what is left there is tested by ProcessEvents, so with 0x2 a pass
  // of mask 0x3 reaches the plug-in and a pass of mask 0x1 does not.
  virtual HRESULT STDMETHODCALLTYPE Connect(IZUVAHost* host, INUVHostSite* site, DWORD one, DWORD zero,
                                            DWORD* cookie) = 0;
  // Comes while the client is still attached, so facade calls made from here still find the track.
  // The host ignores the result.
  virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;
};
PLAT_INTERFACE(INUVPlugIn, IID_INUVPlugIn, IUnknown);

// Optional: the host asks for it once, in AddPlugIn, and a plug-in without it stays in the chain
// but gets neither events nor notifications.
struct INUVEventProcessor : IUnknown {
  // queue is the pointer given to ProcessEvents, which can be null or another kind of object.
  // record is the host's working copy, so writing to it does not reach the caller's record. A
  // failing result ends the pass for the plug-ins behind this one.
  virtual HRESULT STDMETHODCALLTYPE Process(IUnknown* queue, KVZUVAPROCESS* record) = 0;
  // Keeps slot 4 filled so that Notify stays at slot 5.
  virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;
  virtual HRESULT STDMETHODCALLTYPE Notify(DWORD value) = 0;
};
PLAT_INTERFACE(INUVEventProcessor, IID_INUVEventProcessor, IUnknown);

// Makes a page that has no class of its own.
struct INUVPageFactory : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreatePage(DWORD pageIndex, IPropertyPage** page) = 0;
};
PLAT_INTERFACE(INUVPageFactory, IID_INUVPageFactory, IUnknown);

// Sinks of the host's two notifications.
struct INUVNotifySink : IUnknown {
  // S_OK makes FireNotify return S_OK; another success code lets the round go on without counting;
  // a failing code stops it before the sinks that follow.
  virtual HRESULT STDMETHODCALLTYPE OnNotify(ZUVAARG arg) = 0;
};
PLAT_INTERFACE(INUVNotifySink, IID_INUVNotifySink, IUnknown);
struct INUVNotifySink2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnNotify2(ZUVAARG a, ZUVAARG b) = 0;
};
PLAT_INTERFACE(INUVNotifySink2, IID_INUVNotifySink2, IUnknown);

// The program's track as the host sees it. Slots the host does not call
// are placeholders that keep the others at their places.
struct IZUVAClient : IUnknown {
  // IUnknown fills slots 0 to 2, so the numbers in these names are vtable slots. Without these
  // three, GetRecord would move from slot 6 to slot 3.
  virtual HRESULT STDMETHODCALLTYPE Unused3() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused4() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused5() = 0;
  // S_OK and a record, S_FALSE past the last one.
  virtual HRESULT STDMETHODCALLTYPE GetRecord(DWORD index, _zuvareginfo** record) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused7() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused8() = 0;
  // Called before the host stores the client, so facade calls made from inside find none and give
  // E_UNEXPECTED. A failing result fails SetClient and leaves the host without a client.
  virtual HRESULT STDMETHODCALLTYPE AttachHost(IZUVAHost* host) = 0;
  // Called after the plug-ins are disconnected, while the host still holds its reference. The
  // host's destructor calls it too, so the pointer must not be kept past this call.
  virtual HRESULT STDMETHODCALLTYPE DetachHost(IZUVAHost* host) = 0;
  // The client's own page classes (CoTaskMemAlloc array); S_FALSE for none.
  virtual HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) = 0;
  // 12..25 behind the services facade.
  virtual HRESULT STDMETHODCALLTYPE Service12(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  // Reached from the services slot nine lower: this one from Service4, Service25 from Service16.
  virtual HRESULT STDMETHODCALLTYPE Service13(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service14(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service15(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service16(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service17(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service18(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service19(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service20(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service21(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service22(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service23(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service24(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service25(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  // 26..28: texts of the context facade.
  virtual HRESULT STDMETHODCALLTYPE GetText(LPWSTR buffer, DWORD chars, ZUVAARG arg) = 0;
  // The facade clears the buffer first and ends it afterwards, so writing nothing gives an empty
  // text. If this call fails, GetText2 is not made.
  virtual HRESULT STDMETHODCALLTYPE GetText1(LPWSTR buffer, DWORD chars) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetText2(LPWSTR buffer, DWORD chars) = 0;
  // 29..40: the context facade's six parameter sets, get then set.
  virtual HRESULT STDMETHODCALLTYPE GetParam0(ZUVAARG a, ZUVAARG b, ZUVAARG c, void* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetParam0(ZUVAARG a, ZUVAARG b, const void* in) = 0;
  // No size is passed for the fixed sets, since the context facade lets a call through only with
  // the exact one: 12 bytes for this pair and the next.
  virtual HRESULT STDMETHODCALLTYPE GetParam1(ZUVAARG a, ZUVAARG b, void* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetParam1(ZUVAARG a, ZUVAARG b, const void* in) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParam2(ZUVAARG a, ZUVAARG b, void* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetParam2(ZUVAARG a, ZUVAARG b, const void* in) = 0;
  // Sets 5 to 7 take no address words; the facade drops whatever a, b and c it was given.
  virtual HRESULT STDMETHODCALLTYPE GetParam5(void* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetParam5(const void* in) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParam6(void* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetParam6(const void* in) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParam7(void* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetParam7(const void* in) = 0;
  // 41, 42: any other parameter set, with all arguments.
  virtual HRESULT STDMETHODCALLTYPE GetParameter(REFGUID id, ZUVAARG a, ZUVAARG b, ZUVAARG c, DWORD size,
                                                 void* out) = 0;
  // For an id outside the six sets the size arrives as the plug-in gave it, so checking it is left
  // to the client.
  virtual HRESULT STDMETHODCALLTYPE SetParameter(REFGUID id, ZUVAARG a, ZUVAARG b, DWORD size, const void* in) = 0;
  // 43..46 behind the extras facade.
  virtual HRESULT STDMETHODCALLTYPE Extra43(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Extra44(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Extra45(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Extra46(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  // 47..49 behind the lookup facade (48 fills a label).
  virtual HRESULT STDMETHODCALLTYPE Lookup47(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLabel(ZUVAARG a, ZUVAARG b, LPWSTR buffer, DWORD chars) = 0;
  virtual HRESULT STDMETHODCALLTYPE Lookup49(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  // 50 behind the site facade.
  virtual HRESULT STDMETHODCALLTYPE Site50(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
};
PLAT_INTERFACE(IZUVAClient, IID_IZUVAClient, IUnknown);

// Facades (each forwards to the client; see the host).
struct INUVHostSite : IUnknown {
  // Ends at the client's Site50. The site object answers no interface of the other facades; a
  // plug-in asks for those through the host pointer it got in Connect.
  virtual HRESULT STDMETHODCALLTYPE Call(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
};
PLAT_INTERFACE(INUVHostSite, IID_INUVHostSite, IUnknown);

// Slots 3 to 16 inclusive: 16 - 3 + 1 = 14.
#define KVZUVA_SERVICE_SLOTS 14
// Slots 3..16, each to the client's slot 9 higher.
struct INUVHostServices : IUnknown {
  // The names follow this interface's own slots, so Service12 here calls the client's Service21,
  // not its Service12.
  virtual HRESULT STDMETHODCALLTYPE Service3(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service4(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service5(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service6(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service7(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service8(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service9(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service10(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service11(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service12(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service13(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service14(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service15(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Service16(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
};
PLAT_INTERFACE(INUVHostServices, IID_INUVHostServices, IUnknown);

// Returned strings are CoTaskMemAlloc blocks that the caller frees. The client is looked up at
// each call, so a change of track shows at once.
struct INUVHostContext : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetText(LPWSTR* text, ZUVAARG arg) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTexts(LPWSTR* text1, LPWSTR* text2) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParameter(REFGUID id, ZUVAARG a, ZUVAARG b, ZUVAARG c, DWORD size,
                                                 void* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetParameter(REFGUID id, ZUVAARG a, ZUVAARG b, DWORD size, const void* in) = 0;
};
PLAT_INTERFACE(INUVHostContext, IID_INUVHostContext, IUnknown);

struct INUVHostExtras : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Extra3(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Extra4(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Extra5(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Extra6(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
};
PLAT_INTERFACE(INUVHostExtras, IID_INUVHostExtras, IUnknown);

struct INUVHostLookup : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Lookup3(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  // text is read as well as written: it must hold null or a CoTaskMemAlloc string, which is freed
  // before the new one is stored.
  virtual HRESULT STDMETHODCALLTYPE GetLabel(ZUVAARG a, ZUVAARG b, LPWSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE Lookup5(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) = 0;
  virtual HRESULT STDMETHODCALLTYPE Lookup6() = 0;
};
PLAT_INTERFACE(INUVHostLookup, IID_INUVHostLookup, IUnknown);

// One entry of the host's property page array.
struct KVZUVAPAGE {
  PROPPAGEINFO info;
  IUnknown* object;  // what the page edits: the plug-in or the client
  _zuvareginfo* record;  // null for the client's own pages
  LONG plugInIndex;
  LONG pageIndex;
  IPropertyPage* page;
  CLSID clsid;
  DWORD reserved[2];
};

// The request record of BuildPlugInLists.
struct KVZUVALISTREQUEST {
  DWORD reserved[2];
  DWORD kind;
  tKVLIST* available;
  tKVLIST* inUse;
};

// The container's two methods take slots 3 and 4, so the host's own start at slot 5. A sink is
// advised on a point from FindConnectionPoint and is then reached by FireNotify or FireNotify2.
struct IZUVAHost : IConnectionPointContainer {
  virtual HRESULT STDMETHODCALLTYPE SetUserData(DWORD value) = 0;
  virtual DWORD STDMETHODCALLTYPE GetUserData() = 0;
  virtual HRESULT STDMETHODCALLTYPE LoadPlugInFolder(LPCWSTR folder) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPlugInInfo(_zuvareginfo* record) = 0;
  virtual HRESULT STDMETHODCALLTYPE BuildPlugInLists(KVZUVALISTREQUEST* request, DWORD value, DWORD mask) = 0;
  // The old client is let go before the new one is asked for IZUVAClient, so a refused client
  // leaves the host with none, not with the former one.
  virtual HRESULT STDMETHODCALLTYPE SetClient(IUnknown* client, DWORD selectMask) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClientInterface(IUnknown** client, DWORD* selectMask) = 0;
  // The host keeps the record pointer, not a copy, and reads its kind and order when later
  // plug-ins are added, so the record must stay valid until the plug-in is removed.
  virtual HRESULT STDMETHODCALLTYPE AddPlugIn(_zuvareginfo* record) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemovePlugIn(_zuvareginfo* record) = 0;
  virtual LONG STDMETHODCALLTYPE GetPlugInCount() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPlugIn(LONG index, IUnknown** object, CLSID* clsid) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindPlugIn(_zuvareginfo* record, IUnknown** object) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPropertyPages(KVZUVAPAGE** pages, LONG* count, IPropertyPageSite* site,
                                                     DWORD kind) = 0;
  virtual HRESULT STDMETHODCALLTYPE FreePropertyPages(DWORD kind, KVZUVAPAGE* pages, LONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateEventQueue(IKvZUVAEventQueue** queue, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE ProcessEvents(IUnknown* queue, const KVZUVAPROCESS* record) = 0;
  virtual HRESULT STDMETHODCALLTYPE NotifyPlugIns(DWORD value) = 0;
  virtual HRESULT STDMETHODCALLTYPE FireNotify(ZUVAARG arg) = 0;
  virtual HRESULT STDMETHODCALLTYPE FireNotify2(ZUVAARG a, ZUVAARG b) = 0;
};
PLAT_INTERFACE(IZUVAHost, IID_IZUVAHost, IConnectionPointContainer);

extern "C" {
// On success the caller owns one reference to the new host.
KVAPI HRESULT KvZUVA_CreateZUVAHost(IZUVAHost** host);
}
