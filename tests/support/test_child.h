// Running a piece of a test in a forked child: for code that keeps process-wide state, ends
// the process, changes its limits, mounts or user, or may hang on a fault.
#pragma once

#include <linux/capability.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

struct ChildResult {
  int code;         // exit code, or -1 when the child did not exit normally
  int signal;       // the signal that ended it, 0 when it exited
  std::string out;  // everything it printed on standard output
};

// A child started by startChild: its process id and the read end of the pipe that is its
// standard output (-1 once the test has closed it).
struct ChildProcess {
  pid_t pid;
  int out;
};

// Runs fn() in a forked child with its standard output going into a pipe; fn's result is the
// child's exit code. A child still running after `seconds` is ended by SIGALRM, so that a
// test of something that could hang fails instead. pid -1 when no child could be started.
template <class F>
static ChildProcess startChild(F fn, unsigned seconds = 120) {
  std::fflush(nullptr);
  int p[2];
  if (pipe(p) != 0) return {-1, -1};
  pid_t pid = fork();
  if (pid < 0) {
    close(p[0]);
    close(p[1]);
    return {-1, -1};
  }
  if (pid == 0) {
    close(p[0]);
    dup2(p[1], 1);
    close(p[1]);
    signal(SIGALRM, SIG_DFL);
    alarm(seconds);
    int rc = fn();
    std::fflush(nullptr);
    _exit(rc & 0xFF);
  }
  close(p[1]);
  return {pid, p[0]};
}

// Reads what the child prints until it closes its output (nothing when the test closed the
// pipe already), waits for it and tells how it ended.
static inline ChildResult finishChild(ChildProcess child) {
  ChildResult r{-1, 0, ""};
  if (child.pid < 0) return r;
  if (child.out >= 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(child.out, buf, sizeof buf)) > 0) r.out.append(buf, (size_t)n);
    close(child.out);
  }
  int status = 0;
  waitpid(child.pid, &status, 0);
  if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

// Runs fn() in a forked child (startChild) to its end, with everything it printed on
// standard output: a child that did not end within `seconds` has code -1 and signal SIGALRM.
template <class F>
static ChildResult runInChild(F fn, unsigned seconds = 120) {
  return finishChild(startChild(fn, seconds));
}

// In a child started as root: goes on without the rights that let root open any file, so
// that file permissions count for it. As the unprivileged user "nobody" (65534), after handing
// `dir` to it, where that user exists in the process's user namespace; otherwise (root of a
// user namespace that maps only itself, as in a rootless container) as root without any
// capability (as "nobody" has none), dropped for good. False when neither is possible (the
// test cannot set up its premise: kTcNoUnprivileged). A child that is not root is unprivileged
// already.
static constexpr int kTcNoUnprivileged = 90;  // a child's exit code for "cannot be set up"
static constexpr const char* kTcNoUnprivilegedWhy =
    "root here cannot give up the rights that override file permissions";
static inline bool tc_unprivileged(const std::string& dir) {
  if (geteuid() != 0) return true;
  const uid_t nobody = 65534;
  if (chown(dir.c_str(), nobody, nobody) == 0) {
    if (setgid(nobody) == 0 && setuid(nobody) == 0) return true;
    if (chown(dir.c_str(), 0, 0) != 0) return false;
  }
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  return syscall(SYS_capset, &head, none) == 0;
}
