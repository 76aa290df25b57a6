// Helpers for the online tests: a private network namespace for the test process, so that no
// test traffic can reach another machine, and a scripted peer on 127.0.0.1 that sends chosen
// bytes and records what it receives.
#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// ---- The private network ------------------------------------------------------------------------

static inline bool tn_writeFile(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
  close(fd);
  return ok;
}

// Moves this process into a network namespace of its own with only the loopback interface,
// and brings that up. Without the right to make one as root, a user namespace may give it.
// True when every interface the process now sees is "lo"; else false with the reason. Call it
// before any thread is started; later calls give the first call's answer.
static inline bool tn_privateNetwork(std::string* why) {
  static int state = 0;  // 0 not tried, 1 inside, -1 not possible
  static std::string reason;
  if (state == 0) {
    state = -1;
    if (unshare(CLONE_NEWNET) != 0) {
      int first = errno;
      uid_t uid = getuid();
      gid_t gid = getgid();
      if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        reason = std::string("unshare(CLONE_NEWNET): ") + std::strerror(first);
      } else {
        tn_writeFile("/proc/self/setgroups", "deny");
        tn_writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        tn_writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
      }
    }
    if (reason.empty()) {
      int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      ifreq r;
      std::memset(&r, 0, sizeof r);
      std::snprintf(r.ifr_name, sizeof r.ifr_name, "lo");
      if (fd < 0 || ioctl(fd, SIOCGIFFLAGS, &r) != 0) {
        reason = "cannot read the loopback interface";
      } else {
        r.ifr_flags |= IFF_UP;
        if (ioctl(fd, SIOCSIFFLAGS, &r) != 0) reason = "cannot bring the loopback interface up";
      }
      if (fd >= 0) close(fd);
    }
    if (reason.empty()) {
      ifaddrs* list = nullptr;
      if (getifaddrs(&list) != 0) reason = "cannot list the interfaces";
      for (ifaddrs* i = list; i && reason.empty(); i = i->ifa_next)
        if (!i->ifa_name || std::strcmp(i->ifa_name, "lo") != 0)
          reason = std::string("not a private network: interface ") + i->ifa_name;
      if (list) freeifaddrs(list);
    }
    if (reason.empty()) state = 1;
  }
  if (why) *why = reason;
  return state == 1;
}

// Skips the test unless it runs in a private network namespace.
#define TN_REQUIRE_PRIVATE_NETWORK()                                       \
  do {                                                                     \
    std::string tnWhy;                                                     \
    if (!tn_privateNetwork(&tnWhy))                                        \
      GTEST_SKIP() << "no private network namespace (" << tnWhy            \
                   << "); the online tests do not touch the real network"; \
  } while (0)

// ---- Messages -----------------------------------------------------------------------------------

typedef std::vector<uint8_t> Bytes;

static inline void tn_put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}

static inline uint32_t tn_get32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// A message with a declared length (normally the payload's).
static inline Bytes tn_msgLen(int type, const Bytes& payload, uint32_t declared) {
  Bytes b{(uint8_t)type};
  tn_put32(b, declared);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
static inline Bytes tn_msg(int type, const Bytes& payload = {}) {
  return tn_msgLen(type, payload, (uint32_t)payload.size());
}

static inline Bytes tn_helloPayload(uint32_t crc, const char* magic = "BWK2NET1") {
  Bytes p(magic, magic + 8);
  tn_put32(p, crc);
  return p;
}

static inline Bytes tn_input(uint32_t frame, uint16_t mask) {
  Bytes p;
  tn_put32(p, frame);
  p.push_back((uint8_t)mask);
  p.push_back((uint8_t)(mask >> 8));
  return tn_msg(3, p);
}

static inline Bytes tn_hash(uint32_t frame, uint32_t hash) {
  Bytes p;
  tn_put32(p, frame);
  tn_put32(p, hash);
  return tn_msg(4, p);
}

static inline Bytes tn_cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// ---- The scripted peer --------------------------------------------------------------------------

struct TestPeer {
  int fd = -1;

  ~TestPeer() { closeNow(); }

  // `narrow`: a small window and small segments, so that a large message sent to this peer
  // cannot be taken into the buffers at once while the peer does not read.
  bool connectTo(int port, bool narrow = false) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (narrow) {
      int window = 1024, segment = 536;
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
      setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return connect(fd, (sockaddr*)&a, sizeof a) == 0;
  }

  // Listens on 127.0.0.1:port; acceptOne then takes the one connection.
  int listener = -1;
  bool listenOn(int port) {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return bind(listener, (sockaddr*)&a, sizeof a) == 0 && listen(listener, 4) == 0;
  }
  bool acceptOne(int ms) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return false;
    fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd >= 0;
  }

  bool sendBytes(const Bytes& b) {
    size_t off = 0;
    while (off < b.size()) {
      ssize_t r = send(fd, b.data() + off, b.size() - off, MSG_NOSIGNAL);
      if (r <= 0) return false;
      off += (size_t)r;
    }
    return true;
  }

  // The bytes one at a time, `gapMs` apart.
  bool trickle(const Bytes& b, int gapMs) {
    for (uint8_t c : b) {
      if (!sendBytes(Bytes{c})) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    }
    return true;
  }

  // Exactly n bytes within ms (fewer when the connection closes or the time runs out).
  Bytes readExactly(size_t n, int ms) {
    Bytes b;
    if (fd < 0) return b;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (b.size() < n) {
      int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                     end - std::chrono::steady_clock::now())
                     .count();
      pollfd p{fd, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) != 1) break;
      uint8_t buf[65536];
      size_t want = n - b.size() < sizeof buf ? n - b.size() : sizeof buf;
      ssize_t r = recv(fd, buf, want, 0);
      if (r <= 0) break;
      b.insert(b.end(), buf, buf + r);
    }
    return b;
  }

  // Whatever arrives within ms; *closed tells whether the other side closed.
  Bytes readFor(int ms, bool* closed = nullptr) {
    Bytes b;
    bool eof = fd < 0;
    if (fd < 0) ms = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                     end - std::chrono::steady_clock::now())
                     .count();
      pollfd p{fd, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) != 1) break;
      uint8_t buf[65536];
      ssize_t r = recv(fd, buf, sizeof buf, 0);
      if (r <= 0) {
        eof = true;
        break;
      }
      b.insert(b.end(), buf, buf + r);
    }
    if (closed) *closed = eof;
    return b;
  }

  // Closes with a reset instead of an orderly close.
  void reset() {
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    closeNow();
  }

  void closeNow() {
    if (fd >= 0) close(fd);
    fd = -1;
    if (listener >= 0) close(listener);
    listener = -1;
  }
};
