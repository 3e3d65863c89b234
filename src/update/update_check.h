// The check for a newer version: a small text file fetched over HTTP whose body starts
// with the newest version number, compared with this program's own number. The check
// itself shows nothing; the desktop face hands in its message boxes as UpdateDialogs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/http_client.h"
#include "settings/settings.h"

namespace pictavon {

/// What a check found.
enum class UpdateVerdict {
  kNewVersion,         // the file names a newer version: offer the program's page
  kNoUpdate,           // the file names this version or an older one
  kConnectionProblem,  // no number could be read: no network, no answer, an error page
};

struct UpdateOutcome {
  UpdateVerdict verdict = UpdateVerdict::kConnectionProblem;
  int32_t version = 0;  // the number read from the file; 0 when none
};

/// Where the update file is fetched from, and how long the exchange may take.
struct UpdateSource {
  std::string url;
  std::chrono::milliseconds time_limit = kHttpTimeLimit;
};

/// The maker's update file, or the address in the environment variable
/// PICTAVON_UPDATE_URL when it is set and not empty; the standard time limit.
UpdateSource DefaultUpdateSource();

/// The number at the start of text: blanks and tabs skipped, an optional sign, then
/// decimal digits, or "$" and hexadecimal digits, or "%" and binary digits; 0 when
/// there is no number. A number beyond 32 bits gives the nearest 32-bit one.
int32_t LeadingNumber(std::string_view text);

/// The verdict on a fetched body start (HttpGet's result): 0 is a connection problem,
/// up to this program's version number no update, above it a new version.
UpdateOutcome JudgeUpdateText(std::string_view text);

/// Whether a response's status line says 200: "HTTP/" and a version, blanks, "200", then
/// a blank or the end of the line.
bool IsSuccessResponse(std::string_view response);

/// Fetches the update file with the product title as user agent and judges its body when
/// the server answered 200; any other answer is a connection problem. Blocks
/// for at most source.time_limit and touches no shared state, so a window may run it on
/// a thread of its own and show the outcome afterwards; everything below that shows
/// texts belongs on the main thread (the catalogue and the dialogs live there).
UpdateOutcome CheckForUpdate(const UpdateSource& source = DefaultUpdateSource());

/// The desktop face's message boxes and its opener. ask shows a Yes / No question with
/// the question icon and returns true on Yes.
struct UpdateDialogs {
  std::function<bool(const std::string& title, const std::string& text)> ask;
  std::function<void(const std::string& title, const std::string& text)> show_information;
  std::function<void(const std::string& text)> show_error;
  std::function<void(const std::string& target)> open;
};

/// Shows an outcome with the catalogue's texts: the download question for a new version
/// (Yes opens the program's page), the "No Update" information, or the
/// "Internet connection problems!" error.
void ShowUpdateOutcome(const UpdateOutcome& outcome, const UpdateDialogs& dialogs);

/// The Updates command: CheckForUpdate, then ShowUpdateOutcome.
void RunUpdateCheck(const UpdateDialogs& dialogs, const UpdateSource& source = DefaultUpdateSource());

/// Days between scheduled checks for an Update Range: 1, 7, 30, 90, 180 for 0 to 4,
/// 30 for any other value but 5 (never), which has none.
int UpdateIntervalDays(int32_t update_range);

/// Whether the start-up check is due at now: never for Update Range 5, otherwise once
/// now is later than Update Date plus the interval.
bool UpdateIsDue(const Settings& settings, LocalSeconds now);

/// The start-up check: when it is due, asks whether to check, checks and shows the
/// outcome on Yes, and on either answer moves Update Date to now (the settings file
/// keeps it when it is written). True when the question was asked.
bool UpdateSchedule(Settings& settings, const UpdateDialogs& dialogs,
                    const UpdateSource& source = DefaultUpdateSource());

}  // namespace pictavon
