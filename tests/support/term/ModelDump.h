// The screen model as the form program writes it for the terminal tests
// (FORM_MODEL_DUMP): for each row from the top, each cell from the left, its
// character and its attribute byte; then the cursor's column, row and shape
// (a CursorShape).
#pragma once

constexpr int ModelDumpBytes = 80 * 25 * 2 + 3;
