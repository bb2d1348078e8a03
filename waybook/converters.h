// The converters behind IContacts, one per method. Each returns 1 when its
// conversion was done and 0 when it failed; a summary returns its text
// (empty when there is nothing to say).
#pragma once
#include <string>

#include "contacts_file.h"

namespace waybook {

// Reads a GPX file's waypoints as contact records, for the contacts import
// (ReadGpxWaypoints).
WaypointReader GpxWaypointReader();

int WriteGpxWaypoints(const std::string& contactsPath, const std::string& gpxPath);
int WriteTrackFile(const std::string& sourcePath, const std::string& trackFilePath,
                   const std::string& mode);
int WriteTrackFileNew(const std::string& sourcePath, const std::string& trackFilePath,
                      const std::string& mode);
int ExportTrackFile(const std::string& trackFilePath, const std::string& outputPath,
                    const std::string& selector);
std::u16string ContactsSummary(const std::string& contactsPath);
std::u16string TrackListSummary(const std::string& trackFilePath);
std::u16string TrackListDatedSummary(const std::string& trackFilePath);
std::u16string RouteSummary(const std::string& routeSourcePath);
int AppendRouteXml(const std::u16string& routeName, const std::string& sourcePath,
                   const std::string& routeXmlPath);
int WriteGpxRoute(const std::string& sourcePath, const std::string& gpxPath);

}  // namespace waybook
