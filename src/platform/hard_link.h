// What each platform gives the shared backup code (backup.cpp).
#ifndef DROVIKSCAN_PLATFORM_HARD_LINK_H_
#define DROVIKSCAN_PLATFORM_HARD_LINK_H_

namespace platform {

// A second name for an existing file; false where the file system has none
// (FAT, many shares) or the name is taken.
bool MakeHardLink(const char* existing, const char* name);

}  // namespace platform

#endif  // DROVIKSCAN_PLATFORM_HARD_LINK_H_
