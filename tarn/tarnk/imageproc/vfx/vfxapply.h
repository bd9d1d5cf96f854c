// Running one video effect plug-in over DIBs: a filter (an optional input
// and the output) or a transition (two inputs), wrapped in host surfaces,
// set up, given its parameters and progress, and executed; the result lands
// in the destination DIB. The cooked forms take the keyframe states ready
// made (KvVideoPlugin_GetAutomationParamsAt), the plain forms evaluate a
// filter record's keyframes themselves.
//
// A picture is passed as header, pixels (null: the DIB's own), rectangle
// (null: the whole picture), stride (0: the DIB's own), format record (at
// least four doubles; the third is the frame rate) and time (100 ns).
#pragma once

#include <cstdint>

#include "platform/com/dxtrans.h"
#include "tarnk/imageproc/vfx/vfxfilter.h"
#include "tarnk/kvapi.h"

inline constexpr IID IID_IKvVideoGenerator = {0x56A26895, 0xDF48, 0x47D2, {0xB8, 0xC6, 0xDF, 0xE8, 0xD4, 0xE7, 0x1E, 0x46}};

// Procedural plug-ins: told the effect's progress, the frame's time and rate.
struct IKvVideoGenerator : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetTime(double progress, int64_t time, double rate) = 0;
};
PLAT_INTERFACE(IKvVideoGenerator, IID_IKvVideoGenerator, IUnknown);

extern "C" {
KVAPI HRESULT KvVideoPlugin_ApplyFilterAuto(BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect,
                                            LONG dstStride, const double* dstFormat, int64_t dstTime,
                                            BITMAPINFOHEADER* src, void* srcPixels, const RECT* srcRect,
                                            LONG srcStride, const double* srcFormat, int64_t srcTime,
                                            tKVVIDEOFILTERCACHE* filter, IUnknown* factory, double progress,
                                            BOOL subPixel, int64_t offset, int64_t limit, DWORD quality);
KVAPI HRESULT KvVideoPlugin_ApplyTransition(BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect,
                                            LONG dstStride, const double* dstFormat, int64_t dstTime,
                                            BITMAPINFOHEADER* a, void* aPixels, const RECT* aRect, LONG aStride,
                                            const double* aFormat, int64_t aTime, BITMAPINFOHEADER* b,
                                            void* bPixels, const RECT* bRect, LONG bStride, const double* bFormat,
                                            int64_t bTime, tKVVIDEOFILTERCACHE* filter, IUnknown* factory,
                                            double progress, int64_t offset, int64_t limit, DWORD quality);
KVAPI HRESULT KvVideoPlugin_ApplyFilterAutoCooked(
    BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect, LONG dstStride, const double* dstFormat,
    int64_t dstTime, BITMAPINFOHEADER* src, void* srcPixels, const RECT* srcRect, LONG srcStride,
    const double* srcFormat, int64_t srcTime, IUnknown* factory, IDXTransform* transform, IKvVideoEffectParams* params,
    DWORD lengthA, const BYTE* dataA, DWORD lengthB, const BYTE* dataB, double automationProgress, double progress,
    BOOL subPixel, DWORD quality);
KVAPI HRESULT KvVideoPlugin_ApplyTransitionCooked(
    BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect, LONG dstStride, const double* dstFormat,
    int64_t dstTime, BITMAPINFOHEADER* a, void* aPixels, const RECT* aRect, LONG aStride, const double* aFormat,
    int64_t aTime, BITMAPINFOHEADER* b, void* bPixels, const RECT* bRect, LONG bStride, const double* bFormat,
    int64_t bTime, IUnknown* factory, IDXTransform* transform, IKvVideoEffectParams* params, DWORD lengthA,
    const BYTE* dataA, DWORD lengthB, const BYTE* dataB, double automationProgress, double progress, DWORD quality);
}

// The quality handed to a plug-in for a quality word (its low four bits).
double KvVideoPlugin_QualityOf(DWORD quality);
