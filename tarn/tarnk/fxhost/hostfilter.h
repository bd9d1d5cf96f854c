// The two filters that connect one plug-in into a chain: the source proxy
// feeds the plug-in's input pin, the sink receives from its output pin and
// passes blocks to the next plug-in's proxy (or to the graph's output).
// Formats are negotiated with the plug-in's pins, blocks converted where
// they differ, and bypass copies the input past the plug-in.
//
// hostfilter_base.cpp holds the common base (filter, conversion, stream
// time), sourceproxy.cpp the proxy, sinkfilter.cpp the sink,
// formatsearch.cpp the candidate formats offered to a pin.
#pragma once

#include <atomic>
#include <functional>

#include "platform/dshow/dshow.h"
#include "platform/types.h"
#include "tarnk/fxhost/samples.h"

// What the filters need of the host object that owns them and its graph.
class IKvFilterSite {
 public:
  virtual CKvSamplePool* Pool() = 0;
  // A block is about to reach the plug-in (automation and FX host notices).
  virtual void NoteBlock(REFERENCE_TIME start, REFERENCE_TIME duration, BOOL discontinuity) = 0;
  // The graph's output step for a block after the last plug-in.
  virtual HRESULT OutputStep(IMediaSample* sample) = 0;
  virtual BOOL BypassAll() = 0;
  virtual void EndBypassAll() = 0;
  virtual BOOL FollowOutput() = 0;

 protected:
  ~IKvFilterSite() = default;
};

// Offers one candidate format; S_OK accepts it.
using KvFormatOffer = std::function<HRESULT(const WAVEFORMATEX& candidate)>;
// The candidate formats below `start`, offered in order until one is
// accepted (S_OK, *accepted filled). Otherwise the last refusal, or
// VFW_E_TYPE_NOT_ACCEPTED when nothing was offered.
HRESULT KvFx_SearchFormat(const WAVEFORMATEX& start, const KvFormatOffer& offer, WAVEFORMATEX* accepted);

// An allocator's properties scaled from one block align to another and by
// the rate ratio (rounded up), so a converted block always fits.
ALLOCATOR_PROPERTIES KvFx_ScaleProperties(const ALLOCATOR_PROPERTIES& props, const WAVEFORMATEX& from,
                                          const WAVEFORMATEX& to);

class CKvSinkFilter;

class CKvHostFilterBase : public PlatComObject<IBaseFilter, IPin> {
 public:
  // IBaseFilter: plug-ins are driven through their pins only.
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
  HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Pause() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

  // Own operations.
  virtual HRESULT Init(const AM_MEDIA_TYPE* type, IMemAllocator* allocator);
  virtual void SetBypass(BOOL bypass) { bypass_ = bypass ? TRUE : FALSE; }
  BOOL GetBypass() const { return bypass_; }
  void ResetTime(REFERENCE_TIME t) { previous_ = current_ = t; }
  // The block converted from one type to another in a buffer of this
  // object's allocator (one reference), or the sample itself with one more
  // reference when there is nothing to convert to. Null without a buffer.
  IMediaSample* ConvertSample(IMediaSample* sample, const AM_MEDIA_TYPE* from, const AM_MEDIA_TYPE* to);
  void AdvanceTime(IMediaSample* sample, const AM_MEDIA_TYPE* type);

  // The four media types the wrappers and format readers report: own,
  // second, working (the sink's saved type) and conversion target.
  const AM_MEDIA_TYPE* OwnType() const { return own_; }
  const AM_MEDIA_TYPE* SecondType() const { return second_; }
  virtual const AM_MEDIA_TYPE* WorkingType() const { return nullptr; }
  const AM_MEDIA_TYPE* TargetType() const { return target_; }
  BOOL Converts() const { return convert_; }
  IMemAllocator* Allocator() const { return allocator_.get(); }
  REFERENCE_TIME CurrentTime() const { return current_; }

 protected:
  CKvHostFilterBase(IKvFilterSite* owner, PIN_DIRECTION direction);
  ~CKvHostFilterBase() override;
  void ReplaceAllocator(IMemAllocator* allocator);
  static void ReplaceType(AM_MEDIA_TYPE** slot, AM_MEDIA_TYPE* type);

  BOOL connected_ = FALSE;
  BOOL bypass_ = FALSE;
  BOOL skipBypassed_ = FALSE;
  PIN_DIRECTION direction_;
  AM_MEDIA_TYPE* own_ = nullptr;
  AM_MEDIA_TYPE* second_ = nullptr;
  BOOL convert_ = FALSE;
  AM_MEDIA_TYPE* target_ = nullptr;
  PlatComPtr<IPin> pin_;
  IKvFilterSite* owner_;
  PlatComPtr<IMemAllocator> allocator_;
  REFERENCE_TIME previous_ = 0;
  REFERENCE_TIME current_ = 0;
};

class CKvSourceProxy final : public CKvHostFilterBase {
 public:
  CKvSourceProxy(IKvFilterSite* owner, CKvSinkFilter* sink);

  HRESULT Init(const AM_MEDIA_TYPE* type, IMemAllocator* allocator) override;
  void SetBypass(BOOL bypass) override;
  void SetSkipBypassed(BOOL skip) { skipBypassed_ = skip ? TRUE : FALSE; }
  BOOL SkipBypassed() const { return skipBypassed_; }

  // IPin.
  HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** out) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return E_NOTIMPL; }

  // Pushes one block into the plug-in; blocks are never refused.
  HRESULT DeliverToPlugIn(IMediaSample* sample);
  HRESULT RenotifyAllocator();
  const AM_MEDIA_TYPE* NegotiatedType() const { return second_; }
  void SetConvert(BOOL convert) { convert_ = convert; }
  CKvSinkFilter* Sink() const { return sink_.get(); }

 private:
  ~CKvSourceProxy() override;
  HRESULT NegotiateInput(const AM_MEDIA_TYPE* type);
  void ReleasePlugInPin();

  PlatComPtr<CKvSinkFilter> sink_;
  PlatComPtr<IMemInputPin> input_;
  // Set when a block faulted inside the plug-in: it is not called again.
  BOOL faulted_ = FALSE;
};

class CKvSinkFilter final : public CKvHostFilterBase, public IMemInputPin {
 public:
  explicit CKvSinkFilter(IKvFilterSite* owner);

  // IMemInputPin's own IUnknown slots reach the filter's count.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return CKvHostFilterBase::QueryInterface(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return CKvHostFilterBase::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return CKvHostFilterBase::Release(); }

  HRESULT Init(const AM_MEDIA_TYPE* type, IMemAllocator* allocator) override;
  const AM_MEDIA_TYPE* WorkingType() const override { return saved_; }

  // IPin, input pin "Input".
  HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** out) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

  // IMemInputPin.
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return E_NOTIMPL; }

  // 1 connected, 0 failed, or the output negotiation's failure.
  HRESULT ConnectOutput(IBaseFilter* plugIn, AM_MEDIA_TYPE* outputType);
  void DisconnectOutput();
  void LinkNext(CKvSourceProxy* next);
  void PassThrough(IMediaSample* sample);
  // Called by the paired proxy when the plug-in's input was negotiated.
  void TakeNegotiatedType(const AM_MEDIA_TYPE* negotiated);
  void SetProxy(CKvSourceProxy* proxy) { proxy_ = proxy; }
  CKvSourceProxy* Next() const { return next_; }
  // The type blocks leave this sink in.
  const AM_MEDIA_TYPE* DeliveredType() const;

 private:
  HRESULT QueryOther(REFIID iid, void** out) override;
  ~CKvSinkFilter() override;
  HRESULT NegotiateOutput(const AM_MEDIA_TYPE* type);
  // Steps 2 to 6 of a receive: convert, stamp and pass on.
  void Forward(IMediaSample* sample);
  void Hand(IMediaSample* block);
  bool SwitchAllocator(const WAVEFORMATEX& from, const WAVEFORMATEX& to, bool keepSaved);

  CKvSourceProxy* next_ = nullptr;
  CKvSourceProxy* proxy_ = nullptr;
  PlatComPtr<IPin> output_;
  BOOL outputNegotiated_ = FALSE;
  AM_MEDIA_TYPE* saved_ = nullptr;
  PlatComPtr<IMemAllocator> savedAllocator_;
  WAVEFORMATEX accepted_{};
  BOOL checkChannels_ = FALSE;
};

// The format readers: the base wave format (18 bytes) of a host filter's own
// media type, its second one, its working one and its conversion target;
// TRUE when that type and its format exist.
BOOL KvHostFilter_GetOwnFormat(const CKvHostFilterBase* filter, WAVEFORMATEX* format);
BOOL KvHostFilter_GetSecondFormat(const CKvHostFilterBase* filter, WAVEFORMATEX* format);
BOOL KvHostFilter_GetWorkingFormat(const CKvHostFilterBase* filter, WAVEFORMATEX* format);
BOOL KvHostFilter_GetTargetFormat(const CKvHostFilterBase* filter, WAVEFORMATEX* format);
