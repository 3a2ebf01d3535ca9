// belkarn: the restricted shell for a bulletin-board system's operator.
// The program's wiring: every module's start-up in order, the banner in
// every mode, then the mode the argument rule chooses.
#include "config/ConfigBlock.h"
#include "config/ConfigScreen.h"
#include "forms/FormEngine.h"
#include "forms/KeyReader.h"
#include "shell/Shell.h"
#include "support/dos/DosPath.h"
#include "support/image/SelfExe.h"
#include "support/screen/Renderer.h"
#include "support/system/Console.h"
#include "support/system/Exec.h"

namespace {

// The break signals are handled, and the stop signals ignored, from the
// program's first instruction on: the loader runs .preinit_array entries
// before every other initialiser of the program and of its libraries, so
// keys arriving with the connection meet these dispositions. What remains
// before them is the kernel's exec and the dynamic loader's own work.
void SignalsAtFirstInstruction(int, char**, char**) { ConsoleSignalsEarly(); }

__attribute__((section(".preinit_array"), used)) void (*const EarlySignals)(int, char**,
                                                                            char**) = SignalsAtFirstInstruction;

void StartPlatform(char** argv)
{
    ConsoleStartup();
    SelfExeStartup(&ConfigBlock);
    ScreenStartup();
    KeyReaderStartup();
    IO_Startup();
    DriveStartup();
    ExecStartup(argv[0]);
    ConsoleBreakCheckOff();
}

}  // namespace

int main(int argc, char** argv)
{
    StartPlatform(argv);
    ShowBanner();
    int code = 0;
    switch (ApplyArgumentRule(argc, argv)) {
    case StartMode::Config: RunConfigScreen();  // ends the program
    case StartMode::Shell: code = RunShell(); break;
    case StartMode::Refused: break;
    }
    RestoreTerminal();
    return code;
}
