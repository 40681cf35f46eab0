// zip_find_test.cpp - zip and gzip contents by name, the find functions and
// the memory-block compression, against archives made by Python and Info-ZIP.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vostrel/fileaccess.h"
#include "vostrel/qorerr.h"
#include "vostrel/qorzip.h"
#include "zip_fixture.h"

using ztest::ScratchDir;

namespace {

// The whole contents behind a name opened in read mode 2; `code` gets the open's result.
std::string read_name(const std::string& name, const char* password, QORERR* code) {
  FileApiHandle h = 0;
  *code = kQorOpenU8(name.c_str(), 2, &h, password);
  // A failed open gives an empty string, the same as an empty member would, so callers have to
  // look at `code` as well.
  if (*code != QOR_OK) return {};
  std::string out;
  unsigned char buf[5000];
  // A successful read of zero bytes marks the end, so `got` stops the loop as much as an error
  // does.
  unsigned got = 0;
  while (kQorRead(h, buf, sizeof buf, &got) == QOR_OK && got) out.append(reinterpret_cast<char*>(buf), got);
  kQorClose(h);
  return out;
}

// Packs three known files with Python's zipfile, so the library's find and open functions are
// checked against an archive it did not write itself. `members` and the archive hold the files in
// the same order, and the tests rely on that when they index `members`.
class ZipByName : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ztest::have_tool("python3") || !ztest::have_tool("zip") || !ztest::have_tool("gzip"))
      GTEST_SKIP() << "python3, zip or gzip missing";
    // This order must match the name tuple in the Python program below. The mixed case of
    // Second.BIN serves the test of case folding.
    members = {{"first.txt", ztest::make_bytes(3000, 21, true)},
               {"Second.BIN", ztest::make_bytes(40000, 22, false)},
               {"sub/third.txt", ztest::make_bytes(100000, 23, true)}};
    for (auto& m : members) {
      ztest::run("mkdir -p " + ztest::quote(dir / "src/sub"));
      ztest::write_file(dir / ("src/" + m.first), m.second);
    }
    archive = dir / "three.zip";
    // The second argument to z.write is the stored name, so members are called sub/third.txt and
    // not by their path on disk.
    ASSERT_EQ(ztest::python("import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                            "  for n in ('first.txt', 'Second.BIN', 'sub/third.txt'): z.write(sys.argv[2] + '/' + n, n)\n",
                            ztest::quote(archive) + " " + ztest::quote(dir / "src")),
              0);
  }
  ScratchDir dir;
  std::vector<std::pair<std::string, std::string>> members;
  std::string archive;
};

TEST_F(ZipByName, ListingGivesPathsThatOpenAsTheMembers) {
  ZipFindHandle* h = nullptr;
  char const* path = nullptr;
  ASSERT_EQ(kQorZipFindFirst(archive.c_str(), &h, &path), QOR_OK);
  std::vector<std::string> paths;
  QORERR r = QOR_OK;
  // kQorZipFindFirst has already delivered the first path, so the body runs before the first
  // kQorZipFindNext.
  for (; r == QOR_OK; r = kQorZipFindNext(h, &path)) {
    ASSERT_NE(path, nullptr);
    paths.push_back(path);
    // The path was just pushed, so its index is size() - 1: the first pass compares with
    // members[0], first.txt.
    EXPECT_EQ(std::string(kQorZipFindFound(h)), members[paths.size() - 1].first);
  }
  EXPECT_EQ(r, FILE_NOMORE_WARN);
  EXPECT_EQ(path, nullptr);
  // Asking again after the end gives the same warning, and the handle still has to be closed.
  EXPECT_EQ(kQorZipFindNext(h, &path), FILE_NOMORE_WARN);
  EXPECT_EQ(kQorZipFindClose(h), QOR_OK);
  ASSERT_EQ(paths.size(), 3u);
  for (size_t i = 0; i < paths.size(); ++i) {
    std::string prefix = "zip:";
    EXPECT_EQ(paths[i].compare(0, 4, prefix), 0);
    // The number after # is the byte length of the archive path: a path of 30 bytes gives "#30:",
    // the path, "/:/" and the member name. What stands between "zip:" and # differs per member, so
    // the text is searched for and not compared at a fixed place.
    EXPECT_NE(paths[i].find("#" + std::to_string(archive.size()) + ":" + archive + "/:/" + members[i].first),
              std::string::npos)
        << paths[i];
    QORERR code;
    EXPECT_TRUE(read_name(paths[i], nullptr, &code) == members[i].second) << paths[i];
    EXPECT_EQ(code, QOR_OK);
  }
  // Without an offset and without the length: found by name.
  QORERR code;
  EXPECT_TRUE(read_name("zip::" + archive + "/:/sub/third.txt", nullptr, &code) == members[2].second);
  // Here the length is given and just the offset is left out.
  EXPECT_TRUE(read_name("zip:#" + std::to_string(archive.size()) + ":" + archive + "/:/first.txt", nullptr, &code) ==
              members[0].second);
  // A missing member and a missing archive give the same code, so a caller cannot tell them apart
  // by it.
  read_name("zip::" + archive + "/:/absent", nullptr, &code);
  EXPECT_EQ(code, FILE_OPEN_ERR);
  read_name("zip::" + dir / "absent.zip" + "/:/first.txt", nullptr, &code);
  EXPECT_EQ(code, FILE_OPEN_ERR);
}

TEST_F(ZipByName, FindThisFoldsAsciiAndLeavesTheIndex) {
  ZipFindHandle* h = nullptr;
  char const* path = nullptr;
  // The stored spelling comes back, not the one asked for.
  ASSERT_EQ(kQorZipFindThis(archive.c_str(), "second.bin", &h, &path), QOR_OK);
  EXPECT_STREQ(kQorZipFindFound(h), "Second.BIN");
  // Second.BIN is the second member, yet the next call yields the first: the search did not move
  // the listing's own position.
  ASSERT_EQ(kQorZipFindNext(h, &path), QOR_OK);
  EXPECT_STREQ(kQorZipFindFound(h), "first.txt");
  buff_of<char> contents;
  // Loads the member the handle stands on, by now first.txt.
  ASSERT_EQ(kQorZipLoadActFile(h, contents, nullptr), QOR_OK);
  EXPECT_TRUE(std::string(contents.str(), contents.size()) == members[0].second);
  EXPECT_EQ(kQorZipFindClose(h), QOR_OK);

  h = nullptr;
  // A miss inside an archive that opened still hands out a handle, which the caller must close.
  EXPECT_EQ(kQorZipFindThis(archive.c_str(), "missing", &h, &path), FILE_READ_ERR);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(kQorZipFindClose(h), QOR_OK);
  // A non-null marker, never to be dereferenced, shows that a failed open sets the handle to null
  // itself.
  h = reinterpret_cast<ZipFindHandle*>(1);
  EXPECT_EQ(kQorZipFindFirst((dir / "absent.zip").c_str(), &h, &path), FILE_OPEN_ERR);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(path, nullptr);
  EXPECT_EQ(kQorZipFindClose(nullptr), FILE_NOMORE_WARN);
}

TEST_F(ZipByName, PasswordsRightWrongAndTheReuseOfLoadedContents) {
  std::string cd = "cd " + ztest::quote(dir / "src") + " && ";
  ASSERT_EQ(ztest::run(cd + "zip -q -P right ../crypt.zip first.txt"), 0);
  // The / of ScratchDir binds tighter than +, so the archive path is joined first and the pieces
  // around it are added after.
  std::string name = "zip::" + dir / "crypt.zip" + "/:/first.txt";
  QORERR code;
  EXPECT_TRUE(read_name(name, "right", &code) == members[0].second);
  EXPECT_EQ(code, QOR_OK);
  // By name, a bad password already fails the open, so no garbled bytes reach the caller.
  read_name(name, "wrong", &code);
  EXPECT_EQ(code, FILE_OPEN_ERR);
  read_name(name, nullptr, &code);
  EXPECT_EQ(code, FILE_OPEN_ERR);

  // While the right password holds the member open, another password gets
  // no share of it.
  FileApiHandle keep = 0;
  ASSERT_EQ(kQorOpenU8(name.c_str(), 2, &keep, "right"), QOR_OK);
  read_name(name, "wrong", &code);
  EXPECT_EQ(code, FILE_OPEN_ERR);
  EXPECT_TRUE(read_name(name, "right", &code) == members[0].second);
  EXPECT_EQ(code, QOR_OK);
  kQorClose(keep);

  // kQorZipLoadActFile: a wrong password shows as a CRC mismatch or damaged data.
  ZipFindHandle* h = nullptr;
  char const* path = nullptr;
  ASSERT_EQ(kQorZipFindFirst((dir / "crypt.zip").c_str(), &h, &path), QOR_OK);
  buff_of<char> contents;
  QORERR r = kQorZipLoadActFile(h, contents, "wrong");
  // Which code comes depends on the garbage the wrong key yields: it either breaks the inflating
  // or inflates to bytes with another CRC.
  EXPECT_TRUE(r == IMF_PASSWORD_ERR || r == FILE_READ_ERR) << std::hex << r;
  kQorZipFindClose(h);
}

TEST_F(ZipByName, GzipFilesAndMultiMemberStreamsReadAsGzipDoes) {
  std::string data = ztest::make_bytes(500000, 24, true);
  ztest::write_file(dir / "g.txt", data);
  std::string cd = "cd " + ztest::quote(dir.path()) + " && ";
  // Joined gzip files form one valid stream whose contents follow each other, here 500000 bytes
  // twice.
  ASSERT_EQ(ztest::run(cd + "gzip -1 -c g.txt > g1.gz && gzip -9 -c g.txt > g9.gz && cat g1.gz g9.gz > multi.gz"), 0);
  // gzip's own output is the yardstick for the joined stream.
  ASSERT_EQ(ztest::run(cd + "gzip -dc multi.gz > multi.out"), 0);
  QORERR code;
  EXPECT_TRUE(read_name("gzip::" + dir / "g1.gz", nullptr, &code) == data);
  EXPECT_TRUE(read_name("gzip:9:" + dir / "g9.gz", nullptr, &code) == data) << std::hex << code;
  EXPECT_TRUE(read_name("gzip::" + dir / "multi.gz", nullptr, &code) == ztest::read_file(dir / "multi.out"));
  std::string packed = ztest::read_file(dir / "g9.gz");
  // Half a stream is refused by the open, before a byte is read.
  ztest::write_file(dir / "cut.gz", packed.substr(0, packed.size() / 2));
  read_name("gzip::" + dir / "cut.gz", nullptr, &code);
  EXPECT_EQ(code, FILE_OPEN_ERR);
  read_name("gzip::" + dir / "absent.gz", nullptr, &code);
  EXPECT_EQ(code, FILE_OPEN_ERR);
}

TEST_F(ZipByName, StreamZipPassesPeersAndRoundTrips) {
  std::string data = ztest::make_bytes(300000, 25, true);
  ztest::write_file(dir / "plain.txt", data);
  for (int gzip : {0, 1}) {
    buff_of<char> packed;
    ASSERT_EQ(kQorStreamZip(data.data(), unsigned(data.size()), packed, gzip, 9), QOR_OK);
    std::string file = dir / (gzip ? "s.gz" : "s.z");
    ztest::write_file(file, std::string(packed.str(), packed.size()));
    // The gzip tool does not know the zlib format, so the other pass relies on Python alone.
    if (gzip) EXPECT_EQ(ztest::run("gzip -t " + ztest::quote(file)), 0);
    // The 47 is 32 + 15: zlib detects a zlib or gzip header by itself and uses the largest window,
    // so one program serves both passes.
    EXPECT_EQ(ztest::python("import sys, zlib\nd = zlib.decompress(open(sys.argv[1], 'rb').read(), 47)\n"
                            "assert d == open(sys.argv[2], 'rb').read()\n",
                            ztest::quote(file) + " " + ztest::quote(dir / "plain.txt")),
              0);
    buff_of<char> back;
    // The call is not told the format; it has to recognise it from the data.
    ASSERT_EQ(kQorStreamUnZip(packed.str(), unsigned(packed.size()), back), QOR_OK);
    EXPECT_TRUE(std::string(back.str(), back.size()) == data);
    buff_of<char> empty, emptyBack;
    // Empty input still makes a complete stream, which must unpack to nothing without an error.
    // Level -1 is zlib's default.
    ASSERT_EQ(kQorStreamZip("", 0, empty, gzip, -1), QOR_OK);
    ASSERT_EQ(kQorStreamUnZip(empty.str(), unsigned(empty.size()), emptyBack), QOR_OK);
    EXPECT_EQ(emptyBack.size(), 0u);
    // A cut stream is damaged data.
    buff_of<char> cut;
    EXPECT_EQ(kQorStreamUnZip(packed.str(), unsigned(packed.size() / 2), cut), IMF_COMP_ERR);
  }
  buff_of<char> out;
  EXPECT_EQ(kQorStreamUnZip("neither zlib nor gzip", 21, out), IMF_COMP_ERR);
  // Filled beforehand to show that a refused level leaves the caller's buffer as it was.
  out.set("kept");
  EXPECT_EQ(kQorStreamZip(data.data(), 100, out, 0, 10), API_PARAMETER_ERR);
  EXPECT_STREQ(out.str(), "kept");
}

}  // namespace
