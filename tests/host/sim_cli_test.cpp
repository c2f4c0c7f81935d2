// The boardsim tool as a command: its output and exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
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

struct Outcome {
    int status;
    std::string out;
};

Outcome run_tool(const std::string& args) {
    const std::string command = std::string(BOARDSIM_TOOL) + " " + args + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, ""};
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class SimTool : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/sim_cli_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

    std::string file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string raw(const Program& p) { return "--raw " + file("image.bin", p.bytes()) + " --at 81800000"; }

    std::string dir_;
};

TEST_F(SimTool, PrintsTheConsoleBytesAndExitsOneAtAHalt) {
    const auto image = file("hi.bin", testdata::print_then_halt(kLink, "hi\n\r").bytes);
    const Outcome o = run_tool("--raw " + image + " --at 0x81800000");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "hi\n\r");
}

struct StatusCase {
    const char* name;
    Program program;
    const char* options;
    int status;
};

class SimToolStatus : public SimTool, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(SimToolStatus, ExitStatusSaysHowTheRunEnded) {
    EXPECT_EQ(run_tool(std::string(GetParam().options) + " " + raw(GetParam().program)).status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SimToolStatus,
    ::testing::Values(StatusCase{"kernel_entry", Program() << j(kLoad) << nop, "", 0},
                      StatusCase{"stop_address", Program() << nop << nop << halt << nop, "--stop-at 81800004", 0},
                      StatusCase{"halt", Program() << halt << nop, "--halt-spins 100", 1},
                      StatusCase{"exception", Program() << break_ << nop, "", 2},
                      StatusCase{"unmapped_access", Program() << lui(t0, 0x8400) << lw(t1, 0, t0), "", 2},
                      StatusCase{"instruction_bound", Program() << addiu(t0, t0, 1) << b(-2) << nop,
                                 "--max-insns 50", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTool, BadUsageExitsSixtyFour) {
    const std::string image = raw(Program() << halt << nop);
    for (const std::string& args : {std::string(""), "--bogus " + image, "--raw " + dir_ + "/image.bin",
                                   "--args 1,2,3 " + image, "--ram 12345 " + image, "--gap abc " + image,
                                   dir_ + "/missing.elf", dir_ + "/image.bin"}) {
        EXPECT_EQ(run_tool(args).status, 64) << args;
    }
}

TEST_F(SimTool, JsonReportsStopRegistersConsoleAndCounts) {
    const auto elf = testdata::boot_elf(kLoad, kLoad, testdata::print_then_halt(kLoad, "a\"\n\x01").bytes);
    const Outcome o = run_tool("--json --args 1,2,3,cafe --gap a1b2c3d4e5f6 " + file("image.elf", elf));
    EXPECT_EQ(o.status, 1);
    for (const char* field : {"\"stop\": \"halt\"", "\"console\": \"a\\\"\\n\\u0001\"",
                              "\"a3\": \"0x0000cafe\"", "\"status\": \"0x00400004\"", "\"thr_writes\": 4",
                              "\"fault\": null"}) {
        EXPECT_NE(o.out.find(field), std::string::npos) << field << " in\n" << o.out;
    }
    EXPECT_EQ(o.out.find("\"trace\""), std::string::npos);
}

TEST_F(SimTool, JsonWithTraceListsTheEvents) {
    Program p;
    p << sync() << halt << nop;
    const Outcome o = run_tool("--json --trace " + raw(p));
    EXPECT_NE(o.out.find("{\"kind\": \"sync\", \"pc\": \"0x81800000\", \"stype\": 0}"), std::string::npos) << o.out;
}

}  // namespace
}  // namespace boardsim
