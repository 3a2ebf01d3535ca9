// show, set, export and import: the settings record of a shell executable,
// as the configuration form has it (config/ConfigFields.h), or whole.
//
// set takes what the form lets the operator type and keeps, and nothing
// else: each value must fit its field's positions, in characters the
// field's picture admits (forms/Picture.h, which also upper-cases paths and
// lists), and must be one that the form's corrections on leaving it leave
// as it is (a log level of 1, 2 or 3, a carrier check of Y or N and a port
// from 1 to 8): a value the form would change is refused, not saved as
// something else. import takes a record only when every field holds what
// the form could have saved. Every value is judged before anything is
// saved: one refused value saves none.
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

// What a field must hold for the form's correction on leaving to keep it.
const char* KeptRule(FieldKind kind)
{
    return kind == FieldKind::Level ? "the form takes 1, 2 or 3" : "the form takes Y or N, then a port from 1 to 8";
}

// True when the form's correction on leaving keeps the text as it is;
// otherwise why, with what the form would save instead.
bool CorrectionKeeps(const ConfigField& field, const Str& text, std::string& why)
{
    Str corrected = text;
    CorrectFieldText(field.Id, corrected);
    if (corrected == text) return true;
    why = "'" + std::string(text.View()) + "' would be saved as '" + std::string(corrected.View()) +
          "': " + KeptRule(field.Kind);
    return false;
}

// True when a stored text is one the form could have saved into the field:
// printable ASCII that the field's pictures keep as it is (capitals where
// they upper-case), a carrier check no longer than its two positions, and
// what the corrections keep. Longer texts than the field shows are kept by
// the form, so they pass.
bool FormCouldHaveSaved(const ConfigField& field, const Str& text, std::string& why)
{
    FieldPicture picture = PictureOfKind(field.Kind);
    if (field.Kind == FieldKind::Carrier && text.Size() > std::size_t(picture.Width)) {
        why = "'" + std::string(text.View()) + "' is longer than its " + std::to_string(picture.Width) + " positions";
        return false;
    }
    for (std::size_t i = 0; i < text.Size() && field.Kind != FieldKind::Level; ++i) {
        char c = text.View()[i];
        auto byte = static_cast<unsigned char>(c);
        bool printable = byte >= 0x20 && byte < 0x7F;
        if (printable && PictureEntry(i == 0 ? picture.First : picture.Rest, c) == c) continue;
        char shown[8];
        std::snprintf(shown, sizeof shown, "0x%02X", byte);
        char position = i == 0 ? picture.First : picture.Rest;
        bool upperCased = printable && PictureEntry(position, c) != '\0';
        why = "character " + std::to_string(i + 1) + " (" + shown + ") is not one the form saves there (" +
              (upperCased  ? std::string("it upper-cases it)")
               : printable ? "it takes " + PictureRule(position) + " only)"
                           : std::string("only printable ASCII)"));
        return false;
    }
    return CorrectionKeeps(field, text, why);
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
    if (!TypedText(*field, argument.substr(equals + 1), setting.Text, why) ||
        !CorrectionKeeps(*field, setting.Text, why)) {
        AdminError(std::string(field->Key) + ": " + why);
        return false;
    }
    settings.push_back(setting);
    return true;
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

// Every field of an imported record, judged as the form would have it;
// false after saying which field holds what the form could not have saved.
bool RecordFormCouldHaveSaved(const ConfigBlockRecord& record)
{
    for (const ConfigField& field : ConfigFields) {
        std::string why;
        if (FormCouldHaveSaved(field, FieldText(record, field.Id), why)) continue;
        AdminError(std::string("import refused, nothing written: ") + field.Key + ": " + why);
        return false;
    }
    return true;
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
    for (const Setting& setting : settings) StoreFieldText(record, setting.Field->Id, setting.Text);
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
    ConfigBlockRecord record;
    std::memcpy(&record, bytes.data(), ConfigBlockBytes);
    if (!RecordFormCouldHaveSaved(record)) return AdminUsage;
    ExeRecordFile exe;
    if (!OpenExeRecord(argv[0], exe)) return AdminFailed;
    bool saved = SaveExeRecord(exe, record);
    CloseExeRecord(exe);
    return saved ? AdminOk : AdminFailed;
}
