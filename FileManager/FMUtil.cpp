// FMUtil.cpp - the file-manager path utilities: result codes, never exceptions.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "FileManager/CFMFileBuffered.h"
#include "FileManager/CManager.h"
#include "FileManager/CNormalFile.h"
#include "platform/syscalls.h"
#include "vostrel/crt.h"
#include "vostrel/filemanager.h"
#include "vostrel/files.h"
#include "vostrel/folders.h"
#include "vostrel/strings_r.h"
#include "vostrel/wcs.h"

using namespace vostrel::fm;

namespace {

// Runs `f` and turns what it throws into a code.
template <class F>
QORERR coded(F&& f) {
  // Anything other than a CFMError, running out of memory included, is reported as FILE_IO_ERR, so
  // callers of the wrapped functions see codes only.
  try {
    return f();
  } catch (CFMError& e) {
    return QORERR(e.GetErrCode());
  } catch (...) {
    return FILE_IO_ERR;
  }
}

// min(length, units - 1) units and a terminator.
void copy_rule(const wchar_t* text, wchar_t* buffer, int units) {
  // Needs units of at least 1: with 0 the subtraction wraps to a huge count, so callers test the
  // size first. A long text is cut without a code; "abcdef" into 4 units leaves "abc".
  size_t n = nsWCrt_wcslen(text);
  size_t c = n + 1 > size_t(units) ? size_t(units) - 1 : n;
  nsWCrt_wmemcpy(buffer, text, c);
  buffer[c] = 0;
}

// Appends to out. The room is reserved first and filled in place, and added then counts only the
// units before the terminator.
bool to_wide(const char* s, WStr& out) {
  if (!s) return false;
  int units = CountUtf8AsUtf16(s, -1);
  wchar_t* p = out.reserve_add(size_t(units));
  if (!p) return false;
  ConvertUtf8ToUtf16(s, -1, p, units, 1);
  out.added(nsWCrt_wcslen(p));
  return true;
}

bool to_utf8(const wchar_t* w, std::string& out) {
  size_t n = nsWCrt_wcslen(w);
  // One 16-bit unit needs at most 3 UTF-8 bytes, and a surrogate pair needs 4 for its two units,
  // so n * 3 plus the terminator is enough.
  out.assign(n * 3 + 1, '\0');
  if (ConvertUtf16ToUtf8(w, -1, &out[0], int(out.size()), 1) != 0) return false;
  out.resize(strlen(out.c_str()));
  return true;
}

// The per-process temporary folder, ending in '/'.
QORERR process_temp(WStr& out) {
  wchar_t folder[1024];
  if (RmGetProcessTempW(folder, 1024) != QOR_OK) return FILE_IO_ERR;
  out = folder;
  // Must come before the next line, which reads the last unit.
  if (out.size() == 0) return FILE_IO_ERR;
  if (out[int(out.size()) - 1] != L'/') out += L"/";
  return QOR_OK;
}

// The seven parsed parts of a path, in order.
void seven_parts(const CPath& p, const wchar_t* parts[7]) {
  // The pointers lead into the path's own strings, so they hold only while p lives and is not
  // changed.
  parts[0] = p.drive();
  parts[1] = p.dir();
  parts[2] = p.fname();
  parts[3] = p.ext();
  parts[4] = p.inner_storage();
  parts[5] = p.stream_name();
  parts[6] = p.stream_ext();
}

// Folds the seven parts into location, name and extension. "d/f.dat|a|s.x" gives "d/f.dat|a|", "s"
// and ".x", so for a compound path the file itself belongs to the location. A "?N" path leaves all
// three empty.
void three_parts(const CPath& p, WStr out[3]) {
  switch (p.kind() & PATH_KIND_MASK) {
    case PATH_NORMAL:
      out[0] = p.drive();
      out[0] += p.dir();
      out[1] = p.fname();
      out[2] = p.ext();
      break;
    case PATH_COMPOUND:
      out[0] = p.drive();
      out[0] += p.dir();
      out[0] += p.fname();
      out[0] += p.ext();
      out[0] += p.inner_storage();
      out[1] = p.stream_name();
      out[2] = p.stream_ext();
      break;
    case PATH_INNER_ONLY:
      out[0] = p.inner_storage();
      out[1] = p.stream_name();
      out[2] = p.stream_ext();
      break;
    default:
      break;
  }
}

// No separators are added, so the parts must carry their own, as the split functions return them.
// The text is complete before the buffer is written: a null part leaves the buffer untouched, and
// a part may even lie inside it.
QORERR join(wchar_t* buffer, int units, wchar_t const** parts, int count) {
  if (!buffer || units <= 0) return FILE_TOOLARGE_ERR;
  if (!parts) return FILE_INVALIDPARAMETER_ERR;
  WStr all;
  for (int i = 0; i < count; ++i) {
    if (!parts[i]) return FILE_INVALIDPARAMETER_ERR;
    all += parts[i];
  }
  copy_rule(all.str(), buffer, units);
  return QOR_OK;
}

QORERR join_narrow(char* buffer, int units, char const** parts, int count) {
  if (!parts) return FILE_INVALIDPARAMETER_ERR;
  // Sized once up front, so the strings do not move while ptrs refers to them.
  std::vector<WStr> wide(static_cast<size_t>(count));
  std::vector<const wchar_t*> ptrs(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    if (!parts[i]) return FILE_INVALIDPARAMETER_ERR;
    if (!to_wide(parts[i], wide[size_t(i)])) return FILE_SYNTAX_ERR;
    // Each part has a 1,024-unit slot; a longer one is refused, never cut.
    if (wide[size_t(i)].size() >= 1024) return FILE_TOOLARGE_ERR;
    ptrs[size_t(i)] = wide[size_t(i)].str();
  }
  std::vector<wchar_t> joined(1024);
  if (QORERR code = join(joined.data(), 1024, ptrs.data(), count)) return code;
  std::string u8;
  if (!to_utf8(joined.data(), u8)) return FILE_SYNTAX_ERR;
  // Tested last, so a bad part is reported before a missing buffer, the reverse of join.
  if (!buffer || units <= 0) return FILE_TOOLARGE_ERR;
  strcpy_r(buffer, units, u8.c_str());
  return QOR_OK;
}

// Splits in wide form into slots of 1,024 units, then converts each part. Outputs are filled in
// order, so a failure at a later part leaves the earlier ones written. A null path gives
// FILE_SYNTAX_ERR here, not the FILE_INVALIDPARAMETER_ERR of the wide functions.
QORERR split_narrow(char const* path, char** parts, int* sizes, int count) {
  WStr w;
  if (!to_wide(path, w)) return FILE_SYNTAX_ERR;
  std::vector<std::vector<wchar_t>> slots(size_t(count), std::vector<wchar_t>(1024));
  std::vector<wchar_t*> ptrs(static_cast<size_t>(count));
  std::vector<int> units(size_t(count), 1024);
  for (int i = 0; i < count; ++i) ptrs[size_t(i)] = slots[size_t(i)].data();
  QORERR code = count == 7 ? CFMUtil::SplitPath(w.str(), ptrs.data(), units.data())
                           : CFMUtil::SplitPathInto3(w.str(), ptrs.data(), units.data());
  if (code) return code;
  for (int i = 0; i < count; ++i) {
    std::string u8;
    if (!to_utf8(ptrs[size_t(i)], u8)) return FILE_SYNTAX_ERR;
    if (parts && sizes && parts[i] && sizes[i] > 0) strcpy_r(parts[i], sizes[i], u8.c_str());
  }
  return QOR_OK;
}

// The path made absolute against the current folder.
QORERR full_path(const wchar_t* path, WStr& out) {
  // Storage-only and "?N" paths pass through unchanged, as MakeFullPath returns their text as it
  // is.
  if (!path || !*path) return FILE_INVALIDPARAMETER_ERR;
  CPath p(path);
  return p.MakeFullPath(out);
}

}  // namespace

QORERR CFMUtil::MakePath(wchar_t* buffer, int units, wchar_t const** parts) { return join(buffer, units, parts, 7); }
QORERR CFMUtil::MakePath(char* buffer, int units, char const** parts) {
  return coded([&] { return join_narrow(buffer, units, parts, 7); });
}
QORERR CFMUtil::MakePathFrom3(wchar_t* buffer, int units, wchar_t const** parts) {
  return join(buffer, units, parts, 3);
}
QORERR CFMUtil::MakePathFrom3(char* buffer, int units, char const** parts) {
  return coded([&] { return join_narrow(buffer, units, parts, 3); });
}

QORERR CFMUtil::SplitPath(wchar_t const* path, wchar_t** parts, int* sizes) {
  return coded([&]() -> QORERR {
    if (!path) return FILE_INVALIDPARAMETER_ERR;
    CPath p(path);
    const wchar_t* got[7];
    seven_parts(p, got);
    // A caller who wants only some of the parts passes null or a size of 0 for the others.
    for (int i = 0; i < 7; ++i)
      if (parts && sizes && parts[i] && sizes[i] > 0) copy_rule(got[i], parts[i], sizes[i]);
    return QOR_OK;
  });
}
QORERR CFMUtil::SplitPath(char const* path, char** parts, int* sizes) {
  return coded([&] { return split_narrow(path, parts, sizes, 7); });
}

QORERR CFMUtil::SplitPathInto3(wchar_t const* path, wchar_t** parts, int* sizes) {
  return coded([&]() -> QORERR {
    if (!path) return FILE_INVALIDPARAMETER_ERR;
    CPath p(path);
    WStr got[3];
    three_parts(p, got);
    for (int i = 0; i < 3; ++i)
      if (parts && sizes && parts[i] && sizes[i] > 0) copy_rule(got[i].str(), parts[i], sizes[i]);
    return QOR_OK;
  });
}
QORERR CFMUtil::SplitPathInto3(char const* path, char** parts, int* sizes) {
  return coded([&] { return split_narrow(path, parts, sizes, 3); });
}

QORERR CFMUtil::GetFullPathFromRelative(wchar_t const* path, wchar_t* buffer, int units) {
  return coded([&]() -> QORERR {
    if (!buffer || units <= 0) return FILE_TOOLARGE_ERR;
    WStr full;
    if (QORERR code = full_path(path, full)) return code;
    copy_rule(full.str(), buffer, units);
    return QOR_OK;
  });
}

// Works on the texts alone and never asks for the current folder, so a relative base gives a
// relative result: "docs/a.txt" with "b.txt" gives "docs/b.txt".
QORERR CFMUtil::GetFullPathFromRelative(wchar_t const* base, wchar_t const* relative, wchar_t* buffer, int units) {
  return coded([&]() -> QORERR {
    if (!buffer || units <= 0) return FILE_TOOLARGE_ERR;
    if (!base) return FILE_INVALIDPARAMETER_ERR;
    if (!relative || !*relative) {
      copy_rule(base, buffer, units);
      return QOR_OK;
    }
    CPath rel(relative);
    // The first-unit tests catch a '~' with no slash after it, which is parsed as a file name and
    // has no drive. A relative path that stands on its own is returned without the base.
    if (!(rel.kind() & PATH_INNER_ONLY) && !*rel.drive() && relative[0] != L'/' && relative[0] != L'~') {
      CPath b(base);
      WStr out;
      b.AppendRelativePath(relative, out);
      copy_rule(out.str(), buffer, units);
    } else {
      copy_rule(relative, buffer, units);
    }
    return QOR_OK;
  });
}

// Finds the common start of both paths, steps up once for each base folder below it, then adds the
// rest of the path. From "/a/b/x.txt" to "/a/c/d.txt" the texts part after "a/"; one step up
// leaves "b", and the result is "../c/d.txt".
QORERR CFMUtil::GetRelativePath(wchar_t const* base, wchar_t const* path, wchar_t* buffer, int units) {
  return coded([&]() -> QORERR {
    if (!buffer || units <= 0) return FILE_TOOLARGE_ERR;
    WStr fb, fp;
    if (QORERR code = full_path(base, fb)) return code;
    if (QORERR code = full_path(path, fp)) return code;
    WStr B, P;
    {
      // Normalizing resolves "." and ".." in both texts, without which equal folders could differ
      // unit by unit.
      CPath b(fb.str());
      b.GetNormalizedPathText(B);
      CPath p(fp.str());
      p.GetNormalizedPathText(P);
    }
    auto lower = [](wchar_t u) { return (u >= L'A' && u <= L'Z') ? wchar_t(u + 32) : u; };
    size_t nb = B.size(), np = P.size(), n = 0;
    while (n < nb && n < np && lower(B[int(n)]) == lower(P[int(n)])) ++n;
    WStr result;
    // Nothing is shared, for instance when one path starts with '~' and the other with '/', so no
    // relative form exists and the whole path is returned.
    if (n == 0) {
      result = P;
    } else {
      // Moves back to a separator, because the common start may end inside a name: "bc" and "bd"
      // share a "b" that is no folder.
      auto last_sep = [](const WStr& t, size_t at) -> long {
        for (long i = long(at < t.size() ? at : t.size() - 1); i >= 0; --i)
          if (t[int(i)] == L'/' || t[int(i)] == L'|') return i;
        return -1;
      };
      long p = n != np ? last_sep(P, n) : long(n);
      long b = n != nb ? last_sep(B, n) : long(n);
      if (b < long(nb)) {
        bool first = true;
        // The separator at b itself is where the two texts part: it counts.
        for (long i = long(nb) - 1; i >= b && i >= 0; --i) {
          wchar_t u = B[int(i)];
          if (u != L'/' && u != L'|') continue;
          // The last separator only closes the base's own folder, or stands before its file name,
          // so it costs no step: from "/a/x.txt" to "/a/y.txt" the result is just "y.txt".
          if (first) {
            first = false;
            continue;
          }
          result += u == L'/' ? L"../" : L"..|";
        }
      }
      // Starts one unit past the separator; with none found, p is -1 and the whole text is added.
      if (p != long(np)) result += P.str() + (p + 1);
    }
    copy_rule(result.str(), buffer, units);
    return QOR_OK;
  });
}

QORERR CFMUtil::GetTempStreamName(wchar_t* buffer, int units) {
  return coded([&]() -> QORERR {
    WStr folder;
    if (process_temp(folder) != QOR_OK) return FILE_IO_ERR;
    wchar_t name[1025];
    if (nsW32_GetTempFileNameW(folder.str(), L"Temp", 0, name) == 0) return FILE_IO_ERR;
    // Tested after the name is made, so trouble with the temporary folder is reported first. A
    // buffer that is merely too short gets a cut name.
    if (!buffer || units <= 0) return FILE_TOOLARGE_ERR;
    copy_rule(name, buffer, units);
    return QOR_OK;
  });
}

QORERR CFMUtil::GetTempStorageName(wchar_t* buffer, int units) {
  return coded([&]() -> QORERR {
    WStr folder;
    if (process_temp(folder) != QOR_OK) return FILE_IO_ERR;
    // A cut folder would name a different place, so a short buffer is refused: a folder of 10
    // units needs 11.
    if (!buffer || units <= 0 || size_t(units) <= folder.size()) return FILE_TOOLARGE_ERR;
    copy_rule(folder.str(), buffer, units);
    return QOR_OK;
  });
}

QORERR CFMUtil::IsExistingStream(wchar_t const* path, bool& exists) {
  return coded([&]() -> QORERR {
    exists = false;
    WStr full;
    if (QORERR code = full_path(path, full)) return code;
    CPath p(full.str());
    p.BuildPathParts();
    // The text decides, not the disk: a path ending in '/' is no stream, and the answer is false
    // with QOR_OK.
    if (!(p.kind() & PATH_STREAM)) return QOR_OK;
    CFMFileBuffered fs = GetFileSystemForPath(p);
    exists = fs.backEnd()->IsExistingStream(p);
    return QOR_OK;
  });
}

QORERR CFMUtil::IsExistingStorage(wchar_t const* path, bool& exists) {
  return coded([&]() -> QORERR {
    exists = false;
    WStr full;
    if (QORERR code = full_path(path, full)) return code;
    CPath p(full.str());
    p.BuildPathParts();
    // A folder written without its closing '/' counts as a stream, so "/tmp" gives false without a
    // look at the disk, while "/tmp/" is looked up.
    if (!(p.kind() & PATH_STORAGE)) return QOR_OK;
    CFMFileBuffered fs = GetFileSystemForPath(p);
    exists = fs.backEnd()->IsExistingStorage(p);
    return QOR_OK;
  });
}

QORERR CFMUtil::IsItCompoundStorage(wchar_t const*, bool& compound) {
  compound = false;
  return QOR_OK;
}

QORERR CFMUtil::RemoveStream(wchar_t const* path, bool force) {
  return coded([&]() -> QORERR {
    WStr full;
    if (QORERR code = full_path(path, full)) return code;
    CPath p(full.str());
    CFMFileBuffered fs = GetFileSystemForKind(p.kind());
    // A path naming a folder is no stream: it is not removed here.
    if (!(p.kind() & PATH_STREAM)) return FILE_INVALIDPARAMETER_ERR;
    fs.backEnd()->RemoveByPath(full.str(), nullptr, force);
    return QOR_OK;
  });
}

// Unlike RemoveStream, this hands the path on as given, without making it absolute.
QORERR CFMUtil::RemoveStorage(wchar_t const* path, bool force) {
  return coded([&]() -> QORERR {
    if (!path || !*path) return FILE_INVALIDPARAMETER_ERR;
    CPath p(path);
    CFMFileBuffered fs = GetFileSystemForKind(p.kind());
    fs.backEnd()->RemoveByPath(path, nullptr, force);
    return QOR_OK;
  });
}

QORERR CFMUtil::CopyStream(wchar_t const* target, wchar_t const* source, unsigned flags, bool append) {
  return coded([&]() -> QORERR {
    CFMStreamExcp s(source, FM_READ, 0x2000000);
    s.Copy(target, flags, append);
    // Closing inside the wrapper turns whatever Close throws into the returned code.
    s.Close();
    return QOR_OK;
  });
}

QORERR CFMUtil::MoveStream(wchar_t const* target, wchar_t const* source) {
  // Returning here keeps the source in place when the copy fails; it is removed only after a
  // complete copy.
  if (QORERR code = CopyStream(target, source, 0, false)) return code;
  // The copy stands; a source that cannot be removed is reported.
  return RemoveStream(source, false);
}
