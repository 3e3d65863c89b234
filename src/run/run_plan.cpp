/*
 * Builds a RunPlan from a checked request. JobsFor turns the Jobs setting into a thread count, and
 * WatermarkShowsNumbers tells whether the watermark text makes a picture depend on the files
 * before it. PrepareRun copies the settings, carries the counters over, fills the output format
 * fields and sets the decoder's memory cap.
 */
#include "run/run_plan.h"

#include <algorithm>
#include <thread>

#include "engine/encoding.h"
#include "engine/formats.h"
#include "engine/pipeline.h"
#include "platform/utf.h"

namespace pictavon {

int32_t JobsFor(int32_t jobs_setting) {
  int32_t jobs = jobs_setting;
  // hardware_concurrency may report 0, and max raises that to 1; a negative setting is treated
  // like 0, so 0 on eight processors gives 8, up to kMaxJobs.
  if (jobs <= 0) jobs = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  return std::min(jobs, kMaxJobs);
}

bool WatermarkShowsNumbers(const Settings& settings) {
  if (settings.do_watermark != 1) return false;
  // The text is lowered first, so "%N%" and "%RND%" match as well.
  const std::string text = AsciiLower(settings.text);
  return text.find("%n%") != std::string::npos || text.find("%rnd%") != std::string::npos;
}

RunPlan PrepareRun(const RunRequest& request, const Settings& settings, const ConversionState& counters) {
  RunPlan plan;
  plan.settings = settings;
  ConversionState& run = plan.run;
  // Only these fields come from `counters`; every other field keeps the ConversionState default or
  // is set below.
  run.program_folder = counters.program_folder;
  run.console_mode = counters.console_mode;
  run.run_mode = counters.run_mode;
  run.input_format = counters.input_format;
  run.random_number = counters.random_number;
  run.file_counter = counters.file_counter;
  run.input_base = request.input_base;
  run.output_folder = request.output_folder;
  run.output_extension = request.output_extension;
  // An extension that FindFormat does not know leaves format_id at its default.
  if (const FormatEntry* format = FindFormat(run.output_extension)) run.format_id = format->writer_id;
  run.target_bpp = BitDepthSettingOf(settings, run.output_extension);
  run.save_flags = BuildSaveFlags(run.output_extension, settings);
  run.auto_bpp = run.target_bpp == 0;

  plan.read_files = request.read_files;
  // The watermark picture is added so that no output can replace it.
  if (settings.do_watermark == 2) plan.read_files.push_back(settings.image);
  plan.numbers_in_picture = WatermarkShowsNumbers(settings);
  // When the picture shows numbers, the run uses one job, whatever the Jobs setting says.
  plan.jobs = plan.numbers_in_picture ? 1 : JobsFor(settings.jobs);
  CapDecoderMemory(settings.pixel_limit);
  return plan;
}

}  // namespace pictavon
