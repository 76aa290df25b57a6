// Replacing a file as one step, for every file the programs write over (the ROM copy, the
// settings, the battery file, the log, the captures and coverage lists, the translator's
// output).
//
// The bytes go to a temporary file next to the target, named "<name>.tmp-XXXXXX", which is
// renamed onto the target only when every write, the flush to the disk and the close
// succeeded. A symbolic link planted under the target's name is replaced, never followed,
// and a crash or a full disk leaves either the old file or the new one, never a part.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// One file being written: open() makes the temporary, file() takes the writes, close()
// flushes and closes it, and commit() puts it in place. Whatever was not committed when the
// record ends (or discard() is called) is removed. Every failing step returns false with
// errno set.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates the temporary for `path`. The new file gets the mode, the owner and the group of
  // the file it replaces, as far as this process may set them, else the mode of a plain new
  // file. Where the owner cannot be kept, the owner bits are the rights this process's user had
  // on the old file (through its group or everyone else's bits); a group it cannot set gets no
  // more rights than everyone else. Refused (nothing created) when the file at `path` is one
  // this process could not open for writing or one whose mode lets nobody write it, whoever
  // runs the program (EACCES: read-only), or is a folder (EISDIR). With `replace` false the new file never takes the place of an existing one
  // (commit fails with EEXIST instead), and what lies at `path` does not matter.
  bool open(const std::string& path, bool replace = true);
  // The buffered stream of the temporary (null unless open).
  FILE* file() const { return file_; }
  // Flushes the writes to the disk and closes the stream: false when any write so far, the
  // flush or the close failed.
  bool close();
  // Renames the closed temporary onto the path given to open(), or onto `name` in the same
  // folder. When the temporary must not replace an existing file and one is there, false
  // with errno EEXIST and the temporary stays, so that another name can be tried; on every
  // other failure the temporary is removed.
  bool commit();
  bool commitAs(const std::string& name);
  // Removes the temporary (also called by the destructor when nothing was committed).
  void discard();

 private:
  std::string path_;  // the target
  std::string tmp_;   // the temporary, "" when there is none
  FILE* file_ = nullptr;
  int lockFd_ = -1;      // holds the temporary's lock until it is committed or removed
  bool replace_ = true;  // the new file may take the place of an existing one
  bool failed_ = false;  // a step before close() failed
  int error_ = 0;        // its errno
  std::vector<char> buffer_;
};

// Replaces the file at `path` with `len` bytes through a ReplacingFile. False when any step
// failed (the old file is then untouched and no temporary file is left behind).
bool writeFileReplacing(const std::string& path, const void* data, size_t len);

// Creates a new, empty file in place of `path` (replacing, not following, whatever had that
// name) and returns its descriptor for writing, or -1 with errno set. For a file that is
// written while the program runs (the log).
int createFileReplacing(const std::string& path);

// Removes the temporaries of `path` that a killed process left behind: files of the name
// "<name>.tmp-XXXXXX" in the folder of `path`, unless another process is still writing
// one of them. Returns how many were removed.
int removeStaleTemporaries(const std::string& path);

// The same for a family of numbered files in `folder` (a path ending in its separator, or ""
// for the current directory), such as a run's coverage lists or screenshots: the
// temporaries of every name "<prefix><digits><suffix>" or "<prefix><digits>-<digits><suffix>"
// (the second file of one number).
int removeStaleNumberedTemporaries(const std::string& folder, const std::string& prefix,
                                   const std::string& suffix);
