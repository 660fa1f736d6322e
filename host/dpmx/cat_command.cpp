#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "archive/archive_directory.hpp"
#include "tools/tool_command.hpp"

namespace {

constexpr const char* kHelp =
    "usage: dpmx cat LOCATOR NAME\n"
    "\n"
    "Writes the bytes of the entry NAME of the archive that LOCATOR names to\n"
    "stdout, exactly its size in bytes. NAME is matched as the plug-ins match it:\n"
    "A-Z lowered, the whole name, the first entry in directory order. An entry\n"
    "whose bytes run past the end of the file is refused before anything is\n"
    "written.\n";

int cat(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc != 3) {
    std::fputs(kHelp, stderr);
    return 2;
  }
  const archive::Locator locator = archive::parse_locator(argv[1]);
  const archive::Directory directory = archive::read_directory(locator);
  const archive::DirectoryEntry* entry = archive::find_entry(directory, argv[2]);
  if (entry == nullptr) {
    std::string reason = "no entry '" + std::string(argv[2]) + "' in '" + locator.path + "'";
    if (directory.cutShort) reason += " (its directory is cut short)";
    throw std::runtime_error(reason);
  }
  archive::copy_entry(locator, directory, *entry, stdout);
  if (std::fflush(stdout) != 0) throw std::runtime_error("cannot write to stdout");
  return 0;
}

const tools::CommandRegistration registration("dpmx", {"cat", "cat LOCATOR NAME",
                                                       "write one entry's bytes to stdout", cat});

}  // namespace
