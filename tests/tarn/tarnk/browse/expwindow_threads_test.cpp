// The explorer's worker under ThreadSanitizer: the window is destroyed while
// the worker is inside an enumeration; the destruction stops and joins it,
// and nothing touches the window afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/win32.h"
#include "support/test_env.h"
#include "tarnk/browse/explorer/expwindow.h"

namespace {

struct ExpThreadsGate {
  HANDLE entered = nullptr;
  HANDLE release = nullptr;
  std::atomic<int> calls{0};
};

// Holds the worker's enumerations (those off the GUI thread) until released.
int ExpThreads_Callback(CExpStorageFS*, _EXPMSG* m, DWORD_PTR context, HRESULT*) {
  auto* gate = reinterpret_cast<ExpThreadsGate*>(context);
  static thread_local bool gui = false;
  if (m->message == EXPMSG_QUERYCAPS) gui = true;
  if (m->message == EXPMSG_ENUMCHILDREN && !gui) {
    gate->calls.fetch_add(1);
    SetEvent(gate->entered);
    WaitForSingleObject(gate->release, 5000);
  }
  return 0;
}

TEST(ExplorerWindowThreads, DestroyingTheWindowMidWalkStopsTheWorker) {
  tarn_test::TempDir dir;
  std::system(("mkdir -p '" + dir.file("a/b") + "'").c_str());
  ExpThreadsGate gate;
  gate.entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  gate.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  IExpStorage* storage = GetCExpStorageFS(ExpThreads_Callback, reinterpret_cast<DWORD_PTR>(&gate), nullptr);
  storage->AddRef();
  std::u16string root = dir.winPath();
  root.pop_back();
  _EXPMSG set{};
  set.message = EXPMSG_SETROOT;
  set.path = u"Recordings";
  set.buffer = root.data();
  storage->Message(&set);
  tKVEXPSETTINGS s{};
  s.storage = storage;
  s.flags = KVEXPF_TREE;
  HWND explorer = CreateWindowExW(0, KVEXPLORER_CLASS, u"", WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr, &s);
  ASSERT_NE(explorer, nullptr);
  const std::u16string path = std::u16string(static_cast<CExpStorageFS*>(storage)->desktopLabel) + u"\\Recordings\\a\\b";
  ASSERT_TRUE(KvExplorer_GoTo(explorer, path.c_str(), TRUE));
  ASSERT_EQ(WaitForSingleObject(gate.entered, 5000), WAIT_OBJECT_0);
  // The worker is inside the storage now; let it go as the window goes.
  SetEvent(gate.release);
  DestroyWindow(explorer);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);  // a late 1565 finds no window
  EXPECT_GE(gate.calls.load(), 1);
  EXPECT_EQ(storage->Release(), 0u);
  CloseHandle(gate.entered);
  CloseHandle(gate.release);
}

}  // namespace
