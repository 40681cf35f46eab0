// process_exit.cpp - ending the process from a state where nothing else can run.
#include "runtime/process_exit.h"

#include <unistd.h>

namespace vostrel {

void exit_process_now(int status) { _exit(status); }

}  // namespace vostrel
