// Program entry: hands the command line to the application shell.
#include "shell/app.h"

int main(int argc, char** argv) { return App_Main(argc, argv); }
