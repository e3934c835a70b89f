// The backup of a file: another name for it, or a copy, put in place in one
// step, so that the backup is at every instant an old one or a whole new one.
#include <string>
#include <vector>

#include "platform/hard_link.h"
#include "platform/platform.h"

namespace platform {

namespace {

// A whole copy of from as to; false, with the system's reason, when any part
// of it failed.
bool CopyWhole(const char* from, const char* to, std::string* why) {
  InputFile in(from);
  if (!in.IsOpen()) {
    *why = in.FailureText();
    return false;
  }
  OutputFile out(to);
  if (!out.IsOpen()) {
    *why = out.FailureText();
    return false;
  }
  // Before any byte goes in: a copy of a file only its owner may read stays so.
  TakePermissionsOf(from, to);
  std::vector<char> buffer(64 * 1024);
  bool written = true;
  for (size_t n; written && (n = in.Read(buffer.data(), buffer.size())) > 0;) {
    written = out.Write(buffer.data(), n);
  }
  const bool closed = out.Close();
  if (in.Failed()) {
    *why = in.FailureText();
    return false;
  }
  if (!written || !closed) {
    *why = out.FailureText();
    return false;
  }
  return true;
}

}  // namespace

bool KeepBackupOf(const char* file, const char* backup, const char* spare, std::string* why) {
  std::string reason;
  bool made = MakeHardLink(file, spare);
  if (!made) made = CopyWhole(file, spare, &reason);
  if (made && ReplaceFileWith(spare, backup, &reason)) {
    // Where backup already was another name of file, POSIX renames nothing.
    if (PathExists(spare)) RemoveFile(spare);
    return true;
  }
  RemoveFile(spare);
  *why = reason;
  return false;
}

}  // namespace platform
