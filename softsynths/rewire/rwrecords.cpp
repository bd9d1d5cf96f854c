// The engine's codes as HRESULTs, bit fields, and record set-up.
#include <cstring>

#include "softsynths/rewire/rwbinding.h"

namespace {
// Turns engine result codes into HRESULTs, handles bit sets kept in 32-bit words, and zeroes and
// fills the blocks and events exchanged with the engine. The functions keep no state and work on
// storage that the caller owns.
constexpr HRESULT kRwRecordsBusy = static_cast<HRESULT>(0x80040964);
}

HRESULT ReWireError_ToHResult(int32_t code) {
  switch (code) {
    case RW_OK:
      return S_OK;
    case RW_NOTHING_DONE:
      return S_FALSE;
    case 2:
    case RW_NO_MEMORY:
      return E_OUTOFMEMORY;
    case 4:
    case RW_ALREADY_OPEN:
    case RW_MIXER_RUNNING:
      return kRwRecordsBusy;
    case 5:
    case RW_BAD_LIBRARY:
    case RW_NO_ENTRY:
    case 202:
      return E_FAIL;
    default:
      // Codes 105 to 113 without a case of their own are plain failures; any other unknown code is
      // E_UNEXPECTED.
      return code >= 105 && code <= 113 ? E_FAIL : E_UNEXPECTED;
  }
}

// Whole words are cleared: 33 bits round up to 2 words, so the array must be that long.
void KvBitmap_Clear(uint32_t* words, uint32_t bits) { std::memset(words, 0, ((bits + 31) / 32) * sizeof(uint32_t)); }
// Bit 37 is bit 5 of word 1.
void KvBitmap_SetBit(uint32_t* words, uint16_t bit) { words[bit >> 5] |= 1u << (bit & 31); }
void KvBitmap_ClearBit(uint32_t* words, uint16_t bit) { words[bit >> 5] &= ~(1u << (bit & 31)); }
bool KvBitmap_TestBit(const uint32_t* words, uint16_t bit) { return (words[bit >> 5] >> (bit & 31)) & 1u; }
// The counter is 32 bits wide: a 16-bit one would wrap after 65535 and never reach an end of
// 65536.
void KvBitmap_SetRange(uint32_t* words, uint16_t first, uint16_t count) {
  for (uint32_t b = first; b < static_cast<uint32_t>(first) + count; ++b) KvBitmap_SetBit(words, static_cast<uint16_t>(b));
}

void ReWire_InitDriveIn(RwDriveInBlock* block, RwEvent* events, uint32_t capacity) {
  std::memset(block, 0, sizeof *block);
  block->size = sizeof *block;
  block->events = {sizeof(RwEventList), sizeof(RwEvent), 0, capacity, events};
  if (events) std::memset(events, 0, capacity * sizeof(RwEvent));
}

void ReWire_InitDriveOut(RwDriveOutBlock* block, RwEvent* events, uint32_t capacity) {
  std::memset(block, 0, sizeof *block);
  block->size = sizeof *block;
  block->events = {sizeof(RwEventList), sizeof(RwEvent), 0, capacity, events};
  if (events) std::memset(events, 0, capacity * sizeof(RwEvent));
}

void ReWire_InitMidiEvent(RwMidiEvent* event, uint16_t bus, uint16_t channel) {
  std::memset(event, 0, sizeof *event);
  event->type = RW_EVENT_MIDI;
  event->bus = bus;
  event->channel = channel;
}
