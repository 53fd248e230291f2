#include "platform/run_status.h"

#include "platform/run_services.h"

namespace kav {
namespace {

// What the accessors give outside any run (a unit test of one function).
RunStatus g_idleStatus;
PasswordHolder g_idlePassword;
RunServices g_idleServices;

}  // namespace

template <>
RunStatus& RunRecord<RunStatus>::Idle() {
  return g_idleStatus;
}

template <>
PasswordHolder& RunRecord<PasswordHolder>::Idle() {
  return g_idlePassword;
}

template <>
RunServices& RunRecord<RunServices>::Idle() {
  return g_idleServices;
}

}  // namespace kav
