// reports.h - records the messages the library hands to the invalid-parameter callback.
#pragma once

#include <string>
#include <vector>

#include "vostrel/strings_r.h"

namespace vtest {

// Installs a recording callback for its lifetime and restores the previous
// one afterwards. Messages from every thread are recorded in order.
class ReportRecorder {
 public:
  ReportRecorder();
  ~ReportRecorder();
  ReportRecorder(const ReportRecorder&) = delete;
  ReportRecorder& operator=(const ReportRecorder&) = delete;

  std::vector<std::string> messages() const;
  // The messages recorded since the last take(), then forgets them.
  std::vector<std::string> take();
  void clear();

 private:
  invalid_parameter_CB previous_;
};

}  // namespace vtest

// The exact list of messages since the last check, e.g.
// EXPECT_REPORTS(rec, "cpy_r small") or EXPECT_REPORTS(rec) for none.
#define EXPECT_REPORTS(rec, ...) EXPECT_EQ((rec).take(), (std::vector<std::string>{__VA_ARGS__}))
