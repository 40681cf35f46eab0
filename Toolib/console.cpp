// console.cpp - console colours as ANSI sequences on a terminal.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "vostrel/w32sys.h"

namespace {

std::atomic<bool> g_stdoutIsTerminal{false};

// A colour digit: red 1, green 2, blue 4, from the attribute's blue, green
// and red bits starting at `blue`.
char colour_digit(WORD attributes, WORD blue) {
  return char('0' + ((attributes & (blue << 2)) ? 1 : 0) + ((attributes & (blue << 1)) ? 2 : 0) +
              ((attributes & blue) ? 4 : 0));
}

}  // namespace

BOOL GetConsoleScreenBufferInfo(HANDLE, CONSOLE_SCREEN_BUFFER_INFO* info) {
  memset(info, 0, sizeof *info);
  g_stdoutIsTerminal.store(isatty(STDOUT_FILENO) == 1, std::memory_order_relaxed);
  return TRUE;
}

BOOL SetConsoleTextAttribute(HANDLE, WORD attributes) {
  if (!g_stdoutIsTerminal.load(std::memory_order_relaxed)) return TRUE;
  char seq[16] = "\x1b[0;";
  size_t n = 4;
  if (attributes & 0x7) {
    seq[n++] = '3';
    seq[n++] = colour_digit(attributes, 0x1);
    seq[n++] = ';';
  }
  if (attributes & 0x8) {
    seq[n++] = '1';
    seq[n++] = ';';
  }
  if (attributes & 0x70) {
    seq[n++] = '4';
    seq[n++] = colour_digit(attributes, 0x10);
    seq[n++] = ';';
  }
  seq[n - 1] = 'm';
  seq[n] = 0;
  fputs(seq, stdout);
  return TRUE;
}
