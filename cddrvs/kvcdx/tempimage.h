// The temporary image a burn may render first and then burn from: raw CD
// audio frames, no header, file size / 4 frames. A stamp beside the image
// ("<image>.stamp") records how it was made, so a later burn reuses it only
// when it still matches the audio; a prerender writes "<image>.part" and
// renames it into place when complete, so a failed one leaves nothing.
#pragma once

#include "cddrvs/kvcdx/kvcdxburn.h"

// The stamp: 24 bytes, little-endian.
#define KVCDX_STAMP_BYTES 24
#define KVCDX_STAMP_TAO 0x1u        // made by the track-at-once prerender
#define KVCDX_STAMP_SELECTION 0x2u  // of the selection only
struct tCDXIMAGESTAMP {
  UINT64 frames;
  DWORD flags;  // KVCDX_STAMP_*
};

// Frames and bytes of a prerender chunk.
constexpr DWORD kCdxPrerenderChunkFrames = 262144;

extern "C" {
// A track-at-once image source over `path` with `frames` frames after
// `silentFrames` frames of silence; one reference.
KVCDXAPI HRESULT CdxTempImage_CreateTao(LPCWSTR path, INT64 frames, INT64 silentFrames, IKvCDAudioSource** out);
// A disc-at-once image source over `path`, its length taken from the file
// when opened; one reference.
KVCDXAPI HRESULT CdxTempImage_CreateDao(LPCWSTR path, IKvCDDiscAudioSource** out);

// The stamp's bytes, and the stamp read from bytes (FALSE when they are not
// a stamp of this form).
KVCDXAPI void CdxImageStamp_Write(const tCDXIMAGESTAMP* stamp, BYTE out[KVCDX_STAMP_BYTES]);
KVCDXAPI BOOL CdxImageStamp_Parse(const BYTE* bytes, size_t size, tCDXIMAGESTAMP* out);
// The stamp beside an image (FALSE when missing or damaged), and writing it.
KVCDXAPI BOOL CdxImageStamp_Load(LPCWSTR imagePath, tCDXIMAGESTAMP* out);
KVCDXAPI HRESULT CdxImageStamp_Save(LPCWSTR imagePath, const tCDXIMAGESTAMP* stamp);
// TRUE when the image, its stamp and `expected` agree (frames, flags, and
// the file holding exactly that many frames).
KVCDXAPI BOOL CdxTempImage_Matches(LPCWSTR imagePath, const tCDXIMAGESTAMP* expected);
// Removes the image, its stamp and a left-over part file.
KVCDXAPI void CdxTempImage_Delete(LPCWSTR imagePath);
}

// What a prerender shows while it runs: `show` gets every status and
// answers nonzero when the user asked to cancel. Either may be null.
struct tCDXPRERENDERUI {
  BOOL (*show)(void* context, const tCDBURNSTATUS* status);
  void* context;
};

// Renders the program's track-at-once source (its selection when
// `selectionOnly`) into the image, or reuses a matching image without
// reading the source. *frames gets the image's length.
KVCDXAPI HRESULT Tao_Prerender(IKvCDTrackAudioSource* source, const tCDXPRERENDERUI* ui, BOOL selectionOnly,
                               BOOL test, LPCWSTR imagePath, DWORD* frames);
// Renders a disc-at-once source into the image on a worker thread while the
// caller's thread keeps its messages moving; `total` frames are read. With
// an `owner`, a source's notice is put to the user, and anything but Yes
// answers KVCDX_E_NOTCONTINUED.
KVCDXAPI HRESULT Dao_Prerender(IKvCDDiscAudioSource* source, LPCWSTR imagePath, const tCDXPRERENDERUI* ui,
                               INT64 total, HWND owner);
