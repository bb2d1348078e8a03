// The interfaces between a component library and its host: the module a
// library hands out, the factory that makes its objects, and the host's
// component manager and registrar.
#pragma once
#include "platform/xpcom/nsISupports.h"

// A file location of the host; components only pass it on.
class nsIFile;

class nsIFactory : public nsISupports {
 public:
  static constexpr nsIID kIID = {0x00000001, 0x0000, 0x0000,
                                 {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

  virtual nsresult CreateInstance(nsISupports* outer, const nsIID& iid, void** result) = 0;
  virtual nsresult LockFactory(PRBool lock) = 0;

 protected:
  ~nsIFactory() = default;
};

class nsIComponentManager : public nsISupports {
 public:
  static constexpr nsIID kIID = {0xA88E5A60, 0x205A, 0x4BB1,
                                 {0x94, 0xE1, 0x26, 0x28, 0xDA, 0xF5, 0x1E, 0xAE}};

  virtual nsresult GetClassObject(const nsCID& cid, const nsIID& iid, void** result) = 0;
  virtual nsresult GetClassObjectByContractID(const char* contractID, const nsIID& iid,
                                              void** result) = 0;
  virtual nsresult CreateInstance(const nsCID& cid, nsISupports* outer, const nsIID& iid,
                                  void** result) = 0;
  virtual nsresult CreateInstanceByContractID(const char* contractID, nsISupports* outer,
                                              const nsIID& iid, void** result) = 0;

 protected:
  ~nsIComponentManager() = default;
};

// The part of the host's registrar that a module's self-registration uses.
class nsIComponentRegistrar : public nsISupports {
 public:
  static constexpr nsIID kIID = {0x2417CBFE, 0x65AD, 0x48A6,
                                 {0xB4, 0xB6, 0xEB, 0x84, 0xDB, 0x17, 0x43, 0x92}};

  virtual nsresult RegisterFactoryLocation(const nsCID& cid, const char* className,
                                           const char* contractID, nsIFile* location,
                                           const char* loaderStr, const char* type) = 0;
  virtual nsresult UnregisterFactoryLocation(const nsCID& cid, nsIFile* location) = 0;

 protected:
  ~nsIComponentRegistrar() = default;
};

class nsIModule : public nsISupports {
 public:
  static constexpr nsIID kIID = {0x7392D032, 0x5371, 0x11D3,
                                 {0x99, 0x4E, 0x00, 0x80, 0x5F, 0xD2, 0x6F, 0xEE}};

  virtual nsresult GetClassObject(nsIComponentManager* compMgr, const nsCID& cid,
                                  const nsIID& iid, void** result) = 0;
  virtual nsresult RegisterSelf(nsIComponentManager* compMgr, nsIFile* location,
                                const char* loaderStr, const char* type) = 0;
  virtual nsresult UnregisterSelf(nsIComponentManager* compMgr, nsIFile* location,
                                  const char* loaderStr) = 0;
  virtual nsresult CanUnload(nsIComponentManager* compMgr, PRBool* result) = 0;

 protected:
  ~nsIModule() = default;
};

// The signature of the entry every component library exports as
// "NSGetModule".
typedef nsresult (*nsGetModuleProc)(nsIComponentManager* compMgr, nsIFile* location,
                                    nsIModule** result);
