// The Tessera component's interface as the host sees it: the three
// operations of nsISupports, then BuildCartridge. The paths, the map number
// and the level letter are 8-bit NUL-terminated texts. The method returns
// NS_OK; the conversion's status is in the out parameter.
#pragma once
#include "platform/xpcom/nsISupports.h"

// The class ID and the interface ID are the same GUID.
#define TESSERA_CID \
  {0x24d6315b, 0x1fa0, 0x43da, {0x95, 0xcf, 0x14, 0xd3, 0xc4, 0x92, 0xa2, 0xf7}}
#define TESSERA_CONTRACTID "STELMAR.org/Tessera;1"

class ITessera : public nsISupports {
 public:
  static constexpr nsIID kIID = TESSERA_CID;

  virtual nsresult BuildCartridge(const char* inputMapPath, const char* outputFolder, const char* mapNumber,
                                  const char* levelLetter, PRInt32* status) = 0;

 protected:
  ~ITessera() = default;
};
