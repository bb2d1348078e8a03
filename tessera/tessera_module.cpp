// The Tessera component: the CTessera class behind ITessera, its
// constructor, and the module entry the host loads.
#include <new>

#include "tessera_module.h"

#include "ITessera.h"
#include "conversion.h"

namespace {

// Holds nothing but its reference count; every call works from files to
// files. The count is plain: the component is called from one thread.
class CTessera final : public ITessera {
 public:
  nsresult QueryInterface(const nsIID& iid, void** result) override {
    if (!result) return NS_ERROR_NULL_POINTER;
    if (iid.Equals(ITessera::kIID) || iid.Equals(nsISupports::kIID)) {
      *result = static_cast<ITessera*>(this);
      AddRef();
      return NS_OK;
    }
    *result = nullptr;
    return NS_NOINTERFACE;
  }
  nsrefcnt AddRef() override { return ++refs_; }
  nsrefcnt Release() override {
    nsrefcnt count = --refs_;
    if (count == 0) delete this;
    return count;
  }

  nsresult BuildCartridge(const char* inputMapPath, const char* outputFolder, const char* mapNumber,
                          const char* levelLetter, PRInt32* status) override {
    // A missing text is taken as an empty one.
    auto text = [](const char* p) { return std::string(p ? p : ""); };
    PRInt32 result = tessera::ConvertImageToCartridge(text(inputMapPath), text(outputFolder), text(mapNumber),
                                                      text(levelLetter));
    if (status) *status = result;
    return NS_OK;
  }

 private:
  ~CTessera() = default;
  nsrefcnt refs_ = 0;
};

}  // namespace

namespace tessera {

nsresult TesseraConstructor(nsISupports* outer, const nsIID& iid, void** result) {
  if (!result) return NS_ERROR_NULL_POINTER;
  *result = nullptr;
  if (outer) return NS_ERROR_NO_AGGREGATION;
  CTessera* object = new (std::nothrow) CTessera();
  if (!object) return NS_ERROR_OUT_OF_MEMORY;
  object->AddRef();
  nsresult rv = object->QueryInterface(iid, result);
  object->Release();
  return rv;
}

}  // namespace tessera

namespace {

const nsModuleComponentInfo kComponents[] = {
    {"Tessera", TESSERA_CID, TESSERA_CONTRACTID, tessera::TesseraConstructor},
};

// The name is stored with its double quotes.
const nsModuleInfo kModuleInfo = {NS_MODULEINFO_VERSION, "\"TesserasModule\"", kComponents,
                                  sizeof kComponents / sizeof kComponents[0]};

}  // namespace

namespace tessera {
const nsModuleInfo& TesseraModuleInfo() { return kModuleInfo; }
}  // namespace tessera

NS_EXPORT_C nsresult NSGetModule(nsIComponentManager* compMgr, nsIFile* location, nsIModule** result) {
  return NS_NewGenericModule2(&kModuleInfo, result);
}
