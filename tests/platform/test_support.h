// Helpers shared by the platform tests: a scripted front end and a scratch
// folder that is removed afterwards.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/run_services.h"
#include "platform/ui_ops.h"

namespace kav::test {

class ScriptedUi : public UserInterface {
 public:
  std::vector<std::string> lines;
  std::vector<bool> errorFlags;
  std::vector<std::string> retryPrompts;
  std::vector<bool> retryAnswers;  // consumed front to back; Cancel when empty
  int fatalStops = 0;

  void AppendLog(const char* text, bool isError) override {
    lines.emplace_back(text);
    errorFlags.push_back(isError);
  }
  void SetProgress(uint64_t, uint64_t) override {}
  void PumpOneMessage() override {}
  void FatalStop() override { ++fatalStops; }
  bool AskPassword(PasswordKind, const char*) override { return false; }
  bool PromptNextVolume(char*, size_t) override { return false; }
  ReplaceChoice ShowReplacePrompt(const char*, uint64_t, uint32_t) override {
    return ReplaceChoice::Cancel;
  }
  bool ShowRenamePrompt(char*, size_t) override { return false; }
  bool OfferWriteRetry(const char* name) override {
    retryPrompts.emplace_back(name);
    if (retryAnswers.empty()) return false;
    bool answer = retryAnswers.front();
    retryAnswers.erase(retryAnswers.begin());
    return answer;
  }
};

// A ScriptedUi as the run's front end for the lifetime of the object.
class UiScope {
 public:
  ScriptedUi ui;

 private:
  FrontEndScope scope_{&ui};
};

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  // Full narrow path of a name inside the folder.
  std::string Path(const std::string& name) const;
  const std::filesystem::path& Root() const { return root_; }

 private:
  std::filesystem::path root_;
};

std::string ReadWholeFile(const std::string& path);

}  // namespace kav::test
