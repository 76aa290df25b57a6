// Services around play: output routing, message boxes and the ROM file chooser (zenity).
#include "mpmenu.h"

#include <SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Routes standard output, shows warning boxes and gets a ROM path from the user by running zenity
// as a child process. The output functions work on the process's own descriptors and first test
// what the caller already set up, so a chosen destination is kept. mp_ask_rom looks for zenity
// before it shows its explanation, then spawns it, reads its output to the end, reaps it and only
// then judges the path. Once its arguments are accepted, each failure leaves an empty string in
// the caller's buffer.
extern char** environ;

// A closed descriptor fails fstat and gives false. An open /dev/null gives false too, being a
// character device but no terminal, so mp_logfile replaces it.
bool mp_hasStdout() {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0) return false;
  return S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || isatty(STDOUT_FILENO);
}

void mp_logfile(const char* path) {
  if (mp_hasStdout()) return;
  // Opened first and then put in place, so that a log file that cannot be created leaves
  // standard output as it was.
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  // Text still buffered belongs to the old destination; without the flush it would come out in the
  // log.
  fflush(stdout);
  if (dup2(fd, STDOUT_FILENO) >= 0) setvbuf(stdout, nullptr, _IONBF, 0);
  close(fd);
}

void mp_console() {
  struct stat st;
  bool outOpen = fstat(STDOUT_FILENO, &st) == 0;
  bool errOpen = fstat(STDERR_FILENO, &st) == 0;
  if (outOpen) return;  // output already goes somewhere the caller chose (even /dev/null)
  int fd = open("/dev/tty", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  dup2(fd, STDOUT_FILENO);
  if (!errOpen) dup2(fd, STDERR_FILENO);
  close(fd);
}

int mp_message(SDL_Window* owner, const char* text) {
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "Bramblewick 2 - online co-op", text,
                                  owner) == 0
             ? 1
             : 0;
}

// The full path of an executable `name` found on PATH, or "" when there is none.
static std::string findProgram(const char* name) {
  const char* path = getenv("PATH");
  if (!path || !*path) path = "/usr/local/bin:/usr/bin:/bin";
  for (const char* p = path;;) {
    // An empty PATH entry means the current directory: "/usr/bin::/bin" tries /usr/bin, then ".",
    // then /bin.
    const char* end = strchr(p, ':');
    size_t len = end ? (size_t)(end - p) : strlen(p);
    char candidate[4096];
    int n = len == 0 ? snprintf(candidate, sizeof candidate, "./%s", name)
                     : snprintf(candidate, sizeof candidate, "%.*s/%s", (int)len, p, name);
    // snprintf returns the full length wanted, so a candidate cut short is skipped instead of
    // being tested as some other path.
    if (n > 0 && n < (int)sizeof candidate && access(candidate, X_OK) == 0) return candidate;
    if (!end) return "";
    p = end + 1;
  }
}

int mp_ask_rom(char* out, int n) {
  if (!out || n < 2) return 0;
  out[0] = 0;
  std::string zenity = findProgram("zenity");
  if (zenity.empty()) {
    printf("can't ask for the ROM file: zenity (the file chooser) is not installed\n");
    return 0;
  }

  const SDL_MessageBoxButtonData buttons[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"},
  };
  SDL_MessageBoxData box{};
  box.flags = SDL_MESSAGEBOX_INFORMATION;
  box.title = "Bramblewick 2";
  box.message =
      "Bramblewick 2 needs your own game ROM.\n\nPick your Bramblewick 2 (USA) version 1.1 ROM "
      "file (.vxc or .smc).\nIt is checked and copied into the game folder.";
  box.numbuttons = 2;
  box.buttons = buttons;
  // -1 matches neither button id, which keeps "no button reported" apart from Cancel (0).
  int pressed = -1;
  if (SDL_ShowMessageBox(&box, &pressed) != 0) {
    printf("can't ask for the ROM file: %s\n", SDL_GetError());
    return 0;
  }
  if (pressed == -1) {
    printf("can't ask for the ROM file: the message box could not be shown\n");
    return 0;
  }
  if (pressed != 1) return 0;

  // The chooser runs as its own process with a fixed argument vector (no shell); the path
  // comes back on its standard output.
  int pipeFd[2];
  if (pipe2(pipeFd, O_CLOEXEC) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDOUT_FILENO);
  char arg0[] = "zenity";
  char arg1[] = "--file-selection";
  char arg2[] = "--title=Pick your Bramblewick 2 (USA) ROM";
  char arg3[] = "--file-filter=VEXA ROM (*.vxc;*.smc) | *.vxc *.smc";
  char arg4[] = "--file-filter=All files | *";
  char* argv[] = {arg0, arg1, arg2, arg3, arg4, nullptr};
  pid_t pid;
  // posix_spawn returns the error number itself, hence strerror(err) and not errno. Passing
  // environ gives the chooser the display settings it needs.
  int err = posix_spawn(&pid, zenity.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end before reading, or read would never report end of file.
  close(pipeFd[1]);
  if (err != 0) {
    close(pipeFd[0]);
    printf("can't start the file chooser %s: %s\n", zenity.c_str(), strerror(err));
    return 0;
  }
  int len = 0;
  bool tooLong = false;
  char buf[512];
  // Reading goes on after `out` is full, so that the chooser cannot block on a full pipe while
  // waitpid waits for it.
  for (;;) {
    ssize_t got = read(pipeFd[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; i++) {
      if (len < n - 1)
        out[len++] = buf[i];
      else
        tooLong = true;
    }
  }
  close(pipeFd[0]);
  out[len] = 0;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    out[0] = 0;
    return 0;  // cancelled
  }
  // zenity ends the path with a newline, which is not part of the file name.
  if (len > 0 && out[len - 1] == '\n') out[--len] = 0;
  if (tooLong || len == 0) {
    if (tooLong) printf("the picked ROM path is longer than %d characters\n", n - 1);
    out[0] = 0;
    return 0;
  }
  return 1;
}
