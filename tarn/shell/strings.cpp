#include "shell/strings.h"

#include "shell/appstate.h"

namespace {

struct BuiltInString {
  UINT id;
  LPCWSTR text;
};

constexpr BuiltInString kBuiltIn[] = {
    {1047,
     u"A background operation is currently in progress.\n\n$(AppName) cannot close the current project until this "
     u"operation is complete or cancelled.\n\nWould you like to cancel this operation?"},
    {1048, u"None of the files dropped on TARN could be opened."},
    {1306, u"Cancelled: %s"},
    {1307, u"Failed: %s"},
    {1308, u"Complete: %s"},
    {1311, u"Floating"},
    {1312, u"Docking"},
    {1313, u"Toolbar"},
    {1314, u"Dock Group"},
    {2022, u"$d of $d"},
    {2634, u"Saving project %s"},
};

}  // namespace

LPCWSTR App_String(UINT id) {
  if (HKVLANG lang = App_State().lang) {
    LPCWSTR text = KvGetString(lang, id);
    if (text && *text) return text;
  }
  for (const BuiltInString& s : kBuiltIn)
    if (s.id == id) return s.text;
  return u"";
}
