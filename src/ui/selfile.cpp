// Stand-in until this module is built.
#include "ui/selfile.h"

void SelectFile(const char*, const char*, char*, size_t) {}
int CheckDir(const char*) { return 0; }
void OmitSpaceCopy(char*, const char*) {}
