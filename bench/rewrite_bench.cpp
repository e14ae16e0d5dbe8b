// Measures the GP configuration rewrite of two 250-line files against the least such
// a job costs: copying both files the same crash-safe way (write a new file, flush it
// to the disk, rename it over the old one, flush the directory) and a plain copy.
// Prints medians; asserts nothing.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void DurableCopy(const std::string& dir, const std::string& name) {
  std::string data = Slurp(dir + "/" + name);
  std::string temp = dir + "/." + name + ".copy";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  (void)!::write(fd, data.data(), data.size());
  ::fsync(fd);
  ::close(fd);
  std::rename(temp.c_str(), (dir + "/" + name).c_str());
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ::fsync(dfd);
  ::close(dfd);
}

void PlainCopy(const std::string& dir, const std::string& name) {
  std::string data = Slurp(dir + "/" + name);
  std::ofstream(dir + "/" + name + ".plain", std::ios::binary) << data;
}

template <typename F>
double MedianMs(int runs, F&& job) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    job();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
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

  double rewrite = MedianMs(runs, [&] { velomar::RewriteGpConfig(program); });
  double durable = MedianMs(runs, [&] {
    DurableCopy(base, velomar::kConfig1200);
    DurableCopy(base, velomar::kConfig9600);
  });
  double plain = MedianMs(runs, [&] {
    PlainCopy(base, velomar::kConfig1200);
    PlainCopy(base, velomar::kConfig9600);
  });

  std::printf("GP configuration rewrite, two files of 250 lines (%zu bytes each), median of %d runs\n",
              file.size(), runs);
  std::printf("  %-44s %9.3f ms\n", "rewrite (read, replace, write, fsync, rename)", rewrite);
  std::printf("  %-44s %9.3f ms\n", "durable copy (write, fsync, rename, fsync dir)", durable);
  std::printf("  %-44s %9.3f ms\n", "plain copy (no flush to the disk)", plain);
  std::printf("  %-44s %9.2f\n", "rewrite / durable copy", durable > 0 ? rewrite / durable : 0.0);
  std::filesystem::remove_all(base);
  return 0;
}
