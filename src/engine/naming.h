// Output file names: the filename mask with its placeholders, the output and
// temporary paths of the current file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/conversion_state.h"
#include "settings/settings.h"

namespace pictavon {

// The placeholders, in the order in which they are replaced. The watermark text is
// expanded through the same table and order.
const std::vector<std::string_view>& Placeholders();

// Replaces every occurrence of `placeholder` in `text` (letter case ignored, searched
// from the start, the search going on after each inserted value) by its value for the
// current file. A placeholder that is not in the table leaves the text unchanged.
// Date and time placeholders read LocalNow() when called.
std::string ExpandPlaceholder(std::string_view text, std::string_view placeholder,
                              const ConversionState& state);

// The output file name: the mask lower-cased (an empty mask is "%filename%.%ext%"),
// then each placeholder expanded in table order.
std::string ExpandFilenameMask(const Settings& settings, const ConversionState& state);

// `name` without its last extension. The extension is the text after the last dot as
// long as no blank, "/" or "\" follows that dot; a name without one is returned as is.
std::string StripExtension(std::string_view name);

// Output folder + the input's subfolder when subfolders are kept + the expanded mask.
std::string BuildOutputPath(const Settings& settings, const ConversionState& state);

// Ending of every temporary output name.
inline constexpr std::string_view kTempSuffix = ".part";

// A temporary file beside `output_path`: its folder + "." + "quillmer" and 15 letters
// + "." + `extension` + ".part". The name is plain ASCII, so every writer can use it.
std::string TempPathBeside(std::string_view output_path, std::string_view extension);

// TempPathBeside(BuildOutputPath(...), output extension). When the output path has
// already been built for this file, prefer TempPathBeside on that path: a mask whose
// folder part holds the time could otherwise give a different folder.
std::string BuildTempOutputPath(const Settings& settings, const ConversionState& state);

// prefix + the digits of LocalNow() as letters (0 = a ... 9 = j) + five random
// letters a to z + suffix.
std::string RandomLetterName(std::string_view prefix, std::string_view suffix);

}  // namespace pictavon
