// Track events: list order, lookups and the edits with their clamps.
#include <cmath>
#include <string>

#include "project/tracklist.h"
#include "tests/tarn/tracks/track_fixture.h"
#include "tracks/tempomap.h"
#include "tracks/track_time.h"

namespace {

using tarn_test::kQuarter;
using EventTest = tarn_test::TimelineTest;

// Exercises event edits on a timeline fixture whose tracks keep their events sorted by start.
// MakeTrack and Add build the timeline, At reads an event by its list index, and the edits are
// checked through both their return codes and the fields they leave. Indices hold only until the
// next edit that inserts, moves or deletes, so the tests look events up again afterwards. Loop
// lengths are in ticks and one-shot lengths in time, with a quarter lasting 5,000,000 units, which
// is why expected values switch between the two.
TEST_F(EventTest, ListOrderAndLookups) {
  tKVTRACK* t = MakeTrack(KVSTREAM_AUDIO, KVTRACKTYPE_LOOP);
  tKVEVENT* shortOne = Add(t, kQuarter, kQuarter);
  tKVEVENT* longOne = Add(t, kQuarter, 4 * kQuarter);
  tKVEVENT* later = Add(t, 2 * kQuarter, kQuarter / 2);
  tKVEVENT* first = Add(t, 0, kQuarter);
  ASSERT_EQ(t->events->count, 4);
  EXPECT_EQ(At(t, 0), first);
  EXPECT_EQ(At(t, 1), longOne);  // the longer event first at equal starts
  EXPECT_EQ(At(t, 2), shortOne);
  EXPECT_EQ(At(t, 3), later);
  EXPECT_EQ(first->tag, KVEVENT_TAG);
  EXPECT_EQ(first->flags, 0x6800000u);
  EXPECT_EQ(first->fade.flags, KVFADEF_AUTOIN | KVFADEF_AUTOOUT);
  // The top four bits of an id carry the stream type.
  EXPECT_EQ(static_cast<ULONGLONG>(first->id) >> 60, KVSTREAM_AUDIO);
  EXPECT_NE(first->id, later->id);
  EXPECT_TRUE(t->flags & KVTRACKF_CHANGED);
  // Only the last event starting at or before the tick is asked: the long
  // event still covers 3 quarters but the later, shorter one has ended.
  EXPECT_EQ(Track_FindEventAt(t, 3 * kQuarter), -1);
  EXPECT_EQ(Track_FindEventAt(t, 2 * kQuarter + 1), 3);
  EXPECT_EQ(Track_FindEventAt(t, -1), -1);
  EXPECT_EQ(Track_HasEventAt(t, 2 * kQuarter), 1);
  // Two events start here; the lookup gives the first of them in list order.
  EXPECT_EQ(Track_FindEventByStart(t, kQuarter), 1);
  // A move past later events re-sorts and reports the new index.
  LONG index = -2;
  EXPECT_EQ(Event_Move(project, first, 3 * kQuarter, &index), 0);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(At(t, 3), first);
  // Moving to the present start changes nothing, which is reported by 1 and an index of -1.
  EXPECT_EQ(Event_Move(project, first, 3 * kQuarter, &index), 1);
  EXPECT_EQ(index, -1);
  // Selection: exactly one selected event is "single".
  LONG count = 0;
  Event_SetFlags(later, KVEVENTF_SELECTED, KVEVENTF_SELECTED);
  EXPECT_EQ(Track_GetSingleSelectedEvent(t, &count), later);
  Event_SetFlags(first, KVEVENTF_SELECTED, KVEVENTF_SELECTED);
  // With two events selected there is no single one, but the count is still filled in.
  EXPECT_EQ(Track_GetSingleSelectedEvent(t, &count), nullptr);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Project_DeleteEvent(project, first, FALSE), S_OK);
  EXPECT_EQ(t->events->count, 3);
  EXPECT_EQ(Track_DeleteEvent(project, t, 7, FALSE), E_FAIL);
}

TEST_F(EventTest, SplitOnlyStrictlyInsideAndSharesTheFades) {
  tKVTRACK* t = MakeTrack(KVSTREAM_AUDIO, KVTRACKTYPE_LOOP);
  tKVEVENT* e = Add(t, kQuarter, 1000);
  // The start, the end, a tick past the end and one before the event: a cut at these would leave
  // an empty part or miss the event.
  for (LONGLONG tick : {kQuarter, kQuarter + 1000, kQuarter + 5000, LONGLONG{0}}) {
    // A junk pointer shows that a refused split clears the output.
    tKVEVENT* part = reinterpret_cast<tKVEVENT*>(1);
    EXPECT_EQ(Event_Split(project, e, tick, 0, FALSE, &part), S_FALSE) << tick;
    EXPECT_EQ(part, nullptr);
  }
  EXPECT_EQ(t->events->count, 1);
  tKVFADE fade = e->fade;
  // 300 + 100 fits in the length of 1000, so the fades are stored unshortened and later changes
  // come from the split.
  fade.fadeIn = 300;
  fade.fadeOut = 100;
  ASSERT_EQ(Event_SetFades(e, &fade), 0);
  e->pitch = 2.0f;
  tKVEVENT* part = nullptr;
  ASSERT_EQ(Event_Split(project, e, kQuarter + 200, 0, FALSE, &part), S_OK);
  ASSERT_EQ(t->events->count, 2);
  EXPECT_EQ(At(t, 1), part);
  EXPECT_EQ(e->length, 200);
  EXPECT_EQ(part->start, kQuarter + 200);
  EXPECT_EQ(part->length, 800);
  EXPECT_EQ(part->pitch, 2.0f);
  EXPECT_EQ(e->fade.fadeIn, 200);  // limited to the split offset
  // The fade-out belongs to the old end, so it goes to the second part and the cut edge starts
  // with none. The second part's fade-in is zero for the same reason.
  EXPECT_EQ(e->fade.fadeOut, 0);
  EXPECT_EQ(e->fade.flags & (KVFADEF_AUTOOUT | KVFADEF_ENDMOVED), KVFADEF_AUTOOUT | KVFADEF_ENDMOVED);
  EXPECT_EQ(part->fade.fadeIn, 0);
  EXPECT_EQ(part->fade.fadeOut, 100);
  EXPECT_EQ(part->fade.flags & (KVFADEF_AUTOIN | KVFADEF_STARTMOVED), KVFADEF_AUTOIN | KVFADEF_STARTMOVED);
  // Loop media: 200 ticks into a 4-quarter loop of 2 s.
  EXPECT_EQ(part->mediaOffset, 200 * 20000000LL / (4 * kQuarter));
  // A split part lands before an event that starts at the same tick.
  tKVEVENT* same = Add(t, 3 * kQuarter, 10);
  tKVEVENT* wide = Add(t, 2 * kQuarter, 2 * kQuarter);
  ASSERT_EQ(Event_Split(project, wide, 3 * kQuarter, 0, FALSE, &part), S_OK);
  // The part is a quarter long and the other event 10 ticks, so this agrees with the longer-first
  // order at equal starts.
  EXPECT_EQ(Project_FindEventIndex(project, part) + 1, Project_FindEventIndex(project, same));
}

TEST_F(EventTest, SplittingAOneShotKeepsItsTime) {
  tKVTRACK* t = MakeTrack(KVSTREAM_AUDIO, KVTRACKTYPE_ONESHOT);
  tKVEVENT* e = Add(t, kQuarter, 3 * kQuarter, 1000);
  // Three quarters at half a second each are 1.5 s, or 15,000,000 units of 100 ns.
  EXPECT_EQ(e->length, 15000000);  // one-shot lengths are stored as time
  EXPECT_EQ(Event_GetLength(e), 3 * kQuarter);
  const LONGLONG before = e->length;
  tKVEVENT* part = nullptr;
  ASSERT_EQ(Event_Split(project, e, kQuarter + 12345, 0, FALSE, &part), S_OK);
  // The split works in ticks but the lengths are stored as time, so converting may shift the sum
  // by up to one tick.
  EXPECT_LE(std::llabs(e->length + part->length - before), 204);  // one tick is 203.45 units
  // The new offset is the old one plus the time of the 12345 ticks cut off in front.
  EXPECT_EQ(part->mediaOffset, 1000 + TempoMapTicksToTime(&project->tempoMap, 12345));
}

TEST_F(EventTest, PitchAndRateClamp) {
  tKVTRACK* oneShot = MakeTrack(KVSTREAM_AUDIO, KVTRACKTYPE_ONESHOT);
  tKVTRACK* loop = MakeTrack(KVSTREAM_AUDIO, KVTRACKTYPE_LOOP);
  tKVEVENT* e = Add(oneShot, 0, kQuarter);
  tKVEVENT* l = Add(loop, 0, kQuarter);
  // 1 reports that the request was out of range, not that nothing changed: the limit is still
  // stored, and asking for 24 again answers 0.
  EXPECT_EQ(Event_SetPitch(e, 30.0f), 1);
  EXPECT_EQ(e->pitch, 24.0f);
  EXPECT_EQ(e->rate, 4.0f);  // the pitch moves the rate on a one-shot
  EXPECT_EQ(Event_SetPitch(e, 24.0f), 0);
  // A rate this close to 1 snaps to exactly 1, which puts the pitch back to 0.
  EXPECT_EQ(Event_SetRate(e, 1.0000005f), 0);
  EXPECT_EQ(e->rate, 1.0f);
  EXPECT_FLOAT_EQ(e->pitch, 0.0f);
  // Unlike the pitch, a clamped rate still answers 0. The limits match the pitch limits: 2^(24/12)
  // is 4 and 2^(-24/12) is 0.25.
  EXPECT_EQ(Event_SetRate(e, 8.0f), 0);
  EXPECT_EQ(e->rate, 4.0f);
  EXPECT_FLOAT_EQ(e->pitch, 24.0f);
  EXPECT_EQ(Event_SetRate(e, 0.1f), 0);
  EXPECT_EQ(e->rate, 0.25f);
  // Loops and events that keep their rate move only what was asked.
  EXPECT_EQ(Event_SetPitch(l, -30.0f), 1);
  EXPECT_EQ(l->pitch, -24.0f);
  EXPECT_EQ(l->rate, 1.0f);
  Event_SetFlags(e, KVEVENTF_KEEPRATE, KVEVENTF_KEEPRATE);
  Event_SetPitch(e, 12.0f);
  // Without the flag, a pitch of 12 would have moved the rate to 2.
  EXPECT_EQ(e->rate, 0.25f);
  // A zeroed event has no track; the pitch change is refused and nothing is stored.
  tKVEVENT loose{};
  EXPECT_EQ(Event_SetPitch(&loose, 3.0f), 1);
  EXPECT_EQ(loose.pitch, 0.0f);
}

TEST_F(EventTest, FadesAreNormalisedToTheLength) {
  struct {
    LONGLONG in, out, length, wantIn, wantOut;
  } cases[] = {
      {300, 100, 200, 150, 50}, {0, 300, 200, 0, 200}, {300, 0, 200, 200, 0},
      {-5, 50, 200, 0, 50},     {100, 100, 200, 100, 100},
  };
  // Fades that together exceed the length shrink in proportion: 300 and 100 over 200 ticks become
  // 300 * 200 / 400 = 150 and 50. Negative fades become 0, and a sum equal to the length is left
  // alone.
  for (const auto& c : cases) {
    tKVFADE f{1.0f, 0, 2, -2, c.in, c.out};
    Fade_Normalize(&f, c.length);
    EXPECT_EQ(f.fadeIn, c.wantIn) << c.in << "/" << c.out;
    EXPECT_EQ(f.fadeOut, c.wantOut) << c.in << "/" << c.out;
  }
  tKVTRACK* t = MakeTrack(KVSTREAM_AUDIO, KVTRACKTYPE_LOOP);
  tKVEVENT* e = Add(t, 0, 200);
  tKVFADE f = e->fade;
  // Setting the fades an event already has answers 1 and leaves the automatic flags as they were.
  EXPECT_EQ(Event_SetFades(e, &f), 1);
  f.fadeIn = 50;
  EXPECT_EQ(Event_SetFades(e, &f), 0);
  EXPECT_EQ(e->fade.flags & KVFADEF_AUTOIN, 0u);  // no longer automatic
  EXPECT_EQ(e->fade.flags & KVFADEF_AUTOOUT, KVFADEF_AUTOOUT);
  // Copied afresh so that the out curve is the only difference, and only the fade-out stops being
  // automatic.
  f = e->fade;
  f.outCurve = 4;
  EXPECT_EQ(Event_SetFadeCurves(e, &f), 0);
  EXPECT_EQ(e->fade.outCurve, 4);
  EXPECT_EQ(e->fade.flags & KVFADEF_AUTOOUT, 0u);
  EXPECT_EQ(Event_SetFadeCurves(e, &f), 1);
}

TEST_F(EventTest, OffsetsWrapOnLoopsAndClampOnOneShots) {
  tKVTRACK* loop = MakeTrack(KVSTREAM_AUDIO, KVTRACKTYPE_LOOP);  // 4 quarters in 2 s
  tKVTRACK* oneShot = MakeTrack(KVSTREAM_AUDIO, KVTRACKTYPE_ONESHOT);
  tKVTRACK* empty = MakeTrack(KVSTREAM_AUDIO, KVTRACKTYPE_LOOP, 0);
  tKVTRACK* midi = MakeTrack(KVSTREAM_MIDI, KVTRACKTYPE_LOOP);
  tKVEVENT* l = Add(loop, 0, 8 * kQuarter);
  Event_ShiftOffset(l, 5 * kQuarter);
  // Five quarters wrap in the four-quarter loop to one.
  EXPECT_EQ(l->mediaOffset, 5000000);  // one quarter
  Event_ShiftOffset(l, -2 * kQuarter);
  // One quarter minus two is -1, which wraps to three quarters from the loop start.
  EXPECT_EQ(l->mediaOffset, 15000000);
  tKVEVENT* o = Add(oneShot, 0, kQuarter, 1000);
  Event_ShiftOffset(o, 100 * kQuarter);
  EXPECT_EQ(o->mediaOffset, oneShot->mediaLength);  // stops at the media end
  Event_ShiftOffset(o, -1000 * kQuarter);
  EXPECT_EQ(o->mediaOffset, 0);
  // Media without length: offsets move without a division by zero.
  tKVEVENT* z = Add(empty, 0, 4 * kQuarter);
  Event_ShiftOffset(z, kQuarter);
  tKVEVENT* m = Add(midi, 0, 4 * kQuarter, 7);
  Event_ShiftOffset(m, kQuarter);
  // MIDI offsets are kept in ticks, so the shift is added without conversion.
  EXPECT_EQ(m->mediaOffset, 7 + kQuarter);
  EXPECT_EQ(Event_EditRange(project, empty, kQuarter, 2 * kQuarter, -1, FALSE), 1);
  // With no media length there is nothing to wrap in, so the position stays at the offset.
  EXPECT_EQ(Event_GetMediaPosAt(z, 3 * kQuarter), z->mediaOffset);
}

TEST_F(EventTest, RangeEditInsideOneEventLeavesTwo) {
  tKVTRACK* t = MakeTrack(KVSTREAM_AUDIO, KVTRACKTYPE_LOOP);
  tKVEVENT* e = Add(t, 0, 8 * kQuarter);
  tKVEVENT* inside = Add(t, 3 * kQuarter, kQuarter / 2);
  tKVEVENT* after = Add(t, 9 * kQuarter, kQuarter);
  // The cleared range is 2 to 5 quarters: the long event keeps what lies before it, a new event
  // takes what lies after, and the short one within it goes.
  EXPECT_EQ(Event_EditRange(project, t, 5 * kQuarter, 2 * kQuarter, -1, FALSE), 1);  // ends in either order
  ASSERT_EQ(t->events->count, 3);
  EXPECT_EQ(At(t, 0), e);
  EXPECT_EQ(e->length, 2 * kQuarter);
  tKVEVENT* rest = At(t, 1);
  // The removed event is compared by address only; its fields must not be read any more.
  EXPECT_NE(rest, inside);
  EXPECT_EQ(rest->start, 5 * kQuarter);
  EXPECT_EQ(rest->length, 3 * kQuarter);
  EXPECT_EQ(rest->mediaOffset, 5000000);  // where 5 quarters fall in the 4-quarter loop
  EXPECT_EQ(At(t, 2), after);
  // The protected event survives a delete-only pass over it.
  EXPECT_EQ(Event_EditRange(project, t, 0, 10 * kQuarter, 2, TRUE), 1);
  ASSERT_EQ(t->events->count, 1);
  EXPECT_EQ(At(t, 0), after);
}

TEST_F(EventTest, TrimsAndReverseTwice) {
  tKVTRACK* t = MakeTrack(KVSTREAM_AUDIO, KVTRACKTYPE_ONESHOT);
  tKVEVENT* e = Add(t, 0, kQuarter, 2000000);
  ASSERT_EQ(Event_ToggleReverse(e), 1);
  // The event plays 2,000,000 to 7,000,000 of 20,000,000; counted from the other end, that stretch
  // begins at 13,000,000. Reversing again gives 20,000,000 - 18,000,000 = 2,000,000.
  EXPECT_EQ(e->mediaOffset, 20000000 - 7000000);
  EXPECT_TRUE(e->flags & KVEVENTF_REVERSED);
  Event_ToggleReverse(e);
  EXPECT_EQ(e->mediaOffset, 2000000);
  EXPECT_FALSE(e->flags & KVEVENTF_REVERSED);
  EXPECT_EQ(Event_TrimStartAt(project, e, 0), 0);
  // A trim at the event's end would leave nothing, so it is refused with 1.
  EXPECT_EQ(Event_TrimStartAt(project, e, kQuarter), 1);
  ASSERT_EQ(Event_TrimStartAt(project, e, kQuarter / 2), 0);
  EXPECT_EQ(e->start, kQuarter / 2);
  // Half a quarter is 2,500,000 units, added to the offset so that the remaining sound keeps its
  // place.
  EXPECT_EQ(e->mediaOffset, 4500000);
  EXPECT_EQ(Event_GetLength(e), kQuarter / 2);
  // Tick 0 now lies before the event's start.
  EXPECT_EQ(Event_TrimEndAt(project, e, 0), 1);
  ASSERT_EQ(Event_TrimEndAt(project, e, 3 * kQuarter / 4), 0);
  EXPECT_EQ(Event_GetEnd(e), 3 * kQuarter / 4);
  // Start and length together: the marker keeps its place, fades fit.
  e->markerOffset = 100;
  LONGLONG start = kQuarter, length = -5;
  Event_SetStartAndLength(e, &start, &length, FALSE, nullptr);
  EXPECT_EQ(e->start, kQuarter);
  // A length below one tick is raised to 1.
  EXPECT_EQ(Event_GetLength(e), 1);
  // The marker stood 100 ticks after the old start, which is before the new one, so its offset
  // stops at 0 instead of going negative.
  EXPECT_EQ(e->markerOffset, 0);
  EXPECT_TRUE(e->fade.flags & KVFADEF_STARTMOVED);
}

TEST_F(EventTest, MovingToAnotherTrackAndFindingByReference) {
  tKVTRACK* a = MakeTrack(KVSTREAM_AUDIO, KVTRACKTYPE_LOOP);
  tKVTRACK* b = MakeTrack(KVSTREAM_AUDIO, KVTRACKTYPE_LOOP);
  tKVEVENT* moved = Add(a, kQuarter, kQuarter);
  tKVEVENT* stays = Add(a, 0, kQuarter);
  tKVEVENT* onB = Add(b, 0, kQuarter);
  // Adding events marked both tracks changed; clearing the flags ties the later checks to the move
  // alone.
  a->flags &= ~KVTRACKF_CHANGED;
  b->flags &= ~KVTRACKF_CHANGED;
  // Already there: nothing moves.
  EXPECT_EQ(Event_MoveToTrack(project, a, moved, 5 * kQuarter, FALSE), S_FALSE);
  EXPECT_EQ(moved->start, kQuarter);
  // To the other track at its new start, sorted after the event there.
  ASSERT_EQ(Event_MoveToTrack(project, b, moved, 2 * kQuarter, FALSE), S_OK);
  EXPECT_EQ(moved->track, b);
  EXPECT_EQ(moved->start, 2 * kQuarter);
  ASSERT_EQ(a->events->count, 1);
  ASSERT_EQ(b->events->count, 2);
  EXPECT_EQ(At(b, 0), onB);
  EXPECT_EQ(At(b, 1), moved);
  EXPECT_TRUE(a->flags & KVTRACKF_CHANGED);
  EXPECT_TRUE(b->flags & KVTRACKF_CHANGED);

  // "$track$event", both 1-based, in the project's track order.
  const LONG ta = Project_FindTrackIndex(project, a) + 1;
  const LONG tb = Project_FindTrackIndex(project, b) + 1;
  // One character holds the track number, so this works only for numbers up to 9.
  const std::u16string refA = u"$" + std::u16string(1, char16_t(u'0' + ta)) + u"$1";
  const std::u16string refB = u"$" + std::u16string(1, char16_t(u'0' + tb)) + u"$2";
  EXPECT_EQ(Project_FindEventByRef(project, refA.c_str()), stays);
  EXPECT_EQ(Project_FindEventByRef(project, refB.c_str()), moved);
  // Covers missing parts, zero where numbering starts at 1, numbers past the end, a wrong
  // separator, and a number too large for an integer, which must not wrap round to a valid index.
  for (const char16_t* bad : {u"", u"1$1", u"$0$1", u"$1$0", u"$1$", u"$$1", u"$99$1", u"$1$99", u"$1x1",
                              u"$99999999999999999999$1"})
    EXPECT_EQ(Project_FindEventByRef(project, bad), nullptr) << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
}

TEST(PitchRatio, TableWithInterpolation) {
  EXPECT_EQ(Pitch_SemitonesToRatio(0.0), 1.0);
  EXPECT_EQ(Pitch_SemitonesToRatio(12.0), 2.0);
  EXPECT_EQ(Pitch_SemitonesToRatio(-12.0), 0.5);
  EXPECT_EQ(Pitch_SemitonesToRatio(-24.0), 0.25);
  // Table ratios are cut down to multiples of 1/65536, so the expected value is floored the same
  // way to allow an exact comparison.
  const double seven = std::floor(std::pow(2.0, 7 / 12.0) * 65536.0) / 65536.0;
  EXPECT_EQ(Pitch_SemitonesToRatio(7.0), seven);
  // 19 is an octave plus 7, and the octave doubles the already cut table value.
  EXPECT_EQ(Pitch_SemitonesToRatio(19.0), 2 * seven);
  const double six = std::floor(std::pow(2.0, 6 / 12.0) * 65536.0) / 65536.0;
  // Between whole semitones the ratio is a straight line, so 6.5 gives the mean of its neighbours
  // rather than 2^(6.5/12).
  EXPECT_DOUBLE_EQ(Pitch_SemitonesToRatio(6.5), (six + seven) / 2);
  // The inverse direction: 12 * log2(4) is 24.
  EXPECT_DOUBLE_EQ(RateToSemitones(4.0), 24.0);
}

}  // namespace
