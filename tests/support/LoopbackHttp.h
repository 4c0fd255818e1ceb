#pragma once
// One HTTP exchange with a server on 127.0.0.1, for tests of the programs' HTTP endpoint.
#include <string>

namespace tavrin::test {

// Sends `request` (the whole request, head and body) on a fresh connection to 127.0.0.1:`port`
// and returns every byte the server sends until it closes; empty when nobody listens.
std::string exchangeHttp(int port, const std::string& request);

}  // namespace tavrin::test
