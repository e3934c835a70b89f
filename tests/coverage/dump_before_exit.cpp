// Linked into the program by the coverage preset only (-Wl,--wrap=_Exit):
// the program ends through _Exit, which skips the coverage counters' dump,
// so that end-to-end runs would count for nothing.
#include <cstdlib>

extern "C" {
void __gcov_dump(void);
[[noreturn]] void __real__Exit(int code);

[[noreturn]] void __wrap__Exit(int code) {
  __gcov_dump();
  __real__Exit(code);
}
}
