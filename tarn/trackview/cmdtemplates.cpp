// Command marker templates (see cmdtemplates.h): the file's text written
// line by line with every markup character escaped, read back through the
// platform's XML document, and the list's store and remove by name.
#include "trackview/cmdtemplates.h"

#include <algorithm>

#include "platform/files/file.h"
#include "platform/files/fileinfo.h"
#include "platform/files/filemove.h"
#include "platform/threads/handle.h"
#include "platform/xml/xmldom.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Written first and low byte first, it gives the bytes FF FE, which mark the file as little-endian
// UTF-16.
constexpr char16_t kCmdTempBom = 0xFEFF;

void CmdTemp_Line(std::u16string& out, int indent, const std::u16string& text) {
  out.append(static_cast<size_t>(indent), u' ');
  out += text;
  out += u"\r\n";
}

// "&" always becomes "&amp;": a text that already reads "&amp;" keeps its
// five characters through a save and a load.
std::u16string CmdTemp_Escape(const std::u16string& text) {
  std::u16string out;
  for (char16_t c : text) {
    if (c == u'<') out += u"&lt;";
    else if (c == u'>') out += u"&gt;";
    else if (c == u'&') out += u"&amp;";
    else out += c;
  }
  return out;
}

// The text goes on its own line with the same four spaces as its tags. CmdTemp_Read strips exactly
// this frame, so a change to the indentation here must be made there as well.
void CmdTemp_Field(std::u16string& out, const char16_t* tag, const std::u16string& text) {
  CmdTemp_Line(out, 4, std::u16string(u"<") + tag + u">");
  CmdTemp_Line(out, 4, CmdTemp_Escape(text));
  CmdTemp_Line(out, 4, std::u16string(u"</") + tag + u">");
}

// Undoes the layout of CmdTemp_Field. For the text "  a" the parser yields a line feed, six
// spaces, "a", a line feed and four spaces. The leading frame is the line feed and at most four
// spaces, so two spaces remain before the "a"; the final line feed and its spaces are then cut
// off, which leaves "  a" again.
std::u16string CmdTemp_Read(const PlatXmlNode* item, LPCWSTR tag, int capacity) {
  std::u16string text(static_cast<size_t>(capacity), u'\0');
  const int n = PlatXml_Text(PlatXml_Child(item, tag), text.data(), capacity);
  text.resize(static_cast<size_t>(n));
  // The writer puts each text on a line of its own between its tags: that
  // line break and indentation are taken off, the text's own spaces kept.
  const auto frame = [](const std::u16string& t, size_t at) {
    if (at >= t.size() || t[at] != u'\n') return size_t{0};
    size_t n = 1;
    while (n <= 4 && at + n < t.size() && t[at + n] == u' ') ++n;
    return n;
  };
  if (const size_t lead = frame(text, 0)) text.erase(0, lead);
  // Only the last line feed is cut, and only when nothing but spaces follows it. Line breaks
  // inside the text survive, and a text written on one line with its tags passes through
  // unchanged.
  const size_t nl = text.rfind(u'\n');
  if (nl != std::u16string::npos && text.find_first_not_of(u' ', nl + 1) == std::u16string::npos) text.erase(nl);
  return text;
}

// The sizes are compared first because std::equal reads as many characters from b as a has. Only A
// to Z are folded.
bool CmdTemp_SameName(const std::u16string& a, const std::u16string& b) {
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) {
           return lower(x) == lower(y);
         });
}

}  // namespace

std::vector<BYTE> CmdTemplates_Write(const std::vector<tKVCMDTEMPLATE>& list) {
  std::u16string text(1, kCmdTempBom);
  CmdTemp_Line(text, 0, u"<?xml version=\"1.0\" standalone=\"yes\"?>");
  CmdTemp_Line(text, 0, u"<TEMPLATES>");
  for (const tKVCMDTEMPLATE& t : list) {
    CmdTemp_Line(text, 2, u"<TEMPLATE>");
    CmdTemp_Field(text, u"NAME", t.name);
    CmdTemp_Field(text, u"TYPE", t.type);
    CmdTemp_Field(text, u"PARAMETER", t.parameter);
    CmdTemp_Field(text, u"COMMENT", t.comment);
    CmdTemp_Line(text, 2, u"</TEMPLATE>");
  }
  CmdTemp_Line(text, 0, u"</TEMPLATES>");
  std::vector<BYTE> bytes;
  bytes.reserve(text.size() * 2);
  // Splitting each unit by hand fixes the byte order to low byte first, in agreement with the mark
  // at the start.
  for (char16_t c : text) {
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  return bytes;
}

// Entries are appended, so the caller passes an empty list to get the file's content alone. A
// document that parses but has another root gives KVERR_NOTFOUND and leaves the list as it was.
// The texts are copied into strings, so the document can be freed before returning.
HRESULT CmdTemplates_Read(const void* bytes, size_t size, std::vector<tKVCMDTEMPLATE>* list) {
  if (!list) return E_POINTER;
  PlatXmlDoc* doc = PlatXml_Parse(bytes, size);
  if (!doc) return E_FAIL;
  const PlatXmlNode* root = PlatXml_Root(doc);
  if (!PlatXml_NameIs(root, u"TEMPLATES")) {
    PlatXml_Free(doc);
    return KVERR_NOTFOUND;
  }
  for (const PlatXmlNode* item = PlatXml_FirstChild(root); item; item = PlatXml_Next(item))
    list->push_back(tKVCMDTEMPLATE{CmdTemp_Read(item, u"NAME", KVCMDTEMP_NAMECHARS),
                                   CmdTemp_Read(item, u"TYPE", KVCMDTEMP_TEXTCHARS),
                                   CmdTemp_Read(item, u"PARAMETER", KVCMDTEMP_TEXTCHARS),
                                   CmdTemp_Read(item, u"COMMENT", KVCMDTEMP_TEXTCHARS)});
  PlatXml_Free(doc);
  return S_OK;
}

HRESULT CmdTemplates_Save(LPCWSTR path, const std::vector<tKVCMDTEMPLATE>& list) {
  if (!path) return E_POINTER;
  // The new file lies beside the target, hence on the same volume, which MoveFileExW needs here
  // because it is not given leave to copy.
  const std::u16string aside = std::u16string(path) + u".new";
  HANDLE file = CreateFileW(aside.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return KVERR_FILECREATE;
  const std::vector<BYTE> bytes = CmdTemplates_Write(list);
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  // The handle was opened without delete sharing, so it must be closed before the file can be
  // deleted or moved.
  CloseHandle(file);
  if (!ok || written != bytes.size()) {
    DeleteFileW(aside.c_str());
    return KVERR_FILEWRITE;
  }
  // The old file stays whole until the new one is complete.
  if (!MoveFileExW(aside.c_str(), path, MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(aside.c_str());
    return KVERR_FILEWRITE;
  }
  return S_OK;
}

HRESULT CmdTemplates_Load(LPCWSTR path, std::vector<tKVCMDTEMPLATE>* list) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  DWORD high = 0;
  // INVALID_FILE_SIZE is also the low half of some genuine sizes, but those are above the limit of
  // 67,108,864 bytes anyway, so the test needs no GetLastError.
  const DWORD size = GetFileSize(file, &high);
  // A templates file is a few kilobytes; a huge one is not ours.
  if (high != 0 || size == INVALID_FILE_SIZE || size > (64u << 20)) {
    CloseHandle(file);
    return KVERR_FILEREAD;
  }
  std::vector<BYTE> bytes(size);
  DWORD read = 0;
  // An empty file skips the read and goes on to the parser with zero bytes; otherwise fewer bytes
  // than the measured size count as a failure.
  const BOOL ok = size == 0 || ReadFile(file, bytes.data(), size, &read, nullptr);
  CloseHandle(file);
  if (!ok || read != size) return KVERR_FILEREAD;
  return CmdTemplates_Read(bytes.data(), bytes.size(), list);
}

// A template whose name matches except for ASCII case is replaced where it stands, so the list
// order holds and the name takes the new spelling. Other names go to the end.
void CmdTemplates_Store(std::vector<tKVCMDTEMPLATE>* list, const tKVCMDTEMPLATE& item) {
  for (tKVCMDTEMPLATE& t : *list)
    if (CmdTemp_SameName(t.name, item.name)) {
      t = item;
      return;
    }
  list->push_back(item);
}

// Removes the first match only and returns at once, because the erase invalidates the iterator.
// FALSE means that no name matched.
BOOL CmdTemplates_Remove(std::vector<tKVCMDTEMPLATE>* list, const std::u16string& name) {
  for (auto it = list->begin(); it != list->end(); ++it)
    if (CmdTemp_SameName(it->name, name)) {
      list->erase(it);
      return TRUE;
    }
  return FALSE;
}
