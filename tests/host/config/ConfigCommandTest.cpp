// "ondrel-host config redirect URL" run as a program against a configuration folder of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

std::string const kHost = std::string(ONDREL_HOST_PROGRAM);
// The configuration under test is the documented example, so a change to its rules also changes
// the URLs expected below.
std::string const kExample =
    std::string(ONDREL_TEST_DATA_DIR) + "/../../docs/examples/ZelConfig.xml";

// A status of -1 stands for a host that could not be forked or did not exit normally, so a crash
// matches none of the expected statuses.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened reads as empty text.
std::string ReadAll(fs::path const& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ConfigCommand : public ::testing::Test {
 protected:
  // Creates the two base folders but not "ondrel" inside them, so a test can tell whether the host
  // created it.
  void SetUp() override {
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "xdg");
  }

  fs::path folder() const { return root_ / "xdg" / "ondrel"; }

  void Install(fs::path const& file) {
    fs::create_directories(folder());
    fs::copy_file(file, folder() / "ZelConfig.xml", fs::copy_options::overwrite_existing);
  }

  // Runs ondrel-host with `args`, HOME and XDG_CONFIG_HOME in this test's folder (or
  // XDG_CONFIG_HOME as given).
  Result Run(std::vector<std::string> const& args, std::string xdg = "") {
    // An empty xdg selects the test's own folder, so it cannot be used to run the host with an
    // empty XDG_CONFIG_HOME.
    if (xdg.empty())
      xdg = (root_ / "xdg").string();
    // Output goes to files and not pipes, so the parent can wait first and read afterwards without
    // the child blocking. Each run overwrites them. They lie outside folder(), so they do not
    // appear in a listing of it.
    fs::path const outFile = root_ / "stdout";
    fs::path const errFile = root_ / "stderr";
    pid_t const pid = fork();
    if (pid == 0) {
      // 126 tells a failed redirection from 127, a failed execv.
      if (!freopen(outFile.c_str(), "w", stdout) || !freopen(errFile.c_str(), "w", stderr))
        _exit(126);
      setenv("HOME", (root_ / "home").c_str(), 1);
      setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
      // execv wants pointers to non-const characters and a null at the end. The strings behind
      // them belong to kHost and args, which outlive the call.
      std::vector<char*> argv{const_cast<char*>(kHost.c_str())};
      for (auto const& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(kHost.c_str(), argv.data());
      _exit(127);
    }
    Result r;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
      r.status = WEXITSTATUS(status);
    r.out = ReadAll(outFile);
    r.err = ReadAll(errFile);
    return r;
  }

  // Must stay declared before root_, which is initialized from it; members are initialized in the
  // order of their declaration.
  ondrel::testing::TempFolder const folder_;
  fs::path const root_ = folder_.path();
};

TEST_F(ConfigCommand, PrintsWhatTheInstalledConfigurationMakesOfAUrl) {
  Install(kExample);
  // The cases cover a new host and path with the query kept, a changed port with the path kept,
  // and a host without a rule, whose URL is printed as it came.
  struct Case {
    char const* url;
    char const* printed;
  } const cases[] = {
      {"http://downloads.example.com/suite/latest?os=linux",
       "https://mirror.example.org/suite/current?os=linux\n"},
      {"https://licensing.example.com:8080/check",
       "https://licensing-staging.example.com:8443/check\n"},
      {"http://elsewhere.example.com/x", "http://elsewhere.example.com/x\n"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.url);
    Result const r = Run({"config", "redirect", c.url});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.printed);
    EXPECT_EQ(r.err, "");
  }
  // The preferences database is not created for this command.
  std::vector<std::string> files;
  for (auto const& entry : fs::directory_iterator(folder()))
    files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"ZelConfig.xml"});
}

// The file is installed only under home/.config, so the redirected host in the output proves that
// the relative value was passed over.
TEST_F(ConfigCommand, UsesTheHomeFolderWhenXdgConfigHomeIsNotAbsolute) {
  fs::create_directories(root_ / "home" / ".config" / "ondrel");
  fs::copy_file(kExample, root_ / "home" / ".config" / "ondrel" / "ZelConfig.xml");
  Result const r = Run({"config", "redirect", "http://updates.example.com/feed"}, "relative/dir");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "https://updates.example.net/feed\n");
}

// The second case names a library that does not exist and asks for verbose output, and still
// expects success and an empty standard error: the look-up must not depend on that library.
TEST_F(ConfigCommand, WithoutAConfigurationFileNothingIsRedirected) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"config", "redirect", "http://updates.example.com/feed"},
        {"--verbose", "--library", "/nonexistent/libondrel.so", "config", "redirect",
         "http://updates.example.com/feed"}}) {
    SCOPED_TRACE(args[0]);
    Result const r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "http://updates.example.com/feed\n");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_FALSE(fs::exists(folder())) << "a look-up creates no files";
}

// On failure nothing goes to standard output, so a caller cannot take the unchanged URL for an
// answer. Status 1 sets this apart from bad usage, which is 2.
TEST_F(ConfigCommand, AConfigurationThatDoesNotLoadIsAFailureWithItsPath) {
  fs::create_directories(folder());
  std::ofstream(folder() / "ZelConfig.xml") << "\x01\x02 not xml";
  Result const r = Run({"config", "redirect", "http://updates.example.com/feed"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find((folder() / "ZelConfig.xml").string()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Error in initWithXMLPath"), std::string::npos) << r.err;
}

// The configuration is installed and valid, so only the arguments can be the cause: no subcommand,
// no URL, one URL too many, and an unknown subcommand.
TEST_F(ConfigCommand, BadUsageIsStatusTwo) {
  Install(kExample);
  std::vector<std::string> const cases[] = {
      {"config"},
      {"config", "redirect"},
      {"config", "redirect", "http://a/", "http://b/"},
      {"config", "rewrite", "http://a/"},
  };
  for (auto const& args : cases) {
    SCOPED_TRACE(args.size());
    Result const r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Usage: ondrel-host config redirect URL"), std::string::npos) << r.err;
  }
}

}  // namespace
