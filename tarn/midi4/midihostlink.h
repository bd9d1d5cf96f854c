// The calls a MIDI track makes on its MIDI plug-in host. They live in a file
// of their own because the host's header brings the kernel's MIDI event
// record, which the MIDI code declares in its own form.
#pragma once

#include <vector>

#include "platform/com/unknown.h"
#include "platform/types.h"

struct IZUVAHost;
struct IKvZUVAEventQueue;
struct _zuvareginfo;
struct tKVLIST;
struct IPropertyPageSite;
struct IPropertyPage;

HRESULT MidiHost_Create(IZUVAHost** host);
void MidiHost_Release(IZUVAHost* host);
HRESULT MidiHost_QueryInterface(IZUVAHost* host, REFIID iid, void** out);
// client null stops the plug-ins and lets go of the client.
HRESULT MidiHost_SetClient(IZUVAHost* host, IUnknown* client, DWORD selectMask);
HRESULT MidiHost_AddPlugIn(IZUVAHost* host, _zuvareginfo* record);
HRESULT MidiHost_RemovePlugIn(IZUVAHost* host, _zuvareginfo* record);
// The host's instance of a record's plug-in (referenced), S_FALSE when none.
HRESULT MidiHost_FindPlugIn(IZUVAHost* host, _zuvareginfo* record, IUnknown** object);
// The registered plug-ins whose type selects them ((type & mask) == value)
// and the track's plug-ins of one kind, as two lists of records in place
// that the caller destroys.
HRESULT MidiHost_BuildPlugInLists(IZUVAHost* host, DWORD kind, DWORD value, DWORD mask, tKVLIST** available,
                                  tKVLIST** inUse);
// The property pages of the track's plug-ins of one kind, made, sited and
// given their objects by the host; MidiHost_FreePages gives them back.
HRESULT MidiHost_GetPages(IZUVAHost* host, IPropertyPageSite* site, DWORD kind, void** pages, LONG* count);
HRESULT MidiHost_FreePages(IZUVAHost* host, DWORD kind, void* pages, LONG count);
// One entry of such a list: its title, the object it shows and the page.
struct tKVMIDIHOSTPAGE {
  LPCWSTR title;
  IUnknown* object;
  IPropertyPage* page;
};
bool MidiHost_PageAt(const void* pages, LONG count, LONG index, tKVMIDIHOSTPAGE* out);
// A notice record (its address goes to the host's notice sinks).
HRESULT MidiHost_Notice(IZUVAHost* host, const void* notice);
// A position in ticks (the host's second notice: value, time format).
HRESULT MidiHost_Position(IZUVAHost* host, LONGLONG ticks, DWORD format);

// The object the host holds as its client: each client slot it calls goes to
// the track's slot of the same place in the track's table (MidiClient_Call,
// which the MIDI track code implements). It does not hold the track: the
// track detaches it before it goes, and calls after that fail.
typedef DWORD_PTR MIDICLIENTARG;
HRESULT MidiHost_CreateClient(void* track, IUnknown** client);
void MidiHost_DetachClient(IUnknown* client);
HRESULT MidiClient_Call(void* track, int slot, MIDICLIENTARG a, MIDICLIENTARG b, MIDICLIENTARG c, MIDICLIENTARG d,
                        MIDICLIENTARG e, MIDICLIENTARG f);

// The engine's player and a track's plug-in host: one 32-byte event record
// (the MIDI code's and the kernel's share the layout) and, for a long
// message, its bytes (their count is in the record's message word).
struct KvMidiHostRecord {
  BYTE bytes[32];
  const BYTE* longData;
};
// Takes each event the plug-ins leave: its record and a long message's bytes
// (null for a short one), valid during the call.
typedef void (*KVMIDIHOSTSINK)(void* context, const BYTE* record, const BYTE* longData);
// The plug-ins of `track` (an object that answers its plug-in host) process
// [start, end) in ticks with the play state `state` (1 a window to play,
// 0x10001 after a locate, 0x20001 a position notice): `records` go into
// `*queue` (made on first use; MidiHost_ReleaseQueue lets it go) and what the
// plug-ins leave there goes to `sink`, in the queue's order. A long message
// is put together in `scratch`, whose room the caller makes beforehand.
// S_FALSE, nothing sunk, when the track has no host; after a failure nothing
// is sunk either and the caller plays the records unprocessed.
HRESULT MidiHost_ProcessWindow(IUnknown* track, IKvZUVAEventQueue** queue, LONGLONG start, LONGLONG end, DWORD format,
                               DWORD state, const KvMidiHostRecord* records, size_t count, std::vector<BYTE>* scratch,
                               KVMIDIHOSTSINK sink, void* context);
void MidiHost_ReleaseQueue(IKvZUVAEventQueue*& queue);
