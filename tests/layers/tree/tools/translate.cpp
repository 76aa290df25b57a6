// Writes the one source of gen that the row tree compiles.
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  std::ofstream(argv[1]) << "#include \"gen.h\"\nint gen_value() { return GEN_VALUE; }\n";
  return 0;
}
