// The component as the main application meets it: loaded through the host
// stand-in, created by contract ID, called through its interface.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "outside/host/component_host.h"
#include "platform/process.h"
#include "platform/tests/test_util.h"
#include "waybook/IContacts.h"
#include "waybook/contacts_component.h"
#include "waybook/module.h"

namespace {

using testutil::ReadAll;
using testutil::TempDir;

// An interface and class ID that the component does not serve, used below to check that queries
// and factories refuse it and clear their out pointer.
const nsIID kForeignIID = {0x24D6315B, 0x1FA0, 0x43DA,
                           {0x95, 0xCF, 0x14, 0xD3, 0xC4, 0x92, 0xA2, 0xF7}};

// Each test gets its own host with the component library loaded before the test body runs.
class LoadedComponent : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A library that cannot be loaded stops the test here, with the host's own error text
    // attached.
    ASSERT_TRUE(host.Load(WAYBOOK_LIBRARY, &error)) << error;
  }
  host::ComponentHost host;
};

// One contract ID is registered, the class ID given as text creates the same component, and
// another version of the contract is refused.
TEST_F(LoadedComponent, RegistersItsContractIdAndClassId) {
  EXPECT_EQ(host.ContractIDs(), std::vector<std::string>{"STELMAR.org/Contacts;1"});
  nsCID cid{};
  ASSERT_TRUE(cid.Parse("{57C025C9-2A80-4B99-A974-D053100DAE2C}"));
  void* p = nullptr;
  ASSERT_EQ(host.CreateInstance(cid, nullptr, IContacts::kIID, &p), NS_OK);
  static_cast<IContacts*>(p)->Release();
  // Preset to a non-null value so that the check below proves the failed call wrote null, not that
  // it left the pointer alone.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(host.CreateInstanceByContractID("STELMAR.org/Contacts;2", nullptr, IContacts::kIID,
                                            &none),
            NS_ERROR_FACTORY_NOT_REGISTERED);
  EXPECT_EQ(none, nullptr);
}

// Both interface IDs lead to the one object, each successful query adds a reference, and a failed
// one adds none.
TEST_F(LoadedComponent, QueryInterfaceServesBothIdsWithOneObjectAndRaisesTheCount) {
  void* p = nullptr;
  ASSERT_EQ(host.CreateInstanceByContractID("STELMAR.org/Contacts;1", nullptr, IContacts::kIID,
                                            &p),
            NS_OK);
  auto* contacts = static_cast<IContacts*>(p);
  // Created with one reference held by the caller.
  EXPECT_EQ(contacts->AddRef(), 2u);
  // Back to the creation's single reference before the queries are counted.
  EXPECT_EQ(contacts->Release(), 1u);

  void* asSupports = nullptr;
  ASSERT_EQ(contacts->QueryInterface(nsISupports::kIID, &asSupports), NS_OK);
  EXPECT_EQ(asSupports, p);
  void* asContacts = nullptr;
  ASSERT_EQ(contacts->QueryInterface(IContacts::kIID, &asContacts), NS_OK);
  EXPECT_EQ(asContacts, p);
  EXPECT_EQ(contacts->AddRef(), 4u);  // two queries and this one

  void* foreign = reinterpret_cast<void*>(1);
  EXPECT_EQ(contacts->QueryInterface(kForeignIID, &foreign), NS_NOINTERFACE);
  EXPECT_EQ(foreign, nullptr);
  EXPECT_EQ(contacts->Release(), 3u);  // the failed query took no reference

  // The three releases undo the two queries and the creation; the last answers 0 and ends every
  // reference the test held.
  EXPECT_EQ(contacts->Release(), 2u);
  EXPECT_EQ(contacts->Release(), 1u);
  EXPECT_EQ(contacts->Release(), 0u);
}

// A non-null outer object is refused before any interface is looked at, and so is an unknown
// interface without an outer; both clear the out pointer.
TEST_F(LoadedComponent, AggregationAndForeignInterfacesAreRefused) {
  void* p = reinterpret_cast<void*>(1);
  // The host derives from nsIComponentManager, so it can stand in as the outer object without a
  // separate stub.
  nsISupports* outer = static_cast<nsIComponentManager*>(&host);
  EXPECT_EQ(host.CreateInstanceByContractID("STELMAR.org/Contacts;1", outer, IContacts::kIID, &p),
            NS_ERROR_NO_AGGREGATION);
  EXPECT_EQ(p, nullptr);
  // Pins the numeric value of the code, not only that the test and the component use the same name
  // for it.
  EXPECT_EQ(NS_ERROR_NO_AGGREGATION, 0x80040110u);

  p = reinterpret_cast<void*>(1);
  EXPECT_EQ(host.CreateInstanceByContractID("STELMAR.org/Contacts;1", nullptr, kForeignIID, &p),
            NS_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
}

// Every method of the interface is reached by its name through the host's generic call, with the
// printed text being what the method wrote to its out value.
TEST_F(LoadedComponent, EveryMethodAnswersNsOkByName) {
  // Without converters for their formats yet, the conversions answer 0 and
  // the summaries an empty text; missing inputs never fail the call.
  TempDir dir;
  // Never created, so every conversion and summary below meets a missing input.
  const std::string missing = dir / "missing.file";
  struct Case {
    const char* method;
    std::vector<std::string> args;
    const char* printed;
  };
  // Both merge flags and two track modes are listed, so each branch of the dispatch is reached
  // once.
  const Case cases[] = {
      {"ImportContacts", {missing, dir / "contacts.dat", "1"}, "0"},
      {"ImportContacts", {missing, dir / "contacts.dat", "0"}, "0"},
      {"ExportContacts", {missing, dir / "out.gpx"}, "0"},
      {"ImportTrack", {missing, dir / "track.dat", "SYNCNEW"}, "0"},
      {"ImportTrack", {missing, dir / "track.dat", "NULL"}, "0"},
      {"ExportTrack", {missing, dir / "out.plt", "0"}, "0"},
      {"ReplaceTracks", {missing, dir / "track.dat"}, "0"},
      {"ReplaceTracksNew", {missing, dir / "track.dat"}, "0"},
      {"GetContactsSummary", {missing}, ""},
      {"GetTrackList", {missing}, ""},
      {"GetTrackListDated", {missing}, ""},
      {"GetRouteList", {missing}, ""},
      {"AddRoute", {"Zürich", missing, dir / "routes.xml"}, "0"},
      {"ExportRouteGpx", {"", missing, dir / "route.gpx"}, "0"},
  };
  // Asked for as plain nsISupports, so CallMethod has to find each method from the object alone.
  void* p = nullptr;
  ASSERT_EQ(host.CreateInstanceByContractID("STELMAR.org/Contacts;1", nullptr,
                                            nsISupports::kIID, &p),
            NS_OK);
  auto* object = static_cast<nsISupports*>(p);
  for (const Case& c : cases) {
    nsresult status = NS_ERROR_FAILURE;
    std::string printed = "unset", error;
    // CallMethod answers false only when it cannot make the call at all; the method's own status
    // comes back through status.
    ASSERT_TRUE(host::CallMethod(object, c.method, c.args, &status, &printed, &error))
        << c.method << ": " << error;
    EXPECT_EQ(status, NS_OK) << c.method;
    EXPECT_EQ(printed, c.printed) << c.method;
  }
  // Nothing was written for inputs that do not exist.
  EXPECT_FALSE(std::filesystem::exists(dir / "contacts.dat"));

  nsresult status;
  std::string printed, error;
  // The call cannot be made when the merge flag is not a number, when an argument is missing, or
  // when the name is not a method of the interface.
  EXPECT_FALSE(host::CallMethod(object, "ImportContacts", {"a", "b", "maybe"}, &status, &printed,
                                &error));
  EXPECT_FALSE(host::CallMethod(object, "ImportContacts", {"a", "b"}, &status, &printed, &error));
  EXPECT_FALSE(host::CallMethod(object, "BuildCartridge", {}, &status, &printed, &error));
  // The object was created with one reference and every call above returned its references, so
  // this release answers 0.
  EXPECT_EQ(object->Release(), 0u);
}

// The host program takes the library, the contract ID, the method and its arguments, exits 0 when
// the call was made and 2 when it could not be, and prints the method's out value with a line
// feed.
TEST(HostProgram, CallsAMethodFromTheCommandLine) {
  TempDir dir;
  const std::string out = dir / "stdout.txt";
  auto run = [&](std::vector<std::string> args) {
    // Standard output goes to the file out, and each run replaces what the run before left there.
    return plat::RunAndWait(XPCOMHOST_PROGRAM, args, {"", out});
  };
  plat::ProcessResult r =
      run({WAYBOOK_LIBRARY, "STELMAR.org/Contacts;1", "ExportContacts", dir / "none",
           dir / "no/x"});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadAll(out), "0\n");  // the GPX file cannot be written

  r = run({WAYBOOK_LIBRARY, "STELMAR.org/Contacts;1", "GetRouteList", dir / "none"});
  EXPECT_EQ(r.exitCode, 0);
  // An empty summary still prints its line feed.
  EXPECT_EQ(ReadAll(out), "\n");

  EXPECT_EQ(run({WAYBOOK_LIBRARY, "STELMAR.org/Contacts;1", "NoSuchMethod"}).exitCode, 2);
  EXPECT_EQ(run({WAYBOOK_LIBRARY, "STELMAR.org/Nothing;1", "GetRouteList", "x"}).exitCode, 2);
  EXPECT_EQ(run({dir / "libnone.so", "STELMAR.org/Contacts;1", "GetRouteList", "x"}).exitCode, 2);
  EXPECT_EQ(run({WAYBOOK_LIBRARY}).exitCode, 2);
}

// The dispatch of each method to its converter, with converters that record
// how they were called.
std::vector<std::string> calls;

// Narrows each 16-bit unit to one char; the names recorded here are all ASCII.
std::string Ascii(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Converters in the order CContacts takes them: each writing one records its name and arguments,
// and each summary returns a fixed text, so dispatch is seen without any file.
const waybook::ContactsConverters kRecording = {
    [](const std::string& g, const std::string& c, bool merge) {
      calls.push_back("WriteContactsFile " + g + " " + c + (merge ? " merge" : " replace"));
      return 1;
    },
    [](const std::string& c, const std::string& g) {
      calls.push_back("WriteGpxWaypoints " + c + " " + g);
      return 1;
    },
    [](const std::string& s, const std::string& t, const std::string& m) {
      calls.push_back("WriteTrackFile " + s + " " + t + " " + m);
      return 1;
    },
    [](const std::string& s, const std::string& t, const std::string& m) {
      calls.push_back("WriteTrackFileNew " + s + " " + t + " " + m);
      return 1;
    },
    [](const std::string& t, const std::string& o, const std::string& sel) {
      calls.push_back("ExportTrackFile " + t + " " + o + " " + sel);
      // Answers 0 so the test can show a failed conversion still gives NS_OK.
      return 0;
    },
    [](const std::string& c) { return u"contacts of " + std::u16string(c.begin(), c.end()); },
    [](const std::string&) { return std::u16string(u"tracks"); },
    [](const std::string&) { return std::u16string(u"dated tracks"); },
    [](const std::string&) { return std::u16string(u"routes\u00e9"); },
    [](const std::u16string& name, const std::string& s, const std::string& x) {
      calls.push_back("AppendRouteXml " + Ascii(name) + " " + s + " " + x);
      return 1;
    },
    [](const std::string& s, const std::string& g) {
      calls.push_back("WriteGpxRoute " + s + " " + g);
      return 1;
    },
};

TEST(ContactsDispatch, EachMethodCallsItsConverterAndReturnsNsOk) {
  calls.clear();
  waybook::CContacts c(kRecording);
  PRInt32 r = -1;
  // Any nonzero flag, 7 here, selects merge; 0 selects replace.
  EXPECT_EQ(c.ImportContacts("in.gpx", "c.dat", 7, &r), NS_OK);
  EXPECT_EQ(r, 1);
  c.ImportContacts("in.gpx", "c.dat", 0, &r);
  c.ExportContacts("c.dat", "out.gpx", &r);
  // Only the exact text SYNCNEW reaches the new writer; another letter case or length falls to the
  // older one.
  for (const char* mode : {"SYNCNEW", "syncnew", "SYNCNEWX", "SYNCNE", "NULL", ""})
    c.ImportTrack("s.plt", "t.dat", mode, &r);
  r = -1;
  EXPECT_EQ(c.ExportTrack("t.dat", "o.gpx", "2", &r), NS_OK);
  EXPECT_EQ(r, 0);  // a failed conversion is still NS_OK
  // ReplaceTracks and ReplaceTracksNew pass the mode NULL to the older and the new writer.
  c.ReplaceTracks("s.gpx", "t.dat", &r);
  c.ReplaceTracksNew("s.gpx", "t.dat", &r);
  c.AddRoute(u"Home", "s.gpx", "r.xml", &r);
  // The route name is not passed on: both calls record only the source and the GPX path.
  c.ExportRouteGpx("anything", "r.xml", "a.gpx", &r);
  c.ExportRouteGpx("", "r.xml", "b.gpx", &r);
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "WriteContactsFile in.gpx c.dat merge",
                       "WriteContactsFile in.gpx c.dat replace",
                       "WriteGpxWaypoints c.dat out.gpx",
                       "WriteTrackFileNew s.plt t.dat SYNCNEW",
                       "WriteTrackFile s.plt t.dat syncnew",
                       "WriteTrackFile s.plt t.dat SYNCNEWX",
                       "WriteTrackFile s.plt t.dat SYNCNE",
                       "WriteTrackFile s.plt t.dat NULL",
                       "WriteTrackFile s.plt t.dat ",
                       "ExportTrackFile t.dat o.gpx 2",
                       "WriteTrackFile s.gpx t.dat NULL",
                       "WriteTrackFileNew s.gpx t.dat NULL",
                       "AppendRouteXml Home s.gpx r.xml",
                       "WriteGpxRoute r.xml a.gpx",
                       "WriteGpxRoute r.xml b.gpx",
                   }));

  // Each summary's text is copied into the nsString whole, including a character outside ASCII.
  nsString text;
  EXPECT_EQ(c.GetContactsSummary("c.dat", text), NS_OK);
  EXPECT_EQ(text.str(), u"contacts of c.dat");
  c.GetTrackList("t", text);
  EXPECT_EQ(text.str(), u"tracks");
  c.GetTrackListDated("t", text);
  EXPECT_EQ(text.str(), u"dated tracks");
  c.GetRouteList("r", text);
  EXPECT_EQ(text.str(), u"routes\u00e9");
}

// A null input, mode or route name answers 0 with NS_OK and calls no converter; a null result
// pointer still lets the conversion run.
TEST(ContactsDispatch, NullArgumentsFailWithoutCallingAConverter) {
  calls.clear();
  waybook::CContacts c(kRecording);
  PRInt32 r = -1;
  EXPECT_EQ(c.ImportContacts(nullptr, "c.dat", 1, &r), NS_OK);
  EXPECT_EQ(r, 0);
  r = -1;
  EXPECT_EQ(c.ImportTrack("s", "t", nullptr, &r), NS_OK);
  EXPECT_EQ(r, 0);
  r = -1;
  EXPECT_EQ(c.AddRoute(nullptr, "s", "x", &r), NS_OK);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(c.ExportContacts("c.dat", "o.gpx", nullptr), NS_OK);  // not written through
  nsString text(u"old");
  // A null path clears the text instead of leaving its old content.
  EXPECT_EQ(c.GetRouteList(nullptr, text), NS_OK);
  EXPECT_EQ(text.str(), u"");
  EXPECT_EQ(calls, std::vector<std::string>{"WriteGpxWaypoints c.dat o.gpx"});
}

}  // namespace

// The library's entry, linked into the tests from the same objects.
NS_EXPORT_C nsresult NSGetModule(nsIComponentManager* compMgr, nsIFile* location, nsIModule** result);

namespace {

TEST(ContactsModule, ItsOneComponentIsServedByTheGenericModule) {
  // The module that NSGetModule hands out serves the description's class:
  // its factory makes a working CContacts, and nothing for other classes.
  nsIModule* module = nullptr;
  ASSERT_EQ(NSGetModule(nullptr, nullptr, &module), NS_OK);
  ASSERT_NE(module, nullptr);
  void* p = nullptr;
  // The class ID asked for is IContacts::kIID, and the module answers with a factory for it.
  ASSERT_EQ(module->GetClassObject(nullptr, IContacts::kIID, nsIFactory::kIID, &p), NS_OK);
  auto* factory = static_cast<nsIFactory*>(p);
  void* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IContacts::kIID, &object), NS_OK);
  auto* contacts = static_cast<IContacts*>(object);
  nsString text(u"old");
  // A missing track file gives an empty list, replacing the old text.
  EXPECT_EQ(contacts->GetTrackList("/no/such/file", text), NS_OK);
  EXPECT_EQ(text.str(), u"");
  EXPECT_EQ(contacts->Release(), 0u);
  void* none = reinterpret_cast<void*>(1);
  // Another class gets no factory, and the out pointer is cleared.
  EXPECT_NE(module->GetClassObject(nullptr, kForeignIID, nsIFactory::kIID, &none), NS_OK);
  EXPECT_EQ(none, nullptr);
  // Factory and module are returned last, after the instance they made was released.
  factory->Release();
  module->Release();

  // The module's name and version are read by no host call; the name keeps
  // its quotes and its double "s".
  const nsModuleInfo& m = waybook::ContactsModuleInfo();
  // Checked as stored, since no host call reads these fields.
  EXPECT_EQ(m.mVersion, 0x00015000u);
  EXPECT_STREQ(m.mModuleName, "\"ContactssModule\"");
}

TEST(ContactsModule, TheLibraryExportsOnlyNSGetModule) {
  TempDir dir;
  // nm -D --defined-only lists the library's defined dynamic symbols, one per line with the name
  // last.
  plat::ProcessResult r = plat::RunAndWait(
      "nm", std::vector<std::string>{"-D", "--defined-only", WAYBOOK_LIBRARY}, {"", dir / "nm"});
  ASSERT_TRUE(r.started);
  ASSERT_EQ(r.exitCode, 0);
  std::vector<std::string> names;
  std::istringstream lines(ReadAll(dir / "nm"));
  for (std::string line; std::getline(lines, line);)
    names.push_back(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(names, std::vector<std::string>{"NSGetModule"});
}

}  // namespace
