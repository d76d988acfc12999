// Prints the code pages of the console it runs in, for tests that check a
// program left them as they were: "console code pages: <output> <input>".
#include <windows.h>

#include <cstdio>

int main() {
  char line[64];
  int n = std::snprintf(line, sizeof line, "console code pages: %u %u\r\n", GetConsoleOutputCP(),
                        GetConsoleCP());
  DWORD put = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(n), &put, nullptr);
  return 0;
}
