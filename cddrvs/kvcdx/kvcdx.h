// The CD library: its start and end, and the language context every dialog
// of the library runs through.
#pragma once

#include "cddrvs/kvcdx/recorderworker.h"
#include "platform/types.h"
#include "tarnk/core/language/lang.h"

#define KVCDX_CAPTION_CHARS 260

extern "C" {
// Keeps the caption (at most 259 characters) and opens the language context
// for `lcid` (0 counts as 1033): the language module serves the dialogs
// unless the language is English. Answers the open's result.
KVCDXAPI HRESULT KvCdx_Initialize(HINSTANCE instance, DWORD flags, LPCWSTR caption, DWORD lcid);
KVCDXAPI HRESULT KvCdx_Terminate(HINSTANCE instance);
// The context (null before KvCdx_Initialize), the caption of the library's
// message boxes and the library's own module.
KVCDXAPI HKVLANG KvCdx_Lang();
KVCDXAPI LPCWSTR KvCdx_Caption();
KVCDXAPI HINSTANCE KvCdx_Instance();
}

// Dialog templates and animations of the library.
#define KVCDX_DLG_PROGRESS 900
#define KVCDX_DLG_TAOBURN 901
#define KVCDX_DLG_EXTRACT 902
#define KVCDX_DLG_DAEXCONFIG 201
#define KVCDX_DLG_DAOBURN 903
#define KVCDX_DLG_ERASE 523
#define KVCDX_DLG_SUBCODE 525
#define KVCDX_AVI_BURNING 202
#define KVCDX_AVI_ERASING 204
#define KVCDX_AVI_READING 205

// What every dialog entry of the library does around its dialog: the
// desktop's disc-change helpers stay off while it runs.
class CdxDialogScope {
 public:
  CdxDialogScope();
  ~CdxDialogScope();
  CdxDialogScope(const CdxDialogScope&) = delete;
  CdxDialogScope& operator=(const CdxDialogScope&) = delete;

 private:
  BOOL agentWas_;
};
