// The plug-in record's stored bytes.
#include "softsynths/vstsynths/vstirecord.h"

#include <cstring>

namespace kvvsti {
namespace {

// Converts a plug-in record to and from a fixed byte layout, field by field, so neither struct
// padding nor the host's byte order reaches the stored form. VstiRecordToBytes and
// VstiRecordFromBytes share the same offsets and must change together; the helpers split and join
// characters and numbers low byte first.
void VstiRecPutText(unsigned char* out, const char16_t* text, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    out[2 * i] = static_cast<unsigned char>(text[i] & 0xFF);
    out[2 * i + 1] = static_cast<unsigned char>(text[i] >> 8);
  }
}

void VstiRecGetText(const unsigned char* in, char16_t* text, size_t count) {
  for (size_t i = 0; i < count; ++i) text[i] = static_cast<char16_t>(in[2 * i] | (in[2 * i + 1] << 8));
  // The last unit is overwritten, so a stored text without a terminator still ends inside its
  // field.
  text[count - 1] = 0;
}

void VstiRecPutU32(unsigned char* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t VstiRecGetU32(const unsigned char* in) {
  return in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<uint32_t>(in[3]) << 24);
}

}  // namespace

void VstiCopyText(char16_t* field, size_t capacity, const char16_t* text) {
  if (!capacity) return;
  size_t n = 0;
  if (text)
    while (n + 1 < capacity && text[n]) {
      field[n] = text[n];
      ++n;
    }
  field[n] = 0;
}

void VstiRecordToBytes(const VstiPlugInRecord& r, unsigned char out[kVstiRecordBytes]) {
  // Two bytes per unit give the offsets: 260 units end at 520, each 64-unit text adds 128 up to
  // 904, and three numbers end at 916.
  VstiRecPutText(out, r.path, 260);
  VstiRecPutText(out + 520, r.name, 64);
  VstiRecPutText(out + 648, r.product, 64);
  VstiRecPutText(out + 776, r.vendor, 64);
  VstiRecPutU32(out + 904, r.vendorVersion);
  VstiRecPutU32(out + 908, r.uniqueId);
  VstiRecPutU32(out + 912, r.flags);
}

bool VstiRecordFromBytes(const unsigned char* data, size_t size, VstiPlugInRecord* r) {
  if (!data || size != kVstiRecordBytes) return false;
  // Clears openCount as well, which the bytes do not carry.
  std::memset(r, 0, sizeof *r);
  VstiRecGetText(data, r->path, 260);
  VstiRecGetText(data + 520, r->name, 64);
  VstiRecGetText(data + 648, r->product, 64);
  VstiRecGetText(data + 776, r->vendor, 64);
  r->vendorVersion = VstiRecGetU32(data + 904);
  r->uniqueId = VstiRecGetU32(data + 908);
  r->flags = VstiRecGetU32(data + 912);
  return true;
}

}  // namespace kvvsti
