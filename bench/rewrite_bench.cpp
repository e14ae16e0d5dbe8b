// Measures the GP configuration rewrite of two 250-line files against what the same
// job costs done by hand:
//  - a durable copy that does the same work as the rewrite, file by file: look at the
//    old file (stat), scan the directory (as the rewrite does for leftovers of a killed
//    writer), create the new file exclusively, write it, give it the old file's mode
//    (and owner, as root), flush it to the disk, rename it over the old file and flush
//    the directory;
//  - the same with one flush of the directory after both renames instead of one after
//    each (what sharing that flush would save);
//  - cp plus fsync: read the file, write it over an existing copy (O_TRUNC), flush that
//    to the disk; no new file, no rename, no directory flush: the least a copy that
//    reaches the disk costs.
// The runs of the four are interleaved, their order rotating from run to run, so that
// a change in the machine's load or the disk's state touches all of them alike. Prints
// median, min and max of each and the ratios of the medians; asserts nothing.
//
//   rewrite_bench [RUNS]   (default 31)
#include <dirent.h>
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
#include <string_view>
#include <vector>

#include "core/program.h"
#include "flow/error_recovery.h"
#include "gpconfig/gp_config.h"
#include "host/disk.h"
#include "headless/headless_adapter.h"
#include "screen/console.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string GpFile(int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i) {
    switch (i % 25) {
      case 3: out += "MyCall = OLD,OLD,OLD-1,OLD-2,OLD\r\n"; break;
      case 4: out += "SerNr = 1\r\n"; break;
      case 5: out += "UserDir = D:\\OLD\\USER\\\r\n"; break;
      case 6: out += "ExternalDir = D:\\OLD\\EXTERNAL\\\r\n"; break;
      case 7: out += "LogDir = D:\\OLD\\LOG\\\r\n"; break;
      default: out += "Setting" + std::to_string(i) + " = some value of a typical length, 42\r\n"; break;
    }
  }
  return out;
}

std::string Slurp(const std::string& path) {
  std::string data;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return data;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) data.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return data;
}

void WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void SyncDirectory(const std::string& dir) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::fsync(dfd);
  ::close(dfd);
}

// The rewrite's work for one file, by hand; the directory flush left to the caller
// when syncDirectory is false.
void DurableCopy(const std::string& dir, const std::string& name, bool syncDirectory) {
  const std::string target = dir + "/" + name;
  struct stat st {};
  ::stat(target.c_str(), &st);
  if (DIR* d = ::opendir(dir.c_str())) {  // the scan for leftovers
    const std::string prefix = "." + name + ".";
    int matches = 0;
    while (dirent* e = ::readdir(d)) matches += std::string_view(e->d_name).starts_with(prefix);
    ::closedir(d);
    (void)matches;
  }
  std::string data = Slurp(target);
  const std::string temp = dir + "/." + name + ".copy.new";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return;
  WriteAll(fd, data);
  ::fchmod(fd, st.st_mode & 07777);
  if (::geteuid() == 0) (void)!::fchown(fd, st.st_uid, st.st_gid);
  ::fsync(fd);
  ::close(fd);
  std::rename(temp.c_str(), target.c_str());
  if (syncDirectory) SyncDirectory(dir);
}

void CopyAndSync(const std::string& dir, const std::string& name) {
  std::string data = Slurp(dir + "/" + name);
  const std::string copy = dir + "/" + name + ".cp";
  int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  WriteAll(fd, data);
  ::fsync(fd);
  ::close(fd);
}

struct Stats {
  double median = 0, min = 0, max = 0;
};

Stats Summarize(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front(), ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
  std::string base = (std::filesystem::temp_directory_path() / "velomar-bench-XXXXXX").string();
  if (mkdtemp(base.data()) == nullptr) return 0;
  const std::string file = GpFile(250);
  for (const char* name : {velomar::kConfig1200, velomar::kConfig9600})
    std::ofstream(base + "/" + name, std::ios::binary) << file;

  velomar::Pc pc;
  velomar::HeadlessAdapter adapter(pc);
  velomar::Console console(pc, adapter);
  velomar::Disk disk(base);
  velomar::Program program(console, disk, adapter, pc);
  velomar::InstallErrorRecovery(program);
  console.SetFailureHandler([&](int code) { velomar::Raise(program, code); });
  program.state.settings = {" 2 ", 2, "PA3XYZ", "C:\\GP", "GP286"};

  const std::string names[] = {velomar::kConfig1200, velomar::kConfig9600};
  for (const std::string& name : names) CopyAndSync(base, name);  // the copies exist, as cp's target would
  struct Method {
    const char* label;
    std::function<void()> job;
    std::vector<double> ms;
  };
  Method methods[] = {
      {"rewrite (read, replace, write, fsync, rename)", [&] { velomar::RewriteGpConfig(program); }, {}},
      {"durable copy (write, fsync, rename, fsync dir)",
       [&] {
         for (const std::string& name : names) DurableCopy(base, name, true);
       },
       {}},
      {"durable copy, one directory fsync for both",
       [&] {
         for (const std::string& name : names) DurableCopy(base, name, false);
         SyncDirectory(base);
       },
       {}},
      {"cp + fsync (read, write over a copy, fsync)",
       [&] {
         for (const std::string& name : names) CopyAndSync(base, name);
       },
       {}},
  };
  constexpr int kMethods = static_cast<int>(std::size(methods));
  for (Method& m : methods) m.job();  // once each before timing
  for (int run = 0; run < runs; ++run) {
    for (int k = 0; k < kMethods; ++k) {
      Method& m = methods[(run + k) % kMethods];
      auto start = Clock::now();
      m.job();
      m.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }

  std::printf("GP configuration rewrite, two files of 250 lines (%zu bytes each), %d interleaved runs of each\n",
              file.size(), runs);
  Stats s[kMethods];
  for (int k = 0; k < kMethods; ++k) {
    s[k] = Summarize(methods[k].ms);
    std::printf("  %-44s %9.3f ms (min %.3f, max %.3f)\n", methods[k].label, s[k].median, s[k].min, s[k].max);
  }
  std::printf("  (the durable copies do the rewrite's work by hand: stat, directory scan, exclusive create,\n"
              "  write, mode and owner, fsync, rename, directory fsync)\n");
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf("  %-44s %9.2f\n", "rewrite / durable copy of the same work", ratio(s[0].median, s[1].median));
  std::printf("  %-44s %9.2f\n", "rewrite / cp + fsync", ratio(s[0].median, s[3].median));
  std::printf("  %-44s %9.3f ms\n", "saved by one directory fsync instead of two", s[1].median - s[2].median);
  std::filesystem::remove_all(base);
  return 0;
}
