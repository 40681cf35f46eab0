// invalid_parameter.cpp - the invalid-parameter callback and its reporter,
// the lowest unit of the text layer: every other unit reports through it.
#include "text/invalid_parameter.h"

#include <atomic>

#include "vostrel/strings_r.h"

namespace {

// Set once at start-up by the host, read on every report from any thread.
std::atomic<invalid_parameter_CB> g_invalid_parameter_cb{nullptr};

}  // namespace

namespace vostrel {

void invalid_parameter(const char* message) {
  invalid_parameter_CB cb = g_invalid_parameter_cb.load(std::memory_order_acquire);
  if (cb) cb(message);
}

bool invalid_parameter_installed() { return g_invalid_parameter_cb.load(std::memory_order_relaxed) != nullptr; }

}  // namespace vostrel

invalid_parameter_CB set_invalid_parameter_CB(invalid_parameter_CB cb) {
  if (cb == INVALID_PARAMETER_CB_QUERY) return g_invalid_parameter_cb.load(std::memory_order_acquire);
  return g_invalid_parameter_cb.exchange(cb, std::memory_order_acq_rel);
}
