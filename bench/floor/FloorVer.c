/* floor_ver: what the floor shell runs for VER. Static, one write: the same
 * text as Belkarn's interpreter prints for VER. */
#include <unistd.h>

int main(void)
{
    static const char text[] = "\r\nBelkarn Command Interpreter version 1.01\r\n\r\n";
    return write(STDOUT_FILENO, text, sizeof text - 1) == (ssize_t)(sizeof text - 1) ? 0 : 1;
}
