/*
 * Tests the component layer: parsing, printing and comparing identifiers, the host string helpers,
 * and the generic module built from a component table. A counting test component and a recording
 * component manager stand in for the host. With them the tests check that failed creations free
 * their object and that the last Release deletes it. They also check that every table entry is
 * registered and then unregistered in table order, and that factories are handed out only for
 * known class ids and the factory interface.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/xpcom/nsGenericModule.h"
#include "platform/xpcom/nsStringAPI.h"

namespace {

TEST(NsIdTest, ParsesBracedAndBareTextInEitherCase) {
  const nsID expected = {0x57C025C9, 0x2A80, 0x4B99,
                         {0xA9, 0x74, 0xD0, 0x53, 0x10, 0x0D, 0xAE, 0x2C}};
  // The three texts differ only in braces and letter case; each must parse to the same value, and
  // ToString prints the braced lower-case form.
  for (const char* text : {"{57C025C9-2A80-4B99-A974-D053100DAE2C}",
                           "57c025c9-2a80-4b99-a974-d053100dae2c",
                           "{57c025C9-2A80-4b99-A974-d053100DAE2c}"}) {
    nsID id{};
    ASSERT_TRUE(id.Parse(text)) << text;
    EXPECT_TRUE(id.Equals(expected)) << text;
  }
  EXPECT_EQ(expected.ToString(), "{57c025c9-2a80-4b99-a974-d053100dae2c}");
}

TEST(NsIdTest, RejectsMalformedTextAndKeepsTheOldValue) {
  const nsID old = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // In order: empty, empty braces, a missing closing brace, a missing opening brace, a missing
  // dash, eleven digits in the last group, an extra character, a non-hex digit and a wrong
  // separator.
  for (const char* text : {"", "{}", "{57C025C9-2A80-4B99-A974-D053100DAE2C",
                           "57C025C9-2A80-4B99-A974-D053100DAE2C}",
                           "{57C025C9-2A80-4B99-A974D053100DAE2C}",
                           "{57C025C9-2A80-4B99-A974-D053100DAE2}",
                           "{57C025C9-2A80-4B99-A974-D053100DAE2CX}",
                           "{57C025C9-2A80-4B99-A974-D053100DAE2G}",
                           "{57C025C9+2A80-4B99-A974-D053100DAE2C}"}) {
    // Each case starts from a value Equals can tell apart, so a Parse that wrote part of the id
    // before failing would show.
    nsID id = old;
    EXPECT_FALSE(id.Parse(text)) << text;
    EXPECT_TRUE(id.Equals(old)) << text;
  }
  nsID id = old;
  // A null text is refused instead of being read.
  EXPECT_FALSE(id.Parse(nullptr));
}

TEST(NsIdTest, EqualityLooksAtEveryPart) {
  const nsID a = {0x24D6315B, 0x1FA0, 0x43DA, {0x95, 0xCF, 0x14, 0xD3, 0xC4, 0x92, 0xA2, 0xF7}};
  nsID b = a;
  EXPECT_TRUE(a == b);
  // One bit is flipped in the last byte and then in m2, so == must compare past the first field.
  b.m3[7] ^= 1;
  EXPECT_FALSE(a == b);
  b = a;
  b.m2 ^= 1;
  EXPECT_FALSE(a == b);
}

TEST(HostStringTest, SetDataTakesTheTextUpToNulOrTheGivenLength) {
  nsString s;
  // The literal holds an embedded NUL; the default length PR_UINT32_MAX takes only the code units
  // before it.
  EXPECT_EQ(NS_StringSetData(s, u"Zürich\0tail"), NS_OK);
  EXPECT_EQ(s.str(), u"Zürich");
  NS_StringSetData(s, u"abcdef", 3);
  EXPECT_EQ(s.str(), u"abc");
  // An empty text with the NUL-scanning length gives an empty string, as a null pointer does below
  // after a non-empty one.
  NS_StringSetData(s, u"", PR_UINT32_MAX);
  EXPECT_EQ(s.str(), u"");
  NS_StringSetData(s, u"x");
  NS_StringSetData(s, nullptr);
  EXPECT_EQ(s.str(), u"");
  NS_StringSetData(s, u"hi");
  const PRUnichar* data = nullptr;
  // The count is in UTF-16 code units, and the pointer is NUL-terminated, so it can build a
  // u16string.
  EXPECT_EQ(NS_StringGetData(s, &data), 2u);
  EXPECT_EQ(std::u16string(data), u"hi");
}

// A component for the generic module: counts its objects and refuses
// aggregation, as real constructors do.
int liveObjects = 0;

// Thing counts itself in liveObjects, so a test can see that a refused creation freed its object
// and that the last Release deleted it.
class Thing final : public nsISupports {
 public:
  static constexpr nsIID kIID = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
  Thing() { ++liveObjects; }
  ~Thing() { --liveObjects; }
  nsresult QueryInterface(const nsIID& iid, void** result) override {
    // On success a reference is added for the caller; otherwise the out pointer is nulled.
    if (iid.Equals(nsISupports::kIID) || iid.Equals(kIID)) {
      AddRef();
      *result = this;
      return NS_OK;
    }
    *result = nullptr;
    return NS_NOINTERFACE;
  }
  nsrefcnt AddRef() override { return ++refs; }
  nsrefcnt Release() override {
    nsrefcnt left = --refs;
    // Deleting at zero lets ThingConstructor drop its own reference after QueryInterface, whatever
    // the outcome.
    if (left == 0) delete this;
    return left;
  }
  nsrefcnt refs = 0;
};

nsresult ThingConstructor(nsISupports* outer, const nsIID& iid, void** result) {
  *result = nullptr;
  // Aggregation is refused before anything is allocated, so liveObjects does not move.
  if (outer) return NS_ERROR_NO_AGGREGATION;
  Thing* t = new Thing;
  // Holding a reference across QueryInterface means a refused interface goes 1 to 0 and deletes
  // the object, while a granted one goes 1, 2, 1 and leaves exactly the caller's reference.
  t->AddRef();
  nsresult rv = t->QueryInterface(iid, result);
  t->Release();
  return rv;
}

const nsCID kThingCID = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {1, 2, 3, 4, 5, 6, 7, 8}};
// kOtherCID differs from kThingCID in its last byte only; both entries share ThingConstructor.
const nsCID kOtherCID = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {1, 2, 3, 4, 5, 6, 7, 9}};
const nsModuleComponentInfo kComponents[] = {
    {"Thing", kThingCID, "example.org/Thing;1", ThingConstructor},
    {"Other", kOtherCID, "example.org/Other;1", ThingConstructor},
};
// The count 2 gives the number of entries in kComponents.
const nsModuleInfo kModule = {NS_MODULEINFO_VERSION, "\"ThingsModule\"", kComponents, 2};

// Records what a module registers; answers QueryInterface for the
// registrar only when asked to.
class RecordingManager final : public nsIComponentManager, public nsIComponentRegistrar {
 public:
  // When cleared, QueryInterface refuses the registrar, so RegisterSelf's failure path can be
  // checked.
  bool offerRegistrar = true;
  std::vector<std::string> registered;

  nsresult QueryInterface(const nsIID& iid, void** result) override {
    if (iid.Equals(nsIComponentRegistrar::kIID) && offerRegistrar) {
      *result = static_cast<nsIComponentRegistrar*>(this);
      return NS_OK;
    }
    if (iid.Equals(nsIComponentManager::kIID) || iid.Equals(nsISupports::kIID)) {
      *result = static_cast<nsIComponentManager*>(this);
      return NS_OK;
    }
    *result = nullptr;
    return NS_NOINTERFACE;
  }
  // The counts are fixed because the manager is a stack object that outlives the module's use of
  // it.
  nsrefcnt AddRef() override { return 1; }
  nsrefcnt Release() override { return 1; }
  nsresult GetClassObject(const nsCID&, const nsIID&, void**) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  nsresult GetClassObjectByContractID(const char*, const nsIID&, void**) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  nsresult CreateInstance(const nsCID&, nsISupports*, const nsIID&, void**) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  nsresult CreateInstanceByContractID(const char*, nsISupports*, const nsIID&, void**) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  nsresult RegisterFactoryLocation(const nsCID& cid, const char* className,
                                   const char* contractID, nsIFile*, const char* loaderStr,
                                   const char*) override {
    // The fourth field recorded is loaderStr, which the test expects to be the location passed to
    // RegisterSelf, not its type.
    registered.push_back(cid.ToString() + " " + className + " " + contractID + " " + loaderStr);
    return NS_OK;
  }
  nsresult UnregisterFactoryLocation(const nsCID& cid, nsIFile*) override {
    // An unregistration is recorded as a dash before the braced CID.
    registered.push_back(std::string("-").append(cid.ToString()));
    return NS_OK;
  }
};

TEST(GenericModuleTest, RegistersEveryComponentOfTheTable) {
  nsIModule* module = nullptr;
  // The module comes back with one reference, dropped by the final Release, which must return 0.
  ASSERT_EQ(NS_NewGenericModule2(&kModule, &module), NS_OK);
  RecordingManager mgr;
  EXPECT_EQ(module->RegisterSelf(&mgr, nullptr, "lib.so", "native"), NS_OK);
  EXPECT_EQ(module->UnregisterSelf(&mgr, nullptr, "lib.so"), NS_OK);
  EXPECT_EQ(mgr.registered,
            (std::vector<std::string>{
                "{aaaaaaaa-bbbb-cccc-0102-030405060708} Thing example.org/Thing;1 lib.so",
                "{aaaaaaaa-bbbb-cccc-0102-030405060709} Other example.org/Other;1 lib.so",
                "-{aaaaaaaa-bbbb-cccc-0102-030405060708}",
                "-{aaaaaaaa-bbbb-cccc-0102-030405060709}"}));
  mgr.offerRegistrar = false;
  // Without the registrar interface, RegisterSelf returns the status QueryInterface gave.
  EXPECT_EQ(module->RegisterSelf(&mgr, nullptr, "lib.so", "native"), NS_NOINTERFACE);
  EXPECT_EQ(module->Release(), 0u);
}

TEST(GenericModuleTest, ServesFactoriesByClassIdOnly) {
  nsIModule* module = nullptr;
  ASSERT_EQ(NS_NewGenericModule2(&kModule, &module), NS_OK);
  RecordingManager mgr;

  // Out pointers start as a non-null marker, so the test can see that failure paths clear them.
  void* p = reinterpret_cast<void*>(1);
  const nsCID unknown = {0xDEADBEEF, 0, 0, {0}};
  EXPECT_EQ(module->GetClassObject(&mgr, unknown, nsIFactory::kIID, &p),
            NS_ERROR_FACTORY_NOT_REGISTERED);
  EXPECT_EQ(p, nullptr);
  // A known CID asked for an interface other than the factory fails with NS_NOINTERFACE, not with
  // not-registered.
  EXPECT_EQ(module->GetClassObject(&mgr, kThingCID, nsIModule::kIID, &p), NS_NOINTERFACE);
  EXPECT_EQ(p, nullptr);

  ASSERT_EQ(module->GetClassObject(&mgr, kThingCID, nsIFactory::kIID, &p), NS_OK);
  nsIFactory* factory = static_cast<nsIFactory*>(p);

  void* obj = reinterpret_cast<void*>(1);
  // Passing the manager as outer triggers the aggregation refusal before any Thing is made.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<nsISupports*>(&mgr), Thing::kIID, &obj),
            NS_ERROR_NO_AGGREGATION);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(liveObjects, 0);

  const nsIID foreign = {0x99999999, 0, 0, {0}};
  // An unknown IID makes the new Thing's QueryInterface fail; the constructor's Release then
  // deletes it, so liveObjects is back at 0.
  EXPECT_EQ(factory->CreateInstance(nullptr, foreign, &obj), NS_NOINTERFACE);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(liveObjects, 0);

  ASSERT_EQ(factory->CreateInstance(nullptr, Thing::kIID, &obj), NS_OK);
  EXPECT_EQ(liveObjects, 1);
  // Exactly one reference reaches the caller, so one Release deletes the object.
  EXPECT_EQ(static_cast<Thing*>(obj)->refs, 1u);
  EXPECT_EQ(static_cast<Thing*>(obj)->Release(), 0u);
  EXPECT_EQ(liveObjects, 0);

  PRBool canUnload = PR_FALSE;
  // CanUnload reports true while the factory is still held, once no Thing is alive.
  EXPECT_EQ(module->CanUnload(&mgr, &canUnload), NS_OK);
  EXPECT_EQ(canUnload, PR_TRUE);
  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_EQ(module->Release(), 0u);
}

}  // namespace
