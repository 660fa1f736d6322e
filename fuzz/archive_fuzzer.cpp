// A fuzzed archive file and locator. The first byte picks where in the file
// the archive starts and how the locator is spelled; the rest is the file.
// Every name the directory holds is looked up and read, with ranges that run
// past the entry and past the file.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.hpp"
#include "fuzz/fuzz_files.hpp"

namespace {

const char* const kSpellings[] = {"%s,%u", "%s, %u", "%s,%uxyz", "%s,-%u", "%s", "%s,+%u"};

std::string locator_for(const std::string& path, std::uint8_t selector) {
  char text[128];
  const char* spelling = kSpellings[selector % (sizeof kSpellings / sizeof *kSpellings)];
  std::snprintf(text, sizeof text, spelling, path.c_str(), static_cast<unsigned>(selector >> 3));
  return text;
}

// The names stored in the directory as the fuzzed bytes hold them, cut at 63
// characters so they are valid requests.
std::vector<std::string> directory_names(const std::uint8_t* file, std::size_t size,
                                         std::size_t start) {
  std::vector<std::string> names;
  for (std::size_t entry = start + 16; entry + 32 <= size && names.size() < 8; entry += 32) {
    const char* name = reinterpret_cast<const char*>(file + entry);
    names.emplace_back(name, strnlen(name, 24));
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) {
    return 0;
  }
  const std::uint8_t selector = data[0];
  const std::string path = fuzz::scratch_path("archive-fuzz");
  fuzz::write_scratch(path, data + 1, size - 1);

  archive::ArchiveReader reader;
  std::string locator = locator_for(path, selector);
  std::vector<char> writable(locator.begin(), locator.end());
  writable.push_back('\0');
  reader.archive_open(writable.data());
  // A second open after the first must be harmless either way.
  reader.archive_open(writable.data());

  std::vector<std::string> names = directory_names(data + 1, size - 1, selector >> 3);
  names.push_back("missing.bin");
  names.push_back("MIXED.Case");
  unsigned char buffer[512];
  for (const std::string& name : names) {
    if (reader.state().isOpen == 1 && reader.archive_find(name.c_str()) == 0) {
      reader.close_stream();
    }
    const std::int32_t got = reader.archive_read_range(name.c_str(), buffer, sizeof buffer, 3);
    if (got > static_cast<std::int32_t>(sizeof buffer)) {
      std::abort();
    }
    // Between calls no file stays open.
    if (reader.state().archiveStream != nullptr) {
      std::abort();
    }
  }
  std::remove(path.c_str());
  return 0;
}
