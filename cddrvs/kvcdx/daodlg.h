// The disc-at-once burn dialog's steps, callable on their own.
#pragma once

#include "cddrvs/kvcdx/kvcdxburn.h"

// Maps the request's CD markers to PQ items and checks them against the Red
// Book (the problem shown over `owner`, when given): 0 when the disc can be
// burned, 1 when it breaks a rule, or the error that kept the check from
// running.
HRESULT Dao_CheckRecord(HWND owner, const _kvdaoxburntag* record);
