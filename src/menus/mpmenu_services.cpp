// Services around play: where printed output goes, the warning box, the ROM file chooser
// (zenity) and relaunching the program.
#include "mpmenu.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filereplace.h"
#include "ui.h"

extern char** environ;

bool mp_hasStdout() {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0) return false;
  return S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || isatty(STDOUT_FILENO);
}

// Moves a descriptor that landed on 0, 1 or 2 (because one of them was closed at start)
// above them, so that putting it in place cannot close it again.
static int aboveStandard(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return moved;
}

// Opens /dev/null on every standard descriptor that is still closed, so that no file the
// program opens later becomes standard input, output or error by accident.
static void fillClosedStandard() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

void mp_logfile(const char* path) {
  if (mp_hasStdout()) {
    fillClosedStandard();
    return;
  }
  // A new file replaces the old log (a link planted under its name is replaced, not
  // followed). It is made first and then put in place, so that a log file that cannot be
  // created leaves standard output as it was.
  removeStaleTemporaries(path);
  int fd = aboveStandard(createFileReplacing(path));
  if (fd >= 0) {
    fflush(stdout);
    if (dup2(fd, STDOUT_FILENO) >= 0) setvbuf(stdout, nullptr, _IONBF, 0);
    close(fd);
  }
  fillClosedStandard();
}

void mp_console() {
  struct stat st;
  bool outOpen = fstat(STDOUT_FILENO, &st) == 0;
  bool errOpen = fstat(STDERR_FILENO, &st) == 0;
  // Output that already goes somewhere the caller chose (even /dev/null) stays there.
  if (!outOpen) {
    int fd = aboveStandard(open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      if (!errOpen) dup2(fd, STDERR_FILENO);
      close(fd);
    }
  }
  fillClosedStandard();
}

// The full path of an executable `name` found on PATH, or "" when there is none.
static std::string findProgram(const char* name) {
  const char* path = getenv("PATH");
  if (!path || !*path) path = "/usr/local/bin:/usr/bin:/bin";
  for (const char* p = path;;) {
    const char* end = strchr(p, ':');
    size_t len = end ? (size_t)(end - p) : strlen(p);
    char candidate[4096];
    int n = len == 0 ? snprintf(candidate, sizeof candidate, "./%s", name)
                     : snprintf(candidate, sizeof candidate, "%.*s/%s", (int)len, p, name);
    if (n > 0 && n < (int)sizeof candidate && access(candidate, X_OK) == 0) return candidate;
    if (!end) return "";
    p = end + 1;
  }
}

static constexpr const char* messageTitle = "Bramblewick 2 - online co-op";

// ---- The system's boxes and the chooser -----------------------------------------------------
//
// The system's message boxes and the ROM file chooser are shown by child processes: a box by
// the one that SDL forks for it, the chooser by zenity. Each ends when the program ends,
// however it ends: the kernel kills it when the program's process goes (PR_SET_PDEATHSIG).
// Before play, where the program has no quit handler of its own in place, a quit signal while
// one is open kills the chooser and waits for it, says which signal came and ends the program
// at once, with code 0 (SDL waits for its box's child itself, until the child ends).

static pid_t s_programPid;                // the process that the children end with
static volatile pid_t s_chooserPid;       // the running chooser, 0 none
static const char* s_quitWhile = "";      // what the quit line says was open
static volatile sig_atomic_t s_boxArmed;  // the next fork is SDL's, for a box
static sigset_t s_maskBeforeFork;

// In a child just forked (with the quit signals blocked): it ends with the program, and it
// does not run the program's handlers. A program that went before the request was made
// leaves the child to end at once.
static void endWithProgram(pid_t program, const sigset_t* mask) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != program) _exit(127);
  ui_startSignalsInChild();
  pthread_sigmask(SIG_SETMASK, mask, nullptr);
}

// Around the fork that SDL makes for a box (pthread_atfork): no quit signal between the fork
// and the child's own dispositions.
static void beforeBoxFork() {
  if (s_boxArmed) ui_blockQuitSignals(&s_maskBeforeFork);
}
static void afterBoxForkParent() {
  if (s_boxArmed) pthread_sigmask(SIG_SETMASK, &s_maskBeforeFork, nullptr);
}
static void afterBoxForkChild() {
  if (!s_boxArmed) return;
  s_boxArmed = 0;
  endWithProgram(s_programPid, &s_maskBeforeFork);
}

// A quit signal while a box or the chooser is open: the chooser killed and waited for, the
// line, the end. System calls alone, as a handler may make.
static void onQuitWhileAsking(int sig) {
  pid_t chooser = s_chooserPid;
  if (chooser > 0) {
    kill(chooser, SIGKILL);
    while (waitpid(chooser, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  char line[200];
  size_t n = 0;
  auto put = [&](const char* text) {
    while (*text && n < sizeof line) line[n++] = *text++;
  };
  put("quit signal ");
  char digits[12];
  int count = 0;
  for (unsigned v = (unsigned)sig; count == 0 || v > 0; v /= 10)
    digits[count++] = (char)('0' + v % 10);
  while (count > 0 && n < sizeof line) line[n++] = digits[--count];
  put(s_quitWhile);
  put(": the program ends\n");
  ssize_t written = write(STDOUT_FILENO, line, n);
  (void)written;
  _exit(0);
}

// While it lives, a quit signal ends the program as above, with the line "quit signal <n>
// <what>: the program ends". Only where the program has no quit handler of its own in place
// (play's or the start dialog's, whose ends it would skip).
class QuitWhileAsking {
 public:
  explicit QuitWhileAsking(const char* what) : active_(ui_quitFlag == nullptr) {
    if (!active_) return;
    s_quitWhile = what;
    ui_catchQuitSignals(&old_, onQuitWhileAsking);
  }
  ~QuitWhileAsking() {
    if (active_) ui_restoreQuitSignals(&old_);
  }
  QuitWhileAsking(const QuitWhileAsking&) = delete;
  QuitWhileAsking& operator=(const QuitWhileAsking&) = delete;

 private:
  bool active_;
  UiQuitSignals old_{};
};

int mp_systemBox(SDL_Window* parent, const char* text, const char* title, unsigned flags) {
  static const bool hooked = pthread_atfork(beforeBoxFork, afterBoxForkParent, afterBoxForkChild) ==
                             0;
  (void)hooked;
  s_programPid = getpid();
  s_boxArmed = 1;
  int pressed = ui_messageBox(parent, text, title, flags);
  s_boxArmed = 0;
  return pressed;
}

// The drawn warning box's procedure: OK, Enter, Esc, its close button and a quit signal all
// end it with OK, as a box with OK alone answers.
static intptr_t messageProc(UiDialog* dlg, unsigned msg, uintptr_t wparam, intptr_t) {
  if (msg == UI_INITDIALOG) return 1;  // the focus on OK
  if (msg != UI_COMMAND) return 0;
  int id = ui_commandId(wparam);
  if (id != UI_IDOK && id != UI_IDCANCEL) return 0;
  ui_endDialog(dlg, UI_IDOK);
  return 1;
}

// The warning box over the play window, drawn as the dialogs are: the text wrapped as a
// system box wraps it, with OK centred under it. A modal system box cannot be closed from
// outside; this one closes when the quit flag is set (ui_dialogRun), so that a quit signal
// ends play while it is open.
static int drawnMessage(UiWindow* owner, const char* text) {
  std::string wrapped = ui_wrapText(text, ui_boxColumns);
  int lines = 1, longest = 0, column = 0;
  for (char c : wrapped) {
    if (c == '\n') {
      lines++;
      column = 0;
    } else {
      longest = std::max(longest, ++column);
    }
  }
  const int textW = std::max(ui_textDluW(longest) + 2, 60);
  const int textH = ui_textDluH(lines) + 1;
  const int buttonW = 54, buttonH = 15, margin = 10;
  const int boxW = textW + 2 * margin;
  const UiItemTemplate items[] = {
      {UI_STATIC, -1, wrapped.c_str(), margin, margin, textW, textH, UI_WS_CHILD | UI_WS_VISIBLE},
      {UI_BUTTON, UI_IDOK, "OK", (boxW - buttonW) / 2, margin + textH + 8, buttonW, buttonH,
       UI_WS_CHILD | UI_WS_VISIBLE | UI_WS_TABSTOP | UI_BS_DEFPUSHBUTTON},
  };
  const UiDialogTemplate box = {0,
                                messageTitle,
                                boxW,
                                margin + textH + 8 + buttonH + margin,
                                UI_DS_POPUP | UI_DS_CAPTION | UI_DS_SYSMENU | UI_DS_MODALFRAME |
                                    UI_DS_CENTER,
                                items,
                                (int)(sizeof items / sizeof items[0])};
  intptr_t result = ui_dialogRun(&box, owner, messageProc);
  return result == UI_IDOK ? UI_IDOK : 0;
}

int mp_message(UiWindow* owner, const char* text) {
  if (!text) text = "";
  // Without an X11 or Wayland display no box can be shown, whichever driver SDL's windows
  // are asked to use (SDL would try zenity, which ends saying why only in a warning of its
  // toolkit).
  std::string noDisplay = ui_probeDesktopDisplay();
  if (!noDisplay.empty()) {
    printf("can't show the message box: there is no display to show it on (%s)\n",
           noDisplay.c_str());
    return 0;
  }
  if (owner && owner->sdl && !ui_messageBoxHook) return drawnMessage(owner, text);
  if (!owner) {
    QuitWhileAsking quit(" while a message box was open");
    return mp_systemBox(nullptr, text, messageTitle, UI_MB_OK | UI_MB_ICONWARNING);
  }
  return mp_systemBox(owner->sdl, text, messageTitle, UI_MB_OK | UI_MB_ICONWARNING);
}

int mp_ask_rom(char* out, int n) {
  if (!out || n < 2) return 0;
  out[0] = 0;
  // Without an X11 or Wayland display neither the box nor the chooser can be shown, whichever
  // driver SDL's windows are asked to use (zenity would end as if cancelled, saying why only
  // in a warning of its toolkit).
  std::string noDisplay = ui_probeDesktopDisplay();
  if (!noDisplay.empty()) {
    printf("can't ask for the ROM file: there is no display to show the file chooser on (%s)\n",
           noDisplay.c_str());
    return 0;
  }
  QuitWhileAsking quit(" while the ROM file was asked for");
  std::string zenity = findProgram("zenity");
  if (zenity.empty()) {
    printf("can't ask for the ROM file: zenity (the file chooser) is not installed\n");
    mp_systemBox(nullptr,
                 "Bramblewick 2 needs your own game ROM, and there is no file chooser "
                 "(zenity) to pick it with.\n\nStart the game with --rom followed by the "
                 "path of your Bramblewick 2 (USA) version 1.1 ROM file, or copy the file "
                 "into the game folder once with --import followed by its path.",
                 "Bramblewick 2", UI_MB_OK | UI_MB_ICONINFORMATION);
    return 0;
  }
  int pressed = mp_systemBox(
      nullptr,
      "Bramblewick 2 needs your own game ROM.\n\nPick your Bramblewick 2 (USA) version 1.1 ROM "
      "file (.vxc or .smc).\nIt is checked and copied into the game folder.",
      "Bramblewick 2", UI_MB_OKCANCEL | UI_MB_ICONINFORMATION);
  if (pressed != UI_IDOK) return 0;

  // The chooser runs as its own process with a fixed argument vector (no shell); the path
  // comes back on its standard output, and a failed start's error number on a pipe of its
  // own. Its filter takes both letter cases of the extensions.
  int pipeFd[2], failFd[2];
  if (pipe2(pipeFd, O_CLOEXEC) != 0) return 0;
  if (pipe2(failFd, O_CLOEXEC) != 0) {
    close(pipeFd[0]);
    close(pipeFd[1]);
    return 0;
  }
  char arg0[] = "zenity";
  char arg1[] = "--file-selection";
  char arg2[] = "--title=Pick your Bramblewick 2 (USA) ROM";
  char arg3[] = "--file-filter=VEXA ROM (*.vxc;*.smc) | *.vxc *.smc *.VXC *.SMC";
  char arg4[] = "--file-filter=All files | *";
  char* argv[] = {arg0, arg1, arg2, arg3, arg4, nullptr};
  const char* file = zenity.c_str();
  const pid_t program = getpid();
  sigset_t mask;
  ui_blockQuitSignals(&mask);
  pid_t pid = fork();
  if (pid == 0) {
    // Only system calls from here to the exec.
    endWithProgram(program, &mask);
    if (pipeFd[1] == STDOUT_FILENO) fcntl(STDOUT_FILENO, F_SETFD, 0);
    else dup2(pipeFd[1], STDOUT_FILENO);
    execve(file, argv, environ);
    int err = errno;
    ssize_t sent = write(failFd[1], &err, sizeof err);
    (void)sent;
    _exit(127);
  }
  int forkErr = errno;
  if (pid > 0) s_chooserPid = pid;
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  close(pipeFd[1]);
  close(failFd[1]);
  int err = pid < 0 ? forkErr : 0;
  if (pid > 0) {
    ssize_t got;
    while ((got = read(failFd[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    if (got != (ssize_t)sizeof err) err = 0;
  }
  close(failFd[0]);
  // Reaped only with the quit signals blocked, so that the handler never kills a process id
  // that is no longer the chooser's; waited for before that without reaping, so that a quit
  // signal can still come while it runs.
  auto reap = [&](int* status) {
    siginfo_t info{};
    while (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    sigset_t before;
    ui_blockQuitSignals(&before);
    while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
    s_chooserPid = 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  };
  if (err != 0) {
    close(pipeFd[0]);
    if (pid > 0) {
      int status = 0;
      reap(&status);
    }
    printf("can't start the file chooser %s: %s\n", zenity.c_str(), strerror(err));
    return 0;
  }
  int len = 0;
  bool tooLong = false;
  char buf[512];
  for (;;) {
    ssize_t got = read(pipeFd[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; i++) {
      if (len < n - 1) out[len++] = buf[i];
      else tooLong = true;
    }
  }
  close(pipeFd[0]);
  out[len] = 0;
  int status = 0;
  reap(&status);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    out[0] = 0;
    return 0;  // cancelled
  }
  if (len > 0 && out[len - 1] == '\n') out[--len] = 0;
  if (tooLong || len == 0) {
    if (tooLong) printf("the picked ROM path is longer than %d characters\n", n - 1);
    out[0] = 0;
    return 0;
  }
  return 1;
}

int mp_relaunch(const std::vector<std::string>& args) {
  // The new copy runs this very executable; its path is only argv[0], for what the copy
  // prints about itself.
  static const char self[] = "/proc/self/exe";
  char path[4096];
  ssize_t len = readlink(self, path, sizeof path - 1);
  if (len <= 0) len = snprintf(path, sizeof path, "%s", self);
  path[len] = 0;
  std::vector<char*> argv;
  argv.push_back(path);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The copy starts with the signals as this one started, whatever play made of them.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t atStart;
  ui_startDefaultSignals(&atStart);
  posix_spawnattr_setsigdefault(&attr, &atStart);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  int err = posix_spawn(&pid, self, nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  return err == 0 ? 1 : 0;
}
