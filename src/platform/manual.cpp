#include "platform/manual.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "platform/files.h"

namespace pictavon {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::string ManualPath(const std::string& program_folder) {
  const std::string folder = EnsureTrailingSlash(program_folder);
  for (const char* relative : {kBuildTreeManual, kInstalledManual}) {
    const std::string path = folder + relative;
    if (!IsRegularFile(path)) continue;
    // The opener is handed a plain absolute path, without "..".
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
  }
  return {};
}

std::string ManualPath() { return ManualPath(ProgramFolder()); }

}  // namespace pictavon
