#pragma once

#include "support/FakeHttpPeer.h"

namespace FakeBackend {

// Makes `peer` a back end whose sign-in gives `loginAnswer` and which answers for a small account: a balance
// of 40 credits of 1000, and an account sync with 40 credits and no pro status.
void serveAccount(FakeHttpPeer &peer, const FakeHttpPeer::Response &loginAnswer);

}
