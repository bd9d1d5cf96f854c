/*
 * Lays out compiled resources as one block: a 12-byte header, a table of 20-byte entries, the
 * strings the entries refer to, then the data. The table is reserved as zeros and patched in two
 * passes, since an offset is known only when its bytes are appended. Offsets count from the start
 * of the section.
 */
#include "tools/tarnrc/section.h"

#include <map>
#include <stdexcept>

namespace tarnrc {

namespace {
constexpr uint32_t kHeaderSize = 12;
constexpr uint32_t kEntrySize = 20;
constexpr uint32_t kStringFlag = 0x80000000u;
}  // namespace

std::vector<uint8_t> BuildSection(const std::vector<Resource>& resources) {
  Bytes b;
  for (char c : {'T', 'R', 'S', 'C'}) b.U8(static_cast<uint8_t>(c));
  b.U32(1);  // version
  b.U32(resources.size());
  const size_t entries = kHeaderSize;  // the entries follow the fixed header
  for (size_t k = 0; k < resources.size() * kEntrySize; ++k) b.U8(0);

  // Names and types spelled as strings: WORD length, the UTF-16 units, a
  // terminator; each written once.
  std::map<std::u16string, uint32_t> strings;
  // Returns a plain number, or a string's offset with the top bit set. With two entries the first
  // string lies at 12 + 40 = 52, so its reference is 0x80000034.
  auto ref = [&](const ResId& id) -> uint32_t {
    if (!id.isString) return id.num;
    auto it = strings.find(id.str);
    if (it != strings.end()) return it->second;
    uint32_t at = static_cast<uint32_t>(b.size()) | kStringFlag;
    b.U16(id.str.size());
    b.Str(id.str);
    strings[id.str] = at;
    return at;
  };
  for (size_t k = 0; k < resources.size(); ++k) {
    const Resource& r = resources[k];
    size_t e = entries + k * kEntrySize;
    b.Put32(e, ref(r.type));
    b.Put32(e + 4, ref(r.name));
    b.Put16(e + 8, r.lang);
    b.Put16(e + 10, 0);
  }
  for (size_t k = 0; k < resources.size(); ++k) {
    const Resource& r = resources[k];
    b.Align(8);
    size_t e = entries + k * kEntrySize;
    b.Put32(e + 12, static_cast<uint32_t>(b.size()));
    b.Put32(e + 16, static_cast<uint32_t>(r.data.size()));
    b.Append(r.data);
    // Keeps offsets below bit 31, which marks strings.
    if (b.size() >= kStringFlag) throw std::runtime_error("resource section larger than 2 GB");
  }
  return std::move(b.data());
}

}  // namespace tarnrc
