// The shown-envelope masks.
#include "tracks/envelope_shown.h"

#include "host/services.h"
#include "tracks/envelope.h"

namespace {

constexpr DWORD kEsRedrawViews = 0x4;
constexpr DWORD kEsLastMaskA = 64;
constexpr DWORD kEsFirstMaskB = 65;
constexpr DWORD kEsLastMaskB = 96;
constexpr DWORD kEsFirstParam = 128;
constexpr DWORD kEsLastParam = 227;

// Every kind starts shown.
DWORD g_esMaskA = 0xFFFFFFFFu;
DWORD g_esMaskB = 0xFFFFFFFFu;

// Callers reduce the id to 0..31 first, since a shift by 32 or more is undefined for a 32-bit
// word.
void EsSetBit(DWORD* mask, DWORD bit, BOOL on) {
  if (on) *mask |= 1u << bit;
  else *mask &= ~(1u << bit);
}

}  // namespace

BOOL Envelope_IsShown(DWORD id, const tKVENVELOPE* envelope) {
  // The wrap folds ids together: 0, 32 and 64 all read bit 0, so hiding one hides the other two.
  if (id <= kEsLastMaskA) return (g_esMaskA >> (id % 32)) & 1u;
  if (id <= kEsLastMaskB) return (g_esMaskB >> (id - kEsFirstMaskB)) & 1u;
  // The masks play no part for these ids; Envelope_SetShown changes nothing for them and only
  // posts the redraw.
  if (id >= kEsFirstParam && id <= kEsLastParam) return envelope && !(envelope->flags & KVENVF_HIDDEN);
  return FALSE;
}

int Envelope_SetShown(DWORD id, BOOL on) {
  if (id <= kEsLastMaskA) {
    EsSetBit(&g_esMaskA, id % 32, on);
    if (id == KVENV_PAN) {
      EsSetBit(&g_esMaskA, KVENV_FRONTREAR, on);
      EsSetBit(&g_esMaskA, KVENV_CENTRE, on);
    }
  } else if (id <= kEsLastMaskB) {
    EsSetBit(&g_esMaskB, id - kEsFirstMaskB, on);
  }
  Host_PostAppUpdate(kEsRedrawViews);
  return 0;
}

void Envelope_GetShownMasks(DWORD* maskA, DWORD* maskB) {
  if (maskA) *maskA = g_esMaskA;
  if (maskB) *maskB = g_esMaskB;
}

// Posts no redraw, unlike Envelope_SetShown, so a caller with open views has to ask for one.
void Envelope_SetShownMasks(DWORD maskA, DWORD maskB) {
  g_esMaskA = maskA;
  g_esMaskB = maskB;
}
