// The build's refusals: what would not boot is refused with the sizes and
// the limit, and no image is left behind, even where an earlier build left
// one. A setting that passes reaches the image, and a changed setting
// rebuilds what it reaches and nothing else.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "tests/image/elf_file.h"
#include "tests/support/boot_console.h"

#ifndef SOURCE_DIR
#error "SOURCE_DIR must name the source tree"
#endif
#ifndef BOARDSIM_TOOL
#error "BOARDSIM_TOOL must name the boardsim binary"
#endif

namespace {

const std::string kSource = SOURCE_DIR;
constexpr unsigned long kRoom = LOADER_LINK_ADDR - KERNEL_LOAD_ADDR;
// A small stream that boots: 13 bytes of kernel, with the exact size.
const std::string kGoodStream = "tests/data/lzma-alone/good-known_size-without_eopm.lzma";

struct Outcome {
    int status;
    std::string output;
};

// Runs a shell command in the source tree, with its output (stderr after
// stdout unless `merge` is false, when stderr is dropped).
Outcome run(const std::string& command, bool merge = true) {
    const std::string full = "cd '" + kSource + "' && { " + command + "; } " + (merge ? "2>&1" : "2>/dev/null");
    FILE* pipe = popen(full.c_str(), "r");
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, n);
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

    // A stream of the 13 header bytes given in hex, then `data` zero bytes.
    std::string stream(const char* name, const char* header_hex, unsigned long data) {
        const std::string path = dir_ + "/" + name;
        // Octal escapes: the shell's printf may not know \x.
        std::string bytes;
        for (const char* p = header_hex; *p != '\0'; p += 3) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03lo", std::stoul(std::string(p, 2), nullptr, 16));
            bytes += octal;
        }
        run("printf '" + bytes + "' > '" + path + "' && head -c " + std::to_string(data) + " /dev/zero >> '" +
            path + "'");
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
        const std::string s = stream("s.lzma", c.header_hex, 5);
        Outcome o = run("scripts/check-stream '" + s + "' " + std::to_string(kRoom));
        EXPECT_NE(o.status, 0);
        EXPECT_NE(o.output.find(c.message), std::string::npos) << o.output;
        o = run("scripts/check-stream '" + s + "' " + std::to_string(kRoom) + " 1");
        EXPECT_EQ(o.status, 0) << o.output;
        EXPECT_NE(o.output.find("warning"), std::string::npos) << o.output;
    }
}

TEST_F(BuildRefusal, StreamExpandingToExactlyTheRoomIsAccepted) {
    const std::string s = stream("room.lzma", "6d 00 00 80 00 00 00 7a 01 00 00 00 00", 5);
    const Outcome o = run("scripts/check-stream '" + s + "' " + std::to_string(kRoom));
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_EQ(o.output, "");
}

// Through make: a boot that needs more RAM than BOARD_RAM is refused after
// the link, and neither loader.bin nor loader.elf is left in the output folder.
TEST_F(BuildRefusal, BoardRamTooSmallLeavesNoImage) {
    const Outcome o = run("make --no-print-directory -j4 O='" + dir_ + "/out' STREAM=" + kGoodStream +
                          " BOARD_RAM=0x01000000 image");
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.output.find("more than BOARD_RAM"), std::string::npos) << o.output;
    EXPECT_TRUE(exists(dir_ + "/out/loader.linked.elf"));
    EXPECT_FALSE(exists(dir_ + "/out/loader.elf"));
    EXPECT_FALSE(exists(dir_ + "/out/loader.bin"));
}

// An output folder that already holds an image of the good stream, as a
// developer's does after the first build.
class UsedOutputFolder : public BuildRefusal {
protected:
    void SetUp() override {
        BuildRefusal::SetUp();
        out_ = dir_ + "/out";
        ASSERT_NO_FATAL_FAILURE(build_image(kGood));
    }

    // `make image` in the output folder with SETTINGS. LOADER_VERSION comes
    // from `version` through the environment, so that no shell reads it.
    Outcome make(const std::string& settings, const char* version = nullptr, const std::string& out = "") {
        std::string command = "make --no-print-directory -j4 O='" + (out.empty() ? out_ : out) + "' " + settings;
        if (version != nullptr) {
            setenv("BUILD_TEST_VERSION", version, 1);
            command += " LOADER_VERSION=\"$BUILD_TEST_VERSION\"";
        }
        return run(command + " image");
    }

    void build_image(const std::string& settings, const char* version = nullptr) {
        const Outcome o = make(settings, version);
        ASSERT_EQ(o.status, 0) << o.output;
        ASSERT_TRUE(exists(out_ + "/loader.elf"));
        ASSERT_TRUE(exists(out_ + "/loader.bin"));
    }

    // A refused build says why and leaves neither half of the image. A
    // refused version is named.
    void expect_refused(const std::string& settings, const std::string& message, const char* version = nullptr) {
        const Outcome o = make(settings, version);
        EXPECT_NE(o.status, 0);
        EXPECT_NE(o.output.find(message), std::string::npos) << o.output;
        if (version != nullptr) {
            EXPECT_NE(o.output.find("LOADER_VERSION"), std::string::npos) << o.output;
        }
        EXPECT_FALSE(exists(out_ + "/loader.elf"));
        EXPECT_FALSE(exists(out_ + "/loader.bin"));
    }

    const std::string kGood = "STREAM=" + kGoodStream;
    std::string out_;
};

TEST_F(UsedOutputFolder, EveryRefusalRemovesTheEarlierImage) {
    struct Case {
        std::string settings;
        const char* message;
        const char* version;
    };
    const std::string props225 = stream("props225.lzma", "e1 00 00 80 00 10 00 00 00 00 00 00 00", 5);
    const std::string empty = file("empty.bin", 0);
    const std::string over = file("over.bin", kRoom + 1);
    const Case cases[] = {
        {"STREAM=" + props225, "properties byte 225", nullptr},
        {"STREAM=" + dir_ + "/missing.lzma", "does not exist", nullptr},
        {kGood + " BOARD_RAM=0x01000000", "more than BOARD_RAM", nullptr},
        {"KERNEL=" + empty, "is empty", nullptr},
        {"KERNEL=" + over, "1 more than the 24772608 bytes", nullptr},
        {"KERNEL=" + dir_ + "/missing.bin", "does not exist", nullptr},
        {kGood, "LOADER_VERSION holds '%'", "1.0%s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ASSERT_NO_FATAL_FAILURE(build_image(kGood));
        expect_refused(c.settings, c.message, c.version);
    }
}

TEST_F(UsedOutputFolder, VersionsThatWouldBreakTheBannerOrTheBuildAreRefusedBeforeAnyCompile) {
    const std::string canary = dir_ + "/canary";
    const std::string touch = "touch " + canary;
    struct Case {
        std::string version;
        std::string message;
    };
    const Case cases[] = {
        {"1.0%s", "holds '%' at character 4, which the console would take for a conversion"},
        {"1.0" + std::string(238, 'x'), "257 characters long with its LF, more than the limit of 256"},
        {"1.0\"", "holds '\"' at character 4"},
        {"1.0\\n", "holds '\\' at character 4"},
        {"1.0\t", "control character (byte 0x09) at character 4"},
        {"1.0\n2", "control character (byte 0x0a) at character 4"},
        {"1.0\x7f", "control character (byte 0x7f) at character 4"},
        {"1.0\xc3\xa9", "byte 0xc3 at character 4, which is not 7-bit ASCII"},
        {"1.0'; " + touch + "; '", "holds \"'\" at character 4"},
        {"$(shell " + touch + ")", "holds '$' at character 1"},
        {"`" + touch + "`", "holds '`' at character 1"},
        {"1.0?\?=", "the trigraph '?\?=' ending at character 6"},
        {"", "is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        ASSERT_NO_FATAL_FAILURE(build_image(kGood));
        expect_refused(kGood, c.message, c.version.c_str());
        EXPECT_FALSE(exists(canary));

        // In a folder of its own, the refusal comes before anything is built.
        const std::string fresh = dir_ + "/fresh";
        const Outcome o = make(kGood, c.version.c_str(), fresh);
        EXPECT_NE(o.status, 0);
        EXPECT_FALSE(exists(fresh + "/target")) << o.output;
        EXPECT_FALSE(exists(canary));
        run("rm -rf '" + fresh + "'");
    }
}

TEST_F(UsedOutputFolder, VersionsThatFitBootWithTheirBanner) {
    // The longest: "Loader version ", 240 characters and the LF make 256, the
    // formatter's longest literal run; every character the check lets through.
    std::string longest = "2.3.4-rc1+";
    for (const char* fill = " !#&()*+,-./:;<=>?@[]^_{|}~09AZaz"; longest.size() < 240;) {
        longest += fill[longest.size() % 33];
    }
    for (const std::string& version : {std::string("2.3.4-rc1"), longest}) {
        SCOPED_TRACE(version);
        ASSERT_NO_FATAL_FAILURE(build_image(kGood, version.c_str()));
        const Outcome boot = run(std::string(BOARDSIM_TOOL) + " '" + out_ + "/loader.elf'", false);
        EXPECT_EQ(boot.status, 0);
        EXPECT_EQ(boot.output,
                  banner(version) + wire("Decompressing kernel... done!\nStarting kernel at 80060000...\n\n"));
    }
}

// The modification times of the objects and the image's parts in `out`.
std::map<std::string, struct timespec> built_files(const std::string& out) {
    const Outcome list = run("cd '" + out + "' && find . -name '*.o' -o -name loader.linked.elf -o -name loader.elf");
    std::map<std::string, struct timespec> files;
    std::size_t start = 0;
    for (std::size_t end; (end = list.output.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string name = list.output.substr(start + 2, end - start - 2);
        struct stat st;
        if (stat((out + "/" + name).c_str(), &st) == 0) {
            files[name] = st.st_mtim;
        }
    }
    return files;
}

TEST_F(UsedOutputFolder, AChangedSettingRebuildsWhatItReachesAndNothingElse) {
    // The decoder's sources as they are, with their old times.
    const std::string lzma_copy = dir_ + "/lzma";
    ASSERT_EQ(run("cp -Rp /usr/include/lzma '" + lzma_copy + "'").status, 0);
    const std::string linked = "loader.linked.elf", elf = "loader.elf";
    const std::string stream = "target/boot/stream.o", decoder = "target/lzma/LzmaDec.o";
    const std::set<std::string> everything = {"everything"};
    struct Case {
        std::string settings;
        std::set<std::string> rebuilt;
        const char* version;
    };
    const Case cases[] = {
        {kGood, {}, nullptr},
        {kGood + " LZMA_DEFINES='-D_LZMA_PROB32 -DBUILD_TEST=1'", {stream, decoder, linked, elf}, nullptr},
        {kGood + " LZMA_DIR=" + lzma_copy, {stream, decoder, linked, elf}, nullptr},
        {kGood + " LZMA_OPT=-O2", {decoder, linked, elf}, nullptr},
        {kGood, {"target/boot/boot_main.o", linked, elf}, "2.3.4-rc1"},
        {"STREAM=tests/data/lzma-alone/good-known_size-with_eopm.lzma", {"kernel_stream.o", linked, elf}, nullptr},
        {kGood + " BOARD_RAM=0x04000000", {elf}, nullptr},
        {kGood + " CROSS_COMPILE=/usr/bin/mips-linux-gnu-", everything, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings + (c.version != nullptr ? std::string(" LOADER_VERSION=") + c.version : ""));
        ASSERT_NO_FATAL_FAILURE(build_image(kGood));
        const auto before = built_files(out_);
        ASSERT_NO_FATAL_FAILURE(build_image(c.settings, c.version));
        const auto after = built_files(out_);
        std::set<std::string> rebuilt, all;
        for (const auto& [name, time] : after) {
            all.insert(name);
            const auto old = before.find(name);
            if (old == before.end() || old->second.tv_sec != time.tv_sec || old->second.tv_nsec != time.tv_nsec) {
                rebuilt.insert(name);
            }
        }
        EXPECT_EQ(rebuilt, c.rebuilt == everything ? all : c.rebuilt);
    }
}

// The copied span is the image and its gap up to the zeroed data: built when
// it is exactly the room, refused when it is over. The stream lengths come
// from where the built loader puts its stream.
TEST_F(UsedOutputFolder, CopiedSpanOfExactlyTheRoomIsBuiltOneOverIsRefused) {
    const std::uint32_t stream_start = ElfFile(out_ + "/loader.linked.elf").symbol("kernel_stream_start");
    const std::uint32_t room_end = LOADER_LINK_ADDR + kRoom;
    const char* header = "5d 00 00 80 00 01 00 00 00 00 00 00 00";

    // The image ends one byte below the room's end: with its gap of one
    // byte the span is exactly the room.
    const std::string exact = stream("exact.lzma", header, room_end - 1 - stream_start - 13);
    ASSERT_NO_FATAL_FAILURE(build_image("STREAM=" + exact));
    struct stat st;
    ASSERT_EQ(stat((out_ + "/loader.bin").c_str(), &st), 0);
    EXPECT_EQ(static_cast<unsigned long>(st.st_size), kRoom - 1);

    // One byte past the room's end: the zeroed data moves up by 8.
    const std::string over = stream("over.lzma", header, room_end + 1 - stream_start - 13);
    expect_refused("STREAM=" + over, "the image and its gap are 24,772,616 bytes, 8 more than the 24,772,608 bytes");
}

}  // namespace
