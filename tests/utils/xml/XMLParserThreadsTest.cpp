// Separate wrappers on separate threads at once, each building, moving between two wrappers
// of its own and failing loads (whose messages are captured per thread); and wrappers handed
// from the thread that parsed them to another, which builds on them and destroys them while
// the first thread parses on.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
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

// What a parse leaves in a document (names, short texts) must be the document's alone: the
// thread that parsed it goes on parsing while another thread adds to it and frees it. Both
// use many new names, so that a string table they shared would grow under the other's feet.
TEST(XMLParserThreads, AWrapperMayMoveToAnotherThread) {
  constexpr int kDocuments = 300;
  constexpr int kNames = 60;
  std::mutex mutex;
  std::vector<std::unique_ptr<ArvoUtils::XMLParser>> handed;
  std::atomic<bool> parsed{false};
  std::atomic<int> failures{0};
  std::thread parser([&] {
    for (int i = 0; i < kDocuments; ++i) {
      std::string xml = "<r>";
      for (int k = 0; k < kNames; ++k)
        xml += "<p" + std::to_string(i) + "_" + std::to_string(k) + ">t</p" + std::to_string(i) +
               "_" + std::to_string(k) + ">";
      auto wrapper = std::make_unique<ArvoUtils::XMLParser>();
      if (!wrapper->initWithXMLString(xml + "</r>"))
        ++failures;
      std::lock_guard<std::mutex> lock(mutex);
      handed.push_back(std::move(wrapper));
    }
    parsed = true;
  });
  std::thread builder([&] {
    for (int taken = 0; taken < kDocuments;) {
      std::unique_ptr<ArvoUtils::XMLParser> wrapper;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (!handed.empty()) {
          wrapper = std::move(handed.back());
          handed.pop_back();
        }
      }
      if (!wrapper) {
        if (parsed && failures > 0)
          return;
        std::this_thread::yield();
        continue;
      }
      ++taken;
      void* root = nullptr;
      if (!wrapper->getRootNode(root))
        ++failures;
      for (int k = 0; k < kNames; ++k) {
        std::string const name = "b" + std::to_string(taken) + "_" + std::to_string(k);
        void* added = nullptr;
        std::string tag;
        if (!wrapper->addChildToNode(name, "v", root, added) ||
            !wrapper->addAttributeToNode(added, name, "w") || !wrapper->getNodeTag(added, tag) ||
            tag != name)
          ++failures;
      }
      int count = 0;
      wrapper->getChildrenNodeList(root, &count);
      if (count != 2 * kNames)
        ++failures;
    }
  });
  parser.join();
  builder.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
