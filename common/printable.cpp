#include "printable.h"

#include <cstdio>

// Length of the UTF-8 sequence at p (at most `left` bytes) when it is well formed and not a
// C1 control character (U+0080-U+009F, which terminals read as escape sequences); else 0.
static size_t utf8Length(const unsigned char* p, size_t left) {
  unsigned char c = p[0];
  size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  if (c < 0xC2 || c > 0xF4 || left < len) return 0;
  for (size_t i = 1; i < len; i++)
    if ((p[i] & 0xC0) != 0x80) return 0;
  if (c == 0xC2 && p[1] < 0xA0) return 0;   // C1 controls
  if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
  if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogates
  if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
  if (c == 0xF4 && p[1] >= 0x90) return 0;  // beyond U+10FFFF
  return len;
}

std::string printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = p[i];
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += (char)c;
      i++;
      continue;
    }
    if (c >= 0x80) {
      size_t len = utf8Length(p + i, n - i);
      if (len > 0) {
        out.append(text, i, len);
        i += len;
        continue;
      }
    }
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0x1B: out += "\\e"; break;
      default: {
        char hex[5];
        snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
      }
    }
    i++;
  }
  return out;
}
