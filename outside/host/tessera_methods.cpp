// The Tessera component's interface, for calls by name.
#include "component_host.h"
#include "tessera/ITessera.h"

namespace host {

// Describes ITessera with one method, BuildCartridge, which takes four 8-bit texts and puts its
// numeric answer in out->result.
InterfaceDesc TesseraInterface() {
  using A = ArgKind;
  InterfaceDesc d{"ITessera", ITessera::kIID, {}};
  d.methods = {
      {"BuildCartridge", {A::Text8, A::Text8, A::Text8, A::Text8}, OutKind::Result,
       [](nsISupports* o, const std::vector<CallArg>& a, CallOutput* out) {
         // The cast checks nothing: o must already be an ITessera, and a must hold four entries.
         return static_cast<ITessera*>(o)->BuildCartridge(a[0].text8.c_str(), a[1].text8.c_str(),
                                                         a[2].text8.c_str(), a[3].text8.c_str(),
                                                         &out->result);
       }},
  };
  return d;
}

}  // namespace host
