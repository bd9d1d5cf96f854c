/*
 * Exercises named events, mutexes and semaphores through the Win32-style calls: within one thread,
 * between threads, and against a second process. Object names carry the process id, and the
 * backing entry in /dev/shm is checked to see when an object comes into being and goes away. For
 * the cross-process tests a fixture program is spawned with a mode and the UTF-8 name as
 * arguments. Where the child must first hold or wait on an object, the test reads its "ready" line
 * before going on; without that order the two processes would race for who creates the object.
 */
#include "platform/threads/named_object_internal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/lasterror.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "platform/unicode.h"
#include "support/test_env.h"
#include "tests/platform/threads/blocked_waiters.h"

extern char** environ;

namespace {

// A unique object name per test process, so parallel runs do not meet.
std::u16string UniqueName(const char* base) {
  // With process id 4242 the base "Tarn.Test.Same" becomes "Tarn.Test.Same.4242". Tests inside one
  // process share the id, so they stay apart through the base alone.
  return Plat_FromUtf8(std::string(base) + "." + std::to_string(getpid()));
}

bool ShmExists(const std::u16string& name) {
  // No separator is added after "/dev/shm", so this relies on the returned name starting with a
  // slash. F_OK asks for existence, not for access rights.
  return access(("/dev/shm" + Plat_SharedObjectName(name.c_str())).c_str(), F_OK) == 0;
}

// The fixture program, with a pipe to its input and one from its output.
class Child {
 public:
  // If a pipe cannot be made, pid_ stays -1 and started() answers false.
  explicit Child(std::initializer_list<std::string> args) {
    int in[2], out[2];
    // Close-on-exec keeps the original descriptors out of the child; the copies made on 0 and 1
    // below do not inherit the flag. Otherwise the child would hold a write end of its own input
    // and could not see it end when CloseInput() runs.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string path = tarn_test::BuildDir() + "/tests/fixtures/namedmutex_fixture";
    // Owns the strings that argv points into, so it is filled completely before data() is taken; a
    // later reallocation could leave those pointers dangling.
    std::vector<std::string> all{path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Failure comes back as an error number and leaves the pid unspecified, so it is set to -1 for
    // started() and the destructor to rely on.
    if (posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The child's ends are closed here after the spawn. While this process still held out[1],
    // ReadLine() would block instead of seeing end of file once the child is gone.
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }
  ~Child() {
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_ >= 0) close(fromChild_);
    // A test that stops early at a failed ASSERT still ends and reaps its child here. Wait() has
    // set pid_ to -1 for one already reaped, so a number the system may have reused is not
    // signalled.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  // Reads byte by byte so that nothing after the newline is swallowed. End of file or an error
  // returns what has arrived so far, perhaps an empty string, which then fails the comparison with
  // "ready".
  std::string ReadLine() {
    std::string line;
    char c;
    while (read(fromChild_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  void Say(const std::string& line) {
    std::string s = line + "\n";
    // A failed ASSERT leaves Say() but not the test that called it.
    ASSERT_EQ(write(toChild_, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  void CloseInput() {
    close(toChild_);
    // Keeps the destructor from closing the same number again.
    toChild_ = -1;
  }
  // Exit code, or -1 when killed.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Reaps as well as signals, so the process has ended by the time this returns.
  void Kill() {
    kill(pid_, SIGKILL);
    Wait();
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
};

TEST(NamedObject, SameNameGivesTheSameObject) {
  std::u16string name = UniqueName("Tarn.Test.Same");
  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE b = CreateEventW(nullptr, FALSE, TRUE, name.c_str());  // flags of an existing event are ignored
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE c = OpenEventW(EVENT_ALL_ACCESS, FALSE, (u"Local\\" + name).c_str());
  ASSERT_NE(c, nullptr);
  // The second create asked for an event that is already set. A timeout shows that the first
  // creator's state stands.
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
  SetEvent(a);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_OBJECT_0);  // manual reset: still set

  // One namespace for all kinds.
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, name.c_str()), nullptr);
  // The name already belongs to an event, so asking for a mutex under it fails instead of making a
  // second object.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str()), nullptr);

  EXPECT_TRUE(ShmExists(name));
  CloseHandle(a);
  CloseHandle(b);
  // The object lives until its last handle is closed: two of three are gone here and the entry is
  // still there.
  EXPECT_TRUE(ShmExists(name));
  CloseHandle(c);
  EXPECT_FALSE(ShmExists(name));
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(NamedObject, NamesCannotFormPaths) {
  for (const char16_t* name : {u"../../etc/passwd", u"a/b", u"\\\\server\\x", u"..", u"/"}) {
    std::string shm = Plat_SharedObjectName(name);
    // The search starts at index 1 to pass over the leading slash; one more slash would put the
    // object in a subdirectory.
    ASSERT_EQ(shm.find('/', 1), std::string::npos) << shm;
    EXPECT_EQ(shm.find(".."), std::string::npos) << shm;
  }
  // Names that differ only in case are different objects.
  EXPECT_NE(Plat_SharedObjectName(u"Tarn.Mutex"), Plat_SharedObjectName(u"Tarn.mutex"));
  std::u16string tooLong(MAX_PATH + 1, u'x');
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, tooLong.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, nullptr), nullptr);
}

TEST(NamedObject, SemaphoreCountsAreShared) {
  std::u16string name = UniqueName("Tarn.Test.Semaphore");
  HANDLE a = CreateSemaphoreW(nullptr, 1, 2, name.c_str());
  HANDLE b = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str());
  ASSERT_NE(b, nullptr);
  LONG previous = -1;
  // The count goes from 1 to the maximum of 2, so the release through the other handle is refused.
  // Two waits, one per handle, then drain it and the third times out.
  EXPECT_TRUE(ReleaseSemaphore(b, 1, &previous));
  EXPECT_EQ(previous, 1);
  EXPECT_FALSE(ReleaseSemaphore(a, 1, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(a, 10), WAIT_TIMEOUT);
  CloseHandle(a);
  CloseHandle(b);
}

TEST(NamedObjectThreads, MutexIsRecursiveAndOwnedByAThread) {
  std::u16string name = UniqueName("Tarn.Test.Mutex");
  HANDLE m = CreateMutexW(nullptr, TRUE, name.c_str());
  ASSERT_NE(m, nullptr);
  // The creator already owns it once, so this wait makes the count 2. That is why two releases
  // succeed below and a third fails.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  // Ownership belongs to the thread, not the handle, so the same handle gives this thread no right
  // to take or release.
  std::thread([&] {
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  }).join();
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  // A thread that ends holding it abandons it.
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();
  // WAIT_ABANDONED still grants ownership, as the successful release shows. It is reported once;
  // the next wait is an ordinary WAIT_OBJECT_0.
  EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

TEST(NamedObjectThreads, OpeningWhileTheLastHandleClosesKeepsTheObject) {
  std::u16string name = UniqueName("Tarn.Test.Race");
  std::atomic<int> lost{0};
  auto churn = [&] {
    for (int i = 0; i < 300; ++i) {
      HANDLE h = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
      // While h is open its entry must exist. If one thread's last close removed an entry that the
      // other had just opened, this check could catch it.
      if (!h || !ShmExists(name)) ++lost;
      CloseHandle(h);
    }
  };
  std::thread a(churn), b(churn);
  a.join();
  b.join();
  EXPECT_EQ(lost.load(), 0);
  EXPECT_FALSE(ShmExists(name));
}

TEST(NamedObjectThreads, MixedWaitSeesNamedAndUnnamedObjects) {
  std::u16string name = UniqueName("Tarn.Test.Mixed");
  HANDLE named = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
  HANDLE unnamed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE h[] = {unnamed, named};
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SetEvent(named);
  });
  // The named event is second in the array, hence index 1. Both events are auto reset, so this
  // wait also consumes the signal.
  EXPECT_EQ(WaitForMultipleObjects(2, h, FALSE, 5000), WAIT_OBJECT_0 + 1);
  setter.join();
  // All at once: the named one alone is not enough, and is left alone.
  SetEvent(named);
  EXPECT_EQ(WaitForMultipleObjects(2, h, TRUE, 20), WAIT_TIMEOUT);
  SetEvent(unnamed);
  // Succeeds only because the failed wait-for-all did not consume the named signal. This one takes
  // both, as the two timeouts below confirm.
  EXPECT_EQ(WaitForMultipleObjects(2, h, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(named, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(unnamed, 0), WAIT_TIMEOUT);
  CloseHandle(named);
  CloseHandle(unnamed);
}

TEST(NamedObjectThreads, PulseOnANamedEventReleasesCurrentWaiters) {
  std::u16string name = UniqueName("Tarn.Test.Pulse");
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  // A pulse reaches just the threads already waiting, so both must be blocked before it. The zero
  // wait afterwards shows the event was not left set.
  CountingWaiters waiters(e, 2);
  PulseEvent(e);
  waiters.Join();
  EXPECT_EQ(waiters.through(), 2);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  CloseHandle(e);
}

TEST(NamedObjectProcessThreads, StartupMutexIsExclusiveAcrossProcesses) {
  // The start-up mutex's name with this run's id, so that a running program
  // or a parallel test run does not interfere.
  std::u16string name = UniqueName("Tarn.Mutex");
  std::string name8 = Plat_ToUtf8(name);
  {
    Child child({"hold", name8});
    ASSERT_TRUE(child.started());
    // The child has to own the mutex by now; otherwise the create below could come first and not
    // report ERROR_ALREADY_EXISTS.
    ASSERT_EQ(child.ReadLine(), "ready");
    HANDLE m = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(m, 50), WAIT_TIMEOUT);
    child.Say("release");
    EXPECT_EQ(child.Wait(), 0);
    // The child released before it exited, so this is a plain acquisition and not WAIT_ABANDONED.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
  }
  {
    // A holder that is killed leaves the mutex abandoned to the next taker.
    Child child({"hold", name8});
    ASSERT_EQ(child.ReadLine(), "ready");
    // This handle keeps the object alive past the child's death, so there is something left to
    // carry the abandonment.
    HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    ASSERT_NE(m, nullptr);
    // The start value equals none of the results checked here. Zero would not do, as it is
    // WAIT_OBJECT_0.
    std::atomic<DWORD> result{0xDEAD};
    std::thread waiter([&] {
      result = WaitForSingleObject(m, 10000);
      // The release must come from this thread, as it is the owner. Ending while still holding the
      // mutex would abandon it again and spoil the last wait.
      if (result != WAIT_TIMEOUT) ReleaseMutex(m);
    });
    // Killing the child before the waiter blocks would test finding an abandoned mutex, not waking
    // a sleeper.
    WaitUntilBlocked(m, 1);
    child.Kill();
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_ABANDONED);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    ReleaseMutex(m);
    CloseHandle(m);
  }
  {
    // A holder that exits without releasing abandons it too; once every
    // process is gone the next creator starts afresh.
    Child child({"hold", name8});
    ASSERT_EQ(child.ReadLine(), "ready");
    child.CloseInput();
    EXPECT_EQ(child.Wait(), 0);
    HANDLE m = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(m, nullptr);
    // No handle was open here while the child lived, so the name had gone with it. A fresh object
    // carries no abandonment either, hence WAIT_OBJECT_0 next.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    ReleaseMutex(m);
    CloseHandle(m);
  }
  EXPECT_FALSE(ShmExists(name));
}

TEST(NamedObjectProcessThreads, EventsSignalAcrossProcesses) {
  std::u16string name = UniqueName("Tarn.Test.Link");
  std::string name8 = Plat_ToUtf8(name);
  Child waiter({"waitevent", name8, "10000"});
  ASSERT_EQ(waiter.ReadLine(), "ready");
  HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(SetEvent(e));
  EXPECT_EQ(waiter.Wait(), 0);

  // And the other way: this process waits, the child sets.
  std::atomic<DWORD> result{0xDEAD};
  std::thread t([&] { result = WaitForSingleObject(e, 10000); });
  // The handle e is still open, so the name leads the second child to the same event although the
  // first child has exited.
  Child setter({"setevent", name8});
  EXPECT_EQ(setter.Wait(), 0);
  t.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  CloseHandle(e);
}

}  // namespace
