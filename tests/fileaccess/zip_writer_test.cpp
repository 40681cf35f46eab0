// zip_writer_test.cpp - archives written by the zip writer, checked by
// Info-ZIP unzip, Python's zipfile and the library's own reader.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "fileaccess/zip/zip_cipher.h"
#include "platform/syscall_faults.h"
#include "vostrel/zip.h"
#include "zip_fixture.h"

using ztest::ScratchDir;

namespace {

// One archive member to be written, and the yardstick for reading it back. The same list goes
// first to write_archive, which passes each entry to write_member, and then to expect_reads_back
// or the Python check, so name, data and password have to stay in step on both sides. A null
// password means the member isn't encrypted, and a method of 0 stores the bytes as they are. The
// name is a borrowed pointer, which is fine for the string literals used here.
struct Input {
  const char* name;
  std::string data;
  int method;
  int level;
  const char* password;
};

// The month counts from zero, so 5 is June. The seconds are even because a DOS time holds
// two-second units; an odd value would not come back unchanged. The year goes through untouched,
// which lets the date test below pass values out of range.
zip_fileinfo file_info(int year) {
  zip_fileinfo zi{};
  zi.tmz_date = {30, 45, 13, 17, 5, year};  // 13:45:30 on 17 June
  zi.external_fa = 0x81A40000u;
  return zi;
}

// Opens, fills and closes one member, and returns the first non-zero error. After a failed write
// it returns with the member still open. flagBase lets a caller ask for header flag bits, such as
// 0x800 for a UTF-8 name or 8 for a data descriptor. The negative window bits select raw deflate,
// the form a zip member holds.
int write_member(zipFile zf, const Input& in, unsigned long versionMadeBy = 0x314, unsigned long flagBase = 0) {
  zip_fileinfo zi = file_info(2024);
  int err = zipOpenNewFileInZip4_64(zf, in.name, &zi, nullptr, 0, nullptr, 0, nullptr, in.method, in.level, 0,
                                    -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, in.password, 0, versionMadeBy, flagBase, 0);
  if (err) return err;
  // Odd-sized pieces cross the 64 KiB buffer at awkward places.
  size_t pos = 0, step = 7777;
  // With empty data the loop doesn't run, so such a member is opened and closed with no write call
  // at all.
  while (pos < in.data.size()) {
    size_t n = std::min(step, in.data.size() - pos);
    if ((err = zipWriteInFileInZip(zf, in.data.data() + pos, unsigned(n))) != 0) return err;
    pos += n;
    // The pieces run 7777, 23332, 69997, 59991 and so on. The remainder plus one keeps a step
    // between 1 and 150001, so it can't become zero and stall the loop.
    step = step * 3 % 150001 + 1;
  }
  return zipCloseFileInZip(zf);
}

// Order and names both matter to the callers: the adding test picks members by index, and the
// Python script looks for "fast.txt", the accented name and the "secret" prefix to check their
// flag bits.
std::vector<Input> sample_inputs(bool withPassword) {
  std::vector<Input> v = {
      {"text.txt", ztest::make_bytes(300000, 11, true), Z_DEFLATED, 6, nullptr},
      {"fast.txt", ztest::make_bytes(50000, 12, true), Z_DEFLATED, 1, nullptr},
      {"best/noise.bin", ztest::make_bytes(200000, 13, false), Z_DEFLATED, 9, nullptr},
      {"stored.bin", ztest::make_bytes(70000, 14, false), 0, 0, nullptr},
      {"empty", "", Z_DEFLATED, 6, nullptr},
      {u8"caf\u00e9.txt", "accent", Z_DEFLATED, 6, nullptr},
  };
  // Encryption is tried over deflated and over stored data. The password must match the one given
  // to unzip and the one set in the Python script.
  if (withPassword) {
    v.push_back({"secret.txt", ztest::make_bytes(90000, 15, true), Z_DEFLATED, 6, "pa55"});
    v.push_back({"secret.bin", ztest::make_bytes(5000, 16, false), 0, 0, "pa55"});
  }
  return v;
}

// The cast matters where char is signed: the accented letter is the bytes 0xC3 0xA9 in UTF-8,
// which would compare as negative numbers without it.
bool has_non_ascii(const char* s) {
  for (; *s; ++s)
    if (uint8_t(*s) >= 0x80) return true;
  return false;
}

// Failures are recorded as test failures, not returned; the path comes back either way so that a
// call can be used in an initializer.
std::string write_archive(const std::string& path, const std::vector<Input>& inputs, int append = 0,
                          const char* comment = "written by the library") {
  zipFile zf = zipOpen64(path.c_str(), append);
  EXPECT_NE(zf, nullptr);
  if (!zf) return path;
  // Bit 0x800 in the header flags marks the name as UTF-8. Without it a reader such as zipfile
  // decodes the name with an older code page, and the lookup by name would miss.
  for (auto& in : inputs) EXPECT_EQ(write_member(zf, in, 0x314, has_non_ascii(in.name) ? 0x800 : 0), 0) << in.name;
  EXPECT_EQ(zipClose(zf, comment), 0);
  return path;
}

// An ASSERT in here leaves just this helper; the calling test carries on after it.
void expect_reads_back(const std::string& path, const std::vector<Input>& inputs) {
  unzFile uf = unzOpen64(path.c_str());
  ASSERT_NE(uf, nullptr);
  for (auto& in : inputs) {
    // The 1 asks for a case-sensitive match.
    ASSERT_EQ(unzLocateFile(uf, in.name, 1), UNZ_OK) << in.name;
    ASSERT_EQ(unzOpenCurrentFilePassword(uf, in.password), UNZ_OK);
    // One byte more than expected, so that a member that is too long shows up as a wrong count: a
    // sixth byte read for five expected ones. It also gives the empty member a buffer of one byte
    // to point at.
    std::string got(in.data.size() + 1, '\0');
    int n = unzReadCurrentFile(uf, &got[0], unsigned(got.size()));
    EXPECT_EQ(n, int(in.data.size())) << in.name;
    // A negative count is an error code, so it is turned into an empty text before the comparison.
    got.resize(size_t(n > 0 ? n : 0));
    EXPECT_TRUE(got == in.data) << in.name;
    // Closing after a full read is where a CRC mismatch gets reported, so this result is part of
    // the check.
    EXPECT_EQ(unzCloseCurrentFile(uf), UNZ_OK) << in.name;
  }
  unzClose(uf);
}

// A skip in SetUp keeps the test body from running, so a machine without the tools reports these
// tests as skipped, not failed. Tests that need no tools belong outside this fixture.
class ZipWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ztest::have_tool("unzip") || !ztest::have_tool("python3")) GTEST_SKIP() << "unzip or python3 missing";
  }
  ScratchDir dir;
};

const char* kPythonCheck = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
z.setpassword(b'pa55')
assert z.testzip() is None
for i in z.infolist():
    data = z.read(i.filename)
    open(sys.argv[2] + '/' + i.filename.replace('/', '_'), 'wb').write(data)
    if i.filename == 'caf\u00e9.txt': assert i.flag_bits & 0x800
    if i.filename.startswith('secret'): assert i.flag_bits & 9 == 9, hex(i.flag_bits)
    if i.filename == 'fast.txt': assert i.flag_bits & 6 == 6
assert z.comment == b'written by the library', z.comment
)";

TEST_F(ZipWriter, PeersTestAndReadWhatItWrites) {
  auto inputs = sample_inputs(true);
  std::string path = write_archive(dir / "out.zip", inputs);
  EXPECT_EQ(ztest::run("unzip -tqq -P pa55 " + ztest::quote(path)), 0);
  // The script opens its output files directly and doesn't create their folder.
  ASSERT_EQ(ztest::run("mkdir " + ztest::quote(dir / "py")), 0);
  ASSERT_EQ(ztest::python(kPythonCheck, ztest::quote(path) + " " + ztest::quote(dir / "py")), 0);
  for (auto& in : inputs) {
    std::string name = in.name;
    // Must apply the same replacement as the script, or the saved file isn't found.
    for (char& c : name)
      if (c == '/') c = '_';
    EXPECT_TRUE(ztest::read_file(dir / "py/" + name) == in.data) << in.name;
  }
  expect_reads_back(path, inputs);
}

TEST_F(ZipWriter, AddingKeepsMembersAndComment) {
  auto first = sample_inputs(false);
  std::string path = write_archive(dir / "add.zip", {first[0], first[1]});
  zipFile zf = zipOpen2_64(path.c_str(), APPEND_STATUS_ADDINZIP, nullptr, nullptr);
  ASSERT_NE(zf, nullptr);
  const char* kept = nullptr;
  // Nothing was added and no comment is given, so this close must leave the old comment in place.
  // The next open proves it by handing the comment back through kept.
  zipClose(zf, nullptr);
  zf = zipOpen3(path.c_str(), APPEND_STATUS_ADDINZIP, &kept, nullptr);
  ASSERT_NE(zf, nullptr);
  ASSERT_NE(kept, nullptr);
  EXPECT_STREQ(kept, "written by the library");
  EXPECT_EQ(write_member(zf, first[2]), 0);
  EXPECT_EQ(write_member(zf, first[3]), 0);
  // A null comment once more: the text has to survive a close that follows real additions too.
  EXPECT_EQ(zipClose(zf, nullptr), 0);
  EXPECT_EQ(ztest::run("unzip -tqq " + ztest::quote(path)), 0);
  expect_reads_back(path, {first[0], first[1], first[2], first[3]});
  unzFile uf = unzOpen64(path.c_str());
  char comment[64];
  // The result is the length of the comment, 22 characters here, without the terminator.
  EXPECT_EQ(unzGetGlobalComment(uf, comment, sizeof comment), 22);
  EXPECT_STREQ(comment, "written by the library");
  unzClose(uf);

  // Written after the bytes of an existing file: the offsets count from the
  // file's start, so readers see no prefix to account for.
  ztest::write_file(dir / "after.bin", "#!/bin/sh\nexit 0\n");
  zf = zipOpen64((dir / "after.bin").c_str(), APPEND_STATUS_CREATEAFTER);
  ASSERT_NE(zf, nullptr);
  EXPECT_EQ(write_member(zf, first[0]), 0);
  EXPECT_EQ(zipClose(zf, nullptr), 0);
  // The script in front is 17 bytes long, so the first local header starts at offset 17.
  expect_reads_back(dir / "after.bin", {first[0]});
}

// Writes the same members twice, once per form, and compares the archives byte by byte. That works
// only while the output is repeatable, so the encrypted samples stay out: their headers may start
// with random bytes.
TEST_F(ZipWriter, LowerCaseFormDiffersOnlyInSignatureBytes) {
  auto inputs = sample_inputs(false);
  inputs.push_back({"descriptor", "flag bit 8 asks for a data descriptor", Z_DEFLATED, 6, nullptr});
  std::string standard = dir / "standard.zip", lower = dir / "lower.zip";
  for (int pass = 0; pass < 2; ++pass) {
    zipFile zf = zipOpen64((pass ? lower : standard).c_str(), pass ? APPEND_STATUS_LOWERCASE : 0);
    ASSERT_NE(zf, nullptr);
    // Of all the names here only "descriptor" starts with a d, so exactly one member asks for a
    // descriptor.
    for (auto& in : inputs) EXPECT_EQ(write_member(zf, in, 0x314, in.name[0] == 'd' ? 8 : 0), 0);
    EXPECT_EQ(zipClose(zf, nullptr), 0);
  }
  std::string a = ztest::read_file(standard), b = ztest::read_file(lower);
  ASSERT_EQ(a.size(), b.size());
  // Seven members should give 16 differences: 14 headers, one descriptor and one end record.
  int signatures = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    // The bound keeps the four signature bytes inside the text before the tail is cut out.
    ASSERT_TRUE(i + 3 < a.size() && a.compare(i, 2, "PK") == 0 && b.compare(i, 2, "pk") == 0) << i;
    std::string tail = a.substr(i + 2, 2);
    EXPECT_TRUE(tail == "\x03\x04" || tail == "\x01\x02" || tail == "\x05\x06" || tail == "\x07\x08") << i;
    ++signatures;
    // Steps over the K, which differs as well, so a signature counts once. The loop's own step
    // then lands on the tail, whose bytes must be equal in both archives.
    ++i;
  }
  // A local and a central header per member, one descriptor, one end record.
  EXPECT_EQ(signatures, int(inputs.size()) * 2 + 1 + 1);
  EXPECT_EQ(ztest::run("unzip -tqq " + ztest::quote(standard)), 0);
  // unzip knows only the upper-case signatures and has to reject this form, while the library's
  // reader below accepts it.
  EXPECT_NE(ztest::run("unzip -tqq " + ztest::quote(lower) + " 2>/dev/null"), 0);
  expect_reads_back(lower, inputs);
  unzFile uf = unzOpen64(lower.c_str());
  EXPECT_EQ(unzIsLowercaseSignature(uf), 1);
  unzClose(uf);
}

// The last bytes of the 12-byte encryption header let a reader test a password. With a data
// descriptor the CRC isn't known when that header is written, so the bytes come from the DOS time.
// For 13:45:30 that is 0x6DAF: byte 11 must decrypt to 0x6D, and with a versionMadeBy of 0, byte
// 10 must also be 0xAF.
TEST_F(ZipWriter, EncryptionHeaderCheckBytesFollowVersionMadeBy) {
  for (unsigned long madeBy : {0x314ul, 0ul}) {
    std::string path = dir / ("crypt" + std::to_string(madeBy) + ".zip");
    zipFile zf = zipOpen64(path.c_str(), 0);
    ASSERT_NE(zf, nullptr);
    Input in{"s", "secret bytes", Z_DEFLATED, 6, "pw"};
    ASSERT_EQ(write_member(zf, in, madeBy), 0);
    ASSERT_EQ(zipClose(zf, nullptr), 0);
    std::string bytes = ztest::read_file(path);
    // A local header has 30 fixed bytes, then the one-byte name, then the 12 encryption bytes.
    ASSERT_GT(bytes.size(), 30u + 1 + 12);
    // The time sits at offset 10, low byte first.
    uint32_t dosTime = uint8_t(bytes[10]) | (uint8_t(bytes[11]) << 8);
    uint8_t header[12];
    // Offset 31 holds only because the name is one byte and no extra field is passed; a longer
    // name would move it.
    memcpy(header, bytes.data() + 31, 12);
    vostrel::zip::ZipCipher cipher;
    // The key state advances with each byte, so a fresh cipher is set up per archive and decrypts
    // from the very first byte.
    cipher.init("pw");
    cipher.decrypt(header, 12);
    EXPECT_EQ(header[11], uint8_t(dosTime >> 8));
    if (madeBy == 0) EXPECT_EQ(header[10], uint8_t(dosTime));
    EXPECT_EQ(uint8_t(bytes[6]) & 9, 9);  // encrypted, with a data descriptor
    // The local header still carries the final CRC and sizes.
    unzFile uf = unzOpen64(path.c_str());
    unz_file_info64 info;
    // A newly opened archive stands on its first member, so no lookup is needed.
    ASSERT_EQ(unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
    unzClose(uf);
    uint32_t localCrc, localComp;
    // Copied because offset 14 isn't aligned for a 32-bit read. The fields are little-endian, so
    // the comparison expects a host of that order.
    memcpy(&localCrc, bytes.data() + 14, 4);
    memcpy(&localComp, bytes.data() + 18, 4);
    EXPECT_EQ(localCrc, info.crc);
    EXPECT_EQ(localComp, info.compressed_size);
    EXPECT_EQ(ztest::run("unzip -tqq -P pw " + ztest::quote(path)), 0);
  }
}

// The count in the classic end record is 16 bits wide, and 65536 is the first number that doesn't
// fit.
TEST_F(ZipWriter, SixtyFiveThousandMembersGetTheZip64EndRecord) {
  std::string path = dir / "many.zip";
  zipFile zf = zipOpen64(path.c_str(), 0);
  ASSERT_NE(zf, nullptr);
  for (int i = 0; i < 65536; ++i) {
    char name[16];
    // Five digits are enough up to 65535, so each name is six characters, and those six also serve
    // as the member's content.
    snprintf(name, sizeof name, "m%05d", i);
    ASSERT_EQ(zipOpenNewFileInZip(zf, name, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0), 0);
    ASSERT_EQ(zipWriteInFileInZip(zf, name, 6), 0);
    ASSERT_EQ(zipCloseFileInZip(zf), 0);
  }
  ASSERT_EQ(zipClose(zf, nullptr), 0);
  std::string bytes = ztest::read_file(path);
  // Without a comment the end record is exactly the last 22 bytes.
  std::string end = bytes.substr(bytes.size() - 22);
  EXPECT_EQ(end.substr(0, 4), "PK\x05\x06");
  // Offsets 8 and 10 hold the entry counts for this disk and in total. All ones sends the reader
  // to the Zip64 record for the true number.
  EXPECT_EQ(end.substr(8, 4), "\xff\xff\xff\xff");
  // Going back from the end come 22 bytes of end record, 20 of locator and 56 of Zip64 end record,
  // so the last one starts 98 bytes before the end.
  EXPECT_EQ(bytes.substr(bytes.size() - 22 - 20, 4), "PK\x06\x07");
  EXPECT_EQ(bytes.substr(bytes.size() - 22 - 20 - 56, 4), "PK\x06\x06");
  EXPECT_EQ(ztest::python("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                          "assert len(z.namelist()) == 65536\nassert z.read('m65535') == b'm65535'\n",
                          ztest::quote(path)),
            0);
  unzFile uf = unzOpen64(path.c_str());
  unz_global_info64 gi;
  ASSERT_EQ(unzGetGlobalInfo64(uf, &gi), UNZ_OK);
  EXPECT_EQ(gi.number_entry, 65536u);
  unzClose(uf);
}

TEST_F(ZipWriter, ArgumentsOutOfRangeAreRefusedBeforeWriting) {
  std::string path = dir / "refuse.zip";
  zipFile zf = zipOpen64(path.c_str(), 0);
  ASSERT_NE(zf, nullptr);
  // Name, comment and extra field lengths are 16-bit fields; 65536 is one past the largest length
  // they can hold.
  std::string longText(65536, 'n');
  std::vector<char> longExtra(65536, 0);
  struct stat before, after;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  EXPECT_EQ(zipOpenNewFileInZip(zf, longText.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6),
            ZIP_PARAMERROR);
  EXPECT_EQ(zipOpenNewFileInZip(zf, "c", nullptr, nullptr, 0, nullptr, 0, longText.c_str(), 8, 6), ZIP_PARAMERROR);
  EXPECT_EQ(zipOpenNewFileInZip(zf, "x", nullptr, longExtra.data(), 65536, nullptr, 0, nullptr, 8, 6),
            ZIP_PARAMERROR);
  EXPECT_EQ(zipOpenNewFileInZip(zf, "m", nullptr, nullptr, 0, nullptr, 0, nullptr, 12, 6), ZIP_PARAMERROR);
  EXPECT_EQ(zipOpenNewFileInZip(zf, "l", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 10), ZIP_PARAMERROR);
  // Each open above was refused, so no member is open to take this byte.
  EXPECT_EQ(zipWriteInFileInZip(zf, "x", 1), ZIP_PARAMERROR);
  EXPECT_EQ(zipClose(zf, longText.c_str()), ZIP_PARAMERROR);  // refused; still open
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);

  // Dates outside what a DOS date holds are clamped; a null name is "-".
  const int years[] = {1970, 2200, 124, 2024};
  // The year doubles as the member name, for lookup afterwards. The temporary string lives until
  // the end of the full expression, which covers the call.
  for (int year : years) {
    zip_fileinfo zi = file_info(year);
    ASSERT_EQ(zipOpenNewFileInZip(zf, year == 2024 ? nullptr : std::to_string(year).c_str(), &zi, nullptr, 0,
                                  nullptr, 0, nullptr, 8, 6),
              0);
    ASSERT_EQ(zipCloseFileInZip(zf), 0);
  }
  ASSERT_EQ(zipClose(zf, nullptr), 0);
  unzFile uf = unzOpen64(path.c_str());
  ASSERT_NE(uf, nullptr);
  // Fields run from seconds to year. 1970 is pulled up to the first DOS moment, 1 January 1980,
  // and 2200 down to the last, 31 December 2107 at 23:59:58, as seconds are even. 124 counts from
  // 1900 and gives 2024.
  struct Want {
    const char* name;
    tm_unz date;
  } wants[] = {{"1970", {0, 0, 0, 1, 0, 1980}},
               {"2200", {58, 59, 23, 31, 11, 2107}},
               {"124", {30, 45, 13, 17, 5, 2024}},
               {"-", {30, 45, 13, 17, 5, 2024}}};
  for (auto& want : wants) {
    ASSERT_EQ(unzLocateFile(uf, want.name, 1), UNZ_OK) << want.name;
    unz_file_info64 info;
    ASSERT_EQ(unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
    const tm_unz& d = info.tmu_date;
    // Compared as whole lists so that a failure prints all six fields.
    EXPECT_EQ(std::vector<int>({d.tm_year, d.tm_mon, d.tm_mday, d.tm_hour, d.tm_min, d.tm_sec}),
              std::vector<int>({want.date.tm_year, want.date.tm_mon, want.date.tm_mday, want.date.tm_hour,
                                want.date.tm_min, want.date.tm_sec}))
        << want.name;
  }
  unzClose(uf);
}

TEST_F(ZipWriter, FailedWritesAreReportedAndTheArchiveFreed) {
  using vostrel::sys::Call;
  std::string path = dir / "fault.zip";
  zipFile zf = zipOpen64(path.c_str(), 0);
  ASSERT_NE(zf, nullptr);
  ASSERT_EQ(zipOpenNewFileInZip(zf, "m", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0), 0);
  // Stored, not deflated, and larger than the 64 KiB buffer, so the data must reach the file
  // during the write call and not only at the close.
  std::string data = ztest::make_bytes(200000, 17, false);
  {
    vostrel::sys::SysFaultScope faults;
    faults.fail(Call::fwrite, 1, ENOSPC, 0);
    EXPECT_EQ(zipWriteInFileInZip(zf, data.data(), unsigned(data.size())), ZIP_ERRNO);
    EXPECT_NE(zipClose(zf, nullptr), ZIP_OK);  // frees the archive (LeakSanitizer checks)
  }
}

// The field holds a block with id 1 and four data bytes, one with id 10 and two, and an empty one
// with id 1: 8 + 6 + 4 = 18 bytes. Both blocks with id 1 must go, leaving 6. The array is writable
// because the edit happens in place, and the literals are split so that "ABCD" isn't read as part
// of a hex escape.
TEST(ZipWriterExtra, RemoveExtraInfoBlock) {
  char extra[] = "\x01\x00\x04\x00" "ABCD" "\x0a\x00\x02\x00" "xy" "\x01\x00\x00\x00";
  int length = 18;
  EXPECT_EQ(zipRemoveExtraInfoBlock(extra, &length, 1), ZIP_OK);
  EXPECT_EQ(length, 6);
  EXPECT_EQ(std::string(extra, 6), std::string("\x0a\x00\x02\x00" "xy", 6));
  // Nothing with id 1 is left, which is reported as an error and not as success.
  EXPECT_EQ(zipRemoveExtraInfoBlock(extra, &length, 1), ZIP_ERRNO);
  EXPECT_EQ(zipRemoveExtraInfoBlock(nullptr, &length, 1), ZIP_PARAMERROR);
  // Three bytes can't hold even one block header, which takes four.
  length = 3;
  EXPECT_EQ(zipRemoveExtraInfoBlock(extra, &length, 1), ZIP_PARAMERROR);
}

}  // namespace
