// Video outputs driving a recording renderer, capture inputs listed from the
// system device enumerator, the hub and the group that forwards to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/dshow/devenum.h"
#include "platform/threads/clock.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/devices/videodevices.h"

namespace {

using kvdevices::kVideoCued;
using kvdevices::kVideoOpen;
using kvdevices::kVideoPlaying;

// Exercises outputs, inputs, hubs and groups against recording objects whose logs are compared as
// whole strings, so the order of calls counts as much as their content. Devices come either
// straight from factory functions or from a hub's enumerators, and their state is read back
// through VideoDeviceFlags. Reference counts are read too, to show that closing or releasing an
// object lets go of what it held. Tests that list capture devices inject their names before making
// a hub, and the fixture withdraws them afterwards.
class RecordingRenderer final : public PlatComObject<IKvVideoRenderer> {
 public:
  // Notes the clock found in the parameters at this moment, which shows whether the output filled
  // it in before attaching. A refused attach is logged as well.
  HRESULT STDMETHODCALLTYPE Attach(HWND, tKVVIDEOPARAMS* p) override {
    log += "attach ";
    attachedClock = p ? p->clock : nullptr;
    return attachAnswer;
  }
  HRESULT STDMETHODCALLTYPE Run() override { return Log("run"); }
  HRESULT STDMETHODCALLTYPE Stop() override { return Log("stop"); }
  HRESULT STDMETHODCALLTYPE Pause() override { return Log("pause"); }
  HRESULT STDMETHODCALLTYPE Seek(int64_t t) override { return Log("seek" + std::to_string(t)); }
  HRESULT STDMETHODCALLTYPE Run2() override { return Log("run2"); }
  HRESULT STDMETHODCALLTYPE Stop2() override { return Log("stop2"); }
  HRESULT STDMETHODCALLTYPE Pause2() override { return Log("pause2"); }
  // The colon keeps the two seeks apart: without it Seek(21) and Seek2(1) would both read
  // "seek21".
  HRESULT STDMETHODCALLTYPE Seek2(int64_t t) override { return Log("seek2:" + std::to_string(t)); }
  HRESULT STDMETHODCALLTYPE SetOption(DWORD_PTR v) override { return Log("option" + std::to_string(v)); }
  HRESULT STDMETHODCALLTYPE SetRect(const RECT*, DWORD) override { return Log("rect"); }
  HRESULT STDMETHODCALLTYPE SetClock(IKvClock*) override { return Log("clock"); }
  // Reads the count without changing it, since Release returns what remains; 1 means that only the
  // test's own pointer is left.
  ULONG Refs() {
    AddRef();
    return Release();
  }
  // Swapping empties the log, so each comparison covers only the calls made since the one before.
  std::string Take() {
    std::string s;
    s.swap(log);
    return s;
  }

  std::string log;
  HRESULT attachAnswer = S_OK;
  // Kept for comparison only; no reference is taken.
  IKvClock* attachedClock = nullptr;

 private:
  HRESULT Log(const std::string& what) {
    log += what + " ";
    return S_OK;
  }
};

class TestClock final : public PlatComObject<IKvClock> {
 public:
  // The LL suffix makes the product 64-bit; in 32 bits it would wrap once ms passed 429,496.
  HRESULT STDMETHODCALLTYPE GetTime(int64_t* t) override {
    *t = ms * 10000LL;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTimeMs(DWORD* out) override {
    *out = ms;
    return S_OK;
  }
  DWORD ms = 0;
};

class RecordingSink final : public PlatComObject<IKvVideoSink> {
 public:
  HRESULT STDMETHODCALLTYPE Opened(IUnknown*, DWORD_PTR c) override { return Log("opened", c); }
  HRESULT STDMETHODCALLTYPE Closed(IUnknown*, DWORD_PTR c) override { return Log("closed", c); }
  HRESULT STDMETHODCALLTYPE Notice2(IUnknown*, DWORD_PTR, DWORD_PTR, DWORD_PTR c) override { return Log("n2", c); }
  HRESULT STDMETHODCALLTYPE Notice3(IUnknown*, DWORD_PTR, DWORD_PTR, DWORD_PTR c) override { return Log("n3", c); }
  HRESULT STDMETHODCALLTYPE Notice4(IUnknown*, DWORD_PTR, DWORD_PTR, DWORD_PTR c) override { return Log("n4", c); }
  HRESULT STDMETHODCALLTYPE Notice5(IUnknown*, DWORD_PTR a, DWORD_PTR, DWORD_PTR, DWORD_PTR c) override {
    return Log("n5:" + std::to_string(a), c);
  }
  // Must be set before the first notice, as Log writes through it unchecked. Several sinks can
  // share one string, which then shows the order between them, with the context number telling
  // them apart.
  std::string* log = nullptr;

 private:
  HRESULT Log(const std::string& what, DWORD_PTR context) {
    *log += what + "@" + std::to_string(context) + " ";
    return S_OK;
  }
};

// The new object's first reference is adopted rather than added to, so the returned pointer is its
// sole owner and later count checks can expect exactly 1.
template <class T, class... Args>
PlatComPtr<T> Make(Args&&... args) {
  return PlatComPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

// Walks one enumerator until Next stops answering S_OK. Each device is released once its name is
// stored, so the walk leaves no references behind.
std::vector<std::u16string> Names(IKvVideoDeviceHub* hub, bool inputs) {
  std::vector<std::u16string> names;
  WCHAR name[260];
  if (inputs) {
    IKvEnumVideoInputs* e = nullptr;
    EXPECT_EQ(hub->EnumInputs(&e), S_OK);
    IKvVideoInput* d = nullptr;
    while (e->Next(1, &d, nullptr) == S_OK) {
      d->GetName(name, 260);
      names.push_back(name);
      d->Release();
    }
    e->Release();
  } else {
    IKvEnumVideoOutputs* e = nullptr;
    EXPECT_EQ(hub->EnumOutputs(&e), S_OK);
    IKvVideoOutput* d = nullptr;
    while (e->Next(1, &d, nullptr) == S_OK) {
      d->GetName(name, 260);
      names.push_back(name);
      d->Release();
    }
    e->Release();
  }
  return names;
}

// The caller owns the returned output and must release it; it stays usable after the enumerator is
// gone.
IKvVideoOutput* Output(IKvVideoDeviceHub* hub, ULONG index) {
  IKvEnumVideoOutputs* e = nullptr;
  hub->EnumOutputs(&e);
  IKvVideoOutput* d = nullptr;
  if (index) e->Skip(index);
  e->Next(1, &d, nullptr);
  e->Release();
  return d;
}

class Video : public ::testing::Test {
 protected:
  // Each successful CoInitialize needs its own CoUninitialize, which TearDown supplies.
  void SetUp() override { CoInitialize(nullptr); }
  void TearDown() override {
    // The injected list lies outside the fixture object, so it would carry over into the next test
    // if it were not withdrawn here.
    Plat_SetVideoCaptureDevicesForTests(nullptr);
    CoUninitialize();
  }
  // Names run by letter: two give "Camera A" and "Camera B", and the 25th is "Camera Y". A count
  // of zero injects an empty list, which is not the same as the null passed in TearDown.
  void Inject(size_t count) {
    std::vector<std::u16string> names;
    for (size_t i = 0; i < count; ++i) names.push_back(u"Camera " + std::u16string(1, u'A' + static_cast<char16_t>(i)));
    Plat_SetVideoCaptureDevicesForTests(&names);
  }
};

TEST_F(Video, HubListsThreeOutputsAndAtMostTwentyInputs) {
  struct Case {
    size_t injected, inputs;
  };
  // With 25 cameras the first twenty are kept in order, so the last is 'A' + 19, "Camera T". The
  // three outputs are the same whatever is injected.
  for (const Case c : {Case{0, 0}, Case{2, 2}, Case{25, 20}}) {
    Inject(c.injected);
    IKvVideoDeviceHub* hub = kvdevices::NewVideoDeviceHub();
    ASSERT_NE(hub, nullptr);
    const auto outputs = Names(hub, false);
    EXPECT_EQ(outputs, (std::vector<std::u16string>{u"Video device 1", u"Video device 2", u"Video device 3"}));
    const auto inputs = Names(hub, true);
    ASSERT_EQ(inputs.size(), c.inputs) << c.injected;
    // front and back are undefined on an empty vector, so the zero case stops at the size check.
    if (c.inputs) {
      EXPECT_EQ(inputs.front(), u"Camera A");
      EXPECT_EQ(inputs.back(), u"Camera " + std::u16string(1, u'A' + static_cast<char16_t>(c.inputs - 1)));
    }
    hub->Release();
  }
}

TEST_F(Video, OutputDrivesItsRendererInOrder) {
  Inject(0);
  IKvVideoDeviceHub* hub = kvdevices::NewVideoDeviceHub();
  auto rendererPtr = Make<RecordingRenderer>();
  auto clockPtr = Make<TestClock>();
  RecordingRenderer& renderer = *rendererPtr;
  TestClock& clock = *clockPtr;
  // This is the hub's own device and not a copy, which is why calls on the hub below reach the
  // renderer opened here.
  IKvVideoOutput* out = Output(hub, 0);

  // A closed output is left alone by the hub.
  EXPECT_EQ(hub->Play(5), S_OK);
  // Asked directly, the closed output refuses, where the hub passes over it and still answers
  // S_OK.
  EXPECT_EQ(out->Seek(5), KVERR_NOTENABLED);
  EXPECT_EQ(out->Close(), KVERR_NOTENABLED);

  // Set before opening, because Open copies the clock into the parameters that the renderer sees.
  out->SetClock(&clock);
  tKVVIDEOPARAMS params{};
  ASSERT_EQ(out->Open(nullptr, &renderer, &params), S_OK);
  EXPECT_EQ(params.clock, &clock);
  EXPECT_EQ(renderer.attachedClock, &clock);
  // A second open is turned away before it reaches the renderer: the log below holds a single
  // attach.
  EXPECT_EQ(out->Open(nullptr, &renderer, &params), KVERR_ALLOCATED);
  EXPECT_EQ(renderer.Take(), "attach rect ");

  // Cue pauses and then seeks, while Play seeks and then runs. Playing replaces the cued flag
  // instead of joining it, and Stop leaves only the open flag.
  EXPECT_EQ(hub->Cue(10), S_OK);
  EXPECT_EQ(kvdevices::VideoDeviceFlags(out), kVideoOpen | kVideoCued);
  hub->Play(20);
  EXPECT_EQ(kvdevices::VideoDeviceFlags(out), kVideoOpen | kVideoPlaying);
  hub->Seek(30);
  hub->Stop();
  EXPECT_EQ(renderer.Take(), "pause seek10 seek20 run seek30 stop ");
  EXPECT_EQ(kvdevices::VideoDeviceFlags(out), kVideoOpen);

  // The second set, and a seek that restarts a playing second stream.
  out->Cue2(1);
  out->Play2(2);
  // The second stream is playing here, so the seek becomes a stop, a cue and a play at 3: "stop2
  // pause2 seek2:3 seek2:3 run2". Once stopped, Seek2(4) is one plain seek.
  out->Seek2(3);
  out->Stop2();
  out->Seek2(4);
  EXPECT_EQ(renderer.Take(), "pause2 seek2:1 seek2:2 run2 stop2 pause2 seek2:3 seek2:3 run2 stop2 seek2:4 ");

  // Output 2 alone takes the option; output 1 alone the clock.
  hub->SetOutputOption(7);
  hub->SetOutputClock(&clock);
  out->Resized();
  EXPECT_EQ(renderer.Take(), "clock rect ");
  // Starts at -1 to show that the call writes 0 even though it answers E_NOTIMPL.
  int64_t range = -1;
  EXPECT_EQ(out->GetTimeRange(&range), E_NOTIMPL);
  EXPECT_EQ(range, 0);

  // S_FALSE is the answer of a close that worked, so comparing it with S_OK would misread it.
  EXPECT_EQ(out->Close(), S_FALSE);
  EXPECT_EQ(renderer.Refs(), 1u) << "the output let go of its renderer";
  out->Release();
  hub->Release();
}

TEST_F(Video, RefusedAttachLeavesTheOutputClosed) {
  IKvVideoOutput* out = kvdevices::NewVideoOutput(0);
  auto rendererPtr = Make<RecordingRenderer>();
  RecordingRenderer& renderer = *rendererPtr;
  renderer.attachAnswer = E_FAIL;
  tKVVIDEOPARAMS params{};
  EXPECT_EQ(out->Open(nullptr, &renderer, &params), E_FAIL);
  // A refused attach must leave neither a flag nor a reference to the renderer, or the second Open
  // below could not succeed.
  EXPECT_EQ(kvdevices::VideoDeviceFlags(out), 0u);
  EXPECT_EQ(renderer.Refs(), 1u);
  renderer.attachAnswer = S_OK;
  EXPECT_EQ(out->Open(nullptr, &renderer, &params), S_OK);
  // Released without a Close while still open; the renderer must be let go all the same.
  out->Release();
  EXPECT_EQ(renderer.Refs(), 1u);
}

TEST_F(Video, AdviseCookiesAndNotices) {
  IKvVideoOutput* out = kvdevices::NewVideoOutput(0);
  std::string log;
  PlatComPtr<RecordingSink> sinks[3] = {Make<RecordingSink>(), Make<RecordingSink>(), Make<RecordingSink>()};
  DWORD cookies[3] = {};
  for (int i = 0; i < 3; ++i) {
    sinks[i]->log = &log;
    ASSERT_EQ(out->Advise(sinks[i].get(), static_cast<DWORD_PTR>(i), &cookies[i]), S_OK);
  }
  // Cookies count up from 0, so 0 is a valid cookie and cannot stand for "not advised".
  EXPECT_EQ(cookies[0], 0u);
  EXPECT_EQ(cookies[2], 2u);
  EXPECT_EQ(out->Unadvise(cookies[1]), S_OK);
  // An unknown cookie is accepted quietly and removes nothing.
  EXPECT_EQ(out->Unadvise(99), S_OK);
  // The code selects the sink method: 0 arrives as Opened, 5 as Notice5 with 9 as its first value,
  // and 6 reaches no sink. The sink removed above hears none of them.
  kvdevices::VideoDeviceNotify(out, 0, 0, 0, 0);
  kvdevices::VideoDeviceNotify(out, 5, 9, 0, 0);
  kvdevices::VideoDeviceNotify(out, 6, 0, 0, 0);
  EXPECT_EQ(log, "opened@0 opened@2 n5:9@0 n5:9@2 ");
  auto more = Make<RecordingSink>();
  more->log = &log;
  DWORD next = 0;
  out->Advise(more.get(), 3, &next);
  // The freed cookie 1 is not handed out again; numbering goes on at 3.
  EXPECT_EQ(next, 3u);
  out->Release();
  sinks[0]->AddRef();
  EXPECT_EQ(sinks[0]->Release(), 1u) << "the output let go of its sinks";
}

TEST_F(Video, InputKeepsItsClientAndStartTime) {
  PlatManualClock manual(0);
  // The replaced clock is put back at the end, since this one is a local and the global pointer
  // would otherwise dangle.
  PlatClock* previous = Plat_SetClock(&manual);
  IKvVideoInput* in = kvdevices::NewVideoInput(0, u"Camera");
  struct Seen {
    int64_t time = -1;
    DWORD target = 0;
  } seen;
  // Having no captures, the lambda converts to a plain function pointer; its results travel
  // through the context value instead.
  auto callback = [](IKvVideoInput*, DWORD, DWORD_PTR context, int64_t time, DWORD, DWORD target, DWORD) -> HRESULT {
    auto* s = reinterpret_cast<Seen*>(context);
    s->time = time;
    s->target = target;
    return S_OK;
  };
  DWORD target = 0x1234;
  // A null target is refused and the input stays closed, as the next two calls show.
  EXPECT_EQ(in->Open(nullptr, 0, 0, callback, 0), E_POINTER);
  EXPECT_EQ(in->Seek(1), KVERR_NOTENABLED);
  ASSERT_EQ(in->Open(&target, 0, 0, callback, reinterpret_cast<DWORD_PTR>(&seen)), S_OK);
  EXPECT_EQ(in->Open(&target, 0, 0, callback, 0), KVERR_ALLOCATED);
  // On an open, stopped input the seek goes to the client, with the time and the value held in
  // target.
  EXPECT_EQ(in->Seek(777), S_OK);
  EXPECT_EQ(seen.time, 777);
  EXPECT_EQ(seen.target, 0x1234u);
  manual.AdvanceMs(50);
  EXPECT_EQ(in->Start(), S_OK);
  EXPECT_EQ(kvdevices::VideoDeviceFlags(in), kVideoOpen | kVideoPlaying);
  // Reset so that a callback made by the next seek would show.
  seen.time = -1;
  EXPECT_EQ(in->Seek(5), S_OK);  // a playing input restarts instead
  EXPECT_EQ(seen.time, -1);
  EXPECT_EQ(in->Stop(), E_NOTIMPL);
  EXPECT_EQ(in->Close(), S_FALSE);
  // Stop did not clear the playing flag's owner, but Close drops the open and playing flags
  // together.
  EXPECT_EQ(kvdevices::VideoDeviceFlags(in), 0u);
  in->Release();
  Plat_SetClock(previous);
}

// A hub that records which of its operations the group reached.
class RecordingHub final : public PlatComObject<IKvVideoDeviceHub> {
 public:
  // Members share one log and prefix their own name, so the order between hubs can be read from
  // it, as in "a.play b.play ".
  RecordingHub(std::string name, std::string* log) : name_(std::move(name)), log_(log) {}
  HRESULT STDMETHODCALLTYPE SetOutputClock(IKvClock*) override { return Log("clock"); }
  HRESULT STDMETHODCALLTYPE SetOutputOption(DWORD_PTR) override { return Log("option"); }
  HRESULT STDMETHODCALLTYPE Play(int64_t) override { return Log("play"); }
  HRESULT STDMETHODCALLTYPE Cue(int64_t) override { return Log("cue", cueAnswer); }
  HRESULT STDMETHODCALLTYPE Stop() override { return Log("stop"); }
  HRESULT STDMETHODCALLTYPE Seek(int64_t) override { return Log("seek"); }
  HRESULT STDMETHODCALLTYPE Play2(int64_t) override { return Log("play2"); }
  HRESULT STDMETHODCALLTYPE Cue2(int64_t) override { return Log("cue2"); }
  HRESULT STDMETHODCALLTYPE Stop2() override { return Log("stop2"); }
  HRESULT STDMETHODCALLTYPE Seek2(int64_t) override { return Log("seek2"); }
  HRESULT STDMETHODCALLTYPE EnumInputs(IKvEnumVideoInputs**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumOutputs(IKvEnumVideoOutputs**) override { return E_NOTIMPL; }
  // Only Cue can be made to fail, as it is the one operation whose failure the group has to undo.
  HRESULT cueAnswer = S_OK;

 private:
  HRESULT Log(const char* what, HRESULT answer = S_OK) {
    *log_ += name_ + "." + what + " ";
    return answer;
  }
  std::string name_;
  std::string* log_;
};

TEST_F(Video, GroupForwardsToEveryMemberAndUndoesAFailedCue) {
  std::string log;
  auto aPtr = Make<RecordingHub>("a", &log);
  auto bPtr = Make<RecordingHub>("b", &log);
  RecordingHub& a = *aPtr;
  IKvVideoDeviceHub* members[] = {aPtr.get(), bPtr.get()};
  IKvVideoDeviceGroup* group = kvdevices::NewVideoDeviceGroup(members, 2);
  ASSERT_NE(group, nullptr);
  group->SetPlayClock(nullptr);
  // Group names do not match hub names one for one: this arrives as SetOutputOption, PreviewSeek
  // as Seek and PreviewCue as Cue2.
  group->SetPreviewClock(0);
  group->Play(0);
  group->Stop();
  group->PreviewSeek(0);
  group->PreviewCue(0);
  EXPECT_EQ(log, "a.clock b.clock a.option b.option a.play b.play a.stop b.stop a.seek b.seek a.cue2 b.cue2 ");
  log.clear();
  // The first member fails, so it is stopped and the second is neither cued nor stopped; the
  // member's own error is returned.
  a.cueAnswer = E_FAIL;
  EXPECT_EQ(group->Cue(0), E_FAIL);
  EXPECT_EQ(log, "a.cue a.stop ");
  // The hub's reserved operations answer through the group.
  EXPECT_EQ(group->Forward17(), S_OK);
  EXPECT_EQ(group->PlayLow(), E_NOTIMPL);
  EXPECT_EQ(group->Reserved(), E_NOTIMPL);
  group->Release();

  IKvVideoDeviceGroup* empty = kvdevices::NewVideoDeviceGroup(nullptr, 0);
  // With no members there is no hub to ask, and the answers differ: PlayLow gives S_OK here but
  // E_NOTIMPL for the group of two above.
  EXPECT_EQ(empty->Cue(0), S_OK);
  EXPECT_EQ(empty->CueLow(), S_FALSE);
  EXPECT_EQ(empty->PlayLow(), S_OK);
  empty->Release();
}

TEST_F(Video, GroupWalksEveryHubsDevices) {
  Inject(2);
  IKvVideoDeviceHub* h1 = kvdevices::NewVideoDeviceHub();
  IKvVideoDeviceHub* h2 = kvdevices::NewVideoDeviceHub();
  IKvVideoDeviceHub* members[] = {h1, h2};
  IKvVideoDeviceGroup* group = kvdevices::NewVideoDeviceGroup(members, 2);
  // The group holds its own references, so the test can drop its own at once and still walk the
  // hubs' devices.
  h1->Release();
  h2->Release();
  IKvEnumVideoInputs* e = nullptr;
  ASSERT_EQ(group->EnumInputs(&e), S_OK);
  int count = 0;
  IKvVideoInput* d = nullptr;
  while (e->Next(1, &d, nullptr) == S_OK) {
    ++count;
    d->Release();
  }
  // Two hubs with two cameras each: the same camera counts once per hub.
  EXPECT_EQ(count, 4);
  e->Reset();
  ASSERT_EQ(e->Next(1, &d, nullptr), S_OK);
  d->Release();
  // Skip answers S_FALSE although three of the four inputs are still ahead, so here that answer
  // does not mark the end of the walk.
  EXPECT_EQ(e->Skip(1), S_FALSE);
  e->Release();
  group->Release();

  void* made = nullptr;
  // The factory answers to the group's interface id and refuses the hub's.
  EXPECT_EQ(kvdevices::CreateVideoDeviceGroup(IID_IKvVideoDeviceHub, &made), E_NOINTERFACE);
  ASSERT_EQ(kvdevices::CreateVideoDeviceGroup(IID_IKvVideoDeviceGroup, &made), S_OK);
  auto* g = static_cast<IKvVideoDeviceGroup*>(made);
  IKvEnumVideoOutputs* outs = nullptr;
  ASSERT_EQ(g->EnumOutputs(&outs), S_OK);
  IKvVideoOutput* items[4] = {};
  ULONG fetched = 4;
  // Four are asked for and three exist, yet the answer is S_OK, so the fetched count and not the
  // result says how many entries are filled and need releasing.
  EXPECT_EQ(outs->Next(4, items, &fetched), S_OK);
  EXPECT_EQ(fetched, 3u);
  for (ULONG i = 0; i < fetched; ++i) items[i]->Release();
  outs->Release();
  g->Release();
}

}  // namespace
