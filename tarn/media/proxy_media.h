// A media's audio streams read through their proxy files, and building the
// proxies (proxy_media.cpp, proxy_build.cpp).
#pragma once

#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/media.h"

struct tKVPROJECT;

// The project's dirty bit for a stream switched to its proxy.
#define KVDIRTY_MEDIAPROXY 0x400u

// Switches a released audio stream to the proxy at `path`: its reader, its
// stream 0 opened in the stream record. On failure the stream is marked
// with the error flag.
HRESULT MediaStream_OpenProxy(tKVMEDIASTREAM* stream, LPCWSTR path);
// The same under the project's write lock, with the transport suspended
// unless `noSuspend`; the media's tracks are marked changed.
HRESULT MediaStream_AttachProxy(tKVPROJECT* project, tKVMEDIASTREAM* stream, LPCWSTR path, BOOL noSuspend);
BOOL MediaStream_ProxyIsCurrent(tKVMEDIASTREAM* stream);
HRESULT MediaStream_GetProxyPath(tKVMEDIASTREAM* stream, LPWSTR buffer, int capacity);
HRESULT MediaStream_CloseProxy(tKVMEDIASTREAM* stream);
// Writes the media's current file time into the stream's proxy.
HRESULT MediaStream_RestampProxy(tKVMEDIASTREAM* stream);
// TRUE when every stream read through a proxy has a current one (FALSE
// when none does).
BOOL Media_ProxiesCurrent(tKVMEDIA* media);
// After a rewrite of only the media's metadata: its proxies take the new
// file time, so they stay current.
HRESULT Media_RestampProxies(tKVMEDIA* media);
// The same around a rewrite that reopens the media's streams: the paths of
// the current proxies are taken before (at most `max`, KVMEDIA_MAXPROXIES),
// and restamped after.
int Media_GetCurrentProxyPaths(tKVMEDIA* media, WCHAR (*paths)[260], int max);
HRESULT Media_RestampProxyFiles(tKVMEDIA* media, WCHAR (*paths)[260], int count);

// Makes sure every audio stream of the media that wants a proxy has one:
// a current proxy is attached, else a build job is queued. Streams whose
// last build failed are retried only with `force`.
HRESULT Media_BuildAudioProxy(tKVPROJECT* project, tKVMEDIA* media, BOOL force);
HRESULT Media_BuildAudioProxyById(tKVPROJECT* project, DWORD mediaId);
// Every media of the project's pool, in key order, without force.
HRESULT Project_BuildAudioProxies(tKVPROJECT* project);

// Tests take the build jobs instead of the job thread and run them.
struct tKVJOB;
typedef HRESULT (*KVPROXYSUBMIT)(tKVJOB* job);
void Proxy_SetSubmitForTest(KVPROXYSUBMIT submit);
