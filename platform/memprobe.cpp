/*
 * Answers questions about addresses by parsing the kernel's text map of the process. WalkMap reads
 * the map and hands each parsed line to a visitor; Locate uses it to find the mapping or gap
 * around one address, together with the mapping where that file begins. VirtualQuery, IsBadReadPtr
 * and Plat_ModuleAtAddress each turn Locate's result into their own answer. No map data is kept
 * between calls, so each lookup reads the map again from its start.
 */
#include "platform/memprobe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/lasterror.h"
#include "platform/virtualmem.h"

namespace {

// One line of the memory map.
struct MapEntry {
  uintptr_t start, end;
  bool read, write, exec;
  uintptr_t offset;
  unsigned long long inode;
  char dev[16];
  char path[512];  // empty for anonymous memory; cut to fit
};

// Leaves p on the first character that is not a lowercase hex digit, which lets ParseLine check
// the separator there. "7f-" gives 7 * 16 + 15 = 127 and stops at the dash.
uintptr_t ParseHex(const char*& p) {
  uintptr_t v = 0;
  for (;; ++p) {
    char c = *p;
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return v;
    v = v * 16 + static_cast<uintptr_t>(d);
  }
}

void SkipBlanks(const char*& p) {
  while (*p == ' ' || *p == '\t') ++p;
}

// Takes the fields in the order the kernel prints them, for example "1000-3000 r-xp 00000000 08:01
// 42 /opt/app/prog". False means the entry is only partly filled and must not be used.
bool ParseLine(const char* line, MapEntry* e) {
  const char* p = line;
  e->start = ParseHex(p);
  if (*p++ != '-') return false;
  e->end = ParseHex(p);
  SkipBlanks(p);
  // Four permission characters must be present before they are indexed and stepped over; the
  // fourth, private or shared, is not kept.
  if (std::strlen(p) < 4) return false;
  e->read = p[0] == 'r';
  e->write = p[1] == 'w';
  e->exec = p[2] == 'x';
  p += 4;
  SkipBlanks(p);
  e->offset = ParseHex(p);
  SkipBlanks(p);
  size_t n = 0;
  while (*p && *p != ' ' && n + 1 < sizeof e->dev) e->dev[n++] = *p++;
  e->dev[n] = 0;
  while (*p && *p != ' ') ++p;
  SkipBlanks(p);
  e->inode = 0;
  while (*p >= '0' && *p <= '9') e->inode = e->inode * 10 + static_cast<unsigned>(*p++ - '0');
  SkipBlanks(p);
  // The path runs to the end of the line rather than to a blank, since file names may contain
  // spaces.
  n = 0;
  while (*p && n + 1 < sizeof e->path) e->path[n++] = *p++;
  e->path[n] = 0;
  return true;
}

// Walks the memory map line by line; visit returns false to stop. Only
// system calls and the caller's stack.
template <class Visit>
bool WalkMap(Visit visit) {
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char chunk[4096];
  char line[1024];
  // Lives outside the read loop because a line may begin in one chunk and end in the next.
  size_t used = 0;
  bool going = true;
  for (ssize_t got; going && (got = read(fd, chunk, sizeof chunk)) > 0;) {
    for (ssize_t i = 0; i < got && going; ++i) {
      if (chunk[i] != '\n') {
        // Characters beyond 1023 are dropped until the newline, so an overlong line loses its tail
        // but the next one still starts cleanly.
        if (used + 1 < sizeof line) line[used++] = chunk[i];
        continue;
      }
      line[used] = 0;
      used = 0;
      MapEntry e;
      if (ParseLine(line, &e)) going = visit(e);
    }
  }
  close(fd);
  // True means the map could be opened, also when visit stopped the walk early.
  return true;
}

DWORD ProtectOf(const MapEntry& e) {
  if (!e.read && !e.write && !e.exec) return PAGE_NOACCESS;
  if (e.exec) return e.write ? PAGE_EXECUTE_READWRITE : e.read ? PAGE_EXECUTE_READ : PAGE_EXECUTE;
  return e.write ? PAGE_READWRITE : PAGE_READONLY;
}

// Inode numbers are unique only within a device, so both must agree; inode 0 marks memory without
// a file and matches nothing.
bool SameFile(const MapEntry& a, const MapEntry& b) {
  return a.inode != 0 && a.inode == b.inode && std::strcmp(a.dev, b.dev) == 0;
}

bool FileBacked(const MapEntry& e) { return e.inode != 0 && e.path[0] == '/'; }

// The region holding address, with the first mapping of its file (the
// module's base for an image).
struct Found {
  bool inside = false;
  MapEntry region;
  MapEntry first;
  // The end stays at the highest address when no mapping follows the one asked about.
  uintptr_t gapStart = 0, gapEnd = ~uintptr_t{0};
};

bool Locate(uintptr_t a, Found* f) {
  MapEntry last{};
  bool haveLast = false;
  MapEntry fileStart{};
  bool haveFileStart = false;
  f->gapStart = 0;
  bool ok = WalkMap([&](const MapEntry& e) {
    // Remembers where the current file's run of mappings began. Later segments of the same file,
    // at offsets such as 0x1000 and 0x2000, keep that start, while offset 0 or another file begins
    // a new run.
    if (FileBacked(e) && (e.offset == 0 || !haveFileStart || !SameFile(e, fileStart))) {
      fileStart = e;
      haveFileStart = true;
    }
    // Entries come in ascending address order, so the first one starting above the address proves
    // that it lies in a gap.
    if (a < e.start) {
      f->gapStart = haveLast ? last.end : 0;
      f->gapEnd = e.start;
      return false;
    }
    if (a < e.end) {
      f->inside = true;
      f->region = e;
      // Memory without a file is its own first mapping.
      f->first = FileBacked(e) && SameFile(e, fileStart) ? fileStart : e;
      return false;
    }
    last = e;
    haveLast = true;
    f->gapStart = e.end;
    return true;
  });
  return ok;
}

// An image is a file whose first page starts as an ELF object does.
bool IsImage(const MapEntry& first) {
  // The mapping must be readable and start at file offset 0 before its first four bytes are
  // compared in memory.
  if (!FileBacked(first) || !first.read || first.offset != 0) return false;
  return std::memcmp(reinterpret_cast<const void*>(first.start), "\x7f" "ELF", 4) == 0;
}

size_t ProgramFolder(char* out, size_t size) {
  // readlink writes no terminator, so one byte is held back for it.
  ssize_t n = readlink("/proc/self/exe", out, size - 1);
  if (n <= 0) return 0;
  out[n] = 0;
  char* slash = std::strrchr(out, '/');
  if (!slash) return 0;
  // Keeps the trailing slash: "/opt/app/prog" becomes "/opt/app/" with length 9.
  slash[1] = 0;
  return static_cast<size_t>(slash + 1 - out);
}

}  // namespace

extern "C" SIZE_T VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION info, SIZE_T length) {
  if (!info || length < sizeof(MEMORY_BASIC_INFORMATION)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // Rounds down to the page, which works because page sizes are powers of two: with 4096-byte
  // pages 0x12345 becomes 0x12000.
  const uintptr_t a = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
  Found f;
  std::memset(info, 0, sizeof *info);
  if (!Locate(a, &f)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!f.inside) {
    info->BaseAddress = reinterpret_cast<PVOID>(a);
    info->RegionSize = f.gapEnd - a;
    info->State = MEM_FREE;
    info->Protect = PAGE_NOACCESS;
    return sizeof *info;
  }
  info->BaseAddress = reinterpret_cast<PVOID>(a);
  info->AllocationBase = reinterpret_cast<PVOID>(f.first.start);
  info->AllocationProtect = ProtectOf(f.first);
  // Counted from the queried page, not from the mapping's start: a mapping ending at 0x15000
  // leaves 0x3000 bytes after 0x12000.
  info->RegionSize = f.region.end - a;
  info->State = MEM_COMMIT;
  info->Protect = ProtectOf(f.region);
  info->Type = !FileBacked(f.region) ? MEM_PRIVATE : IsImage(f.first) ? MEM_IMAGE : MEM_MAPPED;
  return sizeof *info;
}

extern "C" BOOL IsBadReadPtr(const void* p, UINT_PTR size) {
  if (size == 0) return FALSE;
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  // A range that wraps past the top of the address space counts as unreadable.
  if (!p || a + size < a) return TRUE;
  const uintptr_t end = a + size;
  // Region after region until the range is covered.
  while (a < end) {
    Found f;
    if (!Locate(a, &f) || !f.inside || !f.region.read) return TRUE;
    // The region holds a, so its end lies above a and every round makes progress.
    a = f.region.end;
  }
  return FALSE;
}

bool Plat_ModuleAtAddress(const void* address, PLAT_MODULE_AT* out) {
  Found f;
  if (!Locate(reinterpret_cast<uintptr_t>(address), &f) || !f.inside || !IsImage(f.first)) return false;
  out->base = reinterpret_cast<PVOID>(f.first.start);
  const char* slash = std::strrchr(f.first.path, '/');
  const char* name = slash ? slash + 1 : f.first.path;
  size_t n = strnlen(name, sizeof out->name - 1);
  std::memcpy(out->name, name, n);
  out->name[n] = 0;
  char folder[512];
  size_t folderLen = ProgramFolder(folder, sizeof folder);
  const size_t pathFolderLen = static_cast<size_t>(name - f.first.path);
  // Equal lengths are required before the bytes are compared, so a module in a subfolder does not
  // count: "/opt/app/lib/" has 13 characters against 9 for "/opt/app/".
  out->inProgramFolder = folderLen != 0 && pathFolderLen == folderLen &&
                         std::memcmp(folder, f.first.path, folderLen) == 0;
  return true;
}
