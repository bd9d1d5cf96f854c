// The explorer's favourite folders: named shortcuts to drive or network
// folders, kept by the program in "ExplorerFavorites.txt" in the user's
// application data (a binary preference value when that file cannot be
// written). Entries live by value in owning lists (KVLIST_OWNSITEMS).
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

struct tKVLIST;
struct tKVMETRIC;

// One favourite: the path text ("*D:\Loops*") and the name shown, each with
// its terminator, back to back after the two lengths.
struct tKVEXPFAVORITE {
  WORD pathLength;  // characters, terminator included
  WORD nameLength;
  WCHAR text[1];
};

#define KVEXPFAV_FILENAME u"ExplorerFavorites.txt"
#define KVEXPFAV_MAKERFOLDER u"Halvern"
#define KVEXPFAV_MAXFILEBYTES (1024u * 1024u)
#define KVEXPFAV_MAXLINECHARS 1039
#define KVEXPFAV_MAXMETRICBYTES 2048u

extern "C" {
// The list is emptied first. Without a file the preference value is read
// (E_INVALIDARG without a metric handle). KVERR_FILEOPEN, KVERR_FILEREAD,
// KVERR_FILETOOLARGE (over 1 MB), KVERR_BUFFERTOOSMALL (a line over 1,039
// characters) or KVERR_FILECORRUPT (a line of the wrong form; what was read
// before it stays).
KVAPI HRESULT KvExplorer_GetMyFavorites(tKVMETRIC* metric, LONG metricId, LPCWSTR subFolder, tKVLIST* list);
// Writes the file beside the old one and puts it in place only when whole;
// otherwise the preference value takes the entries that fit in 2,048 bytes
// (1 when some did not fit) and the file's error is returned.
KVAPI HRESULT KvExplorer_SaveMyFavorites(tKVMETRIC* metric, LONG metricId, LPCWSTR subFolder, tKVLIST* list);

// The parts, for the storage and for tests.
KVAPI HRESULT KvExpFav_CreateList(tKVLIST** list, LONG capacity);
// Appends a copy; E_OUTOFMEMORY, or E_INVALIDARG for texts over 32,767 characters.
KVAPI HRESULT KvExpFav_Append(tKVLIST* list, LPCWSTR pathText, LPCWSTR name);
KVAPI const tKVEXPFAVORITE* KvExpFav_At(const tKVLIST* list, LONG index);
KVAPI LPCWSTR KvExpFav_Name(const tKVEXPFAVORITE* entry);
// The first entry whose name equals `name` ignoring case, or -1.
KVAPI LONG KvExpFav_FindName(const tKVLIST* list, LPCWSTR name);
// Reads a file's bytes (any of the three encodings) into the list.
KVAPI HRESULT KvExpFav_ReadText(const BYTE* data, size_t size, tKVLIST* list);
// Reads a preference block: pairs of strings until an empty path text.
KVAPI HRESULT KvExpFav_ReadBlock(const BYTE* data, size_t size, tKVLIST* list);
// Packs entries into at most `capacity` bytes; 1 when some did not fit.
KVAPI HRESULT KvExpFav_PackBlock(const tKVLIST* list, BYTE* out, DWORD capacity, DWORD* used);
// The file's path, creating its folders when asked; FALSE without application data.
KVAPI BOOL KvExpFav_FilePath(LPCWSTR subFolder, BOOL create, LPWSTR out, int size);
}
