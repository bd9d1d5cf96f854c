/*
 * Provides Windows-style page allocation on top of mmap, mprotect and madvise. VirtualAlloc
 * records each new mapping's base and length in one process-wide table, and later commits,
 * decommits and releases look their address up there before touching a page. One mutex covers both
 * the table and the system calls, so a region cannot be released while another thread commits
 * pages inside it.
 */
#include "platform/virtualmem.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "platform/lasterror.h"

namespace {

struct Regions {
  std::mutex lock;
  std::map<uintptr_t, size_t> bySize;  // base → reserved length
};

Regions& TheRegions() {
  // Allocated once and not destroyed, so calls made from static destructors still find the table
  // and its mutex.
  static auto* r = new Regions;
  return *r;
}

size_t PageSize() {
  static const size_t s = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return s;
}

// The region holding an address, or end().
std::map<uintptr_t, size_t>::iterator RegionOf(Regions& r, uintptr_t a) {
  // upper_bound gives the first base above the address, so the candidate is the entry before it.
  // With base 0x10000 and length 0x2000, 0x11FFF is inside and 0x12000 is not.
  auto it = r.bySize.upper_bound(a);
  if (it == r.bySize.begin()) return r.bySize.end();
  --it;
  return a < it->first + it->second ? it : r.bySize.end();
}

}  // namespace

bool Plat_ProtFromPageProtect(DWORD protect, int* prot) {
  // The low byte alone picks the protection; modifiers above it, such as PAGE_GUARD, are dropped.
  switch (protect & 0xFF) {
    case PAGE_NOACCESS: *prot = PROT_NONE; return true;
    case PAGE_READONLY: *prot = PROT_READ; return true;
    case PAGE_READWRITE:
    case PAGE_WRITECOPY: *prot = PROT_READ | PROT_WRITE; return true;
    case PAGE_EXECUTE: *prot = PROT_EXEC; return true;
    case PAGE_EXECUTE_READ: *prot = PROT_READ | PROT_EXEC; return true;
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY: *prot = PROT_READ | PROT_WRITE | PROT_EXEC; return true;
    default: return false;
  }
}

extern "C" LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
  int prot;
  if (size == 0 || !(type & (MEM_COMMIT | MEM_RESERVE)) || !Plat_ProtFromPageProtect(protect, &prot)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Regions& r = TheRegions();
  std::lock_guard<std::mutex> g(r.lock);
  size_t page = PageSize();
  if (address && !(type & MEM_RESERVE)) {
    // Commit inside an existing reservation.
    uintptr_t a = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
    // Rounds outwards to whole pages: with 4096-byte pages, address 0x10010 and size 0x1000 cover
    // 0x10000 to 0x12000, two pages.
    uintptr_t end = (reinterpret_cast<uintptr_t>(address) + size + page - 1) & ~(page - 1);
    auto it = RegionOf(r, a);
    if (it == r.bySize.end() || end > it->first + it->second) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return nullptr;
    }
    if (mprotect(reinterpret_cast<void*>(a), end - a, prot) != 0) {
      Plat_SetLastErrorFromErrno(errno);
      return nullptr;
    }
    return reinterpret_cast<void*>(a);
  }
  uintptr_t want = reinterpret_cast<uintptr_t>(address) & ~uintptr_t{PLAT_ALLOCATION_GRANULARITY - 1};
  // The distance the base moved down is added to the size, so the requested end stays covered:
  // 0x12345 with size 0x1000 starts at 0x10000 and needs 0x3345 bytes, rounded up to 0x4000.
  size_t length = (size + (reinterpret_cast<uintptr_t>(address) - want) + page - 1) & ~(page - 1);
  int flags = MAP_PRIVATE | MAP_ANONYMOUS | (want ? MAP_FIXED_NOREPLACE : 0);
  if (!(type & MEM_COMMIT)) flags |= MAP_NORESERVE;
  void* p = mmap(reinterpret_cast<void*>(want), length, (type & MEM_COMMIT) ? prot : PROT_NONE, flags, -1, 0);
  // A kernel that does not know MAP_FIXED_NOREPLACE takes the address as a hint and may map
  // elsewhere; that mapping is undone.
  if (p == MAP_FAILED || (want && reinterpret_cast<uintptr_t>(p) != want)) {
    if (p != MAP_FAILED) munmap(p, length);
    SetLastError(want ? ERROR_INVALID_ADDRESS : ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  r.bySize[reinterpret_cast<uintptr_t>(p)] = length;
  return p;
}

extern "C" BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type) {
  Regions& r = TheRegions();
  std::lock_guard<std::mutex> g(r.lock);
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  if (type == MEM_RELEASE) {
    auto it = r.bySize.find(a);
    if (size != 0 || it == r.bySize.end()) {
      SetLastError(it == r.bySize.end() ? ERROR_INVALID_ADDRESS : ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    munmap(address, it->second);
    r.bySize.erase(it);
    return TRUE;
  }
  if (type == MEM_DECOMMIT) {
    auto it = RegionOf(r, a);
    if (it == r.bySize.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    size_t page = PageSize();
    uintptr_t start = a & ~(page - 1);
    // Size 0 means from the given address to the end of its region.
    uintptr_t end = size ? (a + size + page - 1) & ~(page - 1) : it->first + it->second;
    if (end > it->first + it->second) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Decommitted pages read as zero when committed again.
    madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
    mprotect(reinterpret_cast<void*>(start), end - start, PROT_NONE);
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

