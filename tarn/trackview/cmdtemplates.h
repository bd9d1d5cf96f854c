// Command marker templates: named sets of command type, parameter and
// comment, kept for the program's run and stored in "cmdtemp.xml"
// (cmdtemplates.cpp). The file is UTF-16 little-endian with a byte-order
// mark (read with or without one), CR LF line ends:
//   <?xml version="1.0" standalone="yes"?>
//   <TEMPLATES>
//     <TEMPLATE>
//       <NAME>...</NAME> <TYPE>, <PARAMETER>, <COMMENT> likewise
// with "<", ">" and "&" always escaped, so every text reads back as written.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

#define KVCMDTEMP_NAMECHARS 256
#define KVCMDTEMP_TEXTCHARS 1024

struct tKVCMDTEMPLATE {
  std::u16string name, type, parameter, comment;
};

// The file's bytes for the list (an empty list writes an empty TEMPLATES).
std::vector<BYTE> CmdTemplates_Write(const std::vector<tKVCMDTEMPLATE>& list);
// Appends the templates of a file's bytes in file order: every element
// child of the first top-level TEMPLATES (any case); fields from the first
// NAME, TYPE, PARAMETER and COMMENT child (any case), cut to their sizes.
// KVERR_NOTFOUND when the root is not TEMPLATES, E_FAIL when the
// bytes are not XML.
HRESULT CmdTemplates_Read(const void* bytes, size_t size, std::vector<tKVCMDTEMPLATE>* list);
// The file: written aside and renamed over the old one; read whole.
HRESULT CmdTemplates_Save(LPCWSTR path, const std::vector<tKVCMDTEMPLATE>& list);
HRESULT CmdTemplates_Load(LPCWSTR path, std::vector<tKVCMDTEMPLATE>* list);
// Stores a template under its name (an existing one, found without regard
// to case, is replaced and takes the new letter case); removes one by name.
void CmdTemplates_Store(std::vector<tKVCMDTEMPLATE>* list, const tKVCMDTEMPLATE& item);
BOOL CmdTemplates_Remove(std::vector<tKVCMDTEMPLATE>* list, const std::u16string& name);
