#include "host/xml/XmlDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace ondrel::host {
namespace {

std::string Attributes(size_t count, char quote = '"') {
  std::string out;
  for (size_t i = 0; i < count; ++i)
    out += " a" + std::to_string(i) + "=" + quote + "v" + quote;
  return out;
}

TEST(XmlDocument, RefusesDeclarationsAndKeepsPlainDoctypes) {
  struct Case {
    char const* name;
    std::string text;
    bool accepted;
  } const cases[] = {
      {"internal entity", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", false},
      {"unused entity", "<!DOCTYPE a [<!ENTITY e \"x\">]><a/>", false},
      {"parameter entity", "<!DOCTYPE a [<!ENTITY % p \"x\">]><a/>", false},
      {"external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"/etc/passwd\">]><a>&e;</a>", false},
      {"unparsed entity",
       "<!DOCTYPE a [<!NOTATION n SYSTEM \"n\"><!ENTITY e SYSTEM \"f\" NDATA n>]><a/>", false},
      {"undeclared reference", "<a>&e;</a>", false},
      {"doctype without subset", "<!DOCTYPE a SYSTEM \"a.dtd\"><a>t</a>", true},
      {"attribute defaults", "<!DOCTYPE a [<!ATTLIST a x CDATA \"1\" y CDATA \"2\">]><a/>", false},
      {"element declaration", "<!DOCTYPE a [<!ELEMENT a (#PCDATA)>]><a>t</a>", false},
      {"notation declaration", "<!DOCTYPE a [<!NOTATION n SYSTEM \"n\">]><a/>", false},
      {"parameter-entity reference", "<!DOCTYPE a [%p;]><a/>", false},
      {"empty subset", "<!DOCTYPE a []><a>t</a>", true},
      {"comments and instructions", "<!DOCTYPE a [<!-- it's ]> --> <?pi x?>]><a>t</a>", true},
      {"predefined entities", "<a>&lt;&amp;&#65;</a>", true},
  };
  for (auto const& c : cases) {
    XmlDocument doc;
    EXPECT_EQ(doc.parse(c.text), c.accepted) << c.name;
    EXPECT_EQ(doc.empty(), !c.accepted) << c.name;
  }
}

TEST(XmlDocument, CountsAttributesPerElementBeforeParsing) {
  size_t const limit = XmlDocument::kMaxAttributesPerElement;
  struct Case {
    char const* name;
    std::string text;
    bool accepted;
  } const cases[] = {
      {"at the limit", "<a" + Attributes(limit) + "/>", true},
      {"over the limit", "<a" + Attributes(limit + 1) + "/>", false},
      {"single quotes", "<a" + Attributes(limit + 1, '\'') + "/>", false},
      {"nested element", "<a><b" + Attributes(limit + 1) + "></b></a>", false},
      {"limit on each of many elements",
       "<r><a" + Attributes(limit) + "/><b" + Attributes(limit) + "/></r>", true},
      {"'=' inside values does not count", "<a x=\"" + std::string(1000, '=') + "\"/>", true},
      {"'=' in text, comments and CDATA does not count",
       "<a>" + std::string(1000, '=') + "<!--" + std::string(1000, '=') + "--><![CDATA[" +
           std::string(1000, '=') + "]]></a>",
       true},
      {"'=' in a doctype does not count",
       "<!DOCTYPE a [<!-- " + std::string(1000, '=') + " -->]><a/>", true},
      {"after a doctype", "<!DOCTYPE a [<!-- \" -->]><a" + Attributes(limit + 1) + "/>", false},
  };
  for (auto const& c : cases) {
    XmlDocument doc;
    EXPECT_EQ(doc.parse(c.text), c.accepted) << c.name;
  }
}

TEST(XmlDocument, WrittenTextIsAlwaysWellFormedUtf8) {
  struct Case {
    char const* name;
    std::string text;
    std::string safe;
  } const cases[] = {
      {"plain", "Build finished", "Build finished"},
      {"tab and line breaks", "a\tb\nc\rd", "a\tb\nc\rd"},
      {"escape", "A\x1b[31mB", "A\xE2\x90\x9B[31mB"},
      {"nul", std::string("a\0b", 3),
       "a\xEF\xBF\xBD"
       "b"},
      {"bell and delete", "\x07\x7f", "\xE2\x90\x87\xE2\x90\xA1"},
      {"invalid byte",
       "A\xff"
       "B",
       "A\xEF\xBF\xBD"
       "B"},
      {"truncated sequence", "\xC3", "\xEF\xBF\xBD"},
      {"encoded surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"C1 control",
       "\xC2\x9B"
       "1m",
       "\xEF\xBF\xBD"
       "1m"},
      {"noncharacter", "\xEF\xBF\xBF", "\xEF\xBF\xBD"},
      {"accented", "r\xC3\xA9ussi \xE2\x82\xAC", "r\xC3\xA9ussi \xE2\x82\xAC"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(XmlDocument::SafeText(c.text), c.safe) << c.name;
    XmlDocument doc;
    doc.create("r");
    XmlDocument::addChild(doc.root(), "v", c.text);
    XmlDocument back;
    ASSERT_TRUE(back.parse(doc.toString())) << c.name << ": " << doc.toString();
    EXPECT_EQ(back.textOr("/r/v"), c.safe) << c.name;
  }
}

}  // namespace
}  // namespace ondrel::host
