// The media database's metadata object and byte forms: a custom-property
// record byte for byte, every value type there and back, records that do
// not hold together, the summary stream, the loop properties and the file
// types of reader classes.
#include "docked/cratelog_meta.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "docked/cratelog_services.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/summary.h"
#include "tests/tarn/docked/cratelog_test_sink.h"

namespace {

// Packs four characters with the first in the low byte, so that the value stored little-endian
// spells the tag: "IART" becomes 0x54524149. The array of five admits just a literal of four
// characters and its terminator.
constexpr DWORD CratelogMetaTest_Fcc(const char (&t)[5]) {
  return static_cast<DWORD>(t[0]) | (static_cast<DWORD>(t[1]) << 8) | (static_cast<DWORD>(t[2]) << 16) |
         (static_cast<DWORD>(t[3]) << 24);
}

// The variant is copied as it stands, so a string inside it belongs to the descriptor from here
// on. The nine words differ from one another, so two fields stored in swapped places would show.
KVCRATELOGPROPERTY CratelogMetaTest_Descriptor(LPCWSTR name, LONG type, VARIANT value) {
  KVCRATELOGPROPERTY p{};
  p.name = SysAllocString(name);
  for (int i = 0; i < 4; ++i) {
    p.words1to4[i] = i + 1;
    p.words6to9[i] = i + 6;
  }
  p.word5 = 5;
  p.valueType = type;
  p.flag = VARIANT_TRUE;
  p.value = value;
  return p;
}

// Clearing the value frees its string too. The caller's own variant still points at that string
// and must not be cleared again.
void CratelogMetaTest_Free(KVCRATELOGPROPERTY* p) {
  SysFreeString(p->name);
  VariantClear(&p->value);
}

// Shifting takes the low byte first whatever the host's byte order: 56 becomes 56, 0, 0, 0.
std::vector<BYTE> CratelogMetaTest_Le32s(std::initializer_list<DWORD> words) {
  std::vector<BYTE> out;
  for (DWORD w : words)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(w >> (8 * i)));
  return out;
}

TEST(CratelogMeta, ARecordIsItsHeaderFieldsThenNameThenValue) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = -5;
  KVCRATELOGPROPERTY p = CratelogMetaTest_Descriptor(u"Mood", KVCRATELOG_VALUE_INTEGER, v);
  std::vector<BYTE> record;
  ASSERT_EQ(Cratelog_EncodeCustomProperty(p, &record), S_OK);
  // Fourteen words of four bytes make up the 56 that the first one states. Words 6 to 9 come
  // before the flag, stored as 1, and word 5. Then come the name's size, 10 bytes for four
  // characters and a terminator at two each, the value type and the value's size of 8.
  std::vector<BYTE> expected = CratelogMetaTest_Le32s({56, 1, 2, 3, 4, 6, 7, 8, 9, 1, 5, 10, 5, 8});
  for (char c : std::string("Mood")) expected.insert(expected.end(), {static_cast<BYTE>(c), 0});
  expected.insert(expected.end(), {0, 0});
  // The integer sign-extended to 64 bits.
  expected.insert(expected.end(), {0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(record, expected);
  CratelogMetaTest_Free(&p);
}

TEST(CratelogMeta, EveryValueTypeComesBackAsItsVariant) {
  // Columns a type does not use are expected as zero and are compared too, so a text must not
  // bring a number with it. "calm" takes 8 bytes, so a text value is stored without the terminator
  // that the name has. A short takes 4 bytes and an integer 8.
  struct Case {
    LONG type;
    VARTYPE vt;
    double real;
    LONG integer;
    const char16_t* text;
    size_t valueBytes;
  } const cases[] = {
      {KVCRATELOG_VALUE_TEXT, VT_BSTR, 0, 0, u"calm", 8},
      {KVCRATELOG_VALUE_BOOL, VT_BOOL, 0, VARIANT_TRUE, nullptr, 2},
      {KVCRATELOG_VALUE_DATE, VT_DATE, 40000.5, 0, nullptr, 8},
      {KVCRATELOG_VALUE_REAL, VT_R8, -2.25, 0, nullptr, 8},
      {KVCRATELOG_VALUE_INTEGER, VT_I4, 0, -70000, nullptr, 8},
      {KVCRATELOG_VALUE_SHORT, VT_I2, 0, -2, nullptr, 4},
      {KVCRATELOG_VALUE_NONE, VT_EMPTY, 0, 0, nullptr, 0},
  };
  for (const Case& c : cases) {
    VARIANT v;
    VariantInit(&v);
    v.vt = c.vt;
    if (c.vt == VT_BSTR) v.bstrVal = SysAllocString(c.text);
    // A date is a double in the same place of the variant's union, so one assignment serves both
    // types.
    if (c.vt == VT_DATE || c.vt == VT_R8) v.dblVal = c.real;
    if (c.vt == VT_I4) v.lVal = c.integer;
    if (c.vt == VT_I2) v.iVal = static_cast<SHORT>(c.integer);
    if (c.vt == VT_BOOL) v.boolVal = static_cast<VARIANT_BOOL>(c.integer);
    KVCRATELOGPROPERTY p = CratelogMetaTest_Descriptor(u"P", c.type, v);
    std::vector<BYTE> record;
    ASSERT_EQ(Cratelog_EncodeCustomProperty(p, &record), S_OK);
    EXPECT_EQ(record.size(), 56u + 4u + c.valueBytes) << c.type;
    CratelogMetaTest_Free(&p);
    auto sink = PlatComPtr<CratelogTestSink>::Adopt(new CratelogTestSink);
    ASSERT_EQ(Cratelog_ReadCustomProperties(record.data(), record.size(), 1, sink.get()), S_OK);
    ASSERT_EQ(sink->custom.size(), 1u);
    const CratelogTestProperty& r = sink->custom[0];
    EXPECT_EQ(r.name, u"P");
    // The record holds word 5 after words 6 to 9, so the reader has to put it back in its place.
    EXPECT_EQ(r.words, (std::vector<LONG>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.valueType, c.type);
    EXPECT_EQ(r.vt, c.vt) << c.type;
    EXPECT_EQ(r.real, c.real) << c.type;
    EXPECT_EQ(r.integer, c.integer) << c.type;
    if (c.text) {
      EXPECT_EQ(r.text, c.text);
    }
  }
}

// The descriptor claims an integer while its variant holds a text. The encoder still succeeds and
// drops the value instead of converting it, so the record ends after the name, at 60 bytes.
TEST(CratelogMeta, AValueOfAnotherKindThanItsTypeIsStoredAsNone) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"not a number");
  KVCRATELOGPROPERTY p = CratelogMetaTest_Descriptor(u"N", KVCRATELOG_VALUE_INTEGER, v);
  std::vector<BYTE> record;
  ASSERT_EQ(Cratelog_EncodeCustomProperty(p, &record), S_OK);
  EXPECT_EQ(record.size(), 56u + 4u);
  EXPECT_EQ(record[52], 0) << "no value bytes";
  CratelogMetaTest_Free(&p);
}

// Each case sets a damaged copy behind an intact record. The reader hands records over as it goes,
// so the first has reached the sink when the second fails, and a caller must expect properties
// along with the error.
TEST(CratelogMeta, RecordsThatDoNotHoldTogetherStopTheReading) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = 1.5;
  KVCRATELOGPROPERTY p = CratelogMetaTest_Descriptor(u"Good", KVCRATELOG_VALUE_REAL, v);
  std::vector<BYTE> good;
  ASSERT_EQ(Cratelog_EncodeCustomProperty(p, &good), S_OK);
  CratelogMetaTest_Free(&p);
  // The offsets are those of the header: 0 its own size, 44 the name's size, 48 the value type, 52
  // the value's size. An intact record has 56 + 10 + 8 = 74 bytes, so cutting 20 leaves 54, less
  // than a header; writing 56 at offset 0 changes nothing there. The real of 7 bytes loses its
  // last byte as well, so it ends exactly with the buffer and only its size is wrong for its type.
  struct Case {
    const char* what;
    size_t at;    // byte of the second record changed
    BYTE value;
    size_t cut;   // bytes cut from the end (0: none)
  } const cases[] = {
      {"header size", 0, 55, 0},
      {"odd name length", 44, 9, 0},
      {"value past the end", 52, 200, 0},
      {"real of 7 bytes", 52, 7, 1},
      {"unknown type with a value", 48, 9, 0},
      {"record cut short", 0, 56, 20},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> bytes = good;
    std::vector<BYTE> second = good;
    second[c.at] = c.value;
    second.resize(second.size() - c.cut);
    bytes.insert(bytes.end(), second.begin(), second.end());
    auto sink = PlatComPtr<CratelogTestSink>::Adopt(new CratelogTestSink);
    EXPECT_EQ(Cratelog_ReadCustomProperties(bytes.data(), bytes.size(), 2, sink.get()), KVERR_FILECORRUPT) << c.what;
    EXPECT_EQ(sink->custom.size(), 1u) << c.what << ": the first record is still handed";
  }
}

TEST(CratelogMeta, TheSummaryStreamHoldsEachTagOnceAndReadsBack) {
  auto meta = PlatComPtr<CCratelogMeta>::Adopt(new CCratelogMeta);
  meta->SetSummaryText(CratelogMetaTest_Fcc("IART"), u"Old");
  meta->SetSummaryText(CratelogMetaTest_Fcc("IART"), u"Ann");
  meta->SetSummaryText(CratelogMetaTest_Fcc("IENG"), u"");  // nothing set
  PlatComPtr<IStream> stream;
  ASSERT_EQ(meta->GetSummaryStream(stream.put()), S_OK);
  // The buffer holds more than the 32 bytes expected, so anything written after the last item
  // would show in the comparison.
  std::vector<BYTE> bytes(64);
  ULONG got = 0;
  stream->Read(bytes.data(), 64, &got);
  bytes.resize(got);
  // The last word is the text's size in bytes: "Ann" and its terminator make 8. The second text
  // for the tag has replaced "Old", and the empty one has left no item.
  std::vector<BYTE> expected = CratelogMetaTest_Le32s({12, 100, 1, 12, CratelogMetaTest_Fcc("IART"), 8});
  for (char c : std::string("Ann")) expected.insert(expected.end(), {static_cast<BYTE>(c), 0});
  expected.insert(expected.end(), {0, 0});
  EXPECT_EQ(bytes, expected);
  _summarylisttag summary{0, nullptr};
  ASSERT_EQ(Cratelog_ParseSummaryStream(bytes.data(), bytes.size(), &summary), S_OK);
  ASSERT_EQ(summary.count, 1u);
  EXPECT_EQ(std::u16string(KvSummary_GetItemText(&summary, CratelogMetaTest_Fcc("IART"))), u"Ann");
  KvSummary_Free(&summary);
  // Five of the 8 bytes that the item claims remain, which the parser must report and not take for
  // a shorter text.
  bytes.resize(bytes.size() - 3);
  EXPECT_EQ(Cratelog_ParseSummaryStream(bytes.data(), bytes.size(), &summary), KVERR_FILECORRUPT);
  KvSummary_Free(&summary);

  // The writer's other lists are not this object's to give.
  PlatComPtr<IStream> none;
  EXPECT_EQ(meta->GetMarkersStream(none.put()), KVERR_NOTFOUND);
  EXPECT_EQ(none.get(), nullptr);
  KVMEDIATAGSINFO info{};
  // Having no tags is no error: S_FALSE is still a success code, so the count tells the caller
  // that there are none.
  EXPECT_EQ(meta->GetTagInfo(&info), S_FALSE);
  EXPECT_EQ(info.count, 0u);
}

TEST(CratelogMeta, WritersReachTheSummaryTextsThroughTheMetadataInterface) {
  auto object = PlatComPtr<CCratelogMeta>::Adopt(new CCratelogMeta);
  object->SetSummaryText(CratelogMetaTest_Fcc("INAM"), u"Night Song");
  // Asked by the interface's own id, as a writer or reader asks for it.
  const IID metadata = {0x001420E1, 0x938C, 0x11D3, {0xA4, 0x83, 0x00, 0x10, 0x5A, 0x24, 0xAA, 0x37}};
  PlatComPtr<IKvReadMeta> meta;
  ASSERT_EQ(object->QueryInterface(metadata, meta.putVoid()), S_OK);
  PlatComPtr<IStream> none;
  EXPECT_EQ(meta->GetMarkersStream(none.put()), KVERR_NOTFOUND);
  EXPECT_EQ(meta->GetKind2Stream(none.put()), KVERR_NOTFOUND);
  EXPECT_EQ(meta->Reserved5(none.put()), KVERR_NOTFOUND);
  struct Case {
    DWORD tag;
    int capacity;
    HRESULT result;
    const char16_t* text;
  } const cases[] = {
      {CratelogMetaTest_Fcc("INAM"), 64, S_OK, u"Night Song"},
      {CratelogMetaTest_Fcc("INAM"), 6, S_OK, u"Night"},  // cut to the buffer, terminated
      {CratelogMetaTest_Fcc("IART"), 64, KVERR_NOTFOUND, u""},
  };
  for (const Case& c : cases) {
    WCHAR text[64];
    // The buffer starts out non-empty, so the tag without an item passes only if the call itself
    // writes an empty text.
    text[0] = u'x';
    EXPECT_EQ(meta->GetItemText(c.tag, text, c.capacity), c.result) << c.tag << " " << c.capacity;
    EXPECT_EQ(std::u16string(text), c.text) << c.tag << " " << c.capacity;
  }
  // The item exists and the capacity is positive, so the null buffer alone accounts for the
  // refusal.
  EXPECT_EQ(meta->GetItemText(CratelogMetaTest_Fcc("INAM"), nullptr, 8), E_INVALIDARG);
}

// Tempo is beats * 60 / seconds: 8 beats over 4 * 44100 frames at 44100 last 4 seconds and give
// 120. Bit 0x01 makes a one-shot, which reports neither beats nor tempo; 0x10 takes the stored
// tempo and leaves the beats out; 0x02 makes the root byte count, and without it the note is "NP".
// Bit 0x08 alone shares kind 3 with the one-shot but keeps its beats.
TEST(CratelogMeta, LoopInformationGivesKindBeatsTempoAndRoot) {
  struct Case {
    DWORD flags;
    BYTE root;
    LONG beats;
    float storedTempo;
    LONGLONG frames;
    DWORD rate;
    LONG kind;
    LONGLONG wantBeats;  // -999: not reported
    double wantTempo;    // -999: not reported
    const char16_t* note;
  } const cases[] = {
      {0x00, 0, 8, 0, 4 * 44100, 44100, 1, 8, 120.0, u"NP"},
      {0x01, 0, 8, 0, 4 * 44100, 44100, 3, -999, -999, u"NP"},  // one-shot
      {0x08, 0, 4, 0, 2 * 48000, 48000, 3, 4, 120.0, u"NP"},     // bit 8 without 4
      {0x0C, 0, 2, 0, 44100, 44100, 2, 2, 120.0, u"NP"},
      {0x14, 0, 2, 97.5f, 44100, 44100, 2, -999, 97.5, u"NP"},    // the stored tempo
      {0x02, 60, 8, 0, 0, 44100, 1, 8, 0.0, u"C4"},               // no length: no tempo
      {0x02, 62, 8, 0, 44100, 0, 1, 8, 0.0, u"D4"},               // no rate: no tempo
  };
  for (const Case& c : cases) {
    BYTE record[24] = {};
    // Flags lie at offset 0, the root at 4, the beats at 12 and the tempo at 20; the bytes between
    // stay zero.
    std::memcpy(record, &c.flags, 4);
    record[4] = c.root;
    std::memcpy(record + 12, &c.beats, 4);
    std::memcpy(record + 20, &c.storedTempo, 4);
    auto sink = PlatComPtr<CratelogTestSink>::Adopt(new CratelogTestSink);
    Cratelog_LoopProperties(record, c.frames, c.rate, sink.get());
    EXPECT_EQ(sink->Number(KVCRATELOG_PROP_LOOPKIND), c.kind) << c.flags;
    EXPECT_EQ(sink->Number(KVCRATELOG_PROP_BEATS), c.wantBeats) << c.flags;
    // A tempo that cannot be worked out is still reported, as 0, which differs from one that is
    // not reported at all.
    EXPECT_DOUBLE_EQ(sink->Real(KVCRATELOG_PROP_TEMPO), c.wantTempo) << c.flags;
    EXPECT_EQ(sink->Text(KVCRATELOG_PROP_ROOTNOTE), c.note) << c.flags;
  }
}

TEST(CratelogMeta, ReaderClassesMapToFileTypes) {
  const GUID wave = {0x0A30C422, 0xB91B, 0x11D3, {0xA4, 0x84, 0x00, 0x10, 0x5A, 0x24, 0xAA, 0x37}};
  const GUID laterFive = {0xC1FE13C2, 0xF794, 0x44DB, {0x95, 0x99, 0x8D, 0xCC, 0x7D, 0x90, 0xFA, 0x03}};
  const GUID last = {0x05D0C422, 0xB91B, 0x11D3, {0xA4, 0x84, 0x00, 0x10, 0x5A, 0x24, 0xAA, 0x37}};
  // Only the final byte differs from the class before it, so a match has to cover the whole
  // identifier.
  const GUID unknown = {0x05D0C422, 0xB91B, 0x11D3, {0xA4, 0x84, 0x00, 0x10, 0x5A, 0x24, 0xAA, 0x38}};
  EXPECT_EQ(Cratelog_FileTypeFromClass(wave), 2);
  EXPECT_EQ(Cratelog_FileTypeFromClass(laterFive), 5);
  EXPECT_EQ(Cratelog_FileTypeFromClass(last), 20);
  EXPECT_EQ(Cratelog_FileTypeFromClass(unknown), 0);
}

}  // namespace
