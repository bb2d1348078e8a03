/*
 * Serves a component library's static table to the host. NS_NewGenericModule2 wraps an
 * nsModuleInfo in a module that finds class IDs by linear search and builds a new factory for each
 * GetClassObject call. RegisterSelf and UnregisterSelf walk the table through the registrar taken
 * from the component manager. Both object kinds start at count 0 and get their first reference
 * from the function that makes them.
 */
#include "nsGenericModule.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

// Module and factory counts are updated atomically, as the runtime's glue
// does; the components' own objects keep plain counts.
// nsISupports for an object that offers one interface besides nsISupports,
// with an atomic count; the object deletes itself at count 0.
template <class Interface>
class AtomicSupports : public Interface {
 public:
  virtual ~AtomicSupports() = default;
  nsresult QueryInterface(const nsIID& iid, void** result) override {
    if (!result) return NS_ERROR_NULL_POINTER;
    // Both IDs give the same pointer, since Interface derives from nsISupports, and the caller
    // gets a new reference.
    if (iid.Equals(nsISupports::kIID) || iid.Equals(Interface::kIID)) {
      AddRef();
      *result = static_cast<Interface*>(this);
      return NS_OK;
    }
    *result = nullptr;
    return NS_NOINTERFACE;
  }
  nsrefcnt AddRef() override { return ++refs_; }
  nsrefcnt Release() override {
    nsrefcnt left = --refs_;
    // Only the caller whose decrement reaches 0 deletes, so two racing releases cannot both
    // delete.
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<nsrefcnt> refs_{0};
};

class GenericFactory final : public AtomicSupports<nsIFactory> {
 public:
  explicit GenericFactory(const nsModuleComponentInfo* info) : info_(info) {}


  nsresult CreateInstance(nsISupports* outer, const nsIID& iid, void** result) override {
    if (!result) return NS_ERROR_NULL_POINTER;
    *result = nullptr;
    // *result is already null, so a missing constructor still hands back null.
    if (!info_->mConstructor) return NS_ERROR_FACTORY_NOT_REGISTERED;
    return info_->mConstructor(outer, iid, result);
  }
  // Does nothing; the factory's lifetime follows its count alone.
  nsresult LockFactory(PRBool) override { return NS_OK; }

 private:
  const nsModuleComponentInfo* info_;
};

class GenericModule final : public AtomicSupports<nsIModule> {
 public:
  explicit GenericModule(const nsModuleInfo* info) : info_(info) {}


  nsresult GetClassObject(nsIComponentManager*, const nsCID& cid, const nsIID& iid,
                          void** result) override {
    if (!result) return NS_ERROR_NULL_POINTER;
    *result = nullptr;
    const nsModuleComponentInfo* info = Find(cid);
    if (!info) return NS_ERROR_FACTORY_NOT_REGISTERED;
    nsIFactory* factory = nullptr;
    // The new factory holds 1. A successful query raises it to 2, and the Release below leaves 1,
    // owned by the caller. A failed query leaves 1, which the Release takes to 0, deleting the
    // factory.
    nsresult rv = NS_NewGenericFactory(&factory, info);
    if (NS_FAILED(rv)) return rv;
    rv = factory->QueryInterface(iid, result);
    factory->Release();
    return rv;
  }

  nsresult RegisterSelf(nsIComponentManager* compMgr, nsIFile* location, const char* loaderStr,
                        const char* type) override {
    nsIComponentRegistrar* registrar = Registrar(compMgr);
    if (!registrar) return NS_NOINTERFACE;
    nsresult rv = NS_OK;
    // Stops at the first failure and returns its code; entries registered before it stay
    // registered.
    for (PRUint32 i = 0; i < info_->mCount && NS_SUCCEEDED(rv); ++i) {
      const nsModuleComponentInfo& c = info_->mComponents[i];
      rv = registrar->RegisterFactoryLocation(c.mCID, c.mDescription, c.mContractID, location,
                                              loaderStr, type);
    }
    registrar->Release();
    return rv;
  }

  nsresult UnregisterSelf(nsIComponentManager* compMgr, nsIFile* location,
                          const char*) override {
    nsIComponentRegistrar* registrar = Registrar(compMgr);
    if (!registrar) return NS_NOINTERFACE;
    // Each result is ignored, so every entry is tried and the call reports success.
    for (PRUint32 i = 0; i < info_->mCount; ++i)
      registrar->UnregisterFactoryLocation(info_->mComponents[i].mCID, location);
    registrar->Release();
    return NS_OK;
  }

  // Always says yes, without counting live factories or objects.
  nsresult CanUnload(nsIComponentManager*, PRBool* result) override {
    if (!result) return NS_ERROR_NULL_POINTER;
    *result = PR_TRUE;
    return NS_OK;
  }

 private:
  // With duplicate class IDs, the first table entry wins.
  const nsModuleComponentInfo* Find(const nsCID& cid) const {
    for (PRUint32 i = 0; i < info_->mCount; ++i)
      if (info_->mComponents[i].mCID.Equals(cid)) return &info_->mComponents[i];
    return nullptr;
  }

  // A null manager or a refused query gives null, which callers report as NS_NOINTERFACE;
  // otherwise callers release the reference when done.
  static nsIComponentRegistrar* Registrar(nsIComponentManager* compMgr) {
    if (!compMgr) return nullptr;
    void* p = nullptr;
    if (NS_FAILED(compMgr->QueryInterface(nsIComponentRegistrar::kIID, &p))) return nullptr;
    return static_cast<nsIComponentRegistrar*>(p);
  }

  const nsModuleInfo* info_;
};

}  // namespace

nsresult NS_NewGenericFactory(nsIFactory** result, const nsModuleComponentInfo* info) {
  if (!result || !info) return NS_ERROR_NULL_POINTER;
  *result = nullptr;
  GenericFactory* f = new (std::nothrow) GenericFactory(info);
  if (!f) return NS_ERROR_OUT_OF_MEMORY;
  f->AddRef();
  *result = f;
  return NS_OK;
}

nsresult NS_NewGenericModule2(const nsModuleInfo* info, nsIModule** result) {
  if (!result || !info) return NS_ERROR_NULL_POINTER;
  *result = nullptr;
  GenericModule* m = new (std::nothrow) GenericModule(info);
  if (!m) return NS_ERROR_OUT_OF_MEMORY;
  m->AddRef();
  *result = m;
  return NS_OK;
}
