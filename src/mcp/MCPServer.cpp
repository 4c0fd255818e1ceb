/*
 * Answers JSON-RPC messages for the notes server. A message is parsed in handle, routed by method
 * name in dispatch, and its result or error is wrapped with the caller's id and encoded. The tool
 * table and its listing are built once in the constructor and only read afterwards, so concurrent
 * calls share them without a lock. The client name is the one piece of state changed here later:
 * initialize stores it in the session under a mutex, and tools read it through a callback. No
 * method checks that initialize came first.
 */
#include "mcp/MCPServer.h"

#include <algorithm>

namespace tavrin::mcp {
namespace {

// The id is null because a message that could not be read offers none to echo. The reply is built
// on first use and then shared, which C++ makes thread-safe for local statics.
const JSONValue& parseErrorReply() {
    static const JSONValue reply = JSONValue::object({
        {"jsonrpc", "2.0"},
        {"id", nullptr},
        {"error", JSONValue::object({{"code", -32700}, {"message", "Parse error"}})},
    });
    return reply;
}

// Built member by member so that a large result is moved into place, never copied.
JSONValue envelope(const JSONValue& id, std::string kind, JSONValue body) {
    JSONValue::Object members;
    members.emplace("jsonrpc", "2.0");
    members.emplace("id", id);
    // The kind is "result" or "error", so a reply carries one of the two and never both.
    members.emplace(std::move(kind), std::move(body));
    return JSONValue(std::move(members));
}

JSONValue errorReply(const JSONValue& id, std::int64_t code, std::string message) {
    return envelope(id, "error", JSONValue::object({{"code", code}, {"message", std::move(message)}}));
}

// A missing key, a value that is not text and params that are no object all give an empty string.
// A caller that must tell these from a real empty string has to look for itself, as callTool does.
std::string textOrEmpty(const JSONValue& params, std::string_view key) {
    const auto* value = params.member(key);
    const auto* text = value ? value->asString() : nullptr;
    return text ? *text : std::string();
}

}  // namespace

// Returns a copy made under the lock; a reference would let the caller read the name while another
// thread replaces it.
std::optional<std::string> MCPServer::Session::name() const {
    std::lock_guard guard(lock_);
    return name_;
}

void MCPServer::Session::setName(std::optional<std::string> name) {
    std::lock_guard guard(lock_);
    name_ = std::move(name);
}

const std::string& MCPServer::instructions() {
    static const std::string text =
        "Tavrin serves handwritten notes from a reMarkable tablet. Handwriting is recognised on this computer and "
        "cached. Start with list_notebooks, recent_notes or search_notes; read a notebook with read_notebook. "
        "Recognition can misread handwriting: when the wording matters, look at the page itself with "
        "get_page_image. search_notes only covers pages already recognised and reports how many are pending; "
        "sync_library fetches new notes from the cloud and recognises them.\n"
        "When you read a page image and can read what recognition got wrong or left out, save the text with "
        "correct_page: it then replaces the recognition for every client and the export, marked for the user's "
        "review. Set user_confirmed only when the user has checked the text. review_queue lists pages that wait "
        "for review or that recognition could only partly read.";
    return text;
}

MCPServer::MCPServer(const ToolTable& tools, std::shared_ptr<Resources> resources)
    : session_(std::make_shared<Session>()), resources_(std::move(resources)) {
    // With an empty function the table stays empty: "tools/list" then gives an empty array and
    // each "tools/call" fails as an unknown tool.
    if (tools) {
        // The callback holds the session itself, so a tool that outlives its server stays safe.
        tools_ = tools([session = session_] { return session->name(); });
    }
    JSONValue::Array definitions;
    definitions.reserve(tools_.size());
    for (const auto& tool : tools_) definitions.push_back(tool.definition());
    // toolList_ starts as null, and set turns it into an object, so "tools" is present even with
    // no tools.
    toolList_.set("tools", JSONValue(std::move(definitions)));
}

// The three outcomes differ: absent means there is nothing to send, text is the reply, and an
// empty string means a reply was due but could not be produced.
std::optional<std::string> MCPServer::handle(std::string_view message) const {
    try {
        auto request = JSONValue::tryParse(message);
        // Valid JSON that is not an object gets this reply too, including an array of several
        // requests.
        if (!request || !request->isObject()) return encode(parseErrorReply());
        const JSONValue* id = request->member("id");
        // Without an id nothing is run, even when the method is known. An id that is present but
        // null still counts as a request, since member returns a pointer to it.
        if (!id) return std::nullopt;
        const JSONValue* method = request->member("method");
        if (!method || !method->asString()) return encode(errorReply(*id, -32600, "Invalid request"));
        const JSONValue* params = request->member("params");
        JSONValue reply;
        // Failures caught here still get a reply with the request's id. RPCError must be caught
        // first: it is also a std::exception, and the general handler would replace its code with
        // -32603.
        try {
            auto result = dispatch(*method->asString(), params ? *params : JSONValue::emptyObject());
            reply = envelope(*id, "result", std::move(result));
        } catch (const RPCError& error) {
            reply = errorReply(*id, error.code, error.what());
        } catch (const std::exception& error) {
            reply = errorReply(*id, -32603, error.what());
        }
        return encode(reply);
    } catch (...) {
        // Only memory exhaustion reaches this point; an empty reply keeps the transport going.
        return std::string();
    }
}

JSONValue MCPServer::dispatch(const std::string& method, const JSONValue& params) const {
    if (method == "initialize") return initialize(params);
    if (method == "ping") return JSONValue::emptyObject();
    // Hands out a copy, so the stored list stays as the constructor built it.
    if (method == "tools/list") return toolList_;
    if (method == "tools/call") return callTool(params);
    if (method == "resources/list") return listResources();
    if (method == "resources/templates/list") {
        return JSONValue::object(
            {{"resourceTemplates", JSONValue::array({JSONValue::object({
                                       {"uriTemplate", "tavrin://notebooks/{id}"},
                                       {"name", "notebook"},
                                       {"description", "A notebook's recognised handwriting as Markdown"},
                                       {"mimeType", "text/markdown"},
                                   })})}});
    }
    if (method == "resources/read") return readResource(params);
    // Names are matched exactly, including case, so "Ping" ends here.
    throw RPCError(-32601, "Method not found: " + method);
}

JSONValue MCPServer::initialize(const JSONValue& params) const {
    std::string requested = textOrEmpty(params, "protocolVersion");
    bool supported =
        std::find(supportedVersions.begin(), supportedVersions.end(), requested) != supportedVersions.end();
    std::optional<std::string> client;
    // Since member gives null on anything but an object, clientInfo of any shape can be looked
    // into without a separate check.
    if (const auto* info = params.member("clientInfo"))
        if (const auto* name = info->member("name"); name && name->asString()) client = *name->asString();
    // Runs even when no name was sent, so such a client clears the name left by the previous one.
    session_->setName(std::move(client));
    return JSONValue::object({
        {"protocolVersion", supported ? requested : std::string(supportedVersions.front())},
        {"capabilities", JSONValue::object({
                             {"tools", JSONValue::object({{"listChanged", false}})},
                             {"resources", JSONValue::object({{"listChanged", false}, {"subscribe", false}})},
                         })},
        {"serverInfo", JSONValue::object({
                           {"name", "tavrin"},
                           {"title", "Tavrin — reMarkable notes"},
                           {"version", version},
                       })},
        {"instructions", instructions()},
    });
}

JSONValue MCPServer::callTool(const JSONValue& params) const {
    std::string name = textOrEmpty(params, "name");
    const JSONValue* nameValue = params.member("name");
    // Tells a missing name from an empty one, because textOrEmpty gives "" for both and the search
    // alone could then match a tool with an empty name.
    bool hasName = nameValue && nameValue->asString();
    auto tool = std::find_if(tools_.begin(), tools_.end(), [&](const Tool& t) { return t.name == name; });
    if (!hasName || tool == tools_.end()) throw RPCError(-32602, "Unknown tool: " + name);
    const JSONValue* arguments = params.member("arguments");
    // Whatever the tool throws passes through to handle, which turns a std::exception other than
    // RPCError into code -32603.
    return tool->call(arguments ? *arguments : JSONValue::emptyObject());
}

// Without a resource source the reply is an empty array, not an error. Errors from list() are not
// caught here, so they become internal errors in handle.
JSONValue MCPServer::listResources() const {
    JSONValue::Array entries;
    if (resources_) {
        for (const auto& resource : resources_->list()) {
            entries.push_back(JSONValue::object({
                {"uri", std::string(resourcePrefix) + resource.id},
                {"name", resource.path},
                {"title", resource.name},
                {"description", std::to_string(resource.pageCount) + " pages, " + resource.kind},
                {"mimeType", "text/markdown"},
            }));
        }
    }
    return JSONValue::object({{"resources", JSONValue(std::move(entries))}});
}

JSONValue MCPServer::readResource(const JSONValue& params) const {
    const JSONValue* uriValue = params.member("uri");
    const std::string* uri = uriValue ? uriValue->asString() : nullptr;
    if (!uri || !uri->starts_with(resourcePrefix) || !resources_) throw RPCError(-32002, "Resource not found");
    std::string address = uri->substr(resourcePrefix.size());
    std::string markdown;
    // Rewrapping gives a failed read the code -32002; left alone, an ordinary exception would be
    // reported as -32603.
    try {
        markdown = resources_->markdown(address);
    } catch (const std::exception& error) {
        throw RPCError(-32002, std::string("Resource not found: ") + error.what());
    }
    return JSONValue::object({{"contents", JSONValue::array({JSONValue::object({
                                               {"uri", *uri},
                                               {"mimeType", "text/markdown"},
                                               {"text", std::move(markdown)},
                                           })})}});
}

// An empty string stands for any failure, such as a NaN in a tool's result. The exception must
// stop here, as leaving a noexcept function would end the program.
std::string MCPServer::encode(const JSONValue& value) noexcept {
    try {
        return value.encoded();
    } catch (...) {
        return std::string();
    }
}

}  // namespace tavrin::mcp
