// Simple MAPI's MAPISendMail: a new mail in the user's own mail program. The
// message is handed to the desktop's "xdg-email" through the shell's
// launcher, each text one argument, so the mail program shows its composer
// with the subject, attachments and recipients filled in. The platform
// library answers to "MAPI32.DLL" for code that binds it by name.
#pragma once

#include "platform/types.h"

typedef ULONG_PTR LHANDLE;
typedef ULONG FLAGS;

#define MAPI_ORIG 0
#define MAPI_TO 1
#define MAPI_CC 2
#define MAPI_BCC 3

#define MAPI_LOGON_UI 0x00000001
#define MAPI_DIALOG 0x00000008

#define SUCCESS_SUCCESS 0
#define MAPI_USER_ABORT 1
#define MAPI_E_FAILURE 2
#define MAPI_E_LOGON_FAILURE 3
#define MAPI_E_INSUFFICIENT_MEMORY 5
#define MAPI_E_ATTACHMENT_NOT_FOUND 11
#define MAPI_E_BAD_RECIPTYPE 15
#define MAPI_E_INVALID_MESSAGE 17
#define MAPI_E_INVALID_RECIPS 25

// Texts are in the ANSI code page, as the records have always held them.
struct MapiRecipDesc {
  ULONG ulReserved;
  ULONG ulRecipClass;
  LPSTR lpszName;
  LPSTR lpszAddress;
  ULONG ulEIDSize;
  LPVOID lpEntryID;
};
typedef MapiRecipDesc* lpMapiRecipDesc;

struct MapiFileDesc {
  ULONG ulReserved;
  ULONG flFlags;
  ULONG nPosition;
  LPSTR lpszPathName;  // Windows-form path of the file to attach
  LPSTR lpszFileName;
  LPVOID lpFileType;
};
typedef MapiFileDesc* lpMapiFileDesc;

struct MapiMessage {
  ULONG ulReserved;
  LPSTR lpszSubject;
  LPSTR lpszNoteText;
  LPSTR lpszMessageType;
  LPSTR lpszDateReceived;
  LPSTR lpszConversationID;
  FLAGS flFlags;
  lpMapiRecipDesc lpOriginator;
  ULONG nRecipCount;
  lpMapiRecipDesc lpRecips;
  ULONG nFileCount;
  lpMapiFileDesc lpFiles;
};
typedef MapiMessage* lpMapiMessage;

typedef ULONG(WINAPI* LPMAPISENDMAIL)(LHANDLE session, ULONG_PTR uiParam, lpMapiMessage message, FLAGS flags,
                                      ULONG reserved);

extern "C" {
// SUCCESS_SUCCESS once the mail program started; MAPI_E_FAILURE when it
// could not be started; MAPI_E_INVALID_MESSAGE without a message;
// MAPI_E_ATTACHMENT_NOT_FOUND for an attachment that is not an existing
// file; MAPI_E_INVALID_RECIPS for a recipient address that is empty, starts
// with '-' (the mail program would take it for an option) or holds control
// characters; MAPI_E_BAD_RECIPTYPE for a recipient that is not To, Cc or Bcc.
PLATAPI ULONG WINAPI MAPISendMail(LHANDLE session, ULONG_PTR uiParam, lpMapiMessage message, FLAGS flags,
                                  ULONG reserved);
}
