// The component's constructor and the static description the library's
// NSGetModule serves.
#pragma once
#include "platform/xpcom/nsGenericModule.h"

namespace tessera {

// Refuses aggregation; otherwise makes a CTessera and queries it for iid.
nsresult TesseraConstructor(nsISupports* outer, const nsIID& iid, void** result);

const nsModuleInfo& TesseraModuleInfo();

}  // namespace tessera
