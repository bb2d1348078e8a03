// A stand-in for the main application's side of the component runtime:
// loads component libraries, keeps their registrations, creates objects by
// class ID or contract ID, and calls interface methods by name with
// arguments given as command-line texts.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/xpcom/nsIComponents.h"
#include "platform/xpcom/nsStringAPI.h"

namespace host {

class ComponentHost final : public nsIComponentManager, public nsIComponentRegistrar {
 public:
  ComponentHost() = default;
  // Releases every module and unloads the libraries; objects made by them
  // must be released before.
  ~ComponentHost();
  ComponentHost(const ComponentHost&) = delete;
  ComponentHost& operator=(const ComponentHost&) = delete;

  // dlopen the library, call its exported NSGetModule with this manager,
  // and let the module register its components. On failure the reason is
  // in *error and nothing stays loaded.
  bool Load(const std::string& libraryPath, std::string* error);

  // The registered contract IDs, in registration order.
  std::vector<std::string> ContractIDs() const;

  // nsISupports: the host object lives as long as the ComponentHost; the
  // counts only track callers.
  nsresult QueryInterface(const nsIID& iid, void** result) override;
  nsrefcnt AddRef() override { return ++refs_; }
  nsrefcnt Release() override { return --refs_; }

  // nsIComponentManager
  nsresult GetClassObject(const nsCID& cid, const nsIID& iid, void** result) override;
  nsresult GetClassObjectByContractID(const char* contractID, const nsIID& iid,
                                      void** result) override;
  nsresult CreateInstance(const nsCID& cid, nsISupports* outer, const nsIID& iid,
                          void** result) override;
  nsresult CreateInstanceByContractID(const char* contractID, nsISupports* outer,
                                      const nsIID& iid, void** result) override;

  // nsIComponentRegistrar
  nsresult RegisterFactoryLocation(const nsCID& cid, const char* className,
                                   const char* contractID, nsIFile* location,
                                   const char* loaderStr, const char* type) override;
  nsresult UnregisterFactoryLocation(const nsCID& cid, nsIFile* location) override;

 private:
  struct Library {
    void* handle;
    nsIModule* module;
  };
  struct Registration {
    nsCID cid;
    std::string className;
    std::string contractID;
    nsIModule* module;
  };
  const Registration* FindByCID(const nsCID& cid) const;
  const Registration* FindByContractID(const char* contractID) const;

  std::vector<Library> libraries_;
  std::vector<Registration> registrations_;
  nsIModule* registering_ = nullptr;
  nsrefcnt refs_ = 1;
};

// Describing the interfaces the host knows, so that their methods can be
// called by name.
enum class ArgKind {
  Text8,   // an 8-bit text, passed with the bytes of the command line
  Text16,  // a UTF-16 text, converted from the command line's UTF-8
  Bool,    // "0"/"1", "false"/"true"
};
enum class OutKind {
  Result,  // a signed 32-bit out result
  Text,    // an out host string
};

struct CallArg {
  std::string text8;
  std::u16string text16;
  PRBool flag = PR_FALSE;
};

struct CallOutput {
  PRInt32 result = 0;
  nsString text;
};

struct MethodDesc {
  std::string name;
  std::vector<ArgKind> args;
  OutKind out;
  // Calls the method on an object already queried for the interface.
  std::function<nsresult(nsISupports* iface, const std::vector<CallArg>& args, CallOutput* out)>
      call;
};

struct InterfaceDesc {
  std::string name;
  nsIID iid;
  std::vector<MethodDesc> methods;
};

// Every interface the host can call by name.
const std::vector<InterfaceDesc>& KnownInterfaces();
InterfaceDesc ContactsInterface();
InterfaceDesc TesseraInterface();

// Calls the method named `method` on `object` (queried for the interface
// that has the method) with `args` converted as the method's description
// says. On a call that was made, *printed is the out result in decimal or
// the out text in UTF-8, and the method's status is returned. A method the
// host does not know, a wrong number or form of arguments, or an object
// without the interface gives false and the reason in *error.
bool CallMethod(nsISupports* object, const std::string& method,
                const std::vector<std::string>& args, nsresult* status, std::string* printed,
                std::string* error);

}  // namespace host
