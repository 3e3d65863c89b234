/*
 * Starts quillmer as a child process with posix_spawn in a private environment and collects its
 * outcome. StartQuillmer derives every side path from the home prefix: output goes to home +
 * ".stdout" and home + ".stderr", and the configuration and runtime folders to ".config" and
 * ".run". WaitQuillmer must be given the same home string to find the output again. RunQuillmer
 * chains the two calls.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace pictavon::test {

std::vector<std::string> RunResult::OutLines() const {
  std::vector<std::string> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool AnyLineContains(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

RunResult RunQuillmer(const std::vector<std::string>& args, const std::string& cwd,
                      const std::string& home, const std::string& binary) {
  const int pid = StartQuillmer(args, cwd, home, binary);
  // A failed spawn gives the default result: status -1 and no output.
  if (pid <= 0) return RunResult{};
  return WaitQuillmer(pid, home);
}

int StartQuillmer(const std::vector<std::string>& args, const std::string& cwd, const std::string& home,
                  const std::string& binary, DisplayUse display) {
  const std::string out_path = home + ".stdout";
  const std::string err_path = home + ".stderr";
  const std::string config = home + ".config";
  const std::string runtime = home + ".run";
  // mkdir fails without harm on an existing folder, so a second run with the same home reuses both
  // folders.
  mkdir(config.c_str(), 0700);
  mkdir(runtime.c_str(), 0700);

  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    // The three location variables are dropped here and set again below, so the child never sees
    // two values. The display variables are dropped only for DisplayUse::kNone.
    if (v.rfind("HOME=", 0) == 0 || v.rfind("XDG_CONFIG_HOME=", 0) == 0 ||
        v.rfind("XDG_RUNTIME_DIR=", 0) == 0 ||
        (display == DisplayUse::kNone && (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0)))
      continue;
    env_text.push_back(v);
  }
  env_text.push_back("HOME=" + home);
  env_text.push_back("XDG_CONFIG_HOME=" + config);
  env_text.push_back("XDG_RUNTIME_DIR=" + runtime);

  // envp and argv point into the strings of env_text and argv_text, which must stay alive until
  // posix_spawn returns.
  std::vector<char*> envp;
  for (auto& v : env_text) envp.push_back(v.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_text{binary.empty() ? std::string(QuillmerBinary()) : binary};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  pid_t pid = 0;
  // argv[0] is taken as the path itself, with no PATH search.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

RunResult WaitQuillmer(int pid, const std::string& home) {
  RunResult result;
  int wstatus = 0;
  struct rusage usage {};
  // If the wait fails, status stays -1 and out and err stay empty.
  if (wait4(pid, &wstatus, 0, &usage) != pid) return result;
  // A child killed by signal 9 reports 137, above any normal exit status.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.out = ReadFile(home + ".stdout");
  result.err = ReadFile(home + ".stderr");
  // On Linux, ru_maxrss is counted in kilobytes.
  result.max_rss_kb = usage.ru_maxrss;
  return result;
}

}  // namespace pictavon::test
