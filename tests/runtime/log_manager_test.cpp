// The log manager and the module logger: the ini grammar (tables of files),
// the log file name, the line layout byte for byte, levels and filtering.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/folder_hooks.h"
#include "platform/syscall_faults.h"
#include "support/temp_folder.h"
#include "vostrel/vostrel.h"

namespace {

using vtest::read_file;
using vtest::write_file;

// Each line comes back without its '\n'. An empty line in the middle is kept, while a final '\n'
// adds no empty last line: "a\n\nb\n" gives "a", "", "b". Empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// A manager of the test's own, over an ini file in a private folder. The
// library's own manager is released first, so that ReleaseLogMan destroys
// this one.
class LogTest : public testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests can use m_man without
  // checking it.
  void SetUp() override {
    ASSERT_TRUE(m_dir.ok());
    ReleaseLogMan();
    g_ILogManager = nullptr;
    ASSERT_EQ(CreateLogMan(&m_man), 0);
    ASSERT_NE(m_man, nullptr);
  }
  // Runs before m_dir is destroyed, so the manager is gone before the folder that holds its files.
  void TearDown() override { ReleaseLogMan(); }

  std::string ini_path() const { return m_dir / "test.ini"; }
  // The name the manager picks when the ini file gives no usable logfilename: the ini file's own
  // name with its extension replaced by ".log".
  std::string log_path() const { return m_dir / "test.log"; }

  // Writes the ini file and runs Init on it.
  int init(const std::string& ini) {
    // EXPECT, not ASSERT: this method returns a value, and a fatal assertion can only be used in a
    // function returning void.
    EXPECT_TRUE(write_file(ini_path(), ini));
    return m_man->Init(ini_path().c_str());
  }
  ILogModule* module(const char* name) {
    // The pointer starts as a non-null dummy so that the check below also covers failure:
    // CreateModule must then store null itself. If it left the pointer alone, the 1 would remain
    // and the comparison would fail.
    ILogModule* out = reinterpret_cast<ILogModule*>(1);
    int result = m_man->CreateModule(name, &out);
    EXPECT_EQ(result == 0, out != nullptr) << name;
    return out;
  }
  // The lines of the log file after its four header lines.
  std::vector<std::string> body(const std::string& path = std::string()) {
    std::vector<std::string> lines = split_lines(read_file(path.empty() ? log_path() : path));
    if (lines.size() < 4) return {};
    return std::vector<std::string>(lines.begin() + 4, lines.end());
  }

  vtest::TempFolder m_dir;
  ILogMan* m_man = nullptr;
};

// Every line passed in must end with '\n'; otherwise end_moduledef would be glued to the last one
// and the definition would not be closed.
std::string module_def(const std::string& lines) { return "begin_moduledef\n" + lines + "end_moduledef\n"; }

// The level a logger lets through: the highest level of eight lines, one
// per level, that it writes (-1: none).
int level_written(ILogModule* log, const std::string& path) {
  for (int level = 0; level < 8; ++level) log->Log(level, "f", level, "level %d", level);
  int highest = -1;
  std::vector<std::string> lines = split_lines(read_file(path));
  for (const std::string& line : lines) {
    int level;
    // The 6 is the length of "level ". A line where no number follows that word is passed over.
    if (line.find("level ") != std::string::npos && sscanf(line.c_str() + line.find("level ") + 6, "%d", &level) == 1)
      highest = level > highest ? level : highest;
  }
  return highest;
}

struct IniCase {
  const char* what;
  std::string ini;
  int initResult;
  const char* module;  // asked for with CreateModule
  int level;           // of its logger, -1 for none
};

// Every case gets a new manager and a new log file, because definitions stay in a manager across
// Init calls and would leak into the next case. The level is measured by writing through the
// logger, not by asking for it.
TEST_F(LogTest, IniGrammar) {
  // Exactly one full piece of a long line. The reader takes these 999 bytes as one unknown line
  // and ignores it, then reads "state = active" as a line of its own, so the module becomes
  // active.
  const std::string longComment(999, 'x');
  // A bad line fails the whole Init (-1), while an unknown line or an inactive module leaves it at
  // 0 and just yields no logger. In "every level name" all six words must be accepted for Init to
  // return 0, but only module e is then measured: event is level 4.
  const std::vector<IniCase> cases = {
      {"active trace module", module_def("name = Kernel\nstate = active\nloglevel = trace\n"), 0, "Kernel", 6},
      {"other names get none", module_def("name = Kernel\nstate = active\nloglevel = trace\n"), 0, "FileManager", -1},
      {"names in any case, level 0 by default", module_def("name = KERNEL\nstate = active\n"), 0, "Kernel", 0},
      {"verbose", module_def("name = Kernel\nstate = Active\nloglevel = Verbose\n"), 0, "Kernel", 7},
      {"trace trace", module_def("name = Kernel\nstate = active\nloglevel = trace trace\n"), 0, "Kernel", 7},
      {"every level name",
       module_def("name = a\nstate = active\nloglevel = unknown\n") +
           module_def("name = b\nstate = active\nloglevel = FatalError\n") +
           module_def("name = c\nstate = active\nloglevel = error\n") +
           module_def("name = d\nstate = active\nloglevel = assert\n") +
           module_def("name = e\nstate = active\nloglevel = event\n") +
           module_def("name = f\nstate = active\nloglevel = warning\n"),
       0, "e", 4},
      {"an unknown level is a bad line", module_def("name = Kernel\nstate = active\nloglevel = loud\n"), -1, "Kernel",
       -1},
      {"inactive", module_def("name = Kernel\nstate = asleep\nloglevel = trace\n"), 0, "Kernel", -1},
      {"state without '=' is a bad line", module_def("name = Kernel\nstate active\n"), -1, "Kernel", -1},
      {"an empty value is a bad line", module_def("name = Kernel\nstate = \t\n"), -1, "Kernel", -1},
      {"a comment after a blank", module_def("name = Kernel // the kernel\nstate = active\n"), 0, "Kernel", 0},
      {"a comment after a tab", module_def("name = Kernel\t// the kernel\nstate = active\n"), 0, "Kernel", 0},
      {"// inside a value", module_def("name = a//b\nstate = active\n"), 0, "a//b", 0},
      {"a line that begins with // is ignored", module_def("name = Kernel\n// state = active\n"), 0, "Kernel", -1},
      {"keywords in any case, leading white space, CRLF",
       "  BEGIN_MODULEDEF\r\n\tName = Kernel\r\n State = ACTIVE\r\n LogLevel = Error\r\nEnd_ModuleDef\r\n", 0,
       "Kernel", 2},
      {"unknown lines and blank lines are ignored",
       "\n   \nsomething else\n" + module_def("name = Kernel\nstate = active\nremark = yes\n"), 0, "Kernel", 0},
      {"a marker hides its lines",
       module_def("name = Kernel\nbegin_marker\nname = Other\nstate = active\nend_marker\nstate = active\n"), 0,
       "Kernel", 0},
      {"a later definition replaces an earlier one",
       module_def("name = Kernel\nstate = active\nloglevel = trace\n") +
           module_def("name = kernel\nstate = active\nloglevel = warning\n"),
       0, "Kernel", 5},
      {"a definition ends only with end_moduledef", "begin_moduledef\nname = Kernel\nstate = active\n", 0, "Kernel",
       -1},
      {"a line longer than 999 bytes is read in pieces",
       "begin_moduledef\nname = Kernel\n" + longComment + "state = active\nend_moduledef\n", 0, "Kernel", 0},
      {"no definition at all", "// nothing\n", 0, "Kernel", -1},
  };
  for (const IniCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, a log file from the case before would break the "<missing>" check below and
    // add its lines to the level count.
    unlink(log_path().c_str());
    ReleaseLogMan();
    ASSERT_EQ(CreateLogMan(&m_man), 0);
    EXPECT_EQ(init(c.ini), c.initResult);
    ILogModule* log = module(c.module);
    // A failed Init must leave no log file behind.
    if (c.initResult != 0) EXPECT_EQ(read_file(log_path()), "<missing>");
    if (c.level < 0) {
      EXPECT_EQ(log, nullptr);
      // There is no logger to write through in these cases, so the level check is skipped.
      continue;
    }
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(level_written(log, log_path()), c.level);
  }
}

// The same valid text is used throughout, so only the file's mode or path can make Init fail.
// Write permission for group or others is refused; 0644 is accepted.
TEST_F(LogTest, IniFileMustBeSafe) {
  const std::string ini = module_def("name = Kernel\nstate = active\n");
  ASSERT_TRUE(write_file(ini_path(), ini));
  ASSERT_EQ(chmod(ini_path().c_str(), 0666), 0);
  EXPECT_EQ(m_man->Init(ini_path().c_str()), -1) << "writable by others";
  ASSERT_EQ(chmod(ini_path().c_str(), 0620), 0);
  EXPECT_EQ(m_man->Init(ini_path().c_str()), -1) << "writable by the group";
  // Restores an acceptable mode now, so that the last Init of this test can succeed on the same
  // file.
  ASSERT_EQ(chmod(ini_path().c_str(), 0644), 0);
  EXPECT_EQ(m_man->Init((m_dir / "missing.ini").c_str()), -1);
  EXPECT_EQ(m_man->Init(m_dir.path().c_str()), -1) << "a folder";
  EXPECT_EQ(m_man->Init(nullptr), -1);
  ILogModule* log = nullptr;
  // After nothing but failed Init calls the manager hands out no logger, though the ini file does
  // define Kernel.
  EXPECT_EQ(m_man->CreateModule("Kernel", &log), -1);
  EXPECT_EQ(log, nullptr);
  // The earlier failures do not spoil the manager: a good Init still works on it.
  EXPECT_EQ(m_man->Init(ini_path().c_str()), 0);
  EXPECT_NE(module("Kernel"), nullptr);
}

// The log path is a symbolic link set up in advance. The ini text is valid, so the -1 comes from
// opening the log file. The target must keep its content, neither emptied nor appended to.
TEST_F(LogTest, LogFileIsNotReachedThroughALink) {
  const std::string target = m_dir / "target";
  ASSERT_TRUE(write_file(target, "keep"));
  ASSERT_EQ(symlink(target.c_str(), log_path().c_str()), 0);
  EXPECT_EQ(init(module_def("name = Kernel\nstate = active\n")), -1);
  EXPECT_EQ(read_file(target), "keep");
  EXPECT_EQ(module("Kernel"), nullptr);
}

// Each case gives a logfilename expression and the file it must produce. Words and quoted strings
// are joined without a separator, and ".log" is added only when the result has no extension:
// "mylog.LOG" stays as it is. The last two cases, an unknown word and an unclosed quote, are no
// errors; the name falls back to the ini file's.
TEST_F(LogTest, LogFileNames) {
  char exe[PATH_MAX];
  // readlink writes no terminating zero, so one byte is kept free for the one added below.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = 0;
  std::string exeBase = strrchr(exe, '/') + 1;
  // Cut at the first '.', as proc_name is expected to be. Without a '.' find returns npos and
  // substr keeps the whole name.
  exeBase = exeBase.substr(0, exeBase.find('.'));
  const std::string dir = m_dir.path() + "/";
  const std::string pid = std::to_string(getpid());
  struct NameCase {
    std::string expression;
    std::string file;
  } cases[] = {
      {"ini_path \"trace_\" proc_id", dir + "trace_" + pid + ".log"},
      {"ini_path \"mylog.LOG\"", dir + "mylog.LOG"},
      {"INI_PATH \"a\\\"b\"proc_64", dir + "a\"b64.log"},
      {"ini_path\t\"n_\" proc_name", dir + "n_" + exeBase + ".log"},
      {"ini_path \"x\" append_proc_name", dir + "x" + exeBase + ".log"},
      {"somewhere", dir + "test.log"},
      {"ini_path \"open", dir + "test.log"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.expression);
    ReleaseLogMan();
    ASSERT_EQ(CreateLogMan(&m_man), 0);
    // The file must not exist beforehand, or finding it after Init would prove nothing.
    unlink(c.file.c_str());
    ASSERT_EQ(init("logfilename = " + c.expression + "\n" + module_def("name = Kernel\nstate = active\n")), 0);
    ILogModule* log = module("Kernel");
    ASSERT_NE(log, nullptr);
    // The folder is reported with its final '/', so a file name can be appended directly.
    EXPECT_EQ(std::string(log->GetLogDir()), dir);
    EXPECT_NE(read_file(c.file), "<missing>");
    unlink(c.file.c_str());
  }
  // logfilename inside a definition does nothing; a folder's '.' is no
  // extension.
  const std::string dotted = m_dir / "x.d";
  ASSERT_EQ(mkdir(dotted.c_str(), 0700), 0);
  ASSERT_TRUE(write_file(dotted + "/ini", "begin_moduledef\nlogfilename = ini_path \"other\"\nend_moduledef\n"));
  EXPECT_EQ(m_man->Init((dotted + "/ini").c_str()), 0);
  // One file proves both points: an obeyed logfilename would have given other.log, and a '.' taken
  // from the folder would have cut the path to x.log.
  EXPECT_NE(read_file(dotted + "/ini.log"), "<missing>");
}

// With no module defined the log still gets its four header lines, and ReleaseLogMan adds the exit
// line, five in all.
TEST_F(LogTest, HeaderAndExitLine) {
  ASSERT_EQ(init("logfilename = ini_path \"h\"\n"), 0);
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = 0;
  ReleaseLogMan();
  ReleaseLogMan();  // a second release does nothing
  std::vector<std::string> lines = split_lines(read_file(m_dir / "h.log"));
  ASSERT_EQ(lines.size(), 5u);
  // The date has the layout of ctime, in which a day below 10 is padded with a blank; hence the [
  // 0-9] before the second digit.
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("Log file generated on \\w{3} \\w{3} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}")))
      << lines[0];
  EXPECT_EQ(lines[1], "Ini file: " + ini_path());
  EXPECT_EQ(lines[2], std::string(80, '-'));
  const std::string process = std::string(exe) + " (PID " + std::to_string(getpid()) + ")";
  EXPECT_EQ(lines[3], "<LOG_SYS> New process: " + process);
  EXPECT_EQ(lines[4], "<LOG_SYS> Process exit: " + process);
  // m_man still pointed to the released manager; this gives the fixture a live one again.
  ASSERT_EQ(CreateLogMan(&m_man), 0);
}

// The tail of a log line: the padding, then the source file and line number. The callers work out
// the padding from the message length.
std::string src(size_t pad, const std::string& file, int line) {
  return std::string(pad, ' ') + "Src: " + file + " Line: " + std::to_string(line);
}

// The message is padded to 70 characters before "Src:". One of 70 or more goes on to the next
// multiple of ten, so at least one blank remains: 69 gets 1, 70 gets 10, 75 gets 5. The leading
// blank and the level tag are not counted, so "x=5" gets 67 after " <Error> ".
TEST_F(LogTest, LineLayoutWithoutColumns) {
  ASSERT_EQ(init(module_def("name = Kernel\nstate = active\nloglevel = verbose\n")), 0);
  ILogModule* log = module("Kernel");
  ASSERT_NE(log, nullptr);
  // The low byte of the first argument is the level: 0x30002 is level 2, Error. The higher bits do
  // not change the tag.
  log->Log(0x30002, "a", 12, "x=%d", 5);
  // Levels 6 and 7 have no tag in the line, so just the leading blank stands before the message.
  log->Log(6, "b", 1, "%s", std::string(75, 'm').c_str());
  log->Log(6, "b", 2, "%s", std::string(70, 'm').c_str());
  log->Log(6, "b", 3, "%s", std::string(69, 'm').c_str());
  // A leading '|' marks a continuation: the bar is removed, and the line has neither the leading
  // blank nor the "Src:" tail.
  log->Log(2, "c", 4, "|more");
  // The final newline is dropped, and the padding counts from the last inner newline: "lines" has
  // 5 characters and gets 65.
  log->Log(5, "c", 5, "two\nlines\n");
  // "%p" is widened to "[ptr 0x...]" with 16 digits, while the escaped "%%p" must come out as a
  // plain "%p". The text is then 35 characters long and gets 35 blanks.
  log->Log(7, "c", 6, "ptr %p and %%p", reinterpret_cast<void*>(0x1234));
  log->LogF("[%i] %s Return 0x%x", 3, "fn", 0u, 6, "d", 7);
  // An empty list is enough here: the argument format passed with it is "", so nothing is read
  // from it.
  va_list none = {};
  log->LogV("[%i]>%s(", 3, "fn", "", none, ");", 6, "d", 8);
  // The second byte holds 200, yet the line must still be written with the tag of level 1.
  log->Log(0x20000 | (200 << 8) | 1, "e", 9, "out of table");
  const std::vector<std::string> expected = {
      " <Error> x=5" + src(67, "a", 12),
      " " + std::string(75, 'm') + src(5, "b", 1),
      " " + std::string(70, 'm') + src(10, "b", 2),
      " " + std::string(69, 'm') + src(1, "b", 3),
      "<Error> more",
      " <Warning> two",
      "lines" + src(65, "c", 5),
      " ptr [ptr 0x0000000000001234] and %p" + src(35, "c", 6),
      " [3] fn Return 0x0" + src(53, "d", 7),
      " [3]>fn();" + src(61, "d", 8),
      " <FatalError> out of table" + src(58, "e", 9),
  };
  EXPECT_EQ(body(), expected);
}

// The columns come from the messageformat line outside the definition; the one inside it,
// threadid, adds nothing. The padding still counts the message alone: "gone" gets 66 whatever
// stands before it.
TEST_F(LogTest, LineLayoutWithColumns) {
  ASSERT_EQ(init("messageformat = LogNumber,Time,ModuleName\n" +
                 module_def("name = FileManager\nstate = active\nloglevel = trace\nmessageformat = threadid\n")),
            0);
  ILogModule* log = module("FileManager");
  ASSERT_NE(log, nullptr);
  log->Log(0x30A01, "RmMem", 7, "gone");
  // A continuation has no columns and uses up no number: the next full line is number 2.
  log->Log(4, "x", 8, "|cont");
  log->Log(4, "x", 9, "next");
  std::vector<std::string> lines = body();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("1 \\d\\d:\\d\\d:\\d\\d\\.\\d{3} RmMem\\(\\): <FatalError> gone" +
                                                    src(66, "RmMem", 7))))
      << lines[0];
  EXPECT_EQ(lines[1], "<Event> cont");
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("2 \\d\\d:\\d\\d:\\d\\d\\.\\d{3} FileManager\\(\\): <Event> next" +
                                                    src(66, "x", 9))))
      << lines[2];
}

// The thread column as the log should show it. It names the calling thread, so it must be called
// on the thread whose line is checked.
std::string thread_tag() {
  char tag[32];
  snprintf(tag, sizeof tag, "TH=0x%016X", unsigned(nsW32_GetCurrentThreadId()));
  return tag;
}

// The format words are separated by blanks here and by commas in the test before; both must be
// understood.
TEST_F(LogTest, LineLayoutWithEveryColumn) {
  ASSERT_EQ(init("messageformat = lognumber time modulename threadname memsize\n" +
                 module_def("name = KernelAPI\nstate = active\nloglevel = error\n")),
            0);
  ILogModule* log = module("KernelAPI");
  ASSERT_NE(log, nullptr);
  std::string otherTag;
  std::thread other([&] {
    // Taken inside the thread, because the tag depends on who asks. The main thread reads it only
    // after join, so there is no race on the string.
    otherTag = thread_tag();
    log->Log(2, "o", 1, "other");
  });
  other.join();
  log->Log(2, "f", 2, "text");
  log->Log(2, "f", 3, "again");
  log->Log(2, "f", 4, "|cont");
  std::vector<std::string> lines = body();
  ASSERT_EQ(lines.size(), 4u);
  const std::string time = "\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ";
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("1 " + time + "KernelAPI\\(" + otherTag +
                                                    ", 0\\.0MB\\): <Error> other" + src(65, "o", 1))))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("2 " + time + "KernelAPI\\(" + thread_tag() +
                                                    ", 0\\.0MB\\): <Error> text" + src(66, "f", 2))))
      << lines[1];
  // The main thread wrote the line before this one too, and the column shrinks to "TH" without the
  // number.
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("3 " + time + "KernelAPI\\(TH, 0\\.0MB\\): <Error> again" +
                                                    src(65, "f", 3))))
      << lines[2];
  EXPECT_EQ(lines[3], "<Error> cont");
}

// The module lets levels 0 to 2 through. A dropped line is no error: Log returns 0 for it just as
// for a written one.
TEST_F(LogTest, LevelsAndFiltering) {
  ASSERT_EQ(init(module_def("name = KernelAPI\nstate = active\nloglevel = error\n")), 0);
  ILogModule* log = module("KernelAPI");
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->Log(2, "f", 1, "kept"), 0);
  EXPECT_EQ(log->Log(5, "f", 2, "dropped"), 0);
  EXPECT_EQ(log->Log(0x30002, "f", 3, "kept"), 0);
  EXPECT_EQ(log->Log(0x30005, "f", 4, "dropped"), 0);
  // A null format is an error only if the line would be written. At level 5 the filter answers
  // first and the result is 0.
  EXPECT_EQ(log->Log(2, "f", 5, nullptr), -1);
  EXPECT_EQ(log->Log(5, "f", 5, nullptr), 0);
  // Unlike Log, LogF and LogV return 0 for a null format even at a level that passes. They write
  // nothing, as the count of two lines below shows.
  EXPECT_EQ(log->LogF(nullptr, 0, "", 0, 2, "f", 6), 0);
  va_list none = {};
  EXPECT_EQ(log->LogV(nullptr, 0, "", "dropped", none, "", 2, "f", 6), 0);
  // From here on even level 2 is dropped. BeginMessage reports -1, so no message is open, and the
  // EndMessage after it does nothing.
  EXPECT_EQ(log->Disable(), 0);
  EXPECT_EQ(log->Log(2, "f", 7, "dropped"), 0);
  EXPECT_EQ(log->BeginMessage("dropped"), -1);
  EXPECT_EQ(log->EndMessage(2, "f", 8), 0);
  std::vector<std::string> lines = body();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], " <Error> kept" + src(66, "f", 1));
  EXPECT_EQ(lines[1], " <Error> kept" + src(66, "f", 3));
}

// BeginMessage takes the lock and EndMessage gives it back, so each successful BeginMessage needs
// its EndMessage on the same thread. The level is known only at EndMessage, which therefore
// decides whether the collected text is written.
TEST_F(LogTest, MessagesBuiltFromPieces) {
  ASSERT_EQ(init(module_def("name = Kernel\nstate = active\nloglevel = warning\n")), 0);
  ILogModule* log = module("Kernel");
  ASSERT_NE(log, nullptr);
  // Without an open message AppendMessage fails, while EndMessage returns 0 and writes nothing.
  EXPECT_EQ(log->AppendMessage("no message open"), -1);
  EXPECT_EQ(log->EndMessage(2, "f", 1), 0);
  EXPECT_EQ(log->BeginMessage(nullptr), -1);
  EXPECT_EQ(log->BeginMessage("a=%d", 1), 0);
  // A filtered line of another thread neither waits for the message nor
  // touches it.
  std::thread other([&] { log->Log(7, "o", 1, "filtered"); });
  // This thread still holds the message open. If the filtered line waited for the lock, the join
  // would hang.
  other.join();
  EXPECT_EQ(log->AppendMessage(", p=%p", nullptr), 0);
  EXPECT_EQ(log->EndMessage(5, "f", 2), 0);
  // A filtered EndMessage writes nothing and frees the lock: the other
  // thread's line gets through.
  EXPECT_EQ(log->BeginMessage("filtered"), 0);
  EXPECT_EQ(log->EndMessage(6, "f", 3), 0);
  std::thread writer([&] { log->Log(2, "o", 4, "other"); });
  writer.join();
  std::vector<std::string> lines = body();
  ASSERT_EQ(lines.size(), 2u);
  // A null pointer is shown as "[ptr 0x0]", without the 16 digits. "a=1, p=[ptr 0x0]" is 16
  // characters, hence 54 blanks.
  EXPECT_EQ(lines[0], " <Warning> a=1, p=[ptr 0x0]" + src(54, "f", 2));
  EXPECT_EQ(lines[1], " <Error> other" + src(65, "o", 4));
}

// A logger is not tied to the file that was open when it was made: the same pointer writes to
// whichever file its manager has open now.
TEST_F(LogTest, SecondInitClosesTheOldFile) {
  ASSERT_EQ(init(module_def("name = Kernel\nstate = active\n")), 0);
  ILogModule* log = module("Kernel");
  ASSERT_NE(log, nullptr);
  log->Log(0, "f", 1, "first");
  const std::string second = m_dir / "second.ini";
  ASSERT_TRUE(write_file(second, "logfilename = ini_path \"second\"\n"));
  EXPECT_EQ(m_man->Init(second.c_str()), 0);
  log->Log(0, "f", 2, "second");
  // Modules read before stay defined.
  EXPECT_NE(module("Kernel"), nullptr);
  // The list is exact, so it also shows that changing files writes no exit line into the old one.
  EXPECT_EQ(body(), std::vector<std::string>{" <Unknown> first" + src(65, "f", 1)});
  EXPECT_EQ(body(m_dir / "second.log"), std::vector<std::string>{" <Unknown> second" + src(64, "f", 2)});
  // A failing Init leaves the manager closed.
  EXPECT_EQ(m_man->Init((m_dir / "missing.ini").c_str()), -1);
  log->Log(0, "f", 3, "dropped");
  EXPECT_EQ(body(m_dir / "second.log").size(), 1u);
}

TEST_F(LogTest, LoggersOutliveTheirManager) {
  ASSERT_EQ(init(module_def("name = Kernel\nstate = active\n")), 0);
  ILogModule* log = module("Kernel");
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(std::string(log->GetLogDir()), m_dir.path() + "/");
  ReleaseLogMan();
  // An empty string, not null, so a caller can still use the result as text.
  EXPECT_STREQ(log->GetLogDir(), "");
  EXPECT_EQ(log->Log(0, "f", 1, "dropped"), 0);
  EXPECT_EQ(log->BeginMessage("dropped"), -1);
  ASSERT_EQ(CreateLogMan(&m_man), 0);
  // ReleaseModules deletes the loggers.
  ASSERT_EQ(init(module_def("name = Kernel\nstate = active\n")), 0);
  ASSERT_NE(module("Kernel"), nullptr);
  // Comes last, as pointers obtained from module() must not be used after it.
  EXPECT_EQ(m_man->ReleaseModules(), 0);
}

TEST_F(LogTest, FolderWordsOfTheLogFileName) {
  // In a child whose home is the test's folder, found afresh.
  const std::string home = m_dir.path();
  // The changed HOME stays in the child and cannot disturb other tests. The child's result must be
  // 0, which means no case failed.
  EXPECT_EQ(vtest::in_child([&] {
    setenv("HOME", home.c_str(), 1);
    // Must follow setenv: folders the library has already looked up would otherwise still point to
    // the old home.
    vostrel_forget_folders();
    char userApp[4096];
    RmGetUserAppPath(userApp, sizeof userApp);
    const struct {
      const char* expression;
      std::string file;
    } cases[] = {
        {"~ \"tilde\"", home + "/tilde.log"},
        {"doc_path \"doc\"", home + "/doc.log"},  // no Documents folder: home
        {"usr_path \"usr\"", std::string(userApp) + "usr.log"},
    };
    int failed = 0;
    for (const auto& c : cases) {
      ILogMan* man = nullptr;
      ReleaseLogMan();
      CreateLogMan(&man);
      if (!write_file(home + "/w.ini", std::string("logfilename = ") + c.expression + "\n") ||
          man->Init((home + "/w.ini").c_str()) != 0 || read_file(c.file) == "<missing>")
        failed = failed * 10 + int(&c - cases) + 1;
    }
    ReleaseLogMan();
    return failed;
  }), 0);
}

// Log returns 0 whatever happens to the write. Each fault scope ends with its block, so the later
// lines and the reading of the file run without faults.
TEST_F(LogTest, FileFaultsAreSilentAndLinesStayWhole) {
  using vostrel::sys::Call;
  ASSERT_EQ(init(module_def("name = Kernel\nstate = active\n")), 0);
  ILogModule* log = module("Kernel");
  ASSERT_NE(log, nullptr);
  {
    vostrel::sys::SysFaultScope faults;
    // A write that takes only part of the bytes must be continued until the line is complete.
    faults.cut(Call::write, 1, 5, 4);
    EXPECT_EQ(log->Log(0, "f", 1, "cut in pieces"), 0);
  }
  {
    vostrel::sys::SysFaultScope faults;
    // The failed line is lost as a whole: no fragment of it may appear before "after".
    faults.fail(Call::write, 1, ENOSPC);
    EXPECT_EQ(log->Log(0, "f", 2, "lost"), 0);
  }
  EXPECT_EQ(log->Log(0, "f", 3, "after"), 0);
  EXPECT_EQ(body(), (std::vector<std::string>{" <Unknown> cut in pieces" + src(57, "f", 1),
                                              " <Unknown> after" + src(65, "f", 3)}));
  // A read error of the ini file is a failed Init.
  {
    vostrel::sys::SysFaultScope faults;
    faults.fail(Call::fread, 1, EIO);
    EXPECT_EQ(m_man->Init(ini_path().c_str()), -1);
  }
  // Kernel was defined by the first Init, but after a failed one the manager gives out no logger.
  EXPECT_EQ(module("Kernel"), nullptr);
}

// The limit applies to the format after "%p" has grown into the 8 characters "[ptr %p]". 1,995 + 8
// is 2,003, more than 1,999, so the piece is left out entirely and 1,995 characters remain, padded
// with 5 blanks to 2,000.
TEST_F(LogTest, LongFormatsAreCutAtAWholePiece) {
  ASSERT_EQ(init(module_def("name = Kernel\nstate = active\n")), 0);
  ILogModule* log = module("Kernel");
  ASSERT_NE(log, nullptr);
  // The rewritten format would pass 1,999 characters inside "[ptr %p]".
  const std::string a(1995, 'a');
  log->Log(0, "f", 1, (a + "%p").c_str(), nullptr);
  // A '%' left alone at the cut is dropped.
  const std::string b(1998, 'b');
  // After 1,998 characters there is room for one more, which would be the '%' of "%d". Left in, it
  // would be an incomplete conversion at the end of the format.
  log->Log(0, "f", 2, (b + "%d%p").c_str(), 7, nullptr);
  EXPECT_EQ(body(), (std::vector<std::string>{" <Unknown> " + a + src(5, "f", 1),
                                              " <Unknown> " + b + src(2, "f", 2)}));
}

}  // namespace
