// Tests of the thread and process functions.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdint.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "Toolib/waitable.h"
#include "sync_support.h"
#include "vostrel/sync.h"
#include "vostrel/threads.h"

namespace {

using namespace vtest;

// Runs threads and processes through the nsW32 calls and checks ids, handles, exit codes and
// refusals. The small thread routines share a record or flag on the test's stack, raise an atomic
// flag once they run, and in some cases wait on an event until the test lets them go. A test
// therefore first waits with eventually for the flag, then checks, then sets the event and waits
// for the end before its record goes out of scope. The process tests use death tests or a forked
// child, so that the test program itself survives.
struct Seen {
  DWORD id = 0;
  HANDLE self = nullptr;
  // Null means that the thread does not wait and ends at once.
  HANDLE go = nullptr;
  std::atomic<bool> running{false};
};

DWORD record_self(void* p) {
  Seen* seen = static_cast<Seen*>(p);
  seen->id = nsW32_GetCurrentThreadId();
  seen->self = nsW32_GetCurrentThread();
  // Set last: a test that sees the flag may then read the plain fields id and self without a race.
  seen->running = true;
  if (seen->go) nsW32_WaitForSingleObject(seen->go, INFINITE);
  return 0;
}

// The two codes differ so that the test can tell them apart: 5 shows that ExitThread ended the
// thread, 9 that it came back.
DWORD exit_early(void*) {
  nsW32_ExitThread(5);
  return 9;
}

// Never returns by itself; only TerminateThread stops it. The flag is written once, before the
// loop, so the parked thread does not touch the test's stack later.
DWORD spin_until_stopped(void* p) {
  auto* running = static_cast<std::atomic<bool>*>(p);
  *running = true;
  for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

DWORD noop(void*) { return 3; }

TEST(Threads, IdsAndTheirOwnHandle) {
  Seen a, b;
  OwnedHandle go = manual_event();
  // Both threads are held at one event, so the ids and handles compared below belong to threads
  // that are alive at the same time.
  a.go = b.go = go;
  DWORD idA = 0, idB = 0;
  OwnedHandle ta(nsW32_CreateThread(nullptr, 0, record_self, &a, 0, &idA));
  OwnedHandle tb(nsW32_CreateThread(nullptr, 0, record_self, &b, 0, &idB));
  ASSERT_TRUE(ta.get() && tb.get());
  ASSERT_TRUE(eventually([&] { return a.running && b.running; }));
  EXPECT_EQ(a.id, idA);
  EXPECT_EQ(b.id, idB);
  EXPECT_NE(idA, idB);
  EXPECT_NE(idA, nsW32_GetCurrentThreadId());
  // Inside a thread made by nsW32_CreateThread, GetCurrentThread gives the very handle that the
  // creator received.
  EXPECT_EQ(a.self, ta.get());
  EXPECT_EQ(b.self, tb.get());
  nsW32_SetEvent(go);
  HANDLE both[] = {ta, tb};
  // Both threads must have ended before a and b leave the stack.
  EXPECT_EQ(nsW32_WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
}

TEST(Threads, ForeignThreadsGetANewHandleAtEachCall) {
  HANDLE first = nsW32_GetCurrentThread();
  HANDLE second = nsW32_GetCurrentThread();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  DWORD code = 99;
  EXPECT_EQ(nsW32_GetExitCodeThread(first, &code), TRUE);
  // A thread that still runs reports 0, which replaces the 99 stored beforehand.
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(nsW32_WaitForSingleObject(first, 0), WAIT_TIMEOUT);
  EXPECT_EQ(nsW32_CloseHandle(first), TRUE);
  EXPECT_EQ(nsW32_CloseHandle(second), TRUE);
}

TEST(Threads, ExitThreadStoresItsCode) {
  OwnedHandle t(nsW32_CreateThread(nullptr, 0, exit_early, nullptr, 0, nullptr));
  ASSERT_NE(t.get(), nullptr);
  EXPECT_EQ(nsW32_WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_EQ(nsW32_GetExitCodeThread(t, &code), TRUE);
  EXPECT_EQ(code, 5u);
}

struct Gate {
  HANDLE go = nullptr;
  std::atomic<bool> waiting{false}, finished{false};
};

DWORD wait_at_gate(void* p) {
  Gate* gate = static_cast<Gate*>(p);
  gate->waiting = true;
  nsW32_WaitForSingleObject(gate->go, INFINITE);
  // The thread's last access to the record. Once the test has seen it, gate may go out of scope.
  gate->finished = true;
  return 0;
}

TEST(Threads, ClosingARunningThreadLeavesItToTheThread) {
  OwnedHandle go = manual_event();
  Gate gate;
  gate.go = go;
  // Kept as a plain handle, since the refused close below leaves the object to the thread, and an
  // OwnedHandle would try to close it again.
  HANDLE t = nsW32_CreateThread(nullptr, 0, wait_at_gate, &gate, 0, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(eventually([&] { return gate.waiting.load(); }));
  EXPECT_EQ(nsW32_CloseHandle(t), FALSE);
  // The thread ends and deletes its object (the leak checker sees it if not).
  nsW32_SetEvent(go);
  EXPECT_TRUE(eventually([&] { return gate.finished.load(); }));
}

TEST(Threads, StackSizesAreRoundedUpToWhatThePlatformTakes) {
  for (size_t size : {size_t(1), size_t(4097), size_t(1) << 20, (size_t(1) << 20) + 3}) {
    SCOPED_TRACE(size);
    OwnedHandle t(nsW32_CreateThread(nullptr, size, noop, nullptr, 0, nullptr));
    ASSERT_NE(t.get(), nullptr);
    EXPECT_EQ(nsW32_WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  }
  // A size that cannot be met and a missing start routine both give null instead of a thread.
  EXPECT_EQ(nsW32_CreateThread(nullptr, SIZE_MAX, noop, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(nsW32_CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}

TEST(Threads, TerminateParksARunningThreadAndRefusesAFinishedOne) {
  struct sigaction current;
  // With a null new action, sigaction only reads the current handler and changes nothing.
  ASSERT_EQ(sigaction(SIGUSR2, nullptr, &current), 0);
  EXPECT_NE(current.sa_handler, SIG_DFL) << "the stop handler is installed at load";

  std::atomic<bool> running{false};
  HANDLE t = nsW32_CreateThread(nullptr, 0, spin_until_stopped, &running, 0, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(eventually([&] { return running.load(); }));
  EXPECT_EQ(nsW32_TerminateThread(t, 42), TRUE);
  DWORD code = 0;
  EXPECT_EQ(nsW32_GetExitCodeThread(t, &code), TRUE);
  EXPECT_EQ(code, 42u);
  // The exit code is already 42, yet a wait of 50 ms still times out: a stored code does not mean
  // a signalled handle.
  EXPECT_EQ(nsW32_WaitForSingleObject(t, 50), WAIT_TIMEOUT) << "a stopped thread is never signalled";
  // The parked thread keeps its object; the handle is not closed here.

  OwnedHandle done(nsW32_CreateThread(nullptr, 0, noop, nullptr, 0, nullptr));
  ASSERT_EQ(nsW32_WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(nsW32_TerminateThread(done, 1), FALSE);
  EXPECT_EQ(nsW32_GetExitCodeThread(done, &code), TRUE);
  // The refused call must not overwrite the thread's own code 3 with 1.
  EXPECT_EQ(code, 3u);

  OwnedHandle e = manual_event();
  // A valid handle of another kind is refused, just like null and the invalid value.
  EXPECT_EQ(nsW32_TerminateThread(e, 1), FALSE);
  EXPECT_EQ(nsW32_GetExitCodeThread(e, &code), FALSE);
  EXPECT_EQ(nsW32_TerminateThread(nullptr, 1), FALSE);
  EXPECT_EQ(nsW32_TerminateThread(INVALID_HANDLE_VALUE, 1), FALSE);
  EXPECT_EQ(nsW32_GetExitCodeThread(nullptr, &code), FALSE);
}

TEST(Processes, OwnProcessQueries) {
  // Null stands for the own process here, which is why the death test below can pass it to
  // TerminateProcess.
  EXPECT_EQ(nsW32_GetCurrentProcess(), nullptr);
  EXPECT_EQ(nsW32_GetCurrentProcessId(), DWORD(getpid()));
  EXPECT_EQ(nsW32_GetProcessHeap(), reinterpret_cast<HANDLE>(intptr_t(1)));
  EXPECT_EQ(SetThreadAffinityMask(nullptr, 3), 0u);
  EXPECT_EQ(SetPThreadAffinityMask(nullptr, 3), 0u);
  EXPECT_EQ(DisableThreadLibraryCalls(nullptr), TRUE);
}

TEST(ProcessesDeathTest, ExitAndTerminateOfTheOwnProcess) {
  // This style runs the test program anew for each death test instead of only forking, which
  // matters because other threads, such as the parked one, may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(nsW32_ExitProcess(3), ::testing::ExitedWithCode(3), "");
  EXPECT_EXIT(nsW32_TerminateProcess(nsW32_GetCurrentProcess(), 4), ::testing::ExitedWithCode(4), "");
}

TEST(Processes, TerminateAProcessRecord) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // pause returns after a handled signal, so the loop keeps the child alive until a signal kills
    // it.
    for (;;) pause();
  }
  vostrel::CNativeProcessHandle record(child);
  EXPECT_EQ(nsW32_TerminateProcess(&record, 17), TRUE);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code in its wait status, so the 17 read below must come
  // from the record.
  EXPECT_TRUE(WIFSIGNALED(status));
  DWORD code = 0;
  EXPECT_EQ(nsW32_GetExitCodeProcess(&record, &code), TRUE);
  EXPECT_EQ(code, 17u);

  // For kill, pid 0 means the caller's whole process group and -1 every process it may signal, so
  // both must be refused before a signal is sent.
  vostrel::CNativeProcessHandle group(0), everyone(-1);
  EXPECT_EQ(nsW32_TerminateProcess(&group, 1), FALSE);
  EXPECT_EQ(nsW32_TerminateProcess(&everyone, 1), FALSE);
  EXPECT_EQ(nsW32_TerminateProcess(INVALID_HANDLE_VALUE, 1), FALSE);
  OwnedHandle e = manual_event();
  EXPECT_EQ(nsW32_TerminateProcess(e, 1), FALSE);
  EXPECT_EQ(nsW32_GetExitCodeProcess(e, &code), FALSE);
  EXPECT_EQ(nsW32_GetExitCodeProcess(nullptr, &code), FALSE);
}

}  // namespace
