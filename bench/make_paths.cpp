// Writes COUNT path lines, each followed by CR LF, the same for the same
// seed: the literal rules and previous indexes of the scale benchmarks.
//   make_paths COUNT SEED ROOT SEPARATOR CASE_DUPS_PER_MILLE [LINE_PREFIX]
// Paths look like ROOT/music/artist_0123/album_045/track_07 some title.mp3
// (about 75 bytes with ROOT /data), grouped by folder as a walk finds them.
// Every path is new except the case duplicates: an earlier path again with
// other letters in upper case, which a case-insensitive set must drop.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

uint64_t g_state;

uint64_t Next() {  // splitmix64: the same numbers on every platform
  uint64_t z = (g_state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }

const char* const kKinds[][2] = {{"music", ".mp3"}, {"music", ".flac"}, {"photos", ".jpg"},
                                 {"videos", ".mkv"}, {"documents", ".pdf"},
                                 {"projects", ".cpp"}, {"games", ".exe"}, {"books", ".epub"}};
const char* const kWords[] = {"some",   "title",  "night",   "river", "blue",   "song",
                              "live",   "remix",  "morning", "city",  "letter", "final",
                              "summer", "winter", "draft",   "old",   "new",    "second",
                              "light",  "shadow", "garden",  "road",  "dream",  "home"};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: make_paths COUNT SEED ROOT SEPARATOR CASE_DUPS_PER_MILLE [LINE_PREFIX]\n");
    return 2;
  }
  const long count = std::atol(argv[1]);
  g_state = std::strtoull(argv[2], nullptr, 10);
  const std::string root = argv[3];
  const char sep = argv[4][0];
  const unsigned dups = static_cast<unsigned>(std::atoi(argv[5]));
  const std::string prefix = argc > 6 ? argv[6] : "";
  std::vector<std::string> recent(1024);  // earlier paths that a duplicate copies
  std::string line;
  std::string out;
  out.reserve(1 << 20);
  long made = 0;
  for (long i = 0; i < count; ++i) {
    line.clear();
    if (made > 0 && Below(1000) < dups) {
      line = recent[Below(made < 1024 ? static_cast<unsigned>(made) : 1024u)];
      for (char& c : line) {
        if (c >= 'a' && c <= 'z' && Below(4) == 0) c = static_cast<char>(c - 'a' + 'A');
      }
    } else {
      // A unique folder and track number per new path; the rest is colour.
      const long n = made++;
      const long artist = n / 500;
      const auto& kind = kKinds[artist % 8];
      char head[96];
      std::snprintf(head, sizeof head, "%s%c%s%cartist_%04ld%calbum_%03ld%ctrack_%02ld", root.c_str(),
                    sep, kind[0], sep, artist, sep, (n / 20) % 25, sep, n % 20);
      line = head;
      const unsigned words = 2 + Below(4);
      for (unsigned w = 0; w < words; ++w) {
        line += ' ';
        line += kWords[Below(sizeof kWords / sizeof kWords[0])];
      }
      line += kind[1];
      recent[static_cast<size_t>(n % 1024)] = line;
    }
    out += prefix;
    out += line;
    out += "\r\n";
    if (out.size() > (1u << 20) - 256) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
