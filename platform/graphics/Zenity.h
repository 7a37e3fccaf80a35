#pragma once
// Message boxes and file dialogs through zenity, started with an argument vector (never a
// shell), texts without markup. The program is replaceable so that tests can script the answers.
#include <functional>
#include <string>
#include <vector>

#include <memory>

#include "graphics/IGraphicsDialogs.h"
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

// One dialog program running. Its standard output is a pipe read without ever waiting: the
// owner watches fd() (the host's run loop) and calls poll(). The child gets /dev/null as input
// and none of the host's other open descriptors.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args);
  // A program still running is ended (its whole process group) and reaped.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // The output pipe (-1 when the program could not be started); open until destruction.
  int fd() const { return mFd; }
  bool outputEnded() const { return mOutputEnded; }
  // Reads what is there; true once the program has finished: output ended and the process
  // reaped. Never waits.
  bool poll();
  bool finished() const { return mPid < 0; }
  // The exit status once finished, -1 when the program could not be started or ended abnormally
  // (one line on stderr then). Output: at most 64 KiB.
  int status() const { return mStatus; }
  const std::string& output() const { return mOutput; }

 private:
  std::string mProgram;
  int mFd = -1;
  int mPid = -1;  // -1 when never started or already reaped: that is what finished() means
  bool mOutputEnded = false;
  int mStatus = -1;
  std::string mOutput;
};

// Replaces the program: a path, or a name looked up in PATH; null or empty restores "zenity".
void setProgram(const char* program);
std::string program();

}  // namespace zenity

// Boxes and file dialogs through zenity, answered when zenity ends; the editor and the host go on
// meanwhile. Menus and text entries are nobody's here (X11: XDialogs).
class ZenityDialogs : public NoDialogs {
 public:
  ~ZenityDialogs() override;
  void ShowMessageBox(IGraphics& g, const char* text, const char* caption, EMsgBoxType type,
                      std::function<void(EMsgBoxResult)> done) override;
  void PromptForFile(IGraphics& g, const std::string& fileName, const std::string& folder, EFileAction action,
                     const char* extensions, std::function<void(std::string)> done) override;
  void PromptForDirectory(IGraphics& g, const std::string& folder, std::function<void(std::string)> done) override;
  // Ends the dialog (the program and what it started) and drops its answer.
  void Cancel() override;

  // Reads what the dialog wrote. With finish, a dialog that has ended passes its answer on; the
  // host's descriptor callback reads only (finishing unregisters that very descriptor), a timer
  // finishes.
  void Poll(bool finish);
  // Told the descriptor to watch while a dialog is open, and -1 when there is none any more.
  std::function<void(int fd)> onWatch;
  // The window the dialog belongs to (an X window id), 0 for none.
  std::function<unsigned long()> parentWindow;

 private:
  void start(std::vector<std::string> args, std::function<void(int status, const std::string& output)> then);
  void unwatch();
  std::unique_ptr<zenity::Child> mChild;
  std::function<void(int, const std::string&)> mThen;
  bool mWatching = false;
};

}  // namespace igraphics
}  // namespace iplug
