// The explorer's walk to a tree path, synchronous or one folder per round
// of its worker thread.
#include "tarnk/browse/explorer/expwindow_internal.h"
#include "tarnk/core/errors/kvresult.h"

namespace tarnexp {

// Moves the tree's selection to the folder a path names, opening one component after another.
// Exp_GoTo resets the walk's state and disables the window, then Exp_WalkStep loops over the path.
// On a stepwise walk it stops at a folder not yet enumerated, fills the request fields and wakes
// the worker, which stores its result and posts KVEXPM_WALKSTEP. Exp_WalkCompleted then inserts
// the children on the window's thread and re-enters the loop. walkDone is zero exactly while a
// walk runs, and it also ends the worker's loop.
DWORD WINAPI Exp_Worker(LPVOID context) {
  auto* e = static_cast<tKVEXPLORER*>(context);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  WaitForSingleObject(e->workerEvent, INFINITE);
  while (!e->walkDone.load()) {
    // The event is manual-reset, so it stays signalled until cleared here. Otherwise the wait at
    // the bottom would return at once and repeat the same request.
    ResetEvent(e->workerEvent);
    e->requestResult =
        e->requestList
            ? Exp_Enumerate(e->storage.get(), e->window, e->requestList, e->requestParentList, e->requestPath)
            : KVS_NOTHINGDONE;
    PostMessageW(e->window, KVEXPM_WALKSTEP, 0, 1);
    WaitForSingleObject(e->workerEvent, INFINITE);
  }
  CoUninitialize();
  return 0;
}

void Exp_StopWorker(tKVEXPLORER* e) {
  // Set before the event, so that the woken worker finds it at its loop test and leaves.
  e->walkDone.store(1);
  if (e->workerThread) {
    SetEvent(e->workerEvent);
    WaitForSingleObject(e->workerThread, INFINITE);
    CloseHandle(e->workerThread);
    e->workerThread = nullptr;
  }
  if (e->workerEvent) {
    CloseHandle(e->workerEvent);
    e->workerEvent = nullptr;
  }
}

void Exp_EndWalk(tKVEXPLORER* e) {
  e->walkDone.store(1);
  EnableWindow(e->window, TRUE);
  if (e->walkStepwise) Exp_StopWorker(e);
}

void Exp_WalkStep(tKVEXPLORER* e) {
  for (;;) {
    if (e->walkCursor >= e->walkPath.size()) {
      if (e->walkParent) Exp_Arrive(e, e->walkParent);
      else Exp_EndWalk(e);
      return;
    }
    const std::u16string part = KvExpNs_TreeComponent(e->walkPath, &e->walkCursor);
    HTREEITEM found = Exp_FindChild(e, e->walkParent, part);
    // A missing component is no error: the walk settles on the deepest folder it found, or selects
    // nothing when even the first is missing.
    if (!found) {
      if (e->walkParent) Exp_Arrive(e, e->walkParent);
      else Exp_EndWalk(e);
      return;
    }
    const bool last = e->walkCursor >= e->walkPath.size();
    if (last) {
      Exp_Arrive(e, found);
      return;
    }
    tKVLIST* list = Exp_NodeList(e->tree, found);
    const tKVEXPNODEHEADER* h = Exp_Header(list);
    if (e->walkStepwise && h && !(h->flags & kExpNodeEnumerated)) {
      // The worker enumerates; message 1565 brings the walk back here.
      e->walkNode = found;
      e->requestList = list;
      e->requestParentList = Exp_ParentList(e, found);
      e->requestPath = Exp_TreePath(e, found);
      Exp_DeleteDummy(e->tree, found);
      if (!e->workerThread) {
        e->workerEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        e->workerThread = CreateThread(nullptr, 0, Exp_Worker, e, 0, nullptr);
        if (!e->workerThread) {
          Exp_EndWalk(e);
          return;
        }
      }
      SetEvent(e->workerEvent);
      return;
    }
    Exp_OpenNode(e, found, false);
    SendMessageW(e->tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(found));
    e->walkParent = found;
  }
}

void Exp_Arrive(tKVEXPLORER* e, HTREEITEM node) {
  SendMessageW(e->tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(node));
  SendMessageW(e->tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(node));
  Exp_EndWalk(e);
}

void Exp_WalkCompleted(tKVEXPLORER* e) {
  // A step message can still be queued after its walk has ended, and is then ignored.
  if (e->walkDone.load() || !e->walkNode) return;
  ++e->walkSteps;
  HTREEITEM node = e->walkNode;
  e->walkNode = nullptr;
  e->requestList = nullptr;
  // After a failed enumeration nothing is inserted, but the walk still resumes from this node.
  if (e->requestResult == S_OK) Exp_InsertChildren(e, node, Exp_NodeList(e->tree, node));
  SendMessageW(e->tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(node));
  e->walkParent = node;
  Exp_WalkStep(e);
}

// True means that a walk was started, not that it reached the path.
bool Exp_GoTo(tKVEXPLORER* e, const std::u16string& treePath, bool stepwise) {
  if (!e->walkDone.load()) return false;  // one walk at a time
  e->walkPath = treePath;
  e->walkCursor = 0;
  e->walkParent = nullptr;
  e->walkNode = nullptr;
  e->walkStepwise = stepwise;
  e->walkDone.store(0);
  EnableWindow(e->window, FALSE);
  if (treePath.empty()) {
    HTREEITEM first = Exp_Next(e->tree, TVGN_ROOT, nullptr);
    if (first) Exp_Arrive(e, first);
    else Exp_EndWalk(e);
    return true;
  }
  Exp_WalkStep(e);
  return true;
}

}  // namespace tarnexp
