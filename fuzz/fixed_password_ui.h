// Front end for fuzz targets: silent, and every password prompt answers
// "pw" (the password the encrypted seeds were made with).
#pragma once
#include <cstdio>

#include "platform/ui_ops.h"

class FixedPasswordUi : public kav::SilentInterface {
 public:
  bool AskPassword(kav::PasswordKind, const char*, char* out, size_t capacity) override {
    std::snprintf(out, capacity, "pw");
    return true;
  }
};
