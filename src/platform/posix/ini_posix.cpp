// Our own private-profile (INI) reader and writer with the observable
// behaviour of the system's functions for what drovikScan uses.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/string_list.h"
#include "platform/platform.h"

namespace platform {

namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

bool SameName(const std::string& a, const char* b) { return EqualNoCase(a.c_str(), b); }

std::string ReadText(const char* file) {
  InputFile in(file);
  std::string text;
  if (!in.IsOpen()) return text;
  char buffer[8192];
  for (size_t n; (n = in.Read(buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  return text;
}

// Splits keeping each line's own ending, so untouched lines are written back as they were.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::string Body(const std::string& line) {
  size_t n = line.size();
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
  return line.substr(0, n);
}

// The section name of a "[name]" line, or false.
bool SectionOf(const std::string& line, std::string* name) {
  std::string body = Trim(Body(line));
  if (body.empty() || body[0] != '[') return false;
  size_t close = body.find(']');
  *name = Trim(body.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

bool KeyOf(const std::string& line, std::string* key, std::string* value) {
  std::string body = Body(line);
  size_t eq = body.find('=');
  if (eq == std::string::npos) return false;
  *key = Trim(body.substr(0, eq));
  *value = Trim(body.substr(eq + 1));
  return true;
}

bool FindValue(const char* file, const char* section, const char* key, std::string* value) {
  std::vector<std::string> lines = Lines(ReadText(file));
  bool inSection = false;
  for (const std::string& line : lines) {
    std::string name, k;
    if (SectionOf(line, &name)) {
      inSection = SameName(name, section);
      continue;
    }
    if (inSection && KeyOf(line, &k, value) && SameName(k, key)) return true;
  }
  return false;
}

}  // namespace

int32_t ReadIniInt(const char* file, const char* section, const char* key, int32_t fallback) {
  std::string value;
  if (!FindValue(file, section, key, &value)) return fallback;
  const char* p = value.c_str();
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  } else if (*p == '+') {
    ++p;
  }
  uint32_t n = 0;
  bool digits = false;
  while (*p >= '0' && *p <= '9') {
    n = n * 10u + static_cast<uint32_t>(*p - '0');
    ++p;
    digits = true;
  }
  if (!digits) return value.empty() ? fallback : 0;
  return static_cast<int32_t>(negative ? 0u - n : n);
}

std::string ReadIniString(const char* file, const char* section, const char* key,
                          const char* fallback) {
  std::string value;
  if (!FindValue(file, section, key, &value)) return fallback;
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
    value = value.substr(1, value.size() - 2);
  }
  return value.substr(0, 519);
}

bool WriteIniString(const char* file, const char* section, const char* key, const char* value) {
  std::vector<std::string> lines = Lines(ReadText(file));
  const std::string entry = std::string(key) + "=" + value + "\r\n";
  bool inSection = false;
  size_t sectionEnd = lines.size();
  bool sectionFound = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name, k, v;
    if (SectionOf(lines[i], &name)) {
      if (inSection) {
        sectionEnd = i;
        break;
      }
      inSection = SameName(name, section);
      if (inSection) sectionFound = true;
      continue;
    }
    if (inSection && KeyOf(lines[i], &k, &v) && SameName(k, key)) {
      lines[i] = entry;
      sectionEnd = lines.size() + 1;
      break;
    }
    if (inSection && !Trim(Body(lines[i])).empty()) sectionEnd = i + 1;
  }
  if (!sectionFound) {
    if (!lines.empty() && lines.back().back() != '\n') lines.back() += "\r\n";
    lines.push_back(std::string("[") + section + "]\r\n");
    lines.push_back(entry);
  } else if (sectionEnd <= lines.size()) {
    lines.insert(lines.begin() + static_cast<long>(sectionEnd), entry);
  }
  std::string text;
  for (const std::string& line : lines) text += line;
  OutputFile out(file);
  return out.IsOpen() && out.Write(text.data(), text.size()) && out.Close();
}

}  // namespace platform
