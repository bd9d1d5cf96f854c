// The Run Application dialog of the project-link launcher: what would run,
// for which project, and whether to ask again.
#pragma once

#include "platform/types.h"

#define KVLAUNCHDLG_IDD 24025
#define KVLAUNCHDLG_PATH 53023
#define KVLAUNCHDLG_NAME 53024
#define KVLAUNCHDLG_VERSION 53025
#define KVLAUNCHDLG_ARGUMENTS 53026
#define KVLAUNCHDLG_KNOWN 53027
#define KVLAUNCHDLG_SECURITY 53028
#define KVLAUNCHDLG_COMPANY 53029
#define KVLAUNCHDLG_OPENS 53030
#define KVLAUNCHDLG_PROJECTLABEL 53031
#define KVLAUNCHDLG_PROJECT 53032
#define KVLAUNCHDLG_NOTAGAIN 53033
#define KVLAUNCHDLG_SECURITYLABEL 53034
#define KVLAUNCHDLG_CREATORLABEL 53035
#define KVLAUNCHDLG_CREATOR 53036
#define KVLAUNCHDLG_CLASSLABEL 53037
#define KVLAUNCHDLG_CLASS 53038

struct tKVLAUNCHDLG {
  LPCWSTR title;        // null: the template's caption
  LPCWSTR application;  // the program that would run
  LPCWSTR arguments;    // its command line after the program
  LPCWSTR project;      // the linked project
  LPCWSTR creator;      // null when the link names none
  LPCWSTR windowClass;  // null when the link names none
  BOOL embedded;        // the project is inside the media
  BOOL offerRun;        // Run is shown; else the dialog only informs
  int doNotShowAgain;   // in: the box's state; out: the user's answer
};

// 1 Run, 0 Cancel; -1 when the dialog could not be made.
INT_PTR LaunchDlg_Run(HWND owner, tKVLAUNCHDLG* dialog);
