/*
 * Builds the ordered list of candidate manual paths and returns the first that is a regular file,
 * resolved through realpath. The two relative places are normalized against the program folder.
 * The source tree's copy is added only when the build defines it.
 */
#include "platform/manual.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/files.h"

namespace pictavon {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::vector<std::string> ManualPlaces(const std::string& program_folder, const std::string& source_manual) {
  const std::string folder = EnsureTrailingSlash(program_folder);
  std::vector<std::string> places;
  for (const char* relative : {kBuildTreeManual, kInstalledManual}) {
    // lexically_normal folds the "../" of the installed layout without touching the file system,
    // so "/opt/x/bin/../share/..." becomes "/opt/x/share/...".
    places.push_back(std::filesystem::path(folder + relative).lexically_normal().string());
  }
  if (!source_manual.empty()) places.push_back(source_manual);
  return places;
}

std::vector<std::string> ManualPlaces() {
#ifdef PICTAVON_SOURCE_MANUAL
  return ManualPlaces(ProgramFolder(), PICTAVON_SOURCE_MANUAL);
#else
  return ManualPlaces(ProgramFolder());
#endif
}

std::string FindManual(const std::vector<std::string>& places) {
  for (const std::string& path : places) {
    if (!IsRegularFile(path)) continue;
    // The opener is handed a plain absolute path, without links.
    char resolved[PATH_MAX];
    // If realpath fails after the check, the unresolved path is returned.
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
  }
  return {};
}

std::string ManualPath(const std::string& program_folder) { return FindManual(ManualPlaces(program_folder)); }

std::string ManualPath() { return FindManual(ManualPlaces()); }

}  // namespace pictavon
