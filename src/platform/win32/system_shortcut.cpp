// Windows side of shortcuts: special folders and shell links written
// through the shell's link object.
#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

#include <cstring>

#include "platform/system.h"
#include "platform/win32/win32_names.h"

namespace kav::sys {
namespace {

// The public identifiers, defined here so no extra import library is needed.
const CLSID kClsidShellLink = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kIidShellLinkA = {0x000214EE, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kIidShellLinkW = {0x000214F9, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kIidPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

}  // namespace

// The special-folder id is resolved to a shell item list and then to a file-system path. The list
// must be freed through the shell allocator from SHGetMalloc, which is released afterwards.
bool SpecialFolder(int id, char* out, size_t capacity) {
  IMalloc* allocator = nullptr;
  if (SHGetMalloc(&allocator) != S_OK || !allocator) return false;
  LPITEMIDLIST list = nullptr;
  bool ok = SUCCEEDED(SHGetSpecialFolderLocation(nullptr, id, &list)) && list;
  if (ok && win32::WideSystem()) {
    wchar_t path[MAX_PATH] = {};
    ok = SHGetPathFromIDListW(list, path) && win32::FromWide(path, out, capacity);
  } else if (ok) {
    char path[MAX_PATH] = {};
    // The narrow path is copied only when it fits with its terminator.
    ok = SHGetPathFromIDListA(list, path) && std::strlen(path) < capacity;
    if (ok) std::memcpy(out, path, std::strlen(path) + 1);
  }
  if (list) allocator->Free(list);
  allocator->Release();
  return ok;
}

const char* ShortcutExtension() { return ".lnk"; }

namespace {

// The link's fields through either interface: both have the same methods,
// one taking narrow and one wide texts.
template <typename Link, typename Text>
void FillLink(Link* link, Text target, Text description, Text arguments, Text icon, Text folder) {
  // Target and description are always set. Icon, arguments and working folder are set only when
  // given.
  link->SetPath(target);
  link->SetDescription(description);
  if (icon) link->SetIconLocation(icon, 0);
  if (arguments) link->SetArguments(arguments);
  if (folder) link->SetWorkingDirectory(folder);
}

// The link object saves itself through its IPersistFile interface. The result is true only when
// Save succeeds.
bool SaveLink(IUnknown* link, LPCWSTR linkPath) {
  IPersistFile* file = nullptr;
  bool saved = false;
  if (SUCCEEDED(link->QueryInterface(kIidPersistFile, reinterpret_cast<void**>(&file)))) {
    saved = SUCCEEDED(file->Save(linkPath, TRUE));
    file->Release();
  }
  return saved;
}

}  // namespace

bool WriteShortcut(const char* target, const char* linkPath, const char* description,
                   const char* arguments, const char* iconLocation, const char* workingFolder) {
  // OLE is initialised for the shell link object and uninitialised after it is released, whichever
  // branch runs.
  OleInitialize(nullptr);
  bool saved = false;
  if (win32::WideSystem()) {
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(kClsidShellLink, nullptr, CLSCTX_INPROC_SERVER, kIidShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
      win32::WideName wideTarget(target), wideDescription(description), wideArguments(arguments),
          wideIcon(iconLocation), wideFolder(workingFolder), wideLink(linkPath);
      FillLink<IShellLinkW, LPCWSTR>(link, wideTarget, wideDescription, wideArguments, wideIcon,
                                      wideFolder);
      saved = SaveLink(link, wideLink);
      link->Release();
    }
  } else {
    IShellLinkA* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(kClsidShellLink, nullptr, CLSCTX_INPROC_SERVER, kIidShellLinkA,
                                   reinterpret_cast<void**>(&link)))) {
      FillLink<IShellLinkA, LPCSTR>(link, target, description, arguments, iconLocation,
                                     workingFolder);
      // IPersistFile::Save takes a wide path, so the narrow branch converts the link path with the
      // ANSI code page. A path that does not fit in MAX_PATH units fails the conversion and
      // nothing is saved.
      WCHAR wide[MAX_PATH];
      if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, wide, MAX_PATH) > 0)
        saved = SaveLink(link, wide);
      link->Release();
    }
  }
  OleUninitialize();
  return saved;
}

// SHCNE_UPDATEDIR tells the shell that the folder's contents changed, so open views of it refresh.
void NotifyFolderChanged(const char* folder) {
  if (win32::WideSystem())
    SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW, static_cast<LPCWSTR>(win32::WideName(folder)),
                   nullptr);
  else
    SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, folder, nullptr);
}

}  // namespace kav::sys
