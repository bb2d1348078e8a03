// The window procedure: device scans into "DeviceConnected", the tray menu
// and its commands, closing.
#include <gtest/gtest.h>

#include "fixture.h"
#include "resident.h"

namespace residenttest {
namespace {

using plat::DriveType;
using resident::ResidentWindow;

// One row of the scan table: the drives the fake reports, keyed by letter, and the DeviceConnected
// text expected after one arrival event; the test seeds the value with "old" first, so each
// expected text proves a rewrite.
struct ScanCase {
  const char* name;
  std::map<char, FakeDrives::Drive> drives;
  std::optional<std::string> expected;  // DeviceConnected afterwards
};

const uint64_t kGiB = 1ull << 30;

// Each ScanCase runs as its own test, named by its name field through the lambda passed to
// INSTANTIATE_TEST_SUITE_P.
class DeviceScan : public ResidentTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(DeviceScan, RecordsTheCard) {
  MakeUserKey();
  ASSERT_TRUE(plat::reg::WriteValue(Hive::CurrentUser, resident::kUserKey, "DeviceConnected", "old"));
  FakeDrives drives;
  drives.drives = GetParam().drives;
  FakeDesktop desktop;
  ResidentWindow window(desktop, drives);
  window.ResidentWndProc(resident::kWmDeviceChange, plat::kDeviceArrival, 0);
  EXPECT_EQ(UserValue("DeviceConnected"), GetParam().expected);
}

// The descriptor that marks a card; the table varies its vendor, product and capacity around it
// one at a time.
const auto kSd = Descriptor("Stelmar", "SD Drive");
// The vendor matches without regard to case (STELMAR with sd drive still counts) but must match
// whole (Stelmarx fails). A card of 1048575 bytes, one byte short of 1 MiB, records NOSD. A
// missing descriptor, missing text, other drive types and drive A all record NULL. A fixed drive
// counts with a third descriptor argument of 7 but not of 11. With cards at E (1 GiB) and K
// (zero), the later letter's NOSD is what remains.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceScan,
    ::testing::Values(
        ScanCase{"RemovableCard", {{'E', {DriveType::Removable, kSd, 2 * kGiB}}}, "E:"},
        ScanCase{"VendorInOtherCase",
                 {{'F', {DriveType::Removable, Descriptor("STELMAR", "sd drive"), kGiB}}}, "F:"},
        ScanCase{"ZeroCapacity", {{'E', {DriveType::Removable, kSd, 0}}}, "NOSD"},
        ScanCase{"BelowOneMegabyte", {{'E', {DriveType::Removable, kSd, 1048575}}}, "NOSD"},
        ScanCase{"NandDriveIsNoCard",
                 {{'E', {DriveType::Removable, Descriptor("Stelmar", "Nand Drive"), kGiB}}}, "NULL"},
        ScanCase{"OtherVendor",
                 {{'E', {DriveType::Removable, Descriptor("Stelmarx", "SD Drive"), kGiB}}}, "NULL"},
        ScanCase{"NoVendorText",
                 {{'E', {DriveType::Removable, Descriptor(std::nullopt, "SD Drive"), kGiB}}}, "NULL"},
        ScanCase{"NoProductText",
                 {{'E', {DriveType::Removable, Descriptor("Stelmar", std::nullopt), kGiB}}}, "NULL"},
        ScanCase{"DeviceNotOpened", {{'E', {DriveType::Removable, std::nullopt, kGiB}}}, "NULL"},
        ScanCase{"FixedOnUsb",
                 {{'G', {DriveType::Fixed, Descriptor("Stelmar", "SD Drive", 7), kGiB}}}, "G:"},
        ScanCase{"FixedOnSata",
                 {{'G', {DriveType::Fixed, Descriptor("Stelmar", "SD Drive", 11), kGiB}}}, "NULL"},
        ScanCase{"OtherDriveTypes",
                 {{'H', {DriveType::Other, kSd, kGiB}}, {'I', {DriveType::NoRootDir, kSd, kGiB}}},
                 "NULL"},
        ScanCase{"DriveANeverClassified", {{'A', {DriveType::Removable, kSd, kGiB}}}, "NULL"},
        ScanCase{"LastCardWins",
                 {{'E', {DriveType::Removable, kSd, kGiB}}, {'K', {DriveType::Removable, kSd, 0}}},
                 "NOSD"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only arrival and remove-complete scan: once the drives are gone, devnodes-changed leaves E: in
// place, while the removal rescans, finds no card and writes NULL.
TEST_F(ResidentTest, RemovalRewritesNullAndOtherEventsDoNotScan) {
  MakeUserKey();
  FakeDrives drives;
  drives.drives['E'] = {DriveType::Removable, kSd, kGiB};
  FakeDesktop desktop;
  ResidentWindow window(desktop, drives);
  window.ResidentWndProc(resident::kWmDeviceChange, plat::kDeviceArrival, 0);
  EXPECT_EQ(UserValue("DeviceConnected"), "E:");
  drives.drives.clear();
  window.ResidentWndProc(resident::kWmDeviceChange, 0x0007 /* devnodes changed */, 0);
  EXPECT_EQ(UserValue("DeviceConnected"), "E:");
  window.ResidentWndProc(resident::kWmDeviceChange, plat::kDeviceRemoveComplete, 0);
  EXPECT_EQ(UserValue("DeviceConnected"), "NULL");
}

// Without MakeUserKey the scan finds E but must not create the key; StoreDeviceConnected then
// shows the stored format, a bare letter gaining a colon, Q becoming Q:.
TEST_F(ResidentTest, DeviceConnectedIsWrittenOnlyIntoAnExistingKey) {
  FakeDrives drives;
  drives.drives['E'] = {DriveType::Removable, kSd, kGiB};
  FakeDesktop desktop;
  ResidentWindow window(desktop, drives);
  window.ResidentWndProc(resident::kWmDeviceChange, plat::kDeviceArrival, 0);
  EXPECT_FALSE(plat::reg::KeyExists(Hive::CurrentUser, resident::kUserKey));
  // A one-letter text gets its colon.
  MakeUserKey();
  resident::StoreDeviceConnected("Q");
  EXPECT_EQ(UserValue("DeviceConnected"), "Q:");
}

// The right-button notification travels in the third argument of kWmUser, as OnIconButton sends
// it; the fake desktop records the menu ResidentWndProc asks for.
TEST_F(ResidentTest, TrayMenuAndItsDrawing) {
  FakeDrives drives;
  FakeDesktop desktop;
  ResidentWindow window(desktop, drives);
  window.ResidentWndProc(resident::kWmUser, 0, resident::kWmRButtonDown);
  ASSERT_EQ(desktop.menus.size(), 1u);
  const auto& menu = desktop.menus[0];
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_EQ(menu[0].id, 903u);
  EXPECT_EQ(menu[0].text, "STELMAR &Homepage");
  EXPECT_EQ(menu[0].icon, 110);
  EXPECT_EQ(menu[1].id, 902u);
  EXPECT_EQ(menu[1].text, "&Start NavimbraDadav");
  EXPECT_EQ(menu[1].icon, 108);
  EXPECT_EQ(menu[2].id, 0u);  // separator
  EXPECT_EQ(menu[3].id, 901u);
  EXPECT_EQ(menu[3].text, "E&xit");
  EXPECT_EQ(menu[3].icon, 109);

  // Every command item measures 103 by 32; an unknown id such as 904 is left at width 0.
  for (unsigned id : {901u, 902u, 903u}) {
    resident::MeasureItem m;
    m.itemId = id;
    window.ResidentWndProc(resident::kWmMeasureItem, 0, reinterpret_cast<intptr_t>(&m));
    EXPECT_EQ(m.width, 103);
    EXPECT_EQ(m.height, 32);
  }
  resident::MeasureItem other;
  other.itemId = 904;
  window.ResidentWndProc(resident::kWmMeasureItem, 0, reinterpret_cast<intptr_t>(&other));
  EXPECT_EQ(other.width, 0);

  struct DrawCase {
    unsigned id;
    bool selected;
    const char* text;
    int icon;
  };
  // One rectangle for every item shows the layout is relative to it: the icon at its corner (5,
  // 64), the text 36 right and 10 down, so 5 + 36 = 41 and 64 + 10 = 74; the ampersands are gone
  // from the drawn text, and only the selected item takes the highlight colours.
  for (const DrawCase& c : {DrawCase{901, true, "Exit", 109}, DrawCase{902, false, "Start NavimbraDadav", 108},
                            DrawCase{903, false, "STELMAR Homepage", 110}}) {
    resident::DrawItem d;
    d.itemId = c.id;
    d.selected = c.selected;
    d.rect = {5, 64, 103, 32};
    window.ResidentWndProc(resident::kWmDrawItem, 0, reinterpret_cast<intptr_t>(&d));
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.icon, c.icon);
    EXPECT_EQ(d.textX, 41);
    EXPECT_EQ(d.textY, 74);
    EXPECT_EQ(d.iconX, 5);
    EXPECT_EQ(d.iconY, 64);
    EXPECT_EQ(d.fill, c.selected ? resident::SystemColor::Highlight : resident::SystemColor::Menu);
    if (c.selected) {
      EXPECT_EQ(d.textColor, resident::SystemColor::HighlightText);
    } else {
      EXPECT_EQ(d.textColor, resident::SystemColor::MenuText);
    }
  }
}

// Close hides the tray icon and posts quit code 0; a second close must not post another quit, so
// quitCount stays 1.
TEST_F(ResidentTest, CloseRemovesTheIconAndQuitsOnce) {
  FakeDrives drives;
  FakeDesktop desktop;
  desktop.trayShown = true;
  ResidentWindow window(desktop, drives);
  window.ResidentWndProc(resident::kWmClose, 0, 0);
  EXPECT_FALSE(desktop.trayShown);
  EXPECT_EQ(desktop.quitCount, 1);
  EXPECT_EQ(desktop.quitCode, 0);
  window.ResidentWndProc(resident::kWmClose, 0, 0);
  EXPECT_EQ(desktop.quitCount, 1);
}

// The first character is dropped, whatever it is, and the rest split at each '*': "x" leaves
// nothing and gives no pieces, "x**" leaves "**" and gives three empty pieces, and a '*' right
// after the first character gives an empty first piece.
TEST_F(ResidentTest, CommandPiecesAfterTheFirstCharacter) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    V pieces;
  };
  for (const Case& c : {Case{"", {}}, Case{"x", {}}, Case{"xa", {"a"}}, Case{"xa*b", {"a", "b"}},
                        Case{"*out*val*url", {"out", "val", "url"}},
                        Case{"x*out*val*http://h/a*b", {"", "out", "val", "http://h/a", "b"}},
                        Case{"x**", {"", "", ""}}, Case{"-home*page", {"home", "page"}}}) {
    EXPECT_EQ(resident::SplitCommandPieces(c.text), c.pieces) << c.text;
  }
}

}  // namespace
}  // namespace residenttest
