// The root interface. Its three operations take the first three slots of
// every interface table, in this order. Interfaces have no virtual
// destructor (it would take table slots of its own); an object is destroyed
// by its own Release, and the protected destructor keeps callers from
// deleting through an interface pointer.
#pragma once
#include "platform/xpcom/nsID.h"
#include "platform/xpcom/nscore.h"

class nsISupports {
 public:
  static constexpr nsIID kIID = {0x00000000, 0x0000, 0x0000,
                                 {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

  virtual nsresult QueryInterface(const nsIID& iid, void** result) = 0;
  virtual nsrefcnt AddRef() = 0;
  virtual nsrefcnt Release() = 0;

 protected:
  ~nsISupports() = default;
};
