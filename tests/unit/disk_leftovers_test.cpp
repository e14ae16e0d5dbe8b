#include <gtest/gtest.h>

#include <sys/time.h>

#include "fixture.h"

namespace velomar {
namespace {

using namespace velomar::testing;

TEST(DiskLeftovers, OldNewFilesOfAKilledWriterGoWhenTheNextSaveOfThatFileEnds) {
  TempDir dir;
  const std::string leftover = dir.File(".config.1k2.a1b2c3d4.new");
  const std::vector<std::string> kept = {dir.File(".config.9k6.a1b2c3d4.new"), dir.File(".config.1k2.backup"),
                                         dir.File("config.1k2.a1b2c3d4.new"), dir.File(".config.1k2.A1B2C3D4.new")};
  const std::string young = dir.File(".config.1k2.zzzzzzzz.new");  // maybe a running writer's
  WriteFile(leftover, "half a file");
  WriteFile(young, "being written");
  const timeval old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimes(leftover.c_str(), old), 0);
  for (const std::string& path : kept) {
    WriteFile(path, "not ours");
    ASSERT_EQ(utimes(path.c_str(), old), 0);
  }
  Disk disk(dir.path());
  ASSERT_EQ(disk.OpenForWriting("config.1k2"), 0);
  ASSERT_EQ(disk.WriteLine("x"), 0);
  ASSERT_EQ(disk.CloseAll(), 0);
  disk.FinishSave();
  EXPECT_FALSE(Exists(leftover));
  EXPECT_TRUE(Exists(young));
  for (const std::string& path : kept) EXPECT_TRUE(Exists(path)) << path;
  EXPECT_EQ(ReadFile(dir.File("config.1k2")), "x\r\n");
}

}  // namespace
}  // namespace velomar
