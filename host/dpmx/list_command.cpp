/*
 * Registers the "list" command of dpmx. The command turns its one operand into a locator, has the
 * archive reader load the directory, and prints the entries on stdout while doubts about them go
 * to stderr. A directory that is cut short becomes an exception after the printing, so the entries
 * that were read are still shown.
 */
#include <cstdio>
#include <stdexcept>
#include <string>

#include "archive/archive_directory.hpp"
#include "archive/archive_reader.hpp"
#include "tools/command_line.hpp"
#include "tools/printable.hpp"
#include "tools/tool_command.hpp"

namespace {

int list(int argc, char** argv) {
  std::string locatorText;
  tools::CommandLine line(
      "dpmx", "list", "LOCATOR",
      "Lists the entries of the archive that LOCATOR (\"path,offset\", or a path\n"
      "alone for an archive at offset 0) names: one line per entry, in directory\n"
      "order, with its name, its offset in the data area and its size in bytes.\n"
      "Entries that the plug-ins could never find (a name with upper case or\n"
      "without a terminator) are listed and reported on stderr; 'dpmx check' tells\n"
      "more. An archive whose directory is cut short is listed as far as it goes and\n"
      "the exit status is 1. A locator whose path has more than 63 characters is\n"
      "refused, as the plug-ins refuse it.");
  line.operand("LOCATOR", &locatorText);
  if (const auto exit = line.parse(argc, argv)) return *exit;
  const archive::Locator locator = archive::parse_locator(locatorText);
  const archive::Directory directory = archive::read_directory(locator);
  int index = 0;
  for (const archive::DirectoryEntry& entry : directory.entries) {
    // Spaces in a name are escaped, so a script can split the output at spaces and get three
    // fields.
    const std::string name = tools::printable(entry.name, /*escapeSpace=*/true);
    std::printf("%s %d %d\n", name.c_str(), entry.entryOffset, entry.entrySize);
    // The terminator is tested first, so an entry gets at most one of the two warnings.
    if (!entry.terminated) {
      std::fprintf(stderr, "dpmx: list: warning: entry %d has no terminator and is never found\n",
                   index);
    } else if (archive::entry_unreachable(entry)) {
      std::fprintf(stderr,
                   "dpmx: list: warning: entry %d '%s' holds upper case and is never found\n",
                   index, name.c_str());
    }
    // Counts from 0 and moves on for entries without a warning too, so the number in a warning is
    // the place in the directory.
    ++index;
  }
  if (directory.entryCount < 0) {
    std::fprintf(stderr, "dpmx: list: warning: the header's entry count is %d; nothing is found\n",
                 directory.entryCount);
  }
  // Thrown last, so the listing and its warnings are out before the command fails.
  if (directory.cutShort) {
    throw std::runtime_error("the directory is cut short: the header promises " +
                             std::to_string(directory.entryCount) + " entries, '" + locator.path +
                             "' holds " + std::to_string(directory.entries.size()));
  }
  return tools::kExitSuccess;
}

// Built during static initialisation, which is how the command becomes known without main naming
// it.
const tools::CommandRegistration registration(
    "dpmx", {"list", "list LOCATOR", "list the entries of an archive: name, offset, size", list});

}  // namespace
