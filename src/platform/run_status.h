// The records of one run. Whoever owns the run (main, a test, a fuzz target)
// makes them on its stack; the subsystems reach the live one through one
// accessor per record instead of a process-wide bag of fields.
#pragma once
#include <cstddef>

namespace kav {

// One record of the run in progress. While a RunRecord<T> lives, T's
// accessor reaches its value; an inner one (a test inside a run) hides the
// outer one until it ends. Without any, the accessor gives an idle record,
// so code that runs outside a run (a unit test of one function) still has
// one to read.
template <class T>
class RunRecord {
 public:
  RunRecord() : previous_(current_) { current_ = &value_; }
  explicit RunRecord(const T& initial) : value_(initial), previous_(current_) { current_ = &value_; }
  ~RunRecord() { current_ = previous_; }
  RunRecord(const RunRecord&) = delete;
  RunRecord& operator=(const RunRecord&) = delete;

  T& operator*() { return value_; }
  T* operator->() { return &value_; }

  static T& Current() { return current_ ? *current_ : Idle(); }

 private:
  // Defined once per record type in a source file: an inline static would be
  // a shared data section, which the Windows toolchain stores in the file
  // (over 7 KB of zeros) instead of leaving it to the zeroed memory.
  static T& Idle();

  T value_{};
  T* previous_;
  static inline T* current_ = nullptr;
};

// Cancel: Running until the user cancels or declines (Cancelled); Ended
// once the start dialog has been closed for good.
enum class CancelState : unsigned char { Running, Cancelled, Ended };

// What happens to a file that already exists: asked per file, always
// replaced, never replaced, or replaced when it is older than the entry.
enum class ReplacePolicy : unsigned char { Ask, Always, Never, Older };

// What the run is doing and how it went so far; every part of the run
// reads and updates it.
struct RunStatus {
  CancelState cancel = CancelState::Running;
  int errorCount = 0;
  ReplacePolicy replace = ReplacePolicy::Ask;  // the user's "to all" answers change it
  bool logStarted = false;
  bool extracting = false;
  bool finished = false;
  bool fatalStop = false;
  bool passwordMayBeWrong = false;  // an encrypted entry failed its CRC

  bool Cancelled() const { return cancel != CancelState::Running; }
  // The user's cancel; a dialog that has already ended stays ended.
  void Cancel() {
    if (cancel == CancelState::Running) cancel = CancelState::Cancelled;
  }
};

template <>
RunStatus& RunRecord<RunStatus>::Idle();
inline RunStatus& Status() { return RunRecord<RunStatus>::Current(); }

// The run's password: the one copy of what the user typed or the password
// file held. Wiped when cleared and when the run ends.
class PasswordHolder {
 public:
  static constexpr size_t kCapacity = 128;  // 127 bytes and a terminator

  PasswordHolder() = default;
  PasswordHolder(const PasswordHolder&) = delete;
  PasswordHolder& operator=(const PasswordHolder&) = delete;
  ~PasswordHolder() { Clear(); }

  // False (and nothing kept) when the text is empty or does not fit.
  bool Set(const char* text, size_t length);
  // Lets a prompt write the answer straight in, so that no second copy of
  // it is left on a stack: read(buffer, capacity) returns whether the user
  // answered. An unanswered or empty read leaves the holder clear.
  template <class Reader>
  bool ReadFrom(Reader&& read) {
    Clear();
    bool answered = read(bytes_, kCapacity);
    bytes_[kCapacity - 1] = 0;
    if (!answered || bytes_[0] == 0) Clear();
    return answered;
  }
  void Clear();

  bool Empty() const { return bytes_[0] == 0; }
  const char* View() const { return bytes_; }

 private:
  char bytes_[kCapacity] = {};
};

template <>
PasswordHolder& RunRecord<PasswordHolder>::Idle();
inline PasswordHolder& Password() { return RunRecord<PasswordHolder>::Current(); }

}  // namespace kav
