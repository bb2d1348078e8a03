// The waybook component's interface as the host sees it: the three
// operations of nsISupports, then the twelve conversions and summaries in
// this slot order. Paths, modes and selectors are 8-bit NUL-terminated texts;
// the route name is UTF-16. Every method returns NS_OK; the outcome is in
// the out result (1 done, 0 failed) or the out text.
#pragma once
#include "platform/xpcom/nsISupports.h"
#include "platform/xpcom/nsStringAPI.h"

// The class ID and the interface ID are the same GUID.
#define WAYBOOK_CONTACTS_CID \
  {0x57C025C9, 0x2A80, 0x4B99, {0xA9, 0x74, 0xD0, 0x53, 0x10, 0x0D, 0xAE, 0x2C}}
#define WAYBOOK_CONTACTS_CONTRACTID "STELMAR.org/Contacts;1"

class IContacts : public nsISupports {
 public:
  static constexpr nsIID kIID = WAYBOOK_CONTACTS_CID;

  virtual nsresult ImportContacts(const char* gpxPath, const char* contactsPath, PRBool merge,
                                  PRInt32* result) = 0;
  virtual nsresult ExportContacts(const char* contactsPath, const char* gpxPath,
                                  PRInt32* result) = 0;
  virtual nsresult ImportTrack(const char* sourcePath, const char* trackFilePath,
                               const char* mode, PRInt32* result) = 0;
  virtual nsresult ExportTrack(const char* trackFilePath, const char* outputPath,
                               const char* selector, PRInt32* result) = 0;
  virtual nsresult ReplaceTracks(const char* sourcePath, const char* trackFilePath,
                                 PRInt32* result) = 0;
  virtual nsresult ReplaceTracksNew(const char* sourcePath, const char* trackFilePath,
                                    PRInt32* result) = 0;
  virtual nsresult GetContactsSummary(const char* contactsPath, nsAString& text) = 0;
  virtual nsresult GetTrackList(const char* trackFilePath, nsAString& text) = 0;
  virtual nsresult GetTrackListDated(const char* trackFilePath, nsAString& text) = 0;
  virtual nsresult GetRouteList(const char* routeSourcePath, nsAString& text) = 0;
  virtual nsresult AddRoute(const PRUnichar* routeName, const char* sourcePath,
                            const char* routeXmlPath, PRInt32* result) = 0;
  virtual nsresult ExportRouteGpx(const char* unusedText, const char* sourcePath,
                                  const char* gpxPath, PRInt32* result) = 0;

 protected:
  ~IContacts() = default;
};
