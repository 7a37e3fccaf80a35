/*
 * Tests the HTTP helpers and the online update check against a server run in-process on 127.0.0.1.
 * parseVersionAnswer and isAllowedURL are checked with tables of inputs; http::get and
 * Synth::checkVersionAgainstWeb are driven against a LoopbackServer whose fixed reply, stall or
 * refusal picks the case. RecordingSynth replaces the message boxes and the browser call, so each
 * check's result code, shown texts and opened URLs can be compared. Each server is built before
 * the request and destroyed after it, which stops and joins its thread.
 */
#include "http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "synth.h"

namespace {

// ---- the answer's reading ----

struct ParseCase {
  std::string body;
  // Only kNumber rows have their number compared; the other kinds leave number and shown
  // unchecked.
  http::VersionAnswer::Kind kind;
  int number;
  std::string shown;  // checked for numbers of three digits or more
};

TEST(HttpVersionAnswer, ReadsOnlyANumberWithBlanksAround) {
  using K = http::VersionAnswer;
  // Per the rows, a number reads back only from plain digits with blanks around, no sign, no
  // leading zero and at most nine digits; "1234567890" and longer are malformed, and a byte order
  // mark or embedded NUL also counts as malformed.
  const ParseCase cases[] = {
      {"1105", K::kNumber, 1105, "1.1.5"},
      {"1106", K::kNumber, 1106, "1.1.6"},
      {"1110", K::kNumber, 1110, "1.1.10"},
      {"2000", K::kNumber, 2000, "2.0.0"},
      {"1106\n", K::kNumber, 1106, "1.1.6\n"},
      {"1106\r\n", K::kNumber, 1106, "1.1.6\r\n"},
      {"  \t1106", K::kNumber, 1106, "1.1.6"},
      {"123456789", K::kNumber, 123456789, "1.2.3456789"},
      {"0", K::kNumber, 0, ""},
      {"7\n", K::kNumber, 7, ""},
      {"<html><body>2000</body></html>", K::kWebPage, 0, ""},
      {"1106<br>", K::kWebPage, 0, ""},
      {"", K::kMalformed, 0, ""},
      {" \r\n", K::kMalformed, 0, ""},
      {"abc", K::kMalformed, 0, ""},
      {"1106abc", K::kMalformed, 0, ""},
      {"1106 1107", K::kMalformed, 0, ""},
      {"11.06", K::kMalformed, 0, ""},
      {"-1106", K::kMalformed, 0, ""},
      {"+1106", K::kMalformed, 0, ""},
      {"01106", K::kMalformed, 0, ""},
      {"1234567890", K::kMalformed, 0, ""},
      {"99999999999999999999999", K::kMalformed, 0, ""},
      {std::string("1106\0", 5), K::kMalformed, 0, ""},
      {"\xef\xbb\xbf" "1106", K::kMalformed, 0, ""},
  };
  for (const auto& c : cases) {
    const http::VersionAnswer a = http::parseVersionAnswer(c.body);
    EXPECT_EQ(a.kind, c.kind) << '"' << c.body << '"';
    if (c.kind != K::kNumber) continue;
    EXPECT_EQ(a.number, c.number) << c.body;
    // Below 100 the shown text is not compared, so "0" and "7" only check kind and number; from
    // three digits up, the rows expect a dot after the first and second digit, as "1110" gives
    // "1.1.10" and "123456789" gives "1.2.3456789".
    if (c.number >= 100) {
      EXPECT_EQ(a.shown, c.shown) << c.body;
    }
  }
}

// The first column is the result with loopback disallowed, the second with it allowed.
TEST(HttpUrl, OnlyHttpsExceptLiteralLoopbackWhenAllowed) {
  struct Case {
    const char* url;
    bool strict, loopback;
  };
  const Case cases[] = {
      {"https://www.quorvelmusic.com/music/version/?file=velkaris", true, true},
      {"http://www.quorvelmusic.com/music/version/", false, false},
      {"http://127.0.0.1:8080/x", false, true},
      {"http://[::1]:8080/x", false, true},
      {"http://localhost:8080/x", false, false},
      {"http://127.0.0.2/x", false, false},
      {"http://10.0.0.1/x", false, false},
      {"ftp://127.0.0.1/x", false, false},
      {"file:///etc/passwd", false, false},
      {"https://", false, false},
      {"not an address", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::isAllowedURL(c.url, false), c.strict) << c.url;
    EXPECT_EQ(http::isAllowedURL(c.url, true), c.loopback) << c.url;
  }
}

// ---- a server of our own on 127.0.0.1 ----

// Accepts connections on a free loopback port, reads each request head and answers with a fixed
// byte string, then closes. A stalling server answers nothing and holds the connection until the
// client leaves. Without listen() the port refuses connections.
class LoopbackServer {
 public:
  // raw is sent as is, so a test can make a reply malformed, cut short or empty.
  struct Reply {
    std::string raw;
    bool stall = false;
    bool listen = true;
    bool holdAfterSending = false;  // send raw, then keep the connection open until the client leaves
  };

  // Port 0 lets the system pick a free port, which getsockname then reads back; if socket or bind
  // fails, mPort stays 0 and no thread starts.
  explicit LoopbackServer(Reply reply) : mReply(std::move(reply)) {
    mSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (mSocket < 0 || ::bind(mSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    socklen_t len = sizeof addr;
    ::getsockname(mSocket, reinterpret_cast<sockaddr*>(&addr), &len);
    mPort = ntohs(addr.sin_port);
    // With listen off, the socket stays bound but not listening, so connecting to the port is
    // refused rather than timing out.
    if (!mReply.listen) return;
    if (::listen(mSocket, 8) != 0) return;
    mThread = std::thread([this] { run(); });
  }

  ~LoopbackServer() {
    // mStop must be set before the join: run and serve only leave their loops once waitReadable
    // sees it, so a stalling serve would otherwise block the destructor. The listening socket is
    // closed only after the thread is done with it.
    mStop = true;
    if (mThread.joinable()) mThread.join();
    if (mSocket >= 0) ::close(mSocket);
  }

  int port() const { return mPort; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(mPort); }
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
  }

 private:
  // Polls in 20 ms slices so that mStop is seen within one slice; false means stopping or a poll
  // error other than EINTR.
  bool waitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    while (!mStop) {
      const int r = ::poll(&p, 1, 20);
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
    }
    return false;
  }

  void run() {
    while (waitReadable(mSocket)) {
      // A failed accept is skipped and the loop waits again; each connection is served fully
      // before the next is accepted.
      const int client = ::accept4(mSocket, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      serve(client);
      ::close(client);
    }
  }

  void serve(int client) {
    std::string head;
    char buf[512];
    // Reads until the blank line ending the head, or 8192 bytes; a client that closes or a stop
    // first leaves nothing recorded.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
      if (!waitReadable(client)) return;
      const ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) return;
      head.append(buf, static_cast<size_t>(n));
    }
    {
      // requests() is read from the test thread while this thread appends, hence the lock on both
      // sides.
      std::lock_guard<std::mutex> lock(mMutex);
      mRequests.push_back(head);
    }
    // Stalling still records the request head, so a test can tell that a request was sent before
    // the silence.
    if (mReply.stall) {
      while (waitReadable(client))
        if (::recv(client, buf, sizeof buf, 0) <= 0) return;  // the client gave up
      return;
    }
    size_t sent = 0;
    while (sent < mReply.raw.size()) {
      // MSG_NOSIGNAL keeps a client that already left from raising SIGPIPE and ending the test
      // process; the send then fails and serve returns.
      const ssize_t n = ::send(client, mReply.raw.data() + sent, mReply.raw.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
    // Holding keeps the client from seeing an end of stream, so only its own time-out can end the
    // read.
    if (mReply.holdAfterSending) {
      while (waitReadable(client))
        if (::recv(client, buf, sizeof buf, 0) <= 0) return;
      return;
    }
    ::shutdown(client, SHUT_WR);
  }

  Reply mReply;
  int mSocket = -1;
  int mPort = 0;
  std::atomic<bool> mStop{false};
  std::thread mThread;
  mutable std::mutex mMutex;
  std::vector<std::string> mRequests;
};

// The reason phrase is "OK" for 200, "Not Found" for 404 and "Found" for any other status;
// Content-Length always matches body, and extraHeaders go in before the closing Connection header.
std::string answer(int status, const std::string& body, const std::string& extraHeaders = "") {
  const char* reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Found";
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: text/plain\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders +
         "Connection: close\r\n\r\n" + body;
}

// Loopback http is allowed so the get can reach LoopbackServer; the one-second limits keep
// stalling cases short.
http::Options loopbackOptions() {
  http::Options o;
  o.allowLoopbackHttp = true;
  o.connectTimeoutMs = 1000;
  o.totalTimeoutMs = 1000;
  return o;
}

// 100000 bytes are sent, the body stops at 4096 and the response is marked incomplete.
TEST(HttpGet, LongAnswerIsCutAtTheLimitAndFails) {
  // No length announced: the body runs until the server closes.
  LoopbackServer server({"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(100000, '1')});
  const http::Response r = http::get(server.url() + "/", loopbackOptions());
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(r.body.size(), 4096u);
}

// The announced length of 5000 is over the same 4096 limit, so the answer fails even though the
// connection delivers it completely.
TEST(HttpGet, AnnouncedLongAnswerIsRefused) {
  LoopbackServer server({answer(200, std::string(5000, '1'))});
  const http::Response r = http::get(server.url() + "/", loopbackOptions());
  EXPECT_FALSE(r.complete);
  EXPECT_LE(r.body.size(), 4096u);
}

// With loopback http disallowed the address is rejected before connecting, so the server records
// no request.
TEST(HttpGet, RefusedAddressMakesNoConnection) {
  LoopbackServer server({answer(200, "1106")});
  http::Options o = loopbackOptions();
  o.allowLoopbackHttp = false;
  const http::Response r = http::get(server.url() + "/", o);
  EXPECT_FALSE(r.complete);
  EXPECT_TRUE(r.body.empty());
  EXPECT_TRUE(server.requests().empty());
}

// ---- the whole check ----

struct Shown {
  std::string text, title;
  int kind;
};

class RecordingSynth : public Synth {
 public:
  int ShowMessageBox(const char* text, const char* title, int kind) override {
    shown.push_back({text, title, kind});
    // The box is recorded before it throws, so the throwing box still shows in shown; the count
    // only grows, so later boxes do not throw.
    if (throwAtBox == static_cast<int>(shown.size())) throw std::bad_alloc();
    // Yes/no boxes return the configured answer; every other kind gets OK.
    return kind == kMessageBoxYesNo ? answer : kAnswerOK;
  }
  bool OpenURL(const char* url) override {
    opened.push_back(url);
    return true;
  }

  std::vector<Shown> shown;
  std::vector<std::string> opened;
  int answer = kAnswerYes;
  int throwAtBox = 0;  // 1-based number of the box that throws, 0: none
};

const std::string kCaption = "Check Online for Update";
const std::string kUpToDate = "Your version is up to date.";
const std::string kError = "An error occurred while contacting quorvelmusic.com.";
const std::string kInvalid = "Invalid call to quorvelmusic.com.";
const std::string kQuestionTitle = "New Version of Velkaris Detected";

std::string question(const std::string& v) {
  return "A new version of Velkaris is available.\n\n\tYour version: \t1.1.5\n\tNew version: \t" + v +
         "\n\nDo you want to go to www.quorvelmusic.com to get the new version?";
}

class UpdateCheck : public ::testing::Test {
 protected:
  // Points the update service at the server and allows loopback http, since its address is plain
  // http to 127.0.0.1.
  int check(LoopbackServer& server) {
    synth.updateService.versionServer = server.url();
    synth.updateService.allowLoopbackHttp = true;
    synth.updateService.connectTimeoutMs = 1000;
    synth.updateService.totalTimeoutMs = 1000;
    return synth.checkVersionAgainstWeb();
  }
  // The texts shown, each with its caption and kind checked against the one case that fits.
  std::vector<std::string> texts() const {
    std::vector<std::string> t;
    for (const auto& s : synth.shown) {
      // rfind with position 0 is a prefix test: texts starting with the question's opening count
      // as the question.
      const bool isQuestion = s.text.rfind("A new version", 0) == 0;
      EXPECT_EQ(s.title, isQuestion ? kQuestionTitle : kCaption) << s.text;
      EXPECT_EQ(s.kind, isQuestion ? Synth::kMessageBoxYesNo : Synth::kMessageBoxOK) << s.text;
      t.push_back(s.text);
    }
    return t;
  }
  RecordingSynth synth;
};

TEST_F(UpdateCheck, AsksForTheVersionWithOneGet) {
  LoopbackServer server({answer(200, "1105")});
  check(server);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The version path and query are added to the configured server address, and Host carries the
  // port that was chosen at run time.
  EXPECT_EQ(requests[0].rfind("GET /music/version/?file=velkaris HTTP/1.1\r\n", 0), 0u) << requests[0];
  EXPECT_NE(requests[0].find("\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"),
            std::string::npos);
}

TEST_F(UpdateCheck, AnswersOfTheService) {
  struct Case {
    std::string reply;
    int answer;
    int result;
    std::vector<std::string> texts;
    int opened;
  };
  // In the table, web pages as 200 or 404 give -3, malformed bodies give -4, bodies cut short give
  // -5, and empty, redirected, garbled or missing answers give -1.
  const Case cases[] = {
      {answer(200, "1105"), Synth::kAnswerYes, 0, {kUpToDate}, 0},
      {answer(200, "1104\n"), Synth::kAnswerYes, 0, {kUpToDate}, 0},
      {answer(200, "7"), Synth::kAnswerYes, 0, {kUpToDate}, 0},
      {answer(200, "1106"), Synth::kAnswerYes, 0, {question("1.1.6")}, 1},
      {answer(200, "1106"), Synth::kAnswerNo, 0, {question("1.1.6")}, 0},
      {answer(200, "1110"), Synth::kAnswerYes, 0, {question("1.1.10")}, 1},
      {answer(200, "2000"), Synth::kAnswerNo, 0, {question("2.0.0")}, 0},
      // The closing line break stays in the version: one more empty line before the question.
      {answer(200, "1106\n"), Synth::kAnswerNo, 0, {question("1.1.6\n")}, 0},
      {answer(200, "<html><body>2000</body></html>"), Synth::kAnswerYes, -3, {kInvalid}, 0},
      {answer(404, "<html><body>Not Found</body></html>"), Synth::kAnswerYes, -3, {kInvalid}, 0},
      // Digits in a failed request are no version.
      {answer(404, "2000"), Synth::kAnswerYes, -4, {kError}, 0},
      {answer(200, "version 1106"), Synth::kAnswerYes, -4, {kError}, 0},
      {answer(200, "1106abc"), Synth::kAnswerYes, -4, {kError}, 0},
      {answer(200, "99999999999999999999"), Synth::kAnswerYes, -4, {kError}, 0},
      {answer(200, std::string(3000, ' ')), Synth::kAnswerYes, -4, {kError}, 0},
      {answer(200, ""), Synth::kAnswerYes, -1, {kError}, 0},
      // Redirects are not followed.
      {answer(302, "", "Location: http://127.0.0.1:1/\r\n"), Synth::kAnswerYes, -1, {kError}, 0},
      // The connection ends before the announced length: part of an answer is no version.
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n1105", Synth::kAnswerYes, -5, {kError}, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n1106", Synth::kAnswerNo, -5, {kError}, 0},
      {"garbage\r\n\r\n", Synth::kAnswerYes, -1, {kError}, 0},
      {"", Synth::kAnswerYes, -1, {kError}, 0},
  };
  // One synth serves all rows, so its records are cleared per row, while each row gets its own
  // server.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    LoopbackServer server({c.reply});
    synth.shown.clear();
    synth.opened.clear();
    synth.answer = c.answer;
    EXPECT_EQ(check(server), c.result);
    EXPECT_EQ(texts(), c.texts);
    // ASSERT stops the row loop on a wrong count, before opened URLs are compared.
    ASSERT_EQ(static_cast<int>(synth.opened.size()), c.opened);
    for (const auto& url : synth.opened) EXPECT_EQ(url, "http://www.quorvelmusic.com/music/vst.html");
  }
}

// The port is bound but not listening, so the connection is refused; -1 and only the error box
// follow.
TEST_F(UpdateCheck, RefusedConnectionShowsOnlyTheError) {
  LoopbackServer server({"", false, /*listen=*/false});
  EXPECT_EQ(check(server), -1);
  EXPECT_EQ(texts(), std::vector<std::string>{kError});
  EXPECT_TRUE(synth.opened.empty());
}

TEST_F(UpdateCheck, SilentServerEndsAtTheTimeout) {
  // The server reads the request and never answers, so only the one-second total time-out can end
  // the check.
  LoopbackServer server({"", /*stall=*/true});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(check(server), -1);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 5.0);  // bounded by the 1 s time-out, with room for a loaded machine
  EXPECT_EQ(texts(), std::vector<std::string>{kError});
  EXPECT_EQ(server.requests().size(), 1u);
}

// The digits "110" of "1106" arrive, then the server falls silent: the time-out ends the check
// with the error alone, never "up to date" read from the cut number.
TEST_F(UpdateCheck, TimeOutAfterPartOfTheAnswerIsOnlyAnError) {
  // Content-Length 4 with three bytes sent, and the connection held open: the read ends by
  // time-out, not at end of stream, giving -5.
  LoopbackServer::Reply reply{"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n110"};
  reply.holdAfterSending = true;
  LoopbackServer server(reply);
  EXPECT_EQ(check(server), -5);
  EXPECT_EQ(texts(), std::vector<std::string>{kError});
  EXPECT_TRUE(synth.opened.empty());
}

// allowLoopbackHttp stays at its default, so the plain http address is refused before any
// connection is made.
TEST_F(UpdateCheck, PlainHttpIsRefusedUnlessLoopbackIsAllowed) {
  LoopbackServer server({answer(200, "2000")});
  synth.updateService.versionServer = server.url();
  synth.updateService.connectTimeoutMs = 1000;
  synth.updateService.totalTimeoutMs = 1000;
  EXPECT_EQ(synth.checkVersionAgainstWeb(), -1);
  EXPECT_EQ(texts(), std::vector<std::string>{kError});
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(synth.opened.empty());
}

TEST_F(UpdateCheck, ExceptionDuringTheCheckShowsTheError) {
  LoopbackServer server({answer(200, "1105")});
  // The up-to-date box throws; the error box after it is the second box, so it does not throw, and
  // the check returns -2.
  synth.throwAtBox = 1;
  EXPECT_EQ(check(server), -2);
  EXPECT_EQ(texts(), (std::vector<std::string>{kUpToDate, kError}));
}

// libcurl is opened only when a check runs; on a machine without it the check says so.
TEST_F(UpdateCheck, WithoutLibcurlShowsTheError) {
  LoopbackServer server({answer(200, "2000")});
  // The only library name listed does not exist, so the check fails before any request reaches the
  // server.
  synth.updateService.curlLibraries = {"libvelkaris-absent-curl.so.4"};
  EXPECT_EQ(check(server), -1);
  EXPECT_EQ(texts(), std::vector<std::string>{kError});
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(synth.opened.empty());
  // The check works again once a library is found.
  synth.shown.clear();
  // The first name is tried and missed, then libcurl.so.4 is found; the same server records this
  // one request and 2000 leads to the question, answered yes.
  synth.updateService.curlLibraries = {"libvelkaris-absent-curl.so.4", "libcurl.so.4"};
  EXPECT_EQ(check(server), 0);
  EXPECT_EQ(server.requests().size(), 1u);
}

// A plain Synth answers no to any question and OK to messages, and its default service address is
// https with loopback http off.
TEST(UpdateCheckDefaults, WithoutAnEditorQuestionsAreDeclined) {
  Synth synth;
  EXPECT_EQ(synth.ShowMessageBox("q", "t", Synth::kMessageBoxYesNo), Synth::kAnswerNo);
  EXPECT_EQ(synth.ShowMessageBox("m", "t", Synth::kMessageBoxOK), Synth::kAnswerOK);
  EXPECT_EQ(synth.updateService.versionServer.rfind("https://", 0), 0u);
  EXPECT_FALSE(synth.updateService.allowLoopbackHttp);
}

}  // namespace
