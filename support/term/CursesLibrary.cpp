// Loads ncursesw by its shared-object name (BELKARN_CURSES_LIBRARY, the
// name CMake found at configure time, such as "libncursesw.so.6") and finds
// each call the renderer uses; the library brings its own terminfo library.
#include "support/term/CursesLibrary.h"

#include <type_traits>

#include <dlfcn.h>

namespace {

// Turns a table of library names into a record of typed pointers, once per process. The first call
// to CursesLibrary runs Load, which opens the library and walks Symbols; each entry pairs a name
// with the Assign instantiation that fills one member. CursesLibraryState keeps the outcome, so
// later calls return the same record, or the same null and reason, without going back to the
// loader.
struct CursesLibraryStateRecord {
    bool Tried = false;
    bool Loaded = false;
    const char* Why = nullptr;
    CursesLibraryRecord Library{};
};

CursesLibraryStateRecord CursesLibraryState;

// Puts the address the loader found into one member of the record.
template <auto Member>
void Assign(CursesLibraryRecord& record, void* address)
{
    // The cast takes its type from the member itself, so one template serves functions and
    // variables alike. For a variable such as stdscr the loader gives its address, hence WINDOW**
    // in the record.
    record.*Member = reinterpret_cast<std::remove_reference_t<decltype(record.*Member)>>(address);
}

// Each member of the record and the library's name for it.
struct CursesSymbol {
    const char* Name;
    void (*Set)(CursesLibraryRecord& record, void* address);
};

constexpr CursesSymbol Symbols[] = {
    {"newterm", Assign<&CursesLibraryRecord::NewTerm>},
    {"set_term", Assign<&CursesLibraryRecord::SetTerm>},
    {"delscreen", Assign<&CursesLibraryRecord::DelScreen>},
    {"endwin", Assign<&CursesLibraryRecord::EndWin>},
    {"raw", Assign<&CursesLibraryRecord::Raw>},
    {"noecho", Assign<&CursesLibraryRecord::NoEcho>},
    {"nonl", Assign<&CursesLibraryRecord::NoNl>},
    {"keypad", Assign<&CursesLibraryRecord::Keypad>},
    {"meta", Assign<&CursesLibraryRecord::Meta>},
    {"typeahead", Assign<&CursesLibraryRecord::TypeAhead>},
    {"wclear", Assign<&CursesLibraryRecord::WClear>},
    {"wrefresh", Assign<&CursesLibraryRecord::WRefresh>},
    {"resizeterm", Assign<&CursesLibraryRecord::ResizeTerm>},
    {"stdscr", Assign<&CursesLibraryRecord::StdScr>},
};

bool Load()
{
    // RTLD_NOW makes unresolved functions fail here rather than at a later call. The handle is
    // never closed, since the record's pointers need the library mapped.
    void* handle = dlopen(BELKARN_CURSES_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        CursesLibraryState.Why = dlerror();
        return false;
    }
    for (const CursesSymbol& symbol : Symbols) {
        void* address = dlsym(handle, symbol.Name);
        // One absent name fails the whole load: without curscr, 25 members are already set, yet
        // callers get null.
        if (address == nullptr) {
            CursesLibraryState.Why = dlerror();
            return false;
        }
        symbol.Set(CursesLibraryState.Library, address);
    }
    return true;
}

}  // namespace

const CursesLibraryRecord* CursesLibrary(const char*& why)
{
    if (!CursesLibraryState.Tried) {
        // Set whatever Load returns, so a failure is not retried.
        CursesLibraryState.Tried = true;
        CursesLibraryState.Loaded = Load();
    }
    why = CursesLibraryState.Why;
    return CursesLibraryState.Loaded ? &CursesLibraryState.Library : nullptr;
}
