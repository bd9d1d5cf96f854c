// The shell's replaceable launcher, shared by the openers of this folder
// (ShellExecuteW, MAPISendMail).
#pragma once

// Starts argv[0] with the arguments through the current launcher; 0 when it
// started, else an SE_ERR_ value.
int Plat_ShellLaunch(const char* const* argv);
