// MIDI event records as a stream holds them (32-byte records, long ones
// followed by their bytes), converted to plug-in events and back and run
// through both MIDI plug-in queue kinds with the walks, edits, insertions
// and drains a plug-in and the program make.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/com/taskmem.h"
#include "tarnk/fxhost/midi/eventqueue.h"

namespace {

struct MidiFuzzInput {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  // Takes four bytes, lowest first; bytes past the end count as zero. 40 00 00 80 gives
  // 0x80000040, which as the mask sets the 0x40 creation flag and, through mask >> 31, a filter
  // count of one.
  uint32_t Word() {
    uint32_t w = 0;
    for (int i = 0; i < 4 && at < size; ++i) w |= uint32_t(data[at++]) << (8 * i);
    return w;
  }
};

// Edits the queue while walking it. Insertions could keep lengthening the walk, hence the cap of
// 64 steps.
void MidiFuzzExercise(IKvZUVAEventQueue* q, DWORD mask, DWORD editByte) {
  void* entry = nullptr;
  MPEVENT ev{};
  DWORD_PTR cursor = 0;
  HRESULT hr = q->GetFirstEvent(&entry, &ev, &cursor, mask);
  for (int steps = 0; hr == S_OK && entry && steps < 64; ++steps) {
    // A plain copy that shares any data pointer with ev, so only ev is freed.
    MPEVENT edit = ev;
    if (!MPEvent_IsLong(edit.kind)) edit.bytes[0] = static_cast<BYTE>(editByte);
    q->SetEventData(entry, &edit);
    // Steps 1, 4 and 7 insert, steps 2 and 6 delete, and step 10 does both with the same entry.
    if (steps % 3 == 1) q->InsertNewEvent(entry, &edit);
    if (steps % 4 == 2) q->DeleteEvent(entry);
    MPEvent_FreeData(&ev);
    if (!cursor) break;
    // Stepping back works on a copy, so the cursor that GetNextEvent continues from stays put.
    DWORD_PTR back = cursor;
    void* prev = nullptr;
    if (q->GetPrevEvent(&prev, &ev, &back, mask) == S_OK && prev) MPEvent_FreeData(&ev);
    hr = q->GetNextEvent(&entry, &ev, &cursor, mask);
  }
  if (hr == S_OK && entry) MPEvent_FreeData(&ev);
  q->ClearEventFlags(KVQ_STATE_PASS);
  q->SortEvents();
  KVMIDIEVENT out{};
  while (q->ReadMIDIEvent(0, &out, TRUE) == S_OK) {
  }
  q->Flush(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  MidiFuzzInput in{data, size};
  const DWORD mask = in.Word();
  const DWORD editByte = in.Word();
  IKvZUVAEventQueue* heap = nullptr;
  IKvZUVAEventQueue* list = nullptr;
  if (NUV_CreateEventQueue2(&heap, mask & 0x40) != S_OK || NUV_CreateEventQueue(&list, 1) != S_OK) return 0;
  std::vector<uint8_t> record;
  while (in.at + sizeof(KVMIDIEVENT) <= size) {
    KVMIDIEVENT head;
    // Copied out because a long record can leave the next one at an unaligned offset.
    std::memcpy(&head, data + in.at, sizeof head);
    // The stream's own bound: a long record's bytes must all be there.
    const size_t n = (head.message & KVMIDIEVENT_LONG) ? (head.message & KVMIDIEVENT_LONG_COUNT) : 0;
    const size_t bytes = (head.message & KVMIDIEVENT_LONG) ? KVMIDIEVENT_LONG_OFFSET + n : sizeof(KVMIDIEVENT);
    if (in.at + bytes > size) break;
    record.assign(data + in.at, data + in.at + bytes);
    // A long record with few bytes may be smaller than the struct; zeros fill it up so that event
    // covers a whole KVMIDIEVENT, while in.at moves on by the unpadded size.
    if (record.size() < sizeof(KVMIDIEVENT)) record.resize(sizeof(KVMIDIEVENT));
    in.at += bytes;
    auto* event = reinterpret_cast<KVMIDIEVENT*>(record.data());
    MPEVENT ev{};
    if (NUV_MIDIEventToMPEvent(event, &ev) == S_OK) {
      KVMIDIEVENT* back = nullptr;
      LONG count = 0;
      if (NUV_MPEventToMIDIEvent(&ev, &back, &count) == S_OK) CoTaskMemFree(back);
      MPEvent_FreeData(&ev);
    }
    heap->InsertMIDIEvent(event, head.block & 3, head.source & 3);
    if (!(head.message & KVMIDIEVENT_LONG)) list->InsertMIDIEvent(event, 0, 0);
  }
  const DWORD port = 1;
  KVZUVAFILTER ports{mask >> 31, &port};
  // Set after the insertions, so the filters meet events already queued; list gets none.
  heap->SetFilters(&ports, nullptr);
  MidiFuzzExercise(heap, mask, editByte);
  MidiFuzzExercise(list, mask, editByte);
  heap->Release();
  list->Release();
  return 0;
}
