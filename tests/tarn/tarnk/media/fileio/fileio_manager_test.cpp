// File-format manager: the registry cache, list order, reader selection
// and its result codes, the start-up mutex between processes, plug-ins that
// fail to initialise, and the registration writer.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sstream>
#include <vector>

#include "platform/files/file.h"
#include "platform/threads/handle.h"
#include "platform/modules/module.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/fioregister.h"
#include "tests/tarn/tarnk/media/fileio/fileio_test_util.h"

// POSIX leaves this declaration to the program. It passes the test's own environment on to the
// spawned processes.
extern char** environ;

namespace {

using fileio_test::ClsidText;
using fileio_test::FileIOTest;

// The first two are form ids that mark the project's own files. The third opens a 64-bit RIFF
// file; its first field, stored low byte first, spells "riff".
constexpr GUID kProjectForm = {0xEA1C076D, 0xEFA3, 0x4C78, {0x90, 0x57, 0x7F, 0x79, 0xEE, 0x25, 0x2A, 0xAE}};
constexpr GUID kGrooveForm = {0x50E41C1B, 0xAF16, 0x4E19, {0x8C, 0xDB, 0xA7, 0x07, 0x23, 0x7B, 0x79, 0x21}};
constexpr GUID kRiff64 = {0x66666972, 0x912E, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};

// A complete 44-byte mono 16-bit 44100 Hz header with an empty data chunk; the RIFF size 0x24 is
// 44 - 8 = 36. The explicit lengths are needed because the literals contain zero bytes.
std::string WaveBytes() {
  std::string b = "RIFF";
  b += std::string("\x24\x00\x00\x00", 4);
  b += "WAVEfmt ";
  b += std::string("\x10\x00\x00\x00\x01\x00\x01\x00\x44\xAC\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00", 20);
  b += std::string("data\x00\x00\x00\x00", 8);
  return b;
}

// Puts the form id at offset 24, behind the 16-byte id and the 8-byte size. The size is filler,
// eight bytes of 0x40, so the file is recognisable by its ids but is not otherwise well formed.
// The total is 16 + 8 + 16 + 24 = 64 bytes.
std::string Riff64Bytes(const GUID& form) {
  std::string b(reinterpret_cast<const char*>(&kRiff64), 16);
  b += std::string(8, '\x40');
  b += std::string(reinterpret_cast<const char*>(&form), 16);
  b += std::string(24, '\0');
  return b;
}

// Returns the zero id when the position has no usable class, so a comparison in a test fails
// plainly instead of working on a null pointer.
GUID ReaderIdAt(IKvFileIOManager* m, LONG position) {
  IKvReadFileClass* c = nullptr;
  GUID id{};
  if (SUCCEEDED(m->GetReaderClass(&c, position)) && c) {
    c->GetClassID(&id);
    c->Release();
  }
  return id;
}

// Walks one cache entry through its life: made on the first start, reused, made stale by a changed
// file, and flushed by preference. The plug-in's log tells the cases apart, since it gets a
// "create wav" line when the plug-in is made. TakeLog also empties the log, so each check sees
// just the starts since the last one.
TEST_F(FileIOTest, CacheIsReusedWithoutLoadingAndRebuiltWhenTheRegistrationChanges) {
  Register(CLSID_FioTestWavReader, u"Test Wave", KVFIO_ACCESS_READER);
  IKvFileIOManager* m = Start();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->GetReaderCount(), 1u);
  m->Release();
  EXPECT_NE(TakeLog().find("create wav"), std::string::npos) << "a new plug-in is loaded at start";

  // The class entry holds what only the loaded plug-in could tell.
  std::u16string cache = u"Software\\Halvern Media Software\\File Format Cache\\" + ClsidText(CLSID_FioTestWavReader);
  WCHAR text[260] = {};
  DWORD size = sizeof(text);
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, cache.c_str(), u"ExtReader", RRF_RT_REG_SZ, nullptr, text, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(text), u"*.wav;*.wave");
  // RegGetValueW overwrites the size with the number of bytes it returned, so the full buffer size
  // has to be set again before the next call.
  size = sizeof(text);
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, cache.c_str(), u"DialogName", RRF_RT_REG_SZ, nullptr, text, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(text), u"Test Wave");

  // Nothing changed: described from the cache, nothing made.
  m = Start();
  EXPECT_EQ(m->GetReaderCount(), 1u);
  IKvFioFormatList* list = nullptr;
  ASSERT_EQ(m->QueryInterface(IID_IKvFioFormatList, reinterpret_cast<void**>(&list)), S_OK);
  list->Collect(nullptr, 0, KVFIO_ACCESS_READER, 0);
  DWORD bytes = 0, count = 0;
  // The first call, without a buffer, asks for the size in bytes; the second fills a string of
  // half as many characters.
  ASSERT_EQ(list->GetFilterString(nullptr, &bytes, nullptr, &count), S_OK);
  std::u16string filter(bytes / 2, u'\0');
  ASSERT_EQ(list->GetFilterString(filter.data(), &bytes, nullptr, &count), S_OK);
  // The 39 characters are 24 + 1 for the description, 12 + 1 for the patterns and a closing zero.
  EXPECT_EQ(filter, std::u16string(u"Test Wave (*.wav;*.wave)\0*.wav;*.wave\0\0", 39));
  list->Release();
  m->Release();
  // The list was described in full above, yet the log stayed empty, so the texts came from the
  // cache and not from the plug-in.
  EXPECT_EQ(TakeLog(), "");

  // A new build of the plug-in makes the cache entry stale.
  Touch("fiotest.dll", 10);
  m = Start();
  m->Release();
  EXPECT_NE(TakeLog().find("create wav"), std::string::npos);
  // The start before this one renewed the entry for the changed file, so this one is quiet again.
  m = Start();
  m->Release();
  EXPECT_EQ(TakeLog(), "");

  // Preference 10015 flushes the cache once.
  HKVMETRIC prefs = nullptr;
  ASSERT_EQ(KvMetric_OpenSubKey(&prefs, KVMETRIC_KERNEL, u"FileIOManager"), S_OK);
  KvSetMetric(prefs, 10015, 1);
  m = Start();
  m->Release();
  EXPECT_NE(TakeLog().find("create wav"), std::string::npos);
  // The manager clears the preference itself after acting on it. If it stayed set, each start
  // would throw the cache away and load the plug-ins again.
  EXPECT_EQ(KvGetMetric(prefs, 10015), 0u);
  KvMetric_Close(prefs);
}

// A key whose name is too long for a class id is passed over, wherever it
// stands among the registrations.
TEST_F(FileIOTest, OverlongRegistrationKeyHidesNoPlugin) {
  // The text of a class id has 38 characters, and both names are longer. In name order the first
  // sorts ahead of ordinary class ids and the second, starting with a tilde, behind them, so a
  // listing that stops at a bad key would be caught at either end.
  const char16_t* strays[] = {u"{00000000-stray-key-name-far-longer-than-a-class-id}",
                              u"~stray-key-name-far-longer-than-a-class-id"};
  for (const char16_t* stray : strays) {
    HKEY key;
    std::u16string path = std::u16string(u"Software\\Halvern Media Software\\File Formats 2\\") + stray;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  Register(CLSID_FioTestWavReader, u"Test Wave", KVFIO_ACCESS_READER);
  IKvFileIOManager* m = Start();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->GetReaderCount(), 1u);
  m->Release();
}

// The count comes from the registrations, so the broken plug-in is included in it. The enumerator
// and GetReaderClass then each deal with the failure in their own way.
TEST_F(FileIOTest, PluginThatFailsToInitialiseIsListedButPassedOver) {
  Register(CLSID_FioTestFailing, u"Broken", KVFIO_ACCESS_READER, "fiofail.dll");
  Register(CLSID_FioTestWavReader, u"Test Wave", KVFIO_ACCESS_READER);
  IKvFileIOManager* m = Start();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->GetReaderCount(), 2u);
  IKvFioKindEnum* readers = nullptr;
  ASSERT_EQ(m->GetReaderEnum(&readers), S_OK);
  IUnknown* items[5] = {};
  ULONG got = 0;
  // S_OK here means that something was delivered, even though five were asked for and one came.
  // S_FALSE follows when nothing is left.
  EXPECT_EQ(readers->Next(5, items, &got), S_OK);
  EXPECT_EQ(got, 1u) << "the failed plug-in takes no slot";
  for (ULONG i = 0; i < got; ++i) items[i]->Release();
  EXPECT_EQ(readers->Next(5, items, &got), S_FALSE);
  readers->Reset();
  // The list has two positions, so after the reset a skip of 2 ends exactly behind the last one.
  EXPECT_EQ(readers->Skip(2), E_NOTIMPL) << "a skip that lands on the end";
  readers->Release();
  // Its position answers with the creation failure.
  IKvReadFileClass* c = nullptr;
  // The broken plug-in keeps position 0 here although the enumerator steps over it. Positions
  // therefore stay in line with GetReaderCount, and the caller gets an error and a null pointer.
  EXPECT_TRUE(FAILED(m->GetReaderClass(&c, 0)));
  EXPECT_EQ(c, nullptr);
  m->Release();
}

// Some class ids have a fixed place at the front or the back of the list. The registrations are
// made in a different order from the expected one, so neither registration order nor chance can
// give the right answer.
TEST_F(FileIOTest, ReaderListFollowsTheFixedOrder) {
  const GUID front1 = {0xBB9E52AD, 0xA6A5, 0x11D3, {0x8C, 0xCB, 0, 0xAA, 0, 0x6B, 0xA2, 0xBA}};
  const GUID front2 = {0xC6D72CA1, 0xC847, 0x11D3, {0xA4, 0x84, 0, 0xAA, 0, 0x6B, 0xA2, 0xBA}};
  const GUID veryFront = {0x2611DA5E, 0xFE84, 0x11D3, {0x8B, 0x09, 0, 0xAA, 0, 0x6B, 0xA2, 0xBA}};
  const GUID resort1 = {0xCB705425, 0xCC6B, 0x4599, {0xB8, 0x81, 0, 0xAA, 0, 0x6B, 0xA2, 0xBA}};
  const GUID resort2 = {0x5864F4AB, 0x9C3B, 0x41DD, {0x9C, 0x11, 0, 0xAA, 0, 0x6B, 0xA2, 0xBA}};
  const GUID always = {0xDF171157, 0x6AAF, 0x4071, {0xA7, 0x4D, 0, 0xAA, 0, 0x6B, 0xA2, 0xBA}};
  const GUID skipped = {0xB50802D8, 0x9917, 0x11D3, {0x8A, 0xB7, 1, 2, 3, 4, 5, 6}};
  for (const GUID* g : {&always, &resort2, &resort1, &front1, &front2, &veryFront, &skipped})
    Register(*g, u"Any", KVFIO_ACCESS_READER);
  Register(CLSID_FioTestWavReader, u"Test Wave", KVFIO_ACCESS_READER);
  IKvFileIOManager* m = Start();
  ASSERT_TRUE(m);
  // The test's wave reader has no fixed place and lands between the two groups: behind the three
  // front ids and ahead of the two last-resort ids and the closing one.
  std::vector<GUID> expected = {veryFront, front2, front1, CLSID_FioTestWavReader, resort1, resort2, always};
  // Eight classes are registered and seven expected. An ASSERT is used because the loop below asks
  // for each expected position.
  ASSERT_EQ(m->GetReaderCount(), expected.size()) << "the skip list keeps its class out";
  for (LONG i = 0; i < static_cast<LONG>(expected.size()); ++i)
    EXPECT_EQ(ReaderIdAt(m, i), expected[i]) << "position " << i;
  m->Release();
}

// Starts a manager with two readers, one that accepts WAV files and one that is not ready. Their
// positions, 0 and 1, are confirmed here because the tests tell by position which reader answered.
class ReaderSelection : public FileIOTest {
 protected:
  void SetUp() override {
    FileIOTest::SetUp();
    Register(CLSID_FioTestWavReader, u"Test Wave", KVFIO_ACCESS_READER);
    Register(CLSID_FioTestNotReady, u"Not Ready", KVFIO_ACCESS_READER);
    m_ = Start();
    ASSERT_TRUE(m_);
    wavPos_ = 0;
    notReadyPos_ = 1;
    ASSERT_EQ(ReaderIdAt(m_, wavPos_), CLSID_FioTestWavReader);
    ASSERT_EQ(ReaderIdAt(m_, notReadyPos_), CLSID_FioTestNotReady);
  }
  void TearDown() override {
    if (m_) m_->Release();
    FileIOTest::TearDown();
  }
  // Opens the file the way a caller would, and passes the handle for the contents and the path for
  // the extension. The handle stays the caller's and is closed here after the search.
  HRESULT Find(const std::u16string& path, LONG* position) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(f, INVALID_HANDLE_VALUE);
    HRESULT hr = m_->FindReaderForOpenFile(f, path.c_str(), position);
    CloseHandle(f);
    return hr;
  }
  IKvFileIOManager* m_ = nullptr;
  LONG wavPos_ = -1, notReadyPos_ = -1;
};

// The extension is .wav each time, so the wave reader would be the natural choice. The refusal
// shows that the contents are looked at before the name counts.
TEST_F(ReaderSelection, OwnFileKindsAreRefusedWhateverTheirName) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"project.wav", Riff64Bytes(kProjectForm)},
      {"groove.wav", Riff64Bytes(kGrooveForm)},
      {"peaks.wav", "KVPK" + std::string(60, '\0')},
      {"song.wav", "MThd" + std::string(20, '\0')},
      {"side.wav", std::string("RIFF\x10\0\0\0KVPL", 12) + std::string(20, '\0')},
  };
  for (const Case& c : cases) {
    // Starts at 5, a value that is neither a valid position nor the expected -1, so the check
    // proves that the call wrote to it.
    LONG position = 5;
    EXPECT_EQ(Find(Write(c.name, c.bytes), &position), KVERR_UNSUPPORTEDFILETYPE) << c.name;
    EXPECT_EQ(position, -1);
    IKvFioOpen* open = nullptr;
    ASSERT_EQ(m_->QueryInterface(IID_IKvFioOpen, reinterpret_cast<void**>(&open)), S_OK);
    IUnknown* opened = nullptr;
    // Opening by path goes through the same refusal and must leave the output pointer null.
    EXPECT_EQ(open->OpenReader(dir_.winPath(c.name).c_str(), &opened), KVERR_UNSUPPORTEDFILETYPE);
    EXPECT_EQ(opened, nullptr);
    open->Release();
  }
}

TEST_F(ReaderSelection, ResultsAndCandidatesFollowTheSearchOrder) {
  LONG position = -1;
  // The extension's reader accepts the header.
  EXPECT_EQ(Find(Write("a.wav", WaveBytes()), &position), S_OK);
  EXPECT_EQ(position, wavPos_);
  // A WAV under an unknown extension is found by walking the list.
  EXPECT_EQ(Find(Write("a.dat", WaveBytes()), &position), S_OK);
  EXPECT_EQ(position, wavPos_);
  // The extension's reader is not ready and only a reader further down
  // would take it: that one is passed over.
  EXPECT_EQ(Find(Write("a.nrd", WaveBytes()), &position), KVERR_FORMATPLUGININIT);
  EXPECT_EQ(position, notReadyPos_);
  // A short file is no own kind and is offered to the readers: only the
  // reader that is not ready answers.
  EXPECT_EQ(Find(Write("short.dat", "RIFF"), &position), KVERR_FORMATPLUGININIT);
  EXPECT_EQ(position, notReadyPos_);

  // Opening a file makes its reader the default, which is asked next.
  IUnknown* reader = nullptr;
  // From here on the manager's state differs: the wave reader has become the default. The checks
  // above depend on running before this call, and the last one on running after it.
  ASSERT_EQ(m_->OpenReaderForPath(dir_.winPath("a.wav").c_str(), &reader), S_OK);
  ASSERT_TRUE(reader);
  IKvReadFile* file = nullptr;
  ASSERT_EQ(reader->QueryInterface(IID_IKvReadFile, reinterpret_cast<void**>(&file)), S_OK);
  ULONGLONG length = 0;
  EXPECT_EQ(file->GetLength(&length), S_OK);
  // The length is the whole file, 44 bytes, header included.
  EXPECT_EQ(length, WaveBytes().size());
  file->Release();
  reader->Release();
  // The same file failed with KVERR_FORMATPLUGININIT earlier. Now the default reader is asked
  // after the one that is not ready and accepts it, and a separate success code tells the caller
  // that another reader had been passed over.
  EXPECT_EQ(Find(dir_.winPath("a.nrd"), &position), KVS_READERFOUNDOTHERNOTREADY);
  EXPECT_EQ(position, wavPos_);
}

TEST_F(ReaderSelection, LookupsByExtensionIdAndText) {
  IKvReadFileClass* c = nullptr;
  // The match is by substring and without regard to case, so "AV" finds the reader of *.wav. A
  // null extension below is answered like an unknown one.
  EXPECT_EQ(m_->GetReaderClassByExtension(&c, u"AV"), S_OK) << "a substring of WAV";
  GUID id{};
  c->GetClassID(&id);
  EXPECT_EQ(id, CLSID_FioTestWavReader);
  c->Release();
  EXPECT_EQ(m_->GetReaderClassByExtension(&c, u"mp9"), KVERR_UNSUPPORTEDFORMAT);
  EXPECT_EQ(m_->GetReaderClassByExtension(&c, nullptr), KVERR_UNSUPPORTEDFORMAT);
  // The last six bytes differ: found by its first ten.
  GUID near = CLSID_FioTestNotReady;
  // Flips the bits of the last byte, which makes the id unequal as a whole but leaves its first
  // ten bytes alone. The class that comes back reports its own full id.
  near.Data4[7] ^= 0xFF;
  ASSERT_EQ(m_->GetReaderClassById(&c, &near), S_OK);
  c->GetClassID(&id);
  EXPECT_EQ(id, CLSID_FioTestNotReady);
  c->Release();
  // The zero id is the counterpart: it shares no leading bytes with a registered class, so the
  // loose comparison must still refuse it.
  GUID zero{};
  EXPECT_EQ(m_->GetReaderClassById(&c, &zero), KVERR_UNSUPPORTEDFORMAT);
  EXPECT_EQ(m_->GetRendererClass(reinterpret_cast<IKvRenderFileClass**>(&c), 0), E_NOINTERFACE);
}

// Checks which interfaces share one object and which get a new one, then what still works once the
// manager has been shut down.
TEST_F(FileIOTest, ManagerInterfacesAndPreferencesWithoutHandle) {
  IKvFileIOManager* m = Start();
  ASSERT_TRUE(m);
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(m->QueryInterface(IID_IKvFioOpen, &a), S_OK);
  ASSERT_EQ(m->QueryInterface(IID_IKvFioOpen2, &b), S_OK);
  // Both open interfaces are served by the same pointer, and IUnknown is the manager itself, as
  // COM identity requires. Each query for the format list makes a new object, so two callers can
  // fill their lists without disturbing each other.
  EXPECT_EQ(a, b);
  static_cast<IUnknown*>(a)->Release();
  static_cast<IUnknown*>(b)->Release();
  ASSERT_EQ(m->QueryInterface(IID_IUnknown, &a), S_OK);
  EXPECT_EQ(a, static_cast<void*>(m));
  static_cast<IUnknown*>(a)->Release();
  ASSERT_EQ(m->QueryInterface(IID_IKvFioFormatList, &a), S_OK);
  ASSERT_EQ(m->QueryInterface(IID_IKvFioFormatList, &b), S_OK);
  EXPECT_NE(a, b);
  static_cast<IUnknown*>(a)->Release();
  static_cast<IUnknown*>(b)->Release();

  IKvFioPrefs* prefs = nullptr;
  // The preferences interface is fetched before the shutdown on purpose, as the calls below use it
  // afterwards.
  ASSERT_EQ(m->QueryInterface(IID_IKvFioPrefs, reinterpret_cast<void**>(&prefs)), S_OK);
  EXPECT_EQ(m->Uninitialise(), S_OK);
  // A second shutdown is accepted and does nothing harmful: the result is S_OK again and the count
  // below is 0.
  EXPECT_EQ(m->Uninitialise(), S_OK);
  EXPECT_EQ(m->GetReaderCount(), 0u);
  // Without an open preferences key a read falls back to the caller's default, 42, and a write
  // fails. The binary value 10001 still delivers its 4 bytes.
  EXPECT_EQ(prefs->GetMetricEx(10020, 0, 100, 42), 42u);
  EXPECT_EQ(prefs->SetMetric(10020, 1), E_FAIL);
  DWORD lang = 0;
  EXPECT_EQ(prefs->GetMetricBinary(10001, &lang, 4), 4u);
  prefs->Release();
  m->Release();
}

// Two processes starting a manager with the same key take turns: the slow
// plug-in's creation of one never overlaps the other's.
TEST_F(FileIOTest, StartUpIsSerialisedBetweenProcesses) {
  // The load-at-start flag makes the manager create the plug-in during start-up, which is the
  // stretch that the two processes must not share.
  Register(CLSID_FioTestSlow, u"Slow", KVFIO_ACCESS_READER, "fiotest.dll", KVFIO_FLAG_LOADATSTART);
  std::string exe = tarn_test::BuildDir() + "/tests/fixtures/fileformats/fiostart_fixture";
  pid_t pids[2];
  for (pid_t& pid : pids) {
    // Both children get the same key, since taking turns is promised for equal keys. The strings
    // are local copies because argv needs writable characters, and they have to last until
    // posix_spawn returns.
    std::string a0 = exe, a1 = "Test\\Key";
    char* argv[] = {a0.data(), a1.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
  }
  for (pid_t pid : pids) {
    int status = 0;
    // Both children must have ended before the log is read, or its last lines could be missing.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream log(TakeLog());
  std::vector<std::pair<std::string, int>> lines;
  std::string what;
  int pid;
  while (log >> what >> pid) lines.emplace_back(what, pid);
  // Each process writes a "begin" and an "end" line with its process id, so two processes give
  // four lines.
  ASSERT_EQ(lines.size(), 4u);
  // Lines are checked in pairs: begin and end must stand next to each other with the same id. An
  // overlap such as begin A, begin B, end A, end B already fails at the second line.
  for (size_t i = 0; i < 4; i += 2) {
    EXPECT_EQ(lines[i].first, "begin");
    EXPECT_EQ(lines[i + 1].first, "end");
    EXPECT_EQ(lines[i].second, lines[i + 1].second);
  }
  // Different ids in the two pairs show that both processes made the plug-in, not one of them
  // twice.
  EXPECT_NE(lines[0].second, lines[2].second);
}

TEST_F(FileIOTest, RegistrationWriterWritesAndRemovesTheKey) {
  std::u16string path = PluginPath("fiotest.dll");
  // The module is loaded because the writer takes its handle and finds the file path from it; the
  // Path value is compared with this path further down.
  HMODULE module = LoadLibraryW(path.c_str());
  ASSERT_TRUE(module);
  std::u16string key = u"Software\\Halvern Media Software\\File Formats 2\\" + ClsidText(CLSID_FioTestWavReader);
  ASSERT_EQ(RegisterFileFormatClass(module, CLSID_FioTestWavReader, u"Test Wave", 0, 0, 0x10, 1, 0x10, 0, 0, 0,
                                    u"one;two.so"),
            S_OK);
  DWORD v = 0, size = 4;
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), u"AppLevel", RRF_RT_DWORD, nullptr, &v, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(v, 0x10u);
  // Again without preload modules and with AppLevel 0.
  ASSERT_EQ(RegisterFileFormatClassSimple(module, CLSID_FioTestWavReader, u"Test Wave", 0x10, 1, 0), S_OK);
  size = 4;
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), u"AppLevel", RRF_RT_DWORD, nullptr, &v, &size),
            ERROR_SUCCESS);
  // Registering again with AppLevel 0 leaves the stored 0x10 in place, so a zero does not
  // overwrite an earlier level.
  EXPECT_EQ(v, 0x10u);
  WCHAR text[260];
  size = sizeof(text);
  // The preload list behaves differently from AppLevel: it was written by the first call and is
  // gone after the second, which passed none.
  EXPECT_NE(RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), u"PreloadModules", RRF_RT_REG_SZ, nullptr, text, &size),
            ERROR_SUCCESS);
  size = sizeof(text);
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), u"Path", RRF_RT_REG_SZ, nullptr, text, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(text), path);

  // The keys came from the writer and not from the fixture's Register, so this shows that what it
  // stores is enough for the manager to list the plug-in.
  IKvFileIOManager* m = Start();
  EXPECT_EQ(m->GetReaderCount(), 1u);
  m->Release();

  EXPECT_EQ(UnregisterFileFormatClass(CLSID_FioTestWavReader), S_OK);
  // Removing a class that is no longer registered also counts as success, so the call can be
  // repeated.
  EXPECT_EQ(UnregisterFileFormatClass(CLSID_FioTestWavReader), S_OK);
  HKEY k;
  // The parent key has gone too, because the class removed was the last one beneath it.
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Halvern Media Software\\File Formats 2", 0, KEY_READ, &k),
            ERROR_SUCCESS);
  FreeLibrary(module);
}

// The file exists in both cases, so the form of the path alone decides. One path is absolute but
// contains a step upwards, the other has no folder at all.
TEST_F(FileIOTest, PathsOutsideAnAbsoluteFolderAreRefused) {
  Register(CLSID_FioTestWavReader, u"Test Wave", KVFIO_ACCESS_READER);
  std::u16string key = u"Software\\Halvern Media Software\\File Formats 2\\" + ClsidText(CLSID_FioTestWavReader);
  for (std::u16string bad : {dir_.winPath() + u"sub\\..\\fiotest.dll", std::u16string(u"fiotest.dll")}) {
    // The folder is really there, so the path with the step upwards would lead to the plug-in if
    // it were followed.
    std::filesystem::create_directories(dir_.file("sub"));
    HKEY k;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    // Replaces the good path that Register stored. The registry wants the size in bytes with the
    // terminator, hence one more character and two bytes for each.
    RegSetValueExW(k, u"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(bad.c_str()),
                   static_cast<DWORD>((bad.size() + 1) * 2));
    RegCloseKey(k);
    IKvFileIOManager* m = Start();
    EXPECT_EQ(m->GetReaderCount(), 0u) << "path " << std::string(bad.begin(), bad.end());
    m->Release();
  }
  // The empty log confirms that the plug-in was not created on the way to the refusal.
  EXPECT_EQ(TakeLog(), "");
}

}  // namespace
