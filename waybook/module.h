// The static description the library's NSGetModule serves.
#pragma once
#include "platform/xpcom/nsGenericModule.h"

namespace waybook {

const nsModuleInfo& ContactsModuleInfo();

}  // namespace waybook
