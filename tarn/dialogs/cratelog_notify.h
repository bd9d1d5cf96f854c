// Notices to the media database: which media a project uses, which files
// were previewed, rendered or derived, and under which name a project is
// known. The database component itself is outside the program; a client
// installs the function that hands out its event sink. Every sender is
// silent: no client, a client switched off, no sink or no memory means no
// notice and no error.
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"

struct tKVPROJECT;
struct tKVMEDIA;

#define KVCRATELOG_USED 1
#define KVCRATELOG_RENDERED 2
#define KVCRATELOG_PREVIEWED 3
#define KVCRATELOG_RENDERED_ALT 5
#define KVCRATELOG_DERIVED 6

// Room for one media entry, its terminator included.
#define KVCRATELOG_ENTRYCHARS 522

// The database's event sink: a notice (kind and two texts), and a
// project's identity (its unique id, then its path).
inline constexpr IID IID_IKvCratelogSink = {0x27FCD985, 0x40AB, 0x455B, {0x88, 0x58, 0x5B, 0xFA, 0x55, 0x85, 0xEF, 0x58}};
struct IKvCratelogSink : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Notify(LONG kind, LPCWSTR first, LPCWSTR second) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetProjectIdentity(LPCWSTR uniqueId, LPCWSTR path) = 0;
};
PLAT_INTERFACE(IKvCratelogSink, IID_IKvCratelogSink, IUnknown);

// The client: a function handing out one sink reference, and its switch.
typedef HRESULT (*KVCRATELOGSINKPROC)(IKvCratelogSink** out);
void Cratelog_SetClient(KVCRATELOGSINKPROC getSink, BOOL enabled);
HRESULT Cratelog_GetEventSink(IKvCratelogSink** out);

void Cratelog_Notify(LONG kind, LPCWSTR first, LPCWSTR second);
void Cratelog_NotifyProjectIdentity(tKVPROJECT* project);
void Cratelog_NotifyPreviewed(tKVPROJECT* project, LPCWSTR path);
void Cratelog_NotifyMediaUsed(tKVPROJECT* project, tKVMEDIA* media);
void Cratelog_NotifyDerivedFile(tKVPROJECT* project, tKVMEDIA* media, LPCWSTR path);
void Cratelog_NotifyProjectSaved(tKVPROJECT* project, BOOL withIdentity);
void Cratelog_NotifyProjectOpened(tKVPROJECT* project);
void Cratelog_NotifyRendered(tKVPROJECT* project, LPCWSTR path);
void Cratelog_NotifyRenderedAlt(tKVPROJECT* project, LPCWSTR path);

// One entry at `out` (KVCRATELOG_ENTRYCHARS units of room): the media's
// path, and "|" with its earlier place for media copied into the temporary
// folder when that fits. Returns the position of its terminating zero.
LPWSTR Cratelog_FormatMediaEntry(tKVMEDIA* media, LPWSTR out, tKVPROJECT* project);
// The project's media as "[name*]entry*entry*...", in a new block freed
// with Cratelog_FreeMediaList; null without memory.
LPWSTR Cratelog_BuildMediaList(BOOL withProjectName, tKVPROJECT* project);
void Cratelog_FreeMediaList(LPWSTR list);
// The name notices carry: the unique id while the project is untitled, else its path.
LPCWSTR Cratelog_ProjectName(tKVPROJECT* project);
