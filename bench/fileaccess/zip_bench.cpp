// zip_bench.cpp - the zip reader and writer against libzip, zlib, Python's
// zipfile and Info-ZIP zip, on the same archives and data.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>  // libzip
#include <zlib.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "zip_bench_data.h"
#include "vostrel/zip.h"

namespace {

using zipbench::bytes;
using zipbench::sh;
// Archives, sources and scripts of this program share the folder returned here, so their file
// names must differ.
std::string scratch() { return zipbench::scratch("zipbench"); }

// An archive of `members` deflated members of ~200 bytes, made by Python.
std::string members_archive(int members) {
  // Remembers the path by member count, so an archive is generated once however often a benchmark
  // function is entered.
  static std::map<int, std::string> made;
  auto it = made.find(members);
  if (it != made.end()) return it->second;
  std::string path = scratch() + "/m" + std::to_string(members) + ".zip";
  // Names are padded to six digits, such as dir/member000007.txt, and the locate benchmarks build
  // the same form. The text is 192 bytes for member 0 and 224 for member 99999.
  sh("python3 -c \"import zipfile\nwith zipfile.ZipFile('" + path +
     "','w',zipfile.ZIP_DEFLATED) as z:\n for i in range(" + std::to_string(members) +
     "): z.writestr('dir/member%06d.txt' % i, ('member %d of the archive ' % i) * 8)\"");
  return made[members] = path;
}

// One deflated member of `size` bytes.
std::string big_archive(size_t size) {
  static std::map<size_t, std::string> made;
  auto it = made.find(size);
  if (it != made.end()) return it->second;
  std::string path = scratch() + "/big" + std::to_string(size) + ".zip";
  std::string data = bytes(size, 7);
  // The calls nest: the archive is opened, then the member, the data is written, the member closed
  // and last the archive.
  zipFile zf = zipOpen64(path.c_str(), 0);
  zipOpenNewFileInZip(zf, "big.txt", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6);
  // The length is passed as unsigned; the largest size registered below, 64 MiB, fits easily.
  zipWriteInFileInZip(zf, data.data(), unsigned(data.size()));
  zipCloseFileInZip(zf);
  zipClose(zf, nullptr);
  return made[size] = path;
}

// One 64 KiB buffer shared by the read benchmarks, so the libraries are asked for data in equal
// pieces. Its content is overwritten by each read.
std::vector<uint8_t>& read_buffer() {
  static std::vector<uint8_t> buf(1 << 16);
  return buf;
}

void list_read_ours(benchmark::State& state) {
  std::string path = members_archive(int(state.range(0)));
  auto& buf = read_buffer();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    unzFile uf = unzOpen64(path.c_str());
    size_t total = 0;
    char name[256];
    // The loop steps through the archive until the result is no longer UNZ_OK, and the end of the
    // list is one such result.
    for (int err = unzGoToFirstFile(uf); err == UNZ_OK; err = unzGoToNextFile(uf)) {
      // Only the name is requested; the null pointers and zero sizes leave out the rest. The
      // libzip counterpart fetches each name as well, so both do the listing work.
      unzGetCurrentFileInfo64(uf, nullptr, name, sizeof name, nullptr, 0, nullptr, 0);
      unzOpenCurrentFile(uf);
      // A positive result is a byte count, 0 the end of the member and a negative one an error, so
      // the read loop stops on either of the last two.
      int n;
      while ((n = unzReadCurrentFile(uf, buf.data(), unsigned(buf.size()))) > 0) total += size_t(n);
      unzCloseCurrentFile(uf);
    }
    unzClose(uf);
    benchmark::DoNotOptimize(total);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void list_read_libzip(benchmark::State& state) {
  std::string path = members_archive(int(state.range(0)));
  auto& buf = read_buffer();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int err;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
    size_t total = 0;
    zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
      // The name is otherwise unused, so DoNotOptimize keeps its retrieval as part of the measured
      // work.
      benchmark::DoNotOptimize(zip_get_name(za, zip_uint64_t(i), 0));
      zip_file_t* f = zip_fopen_index(za, zip_uint64_t(i), 0);
      zip_int64_t got;
      while ((got = zip_fread(f, buf.data(), buf.size())) > 0) total += size_t(got);
      zip_fclose(f);
    }
    zip_discard(za);
    benchmark::DoNotOptimize(total);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

// Runs a Python program that prints the seconds one pass took, per iteration.
void python_timed(benchmark::State& state, const std::string& program) {
  // The script is written before the loop, so an iteration only runs it. The next call replaces
  // the file.
  std::string file = scratch() + "/bench.py";
  FILE* f = fopen(file.c_str(), "w");
  fputs(program.c_str(), f);
  fclose(f);
  for (auto _ : state) {
    FILE* p = popen(("python3 " + file).c_str(), "r");
    double seconds = 0;
    if (fscanf(p, "%lf", &seconds) != 1) state.SkipWithError("python failed");
    pclose(p);
    // Uses the time measured inside the program, which leaves out starting the interpreter.
    state.SetIterationTime(seconds);
  }
}

void list_read_python(benchmark::State& state) {
  // The import comes before the clock starts. The timed part opens the archive, lists it and reads
  // each member, as the two C and C++ versions do.
  python_timed(state, "import zipfile, time\nt = time.perf_counter()\nz = zipfile.ZipFile('" +
                          members_archive(int(state.range(0))) +
                          "')\nfor i in z.infolist(): z.read(i)\nprint(time.perf_counter() - t)\n");
}

void locate_ours(benchmark::State& state) {
  std::string path = members_archive(int(state.range(0)));
  // Opened once before the loop, so the iterations measure lookups and not the opening of the
  // archive.
  unzFile uf = unzOpen64(path.c_str());
  int i = 0;
  char name[64];
  for (auto _ : state) {
    // Cycles through the last ten members: with 1,000 of them, 999 down to 990 and then 999 again.
    // Names at the end are the longest way for a search that scans from the start.
    snprintf(name, sizeof name, "dir/member%06d.txt", int(state.range(0)) - 1 - (i++ % 10));
    benchmark::DoNotOptimize(unzLocateFile(uf, name, 1));
  }
  unzClose(uf);
}

void locate_libzip(benchmark::State& state) {
  std::string path = members_archive(int(state.range(0)));
  int err;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  int i = 0;
  char name[64];
  for (auto _ : state) {
    // Builds the same sequence of names as locate_ours, so both search for identical members.
    snprintf(name, sizeof name, "dir/member%06d.txt", int(state.range(0)) - 1 - (i++ % 10));
    benchmark::DoNotOptimize(zip_name_locate(za, name, 0));
  }
  zip_discard(za);
}

void inflate_ours(benchmark::State& state) {
  std::string path = big_archive(size_t(state.range(0)));
  auto& buf = read_buffer();
  for (auto _ : state) {
    unzFile uf = unzOpen64(path.c_str());
    // No search is needed before opening: the archive holds a single member and a newly opened
    // archive stands at its first one.
    unzOpenCurrentFile(uf);
    size_t total = 0;
    int n;
    while ((n = unzReadCurrentFile(uf, buf.data(), unsigned(buf.size()))) > 0) total += size_t(n);
    unzCloseCurrentFile(uf);
    unzClose(uf);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void inflate_libzip(benchmark::State& state) {
  std::string path = big_archive(size_t(state.range(0)));
  auto& buf = read_buffer();
  for (auto _ : state) {
    int err;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
    // Index 0 is the archive's only member.
    zip_file_t* f = zip_fopen_index(za, 0, 0);
    size_t total = 0;
    zip_int64_t got;
    while ((got = zip_fread(f, buf.data(), buf.size())) > 0) total += size_t(got);
    zip_fclose(f);
    zip_discard(za);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// zlib's own raw inflate over the member's compressed bytes, read from the
// file in 16 KiB blocks, with the CRC: the floor for any zip reader.
void inflate_zlib(benchmark::State& state) {
  std::string path = big_archive(size_t(state.range(0)));
  unzFile uf = unzOpen64(path.c_str());
  uint64_t dataPos = 0, compressed = 0;
  unz_file_info64 info;
  // The packed size comes from the member's info, and the data position is asked for while the
  // member is open. Both are fetched before timing, so the loop can read the file without the zip
  // reader.
  unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0);
  unzOpenCurrentFile(uf);
  dataPos = unzGetCurrentFileZStreamPos64(uf);
  compressed = info.compressed_size;
  unzCloseCurrentFile(uf);
  unzClose(uf);
  auto& out = read_buffer();
  std::vector<uint8_t> in(16384);
  for (auto _ : state) {
    FILE* f = fopen(path.c_str(), "rb");
    fseeko(f, off_t(dataPos), SEEK_SET);
    // The zeroed structure gives inflateInit2 null allocator pointers, which select zlib's default
    // allocation, and no input, so the first round starts with a read.
    z_stream zs{};
    // Negative window bits select raw deflate data without zlib's header and checksum, the form in
    // which zip stores members.
    inflateInit2(&zs, -MAX_WBITS);
    uint64_t left = compressed;
    uLong crc = 0;
    int r = Z_OK;
    while (r != Z_STREAM_END) {
      // Reads more only when the input is used up, because one 16 KiB block can fill the output
      // buffer several times.
      if (zs.avail_in == 0) {
        // Never reads past the member into the records after it: with 20,000 bytes left it takes
        // 16,384, then 3,616.
        size_t n = fread(in.data(), 1, left < in.size() ? size_t(left) : in.size(), f);
        left -= n;
        zs.next_in = in.data();
        zs.avail_in = unsigned(n);
      }
      zs.next_out = out.data();
      zs.avail_out = unsigned(out.size());
      r = inflate(&zs, Z_SYNC_FLUSH);
      // The buffer is reused in each round, so the CRC covers only the bytes just produced: the
      // buffer size less what inflate left free.
      crc = crc32(crc, out.data(), unsigned(out.size() - zs.avail_out));
      // Besides errors this catches data that ends early: with no input left inflate can make no
      // progress and returns Z_BUF_ERROR, which ends the loop.
      if (r != Z_OK && r != Z_STREAM_END) break;
    }
    inflateEnd(&zs);
    fclose(f);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// Sources of the write benchmarks: 1,000 small files, or one large one.
struct Sources {
  std::string folder;
  std::vector<std::string> names;
  std::vector<std::string> data;
};

const Sources& sources(int kind) {
  static std::map<int, Sources> made;
  auto it = made.find(kind);
  // Callers keep the returned reference through their loops; it stays valid when the other kind is
  // added, because std::map does not move its elements.
  if (it != made.end()) return it->second;
  Sources s;
  s.folder = scratch() + "/src" + std::to_string(kind);
  sh("mkdir -p " + s.folder);
  int count = kind == 0 ? 1000 : 1;
  for (int i = 0; i < count; ++i) {
    s.names.push_back("file" + std::to_string(i) + ".txt");
    // Kind 0 asks for 2,000 to 8,993 bytes, growing by 7 a file; other kinds ask for a single 64
    // MiB one. The number passed last differs from file to file.
    s.data.push_back(bytes(kind == 0 ? 2000 + size_t(i) * 7 : size_t(64) << 20, uint32_t(i + 1)));
    FILE* f = fopen((s.folder + "/" + s.names.back()).c_str(), "wb");
    fwrite(s.data.back().data(), 1, s.data.back().size(), f);
    fclose(f);
  }
  return made[kind] = s;
}

void write_ours(benchmark::State& state) {
  const Sources& s = sources(int(state.range(0)));
  std::string out = scratch() + "/ours.zip";
  for (auto _ : state) {
    zipFile zf = zipOpen64(out.c_str(), 0);
    for (size_t i = 0; i < s.names.size(); ++i) {
      // 8 is the zip format's number for deflate and 6 the level, matching the libzip and zip runs
      // below.
      zipOpenNewFileInZip(zf, s.names[i].c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6);
      zipWriteInFileInZip(zf, s.data[i].data(), unsigned(s.data[i].size()));
      zipCloseFileInZip(zf);
    }
    zipClose(zf, nullptr);
  }
}

void write_libzip(benchmark::State& state) {
  const Sources& s = sources(int(state.range(0)));
  std::string out = scratch() + "/libzip.zip";
  for (auto _ : state) {
    int err;
    // ZIP_TRUNCATE discards the archive left by the previous iteration, so files are added to an
    // empty one.
    zip_t* za = zip_open(out.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (size_t i = 0; i < s.names.size(); ++i) {
      // The final 0 tells libzip not to free the buffer. It belongs to s.data and has to stay
      // unchanged until zip_close has read it.
      zip_source_t* src = zip_source_buffer(za, s.data[i].data(), s.data[i].size(), 0);
      zip_int64_t idx = zip_file_add(za, s.names[i].c_str(), src, ZIP_FL_OVERWRITE);
      zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_DEFLATE, 6);
    }
    // libzip compresses and writes the added files here; the calls before it only record what is
    // to be done.
    zip_close(za);
  }
}

void write_infozip(benchmark::State& state) {
  const Sources& s = sources(int(state.range(0)));
  std::string out = scratch() + "/infozip.zip";
  for (auto _ : state) {
    // An existing archive would be updated rather than created, so it is removed before each run.
    unlink(out.c_str());
    // The shell expands the * after changing folder, so the stored names have no path, like those
    // the two libraries are given.
    sh("cd " + s.folder + " && zip -q -6 " + out + " *");
  }
}

}  // namespace

// Wall time in all three, so that the Python process's own timing compares.
BENCHMARK(list_read_ours)->Name("list_read/ours")->Arg(10)->Arg(1000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(list_read_libzip)->Name("list_read/libzip")->Arg(10)->Arg(1000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(list_read_python)->Name("list_read/python")->Arg(10)->Arg(1000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);
// The argument is the member count, so the two sizes show how lookup time grows when the archive
// becomes 100 times larger.
BENCHMARK(locate_ours)->Name("locate_by_name/ours")->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(locate_libzip)->Name("locate_by_name/libzip")->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(inflate_ours)->Name("inflate_member/ours")->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(inflate_libzip)->Name("inflate_member/libzip")->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(inflate_zlib)->Name("inflate_member/zlib")->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
// The argument is the kind passed to sources(): 0 for the 1,000 small files, 1 for the single
// large one.
BENCHMARK(write_ours)->Name("write_level6/ours")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(write_libzip)->Name("write_level6/libzip")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(write_infozip)->Name("write_level6/zip")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
