// boardsim: boots an image on the simulated board and reports how it ended.
// With the linked loader's symbols (--symbols) it also referees the loader's
// stores against the memory the loader owns (--referee), measures how deep
// it goes into its stack (--stack) and counts its instructions per function
// (--profile); a stop address may then be a symbol's name.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/elf.h"
#include "sim/layout.h"
#include "sim/report.h"

namespace {

constexpr int kExitEntered = 0;   // the kernel's entry, the stop address, the kernel's own halt
constexpr int kExitHalted = 1;    // a halt (or WAIT) in the loader
constexpr int kExitFailed = 2;    // an exception, a bad access, the bound, a stray store
constexpr int kExitUsage = 64;    // nothing ran

const char kUsage[] =
    "usage: boardsim [options] IMAGE.elf\n"
    "       boardsim [options] --raw IMAGE.bin --at ADDR\n"
    "\n"
    "Boots the image on the simulated board. The console bytes go to stdout as\n"
    "a terminal would get them, a report to stderr; with --json, one JSON\n"
    "object goes to stdout instead.\n"
    "\n"
    "  --ram BYTES         RAM size (default 64M; K and M suffixes)\n"
    "  --args A0,A1,A2,A3  boot argument words, hex\n"
    "  --gap HEX           bytes right after the ELF segment, e.g. a1b2c3d4e5f6\n"
    "  --stop-at ADDR      stop when execution reaches ADDR (hex, or a symbol's\n"
    "                      name with --symbols, e.g. boot_main)\n"
    "  --run-kernel        go on into the kernel until it halts\n"
    "  --max-insns N       stop after N instructions (slows emulation)\n"
    "  --uart-busy N       LSR reads that show the UART busy before each ready one\n"
    "  --status HEX        CP0 Status the firmware sets before the jump\n"
    "  --config HEX        CP0 Config the firmware sets before the jump\n"
    "  --halt-spins N      times a branch-to-itself runs before the halt stop\n"
    "  --window BYTES      bytes of the image searched for traced instructions\n"
    "  --watch ADDR,LEN    trace stores into this range (repeatable; slower)\n"
    "  --symbols ELF       the linked loader (loader.linked.elf) for its symbols\n"
    "  --referee           report every store the loader makes outside its kernel\n"
    "                      load area, image copy, zeroed data, stack and decoder\n"
    "                      workspace (needs --symbols)\n"
    "  --stack             paint the loader's stack and report its high-water\n"
    "                      mark (needs --symbols)\n"
    "  --profile           count the loader's instructions per function symbol\n"
    "                      (needs --symbols)\n"
    "  --profile-range NAME,START,END\n"
    "                      count the loader's instructions in [START, END), hex\n"
    "                      or symbol names (repeatable)\n"
    "  --json              print one JSON object\n"
    "  --trace             include every traced event in the report\n"
    "\n"
    "Exit status: 0 kernel entry, stop address, or with --run-kernel a halt after\n"
    "the kernel's entry; 1 a halt in the loader; 2 exception, bad access,\n"
    "instruction bound, or a stray store with --referee; 64 bad usage or an\n"
    "image or symbol file that cannot be loaded.\n";

// Leaves through std::exit, so callers need no error return, and the catch in main plays no part
// even when a helper calls this from inside the try block.
[[noreturn]] void usage_error(const std::string& message) {
    std::cerr << "boardsim: " << message << "\n\n" << kUsage;
    std::exit(kExitUsage);
}

std::uint64_t parse_number(const std::string& text, int base, const std::string& option) {
    if (text.empty()) usage_error(option + " needs a value");
    // strtoull sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would look like an error here.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, base);
    // The end pointer must have reached the terminator, which refuses trailing text such as "12x".
    // The minus sign is refused separately because strtoull accepts it and wraps: "-1" would come
    // back as the largest 64-bit value.
    if (errno != 0 || *end != '\0' || text[0] == '-') usage_error("bad value '" + text + "' for " + option);
    return value;
}

std::uint32_t parse_hex32(const std::string& text, const std::string& option) {
    const std::uint64_t value = parse_number(text, 16, option);
    // Checked while the value is still 64 bits wide; after the cast, 0x100000000 would pass for 0.
    if (value > 0xFFFFFFFFu) usage_error("value '" + text + "' for " + option + " does not fit 32 bits");
    return static_cast<std::uint32_t>(value);
}

std::uint32_t parse_size(std::string text, const std::string& option) {
    std::uint64_t scale = 1;
    // The suffix is taken off before parsing, which is why text is passed by value. "64K" becomes
    // 64 * 1024 = 65536, and a lone "K" leaves an empty string that parse_number refuses.
    if (!text.empty() && (text.back() == 'K' || text.back() == 'k')) scale = 1u << 10;
    if (!text.empty() && (text.back() == 'M' || text.back() == 'm')) scale = 1u << 20;
    if (scale != 1) text.pop_back();
    // Base 0 lets the prefix choose the base: "0x10K" is 16384, and "010" is octal, so 8.
    const std::uint64_t value = parse_number(text, 0, option) * scale;
    // "4095M" still fits, while "4096M" is exactly 2^32 and is refused.
    if (value > 0xFFFFFFFFu) usage_error("size '" + text + "' for " + option + " is too large");
    return static_cast<std::uint32_t>(value);
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    // The rest after the last separator is added even when empty, so N separators give N + 1
    // parts. The callers' count checks depend on that: "a,b," has three parts, not two.
    parts.push_back(text.substr(start));
    return parts;
}

std::vector<std::uint8_t> parse_bytes(const std::string& text, const std::string& option) {
    // Ensures that every substr below is a full pair of digits. "a1b2c3" gives the bytes A1, B2,
    // C3; an empty text passes and gives no bytes.
    if (text.size() % 2 != 0) usage_error(option + " needs whole bytes: an even number of hex digits");
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(parse_number(text.substr(i, 2), 16, option)));
    return bytes;
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) usage_error("cannot open " + path);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A halt (or WAIT) after the kernel's entry is the kernel's: with
// --run-kernel, the normal end of the boot.
int exit_status(const boardsim::Result& result) {
    // The same halt can mean success or failure, so the halt and idle cases look at whether the
    // kernel's entry registers were recorded. The default takes in exceptions, bad accesses, the
    // instruction bound and emulator errors.
    switch (result.reason) {
    case boardsim::StopReason::kernel_entry:
    case boardsim::StopReason::stop_address: return kExitEntered;
    case boardsim::StopReason::halt:
    case boardsim::StopReason::idle: return result.kernel_entry ? kExitEntered : kExitHalted;
    default: return kExitFailed;
    }
}

// A hex address, or with symbols a symbol's name.
std::uint32_t parse_address(const std::string& text, const boardsim::Symbols* symbols, const std::string& option) {
    if (!symbols) return parse_hex32(text, option);
    // Symbols go first, so a name made of hex digits wins over the number: with a symbol called
    // "add", the text "add" means its address and not 0xadd.
    if (const boardsim::ElfSymbol* s = symbols->find(text)) return s->value;
    // This looks at the characters alone, to give a message that mentions both readings. Text that
    // passes but is malformed, such as "1x2", is still refused by parse_hex32.
    if (text.empty() || text.find_first_not_of("0123456789abcdefABCDEFxX") != std::string::npos)
        usage_error("'" + text + "' for " + option + " is neither a symbol nor a hex address");
    return parse_hex32(text, option);
}

}  // namespace

// Works in three steps: collect the options, resolve whatever depends on the image or the symbols,
// then run and report. Stop address, referee, stack and profile requests are only noted while
// parsing, so --symbols may stand before or after them.
int main(int argc, char** argv) {
    boardsim::Config config;
    std::string image, raw;
    std::optional<std::uint32_t> raw_at;
    std::vector<std::uint8_t> gap;
    bool json = false, trace = false;
    std::string symbols_path, stop_at;
    bool referee = false, stack = false, profile = false;
    std::vector<std::vector<std::string>> profile_ranges;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Advances the loop's own index, so the value is not read again as an option. The next
        // argument is taken as it is, even if it begins with a dash.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage_error(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--ram") {
            config.ram_size = parse_size(value(), arg);
        } else if (arg == "--args") {
            const auto words = split(value(), ',');
            if (words.size() != 4) usage_error("--args needs four hex words: A0,A1,A2,A3");
            for (int k = 0; k < 4; ++k) config.args[k] = parse_hex32(words[k], arg);
        } else if (arg == "--gap") {
            gap = parse_bytes(value(), arg);
        } else if (arg == "--stop-at") {
            stop_at = value();
        } else if (arg == "--run-kernel") {
            config.run_kernel = true;
        } else if (arg == "--max-insns") {
            config.max_instructions = parse_number(value(), 10, arg);
        } else if (arg == "--uart-busy") {
            config.uart_busy_reads = static_cast<std::uint32_t>(parse_number(value(), 10, arg));
        } else if (arg == "--status") {
            config.status = parse_hex32(value(), arg);
        } else if (arg == "--config") {
            config.config = parse_hex32(value(), arg);
        } else if (arg == "--halt-spins") {
            config.halt_spins = static_cast<std::uint32_t>(parse_number(value(), 10, arg));
        } else if (arg == "--window") {
            config.code_window = parse_size(value(), arg);
        } else if (arg == "--watch") {
            const auto parts = split(value(), ',');
            if (parts.size() != 2) usage_error("--watch needs ADDR,LEN");
            // The address is hex but the length goes through parse_size, so "80060000,1000"
            // watches 1000 bytes, not 0x1000.
            config.watch_stores.push_back({parse_hex32(parts[0], arg), parse_size(parts[1], arg)});
        } else if (arg == "--symbols") {
            symbols_path = value();
        } else if (arg == "--referee") {
            referee = true;
        } else if (arg == "--stack") {
            stack = true;
        } else if (arg == "--profile") {
            profile = true;
        } else if (arg == "--profile-range") {
            profile_ranges.push_back(split(value(), ','));
            if (profile_ranges.back().size() != 3) usage_error("--profile-range needs NAME,START,END");
        } else if (arg == "--raw") {
            raw = value();
        } else if (arg == "--at") {
            raw_at = parse_hex32(value(), arg);
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--trace") {
            trace = true;
        } else if (!arg.empty() && arg[0] == '-') {
            usage_error("unknown option " + arg);
        } else if (image.empty()) {
            image = arg;
        } else {
            usage_error("more than one image given");
        }
    }
    // Equal emptiness means that both images were given or neither, so this one comparison refuses
    // both cases.
    if (raw.empty() == image.empty()) usage_error("give one image: IMAGE.elf, or --raw IMAGE.bin --at ADDR");
    if (!raw.empty() && !raw_at) usage_error("--raw needs --at ADDR");
    if (raw.empty() && raw_at) usage_error("--at goes with --raw");
    if (!raw.empty() && !gap.empty()) usage_error("--gap applies to an ELF image only");
    // The checks below this point rely on this one: *symbols is dereferenced for these three
    // options without another test. The first entry is spelled out as a std::pair to give the list
    // its element type.
    for (const auto& [wanted, name] : {std::pair{referee, "--referee"}, {stack, "--stack"}, {profile, "--profile"}})
        if (wanted && symbols_path.empty()) usage_error(std::string(name) + " needs --symbols LINKED_ELF");

    boardsim::Result result;
    try {
        // The image as the firmware gets it: its bytes, where it goes, where it is entered.
        const std::vector<std::uint8_t> file = read_file(raw.empty() ? image : raw);
        // A raw image is placed and entered at the same address, and its bytes are the whole file.
        // For an ELF image raw_at is unset, so the zeros only fill the fields until the next line
        // replaces them.
        boardsim::BootElf boot{raw_at.value_or(0), raw_at.value_or(0), file};
        if (raw.empty()) boot = boardsim::parse_boot_elf(file);

        std::optional<boardsim::Symbols> symbols;
        if (!symbols_path.empty()) symbols = boardsim::Symbols::from_file(symbols_path);
        // Null without --symbols, which makes parse_address accept hex numbers only.
        const boardsim::Symbols* names = symbols ? &*symbols : nullptr;
        if (!stop_at.empty()) config.stop_at = parse_address(stop_at, names, "--stop-at");
        if (referee || stack) {
            // boot.bytes holds the segment without the --gap bytes, as it must: loader_layout
            // compares its length with the image_end symbol, and a gap would make them differ.
            const boardsim::LoaderLayout layout = boardsim::loader_layout(*symbols, boot.bytes);
            if (referee) config.allowed_stores = layout.stores();
            if (stack) config.stack = layout.stack;
        }
        // Needs the address where the image is placed as well as its entry, because code run
        // before the loader's copy executes there and not at the link address.
        if (profile) config.profile = boardsim::function_ranges(*symbols, boot.vaddr, boot.entry);
        // Added after the function ranges, and so reported after them. An instruction inside both
        // a function and one of these counts in each.
        for (const auto& r : profile_ranges)
            config.profile.push_back({r[0], parse_address(r[1], names, "--profile-range"),
                                      parse_address(r[2], names, "--profile-range")});

        // The Board keeps its own copy of the configuration, so everything in config has to be
        // settled before this line.
        boardsim::Board board(config);
        if (!raw.empty())
            board.load_raw(file, *raw_at);
        else
            board.load_elf(file, gap);
        result = board.run();
    } catch (const boardsim::Error& e) {
        // What arrives here is a refusal of the image, the symbols or the configuration. A fault
        // of the simulated program comes back in the Result and is reported below.
        std::cerr << "boardsim: " << e.what() << "\n";
        return kExitUsage;
    }

    if (json) {
        std::cout << boardsim::json_report(result, trace);
    } else {
        // Written by length, not as a C string, so zero bytes in the console output do not cut it
        // short. The flush puts the console ahead of the report when stdout and stderr share a
        // terminal.
        std::cout.write(result.console.data(), static_cast<std::streamsize>(result.console.size()));
        std::cout.flush();
        std::cerr << boardsim::text_report(result, trace);
    }
    // A stray store overrides the stop reason: a run that reached the kernel's entry still exits
    // with 2. The message goes to stderr, so with --json stdout keeps its single object.
    if (result.strays && result.strays->count > 0) {
        std::fprintf(stderr, "boardsim: the loader made %llu stray stores, outside the memory it owns",
                     static_cast<unsigned long long>(result.strays->count));
        // The count covers all strays while the list is bounded by stray_limit, so a positive
        // count alone does not prove that there is a first entry.
        if (!result.strays->first.empty()) {
            const boardsim::Event& first = result.strays->first.front();
            std::fprintf(stderr, "; the first: %u bytes of 0x%08x to 0x%08x at pc 0x%08x", first.size, first.value,
                         first.address, first.pc);
        }
        std::fprintf(stderr, "\n");
        return kExitFailed;
    }
    return exit_status(result);
}
