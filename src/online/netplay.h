// Online play: two copies run the same game in lockstep over TCP. The guest connects and
// sends HELLO (protocol magic and its ROM's CRC-32); the host answers with STATE (the input
// delay and a save state of its console), which the guest loads. Then each side sends one
// INPUT per frame for frame + delay and runs a frame only when the partner's input for it has
// arrived; every 120 frames both send a HASH of the work RAM, and a difference is counted and
// reported as a desync (never repaired). A lost partner sends the host back to waiting and
// lets the guest play on alone.
//
// The partner is not trusted: every length is checked before anything is allocated or read,
// each handshake message has one deadline for the whole of it, and a state image is loaded
// only after the console's own checks, so a bad one leaves the console as it was.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

#include "sockets.h"

struct Vexa;

extern uint32_t net_rom_crc;    // CRC-32 of the supported ROM image, sent in HELLO
extern bool net_loopback_only;  // the host's listening socket binds the loopback address only

enum NetState : uint32_t {
  NET_OFF = 0,           // not online
  NET_HOST_WAITING = 1,  // listening for a partner
  NET_PLAYING = 2,       // lockstep with a partner
  NET_LOST = 3,          // a guest whose host is gone
};

// Message types; each message is the type byte, a 32-bit little-endian payload length and
// the payload.
enum {
  MSG_HELLO = 1,  // 12: "BWK2NET1", CRC-32 of the ROM
  MSG_STATE = 2,  // 1 + N: input delay, the host's save state
  MSG_INPUT = 3,  // 6: frame number, button mask
  MSG_HASH = 4,   // 8: frame number, hash of the work RAM after that frame
  MSG_BYE = 5,    // 0
};

constexpr int net_defaultPort = 7845;  // a join address without a port; settings.ini's default
// What a port is, wherever one is typed or stored: 1-65535 (0 would bind any free port, and
// a larger number is none).
constexpr bool net_isPort(long long n) { return n >= 1 && n <= 65535; }
constexpr int net_hashEvery = 120;                  // frames between RAM hashes
constexpr uint32_t net_handshakeLimit = 0x4000000;  // longest handshake message (64 MiB)
constexpr int net_helloMs = 5000;                   // the host's limit for a whole HELLO
constexpr int net_stateMs = 15000;                  // the guest's limit for a whole STATE
constexpr int net_byeMs = 1000;                     // the limit of the BYE sent on closing
constexpr int net_playSendMs = 5000;                // the limit of one message during play
// The input delay in frames: 1 to this. The inputs a copy holds of its partner then lie within
// a few dozen frames of each other, and so in distinct slots of the 256-frame rings.
constexpr int net_maxDelay = 30;

// How long a lockstep frame waits for the partner's input. After net_waitNoticeMs the log
// and the status say that this copy waits; after net_partnerLostMs the partner is given up
// as if it had closed the connection. A correct partner sends its input every frame, so
// its longest pause is a short stall of its machine, or a dialog its user opens (the
// emulation stops while one is open): half a minute is well beyond the first, and leaves a
// user the time to close the second. Only time in which this copy itself runs counts: a gap
// of more than net_ownPauseMs between two attempts of a frame (this copy's own dialog, a
// stopped process) starts the wait afresh.
constexpr uint32_t net_waitNoticeMs = 3000;
constexpr uint32_t net_partnerLostMs = 30000;
constexpr uint32_t net_ownPauseMs = 1000;

// Connections the host holds at once while their HELLO arrives. When every one is taken, a
// new connection makes room by sending away the one that has sent nothing for longest (the
// new one itself when all the others have begun their HELLO), else the one whose HELLO has
// been arriving longest; a HELLO that is whole and right is never sent away.
constexpr int net_maxPending = 8;
constexpr int net_helloSize = 5 + 12;  // the whole HELLO message

// Figures of a session for the test modes: how long the handshake took, how much it carried,
// the traffic of the play phase and the frames that had to wait for the partner.
struct NetStats {
  uint32_t handshake_ms;     // accepted / connected to lockstep
  uint32_t state_bytes;      // payload bytes of STATE
  uint64_t sent_bytes;       // bytes sent since lockstep began
  uint64_t received_bytes;   // bytes received since lockstep began
  uint32_t held_frames;      // frames whose first attempt had to wait
  uint32_t longest_hold_ms;  // longest wait of one frame
  uint32_t hold_start;       // tick of the current frame's first refused attempt
  bool holding;              // the current frame has been refused at least once
};

// A connection the host has accepted and whose HELLO is still arriving: it is read a little
// in every frame pass until the message is whole or its net_helloMs have passed, so that a
// connection that says nothing holds up neither play nor another partner.
struct NetPending {
  Socket sock = sock_none;
  uint32_t since = 0;                 // tick of the accept
  int got = 0;                        // bytes of the HELLO read so far
  uint8_t hello[net_helloSize] = {};  // the message as far as it came
};

// The online record, one per run of an online mode, owned by the caller. A value-initialised
// record (`Net n{}`) is a valid NET_OFF record without sockets.
struct Net {
  NetState state = NET_OFF;
  bool is_host = false;
  int delay = 0;               // input delay in frames (the guest's copy of the host's)
  uint32_t frame = 0;          // the next lockstep frame to run
  uint32_t sent_upto = 0;      // lowest frame whose local input has not been sent
  uint16_t local[256] = {};    // this copy's masks, by frame mod 256
  uint16_t remote[256] = {};   // the partner's masks, by frame mod 256
  bool have_remote[256] = {};  // the partner's mask of that slot has arrived, not consumed
  uint32_t desyncs = 0;
  uint32_t hash_frame = 0;    // frame of the last hash comparison
  char status[128] = {};      // one line for the window title
  char wait_status[96] = {};  // the host's waiting text, reused after a partner leaves
  int port = 0;               // the host's TCP port
  Socket listen_sock = sock_none;
  Socket sock = sock_none;  // the connection to the partner
  uint8_t rx[65536] = {};   // bytes received in play, not yet parsed
  int rx_len = 0;
  uint32_t my_hash[64] = {};  // this copy's RAM hashes, slot (frame / 120) mod 64
  uint32_t their_hash[64] = {};
  uint32_t my_hash_frame[64] = {};  // frame of each hash; all ones = empty
  uint32_t their_hash_frame[64] = {};
  NetStats stats = {};
  NetPending pending[net_maxPending] = {};  // the host's connections before their HELLO
  // Waiting for the partner's input (net_next_frame).
  uint32_t last_attempt = 0;   // tick of the last attempt of a frame
  uint32_t wait_since = 0;     // tick from which the current frame waits (stats.holding)
  uint32_t wait_shown_s = 0;   // whole seconds of waiting in the status (0: not shown)
  char play_status[128] = {};  // the status to return to when the input comes
  bool finished = false;       // net_finish: this copy has run its last frame
};

// Starts the system's networking (nothing to start on this system); true on success.
bool net_startup();

// Clears the record and listens on `port` (127.0.0.1 only while net_loopback_only is set) as
// the host with `delay` frames of input delay; state NET_HOST_WAITING. False after printing
// "online: cannot listen on port %d (error %d)" when the port cannot be bound.
bool net_host_listen(Net* n, int port, int delay);
// Once per frame pass while hosting: announces the game, takes the connections that are
// waiting, reads what has come of their HELLO without waiting for more, and admits at most one
// partner. True when the record is (now) in NET_PLAYING; the partner starts from the console's
// state now.
bool net_host_poll(Net* n, Vexa* vexa);
// Clears the record, connects to `address` ("host", "host:port"; port net_defaultPort when
// none is given) within timeout_ms and loads the host's state into `vexa`. True when playing;
// false after one "online: " line, with the record in NET_OFF and the console unchanged.
// `quit` (a flag that a signal handler sets to end the program) stops the connecting and the
// wait for the host's state as soon as it is set; the line is then "online: stopped connecting
// to <host>:<port>".
bool net_join(Net* n, const char* address, Vexa* vexa, int timeout_ms,
              const volatile sig_atomic_t* quit = nullptr);

// The port a join of `address` connects to: the decimal number after its last ':', or
// net_defaultPort without one; 0 when the text after the ':' is no port (empty, not all
// digits, or outside 1-65535).
int net_addressPort(const char* address);
// The port of a host as the user typed it, read as atoi reads it (leading white space, an
// optional sign, the leading digits): 1-65535, or 0 when it is no port (no digits, or out of
// range however many digits it has, where atoi would wrap).
int net_hostPort(const char* text);
// A port that is none as the lines refusing it show it: the text as typed, its first 64
// bytes, escaped so that it cannot break the line.
std::string net_shownPort(const char* text);

// Once per attempt of a lockstep frame: takes the partner's messages, sends this copy's
// mask for frame + delay at the frame's first attempt, and when the partner's mask for the
// frame has arrived writes both players' masks and returns true. False: the frame must wait
// (or the partner was lost). A frame that waits long says so (net_waitNoticeMs) and at last
// gives the partner up (net_partnerLostMs).
bool net_next_frame(Net* n, uint16_t local_buttons, uint16_t* p1, uint16_t* p2);
// Waits at most `ms` for the partner's next bytes while a frame is refused: a copy that waits
// sleeps instead of asking again at once. Returns at once when not in lockstep.
void net_wait_partner(Net* n, int ms);
// After every frame that ran: the RAM hash every 120 frames and the comparison with the
// partner's hashes.
void net_after_frame(Net* n, Vexa* vexa);
// The end of a session of an agreed number of frames (the network test), once this copy has
// run its last one: the partner may still have up to delay + 1 frames to run, whose inputs
// it has. One more INPUT goes out, for the frame after the last one sent: no copy runs it,
// and a partner still running keeps it in its ring. Then the partner's messages are read, not
// run, until its own such input has come (it has run the same frames), it has gone (BYE,
// close, error: no line is printed for it now), or limit_ms have passed. True when the
// partner's end came. net_close follows.
bool net_finish(Net* n, int limit_ms);
// Ends any online activity: a partner in play is sent BYE; every socket is closed and the
// announcements stop. Safe in every state.
void net_close(Net* n);
