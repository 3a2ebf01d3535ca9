/* floor_shell: the least a shell of Belkarn's kind must do, as the floor the
 * benchmarks set Belkarn against. It prints a coloured banner and the prompt,
 * reads the line in raw mode (one read and one write per key), and for VER
 * hands the terminal back in its own mode and spawns the program given as its
 * argument, then takes raw mode again. EXIT (or end of input) ends it. It
 * screens nothing, logs nothing and loads nothing: static, no allocation.
 *
 * Usage: floor_shell VER-PROGRAM */
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { LineMax = 255, BannerWidth = 79 };

struct FloorStateRecord {
    struct termios Cooked;
    struct termios Raw;
    char Line[LineMax + 1];
    size_t LineChars;
    const char* VerProgram;
};

static struct FloorStateRecord FloorState;

static void WriteText(const char* text, size_t count)
{
    while (count > 0) {
        ssize_t n = write(STDOUT_FILENO, text, count);
        if (n <= 0) return;
        text += n;
        count -= (size_t)n;
    }
}

static void WriteString(const char* text) { WriteText(text, strlen(text)); }

/* The banner as Belkarn draws it: on the bottom row, yellow on blue,
 * centred in 79 columns, with today's date. */
static void ShowBanner(void)
{
    char text[128];
    char date[48];
    time_t now = time(NULL);
    strftime(date, sizeof date, "%A %B %e, %Y", localtime(&now));
    size_t used = (size_t)snprintf(text, sizeof text, "Belkarn v1.01 by Quendry - (ACTIVATED) - %s", date);
    size_t left = used < BannerWidth ? (BannerWidth - used) / 2 : 0;
    char line[BannerWidth + 1];
    memset(line, ' ', BannerWidth);
    memcpy(line + left, text, used < BannerWidth ? used : BannerWidth);
    line[BannerWidth] = '\0';
    WriteString("\033[25;1H\033[0;93;44m");
    WriteString(line);
    WriteString("\033[0m\r\n\r\nType EXIT to return to system\r\n");
}

static void Prompt(void)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &FloorState.Raw);
    WriteString("C:\\>");
}

static void RunVer(void)
{
    char* argv[] = {(char*)"VER", NULL};
    pid_t child = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &FloorState.Cooked);
    if (posix_spawn(&child, FloorState.VerProgram, NULL, NULL, argv, environ) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
    }
}

/* Ends the line: 1 when it was EXIT. */
static int EndLine(void)
{
    FloorState.Line[FloorState.LineChars] = '\0';
    FloorState.LineChars = 0;
    if (strcmp(FloorState.Line, "EXIT") == 0 || strcmp(FloorState.Line, "exit") == 0) return 1;
    if (strcmp(FloorState.Line, "VER") == 0 || strcmp(FloorState.Line, "ver") == 0) RunVer();
    Prompt();
    return 0;
}

/* Adds a key to the line and its echo to `echo`; returns the echo's size. */
static size_t TakeKey(char key, char* echo)
{
    if (key == '\b' || key == 0x7f) {
        if (FloorState.LineChars == 0) return 0;
        --FloorState.LineChars;
        memcpy(echo, "\b \b", 3);
        return 3;
    }
    if (key == '\r' || key == '\n') {
        memcpy(echo, "\r\n", 2);
        return 2;
    }
    if (FloorState.LineChars >= LineMax || (unsigned char)key < 0x20) return 0;
    FloorState.Line[FloorState.LineChars++] = key;
    echo[0] = key;
    return 1;
}

/* One read, one write of everything it echoes; 1 when the session ends. */
static int ReadKeys(void)
{
    char keys[64];
    char echo[3 * sizeof keys];
    ssize_t got = read(STDIN_FILENO, keys, sizeof keys);
    if (got <= 0) return 1;
    for (ssize_t i = 0; i < got; ++i) {
        size_t n = TakeKey(keys[i], echo);
        WriteText(echo, n);
        if ((keys[i] == '\r' || keys[i] == '\n') && EndLine()) return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    FloorState.VerProgram = argv[1];
    tcgetattr(STDIN_FILENO, &FloorState.Cooked);
    FloorState.Raw = FloorState.Cooked;
    cfmakeraw(&FloorState.Raw);
    ShowBanner();
    Prompt();
    while (!ReadKeys()) {
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &FloorState.Cooked);
    return 0;
}
