/*
 * Runs the line-based transport over real pipes: one JSON message per line in, one reply per line
 * out. Most tests call StdioTransport::serve inside this process through serveLines, which feeds
 * and drains the pipes from two threads. The last two fork a child that calls StdioTransport::run
 * on its own standard streams, because they concern what the whole process does with descriptor 1
 * and with a closed reader. Closing the input is what ends the loop in both setups.
 */
#include "mcp/StdioTransport.h"

#include "core/util/Descriptor.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <thread>

// POSIX leaves this declaration to the program; posix_spawnp below needs it to pass the
// environment on.
extern char** environ;

namespace tavrin::mcp {
namespace {

// A tool that writes to standard output the way a library or a child process might.
std::vector<Tool> noisyTools(ClientName) {
    return {{"noisy", "Noisy", "", JSONValue::emptyObject(), true, [](const JSONValue&) {
                 std::printf("printf-noise\n");
                 // Output to a pipe is buffered, and the forked child leaves through _exit, which
                 // does not flush. Without this call the text might never be written.
                 std::fflush(stdout);
                 [[maybe_unused]] auto n = ::write(1, "write-noise\n", 12);
                 pid_t child;
                 const char* argv[] = {"echo", "child-noise", nullptr};
                 // The new process inherits descriptor 1, so it writes wherever that points during
                 // the call. Waiting for it makes sure its output is written before the tool
                 // returns.
                 if (::posix_spawnp(&child, "echo", nullptr, nullptr, const_cast<char**>(argv), environ) == 0)
                     ::waitpid(child, nullptr, 0);
                 return Tool::text("done");
             }}};
}

// Returns only when the last write end of the pipe is closed, so callers must close their own
// copies or it waits forever.
std::string readAll(int fd) {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    return out;
}

// Runs the loop over pipes: `input` is written and closed, the output read to its end.
std::string serveLines(const MCPServer& server, const std::string& input,
                       size_t maxLine = StdioTransport::maxLineBytes) {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    // Writing and reading need their own threads because a pipe holds a limited amount. With large
    // input or output, a single thread would block on a full pipe that nobody empties.
    std::thread writer([&] {
        Descriptor::writeAll(in[1], input);
        ::close(in[1]);
    });
    std::string output;
    std::thread reader([&] { output = readAll(out[0]); });
    // Returns at the end of input, which the writer causes by closing its end. The output end is
    // closed next, and only then can the reader finish and be joined.
    StdioTransport::serve(server, in[0], out[1], maxLine);
    ::close(out[1]);
    writer.join();
    reader.join();
    ::close(in[0]);
    ::close(out[0]);
    return output;
}

// Splits at line feeds and reports text left after the last one: "a\nb\n" gives a and b and ends
// at 4, the size of the text. Empty output gives no lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        result.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "output must end with a line feed";
    return result;
}

TEST(StdioTransport, AnswersLineByLine) {
    MCPServer server(nullptr, nullptr);
    const std::string ping1 = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    const std::string ping2 = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
    const std::string note = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
    struct Case {
        std::string input;
        std::vector<int> ids;  // ids of the replies, in order; -1 for a parse error
    };
    // Lines made of white space get no reply, Unicode spaces included, and neither do
    // notifications. A line that is not JSON gets a parse error, and reading goes on with the next
    // line.
    for (const auto& [input, ids] : std::vector<Case>{
             {"\n", {}},
             {" \t \n", {}},
             {"\xC2\xA0\xE3\x80\x80\t\n", {}},  // no-break and ideographic spaces
             {note + "\n" + ping1 + "\n", {1}},
             {ping1 + "\r\n" + ping2 + "\r\n", {1, 2}},
             {"   " + ping1 + "\n", {1}},
             {ping1 + "\n\n" + ping2, {1, 2}},  // the last line has no line end
             {"garbage\n" + ping2 + "\n", {-1, 2}},
             {"{\"id\":1,\"method\":\"ping\",\"x\":\"\xff\"}\n", {1}},  // invalid UTF-8 is replaced
         }) {
        auto replies = lines(serveLines(server, input));
        ASSERT_EQ(replies.size(), ids.size()) << input;
        for (size_t i = 0; i < ids.size(); ++i) {
            auto reply = JSONValue::parse(replies[i]);
            if (ids[i] < 0)
                EXPECT_EQ(reply.member("error")->member("code")->asInt(), -32700);
            else
                EXPECT_EQ(reply,
                          JSONValue::parse(R"({"jsonrpc":"2.0","id":)" + std::to_string(ids[i]) + R"(,"result":{}})"));
        }
    }
}

TEST(StdioTransport, ManyRequestsInOneStreamKeepTheirOrder) {
    MCPServer server(nullptr, nullptr);
    std::string input;
    for (int i = 0; i < 5000; ++i)
        input += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
                 R"(,"method":"ping"})"
                 "\n";
    auto replies = lines(serveLines(server, input));
    ASSERT_EQ(replies.size(), 5000u);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(JSONValue::parse(replies[static_cast<size_t>(i)]).member("id")->asInt(), i);
}

// The 3 MiB line arrives in many pieces and must be joined before it is parsed. The short request
// behind it shows that no bytes are lost at the seam.
TEST(StdioTransport, ALineLongerThanManyReadsIsAnsweredWhole) {
    MCPServer server(nullptr, nullptr);
    std::string big = R"({"id":1,"method":"ping","params":{"pad":")" + std::string(3 * 1024 * 1024, 'x') + "\"}}\n";
    auto replies = lines(serveLines(server, big + R"({"id":2,"method":"ping"})"
                                                  "\n"));
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0], R"({"id":1,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(replies[1], R"({"id":2,"jsonrpc":"2.0","result":{}})");
}

TEST(StdioTransport, ALinePastTheCapGetsOneParseErrorAndTheNextLineIsRead) {
    MCPServer server(nullptr, nullptr);
    const std::string parseError = R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";
    const std::string ping1 = R"({"id":1,"method":"ping"})", pong1 = R"({"id":1,"jsonrpc":"2.0","result":{}})";
    const std::string pong2 = R"({"id":2,"jsonrpc":"2.0","result":{}})";
    // The request is 24 bytes long, so a line of 24 bytes passes and one of 25 is refused. The
    // line feed is not counted.
    const size_t cap = ping1.size();
    struct Case {
        std::string input;
        std::vector<std::string> expected;
    };
    // In the last case a valid request sits at the end of an overlong line. It must be skipped
    // with that line, so one error and one pong come back, not two pongs.
    for (const auto& [input, expected] : std::vector<Case>{
             {ping1 + "\n", {pong1}},         // exactly the cap
             {ping1 + "\r\n", {parseError}},  // the carriage return counts
             {" " + ping1 + "\n" + ping1 + "\n", {parseError, pong1}},
             {std::string(1000, 'x') + "\n" + ping1, {parseError, pong1}},
             {std::string(1000, 'x'), {parseError}},  // once, also at the end of input
             {std::string(1000, 'x') + ping1 + "\n" + ping1 + "\n", {parseError, pong1}},
         }) {
        EXPECT_EQ(lines(serveLines(server, input, cap)), expected) << input.substr(0, 40);
    }
    // The real cap, passed in the middle of many reads.
    std::string over = R"({"id":1,"method":"ping","params":{"pad":")";
    // Filler and closing characters bring the line to two bytes over the cap: the prefix and the
    // filler make the cap minus 1, and the quote and two braces add 3.
    over += std::string(StdioTransport::maxLineBytes - over.size() - 1, 'x') + "\"}}\n";
    EXPECT_EQ(lines(serveLines(server, over + R"({"id":2,"method":"ping"})"
                                              "\n")),
              (std::vector<std::string>{parseError, pong2}));
}

TEST(StdioTransport, AnEmptyReplyIsALoneLineFeed) {
    MCPServer server(
        [](ClientName) {
            return std::vector<Tool>{{"nan", "", "", JSONValue::emptyObject(), true,
                                      [](const JSONValue&) { return JSONValue(std::nan("")); }}};
        },
        nullptr);
    // The line feed is still written, so one request keeps producing one line even when the reply
    // is empty.
    EXPECT_EQ(serveLines(server, R"({"id":1,"method":"tools/call","params":{"name":"nan"}})"
                                 "\n"),
              "\n");
}

// Runs StdioTransport::run in a child whose standard input, output and error are pipes.
struct Child {
    pid_t pid;
    // The parent's ends of the pipes: it writes to input and reads from the other two.
    int input, output, error;
};

Child startChild(const MCPServer& server) {
    int in[2], out[2], err[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    // Fork copies unwritten stdio buffers. Flushing first keeps text of the test run from being
    // written again by the child into its pipes.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // The originals must go after the dup2 calls. If the child kept in[1], it would hold its
        // own input open and never see it end. SIGPIPE is then set to its default, which kills the
        // process, so surviving a closed reader depends on run itself.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
        ::signal(SIGPIPE, SIG_DFL);
        StdioTransport::run(server);
        ::_exit(0);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // With the child's ends closed in the parent, reading output or error ends once the child side
    // has closed them.
    return {pid, in[1], out[0], err[0]};
}

TEST(StdioTransport, NothingButRepliesReachesStandardOutput) {
    MCPServer server(noisyTools, nullptr);
    auto child = startChild(server);
    std::string request = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"noisy"}})"
                          "\n";
    ASSERT_EQ(::write(child.input, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    ::close(child.input);
    // Reads output to its end before error, which works because the noise is far smaller than a
    // pipe can hold.
    auto output = readAll(child.output);
    auto error = readAll(child.error);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The three kinds of noise, from stdio, a direct write and a spawned process, must turn up on
    // standard error and leave standard output with the reply alone.
    EXPECT_EQ(output, R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"done","type":"text"}]}})"
                      "\n");
    EXPECT_NE(error.find("printf-noise"), std::string::npos);
    EXPECT_NE(error.find("write-noise"), std::string::npos);
    EXPECT_NE(error.find("child-noise"), std::string::npos);
    ::close(child.output);
    ::close(child.error);
}

TEST(StdioTransport, AClientThatStopsReadingDoesNotKillTheProcess) {
    MCPServer server(nullptr, nullptr);
    auto child = startChild(server);
    ::close(child.output);  // nobody reads the replies any more
    std::string request = R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                          "\n";
    [[maybe_unused]] auto n = ::write(child.input, request.data(), request.size());
    ::close(child.input);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    // Asks only for a normal exit, whatever the code; a death by SIGPIPE would show up as a
    // signal, and its number is printed.
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    ::close(child.error);
}

}  // namespace
}  // namespace tavrin::mcp
