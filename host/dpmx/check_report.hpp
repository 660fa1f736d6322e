#pragma once
// What `dpmx check` found, item by item, and its two ways of printing it: one
// line a problem for a person, or one JSON document for a build pipeline.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace dpmx_check {

enum class Severity { Ok, Warning, Error };

struct Problem {
  Severity severity = Severity::Error;
  std::string code;  // stable, for scripts: "upper-case-name"
  std::string text;  // why, in a script author's words, then the fix
};

enum class Source { Entry, File };
enum class Kind { Song, Sound, Other };

// An archive entry or a disk file, as a script's request for it would go.
struct Item {
  Source source = Source::File;
  std::string name;  // the entry's stored name or the file's path, printable
  Kind kind = Kind::Other;
  // The export a script loads it with, and what that export gave here.
  std::optional<std::int32_t> result;
  bool slotEmpty = false;  // sounds: the slot stayed empty
  std::string about;       // what it is when it is fine: "plays for 0:22.9"
  std::vector<Problem> problems;

  Severity verdict() const;
  void add(Severity severity, std::string code, std::string text);
};

struct ArchivePart {
  std::string locator;
  std::optional<std::int32_t> entryCount;  // none: the directory was not read
  std::int32_t dataAreaOffset = 0;
  std::vector<Problem> problems;
};

struct Report {
  std::optional<ArchivePart> archive;
  std::vector<Item> items;

  bool fails() const;  // any problem that makes something fail
};

struct Counts {
  std::size_t checked = 0;
  std::size_t fine = 0;
  std::size_t warnings = 0;
  std::size_t failing = 0;
};
Counts count(const Report& report);

// "_SonvelLoad@16 gives -7", "_ds_load@16 gives 0, the slot stays empty";
// empty for an item no export loads.
std::string seen_by_script(const Item& item);

// "entry boom.wav: _ds_load@16 gives 0, the slot stays empty: why; fix".
std::string problem_line(const Item& item, const Problem& problem);

// One line a problem, led by its severity; without `quiet` also a line for each fine item, the
// archive's line and the summary.
void print_text(const Report& report, bool quiet, std::FILE* out);
void print_json(const Report& report, std::FILE* out);

}  // namespace dpmx_check
