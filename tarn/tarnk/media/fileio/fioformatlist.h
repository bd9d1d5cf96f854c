// The format list object: file-format items of one kind and the file-dialog
// filter strings built from them.
#pragma once

#include "tarnk/media/fileio/fioentry.h"

class CKvFileIOManager;

// A new format list bound to the manager, answering IKvFioFormatList.
HRESULT Fio_CreateFormatList(CKvFileIOManager* manager, void** out);
