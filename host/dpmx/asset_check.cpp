/*
 * Checks the songs and sounds a script would load, from an archive, from disk or both, by asking
 * for them as the plug-ins do. sort_targets first divides the operands into at most one archive
 * and a list of disk files. AssetCheck then reads the archive in two ways, through the plug-ins'
 * reader and as a full directory, and reports where a request would miss an entry. Disk files come
 * after it, because what was learned of the entries decides whether a file is hidden by one or
 * read in its place.
 */
#include "dpmx/asset_check.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include "archive/archive_directory.hpp"
#include "archive/archive_reader.hpp"
#include "archive/archive_writer.hpp"
#include "archive/regular_file.hpp"
#include "dpmx/sound_check.hpp"
#include "tools/bounded_read.hpp"
#include "tools/printable.hpp"
#include "tools/writable_locator.hpp"

namespace dpmx_check {
namespace {

// One byte of the plug-ins' text buffer goes to the terminator.
constexpr std::size_t kLongestLocatorPath = archive::kTextBytes - 1;
constexpr int kLongestName = archive::kMaxEntryNameLength;
constexpr std::size_t kSniffBytes = 12;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Up to `count` bytes of a file from `position` on; fewer where it ends.
std::string bytes_at(const std::string& path, std::int64_t position, std::size_t count) {
  // fseek takes a long, so a position beyond its range cannot be reached. The result is then an
  // empty string, as for an unreadable file or a failed seek, and kind_of has the name alone to go
  // by.
  if (position < 0 || position > std::numeric_limits<long>::max()) return {};
  File file(archive::open_regular_file(path.c_str()));
  if (!file || std::fseek(file.get(), static_cast<long>(position), SEEK_SET) != 0) return {};
  std::string bytes(count, '\0');
  bytes.resize(std::fread(bytes.data(), 1, count, file.get()));
  return bytes;
}

// extension must be lower case, as the name is lowered before the comparison: SONG.MID ends with
// .mid. A name that is nothing but the extension does not count.
bool ends_with(const std::string& name, const char* extension) {
  const std::string lowered = archive::stored_entry_name(name);
  const std::size_t length = std::strlen(extension);
  return lowered.size() > length &&
         lowered.compare(lowered.size() - length, length, extension) == 0;
}

// By its name first, as a script author names what a script loads; by its
// first bytes when the name says nothing.
Kind kind_of(const std::string& name, const std::string& firstBytes) {
  if (ends_with(name, ".mid") || ends_with(name, ".midi") || ends_with(name, ".smf")) {
    return Kind::Song;
  }
  if (ends_with(name, ".wav") || ends_with(name, ".wave")) return Kind::Sound;
  if (firstBytes.compare(0, 4, "MThd") == 0) return Kind::Song;
  // The size test has to come first: compare throws when its start, here 8, lies past the end of
  // the string.
  if (firstBytes.size() >= kSniffBytes && firstBytes.compare(0, 4, "RIFF") == 0 &&
      firstBytes.compare(8, 4, "WAVE") == 0) {
    return Kind::Sound;
  }
  return Kind::Other;
}

// "path,offset": a comma, then a number as the plug-ins read one, to the end.
bool is_locator_text(const std::string& text) {
  // The first comma splits the text, so a second one lands in the number and fails it. 'demo.bin,
  // +512' passes; 'demo.bin,', 'demo.bin,-' and ',512' do not.
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos || comma == 0) return false;
  std::size_t at = text.find_first_not_of(" \t", comma + 1);
  if (at != std::string::npos && (text[at] == '+' || text[at] == '-')) ++at;
  return at != std::string::npos && at < text.size() &&
         text.find_first_not_of("0123456789", at) == std::string::npos;
}

// The plug-ins' own reader over the archive, for lookups as a request makes
// them.
class Lookup {
 public:
  // archive_open wants a non-const char pointer, hence the copy, which is gone once the
  // constructor ends.
  explicit Lookup(const std::string& locator) {
    std::vector<char> text = tools::writable_locator(locator);
    reader_.archive_open(text.data());
  }
  bool opened() const { return reader_.state().isOpen == 1; }

  struct Found {
    std::string name;  // the entry found, as stored
    std::int32_t offset = 0;
    std::int32_t size = 0;
  };
  // Gives nothing when the archive did not open or the lookup fails. The stream is closed at once
  // because the record is wanted here, not the data, and the same reader then serves the next
  // lookup.
  std::optional<Found> find(const std::string& request) {
    if (!opened() || reader_.archive_find(request.c_str()) != 0) return std::nullopt;
    reader_.close_stream();
    const auto* record = reinterpret_cast<const char*>(reader_.state().recordBuffer);
    // A name may fill its whole field with no terminator, so the search stops at the field's end.
    const char* nameEnd = std::find(record, record + archive::kEntryNameBytes, '\0');
    return Found{std::string(record, nameEnd), reader_.state().foundOffset,
                 reader_.state().foundSize};
  }

 private:
  archive::ArchiveReader reader_;
};

// Bytes of the archive's file, from `from` on.
struct Span {
  std::int64_t from = 0;
  std::int64_t size = 0;
  std::int64_t end() const { return from + size; }
  // Spans that merely touch do not meet: {0, 10} meets {9, 5} but not {10, 5}. A size of 0 or less
  // meets nothing.
  bool meets(const Span& other) const {
    return size > 0 && other.size > 0 && from < other.end() && other.from < end();
  }
};

std::string in_quotes(const std::string& name) { return "'" + tools::printable(name) + "'"; }

// The end given is the last byte itself: 512 and 100 give "bytes 512 to 611".
std::string range_text(std::int64_t from, std::int64_t size) {
  return "bytes " + std::to_string(from) + " to " + std::to_string(from + size - 1);
}

// Good for one run, since run() moves the report out. The targets and limits are held by reference
// and must outlive the object.
class AssetCheck {
 public:
  AssetCheck(const Targets& targets, const Limits& limits) : targets_(targets), limits_(limits) {}

  Report run() {
    if (targets_.locator) check_archive(*targets_.locator);
    for (const DiskFile& file : targets_.files) check_disk_file(file);
    return std::move(report_);
  }

 private:
  std::string request_locator() const { return targets_.locator.value_or(std::string()); }

  // Problems that keep the plug-ins from opening the archive end the check here, with the entry
  // count not filled in and no entry examined; the others are noted and the check goes on.
  void check_archive(const std::string& locator) {
    ArchivePart part;
    part.locator = locator;
    const std::size_t comma = locator.find(',');
    const std::string path = locator.substr(0, comma);
    if (path.size() > kLongestLocatorPath) {
      part.problems.push_back(
          {Severity::Error, "locator-too-long",
           "its path has " + std::to_string(path.size()) +
               " characters and the plug-ins take at most " + std::to_string(kLongestLocatorPath) +
               ", so they never open it and read every request from disk; give a shorter path, "
               "relative to the game's folder"});
      report_.archive = std::move(part);
      return;
    }
    if (comma == std::string::npos) {
      part.problems.push_back({Severity::Warning, "locator-no-comma",
                               "it has no comma: the plug-ins take the whole text as the path and "
                               "look for the archive at its start; give the archive's offset "
                               "after a comma, '" +
                                   path + ",0'"});
    }
    // Two readers look at the same archive. Lookup tells what the plug-ins would see;
    // read_directory lists the entries and, through its exception, tells why an archive cannot be
    // read. Both have to succeed before entries are checked.
    Lookup lookup(locator);
    std::optional<archive::Directory> directory;
    std::string unread;
    try {
      directory = archive::read_directory(archive::parse_locator(locator));
    } catch (const std::exception& error) {
      unread = error.what();
    }
    if (!lookup.opened() || !directory) {
      // No message means that read_directory succeeded and just the plug-ins' reader refused.
      if (unread.empty()) unread = "its data area lies beyond what 32-bit positions reach";
      part.problems.push_back(
          {Severity::Error, "archive-not-opened",
           "the plug-ins do not open it, so every request is read from disk: " + unread});
      report_.archive = std::move(part);
      return;
    }
    part.entryCount = directory->entryCount;
    part.dataAreaOffset = directory->dataAreaOffset;
    if (directory->entryCount < 0) {
      part.problems.push_back({Severity::Error, "negative-count",
                               "its header counts " + std::to_string(directory->entryCount) +
                                   " entries, below 0, so no request finds anything in it"});
    } else if (directory->entryCount == 0) {
      part.problems.push_back({Severity::Warning, "no-entries",
                               "it holds no entry, so every request is read from disk"});
    }
    if (directory->cutShort) {
      part.problems.push_back(
          {Severity::Error, "cut-short",
           "its directory is cut short: the header counts " +
               std::to_string(directory->entryCount) + " entries and the file holds " +
               std::to_string(directory->entries.size()) + " whole, so the rest are never found"});
    }
    report_.archive = std::move(part);
    check_entries(locator, *directory, lookup);
  }

  // Compares the directory's view of an entry with what a request for its name finds. An entry
  // that is reached has its content checked; one that is not gets its name problems and, for a
  // song or sound, the result of such a request.
  void check_entries(const std::string& locator, const archive::Directory& directory,
                     Lookup& lookup) {
    const std::vector<std::string> overlaps = find_overlaps(directory);
    const archive::Locator where = archive::parse_locator(locator);
    // The header and the directory, which no entry's bytes should share.
    const Span head{where.archiveStart,
                    archive::kHeaderBytes +
                        archive::kEntryBytes * static_cast<std::int64_t>(directory.entries.size())};
    for (std::size_t index = 0; index < directory.entries.size(); ++index) {
      const archive::DirectoryEntry& entry = directory.entries[index];
      Item item;
      item.source = Source::Entry;
      item.name = tools::printable(entry.name);
      // A negative size would turn into a huge unsigned count, so it reads nothing. The entry's
      // own size caps the rest, so that a short entry is not judged by its neighbour's bytes.
      const std::size_t sniff =
          entry.entrySize < 0 ? 0
                              : std::min(kSniffBytes, static_cast<std::size_t>(entry.entrySize));
      item.kind = kind_of(entry.name, bytes_at(where.path, entry.dataPosition, sniff));
      const std::optional<Lookup::Found> found = lookup.find(entry.name);
      // The place is compared, not the name: a later entry with an earlier one's name, offset and
      // size counts as reached, while one with other bytes does not.
      const bool reached =
          found && found->offset == entry.entryOffset && found->size == entry.entrySize;
      const std::optional<std::size_t> earlier = earlier_namesake(directory, index);
      if (!reached || earlier) name_problems(directory, index, earlier, found, reached, item);
      place_problems(directory, entry, overlaps[index], head, item);
      if (reached) {
        const Request request{entry.name, locator};
        if (item.kind == Kind::Song) check_song(request, limits_, entry.entrySize, item);
        if (item.kind == Kind::Sound) check_sound(request, limits_, item);
        if (item.kind == Kind::Other) item.about = "neither a song nor a sound; its name finds it";
        if (entry.entrySize == 0) empty_entry(item);
      }
      unreachable_.push_back(!reached);
      report_.items.push_back(std::move(item));
    }
    // Copied, because directory belongs to check_archive and is gone by the time disk files are
    // checked.
    entries_ = directory.entries;
  }

  // Index of the first earlier entry with exactly the same stored name. For names a, b, a it gives
  // 0 for the third and nothing for the others. Unterminated names are left out on both sides,
  // since no request finds them.
  static std::optional<std::size_t> earlier_namesake(const archive::Directory& directory,
                                                     std::size_t index) {
    const archive::DirectoryEntry& entry = directory.entries[index];
    if (!entry.terminated) return std::nullopt;
    for (std::size_t other = 0; other < index; ++other) {
      if (directory.entries[other].terminated && directory.entries[other].name == entry.name) {
        return other;
      }
    }
    return std::nullopt;
  }

  // Tells why a request misses the entry, or that the entry is a spare copy. The first test that
  // fits wins, so an upper-case name that also repeats an earlier one is reported as upper case.
  void name_problems(const archive::Directory& directory, std::size_t index,
                     std::optional<std::size_t> earlier, const std::optional<Lookup::Found>& found,
                     bool reached, Item& item) {
    const archive::DirectoryEntry& entry = directory.entries[index];
    const Request request{entry.name, request_locator()};
    if (item.kind == Kind::Song) item.result = song_result(request);
    if (item.kind == Kind::Sound) {
      const SoundOutcome outcome = sound_result(request);
      item.result = outcome.result;
      item.slotEmpty = outcome.slotEmpty;
    }
    // Filled in when the request still gets something else; otherwise it stays empty and adds
    // nothing to the message.
    std::string instead;
    if (found) {
      instead = "; a request for it finds the entry " + in_quotes(found->name) + " instead";
    } else if (tools::regular_file_size(entry.name).problem.empty()) {
      instead = "; a request for it reads the disk file " + in_quotes(entry.name) + " instead";
    }
    if (!entry.terminated) {
      item.add(Severity::Error, "name-too-long",
               "its name fills all " + std::to_string(archive::kEntryNameBytes) +
                   " bytes with no terminator, more than the " + std::to_string(kLongestName) +
                   " characters a name may have, so no request ever finds it; give it a name of "
                   "at most " +
                   std::to_string(kLongestName) + instead);
    } else if (archive::entry_unreachable(entry)) {
      item.add(Severity::Error, "upper-case-name",
               "its stored name holds upper case, and the plug-ins lower every request before "
               "they look it up, so no request ever finds it; store the name in lower case "
               "(dpmx pack does)" +
                   instead);
    } else if (earlier && reached) {
      // The request got this entry's own offset and size, so it reads the right bytes and a
      // warning is enough.
      item.add(Severity::Warning, "duplicate-name",
               "entry " + std::to_string(*earlier + 1) +
                   " has the same name and the same bytes; one of them is enough");
    } else if (earlier) {
      item.add(Severity::Error, "duplicate-name",
               "entry " + std::to_string(*earlier + 1) +
                   " has the same name, and the first of them is always found, so this one never "
                   "is; rename or remove one of them");
    } else {
      item.add(Severity::Error, "not-found",
               "the plug-ins' lookup does not find it: its bytes would begin at byte " +
                   std::to_string(entry.dataPosition) + ", before the start of the file" + instead);
    }
  }

  // Judges where the entry's bytes lie, whether or not a request reaches it. An overlap with the
  // header or directory is told in place of one with another entry.
  void place_problems(const archive::Directory& directory, const archive::DirectoryEntry& entry,
                      const std::string& overlap, const Span& head, Item& item) {
    if (entry.entrySize < 0) {
      item.add(Severity::Error, "negative-size",
               "its size is " + std::to_string(entry.entrySize) + ", below 0; pack it again");
    } else if (entry.dataPosition >= 0 &&
               entry.entrySize > directory.fileSize - entry.dataPosition) {
      // With 1000 bytes in the file, an entry of 150 at 900 exceeds the 100 left and is told as
      // bytes 900 to 1049.
      item.add(Severity::Error, "past-end",
               "its " + range_text(entry.dataPosition, entry.entrySize) +
                   " run past the end of the file, which has " +
                   std::to_string(directory.fileSize) + " bytes; pack it again");
    }
    if (Span{entry.dataPosition, entry.entrySize}.meets(head)) {
      item.add(Severity::Warning, "overlap",
               "its " + range_text(entry.dataPosition, entry.entrySize) +
                   " lie inside the archive's header or directory; pack it again");
    } else if (!overlap.empty()) {
      item.add(Severity::Warning, "overlap", overlap);
    }
  }

  // For each entry, the first other entry whose bytes it shares in part.
  // Entries with the very same bytes share them on purpose and are left alone.
  static std::vector<std::string> find_overlaps(const archive::Directory& directory) {
    // Sweeps the entries by their start and compares them with the one that reaches furthest so
    // far, which also catches an entry inside a long one that began several places before. With
    // bytes 0-99, 10-19 and 50-59, the third is matched with the first, not the second. The text
    // goes to the entry later in this sweep, at its own directory index.
    const std::vector<archive::DirectoryEntry>& entries = directory.entries;
    std::vector<std::string> found(entries.size());
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].entrySize > 0) order.push_back(i);
    }
    const auto end = [&](std::size_t i) { return entries[i].dataPosition + entries[i].entrySize; };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return entries[a].dataPosition < entries[b].dataPosition ||
             (entries[a].dataPosition == entries[b].dataPosition && end(a) < end(b));
    });
    std::optional<std::size_t> reach;  // the entry that reaches furthest so far
    for (const std::size_t i : order) {
      if (reach && entries[i].dataPosition < end(*reach) &&
          (entries[i].dataPosition != entries[*reach].dataPosition || end(i) != end(*reach))) {
        const std::string text =
            "its " + range_text(entries[i].dataPosition, entries[i].entrySize) +
            " overlap those of entry " + std::to_string(*reach + 1) + ", " +
            in_quotes(entries[*reach].name) + " (" +
            range_text(entries[*reach].dataPosition, entries[*reach].entrySize) +
            "): one of them holds bytes of the other; pack it again";
        found[i] = text;
      }
      // A tie keeps the earlier entry, so a run of entries with the same bytes is named by its
      // first.
      if (!reach || end(i) > end(*reach)) reach = i;
    }
    return found;
  }

  static void empty_entry(Item& item) {
    if (item.kind == Kind::Song) {
      item.add(Severity::Error, "empty-entry",
               "it is empty, and the plug-in reads the bytes that follow it in the archive as "
               "the song; pack the file again");
    } else if (item.kind == Kind::Sound) {
      // A slot left empty has said so already.
      if (item.slotEmpty) return;
      item.add(Severity::Warning, "empty-entry",
               "it is empty, and the plug-in takes an empty entry as missing and reads the disk "
               "file of that name instead; pack the file again");
    } else {
      item.add(Severity::Warning, "empty-entry", "it is empty; pack the file again");
    }
  }

  void check_disk_file(const DiskFile& file) {
    Item item;
    item.source = Source::File;
    item.name = file.path;
    item.kind = kind_of(file.path, bytes_at(file.path, 0, kSniffBytes));
    // A folder's other files are passed over; a file the user named is reported whatever it is.
    if (!file.named && item.kind == Kind::Other) return;
    const Request request{file.path, request_locator()};
    std::optional<Lookup::Found> found;
    if (targets_.locator && report_.archive && report_.archive->entryCount) {
      Lookup lookup(*targets_.locator);
      found = lookup.find(file.path);
    }
    // An empty sound entry counts as missing to the plug-in, which falls back to disk, so this
    // file is the one read. A song has no such fallback: its empty entry still hides the file.
    const bool soundReadsDisk = item.kind == Kind::Sound && found && found->size <= 0;
    // The file is hidden, so the result recorded is that of the request, which the archive
    // answers. The content checks below are skipped, as they would describe the entry and not the
    // file.
    if (found && !soundReadsDisk) {
      if (item.kind == Kind::Song) item.result = song_result(request);
      if (item.kind == Kind::Sound) {
        const SoundOutcome outcome = sound_result(request);
        item.result = outcome.result;
        item.slotEmpty = outcome.slotEmpty;
      }
      item.add(Severity::Warning, "shadowed",
               "the archive's entry " + in_quotes(found->name) +
                   " has the same name once lowered, and the plug-ins look in the archive first, "
                   "so this file is never read; remove one of them");
      report_.items.push_back(std::move(item));
      return;
    }
    // The file can stand in for an entry in two ways: the entry is an empty sound, or it is one
    // that no request finds. The request then reads the disk, so the usual checks follow.
    if (soundReadsDisk) {
      item.add(Severity::Warning, "shadows-entry",
               "the archive's entry " + in_quotes(found->name) +
                   " has the same name once lowered but is empty, which the plug-in takes as "
                   "missing, so a request for it reads this file; remove one of them");
    } else if (const std::string* entry = unreachable_namesake(file.path)) {
      item.add(Severity::Warning, "shadows-entry",
               "the archive's entry " + in_quotes(*entry) +
                   " has the same name once lowered but is never found, so a request for it "
                   "reads this file; remove one of them");
    }
    if (item.kind == Kind::Song) check_song(request, limits_, std::nullopt, item);
    if (item.kind == Kind::Sound) check_sound(request, limits_, item);
    if (item.kind == Kind::Other) {
      const tools::FileSize size = tools::regular_file_size(file.path);
      if (!size.problem.empty()) {
        item.add(Severity::Error, "missing", "it cannot be opened: " + size.problem);
      } else {
        item.about = "neither a song nor a sound, by its name or its first bytes";
      }
    }
    report_.items.push_back(std::move(item));
  }

  // Both names are lowered, since upper case is one of the reasons an entry goes unfound. The
  // pointer leads into entries_ and holds while that is unchanged; with no entries read, the
  // answer is null.
  const std::string* unreachable_namesake(const std::string& path) const {
    const std::string lowered = archive::stored_entry_name(path);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (unreachable_[i] && archive::stored_entry_name(entries_[i].name) == lowered) {
        return &entries_[i].name;
      }
    }
    return nullptr;
  }

  const Targets& targets_;
  const Limits& limits_;
  Report report_;
  // Filled by check_entries and read for disk files; entries_[i] and unreachable_[i] tell of the
  // same entry.
  std::vector<archive::DirectoryEntry> entries_;
  std::vector<bool> unreachable_;
};

}  // namespace

// The order of tests matters: a path that exists is a folder or file even when its name looks like
// a locator, and text that is neither becomes a named file, so that the check can report on it.
Targets sort_targets(const std::vector<std::string>& operands,
                     const std::optional<std::string>& locator) {
  Targets targets;
  targets.locator = locator;
  // A locator passed in counts as the first archive, so an operand that is another one throws.
  const auto take_archive = [&](const std::string& text) {
    if (targets.locator) {
      throw TargetError("two archives, '" + *targets.locator + "' and '" + text +
                        "': a plug-in reads one; check them one at a time");
    }
    targets.locator = text;
  };
  for (const std::string& operand : operands) {
    const tools::FileSize size = tools::regular_file_size(operand);
    if (size.kind == tools::FileSize::Kind::Directory) {
      std::vector<std::string> names;
      std::error_code error;
      for (const auto& found : std::filesystem::directory_iterator(operand, error)) {
        // A separate error code, so that a file whose type cannot be told is skipped without
        // failing the whole listing.
        std::error_code kindError;
        if (found.is_regular_file(kindError)) names.push_back(found.path().filename().string());
      }
      if (error) throw std::runtime_error("cannot list '" + operand + "': " + error.message());
      // Directory order is unspecified; sorting makes the report repeatable.
      std::sort(names.begin(), names.end());
      // The current folder's files are requested by their names alone, as a
      // script run there requests them.
      const bool here = std::filesystem::path(operand).lexically_normal() == ".";
      // 'sfx' and 'sfx/' both give names such as sfx/boom.wav.
      const std::string folder = here ? "" : operand.back() == '/' ? operand : operand + "/";
      for (const std::string& name : names) targets.files.push_back({folder + name, false});
    } else if (size.kind == tools::FileSize::Kind::Regular) {
      // This tests the parameter, not targets.locator: given a locator, an archive file is checked
      // as a plain file, and without one a second archive still reaches take_archive and throws.
      if (!locator && bytes_at(operand, 0, 4) == "DPMX") {
        take_archive(operand);
      } else {
        targets.files.push_back({operand, true});
      }
    } else if (is_locator_text(operand)) {
      take_archive(operand);
    } else {
      targets.files.push_back({operand, true});
    }
  }
  return targets;
}

Report check_assets(const Targets& targets, const Limits& limits) {
  return AssetCheck(targets, limits).run();
}

// duplicate-name is used with two severities, and the warning marks an entry whose bytes are
// found, so the severity is tested as well. The codes must match those in name_problems.
bool never_found(const Problem& problem) {
  return problem.severity == Severity::Error &&
         (problem.code == "name-too-long" || problem.code == "upper-case-name" ||
          problem.code == "duplicate-name" || problem.code == "not-found");
}

}  // namespace dpmx_check
