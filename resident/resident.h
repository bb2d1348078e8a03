// NavimbraResident: the tray program that watches for the navigator's storage
// card, records it in the registry for the main application "Navimbra
// Dadav.exe", starts and stops that application, and serves one-shot
// downloads from its command line. Everything but the toolkit front end
// (tray_gtk.cpp) lives here, so tests drive it without a display.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/drives.h"

namespace resident {

constexpr char kMutexName[] = "{E0D04983-3E3E-4639-ADED-4D0412C20259}";
constexpr char kUserKey[] = "Software\\DavazUrar\\Test";
constexpr char kAppPathsKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Navimbra Dadav.exe";
constexpr char kMainAppName[] = "Navimbra Dadav.exe";
constexpr char kMainAppCommand[] = ".\\Navimbra Dadav.exe";
constexpr char kRelayName[] = "relaywin.exe";
constexpr char kHomePage[] = "https://www.stelmar.example/index.php?swt=0309";
constexpr char kTrayTip[] = "Navimbra Resident";
constexpr char kWindowClass[] = "myWindowClass";
constexpr char kWindowTitle[] = "Resident Dummy Window";

// Icon resources.
constexpr int kIconTray = 101;
constexpr int kIconStart = 108;
constexpr int kIconExit = 109;
constexpr int kIconHomepage = 110;

// Menu commands of the tray menu.
enum TrayCommand : unsigned { kCmdExit = 901, kCmdStart = 902, kCmdHomepage = 903 };

// The window messages the resident's window procedure knows.
constexpr unsigned kWmCreate = 0x0001;
constexpr unsigned kWmDestroy = 0x0002;
constexpr unsigned kWmClose = 0x0010;
constexpr unsigned kWmDrawItem = 0x002B;
constexpr unsigned kWmMeasureItem = 0x002C;
constexpr unsigned kWmCommand = 0x0111;
constexpr unsigned kWmDeviceChange = 0x0219;
constexpr unsigned kWmUser = 0x0400;  // the tray icon's callback message
constexpr unsigned kWmLButtonDblClk = 0x0203;
constexpr unsigned kWmRButtonDown = 0x0204;

// ---- command line and one-shot requests

// The pieces of the command text: the text after its first character split
// at every "*" (empty pieces count); no pieces when nothing follows the
// first character.
std::vector<std::string> SplitCommandPieces(const std::string& text);

// Writes the process id under the App Paths key (when the key exists) as a
// 32-byte REG_SZ, the text padded with zero bytes.
void StorePidValue(const std::string& name);
void DeletePidValue(const std::string& name);
// 0 when the URL's content is in the file, -1 otherwise.
int DownloadUrlToFile(const std::string& url, const std::string& file);

// Opens the maker's home page with the desktop's URL opener; a failure is not
// reported.
void OpenHomePage();

// ---- registry

// The install folder: the "Dadav" value without the main application's file
// name at its end; up to 3 attempts while the key cannot be opened; empty
// when nothing can be read.
std::string ReadInstallDir();
// "AutoStart" as a number; 0 when the key or value is missing.
long ReadAutoStart();
// Writes "DeviceConnected" when the key exists; a one-letter text gets ":".
void StoreDeviceConnected(const std::string& text);

// ---- drives

// Drive letters worth a look: removable drives, and fixed drives on USB.
std::vector<char> ScanCandidateDrives(plat::DriveSource& drives);
// 2 for the navigator's SD card, 1 for its internal memory, 0 otherwise;
// drive is the letter and a colon.
int ClassifyStorageDevice(plat::DriveSource& drives, const std::string& drive);
// Total (not free) megabytes of the drive.
uint64_t DriveCapacityMiB(plat::DriveSource& drives, char letter);

// ---- processes

// Stops processes of this user whose program is named name (ignoring case):
// the first one in process-id order, or every one when all is set. The
// number stopped.
int KillProcessesByName(const std::string& name, bool all);
// Changes to the install folder (when known) and starts the main application
// from there; a failed start is not reported.
void StartMainApplication();

// ---- tray menu

struct MenuItem {
  unsigned id = 0;  // 0: separator
  std::string text;
  int icon = 0;
};
std::vector<MenuItem> TrayMenuItems();

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};
enum class SystemColor { Highlight, HighlightText, Menu, MenuText };

struct MeasureItem {
  unsigned itemId = 0;
  int width = 0, height = 0;
};

struct DrawItem {
  unsigned itemId = 0;
  bool selected = false;
  Rect rect;
  // What to draw, filled in by DrawTrayMenuItem.
  SystemColor fill = SystemColor::Menu;
  SystemColor textColor = SystemColor::MenuText;
  std::string text;
  int textX = 0, textY = 0;  // where the text starts, clipped to rect
  int icon = 0;
  int iconX = 0, iconY = 0;
};
void DrawTrayMenuItem(DrawItem& item);

// ---- window

class ResidentWindow;

// The window system side: the hidden window, the tray icon, the popup menu
// and the message loop.
class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual bool RegisterWindowClass() = 0;
  // Creates the hidden window whose messages go to window.
  virtual bool CreateResidentWindow(ResidentWindow& window) = 0;
  virtual bool AddTrayIcon(int icon, const std::string& tip) = 0;
  virtual void RemoveTrayIcon() = 0;
  // Shows the menu at the pointer; a chosen item comes back as kWmCommand.
  virtual void ShowMenu(const std::vector<MenuItem>& items) = 0;
  virtual void PostQuit(int code) = 0;
  // Runs until PostQuit; the code posted.
  virtual int RunMessageLoop() = 0;
};

class ResidentWindow {
 public:
  ResidentWindow(Desktop& desktop, plat::DriveSource& drives) : desktop_(desktop), drives_(drives) {}
  long ResidentWndProc(unsigned message, uintptr_t wParam, intptr_t lParam);
  // Destroys the window once: kWmDestroy follows.
  void Destroy();
  // Scans the drives and records the card in the registry.
  void DeviceScan();

 private:
  Desktop& desktop_;
  plat::DriveSource& drives_;
  bool destroyed_ = false;
  bool scanning_ = false;
};

// ---- start-up

// Creates the single-instance marker; the creation's error code
// (plat::kErrorAlreadyExists when another instance holds it).
int CreateInstanceMutex();
void CloseInstanceMutex();

// The program after the marker is made: command-line request, single
// instance test, window, tray icon and message loop. The exit code.
int ResidentMain(const std::string& commandText, int mutexError, Desktop& desktop,
                 plat::DriveSource& drives);

}  // namespace resident
