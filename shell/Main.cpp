// belkarn: the restricted shell for a bulletin-board system's operator.
// The program's wiring: every module's start-up in order, the banner in
// every mode, then the mode the argument rule chooses.
#include "config/ConfigBlock.h"
#include "config/ConfigScreen.h"
#include "forms/FormEngine.h"
#include "forms/KeyReader.h"
#include "shell/Shell.h"
#include "support/dos/DosPath.h"
#include "support/dos/SelfExe.h"
#include "support/screen/Renderer.h"
#include "support/system/Console.h"
#include "support/system/Exec.h"

namespace {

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
