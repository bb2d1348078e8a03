// The tray program as a user meets it: the real NavimbraResident on a
// virtual display (Xvfb) beside a tray host (trayer), driven with xdotool,
// the screen read back through Xlib. Stand-ins for the main application and
// the URL opener record that they ran.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "platform/process.h"
#include "resident.h"

// Xlib last: its macros (None, Bool, Status) would clash with the headers
// above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace residenttest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Polls cond every 20 ms until it holds or the time is up.
bool WaitUntil(const std::function<bool()>& cond, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    if (cond()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The exit code of a child once it ends within the time; nothing otherwise.
std::optional<int> WaitForExit(pid_t pid, double seconds) {
  std::optional<int> code;
  WaitUntil(
      [&] {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != pid) return false;
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      seconds);
  return code;
}

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator<(const Rgb& o) const { return r != o.r ? r < o.r : g != o.g ? g < o.g : b < o.b; }
  int Distance(const Rgb& o) const { return std::abs(r - o.r) + std::abs(g - o.g) + std::abs(b - o.b); }
};

// A part of the screen as pixels.
struct Shot {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  const Rgb& At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  Rgb Dominant() const {
    std::map<Rgb, int> count;
    for (const Rgb& p : pixels) ++count[p];
    Rgb best;
    int most = -1;
    for (const auto& [c, n] : count)
      if (n > most) most = n, best = c;
    return best;
  }
  // Pixels far from the background: text and icon strokes, not the faint
  // lines of the theme.
  int Ink(int x0, int y0, int x1, int y1, const Rgb& background, int threshold = 150) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += At(x, y).Distance(background) > threshold;
    return n;
  }
};

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// The vertical runs of rows holding ink between columns x0 and x1: the text
// lines of a menu.
std::vector<std::pair<int, int>> InkRuns(const Shot& shot, int x0, int x1, const Rgb& background) {
  std::vector<std::pair<int, int>> runs;
  int start = -1;
  for (int y = 0; y <= shot.height; ++y) {
    bool ink = y < shot.height && shot.Ink(x0, y, x1, y + 1, background) > 0;
    if (ink && start < 0) start = y;
    if (!ink && start >= 0) {
      if (y - start >= 4) runs.emplace_back(start, y);  // a line of one or two rows is no text
      start = -1;
    }
  }
  return runs;
}

class TrayOnScreen : public ResidentTest {
 protected:
  void SetUp() override {
    ResidentTest::SetUp();
    for (const char* tool : {"Xvfb", "trayer", "xdotool"})
      ASSERT_NE(plat::FindProgram(tool), "") << tool << " is not installed (scripts/setup.sh installs it)";
    Remember({"DISPLAY", "WAYLAND_DISPLAY", "NO_AT_BRIDGE", "GDK_BACKEND", "PATH", "LSAN_OPTIONS",
              "GTK_THEME"});

    // The display: Xvfb tells its number through a file descriptor.
    const std::string displayFile = dir / "display.txt";
    FILE* numberOut = std::fopen(displayFile.c_str(), "w");
    ASSERT_NE(numberOut, nullptr);
    xvfb_ = plat::Start("Xvfb", {"-displayfd", std::to_string(::fileno(numberOut)), "-screen", "0",
                                 "640x480x24", "-nolisten", "tcp"});
    std::fclose(numberOut);
    ASSERT_GT(xvfb_, 0);
    std::string number;
    ASSERT_TRUE(WaitUntil(
        [&] {
          number = testutil::ReadAll(displayFile);
          return !number.empty() && number.back() == '\n';
        },
        20))
        << "Xvfb gave no display number";
    number.pop_back();
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus on this display
    ::setenv("GTK_THEME", "Adwaita", 1);
    ASSERT_TRUE(WaitUntil([&] { return (display_ = XOpenDisplay(nullptr)) != nullptr; }, 10));

    // The tray host, up when it owns the tray selection.
    trayer_ = plat::Start("trayer", {"--edge", "top", "--align", "left", "--widthtype", "pixel", "--width",
                                     "200", "--heighttype", "pixel", "--height", "48", "--SetDockType",
                                     "false", "--transparent", "false"});
    ASSERT_GT(trayer_, 0);
    Atom tray = XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False);
    ASSERT_TRUE(WaitUntil([&] { return XGetSelectionOwner(display_, tray) != None; }, 20))
        << "trayer did not take the tray";

    // The main application's install folder and the URL opener, both
    // recording into one log; sanitizer builds get the leak suppressions
    // that the toolkit's libraries need.
    fs::create_directories(dir / "app");
    fs::create_directories(dir / "bin");
    Script(dir / "app/Navimbra Dadav.exe", "echo \"start $(pwd)\" >> '" + Log() + "'\n");
    Script(dir / "bin/xdg-open", "echo \"open $1\" >> '" + Log() + "'\n");
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (dir / "bin:" + std::string(path ? path : "/usr/bin:/bin")).c_str(), 1);
    const char* lsan = std::getenv("LSAN_OPTIONS");
    std::string suppressions = "suppressions=" + std::string(NAVIMBRA_SOURCE) + "/resident/tests/gui_leaks.supp";
    ::setenv("LSAN_OPTIONS", (lsan && *lsan ? std::string(lsan) + ":" + suppressions : suppressions).c_str(), 1);
    MakeAppPathsKey();
    ASSERT_TRUE(plat::reg::WriteValue(Hive::LocalMachine, resident::kAppPathsKey, "Dadav",
                                      dir / "app/Navimbra Dadav.exe"));
  }

  void TearDown() override {
    // The connection goes before the server, or Xlib ends the process.
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    for (pid_t* pid : {&resident_, &trayer_, &xvfb_}) {
      if (*pid > 0 && !WaitForExit(*pid, 0)) {
        plat::TerminateProcess(*pid);
        plat::Wait(*pid);
      }
      *pid = 0;
    }
    for (auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

  void Remember(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      const char* v = std::getenv(n);
      saved_[n] = v ? std::optional<std::string>(v) : std::nullopt;
    }
  }
  static void Script(const std::string& path, const std::string& body) {
    testutil::WriteAll(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
  }
  std::string Log() const { return dir / "log.txt"; }
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::string text = testutil::ReadAll(Log()), line;
    for (char c : text) {
      if (c == '\n') lines.push_back(line), line.clear();
      else line += c;
    }
    return lines;
  }

  void Xdotool(const std::vector<std::string>& args) {
    auto r = plat::RunAndWait("xdotool", args);
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.exitCode, 0);
  }
  void MoveTo(int x, int y) { Xdotool({"mousemove", std::to_string(x), std::to_string(y)}); }
  void Click(int button) { Xdotool({"click", std::to_string(button)}); }

  // The program's windows: the tray icon is embedded in the tray host (its
  // parent is not the root), the menu is a popup on the root.
  std::vector<Window> ProgramWindows(bool embedded) {
    std::vector<Window> found;
    std::function<void(Window, int)> walk = [&](Window w, int depth) {
      Window root, parent, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return;
      for (unsigned i = 0; i < count; ++i) {
        Window c = children[i];
        XWindowAttributes a;
        if (!XGetWindowAttributes(display_, c, &a) || a.map_state != IsViewable) continue;
        char* name = nullptr;
        bool ours = XFetchName(display_, c, &name) && name && std::string(name) == "NavimbraResident";
        if (name) XFree(name);
        if (ours && (depth > 0) == embedded && (embedded || a.override_redirect)) found.push_back(c);
        walk(c, depth + 1);
      }
      if (children) XFree(children);
    };
    walk(DefaultRootWindow(display_), 0);
    return found;
  }
  Geometry Where(Window w) {
    XWindowAttributes a;
    XGetWindowAttributes(display_, w, &a);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
  }
  Shot Capture(const Geometry& g) {
    Shot shot;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), g.x, g.y, static_cast<unsigned>(g.width),
                              static_cast<unsigned>(g.height), AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.width = g.width;
    shot.height = g.height;
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x) {
        unsigned long p = XGetPixel(image, x, y);
        shot.pixels.push_back({static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
                               static_cast<int>(p & 255)});
      }
    XDestroyImage(image);
    return shot;
  }
  // The menu popup: a popup of the program at least three items high.
  std::optional<Geometry> Menu() {
    for (Window w : ProgramWindows(false)) {
      Geometry g = Where(w);
      if (g.height >= 3 * 32) return g;
    }
    return std::nullopt;
  }

  // Opens the menu from the icon and finds its three text lines (Homepage,
  // Start, Exit from the top).
  void OpenMenu(Geometry* menu, std::vector<std::pair<int, int>>* lines) {
    ASSERT_TRUE(WaitUntil([&] { return !Menu(); }, 10)) << "a menu is still open";
    MoveTo(icon_.x + icon_.width / 2, icon_.y + icon_.height / 2);
    Click(3);
    std::optional<Geometry> found;
    Shot shot;
    // The menu is drawn once it is mapped: wait for its three lines.
    ASSERT_TRUE(WaitUntil(
        [&] {
          found = Menu();
          if (!found) return false;
          shot = Capture(*found);
          *lines = InkRuns(shot, 36, found->width - 12, shot.Dominant());
          return lines->size() == 3;
        },
        10))
        << "menu " << (found ? "open" : "not open") << " with " << lines->size() << " text lines";
    *menu = *found;
  }

  Display* display_ = nullptr;
  pid_t xvfb_ = 0, trayer_ = 0, resident_ = 0;
  Geometry icon_;
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(TrayOnScreen, IconMenuAndItsCommands) {
  const std::string program = std::string(NAVIMBRA_BIN) + "/NavimbraResident";
  resident_ = plat::Start(program, {});
  ASSERT_GT(resident_, 0);

  // The icon sits in the tray and shows a picture.
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::vector<Window> icons = ProgramWindows(true);
        if (icons.empty()) return false;
        icon_ = Where(icons.front());
        Shot shot = Capture(icon_);
        return shot.Ink(0, 0, shot.width, shot.height, shot.Dominant()) > 100;
      },
      20))
      << "no icon in the tray";

  // A second instance ends with 1 and leaves the first one running.
  pid_t second = plat::Start(program, {});
  ASSERT_GT(second, 0);
  EXPECT_EQ(WaitForExit(second, 20), 1);
  EXPECT_FALSE(WaitForExit(resident_, 0));

  // The menu shows all three items, each with its text in its own band.
  Geometry menu;
  std::vector<std::pair<int, int>> lines;
  ASSERT_NO_FATAL_FAILURE(OpenMenu(&menu, &lines));
  Shot shot = Capture(menu);
  const Rgb background = shot.Dominant();
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_GT(shot.Ink(36, lines[i].first, menu.width - 12, lines[i].second, background), 40) << "item " << i;
    // Each item's icon stands left of its text (icons may be pale: a
    // lower contrast counts).
    EXPECT_GT(shot.Ink(0, std::max(0, lines[i].first - 10), 34, std::min(menu.height, lines[i].second + 8),
                       background, 40),
              20)
        << "item " << i;
  }
  for (size_t i = 1; i < 3; ++i) EXPECT_GE(lines[i].first - lines[i - 1].first, 30);

  // Hovering an item highlights that item alone.
  auto sideColour = [&](const Shot& s, size_t i) { return s.At(menu.width - 20, (lines[i].first + lines[i].second) / 2); };
  const int textY0 = menu.y + (lines[0].first + lines[0].second) / 2;
  MoveTo(menu.x + 60, textY0);
  Shot hovered;
  EXPECT_TRUE(WaitUntil(
      [&] {
        hovered = Capture(menu);
        return !(sideColour(hovered, 0) == background);
      },
      10))
      << "hovering did not highlight the first item";
  EXPECT_EQ(sideColour(hovered, 1), background);
  EXPECT_EQ(sideColour(hovered, 2), background);
  EXPECT_GT(hovered.Ink(36, lines[1].first, menu.width - 12, lines[1].second, background), 40);

  // Start: the main application runs in its install folder.
  MoveTo(menu.x + 60, menu.y + (lines[1].first + lines[1].second) / 2);
  Click(1);
  const std::string started = "start " + fs::canonical(dir / "app").string();
  ASSERT_TRUE(WaitUntil([&] { return LogLines().size() == 1; }, 10)) << "Start ran nothing";
  EXPECT_EQ(LogLines()[0], started);

  // Homepage: the opener is asked for the home page.
  ASSERT_NO_FATAL_FAILURE(OpenMenu(&menu, &lines));
  MoveTo(menu.x + 60, menu.y + (lines[0].first + lines[0].second) / 2);
  Click(1);
  ASSERT_TRUE(WaitUntil([&] { return LogLines().size() == 2; }, 10)) << "Homepage opened nothing";
  EXPECT_EQ(LogLines()[1], std::string("open ") + resident::kHomePage);

  // A double click on the icon starts the main application again.
  ASSERT_TRUE(WaitUntil([&] { return !Menu(); }, 10));
  MoveTo(icon_.x + icon_.width / 2, icon_.y + icon_.height / 2);
  Xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
  ASSERT_TRUE(WaitUntil([&] { return LogLines().size() == 3; }, 10)) << "a double click started nothing";
  EXPECT_EQ(LogLines()[2], started);

  // Exit ends the program, and its icon leaves the tray.
  ASSERT_NO_FATAL_FAILURE(OpenMenu(&menu, &lines));
  MoveTo(menu.x + 60, menu.y + (lines[2].first + lines[2].second) / 2);
  Click(1);
  EXPECT_EQ(WaitForExit(resident_, 20), 0);
  resident_ = 0;
  EXPECT_TRUE(WaitUntil([&] { return ProgramWindows(true).empty(); }, 10));
  EXPECT_EQ(LogLines().size(), 3u);
}

}  // namespace
}  // namespace residenttest
