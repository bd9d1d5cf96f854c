// Application start-up and exit.
#pragma once

// Runs the program with the process's command line; returns its exit code.
int App_Main(int argc, char** argv);
