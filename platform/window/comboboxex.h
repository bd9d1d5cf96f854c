// The extended combo box ("ComboBoxEx32"): a combo box whose entries carry
// an image from the control's image list, a selected image and an indent,
// with the CBEN_ notices of its edit field (begin and end of editing).
// The inner "ComboBox" does the work; the control forwards its CB_ messages
// and CBN_ notices under its own id.
#pragma once

#include "platform/types.h"
#include "platform/window/combobox.h"
#include "platform/window/commctrl.h"

#define WC_COMBOBOXEXW u"ComboBoxEx32"

#define CBEIF_TEXT 0x00000001
#define CBEIF_IMAGE 0x00000002
#define CBEIF_SELECTEDIMAGE 0x00000004
#define CBEIF_OVERLAY 0x00000008
#define CBEIF_INDENT 0x00000010
#define CBEIF_LPARAM 0x00000020

#define CBEMAXSTRLEN 260

struct COMBOBOXEXITEMW {
  UINT mask;
  INT_PTR iItem;  // -1: append (insert); the edit field (get)
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int iOverlay;
  int iIndent;  // levels of 10 pixels
  LPARAM lParam;
};
typedef COMBOBOXEXITEMW* PCOMBOBOXEXITEMW;
typedef const COMBOBOXEXITEMW* PCCOMBOBOXEXITEMW;

#define CBEM_SETIMAGELIST (WM_USER + 2)
#define CBEM_GETIMAGELIST (WM_USER + 3)
#define CBEM_DELETEITEM CB_DELETESTRING
#define CBEM_GETCOMBOCONTROL (WM_USER + 6)
#define CBEM_GETEDITCONTROL (WM_USER + 7)
#define CBEM_HASEDITCHANGED (WM_USER + 10)
#define CBEM_INSERTITEMW (WM_USER + 11)
#define CBEM_SETITEMW (WM_USER + 12)
#define CBEM_GETITEMW (WM_USER + 13)

#define CBEN_FIRST (0U - 800U)
#define CBEN_DELETEITEM (CBEN_FIRST - 2)
#define CBEN_BEGINEDIT (CBEN_FIRST - 4)
#define CBEN_ENDEDITW (CBEN_FIRST - 6)

// Why editing ended (NMCBEENDEDITW.iWhy).
#define CBENF_KILLFOCUS 1
#define CBENF_RETURN 2
#define CBENF_ESCAPE 3
#define CBENF_DROPDOWN 4

struct NMCOMBOBOXEXW {
  NMHDR hdr;
  COMBOBOXEXITEMW ceItem;
};

struct NMCBEENDEDITW {
  NMHDR hdr;
  BOOL fChanged;       // the text was changed since editing began
  int iNewSelection;   // the entry whose text was typed, else CB_ERR
  WCHAR szText[CBEMAXSTRLEN];
  int iWhy;
};
