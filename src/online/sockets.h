// What the online code needs of the system, on POSIX: TCP and UDP sockets with non-blocking
// mode, time-outs, broadcast and name resolution; the list of network adapters with their
// IPv4 addresses and masks; a millisecond tick count, a sleep and the computer's name.
//
// A socket is a descriptor; `sock_none` (-1) stands for no socket, so descriptor 0 is never
// mistaken for "none". Every socket is made close-on-exec (a relaunched copy inherits none),
// and no send raises SIGPIPE: a send to a closed peer fails with an error instead.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

typedef int Socket;
constexpr Socket sock_none = -1;

// ---- Sockets ----------------------------------------------------------------------------------

Socket sock_tcp();  // IPv4 stream socket, or sock_none
Socket sock_udp();  // IPv4 datagram socket, or sock_none
// Closes the socket if there is one and sets it to sock_none.
void sock_close(Socket* s);

// Options; the results are of no use to the callers and are not reported.
void sock_setNonBlocking(Socket s, bool on);
void sock_setNoDelay(Socket s);              // TCP_NODELAY = 1
void sock_setRecvTimeout(Socket s, int ms);  // SO_RCVTIMEO, 0 = none
void sock_setReuseAddress(Socket s);         // SO_REUSEADDR = 1
void sock_setBroadcast(Socket s);            // SO_BROADCAST = 1

// Binds to `ip` (host byte order; 0 = every interface) and `port`. False with the error in
// sock_lastError().
bool sock_bind(Socket s, uint32_t ip, int port);
bool sock_listen(Socket s, int backlog);
// One pending connection of a listening socket, or sock_none (nothing pending, or an error).
Socket sock_accept(Socket listening);

// Connects a TCP socket to ip:port, waiting at most timeout_ms. True when connected; false
// when the attempt was refused, failed, took too long or was stopped (`stop`, as in
// sock_wait); the socket is then of no use.
bool sock_connect(Socket s, uint32_t ip, int port, int timeout_ms,
                  const volatile sig_atomic_t* stop = nullptr);

// Waits at most `ms` until the socket can be read (or written when `write`); 1 ready, 0 time
// out, -1 error. With `stop` (a flag that a signal handler sets), -1 as well once the flag is
// set: the wait ends within a few milliseconds of the signal.
int sock_wait(Socket s, bool write, int ms, const volatile sig_atomic_t* stop = nullptr);

// send and recv of at most n bytes, never waiting whatever the socket's mode (callers that
// want to wait use sock_wait with their own deadline): the count, or -1 with the error in
// sock_lastError() (0 from sock_recv: the peer closed the connection).
long sock_send(Socket s, const void* data, size_t n);
long sock_recv(Socket s, void* data, size_t n);
// One datagram to ip:port (host byte order); the result is not reported.
void sock_sendTo(Socket s, const void* data, size_t n, uint32_t ip, int port);
// One pending datagram (at most n bytes kept) and its sender's address: its length, or -1
// when none is pending or on an error.
long sock_recvFrom(Socket s, void* data, size_t n, uint32_t* ip);

int sock_lastError();             // the last call's error number
bool sock_wouldBlock(int error);  // the error of a non-blocking call that has to wait

// The first IPv4 address of a host name or dotted address, in host byte order. False when
// the name cannot be resolved.
bool sock_resolve(const char* host, const char* port, uint32_t* ip, int* portOut);

// ---- Network adapters -------------------------------------------------------------------------

// One IPv4 address of one network adapter. On this system the interface name stands in for
// the adapter's description.
struct SockAdapter {
  char description[64];
  bool up;        // the adapter is up and running
  bool loopback;  // the software loopback adapter
  uint32_t ip;    // host byte order
  int prefix;     // length of the network prefix, 0-32
};

// The IPv4 addresses of the adapters, at most `max`; returns the count (0 when the list
// cannot be read).
int sock_adapters(SockAdapter* out, int max);

// ---- Time and the computer ----------------------------------------------------------------------

// Milliseconds since an arbitrary start, wrapping at 2^32 (compare by unsigned difference).
uint32_t sock_tickMs();
void sock_sleepMs(int ms);
// The computer's name, at most n - 1 characters ("" when it cannot be read).
void sock_computerName(char* out, size_t n);
