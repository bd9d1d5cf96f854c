// Memory dumps and the exception report. Made for crash filters: no heap,
// no lock; unreadable memory is probed first and never touched.
#include <cstring>

#include "platform/crash_context.h"
#include "platform/memprobe.h"
#include "platform/threads/thread.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/textout.h"

namespace {

constexpr int kAddressDigits = 16;
// Room a line needs before it is started.
constexpr size_t kHexLineRoom = 60;
constexpr size_t kStackLineRoom = 64;
constexpr size_t kReportRoom = 50;
constexpr int kStackWords = 16;
constexpr int kCodeBytes = 16;
constexpr int kLowModuleHitsWanted = 6;
// Counted in plain words after a hit. Hits that follow within these four start the count afresh.
constexpr int kContextLinesAfterHit = 4;
// Limit for the whole walk, not for one hit: four hits with four words of context each use it up.
constexpr int kContextLinesMax = 16;

// Stack dump flags.
constexpr unsigned kFlagUnreadable = 1, kFlagLowModule = 2, kFlagOtherModule = 4;

struct ExceptionName {
  DWORD code;
  const char* name;
};
constexpr ExceptionName kExceptionNames[] = {
    {0x80000001, "guard page violation"},  {0x80000002, "datatype misalignment"},
    {0x80000003, "breakpoint"},            {0x80000004, "single step"},
    {0xC0000005, "access violation"},      {0xC0000006, "in page error"},
    {0xC0000008, "invalid handle"},        {0xC0000017, "no memory"},
    {0xC000001D, "illegal instruction"},   {0xC0000025, "noncontinuable exception"},
    {0xC0000026, "invalid disposition"},   {0xC000008C, "array bounds exceeded"},
    {0xC000008D, "float denormal operand"}, {0xC000008E, "float divide by zero"},
    {0xC000008F, "float inexact result"},  {0xC0000090, "float invalid operation"},
    {0xC0000091, "float overflow"},        {0xC0000092, "float stack check"},
    {0xC0000093, "float underflow"},       {0xC0000094, "integer divide by zero"},
    {0xC0000095, "integer overflow"},      {0xC0000096, "privileged instruction"},
    {0xC00000FD, "stack overflow"},        {0xC000013A, "control+c exit"},
};

// Falls back to a fixed text, so the result is never null and can go straight into the report.
const char* ExceptionNameOf(DWORD code) {
  for (const ExceptionName& e : kExceptionNames)
    if (e.code == code) return e.name;
  return "Unknown Type";
}

// Remembers the last regions asked about, so a stack walk does not read the
// memory map once per word.
class RegionCache {
 public:
  // Answers from the remembered regions first and asks the system only on a miss. New regions fill
  // the slots in turn, so the ninth one replaces slot 0. A remembered answer is not refreshed for
  // the life of the cache, which is why each dump makes its own.
  bool Query(uintptr_t a, MEMORY_BASIC_INFORMATION* info) {
    for (int i = 0; i < count_; ++i) {
      const MEMORY_BASIC_INFORMATION& m = regions_[i];
      uintptr_t start = reinterpret_cast<uintptr_t>(m.BaseAddress);
      // The difference is compared instead of start + RegionSize, which could wrap for a region at
      // the top of the address space.
      if (a >= start && a - start < m.RegionSize) {
        *info = m;
        return true;
      }
    }
    if (!VirtualQuery(reinterpret_cast<const void*>(a), info, sizeof *info)) return false;
    // From the start of the page, so later words of the region hit.
    regions_[next_] = *info;
    next_ = (next_ + 1) % kSlots;
    if (count_ < kSlots) ++count_;
    return true;
  }
  // True when the whole span can be read. A span that runs past its region is checked piece by
  // piece in the regions that follow, since neighbours may differ in protection.
  bool Readable(uintptr_t a, size_t bytes) {
    MEMORY_BASIC_INFORMATION m;
    // Reserved and free ranges have addresses but no memory behind them, so only committed pages
    // go on.
    if (!Query(a, &m) || m.State != MEM_COMMIT) return false;
    if (m.Protect == PAGE_NOACCESS || m.Protect == PAGE_EXECUTE) return false;
    uintptr_t end = reinterpret_cast<uintptr_t>(m.BaseAddress) + m.RegionSize;
    if (a + bytes <= end) return true;
    // With a 4 bytes before end and bytes 8, the remainder asked for is 4 bytes starting at end.
    return Readable(end, a + bytes - end);
  }

 private:
  static constexpr int kSlots = 8;
  MEMORY_BASIC_INFORMATION regions_[kSlots];
  int count_ = 0, next_ = 0;
};

// Reads memory that was probed readable. A dump looks at whatever lies
// there (stack words between a sanitizer's red zones too), so the read is
// not instrumented.
// Little-endian, `bytes` at most 8.
__attribute__((no_sanitize("address", "thread"))) uint64_t ReadBytes(uintptr_t at, size_t bytes) {
  uint64_t value = 0;
  const volatile BYTE* p = reinterpret_cast<const volatile BYTE*>(at);
  // Going byte by byte sets no demand on alignment. Bytes 34 12 give 0x34 | 0x12 << 8 = 0x1234. A
  // ninth byte would shift by 64, beyond the width of the value.
  for (size_t i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(p[i]) << (8 * i);
  return value;
}

uint64_t ReadWord(uintptr_t at) { return ReadBytes(at, sizeof(uint64_t)); }

// Tally that StackLine adds to. The lowHits of the first dump are handed on to WalkStack, so both
// count towards the same six hits.
struct StackDump {
  unsigned flags = 0;
  int lowHits = 0;
};

// Whether the value points into a module, and whether that module is one
// of the program's own ("low").
bool ModuleHit(RegionCache& cache, uintptr_t value, bool* low) {
  MEMORY_BASIC_INFORMATION m;
  // Plain numbers and heap pointers drop out here, before the module lookup. `low` is written only
  // when the answer is true.
  if (!cache.Query(value, &m) || m.Type != MEM_IMAGE) return false;
  PLAT_MODULE_AT module;
  if (!Plat_ModuleAtAddress(reinterpret_cast<const void*>(value), &module)) return false;
  *low = module.inProgramFolder != FALSE;
  return true;
}

// One stack word: " address: value " and, for a value in an allocated
// region, " base + offset " with the module's name.
void StackLine(KvTextOut& t, RegionCache& cache, uintptr_t at, char prefix, StackDump* dump) {
  if (prefix) t.Char(prefix);
  t.Char(' ');
  t.Hex(at, kAddressDigits);
  t.Str(": ");
  // The sixteen dots take the place of the sixteen digits, so the columns stay aligned.
  if (!cache.Readable(at, sizeof(uint64_t))) {
    t.Str("................ \r\n");
    dump->flags |= kFlagUnreadable;
    return;
  }
  const uint64_t value = ReadWord(at);
  t.Hex(value, kAddressDigits);
  t.Char(' ');
  MEMORY_BASIC_INFORMATION m;
  // Zero is left without a note. The offset counts from the allocation, not from the region: a
  // region is just a run of pages with equal attributes, while the allocation of a module starts
  // at its load address. A value of 0x140001234 in a module loaded at 0x140000000 has offset 1234.
  if (value && cache.Query(value, &m) && m.State == MEM_COMMIT && m.AllocationBase) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(m.AllocationBase);
    t.Char(' ');
    t.Hex(base, kAddressDigits);
    t.Str(" + ");
    t.Hex(value - base, 1);
    t.Char(' ');
    PLAT_MODULE_AT module;
    if (m.Type == MEM_IMAGE && Plat_ModuleAtAddress(reinterpret_cast<const void*>(value), &module)) {
      t.Char('(');
      t.Str(module.name);
      t.Char(')');
      if (module.inProgramFolder) {
        dump->flags |= kFlagLowModule;
        ++dump->lowHits;
      } else {
        dump->flags |= kFlagOtherModule;
      }
    }
  }
  t.Str("\r\n");
}

// Prints each word whether or not it points anywhere. An unreadable word gets its dots and the
// loop goes on, unlike WalkStack, which ends there.
StackDump DumpStackWords(KvTextOut& t, RegionCache& cache, uintptr_t from, int words) {
  StackDump dump;
  for (int i = 0; i < words && t.Room() >= kStackLineRoom; ++i)
    StackLine(t, cache, from + static_cast<uintptr_t>(i) * sizeof(uint64_t), 0, &dump);
  return dump;
}

// Walks the stack further for words that point into modules (return
// addresses), with a little context after each of the program's own.
void WalkStack(KvTextOut& t, RegionCache& cache, uintptr_t from, uintptr_t end, int lowHits) {
  int contextLines = 0, contextLeft = 0;
  // The step needs 16 bytes below end, so the very last word is not visited: with end at 0x1000
  // the final address is 0xFF0. lowHits starts with what the first dump found, so the walk looks
  // only for the hits still wanted.
  for (uintptr_t at = from; at + 16 <= end && lowHits < kLowModuleHitsWanted && t.Room() >= kStackLineRoom;
       at += sizeof(uint64_t)) {
    // Needed only as an argument and then dropped. Hits are counted below through ModuleHit;
    // adding this tally too would count them twice.
    StackDump line;
    if (!cache.Readable(at, sizeof(uint64_t))) {
      StackLine(t, cache, at, '>', &line);
      return;
    }
    const uint64_t value = ReadWord(at);
    bool low = false;
    if (ModuleHit(cache, value, &low)) {
      StackLine(t, cache, at, '>', &line);
      if (low) {
        ++lowHits;
        // Set, not added to, so hits close together do not pile up context. Words that point into
        // other modules are printed without using it up.
        contextLeft = kContextLinesAfterHit;
      }
    } else if (contextLeft > 0 && contextLines < kContextLinesMax) {
      StackLine(t, cache, at, ' ', &line);
      --contextLeft;
      ++contextLines;
    }
  }
}

}  // namespace

// Eight bytes to a line, as hex cells and then as characters. Output ends at a whole line when
// room runs short.
extern "C" int KvErrorHandler_DumpHex(LPSTR out, int size, const void* address, int bytes) {
  KvTextOut t(out, size);
  RegionCache cache;
  // Addresses are numbers here: the one dumped may be null or wild.
  const uintptr_t p = reinterpret_cast<uintptr_t>(address);
  // A full line takes 1 + 16 + 2 + 24 + 8 + 2 = 53 characters, within the 60 asked for.
  for (int line = 0; line < bytes && t.Room() >= kHexLineRoom; line += 8) {
    t.Char(' ');
    t.Hex(p + static_cast<uintptr_t>(line), kAddressDigits);
    t.Str(": ");
    // For 20 bytes the lines hold 8, 8 and 4; the last pads its four unused cells with blanks so
    // the characters stay in their column.
    const int inLine = bytes - line < 8 ? bytes - line : 8;
    BYTE seen[8];
    bool readable[8];
    for (int i = 0; i < 8; ++i) {
      if (i >= inLine) {
        t.Blanks(3);
        continue;
      }
      const uintptr_t a = p + static_cast<uintptr_t>(line + i);
      // Probed one byte at a time, because a line may straddle the edge of readable memory. The
      // cache keeps this cheap.
      readable[i] = cache.Readable(a, 1);
      if (readable[i]) {
        seen[i] = static_cast<BYTE>(ReadBytes(a, 1));
        t.Hex(seen[i], 2);
        t.Char(' ');
      } else {
        t.Str(".. ");
      }
    }
    // readable[i] must be tested first: seen[i] was never set for an unreadable byte. Anything
    // outside printable ASCII becomes a dot, so line feeds or zeros in the data cannot break the
    // text.
    for (int i = 0; i < inLine; ++i) t.Char(readable[i] && seen[i] >= 32 && seen[i] <= 126 ? static_cast<char>(seen[i]) : '.');
    t.Str("\r\n");
  }
  return t.Length();
}

extern "C" int KvErrorHandler_DumpHexDWords(LPSTR out, int size, const void* address, int dwords) {
  KvTextOut t(out, size);
  RegionCache cache;
  // Addresses are numbers here: the one dumped may be null or wild.
  const uintptr_t p = reinterpret_cast<uintptr_t>(address);
  // Counts dwords, not bytes, so addresses below multiply by 4. A full line is 1 + 16 + 2 + 36 + 2
  // = 57 characters.
  for (int line = 0; line < dwords && t.Room() >= kHexLineRoom; line += 4) {
    t.Char(' ');
    t.Hex(p + static_cast<uintptr_t>(line) * 4, kAddressDigits);
    t.Str(": ");
    for (int i = line; i < dwords && i < line + 4; ++i) {
      const uintptr_t a = p + static_cast<uintptr_t>(i) * 4;
      // The probe spans all four bytes: a dword with one unreadable byte shows as dots altogether.
      if (!cache.Readable(a, 4)) {
        t.Str("........ ");
        continue;
      }
      // Shown as a number, so bytes 78 56 34 12 in memory read 12345678 here.
      const DWORD v = static_cast<DWORD>(ReadBytes(a, sizeof(DWORD)));
      t.Hex(v, 8);
      t.Char(' ');
    }
    t.Str("\r\n");
  }
  return t.Length();
}

// Each section checks its own bit and the room left before it starts, so a small buffer loses
// sections rather than the whole report.
extern "C" int KvErrorHandler_DumpExceptionRecord(LPSTR out, int size, LPCSTR threadName,
                                                  EXCEPTION_POINTERS* pointers, DWORD sections) {
  KvTextOut t(out, size);
  if (!pointers || !pointers->ExceptionRecord) return 0;
  if (sections == 0) sections = ~0u;
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  const uintptr_t ip = reinterpret_cast<uintptr_t>(record.ExceptionAddress);
  PLAT_REGISTERS regs;
  const bool haveRegisters = Plat_ContextRegisters(pointers->ContextRecord, &regs);
  // Without a machine context (a raised exception) this frame's stack stands in.
  const uintptr_t sp = haveRegisters ? regs.rsp : reinterpret_cast<uintptr_t>(&regs);
  RegionCache cache;
  MEMORY_BASIC_INFORMATION stack{};
  // A stack grows downwards, so the committed region around sp reaches up to the stack's top,
  // which becomes stackEnd; stackBase is the low end of the whole reservation. When the query
  // fails both are 0, and the walk and the closing words are left out.
  const bool haveStack = cache.Query(sp, &stack) && stack.State == MEM_COMMIT;
  const uintptr_t stackBase = haveStack ? reinterpret_cast<uintptr_t>(stack.AllocationBase) : 0;
  const uintptr_t stackEnd = haveStack ? reinterpret_cast<uintptr_t>(stack.BaseAddress) + stack.RegionSize : 0;

  if ((sections & KVERR_SECTION_EXCEPTION) && t.Room() >= kReportRoom) {
    t.Str("Exception 0x");
    t.Hex(record.ExceptionCode, 1);
    t.Str(" (");
    t.Str(ExceptionNameOf(record.ExceptionCode));
    t.Char(')');
    // An access violation carries two parameters, the kind of access and the address: {1, 0x10}
    // prints " WRITE:0x10".
    if (record.NumberParameters == 2) {
      t.Str(record.ExceptionInformation[0] == 1 ? " WRITE:0x" : " READ:0x");
      t.Hex(record.ExceptionInformation[1], 1);
    }
    t.Str(" IP:0x");
    t.Hex(ip, kAddressDigits);
    t.Str("\r\n");
  }
  PLAT_MODULE_AT module;
  if ((sections & KVERR_SECTION_MODULE) && t.Room() >= kReportRoom &&
      Plat_ModuleAtAddress(record.ExceptionAddress, &module)) {
    t.Str("In Module '");
    t.Str(module.name);
    t.Str("' at Address 0x");
    t.Hex(reinterpret_cast<uintptr_t>(module.base), kAddressDigits);
    t.Str(" + 0x");
    t.Hex(ip - reinterpret_cast<uintptr_t>(module.base), 1);
    t.Str("\r\n");
  }
  // The id is the calling thread's while the name is handed in, so the two match only when the
  // report is made on the thread that failed.
  if ((sections & KVERR_SECTION_THREAD) && t.Room() >= kReportRoom) {
    t.Str("Thread: ");
    t.Str(threadName ? threadName : "");
    t.Str(" ID=0x");
    t.Hex(GetCurrentThreadId(), 1);
    t.Str(" Stack=0x");
    t.Hex(stackBase, kAddressDigits);
    t.Str("-0x");
    t.Hex(stackEnd, kAddressDigits);
    t.Str("\r\n");
  }
  if ((sections & KVERR_SECTION_REGISTERS) && t.Room() >= kReportRoom) {
    struct Named {
      const char* name;
      uint64_t value;
    };
    const Named lines[5][4] = {
        {{" RAX=", regs.rax}, {" RBX=", regs.rbx}, {" RCX=", regs.rcx}, {" RDX=", regs.rdx}},
        {{" RSI=", regs.rsi}, {" RDI=", regs.rdi}, {" RBP=", regs.rbp}, {" RSP=", regs.rsp}},
        {{" R8 =", regs.r8}, {" R9 =", regs.r9}, {" R10=", regs.r10}, {" R11=", regs.r11}},
        {{" R12=", regs.r12}, {" R13=", regs.r13}, {" R14=", regs.r14}, {" R15=", regs.r15}},
        {{" RIP=", regs.rip}, {" RFLAGS=", regs.rflags}, {nullptr, 0}, {nullptr, 0}},
    };
    t.Str("Registers:\r\n");
    for (const auto& line : lines) {
      // Four registers take 4 * (5 + 16) + 2 = 86 characters, and 90 are asked for.
      if (t.Room() < kReportRoom + 40) break;
      for (const Named& r : line)
        if (r.name) {
          t.Str(r.name);
          t.Hex(r.value, kAddressDigits, true);
        }
      t.Str("\r\n");
    }
    const Named segments[6] = {{" CS=", regs.cs}, {" SS=", regs.ss}, {" DS=", regs.ds},
                               {" ES=", regs.es}, {" FS=", regs.fs}, {" GS=", regs.gs}};
    // Six segments take 6 * (4 + 4) + 2 = 50 characters, exactly kReportRoom.
    if (t.Room() >= kReportRoom) {
      for (const Named& s : segments) {
        t.Str(s.name);
        t.Hex(s.value, 4, true);
      }
      t.Str("\r\n");
    }
  }
  if ((sections & KVERR_SECTION_CODEBYTES) && t.Room() >= kReportRoom) {
    t.Str("Bytes at CS:RIP:\r\n");
    // The nested dump writes behind the text so far through a writer of its own. Without Advance
    // this writer would not know of it, and the next section would overwrite those lines.
    t.Advance(KvErrorHandler_DumpHex(t.End(), static_cast<int>(t.Room()), record.ExceptionAddress, kCodeBytes));
  }
  if ((sections & KVERR_SECTION_STACK) && t.Room() >= kReportRoom) {
    t.Str("Stack Dump:\r\n");
    int words = kStackWords;
    // Near the top fewer than sixteen words remain: with 40 bytes left, 5 words are dumped.
    if (haveStack && stackEnd > sp && stackEnd - sp < kStackWords * sizeof(uint64_t))
      words = static_cast<int>((stackEnd - sp) / sizeof(uint64_t));
    StackDump first = DumpStackWords(t, cache, sp, words);
    const uintptr_t firstEnd = sp + static_cast<uintptr_t>(words) * sizeof(uint64_t);
    // Goes on after the sixteen words. If fewer were left, that start already lies past stackEnd
    // and the walk ends at once.
    if (first.lowHits < kLowModuleHitsWanted && haveStack)
      WalkStack(t, cache, sp + kStackWords * sizeof(uint64_t), stackEnd, first.lowHits);
    // The top four words, where the thread's first frames lie, are added only if they start beyond
    // the first dump. With firstEnd at 0x1080, stackEnd must be above 0x10A0.
    if (haveStack && stackEnd > firstEnd + 4 * sizeof(uint64_t) && t.Room() >= kReportRoom) {
      t.Str("- - -\r\n");
      DumpStackWords(t, cache, stackEnd - 4 * sizeof(uint64_t), 4);
    }
  }
  return t.Length();
}
