/*
 * Reads and writes whole files through raw descriptors, carrying on after short transfers and
 * interrupting signals. A replacement goes to a temporary file first and takes over the target's
 * name only once its bytes are written, synced and closed without error.
 */
#include "platform/registry/registry_fileio_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A zero return sets no errno, yet Reg_ReplaceFile takes the failure's code from there.
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool Reg_ReadFd(int fd, std::string* bytes, size_t limit) {
  char buf[65536];
  while (bytes->size() < limit) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - bytes->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    bytes->append(buf, static_cast<size_t>(n));
  }
  return true;
}

int Reg_ReplaceFile(const std::string& path, const std::string& bytes, mode_t mode) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  int err = WriteAll(fd, bytes) && ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    return err;
  }
  // The rename itself is durable once the folder is synced.
  size_t slash = path.rfind('/');
  // A path of "store" gives ".", "/store" gives "/" and "/a/store" gives "/a".
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // By now the new file is in place, so a failure to open or sync the folder still returns 0.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return 0;
}
