// The dry run: the names a run would give, and what they would meet, without
// converting or writing anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/run_plan.h"
#include "run/run_worker.h"

namespace pictavon {

// How much of a file the dry run reads to find the picture's size: the frame header
// comes after the metadata segments, which rarely pass a few hundred kilobytes.
inline constexpr size_t kDryRunHeaderBytes = size_t{1} << 20;

enum class DryRunKind {
  kNew,            // nothing is at the output's name yet
  kExists,         // a file that is no input is there: a run replaces it
  kCollides,       // an earlier file of the list gets the same name: a run refuses this one
  kReplacesInput,  // the name leads to an input or a file the run reads: a run refuses it
  kRefused,        // a run refuses the name, or cannot save under it (see reason)
};

struct DryRunEntry {
  std::string input;
  std::string output;
  DryRunKind kind = DryRunKind::kNew;
  std::string earlier;  // for kCollides: the input that gets the name first
  std::string reason;   // for kRefused: the reason line a run lists for the file
};

// Why saving a file would fail, as the system would answer the run: the temporary file
// at temp_path (its folder is make_folder, the file's subfolder the run makes, when that
// is not empty) or the output at output_path cannot be made: a missing folder that the
// run does not make or that cannot be made, a part of a path that is a file, a folder
// that cannot be written, a name or path longer than the file system takes, or a folder
// at the output's name. An empty output_path checks the temporary file alone. Returns
// the system's error number, or 0 when both have a place.
int SavePlaceError(const std::string& make_folder, const std::string& temp_path, const std::string& output_path);

// Names every item as a run would if every file converted that the dry run finds new
// or existing: the "%n%" of an item with a fixed number is that number, otherwise the
// plan's counter goes up by one for each such file. "%width%", "%height%" and "%bpp%"
// are the output's size and depth as the run's stages give them, reckoned from the
// picture's frame header and EXIF orientation (read from its first kDryRunHeaderBytes);
// where only the stages can tell the size (a simple rotation by an angle that is no
// right angle) and may_decode is set, the picture is decoded and those stages run on it.
// A picture whose header cannot be read shows 0 x 0. "%rnd%" and the time placeholders
// show the values of the moment, which a run gives anew.
// guarded are the files no output may replace (every input of the whole list, the list
// file, profiles, the watermark picture). Every check of a run's naming and saving is
// made except the write itself, in the run's order: the file's subfolder can be made,
// the name stays in the output folder and replaces no guarded file (the run's own check),
// the save would find its place (SavePlaceError), and no earlier file took the name.
std::vector<DryRunEntry> PlanDryRun(const RunPlan& plan, const std::vector<RunItem>& items,
                                    const std::vector<std::string>& guarded, bool may_decode = true);

// "input -> output", then " (exists)", " (collides with FILE)",
// " (would replace an input)" or " (REASON)" for a refused file.
std::string DryRunLine(const DryRunEntry& entry);

}  // namespace pictavon
