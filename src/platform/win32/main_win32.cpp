/*
 * Windows entry point: runs platform::ProgramMain and ends the process with its result as the exit
 * code.
 */
#include <windows.h>

#include "platform/platform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  ExitProcess(static_cast<UINT>(platform::ProgramMain()));
}
