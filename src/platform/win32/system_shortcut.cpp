// Windows side of shortcuts: special folders and shell links written
// through the shell's link object.
#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

#include <cstring>

#include "platform/system.h"

namespace kav::sys {
namespace {

// The public identifiers, defined here so no extra import library is needed.
const CLSID kClsidShellLink = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kIidShellLinkA = {0x000214EE, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kIidPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

}  // namespace

bool SpecialFolder(int id, char* out, size_t capacity) {
  IMalloc* allocator = nullptr;
  if (SHGetMalloc(&allocator) != S_OK || !allocator) return false;
  LPITEMIDLIST list = nullptr;
  char path[MAX_PATH] = {};
  bool ok = SUCCEEDED(SHGetSpecialFolderLocation(nullptr, id, &list)) && list &&
            SHGetPathFromIDListA(list, path);
  if (list) allocator->Free(list);
  allocator->Release();
  size_t length = std::strlen(path);
  if (!ok || length >= capacity) return false;
  std::memcpy(out, path, length + 1);
  return true;
}

const char* ShortcutExtension() { return ".lnk"; }

bool WriteShortcut(const char* target, const char* linkPath, const char* description,
                   const char* arguments, const char* iconLocation, const char* workingFolder) {
  OleInitialize(nullptr);
  IShellLinkA* link = nullptr;
  bool saved = false;
  if (SUCCEEDED(CoCreateInstance(kClsidShellLink, nullptr, CLSCTX_INPROC_SERVER, kIidShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    link->SetPath(target);
    link->SetDescription(description);
    if (iconLocation) link->SetIconLocation(iconLocation, 0);
    if (arguments) link->SetArguments(arguments);
    if (workingFolder) link->SetWorkingDirectory(workingFolder);
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(kIidPersistFile, reinterpret_cast<void**>(&file)))) {
      WCHAR wide[MAX_PATH];
      if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, wide, MAX_PATH) > 0)
        saved = SUCCEEDED(file->Save(wide, TRUE));
      file->Release();
    }
    link->Release();
  }
  OleUninitialize();
  return saved;
}

void NotifyFolderChanged(const char* folder) {
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, folder, nullptr);
}

}  // namespace kav::sys
