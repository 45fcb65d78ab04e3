// TNxHttpCli against real servers on 127.0.0.1: status rules, redirections, the limits of time
// and size, broken connections, form bodies in the ANSI code page, cookies and the message pump.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "LocalHttpServer.h"
#include "http/CookieMerge.h"
#include "http/NxHttpCli.h"
#include "platform/Ansi.h"
#include "platform/MessagePump.h"

using namespace std::chrono_literals;
using mvgb::http::TCookieRef;
using mvgb::http::THttpLimits;
using mvgb::http::TNxHttpCli;
using mvgb::test::AllocationCounter;

namespace {

// A listening socket that never answers, or answers every connection with canned bytes and
// closes it (for broken responses that a proper server cannot produce).
class RawServer {
 public:
  explicit RawServer(std::string reply = {}, bool answer = false) : FReply(std::move(reply)) {
    FSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (FSocket < 0 || bind(FSocket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(FSocket, 8) != 0 || getsockname(FSocket, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    FPort = ntohs(addr.sin_port);
    if (answer) FThread = std::thread([this] { Serve(); });
  }
  ~RawServer() {
    FStop = true;
    shutdown(FSocket, SHUT_RDWR);
    if (FThread.joinable()) FThread.join();
    close(FSocket);
  }
  std::string Url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(FPort) + path;
  }

 private:
  void Serve() {
    while (!FStop) {
      const int c = accept(FSocket, nullptr, nullptr);
      if (c < 0) return;
      std::string request;
      char buf[1024];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(c, buf, sizeof(buf));
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      if (write(c, FReply.data(), FReply.size()) < 0) {
        // the client went away; nothing to do
      }
      close(c);
    }
  }
  int FSocket = -1;
  int FPort = 0;
  std::string FReply;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

// A cookie value as long as a session key: too long to be kept inside a std::string, so that
// every copy of a cookie costs an allocation and the allocations count the work.
std::string SessionValue(int i) { return "session-" + std::to_string(i) + "-0123456789abcdef"; }

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = FServer.Server;
    s.Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("body of " + req.matches[1].str(), "text/plain");
    });
    s.Get("/hop/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      const int left = std::stoi(req.matches[1]);
      if (left == 0) {
        res.set_content("arrived", "text/plain");
        return;
      }
      res.status = 302;
      res.set_header("Location", "/hop/" + std::to_string(left - 1));
    });
    s.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.version + "|" + req.get_header_value("User-Agent") + "|" +
                          req.get_header_value("Cookie"),
                      "text/plain");
    });
    s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
    });
    s.Get("/cookie", [](const httplib::Request& req, httplib::Response& res) {
      for (const auto& v : {"sid=" + req.get_param_value("v") + "; path=/", std::string("lang=zh")})
        res.headers.emplace("Set-Cookie", v);
      res.set_content("ok", "text/plain");
    });
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(600ms);
      res.set_content("late", "text/plain");
    });
    s.Get("/drip", [](const httplib::Request&, httplib::Response& res) {
      // Ten bytes, one every 200 ms: slow overall, but never silent for long.
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= 10) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(200ms);
        return sink.write("x", 1);
      });
    });
    // A body of a given number of KiB, with its length stated or sent in chunks without one.
    s.Get("/sized/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.matches[1]) * 1024, 'z'), "text/plain");
    });
    s.Get("/streamed/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      const size_t total = std::stoul(req.matches[1]) * 1024;
      res.set_chunked_content_provider("text/plain", [total](size_t offset, httplib::DataSink& sink) {
        if (offset >= total) {
          sink.done();
          return true;
        }
        const std::string chunk(std::min<size_t>(64 * 1024, total - offset), 'z');
        return sink.write(chunk.data(), chunk.size());
      });
    });
    s.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
      // Thirty bytes, one every 100 ms: never silent for long, but three seconds in all.
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= 30) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(100ms);
        return sink.write("x", 1);
      });
    });
    s.Get("/many-cookies", [](const httplib::Request& req, httplib::Response& res) {
      // n Set-Cookie lines over n/2 names; the second half spells the names in capitals. The
      // values are numbers, or with "long" as long as session keys. (libcurl takes at most
      // 300 KB of response headers.)
      const int n = std::stoi(req.get_param_value("n"));
      const bool longValues = req.has_param("long");
      for (int i = 0; i < n; ++i)
        res.headers.emplace("Set-Cookie", (i < n / 2 ? "c" : "C") + std::to_string(i % (n / 2)) + "=" +
                                              (longValues ? SessionValue(i) : std::to_string(i)));
      res.set_content("ok", "text/plain");
    });
    s.Get("/sign-in-hop", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.headers.emplace("Set-Cookie", "sid=abc; path=/");
      res.set_header("Location", "/signed-in");
    });
    s.Get("/signed-in", [](const httplib::Request& req, httplib::Response& res) {
      const bool known = req.get_header_value("Cookie").find("sid=abc;") != std::string::npos;
      res.status = known ? 200 : 403;
      res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
    s.Post("/moved/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_header("Location", "/method");
    });
    const auto method = [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.method + "|" + req.body, "text/plain");
    };
    s.Get("/method", method);
    s.Post("/method", method);
    s.Get("/away", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", req.get_param_value("to"));
    });
    s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "file:///etc/passwd");
    });
    FBase = FServer.Start();
    ASSERT_FALSE(FBase.empty());
  }
  void TearDown() override { mvgb::os::SetMessagePump({}); }

  mvgb::test::LocalHttpServer FServer;
  std::string FBase;
};

TEST_F(HttpClientTest, StatusDecidesTheResult) {
  const struct {
    int status;
    bool ok;
  } cases[] = {{200, true}, {201, true}, {401, true}, {407, true}, {400, false},
               {403, false}, {404, false}, {500, false}, {503, false}};
  for (const auto& c : cases) {
    TNxHttpCli cli;
    EXPECT_EQ(cli.DoGet(FBase + "/status/" + std::to_string(c.status)), c.ok) << c.status;
    if (c.ok) {
      EXPECT_EQ(cli.RetStr(), "body of " + std::to_string(c.status));
    }
  }
}

TEST_F(HttpClientTest, BodyInRetStrAndRetStream) {
  TNxHttpCli cli;
  ASSERT_TRUE(cli.DoGet(FBase + "/status/200"));
  std::string streamed(std::istreambuf_iterator<char>(cli.RetStream()), {});
  EXPECT_EQ(streamed, "body of 200");
  cli.ClearResult();
  EXPECT_EQ(cli.RetStr(), "");
}

TEST_F(HttpClientTest, ReplySizeLimitAndTheMemoryABodyCosts) {
  // Bodies near the 16 MiB limit, with the length stated and without it. A body may cost its own
  // size (stated length) or about twice it while it grows, never the four copies it once did; a
  // stated length over the limit fails before any of the body is held.
  constexpr size_t kMiB = 1024 * 1024;
  ASSERT_EQ(THttpLimits{}.MaxReplyBytes, 16 * kMiB);
  const struct {
    const char* path;
    bool ok;
    size_t size;      // of the body that arrives
    double peakSizes; // most bytes held at once, in bodies of `size` (or of the limit)
  } cases[] = {
      {"/sized/15360", true, 15 * kMiB, 1.1},
      {"/sized/16384", true, 16 * kMiB, 1.1},  // exactly the limit
      {"/streamed/15360", true, 15 * kMiB, 2.0},
      {"/sized/17408", false, 16 * kMiB, 0.05},
      {"/streamed/17408", false, 16 * kMiB, 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    int64_t peak = 0;
    {
      AllocationCounter counter;
      TNxHttpCli cli;
      EXPECT_EQ(cli.DoGet(FBase + c.path), c.ok);
      if (c.ok) {
        EXPECT_EQ(cli.RetStr().size(), c.size);
        EXPECT_EQ(cli.RetStr().find_first_not_of('z'), std::string::npos);
        std::string head(16, '\0');
        cli.RetStream().read(head.data(), 16);  // the stream reads the same bytes
        EXPECT_EQ(head, std::string(16, 'z'));
      }
      peak = counter.PeakBytes();
    }
    EXPECT_LT(peak, static_cast<int64_t>(c.peakSizes * static_cast<double>(c.size)));
  }
}

TEST_F(HttpClientTest, TotalTimeLimitEndsATrickle) {
  // Never silent for more than 100 ms, so only the limit on the whole request can end it.
  TNxHttpCli cli({}, THttpLimits{.Total = 1000ms});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(cli.DoGet(FBase + "/trickle"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1000ms);
}

TEST_F(HttpClientTest, SendsFixedVersionAgentAndNoCookieWhenEmpty) {
  TNxHttpCli cli;
  ASSERT_TRUE(cli.DoGet(FBase + "/echo"));
  EXPECT_EQ(cli.RetStr(), std::string("HTTP/1.1|") + TNxHttpCli::kUserAgent + "|");
}

TEST_F(HttpClientTest, FollowsAtMostFiveRedirections) {
  TNxHttpCli five;
  EXPECT_TRUE(five.DoGet(FBase + "/hop/5"));
  EXPECT_EQ(five.RetStr(), "arrived");
  TNxHttpCli six;
  EXPECT_FALSE(six.DoGet(FBase + "/hop/6"));
}

TEST_F(HttpClientTest, PostFollowsRedirectionsAsBrowsersDo) {
  const struct {
    int status;
    const char* arrives;
  } cases[] = {{301, "GET|"}, {302, "GET|"}, {303, "GET|"}, {307, "POST|a=1"}, {308, "POST|a=1"}};
  for (const auto& c : cases) {
    TNxHttpCli cli;
    ASSERT_TRUE(cli.DoPost(FBase + "/moved/" + std::to_string(c.status), "a=1")) << c.status;
    EXPECT_EQ(cli.RetStr(), c.arrives) << c.status;
  }
}

TEST_F(HttpClientTest, OnlyHttpAndHttps) {
  TNxHttpCli cli;
  EXPECT_FALSE(cli.DoGet("file:///etc/passwd"));
  EXPECT_FALSE(cli.DoGet("ftp://127.0.0.1:" + std::to_string(FServer.Port()) + "/"));
  EXPECT_FALSE(cli.DoGet(FBase + "/to-file"));
  EXPECT_FALSE(cli.DoGet("not a url"));
}

TEST_F(HttpClientTest, ServerThatNeverAnswersTimesOut) {
  RawServer silent;
  TNxHttpCli cli({}, THttpLimits{.Inactivity = 700ms});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(cli.DoGet(silent.Url()));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 600ms);
}

TEST_F(HttpClientTest, TimeOutCountsSilenceNotTotalTime) {
  // Two seconds in all, never more than 200 ms without a byte: no time-out at 700 ms.
  TNxHttpCli cli({}, THttpLimits{.Inactivity = 700ms});
  ASSERT_TRUE(cli.DoGet(FBase + "/drip"));
  EXPECT_EQ(cli.RetStr(), "xxxxxxxxxx");
}

TEST_F(HttpClientTest, ConnectionDroppedMidBodyFails) {
  RawServer dropper("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part", true);
  TNxHttpCli cli;
  EXPECT_FALSE(cli.DoGet(dropper.Url()));
  RawServer closer("", true);
  EXPECT_FALSE(cli.DoGet(closer.Url()));
}

TEST_F(HttpClientTest, ConnectionRefusedFails) {
  int port;
  {
    RawServer gone;  // bound, then closed: nothing listens there any more
    port = std::stoi(gone.Url().substr(17));
  }
  TNxHttpCli cli;
  EXPECT_FALSE(cli.DoGet("http://127.0.0.1:" + std::to_string(port) + "/"));
}

TEST_F(HttpClientTest, PostSendsAnsiFormBody) {
  TNxHttpCli cli;
  // "张三" is in GBK; the emoji is not and becomes the code page's replacement.
  ASSERT_TRUE(cli.DoPost(FBase + "/echo", "name=张三&x=\xF0\x9F\x98\x80"));
  EXPECT_EQ(cli.RetStr(), "application/x-www-form-urlencoded|name=\xD5\xC5\xC8\xFD&x=?");
}

TEST_F(HttpClientTest, RequestDoneNoticeOncePerRequest) {
  TNxHttpCli cli;
  int done = 0;
  cli.OnHttpRequestDone = [&](TNxHttpCli& sender) {
    EXPECT_EQ(&sender, &cli);
    ++done;
  };
  cli.DoGet(FBase + "/status/200");
  cli.DoGet(FBase + "/status/404");
  EXPECT_EQ(done, 2);
}

TEST_F(HttpClientTest, PumpsWhileWaitingAndRefusesReentry) {
  TNxHttpCli cli;
  int pumped = 0;
  bool reentered = true;
  mvgb::os::SetMessagePump([&] {
    if (++pumped == 1) reentered = cli.DoGet(FBase + "/status/200");
  });
  ASSERT_TRUE(cli.DoGet(FBase + "/slow"));
  EXPECT_EQ(cli.RetStr(), "late");
  EXPECT_GE(pumped, 2);
  EXPECT_FALSE(reentered);  // the client was busy
}

TEST_F(HttpClientTest, SharedCookieTravelsToTheNextClient) {
  std::mutex lock;
  std::string shared;
  {
    TNxHttpCli first(TCookieRef{&shared, &lock});
    ASSERT_TRUE(first.DoGet(FBase + "/cookie?v=1"));
  }
  EXPECT_EQ(shared, "sid=1; path=/; lang=zh; ");
  {
    TNxHttpCli second(TCookieRef{&shared, &lock});
    ASSERT_TRUE(second.DoGet(FBase + "/echo"));
    // (the server trims the header value's trailing space)
    EXPECT_EQ(second.RetStr(), std::string("HTTP/1.1|") + TNxHttpCli::kUserAgent + "|sid=1; path=/; lang=zh;");
    ASSERT_TRUE(second.DoGet(FBase + "/cookie?v=2"));
  }
  EXPECT_EQ(shared, "sid=2; path=/; lang=zh; ");
  // A client without a reference keeps its cookies to itself.
  TNxHttpCli alone;
  ASSERT_TRUE(alone.DoGet(FBase + "/cookie?v=3"));
  EXPECT_EQ(alone.CookieText(), "sid=3; path=/; lang=zh; ");
  EXPECT_EQ(shared, "sid=2; path=/; lang=zh; ");
}

TEST_F(HttpClientTest, CookieSetOnARedirectionTravelsWithTheNextRequest) {
  std::mutex lock;
  std::string shared = "lang=zh; ";
  TNxHttpCli cli(TCookieRef{&shared, &lock});
  ASSERT_TRUE(cli.DoGet(FBase + "/sign-in-hop"));  // 403 unless the followed request has sid
  EXPECT_EQ(cli.RetStr(), "lang=zh; sid=abc; path=/;");
  EXPECT_EQ(shared, "lang=zh; sid=abc; path=/; ");
}

TEST_F(HttpClientTest, CookieTextStaysWithItsOrigin) {
  // A redirection to another server does not carry the cookie text there, and what that server
  // sets is not taken into it (it would go to the first server with every later request).
  mvgb::test::LocalHttpServer other;
  other.Server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("cookie:" + req.get_header_value("Cookie"), "text/plain");
  });
  other.Server.Get("/set", [](const httplib::Request&, httplib::Response& res) {
    res.headers.emplace("Set-Cookie", "sid=planted; path=/");
    res.headers.emplace("Set-Cookie", "extra=1");
    res.set_content("set", "text/plain");
  });
  const std::string otherBase = other.Start();
  ASSERT_FALSE(otherBase.empty());
  std::mutex lock;
  std::string shared = "sid=abc; ";
  TNxHttpCli cli(TCookieRef{&shared, &lock});
  ASSERT_TRUE(cli.DoGet(FBase + "/away?to=" + otherBase + "/echo"));
  EXPECT_EQ(cli.RetStr(), "cookie:");
  ASSERT_TRUE(cli.DoGet(FBase + "/away?to=" + otherBase + "/set"));
  EXPECT_EQ(cli.RetStr(), "set");
  EXPECT_EQ(cli.CookieText(), "sid=abc; ");
  EXPECT_EQ(shared, "sid=abc; ");
}

TEST_F(HttpClientTest, ThousandsOfSetCookieLines) {
  // 8,000 lines over 4,000 names: each later line replaces its name's earlier one (names ignore
  // case) and moves to the end.
  std::mutex lock;
  std::string shared = "keep=1; ";
  TNxHttpCli cli(TCookieRef{&shared, &lock});
  ASSERT_TRUE(cli.DoGet(FBase + "/many-cookies?n=8000"));
  std::string expected = "keep=1; ";
  for (int i = 0; i < 4000; ++i) expected += "C" + std::to_string(i) + "=" + std::to_string(4000 + i) + "; ";
  EXPECT_EQ(cli.CookieText(), expected);
  EXPECT_EQ(shared, expected);
}

TEST_F(HttpClientTest, CookieMergeWorkGrowsInProportionToTheLines) {
  // Twice the Set-Cookie lines may cost about twice the work (counted as heap allocations on
  // this thread), not four times: each line is merged without going over every cookie held.
  auto allocationsFor = [&](int lines) {
    AllocationCounter counter;
    TNxHttpCli cli;
    EXPECT_TRUE(cli.DoGet(FBase + "/many-cookies?long=1&n=" + std::to_string(lines)));
    return counter.Calls();
  };
  const uint64_t small = allocationsFor(2000), large = allocationsFor(4000);
  EXPECT_LT(static_cast<double>(large), 2.5 * static_cast<double>(small)) << small << " then " << large;
}

TEST(CookieMergeTest, Examples) {
  const struct {
    const char* current;
    const char* received;
    const char* merged;
  } cases[] = {
      {"A=1; path=/; ", "A=2; path=/", "A=2; path=/; "},
      {"", "A=1; path=/", "A=1; path=/; "},
      {"A=1; path=/; ", "nonsense", "A=1; path=/; "},             // no '=': nothing changes
      {"A=1; B=2; ", "a=3", "B=2; a=3; "},                        // names ignore case
      {"A=1; B=2; ", "C=3; HttpOnly; Secure", "A=1; B=2; C=3; "},  // bare attributes dropped
      {"A=1; ", "B=\"x y;z\"", "A=1; B=\"x; "},  // a quote inside a token does not group
      {"A=1; ", "\"B=x y;z\"; C=4", "A=1; B=x y;z; C=4; "},
      {"junk A=1", "A=2", "A=2; "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mvgb::http::MergeCookie(c.current, c.received), c.merged) << c.current << " + " << c.received;
}

}  // namespace
