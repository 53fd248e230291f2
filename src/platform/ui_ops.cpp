#include "platform/ui_ops.h"

namespace kav {
namespace {
SilentInterface g_silentUi;
UserInterface* g_ui = &g_silentUi;
}  // namespace

UserInterface& Ui() { return *g_ui; }

UserInterface* SetUi(UserInterface* ui) {
  UserInterface* previous = g_ui;
  g_ui = ui ? ui : &g_silentUi;
  return previous;
}

}  // namespace kav
