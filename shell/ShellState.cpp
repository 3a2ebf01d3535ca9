/*
 * Holds the one shared record; a reset reassigns it whole, so added fields are covered.
 */
#include "shell/ShellState.h"

ShellStateRecord ShellState;

void ResetShellState() { ShellState = ShellStateRecord{}; }
