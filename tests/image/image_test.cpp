// Checks of built images: the ELF container field by field, the layout that
// the link gave the loader, computed from the linked loader's own symbols, and
// the stream that the build compressed from a kernel, as the image carries it.
// Each image is a directory with loader.elf, loader.bin and loader.linked.elf,
// and the kernel stream it was built from.

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "LzmaDec.h"
#include "tests/image/elf_file.h"
#include "tests/support/lzma_stream.h"

#ifndef IMAGE_CASES
#error "IMAGE_CASES must list the images to check"
#endif
#ifndef BUILT_STREAM_CASES
#error "BUILT_STREAM_CASES must list the images whose stream the build compressed"
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// One image to check; `stream` is the path of the file whose bytes the image must carry unchanged.
struct ImageCase {
    const char* name;
    const char* dir;
    const char* stream;
};

const ImageCase kImages[] = {IMAGE_CASES};

constexpr std::uint32_t kLoad = KERNEL_LOAD_ADDR;
constexpr std::uint32_t kLink = LOADER_LINK_ADDR;

// Rounds up to a multiple of `to`, which must be a power of two for the mask to work. align(13, 8)
// is 20 with its low three bits cleared, 16; a value already aligned stays as it is.
std::uint32_t align(std::uint32_t value, std::uint32_t to) { return (value + to - 1) & ~(to - 1); }

// Gives each test the final ELF, the linked loader, the raw image and the expected stream of one
// case. The tests compare these with each other, so a wrong length or address in one shows up
// against the rest.
class ImageTest : public ::testing::TestWithParam<ImageCase> {
protected:
    // A file that cannot be opened makes read_file throw, which GoogleTest reports as a failure of
    // the test.
    void SetUp() override {
        const std::string dir = GetParam().dir;
        elf_ = std::make_unique<ElfFile>(dir + "/loader.elf");
        linked_ = std::make_unique<ElfFile>(dir + "/loader.linked.elf");
        raw_ = read_file(dir + "/loader.bin");
        stream_ = read_file(GetParam().stream);
    }

    std::uint32_t length() const { return static_cast<std::uint32_t>(raw_.size()); }

    // Held by pointer because ElfFile has no default constructor and the paths are known only in
    // SetUp.
    std::unique_ptr<ElfFile> elf_, linked_;
    Bytes raw_, stream_;
};

TEST_P(ImageTest, ElfHeaderFields) {
    const Elf32_Ehdr h = elf_->header();
    // After the magic come 1 for 32-bit, 2 for big-endian and 1 for the ELF version; the rest must
    // be zero.
    const unsigned char ident[EI_NIDENT] = {0x7F, 'E', 'L', 'F', 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(h.e_ident, ident, EI_NIDENT), 0);
    EXPECT_EQ(h.e_type, ET_EXEC);
    EXPECT_EQ(h.e_machine, EM_MIPS);
    EXPECT_EQ(h.e_version, 1u);
    EXPECT_EQ(h.e_entry, kLoad);
    // The only program header follows the 52-byte ELF header directly and ends at 52 + 32 = 84, or
    // 0x54. The segment test expects zeros from there up to 0x1000.
    EXPECT_EQ(h.e_phoff, 52u);
    EXPECT_EQ(h.e_flags, 0u);
    EXPECT_EQ(h.e_ehsize, 52);
    EXPECT_EQ(h.e_phentsize, 32);
    EXPECT_EQ(h.e_phnum, 1);
    EXPECT_EQ(h.e_shentsize, 40);
    EXPECT_EQ(h.e_shnum, 5);
    EXPECT_EQ(h.e_shstrndx, 4);
}

TEST_P(ImageTest, OneReadExecuteSegmentHoldsTheRawImage) {
    const Elf32_Phdr p = elf_->program_header(0);
    EXPECT_EQ(p.p_type, PT_LOAD);
    EXPECT_EQ(p.p_offset, 0x1000u);
    EXPECT_EQ(p.p_vaddr, kLoad);
    EXPECT_EQ(p.p_paddr, kLoad);
    EXPECT_EQ(p.p_filesz, length());
    // Equal file and memory sizes mean the segment has no zero-filled tail, so the loader's zeroed
    // data is not part of it.
    EXPECT_EQ(p.p_memsz, length());
    EXPECT_EQ(p.p_flags, unsigned{PF_R | PF_X});
    EXPECT_EQ(p.p_align, 0x1000u);

    const Bytes& file = elf_->bytes();
    EXPECT_EQ(Bytes(file.begin() + 0x1000, file.begin() + 0x1000 + length()), raw_);
    EXPECT_EQ(Bytes(file.begin() + 0x54, file.begin() + 0x1000), Bytes(0x1000 - 0x54, 0));
}

TEST_P(ImageTest, FiveSectionsAtOffsetsThatFollowFromTheLength) {
    // For a length of 0x2001 the symbol table starts at 0x3004, the symbol names at 0x3064, the
    // section names at 0x30B5 and the section headers at 0x30D8, and the file ends at 0x31A0. The
    // sizes are six symbols of 16 bytes, 81 and 33 bytes of names, and five headers of 40 bytes.
    const std::uint32_t symtab = align(0x1000 + length(), 4);
    const std::uint32_t strtab = symtab + 96;
    const std::uint32_t shstrtab = strtab + 81;
    const std::uint32_t headers = align(shstrtab + 33, 4);
    EXPECT_EQ(elf_->header().e_shoff, headers);
    EXPECT_EQ(elf_->bytes().size(), headers + 200u);

    struct Expected {
        const char* name;
        Elf32_Shdr header;
    };
    // The first number in each row is the name's offset in .shstrtab: .text is at 27, behind the
    // three longer names. For .symtab, link 3 is the index of .strtab and info 2 is the index of
    // the first global symbol, so it must change if a local symbol is added.
    const Expected sections[] = {
        {"", {0, SHT_NULL, 0, 0, 0, 0, 0, 0, 0, 0}},
        {".text", {27, SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, kLoad, 0x1000, length(), 0, 0, 1, 0}},
        {".symtab", {1, SHT_SYMTAB, 0, 0, symtab, 96, 3, 2, 4, 16}},
        {".strtab", {9, SHT_STRTAB, 0, 0, strtab, 81, 0, 0, 1, 0}},
        {".shstrtab", {17, SHT_STRTAB, 0, 0, shstrtab, 33, 0, 0, 1, 0}},
    };
    for (unsigned i = 0; i < 5; ++i) {
        SCOPED_TRACE(sections[i].name);
        const Elf32_Shdr got = elf_->section_header(i);
        const Elf32_Shdr& want = sections[i].header;
        EXPECT_EQ(elf_->section_name(i), sections[i].name);
        EXPECT_EQ(got.sh_name, want.sh_name);
        EXPECT_EQ(got.sh_type, want.sh_type);
        EXPECT_EQ(got.sh_flags, want.sh_flags);
        EXPECT_EQ(got.sh_addr, want.sh_addr);
        EXPECT_EQ(got.sh_offset, want.sh_offset);
        EXPECT_EQ(got.sh_size, want.sh_size);
        EXPECT_EQ(got.sh_link, want.sh_link);
        EXPECT_EQ(got.sh_info, want.sh_info);
        EXPECT_EQ(got.sh_addralign, want.sh_addralign);
        EXPECT_EQ(got.sh_entsize, want.sh_entsize);
    }
    // sizeof counts the NUL that closes the literal, which makes 33 bytes here and 81 for the
    // symbol names below.
    const char shstrtab_text[] = "\0.symtab\0.strtab\0.shstrtab\0.text";
    EXPECT_EQ(elf_->section_bytes(4), Bytes(shstrtab_text, shstrtab_text + sizeof shstrtab_text));
    const char strtab_text[] =
        "\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end";
    EXPECT_EQ(elf_->section_bytes(3), Bytes(strtab_text, strtab_text + sizeof strtab_text));
}

TEST_P(ImageTest, SixSymbolsNameTheEntryBoundsAndLength) {
    struct Expected {
        const char* name;
        std::uint32_t value;
        unsigned char type, binding;
        std::uint16_t section;
    };
    // The order matters, since entries are compared by index and ELF wants local symbols ahead of
    // global ones. The size is SHN_ABS because it is a plain number and not an address in .text.
    const Expected symbols[] = {
        {"", 0, STT_NOTYPE, STB_LOCAL, SHN_UNDEF},
        {"", kLoad, STT_SECTION, STB_LOCAL, 1},
        {"startup", kLoad, STT_NOTYPE, STB_GLOBAL, 1},
        {"_binary_loader_bin_size", length(), STT_NOTYPE, STB_GLOBAL, SHN_ABS},
        {"_binary_loader_bin_start", kLoad, STT_NOTYPE, STB_GLOBAL, 1},
        {"_binary_loader_bin_end", kLoad + length(), STT_NOTYPE, STB_GLOBAL, 1},
    };
    const auto got = elf_->symbols();
    // Fatal, because the loop below indexes six entries.
    ASSERT_EQ(got.size(), 6u);
    for (unsigned i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].name, symbols[i].name);
        EXPECT_EQ(got[i].entry.st_value, symbols[i].value);
        EXPECT_EQ(got[i].entry.st_size, 0u);
        EXPECT_EQ(ELF32_ST_TYPE(got[i].entry.st_info), symbols[i].type);
        EXPECT_EQ(ELF32_ST_BIND(got[i].entry.st_info), symbols[i].binding);
        EXPECT_EQ(got[i].entry.st_other, STV_DEFAULT);
        EXPECT_EQ(got[i].entry.st_shndx, symbols[i].section);
    }
}

TEST_P(ImageTest, ImageLengthIsOneNumberEverywhere) {
    const std::uint32_t stream_end = linked_->symbol("kernel_stream_end");
    EXPECT_EQ(elf_->symbol("_binary_loader_bin_size"), length());
    EXPECT_EQ(elf_->program_header(0).p_filesz, length());
    EXPECT_EQ(elf_->section_header(1).sh_size, length());
    EXPECT_EQ(elf_->symbol("_binary_loader_bin_end") - elf_->symbol("_binary_loader_bin_start"), length());
    // This holds only if the stream is the last thing in the image, with no padding after it.
    EXPECT_EQ(stream_end - kLink, length());
}

TEST_P(ImageTest, FirstWordIsStartupsFirstInstruction) {
    // The entry point is the image's first byte, so startup must be linked ahead of all other
    // code.
    EXPECT_EQ(linked_->symbol("startup"), kLink);
    // mtc0 $zero, WatchLo
    EXPECT_EQ(elf_->u32(0x1000), 0x40809000u);
}

TEST_P(ImageTest, StreamHeaderLiesAtItsFileOffset) {
    const std::uint32_t start = linked_->symbol("kernel_stream_start");
    const std::uint32_t end = linked_->symbol("kernel_stream_end");
    EXPECT_EQ(end - start, stream_.size());
    // The distance from kLink is the offset in the raw image, which begins at 0x1000 in the ELF
    // file.
    const std::size_t offset = 0x1000 + (start - kLink);
    const Bytes& file = elf_->bytes();
    EXPECT_EQ(Bytes(file.begin() + offset, file.begin() + offset + stream_.size()), stream_);
}

TEST_P(ImageTest, MessageBlockHoldsOnlyNulEndedTextsOnWordBoundaries) {
    const std::uint32_t block = linked_->symbol("message_block_start");
    const std::uint32_t stream = linked_->symbol("kernel_stream_start");
    // The loop aligns offsets within the block; they match aligned addresses only if the block
    // itself starts on a word boundary.
    ASSERT_EQ(block % 4, 0u);
    ASSERT_LT(block, stream);
    const Bytes texts(raw_.begin() + (block - kLink), raw_.begin() + (stream - kLink));
    unsigned count = 0;
    bool empty_text = false;
    // Each round takes one text and its padding. A six-character text at 0 has its NUL at 6, and
    // the next text starts at align(7, 4) = 8, so bytes 6 and 7 must be zero. A whole extra word
    // of zeros would count as another empty text and upset the total.
    for (std::size_t at = 0; at < texts.size();) {
        ++count;
        std::size_t nul = at;
        while (nul < texts.size() && texts[nul] != 0) {
            ASSERT_LT(texts[nul], 0x80) << "texts are 7-bit";
            ++nul;
        }
        ASSERT_LT(nul, texts.size()) << "text at " << at << " has no NUL";
        empty_text |= nul == at;
        const std::size_t next = align(static_cast<std::uint32_t>(nul + 1), 4);
        EXPECT_EQ(Bytes(texts.begin() + nul, texts.begin() + next), Bytes(next - nul, 0));
        at = next;
    }
    // Eleven texts and the size guard's; one is the end-of-output buffer, a lone NUL.
    EXPECT_EQ(count, 12u);
    EXPECT_TRUE(empty_text);
}

TEST_P(ImageTest, RegionsFollowTheLayoutRules) {
    const std::uint32_t image_end = linked_->symbol("kernel_stream_end");
    const std::uint32_t zeroed = linked_->symbol("zeroed_data_start");
    // The gap between the image and the zeroed data is thus 0 to 7 bytes.
    EXPECT_EQ(zeroed, align(image_end, 8));
    EXPECT_EQ(linked_->symbol("zeroed_data_end"), zeroed + 32);
    EXPECT_EQ(linked_->symbol("stack_bottom"), zeroed + 32);
    // The 8192-byte stack sits directly above the zeroed data, and the decoder's workspace begins
    // at the address where the stack tops out.
    EXPECT_EQ(linked_->symbol("stack_top"), zeroed + 32 + 8192);
    EXPECT_EQ(linked_->symbol("decoder_workspace"), zeroed + 32 + 8192);
    EXPECT_EQ(linked_->symbol("kernel_load_area"), kLoad);

    // The eight state words fill the zeroed data.
    struct Word {
        const char* name;
        std::uint32_t bytes;
    };
    // Listed in address order, since each start is the sum of the sizes before it: 4 + 4 + 16 + 4
    // + 4 = 32. A word added, removed or moved in the loader has to be followed here.
    const Word words[] = {{"stream_left", 4}, {"stream_ptr", 4}, {"decoder_props", 16},
                          {"kernel_size", 4}, {"kernel_addr", 4}};
    std::uint32_t at = zeroed;
    for (const Word& w : words) {
        EXPECT_EQ(linked_->symbol(w.name), at) << w.name;
        at += w.bytes;
    }
    EXPECT_EQ(at, zeroed + 32);
}

TEST_P(ImageTest, CopiedSpanFitsBelowTheLinkAddress) {
    // The span includes the alignment gap. Counted from kLoad it must end at or below kLink, so
    // that the loaded image and its copy at the link address do not overlap; a span of exactly
    // that distance passes.
    EXPECT_LE(linked_->symbol("zeroed_data_start") - kLink, kLink - kLoad);
}

INSTANTIATE_TEST_SUITE_P(Images, ImageTest, ::testing::ValuesIn(kImages),
                         [](const ::testing::TestParamInfo<ImageCase>& info) {
                             // The case name becomes part of the test name, so it must be unique
                             // and made of characters GoogleTest accepts there.
                             return std::string(info.param.name);
                         });

// ---- The stream that the build compressed from a kernel -------------------

struct BuiltStreamCase {
    const char* name;
    const char* dir;
    const char* kernel;  // the raw kernel the build compressed
};

const BuiltStreamCase kBuiltStreams[] = {BUILT_STREAM_CASES};

// GoogleTest finds this by its name and argument type and uses it to show the parameter in its
// messages.
void PrintTo(const BuiltStreamCase& c, std::ostream* os) { *os << c.name << " from " << c.kernel; }

// Cuts the stream out of loader.bin using the linked loader's symbols, so the tests see what the
// image really carries and not an intermediate file of the build.
class BuiltStream : public ::testing::TestWithParam<BuiltStreamCase> {
protected:
    void SetUp() override {
        const std::string dir = GetParam().dir;
        const ElfFile linked(dir + "/loader.linked.elf");
        const Bytes raw = read_file(dir + "/loader.bin");
        const std::uint32_t start = linked.symbol("kernel_stream_start") - kLink;
        const std::uint32_t end = linked.symbol("kernel_stream_end") - kLink;
        ASSERT_LE(end, raw.size());
        // 13 bytes are the header: one of properties, four of dictionary size and eight of
        // expanded size. The tests slice these without checking again.
        ASSERT_GE(end - start, 13u);
        stream_.assign(raw.begin() + start, raw.begin() + end);
        kernel_ = read_file(GetParam().kernel);
    }

    Bytes stream_;  // as the image carries it
    Bytes kernel_;
};

// The properties byte is (pb * 5 + lp) * 9 + lc, here (2 * 5 + 2) * 9 + 1 = 109, or 0x6D. The
// dictionary size follows with its low byte first, so 00 00 80 00 is 0x00800000.
TEST_P(BuiltStream, HeaderHasTheImagesSettingsAndTheKernelsExactSize) {
    // lc 1, lp 2, pb 2; an 8 MiB dictionary.
    EXPECT_EQ(Bytes(stream_.begin(), stream_.begin() + 5), (Bytes{0x6D, 0x00, 0x00, 0x80, 0x00}));
    Bytes size;
    for (int i = 0; i < 8; ++i) {
        // The size is little-endian over eight bytes: a 13-byte kernel gives 0D and seven zeros.
        // Widening to 64 bits keeps shifts of up to 56 defined.
        size.push_back(static_cast<std::uint8_t>(std::uint64_t{kernel_.size()} >> (8 * i)));
    }
    EXPECT_EQ(Bytes(stream_.begin() + 5, stream_.begin() + 13), size);
}

TEST_P(BuiltStream, DecodesToTheKernelEndingAtItsSizeWithNoEndMarker) {
    // Told that the output ends at the kernel's last byte, the decoder reads
    // an end marker there if one follows, and then reports it.
    const test_stream::Decoded d = test_stream::decode(stream_, kernel_.size());
    EXPECT_EQ(d.result, SZ_OK);
    // This status means that the output is complete and the range coder could end here, but no
    // marker was read.
    EXPECT_EQ(d.status, LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK)
        << "status " << LZMA_STATUS_FINISHED_WITH_MARK << ": an end marker follows the kernel";
    // All data after the header must be used up, so stray bytes behind the compressed kernel fail
    // here.
    EXPECT_EQ(d.consumed, stream_.size() - 13);
    // Compared as a bool, so that a mismatch does not print the kernel's contents.
    EXPECT_TRUE(d.output == kernel_);
}

INSTANTIATE_TEST_SUITE_P(Images, BuiltStream, ::testing::ValuesIn(kBuiltStreams),
                         [](const ::testing::TestParamInfo<BuiltStreamCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
