// ztq3071-cli: the digitizer from scripts and the shell.
#include "commands.h"

int main(int argc, char** argv) { return RunCli(argc, argv); }
