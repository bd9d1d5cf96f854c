// Plug-in modules the manager cannot use are passed over, and the user is
// told once, through the diagnostics sink, which module failed and why.
#include <string>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/diagnostics_internal.h"
#include "platform/unicode.h"
#include "tests/tarn/tarnk/media/fileio/fileio_test_util.h"

namespace {

using fileio_test::ClsidText;
using fileio_test::FileIOTest;

std::vector<std::string> g_reports;

void Collect(const char* area, const char* text) { g_reports.push_back(std::string(area) + ": " + text); }

// A class id no fixture uses, for the module that does not load.
constexpr CLSID kCutModuleClass = {0x6A7E00F0, 0x51C2, 0x4B7D, {0x9E, 0x10, 0x3C, 0x44, 0x21, 0x70, 0xAB, 0xF0}};

size_t CountWith(const std::string& part) {
  size_t n = 0;
  for (const std::string& r : g_reports) n += r.find(part) != std::string::npos;
  return n;
}

TEST_F(FileIOTest, PluginModulesThatCannotBeUsedAreReportedOnce) {
  // A module file cut short after its header: the loader refuses it.
  std::string whole = tarn_test::ReadFile(dir_.file("fiotest.dll"));
  ASSERT_GT(whole.size(), 4096u);
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("cut.dll"), whole.substr(0, 4096)));
  Register(kCutModuleClass, u"Cut", KVFIO_ACCESS_READER, "cut.dll");
  Register(CLSID_FioTestFailing, u"Broken", KVFIO_ACCESS_READER, "fiofail.dll");
  Register(CLSID_FioTestWavReader, u"Test Wave", KVFIO_ACCESS_READER);

  Plat_ResetDiagnostics();
  g_reports.clear();
  PLAT_DIAGNOSTIC_HOOK old = Plat_SetDiagnosticHook(Collect);
  // Two managers, each asked for every reader: the failures are met again
  // and again but told once.
  for (int round = 0; round < 2; ++round) {
    IKvFileIOManager* m = Start();
    ASSERT_TRUE(m);
    for (LONG i = 0; i < 3; ++i) {
      IKvReadFileClass* c = nullptr;
      if (SUCCEEDED(m->GetReaderClass(&c, i)) && c) c->Release();
    }
    m->Release();
  }
  Plat_SetDiagnosticHook(old);

  std::string cut = Plat_ToUtf8(PluginPath("cut.dll"));
  std::string failing = Plat_ToUtf8(PluginPath("fiofail.dll"));
  EXPECT_EQ(CountWith("fileio: the plug-in module " + cut + " did not load (error 193)"), 1u);
  EXPECT_EQ(CountWith("fileio: the plug-in module " + failing + " does not make its class " +
                      Plat_ToUtf8(ClsidText(CLSID_FioTestFailing)) + " (0x80040111)"),
            1u);
  std::string all;
  for (const std::string& r : g_reports) all += r + "\n";
  EXPECT_EQ(g_reports.size(), 2u) << "the working plug-in is not reported:\n" << all;
}

}  // namespace
