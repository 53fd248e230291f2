// kavpack: creates Kav archives and self-extractors (placeholder).
#include <cstdio>
int main() {
  std::fprintf(stderr, "kavpack: not built yet\n");
  return 1;
}
