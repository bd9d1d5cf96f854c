// RENDERAS and SAVEAS of the command line: the mix render job writes the
// engine's stream through the file's renderer beside the target, a failed
// render leaves the target as it was, and outputs onto the project's own
// files are refused.
#include <gtest/gtest.h>
#include <atomic>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/files/file.h"
#include "platform/threads/handle.h"
#include "platform/registry/registry_store.h"
#include "platform/unicode.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/projsave.h"
#include "playback/trackfx_process.h"
#include "project/render.h"
#include "project/render_request.h"
#include "project/buses.h"
#include "dialogs/renderprogress.h"
#include "host/services.h"
#include "tracks/track.h"
#include "shell/appstate.h"
#include "shell/cmdline.h"
#include "host/job.h"
#include "shell/openlist.h"
#include "video/publish_wizard.h"
#include "shell_support.h"
#include "tests/tarn/project/render_suite_env.h"
#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tarnk/media/loopchunk.h"
#include "tarnk/media/meta/projectlink.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/media/summary.h"
#include "tracks/marker.h"
#include "tracks/tempomap.h"

namespace {

// Renders a synthetic one-second mix to files in a temporary directory and reads the bytes back.
// The stream's samples are computed from their own frame number, so a sample found in a file shows
// which frame it came from. The fixture installs a source that hands out such streams, and the
// globals steer it: where it fails, where it asks for a cancel, and what it saw while being read.
// Submitting a render only queues a job, so a test sets the globals first, submits, calls
// Job_WaitAll and only then looks at the result kind, the files and the recorded values.
std::atomic<bool> g_renderCmdFxSkipped{false};
// Reading at or past this frame asks the running job to cancel.
LONGLONG g_renderCmdCancelAt = 1LL << 40;

// A 16-bit stereo ramp: left = frame, right = -frame (mod 2^16); fails with
// E_FAIL from `failAt` on.
class RenderCmdRamp final : public PlatComObject<IKvReadAudioStream> {
 public:
  // The failure point is fixed when the stream is made, whereas the cancel point is a global
  // looked up on each read.
  RenderCmdRamp(LONGLONG failAt, WORD channels) : failAt_(failAt), channels_(channels) {}
  HRESULT STDMETHODCALLTYPE Reserved1(DWORD_PTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProxyLevel(DWORD* l) override { return *l = 0, S_OK; }
  // The stream can tell neither its format nor its length. A render has to take the format from
  // its description and the length from the project.
  HRESULT STDMETHODCALLTYPE GetStreamInfo(DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLength(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamValue(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOwnerThread(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetFrameLength(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX*, DWORD, DWORD*, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TestFormat(const WAVEFORMATEX*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFormatPointer(DWORD_PTR, const WAVEFORMATEX**, DWORD_PTR) override { return E_NOTIMPL; }
  // A read is all or nothing: one that would cross the failure point fails whole and leaves both
  // the buffer and the count untouched. With failAt 10000, a read of 4096 frames at 8192 would end
  // at 12288 and fails, while one that ends exactly at 10000 still succeeds.
  HRESULT STDMETHODCALLTYPE ReadFrames(LONGLONG position, void* buffer, DWORD frames, DWORD* read) override {
    if (position + frames > failAt_) return E_FAIL;
    // Only the start of the block counts, so a block that begins at 16384 and runs past 20000 does
    // not cancel; the next one does. The read still fills its buffer and succeeds, which leaves it
    // to the job to act on the request.
    if (position >= g_renderCmdCancelAt) Job_RequestCancel();
    // Sampled during the read itself, because the flag matters while the mix is pulled and not
    // when the job is submitted.
    if (TrackFx_SkipAll()) g_renderCmdFxSkipped = true;
    auto* s = static_cast<int16_t*>(buffer);
    for (DWORD i = 0; i < frames; ++i) {
      // Samples are interleaved and wrap at 16 bits: frame 40000 is stored as 40000 - 65536 =
      // -25536.
      s[channels_ * i] = static_cast<int16_t>(position + i);
      // Every channel after the first gets the negated ramp, so swapped or duplicated channels
      // show up. A mono stream skips this loop and carries the plain ramp.
      for (WORD c = 1; c < channels_; ++c) s[channels_ * i + c] = static_cast<int16_t>(-(position + i));
    }
    *read = frames;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFileSpan(LONGLONG*, LONGLONG*, HANDLE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CloseFileHandle(HANDLE) override { return E_NOTIMPL; }

 private:
  LONGLONG failAt_;
  WORD channels_;
};

// The default of 2^40 frames lies far beyond the 44100 that the one-second project needs, so reads
// fail only where a test lowers it.
LONGLONG g_renderCmdFailAt = 1LL << 40;
// Starts at a value other than the -1 that the whole mix passes, so that finding -1 proves the
// source was asked.
LONG g_renderCmdBus = 99;

// Each call makes a new stream and passes it to the caller. The channel count comes from the
// format and the requested range is ignored: the ramp is addressed by the positions given to
// ReadFrames. Since the failure point is read here, a test must set it before it submits the
// render.
HRESULT RenderCmd_Source(tKVPROJECT*, LONG bus, DWORD, LONGLONG, LONGLONG, const WAVEFORMATEX* format,
                         IKvReadAudioStream** out) {
  g_renderCmdBus = bus;
  *out = new RenderCmdRamp(g_renderCmdFailAt, format->nChannels);
  return S_OK;
}

// Gives each test a running job thread, a current project with a file name and a length, and a
// private directory for targets. The registry directory is shared by the whole suite, since it is
// set up once in SetUpTestSuite.
class ShellRenderCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(render_test::RenderSuite_Begin(&registry_), S_OK);
  }
  static void TearDownTestSuite() {
    render_test::RenderSuite_End(&registry_);
  }
  void SetUp() override {
    ASSERT_TRUE(Job_StartThread(nullptr));
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
    Project_SetCurrent(project_);
    App_State().project = project_;
    // The path is only a name at this point; nothing is written there. Tests that need the project
    // file on disk create it themselves.
    const std::u16string path = dir_.winPath("song.trn");
    lstrcpynW(project_->filePath, path.c_str(), KVPROJECT_PATHCHARS);
    // Describe asks for a project link, and a render with a link is refused for an untitled
    // project.
    project_->untitled = 0;
    // Time runs in units of 100 ns, so at 44.1 kHz this length gives 44100 frames.
    project_->lengthTime = 10000000;  // one second
    Render_SetStreamSource(RenderCmd_Source);
    // The globals outlive a test, so both limits are put back out of reach before the next one.
    g_renderCmdFailAt = 1LL << 40;
    g_renderCmdCancelAt = 1LL << 40;
  }
  void TearDown() override {
    // The order matters: jobs use the project and the stream source, so they have to finish and
    // their thread has to stop before either goes away.
    Job_WaitAll();
    Job_StopThread(nullptr);
    Render_SetStreamSource(nullptr);
    // An opened project replaced (and freed) the one made here.
    tKVPROJECT* current = App_State().project;
    // Both global references are cleared before the project is destroyed, so neither is left
    // pointing at freed memory.
    Project_SetCurrent(nullptr);
    App_State().project = nullptr;
    if (current) Project_Destroy(current, 0);
  }
  // A 44.1 kHz 16-bit stereo mix description to `name`.
  HRESULT Describe(const std::string& name, tKVRENDERDESC* desc) {
    *desc = tKVRENDERDESC{};
    lstrcpynW(desc->outputPath, dir_.winPath(name).c_str(), 260);
    desc->streams = KVRENDER_STREAM_AUDIO;
    // Mode 1 links the render to its project. Mode 0 writes no link, and mode 2, embedding, is
    // refused with E_NOTIMPL.
    desc->linkMode = 1;
    desc->includeMarkers = 1;
    WAVEFORMATEX& w = desc->outputFormat;
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.nChannels = 2;
    w.nSamplesPerSec = 44100;
    w.wBitsPerSample = 16;
    // Two channels of two bytes each. A test that changes the channel count has to change this and
    // the byte rate with it.
    w.nBlockAlign = 4;
    w.nAvgBytesPerSec = 44100 * 4;
    // On success the description holds a renderer. Render_RenderMix takes it over and clears the
    // field, also when it refuses the request; otherwise the caller has to release it.
    return Render_FindRendererForPath(desc->outputPath, &desc->renderer);
  }
  // A file that cannot be opened reads as an empty string and not as an error, so tests that care
  // whether a file exists ask the file system separately.
  std::string Read(const std::string& name) {
    std::ifstream f(dir_.file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // The external reader is optional; where soxi is not installed, the check that uses it is
  // skipped.
  static bool HaveSox() { return std::system("command -v soxi >/dev/null 2>&1") == 0; }

  static inline tarn_test::TempDir* registry_ = nullptr;
  shell_test::ShellFixture fixture_;
  tarn_test::TempDir dir_;
  tKVPROJECT* project_ = nullptr;
};

// Render As names its file before the job runs; only once the job has
// written it does Publish offer it, and another render leaves that choice.
TEST_F(ShellRenderCommand, TheFileRenderAsAskedForBecomesTheLastRenderOnceWritten) {
  // The hooks are global and installing the progress window is expected to change them, so they
  // are kept here and put back at the end of the test.
  const tKVRENDERHOOKS saved = RenderJob_Hooks();
  RenderProgress_Install(FALSE);
  PublishWizard_Reset();
  tKVRENDERDESC desc;
  ASSERT_EQ(Describe("asked.wav", &desc), S_OK);
  // Copied out because Describe resets the whole description when it is used again for the second
  // render.
  const std::u16string asked = desc.outputPath;
  PublishWizard_ExpectRender(desc.outputPath);
  ASSERT_EQ(Render_RenderMix(project_, &desc), S_OK);
  EXPECT_EQ(std::u16string(PublishWizard_State().publishFile), u"") << "nothing written yet";
  Job_WaitAll();
  EXPECT_EQ(std::u16string(PublishWizard_State().publishFile), asked);
  // This render is not announced with PublishWizard_ExpectRender, which is why finishing it must
  // not replace the earlier choice.
  ASSERT_EQ(Describe("other.wav", &desc), S_OK);
  ASSERT_EQ(Render_RenderMix(project_, &desc), S_OK);
  Job_WaitAll();
  EXPECT_EQ(std::u16string(PublishWizard_State().publishFile), asked);
  PublishWizard_Reset();
  RenderJob_SetHooks(&saved);
}

TEST_F(ShellRenderCommand, TheMixIsWrittenWholeThroughTheRendererOfTheExtension) {
  tKVRENDERDESC desc;
  ASSERT_EQ(Describe("out.wav", &desc), S_OK);
  ASSERT_EQ(Render_RenderMix(project_, &desc), S_OK);
  // A cleared field means the caller has nothing left to release, and that the description needs
  // Describe again before another render.
  EXPECT_EQ(desc.renderer, nullptr) << "the job took the renderer";
  Job_WaitAll();
  EXPECT_EQ(Job_LastResultKind(), 0);
  EXPECT_EQ(g_renderCmdBus, -1) << "the whole mix";
  const std::string bytes = Read("out.wav");
  // A RIFF chunk is a four-byte tag, a four-byte size and then its content, so the size lies at
  // data + 4 and the first sample at data + 8.
  const size_t data = bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  uint32_t dataBytes = 0;
  std::memcpy(&dataBytes, bytes.data() + data + 4, 4);
  // 44100 frames of 4 bytes make 176400 bytes. A render that rounded up to whole blocks would give
  // a larger size.
  ASSERT_EQ(dataBytes, 44100u * 4) << "one second of frames, no more";
  ASSERT_GE(bytes.size(), data + 8 + dataBytes);
  const auto* s = reinterpret_cast<const int16_t*>(bytes.data() + data + 8);
  // The indexes cover the first frames, both sides of frame 4096 and the very last frame. Frame
  // 44099 also checks the wrap: left is 44099 - 65536 = -21437 and right is 21437.
  for (int i : {0, 1, 4095, 4096, 30000, 44099}) {
    EXPECT_EQ(s[2 * i], static_cast<int16_t>(i));
    EXPECT_EQ(s[2 * i + 1], static_cast<int16_t>(-i));
  }
  // The job writes under this name beside the target, so nothing may remain there once the render
  // is done.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("out.wav.tarnrender")));
  BYTE loop[KVLOOPCHUNK_BYTES];
  EXPECT_EQ(KvLoopChunk_Read(dir_.winPath("out.wav").c_str(), loop), S_OK) << "the render carries its loop information";
  if (HaveSox()) {
    // A second opinion from a reader outside the project: soxi -s prints the number of samples per
    // channel.
    const std::string cmd = "soxi -s '" + dir_.file("out.wav") + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    char line[64] = {};
    ASSERT_NE(fgets(line, sizeof line, p), nullptr);
    pclose(p);
    EXPECT_EQ(std::string(line), "44100\n");
  }
}

// Markers of both lists, in ticks or in time, come out as cue points in
// frames, sorted; regions with their length; the summary as INFO items. A
// render without markers asked for carries none.
TEST_F(ShellRenderCommand, TheMixCarriesTheProjectsMarkersRegionsAndSummary) {
  // The new project plays at 120 BPM: a quarter is half a second.
  ASSERT_EQ(TempoMapTicksToTime(Project_GetTempoMap(project_), KVTEMPO_TICKSPERQUARTER), 5000000);
  // One quarter in ticks is half a second at this tempo, which makes frame 22050. The next marker
  // is given in time, 1000000 units or 0.1 s, which makes frame 4410. Adding the later one first
  // means the expected order comes from sorting and not from insertion.
  MarkerList_Add(Project_GetMarkerList(project_), KVTEMPO_TICKSPERQUARTER, 0, 1, 0, u"Beat two", nullptr);
  MarkerList_Add(Project_GetMarkerList(project_), 1000000, 0, 2, KVMARKER_ABSOLUTETIME, u"Tenth", nullptr);
  // A region from the second list: it starts at half a quarter, 0.25 s or frame 11025, and lasts
  // one quarter, 22050 frames. It has to land between the two markers of the first list.
  MarkerList_Add(Project_GetMarkerList2(project_), KVTEMPO_TICKSPERQUARTER / 2, KVTEMPO_TICKSPERQUARTER, 3,
                 KVMARKER_REGION, u"Middle", nullptr);
  KvSummary_SetItem(Project_GetSummaryInfo(project_), 0x4D414E49u, u"Ramp");  // INAM
  const std::string walker = tarn_test::DataDir() + "/../tarn/shell/wavcues.py";
  // Runs the script on a rendered file and returns what it prints. A non-zero exit, or a pipe that
  // did not open, is reported with EXPECT because a fatal ASSERT cannot be used in a lambda that
  // returns a value.
  auto cues = [&](const std::string& name) {
    const std::string cmd = "python3 '" + walker + "' '" + dir_.file(name) + "'";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char line[128];
    while (p && fgets(line, sizeof line, p)) out += line;
    const int status = p ? pclose(p) : -1;
    EXPECT_EQ(status, 0) << name << " does not walk as RIFF WAVE";
    return out;
  };
  // Both passes write the same target. The second, without markers, must replace the marked file,
  // so cue points left over from the first pass would be noticed.
  for (const DWORD markers : {1u, 0u}) {
    SCOPED_TRACE(markers);
    tKVRENDERDESC desc;
    ASSERT_EQ(Describe("marked.wav", &desc), S_OK);
    desc.includeMarkers = markers;
    ASSERT_EQ(Render_RenderMix(project_, &desc), S_OK);
    Job_WaitAll();
    ASSERT_EQ(Job_LastResultKind(), 0);
    const std::string bytes = Read("marked.wav");
    if (markers) {
      const std::string listed = cues("marked.wav");
      // Only the lines before the first INFO are compared whole. The summary may hold further
      // items, so the title is looked for separately.
      EXPECT_EQ(listed.substr(0, listed.find("INFO")), "Tenth 4410 -\nMiddle 11025 22050\nBeat two 22050 -\n");
      EXPECT_NE(listed.find("INFO INAM Ramp\n"), std::string::npos) << listed;
    } else {
      EXPECT_EQ(bytes.find("cue "), std::string::npos);
      EXPECT_EQ(bytes.find("INAM"), std::string::npos);
    }
    // The metadata goes after the frames: they are still the mix's.
    const size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    int16_t frame = 0;
    // Skips the chunk header and 30000 frames of 4 bytes to reach a left sample. 30000 still fits
    // in 16 bits, so it is stored without wrapping.
    std::memcpy(&frame, bytes.data() + data + 8 + 4 * 30000, 2);
    EXPECT_EQ(frame, 30000);
    BYTE loop[KVLOOPCHUNK_BYTES];
    EXPECT_EQ(KvLoopChunk_Read(dir_.winPath("marked.wav").c_str(), loop), S_OK);
  }
}

// The link's text items as the file holds them.
std::u16string RenderCmd_LinkText(const tKVFIO_LINKITEM& item) {
  // The size counts bytes and includes the terminating null: two characters take 6 bytes, and 6 /
  // 2 - 1 gives 2. An item that has data must therefore be at least 2 bytes long. An item without
  // data reads as empty text.
  const auto* t = static_cast<const char16_t*>(item.data);
  return t ? std::u16string(t, item.size / 2 - 1) : std::u16string();
}

// Writes a link, reads it back field by field, then follows it from the rendered file to the
// project. The project file must exist on disk for the last step, hence the placeholder written
// first; its content is never parsed here.
TEST_F(ShellRenderCommand, TheRenderLinksToItsProjectAndOpenProjFindsItThere) {
  { std::ofstream(dir_.file("song.trn")) << "project bytes"; }
  tKVRENDERDESC desc;
  ASSERT_EQ(Describe("out.wav", &desc), S_OK);
  ASSERT_EQ(Render_RenderMix(project_, &desc), S_OK);
  Job_WaitAll();
  ASSERT_EQ(Job_LastResultKind(), 0);

  HANDLE f = CreateFileW(dir_.winPath("out.wav").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  _tagKVFIO_linkprojinfo link{};
  // Whether a link is present is reported apart from the result, so S_OK alone does not prove that
  // one was read.
  int found = 0;
  EXPECT_EQ(ProjectLinkRiff_LoadInfo(f, &link, &found), S_OK);
  CloseHandle(f);
  ASSERT_EQ(found, 1);
  EXPECT_EQ(ProjectLinkInfo_Validate(&link), S_OK);
  EXPECT_EQ(RenderCmd_LinkText(link.projectPath), dir_.winPath("song.trn"));
  EXPECT_EQ(RenderCmd_LinkText(link.commandLine), u"/openproj \"%s\"") << "the whole mix: no range, no track";
  EXPECT_EQ(RenderCmd_LinkText(link.windowClass), u"Tarn.Class.Frame");
  EXPECT_TRUE(link.flags & KVLINK_RENDERFORMAT);
  // The text items are compared before this call, since it releases what the link holds.
  ProjectLinkInfo_Free(&link);
  // The audio is what was rendered, the loop record still there.
  const std::string bytes = Read("out.wav");
  // The size in a RIFF header leaves out the 8 bytes of the tag and the size itself. Chunks
  // appended after the audio must be added to it, or readers would stop before the link.
  uint32_t riff = 0;
  std::memcpy(&riff, bytes.data() + 4, 4);
  EXPECT_EQ(riff + 8u, bytes.size()) << "the form's size counts the link";
  BYTE loop[KVLOOPCHUNK_BYTES];
  EXPECT_EQ(KvLoopChunk_Read(dir_.winPath("out.wav").c_str(), loop), S_OK);

  // The list is created by the call through the null pointer, and the test destroys it afterwards.
  tKVLIST* list = nullptr;
  ASSERT_EQ(OpenList_AddSourceProject(&list, dir_.winPath("out.wav").c_str()), S_OK);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 1);
  EXPECT_EQ(std::u16string(static_cast<tKVOPENENTRY*>(list->items)[0].path), dir_.winPath("song.trn"));
  OpenList_Destroy(list);
  // A link naming a project that is gone opens nothing.
  std::filesystem::remove(dir_.file("song.trn"));
  // The old list has been destroyed, so the pointer is cleared for the next call to start afresh.
  list = nullptr;
  EXPECT_EQ(OpenList_AddSourceProject(&list, dir_.winPath("out.wav").c_str()), KVERR_NOTFOUND);
  OpenList_Destroy(list);
}

// Covers the link on its own, without rendering. A time range enters the command line only when
// the request both asks for the region and marks it as known: the last case asks without the mark
// and gets the plain command, while the case before it yields 98304;196608. A non-zero track adds
// /solotrack.
TEST_F(ShellRenderCommand, TheLinkCommandLineNamesRangeAndTrack) {
  IKvRenderFileClass* renderer = nullptr;
  ASSERT_EQ(Render_FindRendererForPath(u"x.wav", &renderer), S_OK);
  struct Case {
    const char* name;
    DWORD mode;
    bool untitled;
    tKVRENDERLINKREQUEST request;
    LONG track;
    HRESULT expected;
    const char16_t* command;
  } cases[] = {
      {"no link", 0, false, {renderer, 0, 0, 0, 0}, 0, S_OK, nullptr},
      {"embedding", 2, false, {renderer, 0, 0, 0, 0}, 0, E_NOTIMPL, nullptr},
      {"never saved", 1, true, {renderer, 0, 0, 0, 0}, 0, KVERR_BADFILENAME, nullptr},
      {"no renderer", 1, false, {nullptr, 0, 0, 0, 0}, 0, E_UNEXPECTED, nullptr},
      {"the whole mix", 1, false, {renderer, 0, 1, 5, 6}, 0, S_OK, u"/openproj \"%s\""},
      {"the loop region of track 3", 1, false, {renderer, 1, 1, 98304, 196608}, 3, S_OK,
       u"/openproj \"%s\" /timeselect 98304;196608 /solotrack 3"},
      {"a range without a known region", 1, false, {renderer, 1, 0, 5, 6}, 0, S_OK, u"/openproj \"%s\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project_->untitled = c.untitled ? 1 : 0;
    _tagKVFIO_linkprojinfo link{};
    // Filled with ones so that a zero afterwards proves the call cleared the flags and did not
    // just leave them alone.
    link.flags = 0xFFFF;  // cleared first
    EXPECT_EQ(Render_BuildProjectLink(c.mode, project_, &link, &c.request, nullptr, c.track), c.expected);
    if (c.command) {
      EXPECT_EQ(RenderCmd_LinkText(link.commandLine), c.command);
      EXPECT_EQ(link.flags & (KVLINK_PROJECTPATH | KVLINK_COMMANDLINE | KVLINK_RENDERFORMAT | KVLINK_WINDOWCLASS),
                KVLINK_PROJECTPATH | KVLINK_COMMANDLINE | KVLINK_RENDERFORMAT | KVLINK_WINDOWCLASS);
    } else if (c.expected == S_OK || c.expected == E_NOTIMPL) {
      EXPECT_EQ(link.flags, 0u);
    }
    ProjectLinkInfo_Free(&link);
  }
  // The cases only borrow this renderer, so it is released once, after the last of them has run.
  renderer->Release();
  // Only a RIFF file takes the chunks; anything else is left as it was.
  { std::ofstream(dir_.file("plain.bin")) << "not a riff"; }
  _tagKVFIO_linkprojinfo link{};
  tKVRENDERLINKREQUEST request{};
  ASSERT_EQ(Render_FindRendererForPath(u"x.wav", &request.renderer), S_OK);
  ASSERT_EQ(Render_BuildProjectLink(1, project_, &link, &request, nullptr, 0), S_OK);
  // The renderer is needed only to build the link; writing it below works from the link alone.
  request.renderer->Release();
  // A file of another kind is not an error: the call succeeds and writes nothing.
  EXPECT_EQ(Render_WriteProjectLink(dir_.winPath("plain.bin").c_str(), &link), S_OK);
  EXPECT_EQ(Read("plain.bin"), "not a riff");
  ProjectLinkInfo_Free(&link);
}

// The stream breaks off at frame 10000 of 44100, when part of the mix may already be written.
// Submitting still succeeds; the failure shows only in the result kind, which is 2 here against 0
// for a finished job. The old bytes survive because the unfinished output lies under its own name.
TEST_F(ShellRenderCommand, AFailedRenderLeavesTheOldTargetUntouched) {
  { std::ofstream(dir_.file("out.wav")) << "older take"; }
  g_renderCmdFailAt = 10000;
  tKVRENDERDESC desc;
  ASSERT_EQ(Describe("out.wav", &desc), S_OK);
  ASSERT_EQ(Render_RenderMix(project_, &desc), S_OK);
  Job_WaitAll();
  EXPECT_EQ(Job_LastResultKind(), 2);
  EXPECT_EQ(Read("out.wav"), "older take");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("out.wav.tarnrender")));
}

// Each case starts from a valid description and spoils one thing through its edit function. A
// refusal must come back from the call itself, release the renderer and leave the job queue idle.
TEST_F(ShellRenderCommand, RequestsThatCannotBeRenderedAreRefusedBeforeAnyJob) {
  struct Case {
    const char* name;
    std::string target;
    void (*edit)(tKVRENDERDESC*, tKVPROJECT*);
    HRESULT expected;
  } cases[] = {
      {"the project file", "a.wav",
       [](tKVRENDERDESC* d, tKVPROJECT* p) { lstrcpynW(d->outputPath, Project_GetFilePath(p), 260); },
       KVERR_FILEINPROJECT},
      {"embedding the project", "a.wav", [](tKVRENDERDESC* d, tKVPROJECT*) { d->linkMode = 2; }, E_NOTIMPL},
      {"a link to an untitled project", "a.wav", [](tKVRENDERDESC*, tKVPROJECT* p) { p->untitled = 1; },
       KVERR_BADFILENAME},
      {"32-bit integers", "a.wav",
       [](tKVRENDERDESC* d, tKVPROJECT*) {
         d->outputFormat.wBitsPerSample = 32;
         // Kept in step with the sample size, 2 channels of 4 bytes, so that the block size is not
         // what gets the format refused.
         d->outputFormat.nBlockAlign = 8;
       },
       KVRENDER_E_FORMAT},
      {"above 192 kHz", "a.wav", [](tKVRENDERDESC* d, tKVPROJECT*) { d->outputFormat.nSamplesPerSec = 192001; },
       KVRENDER_E_FORMAT},
      {"no audio asked for", "a.wav", [](tKVRENDERDESC* d, tKVPROJECT*) { d->streams = 0; }, KVRENDER_E_NOTHING},
  };
  { std::ofstream(dir_.file("song.trn")) << "project bytes"; }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One case marks the project untitled, so the mark is cleared again for those after it.
    project_->untitled = 0;
    tKVRENDERDESC desc;
    ASSERT_EQ(Describe(c.target, &desc), S_OK);
    if (c.edit) c.edit(&desc, project_);
    EXPECT_EQ(Render_RenderMix(project_, &desc), c.expected);
    EXPECT_EQ(desc.renderer, nullptr) << "released";
    EXPECT_FALSE(Job_IsBusy());
  }
  // The first case aimed at this file, so its unchanged content shows that nothing had been
  // written before the refusal.
  EXPECT_EQ(Read("song.trn"), "project bytes");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("a.wav")));
  IKvRenderFileClass* none = nullptr;
  // An unknown extension and a missing one give the same error.
  EXPECT_EQ(Render_FindRendererForPath(dir_.winPath("a.xyz").c_str(), &none), KVERR_UNSUPPORTEDMEDIATYPE);
  EXPECT_EQ(Render_FindRendererForPath(dir_.winPath("noext").c_str(), &none), KVERR_UNSUPPORTEDMEDIATYPE);
}

// Runs whole command lines. Opening the file replaces the fixture's project, so project_ must not
// be used after the first command; TearDown takes the current one from App_State instead.
TEST_F(ShellRenderCommand, TheCommandLineSavesTheOpenedProjectAndRefusesToRenderOverIt) {
  const std::u16string first = dir_.winPath("first.trn");
  ASSERT_EQ(Project_SaveTo(project_, first.c_str(), FALSE, 0), S_OK);
  const std::u16string copy = dir_.winPath("copy.trn");
  std::u16string line = u"tarn50 \"" + first + u"\" -SAVEAS:\"" + copy + u"\"";
  EXPECT_EQ(App_ExecuteCommandLine(line.c_str(), TRUE), S_OK);
  EXPECT_TRUE(std::filesystem::exists(dir_.file("copy.trn")));
  // Taken just before the refused render, so the comparison covers that command alone.
  const std::string saved = Read("first.trn");
  line = u"tarn50 \"" + first + u"\" -RENDERAS:\"" + first + u"\"";
  EXPECT_EQ(App_ExecuteCommandLine(line.c_str(), TRUE), KVERR_FILEINPROJECT);
  EXPECT_EQ(Read("first.trn"), saved);
  // The project cannot be opened, so its error is returned and the render target is never created.
  line = u"tarn50 \"" + dir_.winPath("missing.trn") + u"\" -RENDERAS:\"" + dir_.winPath("m.wav") + u"\"";
  EXPECT_EQ(App_ExecuteCommandLine(line.c_str(), TRUE), KVERR_FILEOPEN);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("m.wav")));
  line = u"tarn50 -OPENPROJ:\"" + dir_.winPath("nolink.wav") + u"\"";
  EXPECT_EQ(App_ExecuteCommandLine(line.c_str(), TRUE), KVERR_NOTFOUND) << "no link";
}

// A window-less run plays without track effects, but a file rendered there
// must sound as the project does: the effects run for the render and are
// skipped again after it.
TEST_F(ShellRenderCommand, ARenderRunsTheTrackEffectsThatAWindowlessRunSkips) {
  // The flag is global: it is set here to imitate a run without a window and cleared at the end
  // for the tests that follow.
  TrackFx_SetSkipAll(TRUE);
  // The stream raises this during a read if the effects are off at that moment, so it is lowered
  // before the job starts.
  g_renderCmdFxSkipped = false;
  tKVRENDERDESC desc;
  ASSERT_EQ(Describe("fx.wav", &desc), S_OK);
  EXPECT_EQ(Render_RenderMix(project_, &desc), S_OK);
  Job_WaitAll();
  EXPECT_EQ(Job_LastResultKind(), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_.file("fx.wav")));
  EXPECT_FALSE(g_renderCmdFxSkipped.load()) << "the render pulled the mix with the effects skipped";
  EXPECT_TRUE(TrackFx_SkipAll()) << "window-less playback skips them again";
  TrackFx_SetSkipAll(FALSE);
}

// The frames of a rendered WAV file (16-bit, `channels` wide).
size_t RenderCmd_Frames(const std::string& bytes, int channels) {
  // Divides the byte size of the data chunk by the frame size: 88200 bytes of mono give 88200 / 2
  // = 44100 frames. Without a data chunk the answer is 0, which fails the callers' comparisons
  // without reading past the end.
  const size_t data = bytes.find("data");
  if (data == std::string::npos) return 0;
  uint32_t n = 0;
  std::memcpy(&n, bytes.data() + data + 4, 4);
  return n / (2u * static_cast<unsigned>(channels));
}

// A surround mix rendered to a mono format gives a file per speaker, named
// after it, each the whole project long.
TEST_F(ShellRenderCommand, ASurroundMixToMonoGivesSixFiles) {
  // This mixer type makes the project a surround one. Together with the mono format below it is
  // what splits the render into files.
  project_->audioConfig.props.mixerType = static_cast<EMIXERTYPE>(2);
  tKVRENDERDESC desc;
  ASSERT_EQ(Describe("six.wav", &desc), S_OK);
  desc.outputFormat.nChannels = 1;
  desc.outputFormat.nBlockAlign = 2;
  desc.outputFormat.nAvgBytesPerSec = 44100 * 2;
  ASSERT_EQ(Render_RenderMix(project_, &desc), S_OK);
  Job_WaitAll();
  EXPECT_EQ(Job_LastResultKind(), 0);
  for (const char* name : {"Left", "Right", "Center", "LFE", "Left Surround", "Right Surround"}) {
    SCOPED_TRACE(name);
    // The speaker's name goes between the stem and the extension, so six.wav becomes "six
    // Left.wav".
    const std::string file = std::string("six ") + name + ".wav";
    ASSERT_TRUE(std::filesystem::exists(dir_.file(file)));
    EXPECT_EQ(RenderCmd_Frames(Read(file), 1), 44100u);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.file("six.wav"))) << "only the speakers' files";
  project_->audioConfig.props.mixerType = static_cast<EMIXERTYPE>(1);
}

// Adds nothing of its own. It is only a counted object to put into a bus list.
class RenderCmdBus final : public PlatComObject<IKVMixerIn> {};

// Something for the project to render: an audio track and a main bus.
struct RenderCmdAudio {
  // Puts the track into the project and swaps in a bus list with the preview bus at index 0 and
  // the main bus at 1. Results are checked with EXPECT because a fatal ASSERT cannot be used in a
  // constructor.
  explicit RenderCmdAudio(tKVPROJECT* p) : project(p) {
    tKVTRACK* track = nullptr;
    EXPECT_EQ(Track_Create(project, &track, KVSTREAM_AUDIO), S_OK);
    KvList_InsertPtr(project->tracks, -1, track);
    EXPECT_EQ(KvList_CreateExZ(&buses, sizeof(void*), 4, 4, 0, 0, 0, 0), S_OK);
    KvList_InsertPtr(buses, -1, preview);
    KvList_InsertPtr(buses, -1, main);
    saved = project->audioConfig.buses;
    project->audioConfig.buses = buses;
  }
  // Gives the project its own bus list back before destroying the temporary one. Jobs must be done
  // by then, and as a local of the test body this object goes before TearDown destroys the
  // project. The track is left in the project's list.
  ~RenderCmdAudio() {
    project->audioConfig.buses = saved;
    KvList_Destroy(buses);
    preview->Release();
    main->Release();
  }
  tKVPROJECT* project;
  tKVLIST* buses = nullptr;
  tKVLIST* saved = nullptr;
  RenderCmdBus* preview = new RenderCmdBus();
  RenderCmdBus* main = new RenderCmdBus();
};

// Cancelled, neither Render As nor a render to a new track leaves what was
// written, and the new track opens nothing; a file already under the name
// asked for stays as it was.
std::vector<std::u16string> g_renderCmdOpened;
// Takes the place of opening the finished file in the project and only notes the path, so a test
// can count the calls.
HRESULT RenderCmd_Open(LPCWSTR path) {
  g_renderCmdOpened.emplace_back(path);
  return S_OK;
}
std::u16string g_renderCmdTrackPath;
// Answers in place of the dialog: fills in the target, the format and the renderer, as a user's
// choice would. The target comes from a global because the signature has no room for it.
HRESULT RenderCmd_ToTrackDialog(HWND, tKVRENDERDESC* desc, DWORD) {
  lstrcpynW(desc->outputPath, g_renderCmdTrackPath.c_str(), 260);
  WAVEFORMATEX& w = desc->outputFormat;
  w = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  return Render_FindRendererForPath(desc->outputPath, &desc->renderer);
}

// Runs both ways of rendering to their end and cancelled. Cancelling at 20000 falls inside the
// 44100 frames, while 2^40 is never reached. A cancelled job ends with kind 1, and only a
// completed render to a new track may open its file.
TEST_F(ShellRenderCommand, CancelLeavesNoCutOffFileAndKeepsAnOlderOne) {
  tKVRENDERHOOKS hooks{};
  hooks.openIntoProject = RenderCmd_Open;
  RenderJob_SetHooks(&hooks);
  Render_SetToTrackDialog(RenderCmd_ToTrackDialog);
  RenderCmdAudio audio(project_);

  struct Case {
    const char* name;
    bool newTrack;
    LONGLONG cancelAt;
    int kind;
    bool older;  // a file under the name before the render
    bool fileKept;
    size_t opened;
  } cases[] = {
      {"render as, whole", false, 1LL << 40, 0, false, true, 0},
      {"render as, cancelled", false, 20000, 1, false, false, 0},
      {"render as, cancelled over an older file", false, 20000, 1, true, true, 0},
      {"new track, whole", true, 1LL << 40, 0, false, true, 1},
      {"new track, cancelled", true, 20000, 1, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one target, so what the previous case left must go before this one starts.
    std::filesystem::remove(dir_.file("take.wav"));
    if (c.older) {
      ASSERT_TRUE(tarn_test::WriteFile(dir_.file("take.wav"), "older"));
    }
    g_renderCmdOpened.clear();
    // Set before submitting, because the stream looks at it as soon as the job reads.
    g_renderCmdCancelAt = c.cancelAt;
    if (c.newTrack) {
      g_renderCmdTrackPath = dir_.winPath("take.wav");
      ASSERT_EQ(Render_RenderToNewTrack(project_, 1, 1), S_OK);
    } else {
      tKVRENDERDESC desc;
      ASSERT_EQ(Describe("take.wav", &desc), S_OK);
      ASSERT_EQ(Render_RenderMix(project_, &desc), S_OK);
    }
    Job_WaitAll();
    EXPECT_EQ(Job_LastResultKind(), c.kind);
    EXPECT_EQ(std::filesystem::exists(dir_.file("take.wav")), c.fileKept);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("take.wav.tarnrender")));
    // Existence alone would not tell an older file from a new one, so the content decides: the old
    // bytes, or a full second of frames.
    if (c.older) {
      EXPECT_EQ(Read("take.wav"), "older");
    } else if (c.fileKept) {
      EXPECT_EQ(RenderCmd_Frames(Read("take.wav"), 2), 44100u);
    }
    ASSERT_EQ(g_renderCmdOpened.size(), c.opened);
    if (c.opened) {
      EXPECT_EQ(g_renderCmdOpened[0], dir_.winPath("take.wav"));
    }
  }
  // The dialog and the hooks are global and would otherwise answer for later tests.
  Render_SetToTrackDialog(nullptr);
  RenderJob_SetHooks(nullptr);
}

// Tracks rendered separately: a file per audio track, each named by its
// number, each written by its own job with the track alone in the mix.
std::vector<DWORD> g_renderCmdSoloed;
// Notes the index of every soloed track at the moment a job asks for its stream, then hands over
// to the plain source. Two jobs with one soloed track each give {0, 1}; a job without a solo would
// add nothing, and one with both would add two entries.
HRESULT RenderCmd_SoloSource(tKVPROJECT* project, LONG bus, DWORD channels, LONGLONG start, LONGLONG length,
                             const WAVEFORMATEX* format, IKvReadAudioStream** out) {
  for (LONG i = 0; i < project->tracks->count; ++i)
    if (static_cast<tKVTRACK**>(project->tracks->items)[i]->flags & KVTRACKF_SOLO)
      g_renderCmdSoloed.push_back(static_cast<DWORD>(i));
  return RenderCmd_Source(project, bus, channels, start, length, format, out);
}

TEST_F(ShellRenderCommand, TracksRenderedSeparatelyGiveAFileEach) {
  for (int i = 0; i < 2; ++i) {
    tKVTRACK* track = nullptr;
    ASSERT_EQ(Track_Create(project_, &track, KVSTREAM_AUDIO), S_OK);
    KvList_InsertPtr(project_->tracks, -1, track);
  }
  Render_SetStreamSource(RenderCmd_SoloSource);
  g_renderCmdSoloed.clear();
  tKVRENDERDESC templ;
  ASSERT_EQ(Describe("parts.wav", &templ), S_OK);
  ASSERT_EQ(Render_TracksSeparately(project_, &templ), S_OK);
  // Unlike Render_RenderMix, this call leaves the template description with its caller. It can be
  // released before the jobs have run.
  Render_ReleaseSettings(&templ);
  Job_WaitAll();
  EXPECT_EQ(Job_LastResultKind(), 0);
  for (const char* name : {"Track 01.wav", "Track 02.wav"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(std::filesystem::exists(dir_.file(name)));
    EXPECT_EQ(RenderCmd_Frames(Read(name), 2), 44100u);
  }
  EXPECT_EQ(g_renderCmdSoloed, (std::vector<DWORD>{0, 1})) << "each file with its own track soloed";
}

// A deferred job renders through the named template of a renderer class:
// its format, not the project's.
TEST_F(ShellRenderCommand, ADeferredTemplateJobRendersItsFormat) {
  RenderCmdAudio audio(project_);
  IKvFileIOManager* m = Render_GetFileIOManager();
  ASSERT_NE(m, nullptr);
  IKvRenderFileClass* wav = nullptr;
  ASSERT_EQ(Render_FindRendererForPath(u"x.wav", &wav), S_OK);
  LONG index = -1;
  // Finds the number under which the manager lists the WAV renderer, since a template job names
  // its class by index. Each class handed out carries a reference that is released whether or not
  // it matches.
  for (ULONG i = 0; i < m->GetRendererCount() && index < 0; ++i) {
    IKvRenderFileClass* c = nullptr;
    if (SUCCEEDED(m->GetRendererClass(&c, static_cast<LONG>(i))) && c) {
      if (c == wav) index = static_cast<LONG>(i);
      c->Release();
    }
  }
  ASSERT_GE(index, 0);
  IKvFioStreamInfo* info = nullptr;
  ASSERT_EQ(m->QueryInterface(IID_IKvFioStreamInfo, reinterpret_cast<void**>(&info)), S_OK);
  KVFIOSTREAMINFO* rec = nullptr;
  ASSERT_EQ(info->Create(&rec), S_OK);
  const WAVEFORMATEX mono{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  // 18 bytes are a whole WAVEFORMATEX, including its trailing size field.
  std::memcpy(rec->audio->baseFormat, &mono, 18);
  ASSERT_EQ(wav->SetStreamInfo(rec), S_OK);
  info->Free(rec);
  info->Release();
  // Saved under the name the renderer gives its settings.
  ASSERT_EQ(m->SaveTemplate(wav, nullptr, 0), S_OK);
  // The renderer back at the project's format: the template alone brings 22 kHz mono.
  const WAVEFORMATEX stereo{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  // Without this step a job that ignored the template would still render mono at 22050 Hz from the
  // renderer's own settings, and the test could not tell the difference.
  ASSERT_EQ(m->QueryInterface(IID_IKvFioStreamInfo, reinterpret_cast<void**>(&info)), S_OK);
  ASSERT_EQ(info->Create(&rec), S_OK);
  std::memcpy(rec->audio->baseFormat, &stereo, 18);
  ASSERT_EQ(wav->SetStreamInfo(rec), S_OK);
  info->Free(rec);
  info->Release();
  wav->Release();

  struct Case {
    const char* name;
    const char16_t* templ;
    int kind;
  } cases[] = {{"a template of the class", u"Wave", 0}, {"names compare with case", u"WAVE", 2}};
  // Submitting succeeds for both names. A name that matches no template fails only when the job
  // runs, so it shows as kind 2 and no file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_.file("pub.wav"));
    tKVRENDERTEMPLATEJOB job{};
    lstrcpynW(job.outputPath, dir_.winPath("pub.wav").c_str(), 260);
    job.rendererClass = index;
    lstrcpynW(job.templateName, c.templ, 260);
    ASSERT_EQ(RenderJob_SubmitTemplate(&job), S_OK);
    Job_WaitAll();
    EXPECT_EQ(Job_LastResultKind(), c.kind);
    if (c.kind == 0) {
      const std::string bytes = Read("pub.wav");
      WAVEFORMATEX stored{};
      const size_t fmt = bytes.find("fmt ");
      ASSERT_NE(fmt, std::string::npos);
      // The first 16 bytes of the chunk are the plain PCM fields; the trailing size field need not
      // be in the file and stays zero.
      std::memcpy(&stored, bytes.data() + fmt + 8, 16);
      EXPECT_EQ(stored.nChannels, 1);
      EXPECT_EQ(stored.nSamplesPerSec, 22050u);
      EXPECT_EQ(RenderCmd_Frames(bytes, 1), 22050u) << "the project's second";
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir_.file("pub.wav")));
    }
  }
}

// The progress window of a finished render offers Open for a single file
// only: a render of several files keeps it hidden.
struct RenderCmdOpenState {
  // The Open button's state as sampled around the finished message.
  bool visible, enabledBefore, enabledAfter;
};
RenderCmdOpenState g_renderCmdOpenState;
// Runs while the progress window still exists and samples the button on both sides of the finished
// message. Without a frame or a dialog it returns early and leaves the state as the test preset
// it.
BOOL RenderCmd_RunFinished(tKVJOB*) {
  tKVFRAME* frame = Host_Frame();
  HWND dialog = frame ? frame->progressDialog : nullptr;
  if (!dialog) return FALSE;
  HWND open = GetDlgItem(dialog, IDC_RENDERPROG_OPEN);
  // Reads the button's own style bit. IsWindowVisible would also depend on whether the parent
  // windows are shown.
  g_renderCmdOpenState.visible = (GetWindowLongW(open, GWL_STYLE) & WS_VISIBLE) != 0;
  g_renderCmdOpenState.enabledBefore = IsWindowEnabled(open) != 0;
  // SendMessageW returns only after the window has handled the message, so the next line sees its
  // effect.
  SendMessageW(dialog, WM_RENDERPROG_FINISHED, 0, 0);
  g_renderCmdOpenState.enabledAfter = IsWindowEnabled(open) != 0;
  return TRUE;
}

TEST_F(ShellRenderCommand, TheFinishedWindowOffersOpenForASingleFileOnly) {
  tKVRENDERHOOKS hooks{};
  hooks.notify = RenderJob_Notify;
  hooks.runFinished = RenderCmd_RunFinished;
  RenderJob_SetHooks(&hooks);
  struct Case {
    const char* name;
    DWORD mixerType;
    WORD channels;
    bool visible, enabledBefore, enabledAfter;
  } cases[] = {
      {"one file", 1, 2, true, false, true},
      {"six files", 2, 1, false, false, false},  // hidden: its enabled state is no matter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Preset to all true, a state that neither case expects, so a hook that never ran cannot pass
    // unnoticed.
    g_renderCmdOpenState = {true, true, true};
    project_->audioConfig.props.mixerType = static_cast<EMIXERTYPE>(c.mixerType);
    tKVRENDERDESC desc;
    ASSERT_EQ(Describe("open.wav", &desc), S_OK);
    desc.outputFormat.nChannels = c.channels;
    // Block size and byte rate follow the channel count: 4 bytes and 176400 per second for stereo,
    // 2 and 88200 for mono.
    desc.outputFormat.nBlockAlign = static_cast<WORD>(2 * c.channels);
    desc.outputFormat.nAvgBytesPerSec = 44100u * 2 * c.channels;
    ASSERT_EQ(Render_RenderMix(project_, &desc), S_OK);
    Job_WaitAll();
    EXPECT_EQ(Job_LastResultKind(), 0);
    EXPECT_EQ(g_renderCmdOpenState.visible, c.visible);
    if (c.visible) {
      EXPECT_EQ(g_renderCmdOpenState.enabledBefore, c.enabledBefore) << "enabled while rendering";
      EXPECT_EQ(g_renderCmdOpenState.enabledAfter, c.enabledAfter) << "enabled once finished";
    }
  }
  project_->audioConfig.props.mixerType = static_cast<EMIXERTYPE>(1);
  RenderJob_SetHooks(nullptr);
  EXPECT_EQ(fixture_.frame()->progressDialog, nullptr) << "the window ends with its job";
}

}  // namespace
