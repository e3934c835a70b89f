// Opens of folders with one given name wait until the test lets them go, as
// opens on a dead network share do; or every folder's open is slower. Linked into the unit tests, where it
// stands in for the system's openat; any other open goes straight through.
#ifndef DROVIKSCAN_TESTS_HANG_OPEN_H_
#define DROVIKSCAN_TESTS_HANG_OPEN_H_

#include <chrono>
#include <functional>

namespace testutil {

// From now on, opens of folders named `name` wait (nullptr: none do).
void HangOpensOf(const char* name);
// How many opens wait now.
int HungOpens();
// Lets every waiting open go on, and no later one wait.
void ReleaseHungOpens();
// From now on, every open of a folder takes this much longer (0: none does),
// as on a slow share.
void SlowOpens(std::chrono::microseconds extra);
// Polls until ready() holds or ms pass; false when the time ran out.
bool WaitFor(int ms, const std::function<bool()>& ready);

}  // namespace testutil

#endif  // DROVIKSCAN_TESTS_HANG_OPEN_H_
