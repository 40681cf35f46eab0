// The back-end's whole-file and tree operations against std::filesystem, on
// the same trees in one process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FileManager/CManager.h"
#include "FileManager/CNormalFile.h"
#include "vostrel/utf.h"

namespace fsys = std::filesystem;
using namespace vostrel::fm;

namespace {

// Times copying, deleting and listing files and folders through GlobalBackEnd() and through
// std::filesystem on identical input. Input that is only read is built once, on first use, under a
// shared scratch folder; input or output that an iteration uses up is reset while the timer is
// paused. Back-end calls take wide paths converted from UTF-8, with a trailing slash on folders
// and none on files. main deletes the scratch folder after the last run.
WStr W(const std::string& s) {
  std::vector<wchar_t> w(s.size() + 2);
  u8str_to_wcs(s.c_str(), w.data(), int(w.size()));
  return WStr(w.data());
}

std::string scratch() {
  static std::string dir = [] {
    char pattern[] = "/tmp/vostrel-fmbench-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return dir;
}

void write_file(const std::string& path, size_t bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string block(1 << 16, 'x');
  for (size_t done = 0; done < bytes;) {
    // The last block is cut to what remains: 100000 bytes are written as 65536 and then 34464.
    // With bytes = 0 the loop is skipped and the file stays empty.
    size_t n = std::min(block.size(), bytes - done);
    if (write(fd, block.data(), n) != ssize_t(n)) break;
    done += n;
  }
  close(fd);
}

// `files` small files spread over folders of 100.
void make_tree(const std::string& dir, int files, size_t bytes) {
  fsys::create_directories(dir);
  for (int i = 0; i < files; ++i) {
    std::string sub = dir + "/d" + std::to_string(i / 100);
    // The first file of each hundred creates the folder, so it exists before anything is written
    // to it. File 250 becomes d2/f250, and 1000 files fill d0 to d9.
    if (i % 100 == 0) fsys::create_directories(sub);
    write_file(sub + "/f" + std::to_string(i), bytes);
  }
}

void make_flat(const std::string& dir, int files) {
  fsys::create_directories(dir);
  // Each descriptor is closed as soon as its empty file exists, so 10000 files don't use up the
  // process's descriptor limit.
  for (int i = 0; i < files; ++i) close(open((dir + "/e" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644));
}

const std::string& tree1000() {
  static std::string t = [] {
    std::string d = scratch() + "/tree1000";
    make_tree(d, 1000, 4096);
    return d;
  }();
  return t;
}

const std::string& big256() {
  static std::string f = [] {
    std::string p = scratch() + "/big.bin";
    write_file(p, size_t(256) << 20);
    return p;
  }();
  return f;
}

void BM_TreeCopy_ours(benchmark::State& state) {
  std::string src = tree1000(), dst = scratch() + "/copy_ours";
  for (auto _ : state) {
    state.PauseTiming();
    // Emptying the target while paused makes every iteration copy into a fresh folder without
    // timing the cleanup.
    fsys::remove_all(dst);
    fsys::create_directory(dst);
    state.ResumeTiming();
    // The source comes first here, while CopyFile below takes the destination first. The temporary
    // strings live until the call returns, and their conversion is part of the measured time.
    GlobalBackEnd().CopyTree(W(src + "/").str(), W(dst + "/").str(), nullptr);
  }
  fsys::remove_all(dst);
}
void BM_TreeCopy_stdfs(benchmark::State& state) {
  std::string src = tree1000(), dst = scratch() + "/copy_std";
  for (auto _ : state) {
    state.PauseTiming();
    fsys::remove_all(dst);
    fsys::create_directory(dst);
    state.ResumeTiming();
    fsys::copy(src, dst, fsys::copy_options::recursive);
  }
  fsys::remove_all(dst);
}

void BM_FileCopy256M_ours(benchmark::State& state) {
  std::string src = big256(), dst = scratch() + "/big_ours.bin";
  for (auto _ : state) {
    state.PauseTiming();
    // Removing the previous copy makes each iteration create the file anew; on the first one there
    // may be nothing to unlink, which does no harm.
    unlink(dst.c_str());
    state.ResumeTiming();
    GlobalBackEnd().CopyFile(W(dst).str(), W(src).str());
  }
  unlink(dst.c_str());
}
void BM_FileCopy256M_stdfs(benchmark::State& state) {
  std::string src = big256(), dst = scratch() + "/big_std.bin";
  for (auto _ : state) {
    state.PauseTiming();
    unlink(dst.c_str());
    state.ResumeTiming();
    fsys::copy_file(src, dst, fsys::copy_options::overwrite_existing);
  }
  unlink(dst.c_str());
}

void BM_RemoveTree10000_ours(benchmark::State& state) {
  std::string dir = scratch() + "/rm_ours";
  for (auto _ : state) {
    state.PauseTiming();
    // Deleting uses up the tree, so 10000 empty files in 100 folders are rebuilt, untimed, for
    // every iteration.
    make_tree(dir, 10000, 0);
    state.ResumeTiming();
    GlobalBackEnd().RemoveByPath(W(dir + "/").str(), nullptr, false);
  }
}
void BM_RemoveTree10000_stdfs(benchmark::State& state) {
  std::string dir = scratch() + "/rm_std";
  for (auto _ : state) {
    state.PauseTiming();
    make_tree(dir, 10000, 0);
    state.ResumeTiming();
    fsys::remove_all(dir);
  }
}

const std::string& flat10000() {
  static std::string d = [] {
    std::string p = scratch() + "/flat";
    make_flat(p, 10000);
    return p;
  }();
  return d;
}

void BM_Enumerate10000_ours(benchmark::State& state) {
  CFileHandle* h = nullptr;
  // The folder is opened once, outside the timing, and each iteration starts again with
  // EnumFirstElement on the same handle. The std::filesystem version opens the folder in every
  // iteration.
  GlobalBackEnd().OpenByPath(&h, W(flat10000() + "/").str(), FM_READ, nullptr);
  for (auto _ : state) {
    wchar_t name[1024];
    uint16_t type;
    bool found = false;
    size_t n = 0;
    GlobalBackEnd().EnumFirstElement(h, L"*", name, 1024, &type, &found);
    // found is set by the call before each test, so the count covers the first element too.
    while (found) {
      ++n;
      GlobalBackEnd().EnumNextElement(h, name, 1024, &type, &found);
    }
    benchmark::DoNotOptimize(n);
  }
  // The handle is closed through the back-end first and then deleted here, as the caller owns the
  // object.
  GlobalBackEnd().Close(h);
  delete h;
}
void BM_Enumerate10000_stdfs(benchmark::State& state) {
  for (auto _ : state) {
    size_t n = 0;
    for (auto& e : fsys::directory_iterator(flat10000())) {
      n += e.is_directory() ? 2 : 1;  // the type, as ours reports it
    }
    benchmark::DoNotOptimize(n);
  }
}

}  // namespace

// The fixed count stops the library from adding iterations until enough timed work has passed,
// each of which would also repeat the paused setup. The listing runs have no such setup and leave
// the count to the library.
BENCHMARK(BM_TreeCopy_ours)->Name("TreeCopy1000/ours")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_TreeCopy_stdfs)->Name("TreeCopy1000/stdfs")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FileCopy256M_ours)->Name("FileCopy256M/ours")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FileCopy256M_stdfs)->Name("FileCopy256M/stdfs")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RemoveTree10000_ours)->Name("RemoveTree10000/ours")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RemoveTree10000_stdfs)->Name("RemoveTree10000/stdfs")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Enumerate10000_ours)->Name("Enumerate10000/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Enumerate10000_stdfs)->Name("Enumerate10000/stdfs")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fsys::remove_all(scratch());
  return 0;
}
