// The component as the host sees it: loaded from libtessera.so, created by
// contract ID, and BuildCartridge called by the host stand-in program from a
// folder that holds "extensions/Tessera".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "outside/host/component_host.h"
#include "platform/process.h"
#include "platform/tests/test_util.h"
#include "tessera/ITessera.h"
#include "tessera/tessera_module.h"

namespace fs = std::filesystem;
using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;

namespace {

const std::string kLibrary = std::string(NAVIMBRA_BIN) + "/libtessera.so";

TEST(TesseraComponent, RegistersAndMakesObjects) {
  host::ComponentHost components;
  std::string error;
  ASSERT_TRUE(components.Load(kLibrary, &error)) << error;
  EXPECT_THAT(components.ContractIDs(), ::testing::ElementsAre("STELMAR.org/Tessera;1"));

  nsID cid;
  ASSERT_TRUE(cid.Parse("{24d6315b-1fa0-43da-95cf-14d3c492a2f7}"));
  EXPECT_TRUE(cid.Equals(ITessera::kIID));

  // Aggregation is refused.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(components.CreateInstanceByContractID(TESSERA_CONTRACTID, static_cast<nsIComponentManager*>(&components), ITessera::kIID, &p),
            NS_ERROR_NO_AGGREGATION);
  EXPECT_EQ(p, nullptr);
  // An interface the object does not have.
  EXPECT_EQ(components.CreateInstance(cid, nullptr, nsIFactory::kIID, &p), NS_NOINTERFACE);
  EXPECT_EQ(p, nullptr);

  ASSERT_EQ(components.CreateInstance(cid, nullptr, ITessera::kIID, &p), NS_OK);
  auto* tessera = static_cast<ITessera*>(p);
  void* same = nullptr;
  ASSERT_EQ(tessera->QueryInterface(nsISupports::kIID, &same), NS_OK);
  EXPECT_EQ(same, p);
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(tessera->QueryInterface(nsIModule::kIID, &none), NS_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // One reference from the creation, one from the query.
  EXPECT_EQ(tessera->AddRef(), 3u);
  EXPECT_EQ(tessera->Release(), 2u);
  EXPECT_EQ(tessera->Release(), 1u);

  // In this process the host program is the test itself, whose folder holds
  // no extension folder.
  PRInt32 status = 42;
  EXPECT_EQ(tessera->BuildCartridge("/nowhere/Area.kmz", "/nowhere", "12345", "F", &status), NS_OK);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(tessera->Release(), 0u);
}

}  // namespace

// The library's one export, linked into the tests from the component's sources.
NS_EXPORT_C nsresult NSGetModule(nsIComponentManager* compMgr, nsIFile* location, nsIModule** result);

namespace {

TEST(TesseraModule, ItsOneComponentIsServedByTheGenericModule) {
  // The module that NSGetModule hands out serves the description's class: its
  // factory makes a working CTessera, and nothing for other classes.
  nsIModule* module = nullptr;
  ASSERT_EQ(NSGetModule(nullptr, nullptr, &module), NS_OK);
  ASSERT_NE(module, nullptr);
  void* p = nullptr;
  ASSERT_EQ(module->GetClassObject(nullptr, ITessera::kIID, nsIFactory::kIID, &p), NS_OK);
  auto* factory = static_cast<nsIFactory*>(p);
  void* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, ITessera::kIID, &object), NS_OK);
  auto* tessera = static_cast<ITessera*>(object);
  PRInt32 status = 42;
  EXPECT_EQ(tessera->BuildCartridge("/nowhere/Area.kmz", "/nowhere", "12345", "F", &status), NS_OK);
  EXPECT_EQ(status, -1);  // no extension folder beside the test program
  EXPECT_EQ(tessera->Release(), 0u);
  const nsCID foreign = {0x57C025C9, 0x2A80, 0x4B99, {0xA9, 0x74, 0xD0, 0x53, 0x10, 0x0D, 0xAE, 0x2C}};
  void* none = reinterpret_cast<void*>(1);
  EXPECT_NE(module->GetClassObject(nullptr, foreign, nsIFactory::kIID, &none), NS_OK);
  EXPECT_EQ(none, nullptr);
  factory->Release();
  module->Release();

  // The module's name and version are read by no host call; the name keeps
  // its quotes and its double "s".
  const nsModuleInfo& m = tessera::TesseraModuleInfo();
  EXPECT_EQ(m.mVersion, 0x00015000u);
  EXPECT_STREQ(m.mModuleName, "\"TesserasModule\"");
}

TEST(TesseraModule, TheLibraryExportsOnlyNSGetModule) {
  TempDir dir;
  plat::ProcessResult r =
      plat::RunAndWait("nm", std::vector<std::string>{"-D", "--defined-only", kLibrary}, {"", dir / "nm"});
  ASSERT_TRUE(r.started);
  ASSERT_EQ(r.exitCode, 0);
  std::vector<std::string> names;
  std::istringstream lines(ReadAll(dir / "nm"));
  for (std::string line; std::getline(lines, line);) names.push_back(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(names, std::vector<std::string>{"NSGetModule"});
}

TEST(TesseraModule, ConstructorAndMissingTexts) {
  void* p = reinterpret_cast<void*>(1);
  nsISupports* outer = reinterpret_cast<nsISupports*>(&p);
  EXPECT_EQ(tessera::TesseraConstructor(outer, ITessera::kIID, &p), NS_ERROR_NO_AGGREGATION);
  EXPECT_EQ(p, nullptr);
  ASSERT_EQ(tessera::TesseraConstructor(nullptr, nsISupports::kIID, &p), NS_OK);
  auto* object = static_cast<nsISupports*>(p);
  void* iface = nullptr;
  ASSERT_EQ(object->QueryInterface(ITessera::kIID, &iface), NS_OK);
  EXPECT_EQ(iface, p);
  auto* tessera = static_cast<ITessera*>(iface);
  // Null texts are empty texts, and a null out parameter is not written;
  // the call still succeeds (here with no extension folder beside the test).
  EXPECT_EQ(tessera->BuildCartridge(nullptr, nullptr, nullptr, nullptr, nullptr), NS_OK);
  PRInt32 status = 42;
  EXPECT_EQ(tessera->BuildCartridge(nullptr, nullptr, nullptr, nullptr, &status), NS_OK);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(tessera->Release(), 1u);
  EXPECT_EQ(object->Release(), 0u);
}

const char* kEnv[] = {"TESSERA_TEST_LOG", "TESSERA_TEST_TILES", "TESSERA_TEST_TILEWRIGHT_EXIT",
                      "TESSERA_TEST_MAP_WRITES", "TESSERA_TEST_EXTRA"};

// The host program copied into a folder of its own, beside
// "extensions/Tessera" with the recording stand-ins for tilewright.exe and
// Map.exe.
class HostedConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kEnv) ::unsetenv(v);
    fs::create_directories(ext);
    fs::create_directories(log);
    fs::create_directories(out);
    fs::create_directories(root / "maps");
    fs::copy_file(std::string(NAVIMBRA_BIN) + "/xpcomhost", program);
    for (const char* name : {"tilewright.exe", "Map.exe"})
      fs::copy_file(std::string(NAVIMBRA_BIN) + "/tessera_stand_in", ext + "/" + name);
    WriteAll(input, "archive");
    ::setenv("TESSERA_TEST_LOG", log.c_str(), 1);
    ::setenv("TESSERA_TEST_TILES", "S330000_E1510000.JPG", 1);
  }
  void TearDown() override {
    for (const char* v : kEnv) ::unsetenv(v);
  }
  // Runs the host on BuildCartridge; the printed status, or a note of how
  // the host ended when it did not end normally.
  std::string Build(const std::string& input) {
    plat::Redirect redirect;
    redirect.output = root / "host.out";
    auto r = plat::RunAndWait(program, {kLibrary, "STELMAR.org/Tessera;1", "BuildCartridge", input, out, "00507", "D"},
                              redirect);
    if (!r.started) return "not started";
    if (r.exitCode != 0) return "host exit " + std::to_string(r.exitCode);
    return ReadAll(root / "host.out");
  }

  TempDir root;
  std::string program = root / "host/xpcomhost";
  std::string ext = root / "host/extensions/Tessera";
  std::string log = root / "log";
  std::string out = root / "out";
  std::string input = root / "maps/Area.kmz";
};

TEST_F(HostedConversion, RunsTheWholeRequest) {
  EXPECT_EQ(Build(input), "1\n");
  EXPECT_EQ(testutil::ReadAll(log + "/tilewright.exe.args"), ext + "/KmzWork/Area.kmz\nD\nstelmarpro\n");
  EXPECT_EQ(testutil::ReadAll(log + "/Map.exe.args"),
            "AU-R005.07\n" + ext + "\n" + ext + "/KmzWork/Area\\*.jpg\nD\n");
  EXPECT_EQ(ReadAll(out + "/AUR00507.TCV"), "cartridge AU-R005.07");
  EXPECT_FALSE(fs::exists(ext + "/KmzWork"));
  EXPECT_FALSE(fs::exists(root / "maps/Area"));
}

TEST_F(HostedConversion, EveryStatus) {
  struct Case {
    const char* what;
    const char* tilewrightExit;
    const char* mapWrites;
    const char* removed;  // file taken away under the host folder
    const char* status;
  };
  const Case cases[] = {
      {"done", "1", "C04", "", "1\n"},
      {"done, rotated overlay", "7", "C04", "", "7\n"},
      {"tilewright's code", "5", "C04", "", "5\n"},
      {"tilewright's zero", "0", "C04", "", "0\n"},
      {"no cartridge", "1", "none", "", "-3\n"},
      {"no Map.exe", "1", "C04", "extensions/Tessera/Map.exe", "-4\n"},
      {"no tilewright.exe", "1", "C04", "extensions/Tessera/tilewright.exe", "-2\n"},
      {"no map", "1", "C04", "../maps/Area.kmz", "0\n"},
      {"no extension folder", "1", "C04", "extensions", "-1\n"},
  };
  for (const auto& c : cases) {
    ::setenv("TESSERA_TEST_TILEWRIGHT_EXIT", c.tilewrightExit, 1);
    ::setenv("TESSERA_TEST_MAP_WRITES", c.mapWrites, 1);
    fs::remove(out + "/AUR00507.TCV");
    if (*c.removed) fs::remove_all(root / (std::string("host/") + c.removed));
    EXPECT_EQ(Build(input), c.status) << c.what;
  }
}

}  // namespace
