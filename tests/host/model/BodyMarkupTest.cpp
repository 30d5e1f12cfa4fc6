/*
 * Feeds notification bodies to BodyMarkup and compares what comes back. One table runs through
 * Check, which accepts a body or gives the reason for refusing it. The second test ties the three
 * functions together: what Escape makes of plain text must pass Check, and Text must turn it back
 * into the same text.
 */
#include "host/model/BodyMarkup.h"

#include <gtest/gtest.h>

namespace ondrel::host {
namespace {

TEST(BodyMarkup, AcceptsOnlyTheSpecifiedTagsAndAttributes) {
  // problem is a part of the message, not all of it. Names are case-sensitive, so <B> is refused
  // although <b> is accepted, and &nbsp; fails because XML does not predefine it.
  struct Case {
    char const* markup;
    char const* problem;  // null: accepted
  } const cases[] = {
      {"plain text", nullptr},
      {"", nullptr},
      {"<b>bold</b> <i>italic</i> <u>under</u>", nullptr},
      {"<a href=\"https://example.org/?a=1&amp;b=2\">link</a>", nullptr},
      {"<img src=\"file:///x.png\" alt=\"x\"/>", nullptr},
      {"<b><i>nested</i></b> &lt;&gt;&amp;&quot;&apos; &#233;", nullptr},
      {"<span>x</span>", "<span> is not allowed"},
      {"<B>x</B>", "<B> is not allowed"},
      {"<a onclick=\"x\">y</a>", "attribute onclick is not allowed on <a>"},
      {"<b href=\"x\">y</b>", "attribute href is not allowed on <b>"},
      {"<img src=\"x\" width=\"9\"/>", "attribute width is not allowed on <img>"},
      {"<x:b xmlns:x=\"urn:x\">y</x:b>", "is not allowed"},
      {"<!-- note -->", "only text and the elements"},
      {"<![CDATA[<b>]]>", "only text and the elements"},
      {"<?php x ?>", "only text and the elements"},
      {"<b>open", "not well-formed"},
      {"a & b", "not well-formed"},
      {"&nbsp;", "not well-formed"},
      {"</markup><markup>", "not well-formed"},
      {"<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>&e;", "not well-formed"},
  };
  for (auto const& c : cases) {
    Result const checked = BodyMarkup::Check(c.markup);
    bool const ok = checked.ok();
    std::string const& problem = checked.error();
    if (c.problem == nullptr) {
      EXPECT_TRUE(ok) << c.markup << ": " << problem;
    } else {
      EXPECT_FALSE(ok) << c.markup;
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.markup << ": " << problem;
    }
  }
}

TEST(BodyMarkup, TextAndEscapeAreEachOthersCounterpart) {
  // Tags vanish and references are decoded, &#233; to the two UTF-8 bytes C3 A9. The image leaves
  // nothing behind, not even its alt text.
  EXPECT_EQ(BodyMarkup::Text("<b>3</b> &amp; <i>7</i> <img src=\"x\" alt=\"y\"/>&#233;"),
            "3 & 7 \xC3\xA9");
  // The last text already looks escaped. It must come back as "&amp;" and not "&", so Escape has
  // to escape its ampersand again.
  for (char const* text : {"a < b & c > \"d\" 'e'", "", "<b>not markup</b>", "&amp;"}) {
    std::string const escaped = BodyMarkup::Escape(text);
    Result const checked = BodyMarkup::Check(escaped);
    ASSERT_TRUE(checked) << escaped << ": " << checked.error();
    EXPECT_EQ(BodyMarkup::Text(escaped), text);
  }
}

}  // namespace
}  // namespace ondrel::host
