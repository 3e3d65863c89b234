// Modules of the program that it loads only when they are needed: beside the program
// (a build folder) or in lib/pictavon/ of an installed copy. A module calls into the
// program through the program's exported symbols. It stays loaded until the program
// ends.
#pragma once

#include <string>

namespace pictavon {

// Whether `path` is a file the loader can map without harm: a regular file (a FIFO or
// device is refused without waiting on it), an ELF shared library of this program's
// class, and at least as long as its program headers, its loaded segments and its
// section header table say. False, with a reason, otherwise.
bool CheckModuleFile(const std::string& path, std::string* why);

// The address of `entry` in the module `file` ("quillmer-drawing.so"), loading the
// module first (after CheckModuleFile); nullptr when the module is not found, cannot
// be loaded or has no such entry, and `why` then says which, naming the module by `what` ("drawing").
void* ProgramModuleEntry(const std::string& file, const char* entry, const std::string& what, std::string* why);

}  // namespace pictavon
