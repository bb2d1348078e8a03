// The generic module and factory: a component library describes its
// components in a static table, and these serve the table to the host by
// class ID, with registration of each contract ID through the host's
// registrar.
#pragma once
#include "platform/xpcom/nsIComponents.h"

// Makes one object: refuses aggregation or returns the object queried for iid.
typedef nsresult (*NSConstructorProcPtr)(nsISupports* outer, const nsIID& iid, void** result);

struct nsModuleComponentInfo {
  const char* mDescription;
  nsCID mCID;
  const char* mContractID;
  NSConstructorProcPtr mConstructor;
};

struct nsModuleInfo {
  PRUint32 mVersion;
  const char* mModuleName;
  const nsModuleComponentInfo* mComponents;
  PRUint32 mCount;
};

#define NS_MODULEINFO_VERSION 0x00015000u

// A factory that calls the component's constructor.
nsresult NS_NewGenericFactory(nsIFactory** result, const nsModuleComponentInfo* info);
// A module over the static description. The description must outlive it.
nsresult NS_NewGenericModule2(const nsModuleInfo* info, nsIModule** result);
