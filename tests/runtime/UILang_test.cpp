// UILang_test.cpp - translated messages from message files in folders and
// in the ErrMsg.txz archive, with fall-back languages.
#include <gtest/gtest.h>

#include <string>

#include "../fileaccess/zip_fixture.h"
#include "support/recording_log.h"
#include "vostrel/folders.h"
#include "vostrel/qorerr.h"
#include "vostrel/uilang.h"

using ztest::ScratchDir;

namespace {

// Null means either that the code has no row in the table or that its row has no translation.
const char* translated(QORERR code) {
  ErrorTableRow* row = FindErrSym(code);
  return row ? row->translated : nullptr;
}

std::string joined(vtest::RecordingLog& log) {
  std::string all;
  for (auto& t : log.texts()) all += t + "\n";
  return all;
}

// The translations hang in a table that outlives a single test, and loading the same language
// again reads nothing, so each test must drop them at its end. The data path is reset because the
// scratch folder goes away with the fixture.
class UILang : public ::testing::Test {
 protected:
  void SetUp() override { RmSetDataPath(dir.path().c_str()); }
  void TearDown() override {
    free_UIlang_strings();
    RmSetDataPath(nullptr);
  }
  ScratchDir dir;
};

TEST_F(UILang, FormatQuotesCommentsSectionsAndReports) {
  // The file mixes line endings and starts with a byte order mark. The literal is split after \xB6
  // because the letters "ff" that follow are hex digits and would be read as part of the escape.
  ztest::write_file(dir / "ErrMsg_de.txt",
                    "\xEF\xBB\xBF# a comment\r\n"
                    "[de]\n"
                    "\t FILE_OPEN_ERR = Datei kann nicht ge\xC3\xB6" "ffnet werden\r\n"
                    "; another comment\n"
                    "FILE_READ_ERR \"quoted \\\"x\\\" and\\nnext \\\\ \\q\"  // trailing comment\n"
                    "FILE_WRITE_ERR 'it''s'\n"
                    "NO_SUCH_SYMBOL some text\n"
                    "FILE_OPEN_ERR repeated\n"
                    "FILE_SEEK_ERR \"text\" garbage\n"
                    "FILE_ERR\n"
                    "[next]\n"
                    "FILE_CREATE_ERR never read\n");
  // The log has to be in place before the load, since the reports are written while the file is
  // read.
  vtest::ScopedLogModule errors(QORMOD_KERNELAPI);
  load_UIlang_strings("de", "en");
  ASSERT_NE(translated(FILE_OPEN_ERR), nullptr);
  // The first entry wins over the repeated one. The blanks around the symbol, the equals sign and
  // the carriage return are not part of the text.
  EXPECT_STREQ(translated(FILE_OPEN_ERR), "Datei kann nicht ge\xC3\xB6" "ffnet werden");
  EXPECT_STREQ(translated(FILE_READ_ERR), "quoted \"x\" and\nnext \\ \\q");
  EXPECT_STREQ(translated(FILE_WRITE_ERR), "it's");
  // Text after the closing quote is reported, but the quoted part is still used.
  EXPECT_STREQ(translated(FILE_SEEK_ERR), "text");
  EXPECT_EQ(translated(FILE_ERR), nullptr);
  // Reading stops at the second section header, so this entry does not count.
  EXPECT_EQ(translated(FILE_CREATE_ERR), nullptr);
  std::string lines = joined(errors.log());
  EXPECT_NE(lines.find("#7"), std::string::npos) << lines;
  EXPECT_NE(lines.find("NO_SUCH_SYMBOL"), std::string::npos) << lines;
  EXPECT_NE(lines.find("#8"), std::string::npos) << lines;
  EXPECT_NE(lines.find("garbage"), std::string::npos) << lines;

  // The same language again reads nothing; another one drops the first.
  ztest::write_file(dir / "ErrMsg_de.txt", "FILE_OPEN_ERR changed\n");
  load_UIlang_strings("de", "en");
  EXPECT_STREQ(translated(FILE_OPEN_ERR), "Datei kann nicht ge\xC3\xB6" "ffnet werden");
  ztest::write_file(dir / "ErrMsg_fr.txt", "FILE_READ_ERR lecture\n");
  load_UIlang_strings("fr", "en");
  // Changing the language clears the old texts even where the new file has no entry, so two
  // languages do not mix.
  EXPECT_EQ(translated(FILE_OPEN_ERR), nullptr);
  EXPECT_STREQ(translated(FILE_READ_ERR), "lecture");
}

TEST_F(UILang, FallbackArchiveAndMissingFiles) {
  ztest::write_file(dir / "ErrMsg_en.txt", "FILE_OPEN_ERR english fallback\n");
  // There is no file for "xx", so the second language supplies the text.
  load_UIlang_strings("xx", "en");
  EXPECT_STREQ(translated(FILE_OPEN_ERR), "english fallback");

  // Only in the archive.
  ASSERT_EQ(ztest::run("rm " + ztest::quote(dir / "ErrMsg_en.txt")), 0);
  // The archive is written in zip format in spite of its file extension. The English file is gone
  // by now, so the text can come only from here.
  ASSERT_EQ(ztest::python("import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                          "  z.writestr('ErrMsg_it.txt', 'FILE_OPEN_ERR dal archivio\\n')\n",
                          ztest::quote(dir / "ErrMsg.txz")),
            0);
  load_UIlang_strings("it", "en");
  EXPECT_STREQ(translated(FILE_OPEN_ERR), "dal archivio");

  // Nothing anywhere, or a code that is no language: untranslated, and the
  // caller's error state untouched.
  vtest::ScopedLogModule errors(QORMOD_KERNELAPI);
  load_UIlang_strings("zz", "yy");
  EXPECT_EQ(translated(FILE_OPEN_ERR), nullptr);
  // This is the name that the code "." would produce, "ErrMsg_" + "." + ".txt". As the file
  // exists, a null result shows that the code was refused and not merely that no file was found.
  ztest::write_file(dir / "ErrMsg_..txt", "FILE_OPEN_ERR sneaky\n");
  load_UIlang_strings("../x", ".");
  EXPECT_EQ(translated(FILE_OPEN_ERR), nullptr);
  EXPECT_TRUE(errors->texts().empty()) << joined(errors.log());
}

}  // namespace
