#pragma once
// Message boxes and file dialogs through zenity, started with an argument vector (never a
// shell), texts without markup. The program is replaceable so that tests can script the answers.
#include <functional>
#include <string>
#include <vector>

#include "graphics/IGraphicsStructs.h"

namespace iplug {
namespace igraphics {
namespace zenity {

// The arguments (without the program) for each dialog.
std::vector<std::string> messageBoxArgs(const char* text, const char* caption, EMsgBoxType type);
std::vector<std::string> fileArgs(const std::string& fileName, const std::string& folder, EFileAction action,
                                  const char* extensions);
std::vector<std::string> folderArgs(const std::string& folder);

// The answer of a box from zenity's exit status (-1: it did not run) and output.
EMsgBoxResult answerOf(EMsgBoxType type, int exitStatus, const std::string& output);
// A chosen path from the output: the first line, newline stripped; "" unless the status is 0.
std::string pathOf(int exitStatus, const std::string& output);

// Runs the program with args, its standard output into output (at most 64 KiB). waitReadable is
// called with the pipe's descriptor whenever there is nothing to read yet; it returns when the
// descriptor may be readable (the editor keeps drawing meanwhile). The exit status, or -1 when
// the program could not be started or ended abnormally (one line on stderr then).
int run(const std::vector<std::string>& args, std::string& output, const std::function<void(int fd)>& waitReadable);

// Replaces the program: a path, or a name looked up in PATH; null or empty restores "zenity".
void setProgram(const char* program);
std::string program();

}  // namespace zenity
}  // namespace igraphics
}  // namespace iplug
