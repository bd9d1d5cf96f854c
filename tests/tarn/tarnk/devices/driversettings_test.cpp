// The driver models' settings below "Audio Hardware": clamps on load, a
// round trip through a test registry folder, keys shared by device name and
// names that cannot reach another key.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "support/test_env.h"
#include "tarnk/devices/driversettings.h"

namespace {

using kvdevices::KvModelSettings;

// A channel with a name and a property table.
template <class Base>
class SettingsChannel : public PlatComObject<Base> {
 public:
  explicit SettingsChannel(std::u16string name) : name_(std::move(name)) {}
  // Open to the tests, which fill it before a save and compare it whole after a load, so an
  // unexpected property is noticed as well as a missing one.
  std::map<DWORD, DWORD> props;
  // Cuts the name to n - 1 characters and always ends it with a zero, so n must be at least 1.
  // With n = 4, "Line In" becomes "Lin".
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR b, DWORD n) override {
    size_t i = 0;
    for (; i + 1 < n && i < name_.size(); ++i) b[i] = name_[i];
    b[i] = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetProperty(DWORD id, void* out) override {
    auto it = props.find(id);
    // A property never set answers S_FALSE and leaves the caller's value alone, so absent and zero
    // stay distinct.
    if (it == props.end()) return S_FALSE;
    *static_cast<DWORD*>(out) = it->second;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetProperty(DWORD id, const void* v) override {
    props[id] = *static_cast<const DWORD*>(v);
    return S_OK;
  }

 private:
  std::u16string name_;
};

template <class EnumBase, class Item>
class SettingsEnum final : public PlatComObject<EnumBase> {
 public:
  // Takes the items' creation references.
  explicit SettingsEnum(std::vector<Item*> items) : items_(std::move(items)) {}
  // Gives back the creation references taken in the constructor. Releasing the enumerator is
  // therefore enough to free channels that nobody else holds, and a test must not release them
  // itself.
  ~SettingsEnum() override {
    for (Item* i : items_) i->Release();
  }
  // Hands out one item per call whatever number is asked for, with a reference of its own for the
  // caller to release. At the end it reports 0 fetched and leaves the item pointer unwritten.
  HRESULT STDMETHODCALLTYPE Next(ULONG, Item** out, ULONG* fetched) override {
    if (at_ >= items_.size()) {
      if (fetched) *fetched = 0;
      return S_FALSE;
    }
    *out = items_[at_++];
    (*out)->AddRef();
    if (fetched) *fetched = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IKvEnum<Item>**) override { return E_NOTIMPL; }

 private:
  std::vector<Item*> items_;
  // Index of the next item to hand out; it equals the size once the walk is over, and Reset takes
  // it back to 0.
  size_t at_ = 0;
};

class Out final : public SettingsChannel<IKvWaveOutput> {
 public:
  using SettingsChannel::SettingsChannel;
  // The settings need only a name and properties, so these streaming calls are stubs: negotiating
  // and opening fail, and the rest succeed without doing anything.
  HRESULT STDMETHODCALLTYPE NegotiateOutputFormat(WAVEFORMATEXTENSIBLE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Open(WAVEFORMATEX*, void**, DWORD, DWORD, int64_t*, KVWAVEOUTCALLBACK,
                                 DWORD_PTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Start(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Cue() override { return S_OK; }
};
using In = SettingsChannel<IKvWaveInput>;
using Outs = SettingsEnum<IKvEnumWaveOutputs, IKvWaveOutput>;
using Ins = SettingsEnum<IKvEnumWaveInputs, IKvWaveInput>;

class DriverSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder has to be set before the root key is opened, so that the key is made in the
    // temporary directory.
    Plat_RegistrySetFolder(dir_.path().c_str());
    ASSERT_EQ(KvMetric_Open(&root_, u"SettingsTest", 0x05000000, nullptr), S_OK);
  }
  void TearDown() override {
    // The reverse of SetUp: the key is closed while its folder is still in place. The directory
    // itself is a member and goes after this.
    KvMetric_Close(root_);
    Plat_RegistrySetFolder(nullptr);
  }
  // Writes one raw value without going through the save code, so a test can store numbers that lie
  // outside the allowed range. The path comes from the same function that escapes device names.
  void Store(LPCWSTR folder, LPCWSTR name, LONG id, DWORD value) {
    HKVMETRIC key = nullptr;
    ASSERT_EQ(KvMetric_OpenSubKey(&key, root_, kvdevices::KvSettingsKeyPath(folder, name).c_str()), S_OK);
    KvSetMetric(key, id, value);
    KvMetric_Close(key);
  }
  // Starts from a fresh structure each time, so a field that was not loaded shows its default.
  // With null enumerators only the model's own values are read and no device is touched.
  KvModelSettings Load(LPCWSTR model, DWORD id = 1) {
    KvModelSettings s;
    EXPECT_EQ(kvdevices::DriverModel_LoadSettings(root_, id, model, s, nullptr, nullptr), S_OK);
    return s;
  }
  tarn_test::TempDir dir_;
  HKVMETRIC root_ = nullptr;
};

TEST_F(DriverSettings, LoadClampsAndIgnoresWhatIsNotAllowed) {
  const KvModelSettings fresh = Load(u"Nothing Stored");
  EXPECT_EQ(fresh.buffers, 4);
  EXPECT_EQ(fresh.priority, 15);
  EXPECT_EQ(fresh.bufferSize, -1);
  EXPECT_EQ(fresh.inputMonitoring, 0);
  struct Case {
    LONG id;
    DWORD stored;
    // A pointer to member, so that one loop can check a different field for each row.
    LONG KvModelSettings::*field;
    LONG expected;
  } cases[] = {
      {kvdevices::kSetBuffers, 1, &KvModelSettings::buffers, 2},
      {kvdevices::kSetBuffers, 40, &KvModelSettings::buffers, 16},
      {kvdevices::kSetBuffers, 7, &KvModelSettings::buffers, 7},
      {kvdevices::kSetPriority, 3, &KvModelSettings::priority, 15},
      {kvdevices::kSetPriority, static_cast<DWORD>(-15), &KvModelSettings::priority, -15},
      {kvdevices::kSetBufferSize, 512, &KvModelSettings::bufferSize, 512},
      {kvdevices::kSetMonitoring, 1, &KvModelSettings::inputMonitoring, 1},
  };
  // All rows write to one key, but each checks only the field it has just stored. Buffer counts
  // move to the nearest limit, 1 to 2 and 40 to 16, whereas a priority of 3 is not allowed and
  // gives the default 15. The -15 is stored as an unsigned value and comes back with its sign.
  for (const Case& c : cases) {
    Store(u"Classes", u"Model A", c.id, c.stored);
    EXPECT_EQ(Load(u"Model A").*c.field, c.expected) << c.id << " stored " << c.stored;
  }
  // The Surround Mapper keeps no settings.
  EXPECT_EQ(Load(u"Model A", 11).buffers, 4);
}

TEST_F(DriverSettings, RoundTripThroughSharedDeviceKeys) {
  auto* a = new Out(u"Speakers");
  auto* in = new In(u"Line In");
  a->props = {{0x17, 1}, {0x40, 1}, {0x41, static_cast<DWORD>(-5)}};
  // The input is given 0x40 on purpose: the save must leave it out, which the second input shows
  // by not having it after the load.
  in->props = {{0x17, 1}, {0x41, 9}, {0x40, 1}};
  auto* outs = new Outs(std::vector<IKvWaveOutput*>{a});
  auto* ins = new Ins(std::vector<IKvWaveInput*>{in});
  KvModelSettings s;
  s.buffers = 8;
  s.priority = 2;
  ASSERT_EQ(kvdevices::DriverModel_SaveSettings(root_, 1, u"Model A", s, outs, ins), S_OK);
  // This destroys the first channels too, so what the second pair receives can only come from the
  // registry.
  outs->Release();
  ins->Release();

  // A second model seeing a device of the same name reads the same key.
  auto* b = new Out(u"Speakers");
  auto* in2 = new In(u"Line In");
  auto* outs2 = new Outs(std::vector<IKvWaveOutput*>{b});
  auto* ins2 = new Ins(std::vector<IKvWaveInput*>{in2});
  KvModelSettings t;
  ASSERT_EQ(kvdevices::DriverModel_LoadSettings(root_, 4, u"Model B", t, outs2, ins2), S_OK);
  EXPECT_EQ(t.buffers, 4);  // its own class key is empty
  EXPECT_EQ(b->props, (std::map<DWORD, DWORD>{{0x17, 1}, {0x40, 1}, {0x41, static_cast<DWORD>(-5)}}));
  // Inputs never read or write the pre-roll value.
  EXPECT_EQ(in2->props, (std::map<DWORD, DWORD>{{0x17, 1}, {0x41, 9}}));
  // The same structure is loaded again, and the 4 from Model B has to give way to the 8 saved for
  // Model A.
  ASSERT_EQ(kvdevices::DriverModel_LoadSettings(root_, 1, u"Model A", t, nullptr, nullptr), S_OK);
  EXPECT_EQ(t.buffers, 8);
  EXPECT_EQ(t.priority, 2);
  // The channels go with their enumerators, so their properties have to be compared before this
  // point.
  outs2->Release();
  ins2->Release();
}

TEST_F(DriverSettings, ANameHoldingABackslashStaysInItsOwnKey) {
  // The percent sign is escaped as well as the backslash. Otherwise a device really named "A%5CB"
  // would share a key with one named "A\B". The dots stay, as they are harmless without a
  // separator.
  EXPECT_EQ(kvdevices::KvSettingsKeyPath(u"Outputs", u"A\\..\\B%"), u"Audio Hardware\\Outputs\\A%5C..%5CB%25");
  // "X\Classes\Model A" would otherwise be Model A's class key under "Outputs".
  Store(u"Outputs", u"..\\Classes\\Model A", kvdevices::kSetBias, 99);
  Store(u"Classes", u"Model A", kvdevices::kSetBuffers, 6);
  const KvModelSettings s = Load(u"Model A");
  EXPECT_EQ(s.buffers, 6);
  auto* odd = new Out(u"..\\Classes\\Model A");
  // An output whose name equals the class folder's; it must not pick up anything stored for the
  // other name.
  auto* plain = new Out(u"Classes");
  auto* outs = new Outs(std::vector<IKvWaveOutput*>{odd, plain});
  KvModelSettings t;
  ASSERT_EQ(kvdevices::DriverModel_LoadSettings(root_, 1, u"Model A", t, outs, nullptr), S_OK);
  // Indexing adds a 0 when the property is missing, so a value that was never loaded fails the
  // comparison.
  EXPECT_EQ(odd->props[0x41], 99u);
  EXPECT_TRUE(plain->props.empty());
  outs->Release();
}

}  // namespace
