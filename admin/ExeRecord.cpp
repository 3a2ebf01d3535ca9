// Reading and saving the configuration record of another executable: its
// place comes from the record's dynamic symbol (support/image/ElfRecord.h),
// and a save is the shell's own atomic save applied to that file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "admin/Admin.h"
#include "support/dos/DosError.h"
#include "support/image/ElfRecord.h"
#include "support/image/SelfExe.h"

namespace {

struct SaveFailure {
    int DosError;
    const char* Why;
};

// SaveExeRecord's message ends in one of these texts. A code without a row here is still reported,
// by its number.
constexpr SaveFailure SaveFailures[] = {
    {DosFileNotFound, "the file is gone"},
    {DosPathNotFound, "its directory cannot be reached"},
    {DosAccessDenied,
     "access denied: the file and its directory need a write bit and write access, and the file must not "
     "have been replaced meanwhile"},
    {DosDiskWriteError, "the disk is full, or a file-size limit was reached"},
    {DosSharingViolation, "another save of the settings is in progress"},
};

// Fills exe.Record from exe.Offset, so Fd and Offset must be set first. pread may return fewer
// bytes than asked: if the first call gives 3000 of 3074, the next asks for 74 at Offset + 3000.
bool ReadRecord(ExeRecordFile& exe)
{
    auto* to = reinterpret_cast<unsigned char*>(&exe.Record);
    std::size_t done = 0;
    while (done < ConfigBlockBytes) {
        ssize_t n = pread(exe.Fd, to + done, ConfigBlockBytes - done, static_cast<off_t>(exe.Offset + done));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ends inside the record, which fails just as a read error does;
        // without this test the loop would never end.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

void AdminError(const std::string& message) { std::fprintf(stderr, "belkarn-admin: %s\n", message.c_str()); }

int AdminUsageOf(const char* form)
{
    std::fprintf(stderr, "Usage: belkarn-admin %s\n", form);
    return AdminUsage;
}

std::string SaveFailureText(int error)
{
    for (const SaveFailure& failure : SaveFailures)
        if (failure.DosError == error) return failure.Why;
    return "DOS error " + std::to_string(error);
}

std::string AdminDefaultExe()
{
    char dir[PATH_MAX];
    // The fallback has no directory, so OpenExeRecord looks for it in the current directory; PATH
    // is not searched.
    if (!SelfExeDir(dir, sizeof dir)) return "belkarn";
    return std::string(dir) + "/belkarn";
}

bool OpenExeRecord(const char* path, ExeRecordFile& exe)
{
    char real[PATH_MAX];
    // Both calls set errno, so one message serves either failure. The resolved path is what gets
    // opened and kept, because a save renames a copy over Path: given a link's own name, it would
    // replace the link and leave the program behind it unchanged.
    if (realpath(path, real) == nullptr || (exe.Fd = open(real, O_RDONLY | O_CLOEXEC)) < 0) {
        AdminError(std::string(path) + ": " + std::strerror(errno));
        return false;
    }
    exe.Path = real;
    exe.Offset = ElfRecordOffset(exe.Fd, "ConfigBlock", ConfigBlockBytes);
    if (exe.Offset < 0) {
        AdminError(std::string(path) + ": not a Belkarn shell executable (it holds no settings record)");
        return false;
    }
    if (!ReadRecord(exe)) {
        AdminError(std::string(path) + ": the settings record cannot be read");
        return false;
    }
    return true;
}

// Leaves exe as it was opened: after a successful save, Fd still refers to the replaced file and
// exe.Record holds the old settings. Open the path again to see the new ones.
bool SaveExeRecord(ExeRecordFile& exe, const ConfigBlockRecord& record)
{
    int error = ExeFileWriteRecord(exe.Path.c_str(), exe.Fd, exe.Offset, &record, ConfigBlockBytes);
    if (error == DosOk) return true;
    AdminError(exe.Path + ": not saved, " + SaveFailureText(error));
    return false;
}

void CloseExeRecord(ExeRecordFile& exe)
{
    if (exe.Fd >= 0) close(exe.Fd);
    // Makes a second call harmless, as is a call on a record that was never opened.
    exe.Fd = -1;
}
