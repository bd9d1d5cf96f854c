// The plug-in probes: the child process started on the DLL runner with its
// named event and waits, the entries the child runs, and the capability
// tests that decide the track and automation bits.
#include "tarnk/fxhost/pluginprobe.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/com/com.h"
#include "platform/com/comclasses.h"
#include "platform/com/guid.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/mediaparams.h"
#include "platform/files/fileattr.h"
#include "platform/files/fullpath.h"
#include "platform/fpu.h"
#include "platform/modules/module.h"
#include "platform/modules/versioninfo.h"
#include "platform/registry/registry.h"
#include "platform/shell/createprocess.h"
#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "platform/threads/wait.h"
#include "platform/unicode.h"
#include "platform/window/message.h"
#include "platform/window/winuser.h"
#include "tarnk/core/startup/kernelstate.h"
#include "tarnk/fxhost/fxapi.h"
#include "tarnk/fxhost/pluginlist.h"

namespace {

// With an event both waits can run one after the other, 10 and then 240 seconds; without one only
// the long wait is used.
constexpr DWORD kFirstWaitMs = 10000;
constexpr DWORD kLongWaitMs = 240000;

// Gives the short form of the path when it fits the buffer, else the full path. An empty string
// means the path could not be had, and RunProbeChild then starts no child.
std::u16string KernelPath() {
  HINSTANCE kernel = KvKernel_State()->module;
  WCHAR path[MAX_PATH];
  DWORD n = kernel ? GetModuleFileNameW(kernel, path, MAX_PATH) : 0;
  if (n == 0 || n >= MAX_PATH) return {};
  WCHAR shortPath[260];
  DWORD s = GetShortPathNameW(path, shortPath, 260);
  return s > 0 && s < 260 ? std::u16string(shortPath, s) : std::u16string(path, n);
}

std::u16string Decimal(LONG v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// The child's line: "<dialog id> <event name>" after a decimal number; the
// rest names the event.
struct ChildLine {
  LONG dialog = 0;
  std::u16string event;
};

// Reads an optional minus sign and digits, then takes what follows the blanks as the event name. "
// -12 Name" gives dialog -12 and event "Name"; a null or empty line gives 0 and no event.
ChildLine ParseChildLine(LPCSTR line) {
  ChildLine r;
  std::u16string text = Plat_FromUtf8(line ? line : "");
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && text[i] == u'-') negative = true, ++i;
  // The loop takes another digit only while value is below 100000000, so the largest result is
  // 99999999 * 10 + 9 = 999999999, which fits a LONG with either sign.
  LONG value = 0;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && value < 100000000) value = value * 10 + (text[i++] - u'0');
  r.dialog = negative ? -value : value;
  std::u16string rest = text.substr(i, 259);
  size_t start = rest.find_first_not_of(u" \t");
  r.event = start == std::u16string::npos ? std::u16string() : rest.substr(start);
  return r;
}

// Runs one probe entry in the child: COM, the event named on the line (set
// at the end), and the work.
template <class Work>
int RunChildEntry(LPSTR commandLine, Work work) {
  const ChildLine line = ParseChildLine(commandLine);
  CoInitialize(nullptr);
  // Creating an event under a name that exists opens the same object, so this is the one
  // RunProbeChild waits on.
  HANDLE event = line.event.empty() ? nullptr : CreateEventW(nullptr, TRUE, FALSE, line.event.c_str());
  work(line.dialog);
  // Signalled only once the work is done, because the parent goes on as soon as it sees the event,
  // for instance to read the cache.
  if (event) {
    SetEvent(event);
    CloseHandle(event);
  }
  CoUninitialize();
  return 0;
}

// Looks up the class's in-process server in the registry, reads that file's version resource and
// searches its company name. Any step that fails counts as a no.
bool IsMakersServer(REFCLSID clsid) {
  const std::u16string key = u"CLSID\\" + kvplugin::ClassKeyName(clsid) + u"\\InprocServer32";
  WCHAR server[261] = {};
  // One character less than the zeroed array holds, so the string stays terminated even if the
  // value fills the whole size given.
  LONG bytes = 260 * sizeof(WCHAR);
  if (RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), server, &bytes) != ERROR_SUCCESS) return false;
  if (GetFileAttributesW(server) == INVALID_FILE_ATTRIBUTES) return false;
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(server, &handle);
  if (!size) return false;
  std::string block(size, '\0');
  if (!GetFileVersionInfoW(server, 0, size, block.data())) return false;
  WORD* translation = nullptr;
  UINT length = 0;
  // The translation entry is a pair of WORDs, language and code page, so fewer than 4 bytes cannot
  // hold one. The pointer leads into block, which must stay alive while it is used.
  if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation), &length) ||
      length < 4)
    return false;
  static const char kHex[] = "0123456789ABCDEF";
  std::u16string path = u"\\StringFileInfo\\";
  // Each WORD becomes four hex digits, highest first: 0x0409 and 0x04B0 give "040904B0", the name
  // of the string table to look in.
  for (WORD w : {translation[0], translation[1]})
    for (int shift = 12; shift >= 0; shift -= 4) path += static_cast<char16_t>(kHex[(w >> shift) & 0xF]);
  path += u"\\CompanyName";
  LPWSTR company = nullptr;
  if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<LPVOID*>(&company), &length) || !company)
    return false;
  return std::u16string_view(company).find(u"Halvern") != std::u16string_view::npos;
}

bool IsMakers(const tKVPLUGIN_LIST_NODE* node) {
  // The name is tried first, so the registry and the server file are read only when it does not
  // settle the matter.
  return std::u16string_view(node->name).find(u"Halvern") != std::u16string_view::npos || IsMakersServer(node->clsid);
}

// The reference gained by the query is released on return; only the answer is kept.
bool Offers(IUnknown* object, REFIID iid) {
  PlatComPtr<IUnknown> got;
  if (FAILED(object->QueryInterface(iid, got.putVoid())) || !got) return false;
  return true;
}

// Runs one test over the nodes that may be tested. The test writes its findings into node->flags,
// and the progress window names each plug-in before its code is run.
template <class Test>
void TestPass(tKVPLUGIN_LIST_NODE* list, BOOL persistMarkers, Test test) {
  for (auto* node = list; node; node = node->next) {
    // Cleared before the skip below, so excluded and VST nodes also lose the untested mark.
    node->flags &= ~KVPLUGIN_UNTESTED;
    if (node->flags & (KVPLUGIN_DONOTTEST | KVPLUGIN_REMOVED | KVPLUGIN_EXCLUDED | KVPLUGIN_VST)) continue;
    KvPlugIn_MiniProg_UpdateMiniProgress(node->name);
    // The mark is recorded before any plug-in code runs and taken back only after the test
    // returns. A plug-in that ends the process during its test therefore leaves the mark behind,
    // and a pass that finds it skips that plug-in.
    if (persistMarkers) {
      node->flags |= KVPLUGIN_DONOTTEST;
      KvPlugIn_SetFlags(node->clsid, node->flags, TRUE);
    }
    test(node);
    if (persistMarkers) {
      node->flags &= ~KVPLUGIN_DONOTTEST;
      // This second write also carries the bits the test has just set or cleared in node->flags.
      KvPlugIn_SetFlags(node->clsid, node->flags, TRUE);
    }
  }
  // Plug-in code may have changed the floating-point control state of this thread, so it is put
  // back to the default after the pass.
  _fpreset();
}

}  // namespace

namespace kvplugin {

// True means that the child was started and the waiting is over, not that its probe succeeded: a
// timeout also returns true.
bool RunProbeChild(const char* entry, LPCWSTR eventName, LONG progressDialog) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, eventName);
  if (event == INVALID_HANDLE_VALUE) event = nullptr;
  // An event left signalled by an earlier child that still holds it would
  // end the wait before this child has written anything.
  if (event) ResetEvent(event);
  const std::u16string kernel = KernelPath();
  if (kernel.empty()) {
    if (event) CloseHandle(event);
    return false;
  }
  // The kernel's path is quoted so that it stays one argument whatever it
  // holds; the entry and the numbers follow as arguments of their own.
  std::u16string line = u"RunDLL32.exe \"" + kernel + u"\"," + Plat_FromUtf8(entry) + u" " + Decimal(progressDialog);
  // The name is passed only when the parent holds the event. The line then ends like
  // "_KvPlugIn_GrovelIOChannels@16 -1 HVK_GrovelIOChannels_Event", which ParseChildLine takes
  // apart in the child.
  if (event) line += u" " + std::u16string(eventName);
  STARTUPINFOW startup{};
  startup.cb = 68;
  PROCESS_INFORMATION child{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                      &startup, &child)) {
    if (event) CloseHandle(event);
    return false;
  }
  if (event) {
    // Waiting for the process as well ends the wait when the child dies before it can set the
    // event.
    HANDLE both[2] = {event, child.hProcess};
    // After ten seconds without an answer the splash window is closed, so it does not stay up
    // through the long wait that follows.
    if (WaitForMultipleObjects(2, both, FALSE, kFirstWaitMs) == WAIT_TIMEOUT) {
      if (HWND splash = KvKernel_State()->splash) SendMessageW(splash, WM_CLOSE, 0, 0);
      WaitForMultipleObjects(2, both, FALSE, kLongWaitMs);
    }
    CloseHandle(event);
  } else {
    WaitForSingleObject(child.hProcess, kLongWaitMs);
  }
  // Closing the handles does not end the child; one that outlasted the waits keeps running.
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return true;
}

}  // namespace kvplugin

int WINAPI KvPlugIn_Grovel(HWND, HINSTANCE, LPSTR commandLine, int) {
  return RunChildEntry(commandLine, [](LONG dialog) {
    LONG count = 0;
    // The list cannot cross to the parent process, so it is freed as soon as the scan that built
    // it is over.
    KvPlugIn_FreeList(KvPlugIn_CreateList(&count, 0xFF00000Bu, dialog));
  });
}

int WINAPI KvPlugIn_GrovelIOChannels(HWND, HINSTANCE, LPSTR commandLine, int) {
  return RunChildEntry(commandLine, [](LONG dialog) {
    PlatComPtr<IKVGraphBuilder> graph;
    // This return leaves only the lambda, so RunChildEntry still sets the event and the parent is
    // not kept waiting.
    if (FAILED(KvAudio_CreateGraphObject(IID_IKVGraphBuilder, graph.putVoid())) || !graph) return;
    graph->InitNew();
    LONG maxPlugIns = 32;
    graph->SetProperty(KVGRAPH_PROP_MAXIMUM, &maxPlugIns);
    // Six channels of 4 bytes make a frame of 24 bytes, and 44100 frames make 1058400 bytes per
    // second. The channel mask has six bits set, one per channel; these fields must be changed
    // together.
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = 6;
    format.Format.nSamplesPerSec = 44100;
    format.Format.wBitsPerSample = 32;
    format.Format.nBlockAlign = 6 * 4;
    format.Format.nAvgBytesPerSec = 44100 * 6 * 4;
    format.Format.cbSize = 22;
    format.Samples.wValidBitsPerSample = 32;
    format.dwChannelMask = 0x3F;
    format.SubFormat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    graph->SetFormat(&format.Format, TRUE);
    LONG count = 0;
    tKVPLUGIN_LIST_NODE* list = KvPlugIn_CreateList(&count, 0xFF000009u, dialog);
    for (auto* node = list; node; node = node->next) {
      if (node->kind != 4 || (node->flags & KVPLUGIN_DXI)) continue;
      PlatComPtr<IBaseFilter> filter;
      if (FAILED(CoCreateInstance(node->clsid, nullptr, CLSCTX_SERVER, IID_IBaseFilter, filter.putVoid())) || !filter)
        continue;
      // RemoveAll empties the graph after each filter, so every one meets the six-channel format
      // alone. One that cannot be created is passed over and the loop goes on.
      graph->AddFilter(filter.get(), nullptr);
      graph->RemoveAll();
    }
    KvPlugIn_FreeList(list);
  });
}

tKVPLUGIN_LIST_NODE* KvPlugIn_UpdateListForIOSpeakers(LONG* count, DWORD flags, LONG progressDialog) {
  // The result is not looked at: the cache is read even if no child could be started. If the key
  // cannot be opened, HandOut is given a null list.
  kvplugin::RunProbeChild("_KvPlugIn_GrovelIOChannels@16", u"HVK_GrovelIOChannels_Event", progressDialog);
  tKVPLUGIN_LIST_NODE* list = nullptr;
  HKEY cache = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kvplugin::kCacheKey, 0, KEY_READ, &cache) == ERROR_SUCCESS) {
    list = kvplugin::ReadCache(cache);
    RegCloseKey(cache);
  }
  return kvplugin::HandOut(list, flags, count);
}

// The findings are left in the flags of the caller's own nodes; the return value is null in every
// case.
tKVPLUGIN_LIST_NODE* KvPlugIn_UpdateTrackFlags(tKVPLUGIN_LIST_NODE* list, BOOL persistMarkers) {
  TestPass(list, persistMarkers, [](tKVPLUGIN_LIST_NODE* node) {
    bool track = false;
    // Only the maker's own plug-ins are created here. For others the track bit is cleared without
    // loading their code.
    if (IsMakers(node)) {
      PlatComPtr<IUnknown> object;
      track = SUCCEEDED(CoCreateInstance(node->clsid, nullptr, CLSCTX_SERVER, IID_IKvTrackPlugIn,
                                         object.putVoid())) &&
              object;
    }
    node->flags = track ? (node->flags | KVPLUGIN_TRACK) : (node->flags & ~KVPLUGIN_TRACK);
  });
  return nullptr;
}

tKVPLUGIN_LIST_NODE* KvPlugIn_UpdateTrackAndAutomationFlags(tKVPLUGIN_LIST_NODE* list, BOOL persistMarkers,
                                                             BOOL wantTrack, BOOL wantAutomation) {
  // With nothing asked for, the list is left untouched, including its untested marks.
  if (!wantTrack && !wantAutomation) return nullptr;
  TestPass(list, persistMarkers, [&](tKVPLUGIN_LIST_NODE* node) {
    bool track = false, automation = false;
    if (IsMakers(node)) {
      PlatComPtr<IBaseFilter> filter;
      if (SUCCEEDED(CoCreateInstance(node->clsid, nullptr, CLSCTX_SERVER, IID_IBaseFilter, filter.putVoid())) &&
          filter) {
        if (wantTrack) track = Offers(filter.get(), IID_IKvTrackPlugIn);
        // Automation takes both interfaces, the parameters and their description; one without the
        // other does not count.
        if (wantAutomation) automation = Offers(filter.get(), IID_IMediaParams) && Offers(filter.get(), IID_IMediaParamInfo);
      }
    }
    // Both bits are rewritten for each tested node, so the bit of a capability the caller did not
    // ask for ends up cleared.
    node->flags = track ? (node->flags | KVPLUGIN_TRACK) : (node->flags & ~KVPLUGIN_TRACK);
    node->flags = automation ? (node->flags | KVPLUGIN_AUTOMATION)
                             : (node->flags & ~KVPLUGIN_AUTOMATION);
  });
  return nullptr;
}

// Marks at most one node per call. As a marked node no longer qualifies, a further call on the
// same list moves on to the next untested one.
tKVPLUGIN_LIST_NODE* KvPlugIn_DontQueryFirstUntested(tKVPLUGIN_LIST_NODE* list) {
  for (; list; list = list->next)
    if ((list->flags & KVPLUGIN_UNTESTED) &&
        !(list->flags & (KVPLUGIN_DONOTTEST | KVPLUGIN_REMOVED | KVPLUGIN_EXCLUDED))) {
      list->flags |= KVPLUGIN_DONOTTEST;
      break;
    }
  return nullptr;
}
