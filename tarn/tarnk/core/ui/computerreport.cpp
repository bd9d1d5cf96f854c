/*
 * Builds the machine report line by line in an edit control. KvAbout_WriteComputerReport empties
 * the control, reads the system and memory figures once and hands them to the section functions in
 * printed order, each writing through the same ReportWriter. Processor facts come partly from
 * KvGetCPUSupport and partly from CPUID leaves read through g_cpuid, a process-wide pointer that
 * can be replaced.
 */
#include "tarnk/core/ui/computerreport.h"

#include <cpuid.h>

#include <climits>
#include <cstdint>
#include <limits>

#include "platform/gdi.h"
#include "platform/locale.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "platform/window/edit.h"
#include "tarnk/core/startup/cpu.h"
#include "tarnk/core/startup/osversion.h"
#include "tarnk/core/text/numbers.h"
#include "tarnk/core/text/wintext.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/core/ui/versiontext.h"

namespace {

constexpr int kComputerReportFont = 102;
constexpr int kValueColumn = 30;
constexpr int kLabelRoom = 128;
// Dividing by this gives whole tenths, rounded down: 17,179,869,184 bytes become 171798, which
// stands for 17179.8 MB.
constexpr SIZE_T kBytesPerTenthMB = 100000;  // megabytes of 1,000,000 bytes, one decimal

void MachineCpuid(DWORD leaf, tKVCPUIDREGS* r) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Subleaf 0 is passed explicitly, so leaves that take one do not depend on what ECX happened to
  // hold.
  __cpuid_count(leaf, 0, a, b, c, d);
  *r = tKVCPUIDREGS{a, b, c, d};
}

// BrandString, Processor and Debug read leaves through this pointer. KvGetCPUSupport and
// KvCpu_GetHighestLeaf are called without it, so a replacement is not handed to them.
KVCPUIDFN g_cpuid = MachineCpuid;

// One labelled line: the label column, then the value as `format` gives
// it (its first "%s" takes the column).
class ReportWriter {
 public:
  explicit ReportWriter(HWND edit) : edit_(edit) {}
  void Heading(LPCWSTR text) { KvMEditPrintF(edit_, u"%s", text); }
  // The arguments after the format are passed on as they are, so their number and types must match
  // the conversions after the first "%s". That is why callers cast to plain int or unsigned.
  template <class... Args>
  void Line(LPCWSTR label, LPCWSTR format, Args... args) {
    WCHAR column[kLabelRoom];
    KvFormatPropLabel(label, kValueColumn, column, kLabelRoom);
    KvMEditPrintF(edit_, format, column, args...);
  }
  void YesNo(LPCWSTR label, bool yes) { Line(label, u"%s%s", yes ? u"Yes" : u"No"); }
  void Hex(LPCWSTR label, DWORD value) { Line(label, u"%s%.08Xh", static_cast<unsigned>(value)); }
  // An address in all its sixteen digits.
  void Address(LPCWSTR label, const void* value) {
    // Each conversion takes 32 bits, so the value is printed as two halves: 0x7FFFFFFEFFFF gives
    // 00007FFF, then FFFEFFFF and the h.
    const auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
    Line(label, u"%s%.08X%.08Xh", static_cast<unsigned>(bits >> 32), static_cast<unsigned>(bits & 0xFFFFFFFFu));
  }

 private:
  HWND edit_;
};

LPCWSTR ClassName(DWORD cls) {
  switch (cls) {
    case 1: return u"i486";
    case 2: return u"Pentium";
    case 3: return u"Pentium Pro";
    case 4: return u"Pentium II";
    case 5: return u"Pentium III";
    case 6: return u"Pentium 4";
    default: return u"Generic";
  }
}

// The English name of a locale; empty when it cannot be had.
void LanguageName(LCID locale, LPWSTR out) {
  // The buffer must hold 128 characters, since that size is fixed here and not passed in.
  out[0] = 0;
  if (!GetLocaleInfoW(locale, LOCALE_SENGLANGUAGE, out, 128)) out[0] = 0;
}

// The installed system locale as the registry names it, when valid.
void InstalledLanguage(LPWSTR out) {
  out[0] = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Control\\Nls\\Locale", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return;
  WCHAR value[64] = {};
  // One character is held back from the byte count, so the zeroed buffer stays terminated even
  // when the registry value carries no terminator.
  DWORD bytes = sizeof value - sizeof(WCHAR);
  DWORD type = 0;
  if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(value), &bytes) != ERROR_SUCCESS) {
    // The failed query may have changed the count, so it is set again before the second try.
    bytes = sizeof value - sizeof(WCHAR);
    if (RegQueryValueExW(key, u"(Default)", nullptr, &type, reinterpret_cast<LPBYTE>(value), &bytes) != ERROR_SUCCESS)
      value[0] = 0;
  }
  RegCloseKey(key);
  LCID locale = KvHexToDWordToken(value, nullptr);
  // An empty value is not looked up, and a locale that is not installed leaves the name empty, so
  // the report line shows its label alone.
  if (value[0] && IsValidLocale(locale, LCID_INSTALLED)) LanguageName(locale, out);
}

LONG TenthsOfMB(SIZE_T bytes) {
  SIZE_T v = bytes / kBytesPerTenthMB;
  // Larger results are held at the greatest LONG, as the plain cast could turn them negative.
  constexpr LONG kMost = std::numeric_limits<LONG>::max();
  return v > static_cast<SIZE_T>(kMost) ? kMost : static_cast<LONG>(v);
}

void Languages(ReportWriter& w);

void OperatingSystem(ReportWriter& w) {
  w.Heading(u"Operating System");
  WCHAR osName[128], osVersion[128];
  // When this succeeds, its two strings stand in for both KvGetOS and GetVersionExW, and only the
  // language lines follow.
  if (Plat_GetOsDescription(osName, 128, osVersion, 128)) {
    // The system under the layer names itself.
    w.Line(u"Platform", u"%s%s", osName);
    w.Line(u"Version", u"%s%s", osVersion);
    Languages(w);
    return;
  }
  WCHAR os[32];
  if (!KvGetOS(os, 32)) os[0] = 0;
  w.Line(u"Platform", u"%s%s", os);
  OSVERSIONINFOW v{};
  // GetVersionExW reads this size to tell which record it was given, so it must be set first. If
  // the call fails, the zeroed record prints as 0.00.000.
  v.dwOSVersionInfoSize = sizeof v;
  GetVersionExW(&v);
  int major = static_cast<int>(v.dwMajorVersion), minor = static_cast<int>(v.dwMinorVersion);
  // Only the low word is the build, as Windows 9x keeps the version in the high word. Version 5.1
  // build 2600 prints as 5.01.2600.
  int build = static_cast<int>(v.dwBuildNumber & 0xFFFF);
  if (v.szCSDVersion[0])
    w.Line(u"Version", u"%s%d.%.02d.%.03d (%s)", major, minor, build, v.szCSDVersion);
  else
    w.Line(u"Version", u"%s%d.%.02d.%.03d", major, minor, build);
  Languages(w);
}

void Languages(ReportWriter& w) {
  WCHAR name[128];
  InstalledLanguage(name);
  w.Line(u"Language", u"%s%s", name);
  LanguageName(LOCALE_SYSTEM_DEFAULT, name);
  w.Line(u"System locale", u"%s%s", name);
  LanguageName(LOCALE_USER_DEFAULT, name);
  w.Line(u"User locale", u"%s%s", name);
}

// The processor's own name (extended leaves 0x80000002-4), spaces trimmed;
// empty when it gives none.
void BrandString(LPWSTR out, int chars) {
  out[0] = 0;
  constexpr DWORD kExtendedBase = 0x80000000u, kBrandFirst = 0x80000002u, kBrandLast = 0x80000004u;
  tKVCPUIDREGS r{};
  g_cpuid(kExtendedBase, &r);
  // Leaf 0x80000000 gives the highest extended leaf in EAX. A lower value than the last name leaf
  // means there is no name, and one outside the extended range is no real answer.
  if (r.eax < kBrandLast || r.eax > kExtendedBase + 0xFFFFu) return;
  char brand[49] = {};
  for (DWORD leaf = kBrandFirst; leaf <= kBrandLast; ++leaf) {
    g_cpuid(leaf, &r);
    const DWORD words[4] = {r.eax, r.ebx, r.ecx, r.edx};
    // Each leaf yields 16 characters, four to a register, low byte first. For leaf 0x80000003 and
    // i = 5 this fills brand[21] from bits 8 to 15 of EBX. The 49th byte stays zero and ends the
    // text.
    for (int i = 0; i < 16; ++i) brand[(leaf - kBrandFirst) * 16 + i] = static_cast<char>(words[i / 4] >> (8 * (i % 4)));
  }
  const char* start = brand;
  while (*start == ' ') ++start;
  WCHAR text[49] = {};
  MultiByteToWideChar(CP_ACP, 0, start, -1, text, 49);
  int n = lstrlenW(text);
  while (n > 0 && text[n - 1] == u' ') text[--n] = 0;
  lstrcpynW(out, text, chars);
}

void Processor(ReportWriter& w, const SYSTEM_INFO& si) {
  w.Heading(u"\r\nProcessor");
  DWORD features = KvGetCPUSupport(0);
  WCHAR brand[49];
  BrandString(brand, 49);
  // The class name is the fallback for a processor without a brand string.
  w.Line(u"Class", u"%s%s", brand[0] ? brand : ClassName(features & KVCPU_CLASS_MASK));
  if (KvCpu_GetHighestLeaf() >= 0) {
    tKVCPUIDREGS r{};
    g_cpuid(0, &r);
    char vendor[13] = {};
    for (int i = 0; i < 4; ++i) {
      // Leaf 0 spells the vendor in the order EBX, EDX, ECX, so the registers cannot be copied in
      // their usual sequence. The thirteenth byte remains zero as terminator.
      vendor[i] = static_cast<char>(r.ebx >> (8 * i));
      vendor[4 + i] = static_cast<char>(r.edx >> (8 * i));
      vendor[8 + i] = static_cast<char>(r.ecx >> (8 * i));
    }
    WCHAR text[16] = {};
    MultiByteToWideChar(CP_ACP, 0, vendor, -1, text, 16);
    text[15] = 0;
    w.Line(u"Identifier", u"%s%s", text);
  }
  w.Line(u"Number of processors", u"%s$u", static_cast<unsigned>(si.dwNumberOfProcessors));
  w.YesNo(u"MMX available", features & KVCPU_MMX);
  w.YesNo(u"SSE available", features & KVCPU_SSE);
  w.YesNo(u"SSE2 available", features & KVCPU_SSE2);
}

void Display(ReportWriter& w) {
  w.Heading(u"\r\nDisplay");
  // The screen's device context serves only to read the colour depth and has to be released again.
  HDC screen = GetDC(nullptr);
  // The screen's size as the window layer knows it.
  w.Line(u"Primary", u"%s%dx%dx%d", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
         GetDeviceCaps(screen, BITSPIXEL));
  ReleaseDC(nullptr, screen);
}

void Memory(ReportWriter& w, const MEMORYSTATUS& m) {
  w.Heading(u"\r\nMemory");
  w.Line(u"Physical memory", u"%s$.1z MB", TenthsOfMB(m.dwTotalPhys));
  w.Line(u"Paging memory available", u"%s$.1z MB", TenthsOfMB(m.dwTotalPageFile));
  w.Line(u"Virtual memory possible", u"%s$.1z MB", TenthsOfMB(m.dwTotalVirtual));
}

void Debug(ReportWriter& w, const SYSTEM_INFO& si, const MEMORYSTATUS& m) {
  w.Heading(u"\r\nDebug");
  w.Hex(u"Active processor mask", static_cast<DWORD>(si.dwActiveProcessorMask));
  w.Line(u"Memory load (current)", u"%s%d %%", static_cast<int>(m.dwMemoryLoad));
  // Shifting by 10 turns bytes into units of 1024: 4096 shows as 4 and 65536 as 64.
  w.Line(u"Page size", u"%s$u KB", static_cast<unsigned>(si.dwPageSize >> 10));
  w.Line(u"Allocation granularity", u"%s$u KB", static_cast<unsigned>(si.dwAllocationGranularity >> 10));
  w.Address(u"Min. app address", si.lpMinimumApplicationAddress);
  w.Address(u"Max. app address", si.lpMaximumApplicationAddress);
  DWORD features = KvGetCPUSupport(0);
  w.YesNo(u"CMOV available", features & KVCPU_CMOV);
  w.YesNo(u"FCOMI available", features & KVCPU_CMOV_FPU);
  w.YesNo(u"RDTSC available", features & KVCPU_TSC);
  LONG leaf = KvCpu_GetHighestLeaf();
  // A negative highest leaf ends the section here, before a CPUID leaf is read. The checks below
  // likewise ask only for leaves the processor reports, because a higher one would return
  // unrelated data.
  if (leaf < 0) return;
  w.Line(u"CPU ID level supported", u"%s%d", static_cast<int>(leaf));
  tKVCPUIDREGS r{};
  if (leaf >= 1) {
    g_cpuid(1, &r);
    w.Hex(u"Version info (EAX)", r.eax);
    w.Hex(u"Features (EDX)", r.edx);
  }
  if (leaf >= 2) {
    g_cpuid(2, &r);
    w.Hex(u"Cache/TLB (EAX)", r.eax);
    w.Hex(u"Cache/TLB (EBX)", r.ebx);
    w.Hex(u"Cache/TLB (ECX)", r.ecx);
    w.Hex(u"Cache/TLB (EDX)", r.edx);
  }
}

}  // namespace

void KvAbout_SetCpuidForTest(KVCPUIDFN cpuid) { g_cpuid = cpuid ? cpuid : MachineCpuid; }

void KvAbout_WriteComputerReport(HWND edit, LPCWSTR supplement, BOOL debug) {
  // The null format empties the control, so a second report replaces the first.
  KvMEditPrintF(edit, nullptr);
  SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(kComputerReportFont)), FALSE);
  SYSTEM_INFO si{};
  GetSystemInfo(&si);
  MEMORYSTATUS m{};
  m.dwLength = sizeof m;
  GlobalMemoryStatus(&m);
  ReportWriter w(edit);
  OperatingSystem(w);
  Processor(w, si);
  Display(w);
  Memory(w, m);
  if (debug) Debug(w, si, m);
  if (supplement && *supplement) {
    KvMEditPrintF(edit, u"%s", u"\r\n");
    SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    // The supplement goes in by message and not through a format, so percent signs in it stay as
    // they are. FALSE keeps the insertion out of the undo buffer.
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(supplement));
  }
}
