// Notices to the media database, seen by a fake sink: the project's name
// is its id while untitled and its path once saved, a save with identity
// sends the (id, path) pair first, an empty project's list is empty, and
// nothing is sent while the client is off.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dialogs/cratelog_notify.h"
#include "platform/unicode.h"
#include "project/project.h"
#include "project/projsave.h"
#include "tracks/media.h"
#include "support/test_env.h"

namespace {

// Records what the Cratelog functions send, so that tests can compare the order and the strings.
// The fixture registers CratelogTest_GetSink as the client, which hands out the fixture's own sink
// with a reference added. The sink appends notices and identity pairs to one vector, so their
// relative order is kept. TearDown checks that the references taken were given back.
struct CratelogTestCall {
  std::string what;
  LONG kind;
  // Copies, so they outlast the caller's buffers. They are built from raw pointers, so a sender
  // must pass an empty string and not null.
  std::u16string first, second;
};

class CratelogTestSink final : public IKvCratelogSink {
 public:
  std::vector<CratelogTestCall> calls;
  // Starts at 1 for the fixture's own hold. Release only counts and never deletes, because the
  // sink is a member of the fixture.
  LONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
  HRESULT STDMETHODCALLTYPE Notify(LONG kind, LPCWSTR first, LPCWSTR second) override {
    calls.push_back({"notice", kind, first, second});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetProjectIdentity(LPCWSTR id, LPCWSTR path) override {
    calls.push_back({"identity", 0, id, path});
    return S_OK;
  }
};
// The getter is a plain function without a context argument, so it finds the current test's sink
// here.
CratelogTestSink* g_cratelogTestSink = nullptr;

HRESULT CratelogTest_GetSink(IKvCratelogSink** out) {
  // The reference belongs to the caller, who must release it; a missed Release leaves the count
  // above 1 in TearDown.
  g_cratelogTestSink->AddRef();
  *out = g_cratelogTestSink;
  return S_OK;
}

class CratelogNotify : public ::testing::Test {
 protected:
  void SetUp() override {
    g_cratelogTestSink = &sink_;
    Cratelog_SetClient(CratelogTest_GetSink, TRUE);
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
  }
  void TearDown() override {
    // The client goes off before the pointer is cleared, so nothing sent while the project is
    // destroyed can reach the getter with a null sink.
    Cratelog_SetClient(nullptr, FALSE);
    g_cratelogTestSink = nullptr;
    if (project_) Project_Destroy(project_, 0);
    EXPECT_EQ(sink_.refs, 1) << "every sink taken is released";
  }
  CratelogTestSink sink_;
  tKVPROJECT* project_ = nullptr;
  tarn_test::TempDir dir_;
};

TEST_F(CratelogNotify, UntitledThenSavedProjectNamesAndTheIdentityPairFirst) {
  const std::u16string id = Project_GetUniqueId(project_);
  ASSERT_FALSE(id.empty());
  Cratelog_NotifyPreviewed(project_, u"Z:\\loops\\beat.wav");
  const std::u16string path = dir_.winPath("song.trn");
  lstrcpynW(project_->filePath, path.c_str(), KVPROJECT_PATHCHARS);
  // The path and this flag together make the project count as saved, without writing a file.
  project_->untitled = 0;
  Cratelog_NotifyProjectSaved(project_, TRUE);
  Cratelog_NotifyRendered(project_, u"Z:\\out\\mix.wav");
  // One preview, two calls for the save with identity (the pair, then the used media) and one
  // render.
  ASSERT_EQ(sink_.calls.size(), 4u);
  EXPECT_EQ(sink_.calls[0].kind, KVCRATELOG_PREVIEWED);
  EXPECT_EQ(sink_.calls[0].first, u"Z:\\loops\\beat.wav");
  EXPECT_EQ(sink_.calls[0].second, id) << "an untitled project is known by its id";
  EXPECT_EQ(sink_.calls[1].what, "identity");
  EXPECT_EQ(sink_.calls[1].first, id);
  EXPECT_EQ(sink_.calls[1].second, path);
  EXPECT_EQ(sink_.calls[2].kind, KVCRATELOG_USED);
  EXPECT_EQ(sink_.calls[2].first, u"") << "a project without media sends an empty list";
  EXPECT_EQ(sink_.calls[2].second, path);
  EXPECT_EQ(sink_.calls[3].kind, KVCRATELOG_RENDERED);
  EXPECT_EQ(sink_.calls[3].first, path + u"*") << "the rendered list starts with the project's name";
  EXPECT_EQ(sink_.calls[3].second, u"Z:\\out\\mix.wav");
}

TEST_F(CratelogNotify, NothingIsSentWhileTheClientIsOff) {
  Cratelog_SetClient(CratelogTest_GetSink, FALSE);
  Cratelog_NotifyPreviewed(project_, u"Z:\\a.wav");
  Cratelog_NotifyProjectSaved(project_, TRUE);
  // The other way of being off: the flag is on but there is no getter to ask for a sink.
  Cratelog_SetClient(nullptr, TRUE);
  Cratelog_NotifyProjectOpened(project_);
  EXPECT_TRUE(sink_.calls.empty());
}

TEST_F(CratelogNotify, AnEntryNeverPassesItsRoom) {
  auto media = std::make_unique<tKVMEDIA>();
  // Three characters of drive prefix plus KVMEDIA_PATHCHARS - 5 give a path two short of the
  // field's size, so it fits with its terminator and is not cut by the copy.
  std::u16string longPath = u"Z:\\" + std::u16string(KVMEDIA_PATHCHARS - 5, u'a');
  lstrcpynW(media->path, longPath.c_str(), KVMEDIA_PATHCHARS);
  lstrcpynW(media->secondPath, (u"Z:\\" + std::u16string(KVMEDIA_PATHCHARS - 5, u'b')).c_str(), KVMEDIA_PATHCHARS);
  // The eight extra characters are a guard: any write past the entry's room would replace a '#'.
  std::vector<WCHAR> out(KVCRATELOG_ENTRYCHARS + 8, u'#');
  LPWSTR end = Cratelog_FormatMediaEntry(media.get(), out.data(), project_);
  // The returned pointer is the terminator's place, so it must itself lie inside the room.
  ASSERT_LT(end - out.data(), KVCRATELOG_ENTRYCHARS);
  EXPECT_EQ(*end, 0);
  // A search limited to position 0 tests that the entry begins with the whole first path.
  EXPECT_EQ(std::u16string(out.data()).rfind(longPath, 0), 0u);
  for (size_t i = KVCRATELOG_ENTRYCHARS; i < out.size(); ++i) EXPECT_EQ(out[i], u'#') << i;
}

// Through the save itself: the first save of an untitled project sends the
// (id, path) pair and then its media under the path; a later save only the
// media.
TEST_F(CratelogNotify, SavingSendsTheIdentityPairOnlyTheFirstTime) {
  // Taken before the save, since the pair must carry the id under which the project was known
  // while untitled.
  const std::u16string id = Project_GetUniqueId(project_);
  const std::u16string path = dir_.winPath("first.trn");
  ASSERT_EQ(Project_SaveNow(project_, path.c_str()), S_OK);
  ASSERT_EQ(sink_.calls.size(), 2u);
  EXPECT_EQ(sink_.calls[0].what, "identity");
  EXPECT_EQ(sink_.calls[0].first, id);
  EXPECT_EQ(sink_.calls[0].second, path);
  EXPECT_EQ(sink_.calls[1].kind, KVCRATELOG_USED);
  EXPECT_EQ(sink_.calls[1].second, path);
  sink_.calls.clear();
  ASSERT_EQ(Project_SaveNow(project_, path.c_str()), S_OK);
  // The project already has its path, so the second save sends no pair.
  ASSERT_EQ(sink_.calls.size(), 1u);
  EXPECT_EQ(sink_.calls[0].what, "notice");
  EXPECT_EQ(sink_.calls[0].second, path);
}

}  // namespace
