#pragma once
// Where a rendering's bytes go on disk, so that no file is broken or lost on
// the way. A regular file, or a name that holds none yet, is written as a new
// file beside it and put in its place only once complete: a render that
// fails or is refused leaves the old file as it was, and a symbolic link
// keeps pointing where it pointed, at the new file. The folders it needs are
// made, and removed again when nothing was written. Anything else (a device,
// a FIFO) is written in place and never removed.

#include <filesystem>
#include <string>
#include <vector>

namespace render {

class OutputFile {
 public:
  OutputFile() = default;
  // Abandons a file that was not committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False with *error ("cannot write 'x': Permission denied") when nothing
  // could be opened; nothing is left behind then.
  bool open(const std::string& path, std::string* error);
  // Open for reading and writing, positioned at 0.
  int descriptor() const { return descriptor_; }
  // Closes the file and puts it in its place; false with *error when that
  // failed, and the file is abandoned.
  bool commit(std::string* error);
  // Removes what open made: the new file and the folders made for it.
  void abandon();

 private:
  bool make_folders(const std::filesystem::path& folder, std::string* error);
  void remove_folders();

  std::string path_;                                // as the user gave it
  std::filesystem::path target_;                    // what it names once links are followed
  std::filesystem::path temporary_;                 // the new file, empty when written in place
  std::vector<std::filesystem::path> madeFolders_;  // outermost first
  bool truncatedInPlace_ = false;  // a regular file written in place: broken if abandoned
  int descriptor_ = -1;
};

// True when `a` and `b` name one file (through links, or as hard links of
// one another); false when either does not exist.
bool same_file(const std::string& a, const std::string& b);

}  // namespace render
