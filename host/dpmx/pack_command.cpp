#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/archive_reader.hpp"
#include "archive/archive_writer.hpp"
#include "tools/bounded_read.hpp"
#include "tools/command_line.hpp"
#include "tools/tool_command.hpp"

namespace {

std::vector<unsigned char> read_whole_file(const std::string& path, std::uint64_t bytes) {
  std::vector<unsigned char> contents;
  std::string problem;
  if (!tools::read_regular_file(path, bytes, "'" + path + "' grew while it was packed", contents,
                                &problem)) {
    throw std::runtime_error("cannot read '" + path + "': " + problem);
  }
  return contents;
}

int pack(int argc, char** argv) {
  std::string appendTo;
  std::vector<std::string> args;
  tools::CommandLine line(
      "dpmx", "pack", "OUT FILE... | --append-to=EXISTING FILE...",
      "Packs the files into one archive. Each entry is named by its file's base\n"
      "name, stored lower-cased; a name may have at most 23 characters, and two\n"
      "files whose names differ only in case are refused (the second could never\n"
      "be found). Every file is measured before any is read: one that is not a\n"
      "regular file, or an archive too large for 32-bit offsets, is refused at once.\n"
      "\n"
      "The first form writes the archive to OUT, replacing it. With --append-to the\n"
      "archive is added at the end of EXISTING (an executable, say), which must\n"
      "exist. Either way the locator that names the archive, \"path,offset\", is\n"
      "printed on stdout.");
  line.path(0, "append-to", "EXISTING", "append the archive to the end of EXISTING", &appendTo);
  line.operands("FILE", 1, &args);
  if (const auto exit = line.parse(argc, argv)) return *exit;
  const bool append = !appendTo.empty();
  if (append) {
    args.insert(args.begin(), appendTo);
  } else if (args.size() < 2) {
    return line.usage_error("missing FILE");
  }
  const std::string target(args[0]);

  // Every file is measured before any is read: a device, a folder or a file
  // too large for the archive is refused at once, not after reading it.
  std::vector<std::uint64_t> sizes;
  std::uint64_t dataBytes = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string file(args[i]);
    const tools::FileSize size = tools::regular_file_size(file);
    if (size.kind == tools::FileSize::Kind::Directory ||
        size.kind == tools::FileSize::Kind::Other) {
      throw std::runtime_error("'" + file + "' is not a regular file");
    }
    if (!size.problem.empty())
      throw std::runtime_error("cannot open '" + file + "': " + size.problem);
    sizes.push_back(size.bytes);
    dataBytes += size.bytes;
  }
  archive::check_archive_size(sizes.size(), dataBytes);

  std::vector<archive::PackEntry> entries;
  std::set<std::string> storedNames;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string file(args[i]);
    const std::string name = std::filesystem::path(file).filename().string();
    if (name.empty()) throw std::runtime_error("'" + file + "' names no file");
    if (name.size() > static_cast<std::size_t>(archive::kMaxEntryNameLength)) {
      throw std::runtime_error("'" + file + "': the name '" + name + "' has " +
                               std::to_string(name.size()) +
                               " characters; an entry name holds at most 23");
    }
    const std::string stored = archive::stored_entry_name(name);
    if (!storedNames.insert(stored).second) {
      throw std::runtime_error("'" + file + "': an entry named '" + stored +
                               "' is already packed, and only the first would be found");
    }
    entries.push_back({name, read_whole_file(file, sizes[i - 1])});
  }

  const std::vector<unsigned char> bytes = archive::build_archive(entries);
  const std::string locator =
      append ? archive::append_archive(target, bytes) : archive::make_locator(target, 0);
  if (!append) archive::write_file(target, bytes);
  if (target.size() >= static_cast<std::size_t>(archive::kTextBytes)) {
    std::fprintf(stderr,
                 "dpmx: pack: warning: the path '%s' has %zu characters; the plug-ins accept "
                 "at most 63, so give them a shorter path to it\n",
                 target.c_str(), target.size());
  }
  std::printf("%s\n", locator.c_str());
  return 0;
}

const tools::CommandRegistration registration(
    "dpmx", {"pack", "pack (OUT | --append-to EXISTING) FILE...",
             "pack files into an archive, or append one to a file; prints the locator", pack});

}  // namespace
