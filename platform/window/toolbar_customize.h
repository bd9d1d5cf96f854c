// The toolbar's customise dialog (TB_CUSTOMIZE) answered by script: each
// scripted answer of kind Dialog is one step the user would take, taken in
// order until a Close step. Steps name items by position: `available` in
// the dialog's list of buttons not on the toolbar (0 is the separator),
// `current` in the toolbar.
#pragma once

#define PLAT_TBCUST_CLOSE 0
#define PLAT_TBCUST_SELECT(current) ((1 << 16) | ((current) & 0xFFFF))
#define PLAT_TBCUST_ADD(available) ((2 << 16) | ((available) & 0xFFFF))
#define PLAT_TBCUST_REMOVE (3 << 16)
#define PLAT_TBCUST_UP (4 << 16)
#define PLAT_TBCUST_DOWN (5 << 16)
#define PLAT_TBCUST_RESET (6 << 16)
#define PLAT_TBCUST_HELP (7 << 16)
