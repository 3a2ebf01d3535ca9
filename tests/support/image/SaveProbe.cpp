// save_probe: a small program that carries the configuration record like the
// real one, so the save can be tried on copies of it without a terminal.
//   save_probe offset            prints the record's file offset
//   save_probe dump              prints the record's texts, one a line, and the level
//   save_probe save [EDITS]      applies the edits, then SaveConfigBlock
//   save_probe kill STEP [EDITS] the same, killed by SIGKILL after step STEP
//   save_probe fail STEP [EDITS] the same, the step failing with error 31
//   save_probe replaced [EDITS]  puts another file in its own place, then saves
//   save_probe hold STEP [EDITS] the same as save, but after step STEP prints
//                                "held" and waits for the end of its input
//   save_probe await [EDITS]     prints "ready", waits for the end of its
//                                input, then saves
// EDITS: reply=TEXT (LockedReply), log=TEXT (LogFileName), level=N, long (a
// 255-character DirReply), short (LogFileName cut to 5 characters).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/ConfigBlock.h"
#include "support/image/SelfExe.h"

namespace {

int StopAt = -1;

int KillHook(SelfExeStep step)
{
    if (static_cast<int>(step) == StopAt) raise(SIGKILL);
    return 0;
}

int FailHook(SelfExeStep step) { return static_cast<int>(step) == StopAt ? 31 : 0; }

// Tells the test where it stands and waits until the test closes our input.
void Await(const char* word)
{
    std::printf("%s\n", word);
    std::fflush(stdout);
    char rest[64];
    while (std::fread(rest, 1, sizeof rest, stdin) > 0) {
    }
}

int HoldHook(SelfExeStep step)
{
    if (static_cast<int>(step) == StopAt) Await("held");
    return 0;
}

void ApplyEdit(const std::string& edit)
{
    if (edit.rfind("reply=", 0) == 0) SetSlotText(ConfigBlock.LockedReply, Str(edit.substr(6)));
    if (edit.rfind("log=", 0) == 0) SetSlotText(ConfigBlock.LogFileName, Str(edit.substr(4)));
    if (edit.rfind("level=", 0) == 0)
        SetConfigLogLevel(ConfigBlock, static_cast<std::int16_t>(std::atoi(edit.c_str() + 6)));
    if (edit == "long") SetSlotText(ConfigBlock.DirReply, Str(std::string(255, 'L')));
    if (edit == "short") SetSlotText(ConfigBlock.LogFileName, Str("C:\\AB"));
}

void Dump()
{
    const TextSlot* slots[] = {&ConfigBlock.LogFileName,       &ConfigBlock.LockedCommands[0],
                               &ConfigBlock.LockedCommands[1], &ConfigBlock.LockedCommands[2],
                               &ConfigBlock.LockedDirs[0],     &ConfigBlock.LockedDirs[1],
                               &ConfigBlock.LockedDirs[2],     &ConfigBlock.ExtListFileName,
                               &ConfigBlock.CarrierCheck,      &ConfigBlock.LockedReply,
                               &ConfigBlock.DirReply,          &ConfigBlock.WildcardReply};
    for (const TextSlot* slot : slots) std::printf("%s\n", std::string(SlotText(*slot).View()).c_str());
    std::printf("%d\n", ConfigLogLevel(ConfigBlock));
}

}  // namespace

int main(int argc, char** argv)
{
    if (!SelfExeStartup(&ConfigBlock)) return 90;
    std::string mode = argc > 1 ? argv[1] : "";
    int first = 2;
    if (mode == "offset") std::printf("%lld\n", static_cast<long long>(SelfExeRecordOffset()));
    if (mode == "dump") Dump();
    if (mode == "offset" || mode == "dump") return 0;
    if (mode == "kill" || mode == "fail" || mode == "hold") {
        StopAt = argc > 2 ? std::atoi(argv[2]) : -1;
        SelfExeSetStepHook(mode == "kill" ? KillHook : mode == "fail" ? FailHook : HoldHook);
        first = 3;
    } else if (mode == "await") {
        Await("ready");
    } else if (mode == "replaced") {
        // Another program file where this one was started from, as an upgrade would leave it.
        std::string other = std::string(SelfExePath()) + ".other";
        if (std::FILE* f = std::fopen(other.c_str(), "wb")) {
            std::fputs("another program", f);
            std::fclose(f);
        }
        if (std::rename(other.c_str(), SelfExePath()) != 0) return 92;
    } else if (mode != "save") {
        return 91;
    }
    for (int i = first; i < argc; ++i) ApplyEdit(argv[i]);
    SaveConfigBlock();
    std::printf("saved\n");
    return 0;
}
