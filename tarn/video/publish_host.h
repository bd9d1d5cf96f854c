// The publishing host: the publishing and net-media components, held from
// start-up to exit, and the three commands over them (Publish, Publish
// Setup, Get Media from the Web). A component that did not start stays
// null; its commands then say that it failed to initialise.
//
// publish_host.cpp holds start-up, exit and the component calls,
// publish_command.cpp the Publish command around the wizard,
// publish_webmedia.cpp Get Media from the Web.
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "tarnk/core/settings/metric.h"

struct IKvPublish;
struct IKvNetMedia;
struct tKVPROJECT;

struct CPublishHost {
  IKvPublish* publisher;
  IKvNetMedia* netMedia;
  LONG imageIndex;  // of the toolbar image; 0 until the images were first added
  HMODULE publisherModule;
  HMODULE netMediaModule;
  HKVMETRIC publisherKey;
  HKVMETRIC netMediaKey;
  HICON icon;
};

// Characters of the Publish command's metadata text.
constexpr int kPublishMetadataChars = 1040;

CPublishHost* PublishHost_Create();
// Releases the components, closes their keys and unloads their modules.
void PublishHost_Destroy(CPublishHost* host);
// Starts both components from the program's folder. The host becomes the
// wizard's host whatever the outcome.
HRESULT PublishHost_Start(CPublishHost* host);
// The same from `folder` (with or without its closing backslash).
HRESULT PublishHost_StartFrom(CPublishHost* host, LPCWSTR folder);
// The wizard's host; null before start-up and after exit.
CPublishHost* PublishHost_Get();

void PublishHost_Publish(CPublishHost* host, HWND owner);
void PublishHost_Setup(CPublishHost* host, HWND owner);
void MediaFiles_OpenDlg(CPublishHost* host, HWND owner);

// The site's name (MAX_PATH characters); empty without a component.
HRESULT PublishHost_GetSiteName(CPublishHost* host, LPWSTR out);
// The component's images on the Publish button of `toolbar`.
HRESULT PublishHost_UpdateToolbarImages(CPublishHost* host, HWND toolbar);
// The site's restrictions text, owned by the frame; the caller frees the
// bytes with CoTaskMemFree.
HRESULT PublishHost_GetRestrictionsXml(CPublishHost* host, DWORD* count, BYTE** bytes);
// The message of a component's network error; other codes show nothing.
void PublishHost_ReportError(HWND owner, HRESULT code);
// Runs the wizard with the site's restrictions loaded; *cancelled tells
// whether the user (or a limit) ended it without a file to publish.
HRESULT PublishHost_RunWizard(CPublishHost* host, HWND owner, BOOL* cancelled);
// The project's title, artist, engineer and copyright as the component
// reads them; E_FAIL without a project.
HRESULT PublishHost_BuildMetadata(tKVPROJECT* project, LPWSTR out, int capacity);
// The Publish command's text: "Publish to <site>..." or "Publish...".
int PublishHost_CommandText(LPWSTR out, int capacity);
