// The interpreter's standard output: DOS text with CR LF line ends, gathered
// in one buffer and written out in large pieces. It is flushed before a child
// program starts, before a question is read and when the interpreter ends.
#pragma once

#include <string_view>

// DOS's message for a drive letter other than C:.
constexpr std::string_view InvalidDriveMessage = "Invalid drive specification";

void OutText(std::string_view text);
void OutLine(std::string_view text = {});  // text, carriage return, line feed
void OutFlush();
