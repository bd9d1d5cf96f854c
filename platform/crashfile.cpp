/*
 * Saves a crash report as a new file in a per-user state folder and announces its path on standard
 * error. The folder path comes from the environment and is walked one descriptor at a time, then
 * the file is created relative to the folder's descriptor, so the checks on the folder apply to
 * the one actually written in. Paths and messages are built in fixed local buffers.
 */
#include "platform/crashfile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/stderr.h"

namespace {

// A bounded, always terminated path or text of fixed size.
struct Fixed {
  char text[1024];
  size_t len = 0;
  bool overflow = false;
  Fixed() { text[0] = 0; }
  void Add(const char* s) {
    for (; s && *s; ++s) {
      if (len + 1 >= sizeof text) {
        overflow = true;
        return;
      }
      text[len++] = *s;
    }
    text[len] = 0;
  }
  // Pads with zeros to at least the given width and never cuts: 7 with width 2 gives "07". Digits
  // come out lowest first, so they are emitted backwards; 20 places hold any 64-bit value.
  void Number(unsigned long long v, int digits) {
    char d[24];
    int n = 0;
    do d[n++] = static_cast<char>('0' + v % 10);
    while ((v /= 10) != 0 && n < 20);
    for (int i = n; i < digits; ++i) Add("0");
    char one[2] = {0, 0};
    while (n > 0) {
      one[0] = d[--n];
      Add(one);
    }
  }
};

// Opens (making it 0700 when missing) one folder below an open folder,
// never following a link.
int OpenChild(int parent, const char* name) {
  // EEXIST is fine even if the name is not a folder, since the open below then fails.
  if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return -1;
  return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Walks an absolute path folder by folder from "/", making what is missing.
int OpenFolderPath(const char* path) {
  int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  char part[256];
  for (const char* p = path; fd >= 0 && *p;) {
    while (*p == '/') ++p;
    size_t n = 0;
    while (*p && *p != '/' && n + 1 < sizeof part) part[n++] = *p++;
    if (n == 0) break;
    part[n] = 0;
    int child = OpenChild(fd, part);
    // The parent must stay open until the child is opened relative to it. A failed child leaves fd
    // at -1, which ends the loop and is returned.
    close(fd);
    fd = child;
  }
  return fd;
}

// Civil date of days since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(long long z, int* y, unsigned* m, unsigned* d) {
  // Counts from 1 March of year 0, so a leap day falls last in its year. Day 0 becomes 719468: era
  // 4, day 135080 of it, year 369, day 306, month index 10, hence 1 January 1970.
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

void FileName(Fixed* name, int attempt) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const long long secs = now.tv_sec;
  int y;
  unsigned mo, d;
  CivilFromDays(secs / 86400, &y, &mo, &d);
  const long long inDay = secs % 86400;
  name->Add("crash-");
  name->Number(static_cast<unsigned long long>(y), 4);
  name->Number(mo, 2);
  name->Number(d, 2);
  name->Add("T");
  name->Number(static_cast<unsigned long long>(inDay / 3600), 2);
  name->Number(static_cast<unsigned long long>(inDay / 60 % 60), 2);
  name->Number(static_cast<unsigned long long>(inDay % 60), 2);
  name->Add("Z-");
  name->Number(static_cast<unsigned long long>(getpid()), 1);
  if (attempt > 0) {
    name->Add("-");
    name->Number(static_cast<unsigned long long>(attempt), 1);
  }
  name->Add(".txt");
}

bool WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    // A write may take only part of the bytes, so the loop resumes after them.
    ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool Plat_SaveCrashReport(const char* text, size_t length, char* path, size_t pathSize) {
  // Early failures leave the caller an empty path.
  if (path && pathSize) path[0] = 0;
  Fixed folder;
  const char* state = getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') {
    folder.Add(state);
  } else {
    const char* home = getenv("HOME");
    if (!home || home[0] != '/') return false;
    folder.Add(home);
    folder.Add("/.local/state");
  }
  folder.Add("/tarn/crashes");
  if (folder.overflow) return false;
  int dir = OpenFolderPath(folder.text);
  if (dir < 0) return false;
  // The folder holds reports of this user only.
  struct stat st {};
  if (fstat(dir, &st) != 0 || st.st_uid != geteuid()) {
    close(dir);
    return false;
  }
  if ((st.st_mode & 077) != 0) fchmod(dir, 0700);
  int fd = -1;
  Fixed name;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    name = Fixed();
    FileName(&name, attempt);
    fd = openat(dir, name.text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a name already taken is worth another attempt, which adds a suffix such as "-1".
    if (fd < 0 && errno != EEXIST) break;
  }
  close(dir);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, text, length);
  close(fd);
  Fixed full;
  full.Add(folder.text);
  full.Add("/");
  full.Add(name.text);
  Fixed line;
  line.Add(written ? "Crash report saved in " : "Crash report incomplete in ");
  line.Add(full.text);
  line.Add("\n");
  Plat_WriteStandardError(line.text, line.len);
  if (path && pathSize) {
    // A longer path is cut to leave room for the terminator: size 10 keeps 9 characters. The path
    // is given even when the write was incomplete.
    const size_t n = full.len < pathSize ? full.len : pathSize - 1;
    std::memcpy(path, full.text, n);
    path[n] = 0;
  }
  return written;
}
