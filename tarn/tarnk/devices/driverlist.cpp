// The audio driver list and its walks.
#include "tarnk/devices/driverlist.h"

#include <algorithm>
#include <new>

#include "platform/modules/module.h"
#include "tarnk/devices/mmemodel.h"

namespace kvdevices {

namespace {

// A walk over a fixed array of held objects.
template <class Interface, class Item>
class HeldWalk final : public PlatComObject<Interface> {
 public:
  // Takes a copy of the list with a reference to each object, so the walk stays valid if the
  // source vector changes or goes away.
  explicit HeldWalk(const std::vector<Item*>& items) {
    for (Item* i : items) items_.emplace_back(i);
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, Item** out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    // With a count above 1 the number in *fetched on entry caps the walk.
    ULONG cap = count;
    // With count 8 and *fetched 3 at most three items are returned; with count 1 the value on
    // entry is ignored. The same variable receives the result, so a caller asking for several must
    // set it again before each call.
    if (count > 1 && fetched && *fetched < cap) cap = *fetched;
    ULONG n = 0;
    while (n < cap && pos_ < items_.size()) {
      out[n] = items_[pos_++].get();
      out[n]->AddRef();
      ++n;
    }
    if (fetched) *fetched = n;
    // A short read still counts as success: with 5 items and a count of 4, calls give 4 items,
    // then 1, and only the third returns S_FALSE.
    return n ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    HRESULT last = S_FALSE;
    for (ULONG i = 0; i < count; ++i) {
      // Receives the reference Next adds and drops it at the end of each turn. The result is that
      // of the last step, so skipping past the end gives S_FALSE, as does a count of 0.
      PlatComPtr<Item> item;
      last = Next(1, item.put(), nullptr);
    }
    return last;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IKvEnum<Item>**) override { return E_NOTIMPL; }

 private:
  std::vector<PlatComPtr<Item>> items_;
  size_t pos_ = 0;
};

// The chained walk over every model's inputs or outputs.
template <class Interface, class Item>
class ChainedWalk final : public PlatComObject<Interface> {
 public:
  // Adopts the walks without adding references, so the caller hands over those it holds.
  explicit ChainedWalk(const std::vector<Interface*>& walks) {
    for (Interface* w : walks) walks_.push_back(PlatComPtr<Interface>::Adopt(w));
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, Item** out, ULONG* fetched) override {
    HRESULT last = S_FALSE;
    while (current_ < walks_.size()) {
      // A call is served by one walk only. With walks of 2 items and 1 item read one at a time,
      // the third call gets S_FALSE from the first walk, moves on and takes the item from the
      // second; the fourth returns S_FALSE.
      last = walks_[current_]->Next(count, out, fetched);
      if (last == S_OK) return S_OK;
      ++current_;
    }
    return last;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    HRESULT last = S_FALSE;
    for (ULONG i = 0; i < count; ++i) {
      PlatComPtr<Item> item;
      last = Next(1, item.put(), nullptr);
    }
    return last;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    // Rewinds all walks and not just the current one, since those before it have been read to
    // their end.
    for (auto& w : walks_) w->Reset();
    current_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IKvEnum<Item>**) override { return E_NOTIMPL; }

 private:
  std::vector<PlatComPtr<Interface>> walks_;
  size_t current_ = 0;
};

// Owns the driver models and the plug-in modules. Init fills and sorts the models, and the Enum
// methods then hand out walks in that order. A walk over drivers is a snapshot, while those over
// inputs and outputs chain the walks that each model opens.
class AudioDriverList final : public PlatComObject<IKvAudioDriverList> {
 public:
  ~AudioDriverList() override {
    for (PlatComPtr<IKvAudioDriverClass>& m : models_) {
      // Models are shut down and released while the plug-in modules are still loaded, because
      // LoadDriverPlugins is given this vector too.
      m->Uninit();
      m = nullptr;
    }
    // Every driver a plug-in made goes before its module does.
    for (DriverPlugin& p : plugins_) {
      p.driver.Reset();
      // Unloading unmaps the module's code, so no object implemented in it may be released after
      // this.
      FreeLibrary(p.module);
    }
  }

  // Only stores the handle. It must be called before Init, which passes it on; models that already
  // exist are not told of a change.
  HRESULT STDMETHODCALLTYPE SetMetricRoot(HKVMETRIC metric) override {
    metric_ = metric;
    return S_OK;
  }

  // Meant for a single call: models are appended to the list, and a second call would add them
  // again.
  HRESULT STDMETHODCALLTYPE Init(DWORD flags) override {
    struct BuiltIn {
      DWORD flag;
      AUDIODRVMODEL id;
      bool getsMetric;
    };
    static constexpr BuiltIn kBuiltIns[] = {
        {KVDL_SOUNDMAPPER, KVDRV_SOUNDMAPPER, true}, {KVDL_SURROUNDMAPPER, KVDRV_SURROUNDMAPPER, true},
        {KVDL_CLASSIC, KVDRV_CLASSICWAVE, true},     {KVDL_STEREO, KVDRV_STEREOWAVE, false},
        {KVDL_WDM, KVDRV_WDM, false},                {KVDL_MULTIPORT, KVDRV_MULTIPORT, false},
    };
    for (const BuiltIn& b : kBuiltIns) {
      if (!(flags & b.flag)) continue;
      PlatComPtr<IKvAudioDriverClass> model;
      // A model that cannot be created is left out and does not fail Init.
      if (CreateMmeModel(b.id, model.put()) != S_OK) continue;
      if (b.getsMetric) model->SetMetricRoot(metric_);
      models_.push_back(std::move(model));
    }
    // Comes before the sort so that whatever the plug-ins add is ordered together with the
    // built-in models.
    LoadDriverPlugins(plugins_, models_, metric_);
    using Model = PlatComPtr<IKvAudioDriverClass>;
    // The sort is stable, so models that compare as equal keep the order in which they were added.
    std::stable_sort(models_.begin(), models_.end(), [](const Model& a, const Model& b) {
      DWORD ia = 0, ib = 0;
      a->GetModelId(&ia);
      b->GetModelId(&ib);
      return CompareDriverModels(ia, ib) < 0;
    });
    return models_.empty() ? S_FALSE : S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetCallback(KVDRIVERLISTCALLBACK callback, DWORD_PTR context) override {
    callback_ = callback;
    context_ = context;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE EnumDrivers(IKvEnumAudioDriverClasses** out) override {
    if (!out) return E_POINTER;
    std::vector<IKvAudioDriverClass*> items;
    for (const PlatComPtr<IKvAudioDriverClass>& m : models_) items.push_back(m.get());
    *out = new (std::nothrow) HeldWalk<IKvEnumAudioDriverClasses, IKvAudioDriverClass>(items);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT STDMETHODCALLTYPE EnumInputs(IKvEnumWaveInputs** out) override {
    return Chain<IKvEnumWaveInputs, IKvWaveInput>(out, [](IKvAudioDriverClass* m, IKvEnumWaveInputs** w) {
      return m->EnumInputs(w);
    });
  }

  HRESULT STDMETHODCALLTYPE EnumOutputs(IKvEnumWaveOutputs** out) override {
    return Chain<IKvEnumWaveOutputs, IKvWaveOutput>(out, [](IKvAudioDriverClass* m, IKvEnumWaveOutputs** w) {
      return m->EnumOutputs(w);
    });
  }

 private:
  // Models whose walk cannot be opened are passed over. If none opens, the caller still gets a
  // walk, one whose Next returns S_FALSE at once. Item appears in no parameter and cannot be
  // deduced, so callers name the first two types.
  template <class Interface, class Item, class Open>
  HRESULT Chain(Interface** out, Open open) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::vector<Interface*> walks;
    for (const PlatComPtr<IKvAudioDriverClass>& m : models_) {
      Interface* w = nullptr;
      if (open(m.get(), &w) == S_OK && w) walks.push_back(w);
    }
    *out = new (std::nothrow) ChainedWalk<Interface, Item>(std::move(walks));
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  HKVMETRIC metric_ = nullptr;
  KVDRIVERLISTCALLBACK callback_ = nullptr;
  DWORD_PTR context_ = 0;
  std::vector<PlatComPtr<IKvAudioDriverClass>> models_;
  std::vector<DriverPlugin> plugins_;
};

}  // namespace

// Walks over held objects, for the models and devices.
IKvEnumWaveOutputs* NewOutputWalk(const std::vector<IKvWaveOutput*>& items) {
  // The caller owns the returned walk's first reference and must check for null, which signals
  // lack of memory.
  return new (std::nothrow) HeldWalk<IKvEnumWaveOutputs, IKvWaveOutput>(items);
}
IKvEnumWaveInputs* NewInputWalk(const std::vector<IKvWaveInput*>& items) {
  return new (std::nothrow) HeldWalk<IKvEnumWaveInputs, IKvWaveInput>(items);
}
IKvEnumMultiPortDevices* NewDeviceWalk(const std::vector<IKvMultiPortDevice*>& items) {
  return new (std::nothrow) HeldWalk<IKvEnumMultiPortDevices, IKvMultiPortDevice>(items);
}

}  // namespace kvdevices

// The list is returned empty: the caller sets the metric root and calls Init before walking it.
HRESULT KvDevices_CreateAudioDriverList(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IID_IUnknown && iid != IID_IKvAudioDriverList) return E_NOINTERFACE;
  auto list = PlatComPtr<kvdevices::AudioDriverList>::Adopt(new (std::nothrow) kvdevices::AudioDriverList());
  if (!list) return E_OUTOFMEMORY;
  return list->QueryInterface(iid, out);
}
