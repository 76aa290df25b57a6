// rc_patch <in> <out> <bank:addr> <old> <new>: copies a 4 MiB LoROM image with the byte at a
// bus address changed from <old> to <new> (hex). Refuses when the byte is not <old>, so that
// a change of the cartridge's layout shows instead of patching the wrong byte.
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: rc_patch <in> <out> <bank:addr> <old> <new>\n");
    return 2;
  }
  unsigned bank = 0, adr = 0;
  if (sscanf(argv[3], "%2x:%4x", &bank, &adr) != 2 || adr < 0x8000) {
    fprintf(stderr, "rc_patch: bad address %s\n", argv[3]);
    return 2;
  }
  unsigned long oldv = strtoul(argv[4], nullptr, 16), newv = strtoul(argv[5], nullptr, 16);
  FILE* f = fopen(argv[1], "rb");
  if (!f) {
    fprintf(stderr, "rc_patch: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<unsigned char> img(0x400000);
  size_t n = fread(img.data(), 1, img.size(), f);
  fclose(f);
  size_t off = ((size_t)(bank & 0x7f) << 15) | (adr & 0x7fff);
  if (n != img.size() || img[off] != oldv) {
    fprintf(stderr, "rc_patch: %s: byte at %s is not %02lx\n", argv[1], argv[3], oldv);
    return 1;
  }
  img[off] = (unsigned char)newv;
  f = fopen(argv[2], "wb");
  if (!f || fwrite(img.data(), 1, img.size(), f) != img.size()) {
    fprintf(stderr, "rc_patch: cannot write %s\n", argv[2]);
    if (f) fclose(f);
    return 1;
  }
  return fclose(f) == 0 ? 0 : 1;
}
