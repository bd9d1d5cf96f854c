// Image transforms: the COM interfaces by which video effect plug-ins take
// input surfaces and draw an output surface, and the host-side factories,
// surfaces, sample pointers and task manager they call back. Declared from
// the interfaces' public documentation; the host implements the factory,
// surface, pointer and task-manager side, the plug-ins the transform side.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/com/site.h"
#include "platform/com/unknown.h"
#include "platform/gdi/gdidefs.h"
#include "platform/types.h"

struct IStream;
struct IPropertyBag;
struct IErrorLog;
struct IDXDCLock;
struct DDSURFACEDESC;

// Interfaces.
inline constexpr IID IID_IDXBaseObject = {0x17B59B2B, 0x9CC8, 0x11D1, {0x90, 0x53, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};
inline constexpr IID IID_IDXTransform = {0x30A5FB78, 0xE11F, 0x11D1, {0x90, 0x64, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};
inline constexpr IID IID_IDXEffect = {0xE31FB81B, 0x1335, 0x11D1, {0x81, 0x89, 0x00, 0x00, 0xF8, 0x75, 0x57, 0xDB}};
inline constexpr IID IID_IDXTransformFactory = {0x6A950B2B, 0xA971, 0x11D1, {0x81, 0xC8, 0x00, 0x00, 0xF8, 0x75, 0x57, 0xDB}};
inline constexpr IID IID_IDXSurfaceFactory = {0x144946F5, 0xC4D4, 0x11D1, {0x81, 0xD1, 0x00, 0x00, 0xF8, 0x75, 0x57, 0xDB}};
inline constexpr IID IID_IDXSurface = {0xB39FD73F, 0xE139, 0x11D1, {0x90, 0x65, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};
inline constexpr IID IID_IDXARGBReadPtr = {0xEAAAC2D6, 0xC290, 0x11D1, {0x90, 0x5D, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};
inline constexpr IID IID_IDXARGBReadWritePtr = {0xEAAAC2D7, 0xC290, 0x11D1, {0x90, 0x5D, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};
inline constexpr IID IID_IDXTaskManager = {0x254DBBC1, 0xF922, 0x11D0, {0x88, 0x3A, 0x3C, 0x8B, 0x00, 0xC1, 0x00, 0x00}};
// The task manager's service id is its interface id.
inline constexpr GUID SID_SDXTaskManager = IID_IDXTaskManager;
// The component category of image transforms.
inline constexpr GUID CATID_DXImageTransform = {0xC501EDBE, 0x9E70, 0x11D1, {0x90, 0x53, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};

// Pixel formats of surfaces.
inline constexpr GUID DDPF_ARGB32 = {0x773C9AC0, 0x3274, 0x11D0, {0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01}};
// Colour in this format is already multiplied by alpha. GetPixelFormat returns a GUID like this
// one beside the numeric DXPF value, so both have to describe the same layout.
inline constexpr GUID DDPF_PMARGB32 = {0xBBF7D403, 0x143F, 0x11D1, {0xB5, 0x0A, 0x00, 0x00, 0xF8, 0x75, 0x6A, 0x10}};

// Transform flags: options the caller sets, and what the transform reports.
#define DXTMF_BLEND_WITH_OUTPUT 0x00000001u
#define DXTMF_DITHER_OUTPUT 0x00000002u
#define DXTMF_INPLACE_OPERATION 0x01000000u  // the output may be an input

// Effect capabilities.
#define DXTET_PERIODIC 0x1
#define DXTET_MORPH 0x2

// Setup flags.
#define DXSURF_TRANSIENT 0x1
#define DXSURF_READONLY 0x2

// Lock flags of a surface.
#define DXLOCKF_READ 0x0
// DXLOCKF_READ is zero and cannot be tested with a mask; a read lock is one where this bit is
// clear.
#define DXLOCKF_READWRITE 0x1
#define DXLOCKF_EXISTINGINFOONLY 0x2
#define DXLOCKF_WANTRUNINFO 0x4
#define DXLOCKF_NONPREMULT 0x10000

// Native sample formats.
typedef DWORD DXSAMPLEFORMATENUM;
// Splits a format value in two: the low 16 bits number the format, the high bits describe it.
// DXPF_ARGB32 works out as 0x00070002, so the mask yields 0x00070000 and drops the number 2.
#define DXPF_FLAGSMASK 0xFFFF0000u
#define DXPF_NONPREMULT 0x00010000u
#define DXPF_TRANSPARENCY 0x00020000u
#define DXPF_TRANSLUCENCY 0x00040000u
// The error values form a number in bits 20 to 22, not separate flags: 0x00300000 also contains
// the bit of 0x00200000. Mask with DXPF_ERRORMASK, then compare for equality.
#define DXPF_2BITERROR 0x00200000u
#define DXPF_3BITERROR 0x00300000u
#define DXPF_4BITERROR 0x00400000u
#define DXPF_5BITERROR 0x00500000u
#define DXPF_ERRORMASK 0x00700000u
#define DXPF_NONSTANDARD 0x0u
#define DXPF_PMARGB32 (1u | DXPF_TRANSPARENCY | DXPF_TRANSLUCENCY)
#define DXPF_ARGB32 (2u | DXPF_NONPREMULT | DXPF_TRANSPARENCY | DXPF_TRANSLUCENCY)

// Run types of a row's run information.
#define DXRUNTYPE_CLEAR 0
#define DXRUNTYPE_OPAQUE 1
#define DXRUNTYPE_TRANS 2
#define DXRUNTYPE_UNKNOWN 3

// Samples: blue, green, red, alpha; premultiplied or not.
struct DXBASESAMPLE {
  // The order is that of memory, which a little-endian machine reads as 0xAARRGGBB: opaque red is
  // the bytes 00 00 FF FF, or 0xFFFF0000.
  BYTE Blue, Green, Red, Alpha;
};
// Both names are one type, so the compiler accepts either for the other and callers must track
// which kind they hold. Half-transparent red is {0, 0, 255, 128} as a DXSAMPLE and {0, 0, 128,
// 128} as a DXPMSAMPLE.
typedef DXBASESAMPLE DXSAMPLE;
typedef DXBASESAMPLE DXPMSAMPLE;
static_assert(sizeof(DXSAMPLE) == 4);

// A run of like samples packed into 32 bits. The two type bits hold exactly the DXRUNTYPE values 0
// to 3, and a count can reach 1073741823.
struct DXRUNINFO {
  ULONG Type : 2;
  ULONG Count : 30;
};

// Bounds and vectors over x, y, z and time: discrete, 64-bit or continuous.
enum DXBNDTYPE : int { DXBT_DISCRETE = 0, DXBT_DISCRETE64, DXBT_CONTINUOUS, DXBT_INVALID };
enum DXBNDID : int { DXB_X = 0, DXB_Y, DXB_Z, DXB_T };
struct DXDBND {
  LONG Min, Max;
};
struct DXDBND64 {
  LONGLONG Min, Max;
};
struct DXCBND {
  float Min, Max;
};
// eType says which union member is valid, and the DXBNDID values index it: discrete bounds with
// u.D[DXB_X] = {10, 110} are 100 samples wide. Check eType before reading, since a LONGLONG entry
// is laid out differently from a LONG one.
struct DXBNDS {
  DXBNDTYPE eType;
  union {
    DXDBND D[4];
    DXDBND64 LD[4];
    DXCBND C[4];
  } u;
};
struct DXVEC {
  DXBNDTYPE eType;
  union {
    LONG D[4];
    LONGLONG LD[4];
    float C[4];
  } u;
};

// A rectangle of samples to move between a surface and a buffer. The row
// padding is signed: a negative padding walks the buffer bottom-up.
struct DXPACKEDRECTDESC {
  // bPremult decides whether this buffer holds premultiplied samples, which the shared sample type
  // cannot show. The record serves both directions: UnpackRect writes the buffer and PackRect
  // reads it.
  DXBASESAMPLE* pSamples;
  BOOL bPremult;
  RECT rect;
  LONG lRowPadding;
};

// Where a sample pointer stands, for callers that walk the memory themselves.
struct DXNATIVETYPEINFO {
  // Filled in by GetNativeType, whose return value names the format of these bytes. Access through
  // the raw pointers bypasses the conversion done by the Unpack and Pack methods, so the caller
  // has to handle that format itself.
  BYTE* pCurrentData;
  BYTE* pFirstByte;
  LONG lPitch;
  DWORD dwColorKey;
};

struct DXOVERSAMPLEDESC {
  POINT p;
  DXPMSAMPLE Color;
};

// Task manager records.
typedef void(STDMETHODCALLTYPE* PFNDXTASKPROC)(void* data, BOOL* terminateRequest);
typedef void(STDMETHODCALLTYPE* PFNDXAPCPROC)(DWORD data);
struct DXTMTASKINFO {
  PFNDXTASKPROC pfnTaskProc;
  // The task runs on a pool thread and gets this bare pointer, so the data must stay valid until
  // the task has ended. dwCompletionData, by contrast, is a DWORD and too narrow for a 64-bit
  // pointer.
  void* pTaskData;
  PFNDXAPCPROC pfnCompletionAPC;
  DWORD dwCompletionData;
  const GUID* pRequestID;
};

// The generation id lets a caller notice change: keep the number from one call and compare it with
// a later one. If they differ, results computed from the object's earlier state are stale.
struct IDXBaseObject : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetGenerationId(ULONG* id) = 0;
  virtual HRESULT STDMETHODCALLTYPE IncrementGenerationId(BOOL refreshChildren) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetObjectSize(ULONG* size) = 0;
};
PLAT_INTERFACE(IDXBaseObject, IID_IDXBaseObject, IUnknown);

// Setup binds the input and output objects and has to come before Execute, which draws. The method
// order is a binary contract with compiled plug-ins: IUnknown and IDXBaseObject fill vtable slots
// 0 to 5, which makes Setup slot 6, so inserting or reordering methods would send calls to the
// wrong function.
struct IDXTransform : IDXBaseObject {
  virtual HRESULT STDMETHODCALLTYPE Setup(IUnknown* const* inputs, ULONG inputCount, IUnknown* const* outputs,
                                          ULONG outputCount, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Execute(const GUID* requestId, const DXBNDS* clipBounds,
                                            const DXVEC* placement) = 0;
  // Takes the bounds of the inputs as one array, because an output's extent may depend on several
  // of them. MapBoundsOut2In answers for a single input, so a caller repeats it per input.
  virtual HRESULT STDMETHODCALLTYPE MapBoundsIn2Out(const DXBNDS* inBounds, ULONG inCount, ULONG outIndex,
                                                    DXBNDS* outBounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE MapBoundsOut2In(ULONG outIndex, const DXBNDS* outBounds, ULONG inIndex,
                                                    DXBNDS* inBounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMiscFlags(DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMiscFlags(DWORD* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInOutInfo(BOOL isOutput, ULONG index, DWORD* flags, GUID* ids, ULONG* idCount,
                                                 IUnknown** current) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetQuality(float quality) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetQuality(float* quality) = 0;
};
PLAT_INTERFACE(IDXTransform, IID_IDXTransform, IDXBaseObject);

// This derives from IDispatch and not from IDXTransform, so a host holding the transform gets here
// by QueryInterface. A class that implements both contains two IUnknown bases; it must return the
// same one for each IID_IUnknown query, because COM compares that pointer to decide object
// identity.
struct IDXEffect : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Capabilities(LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Progress(float* value) = 0;
  // Setting the progress selects a step of the effect; a following Execute through IDXTransform
  // draws it.
  virtual HRESULT STDMETHODCALLTYPE put_Progress(float value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StepResolution(float* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Duration(float* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Duration(float value) = 0;
};
PLAT_INTERFACE(IDXEffect, IID_IDXEffect, IDispatch);

// Inheriting IServiceProvider lets transforms ask the factory for shared services such as
// SID_SDXTaskManager, which SetService registers. A service set with a weak reference is not kept
// alive by the factory, so its owner has to outlast that registration.
struct IDXTransformFactory : IServiceProvider {
  virtual HRESULT STDMETHODCALLTYPE SetService(REFGUID service, IUnknown* object, BOOL weakReference) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateTransform(IUnknown** inputs, ULONG inputCount, IUnknown** outputs,
                                                    ULONG outputCount, IPropertyBag* initProps, IErrorLog* errorLog,
                                                    REFCLSID clsid, REFIID riid, void** transform) = 0;
  // Takes a transform that already exists, hence no class id or interface id; the remaining
  // arguments are those of CreateTransform.
  virtual HRESULT STDMETHODCALLTYPE InitializeTransform(IDXTransform* transform, IUnknown** inputs, ULONG inputCount,
                                                        IUnknown** outputs, ULONG outputCount,
                                                        IPropertyBag* initProps, IErrorLog* errorLog) = 0;
};
PLAT_INTERFACE(IDXTransformFactory, IID_IDXTransformFactory, IServiceProvider);

struct IDXSurface;

struct IDXSurfaceFactory : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateSurface(IUnknown* directDraw, const DDSURFACEDESC* description,
                                                  const GUID* format, const DXBNDS* bounds, DWORD flags,
                                                  IUnknown* outer, REFIID riid, void** surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateFromDDSurface(IUnknown* ddSurface, const GUID* format, DWORD flags,
                                                        IUnknown* outer, REFIID riid, void** surface) = 0;
  // The const applies to the pointer and not to the characters, because LPWSTR is itself a pointer
  // type. A string literal therefore does not convert to this parameter.
  virtual HRESULT STDMETHODCALLTYPE LoadImage(const LPWSTR fileName, IUnknown* directDraw,
                                              const DDSURFACEDESC* description, const GUID* format, REFIID riid,
                                              void** surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE LoadImageFromStream(IStream* stream, IUnknown* directDraw,
                                                        const DDSURFACEDESC* description, const GUID* format,
                                                        REFIID riid, void** surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopySurfaceToNewFormat(IDXSurface* source, IUnknown* directDraw,
                                                           const DDSURFACEDESC* description, const GUID* format,
                                                           IDXSurface** surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateD3DRMTexture(IDXSurface* source, IUnknown* directDraw, IUnknown* d3drm,
                                                       REFIID riid, void** texture) = 0;
  virtual HRESULT STDMETHODCALLTYPE BitBlt(IDXSurface* destination, const DXVEC* placement, IDXSurface* source,
                                           const DXBNDS* clipBounds, DWORD flags) = 0;
};
PLAT_INTERFACE(IDXSurfaceFactory, IID_IDXSurfaceFactory, IUnknown);

struct IDXSurface : IDXBaseObject {
  virtual HRESULT STDMETHODCALLTYPE GetPixelFormat(GUID* format, DXSAMPLEFORMATENUM* sampleFormat) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBounds(DXBNDS* bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStatusFlags(DWORD* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetStatusFlags(DWORD flags) = 0;
  // riid chooses the kind of sample pointer returned, IDXARGBReadPtr or IDXARGBReadWritePtr, and
  // should agree with the read or write flag. No unlock method is declared: the lock lasts as long
  // as the returned pointer object, so holding a reference too long keeps the surface locked.
  virtual HRESULT STDMETHODCALLTYPE LockSurface(const DXBNDS* bounds, ULONG timeOut, DWORD flags, REFIID riid,
                                                void** pointer, ULONG* generationId) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDirectDrawSurface(REFIID riid, void** surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetColorKey(DXSAMPLE* key) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetColorKey(DXSAMPLE key) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockSurfaceDC(const DXBNDS* bounds, ULONG timeOut, DWORD flags,
                                                  IDXDCLock** lock) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAppData(DWORD_PTR data) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAppData(DWORD_PTR* data) = 0;
};
PLAT_INTERFACE(IDXSurface, IID_IDXSurface, IDXBaseObject);

struct IDXARGBReadPtr : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetSurface(REFIID riid, void** surface) = 0;
  virtual DXSAMPLEFORMATENUM STDMETHODCALLTYPE GetNativeType(DXNATIVETYPEINFO* info) = 0;
  // The move methods return nothing and cannot report a bad position, so the caller has to stay
  // inside the locked bounds. The signed count allows steps backwards.
  virtual void STDMETHODCALLTYPE Move(LONG samples) = 0;
  virtual void STDMETHODCALLTYPE MoveToRow(ULONG y) = 0;
  virtual void STDMETHODCALLTYPE MoveToXY(ULONG x, ULONG y) = 0;
  virtual ULONG STDMETHODCALLTYPE MoveAndGetRunInfo(ULONG row, const DXRUNINFO** info) = 0;
  // With move set, the position advances past the samples read; without it, the next call reads
  // the same samples again.
  virtual DXSAMPLE* STDMETHODCALLTYPE Unpack(DXSAMPLE* samples, ULONG count, BOOL move) = 0;
  virtual DXPMSAMPLE* STDMETHODCALLTYPE UnpackPremult(DXPMSAMPLE* samples, ULONG count, BOOL move) = 0;
  virtual void STDMETHODCALLTYPE UnpackRect(const DXPACKEDRECTDESC* rect) = 0;
};
PLAT_INTERFACE(IDXARGBReadPtr, IID_IDXARGBReadPtr, IUnknown);

struct IDXARGBReadWritePtr : IDXARGBReadPtr {
  virtual void STDMETHODCALLTYPE PackAndMove(const DXSAMPLE* samples, ULONG count) = 0;
  virtual void STDMETHODCALLTYPE PackPremultAndMove(const DXPMSAMPLE* samples, ULONG count) = 0;
  virtual void STDMETHODCALLTYPE PackRect(const DXPACKEDRECTDESC* rect) = 0;
  virtual void STDMETHODCALLTYPE CopyAndMoveBoth(DXBASESAMPLE* scratch, IDXARGBReadPtr* source, ULONG count,
                                                 BOOL isOpaque) = 0;
  virtual void STDMETHODCALLTYPE CopyRect(DXBASESAMPLE* scratch, const RECT* destination, IDXARGBReadPtr* source,
                                          const POINT* sourceOrigin, BOOL isOpaque) = 0;
  // With over set, the value is composited onto what is there; otherwise it replaces it.
  // Premultiplied colour makes that one sum per channel, value + old * (255 - alpha) / 255: {0, 0,
  // 128, 128} over opaque blue {255, 0, 0, 255} gives {127, 0, 128, 255}.
  virtual void STDMETHODCALLTYPE FillAndMove(DXBASESAMPLE* scratch, DXPMSAMPLE value, ULONG count, BOOL over) = 0;
  virtual void STDMETHODCALLTYPE FillRect(const RECT* rect, DXPMSAMPLE value, BOOL over) = 0;
  virtual void STDMETHODCALLTYPE OverSample(const DXOVERSAMPLEDESC* over) = 0;
  virtual void STDMETHODCALLTYPE OverArrayAndMove(DXBASESAMPLE* scratch, const DXPMSAMPLE* source, ULONG count) = 0;
};
PLAT_INTERFACE(IDXARGBReadWritePtr, IID_IDXARGBReadWritePtr, IDXARGBReadPtr);

struct IDXTaskManager : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryNumProcessors(ULONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetThreadPoolSize(ULONG threads) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetThreadPoolSize(ULONG* threads) = 0;
  // This limit is separate from the pool size: it bounds how many threads work at once, not how
  // many exist.
  virtual HRESULT STDMETHODCALLTYPE SetConcurrencyLimit(ULONG threads) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConcurrencyLimit(ULONG* threads) = 0;
  // The three arrays run in parallel and share count, so entry i of events and taskIds belongs to
  // tasks[i]. The ids written to taskIds are what TerminateTasks takes later.
  virtual HRESULT STDMETHODCALLTYPE ScheduleTasks(DXTMTASKINFO tasks[], HANDLE events[], DWORD taskIds[],
                                                  ULONG count, ULONG waitPeriod) = 0;
  virtual HRESULT STDMETHODCALLTYPE TerminateTasks(DWORD taskIds[], ULONG count, ULONG timeOut) = 0;
  virtual HRESULT STDMETHODCALLTYPE TerminateRequest(REFIID requestId, ULONG timeOut) = 0;
};
PLAT_INTERFACE(IDXTaskManager, IID_IDXTaskManager, IUnknown);
