// The reader object of a media file as the program uses it: its streams,
// their stream objects with the audio read interface, its metadata (loop
// properties, the record enumerator) and the file's own writer.
#pragma once

#include "platform/com/stream.h"
#include "platform/gdi/gdidefs.h"
#include "platform/com/unknown.h"
#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"

inline constexpr IID IID_IKvMediaStream = {0x60FD1C41, 0x7825, 0x11D3, {0xA4, 0x83, 0x00, 0x10, 0x5A, 0x24, 0xAA, 0x37}};
inline constexpr IID IID_IKvReadAudioStream = {0x8EBC1B81, 0x775E, 0x11D3, {0xA4, 0x83, 0x00, 0x10, 0x5A, 0x24, 0xAA, 0x37}};
inline constexpr IID IID_IKvReadVideoStream = {0x60FD1C42, 0x7825, 0x11D3, {0xA4, 0x83, 0x00, 0x10, 0x5A, 0x24, 0xAA, 0x37}};
inline constexpr IID IID_IKvReadMidiStream = {0xC81F39C3, 0x0FB2, 0x4186, {0x8B, 0x3B, 0x9D, 0xC8, 0x99, 0xD2, 0x0E, 0x85}};
inline constexpr IID IID_IKvLoopProperties = {0xF0345341, 0xBAF2, 0x11D4, {0xB2, 0x6A, 0x00, 0xA0, 0xD2, 0x18, 0x83, 0x87}};
// The reader object's own interface (the plug-in class keeps IKvReadFileClass).
inline constexpr IID IID_IKvMediaFile = {0x6C0F3A53, 0x2B7E, 0x4D18, {0x9A, 0x61, 0x3E, 0x52, 0x0B, 0x7D, 0x41, 0xC2}};
inline constexpr IID IID_IKvFileInfo = {0x6C0F3A54, 0x2B7E, 0x4D18, {0x9A, 0x61, 0x3E, 0x52, 0x0B, 0x7D, 0x41, 0xC2}};
inline constexpr IID IID_IKvRenderWriter = {0x6C0F3A55, 0x2B7E, 0x4D18, {0x9A, 0x61, 0x3E, 0x52, 0x0B, 0x7D, 0x41, 0xC2}};
inline constexpr IID IID_IKvRenderSink = {0x6C0F3A56, 0x2B7E, 0x4D18, {0x9A, 0x61, 0x3E, 0x52, 0x0B, 0x7D, 0x41, 0xC2}};
// The loop record a sink writes, handed to it by whoever rewrites a file's
// loop information (not the metadata interface IKvReadMeta).
inline constexpr IID IID_IKvMetaWriterSource = {0x6C0F3A57, 0x2B7E, 0x4D18, {0x9A, 0x61, 0x3E, 0x52, 0x0B, 0x7D, 0x41, 0xC2}};

// Reader stream types.
#define KVMEDIATYPE_AUDIO 1u
#define KVMEDIATYPE_VIDEO 2u
#define KVMEDIATYPE_MIDI 4u
#define KVMEDIATYPE_OTHER 8u

#define KVERR_ENDOFSTREAM static_cast<HRESULT>(0x800A0026u)

// A stream's description. The caller points `format` at `formatCapacity`
// bytes; the reader reports the bytes the format needs in `formatSize` and
// copies it when it fits.
struct KVMEDIASTREAMDESC {
  DWORD size;  // sizeof(KVMEDIASTREAMDESC)
  DWORD formatCapacity;
  DWORD formatSize;
  void* format;
  BYTE loop[32];  // the loop-information block: u32 size 32 when present
};

// The parameters of opening a stream: the format the caller wants.
#define KVMEDIAOPEN_BYTES 1068u
struct KVMEDIAOPENPARAMS {
  DWORD size;  // KVMEDIAOPEN_BYTES
  DWORD hasFormat;
  BYTE format[KVMEDIAOPEN_BYTES - 8];  // a WAVEFORMATEX for audio
};
static_assert(sizeof(KVMEDIAOPENPARAMS) == KVMEDIAOPEN_BYTES);

// A stream of a media file.
struct IKvMediaStream : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reserved1(DWORD_PTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved2() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProxyLevel(DWORD* level) = 0;  // 0..3
  virtual HRESULT STDMETHODCALLTYPE GetStreamInfo(DWORD* a, DWORD* b, DWORD* c) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLength(LONGLONG* hundredNs) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStreamValue(LONGLONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOwnerThread(DWORD threadId) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;
};
PLAT_INTERFACE(IKvMediaStream, IID_IKvMediaStream, IUnknown);

// The readable audio of a stream: eighteen operations with IUnknown's.
struct IKvReadAudioStream : IKvMediaStream {
  virtual HRESULT STDMETHODCALLTYPE GetFrameLength(LONGLONG* frames) = 0;
  // needed = 18 + cbSize; a null buffer only reports it. The loop block (32
  // bytes) is filled when given.
  virtual HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX* buffer, DWORD size, DWORD* needed, void* loopBlock,
                                              DWORD loopSize, DWORD* loopNeeded) = 0;
  virtual HRESULT STDMETHODCALLTYPE TestFormat(const WAVEFORMATEX* format) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFormatPointer(DWORD_PTR, const WAVEFORMATEX** format, DWORD_PTR) = 0;
  // S_OK; S_FALSE (or KVERR_ENDOFSTREAM) at the end of the stream.
  virtual HRESULT STDMETHODCALLTYPE ReadFrames(LONGLONG position, void* buffer, DWORD frames, DWORD* read) = 0;
  // A handle of its own for direct reads of the sample bytes, only where the
  // file stores them as handed out; the caller closes it with CloseFileHandle.
  virtual HRESULT STDMETHODCALLTYPE GetFileSpan(LONGLONG* offset, LONGLONG* length, HANDLE* file) = 0;
  virtual HRESULT STDMETHODCALLTYPE CloseFileHandle(HANDLE file) = 0;
};
PLAT_INTERFACE(IKvReadAudioStream, IID_IKvReadAudioStream, IKvMediaStream);

// The readable video of a stream: frames lent by number and handed back,
// its rate, count and picture format. Twenty-two operations with IUnknown's.
struct IKvReadVideoStream : IKvMediaStream {
  // The stream's frame-information source; readers without one answer
  // E_NOTIMPL with a null object.
  virtual HRESULT STDMETHODCALLTYPE GetFrameSource(IUnknown** source) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFrameRate(double* rate) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFrameCount(LONGLONG* count) = 0;
  // The BITMAPINFOHEADER with its masks or colour table, and the 64-byte
  // video format block; E_OUTOFMEMORY when a given buffer is too small.
  virtual HRESULT STDMETHODCALLTYPE GetFormat(BITMAPINFOHEADER* format, DWORD size, DWORD* needed, BYTE* block,
                                              DWORD blockSize, DWORD* blockNeeded) = 0;
  // Lends frame `frame`: its pixels (bottom row), the step to the row above
  // and its header stay valid until ReleaseFrame(pixels). S_FALSE: no frame.
  virtual HRESULT STDMETHODCALLTYPE ReadFrame(LONGLONG frame, void** pixels, LONG* stride,
                                              BITMAPINFOHEADER** header, DWORD reserved, LONGLONG* frameRead,
                                              DWORD flags, void* directTarget) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReleaseFrame(void* pixels) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved18(DWORD, DWORD, DWORD) = 0;
  // Asks for frames at numerator / denominator of the stream's size (a
  // reduced decode); S_OK when the stream's frames and format now follow it.
  virtual HRESULT STDMETHODCALLTYPE SetDecodeScale(DWORD numerator, DWORD denominator) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved20(DWORD, DWORD, DWORD) = 0;
  // The two words of the coded format a direct target must accept to take
  // the stream's frames as they are: the coded frames' FOURCC and their size
  // (width << 16 | height). S_FALSE when the stream has none to hand over.
  virtual HRESULT STDMETHODCALLTYPE GetDirectFormat(DWORD* format, DWORD* variant) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPlaybackRate(double* rate) = 0;
};
PLAT_INTERFACE(IKvReadVideoStream, IID_IKvReadVideoStream, IKvMediaStream);

// ReadFrame flags.
#define KVREADFRAME_LEND 0x2u     // lend the stream's own pixels where it can
#define KVREADFRAME_QUALITY 0x8u  // full decode quality

// Loop information a file carries, through the metadata object.
struct IKvLoopProperties : IUnknown {
  // S_OK with the 24 little-endian bytes of the record; S_FALSE without one.
  virtual HRESULT STDMETHODCALLTYPE GetLoopInfo(BYTE record[24]) = 0;
  // Five u32 of stretch information; S_FALSE without any.
  virtual HRESULT STDMETHODCALLTYPE GetStretchInfo(DWORD fields[5]) = 0;
  // The stretch records: a 12-byte header (u32 count third), 32-byte records.
  virtual HRESULT STDMETHODCALLTYPE GetStretchRecords(IStream** out) = 0;
};
PLAT_INTERFACE(IKvLoopProperties, IID_IKvLoopProperties, IUnknown);

struct IKvRenderSink;

// A writer for a file format.
struct IKvRenderWriter : IUnknown {
  // On an existing file when a path is given.
  virtual HRESULT STDMETHODCALLTYPE OpenSink(IKvRenderSink** out, LPCWSTR path, DWORD reserved1, DWORD reserved2) = 0;
};
PLAT_INTERFACE(IKvRenderWriter, IID_IKvRenderWriter, IUnknown);

// The loop information a sink writes into a file's metadata.
struct IKvMetaWriterSource : IUnknown {
  // S_OK with the 24 bytes of the record; S_FALSE without one.
  virtual HRESULT STDMETHODCALLTYPE GetLoopRecord(BYTE record[24]) = 0;
};
PLAT_INTERFACE(IKvMetaWriterSource, IID_IKvMetaWriterSource, IUnknown);

// A file being written. The file is written beside its target and renamed
// over it only when complete.
struct IKvRenderSink : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOutputPath(LPCWSTR path) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddSource(IKvReadAudioStream* source, DWORD reserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMetaSource(IKvMetaWriterSource* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE Render(IUnknown* progress) = 0;
  // Rewrites only the metadata of the existing file.
  virtual HRESULT STDMETHODCALLTYPE WriteMetadata(DWORD sampleRate) = 0;
};
PLAT_INTERFACE(IKvRenderSink, IID_IKvRenderSink, IUnknown);

struct IKvFileInfo : IUnknown {
  // The writer of the file's own format; fails when it cannot be written.
  virtual HRESULT STDMETHODCALLTYPE GetWriter(IKvRenderWriter** out) = 0;
};
PLAT_INTERFACE(IKvFileInfo, IID_IKvFileInfo, IUnknown);

// The reader object of a media file.
struct IKvMediaFile : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetFileInfo(IKvFileInfo** out) = 0;
  // Item kinds: 1 a stream's name, 2 its format text, 3 a MIDI file's tempo.
  virtual HRESULT STDMETHODCALLTYPE GetItemText(LPWSTR buffer, int capacity, LONG stream, DWORD kind) = 0;
  // Lets go of the file; the object stays usable for Reopen.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual DWORD STDMETHODCALLTYPE NeedsReopen() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reopen(DWORD access, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPath(LPWSTR buffer, int capacity) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStreamCount(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStreamDescription(KVMEDIASTREAMDESC* desc, LONG stream, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStreamType(LONG stream, DWORD* type, LONG* ordinal) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindStream(LONG ordinal, DWORD type, LONG* stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenStream(IUnknown** out, LONG type, LONG stream, DWORD, DWORD,
                                               const KVMEDIAOPENPARAMS* params) = 0;
  // KVERR_CODECOPEN when the stream cannot be handed out as asked.
  virtual HRESULT STDMETHODCALLTYPE PrepareStream(LONG stream, DWORD, DWORD, const KVMEDIAOPENPARAMS* params) = 0;
  // The metadata object (IKvReadMeta); it answers IKvLoopProperties and the
  // record enumerator when the file carries them.
  virtual HRESULT STDMETHODCALLTYPE GetMeta(IUnknown** out) = 0;
};
PLAT_INTERFACE(IKvMediaFile, IID_IKvMediaFile, IUnknown);
