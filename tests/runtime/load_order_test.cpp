// The load order: a child process (this program run with --child) reports
// every step of the library's load and unload; each place must find what the
// earlier places built, none of what the later ones build, and unload must
// run the places in reverse.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/load_order.h"

namespace {

std::string g_self;

// Writes "L <place> <ready>" or "U <place> <ready>" to standard output; runs
// at load (replayed) and during the exit-time destructors.
void report_step(int place, int loading, unsigned ready) {
  char line[64];
  int n = snprintf(line, sizeof line, "%c %d %u\n", loading ? 'L' : 'U', place, ready);
  if (write(STDOUT_FILENO, line, size_t(n)) != n) _exit(3);
}

struct Step {
  char kind;
  int place;
  unsigned ready;
};

std::vector<Step> run_child() {
  std::vector<Step> steps;
  FILE* child = popen(("'" + g_self + "' --child").c_str(), "r");
  if (!child) return steps;
  Step s;
  while (fscanf(child, " %c %d %u", &s.kind, &s.place, &s.ready) == 3) steps.push_back(s);
  EXPECT_EQ(pclose(child), 0);
  return steps;
}

unsigned places_up_to(int place) { return ((2u << place) - 1) & ~1u; }

TEST(LoadOrder, EachPlaceFindsTheEarlierOnesAndUnloadRunsInReverse) {
  const unsigned filled = vostrel_load_order_filled();
  // The places filled so far: the pools' locks, the init object, the pools'
  // starter, the handle layer.
  const unsigned expected = (1u << 7) | (1u << 9) | (1u << 10) | (1u << 14);
  EXPECT_EQ(filled & expected, expected);
  const std::vector<Step> steps = run_child();
  ASSERT_EQ(steps.size(), size_t(2 * vostrel::load_order::kPlaces));
  for (int i = 0; i < vostrel::load_order::kPlaces; ++i) {
    const Step& load = steps[size_t(i)];
    SCOPED_TRACE("load step " + std::to_string(i));
    EXPECT_EQ(load.kind, 'L');
    EXPECT_EQ(load.place, i + 1);
    // What this and every earlier filled place built is there; nothing of
    // a later place is.
    EXPECT_EQ(load.ready, filled & places_up_to(load.place));
  }
  for (int i = 0; i < vostrel::load_order::kPlaces; ++i) {
    const Step& unload = steps[size_t(vostrel::load_order::kPlaces + i)];
    SCOPED_TRACE("unload step " + std::to_string(i));
    EXPECT_EQ(unload.kind, 'U');
    EXPECT_EQ(unload.place, vostrel::load_order::kPlaces - i);
    // The later places are gone already; this one and the earlier ones are
    // still there.
    EXPECT_EQ(unload.ready, filled & places_up_to(unload.place));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--child") == 0) {
    vostrel_load_order_watch(report_step);
    return 0;
  }
  g_self = argv[0];
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
