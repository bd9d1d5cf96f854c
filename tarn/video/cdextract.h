// The program's side of CD extraction: the busy flag other code reads while
// an extraction runs, the names of extracted files, one item extracted into
// a file, and ".cda" track files opened by extracting their track.
#pragma once

#include "platform/cd/cddae.h"
#include "platform/types.h"

// Nonzero while an extraction runs.
BOOL CdExtract_IsBusy();

// "<folder>\CD<disc id>-<label>-<n>.wav" for the first n from 1 naming no
// file; the label is "Entire Disc", "Range" or "Track<nn>" by the item's
// kind. E_FAIL when n reaches 1000.
HRESULT CdExtract_AutoName(const _kvdaexitem* item, LPCWSTR folder, LPWSTR out, int size);
// The save dialog over the proposed `path`: KVERR_CANCELLED on Cancel or
// when the user keeps an existing file, KVERR_BADFILENAME when the dialog fails.
// An existing file chosen for overwriting stays until the new one is
// complete.
HRESULT CdExtract_AskFileName(HWND owner, LPWSTR path, int size);
// One item into a file named automatically (asked for unless the
// preferences say not to): the extraction's result, `path` the file.
HRESULT CdExtract_RipItem(HWND owner, const _kvdaexitem* item, LPWSTR path, int size, int index, int count);
// The extraction command: the dialog, then each chosen item extracted and
// opened into the project as a new track; the choices kept for next time.
HRESULT CdExtract_Command(HWND owner);
// A ".cda" file: its track extracted from the drive of the path's letter.
// KVERR_UNSUPPORTEDFORMAT for another extension, E_FAIL for a file that names no track
// of a listed drive's disc. `out` receives the extracted file.
HRESULT CdGlue_OpenCdaFile(HWND owner, LPCWSTR path, LPWSTR out, int size);
