/*
 * Loads component libraries with dlopen, takes a module from each one's NSGetModule, and lets that
 * module register its classes back through this object. GetClassObject and CreateInstance then
 * serve requests by class ID or contract ID from that registration list. Each registration is
 * tagged with the module in registering_, so RegisterFactoryLocation only succeeds while Load is
 * inside RegisterSelf. CallMethod stands apart from the host object: it finds a method by name in
 * the known interface descriptions, converts command-line texts into arguments, queries the
 * object, calls the method and prints its out value.
 */
#include "component_host.h"

#include <dlfcn.h>

#include <cstring>

#include "platform/codepage.h"

namespace host {

ComponentHost::~ComponentHost() {
  // Registrations go first because they point at modules. Modules are then released and libraries
  // closed in reverse load order, so a later library is unloaded before an earlier one.
  registrations_.clear();
  for (auto it = libraries_.rbegin(); it != libraries_.rend(); ++it) {
    it->module->Release();
    dlclose(it->handle);
  }
}

bool ComponentHost::Load(const std::string& libraryPath, std::string* error) {
  // RTLD_NOW resolves every symbol here, so a missing one fails the load now rather than at a
  // later call. RTLD_LOCAL keeps one library's symbols from resolving another's.
  void* handle = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    *error = "can not load " + libraryPath + ": " + (why ? why : "unknown reason");
    return false;
  }
  auto getModule = reinterpret_cast<nsGetModuleProc>(dlsym(handle, "NSGetModule"));
  if (!getModule) {
    *error = libraryPath + " exports no NSGetModule";
    dlclose(handle);
    return false;
  }
  nsIModule* module = nullptr;
  nsresult rv = getModule(this, nullptr, &module);
  if (NS_FAILED(rv) || !module) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "NSGetModule failed with 0x%08X", static_cast<unsigned>(rv));
    *error = buf;
    dlclose(handle);
    return false;
  }
  // New registrations are appended, so on a failing RegisterSelf the list is trimmed back to this
  // count.
  size_t before = registrations_.size();
  // Set only for the length of RegisterSelf, since RegisterFactoryLocation needs it to know which
  // module a class belongs to.
  registering_ = module;
  rv = module->RegisterSelf(this, nullptr, libraryPath.c_str(), "application/x-mozilla-native");
  registering_ = nullptr;
  if (NS_FAILED(rv)) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "RegisterSelf failed with 0x%08X", static_cast<unsigned>(rv));
    *error = buf;
    registrations_.resize(before);
    // On success the module reference and the handle are instead kept in libraries_ until the
    // destructor.
    module->Release();
    dlclose(handle);
    return false;
  }
  libraries_.push_back({handle, module});
  return true;
}

std::vector<std::string> ComponentHost::ContractIDs() const {
  std::vector<std::string> ids;
  for (const auto& r : registrations_) ids.push_back(r.contractID);
  return ids;
}

nsresult ComponentHost::QueryInterface(const nsIID& iid, void** result) {
  if (!result) return NS_ERROR_NULL_POINTER;
  // nsISupports is answered with the nsIComponentManager base, so both requests give the same
  // pointer.
  if (iid.Equals(nsISupports::kIID) || iid.Equals(nsIComponentManager::kIID)) {
    *result = static_cast<nsIComponentManager*>(this);
  } else if (iid.Equals(nsIComponentRegistrar::kIID)) {
    *result = static_cast<nsIComponentRegistrar*>(this);
  } else {
    *result = nullptr;
    return NS_NOINTERFACE;
  }
  // Only bumps the counter; Release never frees the host.
  AddRef();
  return NS_OK;
}

const ComponentHost::Registration* ComponentHost::FindByCID(const nsCID& cid) const {
  for (const auto& r : registrations_)
    if (r.cid.Equals(cid)) return &r;
  return nullptr;
}

const ComponentHost::Registration* ComponentHost::FindByContractID(const char* contractID) const {
  if (!contractID) return nullptr;
  for (const auto& r : registrations_)
    if (r.contractID == contractID) return &r;
  return nullptr;
}

nsresult ComponentHost::GetClassObject(const nsCID& cid, const nsIID& iid, void** result) {
  if (!result) return NS_ERROR_NULL_POINTER;
  *result = nullptr;
  const Registration* r = FindByCID(cid);
  if (!r) return NS_ERROR_FACTORY_NOT_REGISTERED;
  // The module that registered the class builds its class object.
  return r->module->GetClassObject(this, r->cid, iid, result);
}

nsresult ComponentHost::GetClassObjectByContractID(const char* contractID, const nsIID& iid,
                                                   void** result) {
  if (!result) return NS_ERROR_NULL_POINTER;
  *result = nullptr;
  const Registration* r = FindByContractID(contractID);
  if (!r) return NS_ERROR_FACTORY_NOT_REGISTERED;
  return r->module->GetClassObject(this, r->cid, iid, result);
}

nsresult ComponentHost::CreateInstance(const nsCID& cid, nsISupports* outer, const nsIID& iid,
                                       void** result) {
  if (!result) return NS_ERROR_NULL_POINTER;
  *result = nullptr;
  void* f = nullptr;
  // The class object is asked for as an nsIFactory and released after its one CreateInstance, so
  // the caller holds only the instance.
  nsresult rv = GetClassObject(cid, nsIFactory::kIID, &f);
  if (NS_FAILED(rv)) return rv;
  nsIFactory* factory = static_cast<nsIFactory*>(f);
  rv = factory->CreateInstance(outer, iid, result);
  factory->Release();
  return rv;
}

nsresult ComponentHost::CreateInstanceByContractID(const char* contractID, nsISupports* outer,
                                                   const nsIID& iid, void** result) {
  if (!result) return NS_ERROR_NULL_POINTER;
  *result = nullptr;
  const Registration* r = FindByContractID(contractID);
  if (!r) return NS_ERROR_FACTORY_NOT_REGISTERED;
  // Goes through CreateInstance by class ID, so both lookups share one factory path.
  return CreateInstance(r->cid, outer, iid, result);
}

nsresult ComponentHost::RegisterFactoryLocation(const nsCID& cid, const char* className,
                                                const char* contractID, nsIFile*, const char*,
                                                const char*) {
  // Calls outside Load's RegisterSelf have no module to tag an entry with.
  if (!registering_) return NS_ERROR_NOT_INITIALIZED;
  if (!contractID) return NS_ERROR_NULL_POINTER;
  // A later registration of the same class ID or contract ID replaces the
  // earlier one, as a re-registered component does.
  std::erase_if(registrations_, [&](const Registration& r) {
    // Example: if class B holds contract "x" and class A now registers "x", B's entry is removed
    // and A's is appended.
    return r.cid.Equals(cid) || r.contractID == contractID;
  });
  registrations_.push_back({cid, className ? className : "", contractID, registering_});
  return NS_OK;
}

nsresult ComponentHost::UnregisterFactoryLocation(const nsCID& cid, nsIFile*) {
  std::erase_if(registrations_, [&](const Registration& r) { return r.cid.Equals(cid); });
  return NS_OK;
}

const std::vector<InterfaceDesc>& KnownInterfaces() {
  // Built once, on the first call.
  static const std::vector<InterfaceDesc> all = {ContactsInterface(), TesseraInterface()};
  return all;
}

namespace {

// Text8 keeps the bytes as given and Text16 converts them from UTF-8. Bool accepts only the four
// spellings listed, so "yes" fails.
bool ConvertArg(ArgKind kind, const std::string& text, CallArg* arg) {
  switch (kind) {
    case ArgKind::Text8:
      arg->text8 = text;
      return true;
    case ArgKind::Text16:
      arg->text16 = plat::Utf8ToUtf16(text);
      return true;
    case ArgKind::Bool:
      if (text == "1" || text == "true") {
        arg->flag = PR_TRUE;
      } else if (text == "0" || text == "false") {
        arg->flag = PR_FALSE;
      } else {
        return false;
      }
      return true;
  }
  return false;
}

}  // namespace

bool CallMethod(nsISupports* object, const std::string& method,
                const std::vector<std::string>& args, nsresult* status, std::string* printed,
                std::string* error) {
  // The first method with this name, in interface order, is the only one tried; a wrong argument
  // count there ends the search.
  for (const InterfaceDesc& iface : KnownInterfaces()) {
    for (const MethodDesc& m : iface.methods) {
      if (m.name != method) continue;
      if (args.size() != m.args.size()) {
        *error = method + " takes " + std::to_string(m.args.size()) + " arguments, not " +
                 std::to_string(args.size());
        return false;
      }
      std::vector<CallArg> converted(args.size());
      for (size_t i = 0; i < args.size(); ++i) {
        // Every argument is converted before the object is queried, so a bad argument is reported
        // without touching the object. Only a Bool argument can fail, which is why the message
        // names those values.
        if (!ConvertArg(m.args[i], args[i], &converted[i])) {
          *error = "argument " + std::to_string(i + 1) + " of " + method +
                   " must be 0, 1, false or true";
          return false;
        }
      }
      void* p = nullptr;
      if (!object || NS_FAILED(object->QueryInterface(iface.iid, &p)) || !p) {
        *error = "the object has no interface " + iface.name;
        return false;
      }
      nsISupports* target = static_cast<nsISupports*>(p);
      CallOutput out;
      *status = m.call(target, converted, &out);
      // Releases the reference QueryInterface added.
      target->Release();
      if (m.out == OutKind::Result)
        *printed = std::to_string(out.result);
      else
        *printed = plat::Utf16ToUtf8(out.text.str());
      return true;
    }
  }
  *error = "no known interface has a method " + method;
  return false;
}

}  // namespace host
