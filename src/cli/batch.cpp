#include "cli/batch.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "cli/dry_run.h"
#include "cli/progress_line.h"
#include "cli/run_report.h"
#include "engine/formats.h"
#include "engine/input_list.h"
#include "engine/tiff_plan.h"
#include "input/input_list.h"
#include "overlay/overlay.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "run/run_check.h"
#include "run/run_plan.h"
#include "run/run_worker.h"
#include "settings/format_lists.h"
#include "settings/keywords.h"
#include "settings/setting_table.h"
#include "text/catalogue.h"

namespace pictavon {

namespace {

std::string Num(int64_t value) { return std::to_string(value); }

std::string Word(int table, int value) { return ValueToKeyword(table, value); }

// The console's text for a failed check.
std::string CheckMessage(RunCheck check, const RunRequest& request, const std::string& value) {
  switch (check) {
    case RunCheck::kInvalidPixelLimit: return "Invalid pixel-limit value";
    case RunCheck::kInvalidJobs: return "Invalid jobs value";
    case RunCheck::kInvalidInputFile: return "Invalid input file";
    case RunCheck::kIncorrectInputFolder: return "Incorrect input folder";
    case RunCheck::kInvalidInputFolder: return "Invalid input folder";
    case RunCheck::kIncorrectOutputFolder: return "Incorrect output folder";
    case RunCheck::kInvalidOutputFolder: return "Invalid output folder";
    case RunCheck::kInvalidConversionType: return "Invalid conversion type";
    case RunCheck::kInvalidBitDepth: return "Invalid " + request.output_extension + "-bpp value";
    case RunCheck::kInvalidJpgQuality: return "Invalid jpg-quality value";
    case RunCheck::kInvalidWidth: return "Invalid width value";
    case RunCheck::kInvalidHeight: return "Invalid height value";
    case RunCheck::kInvalidBrightness: return "Invalid brightness value";
    case RunCheck::kInvalidContrast: return "Invalid contrast value";
    case RunCheck::kInvalidGamma: return "Invalid gamma value";
    case RunCheck::kDrawingUnavailable: return "Cannot load the drawing module: " + value;
    case RunCheck::kInvalidWatermarkFont: return "Invalid watermark font";
    case RunCheck::kInvalidWatermarkText: return "Invalid watermark text";
    case RunCheck::kEmptyWatermarkImage:
    case RunCheck::kInvalidWatermarkImage: return "Invalid watermark image";
    case RunCheck::kEmptyInputList:
    case RunCheck::kEmptyOutputFolder:
    case RunCheck::kPassed: break;
  }
  return "Invalid parameters";
}

// The debug listing of the run's settings, in its fixed order, up to the place where
// the failed check stands (the whole listing when every check passed).
void ListRun(const Settings& s, const RunRequest& request, RunCheck failed,
             const std::function<void(const std::string&)>& dbg) {
  // One line per setting: its label and its value, both as the setting table gives them.
  const auto row = [&](SettingField field) {
    if (const SettingDef* def = FindSetting(field)) dbg(std::string(def->label) + ": " + SettingListingText(s, *def));
  };
  const auto stops_at = [&](std::initializer_list<RunCheck> checks) {
    for (RunCheck check : checks)
      if (check == failed) return true;
    return false;
  };
  if (stops_at({RunCheck::kInvalidPixelLimit, RunCheck::kInvalidJobs})) return;
  dbg("Input: " + request.input);
  if (stops_at({RunCheck::kInvalidInputFile, RunCheck::kIncorrectInputFolder, RunCheck::kInvalidInputFolder}))
    return;
  dbg("Output: " + request.output_shown);
  if (stops_at({RunCheck::kIncorrectOutputFolder, RunCheck::kInvalidOutputFolder})) return;
  dbg("Conversion: " + request.output_extension);
  if (stops_at({RunCheck::kInvalidConversionType})) return;

  const std::string& ext = request.output_extension;
  // The output format's own settings, its depth first.
  dbg(AsciiUpper(ext) + " BPP: " + Num(BitDepthSettingOf(s, ext)));
  for (const SettingDef& def : SettingTable())
    if (def.group == "Output" && def.format == ext && !def.label.empty() && !def.label.ends_with(" BPP"))
      dbg(std::string(def.label) + ": " + SettingListingText(s, def));
  if (stops_at({RunCheck::kInvalidBitDepth, RunCheck::kInvalidJpgQuality})) return;

  if (s.do_image_rotation != 0) {
    row(&Settings::image_rotation_type);
    row(&Settings::transform_image_rotation);
    row(&Settings::image_rotation_back_color);
  }
  if (s.do_image_resize != 0) {
    dbg("Width: " + Num(s.image_width) + " " + Word(kSizeUnitKeywords, s.image_width_unit));
    if (stops_at({RunCheck::kInvalidWidth})) return;
    dbg("Height: " + Num(s.image_height) + " " + Word(kSizeUnitKeywords, s.image_height_unit));
    if (stops_at({RunCheck::kInvalidHeight})) return;
    row(&Settings::keep_aspect_ratio);
    row(&Settings::image_resize_type);
    row(&Settings::image_resize_algorithm);
    // Listed only when asked for, so that the listing without it stays as it was.
    if (s.fast_resize != 0) row(&Settings::fast_resize);
  }
  row(&Settings::do_image_flip_horizontal);
  row(&Settings::do_image_flip_vertical);
  if (s.do_image_color_correction != 0) {
    row(&Settings::image_brightness);
    if (stops_at({RunCheck::kInvalidBrightness})) return;
    row(&Settings::image_contrast);
    if (stops_at({RunCheck::kInvalidContrast})) return;
    row(&Settings::image_gamma);
    if (stops_at({RunCheck::kInvalidGamma})) return;
    row(&Settings::image_invert);
  }
  row(&Settings::do_image_greyscale);
  if (s.do_image_threshold != 0) row(&Settings::image_threshold);

  row(&Settings::do_frame);
  if (s.do_frame == 1) {
    row(&Settings::solid_left);
    row(&Settings::solid_right);
    row(&Settings::solid_top);
    row(&Settings::solid_bottom);
    row(&Settings::solid_left_color);
    row(&Settings::solid_right_color);
    row(&Settings::solid_top_color);
    row(&Settings::solid_bottom_color);
    row(&Settings::solid_opacity);
  }

  row(&Settings::do_watermark);
  if (s.do_watermark == 1) {
    row(&Settings::text);
    row(&Settings::font);
    row(&Settings::font_size);
    row(&Settings::font_leading);
    row(&Settings::font_color);
    row(&Settings::font_style);
    row(&Settings::font_effect);
    row(&Settings::text_antialiasing);
    row(&Settings::text_alignment);
    row(&Settings::text_padding);
    row(&Settings::text_opacity);
    row(&Settings::back_color);
    row(&Settings::back_opacity);
    row(&Settings::text_boundary);
    row(&Settings::text_position);
    dbg("Watermark offset (x/y): " + Num(s.text_x_offset) + "/" + Num(s.text_y_offset));
    row(&Settings::text_rotation);
    row(&Settings::text_size);
    if (stops_at({RunCheck::kInvalidWatermarkFont, RunCheck::kInvalidWatermarkText})) return;
  } else if (s.do_watermark == 2) {
    row(&Settings::image);
    row(&Settings::image_greyscale);
    row(&Settings::image_opacity);
    row(&Settings::image_boundary);
    row(&Settings::image_position);
    dbg("Watermark offset (x/y): " + Num(s.image_x_offset) + "/" + Num(s.image_y_offset));
    row(&Settings::watermark_image_rotation);
    row(&Settings::image_size);
    if (stops_at({RunCheck::kEmptyWatermarkImage, RunCheck::kInvalidWatermarkImage})) return;
  }

  row(&Settings::filename_mask);
  row(&Settings::file_timestamp);
  if (s.file_timestamp == 2) row(&Settings::custom_timestamp);
  row(&Settings::keep_subfolders);
}

// A file's lines in the debug listing. A file that could not be read has no output
// name of its own; its line shows the last name given, as the listing always has.
void ListFile(const FileResult& result, std::string& last_output) {
  if (result.outcome == FileOutcome::kSkipped) return;
  ConsoleWriteLine("Processing: " + result.input);
  if (!result.output.empty()) last_output = result.output;
  ConsoleWriteLine("Saving As: " + last_output);
  ConsoleWriteLine(result.converted() ? "OK" : "Not OK");
  for (const std::string& reason : result.reasons) ConsoleWriteLine(reason);
}

// Ctrl+C or SIGTERM asks the run to stop: no new file is taken, a picture still being
// decoded is given up, a file past its decoding is finished (its output is complete,
// or its temporary file removed), and the summary is printed. A second signal ends the
// program at once.
volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int signal_number) {
  g_interrupted = 1;
  TheProgressState().running = false;  // lock-free atomic stores are safe here
  TheProgressState().decoding = false;
  std::signal(signal_number, SIG_DFL);
}

class InterruptGuard {
 public:
  InterruptGuard() {
    // A signal that came before (see InstallInterruptHandlers) still counts.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &old_int_);
    sigaction(SIGTERM, &action, &old_term_);
  }
  ~InterruptGuard() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
  }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
  bool Interrupted() const { return g_interrupted != 0; }

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

namespace {

template <class Procedure>
void RunOnThread(ProgressState& progress, Procedure procedure) {
  progress.Reset();
  if (g_interrupted != 0) progress.running = progress.decoding = false;  // a signal that came in between
  std::thread worker(procedure);
  worker.join();
}

// Converts the items on a worker thread and collects every file's record, in list
// order. In debug mode each file's lines are printed as its result arrives; with
// draw_progress the progress line is drawn instead, and cleared before this returns.
RunSummary ConvertAndList(const RunPlan& plan, const std::vector<RunItem>& items, ProgressState& progress,
                          bool debug, bool draw_progress, std::vector<FileResult>& records) {
  progress.Reset();
  if (g_interrupted != 0) progress.running = progress.decoding = false;
  RunSummary summary;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    summary = RunConversion(plan, items, progress);
    {
      std::lock_guard<std::mutex> guard(progress.lock);
      done = true;
    }
    progress.changed.notify_all();
  });
  ProgressLine line(draw_progress);
  ProgressFigures figures;
  figures.total = static_cast<int64_t>(items.size());
  const auto started = std::chrono::steady_clock::now();
  // The line is drawn at most ten times a second; without it the loop only collects.
  const auto wait = std::chrono::milliseconds(draw_progress ? 100 : 200);
  std::string last_output;
  while (true) {
    std::vector<FileResult> results;
    bool finished = false;
    {
      std::unique_lock<std::mutex> lock(progress.lock);
      progress.changed.wait_for(lock, wait, [&] { return done || !progress.results.empty(); });
      results.swap(progress.results);
      finished = done;
      figures.failed = progress.failed_count;
    }
    for (FileResult& result : results) {
      if (result.outcome != FileOutcome::kSkipped) ++figures.done;
      figures.pixels += int64_t{result.width_in} * result.height_in;
      if (debug) ListFile(result, last_output);
      records.push_back(std::move(result));
    }
    if (finished) break;
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    line.Update(figures);
  }
  line.Clear();
  worker.join();
  return summary;
}

// Prints the dry run's line for each item and its counts; the count of files a run
// would refuse or fail to save goes to standard error when there are any. Status 0 when
// no output collides with another, would replace an input or would be refused, 2
// otherwise.
int PrintDryRun(const RunPlan& plan, const std::vector<RunItem>& items, const std::vector<std::string>& guarded) {
  int64_t counts[5] = {0, 0, 0, 0, 0};
  for (const DryRunEntry& entry : PlanDryRun(plan, items, guarded)) {
    ConsoleWriteLine(DryRunLine(entry));
    ++counts[static_cast<int>(entry.kind)];
  }
  ConsoleWriteLine("Dry run: " + Num(static_cast<int64_t>(items.size())) + " files, " +
                   Num(counts[static_cast<int>(DryRunKind::kNew)]) + " new, " +
                   Num(counts[static_cast<int>(DryRunKind::kExists)]) + " exist, " +
                   Num(counts[static_cast<int>(DryRunKind::kCollides)]) + " collide, " +
                   Num(counts[static_cast<int>(DryRunKind::kReplacesInput)]) + " would replace an input");
  const int64_t refused = counts[static_cast<int>(DryRunKind::kRefused)];
  if (refused > 0) ConsoleErrorLine("Dry run: " + Num(refused) + " would be refused or fail to save");
  const bool clashes = counts[static_cast<int>(DryRunKind::kCollides)] +
                           counts[static_cast<int>(DryRunKind::kReplacesInput)] + refused > 0;
  return clashes ? kExitPartial : kExitSuccess;
}

}  // namespace

int RunBatch(Settings& settings, ConversionState& state, bool quiet, const std::vector<std::string>& profiles,
             const BatchOptions& options) {
  const bool debug = state.run_mode == "DEBUG";
  const auto status = [&](const std::string& line) {
    if (!quiet) ConsoleWriteLine(line);
  };
  const auto dbg = [&](const std::string& line) {
    if (debug) ConsoleWriteLine(line);
  };

  status(CatalogueText("General", "Preparing"));
  RunRequest request;
  request.face = RunFace::kCommandLine;
  request.input = state.input_base;
  request.output_folder = state.output_folder;
  request.output_extension = state.output_extension;
  const RunCheckResult checked = CheckRun(request, settings);
  // The run's watermark font and picture are held until the run ends, however it ends.
  const RunOverlaysRelease release_overlays;
  ListRun(settings, request, checked.failed, dbg);
  if (!checked.passed()) {
    ConsoleWriteLine("Error: " + CheckMessage(checked.failed, request, checked.value));
    return kExitFailure;
  }
  for (const std::string& line : OutputSettingWarnings(request.output_extension, settings)) ConsoleErrorLine(line);

  state.current_file = request.input_file;
  state.input_base = request.input_base;
  request.read_files = profiles;
  if (IsListFileName(state.current_file)) request.read_files.push_back(state.current_file);
  state.output_folder = request.output_folder;
  state.output_extension = request.output_extension;
  if (state.input_format.empty()) state.input_format = InputFormats().front();
  RunPlan plan = PrepareRun(request, settings, state);
  if (plan.numbers_in_picture && JobsFor(settings.jobs) > 1)
    dbg("Jobs: 1 (the watermark text shows the file's number)");

  static_assert(std::atomic<bool>::is_always_lock_free);
  const InterruptGuard interrupts;
  status(CatalogueText("General", "Importing"));
  ProgressState& progress = TheProgressState();
  InputListMap& list = TheInputList();
  int32_t added = 0;
  if (!state.input_base.empty()) {
    RunOnThread(progress, [&] { ScanInputFolder(settings, state, list, progress); });
    added = progress.result_count;
  } else if (IsListFileName(state.current_file)) {
    RunOnThread(progress, [&] { ReadListFile(settings, state, list, progress); });
    added = progress.result_count;
  } else {
    added = AddInputFile(state.current_file, settings, state, list) ? 1 : 0;
  }
  status(FillPlaceholders(CatalogueText("Msg", "Import complete"), std::to_string(added)));

  // The files of this process: the whole list, or the positions of its shard. In a
  // shard each file keeps the "%n%" of its position in the whole list, and no output
  // may replace an input of another shard.
  const std::vector<RunItem> all = RunItemsOf(list);
  std::vector<RunItem> items;
  std::vector<int32_t> positions;  // each item's position in the whole list
  for (size_t i = 0; i < all.size(); ++i) {
    const int32_t position = static_cast<int32_t>(i + 1);
    if (!options.shard.Holds(position)) {
      plan.read_files.push_back(all[i].path);
      continue;
    }
    items.push_back(all[i]);
    if (options.shard.count > 1) items.back().number = plan.run.file_counter + position - 1;
    positions.push_back(position);
  }

  // The report never takes the place of a file of the run: an input (of any shard), a
  // file the run reads, or an output it plans. A report file that is there already is
  // guarded like an input, so that no output replaces it either.
  if (!options.report.empty()) {
    std::vector<std::string> inputs;
    inputs.reserve(all.size());
    for (const RunItem& item : all) inputs.push_back(item.path);
    std::vector<PlannedOutput> planned;
    planned.reserve(items.size());
    // Names are foreseen without decoding any picture; a name that only a decode would
    // tell is checked again before the report is written.
    for (DryRunEntry& entry : PlanDryRun(plan, items, {}, false))
      planned.push_back(PlannedOutput{std::move(entry.input), std::move(entry.output)});
    const std::string taken = CheckReportTarget(options.report, inputs, plan.read_files, planned);
    if (!taken.empty()) {
      ConsoleErrorLine("Error: " + taken);
      return kExitFailure;
    }
    if (FileExists(options.report)) plan.read_files.push_back(options.report);
  }

  // The report holds a record for every file of this process; files the run did not
  // reach are marked skipped. A report that cannot be written makes the status 1.
  std::vector<FileResult> records;
  const auto finish = [&](int exit_status) {
    if (options.report.empty()) return exit_status;
    std::vector<FileResult> report(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      report[i].position = positions[i];
      report[i].input = items[i].path;
      report[i].outcome = FileOutcome::kSkipped;
    }
    for (FileResult& record : records) {
      const size_t at = static_cast<size_t>(record.position - 1);
      if (at >= items.size()) continue;
      record.position = positions[at];
      report[at] = std::move(record);
    }
    // An output whose name could not be foreseen (it holds the picture's size, the time
    // or a random number) may have taken the report's name: the report then leaves it.
    std::vector<PlannedOutput> written;
    for (const FileResult& record : report)
      if (record.converted()) written.push_back(PlannedOutput{record.input, record.output});
    if (const std::string taken = CheckReportTarget(options.report, {}, {}, written); !taken.empty()) {
      ConsoleErrorLine("Error: " + taken);
      return kExitFailure;
    }
    std::string why;
    if (!WriteReport(options.report, report, &why)) {
      ConsoleWriteLine("Error: Cannot write the report " + options.report + ": " + why);
      return kExitFailure;
    }
    return exit_status;
  };

  if (interrupts.Interrupted()) {
    ConsoleWriteLine(CatalogueText("Msg", "Conversion is not complete"));
    return finish(kExitInterrupted);
  }
  if (added == 0) {
    ConsoleWriteLine(CatalogueText("Msg", "Conversion is not complete"));
    ConsoleWriteLine(CatalogueText("Msg", "Empty input files"));
    return finish(kExitFailure);
  }
  if (options.dry_run) return PrintDryRun(plan, items, plan.read_files);
  const int32_t count = static_cast<int32_t>(items.size());
  if (count == 0) {
    // A shard beyond the end of a short list has nothing to do, which is no failure.
    status(FillPlaceholders(CatalogueText("Msg", "Files converted"), "0", "0"));
    return finish(kExitSuccess);
  }

  status(CatalogueText("General", "Converting"));
  const RunSummary summary =
      ConvertAndList(plan, items, progress, debug, WantsProgressLine(quiet, debug), records);
  state.file_counter = summary.file_counter;
  state.random_number = summary.random_number;
  const int32_t converted = summary.converted;
  const std::string summary_line =
      FillPlaceholders(CatalogueText("Msg", "Files converted"), std::to_string(converted), std::to_string(count));

  if (interrupts.Interrupted() || summary.out_of_space) {
    // The run was cut short: say so whatever the quiet flag, with what was done.
    ConsoleWriteLine(CatalogueText("Msg", "Conversion is not complete"));
    ConsoleWriteLine(summary_line);
    if (summary.out_of_space) {
      ConsoleWriteLine("Error: The output file system is full");
      return finish(kExitOutOfSpace);
    }
    return finish(kExitInterrupted);
  }
  if (converted == 0) {
    ConsoleWriteLine(CatalogueText("Msg", "Conversion is not complete"));
    return finish(kExitFailure);
  }
  status(CatalogueText("Msg", "Conversion complete"));
  status(summary_line);
  return finish(converted == count ? kExitSuccess : kExitPartial);
}

}  // namespace pictavon
