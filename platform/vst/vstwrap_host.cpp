// Loading VST plug-in libraries and answering their host callback.
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/unicode.h"
#include "platform/vst/vstwrap_internal.h"

namespace {

// Loads VST libraries, opens effect instances from them and describes them to the wrapper.
// Vst_LoadEntry yields the entry point, Vst_OpenEffect calls it with VstHost as the callback, and
// Vst_DescribeEffect then questions the opened instance and derives its class id. An instance that
// was opened has to be ended with Vst_CloseEffect. VstHost finds its answers through the effect's
// user pointer, which Vst_OpenEffect leaves null until the instance's owner sets it.
constexpr const char kVstHostVendor[] = "Halvern Media Software";
constexpr const char kVstHostProduct[] = "kvvstwrap";

// Fills 64 bytes whatever the text's length, as strncpy pads with zeros; longer texts are cut to
// 63 characters.
void VstCopyText(void* ptr, const char* text) {
  if (!ptr) return;
  std::strncpy(static_cast<char*>(ptr), text, 63);
  static_cast<char*>(ptr)[63] = 0;
}

intptr_t VstHost(VstEffect* effect, int32_t opcode, int32_t, intptr_t, void* ptr, float) {
  // A plug-in may call from inside its entry function, before there is an effect, so a null effect
  // gets the defaults 44100 and 512.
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
  // Plain ASCII folding, independent of the locale, so the class id does not vary with the
  // system's language; other bytes stay as they are.
  for (char& c : base) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return base;
}

bool VstEndsWithSo(const std::string& name) { return name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0; }

}  // namespace

CLSID Vst_ClassId(int32_t uniqueId, const std::string& path) {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a over the lower-case file name
  for (char c : VstLowerBaseName(path)) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  CLSID id{};
  // MapClsid recognises a plug-in by Data1 and Data2 alone, so nothing that depends on the file
  // name may go into them.
  id.Data1 = static_cast<DWORD>(uniqueId);
  id.Data2 = 0x0B57;
  // Keeps 12 bits of the hash under a leading 5: if the shifted hash is 0xABCD, Data3 becomes
  // 0x5BCD.
  id.Data3 = static_cast<WORD>(0x5000 | ((hash >> 48) & 0x0FFF));
  for (int i = 0; i < 8; ++i) id.Data4[i] = static_cast<BYTE>(hash >> (8 * i));
  id.Data4[0] = static_cast<BYTE>((id.Data4[0] & 0x3F) | 0x80);
  return id;
}

VstEntryPoint Vst_LoadEntry(const std::string& path) {
  if (path.empty() || path[0] != '/') return nullptr;
  // RTLD_LOCAL keeps equally named symbols of several plug-ins apart; RTLD_NOW makes unresolved
  // functions fail here rather than in mid-call.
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
  // Cleared before the open call, during which the plug-in may already ask VstHost questions.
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
  // Matches kVstMaxChannels, which sizes the port arrays in VstFilter::Process.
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
