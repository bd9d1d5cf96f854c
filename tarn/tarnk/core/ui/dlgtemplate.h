// Dialog templates: found in a language handle's resources, mapped from
// their packed resource form (plain or extended) into records with native
// pointers, and built in memory from descriptions or mapped records.
#pragma once

#include "platform/types.h"
#include "platform/window/dialog.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/kvapi.h"

// Texts and names given as UINT_PTR are a pointer to the text, or, below
// 0x10000, a number: a string id of the language handle (titles, control
// texts, faces) or a resource ordinal (menus, classes).
#define KVDLG_IS_NUMBER(v) ((v) < 0x10000u)

// Predefined control classes by ordinal.
#define KVDLG_BUTTON 0x80
#define KVDLG_EDIT 0x81
#define KVDLG_STATIC 0x82
#define KVDLG_LISTBOX 0x83
#define KVDLG_SCROLLBAR 0x84
#define KVDLG_COMBOBOX 0x85

// At most this many controls go into a built template.
#define KVDLG_MAX_CONTROLS 256

// Description of a dialog for KvCreateDialogTemplate.
struct tKVDLGDESC {
  DWORD style;
  DWORD exStyle;
  WORD count;  // controls in the array that follows
  short x;
  short y;
  short cx;
  short cy;
  WORD menu;         // resource ordinal, 0 for none
  WORD windowClass;  // resource ordinal, 0 for none
  UINT_PTR title;
  DWORD pointSize;  // used only with a face
  UINT_PTR face;    // 0: "MS Sans Serif" at 8 points
};

struct tKVDLGCTLDESC {
  DWORD style;
  DWORD exStyle;
  short x;
  short y;
  short cx;
  short cy;
  WORD id;
  UINT_PTR windowClass;  // class name, or a KVDLG_ ordinal
  UINT_PTR text;         // 0: an empty text
};

// A mapped dialog: the header, its control records right behind it, and
// behind those every string and creation-data copy they point to.
struct tKVMAPDLG {
  DWORD helpId;  // 0 from a plain template
  DWORD exStyle;
  DWORD style;
  WORD count;
  short x;
  short y;
  short cx;
  short cy;
  UINT_PTR menu;         // 0 for none, an ordinal, or the name
  UINT_PTR windowClass;  // 0 for none, an ordinal, or the name
  UINT_PTR title;        // 0 for none, an ordinal, or the text
  // The font, with DS_SETFONT; a plain template gives weight 400, not
  // italic, character set 1.
  WORD pointSize;
  WORD weight;
  BYTE italic;
  BYTE charset;
  LPCWSTR face;  // NULL: "MS Sans Serif" at 8 points
};

struct tKVMAPDLGITEM {
  DWORD helpId;  // 0 from a plain template
  DWORD exStyle;
  DWORD style;
  short x;
  short y;
  short cx;
  short cy;
  WORD id;  // the low word of an extended template's id
  UINT_PTR windowClass;
  UINT_PTR text;
  WORD dataSize;  // bytes of creation data
  const BYTE* data;
};

// The control records behind a mapped header.
inline tKVMAPDLGITEM* KvMapDlgItems(tKVMAPDLG* dlg) { return reinterpret_cast<tKVMAPDLGITEM*>(dlg + 1); }
inline const tKVMAPDLGITEM* KvMapDlgItems(const tKVMAPDLG* dlg) {
  return reinterpret_cast<const tKVMAPDLGITEM*>(dlg + 1);
}

extern "C" {
// The dialog resource's address (stored in *tmpl) and size; 0 and NULL when
// the language handle has none of that name.
KVAPI DWORD KvDialogTemplateFromRCID(HKVLANG lang, LPCWSTR name, LPCDLGTEMPLATEW* tmpl);
// Maps a template of the given size into a new locked movable block (stored
// in *mapped; free it through GlobalHandle). Returns the bytes of the header
// and control records; 0 with NULL stored when an argument is missing,
// memory runs out or the template is damaged (it is never read past size).
KVAPI DWORD KvMapDialogTemplate(LPCDLGTEMPLATEW tmpl, DWORD size, tKVMAPDLG** mapped);
// Builds a plain template; a fixed, zero-filled block (GlobalFree), or NULL.
KVAPI LPDLGTEMPLATEW KvCreateDialogTemplate(HKVLANG lang, const tKVDLGDESC* dlg, const tKVDLGCTLDESC* controls);
// Builds an extended template from a mapped dialog and its control records;
// stores its size when asked. A fixed, zero-filled block, or NULL.
KVAPI LPDLGTEMPLATEW KvCreateDialogTemplateEx(HKVLANG lang, const tKVMAPDLG* dlg, const tKVMAPDLGITEM* controls,
                                              DWORD* size);
}
