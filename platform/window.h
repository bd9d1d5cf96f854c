// Umbrella header of the window system: classes and windows, messages and
// timers, painting, input, clipboard, metrics, modal loops and backends.
#pragma once

#include "platform/window/backend.h"
#include "platform/window/clipboard.h"
#include "platform/window/edit.h"
#include "platform/window/hooks.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/modal.h"
#include "platform/window/paint.h"
#include "platform/window/rect.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
