// reports.cpp - records the messages the library hands to the invalid-parameter callback.
#include "support/reports.h"

#include <mutex>

namespace vtest {

namespace {

// Collects the library's invalid-parameter messages in one list, since the callback is a plain
// function with no object to store them in. Recorders therefore share it, and creating one empties
// it.
std::mutex g_mutex;
std::vector<std::string> g_messages;

void record(const char* message) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_messages.emplace_back(message);
}

}  // namespace

ReportRecorder::ReportRecorder() {
  clear();
  previous_ = set_invalid_parameter_CB(&record);
}

ReportRecorder::~ReportRecorder() { set_invalid_parameter_CB(previous_); }

std::vector<std::string> ReportRecorder::messages() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_messages;
}

std::vector<std::string> ReportRecorder::take() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<std::string> out;
  // Swapping under the lock copies and empties in one step, so no message is lost in between.
  out.swap(g_messages);
  return out;
}

void ReportRecorder::clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_messages.clear();
}

}  // namespace vtest
