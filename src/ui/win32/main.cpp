// Win32 front end of the module (placeholder until the dialogs land).
#include <windows.h>
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
