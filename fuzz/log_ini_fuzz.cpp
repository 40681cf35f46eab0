// log_ini_fuzz.cpp - fuzz target of the log ini file.
//
// The input is an ini file, read by a log manager of its own in a private
// folder; the loggers it defines write a few lines (with whatever columns
// the file switched on) and the manager is released. Lines that name the log
// file are turned into unknown lines, so that the log file always lands in
// the private folder whatever the input says.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "vostrel/logman.h"

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Prefixes every "logfilename" keyword at the start of a line (after blanks
// and tabs) with 'x'.
std::string without_file_names(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size), out;
  size_t at = 0;
  while (at <= in.size()) {
    size_t end = in.find('\n', at);
    if (end == std::string::npos) end = in.size();
    std::string line = in.substr(at, end - at);
    size_t lead = line.find_first_not_of(" \t");
    if (lead != std::string::npos && line.size() - lead >= 11) {
      std::string word = line.substr(lead, 11);
      for (char& c : word) c = lower(c);
      if (word == "logfilename") line.insert(lead, "x");
    }
    out += line;
    if (end < in.size()) out += '\n';
    at = end + 1;
  }
  return out;
}

std::string g_folder;

void remove_folder() {
  unlink((g_folder + "/fuzz.ini").c_str());
  unlink((g_folder + "/fuzz.log").c_str());
  rmdir(g_folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_folder.empty()) {
    char pattern[] = "/tmp/vfuzz-logini-XXXXXX";
    if (!mkdtemp(pattern)) return 0;
    g_folder = pattern;
    atexit(remove_folder);
    ReleaseLogMan();
    g_ILogManager = nullptr;
  }
  const std::string ini = g_folder + "/fuzz.ini";
  const std::string text = without_file_names(data, size);
  FILE* f = fopen(ini.c_str(), "w");
  if (!f) return 0;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  ILogMan* man = nullptr;
  CreateLogMan(&man);
  if (man->Init(ini.c_str()) == 0) {
    static const char* const kNames[] = {"Default", "Kernel", "kernel", "a//b", "FileManager", ""};
    for (const char* name : kNames) {
      ILogModule* log = nullptr;
      if (man->CreateModule(name, &log) != 0) continue;
      log->Log(2, "fuzz", 1, "error %d %p", 1, nullptr);
      log->Log(0x20000 | (200 << 8) | 6, "fuzz", 2, "|continued");
      log->BeginMessage("piece %s", "one");
      log->AppendMessage(" and\ntwo");
      log->EndMessage(7, "fuzz", 3);
    }
    man->ReleaseModules();
  }
  ReleaseLogMan();
  unlink((g_folder + "/fuzz.log").c_str());
  return 0;
}
