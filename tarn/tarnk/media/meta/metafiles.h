// Storing a media file's metadata: kind by kind into the media file (WAV,
// AIFF or Wave64) or into its ".kvl" side file (a RIFF form "KVPL" bound to
// the media file by a "KVPI" chunk naming it), deleting metadata chunks and
// looking for markers.
#pragma once

#include <string>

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
// A RIFF file's media tags: the information record and the records as a
// stream standing at its start; S_FALSE with neither when it has none.
KVAPI HRESULT KvFMMeta_ReadMediaTags(LPCWSTR path, KVMEDIATAGSINFO* info, IStream** records);
}

// The steps the writers above are made of, inside the library.
// The requested kinds the meta holds (with update, also those it marks changed).
DWORD KvFMMeta_SelectKinds(IKvReadMeta* meta, bool update, DWORD requested);
// Appends the kinds' chunks at the end of the open file's form.
HRESULT KvFMMeta_WriteChunks(HANDLE file, DWORD rate, IKvReadMeta* meta, DWORD kinds, bool w64 = false);
HRESULT KvFMMeta_DeleteKinds(HANDLE file, DWORD kinds);
HRESULT KvFMMeta64_DeleteKinds(HANDLE file, DWORD kinds);
HRESULT KvFMMeta_DeleteUnknownChunks(HANDLE file, IKvReadMeta* meta);
// The "KVPI" chunk that binds a side file to its media file.
HRESULT KvFMMeta_WriteAttachedName(HANDLE file, LPCWSTR mediaPath);
HRESULT KvFMMeta_CreateSideFile(LPCWSTR mediaPath, LPCWSTR sidePath, DWORD rate, IKvReadMeta* meta, DWORD kinds,
                                bool w64);
// True when the media file has a side file; name holds the last name tried.
bool KvFMMeta_FindSideFile(LPCWSTR mediaPath, std::u16string* name);
HRESULT KvFMMeta_UpdateSideFile(LPCWSTR mediaPath, DWORD rate, IKvReadMeta* meta, DWORD kinds);
