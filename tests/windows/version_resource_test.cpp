// The shipped DLLs' version resource as Windows reads it (Explorer shows the
// same): the project's one version, the product and what each DLL is.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "wine_process.hpp"

namespace {

// Holds the raw resource block that both lookups search. An empty block means there is no resource
// or it could not be read, so the test asserts it is not empty before querying.
struct Version {
  std::vector<char> block;

  // The query points value into block, so the text is copied out. The length it gives includes the
  // terminating null: "1.2" reports 4 and yields 3 characters. A missing name yields an empty
  // string.
  std::string text(const char* name) const {
    char* value = nullptr;
    UINT length = 0;
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) ||
        length == 0) {
      return "";
    }
    return std::string(value, length - 1);
  }

  // The result is all zeros when the root entry is absent or too short, which then fails the
  // signature check.
  VS_FIXEDFILEINFO fixed() const {
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &length) ||
        length < sizeof *info) {
      return {};
    }
    return *info;
  }
};

Version version_of(const std::string& unixPath) {
  const std::string path = wine_test::windows_path(unixPath);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  Version version;
  if (size == 0) return version;
  version.block.resize(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, version.block.data())) version.block.clear();
  return version;
}

TEST(ShippedVersion, EachDllSaysItsVersionProductAndDescription) {
  struct Shipped {
    const char* path;
    const char* name;
  };
  for (const Shipped& dll : {Shipped{SONVEL_DIST, "SONVEL"}, Shipped{PELVAR_DIST, "PELVAR"}}) {
    SCOPED_TRACE(dll.name);
    const Version version = version_of(dll.path);
    // ASSERT leaves the whole test, so a failure on the first DLL means the second is not looked
    // at.
    ASSERT_FALSE(version.block.empty()) << "no version resource";
    EXPECT_EQ(version.text("FileVersion"), PROJECT_VERSION);
    EXPECT_EQ(version.text("ProductVersion"), PROJECT_VERSION);
    EXPECT_EQ(version.text("ProductName"), "SONVEL and PELVAR");
    EXPECT_EQ(version.text("OriginalFilename"), std::string(dll.name) + ".dll");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check.
    EXPECT_EQ(version.text("FileDescription").rfind(std::string(dll.name) + ": ", 0), 0u)
        << version.text("FileDescription");
    const VS_FIXEDFILEINFO fixed = version.fixed();
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    // Major sits in the high word and minor in the low one: 1.2 gives 0x00010002.
    EXPECT_EQ(fixed.dwFileVersionMS,
              (PROJECT_VERSION_MAJOR << 16u) | static_cast<unsigned>(PROJECT_VERSION_MINOR));
    EXPECT_EQ(fixed.dwFileVersionLS, static_cast<unsigned>(PROJECT_VERSION_PATCH) << 16u);
    EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_DLL));
  }
}

}  // namespace
