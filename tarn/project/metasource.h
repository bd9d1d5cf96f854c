// The metadata a media writer pulls for a file the program writes: markers
// and regions of a time window, the summary, the loop information and the
// project link, each handed out as a stream. The byte layout of the streams
// is the one the kernel's metadata writers read.
#pragma once

#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/meta/metainterfaces.h"

struct tKVLIST;
struct _summarylisttag;
struct _tagKVFIO_linkprojinfo;
struct CKvMetaSource;
struct tKVSTRETCHINFO;
struct tKVSTRETCHINFO2;

#define KVMETASRC_E_PASTEND static_cast<HRESULT>(0x800A0026u)

// A new source with one reference; its main interface is IKvReadMeta.
HRESULT MetaSource_Create(CKvMetaSource** out);
IKvReadMeta* MetaSource_Meta(CKvMetaSource* source);
void MetaSource_Release(CKvMetaSource* source);
// Markers and regions (the project's marker item lists) within the window
// [start, start + length] (both 0: everything), written relative to its
// start; with ticksToTime their positions are ticks of the current project.
HRESULT MetaSource_Init(CKvMetaSource* source, tKVLIST* markers, tKVLIST* regions, const _summarylisttag* summary,
                        LONGLONG windowStart, LONGLONG windowLength, BOOL ticksToTime);
// The 24-byte loop information, with the loop's stretch records (its first
// stretch block) and groove records (its second) when given.
HRESULT MetaSource_SetLoopInfo(CKvMetaSource* source, const BYTE loopInfo[24], const tKVSTRETCHINFO* stretch = nullptr,
                               const tKVSTRETCHINFO2* groove = nullptr);
HRESULT MetaSource_SetProjectLink(CKvMetaSource* source, BOOL present, const _tagKVFIO_linkprojinfo* link);
// 0, or KVERR_NOTFOUND when the item is absent.
HRESULT MetaSource_GetSummaryText(CKvMetaSource* source, DWORD id, LPWSTR buffer, int length);
// The region stream: items of 28 bytes, the name, then the comment.
HRESULT MetaSource_GetRegionStream(CKvMetaSource* source, IStream** out);
