// Shared pieces of the driver tests: a clean run state, a private scratch
// folder with HOME, TMPDIR and the XDG folders inside it, and a recording
// start view.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/start_view.h"
#include "platform/error_sink.h"
#include "driver/run_settings.h"
#include "platform/ui_ops.h"

namespace kav::test {

namespace fs = std::filesystem;

// The run of the current test, or of one case of it: what the code under
// test reads and updates, renewed by ResetRunState and readable afterwards.
using TestRun = ModuleRun;

inline std::unique_ptr<TestRun>& CurrentTestRun() {
  static std::unique_ptr<TestRun> run;
  return run;
}

inline void ResetRunState() {
  CurrentTestRun().reset();
  CurrentTestRun() = std::make_unique<TestRun>();
  g_errors.Reset();
}

// What the script and the command line would have set, for a test to set
// in their place.
inline ScriptSettings& TestSettings() {
  if (!CurrentTestRun()) ResetRunState();
  return *CurrentTestRun()->settings;
}
inline ModuleOptions& TestOptions() {
  if (!CurrentTestRun()) ResetRunState();
  return *CurrentTestRun()->options;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const fs::path& path, const std::string& text, bool executable = false) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  if (executable) fs::permissions(path, fs::perms::owner_all);
}

inline void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

inline void UnsetEnv(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    // The system's temporary folder as it was before any test redirected it.
    static const fs::path base = fs::temp_directory_path();
    std::random_device random;
    do {
      root_ = base / ("kavdrv" + std::to_string(random() % 1000000000u));
    } while (!fs::create_directory(root_));
    home_ = root_ / "home";
    dest_ = root_ / "dest";
    tmp_ = root_ / "tmp";
    fs::create_directories(home_);
    fs::create_directories(dest_);
    fs::create_directories(tmp_);
    oldCwd_ = fs::current_path();
    SetEnv("HOME", home_.string().c_str());
    SetEnv("TMPDIR", tmp_.string().c_str());
    SetEnv("TMP", tmp_.string().c_str());
    SetEnv("TEMP", tmp_.string().c_str());
    UnsetEnv("XDG_CONFIG_HOME");
    UnsetEnv("XDG_DATA_HOME");
    fs::current_path(dest_);
  }
  void TearDown() override {
    fs::current_path(oldCwd_);
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
    ResetRunState();
  }
  fs::path root_, home_, dest_, tmp_, oldCwd_;
};

// Records the log lines written while it lives.
class LogRecorder : public SilentInterface {
 public:
  void AppendLog(const char* text, bool) override { lines.push_back(text); }
  std::vector<std::string> lines;

 private:
  FrontEndScope scope_{this};
};

// Records every call as one text line, in order.
class RecordingView : public StartView {
 public:
  std::vector<std::string> calls;
  std::string destination;
  bool acceptLicense = true;
  bool answerYes = true;

  void SetDestination(const char* folder) override {
    destination = folder;
    calls.push_back("dest " + destination);
  }
  void GetDestination(char* out, size_t capacity) override {
    snprintf(out, capacity, "%s", destination.c_str());
  }
  void AddDestinationChoice(const char* folder) override {
    calls.push_back(std::string("choice ") + folder);
  }
  void EnableDestination(bool on) override { calls.push_back(on ? "dest on" : "dest off"); }
  void SelectDestination() override { calls.push_back("dest select"); }
  void EnableBrowse(bool on) override { calls.push_back(on ? "browse on" : "browse off"); }
  void EnableInstall(bool on) override { calls.push_back(on ? "install on" : "install off"); }
  void SetInstallLabel(const char* text) override { calls.push_back(std::string("label ") + text); }
  void SetTitle(const char* text) override { calls.push_back(std::string("title ") + text); }
  void ShowStartText(const char* text) override { calls.push_back(std::string("text ") + text); }
  void PrepareLog(bool clear) override { calls.push_back(clear ? "log clear" : "log keep"); }
  void SetLicenseTitle(const char* text) override {
    calls.push_back(std::string("license title ") + text);
  }
  bool RunLicenseDialog(const char* text) override {
    calls.push_back(std::string("license ") + text);
    return acceptLicense;
  }
  bool AskYesNo(const char* question, const char* title) override {
    calls.push_back(std::string("ask ") + question + "|" + title);
    return answerYes;
  }
  bool ConfirmStop() override {
    calls.push_back("ask stop");
    return answerYes;
  }
  void ShowWarning(const char* text, const char* caption) override {
    calls.push_back(std::string("warn ") + caption + "|" + text);
  }
  void EndDialog(int result) override { calls.push_back("end " + std::to_string(result)); }
  void IssueInstall(bool immediately) override {
    calls.push_back(immediately ? "install send" : "install post");
  }
  bool HideForWait() override {
    calls.push_back("hide");
    return true;
  }
  void ShowAfterWait() override { calls.push_back("show"); }

  bool Has(const std::string& call) const {
    for (auto& c : calls)
      if (c == call) return true;
    return false;
  }
};

}  // namespace kav::test
