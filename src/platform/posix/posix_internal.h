// What the POSIX entry point hands to the POSIX layer.
#ifndef DROVIKSCAN_PLATFORM_POSIX_POSIX_INTERNAL_H_
#define DROVIKSCAN_PLATFORM_POSIX_POSIX_INTERNAL_H_

namespace platform {
namespace posix {

// The process arguments, kept for CommandArguments.
void SetArguments(int argc, char** argv);

}  // namespace posix
}  // namespace platform

#endif  // DROVIKSCAN_PLATFORM_POSIX_POSIX_INTERNAL_H_
