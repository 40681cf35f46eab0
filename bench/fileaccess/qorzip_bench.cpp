// qorzip_bench.cpp - zip and gzip contents by name, memory-block compression
// and folder zipping, against libzip, zlib, Python's zipfile and zip -r.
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
#include "vostrel/fileaccess.h"
#include "vostrel/qorzip.h"

namespace {

using zipbench::bytes;
using zipbench::sh;
// Fixes the folder name for this program, so the functions below only add file names to it.
std::string scratch() { return zipbench::scratch("qorzipbench"); }

// Replaces any file already at the path. The length comes from data.size(), so zero bytes in the
// data are written like others.
void write_file(const std::string& path, const std::string& data) {
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
}

// An archive of 1,000 members of ~4 KiB, by Python.
const std::string& archive() {
  static std::string path = [] {
    std::string p = scratch() + "/named.zip";
    // The program stands in double quotes for the shell, so its own strings use single quotes, and
    // the \n escapes reach Python as real line breaks. Texts run from 4,200 bytes for member 0 to
    // 4,600 for member 999.
    sh("python3 -c \"import zipfile\nwith zipfile.ZipFile('" + p +
       "','w',zipfile.ZIP_DEFLATED) as z:\n for i in range(1000): z.writestr('m%04d.txt' % i, ('line %d of the member ' % i) * 200)\"");
    return p;
  }();
  return path;
}

void member_ours(benchmark::State& state) {
  // The fixed part of the name: archive path, separator and the first letter of the member. The
  // loop adds the rest, so pass 7 opens "zip::", the archive path, then "/:/m0007.txt".
  std::string base = "zip::" + archive() + "/:/m";
  int i = 0;
  std::vector<unsigned char> buf(65536);
  for (auto _ : state) {
    // The clock starts before the name is built and the archive opened, so a pass measures the
    // whole cost of reaching one member by name, as in member_libzip.
    auto start = std::chrono::steady_clock::now();
    char num[8];
    // The counter wraps after 1,000 passes to stay within the archive's members; four digits and
    // the terminator fit the 8 bytes.
    snprintf(num, sizeof num, "%04d", i++ % 1000);
    FileApiHandle h = 0;
    kQorOpenU8((base + num + ".txt").c_str(), 2, &h, nullptr);
    unsigned got = 0;
    size_t total = 0;
    while (kQorRead(h, buf.data(), unsigned(buf.size()), &got) == QOR_OK && got) total += got;
    kQorClose(h);
    benchmark::DoNotOptimize(total);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void member_libzip(benchmark::State& state) {
  int i = 0;
  std::vector<unsigned char> buf(65536);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    char name[32];
    snprintf(name, sizeof name, "m%04d.txt", i++ % 1000);
    int err;
    // The archive is opened anew in each pass, so reading its directory is part of the measured
    // time.
    zip_t* za = zip_open(archive().c_str(), ZIP_RDONLY, &err);
    zip_file_t* f = zip_fopen(za, name, 0);
    size_t total = 0;
    zip_int64_t got;
    while ((got = zip_fread(f, buf.data(), buf.size())) > 0) total += size_t(got);
    zip_fclose(f);
    // zip_discard closes the archive without trying to save changes, which suits one that was only
    // read.
    zip_discard(za);
    benchmark::DoNotOptimize(total);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void member_python(benchmark::State& state) {
  std::string file = scratch() + "/member.py";
  // The script opens the archive 200 times, for m0000.txt to m0199.txt, and prints the mean
  // seconds per member. Its clock starts after the imports, so starting the interpreter is not
  // counted.
  write_file(file, "import zipfile, time\nn = 200\nt = time.perf_counter()\nfor i in range(n):\n"
                   "    with zipfile.ZipFile('" + archive() + "') as z: z.read('m%04d.txt' % i)\n"
                   "print((time.perf_counter() - t) / n)\n");
  for (auto _ : state) {
    FILE* p = popen(("python3 " + file).c_str(), "r");
    double seconds = 0;
    if (fscanf(p, "%lf", &seconds) != 1) state.SkipWithError("python failed");
    pclose(p);
    // Reports the script's own figure rather than the time popen took, which would include
    // starting Python.
    state.SetIterationTime(seconds);
  }
}

// Makes one compressed file per size and remembers its path. The returned reference stays valid
// when other sizes are added, because std::map does not move its elements.
const std::string& gz(size_t size) {
  static std::map<size_t, std::string> made;
  auto it = made.find(size);
  if (it != made.end()) return it->second;
  std::string plain = scratch() + "/g" + std::to_string(size);
  write_file(plain, bytes(size, 3));
  // -k keeps the plain file and -f replaces a .gz already there, so gzip neither stops nor asks.
  // The result has the plain name with .gz added.
  sh("gzip -6 -k -f " + plain);
  return made[size] = plain + ".gz";
}

void gzip_ours(benchmark::State& state) {
  std::string name = "gzip::" + gz(size_t(state.range(0)));
  std::vector<unsigned char> buf(1 << 20);
  for (auto _ : state) {
    FileApiHandle h = 0;
    kQorOpenU8(name.c_str(), 2, &h, nullptr);
    unsigned got = 0;
    size_t total = 0;
    while (kQorRead(h, buf.data(), unsigned(buf.size()), &got) == QOR_OK && got) total += got;
    kQorClose(h);
    benchmark::DoNotOptimize(total);
  }
  // Throughput is counted in unpacked bytes, the size asked of gz(), so it compares directly with
  // gzip_zlib whatever the compression ratio.
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void gzip_zlib(benchmark::State& state) {
  std::string path = gz(size_t(state.range(0)));
  std::vector<unsigned char> buf(1 << 20);
  for (auto _ : state) {
    gzFile g = gzopen(path.c_str(), "rb");
    size_t total = 0;
    int n;
    while ((n = gzread(g, buf.data(), unsigned(buf.size()))) > 0) total += size_t(n);
    gzclose(g);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

const std::string& block() {
  static std::string data = bytes(8 << 20, 5);
  return data;
}

void stream_zip_ours(benchmark::State& state) {
  for (auto _ : state) {
    // The buffer is new in each pass, so no pass starts with the output of the one before. The
    // zlib counterpart keeps one preallocated vector instead.
    buff_of<char> out;
    kQorStreamZip(block().data(), unsigned(block().size()), out, 0, 6);
    benchmark::DoNotOptimize(out.size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block().size()));
}

void stream_zip_zlib(benchmark::State& state) {
  // compressBound gives the largest size compress2 can need for this input, so the output always
  // fits.
  std::vector<Bytef> out(compressBound(uLong(block().size())));
  for (auto _ : state) {
    // On entry n is the room available and on return the bytes produced. It is set again in each
    // pass; otherwise the second pass would be offered only the first one's compressed size.
    uLongf n = uLongf(out.size());
    compress2(out.data(), &n, reinterpret_cast<const Bytef*>(block().data()), uLong(block().size()), 6);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block().size()));
}

const std::string& packed_block() {
  // Packed by zlib once, so both unzip benchmarks read identical input.
  static std::string packed = [] {
    std::vector<Bytef> out(compressBound(uLong(block().size())));
    uLongf n = uLongf(out.size());
    compress2(out.data(), &n, reinterpret_cast<const Bytef*>(block().data()), uLong(block().size()), 6);
    // Copies only the n bytes produced, not the whole worst-case buffer.
    return std::string(reinterpret_cast<char*>(out.data()), n);
  }();
  return packed;
}

void stream_unzip_ours(benchmark::State& state) {
  for (auto _ : state) {
    buff_of<char> out;
    kQorStreamUnZip(packed_block().data(), unsigned(packed_block().size()), out);
    benchmark::DoNotOptimize(out.size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block().size()));
}

void stream_unzip_zlib(benchmark::State& state) {
  // The caller of uncompress must know the size; ours finds it out.
  std::vector<Bytef> out(block().size());
  for (auto _ : state) {
    // As with compress2, n carries the capacity in and the unpacked size out, so it must be reset
    // before each call.
    uLongf n = uLongf(out.size());
    uncompress(out.data(), &n, reinterpret_cast<const Bytef*>(packed_block().data()), uLong(packed_block().size()));
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block().size()));
}

const std::string& folder() {
  // Odd numbers go to /a and even ones to /b, 500 files each. The requested sizes grow by 7 bytes
  // a file, from 2,000 for f0 to 8,993 for f999, about 5.5 MB together.
  static std::string dir = [] {
    std::string d = scratch() + "/folder";
    sh("mkdir -p " + d + "/a " + d + "/b");
    for (int i = 0; i < 1000; ++i)
      write_file(d + (i % 2 ? "/a/" : "/b/") + "f" + std::to_string(i) + ".txt", bytes(2000 + size_t(i) * 7, uint32_t(i)));
    return d;
  }();
  return dir;
}

void zip_folder_ours(benchmark::State& state) {
  std::string out = scratch() + "/ours_folder.zip";
  for (auto _ : state) kQorZipZipU8(out.c_str(), 1, folder().c_str(), nullptr, 6, nullptr);
}

void zip_folder_infozip(benchmark::State& state) {
  std::string out = scratch() + "/infozip_folder.zip";
  for (auto _ : state) {
    // zip updates an archive that already exists, so the last pass's output is removed to make
    // each pass build a new one.
    unlink(out.c_str());
    // Changing into the folder first makes the stored names relative to it; -r takes in the two
    // subfolders.
    sh("cd " + folder() + " && zip -q -r -6 " + out + " .");
  }
}

}  // namespace

// Manual time makes the library use the seconds given to SetIterationTime, so all three rows
// measure one member even though Python runs in another process.
BENCHMARK(member_ours)->Name("member_by_name/ours")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(member_libzip)->Name("member_by_name/libzip")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(member_python)->Name("member_by_name/python")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(gzip_ours)->Name("gzip_read/ours")->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(gzip_zlib)->Name("gzip_read/gzread")->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(stream_zip_ours)->Name("stream_zip_8MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(stream_zip_zlib)->Name("stream_zip_8MiB/compress2")->Unit(benchmark::kMillisecond);
BENCHMARK(stream_unzip_ours)->Name("stream_unzip_8MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(stream_unzip_zlib)->Name("stream_unzip_8MiB/uncompress")->Unit(benchmark::kMillisecond);
// Wall time is needed for the comparison: zip works in a child process, whose CPU time is not part
// of this process's own.
BENCHMARK(zip_folder_ours)->Name("zip_folder_1000/ours")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(zip_folder_infozip)->Name("zip_folder_1000/zip")->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
