// What `kavpack create` shows while it works: one line on a terminal with
// the bytes done of the total, the rate, the time left and the file at hand,
// redrawn in place. Nothing at all when standard error is not a terminal.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kavpack {

// The writer's side: told where the work stands.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void Begin(uint64_t totalBytes) = 0;
  // A new file starts; its bytes count as done once Advance says so.
  virtual void Entry(const std::string& name) = 0;
  virtual void Advance(uint64_t bytes) = 0;
  // Bytes of the files at hand already coded, beyond those Advance counted:
  // a large file moves the line while it is packed.
  virtual void Working(uint64_t bytes) { (void)bytes; }
  virtual void End() = 0;
};

// Takes the progress line off the terminal from a signal handler (only
// async-signal-safe calls): an interrupted run leaves a clean line for the
// shell's prompt.
void ClearProgressLineFromSignal();

class ProgressLine : public ProgressSink {
 public:
  // fd: where the line goes; width: columns (0: ask the terminal, 80 when it
  // will not say). Inactive when fd is not a terminal, unless forced.
  explicit ProgressLine(FILE* stream, bool force = false, int width = 0);
  ~ProgressLine() override;

  void Begin(uint64_t totalBytes) override;
  void Entry(const std::string& name) override;
  void Advance(uint64_t bytes) override;
  void Working(uint64_t bytes) override;
  void End() override;
  // Takes the line off the screen so another message can be printed; it
  // comes back with the next redraw.
  void Clear();
  bool Active() const { return active_; }

  // The text of the line for these figures, at most width columns.
  static std::string Format(uint64_t done, uint64_t total, double seconds, const std::string& name,
                            int width);

 private:
  void Draw(bool force);

  FILE* stream_;
  bool active_;
  int width_;
  bool shown_ = false;
  uint64_t total_ = 0;
  uint64_t done_ = 0;
  uint64_t working_ = 0;
  std::string name_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace kavpack
