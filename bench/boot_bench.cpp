// Boots images in the board simulator and reports, as instruction counts
// (exact and the same on every run), what each phase of the boot costs:
// start-up's copy and cache loop, the decode, the kernel's cache flush and
// the console.
//
//   boot_bench IMAGE_DIR KERNEL [IMAGE_DIR KERNEL ...]
//
// IMAGE_DIR holds loader.elf and loader.linked.elf; KERNEL is the raw kernel
// it carries, for the per-byte figure.

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "sim/board.h"
#include "sim/elf.h"
#include "sim/layout.h"

namespace {

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The phase a function's instructions count towards.
std::string phase_of(const std::string& name) {
    if (starts_with(name, "startup_copy")) return "start-up copy";
    if (starts_with(name, "startup_cache")) return "start-up cache loop";
    if (starts_with(name, "startup")) return "start-up, rest";
    if (starts_with(name, "Lzma") || starts_with(name, "decode_kernel") || starts_with(name, "memcpy") ||
        starts_with(name, "memset") || name.find("workspace_") != std::string::npos) {
        return "decode";
    }
    if (starts_with(name, "flush_kernel_caches")) return "kernel flush";
    if (name.find("console_printf") != std::string::npos || starts_with(name, "lp_Print") ||
        starts_with(name, "format_number") || starts_with(name, "console_write") ||
        starts_with(name, "uart_putc")) {
        return "console";
    }
    return "other";
}

const char* const kPhases[] = {"start-up copy", "start-up cache loop", "start-up, rest", "decode",
                               "kernel flush",  "console",             "other"};

int bench(const std::string& dir, const std::string& kernel_path) {
    const boardsim::Symbols symbols = boardsim::Symbols::from_file(dir + "/loader.linked.elf");
    const std::uint64_t kernel_bytes = read_file(kernel_path).size();

    boardsim::Config config;
    config.args = {1, 2, 3, 4};
    config.profile = boardsim::function_ranges(symbols, config.kernel_load_addr, config.kernel_load_addr);
    boardsim::Board board(config);
    board.load_elf_file(dir + "/loader.elf");
    const boardsim::Result r = board.run();
    if (r.reason != boardsim::StopReason::kernel_entry) {
        std::fprintf(stderr, "boot_bench: %s did not reach the kernel: %s\n", dir.c_str(), r.detail.c_str());
        return 1;
    }

    std::map<std::string, std::uint64_t> phases;
    std::uint64_t profiled = 0;
    for (const boardsim::ProfileCount& p : r.profile) {
        phases[phase_of(p.range.name)] += p.instructions;
        profiled += p.instructions;
    }
    phases["other"] += r.counts.loader_instructions - profiled;

    std::uint32_t decoder_code = 0;
    for (const boardsim::ElfSymbol& s : symbols.all()) {
        if (s.type == boardsim::ElfSymbol::Type::function && phase_of(s.name) == "decode") {
            decoder_code += s.size;
        }
    }
    std::printf("%s (kernel %" PRIu64 " bytes, %zu console bytes)\n", dir.c_str(), kernel_bytes,
                r.console.size());
    std::printf("  loader code %u bytes, of which decoder %u\n",
                symbols.at("message_block_start") - symbols.at("startup"), decoder_code);
    for (const char* phase : kPhases) {
        std::printf("  %-22s %14" PRIu64 " instructions\n", phase, phases[phase]);
    }
    std::printf("  %-22s %14" PRIu64 " instructions\n", "total", r.counts.loader_instructions);
    std::printf("  decode per output byte %14.2f instructions\n",
                static_cast<double>(phases["decode"]) / static_cast<double>(kernel_bytes));
    std::printf("  console per byte sent  %14.2f instructions\n",
                static_cast<double>(phases["console"]) / static_cast<double>(r.console.size()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 != 1) {
        std::fprintf(stderr, "usage: boot_bench IMAGE_DIR KERNEL [IMAGE_DIR KERNEL ...]\n");
        return 64;
    }
    int status = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        status |= bench(argv[i], argv[i + 1]);
    }
    return status;
}
