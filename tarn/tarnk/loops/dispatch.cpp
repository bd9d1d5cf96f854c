// Dispatchers: the kernel's output base is offset so that the piece's local
// frame firstOffset lands on output frame outFrame.
#include "tarnk/loops/dispatch.h"

#include "tarnk/kvapi.h"

namespace {

// Turns a request for part of a piece into one kernel call, with the kernel chosen by sample
// width, source channels and output channels. Each dispatcher shifts the output pointer with Base
// and passes local frames firstOffset to firstOffset + count. Copy and both fades share
// DispatchPieceKernel because their kernels have one signature; crossfade and varispeed need an
// extra argument and make the call themselves. The kernel's return value is dropped.
inline BOOL Pcm16(const WAVEFORMATEX* f) { return f->wBitsPerSample == 16; }
inline INT32 SrcChannels(const WAVEFORMATEX* f) { return f->nChannels == 1 ? 1 : 2; }

// For outFrame 100, firstOffset 30 and stride 2 the result is out + 140; the kernel writes local
// frame 30 another 60 floats on, at 200, where output frame 100 starts.
inline float* Base(float* out, DWORD outFrame, DWORD firstOffset, DWORD stride) {
  // The difference is negative when firstOffset is larger, as with outFrame 0 and firstOffset 50.
  // Both terms become signed before the subtraction, since a DWORD result would wrap to a huge
  // forward offset.
  const ptrdiff_t frame = static_cast<ptrdiff_t>(outFrame) - static_cast<ptrdiff_t>(firstOffset);
  return out + frame * static_cast<ptrdiff_t>(stride);
}

// sourcePosition goes in without firstOffset because the kernel adds its first frame itself, while
// fadePosition must already include it. Treating the two alike would shift the audio against its
// fade.
HRESULT DispatchPieceKernel(KVLOOPCOPYKERNEL kernel, float* out, const void* source, DWORD outFrame, DWORD stride,
                            DWORD sourceFrames, DWORD sourcePosition, DWORD firstOffset, DWORD count,
                            DWORD fadePosition, DWORD fadeLength, const WAVEFORMATEX* f, const tKVGAINRAMP* gain,
                            const tKVGAINRAMP* gain2, DWORD replace) {
  kernel(Base(out, outFrame, firstOffset, stride), source, sourcePosition, firstOffset, firstOffset + count,
         fadePosition, fadeLength, gain, gain2, sourceFrames, SrcChannels(f), static_cast<INT32>(replace));
  return S_OK;
}

}  // namespace

extern "C" {

KVAPI HRESULT loop_DispatchCopy(float* out, const void* source, DWORD outFrame, DWORD outChannels,
                                DWORD sourceFrames, DWORD sourcePosition, DWORD firstOffset, DWORD count,
                                DWORD fadePosition, DWORD fadeLength, const WAVEFORMATEX* f, DWORD,
                                const tKVGAINRAMP* gain, const tKVGAINRAMP* gain2, DWORD replace) {
  // The stride given to Base must equal the channel count the kernel is built for, so both come
  // from this one value.
  const INT32 outCh = outChannels == 2 ? 2 : 1;
  return DispatchPieceKernel(loop_GetCopyKernel(Pcm16(f), SrcChannels(f), outCh), out, source, outFrame,
                             static_cast<DWORD>(outCh), sourceFrames, sourcePosition, firstOffset, count,
                             fadePosition, fadeLength, f, gain, gain2, replace);
}

KVAPI HRESULT loop_DispatchFadeIn(float* out, const void* source, DWORD outFrame, DWORD outChannels,
                                  DWORD sourceFrames, DWORD sourcePosition, DWORD firstOffset, DWORD count,
                                  DWORD fadePosition, DWORD fadeLength, const WAVEFORMATEX* f, DWORD,
                                  const tKVGAINRAMP* gain, const tKVGAINRAMP* gain2, DWORD replace) {
  // The fade-in kernel writes two floats per frame, so another output layout is left untouched and
  // still answered with S_OK.
  if (outChannels != 2) return S_OK;
  return DispatchPieceKernel(loop_GetFadeInKernel(Pcm16(f), SrcChannels(f)), out, source, outFrame, 2,
                             sourceFrames, sourcePosition, firstOffset, count, fadePosition, fadeLength, f, gain,
                             gain2, replace);
}

KVAPI HRESULT loop_DispatchFadeOut(float* out, const void* source, DWORD outFrame, DWORD outChannels,
                                   DWORD sourceFrames, DWORD sourcePosition, DWORD firstOffset, DWORD count,
                                   DWORD fadePosition, DWORD fadeLength, const WAVEFORMATEX* f, DWORD,
                                   const tKVGAINRAMP* gain, const tKVGAINRAMP* gain2, DWORD replace) {
  if (outChannels != 2) return S_OK;
  return DispatchPieceKernel(loop_GetFadeOutKernel(Pcm16(f), SrcChannels(f)), out, source, outFrame, 2,
                             sourceFrames, sourcePosition, firstOffset, count, fadePosition, fadeLength, f, gain,
                             gain2, replace);
}

KVAPI HRESULT loop_DispatchCrossfade(float* out, const void* source, DWORD outFrame, DWORD outChannels,
                                     DWORD sourceFrames, DWORD sourcePosition1, DWORD sourcePosition2,
                                     DWORD firstOffset, DWORD count, DWORD fadePosition, DWORD fadeLength,
                                     const WAVEFORMATEX* f, DWORD, const tKVGAINRAMP* gain,
                                     const tKVGAINRAMP* gain2, DWORD replace) {
  const INT32 outCh = outChannels == 2 ? 2 : 1;
  // The positions change places here: the kernel takes the fading-in read first, so
  // sourcePosition2 fades in and sourcePosition1 fades out.
  loop_GetCrossfadeKernel(Pcm16(f), SrcChannels(f), outCh)(
      Base(out, outFrame, firstOffset, static_cast<DWORD>(outCh)), source, sourcePosition2, sourcePosition1,
      firstOffset, firstOffset + count, fadePosition, fadeLength, gain, gain2, sourceFrames, SrcChannels(f),
      static_cast<INT32>(replace));
  return S_OK;
}

KVAPI HRESULT loop_DispatchVarispeed(float* out, const void* source, DWORD outFrame, DWORD outChannels,
                                     DWORD sourceFrames, DWORD sourcePosition, DWORD firstOffset, DWORD count,
                                     DWORD fadePosition, DWORD fadeLength, DWORD sliceLength,
                                     const WAVEFORMATEX* f, DWORD, const tKVGAINRAMP* gain,
                                     const tKVGAINRAMP* gain2, DWORD replace) {
  if (outChannels != 2) return S_OK;
  // The kernel spreads sliceLength source frames over fadeLength output frames, so their ratio
  // sets the reading speed.
  loop_GetVarispeedKernel(Pcm16(f), SrcChannels(f))(Base(out, outFrame, firstOffset, 2), source, sourcePosition,
                                                     firstOffset, firstOffset + count, fadePosition, fadeLength,
                                                     sliceLength, gain, gain2, sourceFrames, SrcChannels(f),
                                                     static_cast<INT32>(replace));
  return S_OK;
}

}  // extern "C"
