// write_check_fixtures FOLDER: writes the crafted game folder into FOLDER,
// for the command-line test and the Windows build's comparison.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/dpmx/check_fixtures.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_check_fixtures FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  for (const auto& [name, bytes] : dpmx_test::crafted_game()) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "write_check_fixtures: cannot write %s\n", name.c_str());
      return 1;
    }
  }
  return 0;
}
