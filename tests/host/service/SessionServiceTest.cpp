// ondrel-host as the session service, on a private bus whose configuration has a service folder
// of its own, so that the bus really starts the service on the first call. dunst (or nothing,
// for the extension's own panel) shows the notifications on the X display.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "host/peers/prefs/PreferencesStore.h"
#include "tests/host/service/ServiceTestSupport.h"
#include "tests/support/DesktopTestSupport.h"
#include "tests/support/HostTestSupport.h"

namespace ondrel::host {
namespace {

using testing::ChildProcess;
using testing::Env;
using testing::RunResult;

std::string const kHost = std::string(ONDREL_HOST_PROGRAM);
char const kName[] = "org.ondrel.Host";
char const kPath[] = "/org/ondrel/Host";
char const kInterface[] = "org.ondrel.Host1";

bool Alive(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  size_t const close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// A value of /proc/PID/status ("VmRSS", "VmHWM") in kB.
long Status(int pid, std::string const& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0)
      return std::atol(line.c_str() + key.size() + 1);
  }
  return -1;
}

int OpenDescriptors(int pid) {
  GDir* dir = g_dir_open(("/proc/" + std::to_string(pid) + "/fd").c_str(), 0, nullptr);
  if (dir == nullptr)
    return -1;
  int count = 0;
  while (g_dir_read_name(dir) != nullptr)
    ++count;
  g_dir_close(dir);
  return count;
}

using Client = testing::BusClient;

// A private bus whose service folder starts build/<preset>/ondrel-host serve for the name,
// writing each started service's PID to service.pids and its log to service.log.
class SessionService : public ::testing::Test {
 protected:
  void SetUp() override {
    char const* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0')
      GTEST_SKIP() << "needs an X display: run under scripts/with-desktop.sh";
  }
  void TearDown() override {
    for (int pid : pids()) {
      if (Alive(pid))
        ::kill(pid, SIGKILL);
    }
    mDunst.reset();
    mBus.reset();
  }
  // The bus; `road`: ONDREL_SYSTEM_VERSION of the service; `dunst`: start it on the bus.
  void start(std::string const& idleExit = "300", std::string const& road = "", bool dunst = true) {
    std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + (mDir / "config")};
    if (!road.empty())
      environment.push_back("ONDREL_SYSTEM_VERSION=" + road);
    std::string const services =
        testing::WriteHostService(mDir, kHost, environment, "--idle-exit " + idleExit);
    mBus = std::make_unique<ondrel::testing::PrivateBus>(mDir.path(), services);
    ASSERT_FALSE(mBus->address().empty());
    if (dunst) {
      mDunst = std::make_unique<ChildProcess>(
          std::vector<std::string>{
              "/usr/bin/dunst", "-config",
              std::string(ONDREL_TEST_DATA_DIR) + "/../../scripts/dunstrc.test"},
          Env{{"DBUS_SESSION_BUS_ADDRESS", mBus->address()}});
      ASSERT_TRUE(ondrel::testing::WaitUntil([&] {
        return owned("org.freedesktop.Notifications");
      })) << mDunst->err();
    }
  }
  Env env(Env const& extra = {}) const {
    return testing::HostEnv({{"DBUS_SESSION_BUS_ADDRESS", mBus->address()},
                             {"XDG_CONFIG_HOME", mDir / "config"},
                             {"ONDREL_SYSTEM_VERSION", std::nullopt}},
                            extra);
  }
  RunResult host(std::vector<std::string> args, Env const& extra = {}) const {
    args.insert(args.begin(), kHost);
    return testing::Run(args, env(extra));
  }
  std::unique_ptr<ChildProcess> startHost(std::vector<std::string> args) const {
    args.insert(args.begin(), kHost);
    return std::make_unique<ChildProcess>(args, env());
  }
  RunResult dunstctl(std::vector<std::string> args) const {
    args.insert(args.begin(), "/usr/bin/dunstctl");
    return testing::Run(args, {{"DBUS_SESSION_BUS_ADDRESS", mBus->address()}});
  }
  int displayed() const {
    RunResult r = dunstctl({"count", "displayed"});
    return r.status == 0 ? std::atoi(r.out.c_str()) : -1;
  }
  bool waitForDisplayed(int n) const {
    return ondrel::testing::WaitUntil([&] { return displayed() == n; });
  }
  bool owned(char const* name) const {
    RunResult r = testing::Run({"/usr/bin/dbus-send", "--print-reply",
                                "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus.NameHasOwner", std::string("string:") + name},
                               {{"DBUS_SESSION_BUS_ADDRESS", mBus->address()}});
    return r.out.find("boolean true") != std::string::npos;
  }
  std::vector<int> pids() const {
    std::vector<int> out;
    for (std::string const& line : ondrel::testing::ReadLines(mDir / "service.pids"))
      out.push_back(std::atoi(line.c_str()));
    return out;
  }
  std::string log() const { return testing::ReadFile(mDir / "service.log"); }

  testing::TempDir mDir;
  std::unique_ptr<ondrel::testing::PrivateBus> mBus;
  std::unique_ptr<ChildProcess> mDunst;
};

std::string Save(int i) {
  std::string const n = std::to_string(i);
  return "<command><requestID>save" + n +
         "</requestID><targetType>Applet</targetType><targetID>ZelPrefs_CoreExt</targetID>"
         "<message>Save</message><xmlData><zelprefs><appID>durability</appID></zelprefs>"
         "</xmlData></command>";
}

std::string SetValue(int i) {
  std::string const n = std::to_string(i);
  return "<command><requestID>set" + n +
         "</requestID><targetType>Applet</targetType><targetID>ZelPrefs_CoreExt</targetID>"
         "<message>SetValue</message><xmlData><zelprefs><appID>durability</appID><key>k" +
         n + "</key><value>v" + n +
         "</value><encrypted>false</encrypted><persist>true</persist></zelprefs></xmlData>"
         "</command>";
}

TEST_F(SessionService, TheFirstCallStartsItAndIdleTimeEndsIt) {
  start("1");
  EXPECT_FALSE(owned(kName));
  RunResult const r = host({"notify", "Activated", "by the first call", "-p"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out, "") << "the desktop's id";
  ASSERT_EQ(pids().size(), 1u) << "the bus started the service";
  int const pid = pids()[0];
  EXPECT_TRUE(owned(kName));
  EXPECT_EQ(displayed(), 1);
  // Showing keeps it; once nothing shows and nobody is connected it leaves by itself.
  ASSERT_EQ(dunstctl({"close-all"}).status, 0);
  EXPECT_TRUE(ondrel::testing::WaitUntil([&] { return !Alive(pid); })) << log();
  EXPECT_FALSE(owned(kName));
  // The next call starts a new one.
  ASSERT_EQ(host({"notify", "Again"}).status, 0);
  EXPECT_EQ(pids().size(), 2u);
}

TEST_F(SessionService, ASecondServeRefusesAndTakesNothingOver) {
  start();
  ASSERT_EQ(host({"notify", "First"}).status, 0);
  ASSERT_EQ(pids().size(), 1u);
  RunResult const second = host({"serve"});
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("org.ondrel.Host already has an owner on the session bus"),
            std::string::npos)
      << second.err;
  EXPECT_TRUE(Alive(pids()[0]));
  ASSERT_EQ(host({"notify", "Still the first"}).status, 0);
  EXPECT_EQ(pids().size(), 1u);
}

TEST_F(SessionService, EachClientGetsItsOwnClickAndNoOtherSeesIt) {
  start();
  Client bystander(mBus->address());
  // A requester too, so the service knows it; it must hear nothing of the others.
  EXPECT_NE(bystander
                .process("<command><targetType>Core</targetType>"
                         "<message>GetAppletRelation</message></command>")
                .find("OndrelHost"),
            std::string::npos);
  auto first = startHost({"notify", "First", "one", "-w", "--on-click", "Go", "-x", "ctx-first"});
  ASSERT_TRUE(waitForDisplayed(1)) << first->err();
  // Another program's notification stays beside the first one.
  auto second =
      startHost({"notify", "Second", "two", "-w", "--on-click", "Go", "-x", "ctx-second"});
  ASSERT_TRUE(waitForDisplayed(2)) << second->err();
  // Each click on whichever dunst shows first reaches that notification's own program.
  for (int clicks = 0; clicks < 2; ++clicks) {
    ASSERT_TRUE(waitForDisplayed(2 - clicks));
    ASSERT_EQ(dunstctl({"action", "0"}).status, 0);
    ASSERT_TRUE(ondrel::testing::WaitUntil([&] {
      return (first->out().empty() ? 0 : 1) + (second->out().empty() ? 0 : 1) == clicks + 1;
    }));
  }
  EXPECT_EQ(first->wait(), 0) << first->err();
  EXPECT_EQ(first->out(), "command: Go\ncontext: ctx-first\naction: default\n");
  EXPECT_EQ(second->wait(), 0) << second->err();
  EXPECT_EQ(second->out(), "command: Go\ncontext: ctx-second\naction: default\n");
  // And once more, the click command of its own.
  auto third = startHost({"notify", "Third", "three", "-w", "-x", "ctx-third"});
  ASSERT_TRUE(waitForDisplayed(1)) << third->err();
  ASSERT_EQ(dunstctl({"action", "0"}).status, 0);
  EXPECT_EQ(third->wait(), 0) << third->err();
  EXPECT_EQ(third->out(), "command: NotificationClicked\ncontext: ctx-third\naction: default\n");
  EXPECT_EQ(bystander.members(), std::vector<std::string>{}) << "signals go to their caller only";
}

TEST_F(SessionService, AClickForAClientThatHasGoneReachesNobody) {
  start();
  Client bystander(mBus->address());
  {
    Client gone(mBus->address());
    GVariant* id =
        gone.call("Notify", g_variant_new_parsed("('Gone', 'soon', {'on-click': <'Open'>})"));
    ASSERT_NE(id, nullptr);
    g_variant_unref(id);
    ASSERT_TRUE(waitForDisplayed(1));
  }
  // Its notification offers no action any more; a click there sends nothing to anybody.
  ASSERT_EQ(dunstctl({"action", "0"}).status, 0);
  ASSERT_EQ(dunstctl({"close-all"}).status, 0);
  // The service goes on.
  auto next = startHost({"notify", "Next", "-w", "-x", "next"});
  ASSERT_TRUE(waitForDisplayed(1)) << next->err();
  ASSERT_EQ(dunstctl({"action", "0"}).status, 0);
  EXPECT_EQ(next->wait(), 0) << next->err();
  EXPECT_EQ(next->out(), "command: NotificationClicked\ncontext: next\naction: default\n");
  EXPECT_EQ(bystander.members(), std::vector<std::string>{});
  EXPECT_EQ(pids().size(), 1u);
}

// AwaitEnding answers with the caller's own notification's ending once it comes (a caller the
// service cannot signal learns it so), at once when it came before, and only to its caller.
TEST_F(SessionService, AwaitEndingAnswersTheCallersOwnEnding) {
  start();
  Client requester(mBus->address());
  Client other(mBus->address());
  auto notify = [&](char const* options) {
    GVariant* reply = requester.call("Notify", g_variant_new_parsed(options));
    uint32_t id = 0;
    if (reply != nullptr) {
      g_variant_get(reply, "(u)", &id);
      g_variant_unref(reply);
    }
    return id;
  };
  // The ending and its details as text, or "error: NAME".
  auto await = [](Client& client, uint32_t id) {
    std::string error;
    GVariant* reply = client.call("AwaitEnding", g_variant_new("(u)", id), &error);
    if (reply == nullptr)
      return "error: " + error;
    char const* ending = nullptr;
    GVariantIter* details = nullptr;
    g_variant_get(reply, "(&sa{ss})", &ending, &details);
    std::string out = ending;
    char const* key = nullptr;
    char const* value = nullptr;
    while (g_variant_iter_next(details, "{&s&s}", &key, &value)) {
      if (std::string(key) != "payload")
        out += std::string(" ") + key + "=" + value;
    }
    g_variant_iter_free(details);
    g_variant_unref(reply);
    return out;
  };
  uint32_t const id = notify("('Await', 'me', {'on-click': <'Go'>, 'context': <'ctx-1'>})");
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(waitForDisplayed(1));
  EXPECT_EQ(await(other, id), "error: org.ondrel.Host1.Error.UnknownNotification");
  // Called before the click: a call made after it on the same connection is answered after the
  // service has taken it.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GVariant* waited = nullptr;
  g_dbus_connection_call(
      requester.connection(), kName, kPath, kInterface, "AwaitEnding", g_variant_new("(u)", id),
      nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer out) {
        *static_cast<GVariant**>(out) = g_dbus_connection_call_finish(
            reinterpret_cast<GDBusConnection*>(source), result, nullptr);
      },
      &waited);
  EXPECT_NE(requester
                .process("<command><targetType>Core</targetType>"
                         "<message>GetAppletRelation</message></command>")
                .find("OndrelHost"),
            std::string::npos);
  g_main_context_iteration(context, FALSE);
  EXPECT_EQ(waited, nullptr) << "answered before the click";
  ASSERT_EQ(dunstctl({"action", "0"}).status, 0);
  EXPECT_TRUE(ondrel::testing::WaitUntil([&] {
    g_main_context_iteration(context, FALSE);
    return waited != nullptr;
  }));
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  ASSERT_NE(waited, nullptr);
  gchar* text = g_variant_print(waited, FALSE);
  std::string const answer = text;
  g_free(text);
  g_variant_unref(waited);
  EXPECT_EQ(answer.rfind("('clicked', {'action': 'default', 'command': 'Go', 'context': 'ctx-1', "
                         "'payload': ",
                         0),
            0u)
      << answer;
  EXPECT_EQ(await(requester, id), "clicked action=default command=Go context=ctx-1")
      << "the ending is remembered";

  uint32_t const closed = notify("('Await', 'closing', @a{sv} {})");
  ASSERT_NE(closed, 0u);
  GVariant* done = requester.call("CloseNotification", g_variant_new("(u)", closed));
  ASSERT_NE(done, nullptr);
  g_variant_unref(done);
  EXPECT_EQ(await(requester, closed), "closed");
  EXPECT_EQ(await(requester, closed + 100), "error: org.ondrel.Host1.Error.UnknownNotification");
}

TEST_F(SessionService, AfterSigkillTheNextCallStartsANewOneAndSavedPreferencesStay) {
  start();
  Client writer(mBus->address());
  std::set<int> saved;
  std::atomic<size_t> savedCount{0};
  std::atomic<bool> killed{false};
  int pid = 0;
  std::thread killer([&] {
    ondrel::testing::WaitUntil([&] { return savedCount >= 100; });
    pid = pids().at(0);
    ::kill(pid, SIGKILL);
    killed = true;
  });
  // A value held by one service and saved by the next was never that one's to save: only a pair
  // answered by one service counts.
  ASSERT_FALSE(writer.owner(true).empty());
  int i = 0;
  for (; i < 20000 && !killed; ++i) {
    std::string const before = writer.owner();
    if (writer.process(SetValue(i)).find("<xmlData>Success</xmlData>") == std::string::npos)
      break;
    if (writer.process(Save(i)).find("<xmlData>Success</xmlData>") == std::string::npos)
      break;
    if (before.empty() || writer.owner() != before)
      break;
    saved.insert(i);
    ++savedCount;
  }
  killer.join();
  ASSERT_GE(saved.size(), 100u);
  // Whatever was in flight failed. Once the bus has seen the service go, the next call starts a
  // new one (a call the writer made just as the killer struck may have started it already).
  ASSERT_TRUE(ondrel::testing::WaitUntil(
      [&] { return !Alive(pid) && (!owned(kName) || pids().size() >= 2); }));
  std::string const reply = writer.process(SetValue(i + 1));
  EXPECT_NE(reply.find("<xmlData>Success</xmlData>"), std::string::npos) << reply;
  EXPECT_EQ(pids().size(), 2u);
  PreferencesStore store;
  ASSERT_TRUE(testing::Succeeded(store.open(mDir / "config/ondrel")));
  for (int n : saved) {
    std::string value;
    bool found = false;
    ASSERT_TRUE(store.get({"durability", false}, "k" + std::to_string(n), value, found));
    ASSERT_TRUE(found) << "k" << n << " was answered Success but is gone";
    EXPECT_EQ(value, "v" + std::to_string(n));
  }
}

TEST_F(SessionService, ManyClientsAtOnceAreAllAnsweredWithMemoryFlat) {
  start();
  ChildProcess monitor(
      {"/usr/bin/dbus-monitor", "--address", mBus->address(),
       "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"},
      {});
  ASSERT_TRUE(monitor.waitForOutput("NameAcquired")) << monitor.err();
  constexpr int kClients = 8;
  // Each client's notification stays beside the others' (8 on dunst's screen), which dunst
  // takes about three times as long over as one: fewer than before, with the bound below in
  // proportion.
  constexpr int kEach = 250;
  std::vector<std::unique_ptr<Client>> clients;
  for (int c = 0; c < kClients; ++c)
    clients.push_back(std::make_unique<Client>(mBus->address()));
  std::atomic<int> answered{0};
  std::vector<std::string> errors(kClients);
  auto round = [&](int from, int to) {
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
      threads.emplace_back([&, c] {
        for (int n = from; n < to; ++n) {
          std::string error;
          std::string const title = "client " + std::to_string(c) + " #" + std::to_string(n);
          GVariant* id = clients[c]->call(
              "Notify",
              g_variant_new("(ss@a{sv})", title.c_str(), "stream", g_variant_new("a{sv}", nullptr)),
              &error, G_VARIANT_TYPE("(u)"));
          if (id == nullptr) {
            errors[c] = error;
            return;
          }
          g_variant_unref(id);
          ++answered;
        }
      });
    }
    for (auto& t : threads)
      t.join();
  };
  round(0, kEach / 5);
  int const pid = pids().at(0);
  long const rssBefore = Status(pid, "VmRSS");
  int const fdsBefore = OpenDescriptors(pid);
  round(kEach / 5, kEach);
  long const rssAfter = Status(pid, "VmRSS");
  int const fdsAfter = OpenDescriptors(pid);
  for (auto const& error : errors)
    EXPECT_EQ(error, "");
  EXPECT_EQ(answered.load(), kClients * kEach);
  // dunst received every one of them.
  auto notifies = [&] {
    std::string const out = monitor.out();
    size_t count = 0;
    for (size_t at = 0; (at = out.find("member=Notify", at)) != std::string::npos; ++at)
      ++count;
    return count;
  };
  EXPECT_TRUE(ondrel::testing::WaitUntil([&] {
    return notifies() >= static_cast<size_t>(kClients * kEach);
  })) << notifies();
  EXPECT_EQ(displayed(), kClients) << "each one took the place of its own client's one before";
  // A generous bound that only a per-notification leak exceeds (AddressSanitizer keeps what is
  // freed in quarantine, so its builds grow anyway; LeakSanitizer checks them at exit).
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(rssAfter - rssBefore, 2 * 1024) << rssBefore << " kB -> " << rssAfter << " kB";
#else
  (void)rssBefore;
  (void)rssAfter;
#endif
  EXPECT_EQ(fdsAfter, fdsBefore);
}

TEST_F(SessionService, HostileRequestsGetErrorsAndTheServiceGoesOn) {
  start();
  Client client(mBus->address());
  struct Case {
    char const* name;
    std::string document;
    char const* error;
  } const cases[] = {
      {"not XML", "<command><message>", "org.ondrel.Host1.Error.InvalidDocument"},
      {"not a command document", "<other/>", "org.ondrel.Host1.Error.InvalidDocument"},
      {"oversized", "<command>" + std::string(1100 * 1024, 'x') + "</command>",
       "org.ondrel.Host1.Error.TooLarge"},
      {"a click from a caller",
       "<command><targetType>Applet</targetType><targetID>Nimbrel_CoreExt</targetID>"
       "<message>handleOSClick</message></command>",
       "org.ondrel.Host1.Error.Refused"},
  };
  for (auto const& c : cases)
    EXPECT_EQ(client.process(c.document), std::string("error: ") + c.error) << c.name;
  struct Option {
    char const* name;
    char const* call;
    char const* error;
  } const options[] = {
      {"wrong type", "('T', 'M', {'urgency': <2>})", "must be of type s"},
      {"unknown option", "('T', 'M', {'colour': <'red'>})", "unknown option"},
      {"bad markup", "('T', '<script/>', {'markup': <true>})", "markup:"},
      {"nothing to show", "('', '', @a{sv} {})", "needs a title or a message"},
  };
  for (auto const& o : options) {
    std::string error;
    EXPECT_EQ(client.call("Notify", g_variant_new_parsed(o.call), &error), nullptr) << o.name;
    EXPECT_EQ(error, "org.ondrel.Host1.Error.InvalidOptions") << o.name;
  }
  // Wrong argument types are the bus interface's own error.
  std::string error;
  EXPECT_EQ(client.call("Notify", g_variant_new("(s)", "T"), &error), nullptr);
  EXPECT_EQ(error, "org.freedesktop.DBus.Error.InvalidArgs");
  RunResult const after = host({"notify", "Still serving"});
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(pids().size(), 1u);
}

// A connection that never reads: it speaks to the bus through a raw socket and sends requests
// whose answers and signals pile up in the bus for it.
class Deaf {
 public:
  explicit Deaf(std::string const& address) {
    std::string const prefix = "unix:path=";
    std::string path;
    std::istringstream parts(address.substr(address.find(':') + 1));
    for (std::string part; std::getline(parts, part, ',');) {
      if (part.rfind("path=", 0) == 0)
        path = part.substr(5);
    }
    GSocketAddress* where = g_unix_socket_address_new(path.c_str());
    mSocket = g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT,
                           nullptr);
    g_socket_connect(mSocket, where, nullptr, nullptr);
    g_object_unref(where);
    std::string const uid = std::to_string(getuid());
    std::string hex;
    for (char c : uid) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
      hex += pair;
    }
    send(std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\n");
    char answer[256];
    g_socket_receive(mSocket, answer, sizeof answer, nullptr, nullptr);
    send("BEGIN\r\n");
    call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello", nullptr);
  }
  ~Deaf() {
    g_socket_close(mSocket, nullptr);
    g_object_unref(mSocket);
  }
  void call(char const* destination, char const* path, char const* interface, char const* method,
            GVariant* body) {
    GDBusMessage* m = g_dbus_message_new_method_call(destination, path, interface, method);
    if (body != nullptr)
      g_dbus_message_set_body(m, body);
    g_dbus_message_set_serial(m, ++mSerial);
    gsize size = 0;
    guchar* blob = g_dbus_message_to_blob(m, &size, G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
    send(std::string(reinterpret_cast<char*>(blob), size));
    g_free(blob);
    g_object_unref(m);
  }

 private:
  void send(std::string const& bytes) {
    g_socket_send(mSocket, bytes.data(), bytes.size(), nullptr, nullptr);
  }
  GSocket* mSocket = nullptr;
  guint32 mSerial = 0;
};

TEST_F(SessionService, ACallerThatNeverReadsBlocksNobody) {
  start();
  ASSERT_EQ(host({"notify", "Started"}).status, 0);
  Deaf deaf(mBus->address());
  for (int i = 0; i < 2000; ++i) {
    deaf.call(kName, kPath, kInterface, "Notify",
              g_variant_new_parsed("('Deaf', 'never reads', {'on-click': <'Open'>})"));
  }
  // Let the deaf one's requests pass, then click the waiting client's.
  ASSERT_TRUE(ondrel::testing::WaitUntil(
      [&] {
        RunResult const r = host({"notify", "Probe", "-w", "--timeout", "1", "--report"});
        return r.status == 6;
      },
      60));
  // The deaf caller's newest notification stays beside the others: out of the way.
  ASSERT_EQ(dunstctl({"close-all"}).status, 0);
  auto last = startHost({"notify", "Last", "-w", "-x", "last"});
  ASSERT_TRUE(waitForDisplayed(1));
  ASSERT_EQ(dunstctl({"action", "0"}).status, 0);
  EXPECT_EQ(last->wait(), 0) << last->err();
  EXPECT_EQ(last->out(), "command: NotificationClicked\ncontext: last\naction: default\n");
  EXPECT_EQ(pids().size(), 1u);
}

TEST_F(SessionService, SigtermWhileANotificationShowsClosesItAndExitsCleanly) {
  start("0");
  ChildProcess service({kHost, "serve"}, env());
  ASSERT_TRUE(ondrel::testing::WaitUntil([&] { return owned(kName); })) << service.err();
  auto waiting = startHost({"notify", "Showing", "-w", "--report"});
  ASSERT_TRUE(waitForDisplayed(1)) << waiting->err();
  service.kill(SIGTERM);
  EXPECT_EQ(service.wait(), 0) << service.err();
  EXPECT_EQ(waiting->wait(), 5) << waiting->err();
  EXPECT_EQ(waiting->out(), "closed: closed\n");
  EXPECT_TRUE(waitForDisplayed(0));
  EXPECT_EQ(pids().size(), 0u) << "the bus started none";
}

TEST_F(SessionService, WithoutItsServiceNotifyShowsItInItsOwnProcess) {
  start("300", "", true);
  RunResult const own = host({"notify", "In process", "--no-service"});
  EXPECT_EQ(own.status, 0) << own.err;
  EXPECT_EQ(pids().size(), 0u) << "--no-service starts no service";
  EXPECT_EQ(displayed(), 1);
}

// The panel the service's extension shows, as the X server has it: WINDOW, X, Y, WIDTH,
// HEIGHT; empty when none (or more than one) is visible.
std::map<std::string, int> Panel(int pid) {
  std::string const out =
      testing::Run({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid),
                    "--name", "^Notification$", "getwindowgeometry", "--shell", "%@"})
          .out;
  std::map<std::string, int> geometry;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    auto const eq = line.find('=');
    if (eq != std::string::npos && geometry.count(line.substr(0, eq)) != 0)
      return {};
    if (eq != std::string::npos)
      geometry[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
  }
  return geometry.count("X") != 0 ? geometry : std::map<std::string, int>{};
}

TEST_F(SessionService, TheOwnPanelLivesInTheServiceAndItsClickReachesTheRequester) {
  start("300", "10.7.0", false);
  // Without --wait the client returns at once; the panel stays its time.
  RunResult const quick = host({"notify", "Old road", "shown by the service"});
  ASSERT_EQ(quick.status, 0) << quick.err;
  ASSERT_EQ(pids().size(), 1u);
  int const pid = pids()[0];
  std::map<std::string, int> first;
  ASSERT_TRUE(ondrel::testing::WaitUntil([&] { return !(first = Panel(pid)).empty(); })) << log();
  // A requester that asked for a click and has gone: the click reaches nobody, and the service
  // says so.
  {
    Client gone(mBus->address());
    GVariant* id =
        gone.call("Notify", g_variant_new_parsed("('Gone', 'soon', {'on-click': <'Open'>})"));
    ASSERT_NE(id, nullptr);
    g_variant_unref(id);
    ASSERT_TRUE(ondrel::testing::WaitUntil([&] {
      std::map<std::string, int> now = Panel(pid);
      return !now.empty() && now["WINDOW"] != first["WINDOW"] && (first = now, true);
    }));
  }
  testing::Run({"/usr/bin/xdotool", "mousemove", std::to_string(first["X"] + first["WIDTH"] / 3),
                std::to_string(first["Y"] + first["HEIGHT"] / 2), "click", "1"});
  EXPECT_TRUE(ondrel::testing::WaitUntil([&] {
    return log().find("dropped") != std::string::npos;
  })) << log();
  auto waiting = startHost(
      {"notify", "Old road", "click me", "-w", "--on-click", "PanelClicked", "-x", "ctx"});
  // Each notification gets a panel of its own.
  std::map<std::string, int> panel;
  ASSERT_TRUE(ondrel::testing::WaitUntil([&] {
    panel = Panel(pid);
    return !panel.empty() && panel["WINDOW"] != first["WINDOW"];
  }));
  // Within the panel, left of its close button.
  std::string const x = std::to_string(panel["X"] + panel["WIDTH"] / 3);
  std::string const y = std::to_string(panel["Y"] + panel["HEIGHT"] / 2);
  testing::Run({"/usr/bin/xdotool", "mousemove", x, y, "click", "1"});
  EXPECT_EQ(waiting->wait(), 0) << waiting->err() << log();
  EXPECT_EQ(waiting->out(), "command: PanelClicked\ncontext: ctx\naction: default\n");
  testing::Run({"/usr/bin/xdotool", "mousemove", "0", "0"});
}

}  // namespace
}  // namespace ondrel::host
