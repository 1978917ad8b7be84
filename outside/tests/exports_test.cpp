// The dynamic symbols of the imaging library and of every outside library,
// read from the ELF files themselves: exactly the C functions their headers
// mark for export (the row-range entries among them), no C++ symbol and none
// of another library's functions.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names a 64-bit ELF shared object defines in its dynamic symbol table,
// global and weak ones, or with unique the ones the dynamic linker makes one
// for the whole process.
std::set<std::string> definedSymbols(const std::string& path, bool unique = false) {
    const std::string file = contents(path);
    std::set<std::string> names;
    if (file.size() < sizeof(Elf64_Ehdr)) return names;
    Elf64_Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    auto section = [&](size_t i) {
        Elf64_Shdr s{};
        const size_t at = header.e_shoff + i * header.e_shentsize;
        if (at + sizeof s <= file.size()) std::memcpy(&s, file.data() + at, sizeof s);
        return s;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_entsize != sizeof(Elf64_Sym)) continue;
        const Elf64_Shdr strings = section(symbols.sh_link);
        for (size_t k = 1; k < symbols.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym s;
            const size_t at = symbols.sh_offset + k * sizeof s;
            if (at + sizeof s > file.size()) break;
            std::memcpy(&s, file.data() + at, sizeof s);
            const unsigned char binding = ELF64_ST_BIND(s.st_info);
            const bool wanted = unique ? binding == STB_GNU_UNIQUE : binding == STB_GLOBAL || binding == STB_WEAK;
            if (s.st_shndx == SHN_UNDEF || !wanted) continue;
            if (strings.sh_offset + s.st_name < file.size())
                names.insert(std::string(file.c_str() + strings.sh_offset + s.st_name));
        }
    }
    return names;
}

// The functions a header declares behind its export marker.
std::set<std::string> declaredFunctions(const std::string& header, const std::string& marker) {
    const std::string text = contents(header);
    const std::regex declaration("(?:^|\n)[ \t]*" + marker + R"([ \t]+[^;(]*?\b(\w+)\s*\()");
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration); it != std::sregex_iterator();
         ++it)
        names.insert((*it)[1]);
    return names;
}

// The list of unfinished temporary files, the one C++ symbol the libraries
// export. GCC makes it a unique symbol; clang leaves it weak, and as every
// library reaches it through its global offset table, the dynamic linker
// binds them all to one definition just the same.
const std::string kTemporariesList = "_ZN2vm11temporaries4listE";
#if defined(__clang__)
constexpr bool kListIsUnique = false;
#else
constexpr bool kListIsUnique = true;
#endif

struct Library {
    const char* file;
    const char* header;
    const char* marker;
};

}  // namespace

TEST(Exports, EachLibraryExportsTheCFunctionsItsHeaderMarksAndNothingElse) {
    const Library libraries[] = {
        {VM_EXPORTS_IMAGING, VM_EXPORTS_IMAGING_HEADER, "VM_API"},
        {VM_EXPORTS_TONEMAP, VM_EXPORTS_TONEMAP_HEADER, "VM3_API"},
        {VM_EXPORTS_RAW, VM_EXPORTS_RAW_HEADER, "VM_OUTSIDE_API"},
        {VM_EXPORTS_JPEG, VM_EXPORTS_JPEG_HEADER, "VM_OUTSIDE_API"},
        {VM_EXPORTS_EXR, VM_EXPORTS_EXR_HEADER, "VM_OUTSIDE_API"},
        {VM_EXPORTS_BMP, VM_EXPORTS_BMP_HEADER, "VM_OUTSIDE_API"},
        {VM_EXPORTS_TIFF_WRITE, VM_EXPORTS_TIFF_HEADER, "VM_OUTSIDE_API"},
        {VM_EXPORTS_TIFF_READ, VM_EXPORTS_TIFF_HEADER, "VM_OUTSIDE_API"},
    };
    // The TIFF header serves the writer and the reader, which share it out.
    std::set<std::string> tiffExports;
    for (const Library& library : libraries) {
        SCOPED_TRACE(library.file);
        std::set<std::string> exported = definedSymbols(library.file);
        if (!kListIsUnique) exported.erase(kTemporariesList);
        const std::set<std::string> declared = declaredFunctions(library.header, library.marker);
        ASSERT_FALSE(exported.empty());
        ASSERT_FALSE(declared.empty());
        for (const std::string& name : exported)
            EXPECT_EQ(declared.count(name), 1u) << name << " is exported";
        if (std::string(library.header) == VM_EXPORTS_TIFF_HEADER) {
            tiffExports.insert(exported.begin(), exported.end());
            continue;
        }
        for (const std::string& name : declared)
            EXPECT_EQ(exported.count(name), 1u) << name << " is not exported";
    }
    EXPECT_EQ(tiffExports, declaredFunctions(VM_EXPORTS_TIFF_HEADER, "VM_OUTSIDE_API"));
    // The row-range entries the application's workers call.
    const std::set<std::string> imaging = definedSymbols(VM_EXPORTS_IMAGING);
    for (const char* rows : {"comp16_rows", "newphotoRows", "remap_hdr_rows", "sharpen_rows"})
        EXPECT_EQ(imaging.count(rows), 1u) << rows;
}

// A termination signal removes the unfinished temporary files of every
// writer in the process; that works only while the libraries and the
// program share one list of them.
TEST(Exports, TheLibrariesShareOneListOfTemporaries) {
    for (const char* library :
         {VM_EXPORTS_IMAGING, VM_EXPORTS_TONEMAP, VM_EXPORTS_RAW, VM_EXPORTS_JPEG, VM_EXPORTS_EXR,
          VM_EXPORTS_BMP, VM_EXPORTS_TIFF_WRITE, VM_EXPORTS_TIFF_READ}) {
        if (kListIsUnique) {
            EXPECT_EQ(definedSymbols(library, true), std::set<std::string>{kTemporariesList}) << library;
        } else {
            EXPECT_TRUE(definedSymbols(library, true).empty()) << library;
            EXPECT_EQ(definedSymbols(library).count(kTemporariesList), 1u) << library;
        }
    }
}
