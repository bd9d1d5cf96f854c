// What the explorer control's source files share: the window's state
// record, the tree nodes' header and the functions each file offers the others.
#pragma once

#include "tarnk/browse/explorer/expwindow.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/win32.h"
#include "platform/window/commctrl.h"
#include "platform/window/listview.h"
#include "platform/window/treeview.h"
#include "tarnk/browse/explorer/expitems.h"
#include "tarnk/browse/explorer/expnetwork.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/files/paths.h"

namespace tarnexp {

// Node header, element 0 of every tree node's list.
struct tKVEXPNODEHEADER {
  DWORD flags;  // 0x10000000 always; 0x1 children enumerated
  LONG index;   // of the node's item record in the parent's list
  LONG columnSet;
};
constexpr DWORD kExpNodeMade = 0x10000000u, kExpNodeEnumerated = 0x1u;

struct tKVEXPLORER {
  HWND window = nullptr;
  HWND parent = nullptr;
  HWND tree = nullptr;
  HWND list = nullptr;
  UINT style = 0;
  PlatComPtr<IExpStorage> storage;
  tKVEXPSETTINGS settings{};  // the live settings (pointers owned as noted there)
  tKVLIST* rootList = nullptr;
  int treeWidth = 200;
  int savedTreeWidth = -1;
  bool treeShown = true;
  // The list shows this node's children.
  HTREEITEM listNode = nullptr;
  std::u16string currentTreePath;
  int sortColumn = 1;  // signed, 1-based
  // The walk. Written by the GUI thread; the worker reads walkDone and the
  // request fields only between hand-offs through the event and message 1565.
  std::u16string walkPath;
  size_t walkCursor = 0;
  HTREEITEM walkParent = nullptr;
  HTREEITEM walkNode = nullptr;
  bool walkStepwise = false;
  std::atomic<int> walkDone{1};
  HANDLE workerThread = nullptr;
  HANDLE workerEvent = nullptr;
  tKVLIST* requestList = nullptr;
  tKVLIST* requestParentList = nullptr;
  std::u16string requestPath;
  HRESULT requestResult = S_OK;
  LONG walkSteps = 0;
  // The file selected in the list (empty for a folder or several rows), and
  // the record handed to the parent while it plays.
  std::u16string previewPath;
  tKVEXPFILE previewFile{};
  tKVEXPPREVIEW preview{};
  int previewRow = -1;  // the row of previewPath
  // The selected files, in row order, that a sequence preview plays in turn.
  std::vector<tKVEXPFILE> previewList;
  int iconBase = 0;  // the storage's own images start here in its image list
  bool previewTimer = false;
  HWND lastFocus = nullptr;
  bool selectingAll = false;
  // The folder of the last tree context menu, used by the next command that needs one.
  HTREEITEM contextTreeItem = nullptr;
  // Column orders, one per column set, as messages 1542 and 1543 carry them.
  LONG columnOrders[KVEXP_LAYOUTS][KVEXP_LAYOUTCOLUMNS] = {};
  // An item drag (mouseMode 2). The parent list is handed to the parent with
  // the notifications; the source list is what the storage copies or moves.
  int mouseMode = 0;
  tKVLIST* parentList = nullptr;
  tKVLIST* sourceList = nullptr;
  HIMAGELIST dragImage = nullptr;
  bool dragImageShown = false;
  HCURSOR savedCursor = nullptr;
  int feedbackCursor = 0;
  int insertTop = -1, insertBottom = -1, insertLine = -1;
  int lastListHit = -2;
  HTREEITEM lastTreeHit = nullptr;
  DWORD lastKeys = 0;
  DWORD keyFlags = 0;
  int dropRow = -1;  // the list row drawn as the drop target
  // What the storage said of drags: it decides moves (13), it judges targets (14).
  bool storageDecidesMoves = false;
  bool storageJudgesDrops = false;
  // The top band: the address bar on the left, the toolbar on the right.
  HWND address = nullptr;
  HWND addressEdit = nullptr;
  int addressHeight = 0;
  bool addressShown = false;
  int bandHeight = 0;
  int bandMargin = 4;
  HWND toolbar = nullptr;
  std::vector<TBBUTTON> toolbarButtons;
  HIMAGELIST toolbarImages[3] = {};  // normal, hot, disabled: the parent's
  SIZE toolbarSize{};
  RECT toolbarRect{};
  // The summary strip and the region list below the file list.
  HWND summary = nullptr;
  HWND regions = nullptr;
  bool regionsAvailable = false;
  int summaryHeight = 0;
  int regionNameWidth = 0, regionOtherWidths = 0;
  DWORD regionInfoValue = 0;
};

// Drag key flags beside the storage's (EXPDRAG_*).
constexpr DWORD kExpDragRegion = 0x001, kExpDragRight = 0x002, kExpDragHighlight = 0x008, kExpDragInside = 0x010,
                kExpDragInsertLine = 0x020;
// Library cursors of a drag.
constexpr int kExpCursorLine = 12, kExpCursorMove = 15, kExpCursorCopy = 16, kExpCursorNoDrop = 32648;

constexpr UINT_PTR kExpPreviewTimer = 4;

// expwindow.cpp
tKVEXPLORER* Exp_State(HWND hwnd);
HRESULT Exp_Send(tKVEXPLORER* e, _EXPMSG& m);
LRESULT Exp_Notify(tKVEXPLORER* e, tKVEXPNOTIFY& n);
int Exp_FrameWidth();
void Exp_Layout(tKVEXPLORER* e);
void ExplorerWnd_SetStyle(HWND window, LONG_PTR style);
void Exp_ApplyView(tKVEXPLORER* e);
bool ExplorerWnd_ApplySettings(tKVEXPLORER* e, tKVEXPSETTINGS* given);
void Exp_OpenStart(tKVEXPLORER* e);
LRESULT Exp_OnCreate(HWND hwnd, const CREATESTRUCTW* cs);
void Exp_OnDestroy(tKVEXPLORER* e);
void Exp_GetSettings(tKVEXPLORER* e, tKVEXPSETTINGS* out);
POINT Exp_MenuPoint(HWND pane);
void Exp_NotifyAt(tKVEXPLORER* e, UINT code, POINT p);
void Exp_NotifyFocus(tKVEXPLORER* e, UINT code);
LRESULT Exp_OnNotify(tKVEXPLORER* e, NMHDR* nm);
LRESULT Exp_OnCommand(tKVEXPLORER* e, UINT id);
LRESULT ExplorerWnd_PrivateMessage(tKVEXPLORER* e, UINT msg, WPARAM w, LPARAM l);
LRESULT CALLBACK ExplorerWnd_Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);

// exptree.cpp
tKVEXPNODEHEADER* Exp_Header(tKVLIST* list);
tKVLIST* Exp_NewNodeList(LONG index);
void Exp_FreeRecords(tKVEXPLORER* e, tKVLIST* list);
void Exp_FreeNodeList(tKVEXPLORER* e, tKVLIST* list);
HRESULT Exp_Enumerate(IExpStorage* storage, HWND window, tKVLIST* list, tKVLIST* parentList, const std::u16string& path);
tKVLIST* Exp_NodeList(HWND tree, HTREEITEM node);
HTREEITEM Exp_Next(HWND tree, UINT how, HTREEITEM item);
tKVLIST* Exp_ParentList(tKVEXPLORER* e, HTREEITEM node);
const tKVEXPITEM* Exp_NodeItem(tKVEXPLORER* e, HTREEITEM node);
std::u16string Exp_TreePath(tKVEXPLORER* e, HTREEITEM node);
void Exp_DeleteDummy(HWND tree, HTREEITEM node);
void Exp_InsertChildren(tKVEXPLORER* e, HTREEITEM node, tKVLIST* list);
void Exp_FreeTree(tKVEXPLORER* e, HTREEITEM first);
bool Exp_OpenNode(tKVEXPLORER* e, HTREEITEM node, bool showInList);
HTREEITEM Exp_FindChild(tKVEXPLORER* e, HTREEITEM parent, const std::u16string& name);
std::u16string Exp_NodeFilePath(tKVEXPLORER* e, HTREEITEM node);
void Exp_ReloadNode(tKVEXPLORER* e, HTREEITEM node);
bool Exp_IsWithin(tKVEXPLORER* e, HTREEITEM node, HTREEITEM ancestor);
void Exp_Select(tKVEXPLORER* e, HTREEITEM node);
void Exp_CollectExpanded(tKVEXPLORER* e, HTREEITEM node, std::vector<std::u16string>* out);
HTREEITEM Exp_ExpandAlong(tKVEXPLORER* e, HTREEITEM from, const std::u16string& treePath);
void Exp_FindFolderNodes(tKVEXPLORER* e, HTREEITEM first, const std::u16string& folder, std::vector<HTREEITEM>* out);
bool Exp_BuildRoot(tKVEXPLORER* e);
void Exp_TearDownTree(tKVEXPLORER* e);
void Exp_Rebuild(tKVEXPLORER* e);
void Exp_PathChanged(tKVEXPLORER* e, LPCWSTR changed);
LRESULT Exp_GetFolder(tKVEXPLORER* e, void** id, tKVLIST* out);
LRESULT Exp_OnTreeNotify(tKVEXPLORER* e, NMHDR* nm);
LRESULT Exp_OnTreeKey(tKVEXPLORER* e, WORD key);
void Exp_FreeTree(tKVEXPLORER* e, HTREEITEM first);
void Exp_FolderSelected(tKVEXPLORER* e, HTREEITEM node);

// expwalk.cpp
DWORD WINAPI Exp_Worker(LPVOID context);
void Exp_StopWorker(tKVEXPLORER* e);
void Exp_EndWalk(tKVEXPLORER* e);
void Exp_WalkStep(tKVEXPLORER* e);
void Exp_Arrive(tKVEXPLORER* e, HTREEITEM node);
void Exp_WalkStep(tKVEXPLORER* e);
void Exp_WalkCompleted(tKVEXPLORER* e);
bool Exp_GoTo(tKVEXPLORER* e, const std::u16string& treePath, bool stepwise);

// explist.cpp
void Exp_FillList(tKVEXPLORER* e, HTREEITEM node);
std::u16string Exp_Columns(tKVEXPLORER* e, int set);
int CALLBACK Exp_CompareRows(LPARAM a, LPARAM b, LPARAM context);
void Exp_MarkSortColumn(tKVEXPLORER* e);
bool Exp_Keeps(tKVEXPLORER* e, const tKVEXPITEM* it);
void Exp_FillList(tKVEXPLORER* e, HTREEITEM node);
std::vector<tKVEXPFILE> Exp_RowEntries(tKVEXPLORER* e, bool selectedOnly, bool filesOnly);
std::vector<tKVEXPFILE> Exp_SelectedEntries(tKVEXPLORER* e, bool filesOnly);
tKVLIST* Exp_EntryList(const std::vector<tKVEXPFILE>& entries);
void Exp_Activate(tKVEXPLORER* e);
int Exp_RowOf(tKVEXPLORER* e, const tKVEXPITEM* item);
LONG Exp_IndexOf(tKVLIST* list, const tKVEXPITEM* item);
void Exp_SelectAll(tKVEXPLORER* e);
void Exp_SelectFiles(tKVEXPLORER* e, tKVLIST* paths);
LRESULT Exp_OnListKey(tKVEXPLORER* e, const NMLVKEYDOWN* key);
void Exp_SetView(tKVEXPLORER* e, UINT command);
int Exp_ShownColumnSet(tKVEXPLORER* e);
void Exp_GetColumnOrders(tKVEXPLORER* e, LONG* out);
void Exp_SetColumnOrders(tKVEXPLORER* e, const LONG* in);
int Exp_RowIcon(tKVEXPLORER* e, tKVEXPITEM* item);
LRESULT Exp_OnListNotify(tKVEXPLORER* e, NMHDR* nm);

// expedit.cpp
enum class ExpRenameEnd { kNone, kByStorage, kByParent };
ExpRenameEnd Exp_RenameRecord(tKVEXPLORER* e, tKVLIST* list, LONG index, const std::u16string& oldPath, LPCWSTR text,
                              std::u16string* newPath);
void Exp_ResetRow(tKVEXPLORER* e, int row, const tKVEXPITEM* record);
void Exp_NodeRenamed(tKVEXPLORER* e, HTREEITEM node, const std::u16string& oldTreePath);
void Exp_ReplacePathPrefix(std::u16string* path, const std::u16string& oldPrefix, const std::u16string& newPrefix);
void Exp_FinishRename(tKVEXPLORER* e, int row, const tKVEXPITEM* item, LPCWSTR text);
void Exp_FinishTreeRename(tKVEXPLORER* e, HTREEITEM node, LPCWSTR text);
void Exp_StartRename(tKVEXPLORER* e);
void Exp_DeleteRecords(tKVEXPLORER* e, tKVLIST* nodeList, const std::vector<LONG>& indexes,
                       const std::vector<tKVEXPOPITEM>& items, void (*refresh)(tKVEXPLORER*, HTREEITEM),
                       HTREEITEM node);
tKVEXPOPITEM Exp_OpItem(DWORD attributes, const tKVEXPKIND* kind, const std::u16string& path);
void Exp_DeleteSelection(tKVEXPLORER* e);
void Exp_RefreshAfterTreeDelete(tKVEXPLORER* e, HTREEITEM parent);
void Exp_DeleteTreeNode(tKVEXPLORER* e, HTREEITEM node);
void Exp_DeleteCommand(tKVEXPLORER* e);
void Exp_RenameCommand(tKVEXPLORER* e);
void Exp_NewFolder(tKVEXPLORER* e, bool checkReadOnly);
void Exp_AddFavorites(tKVEXPLORER* e);

// expdrag.cpp
void Exp_ListBeginDrag(tKVEXPLORER* e, bool right);
void Exp_TreeBeginDrag(tKVEXPLORER* e, HTREEITEM node, bool right);
void Exp_DragMove(tKVEXPLORER* e, POINT screen);
void Exp_DragDrop(tKVEXPLORER* e, POINT screen);
void Exp_DragCancel(tKVEXPLORER* e);
void Exp_DragRightDown(tKVEXPLORER* e);
void Exp_DragKeys(tKVEXPLORER* e);
void Exp_DragQueryStorage(tKVEXPLORER* e);
void Exp_DragFree(tKVEXPLORER* e);
void Exp_MarkDropTarget(tKVEXPLORER* e, bool tree, LPARAM which);
LRESULT Exp_HitTest(tKVEXPLORER* e, POINT screen, tKVEXPHITTEST* out);
LRESULT Exp_OutsideDragOver(tKVEXPLORER* e, tKVLIST* items, POINT screen);
LRESULT Exp_OutsideDrop(tKVEXPLORER* e, tKVLIST* items, POINT screen, bool dropFlag);

// expdragimage.cpp: the drag image of list rows (the first is the one
// dragged) and its hot spot relative to the image, from the drag's start
// (a screen point).
HIMAGELIST Exp_ListDragImage(tKVEXPLORER* e, const std::vector<int>& rows, POINT start, POINT* hot);

// exptoolbar.cpp
void Exp_ToolbarCreate(tKVEXPLORER* e);
void Exp_ToolbarRebuild(tKVEXPLORER* e);
void Exp_ToolbarDestroy(tKVEXPLORER* e);
void Exp_ToolbarLayout(tKVEXPLORER* e, int width);
void ExplorerWnd_UpdateToolbar(tKVEXPLORER* e);
LRESULT Exp_OnToolbarNotify(tKVEXPLORER* e, NMHDR* nm);

// expaddress.cpp
void Exp_AddressCreate(tKVEXPLORER* e);
void Exp_AddressDestroy(tKVEXPLORER* e);
void Exp_AddressShowTreeItem(tKVEXPLORER* e, HTREEITEM node);
void Exp_AddressSelect(tKVEXPLORER* e, int index);
void Exp_AddressTyped(tKVEXPLORER* e, LPCWSTR text);
LRESULT Exp_OnAddressCommand(tKVEXPLORER* e, UINT code);
LRESULT Exp_OnAddressNotify(tKVEXPLORER* e, NMHDR* nm);

// expregions.cpp
void Exp_RegionsCreate(tKVEXPLORER* e);
void Exp_RegionsDestroy(tKVEXPLORER* e);
void Exp_RegionsLayout(tKVEXPLORER* e, int listX, int width, int height);
int Exp_SummaryShownHeight(const tKVEXPLORER* e);
bool Exp_RegionListShown(const tKVEXPLORER* e);
void Exp_RegionsFill(tKVEXPLORER* e);
void Exp_RegionsSort(tKVEXPLORER* e, int column);
LRESULT Exp_OnRegionsNotify(tKVEXPLORER* e, NMHDR* nm);
std::vector<tKVEXPFILE> Exp_RegionEntries(tKVEXPLORER* e, bool selectedOnly, int onlyRow);

// expdrag.cpp (regions)
void Exp_RegionBeginDrag(tKVEXPLORER* e, bool right);

// exppreview.cpp
bool Exp_SequenceMode(const tKVEXPLORER* e);
void Exp_MarkPreviewRow(tKVEXPLORER* e, int row, bool playing);
void Exp_HaltPreview(tKVEXPLORER* e);
LRESULT Exp_StopPreview(tKVEXPLORER* e);
void Exp_PlayPreview(tKVEXPLORER* e);
tKVEXPFILE* Exp_FirstUnplayed(tKVEXPLORER* e);
void Exp_PlayNextInSequence(tKVEXPLORER* e);
void Exp_StartSequence(tKVEXPLORER* e);
void Exp_StartPreview(tKVEXPLORER* e, bool afterDelay);
void Exp_PreviewTimer(tKVEXPLORER* e);
void Exp_StartPreviewCommand(tKVEXPLORER* e);
bool Exp_IsCdTrack(const std::u16string& path);
void Exp_CollectPreviewList(tKVEXPLORER* e);
void Exp_SelectionChanged(tKVEXPLORER* e);
void Exp_RowsCleared(tKVEXPLORER* e);
void Exp_PreviewRenamed(tKVEXPLORER* e, const std::u16string& oldPath, const std::u16string& newPath);
bool Exp_OpenPlayingEntry(tKVEXPLORER* e);
HRESULT Exp_PreviewMessage(tKVEXPLORER* e, UINT message, INT_PTR index);

}  // namespace tarnexp
