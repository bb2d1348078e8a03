// The summary texts the host shows in its lists without reading the device
// files itself: one 16-bit text per file, items separated by "~" (contacts)
// or "*" (tracks and routes). Separators inside names are not escaped; the host splits
// the text as it is.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "contacts_file.h"
#include "converters.h"
#include "fixed_text.h"
#include "routes.h"
#include "track_file.h"

namespace waybook {

namespace {

std::u16string Number(long long v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

void DropLast(std::u16string& text) {
  if (!text.empty()) text.pop_back();
}

}  // namespace

std::u16string ContactsSummary(const std::string& contactsPath) {
  // A file that is not a whole contacts file lists nothing: what it gives
  // is not what it holds.
  const std::vector<ContactRecord> contacts =
      ReadContactsFile(contactsPath).value_or(std::vector<ContactRecord>{});
  // Groups in the order their folder first occurs; folders compared exactly.
  struct Group {
    std::u16string folder;
    std::vector<std::u16string> names;
  };
  std::vector<Group> groups;
  for (const ContactRecord& c : contacts) {
    const std::u16string folder = FixedText(c.folder);
    Group* group = nullptr;
    for (Group& g : groups)
      if (g.folder == folder) {
        group = &g;
        break;
      }
    if (!group) group = &groups.emplace_back(Group{folder, {}});
    group->names.push_back(FixedText(c.name));
  }
  std::u16string text;
  for (const Group& g : groups) {
    text += g.folder + u"~" + Number(static_cast<long long>(g.names.size())) + u"~";
    for (const std::u16string& name : g.names) text += name + u"~";
  }
  DropLast(text);
  return text;
}

std::u16string TrackListSummary(const std::string& trackFilePath) {
  // The tracks' headers only: a list holds no point.
  const TrackFileReader file(trackFilePath, TrackFileReader::Variant::kOlder);
  const TrackList& tracks = file.tracks();
  std::u16string text;
  for (const TrackRecord& t : tracks) text += FixedText(t.name) + u"*" + Number(t.colour) + u"*";
  DropLast(text);
  return text;
}

std::u16string TrackListDatedSummary(const std::string& trackFilePath) {
  const TrackFileReader file(trackFilePath, TrackFileReader::Variant::kNew);
  const TrackList& tracks = file.tracks();
  std::u16string text;
  for (const TrackRecord& t : tracks) {
    // The recording date in UTC as day/month/year, without leading zeros.
    const std::time_t when = t.time;
    std::tm tm{};
    gmtime_r(&when, &tm);
    char date[48];
    std::snprintf(date, sizeof date, "%d/%d/%d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
    text += FixedText(t.name) + u"*" + Number(t.colour) + u"*" +
            std::u16string(date, date + std::char_traits<char>::length(date)) + u"*";
  }
  DropLast(text);
  return text;
}

std::u16string RouteSummary(const std::string& routeSourcePath) {
  const std::vector<RouteRecord> routes = ReadRoutes(routeSourcePath);
  if (routes.empty() || routes[0].routeCount < 1) return std::u16string();
  std::u16string text;
  for (const RouteRecord& r : routes) {
    text += FixedText(r.name) + u"*" + Number(r.pointCount) + u"*";
    for (const RoutePointRecord& p : r.points) text += FixedText(p.description) + u"*";
  }
  DropLast(text);
  return text;
}

}  // namespace waybook
