#include "run/run_worker.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/pipeline.h"
#include "engine/random.h"
#include "platform/files.h"

namespace pictavon {

namespace {

using Clock = std::chrono::steady_clock;

bool IsFullDisk(const SaveError& error) { return error.errno_value == ENOSPC || error.errno_value == EDQUOT; }

class Run {
 public:
  Run(const RunPlan& plan, const std::vector<RunItem>& items, ProgressState& progress)
      : plan_(plan),
        items_(items),
        progress_(progress),
        // Jobs may run this far ahead of the oldest file not yet committed; it bounds
        // the temporary files waiting on the disk.
        window_(static_cast<size_t>(plan.jobs) * 2),
        counter_(plan.run.file_counter),
        random_(plan.run.random_number) {
    // Every input's identity, and those of the files the run reads, so that no output
    // can replace one.
    for (const RunItem& item : items_)
      if (const auto identity = IdentityOf(item.path)) guards_.inputs.insert(*identity);
    for (const std::string& path : plan.read_files)
      if (const auto identity = IdentityOf(path)) guards_.inputs.insert(*identity);
  }

  RunSummary Go() {
    std::vector<std::thread> helpers;
    for (int32_t i = 1; i < plan_.jobs; ++i) {
      try {
        helpers.emplace_back([this] { Job(); });
      } catch (const std::system_error&) {
        break;  // fewer threads than asked for: the run still goes on
      }
    }
    Job();
    for (std::thread& helper : helpers) helper.join();

    RunSummary summary;
    summary.converted = converted_;
    summary.failed = failed_;
    summary.out_of_space = halted_;
    summary.file_counter = counter_;
    summary.random_number = random_;
    {
      std::lock_guard<std::mutex> guard(progress_.lock);
      progress_.result_count = converted_;
    }
    progress_.changed.notify_all();
    return summary;
  }

 private:
  struct Pending {
    FileConversion conversion;
    Clock::time_point started;
    std::vector<std::string> made_folders;  // the subfolder levels the job made for the file
  };

  void Job() {
    size_t index = 0;
    uint64_t generation = 0;
    ConversionState file;
    while (Take(index, generation, file)) {
      const Clock::time_point started = Clock::now();
      FileConversion conversion;
      std::vector<std::string> made;
      const int folder_error = plan_.settings.keep_subfolders != 0 ? EnsureOutputSubfolder(file, &made) : 0;
      if (IsFullDisk(SaveError{folder_error, {}})) {
        // The file cannot be written, and neither can any after it.
        conversion.loaded = true;
        conversion.error = SaveError{folder_error, "Cannot create the folder " + file.output_folder +
                                                       file.current_subfolder + ": " + std::strerror(folder_error)};
        conversion.messages.push_back("Save failed: " + conversion.error.message);
      } else {
        conversion = ConvertToTemp(plan_.settings, file, &progress_.decoding);
      }
      Finish(index, generation, Pending{std::move(conversion), started, std::move(made)});
    }
  }

  // Waits until the next file may be taken; false when the run is over for this job.
  bool Take(size_t& index, uint64_t& generation, ConversionState& file) {
    std::unique_lock<std::mutex> lock(lock_);
    while (true) {
      if (halted_ || !progress_.running || next_take_ >= items_.size()) return false;
      if (progress_.paused) {
        // Checked again after a short while: the face clears the flag without a signal.
        wake_.wait_for(lock, std::chrono::milliseconds(15));
        continue;
      }
      if (next_take_ >= next_commit_ + (one_by_one_ ? 1 : window_) || (one_by_one_ && in_flight_ > 0)) {
        wake_.wait_for(lock, std::chrono::milliseconds(100));
        continue;
      }
      break;
    }
    index = next_take_++;
    generation = generation_;
    ++in_flight_;
    file = plan_.run;
    file.current_file = items_[index].path;
    file.current_subfolder = items_[index].subfolder;
    // What a watermark text shows; with several jobs the text shows neither.
    file.file_counter = items_[index].number != 0 ? items_[index].number : counter_;
    file.random_number = random_;
    {
      std::lock_guard<std::mutex> guard(progress_.lock);
      progress_.processed_count = static_cast<int32_t>(index + 1);
      progress_.progress_file = items_[index].path;
    }
    return true;
  }

  // Hands a converted file back and commits every file that is now next in list order.
  void Finish(size_t index, uint64_t generation, Pending pending) {
    std::lock_guard<std::mutex> lock(lock_);
    --in_flight_;
    made_folders_.insert(pending.made_folders.begin(), pending.made_folders.end());
    if (generation != generation_) {
      // Taken before the run went back to an earlier file: it is taken again later.
      if (pending.conversion.written) unlink(pending.conversion.temp_path.c_str());
      wake_.notify_all();
      return;
    }
    pending_.emplace(index, std::move(pending));
    for (auto next = pending_.find(next_commit_); next != pending_.end(); next = pending_.find(next_commit_)) {
      if (!Commit(next_commit_, next->second)) {
        GoBackOneByOne();
        break;
      }
      pending_.erase(next);
      ++next_commit_;
    }
    wake_.notify_all();
  }

  // A file found the disk full while other files of the run were being written or
  // waited on it: it might have fitted alone. The other files' temporary files go, and
  // the run goes on from that file one file at a time, so that it ends where it would
  // have ended with one job.
  void GoBackOneByOne() {
    for (auto& [index, pending] : pending_)
      if (pending.conversion.written) unlink(pending.conversion.temp_path.c_str());
    pending_.clear();
    next_take_ = next_commit_;
    one_by_one_ = true;
    ++generation_;
  }

  // Names and commits one file, in list order; called under lock_. False (and nothing
  // published) when the file is to be converted again one by one.
  bool Commit(size_t index, Pending& pending) {
    FileConversion& conversion = pending.conversion;
    FileResult result;
    result.position = static_cast<int32_t>(index + 1);
    result.input = items_[index].path;
    result.width_in = conversion.width_in;
    result.height_in = conversion.height_in;

    if (halted_) {
      // The run ended at an earlier file that did not fit.
      if (conversion.written) unlink(conversion.temp_path.c_str());
      result.outcome = FileOutcome::kSkipped;
      RemoveEmptySubfolders(index);
      Publish(std::move(result));
      return true;
    }
    if (conversion.stopped) {
      // The run was stopped while the picture was decoded: the file is left as one the
      // run did not reach, with the reason.
      result.outcome = FileOutcome::kSkipped;
      result.reasons = std::move(conversion.messages);
      result.milliseconds =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pending.started).count();
      RemoveEmptySubfolders(index);
      Publish(std::move(result));
      return true;
    }

    ConversionState file = plan_.run;
    file.current_file = items_[index].path;
    file.current_subfolder = items_[index].subfolder;
    file.file_counter = items_[index].number != 0 ? items_[index].number : counter_;
    file.random_number = random_;
    const bool ok = CommitConversion(plan_.settings, file, conversion, &guards_);
    if (conversion.loaded) result.output = file.output_path;
    result.width_out = conversion.width;
    result.height_out = conversion.height;
    result.reasons = std::move(conversion.messages);
    if (ok) {
      result.outcome = FileOutcome::kConverted;
      result.bytes_written = conversion.bytes;
      ++converted_;
      ++counter_;
      random_ = NewRandomNumber();
    } else {
      if (IsFullDisk(conversion.error)) {
        if (!one_by_one_ && (in_flight_ > 0 || pending_.size() > 1)) return false;
        // Every further file would fail on a full file system too.
        halted_ = true;
        progress_.out_of_space = true;
      }
      result.outcome = conversion.refused ? FileOutcome::kRefused : FileOutcome::kFailed;
      ++failed_;
      if (result.reasons.empty()) result.reasons.emplace_back("Failed: the file could not be converted");
      RemoveEmptySubfolders(index);
    }
    result.milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pending.started).count();
    Publish(std::move(result));
    return true;
  }

  // A file that was not converted leaves no folder behind: the levels of its subfolder
  // that this run made are removed again, innermost first, while they are empty and no
  // file taken after it (whose output may go there) is still to be committed. Called
  // under lock_.
  void RemoveEmptySubfolders(size_t index) {
    if (plan_.settings.keep_subfolders == 0 || made_folders_.empty()) return;
    const std::string& subfolder = items_[index].subfolder;
    const std::string top = subfolder.substr(0, subfolder.find('/') + 1);
    if (top.empty()) return;
    for (size_t later = index + 1; later < next_take_; ++later)
      if (items_[later].subfolder.starts_with(top)) return;
    std::string folder = plan_.run.output_folder + subfolder;
    while (folder.size() > plan_.run.output_folder.size()) {
      if (made_folders_.count(folder) == 0 || rmdir(folder.c_str()) != 0) break;
      made_folders_.erase(folder);
      folder.pop_back();
      folder = FolderPart(folder);
    }
  }

  void Publish(FileResult result) {
    {
      std::lock_guard<std::mutex> guard(progress_.lock);
      if (!result.converted() && result.outcome != FileOutcome::kSkipped) ++progress_.failed_count;
      progress_.results.push_back(std::move(result));
    }
    progress_.changed.notify_all();
  }

  const RunPlan& plan_;
  const std::vector<RunItem>& items_;
  ProgressState& progress_;
  const size_t window_;

  std::mutex lock_;  // guards everything below; taken before progress_.lock, never after
  std::condition_variable wake_;
  size_t next_take_ = 0;
  size_t next_commit_ = 0;
  std::map<size_t, Pending> pending_;
  OutputGuards guards_;
  std::set<std::string> made_folders_;  // subfolder levels this run made, each ending with "/"
  bool halted_ = false;
  bool one_by_one_ = false;  // after a full disk met with other files in flight
  uint64_t generation_ = 0;  // goes up when the run goes back to an earlier file
  int32_t in_flight_ = 0;    // files taken and not yet handed back
  int32_t counter_;
  int32_t random_;
  int32_t converted_ = 0;
  int32_t failed_ = 0;
};

}  // namespace

std::vector<RunItem> RunItemsOf(const InputListMap& list) {
  std::vector<RunItem> items;
  list.ForEach([&](const std::string& path, const InputItem& item) {
    if (item.present != 0) items.push_back(RunItem{path, item.subfolder});
  });
  return items;
}

RunSummary RunConversion(const RunPlan& plan, const std::vector<RunItem>& items, ProgressState& progress) {
  Run run(plan, items, progress);
  return run.Go();
}

RunSummary ConversionWorker(const RunPlan& plan, const InputListMap& list, ProgressState& progress) {
  return RunConversion(plan, RunItemsOf(list), progress);
}

}  // namespace pictavon
