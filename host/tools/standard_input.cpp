/*
 * Spools standard input into a temporary file, so that code which opens files by path can read it
 * as often as it likes. The first call for the copy does all the work in a constructor; later
 * calls get the same result, whether a path or a problem. The file lasts as long as the static
 * object that holds its stream, so the path must not be used after static destruction.
 */
#include "tools/standard_input.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tools {
namespace {

// No file the plug-ins read is larger: their files count their sizes in 32 bits.
constexpr std::uint64_t kMaxBytes = 0xFFFFFFFFull;

class Copy {
 public:
  Copy() { copy_.problem = make(); }
  ~Copy() {
    if (stream_ != nullptr) std::fclose(stream_);
    // Comes after the fclose, since Windows does not remove a file that is still open this way.
    // Stays empty on the other systems, where the name is already gone.
    if (!removeAtEnd_.empty()) std::remove(removeAtEnd_.c_str());
  }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  const StandardInputCopy& copy() const { return copy_; }

 private:
  // Opens the file the copy goes into, and sets the path the plug-ins open.
  std::string open_file() {
#if defined(_WIN32)
    // Text mode would turn CR LF into LF and stop at a 0x1A byte, which damages binary files.
    _setmode(_fileno(stdin), _O_BINARY);
    char folder[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > sizeof folder || GetTempFileNameA(folder, "sin", 0, name) == 0) {
      return "no temporary file for standard input";
    }
    removeAtEnd_ = name;
    stream_ = std::fopen(name, "w+b");
    if (stream_ == nullptr) return std::string("a temporary file: ") + std::strerror(errno);
    copy_.path = name;
#else
    std::error_code error;
    std::string pattern =
        (std::filesystem::temp_directory_path(error) / "standard-input-XXXXXX").string();
    if (error) pattern = "/tmp/standard-input-XXXXXX";
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) return std::string("a temporary file: ") + std::strerror(errno);
    // Unnamed at once, so nothing is left behind however the process ends;
    // the plug-ins open it again through the process's own descriptor.
    ::unlink(pattern.c_str());
    stream_ = ::fdopen(descriptor, "w+b");
    if (stream_ == nullptr) {
      ::close(descriptor);
      return std::string("a temporary file: ") + std::strerror(errno);
    }
    // This path works only while the descriptor is open, so `stream_` is kept until the
    // destructor.
    copy_.path = "/proc/self/fd/" + std::to_string(descriptor);
#endif
    return {};
  }

  std::string make() {
    if (std::string problem = open_file(); !problem.empty()) return problem;
    unsigned char chunk[65536];
    std::uint64_t total = 0;
    for (;;) {
      const std::size_t got = std::fread(chunk, 1, sizeof chunk, stdin);
      // `total` never passes kMaxBytes, so the subtraction cannot wrap; adding first is not needed
      // to find the excess.
      if (got > kMaxBytes - total) return fail("standard input holds more than 4 GiB");
      total += got;
      if (got > 0 && std::fwrite(chunk, 1, got, stream_) != got) {
        return fail(std::string("copying standard input: ") + std::strerror(errno));
      }
      // A short read means the end or an error; ferror below tells which.
      if (got < sizeof chunk) break;
    }
    if (std::ferror(stdin) != 0) {
      return fail(std::string("reading standard input: ") + std::strerror(errno));
    }
    // Readers open the file by path and would miss whatever still sits in the stream's buffer.
    if (std::fflush(stream_) != 0) {
      return fail(std::string("copying standard input: ") + std::strerror(errno));
    }
    return {};
  }

  // Clears the path set by open_file, so a partial copy is never offered as a whole one.
  std::string fail(std::string problem) {
    copy_.path.clear();
    return problem;
  }

  StandardInputCopy copy_;
  std::FILE* stream_ = nullptr;
  std::string removeAtEnd_;
};

}  // namespace

bool is_standard_input(const std::string& name) { return name == "-"; }

const StandardInputCopy& standard_input_copy() {
  static const Copy copy;
  return copy.copy();
}

// The result is empty when the copy failed; the reason is then in standard_input_copy().problem.
std::string path_to_load(const std::string& name) {
  return is_standard_input(name) ? standard_input_copy().path : name;
}

}  // namespace tools
