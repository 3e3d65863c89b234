/*
 * Runs the exif_tags.py helper from the tools folder on a file through a shell pipe, and parses
 * each output line as key, tab, value into a map.
 */
#include "support/exif_reader.h"

#include <cstdio>
#include <memory>

namespace pictavon::test {

std::map<std::string, std::string> PillowTags(const std::string& path) {
  std::map<std::string, std::string> tags;
  const std::string command = std::string(PICTAVON_TOOLS "/exif_tags.py '") + path + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return tags;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t tab = text.find('\t');
    // A line without a tab becomes a key with an empty value; a repeated key keeps its last value.
    tags[text.substr(0, tab)] = tab == std::string::npos ? "" : text.substr(tab + 1);
  }
  return tags;
}

}  // namespace pictavon::test
