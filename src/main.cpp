// Program start: the program folder, the command line, output routing, the ROM image.
#include "main.h"

#include <cstdio>

char g_base[1024];
const char* g_romArg;
bool g_shots;
bool g_audioOld;
bool g_consoleFilter = true;
const char* g_netHost;
const char* g_netJoin;
int g_netDelay;
int g_mpStart;
unsigned g_hiddenTest;
int g_virtualPads;
const char* g_shotTag = "run";
uint8_t* g_rom;
uint8_t* g_cov;
uint32_t g_romCrc;

bool parseOptions(int, char**, StartOptions* o) { *o = StartOptions{}; return true; }
int appMain(int, char**) { return 1; }
std::string basePath(const char* name) { return std::string(g_base) + name; }
Vexa* newVexa() { return nullptr; }
void runFrame(Vexa*, bool (*)(Cpu*)) {}
uint32_t ramHash(Vexa*) { return 0; }
uint32_t crc32(const uint8_t*, size_t) { return 0; }
bool loadRom(const char*) { return false; }
bool importRom() { return false; }
