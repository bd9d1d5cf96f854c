// Loading VST plug-in libraries and answering their host callback.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/unicode.h"
#include "platform/vst/vstwrap_internal.h"

namespace {

constexpr const char kVstHostVendor[] = "Halvern Media Software";
constexpr const char kVstHostProduct[] = "kvvstwrap";
// Folders nest at most this deep below a VST_PATH folder (bundles keep
// their library one or two levels down).
constexpr int kVstMaxFolderDepth = 4;

void VstCopyText(void* ptr, const char* text) {
  if (!ptr) return;
  std::strncpy(static_cast<char*>(ptr), text, 63);
  static_cast<char*>(ptr)[63] = 0;
}

intptr_t VstHost(VstEffect* effect, int32_t opcode, int32_t, intptr_t, void* ptr, float) {
  const auto* context = effect ? static_cast<const VstHostContext*>(effect->user) : nullptr;
  switch (opcode) {
    case kVstHostVersion: return kVstHostInterfaceVersion;
    case kVstHostGetSampleRate: return context ? context->sampleRate : 44100;
    case kVstHostGetBlockSize: return context ? context->blockSize : 512;
    case kVstHostGetCurrentProcessLevel: return 0;
    case kVstHostGetVendorString: VstCopyText(ptr, kVstHostVendor); return 1;
    case kVstHostGetProductString: VstCopyText(ptr, kVstHostProduct); return 1;
    case kVstHostGetVendorVersion: return 1;
    default: return 0;  // automation, idle, time and the rest: nothing to say
  }
}

std::string VstLowerBaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
  for (char& c : base) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return base;
}

bool VstEndsWithSo(const std::string& name) { return name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0; }

void VstWalk(const std::string& folder, int depth, std::set<std::pair<dev_t, ino_t>>* seen,
             std::vector<std::string>* out) {
  struct stat st{};
  if (depth > kVstMaxFolderDepth || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  // A folder reached twice (a link back up) is walked once.
  if (!seen->insert({st.st_dev, st.st_ino}).second) return;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir))
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.emplace_back(e->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) VstWalk(path, depth + 1, seen, out);
    else if (S_ISREG(st.st_mode) && VstEndsWithSo(name)) out->push_back(path);
  }
}

}  // namespace

CLSID Vst_ClassId(int32_t uniqueId, const std::string& path) {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a over the lower-case file name
  for (char c : VstLowerBaseName(path)) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  CLSID id{};
  id.Data1 = static_cast<DWORD>(uniqueId);
  id.Data2 = 0x0B57;
  id.Data3 = static_cast<WORD>(0x5000 | ((hash >> 48) & 0x0FFF));
  for (int i = 0; i < 8; ++i) id.Data4[i] = static_cast<BYTE>(hash >> (8 * i));
  id.Data4[0] = static_cast<BYTE>((id.Data4[0] & 0x3F) | 0x80);
  return id;
}

std::vector<std::string> Vst_Folders() {
  std::vector<std::string> folders;
  const char* env = std::getenv("VST_PATH");
  std::string list;
  if (env) {
    list = env;
  } else {
    list = "/usr/lib/vst";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') list += std::string(":") + home + "/.vst";
  }
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string folder = list.substr(start, end - start);
    // A relative folder would depend on where the program was started.
    if (!folder.empty() && folder[0] == '/') folders.push_back(folder);
    start = end + 1;
  }
  return folders;
}

std::vector<std::string> Vst_FindLibraries() {
  std::vector<std::string> found;
  std::set<std::pair<dev_t, ino_t>> seen;
  for (const std::string& folder : Vst_Folders()) VstWalk(folder, 0, &seen, &found);
  std::vector<std::string> unique;
  std::set<std::string> real;
  for (const std::string& path : found) {
    char resolved[4096];
    if (!realpath(path.c_str(), resolved) || !real.insert(resolved).second) continue;
    unique.push_back(path);
  }
  return unique;
}

VstEntryPoint Vst_LoadEntry(const std::string& path) {
  if (path.empty() || path[0] != '/') return nullptr;
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  void* entry = dlsym(library, "VSTPluginMain");
  if (!entry) entry = dlsym(library, "main");
  if (!entry) {
    dlclose(library);
    return nullptr;
  }
  return reinterpret_cast<VstEntryPoint>(entry);
}

VstEffect* Vst_OpenEffect(VstEntryPoint entry) {
  if (!entry) return nullptr;
  VstEffect* effect = entry(&VstHost);
  if (!effect || effect->magic != kVstMagic || !effect->dispatcher) return nullptr;
  effect->user = nullptr;
  effect->dispatcher(effect, kVstEffOpen, 0, 0, nullptr, 0.0f);
  return effect;
}

void Vst_CloseEffect(VstEffect* effect) {
  if (effect) effect->dispatcher(effect, kVstEffClose, 0, 0, nullptr, 0.0f);
}

std::u16string Vst_EffectName(VstEffect* effect, const std::string& path) {
  char text[kVstTextBytes] = {};
  effect->dispatcher(effect, kVstEffGetEffectName, 0, 0, text, 0.0f);
  text[kVstTextBytes - 1] = 0;
  if (!text[0]) effect->dispatcher(effect, kVstEffGetProductString, 0, 0, text, 0.0f);
  text[kVstTextBytes - 1] = 0;
  if (text[0]) return Plat_FromUtf8(text);
  std::string base = path.substr(path.rfind('/') + 1);
  if (VstEndsWithSo(base)) base.resize(base.size() - 3);
  return Plat_FromUtf8(base);
}

bool Vst_DescribeEffect(VstEffect* effect, const std::string& path, VstPlugInInfo* info) {
  const intptr_t category = effect->dispatcher(effect, kVstEffGetPlugCategory, 0, 0, nullptr, 0.0f);
  if ((effect->flags & kVstFlagIsSynth) || category == kVstCategorySynth || category == kVstCategoryShell ||
      category == kVstCategoryGenerator)
    return false;
  if (effect->numInputs <= 0 || effect->numOutputs <= 0 || effect->numParams < 0) return false;
  // Blocks are processed in place: the plug-in must give back as many
  // channels as it takes, or spread one input over its outputs.
  if (effect->numInputs != effect->numOutputs && effect->numInputs != 1) return false;
  if (effect->numOutputs > 8) return false;
  if (!(effect->flags & kVstFlagCanReplacing) && !effect->process) return false;
  info->clsid = Vst_ClassId(effect->uniqueId, path);
  info->path = path;
  info->name = Vst_EffectName(effect, path);
  info->uniqueId = effect->uniqueId;
  info->inputs = effect->numInputs;
  info->outputs = effect->numOutputs;
  info->parameters = effect->numParams;
  info->effectFlags = effect->flags;
  return true;
}
