// The Render As pane's choice of a template, by table, over a manager whose
// templates are scripted: the first that suits the project's audio and
// video, the best picture match for the video renderer; and the check at
// Save, where a renderer not ready offers its wizard and the plug-in's
// template check may keep the dialog open; "Custom..." opens the manager's
// template editor and lists the template it leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialogs/renderdlg.h"
#include "platform/msgbox.h"
#include "platform/window/dlgtemplate_writer.h"
#include "shell/strings.h"
#include "platform/win32.h"
#include "tarnk/browse/fiowizard.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/fiointerfaces.h"

namespace {

// One scripted template. As it stands it is stereo audio with no picture and no flag, so a test
// states only what differs. Width and height are reported only when video is set and mask only
// when audio is, but field, rate and aspect are written into the format block either way.
struct RenderTplTemplate {
  bool audio = true;
  DWORD mask = 3;
  bool video = false;
  bool flagged = false;
  LONG width = 0, height = 0;
  double rate = 0, aspect = 0;
  DWORD field = 0;
};

// Zeroes 64 bytes and then writes the field order at offset 12, the frame rate at 16 and the pixel
// aspect at 24. The destination must hold at least 64 bytes. The project and the templates are
// both filled through here, so the two sides of a picture comparison share one layout.
void RenderTpl_Format(BYTE* format, DWORD field, double rate, double aspect) {
  std::memset(format, 0, 64);
  std::memcpy(format + 12, &field, 4);
  std::memcpy(format + 16, &rate, 8);
  std::memcpy(format + 24, &aspect, 8);
}

// The renderer class object: its id and streams, its install wizard and
// its template check, writing down what it was asked.
class RenderTplRenderer : public IKvRenderFileClass, public IKvFioInstallWizard, public IKvFioTemplateValidator {
 public:
  // Differs from kRenderTplVideoRenderer, so a test that leaves it alone gets the rule of the
  // first template that suits, not the picture scoring.
  GUID id{0x11111111, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  // The tests use 1 for a type that takes audio only and 3 for one that also takes video.
  DWORD streams = 1;
  BOOL needsCheck = TRUE;
  int verdict = 0;  // the invalid flag the check reports
  // Calls in the order they came. Tests compare the whole list, so an extra or missing call fails
  // as well as a wrong one.
  std::vector<std::string> asked;

  // Each interface is a separate base, so each needs its own cast to give the caller the right
  // pointer. IUnknown is reached through IKvRenderFileClass because a direct cast would be
  // ambiguous with three bases.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (IsEqualGUID(iid, IID_IKvFioInstallWizard)) *out = static_cast<IKvFioInstallWizard*>(this);
    else if (IsEqualGUID(iid, IID_IKvFioTemplateValidator)) *out = static_cast<IKvFioTemplateValidator*>(this);
    else if (IsEqualGUID(iid, IID_IKvRenderFileClass) || IsEqualGUID(iid, IID_IUnknown))
      *out = static_cast<IKvRenderFileClass*>(this);
    return *out ? S_OK : E_NOINTERFACE;
  }
  // Fixed counts, with no delete in Release: the object is a member of the manager, which lives on
  // the test's stack, so the code under test cannot end its life by releasing it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SetPosition(DWORD) override { return S_OK; }
  DWORD STDMETHODCALLTYPE GetPosition() override { return 0; }
  HRESULT STDMETHODCALLTYPE SetManager(IKvFileIOManager*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE CreateWriter(IUnknown**, LPCWSTR, const WAVEFORMATEX*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetClassID(GUID* clsid) override {
    *clsid = id;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMediaFlags(DWORD* flags) override {
    *flags = streams;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBuiltInCount(DWORD* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBuiltInName(DWORD, LPWSTR, int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBuiltInDescription(DWORD, LPWSTR, int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SelectBuiltIn(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBuiltInWord(DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SaveSettings(IStream*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LoadSettings(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ShowSettingsDialog(HWND, LPARAM) override { return E_NOTIMPL; }
  // Succeeds in every test; the scripted "not ready" answer comes from the manager's RendererQuery
  // instead.
  HRESULT STDMETHODCALLTYPE Query() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetStreamInfo(const KVFIOSTREAMINFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamInfo(KVFIOSTREAMINFO**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RestoreStreamInfo(const KVFIOSTREAMINFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FreeStreamInfo(KVFIOSTREAMINFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR, int, LPWSTR, int, LPWSTR, int) override { return E_NOTIMPL; }
  LONG STDMETHODCALLTYPE GetPropertyPageCount() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetPropertyPage(DWORD, IKvTemplatePage**) override { return E_NOTIMPL; }
  BOOL STDMETHODCALLTYPE StateQuery1() override { return TRUE; }
  BOOL STDMETHODCALLTYPE StateQuery2() override { return TRUE; }
  BOOL STDMETHODCALLTYPE StateQuery3() override { return TRUE; }
  // Reports success, and the Save test still expects a refusal after it: a wizard that ran well
  // does not let the same Save go on.
  HRESULT STDMETHODCALLTYPE Show(HWND, int) override {
    asked.push_back("wizard");
    return S_OK;
  }
  // Notes the mode it was given, so a call with mode 1 reads "needs1" in the list.
  BOOL STDMETHODCALLTYPE NeedsCheck(DWORD mode) override {
    asked.push_back("needs" + std::to_string(mode));
    return needsCheck;
  }
  // The call itself succeeds whatever the verdict, so a refusal travels only through the invalid
  // flag. Mode 1 with a = 0 and b = 1 is noted as "check1,0,1"; the window and the pointers are
  // not noted.
  HRESULT STDMETHODCALLTYPE Check(HWND, void*, DWORD mode, int a, int b, int*, int* invalid) override {
    asked.push_back("check" + std::to_string(mode) + "," + std::to_string(a) + "," + std::to_string(b));
    *invalid = verdict;
    return S_OK;
  }
};

// The flagged attribute (5) of the scripted templates.
class RenderTplFlags : public IKvFioTemplates {
 public:
  // Borrowed from the manager, whose constructor sets it. It points at the vector itself and not
  // at its elements, so a test may assign a new table afterwards.
  const std::vector<RenderTplTemplate>* templates = nullptr;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTemplate(IKvRenderFileClass*, DWORD, KVFIOSTREAMINFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindTemplateIndex(IKvRenderFileClass*, LPCWSTR, DWORD*) override { return E_NOTIMPL; }
  // Here c is the attribute number and a carries the address of the DWORD that takes the answer.
  HRESULT STDMETHODCALLTYPE TemplateQuery1(IUnknown*, DWORD index, DWORD_PTR a, DWORD_PTR, DWORD_PTR c) override {
    // Any other attribute, or an index past the table, fails before anything is written through a.
    if (c != 5 || index >= templates->size()) return E_INVALIDARG;
    *reinterpret_cast<DWORD*>(a) = (*templates)[index].flagged ? 1 : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TemplateQuery2(IUnknown*, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR) override {
    return E_NOTIMPL;
  }
};

// A manager with one renderer (class 0) whose templates are the table's.
class RenderTplManager : public IKvFileIOManager {
 public:
  RenderTplRenderer renderer;
  RenderTplFlags flags;
  std::vector<RenderTplTemplate> templates;
  HRESULT query = S_OK;

  // The flags object reads this manager's own table, so a manager has to be used where it was
  // built: in a copy, flags would still point at the first one's vector.
  RenderTplManager() { flags.templates = &templates; }
  // The templates interface is the only one given out; every other request, IUnknown included,
  // gets null and E_NOINTERFACE.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = IsEqualGUID(iid, IID_IKvFioTemplates) ? static_cast<IKvFioTemplates*>(&flags) : nullptr;
    return *out ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Only position 0 exists. The pointer handed out is borrowed, since the renderer's counts do
  // nothing.
  HRESULT STDMETHODCALLTYPE GetRendererClass(IKvRenderFileClass** out, LONG position) override {
    *out = position == 0 ? &renderer : nullptr;
    return *out ? S_OK : E_INVALIDARG;
  }
  // The test scripts readiness here: KVERR_FORMATPLUGININIT stands for a renderer that still needs
  // its wizard, S_OK for one that is ready.
  HRESULT STDMETHODCALLTYPE RendererQuery(IKvRenderFileClass*) override { return query; }
  // Small values come back as the return value, while the format block goes into the buffer and
  // its size is returned. An unknown class, index or code gives 0, the same answer as a template
  // without that stream.
  DWORD STDMETHODCALLTYPE GetTemplateProperty(LONG renderer, DWORD index, DWORD code, void* buffer,
                                              DWORD size) override {
    if (renderer != 0 || index >= templates.size()) return 0;
    const RenderTplTemplate& t = templates[index];
    switch (code) {
      // A silent template answers 0 to all three audio codes, so its mask of 3 never shows.
      case 0: return t.audio ? 18 : 0;
      case 8: return t.audio ? t.mask : 0;
      case 9: return t.audio ? 1 : 0;
      case 32: return t.video ? 1 : 0;
      case 37: return t.video ? static_cast<DWORD>(t.width) : 0;
      case 38: return t.video ? static_cast<DWORD>(t.height) : 0;
      // The size is returned even without a buffer, so a caller can ask for it first. A buffer
      // under 64 bytes is left untouched, and the block is given for templates without a picture
      // too.
      case 48:
        if (buffer && size >= 64) RenderTpl_Format(static_cast<BYTE*>(buffer), t.field, t.rate, t.aspect);
        return 64;
      default: return 0;
    }
  }
  HRESULT STDMETHODCALLTYPE GetReaderEnum(IKvFioKindEnum**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRendererEnum(IKvFioKindEnum**) override { return E_NOTIMPL; }
  ULONG STDMETHODCALLTYPE GetReaderCount() override { return 0; }
  ULONG STDMETHODCALLTYPE GetRendererCount() override { return 1; }
  HRESULT STDMETHODCALLTYPE Reinitialise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Uninitialise() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAppLevelMask(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindReaderForOpenFile(HANDLE, LPCWSTR, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindReaderForPath(LPCWSTR, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetReaderClass(IKvReadFileClass** out, LONG) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetReaderClassById(IKvReadFileClass**, const GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRendererClassById(IKvRenderFileClass**, const GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDefaultReaderClass(IKvReadFileClass**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDefaultReaderClass(IKvReadFileClass*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDefaultRendererClass(IKvRenderFileClass**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDefaultRendererClass(IKvRenderFileClass*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetReaderClassByExtension(IKvReadFileClass**, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRendererClassByExtension(IKvRenderFileClass**, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenReaderForPath(LPCWSTR, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LoadTemplate(IKvRenderFileClass*, LPCWSTR, IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SelectTemplateByName(IKvRenderFileClass*, LPCWSTR, DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeleteTemplate(IKvRenderFileClass*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SaveTemplate(IKvRenderFileClass*, IStream*, DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TemplateNotImpl() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetRendererFormat(LONG, const BYTE*, DWORD, const BYTE*, const BITMAPINFOHEADER*, DWORD,
                                              const BYTE*, DWORD_PTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetTemplateCount(LONG, DWORD* count) override {
    *count = static_cast<DWORD>(templates.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SelectTemplateByIndex(LONG, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetTemplateName(LONG, DWORD, LPWSTR, int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTemplateDescription(LONG, DWORD, LPWSTR, int) override { return E_NOTIMPL; }
  // The editor: what it was opened with, and the template it leaves.
  std::vector<DWORD> editedWith;
  HWND editedOver = nullptr;
  // Fails unless a test scripts it, so the editor has no effect where it is not expected.
  HRESULT editResult = E_NOTIMPL;
  DWORD editLeaves = 0;
  // Plays the user's visit to the editor: it notes the arguments, then leaves the scripted
  // template and result.
  HRESULT STDMETHODCALLTYPE EditTemplate(LONG renderer, HWND owner, DWORD* index, DWORD w1, DWORD w2, DWORD w3,
                                         DWORD w4, DWORD w5, DWORD audioStreams, DWORD hasVideo,
                                         IKvTemplatePageProvider* provider) override {
    editedOver = owner;
    // Taken before the index is overwritten below, so the second entry is the template the editor
    // started from. The provider is kept as 1 or 0 because only its presence matters.
    editedWith = {static_cast<DWORD>(renderer), *index, w1, w2, w3, w4, w5, audioStreams, hasVideo,
                  provider ? 1u : 0u};
    // A cancelled edit returns S_FALSE and leaves the caller's index as it was, even where
    // editLeaves names another template.
    if (editResult == S_OK) *index = editLeaves;
    return editResult;
  }
  HRESULT STDMETHODCALLTYPE GetTemplateWord(LONG, DWORD, DWORD* word) override {
    *word = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DeleteUntitledTemplates(LONG, LPWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTemplateFolderByIndex(LONG, LPWSTR, int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTemplateFolder(IKvRenderFileClass*, LPWSTR, int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Destroy(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Initialise(const KVFIOCREATERECORD*) override { return E_NOTIMPL; }
};

constexpr GUID kRenderTplVideoRenderer = {0xEA9D287B, 0xC85A, 0x11D3, {0xBB, 0x3A, 0x00, 0x50, 0xDA, 0x1A, 0x5B, 0x06}};

// A stereo project of 720 x 480, pixel aspect 0.9, 29.97 frames, field order 1.
tKVRENDERDLG RenderTpl_Dialog(RenderTplManager* manager) {
  // Zeroed first, so everything not set below, the writer included, starts empty. The record only
  // borrows the manager, which must outlive it.
  tKVRENDERDLG dlg{};
  dlg.manager = manager;
  dlg.edited.mixerType = 1;
  dlg.edited.videoFormats[0].biWidth = 720;
  dlg.edited.videoFormats[0].biHeight = 480;
  // Written in the same layout as a template's format, so a template with field 1, 29.97 and 0.9
  // agrees with the project on all three.
  RenderTpl_Format(dlg.edited.videoRate, 1, 29.97, 0.9);
  return dlg;
}

// The default template for an ordinary renderer: what disqualifies a template depends on the
// project's streams and on the streams the type can hold.
TEST(RenderDlgTemplates, TheDefaultIsTheFirstThatSuitsTheProject) {
  RenderTplTemplate silent, surround, stereo, mono, flaggedPicture, picture;
  silent.audio = false;
  surround.mask = 0x3F;
  mono.mask = 1;
  flaggedPicture.video = flaggedPicture.flagged = true;
  picture.video = true;
  struct Case {
    const char* what;
    std::vector<RenderTplTemplate> templates;
    DWORD audioStreams;
    BOOL hasVideo;
    // The renderer's stream flags, which decide whether a video project is judged by picture or by
    // audio.
    DWORD writerStreams;
    LONG chosen;
  };
  // In the first row template 0 has no audio and template 1 has mask 0x3F, which leaves 2. In the
  // video row template 0 has no picture and template 1 is flagged, so again 2. The same project
  // with an audio-only type ignores pictures and takes 1. Where none suits, or the list is empty,
  // the answer is 0 and not an error value.
  const Case cases[] = {
      {"stereo project: the first stereo or mono template with audio", {silent, surround, stereo}, 1, FALSE, 1, 2},
      {"mono counts as stereo", {surround, mono}, 1, FALSE, 1, 1},
      {"none suits: the first", {silent, surround}, 1, FALSE, 1, 0},
      {"no project audio: any", {silent, surround}, 0, FALSE, 1, 0},
      {"video project, video type: an unflagged picture", {stereo, flaggedPicture, picture}, 1, TRUE, 3, 2},
      {"video project, audio-only type: audio decides", {silent, stereo}, 1, TRUE, 1, 1},
      {"no templates", {}, 1, FALSE, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderTplManager manager;
    manager.templates = c.templates;
    manager.renderer.streams = c.writerStreams;
    const tKVRENDERDLG dlg = RenderTpl_Dialog(&manager);
    // The 0 before the count is the renderer's position in the manager; the id is passed
    // separately and picks the rule.
    EXPECT_EQ(RenderDlg_DefaultTemplate(&dlg, c.audioStreams, c.hasVideo, 0, static_cast<DWORD>(c.templates.size()),
                                        manager.renderer.id),
              c.chosen);
  }
}

// Picture scoring for the one renderer that uses it. Templates are ranked by how near their
// picture is to the 720 x 480 project, after those that cannot serve are dropped.
TEST(RenderDlgTemplates, TheVideoRendererTakesTheBestPictureMatch) {
  // Builds a picture template; audio is on and the flag off unless said, so the tables show only
  // the odd ones.
  auto frame = [](LONG w, LONG h, double rate, double aspect, DWORD field, bool audio = true, bool flagged = false) {
    RenderTplTemplate t;
    t.video = true;
    t.width = w;
    t.height = h;
    t.rate = rate;
    t.aspect = aspect;
    t.field = field;
    t.audio = audio;
    t.flagged = flagged;
    return t;
  };
  // Agrees with the project on every point. Standing at index 0 in each row, it would win if it
  // were scored, so any other result shows that scoring starts at 1.
  const RenderTplTemplate perfect = frame(720, 480, 29.97, 0.9, 1);
  // Scores: 1 + 2 width + 2 height + 2 aspect = 7; half picture 1 + 1 + 1 + 2 + 2 + 2 = 9.
  const RenderTplTemplate otherRate = frame(720, 480, 25, 0.9, 2);
  // 360 is half of 720 and 240 half of 480, which earns 1 each in place of 2; rate, aspect and
  // field order match in full. That is how it beats a full-size picture with the wrong rate and
  // field order, 9 to 7.
  const RenderTplTemplate half = frame(360, 240, 29.97, 0.9, 1);
  const RenderTplTemplate halfSilent = frame(360, 240, 29.97, 0.9, 1, false);
  // By the same count this would score 11, the highest possible here, so it loses only because of
  // its flag.
  const RenderTplTemplate flagged = frame(720, 480, 29.97, 0.9, 1, true, true);
  // The picture's width is its pixels times their aspect: 648 square pixels
  // match (9), 720 square ones do not (7).
  const RenderTplTemplate square = frame(648, 480, 29.97, 1.0, 1);
  const RenderTplTemplate wideSquare = frame(720, 480, 29.97, 1.0, 1);
  struct Case {
    const char* what;
    std::vector<RenderTplTemplate> templates;
    DWORD audioStreams;
    LONG chosen;
  };
  // In the tie row both halves score 9, and the later one does not replace the first: only a
  // strictly higher score does. A result of 0 means nothing qualified, which looks the same as
  // choosing the first template.
  const Case cases[] = {
      {"template 0 is never scored", {perfect, otherRate}, 1, 1},
      {"the higher score", {perfect, otherRate, half}, 1, 2},
      {"a tie keeps the earlier", {perfect, half, otherRate, half}, 1, 1},
      {"a flagged picture is passed over", {perfect, flagged, otherRate}, 1, 2},
      {"a project with audio needs audio", {perfect, halfSilent, otherRate}, 1, 2},
      {"without project audio it counts", {perfect, halfSilent, otherRate}, 0, 1},
      {"width times pixel aspect", {perfect, wideSquare, square}, 1, 2},
      {"nothing qualifies: 0", {perfect, flagged}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderTplManager manager;
    manager.templates = c.templates;
    manager.renderer.streams = 3;
    manager.renderer.id = kRenderTplVideoRenderer;
    const tKVRENDERDLG dlg = RenderTpl_Dialog(&manager);
    const DWORD count = static_cast<DWORD>(c.templates.size());
    EXPECT_EQ(RenderDlg_BestVideoTemplate(&dlg, c.audioStreams, TRUE, 0, count), c.chosen);
    // The default goes the same way for the video renderer, decided by the
    // first ten bytes of its id only.
    GUID id = kRenderTplVideoRenderer;
    // The first three GUID fields take 4 + 2 + 2 bytes and the first two of Data4 complete the
    // ten, so changing the last byte must not change the rule.
    id.Data4[7] ^= 0xFF;
    EXPECT_EQ(RenderDlg_DefaultTemplate(&dlg, c.audioStreams, TRUE, 0, count, id), c.chosen);
  }
  // Without project video the video renderer takes the first that suits.
  RenderTplManager manager;
  // Template 0 is the perfect picture but silent, and the project has one audio stream, so the
  // audio rule passes it over and gives 1.
  manager.templates = {frame(720, 480, 29.97, 0.9, 1, false), otherRate};
  manager.renderer.id = kRenderTplVideoRenderer;
  const tKVRENDERDLG dlg = RenderTpl_Dialog(&manager);
  EXPECT_EQ(RenderDlg_DefaultTemplate(&dlg, 1, FALSE, 0, 2, kRenderTplVideoRenderer), 1);
}

// At Save: a renderer that is not ready shows its wizard and refuses; the
// plug-in's template check runs when it asks for it, and its verdict decides.
TEST(RenderDlgTemplates, SaveAsksTheRenderersWizardAndTemplateCheck) {
  struct Case {
    const char* what;
    HRESULT query;
    BOOL needsCheck;
    int verdict;
    BOOL ready;
    std::vector<std::string> asked;
  };
  // The first row lists only "wizard": a renderer that is not ready is not asked about its
  // template. The last row scripts a refusing verdict yet expects TRUE, which holds only if Check
  // is not called once NeedsCheck says no.
  const Case cases[] = {
      {"not ready", KVERR_FORMATPLUGININIT, TRUE, 0, FALSE, {"wizard"}},
      {"checked and valid", S_OK, TRUE, 0, TRUE, {"needs1", "check1,0,1"}},
      {"checked and refused", S_OK, TRUE, 1, FALSE, {"needs1", "check1,0,1"}},
      {"no check wanted", S_OK, FALSE, 1, TRUE, {"needs1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderTplManager manager;
    manager.query = c.query;
    manager.renderer.needsCheck = c.needsCheck;
    manager.renderer.verdict = c.verdict;
    tKVRENDERDLG dlg = RenderTpl_Dialog(&manager);
    // The renderer that Save will ask; the pointer is borrowed from the manager.
    dlg.writer = &manager.renderer;
    EXPECT_EQ(RenderDlg_WriterReady(nullptr, &dlg, 0), c.ready);
    EXPECT_EQ(manager.renderer.asked, c.asked);
  }
}

// A global because the message box hook is a plain function with no argument for the test's own
// data. Each case clears it.
std::vector<std::u16string> g_renderTplAsked;
// Notes the text and answers OK at once, so no real box waits for a user.
int RenderTpl_Box(HWND, LPCWSTR text, LPCWSTR, UINT) {
  g_renderTplAsked.push_back(text);
  return IDOK;
}

// A pane of the controls the template choice uses, under a save dialog's
// record showing type 1.
struct RenderTplPane {
  HWND dialog = nullptr, pane = nullptr;
  // The pane keeps this record's address in its user data, so the struct must stay where it was
  // built for as long as the window exists.
  OPENFILENAMEW ofn{};
  RenderTplPane() {
    PlatDlgTemplateWriter w;
    w.Dialog(WS_POPUP, 0, 0, 200, 100, u"Render As");
    const std::vector<BYTE> outer = w.take();
    // The template bytes must live until the call returns, hence the named vector. The dialog
    // procedure returns FALSE to leave every message to the default handling.
    dialog = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(outer.data()), nullptr,
                                        [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    PlatDlgTemplateWriter p;
    // A child with DS_CONTROL, as a pane inside a save dialog is, so its parent is the dialog that
    // the editor is expected to open over.
    p.Dialog(WS_CHILD | DS_CONTROL, 0, 3, 200, 60, u"");
    // 0x85 and 0x81 are the standard dialog template codes for a combo box and an edit control.
    // The 80 units of height include the dropped list.
    p.Control(0x85, WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 5, 5, 100, 80, IDC_RENDER_TEMPLATE, u"");
    p.Control(0x81, ES_MULTILINE | ES_READONLY, 5, 22, 150, 20, IDC_RENDER_DESCRIPTION, u"");
    p.Button(0, 110, 5, 50, 14, IDC_RENDER_CUSTOM, u"&Custom...");
    const std::vector<BYTE> inner = p.take();
    pane = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(inner.data()), dialog,
                                      [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    // Filter indexes count from 1, so type 1 is entry 0 of the dialog's classes.
    ofn.nFilterIndex = 1;
    SetWindowLongPtrW(pane, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&ofn));
  }
  ~RenderTplPane() {
    // Destroying the dialog takes its child pane with it.
    if (dialog) DestroyWindow(dialog);
  }
};

// "Custom...": the editor opens over the save dialog from the chosen
// template with the render limits; the template it leaves is chosen in the
// list, and one the project cannot use is told with 2347. Cancel tells
// nothing and keeps the choice.
TEST(RenderDlgTemplates, CustomOpensTheEditorAndListsTheTemplateItLeaves) {
  // The first two are alike on purpose: the test tells them apart by index alone.
  RenderTplTemplate stereo, other, surround;
  surround.mask = 0x3F;
  struct Case {
    const char* what;
    HRESULT result;
    DWORD leaves;
    // A value of -1 means the choice is not checked in that row.
    LONG chosen;
    bool told;
  };
  // The cancelled row also scripts template 3, the surround one. If its index were taken after a
  // cancel, the choice would move from 1 and the message would appear.
  const Case cases[] = {
      {"a template that suits", S_OK, 2, 2, false},
      {"a surround template for a stereo project", S_OK, 3, -1, true},
      {"cancelled", S_FALSE, 3, 1, false},
  };
  const PLAT_MSGBOX_HOOK before = Plat_SetMessageBoxHook(RenderTpl_Box);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_renderTplAsked.clear();
    RenderTplManager manager;
    manager.templates = {stereo, other, stereo, surround};
    manager.editResult = c.result;
    manager.editLeaves = c.leaves;
    tKVRENDERDLG dlg = RenderTpl_Dialog(&manager);
    // One type, mapped to the manager's position 0; together with the filter index of 1 this leads
    // the pane to the scripted renderer.
    dlg.classCount = 1;
    dlg.classes[0] = 0;
    dlg.edited.content = KVRENDER_CONTENT_AUDIO;
    dlg.edited.stereoPairs = 1;
    // Declared after the manager and the dialog record, so its windows are destroyed before either
    // of them.
    RenderTplPane pane;
    ASSERT_NE(pane.pane, nullptr);
    RenderDlg_FillTemplates(pane.pane, &dlg, 1, FALSE);
    // The edit must start from 1, not from 0, the first that suits, so that a choice kept after a
    // cancel cannot be mistaken for a fresh default.
    ASSERT_EQ(dlg.chosenTemplate, 1);

    RenderDlg_EditTemplate(pane.pane, &dlg);
    // The owner is the save dialog, not the pane whose button was pressed.
    EXPECT_EQ(manager.editedOver, pane.dialog);
    // Class, starting template, no format addresses, 192 kHz, 24 bits, the
    // list's filter word, one audio stream, no video, no page provider.
    EXPECT_EQ(manager.editedWith, (std::vector<DWORD>{0, 1, 0, 0, 192000, 24, 1, 1, 0, 0}));
    if (c.chosen >= 0) {
      EXPECT_EQ(dlg.chosenTemplate, c.chosen);
    }
    // An ASSERT, because the text below is read from entry 0 and the list must not be empty there.
    ASSERT_EQ(g_renderTplAsked.size(), c.told ? 1u : 0u);
    if (c.told) {
      EXPECT_EQ(g_renderTplAsked[0], std::u16string(App_String(2347)));
    }
  }
  Plat_SetMessageBoxHook(before);
}

}  // namespace
