// Stream and storage objects, the manager and the utilities: the cases of
// their contracts in throwing and code forms.
#include <fcntl.h>
#include <unistd.h>

#include "FileManager/CFMFileBuffered.h"
#include "FileManager/CManager.h"
#include "FileManager/CNormalFile.h"
#include "fm_fixture.h"
#include "platform/syscall_faults.h"
#include "support/wtext.h"
#include "vostrel/filemanager.h"

using fmtest::code_of;
using fmtest::get;
using fmtest::put;
using fmtest::W;
using vostrel::sys::Call;
using vostrel::sys::SysFaultScope;

namespace {
class Streams : public fmtest::TempDirTest {};
class Storages : public fmtest::TempDirTest {};
class Utils : public fmtest::TempDirTest {};
// The byte at offset i is the last decimal digit of i, so expected contents can be worked out from
// an offset.
std::string digits(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += char('0' + i % 10);
  return s;
}
}  // namespace

// Each operation on an object that was never opened must give the same error, except Close, which
// has nothing to do and succeeds.
TEST_F(Streams, ClosedObjectsRefuseWithInvalidHandle) {
  CFMStreamExcp s;
  char b[4];
  unsigned type;
  EXPECT_EQ(code_of([&] { s.Read(b, 4); }), FILE_INVALIDHANDLE_ERR);
  EXPECT_EQ(code_of([&] { s.Write(b, 4); }), FILE_INVALIDHANDLE_ERR);
  EXPECT_EQ(code_of([&] { s.Seek(0, 0); }), FILE_INVALIDHANDLE_ERR);
  EXPECT_EQ(code_of([&] { s.Tell(); }), FILE_INVALIDHANDLE_ERR);
  EXPECT_EQ(code_of([&] { s.GetStreamSize(); }), FILE_INVALIDHANDLE_ERR);
  EXPECT_EQ(code_of([&] { s.GetStreamType(type); }), FILE_INVALIDHANDLE_ERR);
  EXPECT_EQ(code_of([&] { s.Commit(); }), FILE_INVALIDHANDLE_ERR);
  CFMStreamExcp other;
  EXPECT_EQ(code_of([&] { s.Clone(other); }), FILE_INVALIDHANDLE_ERR);
  EXPECT_EQ(code_of([&] { s.Close(); }), 0u);
  wchar_t name[8];
  // The name getter returns its code even in the throwing class, so it is compared directly
  // instead of through code_of.
  EXPECT_EQ(s.GetStreamName(name, 8), FILE_INVALIDHANDLE_ERR);
  CFMStorageExcp st;
  bool found;
  unsigned short t;
  EXPECT_EQ(code_of([&] { st.EnumFirstElement(L"*", name, 8, t, found); }), FILE_INVALIDHANDLE_ERR);
  EXPECT_EQ(code_of([&] { st.RemoveElement(L"x", true); }), FILE_INVALIDHANDLE_ERR);
}

TEST_F(Streams, BufferedWindowCases) {
  std::string path = root + "w.bin";
  put(path, digits(100));
  {
    CFMStreamExcp s(W(path).str(), FM_RDWR | FM_BUFFERED);
    char b[16] = {};
    // The ten bytes land at offset 10 and leave the position at 20, so the read that follows must
    // return the file's own bytes 20 to 29.
    s.Write("abcdefghij", 10, 10);
    EXPECT_EQ(s.Read(b, 10), 10u);  // the window was filled from the file first
    EXPECT_EQ(std::string(b, 10), digits(30).substr(20));
    // The check reads the file through a separate handle, so it sees the old bytes while the new
    // ones are still in the window.
    EXPECT_EQ(get(path), digits(100));  // nothing written before the flush
    s.Commit();
    EXPECT_EQ(get(path).substr(10, 10), "abcdefghij");
  }
  std::string fresh = root + "fresh.bin";
  CFMStreamExcp s(W(fresh).str(), FM_RDWR | FM_CREATE | FM_BUFFERED);
  s.Write("0123456789", 10);
  EXPECT_EQ(s.Tell(), 10);
  EXPECT_EQ(get(fresh), "");
  // The file is still empty at this point, so a size taken from the file alone would be 0.
  EXPECT_EQ(s.GetStreamSize(), 10u);  // counts the cached bytes
  s.Commit();
  EXPECT_EQ(get(fresh), "0123456789");
  // A read at the end of the stream returns 0.
  char b[4];
  EXPECT_EQ(s.Read(b, 4), 0u);
  // Reads of up to 4,096 bytes go through the window; larger ones do not.
  std::string big = root + "big.bin";
  put(big, std::string(10000, 'z'));
  CFMStreamExcp r(W(big).str(), FM_READ | FM_BUFFERED);
  std::vector<char> buf(5000);
  SysFaultScope count;
  // Counting starts after the open, so the numbers below belong to the reads alone.
  count.count();
  EXPECT_EQ(r.Read(buf.data(), 4096), 4096u);
  EXPECT_EQ(r.Read(buf.data(), 1), 1u);
  // One read for the window at 0, one at 4,096, and none through stdio.
  EXPECT_EQ(count.calls(Call::pread), 2u);
  EXPECT_EQ(count.calls(Call::fread), 0u);
  // The position is 4,097 and one more byte than the window limit is asked for, so the request
  // goes to stdio in one call and leaves the window reads at two.
  EXPECT_EQ(r.Read(buf.data(), 4097), 4097u);
  EXPECT_EQ(count.calls(Call::pread), 2u);
  EXPECT_EQ(count.calls(Call::fread), 1u);
  // A seek to end - 5 refills the window with the last 5 bytes.
  EXPECT_EQ(r.Seek(-5, 2), 9995u);
  EXPECT_EQ(r.Read(buf.data(), 100), 5u);
}

TEST_F(Streams, SizeChangeDropsCachedBytes) {
  std::string path = root + "t.bin";
  put(path, digits(50));
  CFMStreamExcp s(W(path).str(), FM_RDWR | FM_BUFFERED);
  char b[64];
  // This read brings all 50 bytes into the window. If the size change left them there, the last
  // read would return 50 instead of 20.
  EXPECT_EQ(s.Read(b, 50), 50u);
  s.SetStreamSize(20);
  // Setting the size also moves the position to the new end, so the test has to go back to the
  // start before reading.
  s.Seek(0, 0);
  EXPECT_EQ(s.Read(b, 64), 20u);  // the bytes beyond the new size are gone
}

TEST_F(Streams, CloseRunsEveryStepAndReportsTheFirstFailure) {
  std::string path = root + "c.bin";
  // The code form is used here: Close returns its error instead of throwing it.
  CFMStream s(W(path).str(), FM_RDWR | FM_CREATE | FM_BUFFERED);
  s.Write("data", 4);
  {
    SysFaultScope scope;
    // Both steps of the close fail: writing out the four cached bytes with ENOSPC, then fclose
    // with EIO. The disk-full code must win because it came first, and the stream must still end
    // up closed.
    scope.fail(Call::pwrite, 1, ENOSPC).fail(Call::fclose, 1, EIO);
    EXPECT_EQ(s.Close(), FILE_DISKFULL_ERR);
  }
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ(QORERR(s.m_Error.GetLastErrorId()), FILE_DISKFULL_ERR);
}

TEST_F(Streams, OpenAtOffsetCountsFromItsBase) {
  std::string path = root + "o.bin";
  put(path, digits(300));
  CFMStreamExcp s(W(path).str(), FM_READ);
  s.Seek(100, 0);
  CFMStreamExcp at;
  // The new stream takes the current file position, 100, as its own zero. Tell and Seek on it
  // count from there.
  s.OpenAtOffset(at);
  EXPECT_EQ(at.Tell(), 0);
  EXPECT_EQ(at.Seek(0, 0), 0u);
  char b[4] = {};
  at.Read(b, 3);
  EXPECT_EQ(std::string(b, 3), "012");  // file position 100
  // The position is 3 after the read, so this aims at 3 - 50 = -47. File position 53 exists, but
  // it lies before the base and is refused.
  EXPECT_EQ(code_of([&] { at.Seek(-50, 1); }), FILE_IO_ERR);
  // One made from the first counts from its own place in the file.
  at.Seek(50, 0);
  CFMStreamExcp nested;
  at.OpenAtOffset(nested);
  nested.Seek(0, 0);
  nested.Read(b, 3);
  EXPECT_EQ(std::string(b, 3), "012");  // file position 150
}

TEST_F(Streams, CloneOfDirtyBufferedStream) {
  std::string path = root + "d.bin";
  CFMStreamExcp s(W(path).str(), FM_RDWR | FM_CREATE | FM_BUFFERED);
  s.Write("hello world", 11);
  s.Seek(6, 0);
  // The text has not been committed, so the clone can read "world" only if the cached bytes are
  // made visible to it. It also takes over position 6.
  CFMStreamExcp c(s);
  EXPECT_EQ(c.Tell(), 6);
  char b[8] = {};
  EXPECT_EQ(c.Read(b, 5), 5u);
  EXPECT_STREQ(b, "world");
}

TEST_F(Streams, CopyToFilesAndSelfCopies) {
  std::string path = root + "src.txt";
  put(path, "source");
  link(path.c_str(), (root + "hard").c_str());
  symlink(path.c_str(), (root + "soft").c_str());
  CFMStreamExcp s(W(path).str(), FM_READ);
  s.Seek(2, 0);
  // Six spellings of the source itself: the plain path, a doubled slash, a dot, a detour through a
  // folder that does not exist, a hard link and a symbolic link. Comparing path text alone would
  // miss the links.
  for (std::string t : {path, root + "/src.txt", root + "./src.txt", root + "x/../src.txt", root + "hard", root + "soft"}) {
    EXPECT_EQ(code_of([&] { s.Copy(W(t).str(), 0, false); }), FILE_ACCESS_ERR) << t;
    // The refusal must come before the target is opened for writing, since a copy without append
    // would empty the source first.
    EXPECT_EQ(get(path), "source");
  }
  put(root + "dst.txt", "old-");
  // The last argument chooses appending. All six bytes are copied although the position is 2, so
  // Copy starts at the beginning; the Tell check below shows that it also puts the position back.
  EXPECT_EQ(s.Copy(W(root + "dst.txt").str(), 0, true), 6u);
  EXPECT_EQ(get(root + "dst.txt"), "old-source");
  EXPECT_EQ(s.Copy(W(root + "dst.txt").str(), 0, false), 6u);
  EXPECT_EQ(get(root + "dst.txt"), "source");
  EXPECT_EQ(s.Copy(W(root + "new/sub/dst.txt").str(), 0, false), 6u);  // folders made
  EXPECT_EQ(get(root + "new/sub/dst.txt"), "source");
  EXPECT_EQ(s.Tell(), 2);
  CFMStreamExcp t(W(root + "dst.txt").str(), FM_RDWR);
  // Unlike Copy, CopyTo starts at the current position: from 2 it takes "urc" and writes it over
  // the start of "source", which gives "urcrce".
  EXPECT_EQ(s.CopyTo(t, 3), 3u);
  // A copy of a stream onto itself moves nothing and reports 0 bytes.
  EXPECT_EQ(s.CopyTo(s, 3), 0u);
  // The target is closed before the check so that its bytes are in the file when it is read.
  t.Close();
  EXPECT_EQ(get(root + "dst.txt"), "urcrce");
}

TEST_F(Streams, NamesAndTypes) {
  std::string path = root + "name.txt";
  CFMStreamExcp s(W(path).str(), FM_RDWR | FM_CREATE);
  wchar_t small[5];
  // The cast picks the wide overload, as a bare nullptr would fit the narrow one too.
  EXPECT_EQ(s.GetStreamName(static_cast<wchar_t*>(nullptr), 10), FILE_TOOLARGE_ERR);
  // A name that does not fit is cut, not refused: five units keep four characters and the
  // terminator.
  EXPECT_EQ(s.GetStreamName(small, 5), 0u);
  EXPECT_EQ(vtest::WDump(small), path.substr(0, 4));
  char narrow[512];
  EXPECT_EQ(s.GetStreamName(narrow, 512), 0u);
  EXPECT_EQ(std::string(narrow), path);
  unsigned type = 0;
  // The type comes back twice, as the result and through the argument, and both must agree.
  EXPECT_EQ(s.GetStreamType(type), 17u);
  EXPECT_EQ(type, 17u);
}

TEST_F(Streams, CodeFormsKeepTheFirstError) {
  std::string missing = root + "missing.txt";
  // The code form does not throw from its constructor; a failed open leaves the object closed.
  CFMStream s(W(missing).str(), FM_READ);
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ(s.Open(W(root + "nodir/x").str(), FM_READ), FILE_NOTFOUND_ERR);
  // Each call returns its own code, while the record keeps the earlier one. That is why the two
  // checks below still find the not-found error.
  EXPECT_EQ(s.Open(L"", FM_READ), FILE_INVALIDPARAMETER_ERR);
  EXPECT_EQ(QORERR(s.m_Error.GetErrCode()), FILE_NOTFOUND_ERR);
  // Collecting the error empties the record, so the next failing Open is the one it holds
  // afterwards.
  EXPECT_EQ(QORERR(s.m_Error.GetLastErrorId()), FILE_NOTFOUND_ERR);
  EXPECT_EQ(s.Open(L"", FM_READ), FILE_INVALIDPARAMETER_ERR);
  EXPECT_EQ(QORERR(s.m_Error.GetErrCode()), FILE_INVALIDPARAMETER_ERR);
  bool open = true;
  EXPECT_EQ(s.IsOpen(open), 0u);
  EXPECT_FALSE(open);
  EXPECT_EQ(s.Close(), 0u);
}

TEST_F(Streams, NamedStreamReopensAndRegistryNames) {
  std::string path = root + "n.txt";
  put(path, "named");
  CFMNamedStream n(W(path).str(), FM_READ);
  wchar_t name[256];
  EXPECT_EQ(n.GetStreamName(name, 256), 0u);
  EXPECT_EQ(vtest::WDump(name), path);
  // The object keeps its name after Close, so Open needs no argument. Both rounds read all five
  // bytes, so each starts from the beginning.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(n.Open(), 0u);
    char b[8] = {};
    EXPECT_EQ(n.Read(b, 8), 5u);
    EXPECT_EQ(n.Close(), 0u);
  }
  // "?N" names the live stream N: a clone at its position.
  CFMStreamExcp live(W(path).str(), FM_READ);
  live.Seek(2, 0);
  std::string ref = "?" + std::to_string(live.GetStreamNumber());
  CFMStreamExcp viaNumber(W(ref).str(), FM_READ);
  EXPECT_EQ(viaNumber.Tell(), 2);
  CFMNamedStream namedRef(W(ref).str(), FM_READ);
  EXPECT_TRUE(namedRef.IsOpen());
  // An unknown number gives different codes: an invalid handle from the plain stream, a syntax
  // error from the named one.
  EXPECT_EQ(code_of([&] { CFMStreamExcp bad(L"?999999", FM_READ); }), FILE_INVALIDHANDLE_ERR);
  EXPECT_EQ(code_of([&] { CFMNamedStream bad(L"?999999", FM_READ); }), FILE_SYNTAX_ERR);
  EXPECT_EQ(code_of([&] { CFMStreamExcp bad(W(root + "x.zip|in").str(), FM_READ); }), FILE_SYNTAX_ERR);
}

TEST_F(Streams, GetStorageDropsCreateFlags) {
  mkdir((root + "d").c_str(), 0700);
  // The folder exists already. Passing the stream's create flag on to it would ask for the
  // creation of an existing storage.
  CFMStreamExcp s(W(root + "d/f.txt").str(), FM_RDWR | FM_CREATE);
  CFMStorageExcp st;
  s.GetStorage(st);
  wchar_t name[256];
  st.GetStorageName(name, 256);
  // The expected name has two leading slashes: substr(1) removes the root's own slash and "//"
  // takes its place.
  EXPECT_EQ(vtest::WDump(name), "//" + root.substr(1) + "d/");
  // Neither the folder "e" nor the file exists yet; FM_CREATE_PATH makes both, and the parent must
  // then list the file.
  CFMStreamExcp chained(W(root + "e/g.txt").str(), FM_RDWR | FM_CREATE_PATH);
  CFMStorageExcp parent;
  chained.GetStorage(parent);
  EXPECT_TRUE(parent.IsExistingElement(L"g.txt"));
}

// --- storages ---------------------------------------------------------------

TEST_F(Storages, CreateOpenAndEnumerate) {
  CFMStorageExcp top(W(root).str(), FM_READ);
  CFMStorageExcp sub;
  top.CreateStorage(L"s", FM_READ, sub);
  // Creating a storage twice is an error, whereas creating a stream twice, further down, empties
  // the existing file.
  EXPECT_EQ(code_of([&] {
              CFMStorageExcp again;
              top.CreateStorage(L"s", FM_READ, again);
            }),
            FILE_ALREADYEXIST_ERR);
  EXPECT_EQ(code_of([&] {
              CFMStorageExcp missing;
              top.OpenStorage(L"nope", FM_READ, missing);
            }),
            FILE_NOTFOUND_ERR);
  CFMStreamExcp a, b;
  sub.CreateStream(L"a.txt", FM_WRITE, a);
  a.Write("aaaa", 4);
  a.Close();
  sub.CreateStream(L"a.txt", FM_WRITE, a);  // an existing file is truncated
  a.Close();
  EXPECT_EQ(get(root + "s/a.txt"), "");
  sub.CreateStream(L"b.txt", FM_WRITE, b);
  b.Close();
  CFMStorageExcp inner;
  sub.CreateStorage(L"inner", FM_READ, inner);
  // This file makes "inner" a folder with contents, so its removal at the end of the test has to
  // delete a tree.
  inner.CreateStream(L"deep.txt", FM_WRITE, b);
  b.Close();
  EXPECT_EQ(code_of([&] { sub.OpenStream(L"missing.txt", FM_READ, a); }), FILE_NOTFOUND_ERR);
  wchar_t name[64];
  unsigned short type = 0;
  bool found = false;
  std::vector<std::string> seen;
  // The first call starts the search and the next calls continue it until found turns false. Only
  // direct elements are reported, so "deep.txt" does not appear.
  EXPECT_EQ(sub.EnumFirstElement(L"*", name, 64, type, found), 1u);
  while (found) {
    seen.push_back(vtest::WDump(name) + ":" + std::to_string(type));
    sub.EnumNextElement(name, 64, type, found);
  }
  // Files report type 17 and folders 33. The comparison also fixes the order of the names.
  EXPECT_EQ(seen, (std::vector<std::string>{"a.txt:17", "b.txt:17", "inner:33"}));
  unsigned short st = 0;
  EXPECT_EQ(sub.GetStorageType(st), 33u);
  sub.RemoveElement(L"inner", false);
  EXPECT_FALSE(fmtest::exists(root + "s/inner"));
  EXPECT_EQ(sub.nsW32_GetLastError(), 0u);
}

TEST_F(Storages, NamesParentsAndKinds) {
  mkdir((root + "abcd").c_str(), 0700);
  CFMStorageExcp s(W(root + "abcd/").str(), FM_READ);
  wchar_t four[4];
  // Four units hold three characters and the terminator, so the start of the path comes back
  // without an error.
  s.GetStorageName(four, 4);
  EXPECT_EQ(vtest::WDump(four), root.substr(0, 3));
  // The storage's name getter throws for a null buffer, where the stream's returns the same code.
  EXPECT_EQ(code_of([&] { s.GetStorageName(nullptr, 4); }), FILE_TOOLARGE_ERR);
  wchar_t rel[256];
  // No element "x" exists. The name is built from the text alone and given a closing slash.
  s.GetRelativeStorageName(L"x", rel, 256);
  EXPECT_EQ(vtest::WDump(rel), root + "abcd/x/");
  // A storage made by CreateStorage opens its parent without the create flags.
  CFMStorageExcp made;
  s.CreateStorage(L"made", FM_READ, made);
  // The parent exists, so opening it with the flags that created the child would fail.
  CFMStorageExcp parent;
  made.GetParentStorage(parent);
  EXPECT_TRUE(parent.IsExistingElement(L"made"));
  EXPECT_EQ(code_of([&] { CFMStorageExcp bad(W(root + "x.zip|in|").str(), FM_READ); }), FILE_SYNTAX_ERR);
  EXPECT_EQ(code_of([&] { CFMStorageExcp bad(L"*in|", FM_READ); }), FILE_SYNTAX_ERR);
  CFMStorageExcp copy(s);
  EXPECT_TRUE(copy.IsOpen());
  EXPECT_TRUE(copy.IsExistingElement(L"made"));
}

TEST_F(Storages, CopyMoveRenameAndTheirAttacks) {
  mkdir((root + "a").c_str(), 0700);
  mkdir((root + "a/sub").c_str(), 0700);
  put(root + "a/f.txt", "F");
  put(root + "a/sub/g.txt", "G");
  mkdir((root + "b").c_str(), 0700);
  put(root + "b/f.txt", "old");
  put(root + "victim", "keep");
  CFMStorageExcp a(W(root + "a/").str(), FM_READ), b(W(root + "b/").str(), FM_READ);
  // The copy replaces the file that is already in "b" and descends into "sub", creating it there.
  a.CopyTo(b);
  EXPECT_EQ(get(root + "b/f.txt"), "F");
  EXPECT_EQ(get(root + "b/sub/g.txt"), "G");
  CFMStorageExcp sub;
  a.OpenStorage(L"sub", FM_READ, sub);
  // The target lies inside the source. A recursive copy would meet its own output again, so it is
  // refused.
  EXPECT_EQ(code_of([&] { a.CopyTo(sub); }), FILE_ACCESS_ERR);
  a.CopyElementTo(L"f.txt", b, L"copy.txt");
  EXPECT_EQ(get(root + "b/copy.txt"), "F");
  // The leading "./" makes the names differ as text, yet both mean the same file; its contents
  // must survive the refusal.
  EXPECT_EQ(code_of([&] { a.CopyElementTo(L"f.txt", a, L"./f.txt"); }), FILE_ACCESS_ERR);
  EXPECT_EQ(get(root + "a/f.txt"), "F");
  a.RenameElement(L"f.txt", L"r.txt");
  EXPECT_EQ(get(root + "a/r.txt"), "F");
  // The file goes by its new name now, as the rename above took "f.txt" away.
  a.MoveElementTo(L"r.txt", b, L"moved.txt");
  EXPECT_EQ(get(root + "b/moved.txt"), "F");
  // The bad names are a step to the parent, an empty name, and a path that goes down one folder
  // and up two, which ends at the file beside "a". Each one must be refused both as a source and
  // as a target.
  for (const wchar_t* bad : {L"../victim", L"", L"sub/../../victim"}) {
    EXPECT_EQ(code_of([&] { a.RemoveElement(bad, true); }), FILE_INVALIDPARAMETER_ERR);
    EXPECT_EQ(code_of([&] { a.RenameElement(bad, L"x"); }), FILE_INVALIDPARAMETER_ERR);
    // The source "sub" is a valid element here, so the error can only come from the target name.
    EXPECT_EQ(code_of([&] { a.MoveElementTo(L"sub", b, bad); }), FILE_INVALIDPARAMETER_ERR);
    EXPECT_EQ(code_of([&] { a.CopyElementTo(bad, b, L"x"); }), FILE_INVALIDPARAMETER_ERR);
    CFMStreamExcp s;
    EXPECT_EQ(code_of([&] { a.CreateStream(bad, FM_WRITE, s); }), FILE_INVALIDPARAMETER_ERR);
  }
  EXPECT_EQ(get(root + "victim"), "keep");
  symlink((root + "victim").c_str(), (root + "a/link").c_str());
  // Removing a link must delete the link itself and leave the file it points to.
  a.RemoveElement(L"link", true);
  EXPECT_EQ(get(root + "victim"), "keep");
}

// --- utilities and manager ------------------------------------------------------

TEST_F(Utils, MakeAndSplit) {
  const wchar_t* seven[] = {L"/", L"a/b/", L"c", L".zip", L"|in|", L"s", L".txt"};
  wchar_t buf[64];
  EXPECT_EQ(CFMUtil::MakePath(buf, 64, seven), 0u);
  EXPECT_WTEXT(buf, L"/a/b/c.zip|in|s.txt");
  EXPECT_EQ(CFMUtil::MakePath(nullptr, 64, seven), FILE_TOOLARGE_ERR);
  EXPECT_EQ(CFMUtil::MakePath(buf, 0, seven), FILE_TOOLARGE_ERR);
  // A short buffer cuts the path and still returns 0: five units keep "/a/b" and the terminator.
  EXPECT_EQ(CFMUtil::MakePath(buf, 5, seven), 0u);
  EXPECT_WTEXT(buf, L"/a/b");
  // The narrow form takes UTF-8, so the two bytes of the accented letter must come through
  // unchanged.
  const char* narrow[] = {"/", "a/", "\xc3\xa9", ".t", "", "", ""};
  char nb[64];
  EXPECT_EQ(CFMUtil::MakePath(nb, 64, narrow), 0u);
  EXPECT_STREQ(nb, "/a/\xc3\xa9.t");
  // Only the parts with a buffer and a size are written.
  wchar_t p1[16] = L"-", p2[16] = L"-", p3[16] = L"-", untouched[16] = L"keep";
  // The path splits into "/", "d/e/", "f" and ".txt". The first has no buffer and is skipped, and
  // the fifth has a buffer but size 0, so its old text must stay.
  wchar_t* parts[7] = {nullptr, p1, p2, p3, untouched, nullptr, nullptr};
  int sizes[7] = {16, 16, 16, 16, 0, 16, 16};
  EXPECT_EQ(CFMUtil::SplitPath(L"/d/e/f.txt", parts, sizes), 0u);
  EXPECT_WTEXT(p1, L"d/e/");
  EXPECT_WTEXT(p2, L"f");
  EXPECT_WTEXT(p3, L".txt");
  EXPECT_WTEXT(untouched, L"keep");
  // With bars in the path, the first part runs through the last bar. A leading star is dropped,
  // and a stream number has no parts at all.
  struct Case {
    const wchar_t* path;
    const char *a, *b, *c;
  } cases[] = {
      {L"/d/f.txt", "/d/", "f", ".txt"},
      {L"/d/x.zip|in|s.t", "/d/x.zip|in|", "s", ".t"},
      {L"*in|s.t", "in|", "s", ".t"},
      {L"?3", "", "", ""},
  };
  for (const Case& c : cases) {
    wchar_t x[32] = L"", y[32] = L"", z[32] = L"";
    wchar_t* three[3] = {x, y, z};
    int s3[3] = {32, 32, 32};
    EXPECT_EQ(CFMUtil::SplitPathInto3(c.path, three, s3), 0u);
    EXPECT_EQ(vtest::WDump(x) + "," + vtest::WDump(y) + "," + vtest::WDump(z),
              std::string(c.a) + "," + c.b + "," + c.c);
    wchar_t joined[64];
    const wchar_t* back[3] = {x, y, z};
    // Only the return code is checked. The star of "*in|s.t" is lost in the split, so joining the
    // parts could not give back the original path.
    EXPECT_EQ(CFMUtil::MakePathFrom3(joined, 64, back), 0u);
  }
  char na[32], nbb[32], nc[32];
  char* n3[3] = {na, nbb, nc};
  int ns[3] = {32, 32, 32};
  EXPECT_EQ(CFMUtil::SplitPathInto3("/q/\xc3\xa9.txt", n3, ns), 0u);
  EXPECT_STREQ(nbb, "\xc3\xa9");
}

TEST_F(Utils, FullAndRelativePaths) {
  wchar_t buf[256];
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // A bare name is resolved against the process's working directory, which is why it was read
  // first.
  EXPECT_EQ(CFMUtil::GetFullPathFromRelative(L"x.txt", buf, 256), 0u);
  EXPECT_EQ(vtest::WDump(buf), std::string(cwd) + "/x.txt");
  EXPECT_EQ(CFMUtil::GetFullPathFromRelative(L"x.txt", nullptr, 256), FILE_TOOLARGE_ERR);
  // A base without a closing slash loses its last name first: "/a/b/f.txt" counts as "/a/b/", and
  // "../g.txt" then leads to "/a". Joined results start with two slashes. An empty relative path
  // gives the base, and absolute or starred ones come back unchanged.
  struct Rel {
    const wchar_t *base, *rel;
    const char* out;
  } rels[] = {
      {L"/a/b/", L"", "/a/b/"},
      {L"/a/b/", L"c/d.txt", "//a/b/c/d.txt"},
      {L"/a/b/f.txt", L"../g.txt", "//a/g.txt"},
      {L"/a/b/", L"/abs/x", "/abs/x"},
      {L"/a/b/", L"*in|s", "*in|s"},
  };
  for (const Rel& r : rels) {
    EXPECT_EQ(CFMUtil::GetFullPathFromRelative(r.base, r.rel, buf, 256), 0u);
    EXPECT_EQ(vtest::WDump(buf), r.out) << vtest::WDump(r.base) << " + " << vtest::WDump(r.rel);
  }
  // The shared leading folders are dropped and each remaining base folder becomes "../": from
  // "/a/b/c/" to "/a/x.txt" that is two steps up. Case is ignored in the comparison, so "/A/B/"
  // equals "/a/b/" and gives an empty path.
  struct Case {
    const wchar_t *base, *path;
    const char* out;
  } cases[] = {
      {L"/a/b/", L"/a/c/d", "../c/d"},
      {L"/a/b/", L"/A/B/", ""},
      {L"/a/b/f.txt", L"/a/b/g.txt", "g.txt"},
      {L"/a/b/c/", L"/a/x.txt", "../../x.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CFMUtil::GetRelativePath(c.base, c.path, buf, 256), 0u);
    EXPECT_EQ(vtest::WDump(buf), c.out) << vtest::WDump(c.base) << " -> " << vtest::WDump(c.path);
  }
  EXPECT_EQ(CFMUtil::GetRelativePath(L"/a/", L"/b/", nullptr, 4), FILE_TOOLARGE_ERR);
}

TEST_F(Utils, TempNamesExistenceRemovalAndMoves) {
  wchar_t name[1024];
  EXPECT_EQ(CFMUtil::GetTempStreamName(name, 1024), 0u);
  std::string temp = vtest::WDump(name);
  // The call does more than invent a name: it creates the file, which the test removes again
  // below.
  EXPECT_TRUE(fmtest::exists(temp));
  EXPECT_EQ(CFMUtil::GetTempStreamName(name, 0), FILE_TOOLARGE_ERR);
  wchar_t folder[1024];
  EXPECT_EQ(CFMUtil::GetTempStorageName(folder, 1024), 0u);
  size_t n = nsWCrt_wcslen(folder);
  EXPECT_EQ(folder[n - 1], L'/');
  // The new folder must be open to its owner only.
  EXPECT_EQ(fmtest::mode_of(vtest::WDump(folder)), 0700u);
  // A name of n units needs n + 1 with its terminator. It is refused here instead of cut, because
  // a shortened name would point somewhere else.
  EXPECT_EQ(CFMUtil::GetTempStorageName(folder, int(n)), FILE_TOOLARGE_ERR);
  // The compound flag starts as true so that the expected false proves the call wrote it.
  bool exists = true, compound = true;
  EXPECT_EQ(CFMUtil::IsExistingStream(W(temp).str(), exists), 0u);
  EXPECT_TRUE(exists);
  // A folder is not a stream, so it is reported as missing without an error.
  EXPECT_EQ(CFMUtil::IsExistingStream(W(root).str(), exists), 0u);
  EXPECT_FALSE(exists);
  EXPECT_EQ(CFMUtil::IsExistingStream(W(root + "x.zip|s").str(), exists), FILE_SYNTAX_ERR);
  EXPECT_EQ(CFMUtil::IsExistingStorage(W(root).str(), exists), 0u);
  EXPECT_TRUE(exists);
  EXPECT_EQ(CFMUtil::IsItCompoundStorage(W(root).str(), compound), 0u);
  EXPECT_FALSE(compound);
  EXPECT_EQ(CFMUtil::RemoveStream(W(temp).str(), false), 0u);
  EXPECT_FALSE(fmtest::exists(temp));
  EXPECT_EQ(CFMUtil::RemoveStream(L"", false), FILE_INVALIDPARAMETER_ERR);
  EXPECT_EQ(CFMUtil::RemoveStorage(L"", false), FILE_INVALIDPARAMETER_ERR);
  put(root + "m.txt", "move me");
  put(root + "target.txt", "replaced");
  // The target comes first and the source second. An existing target is replaced and the source
  // name disappears.
  EXPECT_EQ(CFMUtil::MoveStream(W(root + "target.txt").str(), W(root + "m.txt").str()), 0u);
  EXPECT_EQ(get(root + "target.txt"), "move me");
  EXPECT_FALSE(fmtest::exists(root + "m.txt"));
  // The source was used up by the move above, so the same source now gives a not-found error.
  EXPECT_EQ(CFMUtil::MoveStream(W(root + "t2.txt").str(), W(root + "m.txt").str()), FILE_NOTFOUND_ERR);
  // Source and target are the same file, so the copy must stop before truncating it.
  EXPECT_EQ(CFMUtil::CopyStream(W(root + "target.txt").str(), W(root + "target.txt").str(), 0, false),
            FILE_ACCESS_ERR);
  EXPECT_EQ(get(root + "target.txt"), "move me");
  mkdir((root + "tree").c_str(), 0700);
  put(root + "tree/f", "x");
  // The folder still holds a file, so its contents must be removed along with it.
  EXPECT_EQ(CFMUtil::RemoveStorage(W(root + "tree/").str(), false), 0u);
  EXPECT_FALSE(fmtest::exists(root + "tree"));
}

TEST(Manager, BackEndPerKindFlagsTextAndStart) {
  using namespace vostrel::fm;
  // These kinds have no back-end and are refused with a syntax error; 0x11, below, is served by
  // the global one.
  EXPECT_EQ(code_of([] { GetFileSystemForKind(0x12); }), FILE_SYNTAX_ERR);
  EXPECT_EQ(code_of([] { GetFileSystemForKind(0x24); }), FILE_SYNTAX_ERR);
  EXPECT_EQ(GetFileSystemForKind(0x11).backEnd(), static_cast<CFMFile*>(&GlobalBackEnd()));
  unsigned a = NewHandleId(), b = NewHandleId();
  // Handle numbers rise by one per call, so the check needs both calls to run with no other handle
  // made between them.
  EXPECT_EQ(b, a + 1);
  WStr text;
  // The text follows the function's own order, since combined bits carry none, and each name is
  // followed by a comma, the last one included.
  FMFlagsToText(FM_SHARE_EXCLUSIVE | FM_WRITE | FM_READ, text);
  EXPECT_WTEXT(text.str(), L"FM_READ,FM_WRITE,FM_SHARE_EXCLUSIVE,");
  WStr none;
  FMFlagsToText(FM_CREATE_PATH | FM_BUFFERED, none);
  // Flags without a text are left out silently, so these two give an empty string.
  EXPECT_EQ(none.size(), 0u);
  wchar_t lower[16];
  // Only the plain letters change; the accented capital stays as it is. No size is passed, so the
  // caller must provide room for the text and its terminator.
  CopyLowerCase(L"AbC\u00C9", lower);
  EXPECT_WTEXT(lower, L"abc\u00C9");
  // The setting the back-end reads, with its default.
  EXPECT_EQ(int(sts_simulateWriteError), -1);
  EXPECT_EQ(SimulateWriteError(), -1);
  EXPECT_EQ(InitFileManager(false), 0);
  // A second start without a stop in between must also succeed, whichever value is passed.
  EXPECT_EQ(InitFileManager(true), 0);
  EXPECT_EQ(QuitFileManager(), 0);
}
