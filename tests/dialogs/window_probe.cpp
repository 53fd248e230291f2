// The least a Windows GUI program can do: show a box at once. The
// first-window test times its launch as Wine's own start, the part of the
// module's start that no code of ours can shorten.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  MessageBoxA(nullptr, "Wine has started a program.", "Window probe", MB_OK);
  return 0;
}
