// The online code's system layer on POSIX sockets, getifaddrs and the monotonic clock.
#include "sockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

// Wraps POSIX socket calls so that callers deal in host byte order and simple results. Binding,
// connecting and sending datagrams build their address in makeAddress, where host order becomes
// network order; receiving, resolving and listing adapters convert back. sock_connect starts the
// attempt without blocking and hands the waiting to sock_wait, which measures its limit on the
// monotonic tick count and looks at an optional stop flag between polls. Errors are left in errno,
// so sock_lastError has to be read before another system call can change it.
static sockaddr_in makeAddress(uint32_t ip, int port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  a.sin_addr.s_addr = htonl(ip);
  return a;
}

static void setIntOption(Socket s, int level, int name, int value) {
  setsockopt(s, level, name, &value, sizeof value);
}

// ---- Sockets ----------------------------------------------------------------------------------

Socket sock_tcp() { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP); }
Socket sock_udp() { return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP); }

void sock_close(Socket* s) {
  // Clearing the variable makes a second close harmless: it cannot hit a descriptor number that
  // the system has since given to something else.
  if (*s != sock_none) close(*s);
  *s = sock_none;
}

void sock_setNonBlocking(Socket s, bool on) {
  // F_SETFL replaces all the status flags, so they are read first and only O_NONBLOCK is changed.
  int flags = fcntl(s, F_GETFL, 0);
  if (flags < 0) return;
  fcntl(s, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

void sock_setNoDelay(Socket s) { setIntOption(s, IPPROTO_TCP, TCP_NODELAY, 1); }

void sock_setRecvTimeout(Socket s, int ms) {
  timeval tv;
  tv.tv_sec = ms / 1000;
  // 1500 ms becomes 1 s and 500000 us; the microseconds must stay below one million.
  tv.tv_usec = (ms % 1000) * 1000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void sock_setReuseAddress(Socket s) { setIntOption(s, SOL_SOCKET, SO_REUSEADDR, 1); }
void sock_setBroadcast(Socket s) { setIntOption(s, SOL_SOCKET, SO_BROADCAST, 1); }

bool sock_bind(Socket s, uint32_t ip, int port) {
  sockaddr_in a = makeAddress(ip, port);
  return bind(s, (const sockaddr*)&a, sizeof a) == 0;
}

bool sock_listen(Socket s, int backlog) { return listen(s, backlog) == 0; }

Socket sock_accept(Socket listening) {
  for (;;) {
    // An accepted socket does not inherit close-on-exec from the listening one, so it is asked for
    // here, in the same call.
    Socket c = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0 || errno != EINTR) return c >= 0 ? c : sock_none;
  }
}

bool sock_connect(Socket s, uint32_t ip, int port, int timeout_ms,
                  const volatile sig_atomic_t* stop) {
  sockaddr_in a = makeAddress(ip, port);
  // Stays non-blocking afterwards, also when the connection succeeds.
  sock_setNonBlocking(s, true);
  if (connect(s, (const sockaddr*)&a, sizeof a) == 0) return true;
  // An interrupted connect goes on in the background just as one in progress does, so both wait
  // for the outcome.
  if (errno != EINPROGRESS && errno != EINTR) return false;
  if (sock_wait(s, true, timeout_ms, stop) != 1) return false;
  // Writable also means "the attempt ended": a refused or failed connect reports its error
  // here, and such a socket is no connection.
  int error = 0;
  socklen_t len = sizeof error;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return false;
  return error == 0;
}

// The longest single poll of a wait that a stop flag can end: a signal that comes between the
// look at the flag and the poll does not interrupt that poll, which then ends by itself soon.
static constexpr int stopSliceMs = 50;

int sock_wait(Socket s, bool write, int ms, const volatile sig_atomic_t* stop) {
  uint32_t start = sock_tickMs();
  for (;;) {
    if (stop && *stop) return -1;
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms. With no time left the socket is still polled once, so `ms` 0 asks for its present state.
    int left = ms - (int)(sock_tickMs() - start);
    if (left < 0) left = 0;
    // With a stop flag, 120 ms is polled as 50, 50 and about 20; without one, a single poll covers
    // it all.
    int slice = stop && left > stopSliceMs ? stopSliceMs : left;
    pollfd p;
    p.fd = s;
    p.events = write ? POLLOUT : POLLIN;
    p.revents = 0;
    int r = poll(&p, 1, slice);
    if (r > 0) return 1;  // ready, or an error or hang-up that the next call reports
    if (r == 0) {
      // Only the slice that covered all the time left ends the wait; after a shorter one the flag
      // and the clock are looked at again.
      if (slice == left) return 0;
      continue;
    }
    // After a signal the loop starts over, so a flag set by its handler is seen at once.
    if (errno != EINTR) return -1;
  }
}

long sock_send(Socket s, const void* data, size_t n) {
  for (;;) {
    // The count can be less than n when the socket's buffer is nearly full; sending the rest is up
    // to the caller.
    ssize_t r = send(s, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r >= 0 || errno != EINTR) return (long)r;
  }
}

long sock_recv(Socket s, void* data, size_t n) {
  for (;;) {
    ssize_t r = recv(s, data, n, MSG_DONTWAIT);
    if (r >= 0 || errno != EINTR) return (long)r;
  }
}

void sock_sendTo(Socket s, const void* data, size_t n, uint32_t ip, int port) {
  sockaddr_in a = makeAddress(ip, port);
  sendto(s, data, n, MSG_NOSIGNAL, (const sockaddr*)&a, sizeof a);
}

long sock_recvFrom(Socket s, void* data, size_t n, uint32_t* ip) {
  sockaddr_in from;
  socklen_t len = sizeof from;
  std::memset(&from, 0, sizeof from);
  ssize_t r = recvfrom(s, data, n, 0, (sockaddr*)&from, &len);
  // `ip` is written only when a datagram was received.
  if (r < 0) return -1;
  *ip = from.sin_family == AF_INET ? ntohl(from.sin_addr.s_addr) : 0;
  return (long)r;
}

int sock_lastError() { return errno; }
bool sock_wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

bool sock_resolve(const char* host, const char* port, uint32_t* ip, int* portOut) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  // IPv4 only, and one socket type, so that an address is not listed once for each type.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host, port, &hints, &list) != 0 || !list) return false;
  bool ok = list->ai_family == AF_INET && list->ai_addrlen >= sizeof(sockaddr_in);
  if (ok) {
    const sockaddr_in* a = (const sockaddr_in*)list->ai_addr;
    *ip = ntohl(a->sin_addr.s_addr);
    *portOut = ntohs(a->sin_port);
  }
  freeaddrinfo(list);
  return ok;
}

// ---- Network adapters -------------------------------------------------------------------------

int sock_adapters(SockAdapter* out, int max) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  int count = 0;
  for (ifaddrs* i = list; i && count < max; i = i->ifa_next) {
    // Skipped before a slot of `out` is taken, so the result has no gaps. An adapter with two IPv4
    // addresses fills two slots.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    SockAdapter& a = out[count++];
    std::snprintf(a.description, sizeof a.description, "%s", i->ifa_name ? i->ifa_name : "");
    a.up = (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING);
    a.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
    a.ip = ntohl(((const sockaddr_in*)i->ifa_addr)->sin_addr.s_addr);
    uint32_t mask = 0;
    if (i->ifa_netmask && i->ifa_netmask->sa_family == AF_INET)
      mask = ntohl(((const sockaddr_in*)i->ifa_netmask)->sin_addr.s_addr);
    a.prefix = 0;
    while (a.prefix < 32 && (mask & (0x80000000u >> a.prefix))) a.prefix++;
  }
  freeifaddrs(list);
  return count;
}

// ---- Time and the computer ----------------------------------------------------------------------

uint32_t sock_tickMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  // Computed in 64 bits and then cut to 32, so the count wraps exactly at 2^32.
  return (uint32_t)((uint64_t)t.tv_sec * 1000u + (uint64_t)t.tv_nsec / 1000000u);
}

void sock_sleepMs(int ms) {
  timespec t;
  t.tv_sec = ms / 1000;
  t.tv_nsec = (long)(ms % 1000) * 1000000L;
  // nanosleep writes the time left back into t, so a signal does not shorten or restart the sleep.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

void sock_computerName(char* out, size_t n) {
  if (n == 0) return;
  char name[256];
  if (gethostname(name, sizeof name) != 0) name[0] = 0;
  // A name that was cut off may come without its terminator.
  name[sizeof name - 1] = 0;
  std::snprintf(out, n, "%s", name);
}
