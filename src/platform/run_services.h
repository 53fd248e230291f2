// The services of a run: where the portable code calls up into whoever runs
// it (the front end, the driver, a tool or a test). Given when the run's
// records are made and reached through Services(), like the other records.
#pragma once
#include "platform/run_status.h"

namespace kav {

class UserInterface;

struct RunServices {
  // The front end (null: the silent one, which answers every prompt Cancel).
  UserInterface* ui = nullptr;
  // How the process ends after a fatal stop (null: the system's exit). A
  // tool or fuzz target that survives a run's stop puts its own here; it
  // must not return.
  void (*exitProcess)(int code) = nullptr;
  // What a fatal stop removes after the front end has shown it: the
  // driver's temporary folder (null: nothing).
  void (*cleanUpTemp)() = nullptr;
  // The loaded translation of the message texts; it may rewrite the text in
  // place (buffer of capacity bytes). Null: the built-in texts.
  void (*translate)(char* text, unsigned capacity) = nullptr;
  // A front end's own wording of a built-in text (null: the built-in one),
  // used where no translation replaced the text: texts that speak of windows
  // and buttons read differently on a terminal, and keep their translation key.
  const char* (*wording)(int id) = nullptr;
};

template <>
RunServices& RunRecord<RunServices>::Idle();
inline const RunServices& Services() { return RunRecord<RunServices>::Current(); }

// Another front end for as long as this lives (a tool's command, a test, a
// read that must show nothing), with the run's other services kept.
class FrontEndScope {
 public:
  explicit FrontEndScope(UserInterface* ui) : record_(With(ui)) {}

 private:
  static RunServices With(UserInterface* ui) {
    RunServices services = Services();
    services.ui = ui;
    return services;
  }
  RunRecord<RunServices> record_;
};

}  // namespace kav
