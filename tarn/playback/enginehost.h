// The engine host: the program's one owner of the kernel's mixer. It hands
// the mixer the program's settings by small ids, fills the play
// configuration, answers the mixer as its IMixerClient and counts nested
// device activations and stream suspensions.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/types.h"
#include "prefs/prefids.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/playconfig.h"

// The mixer's preference pull: 0 when the id is known and `out` was written
// (two words, low first, for the 64-bit ids), 1 otherwise with `out` untouched.
HRESULT CALLBACK Engine_PrefCallback(IKVMixer* mixer, void* context, DWORD id, DWORD* out);
// Hands the mixer the engine's preferences, in the order the engine reads
// them, then lets it pull its own record.
void Engine_PushPreferences(IKVMixer* mixer);
// The order in which the host pushes its settings to a new mixer.
inline constexpr DWORD kEnginePushOrder[] = {7, 6, 16, 17, 112, 113, 130, 96, 97, 64,
                                             144, 145, 131, 10, 11, 114, 115, 116, 128, 129};

// Fills the play configuration from the preferences; the context is the
// engine context record the callbacks read the played project through.
void EngineHost_FillPlayConfig(tMIXERPLAYCONFIG* config, HWND notifyWindow, void* context);

class CEngineHost final : public PlatComObject<IMixerClient> {
 public:
  CEngineHost() : PlatComObject(0) {}  // its maker takes the first reference
  CEngineHost(const CEngineHost&) = delete;
  CEngineHost& operator=(const CEngineHost&) = delete;

  HRESULT STDMETHODCALLTYPE Notify(const KvMixerEvent* event) override;
  HRESULT STDMETHODCALLTYPE SetProperty(REFGUID set, DWORD id, DWORD index, DWORD size, const void* data) override;
  HRESULT STDMETHODCALLTYPE GetProperty(REFGUID set, DWORD id, DWORD index, DWORD size, void* data) override;

  // Takes a reference on the mixer (null leaves the host without one).
  void SetMixer(IKVMixer* mixer);
  IKVMixer* Mixer() const { return mixer_.get(); }

  // Written by kernel threads through Notify as well as the GUI thread.
  std::atomic<DWORD> deviceActive{0};
  LONG activationCount = 0;
  LONG suspensionCount = 0;
  std::atomic<DWORD> updateFlags{0};         // frame update bits asked for by Notify
  std::atomic<DWORD> projectUpdateFlags{0};  // project update bits asked for by Notify
  HWND mainFrame = nullptr;

 private:
  ~CEngineHost() override;
  PlatComPtr<IKVMixer> mixer_;
};

// The host global (null before start-up and after exit). Tests install one.
CEngineHost* EngineHost_Get();
CEngineHost* EngineHost_Create();  // one reference held by the global
void EngineHost_Destroy();
// Makes the host's mixer from the stored driver model and mixer type (a
// type other than 1 or 2 is repaired to stereo) and makes it the active one.
HRESULT EngineHost_CreateMixer(CEngineHost* host, HWND mainFrame);
// Prepares the host's mixer for play (nothing when it already is);
// E_UNEXPECTED without a mixer.
HRESULT EngineHost_PreparePlay(CEngineHost* host, HWND notifyWindow, void* context);
// Stops the sync generators and the ports and unprepares the mixer; 1 without
// a mixer or, unless forced, when it is not prepared.
HRESULT EngineHost_Unprepare(CEngineHost* host, BOOL force);

// Flat functions: E_UNEXPECTED (or the stated neutral value) without host or mixer.
HRESULT Engine_StartMixer();
HRESULT Engine_StopMixer();
HRESULT Engine_StartPorts();
HRESULT Engine_ResetPlayback();
void Engine_ActivateDevice(BOOL on);
HRESULT Engine_SuspendAll();
HRESULT Engine_ResumeAll(int flag);
HRESULT Engine_GetDeviceFormat(DWORD* rate, DWORD* bits);
// The mixer's output wave format (its second format); 1 without a host,
// E_UNEXPECTED without a mixer, the format untouched then.
HRESULT Engine_GetMixerFormat(WAVEFORMATEX* format);
// Whether the mixer has record inputs; FALSE without a host or a mixer.
BOOL Engine_HasRecordInputs();

struct tKVPROJECT;
struct tKVMEDIASTREAM;
// The engine context record the play callbacks receive: the project being
// played (written by the transport controller at each start), the stream
// being previewed and the preview state word.
struct EngineContextRecord {
  std::atomic<tKVPROJECT*> project{nullptr};
  std::atomic<tKVMEDIASTREAM*> previewStream{nullptr};
  std::atomic<DWORD> previewState{0};
};
EngineContextRecord* Engine_Context();

// Takes the driver model the preferences name when the device manager
// offers it (any of that id when no name is stored), else clears the choice
// to the default model; finds the master bus's port by its stored label and
// stores its index and label back. 1 when the models cannot be listed.
HRESULT EngineHost_LoadDriverModel();
// The default output-port table: the master bus's port first, then
// unassigned entries (0x80000000), as many as kPrefMaxExtraBuses asks for.
inline constexpr LONG kEngineDefaultPortSlots = 256;  // the preference's own limit
LONG EngineHost_DefaultOutputPort(LONG index);
LONG EngineHost_DefaultOutputPortCount();

// Start-up: the transport controller, then the host, its mixer on the driver
// model of the preferences, and the play preparation. The calling thread is
// the GUI thread; the main frame gets the mixer's and the transport's posts.
HRESULT Engine_Startup(DWORD transportFlags, DWORD mixerFlags, HWND mainFrame);
// The host's share of start-up, after the controller (PlayCtl_Init): the host,
// bus model and soft synths, the driver model, the MIDI engine, the mixer,
// the MIDI ports, the track engine table and the play preparation.
HRESULT EngineHost_Init(HWND mainFrame);
// The mixer's client notification, through the host global (1 without one).
HRESULT EngineHost_Notify(const KvMixerEvent* event);
// Exit: unprepare, release the host, then clean up the controller.
HRESULT Engine_Shutdown();

// The engine's interfaces by IID: the device manager, then the mixer, then
// the transport; `out` is cleared first. E_NOINTERFACE when none answers.
HRESULT Engine_QueryInterface(REFIID iid, void** out);
// While the transport is idle: stops running streams (ports first), else
// starts them. 1 while something plays, previews or records.
HRESULT Engine_ToggleStreams();
// While the transport is idle: resets playback when the streams run, else
// starts the ports. 1 without a mixer or while busy.
HRESULT Engine_StopIfIdle();
// 1 while the mixer's streams run.
BOOL Engine_IsMixerStateSet();
BOOL Project_IsMixerStateSet(tKVPROJECT* project);
// The mixer-wide effect bypass; 1 without a mixer.
HRESULT Engine_SetFxBypass(BOOL on);
HRESULT Engine_ToggleFxBypass();
BOOL Engine_IsFxBypassed();
