// Opening files through the file-format manager: by the editor class that
// takes them, by the reader search for a file (opening it or only finding
// the class), and network resources through net reader classes.
#include <string>

#include "platform/files/file.h"
#include "platform/threads/handle.h"
#include "tarnk/browse/fiowizard.h"
#include "tarnk/core/errors/kvresult.h"
#include "tests/tarn/tarnk/media/fileio/fileio_test_util.h"

namespace {

using fileio_test::FileIOTest;

std::string OpenWaveBytes() {
  std::string b("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20);
  b += std::string("\x01\x00\x01\x00\x44\xAC\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00", 16);
  b += std::string("data\0\0\0\0", 8);
  return b;
}

GUID IdOf(IKvReadFileClass* c) {
  GUID id{};
  if (c) c->GetClassID(&id);
  return id;
}

class OpenTest : public FileIOTest {
 protected:
  void SetUp() override {
    FileIOTest::SetUp();
    Register(CLSID_FioTestWavReader, u"Test Wave", KVFIO_ACCESS_READER);
    Register(CLSID_FioTestNotReady, u"Not Ready", KVFIO_ACCESS_READER);
    Register(CLSID_FioTestPathReader, u"Path", KVFIO_ACCESS_READER);
    Register(CLSID_FioTestEditor, u"Test Editor", KVFIO_ACCESS_EDITOR);
    Register(CLSID_FioTestNetReader, u"Test Net", KVFIO_ACCESS_NETREADER);
    m_ = Start();
    ASSERT_TRUE(m_);
    ASSERT_EQ(m_->QueryInterface(IID_IKvFioReaderSearch, reinterpret_cast<void**>(&search_)), S_OK);
    ASSERT_EQ(m_->QueryInterface(IID_IKvFioEditFile, reinterpret_cast<void**>(&edit_)), S_OK);
    ASSERT_EQ(m_->QueryInterface(IID_IKvFioNetOpen, reinterpret_cast<void**>(&net_)), S_OK);
    TakeLog();
  }
  void TearDown() override {
    for (IUnknown* p : std::initializer_list<IUnknown*>{search_, edit_, net_, m_})
      if (p) p->Release();
    FileIOTest::TearDown();
  }
  // The class FindReaderClassForFile gives, with its result.
  HRESULT Find(const std::u16string& path, GUID* id) {
    IKvReadFileClass* c = reinterpret_cast<IKvReadFileClass*>(1);
    HRESULT hr = search_->FindReaderClassForFile(path.c_str(), &c);
    *id = IdOf(c);
    if (c) c->Release();
    return hr;
  }

  IKvFileIOManager* m_ = nullptr;
  IKvFioReaderSearch* search_ = nullptr;
  IKvFioEditFile* edit_ = nullptr;
  IKvFioNetOpen* net_ = nullptr;
};

TEST_F(OpenTest, EditorIsFoundByHeaderThenByPathAndGetsTheAccessAskedFor) {
  struct Case {
    const char* name;
    std::string bytes;
    DWORD access, share;
    HRESULT expect;
    const char* log;  // what the editor was asked to open, "" when not
  } cases[] = {
      // Access and share 0 open for reading with read sharing.
      {"a.bin", "EDIT" + std::string(20, 'x'), 0, 0, S_OK, "80000000 1"},
      {"b.bin", "EDIT", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, S_OK, "C0000000 3"},
      // No header it knows, but its name.
      {"c.edn", "nothing", 0, 0, S_OK, "80000000 1"},
      // One of the system's own kinds is refused whatever its name.
      {"d.edn", "MThd" + std::string(20, '\0'), 0, 0, KVERR_UNSUPPORTEDFILETYPE, ""},
      {"e.bin", "nothing", 0, 0, KVERR_UNSUPPORTEDFORMAT, ""},
      // The editor's Open fails: its half-made object is not handed out.
      {"fail.edn", "EDIT", 0, 0, KVERR_FILEOPEN, "80000000 1"},
  };
  for (const Case& c : cases) {
    std::u16string path = Write(c.name, c.bytes);
    IUnknown* editor = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(edit_->OpenEditor(path.c_str(), &editor, c.access, c.share), c.expect) << c.name;
    EXPECT_EQ(editor != nullptr, SUCCEEDED(c.expect)) << c.name;
    if (editor) editor->Release();
    std::string log = TakeLog();
    if (*c.log) {
      EXPECT_NE(log.find(std::string(c.name) + " " + c.log), std::string::npos) << c.name << "\n" << log;
    } else {
      EXPECT_EQ(log.find("edit "), std::string::npos) << c.name << "\n" << log;
    }
  }
  IUnknown* editor = nullptr;
  EXPECT_TRUE(FAILED(edit_->OpenEditor(dir_.winPath("missing.bin").c_str(), &editor, 0, 0)));
  EXPECT_EQ(editor, nullptr);
}

TEST_F(OpenTest, OpenReaderForFileTriesTheExtensionsReaderThenTheList) {
  struct Case {
    const char* name;
    std::string bytes;
    HRESULT expect;
  } cases[] = {
      {"a.wav", OpenWaveBytes(), S_OK},
      {"a.dat", OpenWaveBytes(), S_OK},     // found by walking the list
      {"b.wav", "nothing", KVERR_UNSUPPORTEDFORMAT},
  };
  for (const Case& c : cases) {
    std::u16string path = Write(c.name, c.bytes);
    IUnknown* reader = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(search_->OpenReaderForFile(path.c_str(), &reader), c.expect) << c.name;
    ASSERT_EQ(reader != nullptr, c.expect == S_OK) << c.name;
    if (!reader) continue;
    // The reader owns the file it was opened on.
    IKvReadFile* file = nullptr;
    ASSERT_EQ(reader->QueryInterface(IID_IKvReadFile, reinterpret_cast<void**>(&file)), S_OK);
    ULONGLONG length = 0;
    EXPECT_EQ(file->GetLength(&length), S_OK);
    EXPECT_EQ(length, c.bytes.size()) << c.name;
    file->Release();
    reader->Release();
    // And its class became the default reader class.
    IKvReadFileClass* def = nullptr;
    ASSERT_EQ(m_->GetDefaultReaderClass(&def), S_OK);
    EXPECT_EQ(IdOf(def), CLSID_FioTestWavReader);
    def->Release();
  }
  IUnknown* reader = nullptr;
  EXPECT_EQ(search_->OpenReaderForFile(dir_.winPath("missing.wav").c_str(), &reader), KVERR_UNSUPPORTEDFORMAT);
  EXPECT_EQ(reader, nullptr);
}

TEST_F(OpenTest, OpenReaderForFileStopsAtTheFirstReaderNotYetLoaded) {
  // A second start finds every plug-in in the cache and loads none of them.
  m_->Release();
  search_->Release();
  search_ = nullptr;
  m_ = Start();
  ASSERT_TRUE(m_);
  ASSERT_EQ(m_->QueryInterface(IID_IKvFioReaderSearch, reinterpret_cast<void**>(&search_)), S_OK);
  ASSERT_EQ(TakeLog().find("create"), std::string::npos) << "nothing loaded at start";
  std::u16string path = Write("a.dat", OpenWaveBytes());
  IUnknown* reader = nullptr;
  EXPECT_EQ(search_->OpenReaderForFile(path.c_str(), &reader), KVERR_UNSUPPORTEDFORMAT);
  EXPECT_EQ(reader, nullptr);
  // Once the WAV reader is loaded it is asked.
  IKvReadFileClass* c = nullptr;
  ASSERT_EQ(m_->GetReaderClassById(&c, &CLSID_FioTestWavReader), S_OK);
  c->Release();
  EXPECT_EQ(search_->OpenReaderForFile(path.c_str(), &reader), S_OK);
  ASSERT_TRUE(reader);
  reader->Release();
}

TEST_F(OpenTest, FindReaderClassForFileTriesHeadersThenPaths) {
  struct Case {
    const char* name;
    std::string bytes;
    HRESULT expect;
    GUID id;
  } cases[] = {
      {"a.wav", OpenWaveBytes(), S_FALSE, CLSID_FioTestWavReader},
      {"a.dat", OpenWaveBytes(), S_FALSE, CLSID_FioTestWavReader},   // header stage
      {"a.pth", "nothing", S_FALSE, CLSID_FioTestPathReader},    // its own extension, by path
      {"b.dat", "nothing", KVERR_UNSUPPORTEDFORMAT, GUID{}},
      // A test answering S_FALSE ends the search without a class, before
      // the path stages.
      {"c.pth", "MAYBE", KVERR_UNSUPPORTEDFORMAT, GUID{}},
  };
  for (const Case& c : cases) {
    GUID id{};
    EXPECT_EQ(Find(Write(c.name, c.bytes), &id), c.expect) << c.name;
    EXPECT_EQ(id, c.id) << c.name;
  }
  GUID id{};
  EXPECT_EQ(Find(dir_.winPath("missing.pth"), &id), S_FALSE) << "the path stage needs no file";
  EXPECT_EQ(id, CLSID_FioTestPathReader);
}

// A status object whose fourth slot records what it is told.
struct Status : IUnknown {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  virtual HRESULT STDMETHODCALLTYPE Report(DWORD code, DWORD_PTR a, DWORD_PTR b) {
    if (code == 12 && !a && !b) ++calls;
    return S_OK;
  }
  int calls = 0;
};

TEST_F(OpenTest, NetReadersServeTheirSchemesAndExtensions) {
  struct Case {
    const char16_t* text;
    BOOL scheme, extension;
  } cases[] = {
      {u"tstp://host/a", TRUE, FALSE},
      {u"TSTP:x", TRUE, FALSE},
      {u"Z:\\music\\a.TStream", FALSE, TRUE},
      {u"\\\\server\\tstp:a", FALSE, FALSE},  // a backslash first: no scheme
      {u"tst:a", TRUE, FALSE},                // a part of a served scheme counts
      {u"ts:", FALSE, FALSE},                 // too short, like a drive letter
      {u"http://host/a", FALSE, FALSE},
      {u"noextension", FALSE, FALSE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(net_->HasNetReaderForScheme(c.text), c.scheme) << std::string(c.text, c.text + 12).c_str();
    EXPECT_EQ(net_->HasNetReaderForExtension(c.text), c.extension);
  }
  EXPECT_EQ(net_->HasNetReaderForScheme(std::u16string(300, u'a').append(u"://x").c_str()), FALSE);
}

TEST_F(OpenTest, OpenNetResourceAsksTheNetReadersInTurn) {
  Status status;
  IUnknown* object = nullptr;
  EXPECT_EQ(net_->OpenNetResource(u"tstp://host/a", &object, &status, 7), S_OK);
  ASSERT_TRUE(object);
  object->Release();
  EXPECT_EQ(status.calls, 1);
  std::string log = TakeLog();
  EXPECT_NE(log.find("sink set"), std::string::npos) << log;
  EXPECT_NE(log.find("net tstp://host/a 7"), std::string::npos) << log;

  // Busy is handed back at once.
  object = nullptr;
  EXPECT_EQ(net_->OpenNetResource(u"tstp://busy", &object, nullptr, 0), KVERR_BUSY);
  EXPECT_EQ(object, nullptr);
  // A failure: the one net reader was asked once (by its scheme) and is not
  // asked again.
  TakeLog();
  EXPECT_EQ(net_->OpenNetResource(u"tstp://bad", &object, nullptr, 0), KVERR_NOTFOUND);
  EXPECT_EQ(object, nullptr);
  log = TakeLog();
  EXPECT_EQ(log.find("net "), log.rfind("net ")) << log;
  // A text no net reader names is offered to every one.
  EXPECT_EQ(net_->OpenNetResource(u"other://x", &object, nullptr, 0), S_OK);
  ASSERT_TRUE(object);
  object->Release();
}

TEST_F(FileIOTest, WithoutEditorsOrNetReadersNothingOpens) {
  Register(CLSID_FioTestWavReader, u"Test Wave", KVFIO_ACCESS_READER);
  IKvFileIOManager* m = Start();
  ASSERT_TRUE(m);
  IKvFioEditFile* edit = nullptr;
  IKvFioNetOpen* net = nullptr;
  ASSERT_EQ(m->QueryInterface(IID_IKvFioEditFile, reinterpret_cast<void**>(&edit)), S_OK);
  ASSERT_EQ(m->QueryInterface(IID_IKvFioNetOpen, reinterpret_cast<void**>(&net)), S_OK);
  tarn_test::WriteFile(dir_.file("a.bin"), "EDIT");
  IUnknown* out = nullptr;
  EXPECT_EQ(edit->OpenEditor(dir_.winPath("a.bin").c_str(), &out, 0, 0), KVERR_UNSUPPORTEDFORMAT);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(net->OpenNetResource(u"tstp://host/a", &out, nullptr, 0), KVERR_NOTFOUND);
  EXPECT_EQ(net->HasNetReaderForScheme(u"tstp://host/a"), FALSE);
  edit->Release();
  net->Release();
  m->Release();
}

}  // namespace

namespace {

// A file the not-ready plug-in claims gets that plug-in's install wizard
// when it is opened; a wave file the ready reader takes gets none.
TEST_F(OpenTest, AFileWhosePluginIsNotReadyGetsThatPluginsWizard) {
  tarn_test::WriteFile(dir_.file("take.nrd"), "not ready yet");
  tarn_test::WriteFile(dir_.file("take.wav"), OpenWaveBytes());
  TakeLog();
  EXPECT_EQ(KvShowFioInstallWizard(nullptr, m_, dir_.winPath("take.nrd").c_str(), 3, 0), S_OK);
  EXPECT_NE(TakeLog().find("wizard shown"), std::string::npos);
  EXPECT_EQ(KvShowFioInstallWizard(nullptr, m_, dir_.winPath("take.wav").c_str(), 3, 0), S_FALSE);
  EXPECT_EQ(TakeLog().find("wizard"), std::string::npos);
}

}  // namespace
