// The file part of our private-profile (INI) layer: the text rules are in
// ini_text.cpp; here a settings file is read whole or not at all, and a write
// replaces the file whole.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/ini_text.h"

namespace platform {

namespace {

// The file's text. Only a file that is not there counts as missing (and
// empty); one that is there and cannot be read whole makes *readable false,
// so that no write puts a part of it in its place.
std::string ReadText(const char* file, bool* exists, bool* readable) {
  InputFile in(file);
  std::string text;
  *exists = in.IsOpen();
  *readable = !in.Failed();
  if (!in.IsOpen()) return text;
  char buffer[8192];
  for (size_t n; (n = in.Read(buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  *readable = !in.Failed();
  return text;
}

bool WriteWhole(const char* file, const std::string& text) {
  OutputFile out(file);
  return out.IsOpen() && out.Write(text.data(), text.size()) && out.Close();
}

constexpr char kTemporaryPrefix[] = "drovikScan-settings";

// Removes the temporary files that runs killed during a write left in the
// folder: names of exactly our pattern whose process has ended. Once per
// folder and run.
void RemoveLeftovers(const std::string& folder) {
  static std::string done;
  if (done == folder) return;
  done = folder;
  std::vector<std::string> ended;
  {
    FolderSearch search;
    if (!search.Start(folder.c_str())) return;
    FolderEntry entry;
    while (search.Next(&entry)) {
      unsigned long pid = 0;
      unsigned n = 0;
      char canonical[96];
      if (entry.isFolder || entry.isLink ||
          std::sscanf(entry.name, "drovikScan-settings.%lu.%u.tmp", &pid, &n) != 2) {
        continue;
      }
      // Only the very name TemporaryNameIn makes, not one sscanf merely accepts.
      std::snprintf(canonical, sizeof canonical, "%s.%lu.%u.tmp", kTemporaryPrefix, pid, n);
      if (std::strcmp(canonical, entry.name) == 0 && !ProcessIsRunning(pid)) {
        ended.push_back(folder + "/" + entry.name);
      }
    }
  }
  for (const std::string& path : ended) RemoveFile(path.c_str());
}

// The new text goes to a temporary file beside the settings file and then
// takes its place in one step, so a run killed half-way leaves the old file or
// the new one, never a part. A link is followed: the file it names is
// replaced, and keeps its permission bits.
bool Save(const char* file, const std::string& text) {
  char resolved[PATH_MAX];
  const std::string target = realpath(file, resolved) ? resolved : file;
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  RemoveLeftovers(folder);
  const std::string temporary = TemporaryNameIn(folder.c_str(), kTemporaryPrefix);
  bool written;
  {
    OutputFile out(temporary.c_str());
    // A folder we may not create files in, holding a file we may write:
    // edited in place as before.
    if (!out.IsOpen()) return (errno == EACCES || errno == EPERM) && WriteWhole(target.c_str(), text);
    struct stat old;
    if (stat(target.c_str(), &old) == 0) chmod(temporary.c_str(), old.st_mode & 07777);
    written = out.Write(text.data(), text.size()) && out.Close();
  }
  if (written && ReplaceFileWith(temporary.c_str(), target.c_str())) return true;
  RemoveFile(temporary.c_str());
  return false;
}

}  // namespace

struct SettingsFile::Impl {
  bool failed = false;
  bool locked = false;
  std::string failure;
  ini::Profile profile;
};

SettingsFile::SettingsFile(const char* path) : impl_(new Impl) {
  InputFile in(path);
  std::string text;
  char buffer[8192];
  for (size_t n; in.IsOpen() && (n = in.Read(buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  impl_->failed = in.Failed();
  impl_->locked = in.Locked();
  impl_->failure = in.FailureText();
  // Half a file read as a whole one would give some keys their fallbacks.
  if (!impl_->failed) impl_->profile = ini::Parse(text);
}

SettingsFile::~SettingsFile() { delete impl_; }

bool SettingsFile::Failed() const { return impl_->failed; }

std::string SettingsFile::FailureText() const { return impl_->failure; }

bool SettingsFile::Locked() const { return impl_->locked; }

bool SettingsFile::HasKey(const char* section, const char* key) const {
  return ini::HasKey(impl_->profile, section, key);
}

int32_t SettingsFile::ReadInt(const char* section, const char* key, int32_t fallback) const {
  return ini::ReadInt(impl_->profile, section, key, fallback);
}

std::string SettingsFile::ReadString(const char* section, const char* key,
                                     const char* fallback) const {
  return ini::ReadString(impl_->profile, section, key, fallback);
}

bool SettingsFile::StoredInQuotes(const char* section, const char* key) const {
  return ini::StoredInQuotes(impl_->profile, section, key);
}

int32_t ReadIniInt(const char* file, const char* section, const char* key, int32_t fallback) {
  return SettingsFile(file).ReadInt(section, key, fallback);
}

std::string ReadIniString(const char* file, const char* section, const char* key,
                          const char* fallback) {
  return SettingsFile(file).ReadString(section, key, fallback);
}

bool WriteIniString(const char* file, const char* section, const char* key, const char* value) {
  bool exists = false;
  bool readable = false;
  const std::string text = ReadText(file, &exists, &readable);
  if (!readable) return false;
  std::string edited;
  // The same value again leaves the file untouched.
  if (!ini::EditKey(text, section, key, value, &edited)) return true;
  return Save(file, edited);
}

}  // namespace platform
