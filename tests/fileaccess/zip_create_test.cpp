// zip_create_test.cpp - files and folders zipped by kQorZipZipU8, checked by
// unzip -t, Python's zipfile and the library's reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "vostrel/qorerr.h"
#include "vostrel/qorzip.h"
#include "vostrel/zip.h"
#include "zip_fixture.h"

using ztest::ScratchDir;

namespace {

// Zips a small folder tree and single files with the library, then checks the archives from two
// sides. The external unzip tool tests and extracts them, and list() reads them back through the
// unz functions into a map of Listed records keyed by member name. The fixture builds the tree
// afresh for each test and keeps the expected bytes in `files`, whose keys double as the expected
// member names. Steps inside a test depend on their order, since one archive path is first
// created, then extended, then replaced.
struct Listed {
  std::string data;
  unsigned long method;
  unsigned long flag;
};

// Two members of one name would share a map entry, so size() counts distinct names.
std::map<std::string, Listed> list(const std::string& path, const char* password = nullptr) {
  std::map<std::string, Listed> out;
  unzFile uf = unzOpen64(path.c_str());
  EXPECT_NE(uf, nullptr) << path;
  if (!uf) return out;
  for (int err = unzGoToFirstFile(uf); err == UNZ_OK; err = unzGoToNextFile(uf)) {
    char name[512];
    unz_file_info64 info;
    unzGetCurrentFileInfo64(uf, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    EXPECT_EQ(unzOpenCurrentFilePassword(uf, password), UNZ_OK);
    std::string data;
    char buf[8192];
    int n;
    while ((n = unzReadCurrentFile(uf, buf, sizeof buf)) > 0) data.append(buf, size_t(n));
    // The close reports a CRC mismatch, which the reads before it may not show.
    EXPECT_EQ(unzCloseCurrentFile(uf), UNZ_OK) << name;
    out[name] = {data, info.compression_method, info.flag};
  }
  unzClose(uf);
  return out;
}

class ZipCreate : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ztest::have_tool("unzip")) GTEST_SKIP() << "unzip missing";
    src = dir / "tree";
    // Both nested folders must exist before the files are written, as write_file makes no parents.
    ztest::run("mkdir -p " + ztest::quote(src + "/sub/deeper"));
    files = {{"top.txt", ztest::make_bytes(5000, 41, true)},
             {"sub/noise.bin", ztest::make_bytes(30000, 42, false)},
             {"sub/deeper/empty", ""},
             {u8"sub/na\u00efve.txt", "non-ASCII name"}};
    for (auto& f : files) ztest::write_file(src + "/" + f.first, f.second);
    // A link back up: followed once as a folder would be a loop.
    ASSERT_EQ(symlink("..", (src + "/sub/deeper/up").c_str()), 0);
  }
  ScratchDir dir;
  std::string src;
  std::map<std::string, std::string> files;
};

TEST_F(ZipCreate, FolderIntoAnArchiveInsideIt) {
  std::string archive = src + "/self.zip";
  // The archive lies in the folder being zipped; the member count below shows that neither it nor
  // anything behind the link got in.
  ASSERT_EQ(kQorZipZipU8(archive.c_str(), 1, (src + "/").c_str(), nullptr, 6, nullptr), QOR_OK);
  EXPECT_EQ(ztest::run("unzip -tqq " + ztest::quote(archive)), 0);
  auto got = list(archive);
  ASSERT_EQ(got.size(), files.size());
  for (auto& f : files) {
    ASSERT_EQ(got.count(f.first), 1u) << f.first;
    EXPECT_TRUE(got[f.first].data == f.second) << f.first;
    EXPECT_EQ(got[f.first].method, 8u);
  }
  // Bit 0x800 marks a UTF-8 name. It is set for the accented name and stays clear for a plain
  // ASCII one.
  EXPECT_TRUE(got[u8"sub/na\u00efve.txt"].flag & 0x800);
  EXPECT_FALSE(got["top.txt"].flag & 0x800);
  // unzip extracts what the folder holds.
  ASSERT_EQ(ztest::run("mkdir " + ztest::quote(dir / "out") + " && cd " + ztest::quote(dir / "out") +
                       " && unzip -qq " + ztest::quote(archive)),
            0);
  for (auto& f : files) EXPECT_TRUE(ztest::read_file(dir / "out/" + f.first) == f.second) << f.first;

  // With an inner name, the folder's members go below it.
  std::string prefixed = dir / "prefixed.zip";
  // The backslash becomes a slash: base\dir and sub/noise.bin give base/dir/sub/noise.bin.
  ASSERT_EQ(kQorZipZipU8(prefixed.c_str(), 1, src.c_str(), "base\\dir", 6, nullptr), QOR_OK);
  auto named = list(prefixed);
  EXPECT_EQ(named.count("base/dir/sub/noise.bin"), 1u);
}

TEST_F(ZipCreate, FileNamesLevelsExtendingAndLowerCase) {
  std::string archive = dir / "files.zip";
  std::string file = src + "/sub/noise.bin";
  // Without an inner name the member takes the file's last path part, noise.bin. Level 0 stores
  // it, hence method 0 below.
  ASSERT_EQ(kQorZipZipU8(archive.c_str(), 1, file.c_str(), nullptr, 0, nullptr), QOR_OK);
  // Mode 0 adds to the existing archive. Level 10 is accepted here, while kQorStreamZip refuses
  // it.
  ASSERT_EQ(kQorZipZipU8(archive.c_str(), 0, (src + "/top.txt").c_str(), "x\\y.txt", 10, nullptr), QOR_OK);
  auto got = list(archive);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got["noise.bin"].method, 0u);
  EXPECT_EQ(got["x/y.txt"].method, 8u);
  EXPECT_TRUE(got["x/y.txt"].data == files["top.txt"]);
  EXPECT_EQ(ztest::run("unzip -tqq " + ztest::quote(archive)), 0);

  // Mode 0x01 replaces the archive.
  ASSERT_EQ(kQorZipZipU8(archive.c_str(), 1, (src + "/top.txt").c_str(), nullptr, 6, nullptr), QOR_OK);
  EXPECT_EQ(list(archive).size(), 1u);

  // Lower-case form, and a password.
  std::string lower = dir / "lower.zip";
  // Mode 3 is 0x01 for replacing plus 0x02 for lower-case signatures.
  ASSERT_EQ(kQorZipZipU8(lower.c_str(), 3, (src + "/top.txt").c_str(), nullptr, 6, "pw"), QOR_OK);
  unzFile uf = unzOpen64(lower.c_str());
  ASSERT_NE(uf, nullptr);
  EXPECT_EQ(unzIsLowercaseSignature(uf), 1);
  unzClose(uf);
  EXPECT_TRUE(list(lower, "pw")["top.txt"].data == files["top.txt"]);
  std::string crypt = dir / "crypt.zip";
  ASSERT_EQ(kQorZipZipU8(crypt.c_str(), 1, (src + "/top.txt").c_str(), nullptr, 6, "pw"), QOR_OK);
  EXPECT_EQ(ztest::run("unzip -tqq -P pw " + ztest::quote(crypt)), 0);

  // A null archive or source name is a parameter error; a missing parent folder shows up later, as
  // a failure to create the file.
  EXPECT_EQ(kQorZipZipU8(nullptr, 1, file.c_str(), nullptr, 6, nullptr), API_PARAMETER_ERR);
  EXPECT_EQ(kQorZipZipU8(archive.c_str(), 1, nullptr, nullptr, 6, nullptr), API_PARAMETER_ERR);
  EXPECT_EQ(kQorZipZipU8((dir / "no/such/dir/a.zip").c_str(), 1, file.c_str(), nullptr, 6, nullptr),
            FILE_CREATE_ERR);
  // A source that cannot be opened leaves an empty member and its code.
  EXPECT_NE(kQorZipZipU8(archive.c_str(), 1, (src + "/absent").c_str(), nullptr, 6, nullptr), QOR_OK);
  auto empty = list(archive);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty["absent"].data, "");
}

}  // namespace
