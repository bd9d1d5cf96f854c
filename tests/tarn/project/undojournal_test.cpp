// The undo journal's files byte by byte, steps that commit, drop, roll back
// and move between the files, and the step names.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "platform/msgbox.h"
#include "platform/window/modal.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "project/undo/undomemstream.h"
#include "project/undo/undotypes.h"
#include "support/test_env.h"
#include "tests/tarn/project/project_fixture.h"

namespace {

// The objects the test record kinds save and restore: texts by index.
std::map<DWORD, std::string>& UndoTest_Objects() {
  // The write and apply callbacks are plain functions, so the objects they share live in this
  // static map. SetUp clears it, since it outlives each test.
  static std::map<DWORD, std::string> objects;
  return objects;
}

// Saves the text as it is at the moment of the record call, so a test must record first and change
// the object afterwards. An id that was never set is created empty by operator[], and its record
// then has no payload but still counts.
HRESULT UndoTest_Write(tKVUNDOJOURNAL*, IStream* stream, tKVUNDORECORD* header) {
  const std::string& value = UndoTest_Objects()[header->objectId];
  ULONG n = 0;
  return value.empty() ? S_OK : stream->Write(value.data(), static_cast<ULONG>(value.size()), &n);
}

// bytes is the payload length after expansion. Zero skips the read and restores an empty text; a
// failed read returns before the map is touched.
HRESULT UndoTest_Apply(tKVUNDOJOURNAL*, IStream* stream, const tKVUNDORECORD& header, ULONG bytes) {
  std::string value(bytes, '\0');
  ULONG n = 0;
  if (bytes) KV_RETURN_IF_FAILED(stream->Read(value.data(), bytes, &n));
  UndoTest_Objects()[header.objectId] = value;
  return S_OK;
}

// Copies instead of casting, because the offset need not be aligned. The caller must make sure
// that four bytes exist at that offset.
DWORD UndoTest_U32(const std::string& bytes, size_t at) {
  DWORD v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

class UndoJournalTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    UndoTest_Objects().clear();
    // Undo_RecordTempo writes tevt records, so these callbacks are what the tempo calls below run.
    for (const char* kind : {"tevt", "tels", "tkls"}) {
      tKVUNDOKIND k{};
      k.fourcc = UndoFourCC(*reinterpret_cast<const char(*)[5]>(kind));
      k.write = UndoTest_Write;
      k.apply = UndoTest_Apply;
      UndoKinds_Register(k);
    }
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    j = Project_GetUndoManager(project);
    // Stops here because the tests read fields through j without checking it.
    ASSERT_NE(j, nullptr);
    Plat_ClearModalAnswers();
  }
  void TearDown() override {
    for (const char* kind : {"tevt", "tels", "tkls"}) UndoKinds_Unregister(UndoFourCC(*reinterpret_cast<const char(*)[5]>(kind)));
    Plat_ClearModalAnswers();
    ProjectTest::TearDown();
  }
  // Reads the file from disk rather than the journal's memory, so comparisons cover what was
  // really written.
  std::string Bytes(const tKVUNDOFILE& f) const {
    std::u16string w = f.path;
    std::string linux;
    // The journal's files sit in the test folder: map the name back.
    const size_t slash = w.find_last_of(u'\\');
    for (size_t i = slash + 1; i < w.size(); ++i) linux += static_cast<char>(w[i]);
    return tarn_test::ReadFile(dir.file(linux));
  }
  tarn_test::TempDir dir;
  tKVUNDOJOURNAL* j = nullptr;
};

TEST_F(UndoJournalTest, FreshFilesAndOneEmptyStep) {
  // The length is given because the literal contains zero bytes and would otherwise end after the
  // 4. That 4 is the RIFF size of an empty file, counting just the UEDL tag.
  const std::string empty("RIFF\x04\0\0\0UEDL", 12);
  EXPECT_EQ(Bytes(j->undo), empty);
  EXPECT_EQ(Bytes(j->redo), empty);
  EXPECT_NE(std::u16string(j->undo.path).find(u"TARN Undo Buffer "), std::u16string::npos);
  EXPECT_NE(std::u16string(j->redo.path).find(u"TARN Redo Buffer "), std::u16string::npos);

  ASSERT_EQ(UndoFile_BeginStep(&j->undo, 58, 1, u"Move Event"), S_OK);
  // Only one step can be open in a file, and the refused call leaves the first one intact, as the
  // fields read back below show.
  EXPECT_EQ(UndoFile_BeginStep(&j->undo, 58, 1, u"again"), E_FAIL);
  ASSERT_EQ(UndoFile_CloseStep(&j->undo), S_OK);
  const std::string one = Bytes(j->undo);
  // The 12-byte file header plus a 300-byte step without records.
  ASSERT_EQ(one.size(), 312u);
  // RIFF sizes leave out their own eight-byte header: 312 - 8 = 304.
  EXPECT_EQ(UndoTest_U32(one, 4), 304u);                  // RIFF size
  EXPECT_EQ(one.substr(12, 4), "LIST");
  // 300 - 8 = 292, made up of the four-byte "edit" tag, the eight-byte "fmt " chunk header and 280
  // bytes of data.
  EXPECT_EQ(UndoTest_U32(one, 16), 292u);                 // list size
  EXPECT_EQ(one.substr(20, 8), "editfmt ");
  EXPECT_EQ(UndoTest_U32(one, 28), 280u);
  EXPECT_EQ(UndoTest_U32(one, 32), 300u);                 // header size
  EXPECT_EQ(UndoTest_U32(one, 36), 58u);                  // type
  EXPECT_EQ(UndoTest_U32(one, 40), 1u);                   // number
  EXPECT_EQ(UndoTest_U32(one, 44), 0u);                   // records
  // The step's last eight bytes hold its own start and its end. Counted from the step's start at
  // 12, they sit at 292 and 296.
  EXPECT_EQ(UndoTest_U32(one, 12 + 292), 12u);            // back link
  EXPECT_EQ(UndoTest_U32(one, 12 + 296), 312u);           // end
  // Closing needs an open step, so a second close fails.
  EXPECT_EQ(UndoFile_CloseStep(&j->undo), E_FAIL);
  // Popping the only step: empty again, the next step goes to 12.
  ASSERT_EQ(UndoFile_DiscardStep(&j->undo), S_OK);
  EXPECT_EQ(UndoFile_GetStepCount(&j->undo), 0u);
  EXPECT_EQ(j->undo.write, 12u);
  EXPECT_EQ(Bytes(j->undo), empty);
}

TEST_F(UndoJournalTest, StepsWithoutRecordsOrWithoutTheMarkLeaveNoTrace) {
  // One committed step comes first, so the cases below also show that dropping a step leaves its
  // predecessor alone.
  UndoTest_Objects()[0] = "first";
  ASSERT_EQ(Undo_Begin(project, 17, nullptr), S_OK);
  ASSERT_EQ(Undo_RecordTempo(project, 0, kUndoKindTempoEvent), S_OK);
  Undo_MarkChanged(project);
  ASSERT_EQ(Undo_End(project, 0), S_OK);
  const std::string undoBefore = Bytes(j->undo), redoBefore = Bytes(j->redo);
  struct Case {
    const char* name;
    bool record, mark;
  };
  // A step is kept only if it has both a record and the change mark; these are the other three
  // combinations.
  for (const Case& c : {Case{"marked, nothing recorded", false, true}, Case{"recorded, not marked", true, false},
                        Case{"neither", false, false}}) {
    SCOPED_TRACE(c.name);
    // Type 19 differs from the committed 17, so the final query would reveal a dropped step that
    // had stayed current.
    ASSERT_EQ(Undo_Begin(project, 19, nullptr), S_OK);
    if (c.record) {
      ASSERT_EQ(Undo_RecordTempo(project, 1, kUndoKindTempoEvent), S_OK);
    }
    if (c.mark) Undo_MarkChanged(project);
    // Dropping a step is not an error: End still returns S_OK.
    ASSERT_EQ(Undo_End(project, 0), S_OK);
    EXPECT_EQ(Bytes(j->undo), undoBefore);
    EXPECT_EQ(Bytes(j->redo), redoBefore);
    EXPECT_EQ(UndoFile_GetStepCount(&j->undo), 1u);
  }
  DWORD type = 0;
  EXPECT_EQ(Undo_GetCurrentStep(project, &type), S_OK);
  EXPECT_EQ(type, 17u);
}

TEST_F(UndoJournalTest, EveryTempoEventOfAStepIsRecordedOnce) {
  UndoTest_Objects()[3] = "event three";
  UndoTest_Objects()[5] = "event five";
  ASSERT_EQ(Undo_Begin(project, 19, nullptr), S_OK);
  // Nested steps join the outer one.
  ASSERT_EQ(Undo_Begin(project, 20, nullptr), S_OK);
  EXPECT_EQ(Undo_RecordTempo(project, 3, kUndoKindTempoEvent), S_OK);
  EXPECT_EQ(Undo_RecordTempo(project, 5, kUndoKindTempoEvent), S_OK);
  // Event 3 again, with event 5 in between, so the check covers the whole step and not just the
  // previous record.
  EXPECT_EQ(Undo_RecordTempo(project, 3, kUndoKindTempoEvent), S_OK);
  // Ends the nested level only. The step stays open and can still be marked and committed by the
  // outer End.
  EXPECT_EQ(Undo_End(project, 0), S_OK);
  // Changed after recording, so the move at the end can bring back the old texts only from the
  // file.
  UndoTest_Objects()[3] = "changed";
  UndoTest_Objects()[5] = "changed";
  Undo_MarkChanged(project);
  ASSERT_EQ(Undo_End(project, 0), S_OK);
  tKVUNDOSTEPINFO info;
  UndoStep_Decode(j->undo.image, &info);
  // Three calls, one of them a repeat, leave two records under the outer step's type.
  EXPECT_EQ(info.records, 2u);
  EXPECT_EQ(info.type, 19u);
  EXPECT_EQ(std::u16string(info.name), u"Modify Tempo/Key Change");
  // An item takes two DWORDs, so the limit of 4 items needs 8 slots and the second item starts at
  // index 2.
  DWORD items[8] = {};
  DWORD count = 0;
  ASSERT_EQ(Undo_ReadStepItems(j, 19, items, 4, &count), S_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(items[0], 3u);
  EXPECT_EQ(items[2], 5u);
  // 20 was the nested step's type. It does not match the current step, which gives an empty list
  // and not a failure.
  EXPECT_EQ(Undo_ReadStepItems(j, 20, items, 4, &count), S_OK);
  EXPECT_EQ(count, 0u);
  // Undo puts both back.
  DWORD updates = 0;
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, &updates), S_OK);
  EXPECT_EQ(UndoTest_Objects()[3], "event three");
  EXPECT_EQ(UndoTest_Objects()[5], "event five");
}

TEST_F(UndoJournalTest, EndWithRollBackPutsTheRecordedStateBack) {
  UndoTest_Objects()[1] = "before";
  ASSERT_EQ(Undo_Begin(project, 58, nullptr), S_OK);
  const std::string undoBefore = Bytes(j->undo);
  ASSERT_EQ(Undo_RecordTempo(project, 1, kUndoKindTempoEvent), S_OK);
  UndoTest_Objects()[1] = "after";
  Undo_MarkChanged(project);
  // The 1 asks for a roll back, which wins over the change mark set just before.
  ASSERT_EQ(Undo_End(project, 1), S_OK);
  EXPECT_EQ(UndoTest_Objects()[1], "before");
  EXPECT_EQ(UndoFile_GetStepCount(&j->undo), 0u);
  // Four bytes after the RIFF size means only the tag is left, so the step's bytes are gone too.
  EXPECT_EQ(UndoTest_U32(Bytes(j->undo), 4), 4u);
  // A rolled back step must not count as a change to the project.
  EXPECT_EQ(j->changeCount, 0);
}

TEST_F(UndoJournalTest, UndoAndRedoMoveStepsKeepingTypeNumberNameAndOrder) {
  // Payloads of every shape: compressible, odd-sized, empty.
  UndoTest_Objects()[0] = std::string(5000, 'x');
  UndoTest_Objects()[1] = "odd";
  UndoTest_Objects()[2] = "";
  ASSERT_EQ(Undo_Begin(project, 283, nullptr), S_OK);
  // All three are recorded before any is changed, so the step holds the old texts and the objects
  // hold the new ones.
  for (DWORD i : {0u, 1u, 2u}) ASSERT_EQ(Undo_RecordTempo(project, i, kUndoKindTempoEvent), S_OK);
  for (DWORD i : {0u, 1u, 2u}) UndoTest_Objects()[i] = "new " + std::to_string(i);
  Undo_MarkChanged(project);
  ASSERT_EQ(Undo_End(project, 0), S_OK);
  EXPECT_EQ(j->changeCount, 1);
  const std::string undo = Bytes(j->undo);
  // First record compressed, second padded, third empty.
  EXPECT_EQ(undo.substr(312, 4), "tevt");
  // The top bit of this field marks a compressed payload, and the low 31 bits keep the expanded
  // length, 5000. The size field before it counts the bytes as stored.
  EXPECT_NE(UndoTest_U32(undo, 312 + 8) & 0x80000000u, 0u);
  EXPECT_EQ(UndoTest_U32(undo, 312 + 8) & 0x7FFFFFFFu, 5000u);
  // The compressed size is not fixed, so the next record is found from the first one's size field,
  // plus a pad byte if that is odd.
  const size_t second = 312 + 8 + UndoTest_U32(undo, 316) + (UndoTest_U32(undo, 316) & 1);
  // 36 header bytes after the size field plus the 3 bytes of "odd". The next field reads 3 with
  // the top bit clear, so this payload is stored as it is.
  EXPECT_EQ(UndoTest_U32(undo, second + 4), 39u);
  EXPECT_EQ(UndoTest_U32(undo, second + 8), 3u);
  // 39 is odd, so a zero byte follows and the third record starts 8 + 40 bytes on.
  EXPECT_EQ(undo[second + 8 + 39], '\0');
  const size_t third = second + 8 + 40;
  // Only the 36 header bytes: an empty payload adds nothing.
  EXPECT_EQ(UndoTest_U32(undo, third + 4), 36u);
  EXPECT_EQ(UndoTest_U32(undo, third + 8), 0u);
  const DWORD number = static_cast<DWORD>(j->stepCounter);

  DWORD updates = 0;
  // A move does more than restore the old texts: it also saves the current ones in the target
  // file. Without that, the move back below could not return "new 0".
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, &updates), S_OK);
  EXPECT_EQ(UndoTest_Objects()[0], std::string(5000, 'x'));
  EXPECT_EQ(UndoTest_Objects()[1], "odd");
  EXPECT_EQ(UndoFile_GetStepCount(&j->undo), 0u);
  EXPECT_EQ(UndoFile_GetStepCount(&j->redo), 1u);
  // Moving to the redo file takes the change back, and moving to the undo file counts it again.
  EXPECT_EQ(j->changeCount, 0);
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->redo, &j->undo, &updates), S_OK);
  EXPECT_EQ(UndoTest_Objects()[0], "new 0");
  EXPECT_EQ(UndoTest_Objects()[2], "new 2");
  EXPECT_EQ(j->changeCount, 1);
  // Back in the undo file as it was written.
  EXPECT_EQ(Bytes(j->undo), undo);
  tKVUNDOSTEPINFO info;
  UndoStep_Decode(j->undo.image, &info);
  EXPECT_EQ(info.type, 283u);
  // The move keeps the step's number and does not draw a new one.
  EXPECT_EQ(info.number, number);
  EXPECT_EQ(std::u16string(info.name), u"Bus A Level Change");
  // An empty source does nothing; a new committed step empties the redo file.
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->redo, &j->undo, &updates), S_OK);
  // Puts the step into the redo file, so the commit that follows has something to clear.
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, &updates), S_OK);
  ASSERT_EQ(Undo_Begin(project, 17, nullptr), S_OK);
  // Object 4 has no text, yet its empty record is enough for the step to be kept.
  ASSERT_EQ(Undo_RecordTempo(project, 4, kUndoKindTempoEvent), S_OK);
  Undo_MarkChanged(project);
  ASSERT_EQ(Undo_End(project, 0), S_OK);
  EXPECT_EQ(UndoFile_GetStepCount(&j->redo), 0u);
  EXPECT_EQ(Bytes(j->redo).size(), 12u);
}

TEST_F(UndoJournalTest, FailuresResetTheHistoryAndAFailedBeginOwesNoEnd) {
  UndoTest_Objects()[0] = "kept";
  ASSERT_EQ(Undo_Begin(project, 17, nullptr), S_OK);
  ASSERT_EQ(Undo_RecordTempo(project, 0, kUndoKindTempoEvent), S_OK);
  Undo_MarkChanged(project);
  ASSERT_EQ(Undo_End(project, 0), S_OK);
  // A record call outside a step fails and empties the history.
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDOK);
  // The earlier step was committed and closed, so no step is open here. The failure drops that
  // step too, which is why the total becomes 0.
  EXPECT_EQ(Undo_RecordTempo(project, 0, kUndoKindTempoEvent), E_FAIL);
  EXPECT_EQ(UndoJournal_GetTotalStepCount(j), 0u);
  // A begin that fails takes its depth back.
  UndoFile_Close(&j->undo);
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDOK);
  // Begin cannot write to a closed file. Any failure code will do, hence the test for a negative
  // value.
  EXPECT_LT(Undo_Begin(project, 17, nullptr), 0);
  // The depth is back at 0, so no Undo_End is owed; a leftover level would make the next step look
  // nested.
  EXPECT_EQ(j->depth, 0);
  // A record whose payload writer is not installed (no bus model here).
  ASSERT_EQ(UndoFile_Open(&j->undo), S_OK);
  ASSERT_EQ(Undo_Begin(project, 279, nullptr), S_OK);
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDOK);
  // SetUp registers three kinds only, and none of them serves this call.
  EXPECT_EQ(Undo_RecordProject(project, kUndoKindAudioConfig, 0), E_NOTIMPL);
}

TEST_F(UndoJournalTest, AStepThatWouldOutgrowTheFileOffsetsFailsInsteadOfWrapping) {
  UndoTest_Objects()[0] = "state";
  ASSERT_EQ(Undo_Begin(project, 17, nullptr), S_OK);
  // As if the open step already held nearly 4 GB of records.
  j->undo.openBytes = 0xFFFFFF00ull;
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDOK);
  // 0xFFFFFF00 is 256 short of 2^32, and the file keeps its offsets in 32 bits. The record must be
  // refused before an offset passes that limit.
  EXPECT_EQ(Undo_RecordTempo(project, 0, kUndoKindTempoEvent), E_OUTOFMEMORY);
  // The history was reset: both files are empty again, nothing wrapped.
  EXPECT_EQ(UndoJournal_GetTotalStepCount(j), 0u);
  EXPECT_EQ(Bytes(j->undo).size(), 12u);
  // The edit's End still comes; with no step left it fails quietly to the box.
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDOK);
  EXPECT_EQ(Undo_End(project, 0), static_cast<HRESULT>(E_FAIL));
  // End reports the failure but still gives its level back, so a later step can begin as an
  // outermost one.
  EXPECT_EQ(j->depth, 0);
}

// The work buffer keeps its bytes when it grows or shrinks; release gives
// back the buffer and the memory stream, and a second release is harmless. The
// closing helper closes the side's file like UndoFile_Close.
TEST_F(UndoJournalTest, WorkBufferGrowsKeepsItsBytesAndIsReleased) {
  ASSERT_NE(j->buffer, nullptr);
  j->buffer[0] = 0x5A;
  // Byte 99 is the last one that survives the shrink to 100 below.
  j->buffer[99] = 0xA5;
  ASSERT_EQ(Undo_GrowBuffer(j, 1 << 20), S_OK);
  EXPECT_EQ(j->bufferSize, 1u << 20);
  EXPECT_EQ(j->buffer[0], 0x5A);
  EXPECT_EQ(j->buffer[99], 0xA5);
  j->buffer[(1 << 20) - 1] = 1;  // the whole size is there
  ASSERT_EQ(Undo_GrowBuffer(j, 100), S_OK);
  EXPECT_EQ(j->buffer[99], 0xA5);
  // Growing without a journal is an error, while releasing without one, further down, does
  // nothing.
  EXPECT_EQ(Undo_GrowBuffer(nullptr, 10), E_POINTER);
  Undo_ReleaseBuffer(j);
  EXPECT_EQ(j->buffer, nullptr);
  EXPECT_EQ(j->bufferSize, 0u);
  EXPECT_EQ(j->memory, nullptr);
  Undo_ReleaseBuffer(j);
  Undo_ReleaseBuffer(nullptr);
  // Checked first, so that the cleared flag afterwards is the helper's doing.
  ASSERT_TRUE(j->redo.flags & KVUNDOFILE_OPEN);
  Undo_CloseJournalFile(&j->redo);
  EXPECT_FALSE(j->redo.flags & KVUNDOFILE_OPEN);
  EXPECT_EQ(j->redo.file, nullptr);
}

TEST(UndoTypesTest, StepNames) {
  // A null name asks for the type's own text. With a name, 885 appends it to its text, while 898
  // uses it as the whole text.
  struct Case {
    DWORD type;
    const char16_t* name;
    const char16_t* expected;
  };
  // Bus types run in letter order, one per bus: 137 is Bus A, so Bus Z is 137 + 25 = 162, and
  // likewise 283 leads to 308. Both ends are listed to catch a range that is off by one.
  const Case cases[] = {
      {1, nullptr, u"Marker Name Change"},
      {105, nullptr, u"Track Send (FX 1) Level Change"},
      {137, nullptr, u"Track Send (Bus A) Level Change"},
      {162, nullptr, u"Track Send (Bus Z) Level Change"},
      {283, nullptr, u"Bus A Level Change"},
      {308, nullptr, u"Bus Z Level Change"},
      {310, nullptr, u"Bus A Name Change"},
      {449, nullptr, u"Assignable FX 1 Level Change"},
      {866, nullptr, u"Soft Synth 32 FX Bypass/Enable"},
      {885, u"Old Song.trn", u"Import Media from Project Old Song.trn"},
      {898, u"Delete 3 Notes", u"Delete 3 Notes"},
      {898, nullptr, u"MIDI Event Delete"},
      {916, nullptr, u"Change Groove Length"},
  };
  for (const Case& c : cases) {
    WCHAR out[KVUNDO_NAMECHARS];
    UndoType_ComposeName(c.type, c.name, out, KVUNDO_NAMECHARS);
    EXPECT_EQ(std::u16string(out), c.expected) << c.type;
  }
  // A long path is shortened so the whole name fits 127 characters.
  std::u16string path = u"C:\\";
  // 3 + 20 × 17 + 8 = 351 characters, far more than a name can hold.
  for (int i = 0; i < 20; ++i) path += u"Some Long Folder\\";
  path += u"take.wav";
  WCHAR out[KVUNDO_NAMECHARS];
  UndoType_ComposeName(884, path.c_str(), out, KVUNDO_NAMECHARS);
  const std::u16string name = out;
  EXPECT_LE(name.size(), 127u);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(name.rfind(u"Media Comment Change C:\\", 0), 0u);
  // The cut falls in the middle of the path, so the drive and the file name both survive.
  EXPECT_NE(name.find(u"...\\take.wav"), std::u16string::npos);
  EXPECT_EQ(Undo_TypeForBusKind(4, 2, 366), 579u);
  EXPECT_EQ(Undo_TypeForBusKind(5, 0, 420), 835u);
  // Here the result is the base plus the index, 366 + 1. The two calls above do not follow that
  // sum.
  EXPECT_EQ(Undo_TypeForBusKind(3, 1, 366), 367u);
  // 137 is the Bus A send level from the table above.
  EXPECT_EQ(Undo_TypeForTrackControl(256), 137u);
  // A control without a step type gives 0.
  EXPECT_EQ(Undo_TypeForTrackControl(700), 0u);
}

}  // namespace
