// Linked into the fuzz targets that run whole passes: a pass that ends the
// run (a fatal message, a limit reached) calls _exit(), which would stop the
// fuzzer without a word and without the input that did it.  Here such an
// end aborts instead, so the fuzzer reports it and keeps the input; a child
// process the code under test forked still leaves as it asked.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {
const pid_t fuzzer_pid = getpid();
}

extern "C" void _exit(int status) {
  if (getpid() != fuzzer_pid) {
    syscall(SYS_exit_group, status);
    __builtin_unreachable();
  }
  std::fprintf(stderr, "==vor fuzz== the code under test ended the run (exit code %d)\n", status);
  std::abort();
}
