// Starting programs the way the original platform did, without a shell: a
// program path and one parameter text, split into arguments by the Windows
// command-line rules, started hidden, optionally waited for.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plat {

// Splits a parameter text as a Windows program splits its command line:
// blanks and tabs separate arguments, double quotes group, 2n backslashes
// before a quote give n backslashes and the quote toggles grouping, 2n+1
// backslashes before a quote give n backslashes and a literal quote, "" inside
// a group gives a literal quote, other backslashes are literal.
std::vector<std::string> SplitCommandLine(const std::string& text);

// One argument for a parameter text, in double quotes and written so that
// SplitCommandLine gives it back unchanged: a quote inside is escaped, and
// backslashes in front of a quote (or of the closing quote) are doubled.
// So C:\x becomes "C:\x", C:\x\ becomes "C:\x\\" and a"b becomes "a\"b".
std::string QuoteArgument(const std::string& text);
// The same, but a text that needs no quotes (not empty, no blank, tab,
// quote, '<' or '>') is returned as it is. A '<' or '>' is quoted because a
// command line for the command interpreter (RunShellCommand) takes a word
// that starts with one outside quotes as a redirection.
std::string ArgumentText(const std::string& text);

// A started program's standard input, output and error, each from or to a
// file (empty for none). An output file is the file of the exact name given,
// written as every file is: it takes that name, whole, once the program has
// ended (an earlier file of the name stays as it was until then), a link at
// the name is replaced, never written through, and its data is not synced
// (a redirected output is a working file of its run). A device (/dev/null)
// takes the output as it is. An output and an error of one file share it.
struct Redirect {
  Redirect() = default;
  Redirect(std::string in, std::string out, std::string err = "")
      : input(std::move(in)), output(std::move(out)), error(std::move(err)) {}
  std::string input;
  std::string output;
  std::string error;
};

struct ProcessResult {
  bool started = false;
  int exitCode = -1;  // the child's exit status; 128 + signal when killed
};

// Finds the executable a program text names: trailing blanks dropped,
// separators and letter case resolved; a bare name is looked up in the
// current folder, then on PATH. Empty when nothing is found.
std::string FindProgram(const std::string& program);

// Starts the program with the given arguments (argv[0] is the program path)
// and waits for it without a time limit. A program whose redirection cannot
// be opened or made is not started; one whose output file cannot take its
// name when it has ended gets exit code 1 where it answered 0.
ProcessResult RunAndWait(const std::string& program, const std::vector<std::string>& args,
                         const Redirect& redirect = {});
// The same with one parameter text split by SplitCommandLine.
ProcessResult RunAndWait(const std::string& program, const std::string& paramText,
                         const Redirect& redirect = {});

// Starts the program and returns at once; 0 when it could not be started.
pid_t Start(const std::string& program, const std::vector<std::string>& args);
// Waits for a started program; its exit code.
int Wait(pid_t pid);

// A command line for the command interpreter, taken apart: its words, split
// as SplitCommandLine splits, and the redirections written outside quotes
// ("<file", "< file", ">file", "> file"), which are no words. A word that
// stood in double quotes, in whole or in part, is always a word, and so is one
// that starts with an escaped quote (\">x is the word ">x).
struct ShellCommand {
  std::vector<std::string> words;
  Redirect redirect;
};
ShellCommand ParseShellCommand(const std::string& commandLine);

// Carries out a command line of the kind the original platform handed to
// its command interpreter, without any shell: "rd <folder> /S /Q",
// "del <files>", "sort <in> /O <out>" are done natively; anything else starts
// the named program with its arguments, "<" and ">" redirections applied.
// Returns the exit code (0 for success of the native commands), or -1 when
// the program could not be started.
int RunShellCommand(const std::string& commandLine);

// The native "sort": lines of in, sorted ignoring case (stable), written to
// out with CR LF line ends, replacing it whole (a working file, not
// synced). False when in cannot be read or out cannot be written.
bool SortFile(const std::string& in, const std::string& out);

// A running process as a process snapshot shows it.
struct ProcessEntry {
  pid_t pid = 0;
  uid_t uid = 0;
  std::string exeName;   // file name of the program the process runs
  std::string argName;   // file name in its first argument (what it was started as)
};

// The processes of /proc in ascending process id; zombies and processes
// whose details cannot be read (or that ended meanwhile) are left out.
// Nothing when /proc cannot be listed whole.
std::optional<std::vector<ProcessEntry>> ListProcesses();

// This process's id and user.
pid_t CurrentProcessId();
uid_t CurrentUserId();

// Ends a process at once (SIGKILL); false when it cannot be signalled.
bool TerminateProcess(pid_t pid);

// Children started with Start and never waited for are reaped by the system
// from now on, so a long-running program leaves no zombies behind. RunAndWait
// and Wait must not be used by a program after this call.
void ReapChildrenAutomatically();

}  // namespace plat
