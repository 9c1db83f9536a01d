// Block input and output at a file offset, by open stream (sread, swrite) or by
// name (ocread, ocwrite), file sizes, whole-file loading and extension
// replacement. Every service answers 0 (or a pointer) for success and -1 (or
// null) for failure and never ends the program. Also the DOS-like name lookup:
// an exact name first, then a case-insensitive match in the same directory.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// Path buffers hold any path the host allows.
constexpr int PATH_CAPACITY = 4096;

int CheckAndSeek(FILE* stream, int32_t offset);
int16_t sread(FILE* stream, int32_t offset, void* buffer, uint32_t size);
int16_t swrite(FILE* stream, int32_t offset, const void* buffer, uint32_t size);
int16_t ocread(const char* name, int32_t offset, void* buffer, uint32_t size);
int16_t ocwrite(const char* name, int32_t offset, const void* buffer, uint32_t size);
int32_t fsize(const char* name);

// A new zero-filled block with the whole file and one zero byte behind it; null
// when the file is missing, empty or unreadable. Sets *size_out when given.
char* loadfile(const char* name, int32_t* size_out = nullptr);

// Replaces the extension of the path's file name in place ("txt" or ".txt").
// capacity is the size of the buffer; the result is cut to fit it.
void make_fn(char* path, const char* extension, size_t capacity);

// When `path` does not exist but a file differing only in letter case exists in
// the same directory, rewrites `path` (of the given capacity) to that name.
// Returns true when `path` now names an existing file.
bool dos_resolve_case(char* path, size_t capacity);

// Free bytes on the file system of the current directory.
uint64_t free_disk_space();
