/*
 * Registers the "pack" command of dpmx, which builds an archive in memory and writes it as a new
 * file or at the end of an existing one. The files pass through three stages: measuring, reading
 * into entries, and building the archive's bytes. Those bytes then go to a temporary copy that the
 * asset check examines as a plug-in would see it. The target is touched after that check has
 * passed, so a refused pack leaves it as it was.
 */
#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive_reader.hpp"
#include "archive/archive_writer.hpp"
#include "dpmx/asset_check.hpp"
#include "dpmx/check_report.hpp"
#include "tools/bounded_read.hpp"
#include "tools/command_line.hpp"
#include "tools/tool_command.hpp"

namespace {

// Takes the size measured earlier as the limit for the read, so a file that has grown since then
// ends in an exception instead of an archive larger than the one that was approved.
std::vector<unsigned char> read_whole_file(const std::string& path, std::uint64_t bytes) {
  std::vector<unsigned char> contents;
  std::string problem;
  if (!tools::read_regular_file(path, bytes, "'" + path + "' grew while it was packed", contents,
                                &problem)) {
    throw std::runtime_error("cannot read '" + path + "': " + problem);
  }
  return contents;
}

// A file of the process's own for the archive while it is checked, removed
// on every path. The plug-ins open it by a path of at most 63 characters, so
// the system's temporary folder gives way to the current one when its path
// is longer.
class CheckedCopy {
 public:
  // Leaves the finished file at path_, or throws with the file removed.
  explicit CheckedCopy(const std::vector<unsigned char>& bytes) {
    const std::string name = "dpmx-pack-" + std::to_string(process_id()) + ".dpmx";
    // The overload with an error code is used so that a system without a temporary folder does not
    // end the pack: the bare name then puts the copy in the current folder.
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    path_ = error ? name : (folder / name).string();
    if (path_.size() >= static_cast<std::size_t>(archive::kTextBytes)) path_ = name;
    // A destructor does not run for an object whose constructor threw, so a partly written copy
    // has to be removed here.
    try {
      archive::write_file(path_, bytes);
    } catch (...) {
      remove();
      throw;
    }
  }
  // The object owns the file at path_. A second object with the same path would remove it while
  // the first still needs it.
  CheckedCopy(const CheckedCopy&) = delete;
  CheckedCopy& operator=(const CheckedCopy&) = delete;
  ~CheckedCopy() { remove(); }
  std::string locator() const { return path_ + ",0"; }

 private:
  // Runs in the destructor, where an exception would end the program, so a failure to remove is
  // swallowed. A file that was never created is no error either.
  void remove() const {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  // Part of the file's name, so that two packs running at once in one folder do not overwrite each
  // other's copy.
  static long process_id() {
#if defined(_WIN32)
    return _getpid();
#else
    return static_cast<long>(getpid());
#endif
  }
  std::string path_;
};

// Says on stderr what the check finds in the archive, whose entries are the
// files in order; false when a name could never be found and --force was not
// given.
bool check_before_writing(const std::vector<unsigned char>& bytes,
                          const std::vector<std::string>& files, const tools::CommandLine& line,
                          bool force) {
  // Declared outside the block below so that it outlives the temporary copy, which is deleted as
  // soon as the check is done and before anything is reported.
  dpmx_check::Report report;
  {
    const CheckedCopy copy(bytes);
    dpmx_check::Targets targets;
    targets.locator = copy.locator();
    report = dpmx_check::check_assets(targets, {});
  }
  std::size_t lost = 0;
  // The items are matched to the files by index, so the check must report the entries in the order
  // in which they were packed.
  for (std::size_t i = 0; i < report.items.size(); ++i) {
    const dpmx_check::Item& item = report.items[i];
    for (const dpmx_check::Problem& problem : item.problems) {
      // With --force nothing stops the pack, and the same problem is reported with the "warning: "
      // prefix instead.
      const bool stops = dpmx_check::never_found(problem) && !force;
      if (stops) ++lost;
      line.warn((stops ? "'" : "warning: '") + files[i] + "' as " +
                dpmx_check::problem_line(item, problem));
    }
  }
  // Other problems have been reported by now but do not hold up the pack.
  if (lost == 0) return true;
  line.failure(std::string("nothing is packed: ") +
               (lost == 1 ? "a name" : std::to_string(lost) + " names") +
               " could never be found; --force packs them all the same");
  return false;
}

int pack(int argc, char** argv) {
  std::string appendTo;
  bool force = false;
  std::vector<std::string> args;
  tools::CommandLine line(
      "dpmx", "pack", "OUT FILE... | --append-to=EXISTING FILE...",
      "Packs the files into one archive. Each entry is named by its file's base\n"
      "name, stored lower-cased; a name may have at most 23 characters. Every file\n"
      "is measured before any is read: one that is not a regular file, or an archive\n"
      "too large for 32-bit offsets, is refused at once.\n"
      "\n"
      "The archive is checked as 'dpmx check' checks one before it is written: what\n"
      "the check finds is said on stderr, and a name that could never be found (two\n"
      "files whose names differ only in case: the second) stops the pack, with\n"
      "nothing written, unless --force is given.\n"
      "\n"
      "The first form writes the archive to OUT, replacing it. With --append-to the\n"
      "archive is added at the end of EXISTING (an executable, say), which must\n"
      "exist. Either way the locator that names the archive, \"path,offset\", is\n"
      "printed on stdout.");
  line.path(0, "append-to", "EXISTING", "append the archive to the end of EXISTING", &appendTo);
  line.flag(0, "force", "pack names that could never be found all the same", &force);
  line.operands("FILE", 1, &args);
  if (const auto exit = line.parse(argc, argv)) return *exit;
  // An empty value counts as the option not being given.
  const bool append = !appendTo.empty();
  if (append) {
    // Puts the target at args[0] in both forms, so the files start at index 1 from here on.
    // Without --append-to the first operand is OUT already, and a single operand would leave no
    // file to pack.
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
    // Holds no element for the target: the file at args[i] has its size at sizes[i - 1].
    sizes.push_back(size.bytes);
    dataBytes += size.bytes;
  }
  // Needs the number of files and the sum of their sizes, and comes before the loop that loads the
  // contents into memory.
  archive::check_archive_size(sizes.size(), dataBytes);

  std::vector<archive::PackEntry> entries;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string file(args[i]);
    const std::string name = std::filesystem::path(file).filename().string();
    // A path that ends in a separator, such as "music/", has an empty last part.
    if (name.empty()) throw std::runtime_error("'" + file + "' names no file");
    if (name.size() > static_cast<std::size_t>(archive::kMaxEntryNameLength)) {
      throw std::runtime_error("'" + file + "': the name '" + name + "' has " +
                               std::to_string(name.size()) +
                               " characters; an entry name holds at most 23");
    }
    // The name goes in as the file spells it; the lower-casing that the help text promises is left
    // to the archive code.
    entries.push_back({name, read_whole_file(file, sizes[i - 1])});
  }

  const std::vector<unsigned char> bytes = archive::build_archive(entries);
  const std::vector<std::string> packed(args.begin() + 1, args.end());
  // The last point at which the command can give up without having changed the target.
  if (!check_before_writing(bytes, packed, line, force)) return tools::kExitFailure;
  // The two forms differ here: append_archive does its writing in this call and returns where the
  // archive landed, while make_locator forms the text for offset 0 and the file is written by the
  // next statement.
  const std::string locator =
      append ? archive::append_archive(target, bytes) : archive::make_locator(target, 0);
  if (!append) archive::write_file(target, bytes);
  // A long target path is a warning, not a failure: the archive is written already and stays
  // usable once it is reached by a shorter path.
  if (target.size() >= static_cast<std::size_t>(archive::kTextBytes)) {
    std::fprintf(stderr,
                 "dpmx: pack: warning: the path '%s' has %zu characters; the plug-ins accept "
                 "at most 63, so give them a shorter path to it\n",
                 target.c_str(), target.size());
  }
  // Printed after the write, so a locator on stdout means that the archive is in place.
  std::printf("%s\n", locator.c_str());
  return 0;
}

const tools::CommandRegistration registration(
    "dpmx", {"pack", "pack (OUT | --append-to EXISTING) FILE...",
             "pack files into an archive, or append one to a file; prints the locator", pack});

}  // namespace
