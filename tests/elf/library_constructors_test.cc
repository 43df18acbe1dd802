// What the ELF library runs when it is loaded or unloaded: nothing of its own. (The
// DLL's counterpart is a check of the library's own objects, dll_constructors.cmake.)
#include <gtest/gtest.h>

#include <elf.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/support/sanitizers.h"

namespace velunor {
namespace {

// The section header of `name` in a 64-bit ELF file; size 0 when absent.
Elf64_Shdr SectionOf(const std::string& file, const std::string& name) {
  std::ifstream in(file, std::ios::binary);
  Elf64_Ehdr header{};
  in.read(reinterpret_cast<char*>(&header), sizeof header);
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  in.seekg(static_cast<std::streamoff>(header.e_shoff));
  in.read(reinterpret_cast<char*>(sections.data()), static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr)));
  const Elf64_Shdr& names = sections.at(header.e_shstrndx);
  std::string table(names.sh_size, '\0');
  in.seekg(static_cast<std::streamoff>(names.sh_offset));
  in.read(table.data(), static_cast<std::streamsize>(table.size()));
  for (const Elf64_Shdr& section : sections) {
    if (table.c_str() + section.sh_name == name) return section;
  }
  return Elf64_Shdr{};
}

TEST(LoadedLibrary, RunsNoConstructorOrDestructorOfItsOwnOnLoadOrUnload) {
  if (testing::kSanitized) GTEST_SKIP() << "the sanitizers add constructors of their own";
  // One entry each: the toolchain's own frame registration, which every shared
  // object has. A global object with a constructor, or <iostream>, would add one.
  EXPECT_EQ(SectionOf(VELUNOR_LIBRARY_FILE, ".init_array").sh_size, sizeof(void*));
  EXPECT_EQ(SectionOf(VELUNOR_LIBRARY_FILE, ".fini_array").sh_size, sizeof(void*));
}

}  // namespace
}  // namespace velunor
