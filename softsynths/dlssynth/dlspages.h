// The DLS synthesizer's property pages: the device's "Voices" page (voice
// set, channel, the set's instruments, the audition keyboard with the
// notes the device plays) and the driver's "DLS Soft Synth" page, with the
// page lists the device and the driver answer.
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"

namespace kvdls {

inline constexpr CLSID CLSID_KvDLSDevicePage = {
    0xB838AFA4, 0x574F, 0x4BEF, {0x81, 0xFC, 0x7A, 0x03, 0xA7, 0x6F, 0xD2, 0x21}};
inline constexpr CLSID CLSID_KvDLSDriverPage = {
    0x464E0297, 0x62CD, 0x4855, {0xBC, 0x93, 0x4E, 0xDF, 0x9D, 0x5F, 0x88, 0xC1}};

inline constexpr char16_t kKvDlsSpinnerClass[] = u"KVDLSSynth_Spinner_Class";

// Control ids of the device page.
inline constexpr int kDlsPgVoiceSetLabel = 1628;
inline constexpr int kDlsPgVoiceSets = 1564;
inline constexpr int kDlsPgChannels = 1231;
inline constexpr int kDlsPgVoices = 1236;
inline constexpr int kDlsPgKeyboard = 1283;
inline constexpr int kDlsPgSpinner = 1284;
inline constexpr int kDlsPgOpen = 200;
inline constexpr int kDlsPgUnload = 201;
inline constexpr int kDlsPgSetDefault = 202;
inline constexpr int kDlsPgGmReset = 300;
inline constexpr int kDlsPgToolbar = 1282;  // the voice-set commands
// The driver page's button.
inline constexpr int kDlsPgLoad = 1561;

// The object's page list (ISpecifyPropertyPages): the device page for a
// device, the driver page for a driver. The list holds a reference to it.
HRESULT DlsCreatePageSpecifier(IUnknown* object, bool device, void** out);
HRESULT DlsCreateDevicePage(REFIID iid, void** out);
HRESULT DlsCreateDriverPage(REFIID iid, void** out);

// The page's keyboard and spinner classes, from the plug-in's load to its
// unload.
void DlsRegisterPageControls(HINSTANCE module);
void DlsUnregisterPageControls(HINSTANCE module);

// The note the device page's keyboard holds, one for the plug-in; 0xFFFF
// when none.
DWORD DlsHeldAuditionNote();

}  // namespace kvdls
