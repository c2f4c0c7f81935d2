// The build's refusals: what would not boot is refused with the sizes and
// the limit, and no image is left behind.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#ifndef SOURCE_DIR
#error "SOURCE_DIR must name the source tree"
#endif

namespace {

const std::string kSource = SOURCE_DIR;
constexpr unsigned long kRoom = LOADER_LINK_ADDR - KERNEL_LOAD_ADDR;

struct Outcome {
    int status;
    std::string output;
};

// Runs a shell command in the source tree, with its output.
Outcome run(const std::string& command) {
    const std::string full = "cd '" + kSource + "' && { " + command + "; } 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    std::string output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class BuildRefusal : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh folder of its own, so that runs side by side never share one.
        std::string pattern = ::testing::TempDir() + "build_refusal_" +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                              ".XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
        dir_ = pattern;
    }
    void TearDown() override { run("rm -rf '" + dir_ + "'"); }

    std::string file(const char* name, unsigned long bytes) {
        const std::string path = dir_ + "/" + name;
        run("head -c " + std::to_string(bytes) + " /dev/zero > '" + path + "'");
        return path;
    }

    std::string dir_;
};

TEST_F(BuildRefusal, EmptyKernel) {
    const std::string kernel = file("empty.bin", 0);
    const Outcome o = run("scripts/compress-kernel '" + kernel + "' '" + dir_ + "/k.lzma' " +
                          std::to_string(kRoom));
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.output.find("is empty"), std::string::npos) << o.output;
    EXPECT_FALSE(exists(dir_ + "/k.lzma"));
}

TEST_F(BuildRefusal, KernelOneByteOverTheRoomButNotAtIt) {
    const std::string over = file("over.bin", kRoom + 1);
    Outcome o = run("scripts/compress-kernel '" + over + "' '" + dir_ + "/k.lzma' " + std::to_string(kRoom));
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.output.find(std::to_string(kRoom + 1) + " bytes, 1 more than the " +
                            std::to_string(kRoom) + " bytes"),
              std::string::npos)
        << o.output;
    EXPECT_FALSE(exists(dir_ + "/k.lzma"));

    const std::string fits = file("fits.bin", kRoom);
    o = run("scripts/compress-kernel '" + fits + "' '" + dir_ + "/k.lzma' " + std::to_string(kRoom));
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_TRUE(exists(dir_ + "/k.lzma"));
}

TEST_F(BuildRefusal, StreamsThatWouldNotBootUnlessForced) {
    struct Case {
        const char* header_hex;  // the 13 header bytes, then 5 data bytes
        const char* message;
    };
    const Case cases[] = {
        {"e1 00 00 80 00 10 00 00 00 00 00 00 00", "properties byte 225"},
        {"6d 00 00 80 00 00 00 00 00 00 00 00 00", "expanded size of 0"},
        {"6d 00 00 80 00 01 00 7a 01 00 00 00 00", "1 more than the 24772608"},
        {"6d 00 00 80 00 ff ff ff ff ff ff ff ff", "does not state its expanded size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string stream = dir_ + "/s.lzma";
        // Octal escapes: the shell's printf may not know \x.
        std::string bytes;
        for (const char* p = c.header_hex; *p != '\0'; p += 3) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03lo", std::stoul(std::string(p, 2), nullptr, 16));
            bytes += octal;
        }
        run("printf '" + bytes + "\\0\\0\\0\\0\\0' > '" + stream + "'");
        Outcome o = run("scripts/check-stream '" + stream + "' " + std::to_string(kRoom));
        EXPECT_NE(o.status, 0);
        EXPECT_NE(o.output.find(c.message), std::string::npos) << o.output;
        o = run("scripts/check-stream '" + stream + "' " + std::to_string(kRoom) + " 1");
        EXPECT_EQ(o.status, 0) << o.output;
        EXPECT_NE(o.output.find("warning"), std::string::npos) << o.output;
    }
}

// Through make: a boot that needs more RAM than BOARD_RAM is refused after
// the link, and neither loader.bin nor loader.elf is left in the output folder.
TEST_F(BuildRefusal, BoardRamTooSmallLeavesNoImage) {
    const Outcome o = run("make --no-print-directory -j4 O='" + dir_ +
                          "/out' STREAM=tests/data/lzma-alone/good-known_size-without_eopm.lzma "
                          "BOARD_RAM=0x01000000 image");
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.output.find("more than BOARD_RAM"), std::string::npos) << o.output;
    EXPECT_TRUE(exists(dir_ + "/out/loader.linked.elf"));
    EXPECT_FALSE(exists(dir_ + "/out/loader.elf"));
    EXPECT_FALSE(exists(dir_ + "/out/loader.bin"));
}

}  // namespace
