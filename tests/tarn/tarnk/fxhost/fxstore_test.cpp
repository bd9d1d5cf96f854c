// Chain images, plug-in presets and effect packages: what stays in the
// registry and what goes to files, file-backed items renamed and deleted only
// inside their folders, and the enumerator.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/files/file.h"
#include "platform/files/pathmap.h"
#include "platform/memory.h"
#include "platform/registry/registry.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/fxhost/chainfiles.h"
#include "tarnk/fxhost/dxpresets.h"
#include "tarnk/fxhost/fxpackages.h"
#include "tarnk/fxhost/streamio.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"

namespace {

// Checks how chains, presets and packages are stored and read back, with the files in a temporary
// folder and the records under the current user's registry key. SizedState is a plug-in state of
// any wanted length, which lets a test land on either side of the 256-byte limit between registry
// and file. ValueType then tells which of the two was used and yields the file's path, and SetPath
// replaces that path to try the folder checks. FxStore points the default folders into the
// temporary directory before each test and deletes the preset keys afterwards.
constexpr CLSID kFakeClass = {0x51D0F001, 0x2222, 0x4333, {1, 2, 3, 4, 5, 6, 7, 9}};

// A plug-in's persisted state of a chosen size (test-local fake).
class SizedState final : public PlatComObject<IPersistStream> {
 public:
  // The entire state: Save writes exactly these bytes and Load replaces them.
  std::vector<BYTE> bytes;
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    *clsid = kFakeClass;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Load(IStream* stream) override {
    ULONGLONG size = 0;
    // The state carries no length of its own, so the stream's size decides how much is read.
    KvFx_StreamSize(stream, &size);
    bytes.resize(static_cast<size_t>(size));
    return size ? KvFx_ReadExact(stream, bytes.data(), static_cast<ULONG>(size)) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL) override {
    // An empty state writes nothing and still succeeds, the counterpart of Load accepting an empty
    // stream.
    return bytes.empty() ? S_OK : KvFx_WriteAll(stream, bytes.data(), static_cast<ULONG>(bytes.size()));
  }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override {
    size->QuadPart = bytes.size();
    return S_OK;
  }
};

// Byte i is seed + 7 * i, cut to 8 bits, so seed 1 gives 1, 8, 15. Two seeds differ at each index,
// which makes bytes left over from an earlier save visible.
std::vector<BYTE> Pattern(size_t n, BYTE seed) {
  std::vector<BYTE> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(seed + i * 7);
  return v;
}

std::u16string GuidText(REFGUID g) {
  WCHAR t[CHARS_IN_GUID];
  StringFromGUID2(g, t, CHARS_IN_GUID);
  return t;
}

// Returns REG_NONE both when the key is missing and when the value is, so tests also use it to
// check that an item is gone.
DWORD ValueType(const std::u16string& key, LPCWSTR name, std::u16string* text = nullptr) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return REG_NONE;
  WCHAR data[1024] = {};
  // Two bytes are held back so that the zeroed buffer still ends in a terminator, whatever was
  // stored.
  DWORD type = REG_NONE, size = sizeof data - 2;
  if (RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS) type = REG_NONE;
  // The length comes from the stored size, so a terminator saved with the value would count as a
  // character. The ".dxp" check on the end of a path depends on this.
  if (text) *text = std::u16string(data, size / 2);
  RegCloseKey(k);
  return type;
}

// Points an existing item at another file. The key is opened, not created, so the item has to be
// saved first; the path is stored without its terminator, which keeps it the length ValueType
// reports.
void SetPath(const std::u16string& key, LPCWSTR name, const std::u16string& path) {
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
  RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()), static_cast<DWORD>(path.size() * 2));
  RegCloseKey(k);
}

// The registry holds Windows-style paths, while std::filesystem and the test file helpers need the
// Linux form.
std::string LinuxPath(const std::u16string& win) {
  std::string p;
  Plat_WinToLinuxPath(win, &p);
  return p;
}

}  // namespace

class FxStore : public ::testing::Test {
 protected:
  void SetUp() override {
    fxtest::RegisterKit();
    // The last argument chooses between the preset root, FALSE, and the transform root, TRUE; each
    // has a folder of its own.
    KvDSFilter_SetDefaultSavePath((dir_.winPath("presets") + u"\\").c_str(), FALSE);
    KvDSFilter_SetDefaultSavePath((dir_.winPath("transforms") + u"\\").c_str(), TRUE);
    FXPackage_SetDefaultSavePath((dir_.winPath("packages") + u"\\").c_str());
  }
  void TearDown() override {
    // Packages are kept under this key too, in "FX Packages", so this also removes what a test
    // leaves behind when an ASSERT ends it early.
    RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\DirectShow\\Presets");
    RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\DXTransform\\Presets");
  }
  fxtest::ComScope com_;
  fxtest::Receiver out_;
  tarn_test::TempDir dir_;
};

TEST_F(FxStore, ChainImagesRoundTripInMemoryAndFiles) {
  auto graph = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
  fxtest::Add(graph.get(), CLSID_FxKitGain, u"First");
  fxtest::Add(graph.get(), CLSID_FxKitTail, u"Second");
  WCHAR name[KVGRAPH_NAME_CHARS];
  graph->GetName(name);

  BYTE* block = nullptr;
  DWORD size = 0;
  ASSERT_EQ(KvGraph_SaveToMem(graph.get(), &block, &size), S_OK);
  ASSERT_GT(size, 20u);
  DWORD count = 0;
  std::memcpy(&count, block, 4);
  // An image opens with a 4-byte count of the bytes after it, so the count is the full size less
  // 4.
  EXPECT_EQ(count, size - 4);
  PlatComPtr<IKVGraphBuilder> back;
  ASSERT_EQ(KvGraph_CreateFromMem(back.put(), block, size, TRUE), S_OK);
  LONG plugIns = 0;
  back->GetProperty(KVGRAPH_PROP_COUNT, &plugIns);
  EXPECT_EQ(plugIns, 2);
  WCHAR named[KVGRAPH_NAME_CHARS];
  // The name can be read from the image alone, without building a graph.
  ASSERT_EQ(KvGraph_GetNameFromMem(block, size, named, KVGRAPH_NAME_CHARS), S_OK);
  EXPECT_EQ(std::u16string(named), std::u16string(name));
  // A count beyond the block the caller names is refused.
  EXPECT_EQ(KvGraph_CreateFromMem(back.put(), block, 6, TRUE), E_INVALIDARG);
  // The caller owns the block. It is a pointer into locked global memory, so its handle has to be
  // found and unlocked before it can be freed.
  HGLOBAL mem = GlobalHandle(block);
  GlobalUnlock(mem);
  GlobalFree(mem);

  // In a file after other bytes; read back at the same place, the file
  // position ends just after the image.
  const std::u16string path = dir_.winPath("chain.bin");
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  WriteFile(f, "head", 4, &done, nullptr);
  DWORD written = 0;
  ASSERT_EQ(KvGraph_SaveToFile(graph.get(), f, &written), S_OK);
  // The file image is as long as the memory image, and the four bytes already in the file are not
  // counted.
  EXPECT_EQ(written, size);
  // These bytes give the reader something to run into: it has to stop at 4 + size, though the file
  // goes on to size + 8.
  WriteFile(f, "tail", 4, &done, nullptr);
  SetFilePointer(f, 4, nullptr, FILE_BEGIN);
  PlatComPtr<IKVGraphBuilder> fromFile;
  ASSERT_EQ(KvGraph_CreateFromFile(fromFile.put(), f), S_OK);
  EXPECT_EQ(SetFilePointer(f, 0, nullptr, FILE_CURRENT), 4 + size);
  // An empty file: nothing to read.
  SetFilePointer(f, 0, nullptr, FILE_END);
  PlatComPtr<IKVGraphBuilder> none;
  // With the position at the end of the file the answer is S_FALSE and a null pointer, so a caller
  // has to test for S_OK before using the graph.
  EXPECT_EQ(KvGraph_CreateFromFile(none.put(), f), S_FALSE);
  EXPECT_EQ(none.get(), nullptr);
  CloseHandle(f);
}

TEST_F(FxStore, PresetsStayInTheRegistryUpTo256Bytes) {
  auto plugIn = PlatComPtr<SizedState>::Adopt(new SizedState);
  const std::u16string key = u"Software\\DirectShow\\Presets\\" + GuidText(kFakeClass);
  // 256 bytes is the largest state that still goes into the registry; 257, used further down,
  // already goes to a file.
  plugIn->bytes = Pattern(256, 1);
  ASSERT_EQ(KvDSFilter_SavePreset(plugIn.get(), u"small", FALSE), S_OK);
  EXPECT_EQ(ValueType(key, u"small"), static_cast<DWORD>(REG_BINARY));

  plugIn->bytes = Pattern(1000, 2);
  // The name has characters that a file name can't carry. The registry value keeps it unchanged,
  // and only the path is altered.
  ASSERT_EQ(KvDSFilter_SavePreset(plugIn.get(), u"a/b?c", FALSE), S_OK);
  std::u16string path;
  ASSERT_EQ(ValueType(key, u"a/b?c", &path), static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::filesystem::file_size(LinuxPath(path)), 1000u);
  EXPECT_EQ(path.find(u'?'), std::u16string::npos);
  EXPECT_EQ(path.substr(path.size() - 4), u".dxp");
  // A shorter preset over it, still above 256 bytes: the file has the new
  // length exactly.
  plugIn->bytes = Pattern(257, 3);
  ASSERT_EQ(KvDSFilter_SavePreset(plugIn.get(), u"a/b?c", FALSE), S_OK);
  // The path read after the first save is used again here, so this also shows that the second save
  // went to the same file.
  EXPECT_EQ(std::filesystem::file_size(LinuxPath(path)), 257u);

  DWORD count = 0;
  ASSERT_EQ(KvDSFilter_GetPresetCount(plugIn.get(), &count, FALSE), S_OK);
  // Three saves leave two presets, because the second "a/b?c" replaced the first.
  EXPECT_EQ(count, 2u);
  WCHAR name[64];
  DWORD length = 64;
  ASSERT_EQ(KvDSFilter_GetPresetName(plugIn.get(), 1, name, &length, FALSE), S_OK);
  EXPECT_EQ(std::u16string(name), u"a/b?c");
  // The length is passed by address and may come back changed, so the capacity is set again before
  // the next call.
  length = 64;
  EXPECT_EQ(KvDSFilter_GetPresetName(plugIn.get(), 2, name, &length, FALSE), S_FALSE);

  for (auto [preset, expected] : {std::pair{u"small", Pattern(256, 1)}, std::pair{u"a/b?c", Pattern(257, 3)}}) {
    // Clearing the state first makes sure that the bytes compared come from the load.
    plugIn->bytes.clear();
    ASSERT_EQ(KvDSFilter_LoadPreset(plugIn.get(), preset, FALSE), S_OK);
    EXPECT_EQ(plugIn->bytes, expected);
  }
  // The transform root keeps its own.
  EXPECT_EQ(KvDSFilter_GetPresetCount(plugIn.get(), &count, TRUE), S_FALSE);
  WCHAR folder[MAX_PATH];
  ASSERT_EQ(KvDSFilter_GetDefaultSavePath(folder, MAX_PATH, TRUE), 0);
  EXPECT_EQ(std::u16string(folder), dir_.winPath("transforms") + u"\\");
}

TEST_F(FxStore, PresetFailuresAreFailureCodes) {
  auto plugIn = PlatComPtr<SizedState>::Adopt(new SizedState);
  const std::u16string key = u"Software\\DirectShow\\Presets\\" + GuidText(kFakeClass);
  plugIn->bytes = Pattern(300, 4);
  ASSERT_EQ(KvDSFilter_SavePreset(plugIn.get(), u"big", FALSE), S_OK);
  EXPECT_TRUE(FAILED(KvDSFilter_LoadPreset(plugIn.get(), u"missing", FALSE)));
  std::u16string path;
  ValueType(key, u"big", &path);
  // The file goes but its registry value stays, so the load finds the preset and then fails to
  // open it.
  std::filesystem::remove(LinuxPath(path));
  EXPECT_EQ(KvDSFilter_LoadPreset(plugIn.get(), u"big", FALSE), KVERR_FILEOPEN);
  // A preset whose file is already gone is still deleted.
  EXPECT_EQ(KvDSFilter_DeletePreset(plugIn.get(), u"big", FALSE), S_OK);
  EXPECT_EQ(ValueType(key, u"big"), static_cast<DWORD>(REG_NONE));
  // The first delete removed the value, so now there is no such preset and the call fails.
  EXPECT_TRUE(FAILED(KvDSFilter_DeletePreset(plugIn.get(), u"big", FALSE)));

  // A value naming a file outside the preset folder: refused, both kept.
  const std::string outside = dir_.file("outside.dxp");
  ASSERT_TRUE(tarn_test::WriteFile(outside, "keep me"));
  ASSERT_EQ(KvDSFilter_SavePreset(plugIn.get(), u"evil", FALSE), S_OK);
  // The path begins with the right folder but climbs out of it: the first ".." leads to presets,
  // the second to the temporary directory, where outside.dxp lies. Comparing only the start of the
  // path would let it through.
  SetPath(key, u"evil", dir_.winPath("presets") + u"\\" + GuidText(kFakeClass) + u"\\..\\..\\outside.dxp");
  EXPECT_EQ(KvDSFilter_DeletePreset(plugIn.get(), u"evil", FALSE), E_ACCESSDENIED);
  EXPECT_EQ(tarn_test::ReadFile(outside), "keep me");
  EXPECT_EQ(ValueType(key, u"evil"), static_cast<DWORD>(REG_SZ));
}

TEST_F(FxStore, PackagesSaveLoadRenameDelete) {
  // 256 bytes in the registry, 257 in a file.
  tKVFXPACKAGE small{};
  // Name sizes are in bytes with the terminator: "Small" is six 2-byte characters, 12 in all.
  std::memcpy(small.name, u"Small", 12);
  small.value1 = 4;
  const auto bytes256 = Pattern(256, 5);
  ASSERT_EQ(FXPackage_SavePackageData(bytes256.data(), 256, &small, u".kvg"), S_OK);
  // The record came in with a null guid. Saving gives it a new one, which names the package's
  // registry key from then on.
  ASSERT_NE(small.guid, GUID_NULL);
  const std::u16string smallKey = u"Software\\DirectShow\\Presets\\FX Packages\\" + GuidText(small.guid);
  EXPECT_EQ(ValueType(smallKey, u"Stream"), static_cast<DWORD>(REG_BINARY));

  tKVFXPACKAGE big{};
  std::memcpy(big.name, u"Big One", 16);
  const auto bytes257 = Pattern(257, 6);
  ASSERT_EQ(FXPackage_SavePackageData(bytes257.data(), 257, &big, u".kvg"), S_OK);
  const std::u16string bigKey = u"Software\\DirectShow\\Presets\\FX Packages\\" + GuidText(big.guid);
  std::u16string oldPath;
  ASSERT_EQ(ValueType(bigKey, u"Stream", &oldPath), static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::filesystem::file_size(LinuxPath(oldPath)), 257u);

  // The package's bytes written into a caller's stream, and its record.
  PlatComPtr<IStream> s;
  CreateStreamOnHGlobal(nullptr, TRUE, s.put());
  tKVFXPACKAGE read{};
  // The guid alone selects the package; the load fills in the name.
  read.guid = big.guid;
  ASSERT_EQ(FXPackage_LoadPackageData(s.get(), &read), S_OK);
  EXPECT_EQ(std::u16string(read.name), u"Big One");
  ULONGLONG size = 0;
  KvFx_Tell(s.get(), &size);
  // The stream is left just after the written bytes, so a caller that wants to read them has to
  // rewind first.
  EXPECT_EQ(size, 257u);

  // Renaming a file-backed package moves its file.
  std::memcpy(big.name, u"New:Name", 18);
  ASSERT_EQ(FXPackage_RenamePackage(&big), S_OK);
  std::u16string newPath;
  ValueType(bigKey, u"Stream", &newPath);
  EXPECT_NE(newPath, oldPath);
  EXPECT_FALSE(std::filesystem::exists(LinuxPath(oldPath)));
  EXPECT_EQ(std::filesystem::file_size(LinuxPath(newPath)), 257u);

  // The enumerator: 3 then 2 of five packages.
  for (int i = 0; i < 3; ++i) {
    tKVFXPACKAGE r{};
    r.name[0] = static_cast<WCHAR>(u'a' + i);
    ASSERT_EQ(FXPackage_SavePackageData(bytes256.data(), 10, &r, u".kvg"), S_OK);
  }
  PlatComPtr<IKvEnumFXPackages> e;
  ASSERT_EQ(FXPackage_CreateEnumerator(e.put()), S_OK);
  tKVFXPACKAGE records[3];
  ULONG fetched = 0;
  EXPECT_EQ(e->Next(3, records, &fetched), S_OK);
  EXPECT_EQ(fetched, 3u);
  EXPECT_EQ(std::u16string(records[0].name), u"Small");
  // Fewer records than asked for gives S_FALSE with fetched set to 2. A loop that stops on S_FALSE
  // without looking at fetched would lose the last two.
  EXPECT_EQ(e->Next(3, records, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);

  // Deleting removes the key, the file and its folder.
  EXPECT_EQ(FXPackage_DeletePackage(&big.guid), S_OK);
  EXPECT_FALSE(std::filesystem::exists(LinuxPath(newPath)));
  EXPECT_EQ(FXPackage_DeletePackage(&small.guid), S_OK);
  // Once the key is gone, a second delete is an error, as it is for presets.
  EXPECT_TRUE(FAILED(FXPackage_DeletePackage(&small.guid)));
}

TEST_F(FxStore, PackageValuesOutsideTheirFolderAreRefused) {
  const std::string outside = dir_.file("victim.kvg");
  ASSERT_TRUE(tarn_test::WriteFile(outside, "keep me"));
  tKVFXPACKAGE p{};
  std::memcpy(p.name, u"Trap", 10);
  // At 400 bytes the package is kept in a file, so its Stream value holds a path that can be
  // replaced.
  const auto bytes = Pattern(400, 7);
  ASSERT_EQ(FXPackage_SavePackageData(bytes.data(), 400, &p, u".kvg"), S_OK);
  const std::u16string key = u"Software\\DirectShow\\Presets\\FX Packages\\" + GuidText(p.guid);
  // Here the path names the outside file directly, without "..", and both renaming and deleting
  // have to refuse it.
  SetPath(key, u"Stream", dir_.winPath("victim.kvg"));
  EXPECT_EQ(FXPackage_RenamePackage(&p), E_ACCESSDENIED);
  EXPECT_EQ(FXPackage_DeletePackage(&p.guid), E_ACCESSDENIED);
  EXPECT_EQ(tarn_test::ReadFile(outside), "keep me");
  // A refused delete leaves the registry value as well as the file.
  EXPECT_EQ(ValueType(key, u"Stream"), static_cast<DWORD>(REG_SZ));
}

TEST_F(FxStore, PackagesCarryWholeChains) {
  auto graph = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
  for (int i = 0; i < 4; ++i) fxtest::Add(graph.get(), CLSID_FxKitGain);
  tKVFXPACKAGE p{};
  std::memcpy(p.name, u"Four Gains", 22);
  ASSERT_EQ(FXPackage_SavePackage(graph.get(), &p), S_OK);
  auto other = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
  // The chain goes into a second, empty graph, so the count of 4 can come only from the package.
  ASSERT_EQ(FXPackage_LoadPackage(other.get(), &p, TRUE, FALSE), S_OK);
  LONG count = 0;
  other->GetProperty(KVGRAPH_PROP_COUNT, &count);
  EXPECT_EQ(count, 4);
  tKVGRAPHUSERRECORD record{};
  other->GetUserRecord(&record);
  // Loading leaves the package's guid in the graph's user record, which ties the chain to the
  // package it came from.
  EXPECT_EQ(record.guid, p.guid);
  // A package that is not there changes nothing.
  tKVFXPACKAGE missing{};
  // Any guid that no package was saved under will do here.
  missing.guid = kFakeClass;
  EXPECT_NE(FXPackage_LoadPackage(other.get(), &missing, TRUE, FALSE), S_OK);
  other->GetProperty(KVGRAPH_PROP_COUNT, &count);
  EXPECT_EQ(count, 4);
  FXPackage_DeletePackage(&p.guid);
}

// Damaged package and preset files (bytes flipped, cut short, grown) load
// or fail cleanly; the sanitizer builds check that no read leaves its
// buffer.
TEST_F(FxStore, MutatedPackageAndPresetFilesStayInBounds) {
  auto graph = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
  // Enough plug-ins for the chain to go to a file.
  for (int i = 0; i < 4; ++i) {
    fxtest::Add(graph.get(), CLSID_FxKitGain, u"Gain");
    fxtest::Add(graph.get(), CLSID_FxKitPresets, u"Presets");
  }
  tKVFXPACKAGE p{};
  std::memcpy(p.name, u"Mutated", 16);
  ASSERT_EQ(FXPackage_SavePackage(graph.get(), &p), S_OK);
  std::u16string kvg;
  // The test needs a file to damage, so it stops if the chain was small enough to stay in the
  // registry.
  ASSERT_EQ(ValueType(u"Software\\DirectShow\\Presets\\FX Packages\\" + GuidText(p.guid), u"Stream", &kvg),
            static_cast<DWORD>(REG_SZ));

  PlatComPtr<IUnknown> presets;
  ASSERT_EQ(CoCreateInstance(CLSID_FxKitPresets, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, presets.putVoid()),
            S_OK);
  auto sized = PlatComPtr<SizedState>::Adopt(new SizedState);
  // 300 bytes is over the limit, so this save creates the .dxp file whose path is used below.
  sized->bytes = Pattern(300, 9);
  ASSERT_EQ(KvDSFilter_SavePreset(sized.get(), u"m", FALSE), S_OK);
  std::u16string dxp;
  ValueType(u"Software\\DirectShow\\Presets\\" + GuidText(kFakeClass), u"m", &dxp);
  // The kit's preset plug-in reads the preset's bytes as its state.
  const std::u16string kitKey = u"Software\\DirectShow\\Presets\\" + GuidText(CLSID_FxKitPresets);
  // This save creates the key and value that SetPath needs; the value is then turned to the
  // damaged file.
  ASSERT_EQ(KvDSFilter_SavePreset(presets.get(), u"m", FALSE), S_OK);
  SetPath(kitKey, u"m", dxp);

  const std::string kvgFile = LinuxPath(kvg), dxpFile = LinuxPath(dxp);
  const std::string kvgBytes = tarn_test::ReadFile(kvgFile);
  // The fixed seed makes the same build repeat the same damage, so a failing round can be run
  // again.
  std::mt19937 random(38);
  for (int round = 0; round < 36; ++round) {
    // Each round starts from the undamaged bytes, so damage doesn't add up.
    std::string bytes = kvgBytes;
    switch (round % 3) {
      case 0:
        for (int i = 0; i < 4; ++i) bytes[random() % bytes.size()] = static_cast<char>(random());
        break;
      case 1:
        // The new length is between 0 and one less than the full size, so the file is always
        // shorter and may be empty.
        bytes.resize(random() % bytes.size());
        break;
      default:
        // Puts in up to 63 copies of one byte, which shifts everything after them away from the
        // stored lengths.
        bytes.insert(random() % bytes.size(), std::string(random() % 64, static_cast<char>(random())));
    }
    ASSERT_TRUE(tarn_test::WriteFile(kvgFile, bytes));
    auto target = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
    // The result is ignored, since damaged bytes may still load. The third argument alternates
    // with the round, so each of the three kinds of damage meets both settings.
    FXPackage_LoadPackage(target.get(), &p, round % 2, FALSE);
    // The preset file gets a leading part of the same damaged bytes; the + 1 allows the whole of
    // them as well as nothing.
    ASSERT_TRUE(tarn_test::WriteFile(dxpFile, bytes.substr(0, random() % (bytes.size() + 1))));
    KvDSFilter_LoadPreset(presets.get(), u"m", FALSE);
  }
  FXPackage_DeletePackage(&p.guid);
}
