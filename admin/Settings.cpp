// show, set, export and import: the settings record of a shell executable,
// as the configuration form has it (config/ConfigFields.h), or whole.
//
// set takes what the form lets the operator type, and nothing else: each
// value must fit its field's positions, in characters the field's picture
// admits (forms/Picture.h, which also upper-cases paths and lists), and is
// then corrected as the form corrects it when it is left. Every value is
// judged before anything is saved: one refused value saves none.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "admin/Admin.h"
#include "config/ConfigFields.h"
#include "forms/Picture.h"
#include "support/text/Ascii.h"
#include "support/text/CodePage.h"

namespace {

// --- show ---

void AppendUtf8(std::string& out, char32_t u)
{
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

// The text as the form shows it on a UTF-8 terminal: the printable ASCII
// characters as they are, every other byte as its code page 437 glyph.
std::string ShownText(const Str& text)
{
    std::string out;
    for (char c : text.View()) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) out += c;
        else AppendUtf8(out, Cp437ToUnicode(byte));
    }
    return out;
}

// --- set ---

struct Setting {
    const ConfigField* Field;
    Str Text;
};

const ConfigField* FieldOfKey(const std::string& key)
{
    for (const ConfigField& field : ConfigFields)
        if (SameNameIgnoringCase(key, field.Key)) return &field;
    return nullptr;
}

std::string PictureRule(char picture)
{
    return picture == '#' ? "digits, '.', '-', 'e' or 'E'" : "a printable ASCII character";
}

// What the form would hold after the value was typed into an empty field;
// false, with the reason, when the form would not take it.
bool TypedText(const ConfigField& field, const std::string& value, Str& text, std::string& why)
{
    FieldPicture picture = PictureOfKind(field.Kind);
    if (value.size() > static_cast<std::size_t>(picture.Width)) {
        why = "at most " + std::to_string(picture.Width) + (picture.Width == 1 ? " character" : " characters") +
              ", not " + std::to_string(value.size());
        return false;
    }
    text.Clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
        char position = i == 0 ? picture.First : picture.Rest;
        auto byte = static_cast<unsigned char>(value[i]);
        char entered = byte >= 0x20 && byte < 0x7F ? PictureEntry(position, value[i]) : '\0';
        if (entered == '\0') {
            why = "character " + std::to_string(i + 1) + " must be " + PictureRule(position);
            return false;
        }
        text.Append(entered);
    }
    return true;
}

// One KEY=VALUE argument; false with a message when it cannot be set.
bool ParseSetting(const std::string& argument, std::vector<Setting>& settings)
{
    std::size_t equals = argument.find('=');
    const ConfigField* field = equals == std::string::npos ? nullptr : FieldOfKey(argument.substr(0, equals));
    if (field == nullptr) {
        AdminError("'" + argument + "': not KEY=VALUE with a known key (belkarn-admin show lists them)");
        return false;
    }
    for (const Setting& earlier : settings)
        if (earlier.Field == field) {
            AdminError(std::string(field->Key) + " is given twice");
            return false;
        }
    Setting setting{field, {}};
    std::string why;
    if (!TypedText(*field, argument.substr(equals + 1), setting.Text, why)) {
        AdminError(std::string(field->Key) + ": " + why);
        return false;
    }
    settings.push_back(setting);
    return true;
}

// The form's correction on leaving it, said on standard error when it
// changes what was given.
void Correct(Setting& setting)
{
    Str given = setting.Text;
    CorrectFieldText(setting.Field->Id, setting.Text);
    if (given == setting.Text) return;
    std::fprintf(stderr, "belkarn-admin: %s=%s is saved as %s=%s, as the configuration form corrects it\n",
                 setting.Field->Key, std::string(given.View()).c_str(), setting.Field->Key,
                 std::string(setting.Text.View()).c_str());
}

// --- export and import ---

bool WriteAll(int fd, const void* bytes, std::size_t count)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        ssize_t n = write(fd, p, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// All of standard input, up to one byte past a record (enough to tell that
// it is too long).
std::string ReadInput()
{
    std::string bytes;
    char buffer[4096];
    while (bytes.size() <= ConfigBlockBytes) {
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

// export and import move the raw record through a file or a pipe, never a
// terminal. -1 when the command line and the stream fd will do; otherwise
// the exit status, the reason said.
int StreamRefusal(int argc, const char* form, int fd, const char* why)
{
    if (argc != 1) return AdminUsageOf(form);
    if (!isatty(fd)) return -1;
    AdminError(why);
    return AdminUsage;
}

}  // namespace

int RunShow(int argc, char** argv)
{
    if (argc != 1) return AdminUsageOf("show EXE");
    ExeRecordFile exe;
    if (!OpenExeRecord(argv[0], exe)) return AdminFailed;
    for (const ConfigField& field : ConfigFields)
        std::printf("%s=%s\n", field.Key, ShownText(FieldText(exe.Record, field.Id)).c_str());
    CloseExeRecord(exe);
    return std::fflush(stdout) == 0 ? AdminOk : AdminFailed;
}

int RunSet(int argc, char** argv)
{
    if (argc < 2) return AdminUsageOf("set EXE KEY=VALUE...");
    std::vector<Setting> settings;
    for (int i = 1; i < argc; ++i)
        if (!ParseSetting(argv[i], settings)) return AdminUsage;
    ExeRecordFile exe;
    if (!OpenExeRecord(argv[0], exe)) return AdminFailed;
    ConfigBlockRecord record = exe.Record;
    for (Setting& setting : settings) {
        Correct(setting);
        StoreFieldText(record, setting.Field->Id, setting.Text);
    }
    bool saved = SaveExeRecord(exe, record);
    CloseExeRecord(exe);
    return saved ? AdminOk : AdminFailed;
}

int RunExport(int argc, char** argv)
{
    int refused = StreamRefusal(argc, "export EXE > FILE", STDOUT_FILENO,
                                "export writes the 3074 bytes of the settings record: send them to a file or a pipe");
    if (refused >= 0) return refused;
    ExeRecordFile exe;
    if (!OpenExeRecord(argv[0], exe)) return AdminFailed;
    bool written = WriteAll(STDOUT_FILENO, &exe.Record, ConfigBlockBytes);
    CloseExeRecord(exe);
    if (!written) AdminError("the record could not be written to standard output");
    return written ? AdminOk : AdminFailed;
}

int RunImport(int argc, char** argv)
{
    int refused = StreamRefusal(argc, "import EXE < FILE", STDIN_FILENO,
                                "import reads the 3074 bytes that export writes: give them on standard input");
    if (refused >= 0) return refused;
    std::string bytes = ReadInput();
    if (bytes.size() != ConfigBlockBytes) {
        AdminError("import takes exactly the 3074 bytes that export writes, not " +
                   (bytes.size() > ConfigBlockBytes ? std::string("more") : std::to_string(bytes.size())));
        return AdminUsage;
    }
    ExeRecordFile exe;
    if (!OpenExeRecord(argv[0], exe)) return AdminFailed;
    ConfigBlockRecord record;
    std::memcpy(&record, bytes.data(), ConfigBlockBytes);
    bool saved = SaveExeRecord(exe, record);
    CloseExeRecord(exe);
    return saved ? AdminOk : AdminFailed;
}
