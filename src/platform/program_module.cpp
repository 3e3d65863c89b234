/*
 * Finds and loads a module beside the program or in ../lib/pictavon/, after checking that its ELF
 * headers match this process and fit within the file's size. ProgramModuleEntry tries the two
 * places in order and skips missing files. The first existing file decides the result, so a broken
 * module beside the program is reported even when the other place holds a good one. Errors travel
 * as text through the why pointer.
 */
#include "platform/program_module.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/files.h"

namespace pictavon {

namespace {

bool Fail(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

// Reads exactly `size` bytes at `offset`.
bool ReadAt(int fd, void* to, size_t size, uint64_t offset) {
  auto* bytes = static_cast<char*>(to);
  while (size > 0) {
    // pread leaves the descriptor's offset alone. A short read continues, and end of file or an
    // error gives false.
    const ssize_t got = pread(fd, bytes, size, static_cast<off_t>(offset));
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

// `count` entries of `entry_size` bytes from `offset` end within `file_size`.
bool TableFits(uint64_t offset, uint64_t count, uint64_t entry_size, uint64_t file_size) {
  if (offset > file_size) return false;
  // Divides instead of multiplying, so count * entry_size cannot overflow. For example, 3 entries
  // of 56 bytes at offset 64 fit a 232-byte file, because (232 - 64) / 56 = 3.
  return entry_size == 0 || count <= (file_size - offset) / entry_size;
}

}  // namespace

bool CheckModuleFile(const std::string& path, std::string* why) {
  std::string reason;
  const FileDescriptor file = OpenRegularFile(path, &reason);
  if (!file.valid()) return Fail(why, reason);
  struct stat st {};
  if (fstat(file.get(), &st) != 0) return Fail(why, "cannot read the file");
  const auto size = static_cast<uint64_t>(st.st_size);

  ElfW(Ehdr) header{};
  if (size < sizeof header || !ReadAt(file.get(), &header, sizeof header, 0) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return Fail(why, "not a shared library");
  const unsigned char own_class = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  // e_phentsize must equal this build's program header size, because the loop below reads entries
  // of that size.
  if (header.e_ident[EI_CLASS] != own_class || header.e_type != ET_DYN || header.e_phentsize != sizeof(ElfW(Phdr)))
    return Fail(why, "not a shared library for this program");
  // The loader maps the file's segments; a file shorter than they say would fault
  // inside it when the missing pages are touched.
  if (!TableFits(header.e_phoff, header.e_phnum, header.e_phentsize, size) ||
      (header.e_shoff != 0 && !TableFits(header.e_shoff, header.e_shnum, header.e_shentsize, size)))
    return Fail(why, "the file is shorter than its headers say");
  for (uint64_t i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment{};
    if (!ReadAt(file.get(), &segment, sizeof segment, header.e_phoff + i * sizeof segment))
      return Fail(why, "cannot read the file");
    // p_filesz is compared with the room left after p_offset, instead of adding the two, which
    // could wrap.
    if (segment.p_type == PT_LOAD && (segment.p_offset > size || segment.p_filesz > size - segment.p_offset))
      return Fail(why, "the file is shorter than its headers say");
  }
  return true;
}

void* ProgramModuleEntry(const std::string& file, const char* entry, const std::string& what, std::string* why) {
  const std::string folder = ProgramFolder();
  std::string reason = "the " + what + " module " + file + " is not installed beside the program";
  for (const std::string& path : {folder + file, folder + "../lib/pictavon/" + file}) {
    if (!FileExists(path)) continue;
    std::string problem;
    if (!CheckModuleFile(path, &problem)) {
      reason = "the " + what + " module " + path + " cannot be loaded: " + problem;
      break;
    }
    // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here instead of
    // at a later call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* error = dlerror();
      reason = error != nullptr ? error : "the " + what + " module " + path + " cannot be loaded";
      break;
    }
    // The handle is not closed, so the returned address stays valid.
    if (void* address = dlsym(module, entry)) return address;
    reason = "the " + what + " module " + path + " has no entry point";
    break;
  }
  if (why != nullptr) *why = reason;
  return nullptr;
}

}  // namespace pictavon
