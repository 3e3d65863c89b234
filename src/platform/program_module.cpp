#include "platform/program_module.h"

#include <dlfcn.h>

#include "platform/files.h"

namespace pictavon {

void* ProgramModuleEntry(const std::string& file, const char* entry, const std::string& what, std::string* why) {
  const std::string folder = ProgramFolder();
  std::string reason = "the " + what + " module " + file + " is not installed beside the program";
  for (const std::string& path : {folder + file, folder + "../lib/pictavon/" + file}) {
    if (!FileExists(path)) continue;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* error = dlerror();
      reason = error != nullptr ? error : "the " + what + " module " + path + " cannot be loaded";
      break;
    }
    if (void* address = dlsym(module, entry)) return address;
    reason = "the " + what + " module " + path + " has no entry point";
    break;
  }
  if (why != nullptr) *why = reason;
  return nullptr;
}

}  // namespace pictavon
