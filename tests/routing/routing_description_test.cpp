// The routing descriptions: the counting pass, the parsing pass with its
// quirks, the checks of codes and values with their messages, the network
// order and targets, and a mutation run in which every damaged description
// either parses or fails with a documented code.
#include "routing/channels/water_level_table.h"
#include "routing/description_scanner.h"
#include "routing/routing_description.h"
#include "routing/routing_network.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tavro {
namespace {

// Deleter for the unique_ptr below, so each temporary file is closed when its File goes out of
// scope; by the C standard, closing a tmpfile also removes it.
struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Writes the text to an anonymous temporary file and rewinds it so the reader starts at the first
// byte; without the rewind a pass would see end of file at once. In Parse the returned File is a
// temporary, so it stays open only until the end of the call that uses get().
File TextFile(const std::string &text) {
  File file(std::tmpfile());
  std::fwrite(text.data(), 1, text.size(), file.get());
  std::rewind(file.get());
  return file;
}

// Subbasin codes 1, 2, 3, 12, 13, 14 with the zone indices 1..6.
class Codes {
public:
  // The codes 1, 2, 3, 12, 13 and 14 get the zone indices 1 to 6 in that order, and every other
  // code keeps 0. Lookups by an unlisted code such as 9 therefore find 0, which is the case the
  // failures quote as "no subbasin (according to zones)".
  Codes() : index_(14, 0) {
    int next = 1;
    for (const int code : {1, 2, 3, 12, 13, 14})
      index_[static_cast<std::size_t>(code)] = next++;
  }
  // The returned codes hold a pointer to index_, so this Codes must outlive every use of them. The
  // 14 and 6 match the largest listed code and the number of listed codes.
  SubbasinCodes Get() const { return SubbasinCodes{&index_, 14, 6}; }

private:
  OneBasedArray<int> index_;
};

// Holds the stage results of Parse; a stage after a failing one keeps its default value.
struct Parsed {
  DescriptionCountResult counts;
  DescriptionParseResult parse;
  RoutingOrder order;
  // The first failure of the passes and the network order, if any.
  const DescriptionFailure &Failure() const {
    // Checks the stages in the order they run, so the reported failure is the earliest one. When
    // nothing failed, the order's failure is returned and Failed() is false on it.
    if (counts.Failure.Failed())
      return counts.Failure;
    if (parse.Failure.Failed())
      return parse.Failure;
    return order.Failure;
  }
};

// Both passes over the same text, as the module reads them after the values.
Parsed Parse(const std::string &text, const SubbasinCodes &codes) {
  Parsed result;
  // Pass 1 only counts tokens and descriptions; its totals size pass 2.
  result.counts = CountRoutingDescriptions(TextFile(text).get());
  if (result.counts.Failure.Failed())
    return result;
  // The ZL total from pass 1 bounds the inflow numbers. For example, the case "ZL 2" with a single
  // ZL token fails with 42 because only 1 inflow was counted.
  const DescriptionContext context{codes, result.counts.Totals.ZL, "routing_model"};
  // Pass 2 gets its own freshly written and rewound file, so it reads from the start rather than
  // from where pass 1 stopped.
  result.parse = ParseRoutingDescriptions(TextFile(text).get(), context);
  // The network order is built only from a complete parse.
  if (!result.parse.Failure.Failed())
    result.order = UpstreamFirstOrder(result.parse.Descriptions);
  return result;
}

// Builds the ten labelled channel values from kh to AE, each as " label= n". For example,
// Values(1) yields kh= 1 up to AE= 10, matching Sequence(1).
std::string Values(int first) {
  std::string text;
  const char *labels[] = {"kh", "kv", "Bm", "Bv", "Tm", "Mm", "Mv", "I", "L", "AE"};
  for (int v = 0; v < 10; ++v)
    text += std::string(" ") + labels[v] + "= " + std::to_string(first + v);
  return text;
}

// The first TG description holds six elements in the order OL, SUMTRIB, ZL, ZL, AL and SP, which
// become element indices 1 to 6. The second TG starts description 2. The blank line ends the
// descriptions, so "[next_section]" is never read as one.
const std::string kValid = "TG 3 (outlet) A= 114 F= 1\n"
                           "OL 2" +
                           Values(1) +
                           "\n"
                           "SUMTRIB 12&13&14" +
                           Values(11) +
                           "\n"
                           "ZL 2 Q= extern inflow.dat 3 5" +
                           Values(21) +
                           "\n"
                           "ZL 1 Q= constant 0.5" +
                           Values(31) +
                           "\n"
                           "AL 7 mode= extern abstraction.txt\n"
                           "SP 4 file= reservoir.txt\n"
                           "TG 2 A= 61 F= 1.5\n"
                           "OL 1" +
                           Values(41) +
                           "\n"
                           "\n"
                           "[next_section]\n";

// The expected array for Values(first): entry v holds first + v.
ChannelValues Sequence(int first) {
  ChannelValues values{};
  for (int v = 0; v < 10; ++v)
    values[static_cast<std::size_t>(v)] = first + v;
  return values;
}

// Occurrences may overlap. "&&&" holds "&&" at offsets 0 and 1, giving 2, and "TOTAL AL ALPS"
// holds "AL" in TOTAL, in AL and in ALPS, giving 3.
TEST(RoutingDescription, TokensCountOverlappingSubstrings) {
  EXPECT_EQ(CountToken("OLOL OL", "OL"), 3);
  EXPECT_EQ(CountToken("&&&", "&&"), 2);
  EXPECT_EQ(CountToken("TOTAL AL ALPS", "AL"), 3);
  EXPECT_EQ(CountToken("", "SP"), 0);
}

TEST(RoutingDescription, ScannerReadsValuesBehindTheirEquals) {
  // "37OL" checks that a number stops at a letter, "37e" checks that an exponent needs a digit,
  // and "abc" checks a value that is not a number.
  DescriptionScanner scan("kh= 2.5e3 kv=-4 L= 37OL 2 x= 37e y= .5 z= abc");
  EXPECT_EQ(scan.NumberAfterNextEquals(), 2500.0);
  EXPECT_EQ(scan.NumberAfterNextEquals(), -4.0);
  EXPECT_EQ(scan.NumberAfterNextEquals(), 37.0); // a number stops at the first letter
  EXPECT_TRUE(scan.SkipPast("OL"));
  EXPECT_EQ(scan.ReadInteger(), 2);
  EXPECT_EQ(scan.NumberAfterNextEquals(), 37.0); // an exponent needs a digit
  EXPECT_EQ(scan.NumberAfterNextEquals(), 0.5);
  // "z= abc" has an "=" but no number behind it.
  EXPECT_EQ(scan.NumberAfterNextEquals(), std::nullopt);
  EXPECT_EQ(scan.NumberAfterNextEquals(), std::nullopt); // no "=" left
  // NaN is refused, 1e999 overflows a double, and 99999999999 does not fit an int; all three give
  // no value.
  DescriptionScanner limits("n= nan m= 1e999 k= 99999999999");
  EXPECT_EQ(limits.NumberAfterNextEquals(), std::nullopt);
  EXPECT_EQ(limits.NumberAfterNextEquals(), std::nullopt);
  EXPECT_TRUE(limits.SkipPast("k="));
  EXPECT_EQ(limits.ReadInteger(), std::nullopt);
}

TEST(RoutingDescription, GoldenParse) {
  const Codes codes;
  const Parsed p = Parse(kValid, codes.Get());
  ASSERT_FALSE(p.Failure().Failed()) << p.Failure().Message;
  // Two TG lines before the blank line make two descriptions.
  EXPECT_EQ(p.counts.Descriptions, 2);
  const TokenCounts &t = p.counts.Totals;
  // Amp counts the two "&" of "12&13&14". ZL counts both inflow lines across the whole text, not
  // per description.
  EXPECT_EQ(std::vector<int>({t.OL, t.SUMTRIB, t.Amp, t.ZL, t.AL, t.SP}),
            std::vector<int>({2, 1, 2, 2, 1, 1}));

  ASSERT_EQ(p.parse.Descriptions.size(), 2u);
  const RoutingDescription &d = p.parse.Descriptions[0];
  EXPECT_EQ(d.Number, 1);
  EXPECT_EQ(d.TgCode, 3);
  EXPECT_EQ(d.TgArea, 114.0);
  EXPECT_EQ(d.TgFactor, 1.0);
  ASSERT_EQ(d.Ol.size(), 1u);
  // Element indices run over all element kinds in text order, so ZL, AL and SP continue after OL 1
  // and SUMTRIB 2.
  EXPECT_EQ(d.Ol[0].ElementIndex, 1);
  EXPECT_EQ(d.Ol[0].Code, 2);
  EXPECT_EQ(d.Ol[0].Values, Sequence(1));
  ASSERT_EQ(d.Sumtrib.size(), 1u);
  EXPECT_EQ(d.Sumtrib[0].ElementIndex, 2);
  EXPECT_EQ(d.Sumtrib[0].Code, 12);
  // The first SUMTRIB code becomes Code, and only the codes behind "&" go into List.
  EXPECT_EQ(d.Sumtrib[0].List, (std::vector<int>{13, 14}));
  EXPECT_EQ(d.Sumtrib[0].Values, Sequence(11));
  ASSERT_EQ(d.Inflows.size(), 2u);
  EXPECT_EQ(d.Inflows[0].Channel.ElementIndex, 3);
  EXPECT_EQ(d.Inflows[0].Channel.Code, 2);
  EXPECT_EQ(d.Inflows[0].Kind, InflowKind::External);
  EXPECT_EQ(d.Inflows[0].FileName, "inflow.dat");
  EXPECT_EQ(d.Inflows[0].StartRow, 3);
  EXPECT_EQ(d.Inflows[0].FirstTracerColumn, 5);
  EXPECT_EQ(d.Inflows[0].Channel.Values, Sequence(21));
  EXPECT_EQ(d.Inflows[1].Channel.ElementIndex, 4);
  EXPECT_EQ(d.Inflows[1].Channel.Code, 1);
  EXPECT_EQ(d.Inflows[1].Kind, InflowKind::Constant);
  EXPECT_EQ(d.Inflows[1].Constant, 0.5);
  EXPECT_EQ(d.Inflows[1].Channel.Values, Sequence(31));
  ASSERT_EQ(d.Abstractions.size(), 1u);
  EXPECT_EQ(d.Abstractions[0].ElementIndex, 5);
  EXPECT_EQ(d.Abstractions[0].Number, 7);
  ASSERT_EQ(d.Reservoirs.size(), 1u);
  EXPECT_EQ(d.Reservoirs[0].ElementIndex, 6);
  EXPECT_EQ(d.Reservoirs[0].Number, 4);
  // The text joins the lines without their line ends, so "F= 1" runs straight into "OL 2".
  EXPECT_EQ(d.Text.substr(0, 30), "TG 3 (outlet) A= 114 F= 1OL 2 ");

  const RoutingDescription &second = p.parse.Descriptions[1];
  EXPECT_EQ(second.TgCode, 2);
  EXPECT_EQ(second.TgFactor, 1.5);
  EXPECT_EQ(second.Ol[0].Code, 1);
  EXPECT_EQ(second.Ol[0].Values, Sequence(41));

  // Subbasin 2 (description 2) flows into 3 (description 1): it goes first.
  EXPECT_EQ(p.order.Order, (std::vector<int>{2, 1}));
  // Reordered is set because the computed order differs from the order in the text.
  EXPECT_TRUE(p.order.Reordered);
  EXPECT_EQ(ReorderedWarning(p.parse.Descriptions, p.order),
            "routing descriptions are computed upstream first, in the order TG 2 (description "
            "2), TG 3 (description 1); a tributary described after its receiving subbasin is "
            "routed before it");

  RoutingTargets targets;
  // Fills per-zone tables using the zone indices from Codes.
  FillRoutingTargets(p.parse.Descriptions, codes.Get(), targets);
  // Indices: code 1 -> 1, 2 -> 2, 3 -> 3, 12 -> 4, 13 -> 5, 14 -> 6.
  EXPECT_EQ(targets.Tributaries.Count(), 12u);
  const std::vector<int> tributaries(targets.Tributaries.begin(), targets.Tributaries.end());
  // The expected values are the tributary indices of description 1 (2 for code 2, then 4, 5 and 6
  // for codes 12, 13 and 14), then 1 for code 1 from description 2, with zeros up to 12 entries.
  EXPECT_EQ(tributaries, (std::vector<int>{2, 4, 5, 6, 1, 0, 0, 0, 0, 0, 0, 0}));
  const std::vector<int> target(targets.Target.begin(), targets.Target.end());
  // Per zone index, this is the receiving zone index. Code 1 flows into code 2 (index 2), and
  // codes 2, 12, 13 and 14 flow into code 3 (index 3). Code 3 flows nowhere, so its entry is 0.
  EXPECT_EQ(target, (std::vector<int>{2, 3, 0, 3, 3, 3}));
  const std::vector<int> number(targets.Description.begin(), targets.Description.end());
  // Zone index 2 (code 2) has description 2, zone index 3 (code 3) has description 1, and zones
  // without a description keep 0.
  EXPECT_EQ(number, (std::vector<int>{0, 2, 1, 0, 0, 0}));
}

TEST(RoutingDescription, SumtribListsEndAtABlankABracketOrK) {
  const Codes codes;
  struct Case {
    const char *list;
    std::vector<int> codes;
  };
  // A blank after "12" empties the list. "(" and "k" end it after 13. A tab does not end it, so 13
  // and 14 are still read.
  const std::vector<Case> cases = {
      {"12&13&14 ", {13, 14}}, {"12 &13&14 ", {}}, {"12&13(x)&14 ", {13}},
      {"12&13kh&14 ", {13}},   {"12 ", {}},        {"12&13\t&14 ", {13, 14}},
  };
  for (const Case &c : cases) {
    // The trailing blank line ends the description, so pass 1 finds no end of file.
    const std::string text = std::string("TG 3 A= 1 F= 1\nSUMTRIB ") + c.list + Values(1) + "\n\n";
    const Parsed p = Parse(text, codes.Get());
    ASSERT_FALSE(p.Failure().Failed()) << c.list << ": " << p.Failure().Message;
    EXPECT_EQ(p.parse.Descriptions[0].Sumtrib[0].List, c.codes) << c.list;
  }
}

TEST(RoutingDescription, JoinedLinesStillReadTheirValues) {
  // "AE= 37" at the end of a line and "OL 1" at the start of the next are
  // joined without a separator: the number stops at the letter.
  const Codes codes;
  const Parsed p =
      Parse("TG 3 A= 1 F= 2\nOL 2" + Values(1) + "\nOL 1" + Values(2) + "\n\n", codes.Get());
  ASSERT_FALSE(p.Failure().Failed()) << p.Failure().Message;
  const RoutingDescription &d = p.parse.Descriptions[0];
  // Both OL lines end up in one text with no separator between them.
  EXPECT_EQ(d.Text, "TG 3 A= 1 F= 2OL 2" + Values(1) + "OL 1" + Values(2));
  EXPECT_EQ(d.TgFactor, 2.0);
  ASSERT_EQ(d.Ol.size(), 2u);
  // AE of the first OL is read as 10 even though "OL 1" follows it directly.
  EXPECT_EQ(d.Ol[0].Values[9], 10.0);
  EXPECT_EQ(d.Ol[1].Code, 1);
}

TEST(RoutingDescription, TokensInsideWordsCount) {
  const Codes codes;
  // "WASP" holds "SP": the line belongs to the description and, followed by
  // digits, names reservoir 2.
  const Parsed p = Parse("TG 3 A= 1 F= 1\nnear the WASP2 nest\n\n", codes.Get());
  ASSERT_FALSE(p.Failure().Failed()) << p.Failure().Message;
  // The token is counted inside the word "WASP".
  EXPECT_EQ(p.counts.Totals.SP, 1);
  ASSERT_EQ(p.parse.Descriptions[0].Reservoirs.size(), 1u);
  EXPECT_EQ(p.parse.Descriptions[0].Reservoirs[0].Number, 2);
  // Without digits the element cannot be read.
  const Parsed bad = Parse("TG 3 A= 1 F= 1\nGASPIPE\n\n", codes.Get());
  // "GASPIPE" holds "SP" followed by "IPE", so no number can be read and the quoted rest of the
  // text is "IPE".
  EXPECT_EQ(bad.Failure().ExitCode, 35);
  EXPECT_EQ(bad.Failure().Message,
            "routing description 1 (TG 3): no reservoir number behind \"SP\" (element 1): \"IPE\"");
  // A description line ends pass 1 only when it holds no token at all.
  const Parsed none = Parse("plain words\nTG 3 A= 1 F= 1\n\n", codes.Get());
  // "plain words" holds no token, so pass 1 stops at once and the TG line after it is never
  // counted.
  EXPECT_EQ(none.counts.Descriptions, 0);
  EXPECT_TRUE(none.parse.Descriptions.empty());
}

TEST(RoutingDescription, FailuresNameTheirDescriptionAndValue) {
  const Codes codes;
  const std::string tg = "TG 3 A= 1 F= 1\n";
  struct Case {
    std::string text;
    int code;
    std::string message;
  };
  const std::string ol = Values(1);
  // Several cases rest on tokens found inside other words: "POOL.dat" contains "OL", and "(OLD)"
  // contains "OL" as well. An element count that cannot be matched in order is reported as an
  // occurrence not found. The quoted lines leave out their "\r\n" line ends.
  const std::vector<Case> cases = {
      {"", 38, "error reading a routing description from control file! (eof reached)."},
      {tg, 38, "error reading a routing description from control file! (eof reached)."},
      {"TG 9 A= 1 F= 1\n\n", 41,
       "there is no subbasin with code 9 in the zone grid: routing description 1 of "
       "[routing_model], the line \"TG 9 A= 1 F= 1\""},
      {tg + "TG -1 A= 1 F= 1\r\n\n", 41,
       "there is no subbasin with code -1 in the zone grid: routing description 2 of "
       "[routing_model], the line \"TG -1 A= 1 F= 1\""},
      {"TG x A= 1 F= 1\n\n", 41,
       "routing description 1: no subbasin code behind \"TG\": \" x A= 1 F= 1\""},
      {tg + tg + "\n", 41,
       "routing descriptions 1 and 2 both describe subbasin 3: each subbasin has one routing "
       "description at most"},
      {"TG 3 A= 1 F= 0\n\n", 17,
       "routing description 1 (TG 3): the area factor (value 2 of TG) is 0; it must be above 0"},
      {"TG 3 A= x F= 1\n\n", 17,
       "routing description 1 (TG 3): the area (value 1 of TG) is missing or not a number "
       "behind its \"=\": \" x F= 1\""},
      {tg + "OL 9" + ol + "\n\n", 41,
       "there cant be a tributary with code 9 for no subbasin (according to zones): OL element 1 "
       "of routing description 1 of [routing_model], the line \"OL 9" +
           ol + "\"\n"},
      // The line quoted is the element's own, without its line end, whatever
      // line of the description it is.
      {tg + "OL 1" + ol + "\r\nOL 7 (weir)" + ol + "\r\n\n", 41,
       "there cant be a tributary with code 7 for no subbasin (according to zones): OL element 2 "
       "of routing description 1 of [routing_model], the line \"OL 7 (weir)" +
           ol + "\"\n"},
      {tg + "TG 2 A= 1 F= 1 OL 8" + ol + "\n\n", 41,
       "there cant be a tributary with code 8 for no subbasin (according to zones): OL element 1 "
       "of routing description 2 of [routing_model], the line \"TG 2 A= 1 F= 1 OL 8" +
           ol + "\"\n"},
      {tg + "OL 3" + ol + "\n\n", 41,
       "subbasin 3: code of tributary 1 (3) is equal to subbasin code!\nIt is not allowed to "
       "rout the outflow of a subbasin back into \nthe same subbasin. Use a reservoir "
       "instead.\n"},
      {tg + "OL 1" + ol + "\nSUMTRIB 9&1" + ol + "\n\n", 41,
       "there cant be a tributary with code 9 for no subbasin (according to zones): SUMTRIB "
       "element 2 of routing description 1 of [routing_model], the line \"SUMTRIB 9&1" +
           ol + "\""},
      {tg + "SUMTRIB 1&9" + ol + "\n\n", 41,
       "routing description 1 (TG 3): \"&9\" of SUMTRIB element 1 names no subbasin (according "
       "to zones)"},
      {tg + "SUMTRIB 1&" + ol + "\n\n", 41,
       "routing description 1 (TG 3): \"&\" of SUMTRIB element 1 names no subbasin (according "
       "to zones)"},
      {tg + "SUMTRIB 1&3" + ol + "\n\n", 41,
       "routing description 1 (TG 3): code 3 behind \"&\" of SUMTRIB element 1 is equal to "
       "subbasin code; use a reservoir instead"},
      {tg + "SUMTRIB 1&2&2&2&2&2&2&2&2&2&2" + ol + "\n\n", 41,
       "routing description 1 (TG 3): SUMTRIB element 1 lists more than 9 codes behind \"&\""},
      {tg + "OL 1 kh= abc" + ol + "\n\n", 17,
       "routing description 1 (TG 3): value 1 of OL element 1 is missing or not a number behind "
       "its \"=\": \" abc kh= 1 kv= 2 Bm= 3 Bv= 4 Tm= 5 Mm= 6...\""},
      {tg + "OL 1 kh= 1 kv= 2\n\n", 17,
       "routing description 1 (TG 3): value 3 of OL element 1 is missing or not a number behind "
       "its \"=\": \"\""},
      {tg + "ZL 2 Q= constant 1" + ol + "\n\n", 42,
       "there is/are only 1 inflow(s) for the entire basin,\n but the codes ranges from 1 to at "
       "least 2! in routing_model"},
      {tg + "ZL 0 Q= constant 1" + ol + "\n\n", 42,
       "routing description 1 (TG 3): inflow number 0 is below 1"},
      {tg + "ZL 1 Q= constant 1" + ol + "\nTG 2 A= 1 F= 1\nZL 1 Q= intern" + ol + "\n\n", 42,
       "routing description 2 (TG 2): inflow number 1 is given twice (routing descriptions 1 "
       "and 2)"},
      {tg + "ZL 1 Q= constantly 1" + ol + "\n\n", 42,
       "the modus \"constantly\" is not supported for inflow 1"},
      {tg + "ZL 1 Q= constant Q1" + ol + "\n\n", 17,
       "routing description 1 (TG 3): the constant discharge of inflow 1 is missing or not a "
       "number behind its \"=\": \" Q1 kh= 1 kv= 2 Bm= 3 Bv= 4 Tm= 5 Mm= 6 ...\""},
      {tg + "ZL 1 Q= extern POOL.dat 1 5" + ol + "\n\n", 41,
       "routing description 1 (TG 3): no subbasin code behind \"OL\" (element 1): \".dat 1 5 "
       "kh= 1 kv= 2 Bm= 3 Bv= 4 Tm= 5 M...\""},
      {tg + "AL x\n\n", 44,
       "routing description 1 (TG 3): no abstraction number behind \"AL\" (element 1): \" x\""},
      {tg + "OL 1" + ol + " (OLD)\n\n", 41,
       "routing description 1 (TG 3): no subbasin code behind \"OL\" (element 2): \"D)\""},
      {"TG 3 (OLD) A= 1 F= 1\nOL 1" + ol + "\n\n", 41,
       "routing description 1 (TG 3): the text holds \"OL\" 2 times, but occurrence 2 is not "
       "found behind the elements read before it"},
      {tg + "OL 1" + std::string(1300, ' ') + ol + "\n\n", 40,
       "string is too long (max. 1200 chars):\nOL 1" + std::string(1195, ' ')},
      {"TG 1 A= 1 F= 1\nOL 2" + ol + "\nTG 2 A= 1 F= 1\nOL 1" + ol + "\n\n", 41,
       "the routing descriptions form a cycle: the subbasins 1 2 flow into each other or into a "
       "cycle; no order routes each of them after its tributaries"},
  };
  for (const Case &c : cases) {
    // Each case runs both passes and the order; the expected code and message belong to whichever
    // stage fails first.
    const Parsed p = Parse(c.text, codes.Get());
    EXPECT_EQ(p.Failure().ExitCode, c.code) << c.text;
    EXPECT_EQ(p.Failure().Message, c.message) << c.text;
  }
  // Pass 2 that finds the end of the file at once.
  const DescriptionParseResult empty =
      ParseRoutingDescriptions(TextFile("").get(), DescriptionContext{codes.Get(), 0, ""});
  EXPECT_EQ(empty.Failure.ExitCode, 38);
  EXPECT_EQ(empty.Failure.Message, "rerror reading routing description \n2nd run, (1st run: o.k.)");
}

TEST(RoutingDescription, ADescriptionWithoutElementsIsOne) {
  const Codes codes;
  const Parsed p = Parse("TG 3 A= 1 F= 1\n\n", codes.Get());
  ASSERT_FALSE(p.Failure().Failed());
  ASSERT_EQ(p.parse.Descriptions.size(), 1u);
  EXPECT_TRUE(p.parse.Descriptions[0].Ol.empty());
  // A single description is already in upstream order, so nothing is reordered.
  EXPECT_EQ(p.order.Order, std::vector<int>{1});
  EXPECT_FALSE(p.order.Reordered);
}

// Every damaged description parses or fails with one of these codes; the
// tables of what parses are built too. Run under the sanitizers, nothing may
// read or write out of bounds.
TEST(RoutingDescription, MutatedDescriptionsParseOrFailWithADocumentedCode) {
  const Codes codes;
  // The exit codes that the failure cases above produce; any other code fails this test.
  const std::set<int> documented = {17, 35, 38, 40, 41, 42, 44};
  // The body is the two descriptions up to and including the line end before the blank line,
  // without the blank line or the section.
  const std::string body = kValid.substr(0, kValid.find("\n\n") + 1);
  // Adds the blank line back so that a mutated body can end normally; variants without it run into
  // end of file.
  const std::string ending = "\n[next_section]\n";

  std::vector<std::string> mutations;
  // Every prefix is tried, both cut off at end of file and closed with the ending.
  for (std::size_t length = 0; length <= body.size(); ++length) {
    mutations.push_back(body.substr(0, length));
    mutations.push_back(body.substr(0, length) + ending);
  }
  // Each occurrence of each token is removed once and doubled once. The literals are copied into
  // strings so that size() gives the token length.
  for (const std::string token : {"=", "TG", "OL", "SUMTRIB", "ZL", "AL", "SP", "&", "\n", " "}) {
    for (std::size_t at = body.find(token); at != std::string::npos;
         at = body.find(token, at + 1)) {
      std::string removed = body;
      removed.erase(at, token.size());
      mutations.push_back(removed + ending);
      std::string doubled = body;
      doubled.insert(at, token);
      mutations.push_back(doubled + ending);
    }
  }
  for (std::size_t line = body.find('\n'); line != std::string::npos;
       line = body.find('\n', line + 1)) {
    std::string overlong = body;
    // Inserting at the line end lengthens the line by 1250 characters, past the 1200-character
    // limit that the failure cases show.
    overlong.insert(line, std::string(1250, 'x'));
    mutations.push_back(overlong + ending);
    // Cutting just before this line end leaves the last line unterminated and without the blank
    // line.
    mutations.push_back(body.substr(0, line)); // unterminated last line
  }
  // A fixed seed makes the random mutations the same on every run.
  std::mt19937 random(20120101);
  // NUL, 0xff and CR, together with characters the scanner treats specially, such as "=", "&",
  // signs, digits, exponent letters, "(", "k" and tab.
  const char bytes[] = {'\0', '\xff', '\r', '=', '&', '9', '-', '.', 'e', '(', 'k', '\t'};
  for (int i = 0; i < 1500; ++i) {
    std::string garbage = body;
    // Each garbage text receives one to four changes.
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int c = 0; c < changes; ++c) {
      // The body is never empty and only grows, so the modulo never divides by zero.
      const std::size_t at = random() % garbage.size();
      // One draw in three takes an arbitrary byte; the rest take one from the table.
      const char byte =
          random() % 3 == 0 ? static_cast<char>(random() % 256) : bytes[random() % sizeof bytes];
      // Half of the changes overwrite a byte and half insert one.
      if (random() % 2 == 0)
        garbage[at] = byte;
      else
        garbage.insert(at, 1, byte);
    }
    mutations.push_back(garbage + ending);
  }

  int parsed = 0;
  for (const std::string &text : mutations) {
    const Parsed p = Parse(text, codes.Get());
    // A failing text must report a documented code and a non-empty message.
    if (p.Failure().Failed()) {
      EXPECT_EQ(documented.count(p.Failure().ExitCode), 1u) << p.Failure().ExitCode << "\n" << text;
      EXPECT_NE(p.Failure().Message, "");
      continue;
    }
    ++parsed;
    // Texts that parse also build their targets and water level tables, so those builders run on
    // damaged values too.
    RoutingTargets targets;
    FillRoutingTargets(p.parse.Descriptions, codes.Get(), targets);
    for (const RoutingDescription &d : p.parse.Descriptions)
      for (const auto *channels : {&d.Ol, &d.Sumtrib})
        for (const ChannelElement &channel : *channels)
          BuildWaterLevelTable(ChannelParametersWithDefaults(channel.Values),
                               TableRange{1, 1000, 10, 60, 2});
  }
  // Guards against mutations that almost all fail, and against generation loops that produced too
  // few texts.
  EXPECT_GT(parsed, 100);
  EXPECT_GT(mutations.size(), 2500u);
}

} // namespace
} // namespace tavro
