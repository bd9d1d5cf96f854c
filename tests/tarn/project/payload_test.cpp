// Object payloads: their bytes, every older size the readers take, and
// round trips through a memory stream.
#include <cmath>
#include <cstdint>
#include <string>

#include "project/payloads.h"
#include "project/projprefs.h"
#include "tarnk/core/errors/kvresult.h"
#include "tests/tarn/project/payload_fixture.h"
#include "tests/tarn/project/project_fixture.h"
#include "tests/tarn/tracks/fxfake.h"

namespace {

// Checks the payload readers and writers for headers, tempo, tracks, mixers, envelopes, stretch
// markers, grooves and events. Tests either write an object, rewind and read it back, or build a
// record by hand with PayloadBlock to reach older sizes, bad tags and damaged values that a writer
// would not normally give. They share the fixture's project, and several first change preferences,
// since a field missing from an older record is filled from there. Later tests go through the
// dispatchers, Project_PersistObject and Project_CreateObject, and the last one covers the string
// helpers.
class PayloadTest : public ProjectTest {
 protected:
  // The type is set between creation and setup, so that Track_Setup already sees it. The track is
  // then appended to the project's list, which the tests use to find it and count it.
  tKVTRACK* AddTrack(DWORD kind, DWORD type) {
    tKVTRACK* t = nullptr;
    EXPECT_EQ(Track_Create(project, &t, kind), S_OK);
    t->type = type;
    EXPECT_EQ(Track_Setup(project, t, FALSE), S_OK);
    KvList_InsertPtr(project->tracks, -1, t);
    return t;
  }
};

TEST_F(PayloadTest, HeaderRoundTripsAndHoldsItsLayout) {
  Project_SetDefaultPath(project, u"C:\\Songs\\a.trn");
  // These loops stop before the terminator, so the text ends correctly because the rest of the
  // array already holds zeros.
  for (int i = 0; u"<Project>\\Rec"[i]; ++i) project->folders[kFolderRecord][i] = u"<Project>\\Rec"[i];
  for (int i = 0; u"0123456789012"[i]; ++i) project->catalogNumber[i] = u"0123456789012"[i];
  project->selectionStart = 100;
  project->selectionEnd = 5000;
  project->defaultGrooveId = 7;
  project->nextObjectId = 42;
  PayloadStream s;
  ASSERT_EQ(Project_PersistHeader(project, s.get()), S_OK);
  const std::vector<BYTE> b = s.Bytes();
  EXPECT_EQ(Payload_Get32(b.data(), 0), 144u);
  EXPECT_EQ(Payload_Get32(b.data(), 4), 0x10005u);
  EXPECT_EQ(Payload_Get32(b.data(), 56), 30u);  // "C:\Songs\a.trn" and its terminator
  // Lengths are in bytes with the terminator: 13 characters give 2 * 14 = 28. The folder text and
  // the catalog number both have 13, hence the two 28s in the total of 230 below.
  EXPECT_EQ(Payload_Get32(b.data(), 132), 28u);
  EXPECT_EQ(Payload_Get64(b.data(), 64), 42u);
  EXPECT_EQ(b.size(), 144u + 30 + 28 + 28);

  tKVPROJECT* back = Project_Create();
  s.Rewind();
  // Starts at a value the reader would not give, so the zero below proves that the reader wrote
  // it.
  DWORD older = 9;
  ASSERT_EQ(Project_CreateHeader(s.get(), FALSE, back, &older), S_OK);
  EXPECT_EQ(older, 0u);
  EXPECT_EQ(std::u16string(back->filePath), u"C:\\Songs\\a.trn");
  EXPECT_EQ(std::u16string(back->catalogNumber), u"0123456789012");
  EXPECT_EQ(back->selectionEnd, 5000);
  EXPECT_EQ(back->defaultGrooveId, 7u);
  // Writing the loaded header again and comparing the bytes also covers the stored fields that
  // have no check of their own above.
  PayloadStream again;
  ASSERT_EQ(Project_PersistHeader(back, again.get()), S_OK);
  EXPECT_EQ(again.Bytes(), b);
  Project_Destroy(back, 0);
}

TEST_F(PayloadTest, OlderHeadersKeepTheirDefaults) {
  // These settings differ from the values in the record, so the checks can tell which source a
  // field came from: the mix option is 3 here but 9 in the record, and the record wins.
  ProjPrefs_SetDword(kPrefMixOption, 3);
  ProjPrefs_SetDword(kPrefProjectWord1, 11);
  ProjPrefs_SetString(kPrefMixToNewPath, u"D:\\Mix");
  PayloadBlock h(80);
  // The word at offset 40 has a zero low half. The test expects 0x00030004 for it, so the high
  // half is kept and the low half becomes 4.
  h.U32(0, 80).U32(4, 0x10004).U32(72, 9).U32(32 + 8, 0x00030000);
  PayloadStream s(h.bytes);
  DWORD older = 0;
  ASSERT_EQ(Project_CreateHeader(s.get(), FALSE, project, &older), S_OK);
  EXPECT_EQ(older, 1u);
  EXPECT_EQ(project->mixOption, 9u);  // inside the 80 bytes
  EXPECT_EQ(project->selectionStart, 0);
  EXPECT_EQ(project->selectionEnd, 196608);
  // This field lies past the 80 bytes, so it takes the setting, 11.
  EXPECT_EQ(project->projectWords[0], 11u);
  EXPECT_EQ(project->defaultGrooveId, 0u);
  EXPECT_EQ(project->timeSettings.timeSignature, 0x00030004u);

  // The first two cases share the size 120, which is refused under 0x10004. Under 0x10006 the
  // answer is the newer-version code instead, so that code takes precedence over a bad size. The
  // accepted sizes are read into the same project one after another.
  const struct {
    DWORD size;
    DWORD version;
    HRESULT expected;
  } cases[] = {
      {120, 0x10006, KVERR_NEWERVERSION}, {120, 0x10004, KVPAYLOAD_BADSIZE},
      {144, 0xFFFF, KVPAYLOAD_BADVERSION},    {136, 0x10005, S_OK},
      {112, 0x10003, S_OK},                   {104, 0x10005, S_OK},
      {96, 0x10005, S_OK},                    {144, 0x10005, S_OK},
  };
  for (const auto& c : cases) {
    PayloadBlock b(c.size);
    b.U32(0, c.size).U32(4, c.version);
    PayloadStream bs(b.bytes);
    EXPECT_EQ(Project_CreateHeader(bs.get(), FALSE, project, &older), c.expected) << c.size << " " << c.version;
  }
  // A short stream answers the short-read code.
  PayloadBlock cut(40);
  // The record claims 144 bytes but the stream ends after 40.
  cut.U32(0, 144).U32(4, 0x10005);
  PayloadStream cs(cut.bytes);
  EXPECT_EQ(Project_CreateHeader(cs.get(), FALSE, project, &older), KVERR_FILEREAD);
}

TEST_F(PayloadTest, OlderHeaderSkipsTheFiveFolderTexts) {
  ProjPrefs_SetString(kPrefChopToNewPath, u"D:\\Chop");
  for (int i = 0; u"D:\\Chop"[i]; ++i) project->folders[kFolderChop][i] = u"D:\\Chop"[i];
  PayloadBlock h(144);
  // The lengths match the texts that follow: "abc" takes 8 bytes and "xy" takes 6. With version
  // 0x10004 the folder text is dropped but its bytes must still be consumed, or the catalog number
  // would start inside "abc".
  h.U32(0, 144).U32(4, 0x10004).U32(116, 8).U32(132, 6);
  h.Text(u"abc").Text(u"xy");
  PayloadStream s(h.bytes);
  ASSERT_EQ(Project_CreateHeader(s.get(), FALSE, project, nullptr), S_OK);
  EXPECT_EQ(std::u16string(project->folders[kFolderChop]), u"D:\\Chop");
  EXPECT_EQ(std::u16string(project->catalogNumber), u"xy");
}

TEST_F(PayloadTest, TempoMapWithoutTimeSignatureTakesTheDefault) {
  // The setting keeps the two halves in the opposite order from the map, so 0x00060008 becomes
  // 0x00080006. The 20-byte record ends before the time signature.
  ProjPrefs_SetDword(kPrefDefaultTimeSignature, 0x00060008);
  PayloadBlock m(20);
  m.U32(0, 20).U32(4, 24576).U32(8, 600000).U32(12, 60);
  PayloadStream s(m.bytes);
  KvTarn_TempoMap map{};
  ASSERT_EQ(KvTarn_TempoMap::Create(s.get(), FALSE, &map), S_OK);
  EXPECT_EQ(map.tempo, 600000u);
  EXPECT_EQ(map.timeSignature, 0x00080006u);
}

TEST_F(PayloadTest, TempoEventsAppendOrOverwrite) {
  KvTarn_TempoEvent e{};
  e.time = 1000;
  e.tick = 24576;
  e.tempo = 400000;
  e.key = 62;
  e.timeSignature = 0x00040003;
  PayloadStream s;
  ASSERT_EQ(e.Persist(s.get(), FALSE), S_OK);
  EXPECT_EQ(s.Bytes().size(), 40u);
  tKVLIST* list = project->tempoMap.events;
  s.Rewind();
  ASSERT_EQ(KvTarn_TempoEvent::Create(s.get(), list, -1), S_OK);
  s.Rewind();
  ASSERT_EQ(KvTarn_TempoEvent::Create(s.get(), list, 5), S_OK);  // out of range: appends
  ASSERT_EQ(list->count, 2);
  // The list holds tempo events by value, not pointers, hence the cast. This value would be lost
  // if reading at index 0 replaced the whole item and not just the words the record carries.
  static_cast<KvTarn_TempoEvent*>(list->items)[0].grid = 77;
  s.Rewind();
  ASSERT_EQ(KvTarn_TempoEvent::Create(s.get(), list, 0), S_OK);
  EXPECT_EQ(static_cast<KvTarn_TempoEvent*>(list->items)[0].grid, 77.0);  // only the first words
  EXPECT_EQ(static_cast<KvTarn_TempoEvent*>(list->items)[0].key, 62u);
  s.Rewind();
  EXPECT_EQ(KvTarn_TempoEvent::Create(s.get(), nullptr, -1), E_FAIL);
}

TEST_F(PayloadTest, TrackWithoutMediaLengthTakesSixtySeconds) {
  // A zero length is replaced by the default, while 1234 and 777 are kept. The last two cases
  // separate the two refusals: a wrong tag in a record of valid size, and a wrong size with a
  // valid tag.
  const struct {
    DWORD size;
    LONG tag;
    LONGLONG length;
    LONGLONG expected;
    HRESULT result;
  } cases[] = {
      {48, -100, 0, KVTRACK_DEFAULTMEDIALENGTH, S_OK},
      {56, -99, 1234, 1234, S_OK},
      {64, -97, 0, KVTRACK_DEFAULTMEDIALENGTH, S_OK},
      {64, -98, 777, 777, S_OK},
      {64, -101, 0, 0, E_UNEXPECTED},
      {60, -97, 0, 0, KVPAYLOAD_BADSIZE},
  };
  for (const auto& c : cases) {
    PayloadBlock t(c.size);
    t.U32(0, c.size).U32(4, static_cast<DWORD>(c.tag)).U32(16, KVSTREAM_AUDIO).U32(24, KVTRACKTYPE_ONESHOT);
    // In the 48-byte form offset 48 is already past the end, so writing the length there would run
    // outside the block.
    if (c.size >= 56) t.U64(48, static_cast<ULONGLONG>(c.length));
    PayloadStream s(t.bytes);
    tKVTRACK* made = nullptr;
    EXPECT_EQ(Track_CreateFromStream(s.get(), FALSE, project, &made, -1, FALSE, FALSE), c.result) << c.size;
    if (c.result == S_OK) {
      ASSERT_NE(made, nullptr);
      EXPECT_EQ(made->mediaLength, c.expected) << c.size;
      EXPECT_TRUE(made->flags & KVTRACKF_CHANGED);
    }
  }
}

TEST_F(PayloadTest, OldTrackMixerTakesSixteenSendsAndSettings) {
  // The 484-byte form has no pan type, so 5 must come from this setting.
  ProjPrefs_SetDword(kPrefDefaultTrackPanType, 5);
  tKVTRACK* t = AddTrack(KVSTREAM_AUDIO, KVTRACKTYPE_ONESHOT);
  t->mixer.sends[20].flags = 0xAA;  // later sends keep what they held
  PayloadBlock m(484);
  m.U32(0, 484).U32(8, 2).F32(12, 0.5f).F32(16, 0.25f);
  // Sends and assigns are 16 bytes each. Send 15, the last in this form, is at 20 + 240 = 260, and
  // assign 11 is at 284 + 176 = 460.
  m.U32(20 + 16 * 15, 0x33).U32(284 + 16 * 11, 0x44);
  PayloadStream s(m.bytes);
  ASSERT_EQ(TrackMixer_Create(s.get(), &t->mixer, t, FALSE), S_OK);
  EXPECT_EQ(t->mixer.outputBus, 2);
  EXPECT_EQ(t->mixer.volume, 0.5f);
  EXPECT_EQ(t->mixer.mix[0], 0.25f);
  EXPECT_EQ(t->mixer.mix[1], 0.0f);
  EXPECT_EQ(t->mixer.sends[15].flags, 0x33u);
  EXPECT_EQ(t->mixer.assigns[11].flags, 0x44u);
  EXPECT_EQ(t->mixer.sends[20].flags, 0xAAu);
  EXPECT_EQ(t->mixer.panType, 5u);
  EXPECT_EQ(t->mixer.stretchMode, 4u);

  PayloadBlock m968(968);
  // This form does carry the pan type, at offset 960, so 9 now wins over the setting of 5.
  m968.U32(0, 968).U32(960, 9);
  PayloadStream s2(m968.bytes);
  ASSERT_EQ(TrackMixer_Create(s2.get(), &t->mixer, t, FALSE), S_OK);
  EXPECT_EQ(t->mixer.panType, 9u);
  EXPECT_EQ(t->mixer.stretchMode, 4u);  // from the setting
  PayloadBlock bad(500);
  bad.U32(0, 500);
  PayloadStream s3(bad.bytes);
  EXPECT_EQ(TrackMixer_Create(s3.get(), &t->mixer, t, FALSE), KVPAYLOAD_BADSIZE);
}

TEST_F(PayloadTest, EnvelopeSetAndEnvelopesReadTheirOlderForms) {
  tKVTRACK* t = AddTrack(KVSTREAM_AUDIO, KVTRACKTYPE_ONESHOT);
  // An older set record of 64 bytes. The envelope count follows it as a separate word, and then
  // the envelopes one after another.
  PayloadBlock set(64);
  set.U32(0, 64).U32(8, 1).U32(60, 9);
  set.U32(0, 64);
  std::vector<BYTE> bytes = set.bytes;
  PayloadBlock count(4);
  count.U32(0, 2);
  PayloadBlock e48(48);
  // The first point sits inside the envelope record, its position at offset 32 and its value at
  // 40. The count of 2 at offset 24 therefore means that one more 16-byte point follows.
  e48.U32(0, 48).U32(4, 1).U32(24, 2).U64(32, 10).F32(40, 0.5f);
  PayloadBlock p2(16);
  p2.U64(0, 20).F32(8, 0.75f);
  PayloadBlock e72(72);
  // The 72-byte form adds the effect index at offset 48 and the class id at 52. The 48-byte form
  // ends before them, which is why the first envelope reads back with index -1. With one point,
  // nothing follows this record.
  e72.U32(0, 72).U32(4, 130).U32(24, 1).U32(48, 3).U32(52, 0xCAFE);
  PayloadBlock all(0);
  all.Append(bytes).Append(count.bytes).Append(e48.bytes).Append(p2.bytes).Append(e72.bytes);
  PayloadStream s(all.bytes);
  ASSERT_EQ(EnvelopeSet_CreateFromStream(s.get(), TRUE, t), S_OK);
  EXPECT_EQ(t->envelopes.tag, KVENVSET_TAG);
  EXPECT_EQ(t->envelopes.origin, 1);
  EXPECT_EQ(t->envelopes.currentIndex, 9);
  EXPECT_EQ(t->envelopes.selectionFirst, 0);  // absent from the older form
  ASSERT_EQ(t->envelopes.envelopes->count, 2);
  tKVENVELOPE* vol = EnvEdit_FindEnvelope(&t->envelopes, 1);
  ASSERT_NE(vol, nullptr);
  EXPECT_EQ(vol->points->count, 2);
  EXPECT_EQ(vol->fxIndex, -1);
  tKVENVELOPE* fx = EnvEdit_FindEnvelope(&t->envelopes, 130);
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->fxIndex, 3);
  EXPECT_EQ(fx->fxClsid.Data1, 0xCAFEu);
  // The reader must stop exactly at the end: 64 + 4 + 48 + 16 + 72 = 204 bytes. A wrong size for
  // an older form would leave the position elsewhere.
  EXPECT_EQ(s.Position(), all.bytes.size());

  // This envelope has no point list, so there is no first point to put inside the record, and the
  // writer refuses it.
  tKVENVELOPE empty{};
  PayloadStream w;
  EXPECT_EQ(Envelope_Persist(&empty, w.get()), E_UNEXPECTED);
}

TEST_F(PayloadTest, StretchItemsReadTheirTags) {
  // Starts without a marker list; the first successful read creates it and the second adds to it.
  tKVSTRETCHINFO2 block{};
  PayloadBlock p98(64);
  p98.U32(0, 64).U32(4, static_cast<DWORD>(-98)).U32(8, 12).U32(40, 100);
  PayloadBlock p99(64);
  p99.U32(0, 64).U32(4, static_cast<DWORD>(-99)).U32(8, 55);
  PayloadBlock bad(64);
  bad.U32(0, 64).U32(4, static_cast<DWORD>(-97));
  PayloadStream s98(p98.bytes), s99(p99.bytes), sbad(bad.bytes);
  ASSERT_EQ(StretchPoint_Create(s98.get(), &block), S_OK);
  ASSERT_EQ(StretchPoint_Create(s99.get(), &block), S_OK);
  EXPECT_EQ(StretchPoint_Create(sbad.get(), &block), KVPAYLOAD_BADITEMTAG);
  // A marker is 16 words in memory, in another order than in the record. Under tag -98 offset 8
  // lands in word 12 and offset 40 in word 0. Under tag -99 offset 8 lands in word 13 and word 12
  // stays zero. The second marker starts at word 16.
  const auto* w = reinterpret_cast<const DWORD*>(block.markers->items);
  EXPECT_EQ(w[12], 12u);
  EXPECT_EQ(w[0], 100u);
  EXPECT_EQ(w[16 + 12], 0u);
  EXPECT_EQ(w[16 + 13], 55u);
  PayloadStream out;
  ASSERT_EQ(StretchPoint_Persist(static_cast<tKVSTRETCHMARKER*>(block.markers->items), out.get()), S_OK);
  // A marker read from the -98 form is written back in that same form, byte for byte.
  EXPECT_EQ(out.Bytes(), p98.bytes);
  PayloadBlock b2(28);
  b2.U32(0, 28).U32(4, static_cast<DWORD>(-99));
  PayloadStream sb(b2.bytes);
  EXPECT_EQ(StretchBlock2_Create(sb.get(), &block, FALSE), KVPAYLOAD_BADTAG);
  loop_FreeStretchInfo2(&block);
}

TEST_F(PayloadTest, GrooveOfAKnownNameUpdatesIt) {
  tKVGROOVEREC* g = nullptr;
  ASSERT_EQ(Groove_CreateDefault(u"Feel", &g), S_OK);
  ASSERT_EQ(GroovePool_Insert(&project->groovePool, g), S_OK);
  PayloadStream s;
  g->length = 1234;
  ASSERT_EQ(Groove_Persist(g, s.get()), S_OK);
  const std::vector<BYTE> bytes = s.Bytes();
  EXPECT_EQ(Payload_Get32(bytes.data(), 0), 24u);
  EXPECT_EQ(Payload_Get32(bytes.data(), 4), 17u);
  // Changes the pooled groove after it was written, so the 1234 below can only come from the
  // stream.
  g->length = 1;
  s.Rewind();
  tKVGROOVEREC* got = nullptr;
  ASSERT_EQ(Groove_CreateFromStream(s.get(), &project->groovePool, &got), S_OK);
  // The reader found the name in the pool and updated that record in place. The pointer it returns
  // is the pool's own, and the count stays at 1.
  EXPECT_EQ(got, g);
  EXPECT_EQ(g->length, 1234u);
  EXPECT_EQ(project->groovePool.count, 1);
  std::vector<BYTE> badTag = bytes;
  // A written groove has 17 in this word, and one more is enough to be refused.
  Payload_Put32(badTag.data(), 4, 18);
  PayloadStream bs(badTag);
  EXPECT_EQ(Groove_CreateFromStream(bs.get(), &project->groovePool, &got), KVPAYLOAD_BADVERSION);
}

// Values a damaged file carries into arithmetic: an event's pitch or rate
// that is not a number, times beyond the timeline's reach and gains that are
// not numbers refuse the object; a finite pitch or rate is brought into its
// range.
TEST_F(PayloadTest, DamagedValuesAreRefusedAndRangesKept) {
  tKVTRACK* t = AddTrack(KVSTREAM_AUDIO, KVTRACKTYPE_LOOP);
  tKVTRACK* source = AddTrack(KVSTREAM_AUDIO, KVTRACKTYPE_LOOP);  // where the written events live
  const double nan = std::nan(""), inf = HUGE_VAL;
  struct Case {
    LONGLONG start, length, offset;
    float pitch, rate;
    HRESULT want;
    float pitchAfter, rateAfter;
  };
  // A finite pitch is clamped to -24 to 24 and a positive rate to 0.25 to 4, so 1e30 and 9 become
  // 24 and 4. A rate of 0 is kept as it is, while a negative rate is refused and not clamped. The
  // two last columns count only when the result is S_OK.
  const Case cases[] = {
      {0, 24576, 0, 3.0f, 1.0f, S_OK, 3.0f, 1.0f},
      {0, KVEVENT_UNBOUNDED, 0, 0.0f, 0.0f, S_OK, 0.0f, 0.0f},
      {0, 24576, 0, 1e30f, 9.0f, S_OK, 24.0f, 4.0f},
      {0, 24576, 0, -100.0f, 0.01f, S_OK, -24.0f, 0.25f},
      {0, 24576, 0, static_cast<float>(nan), 1.0f, KVERR_FILECORRUPT, 0, 0},
      {0, 24576, 0, static_cast<float>(inf), 1.0f, KVERR_FILECORRUPT, 0, 0},
      {0, 24576, 0, -static_cast<float>(inf), 1.0f, KVERR_FILECORRUPT, 0, 0},
      {0, 24576, 0, 0.0f, static_cast<float>(nan), KVERR_FILECORRUPT, 0, 0},
      {0, 24576, 0, 0.0f, -1.0f, KVERR_FILECORRUPT, 0, 0},
      {INT64_MAX - 5, 24576, 0, 0.0f, 1.0f, KVERR_FILECORRUPT, 0, 0},
      {0, INT64_MAX - 1, 0, 0.0f, 1.0f, KVERR_FILECORRUPT, 0, 0},
      {0, 24576, INT64_MIN, 0.0f, 1.0f, KVERR_FILECORRUPT, 0, 0},
  };
  for (const Case& c : cases) {
    tKVEVENT* e = nullptr;
    ASSERT_EQ(Event_Create(&e, project, source, c.start, 0, 0), S_OK);
    // The fields are set directly because Event_Persist does not check them: it must answer S_OK
    // even for damaged values, which leaves the refusal to the reader.
    e->length = c.length;
    e->mediaOffset = c.offset;
    e->pitch = c.pitch;
    e->rate = c.rate;
    PayloadStream s;
    ASSERT_EQ(Event_Persist(e, s.get(), TRUE), S_OK);
    e->start = 0;  // the source track's list stays sound
    e->length = 0;
    s.Rewind();
    // Taken before the read, so that a refused event can be shown to have left the track's list
    // alone.
    const LONG before = t->events->count;
    tKVEVENT* back = nullptr;
    EXPECT_EQ(Event_CreateFromStream(s.get(), TRUE, project, t, -1, &back), c.want)
        << c.start << " " << c.length << " " << c.offset << " " << c.pitch << " " << c.rate;
    if (c.want != S_OK) {
      EXPECT_EQ(back, nullptr);
      EXPECT_EQ(t->events->count, before) << "nothing inserted";
      continue;
    }
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->pitch, c.pitchAfter);
    EXPECT_EQ(back->rate, c.rateAfter);
  }

  // A track volume or mix value that is not a number.
  for (int field = 0; field < 4; ++field) {
    // Field 0 damages the volume and fields 1 to 3 damage mix[0] to mix[2]. Working on copies
    // keeps the track's own mixer intact for the next round.
    tKVTRACKMIXER m = t->mixer;
    (field == 0 ? m.volume : m.mix[field - 1]) = static_cast<float>(nan);
    PayloadStream s;
    ASSERT_EQ(TrackMixer_Persist(&m, t, s.get(), FALSE), S_OK);
    s.Rewind();
    tKVTRACKMIXER back = t->mixer;
    EXPECT_EQ(TrackMixer_Create(s.get(), &back, t, FALSE), KVERR_FILECORRUPT) << field;
  }
}

// The other values a damaged project, undo journal or groove carries into
// arithmetic: envelope points and bounds, fade lengths and gains, groove
// points and regions, a loop's tempo and a track's pitch and media length.
TEST_F(PayloadTest, DamagedEnvelopeFadeGrooveLoopAndTrackValuesAreRefused) {
  tKVTRACK* t = AddTrack(KVSTREAM_AUDIO, KVTRACKTYPE_ONESHOT);
  const float nan = std::nanf(""), inf = HUGE_VALF;
  // The values are given as raw bits, so that one column can hold both 32-bit floats and a 64-bit
  // position; wide selects the setter. As IEEE 754 floats, 0x7FC00000 is not a number and
  // 0xFF800000 and 0x7F800000 are the two infinities.
  const struct {
    const char* what;
    size_t at;
    bool wide;
    ULONGLONG bits;
  } envelopes[] = {
      {"a point's value", 40, false, 0x7FC00000u},
      {"a point's position", 32, true, 1ull << 62},
      {"the lowest value", 12, false, 0xFF800000u},
      {"the default", 20, false, 0x7F800000u},
  };
  for (const auto& c : envelopes) {
    PayloadBlock e(72);
    // The record is rebuilt for each case and then damaged in one field, so the refusal can be put
    // down to that field.
    e.U32(0, 72).U32(4, 1).U32(24, 1).F32(16, 1.0f).F32(40, 0.5f);
    if (c.wide) e.U64(c.at, c.bits);
    else e.U32(c.at, static_cast<DWORD>(c.bits));
    PayloadStream s(e.bytes);
    EXPECT_EQ(Envelope_CreateFromStream(s.get(), &t->envelopes, t), KVERR_FILECORRUPT) << c.what;
  }
  PayloadBlock second(72);
  // The count of 2 makes the reader go on to the separate point after the record, where the
  // infinite value is. The point inside the record is sound.
  second.U32(0, 72).U32(4, 2).U32(24, 2).F32(40, 0.5f);
  PayloadBlock point(16);
  point.U64(0, 24576).F32(8, inf);
  // The temporary block lives until the constructor has written its bytes into the stream, so the
  // stream does not depend on it afterwards.
  PayloadStream twoPoints(PayloadBlock(0).Append(second.bytes).Append(point.bytes).bytes);
  EXPECT_EQ(Envelope_CreateFromStream(twoPoints.get(), &t->envelopes, t), KVERR_FILECORRUPT) << "a later point";

  for (int field = 0; field < 3; ++field) {
    tKVEVENT* e = nullptr;
    ASSERT_EQ(Event_Create(&e, project, t, 0, 24576, 0), S_OK);
    // One field is damaged per round. The writer again passes the value through, and the reader
    // must refuse it.
    if (field == 0) e->fade.gain = nan;
    if (field == 1) e->fade.fadeIn = INT64_MAX;
    if (field == 2) e->fade.fadeOut = INT64_MIN;
    PayloadStream s;
    ASSERT_EQ(Event_Persist(e, s.get(), TRUE), S_OK);
    s.Rewind();
    EXPECT_EQ(Event_CreateFromStream(s.get(), TRUE, project, t, -1, nullptr), KVERR_FILECORRUPT) << "fade " << field;
  }

  const struct {
    const char* what;
    ULONGLONG tick;
    LONGLONG shift;
    float weight;
    HRESULT want;
  } points[] = {
      {"a sound point", 24576, -100, 0.5f, S_OK},
      {"a weight that is not a number", 0, 0, nan, KVERR_FILECORRUPT},
      {"an infinite weight", 0, 0, -inf, KVERR_FILECORRUPT},
      {"a tick past reach", 1ull << 63, 0, 1.0f, KVERR_FILECORRUPT},
      {"a shift past reach", 0, INT64_MIN, 1.0f, KVERR_FILECORRUPT},
  };
  for (const auto& c : points) {
    // Groove data is a 16-byte record, a count word and then the points. With one 32-byte point
    // the stream holds 52 bytes.
    PayloadBlock data(16);
    data.U32(0, 16).U32(4, static_cast<DWORD>(-100)).U32(8, 98304);
    PayloadBlock count(4);
    count.U32(0, 1);
    PayloadBlock p(32);
    p.U32(0, 32).U32(4, static_cast<DWORD>(-100)).U64(8, c.tick).U64(16, static_cast<ULONGLONG>(c.shift)).F32(24, c.weight);
    PayloadStream s(PayloadBlock(0).Append(data.bytes).Append(count.bytes).Append(p.bytes).bytes);
    tKVGROOVEDATA read{};
    EXPECT_EQ(GrooveData_CreateFromStream(s.get(), &read, TRUE), c.want) << c.what;
    // The test owns the list that the reader puts in read.points, so it destroys it after success
    // and refusal alike.
    KvList_Destroy(read.points);
  }

  // One start is too far ahead and the other too far back. The negative one is cast because the
  // block stores unsigned words.
  for (const ULONGLONG start : {ULONGLONG{1} << 62, static_cast<ULONGLONG>(INT64_MIN)}) {
    PayloadBlock region(40);
    region.U32(0, 40).U32(4, static_cast<DWORD>(-97)).U64(16, start).U64(24, 24576);
    PayloadStream s(region.bytes);
    const LONG before = t->grooveRegions->count;
    EXPECT_EQ(GrooveRegion_CreateFromStream(s.get(), project, t, -1, nullptr), KVERR_FILECORRUPT) << start;
    EXPECT_EQ(t->grooveRegions->count, before);
  }

  // A negative tempo is finite but still refused, unlike a finite pitch, which is clamped.
  for (const float tempo : {nan, inf, -1.0f}) {
    PayloadBlock loop(32);
    loop.U32(0, 32).F32(28, tempo);
    PayloadStream s(loop.bytes);
    EXPECT_EQ(Loop_CreateFromStream(s.get(), &t->loop, FALSE), KVERR_FILECORRUPT) << tempo;
  }

  // The pitch follows the same rule as for events: finite values are clamped to -24 to 24, and
  // those that are not finite refuse the whole track. In the last case the pitch is sound and the
  // media length alone causes the refusal.
  const struct {
    float pitch;
    LONGLONG length;
    HRESULT want;
    float pitchAfter;
  } tracks[] = {
      {3.5f, 1234, S_OK, 3.5f},
      {1e30f, 1234, S_OK, 24.0f},
      {-1e30f, 1234, S_OK, -24.0f},
      {nan, 1234, KVERR_FILECORRUPT, 0},
      {inf, 1234, KVERR_FILECORRUPT, 0},
      {0.0f, INT64_MAX, KVERR_FILECORRUPT, 0},
  };
  for (const auto& c : tracks) {
    PayloadBlock b(64);
    b.U32(0, 64).U32(4, static_cast<DWORD>(-97)).U32(16, KVSTREAM_AUDIO).U32(24, KVTRACKTYPE_ONESHOT);
    b.F32(40, c.pitch).U64(48, static_cast<ULONGLONG>(c.length));
    PayloadStream s(b.bytes);
    // A refused track must not stay in the project, so the count is compared with this one.
    const LONG before = project->tracks->count;
    tKVTRACK* made = nullptr;
    EXPECT_EQ(Track_CreateFromStream(s.get(), FALSE, project, &made, -1, FALSE, FALSE), c.want) << c.pitch;
    if (c.want != S_OK) {
      EXPECT_EQ(project->tracks->count, before) << "nothing made";
      continue;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->pitch, c.pitchAfter);
  }
}

TEST_F(PayloadTest, TrackRoundTripsWithContentsAndEvents) {
  tKVTRACK* t = AddTrack(KVSTREAM_AUDIO, KVTRACKTYPE_LOOP);
  Track_SetName(project, t, u"Drums");
  t->pitch = -3.5f;
  t->loop.info.flags = 0;
  t->loop.info.beats = 8;
  t->mixer.volume = 0.75f;
  t->mixer.sends[3].words[1] = 99;
  // The fake effect must be registered before it is added by class id, and it stays registered for
  // the read below, which has to bring back one effect.
  fxfake::Register(CLSID{0x11, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}});
  ASSERT_EQ(Track_AddFxByClsid(project, t, CLSID{0x11, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}), S_OK);
  tKVSTRETCHMARKER point{};
  point.tick = 4096;
  // The marker list is created by hand, with the marker's size and in-place storage, before a
  // marker can be inserted.
  ASSERT_EQ(KvList_CreateExZ(&t->loop.stretch2.markers, sizeof(tKVSTRETCHMARKER), 16, 16, KVLIST_INPLACE, 0, 0, 0), S_OK);
  KvList_InsertOne(t->loop.stretch2.markers, -1, &point);
  MarkerList_Add(t->markers, 10, 0, 1, 0, u"hit", u"note");
  // Gives events at 0, 24576 and 49152 with media offsets 0, 100 and 200. The last offset is
  // checked after the read to show that order and content survive.
  for (int i = 0; i < 3; ++i) {
    tKVEVENT* e = nullptr;
    Event_Create(&e, project, t, i * 24576, 24576, i * 100);
    e->fade.fadeIn = 50;
    Track_InsertEvent(t, e);
  }
  tKVENVPOINT first{0, 1.0f, 0, {}};
  tKVENVELOPE* env = nullptr;
  ASSERT_EQ(Envelope_Create(&env, 1, 0, &first), S_OK);
  ASSERT_EQ(EnvEdit_AttachEnvelope(&t->envelopes, env, -1), S_OK);

  PayloadStream s;
  ULONGLONG written = 0;
  ASSERT_EQ(Project_PersistObject(t, kObjTrack, nullptr, s.get(), TRUE, &written), S_OK);
  const std::vector<BYTE> bytes = s.Bytes();
  EXPECT_EQ(written, bytes.size());
  s.Rewind();
  ULONGLONG read = 0;
  // With no target object and position -1 the track is appended to the project, so it is found
  // below as the last item.
  ASSERT_EQ(Project_CreateObject(kObjTrack, project, nullptr, -1, s.get(), TRUE, &read), S_OK);
  EXPECT_EQ(read, bytes.size());
  tKVTRACK* back = static_cast<tKVTRACK**>(project->tracks->items)[project->tracks->count - 1];
  ASSERT_NE(back, t);
  EXPECT_EQ(std::u16string(Track_GetName(back)), u"Drums");
  EXPECT_EQ(back->events->count, 3);
  EXPECT_EQ(static_cast<tKVEVENT**>(back->events->items)[2]->mediaOffset, 200);
  EXPECT_EQ(back->markers->count, 1);
  EXPECT_EQ(Track_GetFxCount(back), 1);
  EXPECT_EQ(back->mixer.sends[3].words[1], 99u);
  EXPECT_EQ(back->loop.stretch2.markers->count, 1);
  EXPECT_EQ(back->envelopes.envelopes->count, 1);
  EXPECT_EQ(back->id, t->id);  // a new id only when the caller assigns one
  // Reading a track sets KVTRACKF_CHANGED, which may differ from the original's flags. They are
  // copied over so that the byte comparison tests the content and not this flag.
  back->flags = t->flags;
  PayloadStream again;
  ASSERT_EQ(Track_Persist(back, again.get(), TRUE, TRUE), S_OK);
  EXPECT_EQ(again.Bytes(), bytes);
}

TEST_F(PayloadTest, DispatcherChecksItsObjects) {
  tKVTRACK* t = AddTrack(KVSTREAM_AUDIO, KVTRACKTYPE_ONESHOT);
  PayloadStream s;
  // The mixer is written together with its track, so leaving the track out is refused.
  EXPECT_EQ(Project_PersistObject(&t->mixer, kObjTrackMixer, nullptr, s.get(), FALSE, nullptr), E_INVALIDARG);
  ULONGLONG written = 0;
  ASSERT_EQ(Project_PersistObject(&t->mixer, kObjTrackMixer, t, s.get(), FALSE, &written), S_OK);
  EXPECT_EQ(written, 972u);
  s.Rewind();
  // Reading takes the track itself, not a part of it, so the address of its envelopes is refused.
  // The refusal consumes nothing: the next call reads the same record without a rewind.
  EXPECT_EQ(Project_CreateObject(kObjTrackMixer, project, &t->envelopes, -1, s.get(), FALSE, nullptr), E_INVALIDARG);
  EXPECT_EQ(Project_CreateObject(kObjTrackMixer, project, t, -1, s.get(), FALSE, nullptr), S_OK);
}

TEST(PayloadStrings, WideStringsAreBoundedByCapacityAndStream) {
  PayloadBlock b(0);
  b.Text(u"abcdefgh");
  PayloadStream s(b.bytes);
  WCHAR out[4];
  // Eight characters and the terminator make 18 bytes. The buffer of 4 takes three characters and
  // its own terminator.
  ASSERT_EQ(Stream_ReadWideString(s.get(), out, 4, 18), S_OK);
  EXPECT_EQ(std::u16string(out), u"abc");
  EXPECT_EQ(s.Position(), 18u);  // the rest skipped
  s.Rewind();
  // Asks for 1000 bytes where the stream has 18, which must fail and not return a partial text.
  EXPECT_EQ(Stream_ReadWideStringAll(s.get(), out, 4, 1000), KVERR_FILEREAD);
  // The first two characters, 'a' and 'b', form this word, so the failed read left the position at
  // the start. The helper only peeks, since the position is still 0 afterwards.
  EXPECT_EQ(Stream_ReadDword(s.get()), 0x00620061u);
  EXPECT_EQ(s.Position(), 0u);
}

}  // namespace
