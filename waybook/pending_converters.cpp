// Converters the component does not have yet: the track list summaries.
// Each answers an empty text, which is what the host gets for an input the
// component cannot summarise. A converter leaves this file when it is built.
#include "converters.h"

namespace waybook {

std::u16string TrackListSummary(const std::string&) { return {}; }
std::u16string TrackListDatedSummary(const std::string&) { return {}; }

}  // namespace waybook
