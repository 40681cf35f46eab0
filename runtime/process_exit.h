// process_exit.h - ending the process from a state where nothing else can run.
#pragma once

namespace vostrel {

// Ends the process at once with `status`: no exit handlers and no static
// destructors run, so it is safe where memory has run out or where exit()
// may already be running.
[[noreturn]] void exit_process_now(int status);

}  // namespace vostrel
