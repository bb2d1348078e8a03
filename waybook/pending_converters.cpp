// Converters the component does not have yet: the GPX, track, route, PLT
// and summary formats. Each answers "failed" (0) or an empty text, which is
// what the host gets for an input the component cannot convert. A converter
// leaves this file when its format is built.
#include "converters.h"

namespace waybook {

int WriteTrackFile(const std::string&, const std::string&, const std::string&) { return 0; }
int WriteTrackFileNew(const std::string&, const std::string&, const std::string&) { return 0; }
int ExportTrackFile(const std::string&, const std::string&, const std::string&) { return 0; }
std::u16string TrackListSummary(const std::string&) { return {}; }
std::u16string TrackListDatedSummary(const std::string&) { return {}; }

}  // namespace waybook
