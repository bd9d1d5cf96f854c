// The project link a rendered media file carries: where its project lives
// (or the project itself), the owning application's command line and window
// class, the render format and template, and the creating application.
// Loading only reads the link; nothing here runs the command line.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"
#include "tarnk/media/meta/metainterfaces.h"

#define KVLINK_PROJECTPATH 0x1u
#define KVLINK_COMMANDLINE 0x2u
#define KVLINK_RENDERFORMAT 0x4u
#define KVLINK_TEMPLATENAME 0x8u
#define KVLINK_TEMPLATEDATA 0x10u
#define KVLINK_TEMPLATEDATA2 0x20u
#define KVLINK_CREATEDBY 0x40u
#define KVLINK_EMBEDDED 0x80u
#define KVLINK_WINDOWCLASS 0x100u

// A buffer of the link: its own zero-filled global block of exactly size
// bytes, owned by the record.
struct tKVFIO_LINKITEM {
  void* data;
  DWORD size;
};

struct _tagKVFIO_linkprojinfo {
  DWORD flags;
  DWORD reserved[2];
  tKVFIO_LINKITEM projectPath;   // UTF-16, "splp"
  tKVFIO_LINKITEM commandLine;   // UTF-16, "spcl"
  GUID renderFormat;             // "sprg"
  tKVFIO_LINKITEM templateName;  // UTF-16, "srtn"
  tKVFIO_LINKITEM templateData;  // "srtd"
  tKVFIO_LINKITEM templateData2;  // "srat"
  tKVFIO_LINKITEM createdBy;     // UTF-16, "spca"
  tKVFIO_LINKITEM windowClass;   // UTF-16, "spcc"
  tKVFIO_LINKITEM embedded;      // the project's bytes, "spem"

  // The optional texts, copied into out (length characters, at least 1) when
  // their flag is set: at most length - 1 characters and a terminating 0,
  // stopping at the item's size as well, since the texts are file bytes.
  // Return the length copied; an absent text gives an empty one and 0.
  KVAPI int GetProjectPath(LPWSTR out, int length) const;
  KVAPI int GetTemplateName(LPWSTR out, int length) const;
  KVAPI int GetCreator(LPWSTR out, int length) const;
  KVAPI int GetWindowClass(LPWSTR out, int length) const;
};

extern "C" {
KVAPI HRESULT ProjectLinkRiff_LoadInfo(HANDLE file, _tagKVFIO_linkprojinfo* info, int* found);
KVAPI HRESULT ProjectLinkReadMeta_LoadInfo(IKvReadMeta* meta, _tagKVFIO_linkprojinfo* info, int* found);
// KVERR_PROJECTLINKINVALID, or 0, or 1 when a buffer lies outside its flag.
KVAPI HRESULT ProjectLinkInfo_Validate(const _tagKVFIO_linkprojinfo* info);
KVAPI void ProjectLinkInfo_Free(_tagKVFIO_linkprojinfo* info);
KVAPI void ProjectLinkInfo_Clear(_tagKVFIO_linkprojinfo* info);
}
