// A filter's property page: created from the plug-in's page list, given the
// host's site and the transform, activated in the parent at its own size,
// shown and hidden by moves; a change the page makes to the plug-in shows in
// the filter stream written afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/comclasses.h"
#include "platform/com/taskmem.h"
#include "tarnk/imageproc/vfx/vfxfilter.h"
#include "tests/fixtures/vfxkit/vfxkit_params.h"

namespace {

constexpr CLSID kVfxviewTestParams = {0x7E574001, 4, 4, {4, 4, 4, 4, 4, 4, 4, 4}};

std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

std::string Rect(const RECT* r) {
  return std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
         std::to_string(r->bottom);
}

// A one-slider page: the slider sets the plug-in's value.
class SliderPage final : public PlatComObject<IPropertyPage> {
 public:
  static SliderPage* last;
  SliderPage() { last = this; }
  ~SliderPage() override {
    if (last == this) last = nullptr;
  }
  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override {
    site_ = PlatComPtr<IPropertyPageSite>(site);
    LCID lcid = 0;
    if (site) site->GetLocaleID(&lcid);
    Calls().push_back("site " + std::to_string(lcid));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Activate(HWND, LPCRECT rect, BOOL modal) override {
    Calls().push_back("activate " + Rect(rect) + (modal ? " modal" : ""));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Deactivate() override {
    Calls().push_back("deactivate");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
    Calls().push_back("info " + std::to_string(info->cb));
    info->size = {120, 40};
    info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(8));
    std::memcpy(info->pszTitle, u"Mix", 8);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override {
    Calls().push_back("objects " + std::to_string(count));
    object_ = count ? PlatComPtr<IUnknown>(objects[0]) : nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Show(UINT command) override {
    Calls().push_back("show " + std::to_string(command));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override {
    Calls().push_back("move " + Rect(rect));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Apply() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

  // The slider moved: the page loads the new value into its object.
  void MoveSlider(float value) {
    PlatComPtr<IKvVideoEffectParams> params;
    ASSERT_EQ(object_.As(&params), S_OK);
    PlatComPtr<IStream> s;
    CreateStreamOnHGlobal(nullptr, TRUE, s.put());
    ULONG n = 0;
    s->Write(&value, sizeof value, &n);
    LARGE_INTEGER zero{};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    params->Load(s.get());
    site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
  }

 private:
  PlatComPtr<IPropertyPageSite> site_;
  PlatComPtr<IUnknown> object_;
};
SliderPage* SliderPage::last = nullptr;

TEST(VfxView, ThePageIsMadeShownHiddenAndItsChangesPersist) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  DWORD c1 = 0, c2 = 0;
  auto* plugins = new PlatClassFactory(PlatCreateObject<vfxtest::FakeParams>);
  auto* pages = new PlatClassFactory(PlatCreateObject<SliderPage>);
  ASSERT_EQ(CoRegisterClassObject(kVfxviewTestParams, plugins, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &c1), S_OK);
  ASSERT_EQ(CoRegisterClassObject(vfxtest::kFakeParamsPage, pages, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &c2),
            S_OK);
  plugins->Release();
  pages->Release();
  Calls().clear();
  tKVVIDEOFILTERCACHE r{};
  ASSERT_EQ(KvVideoFilterCache_Init(&r, &kVfxviewTestParams, 2, nullptr, 0, 0), S_OK);
  ASSERT_EQ(KvVideoFilterCache_InitView(&r, 0, nullptr, 0), S_OK);
  ASSERT_NE(r.view.page, nullptr);
  EXPECT_EQ(r.view.pageCount, 1u);
  EXPECT_EQ(r.view.info.size.cx, 120);
  ASSERT_EQ(KvVfxView_ShowPropPage(&r.view), S_OK);
  EXPECT_EQ(r.view.shown, 1u);
  ASSERT_EQ(KvVfxView_HidePropPage(&r.view), S_OK);
  EXPECT_EQ(r.view.shown, 1u);  // hiding only moves the page away
  const std::vector<std::string> want = {"site 1024",           "objects 1",   "info " + std::to_string(sizeof(PROPPAGEINFO)), "activate 0,0,120,40",
                                         "move 0,0,120,40",     "show 1",      "move 0,0,0,0"};
  EXPECT_EQ(Calls(), want);

  ASSERT_NE(SliderPage::last, nullptr);
  SliderPage::last->MoveSlider(0.875f);
  PlatComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.put()), S_OK);
  ASSERT_EQ(r.Persist(s.get(), 0), S_OK);
  BYTE bytes[56] = {};
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG got = 0;
  s->Read(bytes, sizeof bytes, &got);
  ASSERT_EQ(got, 56u);
  float state = 0;
  std::memcpy(&state, bytes + 52, 4);
  EXPECT_EQ(state, 0.875f);

  KvVideoFilterCache_UnInit(&r);  // takes the view down as well
  EXPECT_EQ(Calls().back(), "objects 0");
  EXPECT_EQ(Calls()[Calls().size() - 2], "deactivate");
  EXPECT_EQ(SliderPage::last, nullptr);
  CoRevokeClassObject(c1);
  CoRevokeClassObject(c2);
  CoUninitialize();
}

}  // namespace
