#include "support/FakeBackend.h"

namespace FakeBackend {

void serveAccount(FakeHttpPeer &peer, const FakeHttpPeer::Response &loginAnswer)
{
    using Response = FakeHttpPeer::Response;
    peer.setHandler([loginAnswer](const FakeHttpPeer::Request &request) {
        if (request.path() == u"/api/auth/login")
            return loginAnswer;
        if (request.path() == u"/api/gemini/balance")
            return Response::json(200, R"({"balance": 40, "maxBalance": 1000})");
        return Response::json(200, R"({"email": "ada@example.com", "aiBalance": 40, "isPro": false, "groups": []})");
    });
}

}
