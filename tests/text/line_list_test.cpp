// The line list's index rules, which the handlers lean on when they walk lists by position.
#include "text/line_list.h"
#include "tests/support/row_trace.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using text::LineList;

// Builds a list only through SetText, so every test below starts from the same splitting rules
// that the counting test pins down.
LineList Of(std::string_view text) {
  LineList list;
  list.SetText(text);
  return list;
}

// A break ends the line before it instead of opening an empty one, so "a\n" counts 1 but "a\n\n"
// counts 2, since its second break closes an empty line; "\r\n" is one break and a lone "\r" is
// one too, so "a\rb" counts 2, and "\n\nx" is two empty lines then "x", 3.
TEST(LineList, CountsLineBreaksNotTheEmptyTextAfterTheLast) {
  struct Row {
    std::string_view text;
    int count;
  };
  const Row rows[] = {
      {"", 0},           {"a", 1},    {"a\n", 1}, {"a\nb", 2},  {"a\nb\n", 2},
      {"a\r\nb\r\n", 2}, {"a\rb", 2}, {"\n", 1},  {"a\n\n", 2}, {"\n\nx", 3},
  };
  for (const auto& row : rows) {
    // PrintToString shows the row's control characters escaped, so a failing row is readable.
    EXPECT_EQ(Of(row.text).Count(), row.count) << "text: " << testing::PrintToString(row.text);
  }
}

// "01\n02\n" holds indices 0 and 1 only, so 2 is one past the end and -1 is below it; reads there
// give empty text, and writes and deletes there must leave the text untouched.
TEST(LineList, OutOfRangeAccessIsHarmless) {
  LineList list = Of("01\n02\n");
  EXPECT_EQ(list.Get(2), "");
  EXPECT_EQ(list.Get(-1), "");
  list.Set(2, "zz");
  list.Set(-1, "zz");
  list.Delete(5);
  list.Delete(-1);
  // Text ends every line with a break, the last one included.
  EXPECT_EQ(list.Text(), "01\n02\n");
}

// Traced from 01,02,03: Set(1, "AA") gives 01,AA,03; Delete(0) shifts the rest down to AA,03; the
// two Adds append an empty line and 04, so there are 4 lines, and the empty one shows as "\n\n".
TEST(LineList, EditsInPlace) {
  LineList list = Of("01\n02\n03");
  list.Set(1, "AA");
  list.Delete(0);
  list.Add("");
  list.Add("04");
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Text(), "AA\n03\n\n04\n");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  // After Clear, index 0 is out of range and reads as empty, like any other out-of-range index.
  EXPECT_EQ(list.Get(0), "");
}

TEST(LineList, ReplacesARangeWithAnyNumberOfLines) {
  struct Row {
    const char* shows;
    int first;
    int count;
    std::vector<std::string> lines;
    std::string_view after;
    const char* guards;  // the fault a different list would be
  };
  const Row rows[] = {
      {"one line for one", 1, 1, {"BB"}, "01\nBB\n03\n", "a neighbouring line replaced too"},
      {"a line split in three",
       1,
       1,
       {"BB", "CC", "DD"},
       "01\nBB\nCC\nDD\n03\n",
       "only the first new line inserted"},
      {"two lines joined", 0, 2, {"XX"}, "XX\n03\n", "only the first line of the range removed"},
      {"everything removed", 0, 3, {}, "", "an empty replacement ignored"},
      {"lines added at the end", 3, 0, {"04"}, "01\n02\n03\n04\n", "an empty range ignored"},
      {"a count past the end replaces up to the end",
       2,
       9,
       {"ZZ"},
       "01\n02\nZZ\n",
       "a count past the end not cut to the list"},
      {"a range starting past the end changes nothing",
       4,
       0,
       {"04"},
       "01\n02\n03\n",
       "a range starting past the end not ignored"},
      {"a negative start changes nothing",
       -1,
       1,
       {"04"},
       "01\n02\n03\n",
       "a negative start not ignored"},
  };
  for (const auto& row : rows) {
    LineList list = Of("01\n02\n03");
    list.Replace(row.first, row.count, row.lines);
    EXPECT_EQ(list.Text(), row.after) << fixtures::RowTrace(row);
  }
}

// Version moves on every change, while Rewrites moves only when lines that were already there
// change, so a view can draw appended lines alone and redraw the rest only on a rewrite.
TEST(LineList, TellsAViewWhetherOnlyLinesWereAdded) {
  LineList list = Of("01\n02");
  const auto version = list.Version();
  const auto rewrites = list.Rewrites();
  list.Add("03");
  list.Add("04");
  EXPECT_NE(list.Version(), version);
  EXPECT_EQ(list.Rewrites(), rewrites) << "an append reported as a rewrite";
  for (const auto& change : std::vector<std::function<void(LineList&)>>{
           [](LineList& l) { l.Set(0, "AA"); },
           [](LineList& l) { l.Delete(0); },
           [](LineList& l) { l.Clear(); },
           [](LineList& l) { l.SetText("01"); },
           [](LineList& l) { l.Replace(0, 1, {"AA"}); },
           // Editing every line is a rewrite even when the edit changes nothing.
           [](LineList& l) { l.EditAll([](std::string&) { return true; }); },
       }) {
    // Each change works on its own copy, so every lambda starts from the same four lines and list
    // itself stays as the comparisons need it.
    LineList changed = list;
    change(changed);
    EXPECT_NE(changed.Rewrites(), rewrites) << changed.Text();
    EXPECT_NE(changed.Version(), list.Version()) << changed.Text();
  }
  // Equal lines are equal lists, however they came about.
  EXPECT_EQ(list, Of("01\n02\n03\n04\n"));
}

// What a view is told, in order.
struct Told : text::LineListObserver {
  // Events are kept in the order the list reports them, so the tests can check both their number
  // and their order.
  std::vector<std::string> events;
  void LinesAdded(int first) override { events.push_back("added from " + std::to_string(first)); }
  void LinesRewritten() override { events.push_back("rewritten"); }
};

TEST(LineList, AppendsManyLinesAsOneAddition) {
  LineList list = Of("01\n02");
  Told view;
  list.SetObserver(&view);
  const auto rewrites = list.Rewrites();
  auto version = list.Version();

  // 01 and 02 sit at indices 0 and 1, so the first appended line lands at index 2, which is the
  // one index the view must be told.
  const std::vector<std::string_view> lines = {"03", "04", "05"};
  list.AddAll(lines);
  EXPECT_EQ(list, Of("01\n02\n03\n04\n05")) << "lines lost, reordered or not appended";
  EXPECT_EQ(view.events, std::vector<std::string>{"added from 2"})
      << "a view told of each line, or of other than the first new one";
  EXPECT_EQ(list.Rewrites(), rewrites) << "an append reported as a rewrite";
  EXPECT_NE(list.Version(), version);

  // Taken again so that the next check sees only the empty AddAll.
  version = list.Version();
  list.AddAll(std::vector<std::string>{});
  EXPECT_EQ(list.Version(), version) << "appending nothing reported as a change";
  EXPECT_EQ(view.events.size(), 1u) << "appending nothing told to the view";

  // Many appends, each bigger than the last, all land whole.
  for (int n = 1; n <= 64; ++n) {
    // Batch n appends n copies of the text of n, so the 64 batches add 64*65/2 = 2080 lines after
    // the 5 there already, 2085 in all.
    list.AddAll(std::vector<std::string>(static_cast<std::size_t>(n), std::to_string(n)));
  }
  EXPECT_EQ(list.Count(), 5 + 64 * 65 / 2);
  EXPECT_EQ(list.Get(list.Count() - 1), "64");
  // Index 5 is the first line after 01..05, the only line of batch 1.
  EXPECT_EQ(list.Get(5), "1");
  // The view is declared after list and so is destroyed first; the observer is cleared while both
  // still exist.
  list.SetObserver(nullptr);
}

TEST(LineList, EditsEveryLineAndDropsTheRejectedInOneRewrite) {
  LineList list = Of("a\nb\n\nc\nd\n");
  Told view;
  list.SetObserver(&view);
  // Each line gains "!" first and is then judged: a,b,"",c,d become a!,b!,!,c!,d!, and b! and !
  // are dropped, leaving a!,c!,d! in their order.
  list.EditAll([](std::string& line) {
    line += "!";
    return line != "b!" && line != "!";
  });
  EXPECT_EQ(list.Text(), "a!\nc!\nd!\n") << "order lost, or a rejected line kept";
  EXPECT_EQ(view.events, std::vector<std::string>{"rewritten"}) << "the view told once per line";

  // An edit that fails midway leaves the lines it had not reached as they were, and the view
  // still hears of the change.
  int calls = 0;
  EXPECT_THROW(list.EditAll([&calls](std::string& line) {
    if (++calls == 2) {
      throw std::runtime_error("edit failed");
    }
    line = "x";
    return false;
  }),
               std::runtime_error);
  // The first call set a! to x and rejected it, so it is gone; the second threw on c!, so c! and
  // d! stay as they were.
  EXPECT_EQ(list.Text(), "c!\nd!\n");
  EXPECT_EQ(view.events.back(), "rewritten");
  list.SetObserver(nullptr);
}

}  // namespace
