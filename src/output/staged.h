// Output files written under a temporary name beside their target and renamed
// into place only once complete, so that a run that fails, is stopped or
// finds the disk full never leaves a truncated file that looks finished.
// discard_staged_files, called by the clean-up of every end of a run, removes
// the files still staged.
#pragma once
#include <cstdio>
#include <string>

struct StagedFile {
  std::string target;
  std::string temp;  // empty when the target is written as it is
  FILE* stream = nullptr;
};

// Creates the temporary file beside target and opens it for writing (a
// device or pipe of that name is opened as it is); false when it cannot be
// made or target is a directory.
bool stage_file(StagedFile* file, const std::string& target);
// Closes the stream; false when a write to it failed.
bool close_staged(StagedFile* file);
// Renames the closed file into place; false when that fails (the temporary
// file is then removed).
bool commit_staged(StagedFile* file);
// Closes and removes every file staged and not committed.
void discard_staged_files();

// Ends the run with "Cannot create NAME" or "Cannot write NAME" (the verb
// given), an error end.
[[noreturn]] void end_run_for_file(const char* verb, const std::string& name);
