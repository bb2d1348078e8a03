/*
 * Implements the waybook component by checking the host's pointers and handing each call to one
 * function of a ContactsConverters table; by default the table is kConverters, built from the
 * converters' own functions. Conversions write their int outcome through the out result and
 * summaries fill the out text, while the interface methods return NS_OK for every input.
 * ContactsConstructor holds a reference of its own across QueryInterface, so an object whose iid
 * is refused is deleted rather than left alive.
 */
#include "contacts_component.h"

#include <new>

#include "converters.h"
#include "platform/xpcom/nsGenericModule.h"

namespace waybook {

namespace {

// Binds the GPX waypoint reader so this import fits the table's three-argument writeContactsFile
// slot.
int ImportContactsFromGpx(const std::string& gpxPath, const std::string& contactsPath,
                          bool merge) {
  return WriteContactsFile(gpxPath, contactsPath, merge, GpxWaypointReader());
}

// The entries must follow the field order of ContactsConverters; swapping two entries of the same
// type, such as WriteTrackFile and WriteTrackFileNew, still compiles but sends calls to the wrong
// converter.
const ContactsConverters kConverters = {
    ImportContactsFromGpx, WriteGpxWaypoints,     WriteTrackFile, WriteTrackFileNew,
    ExportTrackFile,       ContactsSummary,       TrackListSummary,
    TrackListDatedSummary, RouteSummary,          AppendRouteXml, WriteGpxRoute,
};

// A method whose input is missing (a null text from the host) fails with 0;
// a null out pointer is not written through.
void SetResult(PRInt32* result, int value) {
  if (result) *result = value;
}

bool Present(const char* a) { return a != nullptr; }

}  // namespace

const ContactsConverters& DefaultConverters() { return kConverters; }

nsresult CContacts::QueryInterface(const nsIID& iid, void** result) {
  if (!result) return NS_ERROR_NULL_POINTER;
  // Both IDs hand out the same pointer, as CContacts reaches nsISupports only through IContacts;
  // the reference added here belongs to the caller.
  if (iid.Equals(IContacts::kIID) || iid.Equals(nsISupports::kIID)) {
    AddRef();
    *result = static_cast<IContacts*>(this);
    return NS_OK;
  }
  *result = nullptr;
  // On a miss no reference is taken and the caller gets a cleared pointer.
  return NS_NOINTERFACE;
}

nsrefcnt CContacts::AddRef() { return static_cast<nsrefcnt>(++refCount_); }

nsrefcnt CContacts::Release() {
  // Once the count reaches 0 the object is deleted, so nothing after the delete may touch a
  // member; the 0 returned is a literal for that reason.
  int32_t left = --refCount_;
  if (left == 0) {
    delete this;
    return 0;
  }
  return static_cast<nsrefcnt>(left);
}

nsresult CContacts::ImportContacts(const char* gpxPath, const char* contactsPath, PRBool merge,
                                   PRInt32* result) {
  bool ok = Present(gpxPath) && Present(contactsPath);
  // Any nonzero PRBool from the host asks for a merge.
  SetResult(result, ok ? converters_.writeContactsFile(gpxPath, contactsPath, merge != 0) : 0);
  return NS_OK;
}

nsresult CContacts::ExportContacts(const char* contactsPath, const char* gpxPath,
                                   PRInt32* result) {
  bool ok = Present(contactsPath) && Present(gpxPath);
  SetResult(result, ok ? converters_.writeGpxWaypoints(contactsPath, gpxPath) : 0);
  return NS_OK;
}

nsresult CContacts::ImportTrack(const char* sourcePath, const char* trackFilePath,
                                const char* mode, PRInt32* result) {
  if (!Present(sourcePath) || !Present(trackFilePath) || !Present(mode)) {
    SetResult(result, 0);
    return NS_OK;
  }
  // Only the exact text "SYNCNEW" selects the NEW variant of the track file.
  const std::string m = mode;
  // The mode text goes unchanged to whichever converter runs; "syncnew" in lower case, for
  // example, goes to writeTrackFile.
  SetResult(result, m == "SYNCNEW" ? converters_.writeTrackFileNew(sourcePath, trackFilePath, m)
                                   : converters_.writeTrackFile(sourcePath, trackFilePath, m));
  return NS_OK;
}

nsresult CContacts::ExportTrack(const char* trackFilePath, const char* outputPath,
                                const char* selector, PRInt32* result) {
  bool ok = Present(trackFilePath) && Present(outputPath) && Present(selector);
  SetResult(result, ok ? converters_.exportTrackFile(trackFilePath, outputPath, selector) : 0);
  return NS_OK;
}

nsresult CContacts::ReplaceTracks(const char* sourcePath, const char* trackFilePath,
                                  PRInt32* result) {
  bool ok = Present(sourcePath) && Present(trackFilePath);
  // The same as ImportTrack called with the mode "NULL".
  SetResult(result, ok ? converters_.writeTrackFile(sourcePath, trackFilePath, "NULL") : 0);
  return NS_OK;
}

nsresult CContacts::ReplaceTracksNew(const char* sourcePath, const char* trackFilePath,
                                     PRInt32* result) {
  bool ok = Present(sourcePath) && Present(trackFilePath);
  // Uses the NEW variant, but the mode passed is still "NULL", not "SYNCNEW".
  SetResult(result, ok ? converters_.writeTrackFileNew(sourcePath, trackFilePath, "NULL") : 0);
  return NS_OK;
}

namespace {

nsresult SetSummary(const char* path, std::u16string (*summary)(const std::string&),
                    nsAString& text) {
  // A null path yields an empty text without calling the converter, so the out string is set on
  // every call.
  std::u16string s = path ? summary(path) : std::u16string();
  // With PR_UINT32_MAX as the length, the copy runs up to the first NUL, so a summary holding an
  // embedded NUL would be cut short there.
  NS_StringSetData(text, s.c_str(), PR_UINT32_MAX);
  return NS_OK;
}

}  // namespace

nsresult CContacts::GetContactsSummary(const char* contactsPath, nsAString& text) {
  return SetSummary(contactsPath, converters_.contactsSummary, text);
}

nsresult CContacts::GetTrackList(const char* trackFilePath, nsAString& text) {
  return SetSummary(trackFilePath, converters_.trackListSummary, text);
}

nsresult CContacts::GetTrackListDated(const char* trackFilePath, nsAString& text) {
  return SetSummary(trackFilePath, converters_.trackListDatedSummary, text);
}

nsresult CContacts::GetRouteList(const char* routeSourcePath, nsAString& text) {
  return SetSummary(routeSourcePath, converters_.routeSummary, text);
}

nsresult CContacts::AddRoute(const PRUnichar* routeName, const char* sourcePath,
                             const char* routeXmlPath, PRInt32* result) {
  // routeName is checked directly, since Present takes only 8-bit texts.
  bool ok = routeName && Present(sourcePath) && Present(routeXmlPath);
  SetResult(result, ok ? converters_.appendRouteXml(routeName, sourcePath, routeXmlPath) : 0);
  return NS_OK;
}

nsresult CContacts::ExportRouteGpx(const char* /*unusedText*/, const char* sourcePath,
                                   const char* gpxPath, PRInt32* result) {
  // The first argument is never read, so a null there does not fail the call.
  bool ok = Present(sourcePath) && Present(gpxPath);
  SetResult(result, ok ? converters_.writeGpxRoute(sourcePath, gpxPath) : 0);
  return NS_OK;
}

nsresult ContactsConstructor(nsISupports* outer, const nsIID& iid, void** result) {
  if (!result) return NS_ERROR_NULL_POINTER;
  *result = nullptr;
  // *result is already cleared before aggregation is refused.
  if (outer) return NS_ERROR_NO_AGGREGATION;
  // The nothrow new turns an allocation failure into NS_ERROR_OUT_OF_MEMORY instead of an
  // exception reaching the host.
  CContacts* object = new (std::nothrow) CContacts();
  if (!object) return NS_ERROR_OUT_OF_MEMORY;
  // The count goes from 0 to 1 here and to 2 if QueryInterface succeeds; the Release below then
  // leaves 1 for the caller, or brings it back to 0 on failure.
  object->AddRef();
  nsresult rv = object->QueryInterface(iid, result);
  object->Release();  // destroys the object when iid was not served
  return rv;
}

}  // namespace waybook
