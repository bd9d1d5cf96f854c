// Zipped projects (".trn-zip"): a zip of the project file with its media,
// written from the project's temporary folder, and extracted into a new
// temporary folder when opened. Plain ".zip" archives open the same way into
// a folder beside them.
#pragma once

#include <string>

#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"

struct tKVPROJECT;

#define KVZIPPROJ_E_DISKFULL static_cast<HRESULT>(0x80070070u)
// Flags bits 16-23 of an open entry that ask for a plain zip.
#define KVZIPPROJ_PLAINZIP 0x00FF0000u

// 0 when declined, else the result of the save.
HRESULT Project_SaveZipped(tKVPROJECT* project, LPCWSTR zipPath, int compression, BOOL copyMedia,
                           DWORD closeAfterSave);
// Writes the archive to `zipPath` from the project's file and media.
HRESULT ZipProject_StartArchive(tKVPROJECT* project, LPCWSTR zipPath, int compression);
// Opens a zipped project (or a plain zip whose `flags` say so): extracts it
// into a folder and hands the folder to `openExtracted` (the caller's way of
// opening the files found there). 1 when refused with a message.
HRESULT ZipProject_Open(LPCWSTR path, DWORD flags, HRESULT (*openExtracted)(LPCWSTR zipPath, LPCWSTR folder));
// Extracts every entry under `folder` (with a trailing backslash).
HRESULT ZipProject_StartExtract(LPCWSTR zipPath, LPCWSTR folder);
// Where an entry of an archive extracted into `folder` goes: refused
// (KVZIPPROJ_E_UNSAFENAME) for absolute, drive, UNC and ".." names, so
// every result stays inside the folder. '\' and '/' are alike.
HRESULT ZipProject_EntryTarget(LPCWSTR folder, LPCWSTR name, std::u16string* target);
// The extraction folder of a zipped project: the temporary folder, the
// zip's name cut to 20 characters, a blank and the first free number.
HRESULT ZipProject_MakeExtractFolder(LPCWSTR tempFolder, LPCWSTR zipPath, LPWSTR out, int size);

ULONGLONG Project_EstimateZipSizeKB(tKVPROJECT* project, LPCWSTR zipPath);
BOOL Project_HasRoomForZip(tKVPROJECT* project, LPCWSTR zipPath);
BOOL Project_TempHasRoomForMedia(tKVPROJECT* project, LPCWSTR projectFile);
BOOL Project_HasMediaOutsideTemp(tKVPROJECT* project);
