// settings.ini: what the menus chose, read at start and rewritten whole on every change.
#include "settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "controls.h"
#include "fileread.h"
#include "filereplace.h"
#include "folder.h"
#include "netplay.h"

int g_cfgPort = net_defaultPort;
int g_cfgDelay = 3;
char g_lastHost[64];

// Longest line that is read; a longer one is skipped as a whole.
static constexpr int lineMax = 199;

// ---- A small matcher for the line forms (the scanf forms " player%d = %63[^;\r\n]",
// " last_host = %63[^ ;\r\n]" and " %63[a-z_] = %d"), with numbers that cannot overflow.

static bool isWs(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

static void skipWs(const char*& p) {
  while (isWs(*p)) p++;
}

static bool literal(const char*& p, const char* word) {
  size_t n = strlen(word);
  if (strncmp(p, word, n) != 0) return false;
  p += n;
  return true;
}

// %d: white space, an optional sign, at least one digit. A value beyond int's range gives
// `overflow` (out of every accepted range) instead of undefined behaviour.
static bool number(const char*& p, long long* out) {
  skipWs(p);
  const char* q = p;
  bool neg = *q == '-';
  if (*q == '-' || *q == '+') q++;
  if (*q < '0' || *q > '9') return false;
  long long v = 0;
  for (; *q >= '0' && *q <= '9'; q++)
    if (v <= 10000000000LL) v = v * 10 + (*q - '0');
  p = q;
  *out = neg ? -v : v;
  return true;
}

// %63[...]: 1 to 63 characters for which `accept` holds.
template <typename F>
static bool field(const char*& p, char* out, F accept) {
  int n = 0;
  while (n < 63 && p[n] && accept(p[n])) {
    out[n] = p[n];
    n++;
  }
  out[n] = 0;
  p += n;
  return n > 0;
}

static void applyLine(const char* line) {
  char value[64];
  long long n;
  const char* p = line;
  skipWs(p);
  if (literal(p, "player") && number(p, &n) && (skipWs(p), literal(p, "=")) &&
      (skipWs(p), field(p, value, [](char c) { return c != ';' && c != '\r' && c != '\n'; })) &&
      (n == 1 || n == 2)) {
    controls_fromText((int)n - 1, value);
    return;
  }
  p = line;
  skipWs(p);
  if (literal(p, "last_host") && (skipWs(p), literal(p, "=")) &&
      (skipWs(p),
       field(p, value, [](char c) { return c != ' ' && c != ';' && c != '\r' && c != '\n'; })) &&
      (*p == 0 || *p == ' ' || *p == ';' || *p == '\r' || *p == '\n')) {
    // A value longer than 63 characters is not cut short into another host name. The text
    // is kept as it stands (an IPv6 address, a bracketed form): whether it can be joined is
    // the online code's to say. A control character would not survive the file's rewrite.
    if (cfgStorableHost(value)) snprintf(g_lastHost, sizeof g_lastHost, "%s", value);
    return;
  }
  p = line;
  skipWs(p);
  if (field(p, value, [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; }) &&
      (skipWs(p), literal(p, "=")) && number(p, &n)) {
    if (strcmp(value, "net_port") == 0 && net_isPort(n)) g_cfgPort = (int)n;
    if (strcmp(value, "net_delay") == 0 && n >= 1 && n <= 30) g_cfgDelay = (int)n;
  }
}

void cfgParse(const char* text, size_t len) {
  char line[lineMax + 1];
  size_t pos = 0;
  // Some editors begin a UTF-8 file with a byte-order mark: it is no part of the first line.
  if (len >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0) pos = 3;
  while (pos < len) {
    const char* start = text + pos;
    const void* nl = memchr(start, '\n', len - pos);
    size_t n = nl ? (size_t)(static_cast<const char*>(nl) - start) : len - pos;
    pos += n + (nl ? 1 : 0);
    // A CR LF line end counts as the line end.
    if (n > 0 && start[n - 1] == '\r') n--;
    // A line longer than lineMax is skipped whole (its pieces would otherwise read as lines
    // of their own), and so is a line holding a NUL byte, which is no text.
    if (n > (size_t)lineMax || memchr(start, 0, n)) continue;
    memcpy(line, start, n);
    line[n] = 0;
    applyLine(line);
  }
}

void cfgLoad() {
  std::string path = basePath("settings.ini");
  removeStaleTemporaries(path);
  // Only a regular file is read, and only a file of a size a settings file can have: a
  // FIFO, a device (a link to /dev/zero) or a huge file is refused in one line and the
  // settings stay as they are.
  std::vector<uint8_t> text;
  FileRead r = readRegularFile(path, cfgMaxBytes + 1, &text);
  if (r == FileRead::NotRegular) {
    printf("can't read settings file %s: not a regular file\n", printable(path).c_str());
    return;
  }
  if (r != FileRead::Ok) return;  // missing or unreadable: the defaults stay
  if (text.size() > cfgMaxBytes) {
    printf("can't read settings file %s: larger than %zu bytes\n", printable(path).c_str(),
           cfgMaxBytes);
    return;
  }
  cfgParse(reinterpret_cast<const char*>(text.data()), text.size());
}

bool cfgStorableHost(const char* text) {
  if (!text || !*text) return false;
  size_t len = strlen(text);
  if (len > 63) return false;
  for (size_t i = 0; i < len; i++) {
    unsigned char c = (unsigned char)text[i];
    if (c <= ' ' || c == ';' || c == 0x7f) return false;
  }
  return true;
}

int cfgFormat(char* out, size_t size) {
  char p1[32], p2[32];
  controls_toText(0, p1, sizeof p1);
  controls_toText(1, p2, sizeof p2);
  const char* host = cfgStorableHost(g_lastHost) ? g_lastHost : "";
  return snprintf(out, size,
                  "; Bramblewick 2 - native: settings (Multiplayer and Controllers menus)\n"
                  "net_port = %d    ; TCP port a hosted game listens on\n"
                  "net_delay = %d      ; frames of input delay (2 = same city, 3-4 = far away)\n"
                  "last_host = %s\n"
                  "player1 = %s      ; auto (keyboard + first free controller), keyboard, "
                  "controller N\n"
                  "player2 = %s      ; auto (next free controller), keyboard, controller N\n",
                  g_cfgPort, g_cfgDelay, host, p1, p2);
}

void cfgSave() {
  char text[1024];
  int n = cfgFormat(text, sizeof text);
  if (n < 0 || n >= (int)sizeof text) return;
  // Saved once for each change made in the menus, so a file that cannot be written (read-only,
  // another user's) says so once for each choice that is lost, in the battery file's line.
  const std::string path = basePath("settings.ini");
  if (!writeFileReplacing(path, text, (size_t)n)) {
    int e = errno;
    reportLostSave("can't write %s: %s\n", printable(path).c_str(), strerror(e));
  }
}
