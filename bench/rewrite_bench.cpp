// Measures one save as the setup dialogue makes it (config.1k2 and config.9k6
// rewritten, velomar.cfg written, under the save lock) against the same bytes written
// by hand, for GP files of about 1 kB (20 short lines) and of about 1 MB (250 lines
// of up to 5000 bytes, near the most the program reads):
//  - a durable copy by hand: for each file read the old one, create a new file
//    exclusively, write it, give it the old file's mode, flush it to the disk and
//    rename it over the old one; one flush of the directory after the three renames.
//    The least that keeps every file old or new after a crash and makes the save last.
//  - cp plus fsync (the floor): read each file, write it over an existing copy
//    (O_TRUNC) and flush that; no new file, no rename, no directory flush. The least
//    a copy that reaches the disk costs, though a crash can cut its files.
// Every method goes through one counting file system, so the calls and flushes it
// prints for each are counted alike (calls the program makes beside the file system,
// such as geteuid, are not counted). The runs are interleaved, their order rotating
// from run to run, so that a change in the machine's load or the disk's state touches
// all of them alike. Prints the median, min and max time of each, its calls and
// flushes per save, and the ratios; asserts nothing.
//
//   rewrite_bench [RUNS]   (default 31 for each size)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/program.h"
#include "core/writers.h"
#include "flow/error_recovery.h"
#include "gpconfig/gp_config.h"
#include "headless/headless_adapter.h"
#include "host/disk.h"
#include "screen/console.h"
#include "settings/settings_file.h"

namespace {

using Clock = std::chrono::steady_clock;

// The real file system, counting the calls made through it and the flushes.
class CountingFs : public velomar::FileSystem {
 public:
  long calls = 0, fsyncs = 0;
  int Open(const std::string& p, int f, mode_t m) override { return ++calls, FileSystem::Open(p, f, m); }
  ssize_t Read(int fd, void* b, size_t n) override { return ++calls, FileSystem::Read(fd, b, n); }
  ssize_t Write(int fd, const void* b, size_t n) override { return ++calls, FileSystem::Write(fd, b, n); }
  ssize_t WriteAt(int fd, const void* b, size_t n, off_t o) override { return ++calls, FileSystem::WriteAt(fd, b, n, o); }
  int Fsync(int fd) override { return ++calls, ++fsyncs, FileSystem::Fsync(fd); }
  int Close(int fd) override { return ++calls, FileSystem::Close(fd); }
  int Fstat(int fd, struct stat* st) override { return ++calls, FileSystem::Fstat(fd, st); }
  int Stat(const std::string& p, struct stat* st) override { return ++calls, FileSystem::Stat(p, st); }
  int Lstat(const std::string& p, struct stat* st) override { return ++calls, FileSystem::Lstat(p, st); }
  int Readlink(const std::string& p, std::string& t) override { return ++calls, FileSystem::Readlink(p, t); }
  int Access(const std::string& p, int m) override { return ++calls, FileSystem::Access(p, m); }
  int Fchmod(int fd, mode_t m) override { return ++calls, FileSystem::Fchmod(fd, m); }
  int Fchown(int fd, uid_t u, gid_t g) override { return ++calls, FileSystem::Fchown(fd, u, g); }
  int Chmod(const std::string& p, mode_t m) override { return ++calls, FileSystem::Chmod(p, m); }
  int Reserve(int fd, off_t n) override { return ++calls, FileSystem::Reserve(fd, n); }
  int Ftruncate(int fd, off_t n) override { return ++calls, FileSystem::Ftruncate(fd, n); }
  int Flock(int fd, int op) override { return ++calls, FileSystem::Flock(fd, op); }
  int Rename(const std::string& a, const std::string& b) override { return ++calls, FileSystem::Rename(a, b); }
  int Unlink(const std::string& p) override { return ++calls, FileSystem::Unlink(p); }
  // opendir, two getdents and closedir
  int List(const std::string& d, std::vector<std::string>& n) override { return calls += 4, FileSystem::List(d, n); }
};

// A GP file of `lines` lines, its ordinary lines padded to `width` bytes.
std::string GpFile(int lines, std::size_t width) {
  std::string out;
  for (int i = 0; i < lines; ++i) {
    switch (i % 25) {
      case 3: out += "MyCall = OLD,OLD,OLD-1,OLD-2,OLD\r\n"; break;
      case 4: out += "SerNr = 1\r\n"; break;
      case 5: out += "UserDir = D:\\OLD\\USER\\\r\n"; break;
      case 6: out += "ExternalDir = D:\\OLD\\EXTERNAL\\\r\n"; break;
      case 7: out += "LogDir = D:\\OLD\\LOG\\\r\n"; break;
      default: {
        std::string line = "Setting" + std::to_string(i) + " = some value of a typical length, 42";
        if (line.size() < width) line.append(width - line.size(), 'x');
        out += line + "\r\n";
        break;
      }
    }
  }
  return out;
}

std::string Slurp(CountingFs& fs, const std::string& path) {
  std::string data;
  int fd = fs.Open(path, O_RDONLY, 0);
  if (fd < 0) return data;
  char buffer[65536];
  for (ssize_t n; (n = fs.Read(fd, buffer, sizeof buffer)) > 0;) data.append(buffer, static_cast<std::size_t>(n));
  fs.Close(fd);
  return data;
}

void WriteAll(CountingFs& fs, int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = fs.Write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void DurableCopy(CountingFs& fs, const std::string& dir, const std::string& name) {
  const std::string target = dir + "/" + name;
  struct stat st {};
  fs.Stat(target, &st);
  std::string data = Slurp(fs, target);
  const std::string temp = dir + "/." + name + ".copy.new";
  int fd = fs.Open(temp, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return;
  WriteAll(fs, fd, data);
  fs.Fchmod(fd, st.st_mode & 07777);
  fs.Fsync(fd);
  fs.Close(fd);
  fs.Rename(temp, target);
}

void SyncDirectory(CountingFs& fs, const std::string& dir) {
  int fd = fs.Open(dir, O_RDONLY | O_DIRECTORY, 0);
  fs.Fsync(fd);
  fs.Close(fd);
}

void CopyAndSync(CountingFs& fs, const std::string& dir, const std::string& name) {
  std::string data = Slurp(fs, dir + "/" + name);
  int fd = fs.Open(dir + "/" + name + ".cp", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  WriteAll(fs, fd, data);
  fs.Fsync(fd);
  fs.Close(fd);
}

struct Method {
  const char* label;
  std::function<void()> job;
  std::vector<double> ms;
  long calls = 0, fsyncs = 0;  // of one save
};

double Median(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

template <std::size_t N>
void Time(Method (&methods)[N], CountingFs& fs, int runs) {
  for (Method& m : methods) {  // once each before timing, counting its calls
    const long calls = fs.calls, fsyncs = fs.fsyncs;
    m.job();
    m.calls = fs.calls - calls;
    m.fsyncs = fs.fsyncs - fsyncs;
  }
  for (int run = 0; run < runs; ++run) {
    for (std::size_t k = 0; k < N; ++k) {
      Method& m = methods[(static_cast<std::size_t>(run) + k) % N];
      auto start = Clock::now();
      m.job();
      m.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
}

template <std::size_t N>
void Print(const Method (&methods)[N]) {
  std::printf("  %-44s %9s %9s %9s %6s %6s\n", "", "median", "min", "max", "calls", "fsyncs");
  for (const Method& m : methods) {
    std::vector<double> sorted = m.ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf("  %-44s %6.3f ms %6.3f ms %6.3f ms %6ld %6ld\n", m.label, Median(m.ms), sorted.front(), sorted.back(),
                m.calls, m.fsyncs);
  }
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf("  %-44s %9.2f\n", "save / durable copy by hand (time)", ratio(Median(methods[0].ms), Median(methods[1].ms)));
  std::printf("  %-44s %9.2f\n", "save / cp + fsync (time)", ratio(Median(methods[0].ms), Median(methods[2].ms)));
}

// Times one save against the copies by hand for GP files of `file`, and prints it.
void MeasureSize(const std::string& file, int runs) {
  std::string base = (std::filesystem::temp_directory_path() / "velomar-bench-XXXXXX").string();
  if (mkdtemp(base.data()) == nullptr) return;
  const std::string names[] = {velomar::kConfig1200, velomar::kConfig9600, velomar::kSettingsFileName};
  for (const std::string& name : names) std::ofstream(base + "/" + name, std::ios::binary) << file;

  CountingFs fs;
  velomar::Pc pc;
  velomar::HeadlessAdapter adapter(pc);
  velomar::Console console(pc, adapter);
  velomar::Disk disk(base, fs);
  velomar::Program program(console, disk, adapter, pc);
  velomar::InstallErrorRecovery(program);
  console.SetFailureHandler([&](int code) { velomar::Raise(program, code); });
  program.state.settings = {" 2 ", 2, "PA3XYZ", "C:\\GP", "GP286"};

  for (const std::string& name : names) CopyAndSync(fs, base, name);  // the copies exist, as cp's target would
  Method methods[] = {
      {"save (rewrite both GP files, settings file)",
       [&] {
         velomar::Save save(program);
         velomar::RewriteGpConfig(program);
         velomar::WriteSettingsFile(program);
         save.End();
       },
       {}},
      {"durable copy by hand (one directory fsync)",
       [&] {
         for (const std::string& name : names) DurableCopy(fs, base, name);
         SyncDirectory(fs, base);
       },
       {}},
      {"cp + fsync, the floor",
       [&] {
         for (const std::string& name : names) CopyAndSync(fs, base, name);
       },
       {}},
  };
  Time(methods, fs, runs);
  std::printf("One save of three files (two GP files of %zu bytes each, and the settings file),\n"
              "%d interleaved runs of each\n",
              file.size(), runs);
  Print(methods);
  std::filesystem::remove_all(base);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
  MeasureSize(GpFile(20, 50), runs);
  std::printf("\n");
  MeasureSize(GpFile(250, 5000), runs);
  return 0;
}
