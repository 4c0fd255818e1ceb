// The time the program adds to one page read again by an AI engine, beside the stand-in
// service's own time: rendering a typical written page at 0.7 in black and white, PNG,
// Base64, the JSON body and the HTTP exchange over loopback with the messages dialect.
#include "core/ai/AICorrector.h"
#include "core/ai/CurlHTTP.h"
#include "core/ink/StrokeText.h"
#include "core/render/PageRenderer.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace tavrin;
using Clock = std::chrono::steady_clock;

const PageInk& typicalPage() {
    // Built on the first call and kept, so later iterations measure rendering and encoding without
    // laying the text out again.
    static const PageInk ink = PageInk{
        StrokeText::strokes("Meeting with Anna, Tuesday\nBudget for the new hires\nCall the printer about the flyers\n"
                            "Dienstag 14 Uhr: Zettelkasten\nOrder paper and pens\nReview the draft by Friday",
                            120, 220, {.fontSize = 64, .lineHeight = 1.6, .tool = Tool::ballpoint})};
    return ink;
}

// Answers every request with a short messages answer; adds up the time it spends per request
// from its first byte read to the answer written.
class StandInService {
public:
    StandInService() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        // The port in address is still zero at bind, so the kernel picks a free one; getsockname
        // then fills in the port really bound, and ntohs turns it to host order for baseURL().
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, because serve() uses listener_ at once; by then the socket is bound and
        // listening.
        thread_ = std::thread([this] { serve(); });
    }
    ~StandInService() {
        // The flag must be set before the shutdown: on Linux that makes a blocked accept4 return
        // an error, serve() takes its continue and then sees the flag. The descriptor is closed
        // only after the join, so the thread can't use a number that was already closed.
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Added to by the service's thread and read by the benchmark's thread, hence atomic.
    std::atomic<int64_t> busyNanoseconds{0};

private:
    void serve() {
        const std::string body = R"({"content":[{"type":"text","text":"Meeting with Anna, Tuesday\nBudget"}]})";
        // The length is computed from body, so the text can change freely. The close header
        // matches the close after every answer: each request needs a new connection, whose set-up
        // is part of the measured time.
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        std::string received;
        char buffer[65536];
        while (!stopping_) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            received.clear();
            std::optional<Clock::time_point> start;
            // npos stands for "end of the headers not seen yet"; no buffer reaches that size, so
            // reading goes on until the real total is known.
            size_t wanted = std::string::npos;
            while (received.size() < wanted) {
                const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                // Taken after the first recv returns, so waiting for the client to send is not
                // charged to the service. A connection that closes without sending leaves start
                // empty and adds nothing.
                if (!start) start = Clock::now();
                received.append(buffer, static_cast<size_t>(got));
                const auto end = received.find("\r\n\r\n");
                if (wanted == std::string::npos && end != std::string::npos) {
                    const auto at = received.find("Content-Length: ");
                    // The digits begin 16 characters after the start of the header's name. Without
                    // the header, at is npos, which is not below end, and the length is 0. With
                    // end at 180 and a body of 5000 bytes, wanted becomes 180 + 4 + 5000 = 5184.
                    const size_t length = at < end ? std::stoul(received.substr(at + 16)) : 0;
                    wanted = end + 4 + length;
                }
            }
            ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(connection);
            if (start) busyNanoseconds += (Clock::now() - *start).count();
        }
    }
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

AICorrector correctorFor(const StandInService& service) {
    AISettings settings;
    settings.engine = AIEngine::anthropic;
    settings.baseURL = service.baseURL();
    return AICorrector(settings, AICredential{"sk-bench", false, "environment ANTHROPIC_API_KEY"},
                       std::make_shared<CurlHTTP>());
}

CorrectionRequest request(std::string png) {
    return CorrectionRequest{std::move(png),
                             "Meting with Anna, Tuesdy\nBudgt for the new hires",
                             {"Anna", "Zettelkasten"},
                             {{"Budgt", "Budget"}, {"Tuesdy", "Tuesday"}}};
}

void reportServerTime(benchmark::State& state, const StandInService& service) {
    const double pages = static_cast<double>(state.iterations());
    // Nanoseconds to milliseconds, then per iteration: 20,000,000 ns over 10 iterations gives 2.
    state.counters["service_ms"] = static_cast<double>(service.busyNanoseconds.load()) / 1e6 / pages;
}

// The whole page: what NoteService::autoCorrect and the corrector do for one page.
void rereadPage(benchmark::State& state) {
    // The library may call this function several times with different iteration counts; a new
    // service for each call starts the busy time at zero, so it belongs to this call's iterations
    // alone.
    StandInService service;
    auto corrector = correctorFor(service);
    for (auto _ : state) {
        auto png = PageRenderer::encodePNG(PageRenderer::render(typicalPage(), 0.7, true));
        benchmark::DoNotOptimize(corrector.correct(request(std::move(png))));
    }
    reportServerTime(state, service);
}
BENCHMARK(rereadPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The drawing and encoding alone.
void renderAt07(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(PageRenderer::encodePNG(PageRenderer::render(typicalPage(), 0.7, true)));
}
BENCHMARK(renderAt07)->Unit(benchmark::kMillisecond);

// The request alone: Base64, JSON, the exchange and reading the answer.
void exchange(benchmark::State& state) {
    StandInService service;
    auto corrector = correctorFor(service);
    // Rendered before the loop, so the loop times the request only and sends the same image each
    // time.
    const auto page = request(PageRenderer::encodePNG(PageRenderer::render(typicalPage(), 0.7, true)));
    state.counters["png_kB"] = static_cast<double>(page.image.size()) / 1000;
    for (auto _ : state) benchmark::DoNotOptimize(corrector.correct(page));
    reportServerTime(state, service);
}
BENCHMARK(exchange)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
