// zip_reader_test.cpp - the zip reader against archives made by Info-ZIP zip
// and Python's zipfile, and against damaged and hostile archives.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/syscall_faults.h"
#include "vostrel/zip.h"
#include "zip_fixture.h"

using ztest::ScratchDir;

namespace {

// Runs the unz reader over archives from Info-ZIP and Python, then over ones spoiled on purpose.
// Most checks pass through read_all(), which walks the members, collects them as Member records
// and reports the first error; read_archive() wraps it with open and close. ZipReaderPeers
// compares the result with a map of source files, while ZipReaderCrafted has Python build an
// archive for one special case. The tests count on the order in use: open the archive, select a
// member, open it, read it to the end, close it, and close the archive last.
struct Member {
  std::string name;
  std::string data;
};

// Lists and reads every member; `error` gets the first failing result.
std::vector<Member> read_all(unzFile zf, const char* password, int* error) {
  std::vector<Member> out;
  *error = 0;
  for (int err = unzGoToFirstFile(zf); err == UNZ_OK; err = unzGoToNextFile(zf)) {
    unz_file_info64 info;
    char name[512];
    // A break here or below returns the members read so far, so a caller must check `error` before
    // trusting the list to be complete.
    if ((*error = unzGetCurrentFileInfo64(zf, &info, name, sizeof name, nullptr, 0, nullptr, 0)) != 0) break;
    if ((*error = unzOpenCurrentFilePassword(zf, password)) != 0) break;
    std::string data;
    char buf[7001];
    int n;
    while ((n = unzReadCurrentFile(zf, buf, sizeof buf)) > 0) data.append(buf, size_t(n));
    // The member is closed even after a failed read, and the read's error then takes precedence
    // over the close's.
    int closed = unzCloseCurrentFile(zf);
    if (n < 0) {
      *error = n;
      break;
    }
    // A CRC mismatch shows up here, after reads that all looked good, so such a member is not
    // added.
    if (closed != 0) {
      *error = closed;
      break;
    }
    out.push_back({name, data});
  }
  return out;
}

std::vector<Member> read_archive(const std::string& path, const char* password = nullptr, int* error = nullptr) {
  int dummy;
  // Callers that pass no `error` notice a failure through the member count in expect_members.
  if (!error) error = &dummy;
  unzFile zf = unzOpen64(path.c_str());
  // -999 is this helper's own mark for an archive that did not open at all.
  if (!zf) {
    *error = -999;
    return {};
  }
  auto out = read_all(zf, password, error);
  EXPECT_EQ(unzClose(zf), UNZ_OK);
  return out;
}

// Writes the sources of a small tree into `dir`: text, noise, empty, large.
std::map<std::string, std::string> make_sources(const ScratchDir& dir) {
  // Covers short text, data that deflate cannot shrink, a member of zero bytes, and one that needs
  // at least 86 reads of 7001 bytes.
  std::map<std::string, std::string> files = {
      {"a.txt", ztest::make_bytes(1000, 1, true)},
      {"noise.bin", ztest::make_bytes(70000, 2, false)},
      {"empty", ""},
      {"big.txt", ztest::make_bytes(600000, 3, true)},
  };
  for (auto& f : files) ztest::write_file(dir / f.first, f.second);
  return files;
}

// Looks members up by name, so their order in the archive does not matter. The ASSERTs leave this
// helper alone; the calling test goes on.
void expect_members(const std::vector<Member>& got, const std::map<std::string, std::string>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (auto& m : got) {
    auto it = want.find(m.name);
    ASSERT_NE(it, want.end()) << m.name;
    EXPECT_EQ(m.data.size(), it->second.size()) << m.name;
    // EXPECT_TRUE on the comparison keeps up to 600000 bytes out of the failure message, where
    // EXPECT_EQ would print them.
    EXPECT_TRUE(m.data == it->second) << m.name;
  }
}

class ZipReaderPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ztest::have_tool("zip") || !ztest::have_tool("python3")) GTEST_SKIP() << "zip or python3 missing";
    files = make_sources(dir);
  }
  // Runs inside the scratch folder so that members are stored under bare names, as the keys of
  // `files` expect. `archive` and `options` enter the shell line unquoted and must be plain words.
  // zip updates an archive that already exists, so give each call a new name.
  std::string zip(const std::string& archive, const std::string& options) {
    std::string cmd = "cd " + ztest::quote(dir.path()) + " && zip -q " + options + " " + archive +
                      " a.txt noise.bin empty big.txt";
    EXPECT_EQ(ztest::run(cmd), 0) << cmd;
    return dir / archive;
  }
  ScratchDir dir;
  std::map<std::string, std::string> files;
};

TEST_F(ZipReaderPeers, InfoZipStoredDeflatedEncryptedStreamedAndPrefixed) {
  expect_members(read_archive(zip("stored.zip", "-0")), files);
  expect_members(read_archive(zip("deflated.zip", "-9")), files);
  expect_members(read_archive(zip("crypt.zip", "-P s3cret"), "s3cret"), files);
  int error;
  // The same archive without its password must end in an error, not in garbled members.
  read_archive(dir / "crypt.zip", nullptr, &error);
  EXPECT_NE(error, 0);

  // Streamed from a pipe: data descriptors, sizes unknown in the local header.
  std::string big = files["big.txt"];
  // Reading from standard input, zip names the member "-" and cannot go back to fill in its sizes.
  ASSERT_EQ(ztest::run("cd " + ztest::quote(dir.path()) + " && cat big.txt | zip -q streamed.zip -"), 0);
  auto streamed = read_archive(dir / "streamed.zip");
  ASSERT_EQ(streamed.size(), 1u);
  EXPECT_EQ(streamed[0].name, "-");
  EXPECT_TRUE(streamed[0].data == big);

  // A self-extractor stub before the archive: every offset is shifted.
  std::string stub = "#!/bin/sh\necho self-extracting stub\nexit 0\n" + ztest::make_bytes(5000, 9, false);
  ztest::write_file(dir / "sfx.zip", stub + ztest::read_file(dir / "deflated.zip"));
  expect_members(read_archive(dir / "sfx.zip"), files);
}

TEST_F(ZipReaderPeers, PythonStoredDeflatedAndForcedZip64) {
  // force_zip64 makes Python write the zip64 form of the local header even for these small
  // members, so that path is tested without files of 4 GiB.
  std::string program = R"(
import sys, zipfile, os
d = sys.argv[1]
names = ['a.txt', 'noise.bin', 'empty', 'big.txt']
for method, out in ((zipfile.ZIP_STORED, 'py_stored.zip'), (zipfile.ZIP_DEFLATED, 'py_deflated.zip')):
    with zipfile.ZipFile(os.path.join(d, out), 'w', method) as z:
        for n in names: z.write(os.path.join(d, n), n)
with zipfile.ZipFile(os.path.join(d, 'py_zip64.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    for n in names:
        with z.open(n, 'w', force_zip64=True) as w: w.write(open(os.path.join(d, n), 'rb').read())
)";
  ASSERT_EQ(ztest::python(program, ztest::quote(dir.path())), 0);
  expect_members(read_archive(dir / "py_stored.zip"), files);
  expect_members(read_archive(dir / "py_deflated.zip"), files);
  expect_members(read_archive(dir / "py_zip64.zip"), files);
}

// The classic end record counts members in 16 bits, up to 65535. One more forces the zip64 end
// record, and the reader must take the count from there.
TEST(ZipReader, PythonSixtyFiveThousandMembersWithZip64EndRecord) {
  if (!ztest::have_tool("python3")) GTEST_SKIP() << "python3 missing";
  ScratchDir dir;
  std::string program = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:
    for i in range(65536): z.writestr('m%05d' % i, str(i))
)";
  ASSERT_EQ(ztest::python(program, ztest::quote(dir / "many.zip")), 0);
  unzFile zf = unzOpen64((dir / "many.zip").c_str());
  ASSERT_NE(zf, nullptr);
  unz_global_info64 gi;
  ASSERT_EQ(unzGetGlobalInfo64(zf, &gi), UNZ_OK);
  EXPECT_EQ(gi.number_entry, 65536u);
  int error;
  auto members = read_all(zf, nullptr, &error);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(members.size(), 65536u);
  // The step of 4099 samples 16 members, from 0 to 61485; the last must be called m61485 and hold
  // the text "61485".
  for (size_t i = 0; i < members.size(); i += 4099) {
    char name[16];
    snprintf(name, sizeof name, "m%05zu", i);
    EXPECT_EQ(members[i].name, name);
    EXPECT_EQ(members[i].data, std::to_string(i));
  }
  // By name, near the end, in upper case.
  ASSERT_EQ(unzLocateFile(zf, "M65530", 2), UNZ_OK);
  char name[16];
  // The info pointer may be null when just the name is wanted.
  ASSERT_EQ(unzGetCurrentFileInfo64(zf, nullptr, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
  EXPECT_STREQ(name, "m65530");
  unzClose(zf);
}

// Archives built byte by byte by a Python program that is given the bytes.
class ZipReaderCrafted : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ztest::have_tool("python3")) GTEST_SKIP() << "python3 missing";
  }
  // Runs `body` after a common header, so it can use `out` and the imported modules, and its
  // top-level lines must start in the first column. Each call writes the same x.zip, so a test
  // that needs two archives at once has to name the second itself.
  std::string make(const std::string& body) {
    std::string program = "import sys, zipfile, zlib, struct, io\nout = sys.argv[1]\n" + body;
    EXPECT_EQ(ztest::python(program, ztest::quote(dir / "x.zip")), 0);
    return dir / "x.zip";
  }
  ScratchDir dir;
};

TEST_F(ZipReaderCrafted, LocateFoldsAsciiOnlyAndKeepsCurrentOnMiss) {
  unzFile zf = unzOpen64(make(u8R"(
with zipfile.ZipFile(out, 'w') as z:
    z.writestr('first', b'1')
    z.writestr('readme.txt', b'2')
    z.writestr('\u00e9t\u00e9.txt', b'3')
)").c_str());
  ASSERT_NE(zf, nullptr);
  ASSERT_EQ(unzLocateFile(zf, "README.TXT", 2), UNZ_OK);
  // Mode 1 compares case exactly, so the spelling that mode 2 just accepted is not found.
  EXPECT_EQ(unzLocateFile(zf, "README.TXT", 1), UNZ_END_OF_LIST_OF_FILE);
  char name[64];
  ASSERT_EQ(unzGetCurrentFileInfo64(zf, nullptr, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
  EXPECT_STREQ(name, "readme.txt");  // the miss left the member current
  // Capital and small accented letters are different UTF-8 bytes and are not folded. The next line
  // matches because its accented letters are the stored ones and just the T and the TXT differ in
  // case.
  EXPECT_EQ(unzLocateFile(zf, u8"\u00c9T\u00c9.TXT", 2), UNZ_END_OF_LIST_OF_FILE);
  EXPECT_EQ(unzLocateFile(zf, u8"\u00e9T\u00e9.TXT", 2), UNZ_OK);
  // A name of 256 characters is refused as a bad parameter, not reported as missing.
  EXPECT_EQ(unzLocateFile(zf, std::string(256, 'a').c_str(), 1), UNZ_PARAMERROR);
  // Names cut to the caller's buffer, terminated only when there is room.
  char small[4] = {'x', 'x', 'x', 'x'};
  unz_file_info64 info;
  ASSERT_EQ(unzGetCurrentFileInfo64(zf, &info, small, sizeof small, nullptr, 0, nullptr, 0), UNZ_OK);
  // The accented e takes two bytes, C3 A9. Four bytes therefore hold the first letter, the t and
  // half of the second letter, with no room for a terminator.
  EXPECT_EQ(std::string(small, 4), "\xC3\xA9t\xC3");
  // The reported length is that of the whole name, 2 + 1 + 2 + 4 = 9 bytes, so a caller can see
  // that its buffer was too small.
  EXPECT_EQ(info.size_filename, strlen(u8"\u00e9t\u00e9.txt"));
  unzClose(zf);
}

TEST_F(ZipReaderCrafted, PasswordAppliesOnlyToEncryptedMembers) {
  if (!ztest::have_tool("zip")) GTEST_SKIP() << "zip missing";
  ztest::write_file(dir / "secret.txt", ztest::make_bytes(5000, 4, true));
  ztest::write_file(dir / "plain.txt", ztest::make_bytes(3000, 5, true));
  std::string cd = "cd " + ztest::quote(dir.path()) + " && ";
  // The second zip run adds to the archive of the first, giving an encrypted member followed by a
  // plain one.
  ASSERT_EQ(ztest::run(cd + "zip -q -P right mixed.zip secret.txt && zip -q mixed.zip plain.txt"), 0);
  // The password is passed for both members and must not disturb the plain one.
  auto members = read_archive(dir / "mixed.zip", "right");
  ASSERT_EQ(members.size(), 2u);
  EXPECT_TRUE(members[0].data == ztest::read_file(dir / "secret.txt"));
  EXPECT_TRUE(members[1].data == ztest::read_file(dir / "plain.txt"));

  // A wrong password, or none, fails while inflating or at the CRC check.
  for (const char* pw : {"wrong", (const char*)nullptr}) {
    unzFile zf = unzOpen64((dir / "mixed.zip").c_str());
    ASSERT_NE(zf, nullptr);
    // A freshly opened archive stands on its first member, the encrypted one. Opening it succeeds
    // with either password, so success here says nothing about the password.
    ASSERT_EQ(unzOpenCurrentFilePassword(zf, pw), UNZ_OK);
    char buf[8192];
    int n, last = 0;
    while ((n = unzReadCurrentFile(zf, buf, sizeof buf)) > 0) last = n;
    int closed = unzCloseCurrentFile(zf);
    // Either the reads fail on broken deflate data, or they finish and the close finds the wrong
    // CRC.
    EXPECT_TRUE(n < 0 || closed == UNZ_CRCERROR) << (pw ? pw : "null") << " " << n << " " << closed << last;
    unzClose(zf);
  }
}

TEST_F(ZipReaderCrafted, CommentWithinTheSearchedTailOnly) {
  // The end record takes 22 bytes before its comment. With 65513 bytes of comment it starts 65535
  // bytes from the end and is found; with 65514 it starts at 65536 and is not. 65535 is the
  // longest comment the format can express.
  for (int length : {0, 1, 65513, 65514, 65535}) {
    std::string path = make("with zipfile.ZipFile(out, 'w') as z:\n    z.writestr('m', b'data')\n    z.comment = b'c' * " +
                            std::to_string(length) + "\n");
    unzFile zf = unzOpen64(path.c_str());
    if (length <= 65513) {
      ASSERT_NE(zf, nullptr) << length;
      // The extra byte is for the terminator. The 'x' filling shows that the zero found there was
      // written by the call, whose result does not count it.
      std::vector<char> comment(size_t(length) + 1, 'x');
      EXPECT_EQ(unzGetGlobalComment(zf, comment.data(), comment.size()), length);
      EXPECT_EQ(comment[size_t(length)], 0);
      unzClose(zf);
    } else {
      // The end record lies further back than the search reaches.
      EXPECT_EQ(zf, nullptr) << length;
      if (zf) unzClose(zf);
    }
  }
}

TEST_F(ZipReaderCrafted, DamagedAndHostileArchivesFailFast) {
  struct Case {
    const char* what;
    // Where a body changes sizes, it patches the local header (offsets 18 and 22) and the central
    // record (20 and 24) alike. The two then agree, so the reader has to notice the size itself
    // and not a mismatch between headers.
    const char* body;
    // False for damage at the end record: 30 bytes cut off remove all 22 of it, and a count of 2
    // on this disk contradicts a total of 1. True where just member data or member records are
    // spoiled; the archive then opens and read_all must report the error.
    bool opens;
  };
  // Each program writes a one-member archive and then spoils it.
  const Case cases[] = {
      {"truncated before the end record", R"(
b = io.BytesIO()
with zipfile.ZipFile(b, 'w') as z: z.writestr('m', b'x' * 100)
open(out, 'wb').write(b.getvalue()[:-30])
)", false},
      {"member counts that differ", R"(
b = io.BytesIO()
with zipfile.ZipFile(b, 'w') as z: z.writestr('m', b'x' * 100)
d = bytearray(b.getvalue()); e = d.rfind(b'PK\x05\x06'); d[e+8] = 2
open(out, 'wb').write(d)
)", false},
      {"a member declaring 4 GiB", R"(
b = io.BytesIO()
with zipfile.ZipFile(b, 'w', zipfile.ZIP_DEFLATED) as z: z.writestr('m', b'x' * 1000)
d = bytearray(b.getvalue())
c = d.find(b'PK\x01\x02'); d[c+24:c+28] = struct.pack('<I', 0xFFFFFFFE)
d[22:26] = struct.pack('<I', 0xFFFFFFFE)
open(out, 'wb').write(d)
)", true},
      {"a deflated member longer than declared", R"(
b = io.BytesIO()
with zipfile.ZipFile(b, 'w', zipfile.ZIP_DEFLATED) as z: z.writestr('m', b'x' * 100000)
d = bytearray(b.getvalue())
c = d.find(b'PK\x01\x02'); d[c+24:c+28] = struct.pack('<I', 1000)
d[22:26] = struct.pack('<I', 1000)
open(out, 'wb').write(d)
)", true},
      {"compressed size past the central directory", R"(
b = io.BytesIO()
with zipfile.ZipFile(b, 'w') as z: z.writestr('m', b'x' * 100)
d = bytearray(b.getvalue())
c = d.find(b'PK\x01\x02'); d[c+20:c+28] = struct.pack('<II', 5000, 5000)
d[18:26] = struct.pack('<II', 5000, 5000)
open(out, 'wb').write(d)
)", true},
      {"two records naming one local header (overlap)", R"(
b = io.BytesIO()
with zipfile.ZipFile(b, 'w', zipfile.ZIP_DEFLATED) as z: z.writestr('m', b'x' * 100000)
d = bytes(b.getvalue())
c = d.find(b'PK\x01\x02'); e = d.rfind(b'PK\x05\x06')
rec = d[c:e]
cd = rec * 3
end = bytearray(d[e:]); end[8:12] = struct.pack('<HH', 3, 3); end[12:16] = struct.pack('<I', len(cd))
open(out, 'wb').write(d[:c] + cd + bytes(end))
)", true},
      {"a member whose data covers the next local header", R"(
b = io.BytesIO()
with zipfile.ZipFile(b, 'w') as z:
    z.writestr('a', b'x' * 100); z.writestr('b', b'y' * 100)
d = bytearray(b.getvalue())
c = d.find(b'PK\x01\x02'); d[c+20:c+28] = struct.pack('<II', 180, 180)
d[18:26] = struct.pack('<II', 180, 180)
open(out, 'wb').write(d)
)", true},
  };
  // In the last case member a claims 180 bytes: its own 100, the 31 of b's local header (30 plus a
  // one-letter name) and 49 of b's data. In the 4 GiB case the size 0xFFFFFFFE is one below the
  // value that refers to a zip64 field, so it is taken literally.
  for (const Case& c : cases) {
    std::string path = make(c.body);
    unzFile zf = unzOpen64(path.c_str());
    EXPECT_EQ(zf != nullptr, c.opens) << c.what;
    // For an archive meant to stay closed this is the expected end of the case.
    if (!zf) continue;
    int error;
    auto members = read_all(zf, nullptr, &error);
    EXPECT_NE(error, 0) << c.what;
    unzClose(zf);
  }
}

TEST_F(ZipReaderCrafted, NestedBombReadsOneBoundedLevelAtATime) {
  // 42-style: archives of archives of a highly compressible member; each level
  // is read on its own and the declared sizes bound what is delivered.
  std::string path = make(R"(
inner = io.BytesIO()
with zipfile.ZipFile(inner, 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(4): z.writestr('zero%d' % i, b'\0' * (8 << 20))
level = inner.getvalue()
for depth in range(2):
    b = io.BytesIO()
    with zipfile.ZipFile(b, 'w', zipfile.ZIP_DEFLATED) as z:
        for i in range(8): z.writestr('lib%d.zip' % i, level)
    level = b.getvalue()
open(out, 'wb').write(level)
)");
  // Unpacked to the bottom this would be 8 x 8 archives of 32 MiB each, 2 GiB in all. The reader
  // opens one member and gets the next level's archive as plain bytes.
  unzFile zf = unzOpen64(path.c_str());
  ASSERT_NE(zf, nullptr);
  unz_file_info64 info;
  ASSERT_EQ(unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
  ASSERT_EQ(unzOpenCurrentFile(zf), UNZ_OK);
  // One byte more than declared, so a read that ran past the declared size would show in `n`.
  std::vector<char> buf(size_t(info.uncompressed_size) + 1);
  int n = unzReadCurrentFile(zf, buf.data(), unsigned(buf.size()));
  EXPECT_EQ(uint64_t(n), info.uncompressed_size);
  // Once the declared size is delivered, a further read gives 0, the normal end, and the close can
  // still confirm the CRC.
  EXPECT_EQ(unzReadCurrentFile(zf, buf.data(), 1), 0);
  EXPECT_EQ(unzCloseCurrentFile(zf), UNZ_OK);
  unzClose(zf);
}

TEST_F(ZipReaderCrafted, LowerCaseSignaturesAreReadAndReported) {
  std::string path = make(R"(
b = io.BytesIO()
with zipfile.ZipFile(b, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('one', b'first member' * 100); z.writestr('two', b'second')
d = b.getvalue()
for sig in (b'PK\x03\x04', b'PK\x01\x02', b'PK\x05\x06'): d = d.replace(sig, b'pk' + sig[2:])
open(out, 'wb').write(d)
)");
  unzFile zf = unzOpen64(path.c_str());
  ASSERT_NE(zf, nullptr);
  // Python writes PK; the program turned the local, central and end signatures into pk, and the
  // reader reports that form while reading the members as usual.
  EXPECT_EQ(unzIsLowercaseSignature(zf), 1);
  int error;
  auto members = read_all(zf, nullptr, &error);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(members.size(), 2u);
  std::string first;
  for (int i = 0; i < 100; ++i) first += "first member";
  EXPECT_EQ(members[0].data, first);
  EXPECT_EQ(members[1].data, "second");
  unzClose(zf);
  // A null handle counts as not lower-case, with no error code.
  EXPECT_EQ(unzIsLowercaseSignature(nullptr), 0);
}

TEST_F(ZipReaderCrafted, OffsetsPositionsAndRawReads) {
  std::string path = make(R"(
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(5): z.writestr('m%d' % i, (b'member %d ' % i) * 300)
)");
  unzFile zf = unzOpen64(path.c_str());
  ASSERT_NE(zf, nullptr);
  ASSERT_EQ(unzGoToNextFile(zf), UNZ_OK);
  ASSERT_EQ(unzGoToNextFile(zf), UNZ_OK);
  // Two ways to remember a member: a bare offset and a position record. After two steps from m0
  // both stand for m2.
  uint64_t offset = unzGetOffset64(zf);
  unz64_file_pos pos;
  ASSERT_EQ(unzGetFilePos64(zf, &pos), UNZ_OK);
  // Moves away first, so that the name check proves the jump back and not merely an unchanged
  // position.
  ASSERT_EQ(unzGoToFirstFile(zf), UNZ_OK);
  ASSERT_EQ(unzSetOffset64(zf, offset), UNZ_OK);
  char name[8];
  ASSERT_EQ(unzGetCurrentFileInfo64(zf, nullptr, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
  EXPECT_STREQ(name, "m2");
  ASSERT_EQ(unzGoToFirstFile(zf), UNZ_OK);
  ASSERT_EQ(unzGoToFilePos64(zf, &pos), UNZ_OK);
  EXPECT_EQ(unzGetOffset64(zf), offset);

  // Raw mode hands out the deflate stream itself.
  unz_file_info64 info;
  ASSERT_EQ(unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
  int method = -1, level = -1;
  // The last argument turns on raw mode. Method 8, deflate, is still reported, so a caller can
  // copy the member without unpacking it.
  ASSERT_EQ(unzOpenCurrentFile2(zf, &method, &level, 1), UNZ_OK);
  EXPECT_EQ(method, 8);
  // Ten spare bytes show that the read stops at the end of the compressed data and does not run on
  // into the next header.
  std::string raw(size_t(info.compressed_size) + 10, '\0');
  int n = unzReadCurrentFile(zf, &raw[0], unsigned(raw.size()));
  EXPECT_EQ(uint64_t(n), info.compressed_size);
  EXPECT_EQ(unzeof(zf), 1);
  // The close succeeds although the bytes handed out are not the ones the stored CRC was taken
  // over.
  EXPECT_EQ(unzCloseCurrentFile(zf), UNZ_OK);
  unzClose(zf);

  EXPECT_EQ(unzClose(nullptr), UNZ_PARAMERROR);
  EXPECT_EQ(unzOpen64((dir / "missing.zip").c_str()), nullptr);
}

TEST_F(ZipReaderCrafted, ShortAndFailingReadsAreErrors) {
  std::string path = make(R"(
with zipfile.ZipFile(out, 'w', zipfile.ZIP_STORED) as z:
    z.writestr('m', bytes(range(256)) * 400)
)");
  using vostrel::sys::Call;
  // The first pass makes fread fail with EIO, the second lets it return too little.
  for (int shortRead = 0; shortRead < 2; ++shortRead) {
    unzFile zf = unzOpen64(path.c_str());
    ASSERT_NE(zf, nullptr);
    // The member is opened before the faults are set up, so they hit the reading of its data and
    // not of its headers.
    ASSERT_EQ(unzOpenCurrentFile(zf), UNZ_OK);
    std::vector<char> buf(200000);
    vostrel::sys::SysFaultScope faults;
    if (shortRead)
      faults.cut(Call::fread, 1, 100, 0);
    else
      faults.fail(Call::fread, 1, EIO, 0);
    int n = unzReadCurrentFile(zf, buf.data(), unsigned(buf.size()));
    // Both passes must give an error, never a shorter count that could pass for a complete member.
    // The stored data is 256 x 400 = 102400 bytes, well within the buffer.
    EXPECT_EQ(n, UNZ_ERRNO);
    vostrel_sys_reset();
    unzCloseCurrentFile(zf);
    unzClose(zf);
  }
}

}  // namespace
