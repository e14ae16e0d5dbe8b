// Files as a Linux machine holds them (issue 9): symlinks and hard links, FIFOs and
// devices, files larger than any real one, the read-only fix beside links, a GP
// directory that takes no new file, owners, groups and modes, full disks told to the
// user, DOS names in any case, LF-only settings files and two VELOMARs saving at once.
//
// Real files throughout; what needs another user runs in a forked child that becomes
// nobody (the tests run as root in CI) and is skipped when that is not possible.
// What could hang or eat memory on a broken build runs in a child with a time limit
// and a memory limit, so that it fails instead.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>

#include "skip_unless_ci.h"
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "core/transfers.h"
#include "core/writers.h"
#include "flow/error_recovery.h"
#include "flow_fixture.h"
#include "host/dos_errors.h"
#include "settings/settings_file.h"

namespace velomar {
namespace {

using namespace velomar::testing;

// ---------------------------------------------------------------- helpers

struct Identity {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;  // supplementary groups
};

// nobody / nogroup, when this process may become them.
std::optional<Identity> Nobody() {
  if (::geteuid() != 0) return std::nullopt;
  const passwd* pw = ::getpwnam("nobody");
  if (pw == nullptr) return std::nullopt;
  const group* gr = ::getgrnam("nogroup");
  return Identity{pw->pw_uid, gr ? gr->gr_gid : pw->pw_gid, {}};
}

gid_t UsersGroup() {
  const group* gr = ::getgrnam("users");
  return gr ? gr->gr_gid : 100;
}

// Runs `body` in a forked child (as `as`, when given) with a time and a memory limit.
// Returns what the body returned (empty: all well), or how the child died.
std::string InChild(const std::function<std::string()>& body, std::optional<Identity> as = std::nullopt,
                    unsigned seconds = 5) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::close(pipeFds[0]);
    ::alarm(seconds);
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's shadow memory needs the room
    rlimit memory{512u << 20, 512u << 20};
    ::setrlimit(RLIMIT_AS, &memory);
#endif
    std::string result;
    if (as && (::setgroups(as->groups.size(), as->groups.data()) != 0 || ::setresgid(as->gid, as->gid, as->gid) != 0 ||
               ::setresuid(as->uid, as->uid, as->uid) != 0)) {
      result = "cannot become the other user";
    } else {
      try {
        result = body();
      } catch (const std::exception& e) {
        result = std::string("exception: ") + e.what();
      }
    }
    (void)!::write(pipeFds[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status))
    return "the child died of signal " + std::to_string(WTERMSIG(status)) + " (a hang, or memory without bound)";
  if (WEXITSTATUS(status) != 0) return out + " (the child ended with status " + std::to_string(WEXITSTATUS(status)) + ")";
  return out;
}

#define EXPECT_IN_CHILD(...) EXPECT_EQ(InChild(__VA_ARGS__), "")

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Writes a file through the disk channel; "" or what went wrong.
std::string WriteThrough(Disk& disk, const std::string& name, const std::string& line) {
  if (int code = disk.OpenForWriting(name); code != 0) return "open for writing: code " + std::to_string(code);
  if (int code = disk.WriteLine(line); code != 0) return "write: code " + std::to_string(code);
  if (int code = disk.CloseAll(); code != 0) return "close: code " + std::to_string(code);
  return "";
}

std::string Check(bool ok, const std::string& what) { return ok ? "" : what + "; "; }

// A machine with the program's error handler and writers, and new settings.
struct FilesMachine : Machine {
  FilesMachine() {
    InstallErrorRecovery(program);
    program.settings() = Settings{" 3 ", 3, "PA3NEW", "D:\\GP", "GP286"};
  }
  // Row r shows `text` from column 2 as a notice (light blue on red).
  bool ShowsNotice(const std::string& text) const {
    for (int r = 1; r <= 25; ++r)
      if (Row(r).compare(1, text.size(), text) == 0 && Attr(r, 2) == 0x49) return true;
    return false;
  }
};

const std::string kNewSettings = SettingsFile(" 3 ", "PA3NEW", "D:\\GP", "GP286");

// ---------------------------------------------------------------- 1. links

TEST(LinuxFilesLinks, SymlinkedFilesAreWrittenAtTheirFinalTargetAndStayLinks) {
  FilesMachine m;
  TempDir elsewhere;
  WriteFile(elsewhere.File("settings"), SettingsFile(" 1 ", "OLD", "C:\\GP", "GP286"));
  WriteFile(elsewhere.File("gp1200"), GpConfig());
  WriteFile(elsewhere.File("gp9600"), GpConfig());
  // An absolute link, a relative one, and a chain of two.
  ASSERT_EQ(::symlink(elsewhere.File("settings").c_str(), m.dir.File("velomar.cfg").c_str()), 0);
  const std::string relative = "../" + std::filesystem::path(elsewhere.path()).filename().string() + "/gp1200";
  ASSERT_EQ(::symlink(relative.c_str(), m.dir.File("config.1k2").c_str()), 0);
  ASSERT_EQ(::symlink("gp9600", elsewhere.File("chain").c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.File("chain").c_str(), m.dir.File("config.9k6").c_str()), 0);

  RewriteGpConfig(m.program);
  WriteSettingsFile(m.program);

  for (const char* name : {"velomar.cfg", "config.1k2", "config.9k6"})
    EXPECT_TRUE(S_ISLNK(StatOf(m.dir.File(name)).st_mode)) << name << " is no longer a link";
  EXPECT_TRUE(S_ISLNK(StatOf(elsewhere.File("chain")).st_mode));
  EXPECT_EQ(ReadFile(elsewhere.File("settings")), kNewSettings);
  EXPECT_NE(ReadFile(elsewhere.File("gp1200")).find("SerNr = 3\r\n"), std::string::npos);
  EXPECT_NE(ReadFile(elsewhere.File("gp9600")).find("SerNr = 3\r\n"), std::string::npos);
  // No new file left beside either.
  EXPECT_EQ(Entries(m.dir.path()), (std::vector<std::string>{"config.1k2", "config.9k6", "velomar.cfg"}));
  EXPECT_EQ(Entries(elsewhere.path()), (std::vector<std::string>{"chain", "gp1200", "gp9600", "settings"}));
}

TEST(LinuxFilesLinks, ADanglingLinkGetsItsFileMadeWhereItPoints) {
  FilesMachine m;
  TempDir elsewhere;
  ASSERT_EQ(::symlink(elsewhere.File("new.cfg").c_str(), m.dir.File("velomar.cfg").c_str()), 0);
  WriteSettingsFile(m.program);
  EXPECT_TRUE(S_ISLNK(StatOf(m.dir.File("velomar.cfg")).st_mode));
  EXPECT_EQ(ReadFile(elsewhere.File("new.cfg")), kNewSettings);
}

// The decision for hard links (README): the name in GP's directory gets the new file
// by the same crash-safe replacement as any file; the file's other names keep the
// old content. Keeping a file in two places is what a symlink is for.
TEST(LinuxFilesLinks, AHardLinkedFileIsReplacedUnderItsNameInGpsDirectory) {
  FilesMachine m;
  TempDir elsewhere;
  const std::string old = SettingsFile(" 1 ", "OLD", "C:\\GP", "GP286");
  WriteFile(m.dir.File("velomar.cfg"), old);
  ASSERT_EQ(::link(m.dir.File("velomar.cfg").c_str(), elsewhere.File("other-name").c_str()), 0);
  WriteSettingsFile(m.program);
  EXPECT_EQ(ReadFile(m.dir.File("velomar.cfg")), kNewSettings);
  EXPECT_EQ(ReadFile(elsewhere.File("other-name")), old);
  EXPECT_EQ(StatOf(m.dir.File("velomar.cfg")).st_nlink, 1u);
}

// ---------------------------------------------------------------- 2. FIFOs, devices

TEST(LinuxFilesOdd, AFifoIsRefusedAt75WithoutBlockingAndNeverReplaced) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("velomar.cfg").c_str(), 0644), 0);
  EXPECT_IN_CHILD([&] {
    Disk disk(dir.path());
    std::string r;
    r += Check(disk.OpenForReading("velomar.cfg") == dos::kPathFileAccess, "reading a FIFO is not refused with 75");
    r += Check(disk.OpenForWriting("velomar.cfg") == dos::kPathFileAccess, "writing a FIFO is not refused with 75");
    r += Check(!disk.IsOpen(), "the channel is open");
    return r;
  });
  EXPECT_TRUE(S_ISFIFO(StatOf(dir.File("velomar.cfg")).st_mode));
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"velomar.cfg"});
}

TEST(LinuxFilesOdd, DevicesAreRefusedAt75AndTheirLinksStay) {
  TempDir dir;
  ASSERT_EQ(::symlink("/dev/zero", dir.File("velomar.cfg").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/full", dir.File("config.1k2").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", dir.File("config.9k6").c_str()), 0);
  EXPECT_IN_CHILD([&] {
    Disk disk(dir.path());
    std::string r;
    for (const char* name : {"velomar.cfg", "config.1k2", "config.9k6"}) {
      r += Check(disk.OpenForReading(name) == dos::kPathFileAccess, std::string("reading ") + name);
      r += Check(disk.OpenForWriting(name) == dos::kPathFileAccess, std::string("writing ") + name);
    }
    return r;
  });
  EXPECT_EQ(std::filesystem::read_symlink(dir.File("velomar.cfg")), "/dev/zero");
  EXPECT_EQ(std::filesystem::read_symlink(dir.File("config.9k6")), "/dev/null");
}

// A settings file linked to /dev/zero at start-up: refused (the read-only course,
// then the restart point with the defaults), in bounded memory and time.
TEST(LinuxFilesOdd, StartingWithVelomarCfgLinkedToDevZeroEndsNormally) {
  TempDir unused;
  EXPECT_IN_CHILD([&] {
    ProgramRun m;
    m.GpFiles();
    if (::symlink("/dev/zero", m.dir_("velomar.cfg").c_str()) != 0) return std::string("symlink failed");
    m.adapter.Key(kEsc, 10000);  // after the read-only notice, the setup dialogue's port question: leave
    m.Run();
    return Check(m.program.state.lastError == 75, "lastError " + std::to_string(m.program.state.lastError) + ", not 75") +
           Check(std::filesystem::is_symlink(m.dir_("velomar.cfg")), "the link was replaced");
  });
}

// ---------------------------------------------------------------- 3. bounded reading

TEST(LinuxFilesBounded, AFileLargerThanTheBoundIsRefusedWith14AndOneAtTheBoundReadsWhole) {
  Machine m;
  // One line of any length, as on DOS, up to the bound.
  WriteFile(m.dir.File("big.txt"), std::string(Disk::kMaxFileBytes - 2, 'x') + "\r\n");
  ASSERT_EQ(m.disk.OpenForReading("big.txt"), 0);
  std::string line;
  ASSERT_EQ(m.disk.ReadLine(line), 0);
  EXPECT_EQ(line.size(), Disk::kMaxFileBytes - 2);
  ASSERT_EQ(m.disk.CloseAll(), 0);

  WriteFile(m.dir.File("big.txt"), std::string(Disk::kMaxFileBytes + 1, '\0'));
  EXPECT_EQ(m.disk.OpenForReading("big.txt"), dos::kOutOfStringSpace);
  EXPECT_FALSE(m.disk.IsOpen());
}

// A GP file that cannot be read ends the whole save (the restart point, by way of
// code 52): the notice names the file, why, and what was saved before it.
TEST(LinuxFilesBounded, AGpFileThatCannotBeReadEndsTheSaveAndIsToldWithWhatWasSaved) {
  const std::string huge = GpConfig() + std::string(Disk::kMaxFileBytes, ';');
  struct Case {
    const char* file;
    bool tooLarge;  // otherwise an I/O error while reading it
    const char* notice;
  } cases[] = {
      {kConfig1200, true, "config.1k2 could not be read: Out of string space! Nothing was saved."},
      {kConfig1200, false, "config.1k2 could not be read: Device I/O error! Nothing was saved."},
      {kConfig9600, true, "config.9k6 could not be read: Out of string space! Only config.1k2 was saved."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notice);
    FilesMachine m;
    const std::string bad = c.tooLarge ? huge : GpConfig();
    const std::string other = c.file == kConfig1200 ? kConfig9600 : kConfig1200;
    WriteFile(m.dir.File(c.file), bad);
    WriteFile(m.dir.File(other), GpConfig());
    if (!c.tooLarge)
      m.fs.fault = [&](Op op, const std::string& path) { return op == Op::Read && path.ends_with(c.file) ? EIO : 0; };
    EXPECT_THROW(RewriteGpConfig(m.program), RestartPointTransfer);  // then code 52
    EXPECT_TRUE(m.ShowsNotice(c.notice)) << m.Dump();
    EXPECT_EQ(ReadFile(m.dir.File(c.file)), bad);
    EXPECT_EQ(ReadFile(m.dir.File(other)) == GpConfig(), c.file == kConfig1200);
  }
}

// ---------------------------------------------------------------- 4. the read-only fix

TEST(LinuxFilesReadOnlyFix, ChangesRegularFilesOfTheDirectoryOnlyNeverThroughALink) {
  Machine m;
  TempDir elsewhere;
  WriteFile(elsewhere.File("outside.txt"), "x");
  ASSERT_EQ(::chmod(elsewhere.File("outside.txt").c_str(), 0444), 0);
  ASSERT_EQ(::symlink(elsewhere.File("outside.txt").c_str(), m.dir.File("config.1k2").c_str()), 0);
  WriteFile(m.dir.File("inside.txt"), "y");
  ASSERT_EQ(::chmod(m.dir.File("inside.txt").c_str(), 0444), 0);
  ASSERT_EQ(::mkdir(m.dir.File("sub").c_str(), 0555), 0);
  ASSERT_EQ(::mkfifo(m.dir.File("fifo").c_str(), 0444), 0);
  // A hard link to a read-only file elsewhere: its other name would change too.
  WriteFile(elsewhere.File("linked.txt"), "z");
  ASSERT_EQ(::chmod(elsewhere.File("linked.txt").c_str(), 0444), 0);
  ASSERT_EQ(::link(elsewhere.File("linked.txt").c_str(), m.dir.File("config.9k6").c_str()), 0);

  EXPECT_EQ(m.disk.ClearReadOnly(), 0);
  EXPECT_EQ(StatOf(elsewhere.File("linked.txt")).st_mode & 07777, 0444u);
  EXPECT_EQ(StatOf(elsewhere.File("outside.txt")).st_mode & 07777, 0444u);
  EXPECT_EQ(StatOf(m.dir.File("inside.txt")).st_mode & 07777, 0644u);
  EXPECT_EQ(StatOf(m.dir.File("sub")).st_mode & 07777, 0555u);
  EXPECT_EQ(StatOf(m.dir.File("fifo")).st_mode & 07777, 0444u);
}

// What the fix meets at the moment it changes a file, not only what it saw listing
// the directory: a link or a directory put in a file's place is left as it is (the
// change goes through a descriptor opened without following a link, and only for a
// regular file). And what the listing shows not to be a regular file is not tried.
TEST(LinuxFilesReadOnlyFix, AFileSwappedForALinkOrADirectoryIsLeftAlone) {
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link" : "a directory");
    Machine m;
    TempDir elsewhere;
    const std::string outside = elsewhere.File("outside.txt");
    WriteFile(outside, "x");
    ASSERT_EQ(::chmod(outside.c_str(), 0444), 0);
    const std::string path = m.dir.File("config.1k2");
    WriteFile(path, "y");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(::mkdir(m.dir.File("sub").c_str(), 0555), 0);
    ASSERT_EQ(::mkfifo(m.dir.File("fifo").c_str(), 0444), 0);
    std::vector<std::string> tried;
    m.fs.fault = [&](Op op, const std::string& p) {
      if (op != Op::Chmod) return 0;
      tried.push_back(p);
      if (p == path) {
        ::unlink(path.c_str());
        EXPECT_EQ(link ? ::symlink(outside.c_str(), path.c_str()) : ::mkdir(path.c_str(), 0555), 0);
      }
      return 0;
    };
    m.disk.ClearReadOnly();
    EXPECT_EQ(tried, std::vector<std::string>{path});
    EXPECT_EQ(StatOf(outside).st_mode & 07777, 0444u);
    EXPECT_EQ(StatOf(path).st_mode & 07777, link ? 0777u : 0555u);
  }
}

// ---------------------------------------------------------------- 5. and 6. another user

class AsNobody : public ::testing::Test {
 protected:
  void SetUp() override {
    nobody_ = Nobody();
    if (!nobody_) SKIP_UNLESS_CI() << "needs root and a user nobody to act as another user";
    ASSERT_EQ(::chmod(gp_.path().c_str(), 0777), 0);
  }
  // A file of GP's directory with this owner, group and mode.
  std::string Make(const std::string& name, uid_t uid, gid_t gid, mode_t mode, const std::string& bytes = "old\r\n") {
    std::string path = gp_.File(name);
    WriteFile(path, bytes);
    EXPECT_EQ(::chown(path.c_str(), uid, gid), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }
  std::string Write(const std::string& name, std::optional<Identity> as) {
    return InChild([&] {
      Disk disk(gp_.path());
      return WriteThrough(disk, name, "new");
    }, as);
  }
  std::optional<Identity> nobody_;
  TempDir gp_;
};

// GP installed under /opt, say: the directory is not the user's, the files are.
TEST_F(AsNobody, ADirectoryThatTakesNoNewFileGetsTheFileWrittenInPlace) {
  const std::string path = Make("velomar.cfg", nobody_->uid, nobody_->gid, 0644);
  const ino_t inode = StatOf(path).st_ino;
  ASSERT_EQ(::chmod(gp_.path().c_str(), 0555), 0);
  EXPECT_EQ(Write("velomar.cfg", nobody_), "");
  EXPECT_EQ(ReadFile(path), "new\r\n");
  EXPECT_EQ(StatOf(path).st_ino, inode);
  EXPECT_EQ(Entries(gp_.path()), std::vector<std::string>{"velomar.cfg"});
  // A file that is not there cannot be made: the write-protected course.
  EXPECT_EQ(Write("config.1k2", nobody_), "open for writing: code 70");
}

TEST_F(AsNobody, TheGroupIsKeptWhereTheUserMayNotGiveItToANewFile) {
  const std::string path = Make("config.1k2", nobody_->uid, UsersGroup(), 0640);
  EXPECT_EQ(Write("config.1k2", nobody_), "");
  const struct stat st = StatOf(path);
  EXPECT_EQ(ReadFile(path), "new\r\n");
  EXPECT_EQ(st.st_uid, nobody_->uid);
  EXPECT_EQ(st.st_gid, UsersGroup());
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(AsNobody, TheGroupIsKeptByTheNewFileWhereTheUserMayGiveIt) {
  const std::string path = Make("config.1k2", nobody_->uid, UsersGroup(), 0640);
  const ino_t inode = StatOf(path).st_ino;
  Identity member = *nobody_;
  member.groups = {UsersGroup()};
  EXPECT_EQ(Write("config.1k2", member), "");
  const struct stat st = StatOf(path);
  EXPECT_EQ(ReadFile(path), "new\r\n");
  EXPECT_NE(st.st_ino, inode);  // replaced, crash-safe
  EXPECT_EQ(st.st_uid, nobody_->uid);
  EXPECT_EQ(st.st_gid, UsersGroup());
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(AsNobody, SomeoneElsesFileTheUserMayWriteIsWrittenInPlaceNotTakenOver) {
  const std::string path = Make("config.9k6", 0, 0, 0666);
  EXPECT_EQ(Write("config.9k6", nobody_), "");
  const struct stat st = StatOf(path);
  EXPECT_EQ(ReadFile(path), "new\r\n");
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
}

TEST_F(AsNobody, SomeoneElsesFileTheUserMayNotWriteIsAReadOnlyFile) {
  const std::string path = Make("config.9k6", 0, 0, 0644);
  EXPECT_EQ(Write("config.9k6", nobody_), "open for writing: code 75");
  EXPECT_EQ(ReadFile(path), "old\r\n");
  EXPECT_EQ(StatOf(path).st_uid, 0u);
  EXPECT_EQ(Entries(gp_.path()), std::vector<std::string>{"config.9k6"});
}

// A link is followed for writing only when it is the writer's or root's (the
// kernel's rule for sticky directories): anyone else's is refused as a read-only file,
// and neither it nor the file it names changes.
TEST_F(AsNobody, OnlyTheWritersOwnAndRootsLinksAreFollowed) {
  TempDir elsewhere;
  ASSERT_EQ(::chmod(elsewhere.path().c_str(), 0777), 0);
  struct Case {
    bool linkIsNobodys;
    bool writerIsNobody;
    bool followed;
  } cases[] = {{false, false, true}, {false, true, true}, {true, true, true}, {true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.linkIsNobodys ? "nobody's" : "root's") + " link, written by " +
                 (c.writerIsNobody ? "nobody" : "root"));
    const uid_t writer = c.writerIsNobody ? nobody_->uid : 0;
    const std::string target = elsewhere.File("gp1200");
    WriteFile(target, "old\r\n");
    ASSERT_EQ(::chown(target.c_str(), writer, c.writerIsNobody ? nobody_->gid : 0), 0);
    const std::string link = gp_.File("config.1k2");
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    if (c.linkIsNobodys) {
      ASSERT_EQ(::lchown(link.c_str(), nobody_->uid, nobody_->gid), 0);
    }
    EXPECT_EQ(Write("config.1k2", c.writerIsNobody ? nobody_ : std::nullopt), c.followed ? "" : "open for writing: code 75");
    EXPECT_EQ(ReadFile(target), c.followed ? "new\r\n" : "old\r\n");
    EXPECT_TRUE(S_ISLNK(StatOf(link).st_mode));
  }
}

// A directory nobody may write but not list (mode 0733): nobody's save takes the
// lock that root's takes, and waits for it.
TEST_F(AsNobody, TheSaveLockHoldsInADirectoryTheUserMayNotList) {
  ASSERT_EQ(::chmod(gp_.path().c_str(), 0733), 0);
  auto tryLock = [&] {
    return InChild([&] {
      Disk disk(gp_.path());
      const SaveLock lock = disk.TryLockSave();
      return lock == SaveLock::Held ? "held" : lock == SaveLock::Busy ? "busy" : "unavailable";
    }, nobody_);
  };
  Disk roots(gp_.path());
  ASSERT_EQ(roots.TryLockSave(), SaveLock::Held);
  EXPECT_EQ(tryLock(), "busy");
  roots.FinishSave();
  EXPECT_EQ(tryLock(), "held");
}

// ---------------------------------------------------------------- 6. modes

TEST(LinuxFilesModes, TheNewFileIsNeverWiderThanTheOldOneAndEndsWithItsMode) {
  for (mode_t old : {0600u, 0640u, 0644u, 0664u, 0200u}) {
    Machine m;
    const std::string path = m.dir.File("velomar.cfg");
    WriteFile(path, "old\r\n");
    ASSERT_EQ(::chmod(path.c_str(), old), 0);
    mode_t atCreation = 07777;
    m.fs.opened = [&](const std::string& p, int fd) {
      struct stat st {};
      if (p.find(".new") != std::string::npos && ::fstat(fd, &st) == 0) atCreation = st.st_mode & 07777;
    };
    EXPECT_EQ(WriteThrough(m.disk, "velomar.cfg", "new"), "");
    SCOPED_TRACE(old);
    EXPECT_EQ(atCreation & ~old, 0u) << "created with mode " << std::oct << atCreation;
    EXPECT_EQ(StatOf(path).st_mode & 07777, old);
  }
}

// Root's rewrite gives the new file the old one's owner and group; when the group
// cannot be given, the group's permissions go with it.
TEST(LinuxFilesModes, TheNewFileKeepsTheGroupOrLosesTheGroupsPermissions) {
  if (::geteuid() != 0) SKIP_UNLESS_CI() << "needs root to give a file another user's group";
  for (bool fchownFails : {false, true}) {
    SCOPED_TRACE(fchownFails);
    Machine m;
    const std::string path = m.dir.File(kConfig1200);
    WriteFile(path, "old\r\n");
    ASSERT_EQ(::chown(path.c_str(), 0, UsersGroup()), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
    const ino_t inode = StatOf(path).st_ino;
    if (fchownFails) m.fs.fault = [](Op op, const std::string&) { return op == Op::Fchown ? EPERM : 0; };
    EXPECT_EQ(WriteThrough(m.disk, kConfig1200, "new"), "");
    const struct stat st = StatOf(path);
    EXPECT_NE(st.st_ino, inode);
    EXPECT_EQ(st.st_gid, fchownFails ? 0u : UsersGroup());
    EXPECT_EQ(st.st_mode & 07777, fchownFails ? 0600u : 0660u);
  }
}

// Told as what it is, whatever the errno: a mode refused (EPERM) is no read-only file
// for the fix to mend.
TEST(LinuxFilesModes, AFailureToSetTheModeFailsTheWriteAndKeepsTheOldFile) {
  for (int failure : {EIO, EPERM}) {
    SCOPED_TRACE(failure);
    FilesMachine m;
    const std::string path = m.dir.File("velomar.cfg");
    WriteFile(path, "old\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    m.fs.fault = [&](Op op, const std::string&) { return op == Op::Fchmod ? failure : 0; };
    EXPECT_EQ(WriteThrough(m.disk, "velomar.cfg", "new"), "close: code " + std::to_string(dos::kModeNotKept));
    EXPECT_EQ(ReadFile(path), "old\r\n");
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0600u);
    EXPECT_EQ(Entries(m.dir.path()), std::vector<std::string>{"velomar.cfg"});
    WriteSettingsFile(m.program);
    EXPECT_TRUE(m.ShowsNotice("velomar.cfg was not written: Its permissions could not be kept!")) << m.Dump();
    EXPECT_EQ(ReadFile(path), "old\r\n");
  }
}

// ---------------------------------------------------------------- 6b. in place

// A machine whose GP directory takes no new file (the new file's creation is refused),
// so every file is written in place.
struct InPlaceMachine : FilesMachine {
  std::function<int(Op, const std::string&)> more = [](Op, const std::string&) { return 0; };
  InPlaceMachine() {
    fs.fault = [this](Op op, const std::string& path) {
      if (op == Op::Open && path.find(".new") != std::string::npos) return EACCES;
      return more(op, path);
    };
  }
  std::string Lines(int n, char fill) const {
    std::string bytes;
    for (int i = 0; i < n; ++i) bytes += std::string(60, fill) + "\r\n";
    return bytes;
  }
};

// Shorter, as long and longer content: the file ends exactly new, under its inode.
TEST(LinuxFilesInPlace, TheFileHoldsExactlyTheNewContentWhateverItsLength) {
  for (std::size_t oldLines : {1u, 40u, 80u}) {
    SCOPED_TRACE(oldLines);
    InPlaceMachine m;
    const std::string path = m.dir.File("velomar.cfg");
    WriteFile(path, m.Lines(static_cast<int>(oldLines), 'o'));
    const ino_t inode = StatOf(path).st_ino;
    ASSERT_EQ(m.disk.OpenForWriting("velomar.cfg"), 0);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(m.disk.WriteLine(std::string(60, 'n')), 0);
    ASSERT_EQ(m.disk.CloseAll(), 0);
    EXPECT_EQ(ReadFile(path), m.Lines(40, 'n'));
    EXPECT_EQ(StatOf(path).st_ino, inode);
  }
}

// Where nothing can be reserved and the disk is full, or the file-size limit is
// reached, growing the file fails before the first old byte changes, and the file
// gets its old length back.
TEST(LinuxFilesInPlace, ALongerContentThatFindsNoRoomLeavesTheFileExactlyOld) {
  for (int failure : {ENOSPC, EFBIG, EDQUOT}) {
    SCOPED_TRACE(failure);
    InPlaceMachine m;
    const std::string path = m.dir.File(kConfig1200);
    const std::string old = m.Lines(10, 'o');
    WriteFile(path, old);
    int writes = 0;
    m.more = [&](Op op, const std::string&) {
      if (op == Op::Reserve) return EOPNOTSUPP;
      return op == Op::Write && ++writes == 1 ? failure : 0;  // the first write is the growing
    };
    EXPECT_EQ(WriteThrough(m.disk, kConfig1200, std::string(1000, 'n')), "close: code 61");
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_FALSE(m.disk.FileMayBeDamaged());
  }
}

// A file-size limit (ulimit -f) in a real process: a write beyond it is a full disk,
// not the end of the program, for a new file and in place alike; the file stays old.
TEST(LinuxFilesInPlace, AFileSizeLimitIsAFullDiskAndTheProgramLives) {
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace);
    InPlaceMachine m;
    if (!inPlace) m.fs.fault = [](Op, const std::string&) { return 0; };
    const std::string path = m.dir.File(kConfig9600);
    const std::string old = m.Lines(60, 'o');  // 3720 bytes, under the limit
    WriteFile(path, old);
    EXPECT_IN_CHILD([&] {
      rlimit limit{6000, 6000};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
      return Check(WriteThrough(m.disk, kConfig9600, std::string(9000, 'n')) == "close: code 61", "not code 61");
    });
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(Entries(m.dir.path()), std::vector<std::string>{kConfig9600});
  }
}

// A failure after the content has reached the file (the cut, the flush): the file is
// written whole once more from memory; told "not written" never, "may be damaged"
// only when the second write fails too.
TEST(LinuxFilesInPlace, ALateFailureIsMetByWritingTheFileAgainOrToldAsDamage) {
  struct Case {
    Op op;
    int failures;  // how many calls of op fail
    const char* notice;  // nullptr: written, nothing to tell
  } cases[] = {
      {Op::Truncate, 1, nullptr},
      {Op::Fsync, 1, nullptr},
      {Op::Truncate, 99, "velomar.cfg may be damaged: Device I/O error!"},
      {Op::Fsync, 99, "velomar.cfg may be damaged: Device I/O error!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.op)) + " failing " + std::to_string(c.failures) + " times");
    InPlaceMachine m;
    const std::string path = m.dir.File("velomar.cfg");
    WriteFile(path, m.Lines(30, 'o'));  // longer than the new content: it must be cut
    int failed = 0;
    m.more = [&](Op op, const std::string&) { return op == c.op && failed++ < c.failures ? EIO : 0; };
    WriteSettingsFile(m.program);
    EXPECT_EQ(m.program.state.lastError, c.notice ? 57 : 0);
    if (c.notice) {
      EXPECT_TRUE(m.ShowsNotice(c.notice)) << m.Dump();
    } else {
      EXPECT_EQ(ReadFile(path), kNewSettings);
      EXPECT_EQ(m.adapter.beeps(), 0);
    }
  }
}

// Grown but not overwritten (the overwrite fails twice, as a kill between the two
// would leave it): the file is longer, yet reads line by line as its old content.
TEST(LinuxFilesInPlace, AFileGrownButNotOverwrittenStillReadsAsItsOldContent) {
  InPlaceMachine m;
  const std::string path = m.dir.File(kConfig1200);
  const std::string old = GpConfig();
  WriteFile(path, old);
  int writes = 0;
  m.more = [&](Op op, const std::string&) {
    if (op == Op::Reserve) return EOPNOTSUPP;
    return op == Op::Write && ++writes > 1 ? EIO : 0;  // the growing goes through
  };
  EXPECT_EQ(WriteThrough(m.disk, kConfig1200, std::string(1000, 'n')), "close: code 57");
  EXPECT_TRUE(m.disk.FileMayBeDamaged());
  // The room is Ctrl-Z bytes, as read raw (the program's reader drops NULs as well).
  const std::string now = ReadFile(path);
  ASSERT_GT(now.size(), old.size());
  EXPECT_EQ(now, old + std::string(now.size() - old.size(), '\x1a'));
  m.fs.fault = [](Op, const std::string&) { return 0; };
  ASSERT_EQ(m.disk.OpenForReading(kConfig1200), 0);
  std::string text, line;
  for (bool atEnd = false; m.disk.AtEnd(atEnd) == 0 && !atEnd && m.disk.ReadLine(line) == 0;) text += line + "\r\n";
  EXPECT_EQ(text, old);
}

// Where nothing can be reserved, the room grown is flushed before the first old byte
// changes: a network file system may tell a full disk only at the flush.
TEST(LinuxFilesInPlace, TheRoomGrownWithoutAReserveIsFlushedBeforeTheOverwrite) {
  InPlaceMachine m;
  const std::string path = m.dir.File(kConfig1200);
  WriteFile(path, m.Lines(2, 'o'));
  std::vector<Op> calls;
  m.more = [&](Op op, const std::string&) {
    if (op == Op::Reserve) return EOPNOTSUPP;
    if (op == Op::Write || op == Op::Fsync) calls.push_back(op);
    return 0;
  };
  EXPECT_EQ(WriteThrough(m.disk, kConfig1200, std::string(1000, 'n')), "");
  // The growing, its flush, the overwrite, its flush.
  EXPECT_EQ(calls, (std::vector<Op>{Op::Write, Op::Fsync, Op::Write, Op::Fsync}));
}

// A kill between the overwrite and the cut leaves a shorter new content followed by
// the old tail: a Ctrl-Z written right after the content makes it read as new.
TEST(LinuxFilesInPlace, AShorterContentLeftUncutStillReadsAsTheNewContent) {
  InPlaceMachine m;
  const std::string path = m.dir.File(kConfig1200);
  WriteFile(path, m.Lines(30, 'o'));
  std::string uncut;  // the file as a kill at the cut would leave it
  m.more = [&](Op op, const std::string&) {
    if (op == Op::Truncate && uncut.empty()) uncut = ReadFile(path);
    return 0;
  };
  EXPECT_EQ(WriteThrough(m.disk, kConfig1200, std::string(100, 'n')), "");
  ASSERT_EQ(uncut.size(), m.Lines(30, 'o').size());
  const std::string fresh = std::string(100, 'n') + "\r\n";
  EXPECT_EQ(uncut.substr(0, fresh.size() + 1), fresh + '\x1a');
  WriteFile(path, uncut);
  ASSERT_EQ(m.disk.OpenForReading(kConfig1200), 0);
  std::string line;
  std::vector<std::string> lines;
  for (bool atEnd = false; m.disk.AtEnd(atEnd) == 0 && !atEnd && m.disk.ReadLine(line) == 0;) lines.push_back(line);
  EXPECT_EQ(lines, std::vector<std::string>{std::string(100, 'n')});
}

// The in-place open does not follow a link put in the file's place after its links
// were followed: the file the link names is not written.
TEST(LinuxFilesInPlace, ALinkSwappedInBeforeTheOpenIsNotFollowed) {
  InPlaceMachine m;
  TempDir elsewhere;
  const std::string path = m.dir.File(kConfig1200);
  const std::string outside = elsewhere.File("outside");
  WriteFile(path, "old\r\n");
  WriteFile(outside, "outside\r\n");
  bool swapped = false;
  m.more = [&](Op op, const std::string& p) {
    if (op == Op::Open && p == path && !swapped) {
      swapped = true;
      ::unlink(path.c_str());
      EXPECT_EQ(::symlink(outside.c_str(), path.c_str()), 0);
    }
    return 0;
  };
  EXPECT_NE(WriteThrough(m.disk, kConfig1200, "new"), "");
  EXPECT_TRUE(swapped);
  EXPECT_EQ(ReadFile(outside), "outside\r\n");
  EXPECT_TRUE(S_ISLNK(StatOf(path).st_mode));
}

// A file that would end larger than the bound the program reads (an LF-only file
// just under it, written back with CR LF) is not written: the old file stays, and
// the user is told.
TEST(LinuxFilesBounded, AFileThatWouldGrowBeyondTheBoundIsNotWrittenAndSaysSo) {
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace);
    InPlaceMachine m;
    if (!inPlace) m.fs.fault = [](Op, const std::string&) { return 0; };
    const std::string path = m.dir.File(kConfig1200);
    std::string old = GpConfig();
    const std::string filler = std::string(8000, '.') + "\n";
    while (old.size() + filler.size() <= Disk::kMaxFileBytes) old += filler;  // 131 lines
    old += std::string(Disk::kMaxFileBytes - old.size() - 1, '.') + "\n";  // at the bound exactly
    WriteFile(path, old);
    WriteFile(m.dir.File(kConfig9600), GpConfig());
    RewriteGpConfig(m.program);
    EXPECT_TRUE(m.ShowsNotice("config.1k2 was not written: It would be larger than 1 MiB!")) << m.Dump();
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(m.disk.OpenForReading(kConfig1200), 0);  // it can still be read
    EXPECT_NE(ReadFile(m.dir.File(kConfig9600)).find("SerNr = 3\r\n"), std::string::npos);
    std::vector<std::string> names = Entries(m.dir.path());
    EXPECT_EQ(names, (std::vector<std::string>{kConfig1200, kConfig9600}));
  }
}

// A failure before the first old byte changed is told as "not written", and is true.
TEST(LinuxFilesInPlace, AFullDiskIsToldAsNotWrittenAndTheFileIsOld) {
  InPlaceMachine m;
  const std::string path = m.dir.File("velomar.cfg");
  const std::string old = SettingsFile(" 1 ", "OLD", "C:\\GP", "GP286");
  WriteFile(path, old);
  m.more = [](Op op, const std::string&) { return op == Op::Reserve ? ENOSPC : 0; };
  WriteSettingsFile(m.program);
  EXPECT_TRUE(m.ShowsNotice("velomar.cfg was not written: Disk full!")) << m.Dump();
  EXPECT_EQ(ReadFile(path), old);
}

// What reaches the disk: each new file is flushed before it is renamed over the old
// one, and the directory once after the last rename of the save, so that the save
// survives a crash whole.
TEST(LinuxFilesDurable, EachNewFileIsFlushedBeforeItsRenameAndTheDirectoryAfterTheLast) {
  ProgramRun m;
  m.GpFiles();
  m.Settings("0");
  std::vector<std::pair<Op, std::string>> calls;
  m.fs.fault = [&](Op op, const std::string& path) {
    if (op == Op::Fsync || op == Op::Rename) calls.emplace_back(op, path);
    return 0;
  };
  m.AnswerSetup('3', "pa3abc");
  m.adapter.Key(kEsc, 20000);
  m.Run();
  ASSERT_EQ(ReadFile(m.dir_("velomar.cfg")), SettingsFile(" 3 ", "PA3ABC", "C:\\GP", "GP286"));
  std::size_t renames = 0, lastRename = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].first != Op::Rename) continue;
    ++renames;
    lastRename = i;
    ASSERT_GT(i, 0u);
    EXPECT_EQ(calls[i - 1].first, Op::Fsync) << calls[i].second << " was renamed unflushed";
    EXPECT_NE(calls[i - 1].second.find(".new"), std::string::npos) << calls[i - 1].second;
  }
  EXPECT_EQ(renames, 3u);
  ASSERT_LT(lastRename + 1, calls.size()) << "the directory is not flushed after the last rename";
  EXPECT_EQ(calls[lastRename + 1], std::make_pair(Op::Fsync, m.dir.path()));
}

// ---------------------------------------------------------------- 7. told to the user

// The renames are done, but GP's directory cannot be flushed after them: they may not
// outlast a crash, and the user is told so; a command-line save ends with 1.
TEST(LinuxFilesNotice, ADirectoryThatCannotBeFlushedIsTold) {
  ProgramRun m;
  m.GpFiles();
  m.Settings("0");
  m.fs.fault = [&](Op op, const std::string& path) { return op == Op::Fsync && path == m.dir.path() ? EIO : 0; };
  bool told = false;
  m.adapter.onWait = [&] {
    for (int r = 1; r <= 25; ++r)
      told = told || (m.Text(r, 2, 77) == "GP's directory was not flushed: Device I/O error! A crash may undo the save." &&
                      m.Attr(r, 2) == 0x49);
  };
  m.AnswerSetup('3', "pa3abc");
  m.adapter.Key(kEsc, 20000);
  m.Run();
  EXPECT_TRUE(told);
  EXPECT_TRUE(m.program.state.saveIncomplete);
  EXPECT_EQ(ReadFile(m.dir_("velomar.cfg")), SettingsFile(" 3 ", "PA3ABC", "C:\\GP", "GP286"));
}

TEST(LinuxFilesNotice, AFullDiskIsToldInARedNoticeRowWithAPauseAKeyCutsShort) {
  ProgramRun m;
  m.GpFiles();
  m.Settings("0");
  m.fs.fault = [](Op op, const std::string& path) {
    return op == Op::Rename && path.find(kConfig1200) != std::string::npos ? ENOSPC : 0;
  };
  std::optional<uint64_t> shownAt;
  int row = 0;
  m.adapter.onWait = [&] {
    for (int r = 1; r <= 25 && !shownAt; ++r)
      if (m.Text(r, 2, 39) == "config.1k2 was not written: Disk full!") {
        shownAt = m.adapter.NowMs();
        row = r;
      }
  };
  m.AnswerSetup('3', "pa3abc");
  m.adapter.Key(CharKey(' '), 3000);  // during the notice: ends its pause
  m.adapter.Key(kEsc, 1000);          // the menu
  m.Run();
  ASSERT_TRUE(shownAt.has_value());
  EXPECT_EQ(row, 22);  // below "Writing configurationfiles..." (row 21)
  EXPECT_EQ(m.adapter.keysLeft(), 0u);
  EXPECT_EQ(m.adapter.beeps(), 1);
  EXPECT_EQ(m.program.state.lastError, 61);
  EXPECT_EQ(ReadFile(m.dir_(kConfig1200)), GpConfig());
  EXPECT_EQ(ReadFile(m.dir_("velomar.cfg")), SettingsFile(" 3 ", "PA3ABC", "C:\\GP", "GP286"));
}

// ---------------------------------------------------------------- 8. DOS names

TEST(LinuxFilesNames, FilesFromADosDiskAreFoundInAnyCaseAndRewrittenUnderTheirNames) {
  ProgramRun m;
  WriteFile(m.dir_("CONFIG.1K2"), GpConfig());
  WriteFile(m.dir_("Config.9k6"), GpConfig());
  WriteFile(m.dir_("VELOMAR.CFG"), SettingsFile("0", "PA3XYZ", "C:\\GP", "GP286"));
  m.AnswerSetup('3', "pa3abc");
  m.adapter.Key(kEsc, 20000);
  m.Run();
  EXPECT_EQ(m.program.state.lastError, 0);
  EXPECT_EQ(Entries(m.dir.path()), (std::vector<std::string>{"CONFIG.1K2", "Config.9k6", "VELOMAR.CFG"}));
  EXPECT_EQ(ReadFile(m.dir_("VELOMAR.CFG")), SettingsFile(" 3 ", "PA3ABC", "C:\\GP", "GP286"));
  EXPECT_NE(ReadFile(m.dir_("CONFIG.1K2")).find("SerNr = 3\r\n"), std::string::npos);
  EXPECT_NE(ReadFile(m.dir_("Config.9k6")).find("SerNr = 3\r\n"), std::string::npos);
}

TEST(LinuxFilesNames, AnExactNameComesFirstAndANewFileGetsTheNameAsGiven) {
  Machine m;
  WriteFile(m.dir.File("config.1k2"), "lower\r\n");
  WriteFile(m.dir.File("CONFIG.1K2"), "upper\r\n");
  ASSERT_EQ(m.disk.OpenForReading("config.1k2"), 0);
  std::string line;
  ASSERT_EQ(m.disk.ReadLine(line), 0);
  EXPECT_EQ(line, "lower");
  ASSERT_EQ(m.disk.OpenForReading("Config.1K2"), 0);  // no exact match: the first in byte order
  ASSERT_EQ(m.disk.ReadLine(line), 0);
  EXPECT_EQ(line, "upper");
  EXPECT_EQ(WriteThrough(m.disk, "velomar.cfg", "x"), "");
  EXPECT_TRUE(Exists(m.dir.File("velomar.cfg")));
  // Only the letters a to z fold, as on DOS.
  WriteFile(m.dir.File("\xc3\x89T\xc3\x89.TXT"), "e\r\n");
  EXPECT_EQ(m.disk.OpenForReading("\xc3\xa9t\xc3\xa9.txt"), dos::kFileNotFound);
}

// ---------------------------------------------------------------- 9. LF-only settings

TEST(LinuxFilesLineEnds, AnLfOnlySettingsFileReadsAsThirteenLines) {
  FilesMachine m;
  std::string lf;
  for (char c : SettingsFile(" 2 ", "PA3LF", "C:\\RADIO", "GP386"))
    if (c != '\r') lf += c;  // the settings file holds no CR but in its line ends
  WriteFile(m.dir.File("velomar.cfg"), lf);
  m.program.settings() = Settings{};
  LoadSettingsFile(m.program);
  EXPECT_EQ(m.program.settings().portText, " 2 ");
  EXPECT_EQ(m.program.settings().callsign, "PA3LF");
  EXPECT_EQ(m.program.settings().gpDirectory, "C:\\RADIO");
  EXPECT_EQ(m.program.settings().gpExecutable, "GP386");
  EXPECT_EQ(m.program.state.lastError, 0);
  // Written back with CR LF.
  m.program.settings().comPort = 2;
  WriteSettingsFile(m.program);
  EXPECT_EQ(ReadFile(m.dir.File("velomar.cfg")), SettingsFile(" 2 ", "PA3LF", "C:\\RADIO", "GP386"));
}

// ---------------------------------------------------------------- 10. two VELOMARs

TEST(LinuxFilesTwoInstances, TheSaveLockIsHeldByOneDiskAtATime) {
  // A directory everyone may list is locked itself; one that some may write but not
  // list, by a lock file that stays.
  for (mode_t mode : {0700u, 0755u, 0733u, 0730u}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), mode), 0);
    Disk first(dir.path()), second(dir.path());
    EXPECT_EQ(first.TryLockSave(), SaveLock::Held);
    EXPECT_EQ(second.TryLockSave(), SaveLock::Busy);
    first.FinishSave();
    EXPECT_EQ(second.TryLockSave(), SaveLock::Held);
    EXPECT_EQ(first.TryLockSave(), SaveLock::Busy);
    second.FinishSave();
    const bool lockFile = (mode & 0444) != 0444 && (mode & 0033) != 0;
    EXPECT_EQ(Entries(dir.path()), lockFile ? std::vector<std::string>{Disk::kLockFileName} : std::vector<std::string>{});
  }
}

// The lock file of a directory that some may not list is never taken through a link
// put there: the file it names stays unlocked.
TEST(LinuxFilesTwoInstances, ALockFileThatIsALinkIsNotFollowed) {
  TempDir dir, elsewhere;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0733), 0);
  const std::string target = elsewhere.File("target");
  WriteFile(target, "");
  ASSERT_EQ(::symlink(target.c_str(), dir.File(Disk::kLockFileName).c_str()), 0);
  Disk disk(dir.path());
  EXPECT_NE(disk.TryLockSave(), SaveLock::Held);
  const int fd = ::open(target.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the link's target was locked";
  ::close(fd);
}

struct SecondInstance : ProgramRun {
  Disk other{dir.path()};  // the other VELOMAR, saving
  int waitingNotices = 0;
  SecondInstance() {
    GpFiles();
    Settings("0");
    EXPECT_EQ(other.TryLockSave(), SaveLock::Held);
    AnswerSetup('3', "pa3abc");
  }
  bool Shows(const std::string& text) const {
    for (int r = 1; r <= 25; ++r)
      if (Text(r, 2, static_cast<int>(text.size()) + 1) == text && Attr(r, 2) == 0x49) return true;
    return false;
  }
};

TEST(LinuxFilesTwoInstances, ASecondVelomarWaitsForTheFirstsSaveAndThenSaves) {
  SecondInstance m;
  std::optional<uint64_t> waitingSince;
  m.adapter.onWait = [&] {
    if (!waitingSince && m.Shows("GP's directory is locked, another VELOMAR may be saving! Waiting for it....")) waitingSince = m.adapter.NowMs();
    // The other one has written nothing meanwhile; it ends its save after 10 s.
    if (waitingSince && m.adapter.NowMs() >= *waitingSince + 10000) m.other.FinishSave();
  };
  m.adapter.Key(kEsc, 40000);
  m.Run();
  ASSERT_TRUE(waitingSince.has_value());
  EXPECT_EQ(ReadFile(m.dir_("velomar.cfg")), SettingsFile(" 3 ", "PA3ABC", "C:\\GP", "GP286"));
  EXPECT_NE(ReadFile(m.dir_(kConfig1200)).find("SerNr = 3\r\n"), std::string::npos);
}

// A lock that stays held (anyone who may open GP's directory can hold it) does not
// stop the save for good: after the wait it is told as what is known, and the save
// goes on without it.
TEST(LinuxFilesTwoInstances, ALockThatStaysHeldIsToldAndTheSaveGoesOnWithoutIt) {
  SecondInstance m;
  std::optional<uint64_t> waitingSince, toldAt;
  m.adapter.onWait = [&] {
    if (!waitingSince && m.Shows("GP's directory is locked, another VELOMAR may be saving! Waiting for it...."))
      waitingSince = m.adapter.NowMs();
    if (!toldAt && m.Shows("GP's directory is still locked! Saving without the lock....")) toldAt = m.adapter.NowMs();
  };
  m.adapter.Key(kEsc, 100000);
  m.Run();
  ASSERT_TRUE(waitingSince && toldAt);
  EXPECT_GE(*toldAt - *waitingSince, static_cast<uint64_t>(kSaveWaitSeconds) * 1000);
  EXPECT_EQ(ReadFile(m.dir_("velomar.cfg")), SettingsFile(" 3 ", "PA3ABC", "C:\\GP", "GP286"));
  EXPECT_NE(ReadFile(m.dir_(kConfig1200)).find("SerNr = 3\r\n"), std::string::npos);
  EXPECT_NE(ReadFile(m.dir_(kConfig9600)).find("SerNr = 3\r\n"), std::string::npos);
}

TEST(LinuxFilesTwoInstances, ASaveThatCannotBeLockedSaysSoAndSaves) {
  ProgramRun m;
  m.GpFiles();
  m.Settings("0");
  m.fs.fault = [](Op op, const std::string&) { return op == Op::Flock ? ENOLCK : 0; };
  bool told = false;
  m.adapter.onWait = [&] {
    for (int r = 1; r <= 25; ++r)
      told = told || (m.Text(r, 2, 61) == "GP's directory cannot be locked! Saving without the lock...." && m.Attr(r, 2) == 0x49);
  };
  m.AnswerSetup('3', "pa3abc");
  m.adapter.Key(kEsc, 20000);
  m.Run();
  EXPECT_TRUE(told);
  EXPECT_EQ(ReadFile(m.dir_("velomar.cfg")), SettingsFile(" 3 ", "PA3ABC", "C:\\GP", "GP286"));
}

}  // namespace
}  // namespace velomar
