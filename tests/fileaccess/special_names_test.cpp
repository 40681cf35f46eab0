// Tests of the special file names and the path text functions of the file layer.
#include <gtest/gtest.h>

#include <string>

#include "fileaccess/open_file_table.h"
#include "vostrel/fileaccess.h"

namespace {

struct ViewCase {
  const char* name;
  bool view;
  unsigned long address;
  unsigned size;
};

TEST(SpecialNames, ViewNames) {
  const ViewCase cases[] = {
      {"*4096,16", true, 4096, 16},
      {"*4096,0", false, 0, 0},               // size 0
      {"*4096,16x", false, 0, 0},             // a letter after the size
      {"*4096", false, 0, 0},                 // no ',' and size
      {"*,16", false, 0, 0},                  // no address digits
      {"*0,16", false, 0, 0},                 // address 0
      {"*18446744073709551615,1", false, 0, 0},  // address + size wraps
      {"*18446744073709551616,1", false, 0, 0},  // address beyond 64 bits
      {"*4096,4294967296", false, 0, 0},      // size beyond 32 bits
      {"*4096,-16", false, 0, 0},             // a sign
      {"*4096, 16", false, 0, 0},             // a blank
      {"*40a96,16", false, 0, 0},
      {"4096,16", false, 0, 0},
      {"*18446744073709551614,1", true, 18446744073709551614ul, 1},
  };
  for (const ViewCase& c : cases) {
    unsigned long address = 0;
    unsigned size = 0;
    EXPECT_EQ(is_mem_file_name_for_read(&address, &size, c.name), c.view) << c.name;
    if (c.view) {
      EXPECT_EQ(address, c.address) << c.name;
      EXPECT_EQ(size, c.size) << c.name;
    }
  }
  EXPECT_FALSE(is_mem_file_name_for_read(nullptr, nullptr, nullptr));
}

TEST(SpecialNames, MemFileNameRoundTrip) {
  buff_of<char> name = MemFileName(reinterpret_cast<void const*>(1234), 5);
  EXPECT_STREQ(name.str(), "*1234,5");
  char block[3];
  buff_of<char> real = MemFileName(block, 3);
  unsigned long address = 0;
  unsigned size = 0;
  ASSERT_TRUE(is_mem_file_name_for_read(&address, &size, real.str()));
  EXPECT_EQ(address, reinterpret_cast<unsigned long>(block));
  EXPECT_EQ(size, 3u);
}

struct ArchiveCase {
  const char* name;
  bool archive;
  const char* path;  // the archive path (its first `length` bytes; to the end for length 0)
  size_t length;
  uint64_t offset;
};

TEST(SpecialNames, ArchivePaths) {
  const ArchiveCase cases[] = {
      {"zip:a.zip/:/x.txt", true, "a.zip", 5, 0},
      {"zip:120#5:a.zip/:/x.txt", true, "a.zip", 5, 120},
      {"zip::a.zip/:/x.txt", true, "a.zip", 5, 0},
      {"zip:#:a.zip/:/x.txt", true, "a.zip", 5, 0},
      {"zip:a.zip", false, nullptr, 0, 0},          // no "/:/"
      {"zip:12x:a.zip/:/x", false, nullptr, 0, 0},  // digits, then a letter
      {"gzip::/tmp/f.gz", true, "/tmp/f.gz", 0, 0},
      {"gzip:7:/tmp/f.gz", true, "/tmp/f.gz", 0, 7},
      {"gzip:#3:a.z/:/m", true, "a.z", 3, 0},       // a length makes it a zip name
      // The stated length must end at the "/:/" inside the name.
      {"zip:0#4:a.zip/:/x.txt", false, nullptr, 0, 0},
      {"zip:0#99:a.zip/:/x.txt", false, nullptr, 0, 0},
      {"zip:0#5:a.zip", false, nullptr, 0, 0},
      {"gzip:#3:abc", false, nullptr, 0, 0},
      {"zip:/:/x", false, nullptr, 0, 0},  // empty archive name
      {"zip:99999999999999999999:a/:/x", false, nullptr, 0, 0},
      {"zi:a.zip/:/x", false, nullptr, 0, 0},
  };
  for (const ArchiveCase& c : cases) {
    size_t start = 0, length = 0;
    uint64_t offset = 0;
    ASSERT_EQ(vostrel::parse_archive_path(c.name, &start, &length, &offset), c.archive) << c.name;
    if (!c.archive) continue;
    std::string path = c.length ? std::string(c.name + start, c.length) : std::string(c.name + start);
    EXPECT_EQ(path, c.path) << c.name;
    EXPECT_EQ(length, c.length) << c.name;
    EXPECT_EQ(offset, c.offset) << c.name;
  }
}

TEST(SpecialNames, PathPredicates) {
  EXPECT_FALSE(isRelativePath(""));
  EXPECT_TRUE(isRelativePath("dir/f"));
  EXPECT_FALSE(isRelativePath("zip:a.zip/:/x"));
  EXPECT_FALSE(isRelativePath("gzip::f"));
  EXPECT_FALSE(isRelativePath("*mem"));
  EXPECT_FALSE(isRelativePath("/abs"));
  EXPECT_TRUE(isRelativePath(L"dir/f"));
  EXPECT_FALSE(isRelativePath(L"zip:x"));
  EXPECT_TRUE(isAbsolutePath("/a"));
  EXPECT_FALSE(isAbsolutePath("a"));
  EXPECT_TRUE(isAbsolutePath(L"/a"));
  EXPECT_TRUE(isQorSpecialPath("*x"));
  EXPECT_TRUE(isQorSpecialPath(L"gzip:x"));
  EXPECT_FALSE(isQorSpecialPath("zipx"));
  EXPECT_FALSE(isQorSpecialPath(L"/zip:"));
}

TEST(SpecialNames, RelativePathTo) {
  EXPECT_STREQ(RelativePathTo("/a/b", "/a/b//c/d"), "c/d");
  EXPECT_STREQ(RelativePathTo("/x", "/a/b/c"), "c");
  EXPECT_STREQ(RelativePathTo("/a/b", "/a/bc/d"), "d");  // "/a/b" is no prefix of "/a/bc"
  EXPECT_STREQ(RelativePathTo("/a/b/", "/a/b/c"), "c");
  EXPECT_STREQ(RelativePathTo("/a/b", "/a/b"), "");
  EXPECT_STREQ(RelativePathTo("/a", "plain"), "plain");
}

}  // namespace
