// Which files the docked Explorer shows: the media extension list its
// explorer control is given, the control's file filter, and the control's
// typed filter patterns kept in the program's preferences.
#pragma once

#include "platform/types.h"
#include "tarnk/core/settings/metric.h"

struct tKVLIST;
struct IKvFileIOManager;

// Where the patterns live in the program's preferences: consecutive
// zero-terminated strings, at most this many bytes.
#define KVEXPLORER_METRIC_PATTERNS 1104
#define KVEXPLORER_PATTERN_BYTES 2048

// The program's own kinds, MIDI and CD tracks, then every extension the
// manager's readers name (".*" aside): sorted and unique ignoring case, a
// tKVLIST of owned strings. A null manager leaves its part out.
tKVLIST* Explorer_BuildMediaExtensionListFrom(IKvFileIOManager* manager);
// Adds a reader's ';'-separated extensions ("*.wav;*.wave" or ".wav"),
// keeping the list sorted and unique; ".*" is left out.
void Explorer_AddExtensions(tKVLIST* extensions, LPCWSTR run);
// The same with the program's file I/O manager.
tKVLIST* Explorer_BuildMediaExtensionList();
// Whether `extension` (".wav" form) is in a list built above.
BOOL Explorer_HasExtension(tKVLIST* extensions, LPCWSTR extension);
// The control's filter callback: every file without mediaOnly; else files
// whose extension is listed, a shortcut judged by the name inside it (a
// shortcut to a folder, with no inner extension, is shown). The control
// applies the patterns itself.
int Explorer_FilterFile(tKVLIST* patterns, tKVLIST* extensions, int mediaOnly, LPCWSTR path);
// The patterns read from the preferences (an empty list when there are
// none); null only when no list can be made.
tKVLIST* Explorer_LoadFilterPatterns(HKVMETRIC metric);
// Packs the patterns into the block (a string that would pass its end ends
// the packing) and writes it.
HRESULT Explorer_SaveFilterPatterns(HKVMETRIC metric, tKVLIST* patterns);
