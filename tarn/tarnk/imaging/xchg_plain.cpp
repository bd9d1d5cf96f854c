// Plain readers and writers of every pixel type, one and four pixels at a
// time (generic path, 16-bit work pixels).
#include <utility>

#include "tarnk/imaging/xchg_codecs.h"

namespace kvxchg {
namespace {

// Reads and writes pixels one or four at a time through 16-bit work pixels, moving the byte and
// bit cursors past each one. GenericSlots is the entry point: it picks the instances for a type,
// then adds the neighbourhood readers. The exact flag follows interpolation, so that plain reads
// of 8-bit channels widen by 257 just as the interpolating readers do and both reach the same
// white.
template <int T>
constexpr int PlainMul(bool exact) {
  return (exact && (T == KVPT_GRAY8 || T == KVPT_RGB24 || T == KVPT_RGB32 || T == KVPT_RGBA32)) ? 257 : 256;
}

template <int T, bool Exact>
void PlainRead(tKVDIBXCHGPARAMS* r) {
  GetPixel<T>(r, r->readPtr, r->readBit, PlainMul<T>(Exact), r->pixel[0].w);
  Advance(r->readPtr, r->readBit, BitsOf(T), 1);
}

template <int T, bool Exact>
void PlainRead4(tKVDIBXCHGPARAMS* r) {
  for (int i = 0; i < 4; ++i) {
    GetPixel<T>(r, r->readPtr, r->readBit, PlainMul<T>(Exact), r->pixel[i].w);
    // Advancing after each pixel lets a group of four start mid-byte and run into the next one.
    Advance(r->readPtr, r->readBit, BitsOf(T), 1);
  }
}

template <int T>
void PlainWrite(tKVDIBXCHGPARAMS* r) {
  PutPixel<T>(r, r->writePtr, r->writeBit, r->pixel[0].w, false);
  Advance(r->writePtr, r->writeBit, BitsOf(T), 1);
}

template <int T>
void PlainWrite4(tKVDIBXCHGPARAMS* r) {
  for (int i = 0; i < 4; ++i) {
    // True selects the four-pixel threshold for 1-bit types, so a borderline grey can differ from
    // what PlainWrite stores.
    PutPixel<T>(r, r->writePtr, r->writeBit, r->pixel[i].w, true);
    Advance(r->writePtr, r->writeBit, BitsOf(T), 1);
  }
}

template <int T>
TypeSlots PlainSlotsOf(bool exact) {
  TypeSlots s{};
  s.read = exact ? &PlainRead<T, true> : &PlainRead<T, false>;
  s.read4 = exact ? &PlainRead4<T, true> : &PlainRead4<T, false>;
  s.write = &PlainWrite<T>;
  s.write4 = &PlainWrite4<T>;
  return s;
}

// Turns the runtime type into a template instance; a type outside the range returns null slots.
template <int... Ts>
TypeSlots PlainSlotsFor(int type, bool exact, std::integer_sequence<int, Ts...>) {
  TypeSlots s{};
  ((type == Ts + KVPT_FIRST ? (s = PlainSlotsOf<Ts + KVPT_FIRST>(exact), 0) : 0), ...);
  return s;
}

}  // namespace

TypeSlots GenericSlots(int type, bool interpolating) {
  TypeSlots s = PlainSlotsFor(type, interpolating, std::make_integer_sequence<int, KVPT_LAST - KVPT_FIRST + 1>{});
  TypeSlots neighbourhood{};
  InterpSlots(type, neighbourhood);
  // Set in both modes, since the plain family has no 2 x 2 reader. It widens by 257 even where the
  // plain reads use 256.
  s.read2x2 = neighbourhood.read2x2;
  if (interpolating) {
    s.readBilinear = neighbourhood.readBilinear;
    s.readVertical = neighbourhood.readVertical;
    s.readArea = neighbourhood.readArea;
  } else {
    // Without interpolation these slots read one pixel and move on.
    s.readBilinear = s.readVertical = s.readArea = s.read;
  }
  return s;
}

}  // namespace kvxchg
