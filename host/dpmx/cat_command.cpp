/*
 * Copies one archive entry to stdout. Each step needs the result of the one before: the locator
 * text gives a locator, the locator a directory, and the name an entry in it, whose bytes are then
 * copied. A missing name or a failed flush ends in an exception, and the static registration makes
 * the function known as a command.
 */
#include <cstdio>
#include <stdexcept>
#include <string>

#include "archive/archive_directory.hpp"
#include "tools/command_line.hpp"
#include "tools/tool_command.hpp"

namespace {

int cat(int argc, char** argv) {
  std::string locatorText;
  std::string name;
  tools::CommandLine line(
      "dpmx", "cat", "LOCATOR NAME",
      "Writes the bytes of the entry NAME of the archive that LOCATOR names to\n"
      "stdout, exactly its size in bytes. NAME is matched as the plug-ins match it:\n"
      "A-Z lowered, the whole name, the first entry in directory order. An entry\n"
      "whose bytes run past the end of the file is refused before anything is\n"
      "written.");
  line.operand("LOCATOR", &locatorText).operand("NAME", &name);
  if (const auto exit = line.parse(argc, argv)) return *exit;
  const archive::Locator locator = archive::parse_locator(locatorText);
  const archive::Directory directory = archive::read_directory(locator);
  const archive::DirectoryEntry* entry = archive::find_entry(directory, name);
  if (entry == nullptr) {
    std::string reason = "no entry '" + name + "' in '" + locator.path + "'";
    if (directory.cutShort) reason += " (its directory is cut short)";
    throw std::runtime_error(reason);
  }
  archive::copy_entry(locator, directory, *entry, stdout);
  // Output is buffered, so a write error may show only at this flush; without it the command could
  // report success with bytes lost.
  if (std::fflush(stdout) != 0) throw std::runtime_error("cannot write to stdout");
  return tools::kExitSuccess;
}

const tools::CommandRegistration registration("dpmx", {"cat", "cat LOCATOR NAME",
                                                       "write one entry's bytes to stdout", cat});

}  // namespace
