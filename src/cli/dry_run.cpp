#include "cli/dry_run.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "engine/jpeg/header.h"
#include "engine/naming.h"
#include "engine/pipeline.h"
#include "platform/files.h"
#include "platform/utf.h"

namespace pictavon {

namespace {

// The picture's size and components from the start of the file; zeros when unknown.
// The file is read in steps, and the header tried after each, so that most files are
// read no further than their first 64 KiB.
JpegHeader HeaderOf(const std::string& path) {
  JpegHeader header;
  FileDescriptor fd = OpenRegularFile(path);
  if (!fd.valid()) return header;
  std::vector<uint8_t> bytes;
  size_t size = 0;
  for (size_t step = size_t{64} << 10; size < kDryRunHeaderBytes; step *= 2) {
    bytes.resize(std::min(size + step, kDryRunHeaderBytes));
    const size_t before = size;
    while (size < bytes.size()) {
      const ssize_t got = read(fd.get(), bytes.data() + size, bytes.size() - size);
      if (got <= 0) break;
      size += static_cast<size_t>(got);
    }
    if (ReadJpegHeader(bytes.data(), size, header, nullptr)) return header;
    if (size < bytes.size() || size == before) break;  // the file ended
  }
  return JpegHeader{};
}

// Whether the names need the picture's size or depth: only then is its header read.
bool NamesNeedHeader(const Settings& settings, int32_t target_bpp) {
  const std::string mask = AsciiLower(settings.filename_mask);
  const auto holds = [&](std::string_view placeholder) { return mask.find(placeholder) != std::string::npos; };
  return holds("%width%") || holds("%height%") || (target_bpp == 0 && holds("%bpp%"));
}

}  // namespace

std::vector<DryRunEntry> PlanDryRun(const RunPlan& plan, const std::vector<RunItem>& items,
                                    const std::vector<std::string>& guarded) {
  std::set<FileIdentity> inputs;
  for (const std::string& path : guarded)
    if (const auto identity = IdentityOf(path)) inputs.insert(*identity);
  for (const RunItem& item : items)
    if (const auto identity = IdentityOf(item.path)) inputs.insert(*identity);

  std::map<std::string, std::string> named;            // output name -> the input that got it
  std::map<FileIdentity, std::string> named_existing;  // the same for names of existing files
  std::vector<DryRunEntry> entries;
  entries.reserve(items.size());
  int32_t counter = plan.run.file_counter;
  const bool read_headers = NamesNeedHeader(plan.settings, plan.run.target_bpp);
  for (const RunItem& item : items) {
    ConversionState file = plan.run;
    file.current_file = item.path;
    file.current_subfolder = item.subfolder;
    file.file_counter = item.number != 0 ? item.number : counter++;
    const JpegHeader header = read_headers ? HeaderOf(item.path) : JpegHeader{};
    file.image_width = static_cast<int32_t>(header.width);
    file.image_height = static_cast<int32_t>(header.height);
    file.target_bpp = plan.run.target_bpp != 0 ? plan.run.target_bpp : header.components * 8;

    DryRunEntry entry;
    entry.input = item.path;
    entry.output = BuildOutputPath(plan.settings, file);
    const auto identity = IdentityOf(entry.output);
    std::string earlier;
    if (const auto it = named.find(entry.output); it != named.end()) earlier = it->second;
    if (identity && earlier.empty())
      if (const auto it = named_existing.find(*identity); it != named_existing.end()) earlier = it->second;
    if (identity && inputs.count(*identity) != 0) {
      entry.kind = DryRunKind::kReplacesInput;
    } else if (!earlier.empty()) {
      entry.kind = DryRunKind::kCollides;
      entry.earlier = earlier;
    } else {
      entry.kind = identity ? DryRunKind::kExists : DryRunKind::kNew;
      named.emplace(entry.output, item.path);
      if (identity) named_existing.emplace(*identity, item.path);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string DryRunLine(const DryRunEntry& entry) {
  std::string line = entry.input + " -> " + entry.output;
  switch (entry.kind) {
    case DryRunKind::kNew: break;
    case DryRunKind::kExists: line += " (exists)"; break;
    case DryRunKind::kCollides: line += " (collides with " + entry.earlier + ")"; break;
    case DryRunKind::kReplacesInput: line += " (would replace an input)"; break;
  }
  return line;
}

}  // namespace pictavon
