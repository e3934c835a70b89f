// The floor for a walk: lists every folder under ROOT with getdents64 and
// prints nothing. It keeps one path buffer and opens each folder by its full
// path, the least a walker that must produce full paths can do.
//   bare_walk ROOT [--count]   (--count prints folders and entries at the end)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct LinuxDirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

long g_folders = 0;
long g_entries = 0;

void Walk(std::string* path) {
  int fd = open(path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ++g_folders;
  alignas(8) char buffer[32768];
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const LinuxDirent64* d = reinterpret_cast<const LinuxDirent64*>(buffer + at);
      at += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      ++g_entries;
      bool folder = d->d_type == DT_DIR;
      if (d->d_type == DT_UNKNOWN) {
        struct stat st;
        folder = fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      if (!folder) continue;
      const size_t keep = path->size();
      path->push_back('/');
      path->append(name);
      Walk(path);
      path->resize(keep);
    }
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bare_walk ROOT [--count]\n");
    return 2;
  }
  std::string path = argv[1];
  path.reserve(4096);
  Walk(&path);
  if (argc > 2 && std::strcmp(argv[2], "--count") == 0) {
    std::printf("%ld folders, %ld entries\n", g_folders, g_entries);
  }
  return 0;
}
