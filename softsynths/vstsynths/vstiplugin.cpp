// Loading an instrument library, the guarded calls into it and the host
// callback that answers it.
#include <dlfcn.h>

#include <cfenv>
#include <cmath>
#include <cstring>

#include "platform/crash.h"
#include "platform/files/pathmap.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "platform/vst/vstlibrary.h"
#include "softsynths/vstsynths/vstidevice.h"
#include "softsynths/vstsynths/vstiguard.h"
#include "tarnk/core/errors/kvresult.h"

namespace kvvsti {
namespace {

// Loads an instrument library and carries the calls in both directions. LoadPlugIn finds the entry
// point, runs it, opens the effect it returns and reads its names and outputs into the device and
// the record. Calls into the plug-in run under VstiGuard, so that an absorbed fault becomes an
// error result instead of ending the host. Calls from the plug-in arrive in VstiHostCallback,
// which finds the device through the effect's user field and passes them to HostCallback. Both
// directions share flags_ and effect_, and a null effect_ makes the calling methods return early.
struct VstiCanDo {
  const char* name;
  intptr_t answer;
};
// The answers follow the VST convention: 1 is yes, -1 is no and 0 is don't know. Strings not in
// the table also get 0.
constexpr VstiCanDo kVstiCanDoTable[] = {
    {"sendVstEvents", 1},      {"sendVstMidiEvent", 1},        {"sendVstTimeInfo", 1},
    {"receiveVstEvents", -1},  {"receiveVstMidiEvent", -1},    {"receiveVstTimeInfo", -1},
    {"reportConnectionChanges", 0}, {"acceptIOChanges", 0},    {"sizeWindow", -1},
    {"asyncProcessing", -1},   {"offline", -1},                {"supplyIdle", -1},
    {"supportShell", -1},      {"openFileSelector", -1},       {"editFile", -1},
    {"closeFileSelector", -1},
};

// The match is exact and case-sensitive, and a null string counts as unknown.
intptr_t VstiCanDoAnswer(const void* ptr) {
  if (!ptr) return 0;
  for (const VstiCanDo& c : kVstiCanDoTable)
    if (std::strcmp(static_cast<const char*>(ptr), c.name) == 0) return c.answer;
  return 0;
}

// Faults a plug-in may raise and the host absorbs: bad memory and the
// floating-point traps. Everything else is not the plug-in's to hide.
LONG VstiFaultFilter(EXCEPTION_POINTERS* pointers, void*) {
  // A missing record gives code 0, which matches none of the cases below, so the search for
  // another handler goes on.
  const DWORD code = pointers && pointers->ExceptionRecord ? pointers->ExceptionRecord->ExceptionCode : 0;
  if (code == EXCEPTION_ACCESS_VIOLATION) return EXCEPTION_EXECUTE_HANDLER;
  if ((code >= EXCEPTION_FLT_DENORMAL_OPERAND && code <= EXCEPTION_FLT_UNDERFLOW) || code == 0xC00002B4u ||
      code == 0xC00002B5u) {
    // Puts the floating-point state back to its default. Otherwise raised flags or unmasked traps
    // left by the plug-in would carry over into the host's own arithmetic.
    std::fesetenv(FE_DFL_ENV);
    return EXCEPTION_EXECUTE_HANDLER;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// Accepts both kinds of slash and cuts at the last dot only: "C:\Synths\Bass.One.dll" gives
// "Bass.One". A name that begins with its only dot is kept whole.
std::u16string VstiFileTitle(const std::u16string& path) {
  size_t slash = path.find_last_of(u"\\/");
  std::u16string name = path.substr(slash == std::u16string::npos ? 0 : slash + 1);
  const size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos && dot > 0) name.resize(dot);
  return name;
}

// The label of an output pin, as the plug-in gives it.
std::u16string VstiPinLabel(CKvVstiDevice* device, int32_t pin, int32_t* flags) {
  // Zeroed first, so a plug-in that does not answer yields an empty label and no flags, which
  // callers treat as a mono pin without a name.
  VstPinProperties props{};
  device->VstiDispatch(kVstEffGetOutputProperties, pin, 0, &props, 0.0f);
  // The plug-in may have filled the field to the end without a terminator.
  props.label[63] = 0;
  if (flags) *flags = props.flags;
  return Plat_FromAnsi(props.label);
}

}  // namespace

std::u16string VstiJoinLabels(const std::u16string& first, const std::u16string& second,
                              const std::u16string& fallback) {
  // "L" and "R" give "L/R", "Out" twice gives "Out", and one empty label gives the other. The
  // fallback is used when both are empty.
  if (first.empty()) return second.empty() ? fallback : second;
  if (second.empty() || second == first) return first;
  return first + u"/" + second;
}

bool VstiGuardCall(void (*fn)(void*), void* context) {
  // False means the call was cut short by a fault that the filter accepted; other faults are
  // passed on and not reported here.
  return Plat_GuardedCallFilter(fn, context, VstiFaultFilter, nullptr, nullptr);
}

// An atomic OR, so that it cannot lose a bit set at the same moment by the one for
// kVstHostWantMidi, which may run on another thread.
void CKvVstiDevice::MarkFaulted() { __atomic_or_fetch(&flags_, kVstiFaulted, __ATOMIC_RELAXED); }

// Has no guard of its own. Callers wrap it in VstiGuard, as VstiDispatch does, or use it from
// HostCallback, where the plug-in itself is the caller.
intptr_t CKvVstiDevice::DispatchRaw(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  VstEffect* e = effect_;
  return e && e->dispatcher ? e->dispatcher(e, opcode, index, value, ptr, opt) : 0;
}

// Returns -1 after a fault. A plug-in may return -1 too, so kVstiFaulted is what tells them apart;
// and -1 counts as true in a plain test.
intptr_t CKvVstiDevice::VstiDispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  if (!effect_) return 0;
  intptr_t result = 0;
  if (!VstiGuard([&] { result = DispatchRaw(opcode, index, value, ptr, opt); })) {
    MarkFaulted();
    return -1;
  }
  return result;
}

// Returns 1 when text was copied to dst and -1 after a fault. When the plug-in leaves the buffer
// empty, its own result is returned and dst is not touched, so a default placed there beforehand
// survives.
intptr_t CKvVstiDevice::VstiGetString(int32_t opcode, char16_t* dst, int cch) {
  if (!effect_ || !dst || cch <= 0) return 0;
  // Plug-ins write past the sizes they are told: the buffer is never small.
  char text[512] = {};
  intptr_t result = 0;
  if (!VstiGuard([&] { result = DispatchRaw(opcode, 0, 0, text, 0.0f); })) return -1;
  // Cuts the text to what dst can hold: with cch 64 the terminator goes to index 63, and from 511
  // upwards to the buffer's last byte.
  text[cch < 511 ? cch - 1 : 511] = 0;
  if (!text[0]) return result;
  VstiCopyText(dst, static_cast<size_t>(cch), Plat_FromAnsi(text).c_str());
  return 1;
}

intptr_t CKvVstiDevice::VstiSetString(int32_t opcode, const char16_t* src, int cch) {
  if (!effect_) return 0;
  char text[512] = {};
  const std::string ansi = Plat_ToAnsi(src ? src : u"");
  // One byte is held back for the terminator, which the zeroed buffer supplies. A cch of 24 passes
  // at most 23 bytes, counted after conversion to ANSI; a cch outside 1 to 511 allows 511.
  const size_t room = static_cast<size_t>(cch > 0 && cch < 512 ? cch : 512) - 1;
  std::memcpy(text, ansi.data(), ansi.size() < room ? ansi.size() : room);
  // The plug-in's own result is ignored: 1 says that the call ran, not that the name was accepted.
  if (!VstiGuard([&] { DispatchRaw(opcode, 0, 0, text, 0.0f); })) return -1;
  return 1;
}

HRESULT CKvVstiDevice::VstiSetParameter(int32_t index, float value) {
  VstEffect* e = effect_;
  // S_FALSE separates having nothing to call from a call that faulted.
  if (!e || !e->setParameter) return S_FALSE;
  if (!VstiGuard([&] { e->setParameter(e, index, value); })) {
    MarkFaulted();
    return KVERR_EXCEPTION;
  }
  return S_OK;
}

float CKvVstiDevice::VstiGetParameter(int32_t index) {
  VstEffect* e = effect_;
  if (!e || !e->getParameter) return 0.0f;
  float value = 0.0f;
  if (!VstiGuard([&] { value = e->getParameter(e, index); })) {
    MarkFaulted();
    // The error code is converted as a number, not copied as bits, so a caller that looks for it
    // has to compare with the same conversion.
    return static_cast<float>(static_cast<int32_t>(KVERR_EXCEPTION));
  }
  return value;
}

// Returns 0 when the plug-in ran and 1 when it did not or faulted, in which case the buffers
// cannot be relied on.
int CKvVstiDevice::VstiProcess(int32_t frames, float** outputs) {
  VstEffect* e = effect_;
  if (!e) return 1;
  float** ins = inPins_.empty() ? nullptr : inPins_.data();
  float** outs = outputs ? outputs : outPins_.data();
  // The function pointer and the flag must both be present. The fallback, process, adds to what
  // the output buffers already hold, so they must be cleared before the call.
  const bool replacing = e->processReplacing && (e->flags & kVstFlagCanReplacing);
  if (!replacing && !e->process) return 1;
  if (!VstiGuard([&] { (replacing ? e->processReplacing : e->process)(e, ins, outs, frames); })) {
    MarkFaulted();
    return 1;
  }
  return 0;
}

// Returns S_OK for an effect that was set up, S_FALSE when no valid effect was obtained and
// KVERR_EXCEPTION after a fault. S_OK does not mean an instrument: kVstiRecNotSynth in the record
// tells that.
HRESULT CKvVstiDevice::LoadPlugIn(VstiPlugInRecord* record) {
  if (!record) return E_POINTER;
  library_ = nullptr;
  entry_ = nullptr;
  effect_ = nullptr;
  // Starts from the worst case, so the early failures need not set these bits; they are cleared
  // once the effect proves otherwise.
  record->flags |= kVstiRecNotVst | kVstiRecNotSynth;
  HRESULT result = S_FALSE;
  const std::u16string winPath(record->path);
  std::string path;
  void* library = nullptr;
  // Only a library that exports an entry point is run at all: the look
  // into its symbols runs none of its code.
  if (Plat_WinToLinuxPath(winPath, &path) && !path.empty() && path[0] == '/' &&
      (Vst_ElfExports(path, "main") || Vst_ElfExports(path, "VSTPluginMain")))
    library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library) {
    void* entry = dlsym(library, "main");
    if (!entry) entry = dlsym(library, "VSTPluginMain");
    entry_ = reinterpret_cast<VstEntryPoint>(entry);
  }
  VstEffect* effect = nullptr;
  // With no entry point the call counts as run and effect stays null, which ends in S_FALSE.
  // During the call effect_ is still null, so VstiHostCallback answers the plug-in's questions
  // without a device.
  const bool ran = !entry_ || VstiGuard([&] { effect = entry_(&VstiHostCallback); });
  if (!ran) {
    result = KVERR_EXCEPTION;
    entry_ = nullptr;
  } else if (effect && effect->magic != kVstMagic) {
    record->flags = (record->flags & ~kVstiRecEnabled) | kVstiRecNotSynth | kVstiRecNotVst;
  } else if (effect) {
    record->flags &= ~kVstiRecNotVst;
    path_ = winPath;
    result = S_OK;
    if (effect->flags & kVstFlagIsSynth)
      record->flags &= ~kVstiRecNotSynth;
    else
      record->flags |= kVstiRecNotSynth;
    if (effect->flags & kVstFlagHasEditor)
      record->flags &= ~kVstiRecNoEditor;
    else
      record->flags |= kVstiRecNoEditor;
    // Both this field and effect_ must be set before the first dispatch, because a plug-in may
    // call the host while it opens, and VstiHostCallback checks the two against each other.
    effect->user = this;
    effect_ = effect;
    library_ = library;
    // The device owns the handle from here on; clearing the local keeps the dlclose at the end
    // from unloading code in use.
    library = nullptr;
    // One guard covers the whole sequence, so a fault in any step skips the rest. The opened flag
    // is set only after the open call has returned.
    const bool loaded = VstiGuard([&] {
      DispatchRaw(kVstEffIdentify, 0, 0, nullptr, 0.0f);
      DispatchRaw(kVstEffOpen, 0, 0, nullptr, 0.0f);
      flags_ |= kVstiEffectOpened;
      DispatchRaw(kVstEffSetSampleRate, 0, 0, nullptr, 44100.0f);
      DispatchRaw(kVstEffSetBlockSize, 0, 1024, nullptr, 0.0f);
    });
    if (!loaded) {
      result = KVERR_EXCEPTION;
    } else {
      const std::u16string title = VstiFileTitle(winPath);
      // The file's title stands in for each name the plug-in does not give.
      char16_t text[260] = {};
      productName_ = VstiGetString(kVstEffGetProductString, text, 260) == 1 ? std::u16string(text) : title;
      text[0] = 0;
      effectName_ = VstiGetString(kVstEffGetEffectName, text, 260) == 1 ? std::u16string(text) : title;
      char16_t vendor[64] = {};
      if (VstiGetString(kVstEffGetVendorString, vendor, 64) != 1) VstiCopyText(vendor, 64, title.c_str());
      VstiCopyText(record->vendor, 64, vendor);
      vendorVersion_ = static_cast<uint32_t>(VstiDispatch(kVstEffGetVendorVersion, 0, 0, nullptr, 0.0f));
      uniqueId_ = static_cast<uint32_t>(effect->uniqueId);
      record->vendorVersion = vendorVersion_;
      record->uniqueId = uniqueId_;
      NameOutputs();
      // VstiDispatch does not stop the sequence when it faults, it only marks the device, so the
      // mark is checked once after all the queries.
      if (flags_ & kVstiFaulted) result = KVERR_EXCEPTION;
    }
    if (result == KVERR_EXCEPTION) {
      // A plug-in that faulted while it was set up is not used again.
      effect_ = nullptr;
      entry_ = nullptr;
    }
  }
  if (result == S_FALSE) record->flags &= ~kVstiRecEnabled;
  // Closes a library that produced no usable effect. One whose effect faulted during setup was
  // already handed to library_ and stays loaded.
  if (library && !library_) dlclose(library);
  return result;
}

// Finds out whether the main output is mono or stereo, from the first pin, and names the effect.
// The joined pin labels serve only when the plug-in has no effect name of its own, since that is
// read afterwards and replaces them.
void CKvVstiDevice::NameOutputs() {
  int32_t pinFlags = 0;
  const std::u16string first = VstiPinLabel(this, 0, &pinFlags);
  std::u16string second;
  if (pinFlags & kVstPinIsStereo) {
    if (effect_->numOutputs > 2) second = VstiPinLabel(this, 1, nullptr);
  } else {
    flags_ |= kVstiMonoFirst;
  }
  effectName_ = VstiJoinLabels(first, second, effectName_);
  char16_t text[260] = {};
  if (VstiGetString(kVstEffGetEffectName, text, 260) == 1) effectName_ = text;
  const bool mono = (flags_ & kVstiMonoFirst) != 0;
  // The main output takes one pin when mono and two when stereo; extra outputs are made only for
  // pins beyond those.
  if (settings_.exposeMultiChannel && effect_->numOutputs > (mono ? 1 : 2)) MakeOutputs();
}

// Walks the pins after the main output, and a stereo output uses up two. With 6 pins, a stereo
// main output, pin 2 stereo and pins 4 and 5 mono, positions 0, 1 and 2 start at pins 2, 4 and 5.
// If memory runs out, the outputs made so far stay in extra_.
HRESULT CKvVstiDevice::MakeOutputs() {
  const bool monoFirst = (flags_ & kVstiMonoFirst) != 0;
  int32_t pin = monoFirst ? 1 : 2;
  DWORD position = 0;
  const int32_t outputs = effect_->numOutputs > 64 ? 64 : effect_->numOutputs;
  while (pin < outputs) {
    int32_t pinFlags = 0;
    const std::u16string first = VstiPinLabel(this, pin, &pinFlags);
    auto* out = new (std::nothrow) CKvVstiOutput(this, position, portSettings_);
    if (!out) return E_OUTOFMEMORY;
    out->pin_ = static_cast<DWORD>(pin);
    if (pinFlags & kVstPinIsStereo) {
      const std::u16string second = pin + 1 < outputs ? VstiPinLabel(this, pin + 1, nullptr) : std::u16string();
      out->name_ = VstiJoinLabels(first, second, effectName_);
      ++pin;
    } else {
      out->flags_ |= CKvVstiOutput::kMono;
      out->name_ = first.empty() ? effectName_ : first;
    }
    extra_.push_back(out);  // the reference made by new
    ++pin;
    ++position;
  }
  return S_OK;
}

HRESULT CKvVstiDevice::AskTime(int64_t time, unsigned char answer[72]) {
  // Cleared first, so fields that the callback does not fill read as zero.
  std::memset(answer, 0, 72);
  if (!callback_) return E_FAIL;
  return callback_(this, KVMIDI_NOTICE_TIME, context_, answer, time, reinterpret_cast<DWORD_PTR>(transport_));
}

// Returns a pointer to the device's own time_, which the next call overwrites, or null when the
// owner gives no time. Apart from the loop, position details are filled in only when the request
// asks for them.
VstTimeInfo* CKvVstiDevice::FillTime(int32_t request) {
  if (!callback_) return nullptr;
  time_.samplePos = currentSample_;
  time_.sampleRate = rate_;
  unsigned char a[72];
  if (AskTime(currentTime_, a) != S_OK) return nullptr;
  double tempo;
  int64_t position, loopStart, loopEnd;
  int32_t ppq;
  uint32_t loopOn, num, den;
  // The fields are copied out by offset because the byte buffer has no alignment suited to doubles
  // and 64-bit integers.
  std::memcpy(&tempo, a, 8);
  std::memcpy(&position, a + 8, 8);
  std::memcpy(&ppq, a + 16, 4);
  std::memcpy(&loopOn, a + 20, 4);
  std::memcpy(&loopStart, a + 32, 8);
  std::memcpy(&loopEnd, a + 48, 8);
  std::memcpy(&num, a + 56, 4);
  std::memcpy(&den, a + 60, 4);
  int32_t flags = (flags_ & kVstiPlaying) ? kVstTimePlaying : 0;
  const double quarters = ppq > 0 ? static_cast<double>(position) / ppq : 0.0;
  if (request & kVstTimePpqValid) {
    time_.ppqPos = quarters;
    flags |= kVstTimePpqValid;
  }
  if (request & kVstTimeTempoValid) flags |= kVstTimeTempoValid;
  if (request & kVstTimeBarsValid) {
    flags |= kVstTimeBarsValid;
    // The bar's start by the time signature (a 4/4 bar when none is given).
    const double perBar = num && den ? 4.0 * num / den : 4.0;
    const int64_t wholeQuarters = ppq > 0 ? position / ppq : 0;
    // In 3/4 time perBar is 3; at 7.5 quarters the whole part is 7, floor(7 / 3) is 2 and the bar
    // starts at 6. The small term keeps a quotient just below a whole number from falling into the
    // bar before.
    time_.barStartPos = std::floor(static_cast<double>(wholeQuarters) / perBar + 1e-9) * perBar;
  }
  if ((flags_ & kVstiPlaying) && loopOn && ppq > 0) {
    time_.cycleStartPos = static_cast<double>(loopStart) / ppq;
    time_.cycleEndPos = static_cast<double>(loopEnd) / ppq;
    flags |= kVstTimeCycleValid | kVstTimeCycleActive;
  }
  if (request & kVstTimeSigValid) {
    time_.timeSigNumerator = static_cast<int32_t>(num);
    time_.timeSigDenominator = static_cast<int32_t>(den);
    flags |= kVstTimeSigValid;
  }
  // The stored flags may contain the changed bit from the last call, so it is masked out;
  // otherwise one change would be reported as another.
  if (flags != (lastTimeFlags_ & ~kVstTimeChanged)) flags |= kVstTimeChanged;
  // Changes noted elsewhere are reported once and then cleared.
  flags |= static_cast<int32_t>(pendingChanged_);
  pendingChanged_ = 0;
  if ((flags & kVstTimeTempoValid) && tempo != time_.tempo) {
    time_.tempo = tempo;
    flags |= kVstTimeChanged;
  }
  time_.flags = flags;
  lastTimeFlags_ = flags;
  return &time_;
}

intptr_t CKvVstiDevice::HostCallback(int32_t opcode, int32_t index, intptr_t value, void* ptr, float) {
  switch (opcode) {
    case kVstHostVersion: return 2;
    case kVstHostIdle:
      // Posted, not sent, so the plug-in's thread does not wait for the page's window.
      if (pageWindow_) PostMessageW(pageWindow_, kVstiPageIdle, 0, 0);
      DispatchRaw(kVstEffIdle, 0, 0, nullptr, 0.0f);
      return 0;
    case kVstHostSizeWindow:
      if (pageWindow_) PostMessageW(pageWindow_, kVstiPageChanged, static_cast<WPARAM>(index), value);
      return 0;
    case kVstHostUpdateDisplay:
      if (pageWindow_) PostMessageW(pageWindow_, kVstiPageChanged, 0, 0);
      return 0;
    case kVstHostPinConnected: {
      if (!value) return 1;  // inputs are never connected
      if (index < 2) return 0;
      if (!settings_.exposeMultiChannel) return index == 2 ? 0 : 1;
      // Extra outputs are counted in pairs of pins: with two of them, pins 2 to 5 count as
      // connected (0), and pin 6 gives index 2 and the answer 1.
      return static_cast<size_t>(index / 2 - 1) < extra_.size() ? 0 : 1;
    }
    case kVstHostWantMidi: __atomic_or_fetch(&flags_, kVstiEnabled, __ATOMIC_RELAXED); return 0;
    case kVstHostGetTime: return reinterpret_cast<intptr_t>(FillTime(static_cast<int32_t>(value)));
    case kVstHostTempoAt: {
      unsigned char a[72];
      // value is an offset in samples, turned into units of 100 nanoseconds: 44100 samples at a
      // rate of 44100 add 10,000,000, one second. The tempo goes back times 10000, so 120 becomes
      // 1200000.
      const int64_t at = currentTime_ + static_cast<int64_t>(std::nearbyint(static_cast<double>(value) / rate_ * 1e7));
      if (AskTime(at, a) != S_OK) return 0;
      double tempo;
      std::memcpy(&tempo, a, 8);
      return static_cast<intptr_t>(tempo * 10000.0);
    }
    case kVstHostIOChanged: {
      const int32_t n = effect_ ? effect_->numOutputs : 0;
      for (size_t i = static_cast<size_t>(n / 2 + n % 2); i < extra_.size(); ++i) extra_[i]->flags_ |= CKvVstiOutput::kGone;
      return 0;
    }
    case kVstHostNeedIdle: DispatchRaw(kVstEffIdle, 0, 0, nullptr, 0.0f); return 0;
    case kVstHostWillReplaceOrAccumulate: return 1;
    case kVstHostGetCurrentProcessLevel:
      // The first flag found set decides, so streaming outranks playing and playing outranks open.
      return (flags_ & kVstiStreaming) ? 3 : (flags_ & kVstiPlaying) ? 2 : (flags_ & kVstiOpen) ? 1 : 0;
    case kVstHostCanDo: return VstiCanDoAnswer(ptr);
    default: return 0;  // automation and the rest: nothing to do
  }
}

intptr_t VstiHostCallback(VstEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  auto* device = effect ? static_cast<CKvVstiDevice*>(effect->user) : nullptr;
  // The device is used only when its current effect is the caller. While the entry point runs, or
  // after a failed setup, that is not so, and the fixed answers below apply.
  if (device && device->Effect() == effect) return device->HostCallback(opcode, index, value, ptr, opt);
  if (opcode == kVstHostVersion) return 2;
  if (opcode == kVstHostCanDo) return VstiCanDoAnswer(ptr);
  return 0;
}

}  // namespace kvvsti
