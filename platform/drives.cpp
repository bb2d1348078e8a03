/*
 * Presents the block devices under a sysfs root as drive letters, and reports kernel device
 * events. Disks lists the entries of root_/block in sorted order, and each per-letter query goes
 * through DiskOf to one of them before reading that disk's sysfs files. DeviceEvents holds a
 * non-blocking netlink socket bound to kernel uevents. Read takes one message from it, and
 * DeviceEventOf turns that message into an arrival or removal code for block devices, or 0 for
 * anything else; Open must succeed before Read can give anything but 0.
 */
#include "platform/drives.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/paths.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

// Gives nullopt only when the file cannot be opened, so an empty file gives an empty string.
std::optional<std::string> ReadLine(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string s;
  std::getline(in, s);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
    s.pop_back();
  return s;
}

}  // namespace

std::optional<std::vector<std::string>> SysfsDrives::Disks() {
  const auto entries = List(root_ + "/block/*", /*filesOnly=*/false);
  if (!entries) return std::nullopt;
  std::vector<std::string> disks;
  for (const DirEntry& entry : *entries) disks.push_back(entry.name);
  std::sort(disks.begin(), disks.end());
  // 24 is the count of letters from C to Z, so every disk kept has a letter.
  if (disks.size() > 24) disks.resize(24);
  return disks;
}

std::string SysfsDrives::DiskOf(char letter) {
  if (letter < 'C' || letter > 'Z') return "";
  const auto disks = Disks();
  // C is the first disk in sorted order; 'E' gives index 2, the third disk.
  const size_t index = static_cast<size_t>(letter - 'C');
  return disks && index < disks->size() ? (*disks)[index] : "";
}

uint32_t SysfsDrives::LogicalDrives() {
  // Disks that cannot be listed give no mask, as the original's call
  // answers 0 when it fails.
  const auto disks = Disks();
  uint32_t mask = 0;
  // Bit 2 stands for C, so two disks give the mask 0b1100, which is 12.
  for (size_t i = 0; disks && i < disks->size(); ++i) mask |= 1u << (2 + i);
  return mask;
}

DriveType SysfsDrives::TypeOf(char letter) {
  std::string disk = DiskOf(letter);
  if (disk.empty()) return DriveType::NoRootDir;
  fs::path dir = fs::path(root_) / "block" / disk;
  // A missing removable file counts as not removable; a disk without a device entry is Other.
  if (ReadLine(dir / "removable").value_or("0") == "1") return DriveType::Removable;
  std::error_code ec;
  if (fs::exists(dir / "device", ec)) return DriveType::Fixed;
  return DriveType::Other;
}

std::optional<StorageDescriptor> SysfsDrives::Query(char letter) {
  std::string disk = DiskOf(letter);
  if (disk.empty()) return std::nullopt;
  fs::path dir = fs::path(root_) / "block" / disk;
  std::error_code ec;
  if (!fs::exists(dir / "device", ec)) return std::nullopt;
  StorageDescriptor d;
  d.vendor = ReadLine(dir / "device" / "vendor");
  d.product = ReadLine(dir / "device" / "model");
  fs::path real = fs::canonical(dir, ec);
  if (!ec) {
    for (const auto& part : real) {
      std::string p = part.string();
      // A path component starting with "usb" anywhere in the resolved path marks the bus;
      // otherwise busType is not set here.
      if (p.rfind("usb", 0) == 0) d.busType = kBusTypeUsb;
    }
  }
  return d;
}

std::optional<uint64_t> SysfsDrives::TotalBytes(char letter) {
  std::string disk = DiskOf(letter);
  if (disk.empty()) return std::nullopt;
  std::optional<std::string> size = ReadLine(fs::path(root_) / "block" / disk / "size");
  // The digits-only check keeps stoull from throwing on text or a sign.
  if (!size || size->empty() || size->find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  // Sysfs counts size in 512-byte sectors; a size of 2048 gives 1 MiB.
  return std::stoull(*size) * 512u;
}

unsigned DeviceEventOf(const char* message, size_t length) {
  // "ACTION@DEVPATH\0KEY=VALUE\0..."; libudev's re-broadcasts start otherwise
  // and are not read.
  std::string action, subsystem;
  size_t pos = 0;
  bool first = true;
  while (pos < length) {
    size_t len = strnlen(message + pos, length - pos);
    std::string field(message + pos, len);
    if (first) {
      if (field.find('@') == std::string::npos) return 0;
      first = false;
    } else if (field.rfind("ACTION=", 0) == 0) {
      action = field.substr(7);
    } else if (field.rfind("SUBSYSTEM=", 0) == 0) {
      subsystem = field.substr(10);
    }
    // Fields are NUL-separated; a last field without a NUL stops the loop, because pos passes
    // length.
    pos += len + 1;
  }
  if (subsystem != "block") return 0;
  if (action == "add") return kDeviceArrival;
  if (action == "remove") return kDeviceRemoveComplete;
  return 0;
}

DeviceEvents::~DeviceEvents() {
  if (fd_ >= 0) ::close(fd_);
}

bool DeviceEvents::Open() {
  int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  if (fd < 0) return false;
  sockaddr_nl addr{};
  addr.nl_family = AF_NETLINK;
  addr.nl_groups = 1;  // kernel events
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

unsigned DeviceEvents::Read() {
  if (fd_ < 0) return 0;
  char buf[8192];
  ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  // The socket does not block, so when no message is waiting the call fails and this gives 0.
  if (n <= 0) return 0;
  return DeviceEventOf(buf, static_cast<size_t>(n));
}

}  // namespace plat
