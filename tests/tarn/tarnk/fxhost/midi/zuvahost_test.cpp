/*
 * Drives the MIDI plug-in host through its interfaces: loading folders, attaching a client,
 * keeping the plug-in chain, processing event blocks, notification sinks, facades and property
 * pages. The fixture makes a host and a MockClient for each test. Plug-ins come from the kit's
 * DLLs, found through the host's lists or by class, or from a ProbePlugIn that NewProbe sets up
 * for the next AddPlugIn to fetch through ZuvaProbeCreate. For a processing pass, a test fills a
 * queue, describes the pass in a KVZUVAPROCESS and looks at the queue or the probe's counters
 * afterwards. The host writes flags into the caller's records, which the tests read back.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/persist.h"
#include "platform/com/stream.h"
#include "platform/com/taskmem.h"
#include "tests/fixtures/midikit/midikit_api.h"
#include "tests/tarn/tarnk/fxhost/midi/zuvatest_support.h"

namespace {

using zuvatest::MockClient;
using zuvatest::ProbePlugIn;

// The probe the next record's entry point hands out.
ProbePlugIn* g_zuvaNextProbe = nullptr;

// Adds a reference for the host, while the fixture keeps its own. The cast picks one base, because
// the probe inherits IUnknown twice and a direct conversion would be ambiguous. Without a probe
// set, creation fails.
HRESULT ZuvaProbeCreate(IUnknown** object) {
  if (!g_zuvaNextProbe) return E_FAIL;
  g_zuvaNextProbe->AddRef();
  *object = static_cast<INUVPlugIn*>(g_zuvaNextProbe);
  return S_OK;
}

// The order is also the last byte of the class id, so records made with different orders are
// different classes: order 0 ends in 0 and order 1 in 1.
_zuvareginfo ZhProbeRecord(DWORD kind, LONG order) {
  _zuvareginfo r;
  std::memset(&r, 0, sizeof r);
  r.clsid = GUID{0x11112222, 0x3333, 0x4444, {5, 5, 5, 5, 5, 5, 5, static_cast<BYTE>(order)}};
  r.createObject = ZuvaProbeCreate;
  r.kind = kind;
  r.order = order;
  return r;
}

class ZuvaHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KvZUVA_CreateZUVAHost(&host), S_OK);
    client = new MockClient();
  }
  // The host goes first, while the test still holds the client and the probes, so calls it makes
  // on them while closing reach live objects. The global is cleared so that no later test is
  // handed a released probe.
  void TearDown() override {
    if (host) host->Release();
    client->Release();
    for (ProbePlugIn* p : probes) p->Release();
    g_zuvaNextProbe = nullptr;
  }
  // The fixture keeps the first reference until TearDown, so a test can read the counters even
  // after the host has let go of the plug-in.
  ProbePlugIn* NewProbe() {
    auto* p = new ProbePlugIn();
    probes.push_back(p);
    g_zuvaNextProbe = p;
    return p;
  }

  IZUVAHost* host = nullptr;
  MockClient* client = nullptr;
  std::vector<ProbePlugIn*> probes;
};

// Drains a queue into (time, status, key, velocity).
struct ZhPlayed {
  DWORD time;
  DWORD message;
  // Lets whole vectors be compared, so that a failure in order, time or bytes shows in one check.
  bool operator==(const ZhPlayed&) const = default;
};
// Reads until the queue gives no more. The mask drops the fourth byte of the message, so a release
// velocity plays no part in comparisons.
std::vector<ZhPlayed> ZhDrain(IKvZUVAEventQueue* q) {
  std::vector<ZhPlayed> out;
  KVMIDIEVENT e{};
  while (q->ReadMIDIEvent(0, &e, TRUE) == S_OK) out.push_back({e.time, e.message & 0xFFFFFF});
  return out;
}

TEST_F(ZuvaHost, KitPlugInsFromTheProgramFolderProcessABlockTheirWay) {
  ASSERT_EQ(host->LoadPlugInFolder(zuvatest::KitFolder().c_str()), S_OK);
  KVZUVALISTREQUEST request{};
  request.kind = 3;
  ASSERT_EQ(host->SetClient(client, 0x10001), S_OK);
  ASSERT_EQ(host->BuildPlugInLists(&request, 0, 0), S_OK);
  ASSERT_EQ(request.available->count, 5) << "the DLL without entry points is left out";
  // The records lie in the list's own storage, so they are copied out before the list is
  // destroyed.
  std::vector<_zuvareginfo> records(static_cast<_zuvareginfo*>(request.available->items),
                                    static_cast<_zuvareginfo*>(request.available->items) + 5);
  KvList_Destroy(request.available);
  KvList_Destroy(request.inUse);
  // The client is taken off again, so the plug-ins below are added without one and get connected
  // by the later SetClient.
  ASSERT_EQ(host->SetClient(nullptr, 0), S_OK);

  // The chain runs by record order: transpose, velocity, echo, filter.
  const int order[] = {MIDIKIT_TRANSPOSE, MIDIKIT_VELOCITY, MIDIKIT_ECHO, MIDIKIT_FILTER};
  // Points into records, which therefore must not grow or move from here on.
  std::vector<_zuvareginfo*> chain;
  for (int k = 0; k < 4; ++k)
    for (auto& r : records)
      if (r.clsid == MidiKit_Clsid(order[k])) {
        EXPECT_EQ(r.flags & ZUVAREG_FROMDLL, ZUVAREG_FROMDLL);
        EXPECT_EQ(r.kind, 3u);
        // Gives the record its place in the chain, in the order of the array above and not in that
        // of the list.
        r.order = k;
        chain.push_back(&r);
      }
  ASSERT_EQ(chain.size(), 4u);
  // Added in reverse: the host keeps its chain in record order.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) ASSERT_EQ(host->AddPlugIn(*it), S_OK);
  for (auto* r : chain) EXPECT_TRUE(r->flags & ZUVAREG_INUSE);

  IKvZUVAEventQueue* queue = nullptr;
  ASSERT_EQ(host->CreateEventQueue(&queue, 1), S_OK);
  // A note 3C with velocity 64 at time 0, a controller at 10, and a note 40 with velocity 50 at
  // 20.
  const KVMIDIEVENT input[] = {{0, 0, 0, 0, 0, 0x00643C90, 0, 10}, {0, 10, 0, 0, 0, 0x004007B0, 0, 0},
                               {0, 20, 0, 0, 0, 0x00504090, 0, 10}};
  for (const auto& e : input) ASSERT_EQ(queue->InsertMIDIEvent(&e, 0, 0), S_OK);
  KVZUVAPROCESS pass{0, 30, 2, queue, 0x10001, 0};
  ASSERT_EQ(host->SetClient(client, 0x10001), S_OK);
  ASSERT_EQ(host->ProcessEvents(queue, &pass), S_OK);
  // Key 3C goes up twelve to 48 and velocity 64 halves to 32; the echo comes 48 later with half of
  // that, 19. Key 40 at 20 becomes 4C with 28, and its echo at 68 has 14. The controller at 10 no
  // longer appears. Echoes carry the moved key and start from the halved velocity because those
  // plug-ins run before the echo.
  EXPECT_EQ(ZhDrain(queue), (std::vector<ZhPlayed>{{0, 0x324890}, {20, 0x284C90}, {48, 0x194890}, {68, 0x144C90}}));
  queue->Release();
  for (auto* r : chain) EXPECT_EQ(host->RemovePlugIn(r), S_OK);
  EXPECT_EQ(host->GetPlugInCount(), 0);
}

TEST_F(ZuvaHost, TheKitTransposerKeepsItsStepsAsStreamState) {
  ASSERT_EQ(host->LoadPlugInFolder(zuvatest::KitFolder().c_str()), S_OK);
  KVZUVALISTREQUEST request{};
  request.kind = 3;
  ASSERT_EQ(host->SetClient(client, 0x10001), S_OK);
  ASSERT_EQ(host->BuildPlugInLists(&request, 0, 0), S_OK);
  // A copy of the record, since the list it is found in is destroyed before the plug-in is added.
  // If the class is not listed, it stays zeroed and the class check below stops the test.
  _zuvareginfo transpose{};
  for (LONG i = 0; i < request.available->count; ++i)
    if (static_cast<_zuvareginfo*>(request.available->items)[i].clsid == MidiKit_Clsid(MIDIKIT_TRANSPOSE))
      transpose = static_cast<_zuvareginfo*>(request.available->items)[i];
  KvList_Destroy(request.available);
  KvList_Destroy(request.inUse);
  ASSERT_EQ(transpose.clsid, MidiKit_Clsid(MIDIKIT_TRANSPOSE));
  ASSERT_EQ(host->AddPlugIn(&transpose), S_OK);
  IUnknown* instance = nullptr;
  ASSERT_EQ(host->FindPlugIn(&transpose, &instance), S_OK);
  ASSERT_NE(instance, nullptr);
  IPersistStream* persist = nullptr;
  ASSERT_EQ(instance->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist)), S_OK);
  // The reference from FindPlugIn can go now: the one held through persist keeps the object alive.
  instance->Release();

  // Five steps in, five steps out, and the notes move by five.
  IStream* state = nullptr;
  // TRUE makes the stream own its memory, so releasing the stream frees it.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &state), S_OK);
  // The state is a little-endian 32-bit step count.
  const BYTE five[4] = {5, 0, 0, 0};
  ASSERT_EQ(state->Write(five, sizeof five, nullptr), S_OK);
  // Writing left the position at the end, so the stream is rewound before the plug-in loads from
  // it. The same is needed before saving and before reading back.
  ASSERT_EQ(state->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(persist->Load(state), S_OK);
  ASSERT_EQ(state->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(persist->Save(state, TRUE), S_OK);
  BYTE back[4] = {};
  ASSERT_EQ(state->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(state->Read(back, sizeof back, nullptr), S_OK);
  EXPECT_EQ(std::memcmp(back, five, sizeof five), 0);
  state->Release();
  persist->Release();

  IKvZUVAEventQueue* queue = nullptr;
  ASSERT_EQ(host->CreateEventQueue(&queue, 1), S_OK);
  const KVMIDIEVENT note{0, 0, 0, 0, 0, 0x00643C90, 0, 10};
  ASSERT_EQ(queue->InsertMIDIEvent(&note, 0, 0), S_OK);
  KVZUVAPROCESS pass{0, 30, 2, queue, 0x10001, 0};
  ASSERT_EQ(host->ProcessEvents(queue, &pass), S_OK);
  // Key 3C plus five is 41. Velocity 64 and time 0 stay as they were, since the transposer is the
  // only plug-in in the chain.
  EXPECT_EQ(ZhDrain(queue), (std::vector<ZhPlayed>{{0, 0x644190}}));
  queue->Release();
  EXPECT_EQ(host->RemovePlugIn(&transpose), S_OK);
}

TEST_F(ZuvaHost, PlugInFoldersOutsideTheProgramFolderAreRefused) {
  const std::u16string kit = zuvatest::KitFolder();
  // An absolute path elsewhere, a relative path, two paths with parent steps, one of which climbs
  // only to the kit's own parent, and a folder beside tests whose name merely begins the same way.
  // A bare text prefix match on tests would accept the last one.
  const std::u16string refused[] = {
      Plat_LinuxToWinPath("/tmp"), u"fixtures\\midikit", kit + u"\\..\\..\\..\\..", kit + u"\\..",
      kit.substr(0, kit.rfind(u"\\tests\\")) + u"\\testsX"};
  for (const auto& folder : refused) {
    EXPECT_EQ(host->LoadPlugInFolder(folder.c_str()), E_ACCESSDENIED) << std::string(folder.begin(), folder.end());
  }
  _zuvareginfo r{};
  r.clsid = MidiKit_Clsid(MIDIKIT_TRANSPOSE);
  // Looks up a class the kit does have, so a folder loaded in spite of the error would show here.
  EXPECT_NE(host->GetPlugInInfo(&r), S_OK) << "nothing was loaded";
}

TEST_F(ZuvaHost, AttachingTheClientLaterConnectsThePlugIns) {
  ProbePlugIn* plain = NewProbe();
  _zuvareginfo a = ZhProbeRecord(3, 0);
  ASSERT_EQ(host->AddPlugIn(&a), S_OK);
  // Without a client the plug-in is created and kept in the chain, but not connected.
  EXPECT_EQ(plain->connects, 0);
  ProbePlugIn* shy = NewProbe();
  shy->connectResult = S_FALSE;
  _zuvareginfo b = ZhProbeRecord(3, 1);
  ASSERT_EQ(host->AddPlugIn(&b), S_OK);

  ASSERT_EQ(host->SetClient(client, 0x10001), S_OK);
  EXPECT_EQ(client->attached, 1);
  EXPECT_EQ(plain->connects, 1);
  EXPECT_EQ(shy->connects, 1);
  ASSERT_NE(plain->lastSite, nullptr);
  // The site's call must arrive at the client as Site50.
  EXPECT_EQ(plain->lastSite->Call(1, 2, 3, 4), S_OK);
  EXPECT_EQ(client->Calls("Site50"), 1u) << "the site passes calls to the client";
  // Replacing the client disconnects every plug-in, the S_FALSE one too:
  // a client attach counts any success as connected.
  ASSERT_EQ(host->SetClient(nullptr, 0), S_OK);
  EXPECT_EQ(plain->disconnects, 1);
  EXPECT_EQ(shy->disconnects, 1);
  EXPECT_EQ(client->attached, 0);

  // Added while a client is attached, an S_FALSE connect leaves it unconnected.
  ASSERT_EQ(host->SetClient(client, 0x10001), S_OK);
  ProbePlugIn* late = NewProbe();
  late->connectResult = S_FALSE;
  _zuvareginfo c = ZhProbeRecord(3, 2);
  ASSERT_EQ(host->AddPlugIn(&c), S_OK);
  ASSERT_EQ(host->RemovePlugIn(&c), S_OK);
  // The plug-in answered S_FALSE when it was added, so it does not count as connected, and
  // removing it must not call Disconnect.
  EXPECT_EQ(late->disconnects, 0);
  EXPECT_FALSE(c.flags & ZUVAREG_INUSE);

  // Was never added, so removing it gives S_FALSE and leaves the two plug-ins in the chain.
  _zuvareginfo stranger = ZhProbeRecord(3, 9);
  stranger.type = 77;
  EXPECT_EQ(host->RemovePlugIn(&stranger), S_FALSE);
  EXPECT_EQ(host->GetPlugInCount(), 2);
  client->attachResult = E_FAIL;
  // The client's refusal is passed on, and the host is then left without a client, as the failing
  // GetClientInterface shows.
  EXPECT_EQ(host->SetClient(client, 1), E_FAIL);
  IUnknown* none = nullptr;
  DWORD mask = 0;
  EXPECT_EQ(host->GetClientInterface(&none, &mask), E_NOINTERFACE);
}

TEST_F(ZuvaHost, SelectMasksChooseWhichPlugInsProcess) {
  ProbePlugIn* probe = NewProbe();
  _zuvareginfo a = ZhProbeRecord(3, 0);
  // The second argument is the cookie, which a pass's selectMask is compared with bit by bit.
  ASSERT_EQ(host->SetClient(client, 1), S_OK);
  ASSERT_EQ(host->AddPlugIn(&a), S_OK);
  IKvZUVAEventQueue* queue = nullptr;
  ASSERT_EQ(NUV_CreateEventQueue2(&queue, 64), S_OK);
  KVZUVAPROCESS pass{0, 0, 2, queue, 0x10000, 0};
  EXPECT_EQ(host->ProcessEvents(queue, &pass), S_OK);
  EXPECT_EQ(probe->processed, 0) << "cookie 1 shares no bit with 0x10000";
  pass.selectMask = 0x10001;
  EXPECT_EQ(host->ProcessEvents(queue, &pass), S_OK);
  // The queue is still empty here: a selected plug-in is called even when there are no events.
  EXPECT_EQ(probe->processed, 1);

  // With 0x40 the queue keeps its arrival order while the plug-ins run.
  for (DWORD t : {30u, 10u}) {
    KVMIDIEVENT e{0, t, 0, 0, 0, 0x00403C90, 0, 0};
    ASSERT_EQ(queue->InsertMIDIEvent(&e, 0, 0), S_OK);
  }
  // Bit 1 matches the cookie and bit 0x40 asks for arrival order, so the probe meets time 30
  // first. The next pass has no 0x40 and uses the same two events, and there time 10 comes first.
  pass.selectMask = 0x80041;
  EXPECT_EQ(host->ProcessEvents(queue, &pass), S_OK);
  EXPECT_EQ(probe->firstTime, 30);
  pass.selectMask = 0x10001;
  EXPECT_EQ(host->ProcessEvents(queue, &pass), S_OK);
  EXPECT_EQ(probe->firstTime, 10);
  EXPECT_EQ(host->NotifyPlugIns(5), S_OK);
  EXPECT_EQ(probe->notified, 1);
  queue->Release();
}

TEST_F(ZuvaHost, ConnectionPointsHandOutCookiesFromTheirOwnCounter) {
  const IID sinkIid = IID_INUVNotifySink;
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(host->FindConnectionPoint(sinkIid, &point), S_OK);
  IConnectionPoint* again = nullptr;
  ASSERT_EQ(host->FindConnectionPoint(sinkIid, &again), S_OK);
  // Asking twice for the same interface gives the same point, so sinks advised through either
  // pointer share one list.
  EXPECT_EQ(point, again);
  again->Release();

  // The sinks live on the stack, so their reference counts are fixed answers and nothing deletes
  // them. They have to be unadvised before the test ends.
  struct Sink final : INUVNotifySink {
    int calls = 0;
    ZUVAARG last = 0;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
      if (iid == IID_IUnknown || iid == IID_INUVNotifySink) {
        *out = this;
        return S_OK;
      }
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE OnNotify(ZUVAARG arg) override {
      ++calls;
      last = arg;
      return S_OK;
    }
  } one, two;
  DWORD c1 = 0, c2 = 0;
  ASSERT_EQ(point->Advise(&one, &c1), S_OK);
  ASSERT_EQ(point->Advise(&two, &c2), S_OK);
  // The first cookie is 0x1000 and each further sink gets the next number.
  EXPECT_EQ(c1, 0x1000u);
  EXPECT_EQ(c2, 0x1001u);
  EXPECT_EQ(host->FireNotify(42), S_OK);
  EXPECT_EQ(one.calls + two.calls, 2);
  EXPECT_EQ(one.last, 42u);
  EXPECT_EQ(host->FireNotify2(1, 2), S_FALSE) << "no sink of the second notification";

  IEnumConnections* e = nullptr;
  ASSERT_EQ(point->EnumConnections(&e), S_OK);
  CONNECTDATA data[3] = {};
  ULONG fetched = 0;
  // The clone takes over the position after the skip, so it gives only the second sink, 0x1001,
  // and answers S_FALSE because three were asked for.
  EXPECT_EQ(e->Skip(1), S_OK);
  IEnumConnections* clone = nullptr;
  ASSERT_EQ(e->Clone(&clone), S_OK);
  EXPECT_EQ(clone->Next(3, data, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(data[0].dwCookie, 0x1001u);
  // Skipping past the end still succeeds; it is the following Next that reports the end, with
  // S_FALSE and zero fetched.
  EXPECT_EQ(e->Skip(100), S_OK);
  EXPECT_EQ(e->Next(1, data, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  clone->Release();
  e->Release();

  EXPECT_EQ(point->Unadvise(c1), S_OK);
  // A cookie is good for one Unadvise; using it again fails just like one that was never given
  // out.
  EXPECT_EQ(point->Unadvise(c1), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Unadvise(0x5000), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Unadvise(c2), S_OK);
  // With the last sink gone, firing gives S_FALSE instead of S_OK.
  EXPECT_EQ(host->FireNotify(1), S_FALSE);
  IEnumConnectionPoints* points = nullptr;
  ASSERT_EQ(host->EnumConnectionPoints(&points), S_OK);
  IConnectionPoint* found[4] = {};
  EXPECT_EQ(points->Next(4, found, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u) << "one point per notification asked for";
  for (ULONG i = 0; i < fetched; ++i) found[i]->Release();
  points->Release();
  point->Release();
}

TEST_F(ZuvaHost, FacadesPassCallsToTheClientAndCheckParameterSizes) {
  ASSERT_EQ(host->SetClient(client, 0), S_OK);
  INUVHostContext* context = nullptr;
  ASSERT_EQ(host->QueryInterface(IID_INUVHostContext, reinterpret_cast<void**>(&context)), S_OK);
  BYTE buffer[24] = {};
  // This set takes exactly four bytes, and the host refuses eight by itself: the client's count
  // stays at 0.
  EXPECT_EQ(context->GetParameter(KVZUVA_PARAM_SET7, 0, 0, 0, 8, buffer), E_INVALIDARG);
  EXPECT_EQ(client->Calls("GetParam7"), 0u);
  EXPECT_EQ(context->GetParameter(KVZUVA_PARAM_SET7, 0, 0, 0, 4, buffer), S_OK);
  EXPECT_EQ(client->Calls("GetParam7"), 1u);
  // The exact size of each set. The loop tries one byte more, which is refused, and then the right
  // size, so one call reaches the client. The 24-byte buffer fits the largest set.
  const struct { const GUID* id; DWORD size; const char* get; } sets[] = {
      {&KVZUVA_PARAM_SET0, 16, "GetParam0"}, {&KVZUVA_PARAM_SET1, 12, "GetParam1"},
      {&KVZUVA_PARAM_SET2, 12, "GetParam2"}, {&KVZUVA_PARAM_SET5, 24, "GetParam5"},
      {&KVZUVA_PARAM_SET6, 16, "GetParam6"}};
  for (const auto& s : sets) {
    EXPECT_EQ(context->GetParameter(*s.id, 0, 0, 0, s.size + 1, buffer), E_INVALIDARG) << s.get;
    EXPECT_EQ(context->GetParameter(*s.id, 0, 0, 0, s.size, buffer), S_OK);
    EXPECT_EQ(client->Calls(s.get), 1u);
  }
  // An id outside the known sets goes to the client's general SetParameter, and there even an odd
  // size such as 3 is accepted.
  const GUID other = {0x12345678, 0, 0, {}};
  EXPECT_EQ(context->SetParameter(other, 0, 0, 3, buffer), S_OK);
  EXPECT_EQ(client->Calls("SetParameter"), 1u);

  LPWSTR text = nullptr;
  ASSERT_EQ(context->GetText(&text, 0), S_OK);
  EXPECT_EQ(std::u16string(text), u"Track 1");
  CoTaskMemFree(text);
  LPWSTR t1 = nullptr, t2 = nullptr;
  // The first text succeeds and the second fails. Both pointers must come back null, so the caller
  // has nothing to free after an error.
  client->text2Result = E_FAIL;
  EXPECT_EQ(context->GetTexts(&t1, &t2), E_FAIL);
  EXPECT_EQ(t1, nullptr);
  EXPECT_EQ(t2, nullptr);
  EXPECT_EQ(context->GetText(nullptr, 0), E_POINTER);
  context->Release();

  INUVHostServices* services = nullptr;
  ASSERT_EQ(host->QueryInterface(IID_INUVHostServices, reinterpret_cast<void**>(&services)), S_OK);
  // The services facade counts from a different start than the client: its number 3 is the
  // client's 12 and its 16 is the client's 25, nine apart at both ends.
  services->Service3(0, 0, 0, 0);
  services->Service16(0, 0, 0, 0);
  EXPECT_EQ(client->Calls("Service12"), 1u);
  EXPECT_EQ(client->Calls("Service25"), 1u);
  IZUVAHost* back = nullptr;
  EXPECT_EQ(services->QueryInterface(IID_IZUVAHost, reinterpret_cast<void**>(&back)), S_OK)
      << "facades pass other names to the host";
  back->Release();
  services->Release();

  INUVHostLookup* lookup = nullptr;
  ASSERT_EQ(host->QueryInterface(IID_INUVHostLookup, reinterpret_cast<void**>(&lookup)), S_OK);
  // The pointer goes in as well as out, so it has to come from the task allocator.
  LPWSTR label = static_cast<LPWSTR>(CoTaskMemAlloc(4));  // freed and replaced
  ASSERT_EQ(lookup->GetLabel(1, 2, &label), S_OK);
  EXPECT_EQ(std::u16string(label), u"Label");
  CoTaskMemFree(label);
  EXPECT_EQ(lookup->Lookup6(), E_NOTIMPL);
  lookup->Release();
}

TEST_F(ZuvaHost, APageThatFaultsWhileDescribingItselfIsDroppedAndTheOthersShow) {
  ASSERT_EQ(host->LoadPlugInFolder(zuvatest::KitFolder().c_str()), S_OK);
  _zuvareginfo transpose{}, fault{};
  transpose.clsid = MidiKit_Clsid(MIDIKIT_TRANSPOSE);
  fault.clsid = MidiKit_Clsid(MIDIKIT_FAULTPAGE);
  // Only the class id is set beforehand; the lookup fills in the rest of the record.
  ASSERT_EQ(host->GetPlugInInfo(&transpose), S_OK);
  ASSERT_EQ(host->GetPlugInInfo(&fault), S_OK);
  transpose.kind = fault.kind = 2;
  // The faulting plug-in is put first, so the surviving page belongs to chain index 1 although it
  // is the only page returned.
  transpose.order = 1;
  fault.order = 0;
  client->records = {&fault, &transpose};
  KVZUVAPAGE* pages = nullptr;
  LONG count = 0;
  EXPECT_EQ(host->GetPropertyPages(&pages, &count, nullptr, 2), E_UNEXPECTED) << "no client";
  ASSERT_EQ(host->SetClient(client, 0), S_OK);
  ASSERT_EQ(host->GetPropertyPages(&pages, &count, nullptr, 2), S_OK);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::u16string(pages[0].info.pszTitle), MIDIKIT_PAGE_TITLE);
  EXPECT_EQ(pages[0].record, &transpose);
  EXPECT_EQ(pages[0].plugInIndex, 1) << "the chain is sorted by record order";
  // The fault costs the plug-in its page, not its place in the chain: both are still there until
  // the pages are freed.
  EXPECT_EQ(host->GetPlugInCount(), 2);
  EXPECT_TRUE(transpose.flags & ZUVAREG_PAGESONLY);
  ASSERT_EQ(host->FreePropertyPages(2, pages, count), S_OK);
  EXPECT_EQ(host->GetPlugInCount(), 0) << "plug-ins added for their pages leave with them";
  EXPECT_FALSE(transpose.flags & ZUVAREG_INUSE);
}

}  // namespace
