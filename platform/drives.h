// Drives as the original platform showed them (letters, drive types, the
// storage device descriptor, capacity), rebuilt from what Linux offers: every
// disk under <sys>/block is a drive. Letters are given in the order of the
// disks' names from "C" (A and B were the floppy letters), at most 24 disks.
// A disk whose "removable" reads 1 is a removable drive, any other disk with
// a "device" link a fixed drive. The descriptor's vendor and product come
// from device/vendor and device/model (blanks at the end dropped), the bus is
// USB when the disk's real sysfs path runs through a "usb..." node; the
// capacity is the disk's "size" in 512-byte sectors (0 for a reader
// without a card).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat {

enum class DriveType { NoRootDir, Removable, Fixed, Other };

constexpr int kBusTypeUsb = 7;

struct StorageDescriptor {
  std::optional<std::string> vendor;   // empty: no vendor text (offset 0)
  std::optional<std::string> product;  // empty: no product text (offset 0)
  int busType = 0;
};

class DriveSource {
 public:
  virtual ~DriveSource() = default;
  // Bit n set: drive letter 'A' + n is present; 0 when the drives cannot
  // be listed.
  virtual uint32_t LogicalDrives() = 0;
  virtual DriveType TypeOf(char letter) = 0;
  // The storage device descriptor; empty when the device cannot be opened.
  virtual std::optional<StorageDescriptor> Query(char letter) = 0;
  // Total bytes of the drive; empty when unknown.
  virtual std::optional<uint64_t> TotalBytes(char letter) = 0;
};

// The drives of a sysfs tree (normally "/sys").
class SysfsDrives : public DriveSource {
 public:
  explicit SysfsDrives(std::string sysRoot = "/sys") : root_(std::move(sysRoot)) {}
  uint32_t LogicalDrives() override;
  DriveType TypeOf(char letter) override;
  std::optional<StorageDescriptor> Query(char letter) override;
  std::optional<uint64_t> TotalBytes(char letter) override;
  // The disk name ("sdb") behind a letter; empty when none.
  std::string DiskOf(char letter);

 private:
  // The disks of the tree, in name order; nothing when they cannot be
  // listed.
  std::optional<std::vector<std::string>> Disks();
  std::string root_;
};

// Kernel device notifications (a NETLINK_KOBJECT_UEVENT socket) as the
// original's device-change messages.
constexpr unsigned kDeviceArrival = 0x8000;
constexpr unsigned kDeviceRemoveComplete = 0x8004;

// The event code of one kernel notification: kDeviceArrival for "add" and
// kDeviceRemoveComplete for "remove" of a block device, else 0.
unsigned DeviceEventOf(const char* message, size_t length);

class DeviceEvents {
 public:
  DeviceEvents() = default;
  DeviceEvents(const DeviceEvents&) = delete;
  DeviceEvents& operator=(const DeviceEvents&) = delete;
  ~DeviceEvents();
  // Opens the notification socket; false when the system refuses.
  bool Open();
  int Descriptor() const { return fd_; }
  // Reads one waiting notification without blocking; its event code or 0.
  unsigned Read();

 private:
  int fd_ = -1;
};

}  // namespace plat
