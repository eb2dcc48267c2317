// The relief tool drawing its bar on a real terminal: a pseudo-terminal of a set width as its
// standard error, the width read back as the tool reads it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/settings_directory.h"
#include "tests/support/tool_run.h"

namespace {

// What `relief arguments...` draws on a terminal `columns` wide, its line ends as written.
std::string DrawnOnTerminal(unsigned short columns, const std::vector<std::string>& arguments) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return "no terminal";
  const int side = open(ptsname(terminal), O_RDWR | O_NOCTTY);
  termios modes{};
  tcgetattr(side, &modes);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // no \n to \r\n: the bytes as written
  tcsetattr(side, TCSANOW, &modes);
  winsize size{};
  size.ws_col = columns;
  size.ws_row = 24;
  ioctl(side, TIOCSWINSZ, &size);
  const std::string program = ReliefPath();
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, STDIN_FILENO);
    dup2(nothing, STDOUT_FILENO);
    dup2(side, STDERR_FILENO);
    close(terminal);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(side);
  std::string drawn;
  char buffer[4096];
  // Ends in EIO once the tool has closed its side.
  for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) drawn.append(buffer, got);
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "relief failed: " + drawn;
  return drawn;
}

TEST(TerminalTest, TheBarFitsTheTerminalItIsDrawnOn) {
  TemporaryDirectory work;
  const struct {
    unsigned short columns;
    std::string last;  // the line the run ends on
  } cases[] = {
      {40, "relief: [########################] 100%"},
      {100, "relief: [" + std::string(84, '#') + "] 100%"},
      {16, "relief: 100%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    const std::string drawn =
        DrawnOnTerminal(c.columns, {"--force", FixturePath("photo.jpg"), work.Path() + "out.png"});
    ASSERT_EQ(drawn.substr(0, 1), "\r") << drawn;
    ASSERT_EQ(drawn.back(), '\n') << drawn;
    // Redrawn on one line: one line end, after the last line.
    EXPECT_EQ(drawn.find('\n'), drawn.size() - 1) << drawn;
    EXPECT_EQ(drawn.substr(drawn.rfind('\r') + 1), c.last + "\n");
    for (size_t at = 0; at < drawn.size(); at = drawn.find('\r', at + 1)) {
      const size_t end = std::min(drawn.find('\r', at + 1), drawn.size() - 1);
      EXPECT_LT(end - at - 1, c.columns) << drawn.substr(at + 1, end - at - 1);
    }
  }
}

}  // namespace
