#include <cstdio>

int main() {
  std::puts("Varnok: built. The main window comes with the running program; nothing to show yet.");
  return 0;
}
