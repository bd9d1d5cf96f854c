// Exporting loops: every loop track's media written once per distinct tempo
// of the project's tempo map (and per key, for loops with a root note),
// rendered through the loop stream at that tempo and key.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"

struct tKVPROJECT;
struct tKVTRACK;
struct tKVJOB;
struct IKvRenderFileClass;
struct tKVRENDERDESC;

struct tKVLOOPEXPORTVARIANT {
  DWORD tempo;  // microseconds per quarter
  DWORD key;    // MIDI note, 127 without key
  std::u16string text;  // " 120.000 BPM", with key " 120.000 BPM A"
};
struct tKVLOOPEXPORTFILE {
  DWORD tempo;
  DWORD key;
  std::u16string path;
};
struct tKVLOOPEXPORTENTRY {
  tKVTRACK* track;
  std::vector<tKVLOOPEXPORTFILE> files;
};

// The overwrite question for an existing file: IDYES, IDNO, IDCANCEL or
// KVLOOPEXPORT_YESTOALL. The default asks through the program's message box.
#define KVLOOPEXPORT_YESTOALL 100
typedef int (*KVLOOPEXPORTASK)(LPCWSTR path);
void Loops_SetOverwriteQuestion(KVLOOPEXPORTASK ask);

// The (tempo, key) pairs of the tempo map in order of appearance, the pair
// at position 0 first.
void Loops_CollectVariants(tKVPROJECT* project, std::vector<tKVLOOPEXPORTVARIANT>* out, BOOL withKey);
// One track's files: base path + variant text + extension. KVERR_CANCELLED
// when the user cancels the overwrite question.
HRESULT Loops_BuildFileList(const std::vector<tKVLOOPEXPORTVARIANT>& variants, const std::u16string& basePath,
                            const std::u16string& extension, tKVLOOPEXPORTENTRY* entry, BOOL* overwriteAll);
// Every exportable loop track once per media, with its files beside
// `targetPath` (whose extension they take).
HRESULT Loops_BuildExportList(tKVPROJECT* project, std::vector<tKVLOOPEXPORTENTRY>* list, LPCWSTR targetPath);
// Writes one file of a track through the renderer in `format`; the file
// carries the loop information with the file's key as its root.
HRESULT Loops_RenderFile(tKVJOB* job, tKVTRACK* track, const tKVLOOPEXPORTFILE& file, IKvRenderFileClass* renderer,
                         const WAVEFORMATEX* format);
// Builds the list and queues the "Saving" job that writes every file.
HRESULT Loops_QueueExportJob(tKVPROJECT* project, IKvRenderFileClass* renderer, const WAVEFORMATEX* format,
                             LPCWSTR targetPath);
// The export job: phase 0 writes every file on the job thread, phase 1 frees
// the list; KVERR_CANCELLED when the user cancelled.
HRESULT Loops_ExportJob(tKVJOB* job, int end);

// The "Export Loops" dialog over a render description: 0 when the user chose
// a folder and a writer (the description then holds them), nonzero otherwise.
typedef int (*KVLOOPEXPORTDLG)(HWND owner, tKVRENDERDESC* desc);
void Loops_SetExportDialog(KVLOOPEXPORTDLG dialog);
// The "Export Loops" command: stops the transport, asks for the folder and
// format and writes every loop track's files, waiting until they are written.
// S_OK also when the user cancelled the dialog.
HRESULT Loops_Export(tKVPROJECT* project);
