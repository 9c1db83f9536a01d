/*
 * Passes the arguments unchanged to korvane_main, whose result becomes the exit status.
 */
#include "main/frame.h"

int main(int argc, char** argv, char** envp) { return korvane_main(argc, argv, envp); }
