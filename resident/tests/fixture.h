// Shared pieces of the resident tests: a private registry and runtime folder,
// a scripted desktop and a table of drives.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/registry.h"
#include "platform/tests/test_util.h"
#include "resident.h"

namespace residenttest {

using plat::reg::Hive;

class ResidentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("NAVIMBRA_REGISTRY", (dir / "registry").c_str(), 1);
    ::setenv("NAVIMBRA_RUNTIME_DIR", dir.path().c_str(), 1);
  }
  void MakeUserKey() { ASSERT_TRUE(plat::reg::CreateKey(Hive::CurrentUser, resident::kUserKey)); }
  void MakeAppPathsKey() {
    ASSERT_TRUE(plat::reg::CreateKey(Hive::LocalMachine, resident::kAppPathsKey));
  }
  std::optional<std::string> UserValue(const std::string& name) {
    return plat::reg::ReadValue(Hive::CurrentUser, resident::kUserKey, name, 1000);
  }
  std::optional<std::string> AppPathsValue(const std::string& name) {
    return plat::reg::ReadValue(Hive::LocalMachine, resident::kAppPathsKey, name, 1000);
  }
  testutil::TempDir dir;
};

// Records what the resident asks of the window system; the message loop
// delivers a script of messages to the window.
class FakeDesktop : public resident::Desktop {
 public:
  bool RegisterWindowClass() override { return registerOk; }
  bool CreateResidentWindow(resident::ResidentWindow& w) override {
    window = &w;
    return createOk;
  }
  bool AddTrayIcon(int icon, const std::string& tip) override {
    trayIcon = icon;
    trayTip = tip;
    trayShown = true;
    return true;
  }
  void RemoveTrayIcon() override { trayShown = false; }
  void ShowMenu(const std::vector<resident::MenuItem>& items) override { menus.push_back(items); }
  void PostQuit(int code) override {
    quitCode = code;
    ++quitCount;
  }
  int RunMessageLoop() override {
    loopRan = true;
    for (auto& m : script) {
      if (quitCount) break;
      window->ResidentWndProc(m.message, m.wParam, m.lParam);
    }
    return quitCount ? quitCode : -99;
  }

  struct Message {
    unsigned message;
    uintptr_t wParam;
    intptr_t lParam;
  };
  bool registerOk = true, createOk = true;
  resident::ResidentWindow* window = nullptr;
  int trayIcon = 0;
  std::string trayTip;
  bool trayShown = false, loopRan = false;
  std::vector<std::vector<resident::MenuItem>> menus;
  std::vector<Message> script;
  int quitCode = -99, quitCount = 0;
};

// Drives given by a table, keyed by letter.
class FakeDrives : public plat::DriveSource {
 public:
  struct Drive {
    plat::DriveType type = plat::DriveType::Removable;
    std::optional<plat::StorageDescriptor> descriptor;
    uint64_t totalBytes = 0;
  };
  std::map<char, Drive> drives;
  std::vector<char> queried;

  uint32_t LogicalDrives() override {
    uint32_t mask = 0;
    for (auto& [letter, d] : drives) mask |= 1u << (letter - 'A');
    return mask;
  }
  plat::DriveType TypeOf(char letter) override {
    auto it = drives.find(letter);
    return it == drives.end() ? plat::DriveType::NoRootDir : it->second.type;
  }
  std::optional<plat::StorageDescriptor> Query(char letter) override {
    queried.push_back(letter);
    auto it = drives.find(letter);
    if (it == drives.end()) return std::nullopt;
    return it->second.descriptor;
  }
  std::optional<uint64_t> TotalBytes(char letter) override {
    auto it = drives.find(letter);
    if (it == drives.end()) return std::nullopt;
    return it->second.totalBytes;
  }
};

inline plat::StorageDescriptor Descriptor(std::optional<std::string> vendor,
                                          std::optional<std::string> product, int bus = 0) {
  plat::StorageDescriptor d;
  d.vendor = std::move(vendor);
  d.product = std::move(product);
  d.busType = bus;
  return d;
}

}  // namespace residenttest
