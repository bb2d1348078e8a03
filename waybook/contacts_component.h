// The waybook component object: CContacts implements IContacts by handing
// each method to its converter. The object keeps only its reference count.
#pragma once
#include <string>

#include "IContacts.h"

namespace waybook {

// The converter behind each method, in the interface's order.
struct ContactsConverters {
  // Each int slot returns 1 for done and 0 for failed, and CContacts passes that value straight to
  // the host's out result; merge reaches this slot already turned into a bool.
  int (*writeContactsFile)(const std::string& gpxPath, const std::string& contactsPath,
                           bool merge);
  int (*writeGpxWaypoints)(const std::string& contactsPath, const std::string& gpxPath);
  // Shared by ImportTrack for any mode but "SYNCNEW" and by ReplaceTracks, which passes "NULL".
  int (*writeTrackFile)(const std::string& sourcePath, const std::string& trackFilePath,
                        const std::string& mode);
  // Called with "SYNCNEW" from ImportTrack and with "NULL" from ReplaceTracksNew.
  int (*writeTrackFileNew)(const std::string& sourcePath, const std::string& trackFilePath,
                           const std::string& mode);
  int (*exportTrackFile)(const std::string& trackFilePath, const std::string& outputPath,
                         const std::string& selector);
  // The summaries return UTF-16 text that SetSummary copies into the host's string; a null path
  // never reaches them.
  std::u16string (*contactsSummary)(const std::string& contactsPath);
  std::u16string (*trackListSummary)(const std::string& trackFilePath);
  std::u16string (*trackListDatedSummary)(const std::string& trackFilePath);
  std::u16string (*routeSummary)(const std::string& routeSourcePath);
  // The only slot taking UTF-16 input, matching AddRoute's route name.
  int (*appendRouteXml)(const std::u16string& routeName, const std::string& sourcePath,
                        const std::string& routeXmlPath);
  // ExportRouteGpx's first argument is not passed to this slot.
  int (*writeGpxRoute)(const std::string& sourcePath, const std::string& gpxPath);
};

// The component's own converters.
const ContactsConverters& DefaultConverters();

class CContacts final : public IContacts {
 public:
  // The table is held by reference, so whatever is passed in must outlive the object; the default
  // is kConverters, a namespace-scope constant that lasts for the whole program. Supplying another
  // table replaces every converter at once, and the factory needs no arguments.
  explicit CContacts(const ContactsConverters& converters = DefaultConverters())
      : converters_(converters) {}
  // Callers normally end the object through Release, which deletes it when the count reaches 0.
  ~CContacts() = default;

  nsresult QueryInterface(const nsIID& iid, void** result) override;
  nsrefcnt AddRef() override;
  nsrefcnt Release() override;

  nsresult ImportContacts(const char* gpxPath, const char* contactsPath, PRBool merge,
                          PRInt32* result) override;
  nsresult ExportContacts(const char* contactsPath, const char* gpxPath,
                          PRInt32* result) override;
  nsresult ImportTrack(const char* sourcePath, const char* trackFilePath, const char* mode,
                       PRInt32* result) override;
  nsresult ExportTrack(const char* trackFilePath, const char* outputPath, const char* selector,
                       PRInt32* result) override;
  nsresult ReplaceTracks(const char* sourcePath, const char* trackFilePath,
                         PRInt32* result) override;
  nsresult ReplaceTracksNew(const char* sourcePath, const char* trackFilePath,
                            PRInt32* result) override;
  nsresult GetContactsSummary(const char* contactsPath, nsAString& text) override;
  nsresult GetTrackList(const char* trackFilePath, nsAString& text) override;
  nsresult GetTrackListDated(const char* trackFilePath, nsAString& text) override;
  nsresult GetRouteList(const char* routeSourcePath, nsAString& text) override;
  nsresult AddRoute(const PRUnichar* routeName, const char* sourcePath, const char* routeXmlPath,
                    PRInt32* result) override;
  nsresult ExportRouteGpx(const char* unusedText, const char* sourcePath, const char* gpxPath,
                          PRInt32* result) override;

  // The plain (non-atomic) reference count; the host calls on one thread.
  int32_t refCount() const { return refCount_; }

 private:
  const ContactsConverters& converters_;
  // Starts at 0; the AddRef in ContactsConstructor brings it to 1 before the object is queried.
  int32_t refCount_ = 0;
};

// The factory's constructor: refuses aggregation, makes a CContacts and
// queries it for iid.
nsresult ContactsConstructor(nsISupports* outer, const nsIID& iid, void** result);

}  // namespace waybook
