/*
 * Process entry: stores the arguments, runs ProgramMain, exits with its result.
 */
#include "platform/platform.h"
#include "platform/posix/posix_internal.h"

int main(int argc, char** argv) {
  // Must come first: CommandArguments returns false until arguments are stored.
  platform::posix::SetArguments(argc, argv);
  // ExitNow flushes every stream, then ends without running static destructors.
  platform::ExitNow(platform::ProgramMain());
}
