// Cutting a segment's output span into pieces.
#include "tarnk/loops/pieces.h"

#include <cmath>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/kvapi.h"
#include "tarnk/loops/loop_internal.h"

namespace {

// The strategies of the piece builder.
enum Strategy {
  kOneCrossfadeAcross = 1,  // one crossfade over the span, minding the end of the audio
  kHeadCrossfadeTail = 2,
  kLoopInside = 3,
  kShortenIntoEnd = 6,
  kOneCrossfade = 7,
  kCopyCrossfadeCopy = 8,
  kExact = 11,
  kVarispeed = 12,
  kOnceThenSilence = 13,
};

// Appends pieces to the segment's list, which must exist before the first Add. The segment is
// borrowed, not owned.
class PieceWriter {
 public:
  PieceWriter(tKVFADESEGMENT* seg) : seg_(seg) {}
  void Add(INT32 kind, INT32 length, INT32 offset, INT32 src1, INT32 src2, INT32 fadeLength, INT32 fadePosition,
           INT32 index = -1) {
    tKVPIECE p = {};
    // Without an explicit index the piece takes the count before insertion, so the first one gets
    // 0.
    p.index = index >= 0 ? index : seg_->pieces->count;
    p.loop = seg_->loop;
    p.segment = seg_;
    p.kind = kind;
    p.length = length;
    p.offset = offset;
    p.source1 = src1;
    p.source2 = src2;
    p.fadeLength = fadeLength;
    p.fadePosition = fadePosition;
    // A piece that cannot be stored leaves a gap the renderer fills from
    // the audio after the slice.
    KvList_InsertOne(seg_->pieces, -1, &p);
  }
  // The piece is its own complete fade: fade length equals length and the position is 0.
  void Plain(INT32 kind, INT32 length, INT32 offset, INT32 src1) { Add(kind, length, offset, src1, 0, length, 0); }

 private:
  tKVFADESEGMENT* seg_;
};

// Sorts the span T against the segment length L: column 0 equal, 1 shorter, 2 longer by less than
// 35 %, 3 longer still. For L 1000, a T of 1349 is column 2 and 1350 is column 3.
Strategy Choose(INT32 method, INT32 L, INT32 T) {
  // Widened to 64 bits first, since L * 135 can overflow 32.
  const INT64 l135 = static_cast<INT64>(static_cast<DWORD>(L)) * 135 / 100;
  const INT64 t200 = static_cast<DWORD>(T) / 200;
  const INT64 diff = static_cast<INT64>(T) - L;  // positive: the span is longer
  const DWORD uT = static_cast<DWORD>(T), uL = static_cast<DWORD>(L);
  const int column = uT == uL ? 0 : (uT < uL ? 1 : (uT < l135 ? 2 : 3));
  switch (method) {
    case KVLOOP_METHOD_LOOPING:
      if (column == 0) return kExact;
      if (column == 1) return -diff < t200 ? kVarispeed : kShortenIntoEnd;
      // Differences under half a percent of the span are absorbed by speed: for L 1000, T 1004 is
      // varispeed (4 < 5), while 1005 gets a crossfade.
      if (diff < t200) return kVarispeed;
      return column == 2 ? kCopyCrossfadeCopy : kLoopInside;
    case KVLOOP_METHOD_NONLOOPING:
      return column == 1 ? kShortenIntoEnd : kOneCrossfadeAcross;
    case KVLOOP_METHOD_PITCHSHIFT:
      return column == 0 ? kExact : kVarispeed;
    case KVLOOP_METHOD_FIXED:
      return column == 0 ? kExact : (column == 1 ? kShortenIntoEnd : kOnceThenSilence);
    case KVLOOP_METHOD_HEADTAIL:
      if (column == 1) return kOneCrossfade;
      return column == 3 ? kHeadCrossfadeTail : kCopyCrossfadeCopy;
    default:
      // Stored methods are validated to 1..4; anything else loops when the
      // span is longer and shortens otherwise, never asking for negative
      // lengths.
      return T >= L ? kLoopInside : kShortenIntoEnd;
  }
}

}  // namespace

extern "C" {

// Finds the frames each pass advances when k passes of L, overlapping by v, fill T: k*L - (k-1)*v
// = T. For L 1000 and T 3000, k 4 gives v 333, below 340; k 5 gives 500, so 500 is returned. The
// search ends because v approaches L as k grows.
KVAPI INT32 loop_LoopCrossfadeLength(INT32 L, INT32 T) {
  if (L <= 0) return 0;
  const double l = L, t = T;
  // v reaches 0.34·L at about k = (T − 0.34·L) ÷ 0.66·L; start a little before.
  double k = std::floor((t - 0.34 * l) / (0.66 * l)) - 2.0;
  // Keeps k - 1 at least 1 for the division below.
  if (!(k >= 2.0)) k = 2.0;
  for (;; k += 1.0) {
    const double v = (k * l - t) / (k - 1.0);
    if (!(v >= 0.34 * l)) continue;
    // An overlap above three quarters of L is replaced by 0.35 L.
    if (v > 0.75 * l) return static_cast<INT32>(l - 0.35 * l + 0.5);
    if (v == 0.0) return static_cast<INT32>(l - 0.35 * l + 0.5);
    return static_cast<INT32>(l - v + 0.5);
  }
}

// Rebuilds the segment's piece list for a span of T frames. The list is created once and emptied
// on later calls; if creation fails, the method returns before piecesValid is set.
KVAPI HRESULT loop_BuildPieces(tKVFADESEGMENT* seg, INT32 T, DWORD samplesPerWholeNote, INT32 method) {
  (void)samplesPerWholeNote;
  if (!seg->pieces) {
    KV_RETURN_IF_FAILED(
        KvList_CreateExZ(&seg->pieces, sizeof(tKVPIECE), KVLOOP_PIECE_CAPACITY, 4, KVLOOP_LISTFLAGS, 0, 0, 0));
  }
  if (seg->pieces->count > 0) KvList_DeleteList(seg->pieces, 0, -1, FALSE);
  seg->lastMethod = method;
  const tKVLOOP* loop = seg->loop;
  const INT32 S = seg->start, L = seg->length;
  const INT32 N = static_cast<INT32>(loop ? loop_GetFrameCount(loop) : 0);
  PieceWriter w(seg);
  // Nothing to cut: an empty list is still a valid result.
  if (T < 0 || L <= 0) {
    seg->piecesValid = 1;
    return S_OK;
  }
  Strategy st = Choose(method, L, T);
  INT32 X = 0;
  // A span many times longer than the audio would need a crossfade piece
  // for every pass over it.
  if (st == kOneCrossfadeAcross && S + L - T < 0 && static_cast<INT64>(T) > static_cast<INT64>(N) * KVLOOP_MAX_LOOP_REPEATS)
    st = kVarispeed;
  if (st == kLoopInside) {
    X = loop_LoopCrossfadeLength(L, T);
    // Each turn of the loop below covers up to X frames, so this also bounds the number of pieces.
    if (X < 1 || X > L || static_cast<INT64>(T - L) > static_cast<INT64>(X) * KVLOOP_MAX_LOOP_REPEATS)
      st = kVarispeed;
  }
  switch (st) {
    case kExact:
      w.Plain(KVPIECE_COPY, T, 0, S);
      break;
    case kVarispeed:
      w.Plain(KVPIECE_VARISPEED, T, 0, S);
      break;
    case kShortenIntoEnd: {
      // A span more than about 5 % shorter fades over two thirds of its length, otherwise over one
      // third: for L 1000, T 900 gives x 600 and T 960 gives 320. The second source starts x
      // frames before the segment's end, so the piece lands exactly on it.
      const INT32 x = (static_cast<INT64>(T) + T / 20 < L) ? static_cast<INT32>(2LL * T / 3) : T / 3;
      w.Plain(KVPIECE_COPY, T - x, 0, S);
      w.Add(KVPIECE_CROSSFADE, x, T - x, S + T - x, S + L - x, x, 0);
      break;
    }
    case kOneCrossfade:
      w.Add(KVPIECE_CROSSFADE, T, 0, S, S + L - T, T, 0, 1);
      break;
    case kOneCrossfadeAcross: {
      // Start of the second source, placed so that it ends with the segment. It lies before S when
      // T exceeds L.
      const INT32 B = S + L - T;
      if (B >= 0 && static_cast<INT64>(S) + T <= N) {
        w.Add(KVPIECE_CROSSFADE, T, 0, S, B, T, 0);
      } else if (B >= 0) {
        // E is how far the first source would run past the audio. With N 1000, S 200, L 700, T
        // 850, B is 50 and E is 50: 800 frames play, then 50 more with the first source back at 0.
        // Both pieces share fade length T, so the fade continues unbroken.
        const INT32 E = S + T - N;
        w.Add(KVPIECE_CROSSFADE, T - E, 0, S, B, T, 0);
        w.Add(KVPIECE_CROSSFADE, E, T - E, 0, B + T - E, T, T - E, 1);
      } else if (N > 0) {
        // The double modulo brings negative positions into 0 to N-1 as well.
        INT32 s1 = ((S % N) + N) % N, s2 = ((B + N) % N + N) % N, done = 0;
        while (done < T) {
          INT32 n = T - done;
          // Each piece stops where either source reaches the end of the audio, so no piece reads
          // across the wrap.
          if (N - s2 < n) n = N - s2;
          if (N - s1 < n) n = N - s1;
          w.Add(KVPIECE_CROSSFADE, n, done, s1, s2, T, done);
          s2 = (s2 + n) % N;
          s1 = (s1 + n) % N;
          done += n;
        }
      }
      break;
    }
    case kCopyCrossfadeCopy: {
      const INT32 E = T - L;
      INT32 A, B, C;
      // A small excess is hidden in a fade over half the span: T 1200, L 1000 gives 300, 600, 300.
      // A larger one keeps E frames intact at each end: T 5000, L 4000 gives 1000, 3000, 1000.
      if (E <= 512) {
        B = T / 2;
        A = (T - B) / 2;
        C = T - B - A;
      } else {
        A = C = E;
        B = T - 2 * E;
      }
      w.Plain(KVPIECE_COPY, A, 0, S);
      // The second source lags the first by E frames, which repeats the surplus, and runs straight
      // into the closing copy.
      w.Add(KVPIECE_CROSSFADE, B, A, S + A, S + L - C - B, B, 0);
      w.Plain(KVPIECE_COPY, C, A + B, S + L - C);
      break;
    }
    case kLoopInside: {
      // With S 0, L 1000, T 3000, X 500: copy 0-500, then four turns of 250 copied from P (500)
      // and 250 crossfaded back to P, then the last 500 frames.
      const INT32 H = X / 2, P = S + L - X;
      w.Plain(KVPIECE_COPY, L - X, 0, S);
      INT32 remaining = T - L, r = L - X, next = L - X;
      while (remaining > 0) {
        if (remaining > H) {
          // Leaves H frames for the crossfade, so the final turn ends exactly where the closing
          // copy begins.
          const INT32 n = (remaining - H < X - H) ? remaining - H : X - H;
          w.Plain(KVPIECE_COPY, n, next, P);
          r = (L - X) + n;
          remaining -= n;
          next += n;
        }
        const INT32 c = H < remaining ? H : remaining;
        remaining -= c;
        // A single frame has no room to fade, so the one just before P is copied.
        if (c == 1)
          w.Plain(KVPIECE_COPY, 1, next, P - 1);
        else if (c > 1)
          w.Add(KVPIECE_CROSSFADE, c, next, S + r, P - c, c, 0);
        next += c;
      }
      w.Plain(KVPIECE_COPY, X, T - X, S + L - X);
      break;
    }
    case kOnceThenSilence: {
      // Ramps of 1/500 second, 88 frames at 44100 Hz. If two of them do not fit into L, the audio
      // is replaced by silence.
      const INT32 D = static_cast<INT32>(loop ? loop->format.nSamplesPerSec / 500 : 0);
      if (2LL * D >= L) {
        w.Plain(KVPIECE_SILENCE, L, 0, 0);
      } else {
        w.Plain(KVPIECE_FADEIN, D, 0, S);
        w.Plain(KVPIECE_COPY, L - 2 * D, D, S + D);
        w.Plain(KVPIECE_FADEOUT, D, L - D, S + L - D);
      }
      w.Plain(KVPIECE_SILENCE, T - L, L, 0);
      break;
    }
    case kHeadCrossfadeTail: {
      // The crossfade takes at most the last 1024 frames of the head. H 5000 and T 20000 give a
      // copy of 3976, a fade of 1024 and U 15000, the tail ending at Q.
      const INT32 H = seg->headLength, Xh = H < 1024 ? H : 1024, U = T - (H - Xh) - Xh, Q = seg->tailPosition;
      if (H - Xh != 0) w.Plain(KVPIECE_COPY, H - Xh, 0, S);
      w.Add(KVPIECE_CROSSFADE, Xh, H - Xh, S + H - Xh, Q - U - Xh, Xh, 0);
      w.Plain(KVPIECE_COPY, U, H, Q - U);
      break;
    }
  }
  seg->piecesValid = 1;
  return S_OK;
}

}  // extern "C"
