// What passes between the program and the tutorial component ("kvtutor.dll"
// beside the program, an in-process COM server that is not part of the
// program): the component's interface, its procedure objects, the step
// objects it hands the program's step handlers, the handlers themselves and
// the host object the program gives it.
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"
#include "platform/window.h"

inline constexpr CLSID CLSID_KvTutor = {0xB31A9408, 0xA8F8, 0x46D7, {0x94, 0xF8, 0x00, 0x03, 0x31, 0xF5, 0x04, 0xA7}};
inline constexpr IID IID_IKvTutor = {0xA6C4614A, 0xF2A9, 0x4EDD, {0xA9, 0x2D, 0x0B, 0x04, 0x51, 0x34, 0x69, 0xBB}};
inline constexpr IID IID_IKvTutorHost = {0x4F1C2A61, 0x7D0B, 0x4C8E, {0x9A, 0x51, 0x36, 0xE2, 0x0C, 0x7B, 0x18, 0x40}};
inline constexpr IID IID_IKvTutorProcedure = {0x4F1C2A62, 0x7D0B, 0x4C8E, {0x9A, 0x51, 0x36, 0xE2, 0x0C, 0x7B, 0x18, 0x40}};

#define KVTUTOR_NO_STEP 0xFFFFFFFFu
// Longest step name a handler reads.
#define KVTUTOR_NAME_MAX 260

// Pointer kinds of a step.
#define KVTUTOR_POINTER_WINDOW_MESSAGE 1
#define KVTUTOR_POINTER_NONE 2

// A step as the component shows it; handlers read and set it.
struct IKvTutorStep {
  virtual DWORD_PTR STDMETHODCALLTYPE GetArgument() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetName(LPWSTR name, int size) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTargetRect(const RECT* screen) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMessageName(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE ShowBalloon(BOOL show) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPointerKind(int kind) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPointerOptions(int flag, int option) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFrontWindow(HWND window) = 0;

 protected:
  ~IKvTutorStep() = default;
};

// A static step handler of the program: the component asks it whether the
// step's condition holds (check sets the step's flag) and where the step
// points (locate).
struct IKvTutorStepHandler {
  virtual void STDMETHODCALLTYPE Check(IKvTutorStep* step) = 0;
  virtual void STDMETHODCALLTYPE Locate(IKvTutorStep* step) = 0;
  virtual void STDMETHODCALLTYPE Destroy() = 0;

 protected:
  ~IKvTutorStepHandler() = default;
};

// The program's object the component calls back.
struct IKvTutorHost : IUnknown {
  // A command text "verb,argument" (see Tutorial_ExecCommand).
  virtual HRESULT STDMETHODCALLTYPE ExecCommand(LPCWSTR command) = 0;
  // The component's own windows come and go (the program keeps them out of
  // its overlap checks).
  virtual HRESULT STDMETHODCALLTYPE AddOwnWindow(HWND window) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveOwnWindow(HWND window) = 0;
};
PLAT_INTERFACE(IKvTutorHost, IID_IKvTutorHost, IUnknown);

struct IKvTutorProcedure : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddStep(DWORD stepId, LPCWSTR title, LPCWSTR completionMessage,
                                            DWORD flags) = 0;
};
PLAT_INTERFACE(IKvTutorProcedure, IID_IKvTutorProcedure, IUnknown);

struct tKVTUTORINIT {
  IKvTutorHost* host;
  HWND parent;
  LPCWSTR productName;
  LPCWSTR makerName;
  LPCWSTR versionText;
  DWORD version;
  LPCWSTR contentFolder;
  LPCWSTR pageExtension;
  LPCWSTR tutorialFile;
  LPCWSTR errorTextName;
  LPCWSTR supportPage;
  LPCWSTR overlapMessage;
  DWORD startupOption;
};

struct IKvTutor : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Initialize(const tKVTUTORINIT* init) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOptions(DWORD options) = 0;
  virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;
  virtual HRESULT STDMETHODCALLTYPE AddStep(DWORD stepId, DWORD firstStep, DWORD relatedStep, LPCWSTR name,
                                            IKvTutorStepHandler* handler, DWORD_PTR argument) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddProcedure(DWORD number, LPCWSTR name, LPCWSTR title, LPCWSTR description,
                                                 IKvTutorProcedure** procedure) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostUserEvent(DWORD code) = 0;
  virtual HRESULT STDMETHODCALLTYPE RunProcedure(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE StartFromDialog(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryRunning(IUnknown** procedure) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved() = 0;
  virtual HRESULT STDMETHODCALLTYPE NotifyCompletedStep(DWORD stepId) = 0;
};
PLAT_INTERFACE(IKvTutor, IID_IKvTutor, IUnknown);
