// Tests of the UTF-8 file-name entry points.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/syscall_faults.h"
#include "support/temp_folder.h"
#include "vostrel/files.h"

namespace {

using vtest::TempFolder;

TEST(U8Files, ClassifyAndStatus) {
  TempFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::string f = dir / "f", link = dir / "l";
  ASSERT_TRUE(vtest::write_file(f, "12345"));
  ASSERT_EQ(symlink("f", link.c_str()), 0);
  EXPECT_EQ(is_file_or_dirU8(dir.path().c_str()), 2);
  EXPECT_EQ(is_file_or_dirU8(f.c_str()), 1);
  EXPECT_EQ(is_file_or_dirU8("/dev/null"), 1);
  EXPECT_EQ(is_file_or_dirU8((dir / "missing").c_str()), 0);
  EXPECT_EQ(is_file_or_dirU8(nullptr), 0);

  const time_t before = time(nullptr);
  struct timespec times[2] = {{1000000000, 5}, {1200000000, 999999999}};
  ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  stat_r st;
  ASSERT_EQ(statU8(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 5u);
  EXPECT_EQ(st.st_atime_r, 1000000000);
  EXPECT_EQ(st.st_mtime_r, 1200000000);  // the fraction is dropped
  EXPECT_GE(st.st_ctime_r, before - 1);
  // Birth time where the file system keeps it, else the change time: never
  // after the change time and never 0.
  EXPECT_GT(st.st_birthtime_r, 0);
  EXPECT_LE(st.st_birthtime_r, st.st_ctime_r);
  EXPECT_EQ(st.st_mode & 0xF000, 0x8000);
  ASSERT_EQ(lstatU8(link.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0xF000, 0xA000);
  ASSERT_EQ(statU8(link.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 5u);

  stat_r untouched;
  memset(&untouched, 0x5A, sizeof untouched);
  stat_r copy = untouched;
  EXPECT_EQ(statU8((dir / "missing").c_str(), &untouched), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(memcmp(&untouched, &copy, sizeof copy), 0);
  vostrel::sys::SysFaultScope faults;
  faults.fail(vostrel::sys::Call::file_status, 1, EIO);
  EXPECT_EQ(statU8(f.c_str(), &untouched), -1);
  EXPECT_EQ(errno, EIO);
}

TEST(U8Files, OpensByUtf8Name) {
  TempFolder dir;
  ASSERT_TRUE(dir.ok());
  // Two-, three- and four-byte characters all reach the system unchanged.
  const std::string name = dir / "caf\xc3\xa9-\xe2\x82\xac-\xf0\x9f\x98\x80.txt";
  FILE* s = fopenU8(name.c_str(), "wb");
  ASSERT_NE(s, nullptr);
  fputs("u8", s);
  fclose(s);
  EXPECT_EQ(vtest::read_file(name), "u8");
  int fd = _openU8(name.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  close(fd);

  // Permission 0 makes a file only its owner may read.
  const std::string made = dir / "made";
  fd = _openU8(made.c_str(), O_CREAT | O_WRONLY, 0);
  ASSERT_GE(fd, 0);
  close(fd);
  struct stat st;
  ASSERT_EQ(stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0400u);

  EXPECT_EQ(_openU8(nullptr, O_RDONLY, 0), -1);
  EXPECT_EQ(fopenU8(nullptr, "r"), nullptr);
  EXPECT_EQ(fopenU8(name.c_str(), nullptr), nullptr);

  // Bytes that are not UTF-8 would name another file: refused, nothing made.
  const std::string raw = dir / "bad\xff\xfe";
  errno = 0;
  EXPECT_EQ(fopenU8(raw.c_str(), "w"), nullptr);
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_EQ(_openU8(raw.c_str(), O_CREAT | O_WRONLY, 0600), -1);
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_EQ(vtest::read_file(raw), "<missing>");

  // Longer than 1,024 bytes: refused, not cut.
  const std::string longName = dir.path() + "/" + std::string(1100, 'x');
  EXPECT_EQ(fopenU8(longName.c_str(), "w"), nullptr);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(_openU8(longName.c_str(), O_CREAT | O_WRONLY, 0600), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

}  // namespace
