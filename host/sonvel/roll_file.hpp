#pragma once
// A file written whole or not at all. The bytes go to a temporary file beside
// the target, which takes the target's place once it is complete; a failure
// leaves the target as it was and nothing else behind, not even the folders
// made for it. A target that is a symbolic link keeps its link: the file it
// names is the one replaced.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace sonvel_tool {

class RollFile {
 public:
  explicit RollFile(std::string path);
  ~RollFile();
  RollFile(const RollFile&) = delete;
  RollFile& operator=(const RollFile&) = delete;

  // Makes the folders and the temporary file; false with *error.
  bool open(std::string* error);
  // False once a write has failed; the first failure is kept for commit.
  bool write(const unsigned char* bytes, std::size_t count);
  // Puts the file in the target's place; false with *error, and nothing left.
  bool commit(std::string* error);
  // Why a write failed, in the user's words; empty while none has.
  std::string write_failure() const;

 private:
  std::string failure(const std::string& why) const;
  void discard();

  std::string path_;              // as the user gave it
  std::filesystem::path target_;  // the file replaced: the path, or where its links lead
  std::filesystem::path temporary_;
  std::vector<std::filesystem::path> madeFolders_;  // deepest last
  int fd_ = -1;
  int writeError_ = 0;
  bool committed_ = false;
};

}  // namespace sonvel_tool
