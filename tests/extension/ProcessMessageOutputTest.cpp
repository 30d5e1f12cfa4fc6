/*
 * Checks how a handler's result becomes the text handed to the host and who has to free it. A
 * result holds a literal, a string or neither. GetOutput passes a literal on by address with a
 * null release function, copies a non-empty string and supplies the function that frees the copy,
 * and gives "" with nothing to release otherwise. GetOutputStr and HasOutputData read the same
 * result but treat an empty literal as if there were none.
 */
#include <gtest/gtest.h>

#include "extension/ProcessMessageOutput.h"

namespace {

TEST(ProcessMessageOutput, LiteralIsHandedOutAsIsWithoutRelease) {
  // A named static array has one fixed address, so the test can prove that this very pointer is
  // handed out.
  static char const kSuccess[] = "Success";
  ProcessMessageOutput out(kSuccess);
  ReleaseFnPtr release = reinterpret_cast<ReleaseFnPtr>(1);
  EXPECT_EQ(out.GetOutput(&release), kSuccess);
  EXPECT_EQ(release, nullptr);
}

TEST(ProcessMessageOutput, StringIsCopiedWithReleaseFunction) {
  ProcessMessageOutput out(std::string("abc"));
  ReleaseFnPtr release = nullptr;
  char const* text = out.GetOutput(&release);
  ASSERT_NE(release, nullptr);
  EXPECT_STREQ(text, "abc");
  // The copy is separate from the object's string, so the reply stays readable after the result
  // object is destroyed.
  EXPECT_NE(text, out.mOutputStr.c_str());
  EXPECT_TRUE(release(text));
  // Releasing null is accepted and reported as success.
  EXPECT_TRUE(release(nullptr));
}

TEST(ProcessMessageOutput, EmptyRepliesHaveNoRelease) {
  // The braces are needed: with parentheses this line would declare a function instead of an
  // object.
  ProcessMessageOutput emptyString{std::string()};
  ProcessMessageOutput none;
  for (ProcessMessageOutput const* out : {&emptyString, &none}) {
    // The non-null start value proves that GetOutput clears the pointer when there is nothing to
    // free.
    ReleaseFnPtr release = reinterpret_cast<ReleaseFnPtr>(1);
    EXPECT_STREQ(out->GetOutput(&release), "");
    EXPECT_EQ(release, nullptr);
  }
}

TEST(ProcessMessageOutput, EmptyLiteralFallsBackToStringAndHasNoData) {
  // An empty literal still counts as a literal for GetOutput, but the two reading methods skip it
  // and use mOutputStr. The same object therefore reads "kept" inside the extension while the host
  // gets "".
  ProcessMessageOutput out("");
  EXPECT_FALSE(out.HasOutputData());
  EXPECT_EQ(out.GetOutputStr(), "");
  out.mOutputStr = "kept";
  EXPECT_TRUE(out.HasOutputData());
  EXPECT_EQ(out.GetOutputStr(), "kept");
  // The literal still wins for the host, even when empty.
  ReleaseFnPtr release = nullptr;
  EXPECT_STREQ(out.GetOutput(&release), "");
  EXPECT_EQ(release, nullptr);

  EXPECT_TRUE(ProcessMessageOutput(std::string("x")).HasOutputData());
  // When both are filled, the literal goes first for GetOutputStr too.
  ProcessMessageOutput both("lit");
  both.mOutputStr = "str";
  EXPECT_EQ(both.GetOutputStr(), "lit");
  ProcessMessageOutput copy = both;
  // Copying a result copies the pointer to the literal, not its characters, so a literal must
  // outlive all copies of the result.
  EXPECT_EQ(copy.mOutputLiteral, both.mOutputLiteral);
}

}  // namespace
