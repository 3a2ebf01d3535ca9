// Canonical DOS text: a path split into its names, "." and ".." taken as
// DOS takes them, and the canonical text "C:\NAME\NAME" of those names.
// Nothing here touches the host or the drive's state.
#include "support/dos/DosPath.h"

#include <cstddef>
#include <string_view>

#include "support/dos/DosError.h"
#include "support/dos/DosNames.h"

namespace {

// The last name of a DOS path (after its last separator).
std::string_view LastDosName(std::string_view path)
{
    std::size_t at = path.size();
    while (at > 0 && !IsDosSeparator(path[at - 1])) --at;
    return Slice(path, at, path.size() - at);
}

}  // namespace

int AddParts(PathParts& parts, std::string_view text, bool (*isSeparator)(char), bool dosText)
{
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSeparator(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !isSeparator(text[i])) ++i;
        std::string_view name = Slice(text, start, i - start);
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (parts.Count > 0) --parts.Count;
            continue;
        }
        if (name.find('\0') != std::string_view::npos || parts.Count == MaxPathParts) return DosPathNotFound;
        if (dosText && name.front() == '.') return DosPathNotFound;
        parts.Items[parts.Count++] = PathPart{name.data(), name.size()};
    }
    return DosOk;
}

std::size_t DosLengthOf(const PathParts& parts)
{
    std::size_t length = 3;
    for (std::size_t i = 0; i < parts.Count; ++i) length += parts.Items[i].Length + (i > 0 ? 1 : 0);
    return length;
}

void SetDosText(const PathParts& parts, Str& out)
{
    out.Assign("C:\\");
    for (std::size_t i = 0; i < parts.Count; ++i) {
        if (i > 0) out.Append('\\');
        for (char c : parts.Items[i].View()) out.Append(AsciiUpper(c));
    }
}

Str AnchoredDosPath(const Str& dosPath)
{
    std::string_view text = dosPath.View();
    if (text.size() >= 2 && text[1] == ':') {
        if (AsciiUpper(text[0]) != 'C') return dosPath;  // another drive names nothing
        text.remove_prefix(2);
    }
    bool relative = !text.empty() && !IsDosSeparator(text[0]);
    if (!relative || DeviceOfName(Str(LastDosName(text))) != DosDevice::None) return dosPath;
    PathParts parts;
    if (AddParts(parts, text, IsDosSeparator, true) != DosOk || DosLengthOf(parts) > MaxDosPath) return dosPath;
    Str anchored;
    SetDosText(parts, anchored);
    return anchored;
}
