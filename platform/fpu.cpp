/*
 * Rounding mode, exception masks and sticky flags all return to their defaults in one fesetenv
 * call.
 */
#include "platform/fpu.h"

#include <fenv.h>

void _fpreset() { fesetenv(FE_DFL_ENV); }
