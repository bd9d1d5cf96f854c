// The editor page's program and bank commands (see vstifilecmds.h).
#include "softsynths/vstsynths/vstifilecmds.h"

#include <string>

#include "platform/msgbox.h"
#include "softsynths/vstsynths/vstidevice.h"
#include "tarnk/browse/filedlg.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/messagebox.h"

namespace kvvsti {
namespace {

// Runs the editor page's four file commands, loading and saving a preset or a bank, through one
// routine driven by a table entry for each. The routine picks a start folder, shows the file
// dialog, calls the matching device method and reports a failure in a message box. For banks it
// also notes the selected program beforehand and selects it again on the way out, whether the user
// cancels or not.
constexpr int kVstiCmdPathChars = 260;

struct VstiFileCommand {
  const char16_t* title;   // followed by the device's name
  const char16_t* filter;  // tabs stand for the terminators
  const char16_t* extension;
  const char16_t* failure;  // "Error ... for ", then the name, " - " and the detail
  bool save;
  bool bank;
};

constexpr VstiFileCommand kVstiSavePreset{u"Save VSTi Effect Preset - ", u"Effect Preset (*.fxp)\t*.fxp\t", u"fxp",
                                          u"Error saving preset for ", true, false};
constexpr VstiFileCommand kVstiOpenPreset{u"Open VSTi Effect Preset - ", u"Effect Preset (*.fxp)\t*.fxp\t", u"fxp",
                                          u"Error opening preset for ", false, false};
constexpr VstiFileCommand kVstiSaveBank{u"Save VSTi Effect Bank - ", u"Effect Bank (*.fxb)\t*.fxb\t", u"fxb",
                                        u"Error saving bank for ", true, true};
constexpr VstiFileCommand kVstiOpenBank{u"Open VSTi Effect Bank - ", u"Effect Bank (*.fxb)\t*.fxb\t", u"fxb",
                                        u"Error opening bank for ", false, true};

// The folder part of a path, with its last '\'.
std::u16string VstiCmdFolderOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u'\\');
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

HRESULT VstiRunFileCommand(HWND page, CKvVstiDevice* device, const VstiFileCommand& c) {
  if (!device) return E_POINTER;
  // Read before the dialog opens, so that restore can return to it on both exits below. For
  // presets restore does nothing.
  const intptr_t program = c.bank ? device->VstiDispatch(kVstEffGetProgram, 0, 0, nullptr, 0.0f) : 0;
  auto restore = [&] {
    if (c.bank) device->VstiDispatch(kVstEffSetProgram, 0, program, nullptr, 0.0f);
  };
  WCHAR name[256] = {};
  device->GetName(name, 256);
  const std::u16string title = std::u16string(c.title) + name;
  std::u16string filter(c.filter);
  // The dialog filter is a list of texts, each ended by a zero, with one more zero to end the
  // list. The tabs become those zeros and push_back adds the last.
  for (char16_t& ch : filter)
    if (ch == u'\t') ch = 0;
  filter.push_back(0);
  std::u16string start = device->PresetFolder();
  if (start.empty()) start = VstiCmdFolderOf(device->LibraryPath());
  if (!start.empty() && start.back() != u'\\') start.push_back(u'\\');
  WCHAR file[kVstiCmdPathChars] = {};
  // copy writes no terminator; the zeroed buffer supplies it, which is why the folder must be
  // shorter than the buffer. A longer one is left out and the dialog starts with no folder.
  if (start.size() < kVstiCmdPathChars) start.copy(file, start.size());
  const HRESULT chosen =
      c.save ? KvGetFileNameForWriteDlg(page, title.c_str(), file, kVstiCmdPathChars, filter.c_str(), nullptr,
                                        nullptr, 0, nullptr, 0, 1)
             : KvSelectFileDlg(page, title.c_str(), file, kVstiCmdPathChars, filter.c_str(), nullptr, nullptr, 0,
                               nullptr, 0, 1);
  if (chosen != S_OK) {
    restore();
    return S_FALSE;
  }
  std::u16string path(file);
  // A saved file without an extension takes the command's.
  const size_t dot = path.find_last_of(u'.');
  // A dot before the last backslash belongs to a folder. In "C:\v1.2\lead" the dot is at 5 and the
  // name starts at 8, so the extension is added.
  if (c.save && (dot == std::u16string::npos || dot < path.find_last_of(u'\\') + 1))
    path += std::u16string(u".") + c.extension;
  HRESULT hr;
  if (c.bank) hr = c.save ? device->SaveBankFile(path.c_str()) : device->LoadBankFile(path.c_str());
  else hr = c.save ? device->SaveProgramFile(path.c_str()) : device->LoadProgramFile(path.c_str());
  // S_FALSE counts as a failure here too, since the test is against S_OK and not the sign.
  if (hr != S_OK) {
    std::u16string detail = u"Unknown";
    if (!c.save)
      detail = hr == KVS_PRESETSNOTLOADED ? u"This file " + path + u" is not for this VSTi."
                                     : u"Unknown error loading " + path + u".";
    const std::u16string text = std::u16string(c.failure) + name + u" - " + detail;
    KvMessageBox(page, text.c_str(), nullptr, MB_OK | MB_ICONERROR);
  }
  // The folder is remembered even when the command failed, so a second try opens in the same
  // place. A cancelled dialog leaves it as it was.
  device->SetPresetFolder(VstiCmdFolderOf(path));
  restore();
  return hr;
}

}  // namespace

HRESULT SavePresetCommand(HWND page, CKvVstiDevice* device) {
  return VstiRunFileCommand(page, device, kVstiSavePreset);
}
HRESULT OpenPresetCommand(HWND page, CKvVstiDevice* device) {
  return VstiRunFileCommand(page, device, kVstiOpenPreset);
}
HRESULT SaveBankCommand(HWND page, CKvVstiDevice* device) { return VstiRunFileCommand(page, device, kVstiSaveBank); }
HRESULT OpenBankCommand(HWND page, CKvVstiDevice* device) { return VstiRunFileCommand(page, device, kVstiOpenBank); }

}  // namespace kvvsti
