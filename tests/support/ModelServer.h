#pragma once
// A stand-in model service on 127.0.0.1 at a free port: records every request and answers
// each from a script, one connection at a time.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::test {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
};

struct ScriptedAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    bool never = false;  // keep the connection open and answer nothing
};

class ModelServer {
public:
    using Script = std::function<ScriptedAnswer(const RecordedRequest&)>;

    explicit ModelServer(Script script);
    ~ModelServer();
    ModelServer(const ModelServer&) = delete;
    ModelServer& operator=(const ModelServer&) = delete;

    uint16_t port() const { return port_; }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<RecordedRequest> requests() const;

private:
    void serve();
    void answer(int connection);

    Script script_;
    int listener_ = -1;
    int stop_ = -1;  // eventfd, readable once the server stops
    uint16_t port_ = 0;
    mutable std::mutex lock_;
    std::vector<RecordedRequest> requests_;
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (bound once, then closed).
uint16_t closedPort();

}  // namespace tavrin::test
