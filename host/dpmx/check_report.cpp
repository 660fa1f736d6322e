/*
 * Turns a finished report into text or JSON and derives verdicts from it. No verdict is stored:
 * each is worked out from the severities in a problem list, and fails(), count() and the printers
 * draw on that same calculation, so they agree about an item. The two printers also share the word
 * tables and the rule for when an export is named. Printing and counting only read the report;
 * add() is what appends to an item's problems.
 */
#include "dpmx/check_report.hpp"

#include <algorithm>

#include "sonvel_pelvar/host_call.h"

namespace dpmx_check {
namespace {

const char* severity_word(Severity severity) {
  switch (severity) {
    case Severity::Ok:
      return "ok";
    case Severity::Warning:
      return "warning";
    case Severity::Error:
      return "error";
  }
  // Reached only by a value outside the enumeration, which then reads as the gravest word.
  return "error";
}

const char* source_word(Source source) { return source == Source::Entry ? "entry" : "file"; }

const char* kind_word(Kind kind) {
  switch (kind) {
    case Kind::Song:
      return "song";
    case Kind::Sound:
      return "sound";
    case Kind::Other:
      return "other";
  }
  return "other";
}

// Null means that no export loads this kind; the callers test for it before they build text from
// the name.
const char* export_name(Kind kind) {
  switch (kind) {
    case Kind::Song:
      return SONVEL_PELVAR_WINDOWS_NAME(_SonvelLoad);
    case Kind::Sound:
      return SONVEL_PELVAR_WINDOWS_NAME(_ds_load);
    case Kind::Other:
      return nullptr;
  }
  return nullptr;
}

// Compares enumerators by position, so Severity must keep the order Ok, Warning, Error. An empty
// list gives Ok; a warning followed by an error gives Error.
Severity worst(const std::vector<Problem>& problems) {
  Severity verdict = Severity::Ok;
  for (const Problem& problem : problems) verdict = std::max(verdict, problem.severity);
  return verdict;
}

// The line's head, padded so that the names line up.
void print_head(std::FILE* out, const char* word) { std::fprintf(out, "%-8s ", word); }

void print_item(const Item& item, bool quiet, std::FILE* out) {
  // Fine here means no problems at all, and such an item has one line at most. Otherwise each
  // problem gets its own line, which quiet does not hold back.
  if (item.problems.empty()) {
    const std::string seen = seen_by_script(item);
    if (quiet) return;
    print_head(out, "ok");
    std::fprintf(out, "%s %s: ", source_word(item.source), item.name.c_str());
    if (!seen.empty()) std::fprintf(out, "%s; ", seen.c_str());
    std::fprintf(out, "%s\n", item.about.c_str());
    return;
  }
  for (const Problem& problem : item.problems) {
    print_head(out, severity_word(problem.severity));
    std::fprintf(out, "%s\n", problem_line(item, problem).c_str());
  }
}

void put_json_text(std::FILE* out, const std::string& text) {
  std::fputc('"', out);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      std::fputc('\\', out);
      std::fputc(c, out);
    } else if (byte < 0x20 || byte >= 0x7F) {
      // Latin-1 for bytes that are no ASCII: the document stays valid UTF-8
      // whatever the names hold.
      std::fprintf(out, "\\u%04x", static_cast<unsigned>(byte));
    } else {
      std::fputc(c, out);
    }
  }
  std::fputc('"', out);
}

void put_json_problems(std::FILE* out, const std::vector<Problem>& problems) {
  std::fputs("[", out);
  for (std::size_t i = 0; i < problems.size(); ++i) {
    // The comma goes before each element but the first, so none trails and an empty list gives [].
    std::fputs(i == 0 ? "{\"severity\":" : ",{\"severity\":", out);
    put_json_text(out, severity_word(problems[i].severity));
    std::fputs(",\"code\":", out);
    put_json_text(out, problems[i].code);
    std::fputs(",\"text\":", out);
    put_json_text(out, problems[i].text);
    std::fputs("}", out);
  }
  std::fputs("]", out);
}

}  // namespace

Severity Item::verdict() const { return worst(problems); }

void Item::add(Severity severity, std::string code, std::string text) {
  problems.push_back({severity, std::move(code), std::move(text)});
}

bool Report::fails() const {
  // Archive problems belong to no item, so they are looked at on their own. Warnings alone, here
  // or in the items, leave the result false.
  if (archive && worst(archive->problems) == Severity::Error) return true;
  return std::any_of(items.begin(), items.end(),
                     [](const Item& item) { return item.verdict() == Severity::Error; });
}

// Each item lands in one group by its worst problem: one with a warning and two errors adds 1 to
// failing. Fine, warnings and failing therefore sum to checked. Archive problems are not counted,
// so failing can be 0 while fails() is true.
Counts count(const Report& report) {
  Counts counts;
  for (const Item& item : report.items) {
    ++counts.checked;
    switch (item.verdict()) {
      case Severity::Ok:
        ++counts.fine;
        break;
      case Severity::Warning:
        ++counts.warnings;
        break;
      case Severity::Error:
        ++counts.failing;
        break;
    }
  }
  return counts;
}

std::string seen_by_script(const Item& item) {
  const char* name = export_name(item.kind);
  // A song or sound without a result has nothing to quote either. Callers take the empty string as
  // the sign to leave out the separator as well.
  if (name == nullptr || !item.result) return {};
  std::string seen = std::string(name) + " gives " + std::to_string(*item.result);
  if (item.kind == Kind::Sound && item.slotEmpty) seen += ", the slot stays empty";
  return seen;
}

std::string problem_line(const Item& item, const Problem& problem) {
  std::string line = std::string(source_word(item.source)) + " " + item.name + ": ";
  if (const std::string seen = seen_by_script(item); !seen.empty()) line += seen + ": ";
  return line + problem.text;
}

void print_text(const Report& report, bool quiet, std::FILE* out) {
  if (report.archive) {
    const ArchivePart& archive = *report.archive;
    // The offset is filled in along with the directory's data, so the line depends on entryCount.
    // A count of 1 prints "entry", 0 or 2 "entries". The problems below are printed even when
    // quiet.
    if (!quiet && archive.entryCount) {
      print_head(out, "archive");
      std::fprintf(out, "%s: %d entr%s, the data area at byte %d\n", archive.locator.c_str(),
                   *archive.entryCount, *archive.entryCount == 1 ? "y" : "ies",
                   archive.dataAreaOffset);
    }
    for (const Problem& problem : archive.problems) {
      print_head(out, severity_word(problem.severity));
      std::fprintf(out, "archive %s: %s\n", archive.locator.c_str(), problem.text.c_str());
    }
  }
  for (const Item& item : report.items) print_item(item, quiet, out);
  if (quiet) return;
  const Counts counts = count(report);
  print_head(out, "summary");
  std::fprintf(out, "%zu checked: %zu fine, %zu with warnings, %zu failing\n", counts.checked,
               counts.fine, counts.warnings, counts.failing);
}

void print_json(const Report& report, std::FILE* out) {
  std::fputs("{\"archive\":", out);
  if (report.archive) {
    const ArchivePart& archive = *report.archive;
    std::fputs("{\"locator\":", out);
    put_json_text(out, archive.locator);
    // Both keys are left out, not set to null, when the directory was not read, so a reader of the
    // document must test for them.
    if (archive.entryCount) {
      std::fprintf(out, ",\"entries\":%d,\"dataAreaOffset\":%d", *archive.entryCount,
                   archive.dataAreaOffset);
    }
    std::fputs(",\"problems\":", out);
    put_json_problems(out, archive.problems);
    std::fputs("}", out);
  } else {
    std::fputs("null", out);
  }
  std::fputs(",\n\"items\":[", out);
  for (std::size_t i = 0; i < report.items.size(); ++i) {
    const Item& item = report.items[i];
    std::fputs(i == 0 ? "\n{\"source\":" : ",\n{\"source\":", out);
    put_json_text(out, source_word(item.source));
    std::fputs(",\"name\":", out);
    put_json_text(out, item.name);
    std::fputs(",\"kind\":", out);
    put_json_text(out, kind_word(item.kind));
    const char* name = export_name(item.kind);
    // The same condition as in seen_by_script, so text and JSON name an export for the same items;
    // without one, the result and slotEmpty keys are absent too.
    if (name != nullptr && item.result) {
      std::fputs(",\"export\":", out);
      put_json_text(out, name);
      std::fprintf(out, ",\"result\":%d", *item.result);
      if (item.kind == Kind::Sound) {
        std::fprintf(out, ",\"slotEmpty\":%s", item.slotEmpty ? "true" : "false");
      }
    }
    std::fputs(",\"verdict\":", out);
    put_json_text(out, severity_word(item.verdict()));
    std::fputs(",\"about\":", out);
    put_json_text(out, item.about);
    std::fputs(",\"problems\":", out);
    put_json_problems(out, item.problems);
    std::fputs("}", out);
  }
  const Counts counts = count(report);
  // The format first closes the items array and ends with the brace of the whole document, so
  // nothing may be printed after it.
  std::fprintf(out,
               "],\n\"summary\":{\"checked\":%zu,\"fine\":%zu,\"warnings\":%zu,\"failing\":%zu}}\n",
               counts.checked, counts.fine, counts.warnings, counts.failing);
}

}  // namespace dpmx_check
