/*
 * Decides administrator rights from the effective user first, then from the process's groups
 * looked up by name.
 */
#include "platform/shell/userrights.h"

#include <grp.h>
#include <unistd.h>

#include <cerrno>

#include <vector>

namespace {

bool HasGroup(const std::vector<gid_t>& groups, const char* name) {
  // getgrnam_r so that a caller on another thread keeps its own answer.
  group entry {};
  group* found = nullptr;
  std::vector<char> buffer(4096);
  int err;
  // ERANGE means the entry did not fit: the buffer doubles from 4096 bytes, up to 1 MiB.
  while ((err = getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found)) == ERANGE && buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (err != 0 || !found) return false;
  for (gid_t g : groups)
    if (g == found->gr_gid) return true;
  return false;
}

}  // namespace

extern "C" BOOL WINAPI IsUserAnAdmin() {
  if (geteuid() == 0) return TRUE;
  int count = getgroups(0, nullptr);
  if (count < 0) return FALSE;
  std::vector<gid_t> groups(static_cast<size_t>(count) + 1);
  count = getgroups(count, groups.data());
  if (count < 0) return FALSE;
  groups.resize(static_cast<size_t>(count));
  // getgroups may leave out the effective group, so it is added here; a duplicate does no harm.
  groups.push_back(getegid());
  return HasGroup(groups, "sudo") || HasGroup(groups, "wheel");
}
