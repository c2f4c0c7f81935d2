// The boardsim tool as a command: its output and exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/mips.h"
#include "sim/testdata/programs.h"

#ifndef BOARDSIM_TOOL
#error "BOARDSIM_TOOL must name the boardsim binary (-DBOARDSIM_TOOL=...)"
#endif

namespace boardsim {
namespace {

using namespace mips;
using testdata::kLink;
using testdata::kLoad;

// Runs the boardsim binary through a shell and checks what a caller sees of it: exit status,
// standard output and standard error. The fixture gives each test a temporary directory, its
// helpers write images and symbol files there, and run_tool turns a finished argument string into
// an Outcome. The expected statuses follow one scheme: 0 for reaching the kernel or a requested
// stop, 1 for a halt in the loader, 2 for an exception, an exhausted bound or a stray store, and
// 64 for unusable arguments. The symbol tests add a small loader whose own record of addresses
// supplies the expected values.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// The arguments go to the shell as one unquoted string, so spaces separate them and shell
// metacharacters would take effect. Standard output comes back through the pipe and standard error
// through a temporary file. With one pipe there is no second one that could fill up and block the
// tool while this side reads the first.
Outcome run_tool(const std::string& args) {
    char err_path[] = "/tmp/sim_cli_err.XXXXXX";
    const int fd = mkstemp(err_path);
    // A status of -1 stands for a run that gave no exit status. No test expects it, so a failed
    // set-up shows up as a wrong status.
    if (fd < 0) return {-1, "", ""};
    close(fd);
    const std::string command = std::string(BOARDSIM_TOOL) + " " + args + " 2>" + err_path;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, "", ""};
    std::string out;
    char buffer[4096];
    // Reads until end of file before pclose, since closing the pipe early would lose output.
    // append takes the length n, so zero bytes in the console output survive.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = pclose(pipe);
    // The error file is read after pclose has waited for the command, when its text is complete.
    std::ifstream in(err_path);
    const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(err_path);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, err};
}

class SimTool : public ::testing::Test {
protected:
    // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
    // array and is copied to dir_ afterwards.
    void SetUp() override {
        char pattern[] = "/tmp/sim_cli_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

    // The unnamed ofstream is destroyed at the end of its statement, which flushes and closes the
    // file before the path is returned and the tool opens it. A second call with the same name
    // replaces the contents.
    std::string file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Has a side effect besides building the options: it writes image.bin in the test's directory.
    // The address has no 0x here, while another test passes it with the prefix, so both spellings
    // are exercised.
    std::string raw(const Program& p) { return "--raw " + file("image.bin", p.bytes()) + " --at 81800000"; }

    std::string dir_;
};

// The output is compared whole, so in plain mode standard output must carry the console bytes and
// nothing more, with the unusual \n\r order left as it is.
TEST_F(SimTool, PrintsTheConsoleBytesAndExitsOneAtAHalt) {
    const auto image = file("hi.bin", testdata::print_then_halt(kLink, "hi\n\r").bytes);
    const Outcome o = run_tool("--raw " + image + " --at 0x81800000");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "hi\n\r");
}

// One run of the tool: the program becomes the raw image, the options go in front of it, and name
// becomes the test's suffix, so it must be unique and a valid identifier.
struct StatusCase {
    const char* name;
    Program program;
    const char* options;
    int status;
};

class SimToolStatus : public SimTool, public ::testing::WithParamInterface<StatusCase> {};

// Puts a halt at the kernel's address and jumps there.
Program writes_halting_kernel() {
    Program p;
    p.li(t0, kLoad).li(t1, halt);
    // The store has to come before the jump, and the nop fills the jump's delay slot. The same
    // halt that gives status 1 in the loader gives 0 once it runs as the kernel under
    // --run-kernel.
    p << sw(t1, 0, t0) << jr(t0) << nop;
    return p;
}

TEST_P(SimToolStatus, ExitStatusSaysHowTheRunEnded) {
    EXPECT_EQ(run_tool(std::string(GetParam().options) + " " + raw(GetParam().program)).status, GetParam().status);
}

// The stop address 81800004 is the second nop, so the run ends before it reaches the halt at
// 81800008. In the bound case the branch sits at offset 4 and counts from its delay slot at 8, so
// -2 words lead back to offset 0. That loop has no exit, and the bound of 50 instructions is what
// ends it.
INSTANTIATE_TEST_SUITE_P(
    Ends, SimToolStatus,
    ::testing::Values(StatusCase{"kernel_entry", Program() << j(kLoad) << nop, "", 0},
                      StatusCase{"stop_address", Program() << nop << nop << halt << nop, "--stop-at 81800004", 0},
                      StatusCase{"halt", Program() << halt << nop, "--halt-spins 100", 1},
                      StatusCase{"exception", Program() << break_ << nop, "", 2},
                      StatusCase{"unmapped_access", Program() << lui(t0, 0x8400) << lw(t1, 0, t0), "", 2},
                      StatusCase{"instruction_bound", Program() << addiu(t0, t0, 1) << b(-2) << nop,
                                 "--max-insns 50", 2},
                      StatusCase{"kernel_halt_with_run_kernel", writes_halting_kernel(), "--run-kernel", 0},
                      StatusCase{"loader_halt_with_run_kernel", Program() << halt << nop,
                                 "--run-kernel --halt-spins 100", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTool, BadUsageExitsSixtyFour) {
    // Building this string also writes image.bin, which two of the cases below name directly: once
    // as a raw image without --at, once as if it were an ELF file.
    const std::string image = raw(Program() << halt << nop);
    // Each entry has one thing wrong, such as an unknown option, three values for --args where the
    // JSON test passes four, or a gap of three hex digits. 64 is the conventional EX_USAGE status,
    // distinct from the 0, 1 and 2 of a run.
    for (const std::string& args : {std::string(""), "--bogus " + image, "--raw " + dir_ + "/image.bin",
                                   "--args 1,2,3 " + image, "--ram 12345 " + image, "--gap abc " + image,
                                   dir_ + "/missing.elf", dir_ + "/image.bin"}) {
        EXPECT_EQ(run_tool(args).status, 64) << args;
    }
}

TEST_F(SimTool, JsonReportsStopRegistersConsoleAndCounts) {
    // The text holds a quote, a newline and a control byte, which JSON must escape in three
    // different ways. It is four characters long, hence the four THR writes expected below.
    const auto elf = testdata::boot_elf(kLoad, kLoad, testdata::print_then_halt(kLoad, "a\"\n\x01").bytes);
    // The ELF file is passed without --raw or --at because it carries its own addresses. The
    // --args values are read as hex, so cafe arrives in a3 as 0x0000cafe.
    const Outcome o = run_tool("--json --args 1,2,3,cafe --gap a1b2c3d4e5f6 " + file("image.elf", elf));
    EXPECT_EQ(o.status, 1);
    for (const char* field : {"\"stop\": \"halt\"", "\"console\": \"a\\\"\\n\\u0001\"",
                              "\"a3\": \"0x0000cafe\"", "\"status\": \"0x00400004\"", "\"thr_writes\": 4",
                              "\"fault\": null"}) {
        EXPECT_NE(o.out.find(field), std::string::npos) << field << " in\n" << o.out;
    }
    // Without --trace the key is absent altogether, not present with an empty list.
    EXPECT_EQ(o.out.find("\"trace\""), std::string::npos);
}

TEST_F(SimTool, JsonWithTraceListsTheEvents) {
    Program p;
    // The sync is the first instruction, so its event must carry the load address 0x81800000 as
    // its pc.
    p << sync() << halt << nop;
    const Outcome o = run_tool("--json --trace " + raw(p));
    EXPECT_NE(o.out.find("{\"kind\": \"sync\", \"pc\": \"0x81800000\", \"stype\": 0}"), std::string::npos) << o.out;
}

// ---- With the linked loader's symbols: a stand-in loader and its symbols.

class SimToolSymbols : public SimTool {
protected:
    // The base SetUp must run first, because file() needs the directory it creates.
    void SetUp() override {
        SimTool::SetUp();
        symbols_ = file("loader.linked.elf", testdata::symbol_elf(tiny_.symbols));
        image_ = "--raw " + file("loader.bin", tiny_.image) + " --at 81800000";
    }
    // The options precede the image arguments, and the symbol file is passed on each run, so a
    // test names just the option it is about.
    Outcome run(const std::string& options) { return run_tool("--symbols " + symbols_ + " " + options + " " + image_); }

    const testdata::TinyLoader tiny_ = testdata::tiny_loader();
    std::string symbols_, image_;
};

// The same loader exits with 1 when --referee is absent, because it ends in a halt. A stray store
// therefore takes precedence over the halt in the exit status.
TEST_F(SimToolSymbols, RefereeExitsTwoAndNamesTheFirstStrayStore) {
    const Outcome o = run("--referee");
    EXPECT_EQ(o.status, 2);
    char message[160];
    std::snprintf(message, sizeof message,
                  "the loader made 1 stray stores, outside the memory it owns; the first: 2 bytes of 0x%08x to "
                  "0x%08x at pc 0x%08x\n",
                  tiny_.stray_value, tiny_.stray_address, tiny_.stray_pc);
    EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("stray stores: 1\n"), std::string::npos) << o.err;
}

TEST_F(SimToolSymbols, RefereeInJsonListsTheStrays) {
    const Outcome o = run("--referee --json");
    EXPECT_EQ(o.status, 2);
    char strays[200];
    // The arguments go in as pc, address, value, the reverse of the text message's order, so the
    // two lists are not interchangeable.
    std::snprintf(strays, sizeof strays,
                  "\"strays\": {\"count\": 1, \"first\": [{\"kind\": \"store\", \"pc\": \"0x%08x\", \"address\": "
                  "\"0x%08x\", \"size\": 2, \"value\": \"0x%08x\"}]}",
                  tiny_.stray_pc, tiny_.stray_address, tiny_.stray_value);
    EXPECT_NE(o.out.find(strays), std::string::npos) << o.out;
}

TEST_F(SimToolSymbols, StackPrintsTheHighWaterMark) {
    const Outcome o = run("--stack");
    EXPECT_EQ(o.status, 1);  // the stand-in halts in boot_main
    EXPECT_NE(o.err.find("stack high-water mark: 24 of 256 bytes\n"), std::string::npos) << o.err;
    // The closing brace is part of the search string, so that a value such as 240 cannot match.
    EXPECT_NE(run("--stack --json").out.find("\"high_water\": 24}"), std::string::npos);
}

// The name is resolved through the symbol file. The run ends on arrival at boot_main with status
// 0, where letting it go on to the halt there would give 1.
TEST_F(SimToolSymbols, StopAtTakesASymbolsName) {
    const Outcome o = run("--stop-at boot_main --json");
    EXPECT_EQ(o.status, 0);
    char pc[32];
    std::snprintf(pc, sizeof pc, "\"pc\": \"0x%08x\"", tiny_.boot_main);
    EXPECT_NE(o.out.find("\"stop\": \"stop_address\""), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(pc), std::string::npos) << o.out;
}

TEST_F(SimToolSymbols, ProfileCountsEachFunctionPiece) {
    // startup's three instructions before the label, then the 16 from
    // startup_stack to the jump's delay slot; boot_main stops at its halt.
    const Outcome o = run("--profile --profile-range set-up,startup,startup_stack --json");
    EXPECT_EQ(o.status, 1);
    // Range ends are exclusive: 0x81800000 to 0x8180000c is 12 bytes, or 3 instructions, and the
    // next 64 bytes are 16. The set-up range given on the command line overlaps startup and counts
    // the same 3 again, yet the loader total stays 3 + 16 = 19.
    for (const char* range :
         {"{\"name\": \"startup\", \"start\": \"0x81800000\", \"end\": \"0x8180000c\", \"instructions\": 3}",
          "{\"name\": \"startup_stack\", \"start\": \"0x8180000c\", \"end\": \"0x8180004c\", \"instructions\": 16}",
          "{\"name\": \"boot_main\", \"start\": \"0x81800050\", \"end\": \"0x81800058\", \"instructions\": 0}",
          "{\"name\": \"set-up\", \"start\": \"0x81800000\", \"end\": \"0x8180000c\", \"instructions\": 3}",
          "\"loader_instructions\": 19"}) {
        EXPECT_NE(o.out.find(range), std::string::npos) << range << " in\n" << o.out;
    }
    // In the text, a line per range that ran: the count first, the name and the span last.
    const std::string text = run("--profile").err;
    const std::size_t name = text.find("  startup_stack  [8180000c, 8180004c)\n");
    ASSERT_NE(name, std::string::npos) << text;
    // Goes back to the start of the line that holds the name. If there is no earlier newline, npos
    // + 1 wraps to 0, the start of the text. stoull then skips leading blanks and stops after the
    // count.
    const std::size_t line = text.rfind('\n', name) + 1;
    EXPECT_EQ(std::stoull(text.substr(line, name - line)), 16u) << text;
}

TEST_F(SimToolSymbols, OptionsThatNeedUsableSymbolsExitSixtyFour) {
    // Written under another name so that loader.bin, which image_ still points to, is not
    // overwritten.
    const std::string other = "--raw " + file("other.bin", (Program() << halt << nop).bytes()) + " --at 81800000";
    // The first three lack --symbols. The rest give a missing file, an unknown name, symbols that
    // do not describe the image, and a raw image in place of an ELF file. For that last one,
    // substr skips the six characters of "--raw " and cuts at the next space, which leaves the
    // image's path.
    for (const std::string& args :
         {"--referee " + image_, "--stack " + image_, "--profile " + image_,
          "--symbols " + dir_ + "/missing.elf --stop-at boot_main " + image_,
          "--symbols " + symbols_ + " --stop-at no_such_symbol " + image_,
          "--symbols " + symbols_ + " --referee " + other,
          "--symbols " + image_.substr(6, image_.find(' ', 6) - 6) + " --profile " + image_}) {
        const Outcome o = run_tool(args);
        EXPECT_EQ(o.status, 64) << args;
        // The prefix shows that the tool itself reported the problem and did not just exit with
        // the status.
        EXPECT_NE(o.err.find("boardsim: "), std::string::npos) << args;
    }
}

}  // namespace
}  // namespace boardsim
