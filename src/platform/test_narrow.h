// For the platform's table tests: a row's UTF-8 text as the platform holds
// names, in the narrow code page. Under Windows the system converts it (no
// best fit, so a character the code page lacks fails the row rather than
// becoming another); natively the bytes are already that text.
#pragma once

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace testutil {

// False when the code page cannot spell the text.
inline bool ToNarrow(const std::string& utf8, std::string* out) {
#ifdef _WIN32
  out->clear();
  if (utf8.empty()) return true;
  int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, nullptr, 0);
  if (wideLength <= 0) return false;
  std::wstring wide(static_cast<size_t>(wideLength), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, &wide[0], wideLength);
  BOOL lossy = FALSE;
  int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0,
                                   nullptr, &lossy);
  if (length <= 0 || lossy) return false;
  out->assign(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, &(*out)[0], length, nullptr,
                      &lossy);
  out->resize(static_cast<size_t>(length - 1));
  return !lossy;
#else
  *out = utf8;
  return true;
#endif
}

}  // namespace testutil
