#pragma once
// Scratch files for fuzz targets: the plug-ins read files by name, so each
// input is written to a file of this process's own before it is loaded.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace fuzz {

inline std::string scratch_path(const char* stem) {
  return "/tmp/" + std::string(stem) + "-" + std::to_string(::getpid());
}

inline void write_scratch(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::abort();
  }
  if (size > 0 && std::fwrite(data, 1, size, file) != size) {
    std::abort();
  }
  std::fclose(file);
}

}  // namespace fuzz
