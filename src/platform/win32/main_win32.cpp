#include <windows.h>

#include "app/run_state.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { ExitProcess(static_cast<UINT>(drovik::RunScan())); }
