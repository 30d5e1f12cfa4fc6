#include "host/xml/CommandDocument.h"

#include <gtest/gtest.h>

#include "host/xml/XmlDocument.h"

namespace ondrel::host {
namespace {

HostMessage Sample(std::string payload) {
  HostMessage m;
  m.requestID = "r-1";
  m.targetType = "Applet";
  m.targetID = "Nimbrel_CoreExt";
  m.targetVersion = "1.0";
  m.targetInstanceID = "7";
  m.sourceID = "me";
  m.sourceVersion = "2.0";
  m.sourceInstanceID = "3";
  m.message = "ShowTrayNotification";
  m.xmlData = std::move(payload);
  m.isAsync = true;
  m.enableLog = false;
  m.mainThread = true;
  m.isMsgExternal = true;
  return m;
}

void ExpectSame(HostMessage const& a, HostMessage const& b) {
  EXPECT_EQ(a.requestID, b.requestID);
  EXPECT_EQ(a.targetType, b.targetType);
  EXPECT_EQ(a.targetID, b.targetID);
  EXPECT_EQ(a.targetVersion, b.targetVersion);
  EXPECT_EQ(a.targetInstanceID, b.targetInstanceID);
  EXPECT_EQ(a.sourceID, b.sourceID);
  EXPECT_EQ(a.sourceVersion, b.sourceVersion);
  EXPECT_EQ(a.sourceInstanceID, b.sourceInstanceID);
  EXPECT_EQ(a.message, b.message);
  EXPECT_EQ(a.xmlData, b.xmlData);
  EXPECT_EQ(a.isAsync, b.isAsync);
  EXPECT_EQ(a.enableLog, b.enableLog);
  EXPECT_EQ(a.mainThread, b.mainThread);
  EXPECT_EQ(a.isMsgExternal, b.isMsgExternal);
}

TEST(CommandDocument, RoundTripsOnOneLine) {
  for (std::string const& payload : {std::string("<a x=\"1\"><b>t</b></a>"), std::string("a<b & c"),
                                     std::string("two\nlines"), std::string()}) {
    HostMessage const m = Sample(payload);
    std::string const text = CommandDocument::Write(m);
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    HostMessage back;
    ASSERT_TRUE(CommandDocument::Read(text, back)) << text;
    ExpectSame(back, m);
  }
}

TEST(CommandDocument, LineBreaksInEmbeddedMarkupKeepTheirData) {
  std::string const text = CommandDocument::Write(
      Sample("<a t=\"x&#10;y\"><![CDATA[one\ntwo <b>]]><!-- c\nd --><b>3\n4</b></a>"));
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  HostMessage back;
  ASSERT_TRUE(CommandDocument::Read(text, back)) << text;
  XmlDocument payload;
  ASSERT_TRUE(payload.parse(back.xmlData)) << back.xmlData;
  EXPECT_EQ(payload.textOr("/a/@t"), "x\ny");
  EXPECT_EQ(payload.textOr("/a"), "one\ntwo <b>3\n4");
  EXPECT_EQ(payload.textOr("/a/b"), "3\n4");
}

TEST(CommandDocument, XmlPayloadIsEmbeddedAsMarkup) {
  std::string const text = CommandDocument::Write(Sample("<a><b>t</b></a>"));
  EXPECT_NE(text.find("<xmlData><a><b>t</b></a></xmlData>"), std::string::npos) << text;
}

TEST(CommandDocument, ReadsChildrenInAnyOrderWithDefaults) {
  HostMessage m;
  ASSERT_TRUE(CommandDocument::Read(
      "<command><message>M</message><isAsync>TRUE</isAsync><enableLog>no</enableLog>"
      "<xmlData><p/></xmlData><targetID>T</targetID></command>",
      m));
  EXPECT_EQ(m.message, "M");
  EXPECT_EQ(m.targetID, "T");
  EXPECT_EQ(m.targetType, "Invalid");
  EXPECT_FALSE(m.isAsync);
  EXPECT_TRUE(m.enableLog);
  EXPECT_EQ(m.xmlData, "<p/>");
}

TEST(CommandDocument, RefusesWhatIsNotACommandDocument) {
  HostMessage m;
  for (char const* text : {"", "not xml", "<other/>", "<command>", "<command/><x/>"}) {
    EXPECT_FALSE(CommandDocument::Read(text, m)) << text;
  }
}

}  // namespace
}  // namespace ondrel::host
