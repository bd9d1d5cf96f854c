// The file-format plug-ins' own install wizard and template check, reached
// through a manager whose lists hold scripted class objects: which state
// queries each context asks, the by-file identification, and the presets
// of the template check's results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_env.h"
#include "tarnk/browse/fiowizard.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/fiointerfaces.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace {

// A class object that answers the wizard and validator interfaces and
// writes down what it was asked.
class FioWizardObject : public IKvFioInstallWizard, public IKvFioTemplateValidator {
 public:
  // Slot n - 1 holds the answer of state query n. FALSE is the start value, so a case has to set
  // TRUE for the query it wants answered yes.
  BOOL answers[3] = {FALSE, FALSE, FALSE};
  BOOL needsCheck = TRUE;
  // One token per call in call order, with arguments appended, such as "q2", "show5" or
  // "check2,3,4". Comparing the whole vector catches an extra, lost or reordered call.
  std::vector<std::string> asked;
  // Switching one off makes QueryInterface refuse that interface, while the object can still be
  // fetched from the manager as a class object.
  bool wizard = true, validator = true;
  // The starting 1 stands for the manager that holds the object as a member. A balanced call under
  // test brings the count back to 1.
  ULONG refs = 1;

  // Both bases carry their own IUnknown part, so each answer is cast to the base that was asked
  // for. A plain this could hand the caller the wrong method table.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (wizard && IsEqualGUID(iid, IID_IKvFioInstallWizard)) *out = static_cast<IKvFioInstallWizard*>(this);
    else if (validator && IsEqualGUID(iid, IID_IKvFioTemplateValidator))
      *out = static_cast<IKvFioTemplateValidator*>(this);
    else if (IsEqualGUID(iid, IID_IUnknown)) *out = static_cast<IKvFioInstallWizard*>(this);
    // A refusal returns before the count is raised, so the caller owes a Release only after S_OK.
    if (!*out) return E_NOINTERFACE;
    ++refs;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Reaching 0 deletes nothing, since the object lives inside the manager. A surplus Release shows
  // up only as a wrong count.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  BOOL STDMETHODCALLTYPE StateQuery1() override { asked.push_back("q1"); return answers[0]; }
  BOOL STDMETHODCALLTYPE StateQuery2() override { asked.push_back("q2"); return answers[1]; }
  BOOL STDMETHODCALLTYPE StateQuery3() override { asked.push_back("q3"); return answers[2]; }
  HRESULT STDMETHODCALLTYPE Show(HWND, int flag) override {
    asked.push_back("show" + std::to_string(flag));
    return S_OK;
  }
  BOOL STDMETHODCALLTYPE NeedsCheck(DWORD mode) override {
    asked.push_back("needs" + std::to_string(mode));
    return needsCheck;
  }
  // The results 7, 8 and 0x20 differ from the presets 1 and 0 and from S_OK and S_FALSE, so a test
  // can tell that this ran and that its return value was passed through. Both result pointers are
  // written without a test and must not be null.
  HRESULT STDMETHODCALLTYPE Check(HWND, void*, DWORD mode, int a, int b, int* r1, int* r2) override {
    asked.push_back("check" + std::to_string(mode) + "," + std::to_string(a) + "," + std::to_string(b));
    *r1 = 7;
    *r2 = 8;
    return 0x20;
  }
};

// A manager whose reader list is {0: reader} and renderer list {0: renderer};
// the file identification answers as scripted.
class FioWizardManager : public IKvFileIOManager {
 public:
  // Separate objects with separate logs show which of the two lists a call really went to.
  FioWizardObject reader, renderer;
  HRESULT byFile = S_OK, byPath = S_OK;
  // Counts the fallback lookups, which the return value alone would not reveal.
  int pathLookups = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed counts: the managers here are locals of the tests, and their references are not tracked.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // The object is no real file class. The cast pointer serves only for the IUnknown methods at the
  // start of the interface, through which the caller then asks for the wizard or the validator.
  HRESULT STDMETHODCALLTYPE GetReaderClass(IKvReadFileClass** out, LONG position) override {
    if (position != 0) return E_INVALIDARG;
    // This reference belongs to the caller. Together with the one QueryInterface adds, two have to
    // be released before refs is 1 again; a bad position returns earlier and adds none.
    reader.AddRef();
    *out = reinterpret_cast<IKvReadFileClass*>(static_cast<IKvFioInstallWizard*>(&reader));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRendererClass(IKvRenderFileClass** out, LONG position) override {
    if (position != 0) return E_INVALIDARG;
    renderer.AddRef();
    *out = reinterpret_cast<IKvRenderFileClass*>(static_cast<IKvFioInstallWizard*>(&renderer));
    return S_OK;
  }
  // The position is set to 0 even when byFile is a failure, so only the result code tells the
  // caller whether the reader may be used. The handle and name are ignored, and the file's content
  // plays no part.
  HRESULT STDMETHODCALLTYPE FindReaderForOpenFile(HANDLE, LPCWSTR, LONG* position) override {
    *position = 0;
    return byFile;
  }
  HRESULT STDMETHODCALLTYPE FindReaderForPath(LPCWSTR, LONG* position) override {
    ++pathLookups;
    *position = 0;
    return byPath;
  }
  HRESULT STDMETHODCALLTYPE GetReaderEnum(IKvFioKindEnum** out) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRendererEnum(IKvFioKindEnum** out) override { return E_NOTIMPL; }
  // The counts say 0 although position 0 is served, so the expected results below hold only while
  // the code under test does not limit positions by these counts.
  ULONG STDMETHODCALLTYPE GetReaderCount() override { return 0; }
  ULONG STDMETHODCALLTYPE GetRendererCount() override { return 0; }
  HRESULT STDMETHODCALLTYPE Reinitialise(DWORD listMode) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Uninitialise() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAppLevelMask(DWORD* mask) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetReaderClassById(IKvReadFileClass** out, const GUID* clsid) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRendererClassById(IKvRenderFileClass** out, const GUID* clsid) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDefaultReaderClass(IKvReadFileClass** out) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDefaultReaderClass(IKvReadFileClass* reader) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDefaultRendererClass(IKvRenderFileClass** out) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDefaultRendererClass(IKvRenderFileClass* renderer) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetReaderClassByExtension(IKvReadFileClass** out, LPCWSTR extension) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRendererClassByExtension(IKvRenderFileClass** out, LPCWSTR extension) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenReaderForPath(LPCWSTR path, IUnknown** reader) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RendererQuery(IKvRenderFileClass* renderer) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LoadTemplate(IKvRenderFileClass* renderer, LPCWSTR name, IStream* stream) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SelectTemplateByName(IKvRenderFileClass* renderer, LPCWSTR name, DWORD_PTR extra) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeleteTemplate(IKvRenderFileClass* renderer, LPCWSTR name) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SaveTemplate(IKvRenderFileClass* renderer, IStream* stream, DWORD_PTR ignored) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TemplateNotImpl() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetRendererFormat(LONG renderer, const BYTE* audioBase, DWORD audioWord, const BYTE* audioWords, const BITMAPINFOHEADER* picture, DWORD videoWord, const BYTE* videoWords, DWORD_PTR ignored) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTemplateCount(LONG renderer, DWORD* count) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SelectTemplateByIndex(LONG renderer, DWORD index) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTemplateName(LONG renderer, DWORD index, LPWSTR buffer, int length) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTemplateDescription(LONG renderer, DWORD index, LPWSTR buffer, int length) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EditTemplate(LONG renderer, HWND window, DWORD* templateIndex, DWORD w1, DWORD w2, DWORD w3, DWORD w4, DWORD w5, DWORD ignored1, DWORD ignored2, IKvTemplatePageProvider* provider) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTemplateWord(LONG renderer, DWORD index, DWORD* word) override { return E_NOTIMPL; }
  DWORD STDMETHODCALLTYPE GetTemplateProperty(LONG renderer, DWORD index, DWORD code, void* buffer, DWORD size) override { return 0; }
  HRESULT STDMETHODCALLTYPE DeleteUntitledTemplates(LONG renderer, LPWSTR name) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTemplateFolderByIndex(LONG renderer, LPWSTR buffer, int length) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTemplateFolder(IKvRenderFileClass* renderer, LPWSTR buffer, int length) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Destroy(DWORD flags) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Initialise(const KVFIOCREATERECORD* record) override { return E_NOTIMPL; }
};

// Each row gives a context, the three scripted answers, the exact calls expected and the result.
// Queries that a context should leave alone are often scripted to the opposite answer: context 3
// with FALSE, TRUE, TRUE must stop after "q1" with S_FALSE, so using a wrong query would show the
// wizard.
TEST(FioWizard, EachContextAsksItsStateQueries) {
  const struct {
    DWORD context;
    BOOL q1, q2, q3;
    std::vector<std::string> asked;
    HRESULT result;
  } cases[] = {
      {0, FALSE, FALSE, FALSE, {"show5"}, S_OK},
      {1, FALSE, TRUE, FALSE, {"q2", "show5"}, S_OK},
      {1, TRUE, FALSE, TRUE, {"q2"}, S_FALSE},
      {2, FALSE, FALSE, TRUE, {"q3", "show5"}, S_OK},
      {3, TRUE, FALSE, FALSE, {"q1", "show5"}, S_OK},
      {3, FALSE, TRUE, TRUE, {"q1"}, S_FALSE},
      {4, TRUE, FALSE, FALSE, {"q3"}, S_FALSE},  // the first is not asked
      {4, TRUE, FALSE, TRUE, {"q3", "q1", "show5"}, S_OK},
      {9, FALSE, FALSE, FALSE, {"show5"}, S_OK},
  };
  for (const auto& c : cases) {
    // A new manager for each row starts with empty logs and a count of 1.
    FioWizardManager m;
    m.reader.answers[0] = c.q1, m.reader.answers[1] = c.q2, m.reader.answers[2] = c.q3;
    // Here TRUE picks the reader list, and the final 5 is the flag that returns in the log as
    // "show5".
    EXPECT_EQ(KvShowFioInstallWizard(nullptr, &m, 0, TRUE, c.context, 5), c.result) << c.context;
    EXPECT_EQ(m.reader.asked, c.asked) << c.context;
    EXPECT_TRUE(m.renderer.asked.empty());
    // This must hold on the S_FALSE rows too, where a query's refusal ends the call before Show.
    EXPECT_EQ(m.reader.refs, 1u) << "references left behind";
  }
  // The renderer list, a missing position, no wizard, no manager.
  FioWizardManager m;
  EXPECT_EQ(KvShowFioInstallWizard(nullptr, &m, 0, FALSE, 0, 1), S_OK);
  EXPECT_EQ(m.renderer.asked, std::vector<std::string>{"show1"});
  // The manager answers E_INVALIDARG for position 3, which the caller sees as a plain S_FALSE.
  EXPECT_EQ(KvShowFioInstallWizard(nullptr, &m, 3, TRUE, 0, 1), S_FALSE);
  // The class object is still handed out, but its QueryInterface now fails. The count checked
  // afterwards proves that the reference from GetReaderClass is given back on this path as well.
  m.reader.wizard = false;
  EXPECT_EQ(KvShowFioInstallWizard(nullptr, &m, 0, TRUE, 0, 1), S_FALSE);
  EXPECT_EQ(m.reader.refs, 1u);
  EXPECT_EQ(KvShowFioInstallWizard(nullptr, nullptr, 0, TRUE, 0, 1), S_FALSE);
}

// Two codes from the open-file lookup settle the matter at once: the plug-in init error counts as
// found, the unsupported type as not found. Another failure such as E_FAIL leads to one lookup by
// path, whose result is then judged the same way.
TEST(FioWizard, AFileGetsItsReadersWizardUnlessNoPluginKnowsIt) {
  tarn_test::TempDir dir;
  // The file has to exist for the lookups to be reached; its bytes are arbitrary because the
  // manager's answers are scripted.
  tarn_test::WriteFile(dir.file("take.xyz"), "bytes");
  const std::u16string path = dir.winPath("take.xyz");
  const struct {
    HRESULT byFile, byPath;
    HRESULT result;
    int pathLookups;
  } cases[] = {
      {KVERR_FORMATPLUGININIT, S_OK, S_OK, 0},          // known, not ready: still offered
      {S_OK, S_OK, S_OK, 0},
      {KVERR_UNSUPPORTEDFILETYPE, S_OK, S_FALSE, 0},    // no second attempt
      {E_FAIL, KVERR_FORMATPLUGININIT, S_OK, 1},        // by path instead
      {E_FAIL, KVERR_UNSUPPORTEDFILETYPE, S_FALSE, 1},
  };
  for (const auto& c : cases) {
    FioWizardManager m;
    m.byFile = c.byFile;
    m.byPath = c.byPath;
    EXPECT_EQ(KvShowFioInstallWizard(nullptr, &m, path.c_str(), 0, 2), c.result) << std::hex << c.byFile;
    EXPECT_EQ(m.pathLookups, c.pathLookups) << std::hex << c.byFile;
  }
  FioWizardManager m;
  // Both lookups are left at S_OK here, so either would have led to reader 0 and a logged call.
  // S_FALSE with an empty log shows that a missing file ends the call first.
  EXPECT_EQ(KvShowFioInstallWizard(nullptr, &m, dir.winPath("missing.xyz").c_str(), 0, 2), S_FALSE);
  EXPECT_TRUE(m.reader.asked.empty());
}

TEST(FioWizard, TheTemplateCheckPresetsItsResultsAndAsksOnlyWhenNeeded) {
  // Starting at -1, a value no call here produces, makes the presets 1 and 0 visible as writes.
  int r1 = -1, r2 = -1;
  // Even without a manager the results are preset before S_FALSE is returned, so a caller can read
  // them whatever the outcome.
  EXPECT_EQ(KvFioValidateTemplate(nullptr, nullptr, 0, TRUE, nullptr, 2, 1, &r1, &r2, 3, 4), S_FALSE);
  EXPECT_EQ(r1, 1);
  EXPECT_EQ(r2, 0);
  FioWizardManager m;
  m.renderer.needsCheck = FALSE;
  // Context 1 asks NeedsCheck first, and its FALSE ends the call. Had Check run, the results would
  // be 7 and 8.
  EXPECT_EQ(KvFioValidateTemplate(nullptr, &m, 0, TRUE, nullptr, 2, 1, &r1, &r2, 3, 4), S_FALSE);
  EXPECT_EQ(r1, 1);
  EXPECT_EQ(r2, 0);
  EXPECT_EQ(m.renderer.asked, std::vector<std::string>{"needs2"});
  // Another context checks without asking; the flag 0 selects the readers.
  EXPECT_EQ(KvFioValidateTemplate(nullptr, &m, 0, TRUE, nullptr, 2, 0, &r1, &r2, 3, 4), 0x20);
  EXPECT_EQ(r1, 7);
  EXPECT_EQ(r2, 8);
  // The log carries on from the call before: "needs2" is the old entry and only the check is new,
  // although needsCheck is still FALSE. The trailing 3 and 4 arrive as the last two arguments of
  // Check.
  EXPECT_EQ(m.renderer.asked, (std::vector<std::string>{"needs2", "check2,3,4"}));
  // The list flag works the other way round from KvShowFioInstallWizard, where TRUE means readers.
  // The reader's needsCheck is still TRUE, so context 1 goes on from the question to the check,
  // with mode 6 given to both.
  EXPECT_EQ(KvFioValidateTemplate(nullptr, &m, 0, FALSE, nullptr, 6, 1, &r1, &r2, 0, 0), 0x20);
  EXPECT_EQ(m.reader.asked, (std::vector<std::string>{"needs6", "check6,0,0"}));
  // Both counts are back at 1 after a refused check and completed ones, so neither way out keeps a
  // reference.
  EXPECT_EQ(m.reader.refs, 1u);
  EXPECT_EQ(m.renderer.refs, 1u);
}

}  // namespace
