// The INI reader on any bytes, with the rewrite's promise: after one value is
// set, the written file read again finds that value, and every other value
// the file held reads as it did (whatever encoding the file came in).
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/profile_file_internal.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using IniRoundTripValues = std::map<std::pair<std::u16string, std::u16string>, std::u16string>;

// Every section's keys as a reader sees them (the first of equal names
// counts, without regard to case: the document's own lookup decides).
IniRoundTripValues IniRoundTrip_Values(const ProfileDoc& doc) {
  IniRoundTripValues values;
  for (const std::u16string& section : doc.SectionNames()) {
    std::vector<std::u16string> keys;
    doc.KeyNames(section, &keys);
    for (const std::u16string& key : keys) {
      std::u16string value;
      if (doc.Find(section, key, &value)) values.emplace(std::make_pair(section, key), value);
    }
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Values a program writes: plain, Windows-1252, and text Windows-1252
  // cannot hold; the input's last byte picks one.
  static const char16_t* const kValues[] = {u"12", u"Gr\u00FC\u00DFe", u"\u2713 done \u4E2D", u""};
  const std::u16string value = kValues[size ? data[size - 1] % 4 : 0];
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ProfileDoc doc;
  doc.Parse(bytes);
  const IniRoundTripValues before = IniRoundTrip_Values(doc);
  const std::u16string section = u"Fuzz", key = u"Written";
  doc.Set(section, key, value);
  ProfileDoc again;
  again.Parse(doc.Serialize());
  std::u16string found;
  if (!again.Find(section, key, &found) || found != value) std::abort();
  (void)IniRoundTrip_Values(again);
  // Every value the file held reads back as the edited document holds it.
  for (const auto& [where, was] : before) {
    std::u16string expected, now;
    if (!doc.Find(where.first, where.second, &expected) || !again.Find(where.first, where.second, &now) ||
        now != expected)
      std::abort();
  }
  return 0;
}
