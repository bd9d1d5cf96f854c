// What the instrument host knows of one plug-in library: the record the
// driver lists, the scan fills and the settings cache stores (916 bytes,
// little-endian; the open count stays in memory).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvvsti {

inline constexpr uint32_t kVstiRecEnabled = 1;    // offered as a soft synth
inline constexpr uint32_t kVstiRecFailed = 2;     // loading faulted
inline constexpr uint32_t kVstiRecNotSynth = 4;   // no instrument
inline constexpr uint32_t kVstiRecNotVst = 8;     // no entry point or a wrong magic
inline constexpr uint32_t kVstiRecNoEditor = 32;  // the plug-in has no editor of its own

inline constexpr size_t kVstiRecordBytes = 916;

struct VstiPlugInRecord {
  char16_t path[260];
  char16_t name[64];
  char16_t product[64];  // or a status text
  char16_t vendor[64];
  uint32_t vendorVersion;
  uint32_t uniqueId;
  uint32_t flags;
  uint32_t openCount;
};

void VstiRecordToBytes(const VstiPlugInRecord& record, unsigned char out[kVstiRecordBytes]);
// False when the value is not a whole record; texts are cut to their
// field and always terminated.
bool VstiRecordFromBytes(const unsigned char* data, size_t size, VstiPlugInRecord* record);

// Copies a text into a fixed field, cut and terminated.
void VstiCopyText(char16_t* field, size_t capacity, const char16_t* text);

}  // namespace kvvsti
