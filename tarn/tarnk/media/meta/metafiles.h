// Storing a media file's metadata: kind by kind into the media file (WAV,
// AIFF or Wave64) or into its ".kvl" side file (a RIFF form "KVPL" bound to
// the media file by a "KVPI" chunk naming it), deleting metadata chunks and
// looking for markers.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"
#include "tarnk/media/meta/metainterfaces.h"

extern "C" {
KVAPI DWORD KvFMMeta_KindFromGuid(GUID kind);

KVAPI HRESULT KvFMMeta_openAndWriteMetaStreamEx(LPCWSTR path, int appendOnly, DWORD rate, IKvReadMeta* meta,
                                                KVFIO_TYPESOFMETADATA mediaKinds, KVFIO_TYPESOFMETADATA sideKinds);
KVAPI HRESULT KvFMMeta_openAndWriteMetaStream(LPCWSTR path, int appendOnly, int toSideFile, DWORD rate,
                                              IKvReadMeta* meta);
KVAPI HRESULT KvFMMeta_WriteMetaStream(LPCWSTR path, int toSideFile, DWORD rate, IKvReadMeta* meta);
KVAPI HRESULT KvFMMeta_WriteMetaStreamEx(LPCWSTR path, int toSideFile, DWORD rate, IKvReadMeta* meta,
                                         KVFIO_TYPESOFMETADATA kinds);
KVAPI HRESULT KvFMMeta_UpdateMetaStream2(LPCWSTR path, DWORD rate, IKvReadMeta* meta,
                                         KVFIO_TYPESOFMETADATA mediaKinds, KVFIO_TYPESOFMETADATA sideKinds);
KVAPI HRESULT KvFMMeta_UpdateMetaStreamEx(LPCWSTR path, int toSideFile, DWORD rate, IKvReadMeta* meta,
                                          KVFIO_TYPESOFMETADATA kinds);
KVAPI HRESULT KvFMMeta_UpdateMetaStream(LPCWSTR path, int toSideFile, DWORD rate, IKvReadMeta* meta);

KVAPI HRESULT KvFMMeta64_openAndWriteMetaStream(LPCWSTR path, int appendOnly, DWORD rate, IKvReadMeta* meta,
                                                KVFIO_TYPESOFMETADATA mediaKinds, KVFIO_TYPESOFMETADATA sideKinds);
KVAPI HRESULT KvFMMeta64_UpdateMetaStream(LPCWSTR path, DWORD rate, IKvReadMeta* meta,
                                          KVFIO_TYPESOFMETADATA mediaKinds, KVFIO_TYPESOFMETADATA sideKinds);

KVAPI HRESULT KvFMMeta_CreateMetaName(LPCWSTR mediaPath, LPWSTR out, DWORD capacity, int append);
KVAPI BOOL KvFMMeta_IsMetaFile(LPCWSTR mediaPath, LPCWSTR sidePath);
KVAPI HRESULT KvFMMeta_ChangeAttachedFilename(LPCWSTR sidePath, LPCWSTR newMediaPath);
KVAPI HRESULT KvFMMeta_DeleteMetaChunks(LPCWSTR path);
KVAPI HRESULT KvFMMeta_DeleteMetaChunksEx(LPCWSTR path, KVFIO_TYPESOFMETADATA kinds, int wave64);
KVAPI HRESULT KvFMMeta_LookForMarkers(LPCWSTR path);
}
