// The GP configuration rewrite: which lines are key lines, what replaces them, what
// comes back unchanged, the files it refuses, and the line table it leaves behind.
#include <gtest/gtest.h>

#include <vector>

#include "core/transfers.h"
#include "flow/error_recovery.h"
#include "flow_fixture.h"
#include "gpconfig/gp_config.h"

namespace velomar {
namespace {

using namespace velomar::testing;

// A machine with the real error handler and the settings of a rewrite.
struct GpMachine : Machine {
  std::vector<int> codes;
  GpMachine(const std::string& call = "PA3ABC", int16_t port = 2, const std::string& gpDir = "C:\\GP") {
    program.errorHandler = [this](Program& p, int code) {
      codes.push_back(code);
      OnError(p, code);
    };
    Settings& s = program.settings();
    s.callsign = call;
    s.comPort = port;
    s.gpDirectory = gpDir;
  }
  std::string path(const char* name) const { return dir.File(name); }
  void Both(const std::string& bytes) {
    WriteFile(path(kConfig1200), bytes);
    WriteFile(path(kConfig9600), bytes);
  }
};

const std::string kCall = "MyCall = PA3ABC,PA3ABC,PA3ABC-1,PA3ABC-2,PA3ABC";
const std::string kUser = "UserDir = C:\\GP\\USER\\";
const std::string kExternal = "ExternalDir = C:\\GP\\EXTERNAL\\";
const std::string kSave = "SaveDir = C:\\GP\\SAVE\\";
const std::string kLog = "LogDir = C:\\GP\\LOG\\";
const std::string kSpy = "SpyDir = C:\\GP\\SPY\\";

std::string Crlf(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

struct RewriteCase {
  const char* name;
  std::string before;
  std::string after;
  std::string call = "PA3ABC";
  int16_t port = 2;
  std::string gpDir = "C:\\GP";
};

TEST(GpConfigRewrite, FilesByteForByte) {
  const RewriteCase cases[] = {
      {"the usual file", GpConfig(),
       Crlf({"; GP settings", kCall, "SerNr = 2", "Baud = 1200", kUser, kExternal, kSave, kLog, kSpy, "; end"})},
      {"keys in any case, anything after the prefix",
       "mycall\r\nsErNr=17,x\r\nuserDIR=\r\nexternal\r\nSAVEDIRECTORY\r\nLogDir = D:\\\r\nspydir:\r\n",
       Crlf({kCall, "SerNr = 2", kUser, kExternal, kSave, kLog, kSpy})},
      {"anything before the key",
       " MyCall = X\r\n\tSerNr = 1\r\n;UserDir = D:\\\r\n#LogDir\r\nx SpyDir\r\n",
       " MyCall = X\r\n\tSerNr = 1\r\n;UserDir = D:\\\r\n#LogDir\r\nx SpyDir\r\n"},
      {"shorter than the prefix", "MYCAL\r\nSERN\r\nUSERDI\r\nEXTERNA\r\nSAVEDI\r\nLOGDI\r\nSPYDI\r\n",
       "MYCAL\r\nSERN\r\nUSERDI\r\nEXTERNA\r\nSAVEDI\r\nLOGDI\r\nSPYDI\r\n"},
      {"ExternalDir by its first eight letters", "EXTERNAL\r\nexternalxyz = 1\r\nExternDir = 1\r\n",
       Crlf({kExternal, kExternal, "ExternDir = 1"})},
      {"the same key twice", "SerNr = 1\r\nBaud\r\nSERNR = 3\r\n", Crlf({"SerNr = 2", "Baud", "SerNr = 2"})},
      {"a missing key is not added", "Baud = 1200\r\nTxDelay = 30\r\n", "Baud = 1200\r\nTxDelay = 30\r\n"},
      {"blank lines around the keys kept", "\r\n\r\nMyCall\r\n   \r\n\r\n", Crlf({"", "", kCall, "   ", ""})},
      {"NUL dropped", std::string("Ba\0ud\r\n\0MyCall\r\n", 16), Crlf({"Baud", kCall})},
      {"Ctrl-Z ends the file", "MyCall\r\nBaud\x1aSerNr = 1\r\nMore\r\n", Crlf({kCall, "Baud"})},
      {"last line without a line end", "Baud = 1200\r\nSerNr = 1", Crlf({"Baud = 1200", "SerNr = 2"})},
      {"lone CR line ends become CR LF", "a\rMyCall\rb\r", Crlf({"a", kCall, "b"})},
      {"a lone LF ends its line in a mixed file", "a\nb\r\nc\r\n", "a\r\nb\r\nc\r\n"},
      {"key lines in a mixed file are replaced one by one", "MyCall = X\nSerNr = 1\r\nBaud\r\n",
       Crlf({kCall, "SerNr = 2", "Baud"})},
      {"a last line ended by a lone LF does not grow", "a\r\nb\n", "a\r\nb\r\n"},
      {"empty file", "", ""},
      {"LF-only file read by LF, written with CR LF", "; GP\nMyCall = X\n\nSerNr = 1\nBaud = 1200\n",
       Crlf({"; GP", kCall, "", "SerNr = 2", "Baud = 1200"})},
      {"LF-only file without a final LF", "Baud\nspydir", Crlf({"Baud", kSpy})},
      {"GP directory ending in a backslash", "UserDir\r\nExternalDir\r\nSpyDir\r\n",
       Crlf({"UserDir = C:\\\\USER\\", "ExternalDir = C:\\\\EXTERNAL\\", "SpyDir = C:\\\\SPY\\"}), "PA3ABC", 2,
       "C:\\"},
      {"negative port", "SerNr = 1\r\n", "SerNr = -3\r\n", "PA3ABC", -3},
      {"port zero", "SerNr = 1\r\n", "SerNr = 0\r\n", "PA3ABC", 0},
      {"settings taken as they stand", "MyCall\r\nUserDir\r\n", Crlf({"MyCall = pa 3,pa 3,pa 3-1,pa 3-2,pa 3", "UserDir =  d:\\x \\USER\\"}),
       "pa 3", 2, " d:\\x "},
      {"empty callsign", "MyCall = X\r\n", "MyCall = ,,-1,-2,\r\n", ""},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    GpMachine m(c.call, c.port, c.gpDir);
    m.Both(c.before);
    RewriteGpConfig(m.program);
    EXPECT_TRUE(Exists(m.path(kConfig1200)) && Exists(m.path(kConfig9600)));
    EXPECT_EQ(ReadFile(m.path(kConfig1200)), c.after);
    EXPECT_EQ(ReadFile(m.path(kConfig9600)), c.after);
    EXPECT_TRUE(m.codes.empty());
    EXPECT_EQ(m.adapter.beeps(), 0);
    EXPECT_EQ(m.program.state.writePhase, 0);
    EXPECT_FALSE(m.disk.IsOpen());
    // The replacements are built from the settings alone: a second run changes nothing.
    RewriteGpConfig(m.program);
    EXPECT_EQ(ReadFile(m.path(kConfig1200)), c.after);
    EXPECT_EQ(ReadFile(m.path(kConfig9600)), c.after);
  }
}

TEST(GpConfigRewrite, EachFileIsRewrittenOnItsOwn) {
  GpMachine m;
  WriteFile(m.path(kConfig1200), "MyCall\r\nBaud = 1200\r\n");
  WriteFile(m.path(kConfig9600), "Baud = 9600\nSerNr = 1\n");
  std::vector<std::string> order;
  m.fs.fault = [&](Op op, const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    if (name.find(".new") != std::string::npos) name = "new file";
    if ((op == Op::Open || op == Op::Rename) && name.find("velomar-test") == std::string::npos)
      order.push_back((op == Op::Open ? "open " : "rename to ") + name);
    return 0;
  };
  RewriteGpConfig(m.program);
  EXPECT_EQ(ReadFile(m.path(kConfig1200)), Crlf({kCall, "Baud = 1200"}));
  EXPECT_EQ(ReadFile(m.path(kConfig9600)), Crlf({"Baud = 9600", "SerNr = 2"}));
  // config.1k2 is read, written and put in place before config.9k6 is opened.
  const std::vector<std::string> want = {"open config.1k2", "open new file", "rename to config.1k2",
                                         "open config.9k6", "open new file", "rename to config.9k6"};
  EXPECT_EQ(order, want);
}

TEST(GpConfigRewrite, WritePhaseIsOneWhileItRuns) {
  // Made before the machine: its disk still opens the directory when it is destroyed.
  std::vector<int16_t> phases;
  GpMachine m;
  m.Both(GpConfig());
  m.fs.fault = [&](Op op, const std::string&) {
    if (op == Op::Open) phases.push_back(m.program.state.writePhase);
    return 0;
  };
  m.program.state.writePhase = 0;
  RewriteGpConfig(m.program);
  ASSERT_FALSE(phases.empty());
  for (int16_t phase : phases) EXPECT_EQ(phase, 1);
  EXPECT_EQ(m.program.state.writePhase, 0);
}

// ---------------------------------------------------------------- the line table

TEST(GpConfigLineTable, SlotsKeepWhatTheLastRunLeft) {
  GpMachine m;
  WriteFile(m.path(kConfig1200), Crlf({"l0", "l1", "MyCall", "l3", "UserDir = X", "l5", "SpyDir", "l7"}));
  WriteFile(m.path(kConfig9600), Crlf({"n0", "SerNr = 1", "n2"}));
  m.program.state.lineTable[8] = "from before";
  RewriteGpConfig(m.program);
  const auto& t = m.program.state.lineTable;
  // config.9k6, read last, holds slots 0 to 2; slots 3 to 7 keep config.1k2's lines as
  // rewritten; slot 8 was never written.
  const std::vector<std::string> want = {"n0", "SerNr = 2", "n2", "l3", kUser, "l5", kSpy, "l7", "from before"};
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(t[i], want[i]) << "slot " << i;
  for (std::size_t i = want.size(); i < t.size(); ++i) EXPECT_EQ(t[i], "") << "slot " << i;
}

std::string Lines(int n, const std::string& last = "") {
  std::string out;
  for (int i = 1; i <= n; ++i) out += (i == n && !last.empty() ? last : "line " + std::to_string(i)) + "\r\n";
  return out;
}

TEST(GpConfigLineTable, FileOf251LinesFillsTheTable) {
  GpMachine m;
  m.Both(Lines(251, "SerNr = 1") + "\x1a" "after the end\r\n");
  RewriteGpConfig(m.program);
  EXPECT_EQ(ReadFile(m.path(kConfig1200)), Lines(251, "SerNr = 2"));
  EXPECT_EQ(ReadFile(m.path(kConfig9600)), Lines(251, "SerNr = 2"));
  EXPECT_EQ(m.program.state.lineTable[250], "SerNr = 2");
  EXPECT_EQ(m.adapter.beeps(), 0);
}

// A file longer than the table is refused whole: a message, a beep, five seconds, and
// the file stays as it was; the other file is rewritten as usual.
TEST(GpConfigLineTable, LongerFileIsRefusedAndLeftUntouched) {
  struct Case {
    const char* name;
    std::string file1200, file9600;
    std::vector<const char*> refused;
  };
  const std::string ok = GpConfig();
  const std::string tooLong = "MyCall = OLD\r\n" + Lines(251);
  const Case cases[] = {
      {"config.1k2 too long", tooLong, ok, {kConfig1200}},
      {"config.9k6 too long", ok, tooLong, {kConfig9600}},
      {"both too long", tooLong, tooLong, {kConfig1200, kConfig9600}},
      {"252nd line empty", Lines(251) + "\r\n", ok, {kConfig1200}},
      {"LF-only and too long", std::string(252, '\n'), ok, {kConfig1200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GpMachine m;
    WriteFile(m.path(kConfig1200), c.file1200);
    WriteFile(m.path(kConfig9600), c.file9600);
    std::vector<std::string> messages;
    std::vector<uint64_t> waits;
    m.adapter.onWait = [&] {
      waits.push_back(m.adapter.NowMs());
      for (int r = 1; r <= 25; ++r)
        if (m.Row(r).find("has more than") != std::string::npos) messages.push_back(m.Row(r));
    };
    m.console.MoveCursor(10, 1);
    uint64_t start = m.adapter.NowMs();
    RewriteGpConfig(m.program);
    std::vector<std::string> want;
    for (const char* name : c.refused) {
      std::string text = std::string(name) + " has more than 251 lines! It was left unchanged.";
      want.push_back(text + std::string(80 - text.size(), ' '));
    }
    // Each message is seen at its own pause; the first one stays on the screen.
    ASSERT_EQ(waits.size(), c.refused.size());
    EXPECT_EQ(messages.back(), want.back());
    EXPECT_EQ(messages.front(), want.front());
    EXPECT_EQ(m.adapter.NowMs() - start, 5000u * c.refused.size());
    EXPECT_EQ(m.adapter.beeps(), static_cast<int>(c.refused.size()));
    EXPECT_EQ(ReadFile(m.path(kConfig1200)) == c.file1200, c.file1200 != ok);
    EXPECT_EQ(ReadFile(m.path(kConfig9600)) == c.file9600, c.file9600 != ok);
    EXPECT_TRUE(m.codes.empty());
    EXPECT_EQ(m.program.state.writePhase, 0);
  }
}

// ---------------------------------------------------------------- failures

TEST(GpConfigFailures, MissingFileIsCode53AndAbandonsTheRest) {
  {
    SCOPED_TRACE("config.1k2 missing");
    GpMachine m;
    WriteFile(m.path(kConfig9600), GpConfig());
    EXPECT_THROW(RewriteGpConfig(m.program), RestartPointTransfer);
    EXPECT_FALSE(Exists(m.path(kConfig1200)));
    EXPECT_EQ(ReadFile(m.path(kConfig9600)), GpConfig());
    EXPECT_EQ(m.codes, std::vector<int>{53});
    EXPECT_EQ(m.adapter.beeps(), 1);
    EXPECT_EQ(m.program.state.writePhase, 1);  // left for the restart point to clear
  }
  {
    SCOPED_TRACE("config.9k6 missing");
    GpMachine m;
    WriteFile(m.path(kConfig1200), GpConfig());
    EXPECT_THROW(RewriteGpConfig(m.program), RestartPointTransfer);
    EXPECT_NE(ReadFile(m.path(kConfig1200)), GpConfig());
    EXPECT_FALSE(Exists(m.path(kConfig9600)));
    EXPECT_EQ(m.codes, std::vector<int>{53});
  }
}

// A full disk while a file larger than the write buffer goes out: every write after
// the failure is refused too, the old file stays, and the other file is written.
TEST(GpConfigFailures, FullDiskInTheMiddleOfABigFileLeavesTheOldOne) {
  GpMachine m;
  std::string big;
  for (int i = 0; i < 250; ++i) big += "Comment " + std::string(400, 'x') + "\r\n";
  big += "SerNr = 1\r\n";
  m.Both(big);
  m.fs.fault = [](Op op, const std::string& path) {
    return op == Op::Write && path.find("config.1k2") != std::string::npos ? ENOSPC : 0;
  };
  RewriteGpConfig(m.program);
  EXPECT_EQ(ReadFile(m.path(kConfig1200)), big);
  std::string want = big;
  want.replace(want.size() - 11, 11, "SerNr = 2\r\n");
  EXPECT_EQ(ReadFile(m.path(kConfig9600)), want);
  ASSERT_FALSE(m.codes.empty());
  for (int code : m.codes) EXPECT_EQ(code, 61);
  EXPECT_EQ(m.program.state.writePhase, 0);
  std::vector<std::string> names;
  ASSERT_EQ(RealFileSystem().List(m.dir.path(), names), 0);
  EXPECT_EQ(names.size(), 2u);  // no temporary file left behind
}

}  // namespace
}  // namespace velomar
