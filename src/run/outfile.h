// Output files that a second run or an interrupted end must not spoil. A
// claim locks an output's name in its directory for the rest of the run (an
// flock on the hidden lock file ".NAME.lock" beside it); a second run that
// finds it taken ends at once. An OutFile is written under a temporary name
// beside its target and renamed into place when complete; every end of the
// run before that (qexit, a signal) removes the temporary file.
#pragma once
#include <cstdio>
#include <string>

// Claims `path` (a file, or a name standing for a set of files such as
// "pNN.bmp") until the run ends; claiming it again is no error, and a device,
// FIFO or directory of that name needs no claim. Ends the run with "PATH is
// being written by another run.\n" (status 1) when another run holds it;
// false, with errno set, when the lock file cannot be made.
bool claim_output(const char* path);

struct OutFile {
  FILE* stream = nullptr;  // open for writing from outfile_open to commit or discard
  std::string path;        // the file being written: the temporary name, or the target
  std::string target;
  int slot = -1;           // the removal slot of the temporary name; -1 when written in place
};

// Opens `target` for writing. A regular file, or a new one, is written under
// a temporary name in its directory; a device or a pipe is written in place.
// False, with errno set, when it cannot be opened (EISDIR for a directory).
bool outfile_open(OutFile* file, const char* target);
// Flushes and closes the file and renames it into place. False, with errno
// set, when not everything reached it; the temporary file is then removed.
bool outfile_commit(OutFile* file);
// Closes the file and removes the temporary file; the target stays as it was.
void outfile_discard(OutFile* file);

// The end of a run: removes the temporary files not committed and the lock
// files, and gives the claims up (the streams are their writers' to close).
void release_outputs();
// The same removal without closing anything, async-signal-safe: for a signal
// handler that ends the process at once.
void remove_unfinished_outputs();
