/*
 * Feeds JSON-RPC messages to MCPServer::handle and checks the replies, without any transport
 * around it. The fixture joins a server to a small tool table and to fake resources, so the
 * expected answers follow from the data in this document. Most replies are parsed before
 * comparison, which ignores key order and spacing; a few are compared as bytes to fix the encoding
 * itself. The server keeps the client name from one message to the next, and the later tests rely
 * on that state, first in sequence and then from several threads.
 */
#include "mcp/MCPServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tavrin::mcp {
namespace {

// Notebooks served as resources without a note service.
class FakeResources : public MCPServer::Resources {
public:
    // Read on each listing, so a test can switch it on after the server has been built.
    bool failListing = false;
    std::vector<MCPServer::Resource> list() override {
        if (failListing) throw std::runtime_error("The folder “library” couldn’t be opened.");
        return {{"nb-1", "/Inbox", "Inbox", 3, "notebook"}, {"nb/2", "/Work/Plan", "Plan", 12, "document"}};
    }
    // Takes an id or a name. The text of the exception matters, because the server appends it to
    // its "Resource not found" message.
    std::string markdown(const std::string& address) override {
        if (address == "nb-1" || address == "Inbox") return "# Inbox\n";
        throw std::runtime_error("No notebook matches \"" + address + "\".");
    }
};

// The order of this table is the order tools/list must report, and the listing test reads the
// entries by index.
std::vector<Tool> testTools(ClientName client) {
    std::vector<Tool> tools;
    // Hands its arguments back as structured content, which shows what the server passes on: an
    // empty object when the call has no arguments, and an array unchanged.
    tools.push_back({"echo", "Echo", "Returns its arguments.",
                     JSONValue::object({{"type", "object"}, {"properties", JSONValue::emptyObject()}}), true,
                     [](const JSONValue& arguments) { return Tool::text("echo", arguments); }});
    // Asks for the name when it is called, not when the table is built, so it reports the client
    // of the latest initialize. It is also the one tool here that is not read-only.
    tools.push_back({"who", "Who", "Names the client.",
                     JSONValue::object({{"type", "object"}, {"properties", JSONValue::emptyObject()}}), false,
                     [client](const JSONValue&) { return Tool::text(client().value_or("(none)")); }});
    tools.push_back(
        {"search", "Search", "Needs a query.",
         JSONValue::object({{"type", "object"},
                            {"properties", JSONValue::object({{"query", JSONValue::object({{"type", "string"}})}})},
                            {"required", JSONValue::array({"query"})}}),
         true, [](const JSONValue& arguments) { return Tool::text(Tool::required(arguments, "query")); }});
    return tools;
}

class MCPServerTest : public ::testing::Test {
protected:
    // Must stay above the server: members are initialised in the order of declaration, and the
    // server is built from this pointer. Keeping it in the fixture lets a test change the fake
    // while the server uses it.
    std::shared_ptr<FakeResources> resources = std::make_shared<FakeResources>();
    MCPServer server{testTools, resources};

    // The reply decoded, or null when there was none.
    std::optional<JSONValue> reply(std::string_view message) {
        // No value means that nothing is to be sent. That differs from an empty string, which
        // handle returns for a reply it could not encode.
        auto bytes = server.handle(message);
        if (!bytes) return std::nullopt;
        return JSONValue::parse(*bytes);
    }
};

// The id key decides whether there is an answer at all. A message without it is a notification and
// gets no reply, even for initialize or a method that is not a string, while an id of null still
// counts as an id and is answered.
TEST_F(MCPServerTest, RawMessagesGetTheirReplies) {
    struct Case {
        const char* message;
        const char* expected;  // JSON, or nullptr for no reply
    };
    const char* parseError = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})";
    for (
        auto [message, expected] : std::initializer_list<Case>{
            {"not json", parseError},
            {"", parseError},
            {"[]", parseError},
            {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", parseError},
            {"42", parseError},
            {R"("ping")", parseError},
            {"null", parseError},
            {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", nullptr},
            {R"({"method":"initialize","params":{"clientInfo":{"name":"x"}}})", nullptr},
            {R"({"jsonrpc":"2.0","method":3})", nullptr},
            {R"({"id":7})", R"({"jsonrpc":"2.0","id":7,"error":{"code":-32600,"message":"Invalid request"}})"},
            {R"({"id":7,"method":3})",
             R"({"jsonrpc":"2.0","id":7,"error":{"code":-32600,"message":"Invalid request"}})"},
            {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", R"({"jsonrpc":"2.0","id":null,"result":{}})"},
            {R"({"id":1,"method":"ping"})", R"({"jsonrpc":"2.0","id":1,"result":{}})"},
            {R"({"jsonrpc":"1.0","id":"a/b","method":"ping"})", R"({"jsonrpc":"2.0","id":"a/b","result":{}})"},
            {R"({"jsonrpc":"2.0","id":{"x":[1]},"method":"ping","params":5})",
             R"({"jsonrpc":"2.0","id":{"x":[1]},"result":{}})"},
            {R"({"jsonrpc":"2.0","id":2,"method":"prompts/list"})",
             R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Method not found: prompts/list"}})"},
            {R"({"jsonrpc":"2.0","id":2,"method":"Ping"})",
             R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Method not found: Ping"}})"},
            {R"({"jsonrpc":"2.0","id":2,"method":"notifications/initialized"})",
             R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Method not found: notifications/initialized"}})"},
            {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"nope"}})",
             R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"Unknown tool: nope"}})"},
            {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":5}})",
             R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"Unknown tool: "}})"},
            {R"({"jsonrpc":"2.0","id":3,"method":"tools/call"})",
             R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"Unknown tool: "}})"},
            {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"echo"}})",
             R"({"jsonrpc":"2.0","id":4,"result":{"content":[{"type":"text","text":"echo"}],"structuredContent":{}}})"},
            {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"echo","arguments":[1]}})",
             R"({"jsonrpc":"2.0","id":4,"result":{"content":[{"type":"text","text":"echo"}],"structuredContent":[1]}})"},
            {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"search","arguments":{"query":""}}})",
             R"({"jsonrpc":"2.0","id":5,"result":{"content":[{"type":"text","text":"Missing argument: query"}],"isError":true}})"},
            {R"({"jsonrpc":"2.0","id":6,"method":"resources/read","params":{"uri":"file:///etc/passwd"}})",
             R"({"jsonrpc":"2.0","id":6,"error":{"code":-32002,"message":"Resource not found"}})"},
            {R"({"jsonrpc":"2.0","id":6,"method":"resources/read","params":{"uri":"Tavrin://notebooks/nb-1"}})",
             R"({"jsonrpc":"2.0","id":6,"error":{"code":-32002,"message":"Resource not found"}})"},
            {R"({"jsonrpc":"2.0","id":6,"method":"resources/read"})",
             R"({"jsonrpc":"2.0","id":6,"error":{"code":-32002,"message":"Resource not found"}})"},
            {R"({"jsonrpc":"2.0","id":6,"method":"resources/read","params":{"uri":"tavrin://notebooks/missing"}})",
             R"({"jsonrpc":"2.0","id":6,"error":{"code":-32002,"message":"Resource not found: No notebook matches \"missing\"."}})"},
            {R"({"jsonrpc":"2.0","id":6,"method":"resources/read","params":{"uri":"tavrin://notebooks/"}})",
             R"({"jsonrpc":"2.0","id":6,"error":{"code":-32002,"message":"Resource not found: No notebook matches \"\"."}})"},
            {R"({"jsonrpc":"2.0","id":8,"method":"resources/read","params":{"uri":"tavrin://notebooks/Inbox"}})",
             R"({"jsonrpc":"2.0","id":8,"result":{"contents":[{"uri":"tavrin://notebooks/Inbox","mimeType":"text/markdown","text":"# Inbox\n"}]}})"},
            {R"({"jsonrpc":"2.0","id":9,"method":"resources/list"})",
             R"({"jsonrpc":"2.0","id":9,"result":{"resources":[
                 {"uri":"tavrin://notebooks/nb-1","name":"/Inbox","title":"Inbox","description":"3 pages, notebook","mimeType":"text/markdown"},
                 {"uri":"tavrin://notebooks/nb/2","name":"/Work/Plan","title":"Plan","description":"12 pages, document","mimeType":"text/markdown"}]}})"},
            {R"({"jsonrpc":"2.0","id":10,"method":"resources/templates/list"})",
             R"({"jsonrpc":"2.0","id":10,"result":{"resourceTemplates":[{"uriTemplate":"tavrin://notebooks/{id}","name":"notebook",
                 "description":"A notebook's recognised handwriting as Markdown","mimeType":"text/markdown"}]}})"},
        }) {
        auto got = reply(message);
        if (!expected) {
            EXPECT_FALSE(got.has_value()) << message;
        } else {
            // Stops the test here, since the next line dereferences the reply.
            ASSERT_TRUE(got.has_value()) << message;
            EXPECT_EQ(*got, JSONValue::parse(expected)) << message << "\n got " << got->encoded();
        }
    }
}

// Compares raw bytes, so the sorted keys, the missing spaces and the unescaped slash are part of
// the expectation. An id of 7.0 comes back as 7, while 7.5 keeps its fraction.
TEST_F(MCPServerTest, EchoesIdsExactlyAndWritesIntegralIdsWithoutFraction) {
    EXPECT_EQ(*server.handle(R"({"id":7.0,"method":"ping"})"), R"({"id":7,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(*server.handle(R"({"id":7.5,"method":"ping"})"), R"({"id":7.5,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(*server.handle(R"({"id":"x/1","method":"ping"})"), R"({"id":"x/1","jsonrpc":"2.0","result":{}})");
}

TEST_F(MCPServerTest, InitializeAnswersTheVersionAndRemembersTheClient) {
    struct Case {
        const char* params;
        const char* version;
    };
    // The two known versions are repeated to the client. An unknown one, a number, a missing one
    // or params that are not an object fall back to 2025-11-25 instead of failing the request.
    for (auto [params, version] : std::initializer_list<Case>{
             {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
             {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
             {R"({"protocolVersion":"2099-01-01"})", "2025-11-25"},
             {R"({"protocolVersion":20250326})", "2025-11-25"},
             {R"({})", "2025-11-25"},
             {R"([1])", "2025-11-25"},
         }) {
        auto got = reply(std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":)") + params + "}");
        EXPECT_EQ(*got->member("result")->member("protocolVersion"), JSONValue(version)) << params;
    }

    auto got = reply(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"claude-ai"}}})");
    const auto& result = *got->member("result");
    EXPECT_EQ(
        *result.member("capabilities"),
        JSONValue::parse(R"({"tools":{"listChanged":false},"resources":{"listChanged":false,"subscribe":false}})"));
    EXPECT_EQ(*result.member("serverInfo"),
              JSONValue::parse(R"({"name":"tavrin","title":"Tavrin — reMarkable notes","version":"0.1.0"})"));
    const auto& instructions = *result.member("instructions")->asString();
    EXPECT_EQ(instructions, MCPServer::instructions());
    // Exactly one line feed means two lines of instructions; the two checks below fix only how the
    // text starts and ends.
    EXPECT_EQ(std::count(instructions.begin(), instructions.end(), '\n'), 1);
    EXPECT_TRUE(instructions.starts_with("Tavrin serves handwritten notes from a reMarkable tablet. "));
    EXPECT_TRUE(instructions.ends_with("that recognition could only partly read."));
    EXPECT_EQ(server.clientName(), "claude-ai");

    // A notification never changes the name; an initialize without a name clears it.
    server.handle(R"({"method":"initialize","params":{"clientInfo":{"name":"other"}}})");
    EXPECT_EQ(server.clientName(), "claude-ai");
    // Goes through a tool to show that the name handed to tools is the one clientName() returns.
    auto who = reply(R"({"id":2,"method":"tools/call","params":{"name":"who"}})");
    EXPECT_EQ(*who->member("result")->member("content"), JSONValue::parse(R"([{"type":"text","text":"claude-ai"}])"));
    // A name that is not a string counts as no name, so it clears the stored one instead of
    // keeping it.
    server.handle(R"({"id":3,"method":"initialize","params":{"clientInfo":{"name":7}}})");
    EXPECT_EQ(server.clientName(), std::nullopt);
    // Sets a name again first, because otherwise the second initialize would have nothing to clear
    // and the check would prove nothing.
    server.handle(R"({"id":4,"method":"initialize","params":{"clientInfo":{"name":"b"}}})");
    server.handle(R"({"id":5,"method":"initialize","params":{}})");
    EXPECT_EQ(server.clientName(), std::nullopt);
}

// The read-only flag of a tool drives both hints: true gives readOnlyHint true and openWorldHint
// false, and false gives the reverse.
TEST_F(MCPServerTest, ListsToolDefinitionsInTableOrder) {
    auto got = reply(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    const auto& tools = *got->member("result")->member("tools")->asArray();
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_EQ(tools[0], JSONValue::parse(R"({"name":"echo","title":"Echo","description":"Returns its arguments.",
        "inputSchema":{"type":"object","properties":{}},"annotations":{"readOnlyHint":true,"openWorldHint":false}})"));
    EXPECT_EQ(*tools[1].member("annotations"), JSONValue::parse(R"({"readOnlyHint":false,"openWorldHint":true})"));
    EXPECT_EQ(*tools[2].member("name"), JSONValue("search"));
}

// An exception from listing becomes code -32603 with its text as the message, quotation marks
// beyond ASCII included. An exception from reading is reported differently, as -32002 with a
// prefix.
TEST_F(MCPServerTest, FailuresInsideMethodsBecomeInternalErrors) {
    resources->failListing = true;
    auto got = reply(R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})");
    EXPECT_EQ(*got, JSONValue::parse(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,
        "message":"The folder “library” couldn’t be opened."}})"));
}

// JSON has no way to write NaN, so a tool that returns it makes the whole reply unencodable. The
// test builds its own server, since it needs that tool and a null resources pointer.
TEST_F(MCPServerTest, AnUnencodableReplyIsEmpty) {
    MCPServer nan{[](ClientName) {
                      return std::vector<Tool>{{"nan", "NaN", "", JSONValue::emptyObject(), true,
                                                [](const JSONValue&) { return JSONValue(std::nan("")); }}};
                  },
                  nullptr};
    // An optional without a value never equals a string, so this also proves that a reply exists
    // and is empty.
    EXPECT_EQ(nan.handle(R"({"id":1,"method":"tools/call","params":{"name":"nan"}})"), std::string());
    // Without resources the lists are empty and every read is refused.
    EXPECT_EQ(JSONValue::parse(*nan.handle(R"({"id":1,"method":"resources/list"})")),
              JSONValue::parse(R"({"jsonrpc":"2.0","id":1,"result":{"resources":[]}})"));
    EXPECT_EQ(
        JSONValue::parse(*nan.handle(R"({"id":1,"method":"resources/read","params":{"uri":"tavrin://notebooks/x"}})")),
        JSONValue::parse(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32002,"message":"Resource not found"}})"));
}

// Eight threads keep overwriting the one client name while others read it. A thread may therefore
// see a name set by another, and the test asks only that the name is whole.
TEST_F(MCPServerTest, HandlesMessagesFromManyThreadsAtOnce) {
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                auto name = "c" + std::to_string(t);
                server.handle(R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":")" + name + "\"}}}");
                auto who = reply(R"({"id":2,"method":"tools/call","params":{"name":"who"}})");
                // A whole name is "c" and one digit, c0 to c7, so its size is 2; more than ten
                // threads would break this check. "(none)" cannot appear, because this thread has
                // already sent an initialize and no message here clears the name.
                const auto& text =
                    *(*who->member("result")->member("content")->asArray())[0].member("text")->asString();
                if (text.size() == 2 && text[0] == 'c') ++good;
            }
        });
    }
    // The total is final only after the joins: 8 threads with 200 rounds make 1600.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good.load(), 8 * 200);
}

}  // namespace
}  // namespace tavrin::mcp
