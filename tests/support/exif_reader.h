// The EXIF tags and picture facts another program's reader (Pillow) finds in a file.
#pragma once

#include <map>
#include <string>

namespace pictavon::test {

// What Pillow reads from the file at path (see tests/tools/exif_tags.py): key to value.
std::map<std::string, std::string> PillowTags(const std::string& path);

}  // namespace pictavon::test
