/*
 * Turns a list of folders into the set of plug-ins the module offers. Scan walks the folders,
 * AddLibrary loads each library and sorts its ports into lists, and DefaultValue works out a
 * starting value per control input. The resulting sets are cached by the folder list under one
 * lock and are never freed, so pointers and references into them stay valid across a rescan.
 */
#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ladspa/ladspa_ids.h"
#include "platform/ladspa/ladspa_plugins.h"
#include "platform/unicode.h"

namespace {

constexpr const char* kDefaultLadspaPath = "/usr/lib/ladspa";

float DefaultValue(const LADSPA_PortRangeHint& hint, double rate) {
  const LADSPA_PortRangeHintDescriptor h = hint.HintDescriptor;
  float lo = hint.LowerBound;
  float hi = hint.UpperBound;
  // Such bounds are fractions of the sample rate: an upper bound of 0.5 at 44100 becomes 22050.
  if (LADSPA_IS_HINT_SAMPLE_RATE(h)) {
    lo = static_cast<float>(lo * rate);
    hi = static_cast<float>(hi * rate);
  }
  // The logarithm needs both bounds above zero; otherwise the scale falls back to linear.
  const bool log = LADSPA_IS_HINT_LOGARITHMIC(h) && lo > 0 && hi > 0;
  // Between 20 and 20000 the middle is about 632 on the logarithmic scale and 10010 on the linear
  // one.
  auto between = [&](float share) {
    return log ? std::exp(std::log(lo) * (1 - share) + std::log(hi) * share) : lo * (1 - share) + hi * share;
  };
  switch (h & LADSPA_HINT_DEFAULT_MASK) {
    case LADSPA_HINT_DEFAULT_MINIMUM: return lo;
    case LADSPA_HINT_DEFAULT_LOW: return between(0.25f);
    case LADSPA_HINT_DEFAULT_MIDDLE: return between(0.5f);
    case LADSPA_HINT_DEFAULT_HIGH: return between(0.75f);
    case LADSPA_HINT_DEFAULT_MAXIMUM: return hi;
    case LADSPA_HINT_DEFAULT_0: return 0.0f;
    case LADSPA_HINT_DEFAULT_1: return 1.0f;
    case LADSPA_HINT_DEFAULT_100: return 100.0f;
    case LADSPA_HINT_DEFAULT_440: return 440.0f;
    default:
      if (LADSPA_IS_HINT_BOUNDED_BELOW(h) && LADSPA_IS_HINT_BOUNDED_ABOVE(h)) return between(0.5f);
      if (LADSPA_IS_HINT_BOUNDED_BELOW(h)) return lo;
      // Zero unless the bound lies below it: an upper bound of -6 gives -6.
      if (LADSPA_IS_HINT_BOUNDED_ABOVE(h)) return std::min(hi, 0.0f);
      return 0.0f;
  }
}

std::u16string Wide(const char* text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  // The count includes the terminator, so 1 means empty text and 0 a failed conversion. "Gain"
  // gives 5 and is cut back to 4 below.
  if (n <= 1) return std::u16string();
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

void AddLibrary(const std::string& path, std::vector<LadspaPlugIn>* out) {
  // The libraries stay loaded for the process: their descriptors are used
  // until it ends.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) return;
  auto entry = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(library, "ladspa_descriptor"));
  if (!entry) {
    dlclose(library);
    return;
  }
  for (unsigned long i = 0;; ++i) {
    const LADSPA_Descriptor* d = entry(i);
    if (!d) break;
    if (!d->Label || !d->run || !d->instantiate || !d->connect_port || !d->PortDescriptors) continue;
    LadspaPlugIn p{};
    p.descriptor = d;
    p.clsid = Plat_LadspaClassId(d->UniqueID, d->Label);
    p.name = Wide(d->Name ? d->Name : d->Label);
    for (unsigned long port = 0; port < d->PortCount; ++port) {
      const LADSPA_PortDescriptor pd = d->PortDescriptors[port];
      if (LADSPA_IS_PORT_AUDIO(pd)) {
        (LADSPA_IS_PORT_INPUT(pd) ? p.audioIn : p.audioOut).push_back(port);
      } else if (LADSPA_IS_PORT_INPUT(pd)) {
        // controlIn and defaults grow together, so one index serves both.
        p.controlIn.push_back(port);
        p.defaults.push_back(d->PortRangeHints ? DefaultValue(d->PortRangeHints[port], 44100.0) : 0.0f);
      } else {
        p.controlOut.push_back(port);
      }
    }
    if (p.audioIn.empty() || p.audioIn.size() != p.audioOut.size()) continue;
    out->push_back(std::move(p));
  }
}

std::vector<LadspaPlugIn> Scan(const std::string& paths) {
  std::vector<LadspaPlugIn> found;
  size_t start = 0;
  // For "/a:/b" start goes 0, 3, 6 and the loop ends past the size of 5. Empty parts are skipped.
  while (start <= paths.size()) {
    size_t end = paths.find(':', start);
    if (end == std::string::npos) end = paths.size();
    const std::string folder = paths.substr(start, end - start);
    start = end + 1;
    // Relative folders would depend on the process's current folder.
    if (folder.empty() || folder[0] != '/') continue;
    DIR* dir = opendir(folder.c_str());
    if (!dir) continue;
    std::vector<std::string> files;
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) files.push_back(folder + "/" + name);
    }
    closedir(dir);
    // readdir gives no fixed order. Sorting keeps the result stable, which matters as Ladspa_Find
    // takes the first match when a class id occurs twice.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) AddLibrary(f, &found);
  }
  return found;
}

}  // namespace

namespace {

// One scan per value of LADSPA_PATH until a rescan; every set stays for the
// process, as the filters made from them point into them.
struct ScanSets {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<std::vector<LadspaPlugIn>>> current;
  // Sets a rescan replaced: filters made from them still point into them.
  std::vector<std::unique_ptr<std::vector<LadspaPlugIn>>> replaced;
};

ScanSets& Sets() {
  static ScanSets sets;
  return sets;
}

std::string CurrentPaths() {
  const char* env = std::getenv("LADSPA_PATH");
  return env && *env ? env : kDefaultLadspaPath;
}

}  // namespace

const std::vector<LadspaPlugIn>& Ladspa_PlugIns() {
  const std::string paths = CurrentPaths();
  ScanSets& sets = Sets();
  // Held during the scan too, so threads asking at once wait for one scan instead of each starting
  // their own.
  std::lock_guard<std::mutex> held(sets.lock);
  auto& set = sets.current[paths];
  if (!set) set = std::make_unique<std::vector<LadspaPlugIn>>(Scan(paths));
  return *set;
}

const std::vector<LadspaPlugIn>& Ladspa_Rescan() {
  const std::string paths = CurrentPaths();
  // Scans before taking the lock, so other callers can go on using the old set meanwhile.
  auto fresh = std::make_unique<std::vector<LadspaPlugIn>>(Scan(paths));
  ScanSets& sets = Sets();
  std::lock_guard<std::mutex> held(sets.lock);
  auto& current = sets.current[paths];
  if (current) sets.replaced.push_back(std::move(current));
  current = std::move(fresh);
  return *current;
}

// The pointer stays valid for the process, even after a rescan; null when no current plug-in has
// the id.
const LadspaPlugIn* Ladspa_Find(REFCLSID clsid) {
  for (const auto& p : Ladspa_PlugIns())
    if (p.clsid == clsid) return &p;
  return nullptr;
}
