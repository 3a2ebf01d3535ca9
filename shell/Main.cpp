// belkarn: the restricted shell for a bulletin-board system's operator.
#include "shell/Shell.h"

int main(int argc, char** argv)
{
    return BelkarnMain(argc, argv);
}
