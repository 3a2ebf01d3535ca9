// The hand-over between the shell and a program it starts as its
// interpreter, defined once for both programs: the descriptors and the
// environment the program finds. The rules record that travels on one of
// them is ShellRules.h's; the link to the session's companion, which takes
// descriptor 3 in serving mode, is CompanionLink.h's.
//
// A program the shell starts directly (an operator's COMMAND.COM; the
// bundled interpreter reads the same when it is started so, by hand or by
// a test) finds:
//   descriptor 3     the write end of the answer pipe: the interpreter's
//                    current DOS directory and the refusals of the shell's
//                    rules go back on it when it ends
//   descriptor 4     the rules record: a pipe the shell filled and closed
//                    before the program ran (ShellRules.h)
//   descriptor 5     a Landlock ruleset for the interpreter to enter before
//                    any line, where one is given; the shell gives none and
//                    puts /dev/null there, so that nothing of its own takes
//                    the number
//   BELKARN_DRIVE_C  the drive root's absolute host path
//   BELKARN_RULES    set once the shell hands its rules on: an interpreter
//                    that finds it but no rules runs no line
// A command the companion forks finds its answer pipe on descriptor 3 as
// well; its rules come with the command on the link instead.
#pragma once

constexpr int HandoffAnswerFd = 3;
constexpr int HandoffRulesFd = 4;
constexpr int HandoffRulesetFd = 5;

// The companion ("--serve") finds its end of the link here.
constexpr int HandoffLinkFd = 3;

constexpr char HandoffDriveVariable[] = "BELKARN_DRIVE_C";

// The variable's value names the descriptor the rules come on.
constexpr char HandoffRulesVariable[] = "BELKARN_RULES";
constexpr char HandoffRulesVariableValue[] = "4";
static_assert(HandoffRulesVariableValue[0] == '0' + HandoffRulesFd && HandoffRulesVariableValue[1] == '\0');
