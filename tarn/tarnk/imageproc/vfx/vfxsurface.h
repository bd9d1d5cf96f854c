// The host side of video effect plug-ins: surfaces over DIBs, the surface
// factory, the task manager and the transform factory that creates plug-ins
// and offers them those services.
//
// Files: vfxsurface.cpp the surface and its factory; vfxfactory.cpp the
// transform factory and the task manager; vfxrowptr.cpp the row pointers a
// surface hands out.
#pragma once

#include "platform/com/dxtrans.h"
#include "platform/gdi/gdidefs.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/imageproc/vfx/vfxinterfaces.h"
#include "tarnk/kvapi.h"

#define KVVFX_SAMPLEFORMAT_FLOAT 0u  // the sample format of float surfaces

// A surface over a DIB of pixel type 28 (premultiplied 32-bit samples) or 32
// (four floats). Over a fitting caller's DIB it draws in place; otherwise it
// owns a converted copy of the caller's rectangle.
class CKvVideoSurface final : public PlatComObject<IDXSurface, IKvVideoFrameInfo> {
 public:
  CKvVideoSurface();
  ~CKvVideoSurface() override;

  // Takes a format: DDPF_PMARGB32 or KVPF_FLOAT128, else E_NOTIMPL.
  HRESULT SetFormat(const GUID* format);
  // Allocates the surface's own DIB for the bounds.
  HRESULT AllocateFor(const DXBNDS& bounds);
  HRESULT WrapDib(BITMAPINFOHEADER* dib, void* pixels, const RECT* rect, LONG stride, BOOL isFloat);

  BITMAPINFOHEADER* Dib() const { return dib_; }
  BYTE* Pixels() const;
  LONG Stride() const;
  int PixelType() const { return pixelType_; }
  bool OwnsDib() const { return ownsDib_; }
  DXSAMPLEFORMATENUM SampleFormat() const { return sampleFormat_; }

  // IDXBaseObject
  HRESULT STDMETHODCALLTYPE GetGenerationId(ULONG* id) override;
  HRESULT STDMETHODCALLTYPE IncrementGenerationId(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetObjectSize(ULONG* size) override;
  // IDXSurface
  HRESULT STDMETHODCALLTYPE GetPixelFormat(GUID* format, DXSAMPLEFORMATENUM* sampleFormat) override;
  HRESULT STDMETHODCALLTYPE GetBounds(DXBNDS* bounds) override;
  HRESULT STDMETHODCALLTYPE GetStatusFlags(DWORD* flags) override;
  HRESULT STDMETHODCALLTYPE SetStatusFlags(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockSurface(const DXBNDS* bounds, ULONG timeOut, DWORD flags, REFIID riid, void** pointer,
                                        ULONG* generationId) override;
  HRESULT STDMETHODCALLTYPE GetDirectDrawSurface(REFIID riid, void** surface) override;
  HRESULT STDMETHODCALLTYPE GetColorKey(DXSAMPLE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetColorKey(DXSAMPLE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockSurfaceDC(const DXBNDS*, ULONG, DWORD, IDXDCLock** lock) override;
  HRESULT STDMETHODCALLTYPE SetAppData(DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAppData(DWORD_PTR*) override { return E_NOTIMPL; }
  // IKvVideoFrameInfo
  HRESULT STDMETHODCALLTYPE GetFrameInfo(void* buffer, ULONG bytes) override;
  HRESULT STDMETHODCALLTYPE SetFrameInfo(const void* buffer, ULONG bytes) override;

 private:
  BITMAPINFOHEADER* dib_ = nullptr;
  void* pixels_ = nullptr;
  LONG stride_ = 0;
  DXBNDS bounds_{};
  DXSAMPLEFORMATENUM sampleFormat_ = DXPF_PMARGB32;
  bool ownsDib_ = false;
  tKVVIDEOFRAMEINFO frame_{1.0, 0.0, 0};
  int pixelType_ = 28;
};

class CKvVideoSurfaceFactory final : public PlatComObject<IDXSurfaceFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateSurface(IUnknown* directDraw, const DDSURFACEDESC* description, const GUID* format,
                                          const DXBNDS* bounds, DWORD flags, IUnknown* outer, REFIID riid,
                                          void** surface) override;
  HRESULT STDMETHODCALLTYPE CreateFromDDSurface(IUnknown*, const GUID*, DWORD, IUnknown*, REFIID,
                                                void** surface) override;
  HRESULT STDMETHODCALLTYPE LoadImage(const LPWSTR fileName, IUnknown* directDraw, const DDSURFACEDESC* description,
                                      const GUID* format, REFIID riid, void** surface) override;
  HRESULT STDMETHODCALLTYPE LoadImageFromStream(IStream*, IUnknown*, const DDSURFACEDESC*, const GUID*, REFIID,
                                                void** surface) override;
  HRESULT STDMETHODCALLTYPE CopySurfaceToNewFormat(IDXSurface*, IUnknown*, const DDSURFACEDESC*, const GUID*,
                                                   IDXSurface** surface) override;
  HRESULT STDMETHODCALLTYPE CreateD3DRMTexture(IDXSurface*, IUnknown*, IUnknown*, REFIID, void** texture) override;
  HRESULT STDMETHODCALLTYPE BitBlt(IDXSurface*, const DXVEC*, IDXSurface*, const DXBNDS*, DWORD) override {
    return S_OK;
  }
};

// Runs a plug-in's tasks on the caller's thread: the host never gives a
// plug-in a second thread.
class CKvVideoTaskManager final : public PlatComObject<IDXTaskManager> {
 public:
  HRESULT STDMETHODCALLTYPE QueryNumProcessors(ULONG* count) override;
  HRESULT STDMETHODCALLTYPE SetThreadPoolSize(ULONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetThreadPoolSize(ULONG* threads) override;
  HRESULT STDMETHODCALLTYPE SetConcurrencyLimit(ULONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetConcurrencyLimit(ULONG* threads) override;
  // One task with an infinite wait, else E_NOTIMPL and nothing runs.
  HRESULT STDMETHODCALLTYPE ScheduleTasks(DXTMTASKINFO tasks[], HANDLE events[], DWORD taskIds[], ULONG count,
                                          ULONG waitPeriod) override;
  HRESULT STDMETHODCALLTYPE TerminateTasks(DWORD[], ULONG, ULONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE TerminateRequest(REFIID, ULONG) override { return S_OK; }
};

class CKvVideoTransformFactory final : public PlatComObject<IDXTransformFactory> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE QueryService(REFGUID service, REFIID riid, void** out) override;
  HRESULT STDMETHODCALLTYPE SetService(REFGUID, IUnknown*, BOOL) override { return S_OK; }
  // Creates the class and hands it the factory as its site; an object
  // without IObjectWithSite is released and the call fails.
  HRESULT STDMETHODCALLTYPE CreateTransform(IUnknown** inputs, ULONG inputCount, IUnknown** outputs,
                                            ULONG outputCount, IPropertyBag* initProps, IErrorLog* errorLog,
                                            REFCLSID clsid, REFIID riid, void** transform) override;
  HRESULT STDMETHODCALLTYPE InitializeTransform(IDXTransform*, IUnknown**, ULONG, IUnknown**, ULONG, IPropertyBag*,
                                                IErrorLog*) override {
    return S_OK;
  }
  // In non-shared mode classes of the object map are made from their DLLs
  // before the registry is asked.
  void SetObjectMap(tKVLIST* map) { objectMap_ = map; }

 private:
  HRESULT EnsureTaskManager();
  PlatComPtr<CKvVideoTaskManager> taskManager_;
  tKVLIST* objectMap_ = nullptr;
};

// Wraps a DIB (or the rectangle of it) as a surface for an apply call.
KVAPI HRESULT KvVideoSurface_CreateForDib(BITMAPINFOHEADER* dib, void* pixels, const RECT* rect, LONG stride,
                                          BOOL isFloat, CKvVideoSurface** out);
