// The Windows module: process entry, the user-interface libraries, the start
// dialog run to its end, and the end of the run.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include "driver/main_flow.h"
#include "driver/module_commands.h"
#include "driver/start_flow.h"
#include "driver/run_settings.h"
#include "ui/win32/front_end.h"
#include "ui/win32/system_libraries.h"

namespace {

// The rich edit libraries and the common controls, for the whole run.
class UiModules {
 public:
  UiModules() {
    richEdit1_ = kav::win::LoadSystemLibrary("riched32.dll");
    richEdit2_ = kav::win::LoadSystemLibrary("riched20.dll");
    InitCommonControls();
    // InitCommonControlsEx is missing on the oldest systems: looked up. The
    // library is imported, so it is normally loaded already, in the version
    // the manifest chose; a path into the system folder would bypass that.
    HMODULE loaded = GetModuleHandleA("COMCTL32.DLL");
    HMODULE controls = loaded ? loaded : kav::win::LoadSystemLibrary("COMCTL32.DLL");
    if (controls) {
      using InitExFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
      auto initEx = reinterpret_cast<InitExFn>(
          reinterpret_cast<void*>(GetProcAddress(controls, "InitCommonControlsEx")));
      if (initEx) {
        INITCOMMONCONTROLSEX classes = {sizeof classes, 0x7FF};
        initEx(&classes);
      }
      if (!loaded) FreeLibrary(controls);
    }
  }
  ~UiModules() {
    if (richEdit1_) FreeLibrary(richEdit1_);
    if (richEdit2_) FreeLibrary(richEdit2_);
  }

 private:
  HMODULE richEdit1_ = nullptr;
  HMODULE richEdit2_ = nullptr;
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Before anything loads a library by name.
  kav::win::RestrictDllSearch();

  // The run's records live as long as the run.
  kav::win::FrontEnd& frontEnd = kav::win::TheFrontEnd();
  kav::ModuleRun run({.ui = &frontEnd});
  kav::BeginRun(0, nullptr);
  if (kav::Options().action != kav::ModuleAction::Install) kav::win::RunCommandWithoutDialog(frontEnd);
  frontEnd.instance = instance;
  frontEnd.icon = LoadIconA(instance, MAKEINTRESOURCEA(100));
  frontEnd.bitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(101));
  {
    UiModules modules;
    // Auto-completion and the folder browser need COM on this thread before
    // the start dialog opens; the panes initialise OLE again (counted).
    HRESULT com = OleInitialize(nullptr);
    frontEnd.RunStartDialog();
    frontEnd.startPane.Release();
    frontEnd.licensePane.Release();
    if (SUCCEEDED(com)) OleUninitialize();
  }
  if (frontEnd.bitmap) DeleteObject(frontEnd.bitmap);
  if (kav::Options().action != kav::ModuleAction::Install) kav::EndCommandRun(frontEnd.commandResult_);
  kav::EndRun();
}
