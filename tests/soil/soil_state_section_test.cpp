// The soil-water module's state section: what it writes it reads back bit
// for bit (the flow-time zones of every runoff row and the storage outflows,
// whatever their digits), and a restated parameter or zone line that does
// not fit the run is reported.
#include "soil/soil_state_section.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/string_helpers.h"
#include "module/modelobject.h"
#include "module/state_file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {
namespace {

constexpr int kSubbasins = 2;
constexpr int kTracers = 1;
const std::vector<int> kMaxZone{0, 3, 2};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The section's values: subbasins coded 11 and 12, the runoff in transit
// and the storage outflows random, the outflows not below 0 (zeros when
// empty).
struct SectionValues {
  explicit SectionValues(bool empty) {
    subbasins = OneBasedArray<ZoneRecord>(kSubbasins);
    for (OneBasedArray<double> *values :
         {&parameters.kelsqd, &parameters.kelsqi, &parameters.DrainageDensity,
          &parameters.InvKelsqlat, &parameters.MaxBaseflow, &parameters.SnowRunoff_fraction})
      values->Resize(kSubbasins, 0.0);
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-40, 40);
    auto next = [&] { return empty ? 0.0 : std::ldexp(mantissa(random), exponent(random)); };
    for (std::size_t k = 1; k <= kSubbasins; ++k) {
      subbasins[k].zonenwert = 10.0 + static_cast<double>(k);
      parameters.kelsqd[k] = 30.0 * static_cast<double>(k);
      parameters.kelsqi[k] = 600.0 + static_cast<double>(k);
      parameters.DrainageDensity[k] = 1.5;
      parameters.InvKelsqlat[k] = 0.25;
      parameters.MaxBaseflow[k] = 0.0;
      parameters.SnowRunoff_fraction[k] = 0.5;
    }
    for (SubbasinRunoffArrays *arrays : {&directStorage, &interflowStorage})
      arrays->Resize(kSubbasins);
    for (int row = 0; row <= kTracers; ++row)
      for (int k = 1; k <= kSubbasins; ++k) {
        for (FlowTimeZones *zones : {&direct, &interflow})
          for (ZoneRecord &zone : zones->Zones(row, k))
            zone = ZoneRecord{next(), next(), next(), next(), next()};
        const auto r = static_cast<std::size_t>(row), at = static_cast<std::size_t>(k);
        directStorage.Components[r][at] = std::fabs(next()); // water: never below 0
        interflowStorage.Components[r][at] = std::fabs(next());
      }
  }
  SoilStateSection::Contents Contents() {
    return {.subbasinCount = kSubbasins,
            .subbasins = subbasins,
            .parameters = parameters,
            .tracerCount = kTracers,
            .maxZone = kMaxZone,
            .direct = direct,
            .interflow = interflow,
            .directStorage = directStorage,
            .interflowStorage = interflowStorage};
  }

  OneBasedArray<ZoneRecord> subbasins;
  SubbasinParameters parameters;
  FlowTimeZones direct{kTracers + 1, kMaxZone};
  FlowTimeZones interflow{kTracers + 1, kMaxZone};
  SubbasinRunoffArrays directStorage, interflowStorage;
};

class SoilStateSectionTest : public testing::Test {
protected:
  void Write(SectionValues &values) {
    const SoilStateSection::Contents contents = values.Contents();
    StateFileWriter file(owner_, "state.txt", false);
    file.Header(SoilStateSection::Header);
    SoilStateSection(contents).Write(file);
    file.Close();
  }
  // The section of random values as Write writes it into state.txt.
  std::string WrittenSection() {
    SectionValues written(false);
    Write(written);
    std::stringstream text;
    text << std::ifstream("state.txt").rdbuf();
    return text.str();
  }
  // Reads the section into values; the number of reported mismatches.
  int Read(SectionValues &values) {
    StateFileReader file(owner_, "state.txt",
                         [](std::string_view, double, std::optional<double>) { throw 71; });
    EXPECT_TRUE(file.FindSection(SoilStateSection::Header));
    const SoilStateSection::Contents contents = values.Contents();
    int mismatches = 0;
    SoilStateSection(contents).Read(
        file,
        [&](const RestatedParameter &parameter) {
          restated_.push_back(parameter);
          if (!StoredValueMatches(file.ReadReal("parameter", parameter.current), parameter.current))
            ++mismatches;
        },
        [&](std::string_view, double, double) { ++mismatches; });
    return mismatches;
  }
  // Reads the section of state.txt into read through a reader whose
  // mismatch records what it names (description, stored) and throws 71: the
  // exit code, -1 when the section was read whole.
  int ReadRecordingMismatch(std::string &description, StoredValue &stored, SectionValues &read) {
    StateFileReader file(owner_, "state.txt",
                         [&](std::string_view what, double, const StoredValue &value) {
                           description = what;
                           stored = value;
                           throw 71;
                         });
    EXPECT_TRUE(file.FindSection(SoilStateSection::Header));
    const SoilStateSection::Contents contents = read.Contents();
    return test::ExitCodeOf([&] {
      SoilStateSection(contents).Read(
          file,
          [&](const RestatedParameter &parameter) {
            file.ReadReal("parameter", parameter.current);
          },
          [](std::string_view, double, double) {});
    });
  }
  // Reads content as the section into read: whole when refused is empty,
  // otherwise refused (71) with refused as the mismatch's description and
  // value as the stored value, as written (a number only where it is one
  // finite number as a whole).
  void ExpectReadOrRefused(const std::string &content, const std::string &refused,
                           const char *value, SectionValues &read) {
    std::ofstream("state.txt") << content;
    std::string description;
    StoredValue stored;
    const int code = ReadRecordingMismatch(description, stored, read);
    if (refused.empty()) {
      EXPECT_EQ(code, -1);
      return;
    }
    EXPECT_EQ(code, 71);
    EXPECT_EQ(description, refused);
    EXPECT_EQ(stored.text, value);
    char *end = nullptr;
    const double number = std::strtod(value, &end);
    EXPECT_EQ(stored.number,
              *end == '\0' && std::isfinite(number) ? std::optional<double>(number) : std::nullopt);
  }
  // The written section with the value of the line labelled label at
  // position field (0-based) replaced by value.
  static std::string Replaced(std::string content, std::string_view label, int field,
                              std::string_view value) {
    const std::size_t at = content.find(label);
    EXPECT_NE(at, std::string::npos) << label;
    std::size_t start = content.rfind('\n', at) + 1;
    for (int i = 0; i < field; ++i)
      start = content.find(' ', start) + 1;
    content.replace(start, content.find(' ', start) - start, value);
    return content;
  }
  std::vector<RestatedParameter> restated_; // as the section checked them

  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
  modelobject owner_{log_, "unsatzon_model", "control.txt_0.$$$"};
};

TEST_F(SoilStateSectionTest, ReadsBackWhatItWroteBitForBit) {
  SectionValues written(false);
  Write(written);
  SectionValues read(true);
  EXPECT_EQ(Read(read), 0);
  for (int row = 0; row <= kTracers; ++row)
    for (int k = 1; k <= kSubbasins; ++k) {
      // Zone 0 is not part of the state: it stays as the run has it.
      for (int z = 1; z <= kMaxZone[static_cast<std::size_t>(k)]; ++z)
        for (auto zones : {&SectionValues::direct, &SectionValues::interflow}) {
          const ZoneRecord &a = (written.*zones).At(row, k, z);
          const ZoneRecord &b = (read.*zones).At(row, k, z);
          for (auto field : {&ZoneRecord::n, &ZoneRecord::sx, &ZoneRecord::zonenwert,
                             &ZoneRecord::rel, &ZoneRecord::RelCellSum})
            EXPECT_TRUE(SameBits(a.*field, b.*field)) << row << " " << k << " " << z;
        }
      EXPECT_EQ(read.direct.At(row, k, 0).n, 0.0);
      const auto r = static_cast<std::size_t>(row), at = static_cast<std::size_t>(k);
      EXPECT_TRUE(
          SameBits(read.directStorage.Components[r][at], written.directStorage.Components[r][at]))
          << row << " " << k;
      EXPECT_TRUE(SameBits(read.interflowStorage.Components[r][at],
                           written.interflowStorage.Components[r][at]))
          << row << " " << k;
    }
}

TEST_F(SoilStateSectionTest, ReportsAParameterOrZoneLineThatDoesNotFit) {
  SectionValues written(false);
  Write(written);
  SectionValues otherConstant(true);
  otherConstant.parameters.kelsqi[2] += 60.0;
  EXPECT_EQ(Read(otherConstant), 1);

  // A zone line cut short after its third field (a field that is no number
  // is named: RefusesAZoneFieldThatIsNoNumberNamingIt).
  std::stringstream text;
  text << std::ifstream("state.txt").rdbuf();
  const std::string content = text.str();
  const std::size_t line = content.find("(zoneFZT_QI");
  ASSERT_NE(line, std::string::npos);
  const std::size_t start = content.rfind('\n', line) + 1;
  const std::string fields = content.substr(start, line - start);
  std::size_t third = 0;
  for (int i = 0; i < 3; ++i)
    third = fields.find(' ', third) + 1;
  std::string changed = content;
  changed.replace(start, line - start, fields.substr(0, third));
  std::ofstream("state.txt") << changed;
  SectionValues read(true);
  EXPECT_EQ(Read(read), 1);
}

// A field of a flow-time zone that is no number as a whole (a decimal comma,
// a number beyond the doubles, one running into a letter) is refused (71),
// naming the zone's array, its place and the field, and the value as
// written, where it would otherwise end the fields and be reported as a line
// of too few of them.
TEST_F(SoilStateSectionTest, RefusesAZoneFieldThatIsNoNumberNamingIt) {
  const std::string content = WrittenSection();
  struct Case {
    const char *label; // the first line with it
    int field;         // 0-based
    const char *value;
    std::string refused; // the mismatch's description; empty: read back
  };
  const Case cases[] = {
      {"(zoneFZT_QD", 0, "0,5",
       "zoneFZT_QD[0][1][1].n (field 1 of 5 of a zone for zonal "
       "statistics QD)"},
      {"(zoneFZT_QD", 0, "1e400",
       "zoneFZT_QD[0][1][1].n (field 1 of 5 of a zone for zonal "
       "statistics QD)"},
      {"(zoneFZT_QI", 4, "0,5",
       "zoneFZT_QI[0][1][1].RelCellSum (field 5 of 5 of a zone for "
       "zonal statistics QI)"},
      {"(zoneFZT_QI", 1, "2.5x",
       "zoneFZT_QI[0][1][1].sx (field 2 of 5 of a zone for zonal "
       "statistics QI)"},
      {"(zoneFZT_QD", 2, "nan",
       "zoneFZT_QD[0][1][1].zonenwert (field 3 of 5 of a zone for "
       "zonal statistics QD)"},
      {"(zoneFZT_QD", 3, "-inf",
       "zoneFZT_QD[0][1][1].rel (field 4 of 5 of a zone for zonal "
       "statistics QD)"},
      {"(zoneFZT_QI", 4, "0.5", ""},
      {"(zoneFZT_QD", 0, "-1e300", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Concat(c.label, " ", c.field, " ", c.value));
    SectionValues read(true);
    ExpectReadOrRefused(Replaced(content, c.label, c.field, c.value), c.refused, c.value, read);
    if (!c.refused.empty())
      continue;
    // The first zone line of the component holds row 0, subbasin 1, zone 1.
    const ZoneRecord &zone =
        (std::string_view(c.label).ends_with("QD") ? read.direct : read.interflow).At(0, 1, 1);
    const std::array<double, 5> fields{zone.n, zone.sx, zone.zonenwert, zone.rel, zone.RelCellSum};
    EXPECT_EQ(fields[static_cast<std::size_t>(c.field)], std::strtod(c.value, nullptr));
  }
}

// Each restated parameter is checked with its row of the control file, its
// subbasin and how it is kept, row by row in the order the table reads them.
TEST_F(SoilStateSectionTest, NamesTheRowAndSubbasinOfEachRestatedParameter) {
  SectionValues written(false);
  Write(written);
  SectionValues read(true);
  ASSERT_EQ(Read(read), 0);
  using Kept = RestatedParameter::Kept;
  struct Expected {
    const char *description, *row;
    Kept kept;
  };
  const Expected rows[] = {{"m", "kelsqd", Kept::Minutes},
                           {"kelsqi", "kelsqi", Kept::Minutes},
                           {"flussdichte", "channel network density", Kept::AsRead},
                           {"kelsqlat", "kelsqlat", Kept::Inverse},
                           {"Q0", "QB-Red.Faktor", Kept::AsRead},
                           {"SR_Anteil", "SnowRunoff_fraction", Kept::AsRead}};
  ASSERT_EQ(restated_.size(), std::size(rows) * kSubbasins);
  for (std::size_t i = 0; i < restated_.size(); ++i) {
    const Expected &e = rows[i / kSubbasins];
    const RestatedParameter &p = restated_[i];
    SCOPED_TRACE(p.row);
    EXPECT_EQ(p.description, e.description);
    EXPECT_EQ(p.row, e.row);
    EXPECT_EQ(p.kept, e.kept);
    EXPECT_EQ(p.subbasinCode, 11 + static_cast<int>(i % kSubbasins));
  }
  EXPECT_EQ(restated_[1].current, 60.0); // kelsqd of subbasin 12, minutes
}

// The lines after a mismatch: the row, the subbasin and both values as the
// row writes them (a storage constant in hours, kelsqlat itself, a negative
// kelsqlat kept as 0), the six rows a continued run keeps and readgrids 3.
TEST(RestatedParameterNote, GivesBothValuesAsTheRowWritesThemAndTheWayRound) {
  using Kept = RestatedParameter::Kept;
  struct Case {
    RestatedParameter parameter;
    double stored;
    std::string first; // the first line
    std::string again; // what the fix gives the row again
  };
  const Case cases[] = {
      {{1440.0, "m", "kelsqd", 3, Kept::Minutes},
       720.0,
       "m restates the row kelsqd of [unsatzon_model] for subbasin 3 (the values above in "
       "minutes): this control file gives 24 h, the state file was written with 12 h.",
       "give kelsqd 12 h again"},
      {{0.06, "kelsqi", "kelsqi", 1, Kept::Minutes},
       90.0,
       "kelsqi restates the row kelsqi of [unsatzon_model] for subbasin 1 (the values above in "
       "minutes): this control file gives 0.001 h, the state file was written with 1.5 h.",
       "give kelsqi 1.5 h again"},
      {{0.05, "kelsqlat", "kelsqlat", 7, Kept::Inverse},
       0.0,
       "kelsqlat restates the row kelsqlat of [unsatzon_model] for subbasin 7 (the values above "
       "its inverse): this control file gives 20, the state file was written with a negative "
       "value (no recession).",
       "give kelsqlat a negative value (no recession) again"},
      {{1e-6, "SR_Anteil", "SnowRunoff_fraction", 2, Kept::AsRead},
       0.0,
       "SR_Anteil restates the row SnowRunoff_fraction of [unsatzon_model] for subbasin 2: this "
       "control file gives 1e-06, the state file was written with 0.",
       "give SnowRunoff_fraction 0 again"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.parameter.row);
    const std::string note = RestatedParameterNote(c.parameter, c.stored, "unsatzon_model");
    EXPECT_EQ(note,
              c.first +
                  "\nA run that reads the soil's state section (readgrids 1) keeps the 6 rows it "
                  "restates (kelsqd, kelsqi, channel network density, kelsqlat, QB-Red.Faktor, "
                  "SnowRunoff_fraction) as the run that wrote the state had them: " +
                  c.again +
                  ", or, to go on from that state with other values (a calibration from a "
                  "spun-up state), set readgrids 3, which reads the soil's state grids without "
                  "that section (the runoff in transit and the outflows of the direct-runoff "
                  "and interflow storages then start from 0)");
  }
}

// The outflows of the direct-runoff and interflow storages are water in a
// linear storage, fed by runoff that the run keeps below 2^67: one below 0
// in the file (the no-data marker among them), at 2^67 or beyond, or one
// that is no number as a whole (a decimal comma), is refused (71), naming
// the field and the value as written; 0 and a large value that a run can
// reach are read back.
TEST_F(SoilStateSectionTest, RefusesAStorageOutflowNoRunWrites) {
  const std::string content = WrittenSection();
  struct Case {
    const char *label;
    const char *value;
    std::string refused; // the mismatch's description; empty: read back
  };
  const std::string interflow =
      "(outflow of the interflow storage, never below 0 nor 2^67 (about 1.4757e20) or more)";
  const std::string direct =
      "(outflow of the direct-runoff storage, never below 0 nor 2^67 (about 1.4757e20) or more)";
  const Case cases[] = {
      {"(QIi[0][1])", "-9999", "QIi[0][1] " + interflow},
      {"(QIi[0][1])", "-9998.999", "QIi[0][1] " + interflow},
      {"(QDd[1][2])", "-1e-300", "QDd[1][2] " + direct},
      {"(QIi[0][2])", "1.5e20", "QIi[0][2] " + interflow},
      {"(QDd[0][1])", "1.4757395258967641e20", "QDd[0][1] " + direct},
      {"(QIi[0][1])", "1,5", "QIi[0][1] " + interflow}, // a decimal comma
      {"(QDd[1][1])", "2,0", "QDd[1][1] " + direct},
      {"(QIi[0][2])", "0.5x", "QIi[0][2] " + interflow},
      {"(QIi[0][2])", "0", ""},
      {"(QIi[0][2])", "1e19", ""},
      {"(QDd[0][1])", "1.4757395258967640e20", ""}, // the largest double below 2^67
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.value);
    std::string changed = content;
    const std::size_t label = changed.find(c.label);
    ASSERT_NE(label, std::string::npos);
    const std::size_t start = changed.rfind('\n', label) + 1;
    changed.replace(start, label - start, std::string(c.value) + " ");
    // The value as written, where the shortest digits would show -9999 or 1.
    SectionValues read(true);
    ExpectReadOrRefused(changed, c.refused, c.value, read);
  }
}

} // namespace
} // namespace tavro
