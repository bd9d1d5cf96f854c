// The four text accessors of a media file's project link. The texts come
// from the file, so a copy also stops at the item's size: an unterminated or
// odd-sized text ends there instead of running past its block.
#include "tarnk/media/meta/projectlink.h"

namespace {

int LinkTextCopy(const _tagKVFIO_linkprojinfo& link, DWORD flag, const tKVFIO_LINKITEM& item, LPWSTR out,
                 int length) {
  if (out == nullptr || length < 1) return 0;
  int n = 0;
  if ((link.flags & flag) != 0 && item.data != nullptr) {
    const auto* text = static_cast<const char16_t*>(item.data);
    const size_t inItem = item.size / sizeof(char16_t);
    while (n < length - 1 && size_t(n) < inItem && text[n] != 0) {
      out[n] = text[n];
      ++n;
    }
  }
  out[n] = 0;
  return n;
}

}  // namespace

int _tagKVFIO_linkprojinfo::GetProjectPath(LPWSTR out, int length) const {
  return LinkTextCopy(*this, KVLINK_PROJECTPATH, projectPath, out, length);
}

int _tagKVFIO_linkprojinfo::GetTemplateName(LPWSTR out, int length) const {
  return LinkTextCopy(*this, KVLINK_TEMPLATENAME, templateName, out, length);
}

int _tagKVFIO_linkprojinfo::GetCreator(LPWSTR out, int length) const {
  return LinkTextCopy(*this, KVLINK_CREATEDBY, createdBy, out, length);
}

int _tagKVFIO_linkprojinfo::GetWindowClass(LPWSTR out, int length) const {
  return LinkTextCopy(*this, KVLINK_WINDOWCLASS, windowClass, out, length);
}
