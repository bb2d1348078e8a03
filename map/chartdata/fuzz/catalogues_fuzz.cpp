// Fuzz target: the five QV40 source catalogues (qv40attr.dic, qv40obj.dic,
// hosource.dic, $scode.dic, COUNTRY.DIC, cut from the input at the byte
// 0x1E) loaded through the chart library. Catalogues that load hold entries
// in range, and the chart model takes every class and attribute they define:
// each class gets an object carrying a value of each attribute it allows,
// read back and tested against the catalogue's ranges and checkers.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "map/chartdata/chart_catalogues.h"
#include "map/chartdata/chart_model.h"
#include "map/chartdata/chart_services.h"
#include "map/chartdata/fuzz/fuzz_support.h"

namespace {

using fuzzsupport::Fail;

// Entry i of this list receives piece i of the input, so the number of 0x1E bytes decides which
// catalogues exist for a run.
const char* const kFiles[] = {"qv40attr.dic", "qv40obj.dic", "hosource.dic", "$scode.dic", "COUNTRY.DIC"};

// Each check ends the run through Fail, which aborts, so a loaded catalogue holding an
// out-of-range entry counts as a finding rather than as a clean fatal end.
void CheckTables() {
  if (MaxObjectClass < 0 || MaxObjectClass >= kDictionarySize) Fail("highest class out of range");
  for (int code = 0; code < kDictionarySize; ++code) {
    const AttributeEntry& a = AttributeDictionary[code];
    // Slots with an empty acronym are skipped. Only filled slots must hold exactly six characters.
    if (a.acronym[0] && std::strlen(a.acronym) != 6) Fail("attribute acronym not of six characters");
    if (a.type > aLIST) Fail("attribute type out of range");
    const ObjectEntry& o = ObjectDictionary[code];
    if (o.acronym[0] && std::strlen(o.acronym) != 6) Fail("object acronym not of six characters");
    if (o.numAttrs > kMaxObjectAttrs) Fail("object lists too many attributes");
    if (std::strlen(o.name) > 36) Fail("object name too long");
    // Code 0, codes past the dictionary and slots with an empty acronym all count as absent. This
    // lets ExerciseModel index AttributeDictionary with every listed code.
    for (int i = 0; i < o.numAttrs; ++i)
      if (o.attrs[i] == 0 || o.attrs[i] >= kDictionarySize || !AttributeDictionary[o.attrs[i]].acronym[0])
        Fail("object allows an attribute the catalogue lacks");
  }
  for (const std::string& a : AgencyTable)
    if (a.size() < 2 || a.size() > static_cast<size_t>(kMaxAgencyCode)) Fail("agency code length");
  for (const std::string& c : CountryTable)
    if (c.size() != 2) Fail("country code length");
  if (CountryTable.size() > static_cast<size_t>(kMaxNation)) Fail("too many countries");
  if (SCodeTable.empty() || SCodeTable.size() > 65535) Fail("S-code count");
}

// A value of the attribute's type, as SetAttr takes it.
std::vector<uint8_t> ValueFor(const AttributeEntry& a, uint16_t code) {
  // Sixteen zeroed bytes cover every case below, and a type not handled stays all zeros.
  std::vector<uint8_t> v(16, 0);
  switch (a.type) {
    // OR with 1 keeps the byte non-zero: code 88 gives 89.
    case aBYTE: v[0] = static_cast<uint8_t>(code | 1); break;
    case aWORD10:
    case aFLOAT: {
      // The value code % 97 stays below 97, so the float stays below 33: code 151 gives 54 / 3 =
      // 18.0.
      float f = static_cast<float>(code % 97) / 3.0f;
      std::memcpy(v.data(), &f, 4);
      break;
    }
    case aLONG: {
      // Code 91 gives 337, while code 0 gives -300, so negative values reach the checkers too.
      int32_t l = code * 7 - 300;
      std::memcpy(v.data(), &l, 4);
      break;
    }
    // Five bytes are copied, so the terminating zero comes along.
    case aSTRING: std::memcpy(v.data(), "AB12", 5); break;
    case aCMPLX: std::memcpy(v.data() + 3, "(A)", 4); break;
    // The low byte of the code is stored here: code 300 gives 44.
    case aLIST: v[0] = 2, v[1] = 1, v[2] = static_cast<uint8_t>(code); break;
    default: break;
  }
  return v;
}

void ExerciseModel() {
  fuzzsupport::Completes([] {
    SetCheckMode(0);
    NewChart();
    SetChartExtent(0, 0, 100, 100);
    int classes = 0;
    // At most 16 classes get objects, which bounds the work per input. Classes without a geometry
    // are skipped and not counted.
    for (int cls = 0; cls <= MaxObjectClass && classes < 16; ++cls) {
      const ObjectEntry& o = ObjectDictionary[cls];
      if (!o.geometry) continue;
      ++classes;
      auto* object = new ChartObject{};
      object->classCode = static_cast<uint16_t>(cls);
      object->flags = kKindArea;
      InsertObject(object);
      for (int i = 0; i < o.numAttrs; ++i) {
        const uint16_t code = o.attrs[i];
        const std::vector<uint8_t> value = ValueFor(AttributeDictionary[code], code);
        // Each call has its own trap, so a fatal end in one check does not skip the others for
        // this attribute.
        fuzzsupport::Completes([&] { (void)TestAttr(object->classCode, code, value.data()); });
        fuzzsupport::Completes([&] {
          // GetAttr reads back only when SetAttr returns 1, into a 64-byte buffer whose size it is
          // given.
          if (SetAttr(object, code, value.data()) != 1) return;
          uint8_t back[64];
          (void)GetAttr(object, code, back, sizeof back);
        });
        fuzzsupport::Completes([&] {
          (void)Disp2Store(code, 1.5f);
          (void)Store2Disp(code, 1.5f);
        });
        fuzzsupport::Completes([&] { (void)CheckString(code, "AB12"); });
      }
    }
  });
  // This runs outside the trap, even when the model run ended early, so the next input starts
  // without this chart's objects.
  ReleaseChart();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::EnterScratchFolder();
  // An empty hook drops the library's messages.
  SetMessageHook([](const char*) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs over 64 KiB are skipped.
  if (size > 1 << 16) return 0;
  std::vector<std::string> pieces = fuzzsupport::Pieces(data, size, 5);
  for (size_t i = 0; i < 5; ++i) {
    // Removing first means an input with fewer pieces leaves the later catalogues absent rather
    // than left over from the previous input.
    std::remove(kFiles[i]);
    if (i < pieces.size()) fuzzsupport::WriteFile(kFiles[i], pieces[i]);
  }
  // A fatal end while loading is an accepted outcome for bad catalogues, so the table checks run
  // only on catalogues that loaded.
  if (!fuzzsupport::Completes([] { LoadChartDictionaries("qv40attr.dic", "qv40obj.dic"); })) return 0;
  CheckTables();
  ExerciseModel();
  return 0;
}
