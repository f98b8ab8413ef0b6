// Tests of the schedule records' JSON forms: the writer's layout, and the
// reader's skipping, appending and error paths.

#include <gtest/gtest.h>

#include <string>

#include "portable/files/tav-time-schedule.h"
#include "portable/formats/tav-json-write.h"

namespace {

using CStr = TAV::CStringT<char>;

template <typename R>
std::string ToJson(const R& r, bool bAll, unsigned int nFlags, int nLevel = 0) {
  CStr sOut, sMsg;
  TavTermErr err;
  TavStrStream stream(sOut);
  stream.Open(false, err, sMsg);
  // The check is EXPECT because gtest's ASSERT macros return without a value, which a function
  // returning a string cannot do.
  EXPECT_TRUE(r.PutJson(stream, nLevel, bAll, nFlags, err, sMsg)) << sMsg.GetRawString();
  return sOut.GetRawString();
}

// Hands back the reader's result unchecked, so that tests can expect failure too. The message is
// copied out through psMsg on success and failure alike.
template <typename R>
bool FromJson(const std::string& sText, R& r, bool bSkip = false, CStr* psMsg = nullptr) {
  CStr sData(sText.c_str()), sMsg;
  TavTermErr err;
  TavStrStream stream(sData);
  stream.Open(true, err, sMsg);
  const bool bOk = r.GetJson(stream, 0, bSkip, err, sMsg);
  if (psMsg) *psMsg = sMsg;
  return bOk;
}

CIntRange Range(int32_t nFrom, int32_t nTo, int32_t nStep) {
  CIntRange r;
  r.from = nFrom;
  r.to = nTo;
  r.step = nStep;
  return r;
}

TEST(TimeScheduleTest, RangeWriterLeavesOutDefaults) {
  // A member is left out when it holds its default: -1 for from and to, 0 for step. So Range(0,
  // -1, 0) gives {"from":0}, as 0 is a real value for from, and bAll brings back "to":-1 and
  // "step":0. With nothing to write, the pretty form stays "{}" without a line break.
  const struct {
    const char* pszLabel;
    CIntRange range;
    bool bAll;
    unsigned int nFlags;
    const char* pszJson;
  } cases[] = {
      {"all three", Range(0, 59, 5), false, 0, R"({"from":0,"to":59,"step":5})"},
      {"from only", Range(0, -1, 0), false, 0, R"({"from":0})"},
      {"defaults", Range(-1, -1, 0), false, enJsonPutPretty, "{}"},
      {"write-all", Range(0, -1, 0), true, 0, R"({"from":0,"to":-1,"step":0})"},
      {"bare names", Range(1, 2, 0), false, enJsonPutBareNames, "{from:1,to:2}"},
      {"pretty", Range(3, -1, 0), false, enJsonPutPretty, "{\n    \"from\": 3\n}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToJson(c.range, c.bAll, c.nFlags), c.pszJson) << c.pszLabel;
  }
}

TEST(TimeScheduleTest, ScheduleWritesEveryKeyEvenWhenEmpty) {
  CTimeSchedule sched;
  // Unlike a range's members, the five lists are written even with bAll false.
  EXPECT_EQ(ToJson(sched, false, 0),
            R"({"rMinute":{"RangeList":[]},"rHour":{"RangeList":[]},)"
            R"("rDayOfWeek":{"RangeList":[]},"rDayOfMonth":{"RangeList":[]},)"
            R"("rMonth":{"RangeList":[]}})");
  sched.m_hours.m_list.AddTail(Range(8, 17, 0));
  const std::string sPretty = ToJson(sched, false, enJsonPutPretty);
  // Each list sits two levels below the schedule's braces, one below its key.
  EXPECT_NE(sPretty.find("\n    \"rHour\": {\n            \"RangeList\": [\n"
                         "                {\n                    \"from\": 8,\n"
                         "                    \"to\": 17\n                }\n"
                         "            ]\n        },"),
            std::string::npos)
      << sPretty;
  CTimeSchedule back;
  ASSERT_TRUE(FromJson(sPretty, back));
  ASSERT_EQ(back.m_hours.m_list.GetCount(), 1u);
  EXPECT_EQ(back.m_hours.m_list.GetHead().to, 17);
  EXPECT_TRUE(back.m_minutes.m_list.IsEmpty());
}

TEST(TimeScheduleTest, RangeReaderTakesOnlyNumbers) {
  // A value of the wrong kind is passed over without an error, and so is an unknown key with all
  // its nested content. The rows also show what the syntax allows: bare and single-quoted names, a
  // plus sign, a comma before the closing brace and // comments.
  const struct {
    const char* pszLabel;
    const char* pszJson;
    int32_t from, to, step;
  } cases[] = {
      {"quoted from is skipped", R"({"from":"5","to":7})", 1, 7, 2},
      {"unknown key with array", R"({"x":[1,{"a":2}],step:+3})", 1, 2, 3},
      {"leading period skipped", R"({'from':.5,})", 1, 2, 2},
      {"empty object", "{}", 1, 2, 2},
      {"case matters", R"({"From":9})", 1, 2, 2},
      {"comment", "{// c\n\"to\":-4}", 1, -4, 2},
  };
  for (const auto& c : cases) {
    // Starting from 1, 2, 2 shows which members the reader left alone: {"from":"5","to":7} changes
    // to alone and ends as 1, 7, 2.
    CIntRange r = Range(1, 2, 2);
    EXPECT_TRUE(FromJson(c.pszJson, r)) << c.pszLabel;
    EXPECT_EQ(r.from, c.from) << c.pszLabel;
    EXPECT_EQ(r.to, c.to) << c.pszLabel;
    EXPECT_EQ(r.step, c.step) << c.pszLabel;
  }
}

TEST(TimeScheduleTest, ListReadingAppendsAndSkipMode) {
  // Each read adds two ranges, since the 7 is not an object and is passed over, and the last comma
  // adds nothing. Two reads therefore make four.
  const std::string sText = R"({"RangeList":[{"from":1},7,{"to":3},]})";
  CIntRangeList list;
  ASSERT_TRUE(FromJson(sText, list));
  ASSERT_TRUE(FromJson(sText, list));
  ASSERT_EQ(list.m_list.GetCount(), 4u) << "a second read appends";
  EXPECT_EQ(list.m_list.GetHead().from, 1);
  EXPECT_EQ(list.m_list.GetTail().to, 3);
  CIntRangeList skipped;
  // Skip mode still parses the text and reports success, but stores nothing.
  ASSERT_TRUE(FromJson(sText, skipped, true));
  EXPECT_TRUE(skipped.m_list.IsEmpty());
}

TEST(TimeScheduleTest, SyntaxErrorsFail) {
  const char* cases[] = {
      R"({"from":1 "to":2})",
      R"({"from":1)",
      R"(["from"])",
      R"({"RangeList":[{"from":1};]})",
  };
  for (const char* pszJson : cases) {
    CTimeSchedule sched;
    CIntRange r;
    CStr sMsg;
    const bool bRange = FromJson(pszJson, r, false, &sMsg);
    const bool bSched = FromJson(pszJson, sched);
    // Holds when at least one of the two readers rejects the text. The list text is also read by
    // its own type below, where failure must leave a message.
    EXPECT_FALSE(bRange && bSched) << pszJson;
  }
  CIntRangeList list;
  CStr sMsg;
  EXPECT_FALSE(FromJson(R"({"RangeList":[{"from":1};]})", list, false, &sMsg));
  EXPECT_FALSE(sMsg.IsEmpty());
}

}  // namespace
