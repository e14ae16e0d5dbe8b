// The start-up benchmark: how long after exec the program's first frame is on the
// terminal, against a floor program that writes the same bytes and nothing else.
//
//   first_frame_bench [-n RUNS] [-d DEMO_DIR] [-e NAME=VALUE]... [PROGRAM...]
//
// PROGRAM defaults to velomar beside the benchmark, DEMO_DIR to demo/ of the source
// tree it was built from; RUNS (default 200) is the number of starts of each program.
// Further programs (another build of velomar, say) run in the same rounds and are
// held against the same floor. -e adds to the programs' environment (LANG=C.UTF-8,
// TERM=xterm-256color, HOME and PATH as the benchmark has them).
//
// Two cases, each in a scratch copy of DEMO_DIR: a start into the menu, and a first
// start (no velomar.cfg), which goes through the failed open of the settings file
// and into the setup dialogue. Each case has a floor of its own, for its own frame.
//
// How it measures, in plain C and POSIX calls so that the harness adds as little as it
// can to what it measures:
//  - every start gets a fresh 80 x 25 pseudo-terminal (openpty), with output
//    post-processing, echo and line editing off, as the program sets them itself (so
//    the floor's bytes arrive as written and the query's answer is not echoed); the
//    child makes it its controlling terminal, takes the clock (CLOCK_MONOTONIC,
//    written into a shared page) just before execve and execs;
//  - the benchmark reads the terminal side in a poll loop, answers a cursor-position
//    query (ESC [ 6 n) at once with ESC [ 1 ; 1 R, and takes the clock when the
//    frame's last byte arrives: the frame is the bytes a first, calibrating run of the
//    first program wrote until its output had been quiet for 200 ms; every timed run
//    must write the same bytes (a run that writes others is reported);
//  - the floor is built by the benchmark from those bytes: a C program holding them in
//    an array that it writes in one write(2) and then waits, compiled with $CC (cc by
//    default) -O2 and linked as the program is, against the shared C library. Like the
//    program, it is killed once its frame is in;
//  - the runs are interleaved, one start of each program per round in an order that
//    rotates from round to round, so that a change in the machine's load touches all
//    of them alike.
// It prints min, median, p90 and max of each and the ratios of the medians and minima
// to the floor. It only measures: it exits 0 unless it cannot run at all.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kMaxPrograms = 8;
constexpr int kMaxEnv = 32;
constexpr size_t kMaxFrame = 1 << 20;
constexpr int kQuietMs = 200;
constexpr int kRunTimeoutMs = 3000;

int64_t NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Run {
  bool ok = false;
  double ms = 0;          // from just before execve to the frame's last byte
  size_t bytes = 0;       // bytes received
  bool sameBytes = true;  // the bytes were the calibration frame's
};

char* gEnv[kMaxEnv + 1];
int gEnvCount = 0;
char* gFrame = nullptr;  // the calibration frame
size_t gFrameSize = 0;

void AddEnv(const char* entry) {
  if (gEnvCount < kMaxEnv) gEnv[gEnvCount++] = strdup(entry);
  gEnv[gEnvCount] = nullptr;
}

// Sets NAME=VALUE, replacing an entry of the same name.
void SetEnv(const char* entry) {
  const char* eq = strchr(entry, '=');
  size_t nameLength = eq != nullptr ? static_cast<size_t>(eq - entry) + 1 : strlen(entry);
  for (int i = 0; i < gEnvCount; ++i) {
    if (strncmp(gEnv[i], entry, nameLength) == 0) {
      free(gEnv[i]);
      gEnv[i] = strdup(entry);
      return;
    }
  }
  AddEnv(entry);
}

// One start of `program` in a fresh pseudo-terminal, in directory `dir`. capture:
// read until the output has been quiet for kQuietMs and keep the bytes as the frame;
// else stop at the frame's size and compare.
Run StartOnce(const char* program, const char* dir, bool capture) {
  Run run;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  termios mode{};
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return run;
  if (tcgetattr(slave, &mode) == 0) {
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
    tcsetattr(slave, TCSANOW, &mode);
  }
  auto* shared = static_cast<int64_t*>(mmap(nullptr, sizeof(int64_t), PROT_READ | PROT_WRITE,
                                            MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (shared == MAP_FAILED) {
    close(master);
    close(slave);
    return run;
  }
  *shared = 0;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    close(master);
    if (chdir(dir) != 0) _exit(126);
    char* argv[] = {const_cast<char*>(program), nullptr};
    *shared = NowNs();
    execve(program, argv, gEnv);
    _exit(127);
  }
  close(slave);
  if (pid < 0) {
    close(master);
    munmap(shared, sizeof(int64_t));
    return run;
  }
  static char received[kMaxFrame];
  size_t got = 0;
  int64_t last = 0;
  const int64_t deadline = NowNs() + static_cast<int64_t>(kRunTimeoutMs) * 1000000;
  size_t scanned = 0;  // the bytes searched for a cursor query so far
  for (;;) {
    int64_t now = NowNs();
    if (now >= deadline) break;
    int timeout = capture && got > 0 ? kQuietMs : static_cast<int>((deadline - now) / 1000000 + 1);
    pollfd fd{master, POLLIN, 0};
    int ready = poll(&fd, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if (capture && got > 0) run.ok = true;  // quiet: the frame is complete
      break;
    }
    ssize_t n = read(master, received + got, sizeof received - got);
    if (n <= 0) break;
    last = NowNs();
    got += static_cast<size_t>(n);
    // A cursor-position query is answered at once, as a local terminal does.
    while (got >= 4 && scanned + 4 <= got) {
      if (memcmp(received + scanned, "\x1b[6n", 4) == 0) {
        if (write(master, "\x1b[1;1R", 6) != 6) break;
        scanned += 4;
      } else {
        ++scanned;
      }
    }
    if (!capture && got >= gFrameSize) {
      run.ok = true;
      break;
    }
    if (got == sizeof received) break;
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(master);
  run.bytes = got;
  if (run.ok) {
    run.ms = static_cast<double>(last - *shared) / 1e6;
    if (capture) {
      gFrame = static_cast<char*>(malloc(got));
      memcpy(gFrame, received, got);
      gFrameSize = got;
    } else {
      run.sameBytes = got == gFrameSize && memcmp(received, gFrame, got) == 0;
    }
  }
  munmap(shared, sizeof(int64_t));
  return run;
}

// ---------------------------------------------------------------- the floor program

bool WriteFloorSource(const char* path) {
  FILE* f = fopen(path, "w");
  if (f == nullptr) return false;
  fputs("/* Generated by first_frame_bench: the program's first frame, written at once. */\n"
        "#include <unistd.h>\n"
        "static const unsigned char frame[] = {\n",
        f);
  for (size_t i = 0; i < gFrameSize; ++i)
    fprintf(f, "%u,%s", static_cast<unsigned char>(gFrame[i]), i % 20 == 19 ? "\n" : "");
  fputs("};\n"
        "int main(void) {\n"
        "  const unsigned char* p = frame;\n"
        "  size_t left = sizeof frame;\n"
        "  while (left > 0) {  /* one write; more only if the terminal takes less */\n"
        "    ssize_t n = write(1, p, left);\n"
        "    if (n <= 0) return 1;\n"
        "    p += n;\n"
        "    left -= (size_t)n;\n"
        "  }\n"
        "  pause();  /* stays, as the program stays at its menu */\n"
        "  return 0;\n"
        "}\n",
        f);
  return fclose(f) == 0;
}

const char* Compiler() {
  const char* cc = getenv("CC");
  return cc != nullptr && *cc != '\0' ? cc : "cc";
}

bool Compile(const char* source, const char* output) {
  char command[12288];
  if (snprintf(command, sizeof command, "%s -O2 -o '%s' '%s' 2>/dev/null", Compiler(), output, source) >=
      static_cast<int>(sizeof command)) {
    return false;
  }
  return system(command) == 0;
}

// ---------------------------------------------------------------- the scratch directory

bool CopyFile(const char* from, const char* to) {
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return false;
  }
  char buffer[65536];
  bool ok = true;
  for (ssize_t n; (n = read(in, buffer, sizeof buffer)) != 0;) {
    if (n < 0 || write(out, buffer, static_cast<size_t>(n)) != n) {
      ok = false;
      break;
    }
  }
  close(in);
  return close(out) == 0 && ok;
}

// Copies the regular files of `demo` into `dir`.
bool CopyDemo(const char* demo, const char* dir) {
  DIR* d = opendir(demo);
  if (d == nullptr) return false;
  bool ok = true;
  while (dirent* e = readdir(d)) {
    char from[4096], to[4096];
    if (snprintf(from, sizeof from, "%s/%s", demo, e->d_name) >= static_cast<int>(sizeof from) ||
        snprintf(to, sizeof to, "%s/%s", dir, e->d_name) >= static_cast<int>(sizeof to)) {
      ok = false;
      continue;
    }
    struct stat st;
    if (stat(from, &st) == 0 && S_ISREG(st.st_mode)) ok = CopyFile(from, to) && ok;
  }
  closedir(d);
  return ok;
}

void RemoveDir(const char* dir) {
  DIR* d = opendir(dir);
  if (d != nullptr) {
    while (dirent* e = readdir(d)) {
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      char path[4096];
      if (snprintf(path, sizeof path, "%s/%s", dir, e->d_name) < static_cast<int>(sizeof path)) unlink(path);
    }
    closedir(d);
  }
  rmdir(dir);
}

// ---------------------------------------------------------------- statistics

int CompareDoubles(const void* a, const void* b) {
  double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

struct Summary {
  int n = 0;
  double min = 0, median = 0, p90 = 0, max = 0;
};

Summary Summarize(double* values, int n) {
  Summary s;
  s.n = n;
  if (n == 0) return s;
  qsort(values, static_cast<size_t>(n), sizeof(double), CompareDoubles);
  s.min = values[0];
  s.max = values[n - 1];
  s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  s.p90 = values[(n * 9) / 10 < n ? (n * 9) / 10 : n - 1];
  return s;
}

struct Programs {
  const char* paths[kMaxPrograms + 1];
  const char* names[kMaxPrograms + 1];
  int count = 0;
};

// One case: the programs started in a scratch copy of `demo`, without velomar.cfg
// when `firstStart`; the floor is made from this case's frame. Prints its table.
bool RunCase(const char* title, Programs programs, const char* demo, bool firstStart, int runs) {
  const char* tmp = getenv("TMPDIR");
  char dir[4096];
  snprintf(dir, sizeof dir, "%s/first_frame_bench.XXXXXX", tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
  if (mkdtemp(dir) == nullptr || !CopyDemo(demo, dir)) {
    fprintf(stderr, "first_frame_bench: cannot copy %s to a scratch directory\n", demo);
    return false;
  }
  char settings[4200], floorSource[4200], floorProgram[4200];
  snprintf(settings, sizeof settings, "%s/velomar.cfg", dir);
  snprintf(floorSource, sizeof floorSource, "%s/floor.c", dir);
  snprintf(floorProgram, sizeof floorProgram, "%s/floor", dir);
  if (firstStart) unlink(settings);

  // Calibration: the first program's first frame, twice (the first start also warms
  // the page cache).
  free(gFrame);
  gFrame = nullptr;
  Run calibration = StartOnce(programs.paths[0], dir, true);
  free(gFrame);
  gFrame = nullptr;
  calibration = StartOnce(programs.paths[0], dir, true);
  if (!calibration.ok) {
    fprintf(stderr, "first_frame_bench: %s wrote no frame\n", programs.paths[0]);
    RemoveDir(dir);
    return false;
  }
  const int floorIndex = programs.count;
  const bool haveFloor = WriteFloorSource(floorSource) && Compile(floorSource, floorProgram);
  if (haveFloor) {
    programs.paths[programs.count] = floorProgram;
    programs.names[programs.count++] = "floor";
  }
  const int count = programs.count;

  static double times[kMaxPrograms + 1][100000];
  int ok[kMaxPrograms + 1] = {0};
  int failed[kMaxPrograms + 1] = {0};
  int differing[kMaxPrograms + 1] = {0};
  for (int p = 0; p < count; ++p) StartOnce(programs.paths[p], dir, false);  // warm-up
  for (int round = 0; round < runs; ++round) {
    for (int k = 0; k < count; ++k) {
      int p = (round + k) % count;
      Run r = StartOnce(programs.paths[p], dir, false);
      if (!r.ok) {
        ++failed[p];
        continue;
      }
      if (!r.sameBytes) ++differing[p];
      times[p][ok[p]++] = r.ms;
    }
  }

  printf("\n%s: the first frame is %zu bytes\n", title, gFrameSize);
  if (!haveFloor) printf("  no floor: %s could not build it\n", Compiler());
  printf("| %-44s | %5s | %8s | %8s | %8s | %8s | %12s | %12s |\n", "program", "runs", "min ms", "median", "p90",
         "max", "median/floor", "min/floor");
  printf("| %.44s | ----- | -------- | -------- | -------- | -------- | ------------ | ------------ |\n",
         "--------------------------------------------");
  Summary summaries[kMaxPrograms + 1];
  for (int p = 0; p < count; ++p) summaries[p] = Summarize(times[p], ok[p]);
  const Summary floor = haveFloor ? summaries[floorIndex] : Summary{};
  for (int p = 0; p < count; ++p) {
    const Summary& s = summaries[p];
    const char* name = programs.names[p];
    size_t length = strlen(name);
    if (length > 44) name += length - 44;
    char medianRatio[32] = "-", minRatio[32] = "-";
    if (floor.median > 0 && s.n > 0) {
      snprintf(medianRatio, sizeof medianRatio, "%.2f", s.median / floor.median);
      snprintf(minRatio, sizeof minRatio, "%.2f", s.min / floor.min);
    }
    printf("| %-44s | %5d | %8.3f | %8.3f | %8.3f | %8.3f | %12s | %12s |\n", name, s.n, s.min, s.median, s.p90,
           s.max, medianRatio, minRatio);
  }
  for (int p = 0; p < count; ++p) {
    const char* name = programs.names[p];
    if (failed[p] > 0) printf("  %s: %d starts wrote no complete frame within %d ms\n", name, failed[p], kRunTimeoutMs);
    if (differing[p] > 0) printf("  %s: %d starts wrote other bytes than the calibration frame\n", name, differing[p]);
  }
  RemoveDir(dir);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 200;
  char demo[4096];
  snprintf(demo, sizeof demo, "%s", __FILE__);
  if (char* slash = strrchr(demo, '/')) *slash = '\0';
  strncat(demo, "/../demo", sizeof demo - strlen(demo) - 1);

  const char* home = getenv("HOME");
  const char* path = getenv("PATH");
  char entry[4096];
  AddEnv("LANG=C.UTF-8");
  AddEnv("TERM=xterm-256color");
  snprintf(entry, sizeof entry, "HOME=%s", home != nullptr ? home : "/");
  AddEnv(entry);
  snprintf(entry, sizeof entry, "PATH=%s", path != nullptr ? path : "/usr/bin:/bin");
  AddEnv(entry);

  Programs programs;
  int opt;
  while ((opt = getopt(argc, argv, "n:d:e:")) != -1) {
    if (opt == 'n') {
      runs = atoi(optarg);
    } else if (opt == 'd') {
      snprintf(demo, sizeof demo, "%s", optarg);
    } else if (opt == 'e') {
      SetEnv(optarg);
    } else {
      fprintf(stderr, "usage: %s [-n RUNS] [-d DEMO_DIR] [-e NAME=VALUE]... [PROGRAM...]\n", argv[0]);
      return 2;
    }
  }
  if (runs < 1) runs = 1;
  if (runs > 100000) runs = 100000;
  static char defaultProgram[4096];
  if (optind >= argc) {
    ssize_t n = readlink("/proc/self/exe", defaultProgram, sizeof defaultProgram - 16);
    if (n <= 0) return 2;
    defaultProgram[n] = '\0';
    if (char* slash = strrchr(defaultProgram, '/')) strcpy(slash + 1, "velomar");
    programs.paths[programs.count++] = defaultProgram;
  }
  for (int i = optind; i < argc && programs.count < kMaxPrograms; ++i) programs.paths[programs.count++] = argv[i];
  for (int i = 0; i < programs.count; ++i) {
    static char absolute[kMaxPrograms][4096];
    if (realpath(programs.paths[i], absolute[i]) == nullptr || access(absolute[i], X_OK) != 0) {
      fprintf(stderr, "first_frame_bench: cannot run %s\n", programs.paths[i]);
      return 2;
    }
    programs.paths[i] = programs.names[i] = absolute[i];
  }

  printf("first_frame_bench: %d interleaved starts of each, a fresh 80x25 pty per start,\n"
         "the cursor query answered at once; time from just before execve to the last byte\n"
         "of the first frame (the bytes of a calibration run of the first program).\n",
         runs);
  printf("  env HOME and PATH as the benchmark's\n");
  for (int i = 0; i < gEnvCount; ++i) {
    if (strncmp(gEnv[i], "PATH=", 5) != 0 && strncmp(gEnv[i], "HOME=", 5) != 0) printf("  env %s\n", gEnv[i]);
  }
  if (!RunCase("start into the menu", programs, demo, false, runs) ||
      !RunCase("first start, no velomar.cfg (into the setup dialogue)", programs, demo, true, runs)) {
    return 2;
  }
  return 0;
}
