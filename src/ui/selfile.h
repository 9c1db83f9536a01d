// The file selector: a menu of the current directory's subdirectories and
// matching files; choosing a directory enters it, choosing a file ends it.
#pragma once
#include <cstddef>

// `pattern` may list several patterns separated by ';' ("*.mid;*.midi").
void SelectFile(const char* title, const char* pattern, char* result, size_t capacity);
int CheckDir(const char* name);
void OmitSpaceCopy(char* destination, const char* source);
