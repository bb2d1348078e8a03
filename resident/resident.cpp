/*
 * Carries the tray program's logic behind the Desktop and DriveSource interfaces and the plat
 * helpers. ResidentMain first serves a command-line request: it opens the home page, or downloads
 * a file while the process id sits in the registry. It stops when another instance holds the
 * marker; otherwise it creates the hidden window, adds the tray icon and runs the message loop.
 * ResidentWndProc turns messages into actions: menu commands start or stop the main application,
 * and device arrival or removal runs DeviceScan, which records any SD card in the registry.
 */
#include "resident.h"

#include <cstdio>
#include <cstdlib>

#include "platform/download.h"
#include "platform/files.h"
#include "platform/instance.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace resident {
namespace {

using plat::reg::Hive;

// The process id is written as exactly 32 bytes; 1000 is the size handed to ReadValue for the
// install path and AutoStart.
constexpr size_t kPidValueBytes = 32;
constexpr size_t kInstallDirBytes = 1000;
constexpr size_t kAutoStartBytes = 1000;

// The value names a download may use for its process id: never the key's
// default value or "Dadav", which hold the main application's path and
// would be deleted after the download.
bool PidValueAllowed(const std::string& name) {
  // The comparison ignores case, so "DADAV" is refused too.
  return !name.empty() && !plat::EqualNoCase(name, "Dadav");
}

void ShowErrorBox(const char* text) { std::fprintf(stderr, "Error!: %s\n", text); }

// A function-local static, made on first use and shared by CreateInstanceMutex and
// CloseInstanceMutex.
plat::NamedMutex& InstanceMutex() {
  static plat::NamedMutex mutex;
  return mutex;
}

}  // namespace

std::vector<std::string> SplitCommandPieces(const std::string& text) {
  std::vector<std::string> pieces;
  // The first character is always dropped: "/a*b*" gives "a", "b" and an empty last piece, while
  // "" or "/" gives none.
  if (text.size() <= 1) return pieces;
  std::string rest = text.substr(1);
  size_t start = 0;
  while (true) {
    size_t star = rest.find('*', start);
    // npos as the length takes the rest of the text as the last piece.
    pieces.push_back(rest.substr(start, star == std::string::npos ? std::string::npos : star - start));
    if (star == std::string::npos) break;
    start = star + 1;
  }
  return pieces;
}

void StorePidValue(const std::string& name) {
  if (!PidValueAllowed(name) || !plat::reg::KeyExists(Hive::LocalMachine, kAppPathsKey)) return;
  std::string bytes = std::to_string(plat::CurrentProcessId());
  // The decimal text is padded with zero bytes to 32, e.g. 4711 becomes four digits and 28 NULs.
  bytes.resize(kPidValueBytes, '\0');
  plat::reg::WriteValue(Hive::LocalMachine, kAppPathsKey, name, bytes);
}

void DeletePidValue(const std::string& name) {
  if (!PidValueAllowed(name)) return;
  plat::reg::DeleteValue(Hive::LocalMachine, kAppPathsKey, name);
}

int DownloadUrlToFile(const std::string& url, const std::string& file) {
  return plat::DownloadToFile(url, file) ? 0 : -1;
}

void OpenHomePage() { plat::Start("xdg-open", {kHomePage}); }

std::string ReadInstallDir() {
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A missing key moves straight on to the next of three attempts, with no wait in between.
    if (!plat::reg::KeyExists(Hive::LocalMachine, kAppPathsKey)) continue;
    auto value = plat::reg::ReadValue(Hive::LocalMachine, kAppPathsKey, "Dadav", kInstallDirBytes);
    // A missing value ends the reading at once, with no further attempt.
    if (!value) return "";
    std::string path = plat::reg::SzText(*value);
    const std::string name = kMainAppName;
    // A path whose end matches kMainAppName in any case loses that name and keeps the separator
    // before it.
    if (path.size() >= name.size() &&
        plat::EqualNoCase(path.substr(path.size() - name.size()), name))
      return path.substr(0, path.size() - name.size());
    // A path naming the program otherwise: its folder.
    size_t sep = plat::LastSeparator(path);
    // Otherwise the text up to and including the last separator; with no separator the folder is
    // empty and StartMainApplication stays where it is.
    return sep == std::string::npos ? "" : path.substr(0, sep + 1);
  }
  return "";
}

long ReadAutoStart() {
  auto value = plat::reg::ReadValue(Hive::CurrentUser, kUserKey, "AutoStart", kAutoStartBytes);
  if (!value) return 0;
  // strtol reads leading digits; text without them gives 0, which DeviceScan treats as off.
  return std::strtol(plat::reg::SzText(*value).c_str(), nullptr, 10);
}

void StoreDeviceConnected(const std::string& text) {
  // A lone letter gets a colon, e.g. "E" becomes "E:"; "NOSD" and "NULL" stay as given.
  std::string value = text.size() == 1 ? text + ":" : text;
  if (!plat::reg::KeyExists(Hive::CurrentUser, kUserKey)) return;
  plat::reg::WriteValue(Hive::CurrentUser, kUserKey, "DeviceConnected", value);
}

std::vector<char> ScanCandidateDrives(plat::DriveSource& drives) {
  std::vector<char> list;
  uint32_t mask = drives.LogicalDrives();
  // Bit i of the mask stands for letter 'A' + i, so only the low 26 bits are read.
  for (int i = 0; i < 26; ++i) {
    if (!(mask & (1u << i))) continue;
    char letter = static_cast<char>('A' + i);
    plat::DriveType type = drives.TypeOf(letter);
    if (type == plat::DriveType::Removable) {
      list.push_back(letter);
    } else if (type == plat::DriveType::Fixed) {
      auto d = drives.Query(letter);
      // A fixed drive counts only when its query succeeds and reports the USB bus.
      if (d && d->busType == plat::kBusTypeUsb) list.push_back(letter);
    }
  }
  return list;
}

int ClassifyStorageDevice(plat::DriveSource& drives, const std::string& drive) {
  if (drive.empty()) return 0;
  auto d = drives.Query(drive[0]);
  // Any missing field or unmatched name gives 0; vendor and product compare without case.
  if (!d || !d->vendor) return 0;
  if (!plat::EqualNoCase(*d->vendor, "Stelmar")) return 0;
  if (!d->product) return 0;
  if (plat::EqualNoCase(*d->product, "Nand Drive")) return 1;
  if (plat::EqualNoCase(*d->product, "SD Drive")) return 2;
  return 0;
}

uint64_t DriveCapacityMiB(plat::DriveSource& drives, char letter) {
  // The shift by 20 rounds down to whole MiB, so an unknown size or one under 1 MiB reads 0.
  return drives.TotalBytes(letter).value_or(0) >> 20;
}

int KillProcessesByName(const std::string& name, bool all) {
  int stopped = 0;
  const pid_t self = plat::CurrentProcessId();
  const uid_t user = plat::CurrentUserId();
  // Processes that cannot be listed cannot be told apart: none is stopped.
  const auto processes = plat::ListProcesses();
  if (!processes) return 0;
  for (const plat::ProcessEntry& p : *processes) {
    // This process and other users' processes are skipped; a match on either the executable or the
    // argument name counts.
    if (p.pid == self || p.uid != user) continue;
    if (!plat::EqualNoCase(p.exeName, name) && !plat::EqualNoCase(p.argName, name)) continue;
    if (plat::TerminateProcess(p.pid)) ++stopped;
    // Without all the loop ends after the first match, whether or not stopping it succeeded.
    if (!all) break;
  }
  return stopped;
}

void StartMainApplication() {
  std::string dir = ReadInstallDir();
  // With no known folder, the relative command is resolved against the current folder.
  if (!dir.empty()) plat::SetCurrentFolder(dir);
  plat::Start(kMainAppCommand, {});
}

std::vector<MenuItem> TrayMenuItems() {
  // An id of 0 with no text is the separator.
  return {{kCmdHomepage, "STELMAR &Homepage", kIconHomepage},
          {kCmdStart, "&Start NavimbraDadav", kIconStart},
          {0, "", 0},
          {kCmdExit, "E&xit", kIconExit}};
}

void DrawTrayMenuItem(DrawItem& item) {
  if (item.selected) {
    item.fill = SystemColor::Highlight;
    item.textColor = SystemColor::HighlightText;
  } else {
    item.fill = SystemColor::Menu;
    item.textColor = SystemColor::MenuText;
  }
  // Text and icon come from the id alone, not from TrayMenuItems; an unknown id draws blank.
  switch (item.itemId) {
    case kCmdExit: item.text = "Exit"; item.icon = kIconExit; break;
    case kCmdStart: item.text = "Start NavimbraDadav"; item.icon = kIconStart; break;
    case kCmdHomepage: item.text = "STELMAR Homepage"; item.icon = kIconHomepage; break;
    default: item.text.clear(); item.icon = 0; break;
  }
  // The text starts 36 pixels right of and 10 below the item's corner, leaving room for the icon
  // drawn at the corner.
  item.textX = item.rect.x + 36;
  item.textY = item.rect.y + 10;
  item.iconX = item.rect.x;
  item.iconY = item.rect.y;
}

void ResidentWindow::Destroy() {
  // A repeated Close or Exit sends kWmDestroy only once, so the icon is removed and the quit
  // posted once.
  if (destroyed_) return;
  destroyed_ = true;
  ResidentWndProc(kWmDestroy, 0, 0);
}

void ResidentWindow::DeviceScan() {
  // A nested call returns at once instead of starting a second scan.
  if (scanning_) return;
  scanning_ = true;
  bool cardFound = false;
  for (char letter : ScanCandidateDrives(drives_)) {
    if (letter == 'A') continue;
    std::string drive = std::string(1, letter) + ":";
    // Only SD cards (class 2) count; the internal memory (class 1) is passed over.
    if (ClassifyStorageDevice(drives_, drive) != 2) continue;
    cardFound = true;
    // A card of zero capacity is stored as "NOSD", otherwise as its drive, e.g. "E:"; with
    // AutoStart set, the main application starts for every card found.
    StoreDeviceConnected(DriveCapacityMiB(drives_, letter) > 0 ? drive : "NOSD");
    if (ReadAutoStart() != 0) StartMainApplication();
  }
  if (!cardFound) StoreDeviceConnected("NULL");
  scanning_ = false;
}

long ResidentWindow::ResidentWndProc(unsigned message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case kWmCreate:
      return 0;
    case kWmClose:
      Destroy();
      return 0;
    case kWmDestroy:
      desktop_.RemoveTrayIcon();
      desktop_.PostQuit(0);
      return 0;
    case kWmMeasureItem: {
      auto* item = reinterpret_cast<MeasureItem*>(lParam);
      // Only the three commands, 901 to 903, get a size; other items keep what the desktop gave.
      if (item && item->itemId >= kCmdExit && item->itemId <= kCmdHomepage) {
        item->width = 103;
        item->height = 32;
      }
      return 1;
    }
    case kWmDrawItem:
      if (lParam) DrawTrayMenuItem(*reinterpret_cast<DrawItem*>(lParam));
      return 1;
    case kWmCommand:
      // The low 16 bits carry the command id.
      switch (wParam & 0xFFFF) {
        case kCmdExit:
          // Exit stops the first main application process and every relay process before
          // destroying the window.
          KillProcessesByName(kMainAppName, false);
          KillProcessesByName(kRelayName, true);
          Destroy();
          break;
        case kCmdStart:
          StartMainApplication();
          break;
        case kCmdHomepage:
          OpenHomePage();
          break;
      }
      return 0;
    case kWmUser:
      // lParam carries the mouse message of the tray icon.
      if (static_cast<unsigned>(lParam) == kWmLButtonDblClk)
        StartMainApplication();
      else if (static_cast<unsigned>(lParam) == kWmRButtonDown)
        desktop_.ShowMenu(TrayMenuItems());
      return 0;
    case kWmDeviceChange:
      // Only arrival and complete removal start a scan; every device message returns 1.
      if (wParam == plat::kDeviceArrival || wParam == plat::kDeviceRemoveComplete) DeviceScan();
      return 1;
    default:
      return 0;
  }
}

int CreateInstanceMutex() { return InstanceMutex().Create(kMutexName); }
void CloseInstanceMutex() { InstanceMutex().Close(); }

int ResidentMain(const std::string& commandText, int mutexError, Desktop& desktop,
                 plat::DriveSource& drives) {
  std::vector<std::string> pieces = SplitCommandPieces(commandText);
  // Two pieces open the home page; four or more download pieces[3] to the file pieces[1] under the
  // value name pieces[2], and pieces[0] goes unused. One or three pieces do nothing here.
  if (pieces.size() == 2) {
    OpenHomePage();
  } else if (pieces.size() >= 4) {
    const std::string& file = pieces[1];
    const std::string& valueName = pieces[2];
    const std::string& url = pieces[3];
    StorePidValue(valueName);
    int rc = DownloadUrlToFile(url, file);
    DeletePidValue(valueName);
    // A failed download ends with -1 before the instance check; a successful one continues into
    // the tray program.
    if (rc != 0) return -1;
  }
  // A second instance ends with 1 after serving its request.
  if (mutexError == plat::kErrorAlreadyExists) return 1;

  if (!desktop.RegisterWindowClass()) {
    ShowErrorBox("Window Registration Failed!");
    return 0;
  }
  ResidentWindow window(desktop, drives);
  if (!desktop.CreateResidentWindow(window)) {
    ShowErrorBox("Window Creation Failed!");
    return 0;
  }
  // kWmCreate is sent by hand once the desktop has made the window.
  window.ResidentWndProc(kWmCreate, 0, 0);
  desktop.AddTrayIcon(kIconTray, kTrayTip);
  int code = desktop.RunMessageLoop();
  // The icon is removed again after the loop; kWmDestroy has already removed it on the usual way
  // out.
  desktop.RemoveTrayIcon();
  return code;
}

}  // namespace resident
