// Media records opened through their file's reader: checking the file,
// opening and rebuilding the stream records, closing, reopening, errors and
// loading an audio stream into memory for the loop engine.
#pragma once

#include "platform/types.h"
#include "tracks/media.h"

struct IKvFileIOManager;
struct IKvMediaFile;
struct IKvRenderWriter;
struct IKvReadAudioStream;
struct IKvReadVideoStream;
struct KVMEDIASTREAMDESC;

// (context, fraction done); KVERR_CANCELLED stops the load.
typedef HRESULT (*MEDIAPROGRESS)(void* context, float fraction);

// The manager through which media records open their readers (one
// reference kept; null drops it). Without one a record only notes whether
// its file exists and its streams come from whoever creates it.
void Media_SetFileIOManager(IKvFileIOManager* manager);
IKvFileIOManager* Media_GetFileIOManager();
// A new manager with the program's file formats (the program keeps one for
// the run; the media database client makes its own).
HRESULT FileIO_CreateManager(IKvFileIOManager** out);

HRESULT Media_SetError(tKVMEDIA* media, HRESULT code, LPCWSTR text);
// E_INVALIDARG when the text does not fit (the code is still given).
HRESULT Media_GetErrorText(const tKVMEDIA* media, HRESULT* code, LPWSTR buffer, int capacity);
// 1 unchanged, 0 changed (or first seen), KVERR_NOTFOUND when no file that
// reads is there. Asked without opening the file; `probed`, when given, is
// a probe of the record's path just made within the same open.
HRESULT Media_CheckFileTime(tKVMEDIA* media, const PlatFileProbe* probed = nullptr);
// The record's reader with a reference, opened on first use.
HRESULT Media_OpenReader(tKVMEDIA* media, IKvMediaFile** out);
// The writer of the media file's own format (a reference for the caller)
// and the file's path, through which its metadata is written anew.
HRESULT Media_GetFileWriter(tKVMEDIA* media, IKvRenderWriter** writer, LPWSTR path, int capacity);
// S_OK, KVS_SOMESTREAMSFAILED, KVMEDIA_LAYOUTCHANGED (nothing changed) or
// the reader's error.
HRESULT Media_OpenStreams(tKVMEDIA* media);
// The file check and the streams of a new record; failures are stored with
// their message and the record goes offline.
HRESULT Media_OpenPath(tKVMEDIA* media, const PlatFileProbe* probed = nullptr);
HRESULT MediaStream_Open(tKVMEDIASTREAM* stream, tKVMEDIA* media, IKvMediaFile* reader,
                         const KVMEDIASTREAMDESC* desc, UINT* message);
// A MIDI stream object becomes the stream's data (a reference kept): its
// length and value read through the MIDI read interface, the stream usable.
// E_NOINTERFACE (nothing kept) for an object that is not MIDI.
HRESULT MediaStream_Attach(tKVMEDIASTREAM* stream, IUnknown* object, const KVMEDIASTREAMDESC* desc);
void MediaStream_Release(tKVMEDIASTREAM* stream);
void MediaStream_Detach(tKVMEDIASTREAM* stream);
// TRUE when there was nothing to free.
BOOL MediaStream_FreeMemoryCopy(tKVMEDIASTREAM* stream);
void Media_CloseReaders(tKVMEDIA* media);
// KVERR_MEDIALOCKED while locked, KVERR_BUSY while peaks are built.
HRESULT Media_Close(tKVMEDIA* media, BOOL closeProxies);
HRESULT Media_Reopen(tKVMEDIA* media);
// An online record whose file has gone is closed with the missing-file
// error (S_FALSE), so that whoever takes it from a pool finds the file
// missing as a fresh open would. S_OK when there was nothing to do.
HRESULT Media_CloseIfMissing(tKVMEDIA* media);
HRESULT MediaStream_GetAudioReader(tKVMEDIASTREAM* stream, IKvReadAudioStream** out);
// The video read interface of a video stream, opened on first use.
HRESULT MediaStream_GetVideoReader(tKVMEDIASTREAM* stream, IKvReadVideoStream** out);
// The whole stream with the wrap area after it; more than 16-bit PCM
// becomes 32-bit float, other formats but 16-bit PCM become 16-bit PCM.
// A failed or cancelled load keeps the old copy.
HRESULT MediaStream_LoadIntoMemory(tKVMEDIASTREAM* stream, IKvReadAudioStream* read, MEDIAPROGRESS progress,
                                   void* context);
// Loads the stream when it is not in memory and points the loop's source at
// the in-memory block (through its slot, so a reload is followed).
HRESULT MediaStream_FillLoopSource(tKVMEDIASTREAM* stream, IKvReadAudioStream* read, tKVLOOP* loop,
                                   MEDIAPROGRESS progress, void* context);
// Copies the video-information mark of each saved stream to the stream of
// the same kind and ordinal; E_FAIL when the stream sets differ.
HRESULT Media_CopyStreamMarks(tKVMEDIA* media, const tKVMEDIA* saved);
LONG MediaStreams_CountActive(const tKVMEDIA* media);
DWORD Media_GetPrimaryStreamKind(tKVMEDIA* media);
tKVMEDIASTREAM* Media_GetStream(tKVMEDIA* media, LONG index);
LPCWSTR Media_GetPath(tKVMEDIA* media);
// The reader's format text of the stream.
HRESULT Media_GetStreamText(tKVMEDIASTREAM* stream, LPWSTR buffer, int capacity);
// The reader stream type of a stream kind.
DWORD Media_TypeOfKind(DWORD kind);
