// Security descriptors ("ACL") and alternate data streams ("STM") stored in
// service blocks after a file entry.
#pragma once

namespace kav {

class ArchiveReader;

void ApplyNtfsBlock(ArchiveReader& archive, const char* name,
                    const char16_t* wideName);
void ApplySecurity(ArchiveReader& archive, const char* name, const char16_t* wideName);
void ApplyStream(ArchiveReader& archive, const char* name, const char16_t* wideName);
// Asks once per process for the security and restore privileges.
void EnablePrivileges();

}  // namespace kav
