// Tests of the path text functions: absolute forms, splits and joins.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "support/temp_folder.h"
#include "support/wtext.h"
#include "vostrel/findfile.h"
#include "vostrel/paths.h"

namespace {

// The working directory moves to a temporary folder first, so each relative path has a known
// prefix to check against.
TEST(PathText, FullPathName) {
  vtest::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  char real[4096];
  ASSERT_TRUE(getcwd(real, sizeof real));
  // The prefix comes from getcwd and not from dir.path(), since getcwd resolves symbolic links and
  // the two texts may differ.
  const std::string w = real;
  // Paths are joined as plain text: "..", "." and doubled slashes stay, and "~/" already counts as
  // absolute. `name` is what follows the last slash, so "dir/" gives an empty one.
  struct Case {
    const char* path;
    std::string full;
    const char* name;
  } cases[] = {
      {"a.txt", w + "/a.txt", "a.txt"},
      {"../x", w + "/../x", "x"},
      {"/abs//p/./q", "/abs//p/./q", "q"},
      {"~/docs/f", "~/docs/f", "f"},
      {"dir/", w + "/dir/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char buffer[4096];
    char* name = nullptr;
    // Success returns the length without the terminator; a buffer that is too small returns the
    // size needed with it. A 20-character result gives 20, or 21 when the buffer holds 20.
    EXPECT_EQ(nsW32_GetFullPathNameA(c.path, sizeof buffer, buffer, &name), c.full.size());
    EXPECT_EQ(buffer, c.full);
    EXPECT_STREQ(name, c.name);
    // Exactly the length: no room for the terminator, nothing written.
    char small[4096];
    memset(small, 'k', sizeof small);
    EXPECT_EQ(nsW32_GetFullPathNameA(c.path, DWORD(c.full.size()), small, nullptr), c.full.size() + 1);
    EXPECT_EQ(small[0], 'k');
    EXPECT_EQ(nsWCrt_fullpath(small, c.path, c.full.size()), nullptr);
    EXPECT_EQ(nsWCrt_fullpath(small, c.path, c.full.size() + 1), small);

    std::u16string wide;
    // Widening char by char works because these paths are ASCII; the casts below need a 16-bit
    // wchar_t.
    for (const char* p = c.path; *p; ++p) wide += char16_t(*p);
    wchar_t wbuffer[4096];
    wchar_t* wname = nullptr;
    EXPECT_EQ(nsW32_GetFullPathNameW(reinterpret_cast<const wchar_t*>(wide.c_str()), 4096, wbuffer, &wname),
              c.full.size());
    EXPECT_EQ(vtest::WDump(wbuffer), c.full);
    EXPECT_EQ(vtest::WDump(wname), c.name);
  }
  char buffer[16];
  EXPECT_EQ(nsW32_GetFullPathNameA("", sizeof buffer, buffer, nullptr), 0u);
  // A result past the layer's 1,024 bytes is a failure, not a cut text.
  std::string longPath = "/" + std::string(1030, 'l');
  // This buffer could hold all 1,031 bytes, so the zero comes from the layer's limit and not from
  // the size passed.
  char big[2048];
  EXPECT_EQ(nsW32_GetFullPathNameA(longPath.c_str(), sizeof big, big, nullptr), 0u);
  // The working directory belongs to the whole process, so later tests would otherwise inherit the
  // temporary folder.
  ASSERT_EQ(chdir(cwd), 0);
}

// The four parts put together give the path back, as "~", "/x/", "" and ".profile" do. "~" is a
// drive only before a slash, so "~x" is a plain base name.
TEST(PathText, SplitAndJoin) {
  struct Case {
    const char* path;
    const char *drive, *folder, *base, *ext;
    const char* folderWithoutDrive;  // when no drive output is given
  } cases[] = {
      {"/a/b/c.tar.gz", "/", "a/b/", "c.tar", ".gz", "/a/b/"},
      {"c", "", "", "c", "", ""},
      {"/a.d/file", "/", "a.d/", "file", "", "/a.d/"},
      {"~/x/.profile", "~", "/x/", "", ".profile", "~/x/"},
      {"rel/dir/", "", "rel/dir/", "", "", "rel/dir/"},
      {"/", "/", "", "", "", "/"},
      {"~x", "", "", "~x", "", ""},
      {"a/b.", "", "a/", "b", ".", "a/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char drive[64], folder[64], base[64], ext[64];
    nsWCrt_splitpath(c.path, drive, folder, base, ext);
    EXPECT_STREQ(drive, c.drive);
    EXPECT_STREQ(folder, c.folder);
    EXPECT_STREQ(base, c.base);
    EXPECT_STREQ(ext, c.ext);
    // Without a drive output the narrow function keeps the drive in the folder text; the wide one
    // below drops it.
    nsWCrt_splitpath(c.path, nullptr, folder, nullptr, nullptr);
    EXPECT_STREQ(folder, c.folderWithoutDrive);

    std::u16string wide;
    for (const char* p = c.path; *p; ++p) wide += char16_t(*p);
    wchar_t wd[3], wf[256], wb[256], we[256];
    nsWCrt_wsplitpath(reinterpret_cast<const wchar_t*>(wide.c_str()), nullptr, wf, wb, we);
    EXPECT_EQ(vtest::WDump(wf), c.folder);  // the drive goes off in any case
    nsWCrt_wsplitpath(reinterpret_cast<const wchar_t*>(wide.c_str()), wd, wf, wb, we);
    EXPECT_EQ(vtest::WDump(wd), c.drive);
    EXPECT_EQ(vtest::WDump(wb), c.base);
    EXPECT_EQ(vtest::WDump(we), c.ext);
  }

  char path[MAX_PATH];
  // The join adds the slash after the folder and the dot before the extension where they are
  // missing, and doubles neither.
  nsWCrt_makepath(path, "/", "a/b", "c", "txt");
  EXPECT_STREQ(path, "/a/b/c.txt");
  nsWCrt_makepath(path, "/", "a/b/", "c", ".txt");
  EXPECT_STREQ(path, "/a/b/c.txt");
  nsWCrt_makepath(path, nullptr, "", "c", "");
  EXPECT_STREQ(path, "c");
  nsWCrt_makepath(path, nullptr, nullptr, nullptr, nullptr);
  EXPECT_STREQ(path, "");
  // Bounded to MAX_PATH: 1,024 bytes and the terminator.
  std::string longFolder(1500, 'f');
  nsWCrt_makepath(path, "/", longFolder.c_str(), "c", "txt");
  EXPECT_EQ(strlen(path), 1024u);
  wchar_t wpath[1100];
  // No slash is added between drive and folder, hence "~docs" and not "~/docs".
  nsWCrt_wmakepath(wpath, L"~", L"docs", L"n", L"md");
  EXPECT_WTEXT(wpath, L"~docs/n.md");
}

}  // namespace
