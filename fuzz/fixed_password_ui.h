// Front end for fuzz targets: silent, and every password prompt answers
// "pw" (the password the encrypted seeds were made with).
#pragma once
#include "platform/run_status.h"
#include "platform/ui_ops.h"

class FixedPasswordUi : public kav::SilentInterface {
 public:
  bool AskPassword(kav::PasswordKind, const char*) override { return kav::Password().Set("pw", 2); }
};
