/*
 * Pins down how coded errors behave: the text they compose, what wrapping an absent error gives,
 * which part of a cause chain the comparisons and queries look at, and how results carry a
 * failure. The cases build errors bottom up, from a plain cause through one or two coded wraps.
 * They compare exact strings, so a change in wording or punctuation fails here.
 */
#include "internal/derrors/derrors.hpp"

#include <gtest/gtest.h>

namespace mivo::derrors {
namespace {

TEST(Error, TextWithAndWithoutCause) {
  const Error plain_cause = Error::Plain("disk full");
  EXPECT_EQ(New(kInvalidInput, "bad word").Text(), "[INVALID_INPUT] bad word");
  EXPECT_EQ(Wrap(plain_cause, kConfigIOFailed, "write override").Text(),
            "[CONFIG_IO_FAILED] write override: disk full");
  // A wrap prints its own code and message, then the full text of its cause, so two wraps show two
  // codes with the outermost first.
  const Error nested = Wrap(Wrap(plain_cause, kInternal, "inner"), kActionFailed, "outer");
  EXPECT_EQ(nested.Text(), "[ACTION_FAILED] outer: [INTERNAL] inner: disk full");
  EXPECT_EQ(Newf(kInvalidInput, "invalid direction %q", "x y").Message(), R"(invalid direction "x y")");
}

TEST(Error, WrappingNothingGivesNothing) {
  // Wrapping an absent error must stay absent, because otherwise wrapping the outcome of a
  // successful call would turn it into a failure.
  const MaybeError none;
  EXPECT_FALSE(Wrap(none, kInternal, "x"));
  EXPECT_FALSE(Wrapf(none, kInternal, "x %d", 1));
  EXPECT_FALSE(WrapActionFailed(none, "left_click"));
  EXPECT_FALSE(WrapAccessibilityFailed(none, "read"));
  EXPECT_FALSE(WrapConfigFailed(none, "load"));
  EXPECT_FALSE(WrapInternalFailed(none, "render"));
  EXPECT_FALSE(WrapContextCanceled(none, "scan"));
}

TEST(Error, NamedWraps) {
  const Error cause = Error::Plain("boom");
  struct Case {
    MaybeError got;
    std::string_view code;
    std::string message;
  } cases[] = {
      {WrapActionFailed(cause, "left_click"), kActionFailed, "failed to perform left_click action"},
      {WrapAccessibilityFailed(cause, "tree"), kAccessibilityFailed, "accessibility tree failed"},
      {WrapConfigFailed(cause, "load"), kInvalidConfig, "configuration load failed"},
      {WrapInternalFailed(cause, "render"), kInternal, "internal render failed"},
  };
  for (const auto& c : cases) {
    // Stops the test on an absent error, since the next lines dereference it.
    ASSERT_TRUE(c.got);
    EXPECT_EQ(c.got->Code(), c.code);
    EXPECT_EQ(c.got->Message(), c.message);
    EXPECT_TRUE(c.got->Cause()->SameAs(cause));
  }
}

TEST(Error, IsComparesCodesOnlyForCodedErrors) {
  const Error a = New(kInvalidInput, "one");
  const Error b = New(kInvalidInput, "two");
  EXPECT_TRUE(a.Is(b));
  EXPECT_TRUE(Is(a, b));
  EXPECT_FALSE(Is(a, New(kInternal, "one")));
  // Has the same text as a but no code, so a match in either direction would mean that texts are
  // being compared.
  const Error look_alike = Error::Plain(a.Text());
  EXPECT_FALSE(Is(look_alike, a));
  EXPECT_FALSE(Is(a, look_alike));
  // The wrapper carries a code and look_alike has none, so this match has to come from the cause
  // further down the chain.
  EXPECT_TRUE(Is(Wrap(look_alike, kInternal, "x"), look_alike));
  EXPECT_FALSE(Is(std::nullopt, a));
}

TEST(Error, QueriesLookAtFirstCodedErrorOnly) {
  const Error inner = New(kNotSupported, "no backend");
  // The code of outer hides the one beneath it: a query stops at kActionFailed and never reaches
  // kNotSupported.
  const Error outer = Wrap(inner, kActionFailed, "read text");
  EXPECT_FALSE(IsNotSupported(outer));
  EXPECT_TRUE(IsNotSupported(inner));
  EXPECT_TRUE(IsCode(outer, kActionFailed));
  EXPECT_FALSE(IsCode(outer, kNotSupported));
  EXPECT_EQ(Message(outer), "read text");

  // A plain error has no code, so the search goes on to its cause, and both the code and the
  // message come from inner.
  const Error plain_over_coded = Error::Plain("reading: [NOT_SUPPORTED] no backend", inner);
  EXPECT_TRUE(IsNotSupported(plain_over_coded));
  EXPECT_EQ(Message(plain_over_coded), "no backend");
  // With no coded error in the chain, the plain text itself is the answer.
  EXPECT_EQ(Message(Error::Plain("just text")), "just text");
  EXPECT_EQ(Message(std::nullopt), "");
  EXPECT_FALSE(IsCode(std::nullopt, kInternal));
  EXPECT_FALSE(IsCode(Error::Plain("x"), kInternal));
}

TEST(Error, WrapContextCanceled) {
  const MaybeError canceled = WrapContextCanceled(ErrCanceled(), "hint generation");
  ASSERT_TRUE(canceled);
  EXPECT_EQ(canceled->Code(), kContextCanceled);
  EXPECT_EQ(canceled->Message(), "hint generation canceled");
  EXPECT_EQ(canceled->Text(), "[CONTEXT_CANCELED] hint generation canceled: context canceled");

  // The deadline error sits below a plain one, so it is found only by walking the causes. The code
  // stays kContextCanceled and just the wording tells a timeout from a cancellation.
  const MaybeError timed_out =
      WrapContextCanceled(Error::Plain("while waiting: context deadline exceeded", ErrDeadlineExceeded()), "capture");
  ASSERT_TRUE(timed_out);
  EXPECT_EQ(timed_out->Code(), kContextCanceled);
  EXPECT_EQ(timed_out->Message(), "capture timed out");

  // A cause that is neither a cancellation nor a deadline gets a third wording, with the cause's
  // text inside the message itself.
  const MaybeError other = WrapContextCanceled(Error::Plain("weird"), "scan");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->Message(), "scan failed: weird");
  EXPECT_TRUE(Is(canceled, ErrCanceled()));
}

TEST(Result, CarriesValueOrError) {
  auto parse = [](int v) -> Result<int> {
    if (v < 0) return Failf(kInvalidInput, "negative %d", v);
    return v * 2;
  };
  EXPECT_EQ(parse(2).value(), 4);
  EXPECT_EQ(parse(-1).error().Text(), "[INVALID_INPUT] negative -1");
  Status ok;
  EXPECT_FALSE(ErrorOf(ok));
}

}  // namespace
}  // namespace mivo::derrors
