// Numeric expressions of scripts and of #if lines.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tools/tarnrc/token.h"

namespace tarnrc {

// Gives the value of a name left after macro expansion; false when unknown.
using NameLookup = std::function<bool(const Token& name, int64_t* value)>;

// Evaluates the expression starting at toks[*i] and leaves *i after it.
// Scripts use + - * / % | & ^ ~ << >> and parentheses; `full` adds the
// comparison and logical operators of #if lines.
// A `minPrec` of 4 stops at '|' (and the logical operators), for style lists
// that mix '|' with NOT.
int64_t EvalExpr(const std::vector<Token>& toks, size_t* i, bool full, const NameLookup& names, int minPrec = 1);

// Win32 style, flag and type names the scripts may use without a header.
bool LookupBuiltin(const std::string& name, uint32_t* value);

}  // namespace tarnrc
