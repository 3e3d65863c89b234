/*
 * Fetches a small update file over HTTP, reads the number at the start of its body and compares it
 * with the program's own version number. Dialog callbacks from the caller then show the verdict. A
 * failed exchange or any status other than 200 yields the default outcome: a connection problem
 * with version 0. UpdateSchedule is the start-up path: UpdateIsDue adds the interval for Update
 * Range to the stored Update Date, and once the check is due the question is asked and the date
 * moved.
 */
#include "update/update_check.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "cli/version.h"
#include "platform/product_links.h"
#include "settings/options.h"
#include "text/catalogue.h"

namespace pictavon {
namespace {

constexpr int64_t kSecondsADay = 86'400;

}  // namespace

UpdateSource DefaultUpdateSource() {
  UpdateSource source;
  const char* given = std::getenv(kUpdateUrlVariable);
  // A variable that is set but empty counts as unset, so the built-in address is used.
  source.url = given != nullptr && *given != '\0' ? given : kUpdateFileUrl;
  return source;
}

int32_t LeadingNumber(std::string_view text) {
  // For empty or all-blank text find_first_not_of gives npos; min turns that into the text's size,
  // so substr yields an empty view instead of throwing.
  const size_t start = std::min(text.find_first_not_of(" \t"), text.size());
  const int64_t value = ReadNum64(text.substr(start));
  // Clamped, not truncated: a leading 5000000000 gives 2147483647.
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

UpdateOutcome JudgeUpdateText(std::string_view text) {
  UpdateOutcome outcome;
  outcome.version = LeadingNumber(text);
  // 0 also stands for a body with no leading number, which is judged a connection problem; a
  // negative number is no update.
  if (outcome.version == 0) {
    outcome.verdict = UpdateVerdict::kConnectionProblem;
  } else if (outcome.version <= kVersionNumber) {
    outcome.verdict = UpdateVerdict::kNoUpdate;
  } else {
    outcome.verdict = UpdateVerdict::kNewVersion;
  }
  return outcome;
}

bool IsSuccessResponse(std::string_view response) {
  // "HTTP/" major "." minor, one or more blanks, "200", then a blank or the line's end.
  constexpr std::string_view kProtocol = "HTTP/";
  if (response.substr(0, kProtocol.size()) != kProtocol) return false;
  size_t at = kProtocol.size();
  const auto digits = [&] {
    const size_t start = at;
    while (at < response.size() && response[at] >= '0' && response[at] <= '9') ++at;
    return at > start;
  };
  if (!digits() || at >= response.size() || response[at] != '.') return false;
  ++at;
  if (!digits() || at >= response.size() || response[at] != ' ') return false;
  while (at < response.size() && response[at] == ' ') ++at;
  // For "HTTP/1.1 200 OK" the blanks are skipped up to "200" and a blank follows it, so it passes;
  // "HTTP/1.1 2000" fails on the last check because "0" follows.
  if (response.substr(at, 3) != "200") return false;
  at += 3;
  // A response that ends right after "200" is refused, since a following character is required.
  return at < response.size() && (response[at] == ' ' || response[at] == '\r' || response[at] == '\n');
}

UpdateOutcome CheckForUpdate(const UpdateSource& source) {
  const HttpResult result = HttpExchange(source.url, ProductTitle(), source.time_limit);
  // Only the file itself counts: an error page or a redirection may well start with a
  // number ("404 Not Found"), which is no version.
  if (!result.ok() || !IsSuccessResponse(result.response)) return UpdateOutcome{};
  return JudgeUpdateText(ResponseBodyStart(result.response));
}

void ShowUpdateOutcome(const UpdateOutcome& outcome, const UpdateDialogs& dialogs) {
  switch (outcome.verdict) {
    case UpdateVerdict::kConnectionProblem:
      if (dialogs.show_error) dialogs.show_error(CatalogueText("Msg", "Internet connection problems"));
      return;
    case UpdateVerdict::kNoUpdate:
      if (dialogs.show_information) {
        dialogs.show_information(CatalogueText("Msg", "No Update"), CatalogueText("Msg", "No Update Text"));
      }
      return;
    case UpdateVerdict::kNewVersion:
      // open runs only after Yes; without an ask callback the page is never offered.
      if (dialogs.ask && dialogs.ask(CatalogueText("Msg", "New Update"), CatalogueText("Msg", "New Update Text")) &&
          dialogs.open) {
        dialogs.open(kProgramPage);
      }
      return;
  }
}

void RunUpdateCheck(const UpdateDialogs& dialogs, const UpdateSource& source) {
  ShowUpdateOutcome(CheckForUpdate(source), dialogs);
}

int UpdateIntervalDays(int32_t update_range) {
  switch (update_range) {
    case 0: return 1;
    case 1: return 7;
    case 2: return 30;
    case 3: return 90;
    case 4: return 180;
    case 5: return 0;
    default: return 30;
  }
}

bool UpdateIsDue(const Settings& settings, LocalSeconds now) {
  const int days = UpdateIntervalDays(settings.update_range);
  if (days == 0) return false;
  // A date from the settings file can be anything; one so far back or ahead that the
  // sum would overflow is simply due or not due.
  const int64_t interval = int64_t{days} * kSecondsADay;
  // The sum is only formed when it stays within int64; the lower end needs no guard because
  // interval is always positive here.
  if (settings.update_date > std::numeric_limits<int64_t>::max() - interval) return false;
  // Strictly later: with Update Range 1 the interval is 604800 seconds, and a now exactly 604800
  // after Update Date is not yet due.
  return now > settings.update_date + interval;
}

bool UpdateSchedule(Settings& settings, const UpdateDialogs& dialogs, const UpdateSource& source) {
  const LocalSeconds now = LocalNow();
  if (!UpdateIsDue(settings, now)) return false;
  if (dialogs.ask &&
      dialogs.ask(CatalogueText("Msg", "Check for Updates"), CatalogueText("Msg", "Ask check for updates"))) {
    RunUpdateCheck(dialogs, source);
  }
  // Read again rather than reusing now, so the stored date is taken after the question and any
  // check have ended; it moves whatever the answer.
  settings.update_date = LocalNow();
  return true;
}

}  // namespace pictavon
