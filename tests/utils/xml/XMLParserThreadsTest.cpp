// Separate wrappers on separate threads at once, each building, moving between two wrappers
// of its own and failing loads (whose messages are captured per thread).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/RecordingLogger.h"
#include "utils/XMLParser.h"

namespace {

TEST(XMLParserThreads, WrappersOnSeparateThreadsDoNotInterfere) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 200; ++i) {
        ondrel::testing::RecordingLogger logger;
        ArvoUtils::XMLParser target(&logger);
        std::string const id = std::to_string(t) + "-" + std::to_string(i);
        if (!target.initWithXMLString("<t/>"))
          ++failures;
        {
          ArvoUtils::XMLParser source(&logger);
          if (source.initWithXMLString("<s><a>1</a>"))
            ++failures;
          if (!source.initWithXMLString("<s id=\"" + id + "\"><a>1</a></s>"))
            ++failures;
          void* root = nullptr;
          void* sourceRoot = nullptr;
          if (!target.getRootNode(root) || !source.getRootNode(sourceRoot) ||
              !source.deleteNode(source.getNodeForXQuery("/s/a")))
            ++failures;
          if (!target.addChildToNode(sourceRoot, root))
            ++failures;
        }
        std::string value;
        if (!target.stringValueForXQuery("/t/s/@id", value) || value != id)
          ++failures;
        if (logger.Lines().size() != 1)
          ++failures;
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
