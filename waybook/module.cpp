// The library's entry: the static description of its one component, served
// to the host through the generic module.
#include "contacts_component.h"
#include "module.h"
#include "platform/xpcom/nsGenericModule.h"

namespace {

const nsModuleComponentInfo kComponents[] = {
    {"Contacts", WAYBOOK_CONTACTS_CID, WAYBOOK_CONTACTS_CONTRACTID, waybook::ContactsConstructor},
};

// The name is stored with its double quotes.
const nsModuleInfo kModuleInfo = {NS_MODULEINFO_VERSION, "\"ContactssModule\"", kComponents, 1};

}  // namespace

namespace waybook {
const nsModuleInfo& ContactsModuleInfo() { return kModuleInfo; }
}  // namespace waybook

NS_EXPORT_C nsresult NSGetModule(nsIComponentManager* /*compMgr*/, nsIFile* /*location*/,
                                 nsIModule** result) {
  return NS_NewGenericModule2(&kModuleInfo, result);
}
