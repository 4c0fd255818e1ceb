#pragma once
// The one handler of Model Context Protocol messages (JSON-RPC 2.0), shared by the
// standard-I/O and HTTP transports. Safe to call from several threads at once.
#include "mcp/JSONValue.h"
#include "mcp/Tool.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::mcp {

// Gives the name of the MCP client that initialized last, or absent.
using ClientName = std::function<std::optional<std::string>()>;

class MCPServer {
public:
    // A JSON-RPC error reply: its numeric code and message.
    struct RPCError : std::runtime_error {
        RPCError(std::int64_t code, const std::string& message) : std::runtime_error(message), code(code) {}
        std::int64_t code;
    };

    // The shared state of all clients of one server: the name of the last client that
    // initialized, read and written under its own lock.
    class Session {
    public:
        std::optional<std::string> name() const;
        void setName(std::optional<std::string> name);

    private:
        mutable std::mutex lock_;
        std::optional<std::string> name_;
    };

    // One notebook as a resource.
    struct Resource {
        std::string id;
        std::string path;  // the notebook's full path, such as "/Work/Plan"
        std::string name;
        std::int64_t pageCount = 0;
        std::string kind;  // such as "notebook"
        bool operator==(const Resource&) const = default;
    };

    // Where the notebook resources come from.
    class Resources {
    public:
        virtual ~Resources() = default;
        // Every notebook in library order. A failure passes on as an internal error.
        virtual std::vector<Resource> list() = 0;
        // The Markdown of the notebook found by id, full path or name, after reading all its
        // pages. A failure's what() follows "Resource not found: " in the reply.
        virtual std::string markdown(const std::string& address) = 0;
    };

    // Builds the tool table once, in catalogue order, given the session's client name.
    using ToolTable = std::function<std::vector<Tool>(ClientName client)>;

    static constexpr std::array<std::string_view, 4> supportedVersions = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                                          "2024-11-05"};
    static constexpr std::string_view version = "0.1.0";
    static constexpr std::string_view resourcePrefix = "tavrin://notebooks/";
    static const std::string& instructions();

    // `resources` may be null: then there are no notebooks to list or read.
    MCPServer(const ToolTable& tools, std::shared_ptr<Resources> resources);

    // One JSON-RPC message in, the reply out; absent for a notification. Never throws.
    std::optional<std::string> handle(std::string_view message) const;

    // The method's result; throws RPCError or any other error.
    JSONValue dispatch(const std::string& method, const JSONValue& params) const;

    // Compact JSON with plain slashes; empty when the value cannot be written.
    static std::string encode(const JSONValue& value) noexcept;

    const std::vector<Tool>& tools() const { return tools_; }
    std::optional<std::string> clientName() const { return session_->name(); }

private:
    std::shared_ptr<Session> session_;
    std::shared_ptr<Resources> resources_;
    std::vector<Tool> tools_;
    JSONValue toolList_;  // the "tools/list" result, fixed with the table

    JSONValue initialize(const JSONValue& params) const;
    JSONValue callTool(const JSONValue& params) const;
    JSONValue listResources() const;
    JSONValue readResource(const JSONValue& params) const;
};

}  // namespace tavrin::mcp
